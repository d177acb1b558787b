#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>
#include <string>
#include <string_view>

#include "gui/UserInterface.h"
#include "gui/x11/X11Connection.h"

namespace gui {

class X11Clipboard;
class X11Control;
class X11MenuTracker;

// What the desktop says about double clicks: the longest time between the presses (ms) and
// how far the pointer may move between them (pixels, either axis).
struct DoubleClickSettings {
    int timeMs = 500;
    int distance = 4;
};

// The user interface of one editor window placed inside a window of the host, on its own X
// connection. The thread that constructs it is the UI thread. The host's event loop drives it:
// when the connection's descriptor (fd()) is readable and on a periodic tick the host calls
// processEvents, which handles the queued X events, runs due timers and paints; a program
// without a host runs runFor instead.
class X11Interface : public UserInterface {
public:
    struct Setup {
        // The host's window that the editor window goes into.
        XWindowId hostWindow = 0;
        // In interface units; the window is created with these numbers as pixels and takes the
        // root's device size on its first layout.
        Rect rect;
        // The user's scale mapping ("125:150,F150:200").
        std::string scaleMapping;
        // The host's scale for the editor; 0 when it gives none.
        float hostScale = 0.0f;
        // A process-wide fixed scale from the user's settings; 0 when none.
        float forcedScale = 0.0f;
        // The user's "GraphicsAcceleration" setting: low four bits 0 paint in software, 1, 2
        // or 3 draw through OpenGL on a render thread at about 60, 30 or 20 frames per second
        // (in software when OpenGL cannot be set up); bit 0x10 accepts every OpenGL vendor.
        int accelerationMode = 0;
    };

    // `connection` null: the display named by the DISPLAY variable is opened. isValid tells
    // whether a window exists.
    X11Interface(const Setup& setup, std::shared_ptr<X11Connection> connection = nullptr);
    ~X11Interface() override;

    // A window shown over the editor (a popup menu, a message box) on the interface's
    // connection while it waits for the user: it sees every event of the connection before
    // the interface does and answers whether it took it. It never runs a loop of its own: the
    // host's loop goes on, and the window hands its result over from processEvents.
    class ModalWindow {
    public:
        virtual ~ModalWindow() = default;
        virtual bool modalEvent(_XEvent& event) = 0;
        // Once per processEvents, after the queued events.
        virtual void modalTick() {}
    };

    bool isValid() const { return root_ != nullptr && connection_ != nullptr; }
    X11Connection* connection() const { return connection_.get(); }
    std::shared_ptr<X11Connection> sharedConnection() const { return connection_; }
    int fd() const;
    X11Control* windowControl() const { return root_; }
    X11Clipboard& clipboard() { return *clipboard_; }
    float forcedScale() const { return forcedScale_; }

    // Handles every queued event, then due timers, then paints, all under the root's tree
    // lock (an accelerated window's render thread shares the tree); answers false when the
    // interface was destroyed meanwhile (by a handler), true otherwise. Never blocks (but for
    // the tree lock, held by a render thread for one frame at most).
    bool processEvents();
    // A loop of our own: waits on the connection and the next timer and processes, for `ms`.
    // Answers false when the interface was destroyed meanwhile.
    bool runFor(int ms);
    // Milliseconds until the next timer is due.
    int msUntilNextTimer() const;
    // A window waiting for the user sees the events first (the last added first) until it is
    // removed. UI thread only.
    void addModal(ModalWindow* window);
    void removeModal(ModalWindow* window);
    // The interface keeps the window until it is released (then it is deleted once the events
    // being handled are done) or the interface goes.
    void adoptModal(std::unique_ptr<ModalWindow> window);
    void releaseModal(ModalWindow* window);
    // Whether a menu or a box waits for the user.
    bool modalOpen() const { return !modals_.empty(); }
    // While blocked (counted), pointer and key input to the editor window is dropped, as for a
    // disabled window; blocking ends a press in progress as the system taking the pointer would.
    void blockInput(bool block);
    bool inputBlocked() const { return inputBlocked_ > 0; }
    // The interfaces made on the calling thread and not yet destroyed, oldest first.
    static std::vector<X11Interface*> interfacesOfThisThread();
    static bool isInterfaceOfThisThread(const X11Interface* ui);
    std::shared_ptr<bool> aliveFlag() const { return alive_; }
    // Shows the popup menus of the platform delegate in popup windows.
    X11MenuTracker* menuTracker();
    // Read from the desktop when the interface opens.
    const DoubleClickSettings& doubleClickSettings() const { return doubleClick_; }
    // The clock of processEvents, in ms, widened from UserInterface::milliseconds so that it
    // never wraps.
    std::uint64_t clockMs() const;

    void propertyChanged(AbstractProperty* property) override;
    Timer* createTimer() override;
    void* nativeWindow() override;
    RootControl* rootControl() override;
    // True when the top-level ancestor of the window holds the keyboard focus.
    bool isActive() override;

private:
    friend class X11Control;
    // The root control tells of its destruction.
    void controlDestroyed(X11Control* control);
    void dispatch(_XEvent& event);
    // This thread's list of interfaces (see interfacesOfThisThread), linked through
    // nextOnThread_ so that its thread-local head needs no destructor.
    void linkToThisThread();
    void unlinkFromThisThread();

    std::shared_ptr<X11Connection> connection_;
    X11Control* root_ = nullptr;
    std::unique_ptr<X11Clipboard> clipboard_;
    float forcedScale_ = 0.0f;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    std::vector<ModalWindow*> modals_;
    std::vector<std::unique_ptr<ModalWindow>> ownedModals_;
    std::vector<std::unique_ptr<ModalWindow>> releasedModals_;
    int inputBlocked_ = 0;
    std::unique_ptr<X11MenuTracker> menuTracker_;
    DoubleClickSettings doubleClick_;
    X11Interface* nextOnThread_ = nullptr;
    mutable std::uint32_t lastClock_ = 0;
    mutable std::uint64_t clockHigh_ = 0;
};

} // namespace gui
