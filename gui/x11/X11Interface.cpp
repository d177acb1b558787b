/*
 * Runs a user interface on an X display for one thread. Construction picks the GL root control
 * when asked and ready, falls back to the software one, and sets the scale from the host, a forced
 * value or the monitors. processEvents drains the queue through modal windows, input blocking, the
 * clipboard and XFixes before the root's windows get what is left. It then ticks modals, runs
 * timers, paints and settles the keyboard focus. runFor repeats that around poll until a deadline.
 * A shared alive flag, cleared in the destructor, lets each loop stop at once when a callback
 * deletes the interface.
 */
#include "gui/x11/X11Interface.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <optional>

#include <poll.h>

#include <X11/XKBlib.h>
#include <X11/Xlib.h>

#include "gui/x11/AcceleratedX11Control.h"
#include "gui/x11/X11Clipboard.h"
#include "gui/x11/X11Control.h"
#include "gui/x11/X11DesktopSettings.h"
#include "gui/x11/X11MenuTracker.h"
#include "gui/x11/X11Monitors.h"
#include "gui/x11/X11PlatformDelegate.h"
#include "gui/x11/X11Window.h"

namespace gui {

namespace {

// The editors of one thread, oldest first: a modal loop keeps all of them running and disables
// their input. The head is a plain pointer on purpose: a thread-local object with a destructor
// registers that destructor with the C library, which then keeps the library holding this code
// loaded until the thread ends, so a host's dlclose of the plug-in would leave it in memory.
thread_local X11Interface* firstOnThread = nullptr;

bool isInputEvent(int type) {
    return type == ButtonPress || type == ButtonRelease || type == MotionNotify || type == KeyPress ||
           type == KeyRelease;
}

} // namespace

X11Interface::X11Interface(const Setup& setup, std::shared_ptr<X11Connection> connection)
    : UserInterface(std::this_thread::get_id(), new X11PlatformDelegate(this)),
      connection_(connection != nullptr ? std::move(connection) : X11Connection::open()),
      forcedScale_(setup.forcedScale) {
    if (connection_ == nullptr) return;
    linkToThisThread();
    doubleClick_ = readDoubleClickSettings(*connection_);
    clipboard_ = std::make_unique<X11Clipboard>(*connection_);
    // Any of the low four bits of the mode asks for acceleration; the GL control is kept only when
    // its context came up, and otherwise the software control is made instead.
    if ((setup.accelerationMode & 0xF) != 0) {
        auto* accelerated = new AcceleratedX11Control(this, setup.hostWindow, &setup.rect, setup.accelerationMode);
        if (accelerated->glReady()) {
            root_ = accelerated;
            frameSyncAvailable = true;
        } else {
            delete accelerated;
        }
    }
    if (root_ == nullptr) root_ = new NativeX11Control(this, setup.hostWindow, &setup.rect);
    // Without a window the interface stays with no root control, and the later calls check root_
    // for null.
    if (!root_->windowCreated()) {
        delete root_;
        root_ = nullptr;
        return;
    }
    clipboard_->setWindow(root_->hostedWindow());
    deviceBacking().parseMapping(setup.scaleMapping);
    float scale = 1.0f;
    // A host scale other than zero (beyond float rounding) is used only when no scale is forced. A
    // forced scale wins over both the host and the monitors, which are asked only when neither
    // gives one.
    if (std::fabs(setup.hostScale) > 1.1920929e-07f && forcedScale_ == 0.0f) {
        root_->hostScale = setup.hostScale;
        scale = setup.hostScale;
    } else if (forcedScale_ != 0.0f) {
        scale = forcedScale_;
    } else {
        scale = smallestMonitorScale(*connection_);
    }
    deviceBacking().setSystemScale(scale);
}

X11Interface::~X11Interface() {
    *alive_ = false;
    unlinkFromThisThread();
    // Popup windows and boxes go before the window they belong to.
    menuTracker_.reset();
    modals_.clear();
    ownedModals_.clear();
    releasedModals_.clear();
    // The root goes first: its windows need the connection and the clipboard, which this
    // form's members hold and which are gone when the base deletes the other components.
    delete root_;
    root_ = nullptr;
    clipboard_.reset();
}

void X11Interface::controlDestroyed(X11Control* control) {
    if (control != root_) return;
    root_ = nullptr;
    // The clipboard stops using a window that is being destroyed.
    if (clipboard_ != nullptr) clipboard_->setWindow(0);
}

int X11Interface::fd() const {
    return connection_ != nullptr ? connection_->fd() : -1;
}

std::uint64_t X11Interface::clockMs() const {
    const std::uint32_t now = milliseconds();
    // milliseconds() wraps at 2^32. A reading below the last one means one wrap, so 2^32 is added:
    // a last reading of 0xFFFFFF00 followed by 0x10 gives 2^32 + 0x10. A gap longer than one wrap
    // between calls would be missed.
    if (now < lastClock_) clockHigh_ += std::uint64_t{1} << 32;
    lastClock_ = now;
    return clockHigh_ + now;
}

void X11Interface::linkToThisThread() {
    // Walks the link fields to the tail, so the list stays oldest first.
    X11Interface** link = &firstOnThread;
    while (*link != nullptr) link = &(*link)->nextOnThread_;
    *link = this;
    nextOnThread_ = nullptr;
}

void X11Interface::unlinkFromThisThread() {
    // Removing an interface that is not linked changes nothing.
    for (X11Interface** link = &firstOnThread; *link != nullptr; link = &(*link)->nextOnThread_) {
        if (*link == this) {
            *link = nextOnThread_;
            nextOnThread_ = nullptr;
            return;
        }
    }
}

std::vector<X11Interface*> X11Interface::interfacesOfThisThread() {
    std::vector<X11Interface*> interfaces;
    // A copy, so callers can go on through it while an interface unlinks itself.
    for (X11Interface* ui = firstOnThread; ui != nullptr; ui = ui->nextOnThread_) interfaces.push_back(ui);
    return interfaces;
}

bool X11Interface::isInterfaceOfThisThread(const X11Interface* ui) {
    for (const X11Interface* at = firstOnThread; at != nullptr; at = at->nextOnThread_) {
        if (at == ui) return true;
    }
    return false;
}

X11MenuTracker* X11Interface::menuTracker() {
    if (menuTracker_ == nullptr) menuTracker_ = std::make_unique<X11MenuTracker>(this);
    return menuTracker_.get();
}

void X11Interface::blockInput(bool block) {
    // Nested blocks count up and unblocks count down, never below zero. The press is cancelled
    // only on the first block, not on nested ones.
    inputBlocked_ = std::max(0, inputBlocked_ + (block ? 1 : -1));
    // A disabled window loses a press it was holding.
    if (block && inputBlocked_ == 1 && root_ != nullptr) root_->cancelPress();
}

void X11Interface::addModal(ModalWindow* window) {
    // Removing first keeps one entry per window and moves a re-added window to the back, where
    // dispatch asks it first.
    removeModal(window);
    modals_.push_back(window);
}

void X11Interface::removeModal(ModalWindow* window) {
    modals_.erase(std::remove(modals_.begin(), modals_.end(), window), modals_.end());
}

void X11Interface::adoptModal(std::unique_ptr<ModalWindow> window) {
    addModal(window.get());
    ownedModals_.push_back(std::move(window));
}

void X11Interface::releaseModal(ModalWindow* window) {
    removeModal(window);
    for (auto it = ownedModals_.begin(); it != ownedModals_.end(); ++it) {
        if (it->get() != window) continue;
        // It may be inside its own event handler: it goes after the events.
        releasedModals_.push_back(std::move(*it));
        ownedModals_.erase(it);
        return;
    }
}

void X11Interface::dispatch(XEvent& event) {
    if (event.type == MappingNotify) {
        // Xlib's keysym tables for the keyboard are reloaded after the server reports a changed
        // mapping.
        XRefreshKeyboardMapping(&event.xmapping);
        return;
    }
    if (event.type == connection_->xkbEventType()) {
        // Not an event of a window (the field where windows are carries the time).
        const XkbEvent& xkb = reinterpret_cast<const XkbEvent&>(event);
        if (xkb.any.xkb_type == XkbStateNotify && root_ != nullptr) root_->keyboardModifiersChanged(xkb.state.mods);
        return;
    }
    if (!modals_.empty()) {
        // A window may remove itself or others while it handles the event.
        const std::vector<ModalWindow*> waiting = modals_;
        // The newest modal window is asked first, and the first one that takes the event ends its
        // dispatch. A window removed by an earlier handler is skipped.
        for (auto it = waiting.rbegin(); it != waiting.rend(); ++it) {
            if (std::find(modals_.begin(), modals_.end(), *it) == modals_.end()) continue;
            if ((*it)->modalEvent(event)) return;
        }
    }
    // Only pointer and key events are dropped while input is blocked; exposure, configure and
    // other events still reach the windows.
    if (inputBlocked_ > 0 && isInputEvent(event.type)) return;
    if (clipboard_ != nullptr && clipboard_->handleEvent(event)) return;
    if (connection_->hasXFixes() && event.type == connection_->xfixesSelectionNotify()) {
        clipboardChangedEvent.notify(this);
        return;
    }
    if (root_ == nullptr) return;
    const XWindowId w = event.xany.window;
    // Events of windows other than the root's shown or embedded window go nowhere.
    if (w != 0 && (w == root_->window() || w == root_->embeddedWindow())) root_->handleEvent(event);
}

bool X11Interface::processEvents() {
    if (connection_ == nullptr) return true;
    // The copy keeps the flag alive even if a callback deletes this interface. After each callback
    // it is read without touching any member.
    const std::shared_ptr<bool> alive = alive_;
    Display* display = connection_->display();
    std::optional<RootControl::LockGuard> treeLock;
    // The control tree stays locked for the whole pass, from the first event to the flush.
    if (root_ != nullptr) treeLock.emplace(root_);
    while (XPending(display) > 0) {
        XEvent event{};
        XNextEvent(display, &event);
        dispatch(event);
        if (!*alive) return false;
    }
    if (!modals_.empty()) {
        const std::vector<ModalWindow*> waiting = modals_;
        for (ModalWindow* window : waiting) {
            if (std::find(modals_.begin(), modals_.end(), window) == modals_.end()) continue;
            window->modalTick();
            if (!*alive) return false;
        }
    }
    releasedModals_.clear();
    if (root_ != nullptr) {
        root_->runDueTimers(clockMs());
        if (!*alive) return false;
    }
    if (root_ != nullptr && root_->needsPaint()) {
        root_->paintWindow();
        if (!*alive) return false;
    }
    // Runs after events, timers and painting, so a text field closed and reopened within the same
    // pass keeps the focus.
    if (root_ != nullptr) root_->settleKeyboard();
    // Sends the requests queued during the pass, such as image puts and focus changes, which Xlib
    // would otherwise hold.
    XFlush(display);
    return true;
}

int X11Interface::msUntilNextTimer() const {
    // Without a root there are no timers; one second only caps runFor's wait.
    if (root_ == nullptr) return 1000;
    return root_->msUntilNextTimer(clockMs());
}

bool X11Interface::runFor(int ms) {
    if (connection_ == nullptr) return true;
    const std::shared_ptr<bool> alive = alive_;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
        if (!processEvents()) return false;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return true;
        // Events Xlib has already read into its queue would not wake poll on the socket, so they
        // are handled at once.
        if (XPending(connection_->display()) > 0) continue;
        pollfd p{connection_->fd(), POLLIN, 0};
        // Waits for input, the deadline or the next timer, whichever comes first: with 50 ms left
        // and a timer due in 10 ms, it waits 10 ms.
        poll(&p, 1, static_cast<int>(std::min<long long>(left.count(), msUntilNextTimer())));
        if (!*alive) return false;
    }
}

void X11Interface::propertyChanged(AbstractProperty* property) {
    if (property == &acceptDroppedFiles && root_ != nullptr) root_->setDropTarget(acceptDroppedFiles.get());
}

Timer* X11Interface::createTimer() {
    return new X11Timer(this, root_);
}

void* X11Interface::nativeWindow() {
    // In full screen this is the full-screen window, since window() is the one shown.
    return root_ != nullptr ? reinterpret_cast<void*>(root_->window()) : nullptr;
}

RootControl* X11Interface::rootControl() {
    return root_;
}

bool X11Interface::isActive() {
    if (connection_ == nullptr || root_ == nullptr || root_->window() == 0) return false;
    Display* display = connection_->display();
    Window focus = 0;
    int revert = 0;
    XGetInputFocus(display, &focus, &revert);
    // No window or the pointer-follows-focus mode holds the focus, so no window of this interface
    // is active.
    if (focus == None || focus == PointerRoot) return false;
    if (focus == root_->window()) return true;
    const XWindowId ours = topLevelAncestor(*connection_, root_->window());
    // Focus in the host's top-level window or any window under it counts, as long as that
    // top-level window is also the control's.
    return ours != 0 && topLevelAncestor(*connection_, focus) == ours;
}

} // namespace gui
