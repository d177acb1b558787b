#include "clap/windows/ClapWindowsEditor.h"

#include <cmath>
#include <thread>

#include "clap/ClapPluginAdapter.h"
#include "gui/RootControl.h"
#include "gui/draw/DeviceBacking.h"
#include "gui/windows/WindowsControl.h"
#include "gui/windows/WindowsInterface.h"
#include "gui/windows/WindowsWindow.h"
#include "plugin/GenericPlugin.h"
#include "plugin/PluginSettings.h"

using clap_editor::forcedDisplayScale;
using clap_editor::kScaleEpsilon;
using clap_editor::scalingAdjustments;

const char* clapEditorWindowApi() {
    return CLAP_WINDOW_API_WIN32;
}

std::unique_ptr<ClapPluginEditor> makeClapEditor(ClapPluginAdapter& adapter, bool floating) {
    return std::make_unique<ClapWindowsEditor>(adapter, floating);
}

ClapWindowsEditor::ClapWindowsEditor(ClapPluginAdapter& adapter, bool floating) : ClapPluginEditor(adapter, floating) {}

ClapWindowsEditor::~ClapWindowsEditor() {
    destroyProductEditor();
    window_ = nullptr;
}

float ClapWindowsEditor::smallestMonitorScale() const {
    return gui::smallestMonitorScale();
}

bool ClapWindowsEditor::setScale(float scale) {
    if (std::fabs(forcedDisplayScale()) > kScaleEpsilon) return false;
    hostScale_ = gui::quantizeScale(scale);
    if (window_ != nullptr) {
        gui::WindowsControl* root = window_->windowControl();
        gui::RootControl::LockGuard guard(root);
        if (std::fabs(forcedDisplayScale()) <= kScaleEpsilon) {
            root->hostScale = hostScale_;
            window_->deviceBacking().setSystemScale(hostScale_);
        }
    }
    return std::fabs(hostScale_ - scale) <= 0.01f;
}

bool ClapWindowsEditor::setParent(const clap_window& window) {
    const auto parent = static_cast<HWND>(window.win32);
    if (window_ != nullptr) {
        // A second set_parent moves the existing window.
        SetParent(window_->windowControl()->hostedWindow(), parent);
        return true;
    }
    if (parent == nullptr || adapter.getPlugin() == nullptr) return false;
    GenericPlugin* plugin = adapter.getPlugin();
    gui::WindowsInterface::Setup setup;
    setup.hostWindow = parent;
    setup.rect = gui::Rect(0.0f, 0.0f, static_cast<float>(plugin->getDefaultEditorWidth()),
                           static_cast<float>(plugin->getDefaultEditorHeight()));
    setup.scaleMapping = scalingAdjustments(plugin);
    setup.hostScale = hostScale_;
    setup.forcedScale = forcedDisplayScale();
    // The user's "GraphicsAcceleration" setting: OpenGL on a render thread, or software.
    setup.accelerationMode = PluginDisplaySettings::graphicsAcceleration.load();
    auto* ui = new gui::WindowsInterface(setup);
    if (!ui->isValid()) {
        delete ui;
        return false;
    }
    plugin->uiThreadId = std::this_thread::get_id();
    GenericPluginInterface* product = adapter.makeProductEditor(ui, this);
    if (product == nullptr) {
        delete ui;
        return false;
    }
    editor.reset(product);
    window_ = ui;
    return true;
}

bool ClapWindowsEditor::setShown(bool shown) {
    if (window_ == nullptr) return false;
    // The answer of ShowWindow is the earlier visibility, not a success.
    ShowWindow(window_->windowControl()->hostedWindow(), shown ? SW_SHOW : SW_HIDE);
    return true;
}

bool ClapWindowsEditor::show() {
    return setShown(true);
}

bool ClapWindowsEditor::hide() {
    return setShown(false);
}
