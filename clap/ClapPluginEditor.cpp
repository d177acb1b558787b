/*
 * Connects the CLAP gui extension to the adapter and its editor. kGui is a table of plain
 * callbacks; each one finds the adapter from the plugin record and forwards to the adapter or to
 * its ClapPluginEditor. Host sizes are in pixels and interface sizes are in units, and the editor
 * scale factor converts between them. Size queries need only the plug-in object, while parent,
 * show, hide, scale and the other window calls do nothing until createEditor has made an editor.
 * The editor owns the product editor: adoptInterface builds it, and destroyProductEditor tears it
 * down.
 */
#include "clap/ClapPluginEditor.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <thread>

#include "clap/ClapPluginAdapter.h"
#include "gui/RootControl.h"
#include "gui/draw/DeviceBacking.h"
#include "plugin/GenericPlugin.h"
#include "plugin/PluginSettings.h"

// A value within kScaleEpsilon of zero means no override; setScale and getScaleFactor both test it
// that way.
float clap_editor::forcedDisplayScale() {
    return PluginDisplaySettings::displayScaleOverride.load();
}

// Gives an empty string when there is no plug-in object or no settings object.
std::string clap_editor::scalingAdjustments(const GenericPlugin* plugin) {
    if (plugin == nullptr || plugin->settings == nullptr) return std::string();
    return plugin->settings->scalingAdjustments.get();
}

int clap_editor::graphicsAcceleration() {
    return PluginDisplaySettings::graphicsAcceleration.load();
}

namespace {

using clap_editor::forcedDisplayScale;
using clap_editor::kScaleEpsilon;
using clap_editor::scalingAdjustments;

// Host pixels in interface units at scale s, truncated; sizes a host could ask for beyond any
// screen are clamped rather than wrapped.
int toUnits(std::uint32_t pixels, float s) {
    // For example, 1000 pixels at scale 1.5 becomes 666.67 and is truncated to 666. The clamp
    // keeps the double below the int range before the cast.
    return static_cast<int>(std::min(static_cast<double>(pixels) * (1.0 / s), 1.0e9));
}

// ---- clap_plugin_gui callbacks ----

ClapPluginAdapter* adapterOf(const clap_plugin* p) {
    return ClapPluginAdapter::fromPlugin(p);
}

// The adapter's editor, or null when the host skipped create (or the record is not ours).
ClapPluginEditor* editorOf(const clap_plugin* p) {
    ClapPluginAdapter* adapter = adapterOf(p);
    return adapter != nullptr ? adapter->getEditor() : nullptr;
}

bool guiIsApiSupported(const clap_plugin* /*p*/, const char* api, bool isFloating) {
    // Only an embedded window of the one supported window API is accepted, so every floating
    // request is refused.
    return !isFloating && api != nullptr && std::strcmp(api, clapEditorWindowApi()) == 0;
}

bool guiGetPreferredApi(const clap_plugin* /*p*/, const char** api, bool* isFloating) {
    if (api != nullptr) *api = clapEditorWindowApi();
    if (isFloating != nullptr) *isFloating = false;
    // Always offers the embedded window API and never a floating window.
    return true;
}

bool guiCreate(const clap_plugin* p, const char* /*api*/, bool isFloating) {
    ClapPluginAdapter* adapter = adapterOf(p);
    return adapter != nullptr && adapter->createEditor(isFloating);
}

void guiDestroy(const clap_plugin* p) {
    if (ClapPluginAdapter* adapter = adapterOf(p)) adapter->destroyEditor();
}

bool guiSetScale(const clap_plugin* p, double scale) {
    ClapPluginEditor* editor = editorOf(p);
    // A non-finite scale is refused before the float cast. The editor's own answer decides every
    // other case.
    return editor != nullptr && std::isfinite(scale) && editor->setScale(static_cast<float>(scale));
}

bool guiGetSize(const clap_plugin* p, std::uint32_t* width, std::uint32_t* height) {
    ClapPluginAdapter* adapter = adapterOf(p);
    // Reports the default editor size, not the current size, scaled to pixels and truncated. For
    // example, 800×600 at scale 1.5 gives 1200×900.
    if (adapter == nullptr || adapter->getPlugin() == nullptr || width == nullptr || height == nullptr) return false;
    const float scale = adapter->editorScaleFactor();
    GenericPlugin* plugin = adapter->getPlugin();
    *width = static_cast<std::uint32_t>(static_cast<float>(plugin->getDefaultEditorWidth()) * scale);
    *height = static_cast<std::uint32_t>(static_cast<float>(plugin->getDefaultEditorHeight()) * scale);
    return true;
}

bool guiCanResize(const clap_plugin* p) {
    ClapPluginAdapter* adapter = adapterOf(p);
    return adapter != nullptr && adapter->getPlugin() != nullptr && adapter->getPlugin()->isEditorResizable();
}

bool guiGetResizeHints(const clap_plugin* /*p*/, clap_gui_resize_hints* /*hints*/) {
    return false;
}

bool guiAdjustSize(const clap_plugin* p, std::uint32_t* width, std::uint32_t* height) {
    ClapPluginAdapter* adapter = adapterOf(p);
    if (adapter == nullptr || adapter->getPlugin() == nullptr || width == nullptr || height == nullptr) return false;
    const float s = adapter->editorScaleFactor();
    const std::uint32_t requestedWidth = *width;
    const std::uint32_t requestedHeight = *height;
    // Converts the request to units, lets the plug-in constrain it in place, then converts back.
    // The answer is true only when the round trip returns exactly the request. For example, at
    // scale 1.5 a width of 1001 becomes 667 units, then 1000.5 pixels, then 1000, so the result is
    // false even if the plug-in changed nothing.
    int w = toUnits(requestedWidth, s);
    int h = toUnits(requestedHeight, s);
    adapter->getPlugin()->getEditorSize(w, h);
    *width = static_cast<std::uint32_t>(static_cast<float>(w) * s);
    *height = static_cast<std::uint32_t>(static_cast<float>(h) * s);
    return *width == requestedWidth && *height == requestedHeight;
}

bool guiSetSize(const clap_plugin* p, std::uint32_t width, std::uint32_t height) {
    ClapPluginAdapter* adapter = adapterOf(p);
    if (adapter == nullptr || adapter->getPlugin() == nullptr) return false;
    const float s = adapter->editorScaleFactor();
    const int w = toUnits(width, s);
    const int h = toUnits(height, s);
    ClapPluginEditor* editor = adapter->getEditor();
    GenericPluginInterface* product = editor != nullptr ? editor->productEditor() : nullptr;
    // With a live product editor, the root control is resized under its lock. Otherwise the size
    // is stored on the plug-in object and used when an editor is next built.
    if (product != nullptr) {
        gui::RootControl* root = product->getUserInterface()->rootControl();
        gui::RootControl::LockGuard guard(root);
        root->setSize(gui::Point(static_cast<float>(w), static_cast<float>(h)));
    } else {
        adapter->getPlugin()->setEditorSize(w, h);
    }
    // Reports success without checking the size that results.
    return true;
}

bool guiSetParent(const clap_plugin* p, const clap_window* window) {
    ClapPluginEditor* editor = editorOf(p);
    // The window API must be the same one guiIsApiSupported accepts.
    if (editor == nullptr || window == nullptr || window->api == nullptr ||
        std::strcmp(window->api, clapEditorWindowApi()) != 0)
        return false;
    return editor->setParent(*window);
}

bool guiSetTransient(const clap_plugin* p, const clap_window* /*window*/) {
    ClapPluginEditor* editor = editorOf(p);
    // The host's window is not passed on to the editor.
    return editor != nullptr && editor->setTransient();
}

void guiSuggestTitle(const clap_plugin* p, const char* title) {
    if (ClapPluginEditor* editor = editorOf(p)) editor->suggestTitle(title);
}

bool guiShow(const clap_plugin* p) {
    ClapPluginEditor* editor = editorOf(p);
    return editor != nullptr && editor->show();
}

bool guiHide(const clap_plugin* p) {
    ClapPluginEditor* editor = editorOf(p);
    return editor != nullptr && editor->hide();
}

} // namespace

// The initializer is positional, so this order must match the field order of clap_plugin_gui.
const clap_plugin_gui ClapPluginEditor::kGui = {
    guiIsApiSupported, guiGetPreferredApi, guiCreate,    guiDestroy,      guiSetScale,
    guiGetSize,        guiCanResize,       guiGetResizeHints, guiAdjustSize, guiSetSize,
    guiSetParent,      guiSetTransient,    guiSuggestTitle, guiShow,         guiHide,
};

// ---- ClapPluginEditor ----

ClapPluginEditor::ClapPluginEditor(ClapPluginAdapter& adapter, bool floating) : adapter(adapter), floating(floating) {}

ClapPluginEditor::~ClapPluginEditor() {
    destroyProductEditor();
}

void ClapPluginEditor::destroyProductEditor() {
    // Does nothing when there is no product editor, so the destructor is harmless after an
    // explicit teardown.
    if (!editor) return;
    // The product editor hears closing first, then its root control shuts down, and only then is
    // it deleted.
    editor->closing();
    if (gui::UserInterface* ui = editor->getUserInterface()) {
        if (gui::RootControl* root = ui->rootControl()) root->shutdown();
    }
    editor.reset();
}

bool ClapPluginEditor::setScale(float scale) {
    // While a display scale is forced, every host scale is refused and hostScale_ keeps its old
    // value.
    if (std::fabs(forcedDisplayScale()) > kScaleEpsilon) return false;
    hostScale_ = gui::quantizeScale(scale);
    applyHostScale();
    // Succeeds only when quantizing moved the host's scale by no more than 0.01.
    return std::fabs(hostScale_ - scale) <= 0.01f;
}

bool ClapPluginEditor::adoptInterface(gui::UserInterface* ui) {
    // Records the calling thread as the plug-in's UI thread before the product editor is built.
    adapter.getPlugin()->uiThreadId = std::this_thread::get_id();
    GenericPluginInterface* product = adapter.makeProductEditor(ui, this);
    if (product == nullptr) {
        // When no product editor is made, the interface is deleted here.
        delete ui;
        return false;
    }
    editor.reset(product);
    return true;
}

float ClapPluginEditor::getScaleFactor() const {
    // Checks in this order: a live editor's own scale, then a forced scale, then the host's scale
    // mapped through the settings adjustments, then the smallest monitor scale mapped the same
    // way.
    if (editor) return editor->getUserInterface()->scale();
    const float forced = forcedDisplayScale();
    if (std::fabs(forced) > kScaleEpsilon) return forced;
    const std::string adjustments = scalingAdjustments(adapter.getPlugin());
    const float host = hostScale();
    if (std::fabs(host) > kScaleEpsilon) return gui::DeviceBacking::mappedScale(host, adjustments);
    return gui::DeviceBacking::mappedScale(smallestMonitorScale(), adjustments);
}

void ClapPluginEditor::showParameterContextMenu(int parameterIndex, gui::Point point) {
    const clap_host_context_menu* menu = adapter.hostContextMenuExtension();
    // Returns silently without a product editor, without a complete host menu extension, or for a
    // negative index.
    if (!editor || menu == nullptr || menu->can_popup == nullptr || menu->popup == nullptr || parameterIndex < 0)
        return;
    const clap_host* host = adapter.clapHost();
    if (!menu->can_popup(host)) return;
    // The point is in interface units and the host wants pixels. For example, (100, 40) at scale 2
    // pops up at (200, 80).
    const float s = editor->getUserInterface()->scale();
    const clap_context_menu_target target{CLAP_CONTEXT_MENU_TARGET_KIND_PARAM, static_cast<clap_id>(parameterIndex)};
    menu->popup(host, &target, 0, static_cast<std::int32_t>(s * point.x), static_cast<std::int32_t>(s * point.y));
}

bool ClapPluginEditor::requestResize(int width, int height) {
    const clap_host_gui* gui = adapter.hostGuiExtension();
    if (!editor || gui == nullptr || gui->request_resize == nullptr) return false;
    // Converts units to pixels at the current scale, clamping negative results to zero before the
    // unsigned cast.
    const float s = getScaleFactor();
    return gui->request_resize(adapter.clapHost(), static_cast<std::uint32_t>(std::max(0.0f, width * s)),
                               static_cast<std::uint32_t>(std::max(0.0f, height * s)));
}
