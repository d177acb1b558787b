#pragma once

#include <cmath>
#include <cstdint>
#include <memory>
#include <string>

#include "clap/abi/ClapAbi.h"
#include "editor/GenericPluginInterface.h"
#include "gui/RootControl.h"
#include "plugin/GenericPlugin.h"

class ClapPluginAdapter;

// Helpers that both forms share.
namespace clap_editor {
// Scales closer to 0 than this count as "not set".
constexpr float kScaleEpsilon = 1.1920929e-07f;
// The process-wide forced display scale from the user's settings; 0 when none.
float forcedDisplayScale();
// The user's scaling adjustments ("125:150,F150:200"); empty without a plug-in or settings.
std::string scalingAdjustments(const GenericPlugin* plugin);
// The user's "GraphicsAcceleration" setting.
int graphicsAcceleration();
} // namespace clap_editor

// The host's side of an open editor: what the product editor asks of the host (a parameter's
// context menu, a new window size) and what the host's gui extension asks of the editor. The
// product editor is made by the first set_parent and owned here; deleting it deletes its user
// interface and with it the window.
//
// Each window system has its form (clap/x11/ClapX11Editor, clap/windows/ClapWindowsEditor); the
// build links one, and the two functions below name it.
//
// Threads: every call runs on the host's main thread, which becomes the editor's UI thread at
// set_parent. Size and scale changes take the root control's tree lock, because an accelerated
// window paints under that lock on its render thread.
class ClapPluginEditor : public GenericPluginInterface::InterfaceListener {
public:
    ClapPluginEditor(ClapPluginAdapter& adapter, bool floating);
    // Closes and deletes the product editor when one exists (closing, root shutdown, delete).
    ~ClapPluginEditor() override;
    ClapPluginEditor(const ClapPluginEditor&) = delete;
    ClapPluginEditor& operator=(const ClapPluginEditor&) = delete;

    // ---- GenericPluginInterface::InterfaceListener ----
    void showParameterContextMenu(int parameterIndex, gui::Point point) override;
    // The editor's commands have no host counterpart here.
    bool performCommand(int /*code*/) override { return false; }
    bool requestResize(int width, int height) override;

    // ---- gui extension, per window system ----
    // The host's scale as set_scale adopted it; 0 until then.
    float hostScale() const { return hostScale_; }
    virtual bool hide() { return false; }
    // set_scale: refused (false) while a forced scale is set; otherwise the scale step of
    // `scale` becomes the host scale, also of an open window; true when that step is `scale`.
    bool setScale(float scale);
    virtual bool setParent(const clap_window& /*window*/) { return false; }
    virtual bool setTransient() { return false; }
    virtual bool show() { return false; }
    virtual void suggestTitle(const char* /*title*/) {}
    // The host's loop reports the descriptor or the timer that the editor registered.
    virtual void onFd(int /*fd*/, std::uint32_t /*flags*/) {}
    virtual void onTimer(clap_id /*timer*/) {}

    // Host pixels per interface unit: the interface's own scale once it exists, otherwise the
    // forced display scale, the host's scale or the smallest monitor scale (the last two under
    // the user's scaling adjustments).
    float getScaleFactor() const;
    GenericPluginInterface* productEditor() const { return editor.get(); }
    bool isFloating() const { return floating; }

    // The gui extension record; the adapter answers "clap.gui" with it when the product has an
    // editor.
    static const clap_plugin_gui kGui;

protected:
    // The form's open window takes hostScale(); nothing while there is no window.
    virtual void applyHostScale() {}
    // The host scale into `window` (either window system's interface), under its root's tree
    // lock, unless a forced scale has appeared meanwhile.
    template <class Interface>
    void applyHostScaleTo(Interface* window) {
        if (window == nullptr) return;
        auto* root = window->windowControl();
        gui::RootControl::LockGuard guard(root);
        if (std::fabs(clap_editor::forcedDisplayScale()) > clap_editor::kScaleEpsilon) return;
        root->hostScale = hostScale_;
        window->deviceBacking().setSystemScale(hostScale_);
    }
    // What every window system's setup takes from the plug-in and the user's settings: the
    // opening rectangle (the plug-in's editor size in interface units), the scale mapping,
    // the host's and the forced scale, and the "GraphicsAcceleration" mode (OpenGL on a render
    // thread, or software).
    template <class Setup>
    void fillWindowSetup(Setup& setup, const GenericPlugin& plugin) const {
        setup.rect = gui::Rect(0.0f, 0.0f, static_cast<float>(plugin.getDefaultEditorWidth()),
                               static_cast<float>(plugin.getDefaultEditorHeight()));
        setup.scaleMapping = clap_editor::scalingAdjustments(&plugin);
        setup.hostScale = hostScale_;
        setup.forcedScale = clap_editor::forcedDisplayScale();
        setup.accelerationMode = clap_editor::graphicsAcceleration();
    }
    // Makes the product editor over `ui`, a valid interface just made on this thread, which
    // becomes the editor's UI thread. False (and `ui` deleted) when the product makes none.
    bool adoptInterface(gui::UserInterface* ui);
    // The smallest scale over the monitors, 1 when there are none; window-system specific.
    virtual float smallestMonitorScale() const { return 1.0f; }
    // Closing, root shutdown (stops an accelerated window's render thread), deletion.
    void destroyProductEditor();

    ClapPluginAdapter& adapter;
    bool floating;
    std::unique_ptr<GenericPluginInterface> editor;

private:
    float hostScale_ = 0.0f;
};

// The window API of this build's editor form: CLAP_WINDOW_API_X11 or CLAP_WINDOW_API_WIN32.
const char* clapEditorWindowApi();
// A new editor of this build's form.
std::unique_ptr<ClapPluginEditor> makeClapEditor(ClapPluginAdapter& adapter, bool floating);
