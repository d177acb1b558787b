#include "clap/x11/ClapX11Editor.h"


#include "clap/ClapPluginAdapter.h"
#include "gui/x11/X11Connection.h"
#include "gui/x11/X11Control.h"
#include "gui/x11/X11Interface.h"
#include "gui/x11/X11Monitors.h"

// Xlib's macros last, after every header they could clash with.
#include <X11/Xlib.h>

const char* clapEditorWindowApi() {
    return CLAP_WINDOW_API_X11;
}

std::unique_ptr<ClapPluginEditor> makeClapEditor(ClapPluginAdapter& adapter, bool floating) {
    return std::make_unique<ClapX11Editor>(adapter, floating);
}

// ---- ClapX11Editor ----

ClapX11Editor::ClapX11Editor(ClapPluginAdapter& adapter, bool floating) : ClapPluginEditor(adapter, floating) {}

ClapX11Editor::~ClapX11Editor() {
    // The host's loop must not call into a window that is going away.
    unregisterFromHost();
    destroyProductEditor();
    window_ = nullptr;
}

float ClapX11Editor::smallestMonitorScale() const {
    // A short-lived connection of our own: before set_parent there is no window to ask.
    std::shared_ptr<gui::X11Connection> connection = gui::X11Connection::open();
    return connection ? gui::smallestMonitorScale(*connection) : 1.0f;
}

void ClapX11Editor::applyHostScale() {
    applyHostScaleTo(window_);
}

bool ClapX11Editor::setParent(const clap_window& window) {
    const auto parent = static_cast<gui::XWindowId>(window.x11);
    if (window_ != nullptr) {
        // A second set_parent moves the existing window.
        _XDisplay* display = window_->connection()->display();
        XReparentWindow(display, window_->windowControl()->hostedWindow(), parent, 0, 0);
        XFlush(display);
        return true;
    }
    if (!adapter.hostCanRunEditor() || adapter.getPlugin() == nullptr) return false;
    gui::X11Interface::Setup setup;
    setup.hostWindow = parent;
    fillWindowSetup(setup, *adapter.getPlugin());
    auto* ui = new gui::X11Interface(setup);
    if (!ui->isValid()) {
        delete ui;
        return false;
    }
    if (!adoptInterface(ui)) return false;
    window_ = ui;
    registerWithHost();
    pump();
    return true;
}

void ClapX11Editor::registerWithHost() {
    const clap_host* host = adapter.clapHost();
    if (const clap_host_posix_fd_support* fds = adapter.hostPosixFdExtension()) {
        const int fd = window_->fd();
        if (fd >= 0 && fds->register_fd != nullptr && fds->register_fd(host, fd, CLAP_POSIX_FD_READ | CLAP_POSIX_FD_ERROR))
            fd_ = fd;
    }
    if (const clap_host_timer_support* timers = adapter.hostTimerExtension()) {
        clap_id id = 0;
        if (timers->register_timer != nullptr && timers->register_timer(host, kTimerPeriodMs, &id)) {
            timer_ = id;
            timerRegistered_ = true;
        }
    }
}

void ClapX11Editor::unregisterFromHost() {
    const clap_host* host = adapter.clapHost();
    if (fd_ >= 0) {
        const clap_host_posix_fd_support* fds = adapter.hostPosixFdExtension();
        if (fds != nullptr && fds->unregister_fd != nullptr) fds->unregister_fd(host, fd_);
        fd_ = -1;
    }
    if (timerRegistered_) {
        const clap_host_timer_support* timers = adapter.hostTimerExtension();
        if (timers != nullptr && timers->unregister_timer != nullptr) timers->unregister_timer(host, timer_);
        timerRegistered_ = false;
    }
}

void ClapX11Editor::pump() {
    if (window_ == nullptr) return;
    // processEvents answers false when a handler destroyed the interface; the editor's own
    // deletion goes through the host, so that never happens here, but the window is not
    // touched again if it does.
    if (!window_->processEvents()) window_ = nullptr;
}

void ClapX11Editor::onFd(int fd, std::uint32_t /*flags*/) {
    if (fd == fd_) pump();
}

void ClapX11Editor::onTimer(clap_id timer) {
    if (timerRegistered_ && timer == timer_) pump();
}

bool ClapX11Editor::setMapped(bool mapped) {
    if (window_ == nullptr) return false;
    _XDisplay* display = window_->connection()->display();
    const gui::XWindowId id = window_->windowControl()->hostedWindow();
    if (mapped) {
        XMapWindow(display, id);
    } else {
        XUnmapWindow(display, id);
    }
    XFlush(display);
    return true;
}

bool ClapX11Editor::show() {
    return setMapped(true);
}

bool ClapX11Editor::hide() {
    return setMapped(false);
}
