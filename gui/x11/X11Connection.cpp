#include "gui/x11/X11Connection.h"

#include <mutex>

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/Xfixes.h>
#include <X11/extensions/Xrandr.h>

namespace gui {

namespace {

// Xlib's error handler is process-wide; a trap swaps it in for the span of one synchronised
// request group. Traps of several threads are serialised so that each sees its own errors.
std::recursive_mutex& trapLock() {
    static std::recursive_mutex lock;
    return lock;
}
thread_local int trappedError = 0;
thread_local XErrorHandler previousHandler = nullptr;

int recordError(Display*, XErrorEvent* event) {
    if (trappedError == 0) trappedError = event->error_code;
    return 0;
}

} // namespace

// The extension libraries keep process-wide lists of the connections they know, which their
// query and close hooks edit without a lock of their own: editors opened and closed on
// several host threads at once lost entries of them. Opening and closing are serialised.
std::mutex& connectionListLock() {
    static std::mutex lock;
    return lock;
}

std::shared_ptr<X11Connection> X11Connection::open(const std::string& displayName) {
    std::lock_guard<std::mutex> guard(connectionListLock());
    Display* display = XOpenDisplay(displayName.empty() ? nullptr : displayName.c_str());
    if (display == nullptr) return nullptr;
    return std::shared_ptr<X11Connection>(new X11Connection(display));
}

X11Connection::X11Connection(Display* display) : display_(display) {
    screen_ = DefaultScreen(display);
    rootWindow_ = RootWindow(display, screen_);
    const char* names[] = {"CLIPBOARD",     "UTF8_STRING",     "TARGETS",      "TEXT",
                           "INCR",          "TORVEX_TRANSFER", "WM_PROTOCOLS", "WM_DELETE_WINDOW",
                           "_NET_WM_STATE", "_NET_WM_STATE_FULLSCREEN",        "_NET_WM_NAME",
                           "XdndAware",     "XdndEnter",       "XdndPosition", "XdndStatus",
                           "XdndLeave",     "XdndDrop",        "XdndFinished", "XdndSelection",
                           "XdndActionCopy", "XdndTypeList",   "text/uri-list", "TORVEX_DROP"};
    constexpr int kCount = static_cast<int>(sizeof names / sizeof names[0]);
    Atom found[kCount];
    XInternAtoms(display, const_cast<char**>(names), kCount, False, found);
    atoms_ = Atoms{found[0],  found[1],  found[2],  found[3],  found[4],  found[5],  found[6],  found[7],
                   found[8],  found[9],  found[10], found[11], found[12], found[13], found[14], found[15],
                   found[16], found[17], found[18], found[19], found[20], found[21], found[22]};
    int eventBase = 0;
    int errorBase = 0;
    if (XFixesQueryExtension(display, &eventBase, &errorBase)) xfixesEventBase_ = eventBase + XFixesSelectionNotify;
    hasRandr_ = XRRQueryExtension(display, &eventBase, &errorBase) != 0;
    // A held key repeats as presses alone, without a release before each.
    XkbSetDetectableAutoRepeat(display, True, nullptr);
}

X11Connection::~X11Connection() {
    std::lock_guard<std::mutex> guard(connectionListLock());
    XCloseDisplay(display_);
}

int X11Connection::fd() const {
    return ConnectionNumber(display_);
}

void X11Connection::beginTrap() {
    trapLock().lock();
    XSync(display_, False);
    trappedError = 0;
    previousHandler = XSetErrorHandler(recordError);
}

int X11Connection::endTrap() {
    XSync(display_, False);
    XSetErrorHandler(previousHandler);
    const int error = trappedError;
    trappedError = 0;
    trapLock().unlock();
    return error;
}

} // namespace gui
