#include "gui/x11/X11Connection.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <vector>

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/Xlibint.h>
#include <X11/extensions/shmproto.h>
#include <X11/extensions/Xfixes.h>
#include <X11/extensions/Xrandr.h>

namespace gui {

namespace {

// Xlib's error handler (XSetErrorHandler) is process-wide and belongs to the host: it is never
// set here. A handler of ours there would stay in the chain of any handler the host installs
// later and chains to the one it found, and so be called after the library is unloaded; and
// swapping it around our requests would take the errors of the host's own connections on
// other threads meanwhile. Instead each of our connections gets a hook of its own for every
// error code (Xlib's per-connection error conversion, consulted before the process-wide
// handler); the hook goes with the connection when it is closed, so nothing of ours stays
// reachable once the library's connections are closed. Errors of other connections never
// pass through it.
//
// The hook keeps an error to its connection: a trap open on it records it, and otherwise it
// is dropped instead of reaching a handler that may end the process (Xlib's default does): a
// host may destroy the window an editor lives in at any time, and what the editor (or its
// render thread) sent towards it meanwhile fails asynchronously.
std::mutex& registryLock() {
    static std::mutex lock;
    return lock;
}
std::vector<X11Connection*>& openConnections() {
    static std::vector<X11Connection*> list;
    return list;
}

Bool keepErrorToConnection(Display* display, XErrorEvent* event, xError*) {
    X11Connection* owner = nullptr;
    {
        std::lock_guard<std::mutex> guard(registryLock());
        for (X11Connection* connection : openConnections()) {
            if (connection->display() == display) owner = connection;
        }
    }
    if (owner == nullptr) return True;
    return owner->passErrorOn(event->error_code, event->request_code, event->minor_code) ? True : False;
}

void registerConnection(X11Connection* connection) {
    std::lock_guard<std::mutex> guard(registryLock());
    openConnections().push_back(connection);
}

void unregisterConnection(X11Connection* connection) {
    std::lock_guard<std::mutex> guard(registryLock());
    auto& list = openConnections();
    list.erase(std::remove(list.begin(), list.end(), connection), list.end());
}

} // namespace

// The extension libraries keep process-wide lists of the connections they know, which their
// query and close hooks edit without a lock of their own: editors opened and closed on
// several host threads at once lost entries of them. Opening and closing are serialised.
std::mutex& connectionListLock() {
    static std::mutex lock;
    return lock;
}

std::shared_ptr<X11Connection> X11Connection::open(const std::string& displayName, bool readsEvents) {
    std::lock_guard<std::mutex> guard(connectionListLock());
    Display* display = XOpenDisplay(displayName.empty() ? nullptr : displayName.c_str());
    if (display == nullptr) return nullptr;
    return std::shared_ptr<X11Connection>(new X11Connection(display, readsEvents));
}

X11Connection::X11Connection(Display* display, bool readsEvents) : display_(display) {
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
    int opcode = 0;
    if (XQueryExtension(display, "MIT-SHM", &opcode, &eventBase, &errorBase)) shmMajorOpcode_ = opcode;
    // A held key repeats as presses alone, without a release before each.
    XkbSetDetectableAutoRepeat(display, True, nullptr);
    // Modifier keys pressed or released while another window (the host's) has the keyboard
    // still reach the controls.
    if (readsEvents) selectModifierChanges();
    registerConnection(this);
    for (int code = 1; code < 256; ++code) XESetWireToError(display, code, keepErrorToConnection);
}

X11Connection::~X11Connection() {
    std::lock_guard<std::mutex> guard(connectionListLock());
    // Closing synchronises: errors of the last requests still belong to this connection.
    XCloseDisplay(display_);
    unregisterConnection(this);
}

void X11Connection::selectModifierChanges() {
    int opcode = 0;
    int eventBase = 0;
    int errorBase = 0;
    int major = XkbMajorVersion;
    int minor = XkbMinorVersion;
    if (XkbQueryExtension(display_, &opcode, &eventBase, &errorBase, &major, &minor) &&
        XkbSelectEventDetails(display_, XkbUseCoreKbd, XkbStateNotify, XkbModifierStateMask, XkbModifierStateMask))
        xkbEventBase_ = eventBase;
}

int X11Connection::fd() const {
    return ConnectionNumber(display_);
}

int X11Connection::beginTrap() {
    // Errors of earlier requests are not the trap's.
    XSync(display_, False);
    trapDepth_.fetch_add(1);
    return trappedError_.exchange(0);
}

int X11Connection::endTrap(int outer) {
    XSync(display_, False);
    const int error = trappedError_.load();
    // An enclosing trap sees the errors of the traps inside it too.
    trappedError_.store(outer != 0 ? outer : error);
    trapDepth_.fetch_sub(1);
    return error;
}

bool X11Connection::passErrorOn(int errorCode, int requestCode, int minorCode) {
    // Shared memory is attached only by libraries working on our connections (Mesa's software
    // OpenGL driver, which tries it once and falls back to plain images): they watch for its
    // failure through a process-wide handler of their own installed around the request.
    if (shmMajorOpcode_ >= 0 && requestCode == shmMajorOpcode_ && minorCode == X_ShmAttach) return true;
    if (trapDepth_.load() > 0) {
        int none = 0;
        trappedError_.compare_exchange_strong(none, errorCode);
    }
    return false;
}

} // namespace gui
