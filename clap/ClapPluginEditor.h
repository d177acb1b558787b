#pragma once

#include <cstdint>
#include <memory>

#include "clap/abi/ClapAbi.h"
#include "editor/GenericPluginInterface.h"

namespace gui {
class X11Interface;
}
class ClapPluginAdapter;

// The host's side of an open editor: what the product editor asks of the host (a parameter's
// context menu, a new window size) and what the host's gui extension asks of the editor. The
// product editor is made by the first set_parent and owned here; deleting it deletes its user
// interface and with it the window.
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
    virtual float hostScale() const { return 0.0f; }
    virtual bool hide() { return false; }
    virtual bool setScale(float /*scale*/) { return false; }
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
    // The smallest scale over the monitors, 1 when there are none; window-system specific.
    virtual float smallestMonitorScale() const { return 1.0f; }
    // Closing, root shutdown (stops an accelerated window's render thread), deletion.
    void destroyProductEditor();

    ClapPluginAdapter& adapter;
    bool floating;
    std::unique_ptr<GenericPluginInterface> editor;
};

// The X11 form: the editor is a child window of the host's X window. The host's loop drives it
// through posix-fd-support (the X connection's descriptor) and timer-support (timers,
// animation and housekeeping); a host that offers neither cannot run an editor, and set_parent
// answers false.
class ClapX11Editor : public ClapPluginEditor {
public:
    // Interval of the host timer that runs the interface's timers and paints.
    static constexpr std::uint32_t kTimerPeriodMs = 10;

    ClapX11Editor(ClapPluginAdapter& adapter, bool floating);
    ~ClapX11Editor() override;

    float hostScale() const override { return hostScale_; }
    bool hide() override;
    bool setScale(float scale) override;
    bool setParent(const clap_window& window) override;
    bool show() override;
    void onFd(int fd, std::uint32_t flags) override;
    void onTimer(clap_id timer) override;

    gui::X11Interface* window() const { return window_; }
    int registeredFd() const { return fd_; }

protected:
    float smallestMonitorScale() const override;

private:
    void registerWithHost();
    void unregisterFromHost();
    bool setMapped(bool mapped);
    void pump();

    float hostScale_ = 0.0f;
    // Owned through the product editor.
    gui::X11Interface* window_ = nullptr;
    int fd_ = -1;
    bool timerRegistered_ = false;
    clap_id timer_ = 0;
};
