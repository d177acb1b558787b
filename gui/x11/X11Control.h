#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "gui/RootControl.h"
#include "gui/Timer.h"
#include "gui/draw/Bitmap.h"
#include "gui/x11/X11Connection.h"
#include "gui/x11/X11Window.h"

namespace gui {

class X11Control;
class X11Interface;
class X11TextEditor;

// The character a key press types, as a Unicode code point, from its keysym and the X
// modifier state before the press; 0 for none. The eight keys the controls get as key codes
// type nothing; with Alt (Mod1) a key is a shortcut and types nothing; Ctrl with a letter
// types its control code (Ctrl+C gives 3), Ctrl with anything else but the space nothing.
int x11CharacterOfKey(unsigned long keysym, unsigned state);
// The key code (KeyUp ... KeyEscape) of a keysym, 0 for the other keys.
int x11KeyCode(unsigned long keysym);
// The path of the first entry of a dropped "text/uri-list" when it is a local file
// ("file:///a%20b" or "file://localhost/a%20b" give "/a b"); empty when the first entry is not
// a local file or is malformed. Comment lines do not count as entries.
std::string firstFileOfUriList(const std::string& list);

// The software back buffer of an editor window: a bitmap whose pixels are put into the window
// with XPutImage. The pixels' layout (blue, green, red, then 255 - alpha, low byte first) is
// what a 24-bit TrueColor visual reads, so a put copies memory; other visuals are converted.
class X11Bitmap : public Bitmap {
public:
    X11Bitmap(DeviceBacking* backing, std::shared_ptr<X11Connection> connection);
    ~X11Bitmap() override;

    // Copies a pixel area (clipped to the bitmap) into the window at the same position.
    void blit(XWindowId window, _XGC* gc, const IntRect& area);

private:
    std::shared_ptr<X11Connection> connection_;
};

// The window's own timers, each due in the control's list of due times.
using X11Timer = ControlTimer<X11Control>;

// The root control placed in an X window: it owns the window embedded in the host's window
// (and, in full screen, a top-level window over the monitor), turns the window's X events into
// the root's input entries, runs the platform timers and the 10 ms housekeeping timer, and
// follows the window's size, position and monitor. The interface's event loop feeds it
// (X11Interface::processEvents). UI thread only.
class X11Control : public RootControl {
public:
    // A rectangle gives the embedded child window of `parent`; none a full-screen window.
    // `visualId` (0: the screen's default) is the visual of every window of the control.
    X11Control(X11Interface* ui, XWindowId parent, const Rect* rect, unsigned long visualId = 0);
    ~X11Control() override;

    // The host's scale, 0 when none.
    float hostScale = 0.0f;
    // While full screen: the window embedded in the host; 0 otherwise.
    XWindowId embeddedWindow() const { return embeddedWindow_; }
    // The window shown now (the embedded one, or the full-screen one).
    XWindowId window() const { return window_; }
    // The window embedded in the host's, whether or not full screen is on.
    XWindowId hostedWindow() const { return embeddedWindow_ != 0 ? embeddedWindow_ : window_; }
    X11Connection& connection() const { return *connection_; }
    X11Bitmap* backBuffer() const { return backBuffer_; }
    bool windowCreated() const { return window_ != 0; }
    // The server destroyed the window embedded in the host's (the host destroyed its own
    // window first): nothing is painted into it any more.
    bool hostedWindowGone() const { return hostedWindowGone_; }

    virtual void startTimer(X11Timer* timer);
    virtual void stopTimer(X11Timer* timer);
    // The window procedure: reacts to one event of one of the control's windows.
    virtual void handleEvent(_XEvent& event);
    // Runs the platform timers that are due, the housekeeping timer first; `now` in ms of
    // the interface's clock (UserInterface::milliseconds, widened so that it never wraps).
    void runDueTimers(std::uint64_t now);
    // Milliseconds until the next timer is due (0 when one is due already).
    int msUntilNextTimer(std::uint64_t now) const;
    // Paints what is waiting to be shown (the software form; the Expose reaction).
    virtual void paintWindow() {}
    virtual bool needsPaint() const { return !invalidDevice_.isEmpty(); }

    const std::vector<X11Timer*>& timers() const { return timers_; }
    // Wheel lines scrolled per notch.
    int wheelLines() const { return wheelLines_; }

    // The input flags of an X event's modifier and button state (Shift 1, Alt 2, Ctrl 4,
    // buttons 8/16/32, the Super key 0x100).
    static int flagsFromState(unsigned state);

    void layout() override;
    void setCapture(Control* control) override;
    void enterFullScreen() override;
    void leaveFullScreen() override;

    // The keyboard's modifier state changed (an XKB state notification; `state` in the core
    // events' modifier bits), wherever its keys went: the hovered or pressed control gets a
    // move with the new flags.
    void keyboardModifiersChanged(unsigned state);

    // Looks at the monitor under the window and rescales when it changed (unless the host or
    // a forced setting fixes the scale).
    void checkMonitorChange();
    // Ends a left press in progress with a release outside, as when the system takes the
    // pointer away (a modal window opening over the editor).
    void cancelPress() { cancelMode(); }
    // Lets drag sources drop files on the window (XdndAware) or not.
    void setDropTarget(bool accept);

    // An open text field holds the keyboard: the window takes the focus from whichever window
    // had it, and gives it back once no field is open (after the events being handled, so
    // that a field reopened by Tab keeps it). Losing the focus to another window commits it.
    void textFieldOpened(X11TextEditor* editor);
    void textFieldClosed(X11TextEditor* editor);
    // Gives the keyboard back when no field holds it any longer.
    void settleKeyboard();
    // Commits an open field before the window goes.
    void shutdown() override;

protected:
    // The window's own housekeeping: modifiers of key events, monitor, pointer leaving, the interface's drain.
    void housekeeping(std::uint64_t now);
    // A move at the last point when the modifiers held differ from those last reported.
    void moveWithKeyModifiers();
    // The window rectangle is in the parent's pixels; the frame keeps that origin in pixels
    // and the size in interface units.
    void frameFromWindow(int x, int y, int width, int height);
    void attachWindow();
    // A repaint of the device rectangle is needed in the window.
    void invalidateDevice(const IntRect& r);
    IntRect takeInvalidDevice();
    float scaleNow() const;
    X11Interface* x11Interface() const { return interface_; }
    _XGC* gc() const { return gc_; }

    std::uint64_t lastTimerTime_ = 0;

private:
    bool hostedWindowGone_ = false;
    struct Due {
        int number;
        std::uint64_t due;
    };
    friend class ControlTimer<X11Control>;
    void timerCreated(X11Timer* timer);
    void timerDestroyed(X11Timer* timer);
    void mouseEvent(_XEvent& event);
    void wheel(int button, unsigned state, int x, int y, unsigned long time);
    void keyEvent(_XEvent& event);
    // Hands a key event the editor did not use to the host's top-level window.
    void forwardKey(_XEvent& event);
    void configured(_XEvent& event);
    // The system took the pointer away during a left press: the press ends outside.
    void cancelMode();
    void destroyWindows();
    void dndMessage(_XEvent& event);
    void dropDataArrived(_XEvent& event);
    void sendDnd(XWindowId target, XAtomId type, long l1, long l2, long l3, long l4);

    X11Interface* interface_;
    std::shared_ptr<X11Connection> connection_;
    X11Bitmap* backBuffer_ = nullptr;
    XWindowId window_ = 0;
    XWindowId embeddedWindow_ = 0;
    XWindowId parentWindow_ = 0;
    // The visual of the control's windows and the colormap made for it (0 with the default).
    WindowVisual visual_;
    _XGC* gc_ = nullptr;
    unsigned long cursor_ = 0;
    int nextTimerNumber_ = 1;
    int monitor_ = -1;
    IntRect monitorRect_;
    Point lastPoint_;
    int lastFlags_ = 0;
    std::uint32_t lastWheelTime_[2] = {0, 0};
    int wheelLines_ = 3;
    std::vector<X11Timer*> timers_;
    // Every timer made for this control, started or not.
    std::vector<X11Timer*> allTimers_;
    int windowWidth_ = 1;
    int windowHeight_ = 1;
    // Sizes asked of the server whose confirmation has not arrived yet, oldest first.
    std::vector<std::pair<int, int>> requestedSizes_;
    std::vector<Due> dues_;
    std::uint64_t housekeepingDue_ = 0;
    std::uint64_t lastMonitorCheck_ = 0;
    IntRect lastWindowRect_;
    bool checkingMonitor_ = false;
    // Double clicks from event times and distance.
    unsigned long lastLeftPressTime_ = 0;
    int lastLeftPressX_ = 0;
    int lastLeftPressY_ = 0;
    bool leftPressArmed_ = false;
    // Modifier keys as the key events tell them (flags 1, 2, 4, 0x100).
    int keyModifiers_ = 0;
    bool pointerInside_ = false;
    // The open text field, and the keyboard focus it took (made with the first field; it goes
    // before the connection).
    X11TextEditor* textEditor_ = nullptr;
    std::unique_ptr<KeyboardLoan> keyboard_;
    // The request that took the focus: focus changes the server reported before it are stale.
    unsigned long focusSerial_ = 0;
    // Key codes whose presses went to the host's window: their releases follow.
    std::vector<unsigned> forwardedKeys_;
    // The drag over the window, from its enter to its drop or leave.
    struct Drop {
        XWindowId source = 0;
        int version = 0;
        bool offersFiles = false;
        bool accepted = false;
        bool dropping = false;
        Point point;
    };
    Drop drop_;
    IntRect invalidDevice_;
};

// The software form: the tree is painted into the back buffer and put into the window.
class NativeX11Control : public X11Control {
public:
    NativeX11Control(X11Interface* ui, XWindowId parent, const Rect* rect);
    ~NativeX11Control() override;

    // The frame-synchronised timer, fired by painting when timer events starve.
    X11Timer* frameTimer() const { return frameTimer_; }

    void invalidateInParent(Rect rect) override;
    void startTimer(X11Timer* timer) override;
    void stopTimer(X11Timer* timer) override;
    void paintWindow() override;

private:
    X11Timer* frameTimer_ = nullptr;
};

} // namespace gui
