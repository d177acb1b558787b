#pragma once

#include <cstdint>

#include "clap/ClapPluginEditor.h"

namespace gui {
class X11Interface;
}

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

    bool hide() override;
    bool setParent(const clap_window& window) override;
    bool show() override;
    void onFd(int fd, std::uint32_t flags) override;
    void onTimer(clap_id timer) override;

    gui::X11Interface* window() const { return window_; }
    int registeredFd() const { return fd_; }

protected:
    float smallestMonitorScale() const override;
    void applyHostScale() override;

private:
    void registerWithHost();
    void unregisterFromHost();
    bool setMapped(bool mapped);
    void pump();

    // Owned through the product editor.
    gui::X11Interface* window_ = nullptr;
    int fd_ = -1;
    bool timerRegistered_ = false;
    clap_id timer_ = 0;
};
