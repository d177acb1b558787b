/*
 * Gives the CLAP editor its Win32 form: it names the window API and builds ClapWindowsEditor
 * objects. On the first set_parent it creates a WindowsInterface as a child of the host's HWND and
 * hands it to the base editor through adoptInterface; later calls only re-parent that window. show
 * and hide toggle the hosted window. window_ is only a view of the interface that the product
 * editor owns.
 */
#include "clap/windows/ClapWindowsEditor.h"


#include "clap/ClapPluginAdapter.h"
#include "gui/windows/WindowsControl.h"
#include "gui/windows/WindowsInterface.h"
#include "gui/windows/WindowsWindow.h"

const char* clapEditorWindowApi() {
    return CLAP_WINDOW_API_WIN32;
}

std::unique_ptr<ClapPluginEditor> makeClapEditor(ClapPluginAdapter& adapter, bool floating) {
    return std::make_unique<ClapWindowsEditor>(adapter, floating);
}

ClapWindowsEditor::ClapWindowsEditor(ClapPluginAdapter& adapter, bool floating) : ClapPluginEditor(adapter, floating) {}

// The product editor is torn down first because it owns the interface; window_ is cleared
// afterwards so nothing reaches the freed window.
ClapWindowsEditor::~ClapWindowsEditor() {
    destroyProductEditor();
    window_ = nullptr;
}

float ClapWindowsEditor::smallestMonitorScale() const {
    return gui::smallestMonitorScale();
}

void ClapWindowsEditor::applyHostScale() {
    applyHostScaleTo(window_);
}

bool ClapWindowsEditor::setParent(const clap_window& window) {
    const auto parent = static_cast<HWND>(window.win32);
    if (window_ != nullptr) {
        // A second set_parent moves the existing window.
        SetParent(window_->windowControl()->hostedWindow(), parent);
        return true;
    }
    // With no host window or no plugin, nothing is built and the host gets false.
    if (parent == nullptr || adapter.getPlugin() == nullptr) return false;
    gui::WindowsInterface::Setup setup;
    setup.hostWindow = parent;
    fillWindowSetup(setup, *adapter.getPlugin());
    auto* ui = new gui::WindowsInterface(setup);
    // An interface that failed to set up has not been adopted yet, so it is deleted here.
    if (!ui->isValid()) {
        delete ui;
        return false;
    }
    if (!adoptInterface(ui)) return false;
    // window_ is set only after adoption succeeds, so a later set_parent takes the move branch
    // only when a window really exists.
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
