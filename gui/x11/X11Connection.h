#pragma once

#include <atomic>
#include <memory>
#include <string>

// Xlib's types, declared here so that headers of the toolkit need not pull in Xlib's macros
// (None, Bool, Status, KeyPress, ...).
struct _XDisplay;
union _XEvent;
struct _XGC;

namespace gui {

using XWindowId = unsigned long;
using XAtomId = unsigned long;

// One connection to the X server, owned by the interface of one editor window and by its
// window control (whichever goes last closes it). Each editor has a connection of its own:
// its descriptor is what the host watches (CLAP posix-fd-support) and only the editor's UI
// thread uses it. Holds the atoms the toolkit needs and what the server offers.
class X11Connection {
public:
    // Opens the named display (empty: the DISPLAY variable); null when the server cannot be
    // reached. A connection whose events are read (an interface's) asks for the keyboard's
    // modifier state changes (XkbStateNotify events), which the server reports whichever
    // window has the keyboard; on another connection they would pile up unread.
    static std::shared_ptr<X11Connection> open(const std::string& displayName = std::string(), bool readsEvents = true);
    X11Connection(const X11Connection&) = delete;
    X11Connection& operator=(const X11Connection&) = delete;
    ~X11Connection();

    _XDisplay* display() const { return display_; }
    // The descriptor to watch for readable events.
    int fd() const;
    int screen() const { return screen_; }
    XWindowId rootWindow() const { return rootWindow_; }

    struct Atoms {
        XAtomId clipboard;
        XAtomId utf8String;
        XAtomId targets;
        XAtomId text;
        XAtomId incr;
        XAtomId transfer; // our property for incoming selection data
        XAtomId wmProtocols;
        XAtomId wmDeleteWindow;
        XAtomId netWmState;
        XAtomId netWmStateFullscreen;
        XAtomId netWmName;
        // Drag and drop (XDND).
        XAtomId xdndAware;
        XAtomId xdndEnter;
        XAtomId xdndPosition;
        XAtomId xdndStatus;
        XAtomId xdndLeave;
        XAtomId xdndDrop;
        XAtomId xdndFinished;
        XAtomId xdndSelection;
        XAtomId xdndActionCopy;
        XAtomId xdndTypeList;
        XAtomId uriList;
        XAtomId dropTransfer; // our property for dropped data
    };
    const Atoms& atoms() const { return atoms_; }

    bool hasXFixes() const { return xfixesEventBase_ >= 0; }
    // The event code of an XFixes selection-owner change (the extension's base + 0).
    int xfixesSelectionNotify() const { return xfixesEventBase_; }
    bool hasRandr() const { return hasRandr_; }

    // The event code of an XKB event (the extension's base); -1 on a connection that does not
    // read its events, or without XKB.
    int xkbEventType() const { return xkbEventBase_; }

    // Runs `body` with the X errors of this connection caught; answers the first error code
    // seen (0 when none). Synchronises with the server before and after. Only this connection's
    // errors are caught, and nothing process-wide changes meanwhile: other connections' errors
    // (the host's, on any thread) go to the host's handler as ever. Errors of this connection
    // outside a trap are dropped (see X11Connection.cpp).
    template <class F>
    int trapErrors(F&& body) {
        const int outer = beginTrap();
        body();
        return endTrap(outer);
    }

    // Called by Xlib for each error of this connection, on the thread that reads it, with the
    // connection locked: whether the error goes on to the process-wide handler.
    bool passErrorOn(int errorCode, int requestCode, int minorCode);

private:
    X11Connection(_XDisplay* display, bool readsEvents);
    void selectModifierChanges();
    int beginTrap();
    int endTrap(int outer);

    _XDisplay* display_;
    int screen_ = 0;
    XWindowId rootWindow_ = 0;
    Atoms atoms_{};
    int xfixesEventBase_ = -1;
    int xkbEventBase_ = -1;
    int shmMajorOpcode_ = -1;
    bool hasRandr_ = false;
    // Open traps and the first error seen inside them; written by the thread that reads the
    // connection's errors.
    std::atomic<int> trapDepth_{0};
    std::atomic<int> trappedError_{0};
};

} // namespace gui
