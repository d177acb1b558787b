#include "gui/x11/X11Connection.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <vector>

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

// Errors on the editors' own connections never reach Xlib's default handler, which ends the
// process: a host may destroy the window an editor lives in at any time, and what the editor
// (or its render thread) sent towards it meanwhile fails asynchronously. While any of our
// connections is open, a handler that keeps those errors to their connection is installed;
// errors of every other connection (the host's) go on to the handler that was in force.
std::mutex& registryLock() {
    static std::mutex lock;
    return lock;
}
std::vector<X11Connection*>& openConnections() {
    static std::vector<X11Connection*> list;
    return list;
}
XErrorHandler chainedHandler = nullptr;

int keepErrorToConnection(Display* display, XErrorEvent* event) {
    XErrorHandler next = nullptr;
    {
        std::lock_guard<std::mutex> guard(registryLock());
        for (X11Connection* connection : openConnections()) {
            // An error of one of our own connections (a window the host destroyed first, say)
            // is dropped instead of ending the process.
            if (connection->display() == display) return 0;
        }
        next = chainedHandler;
    }
    return next != nullptr ? next(display, event) : 0;
}

void registerConnection(X11Connection* connection) {
    std::lock_guard<std::mutex> guard(registryLock());
    if (openConnections().empty()) {
        // Taken over only while our connections exist; the handler in force stays in charge
        // of everything else.
        const XErrorHandler previous = XSetErrorHandler(keepErrorToConnection);
        if (previous != keepErrorToConnection) chainedHandler = previous;
    }
    openConnections().push_back(connection);
}

void unregisterConnection(X11Connection* connection) {
    std::lock_guard<std::mutex> guard(registryLock());
    auto& list = openConnections();
    list.erase(std::remove(list.begin(), list.end(), connection), list.end());
    if (!list.empty()) return;
    // Handed back unless someone else installed a handler since: the library may be unloaded
    // after its last editor, and no handler of it may stay behind.
    const XErrorHandler current = XSetErrorHandler(chainedHandler);
    if (current != keepErrorToConnection) XSetErrorHandler(current);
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
    registerConnection(this);
}

X11Connection::~X11Connection() {
    std::lock_guard<std::mutex> guard(connectionListLock());
    // Closing synchronises: errors of the last requests still belong to this connection.
    XCloseDisplay(display_);
    unregisterConnection(this);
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
