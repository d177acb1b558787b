/*
 * Makes and destroys the editor's X windows, keeps a process-wide count of them under a mutex,
 * reads a window's rectangle on the root window, finds a window's top-level ancestor, and
 * implements KeyboardLoan's taking and handing back of the X input focus. Server requests that can
 * fail go through connection.trapErrors, whose nonzero result each caller treats as failure.
 * createUIWindow uses windowScreenRect and topLevelAncestor in its full-screen branch.
 */
#include "gui/x11/X11Window.h"

#include <algorithm>
#include <cmath>
#include <mutex>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include "gui/x11/X11Monitors.h"

namespace gui {

namespace {

// The mutex is a function-local static, so it is constructed on its first use.
std::mutex& countLock() {
    static std::mutex lock;
    return lock;
}
// Raised by each successful createUIWindow and lowered by destroyUIWindow for a nonzero id, always
// under countLock.
int windowCount = 0;

constexpr long kEventMask = ExposureMask | ButtonPressMask | ButtonReleaseMask | PointerMotionMask | KeyPressMask |
                            KeyReleaseMask | StructureNotifyMask | EnterWindowMask | LeaveWindowMask |
                            FocusChangeMask | PropertyChangeMask;

// Non-finite values become 0; others are clamped to the signed 16-bit range that X coordinates
// use, then truncated toward zero: 12.9 gives 12, -3.7 gives -3, and 1e9 gives 32767.
int truncated(float v) {
    if (!std::isfinite(v)) return 0;
    return static_cast<int>(std::clamp(v, -32768.0f, 32767.0f));
}

} // namespace

XWindowId createUIWindow(X11Connection& connection, XWindowId parent, const Rect* rect, const WindowVisual* visual) {
    Display* display = connection.display();
    const int screen = connection.screen();
    Visual* windowVisual = DefaultVisual(display, screen);
    int depth = DefaultDepth(display, screen);
    XSetWindowAttributes attributes{};
    attributes.background_pixmap = None; // our back buffer covers every pixel
    attributes.border_pixel = 0;
    attributes.colormap = DefaultColormap(display, screen);
    // A visualId of 0 means the screen's default visual and colormap are kept.
    if (visual != nullptr && visual->visualId != 0) {
        XVisualInfo wanted{};
        wanted.visualid = visual->visualId;
        wanted.screen = screen;
        int count = 0;
        XVisualInfo* found = XGetVisualInfo(display, VisualIDMask | VisualScreenMask, &wanted, &count);
        // An unknown visual id ends the call with 0 before any window is made.
        if (found == nullptr || count < 1) return 0;
        windowVisual = found[0].visual;
        depth = found[0].depth;
        XFree(found);
        if (visual->colormap != 0) attributes.colormap = visual->colormap;
    }
    attributes.event_mask = kEventMask;
    // NorthWestGravity keeps the existing contents anchored at the top-left corner when the window
    // is resized.
    attributes.bit_gravity = NorthWestGravity;
    const unsigned long mask = CWBackPixmap | CWBorderPixel | CWColormap | CWEventMask | CWBitGravity;

    Window window = 0;
    if (rect != nullptr) {
        const int x = truncated(rect->left);
        const int y = truncated(rect->top);
        // Sizes come from the truncated difference of the edges, with at least 1 pixel: left 10.5
        // and right 10.9 give truncated(0.4) = 0, so the width becomes 1.
        const int w = std::max(1, truncated(rect->right - rect->left));
        const int h = std::max(1, truncated(rect->bottom - rect->top));
        const int error = connection.trapErrors([&] {
            window = XCreateWindow(display, parent, x, y, static_cast<unsigned>(w), static_cast<unsigned>(h), 0,
                                   depth, InputOutput, windowVisual, mask, &attributes);
        });
        if (error != 0) return 0;
    } else {
        const std::vector<X11Monitor> monitors = x11Monitors(connection);
        // A negative index (no monitor found) falls back to the whole screen from (0, 0).
        const int index = nearestMonitor(monitors, windowScreenRect(connection, parent));
        const IntRect area = index >= 0 ? monitors[static_cast<std::size_t>(index)].rect
                                        : IntRect(0, 0, DisplayWidth(display, screen), DisplayHeight(display, screen));
        const int error = connection.trapErrors([&] {
            window = XCreateWindow(display, connection.rootWindow(), area.left, area.top,
                                   static_cast<unsigned>(std::max(1, area.width())),
                                   static_cast<unsigned>(std::max(1, area.height())), 0, depth, InputOutput,
                                   windowVisual, mask, &attributes);
        });
        if (error != 0) return 0;
        const auto& atoms = connection.atoms();
        // The full-screen state is written before the window is mapped, so the window manager
        // finds it when it first manages the window.
        Atom state = atoms.netWmStateFullscreen;
        XChangeProperty(display, window, atoms.netWmState, XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<unsigned char*>(&state), 1);
        Atom protocols = atoms.wmDeleteWindow;
        XSetWMProtocols(display, window, &protocols, 1);
        const XWindowId owner = parent != 0 ? topLevelAncestor(connection, parent) : 0;
        if (owner != 0) XSetTransientForHint(display, window, owner);
        XSizeHints hints{};
        // USPosition and USSize mark the monitor area as a position and size the user asked for.
        hints.flags = USPosition | USSize;
        hints.x = area.left;
        hints.y = area.top;
        hints.width = area.width();
        hints.height = area.height();
        XSetWMNormalHints(display, window, &hints);
    }
    // Both branches end here: the window is mapped and the requests are flushed to the server
    // before the count is raised.
    XMapWindow(display, window);
    XFlush(display);
    std::lock_guard<std::mutex> guard(countLock());
    ++windowCount;
    return window;
}

void destroyUIWindow(X11Connection& connection, XWindowId window) {
    if (window == 0) return;
    XDestroyWindow(connection.display(), window);
    XFlush(connection.display());
    std::lock_guard<std::mutex> guard(countLock());
    --windowCount;
}

int uiWindowCount() {
    std::lock_guard<std::mutex> guard(countLock());
    return windowCount;
}

IntRect windowScreenRect(X11Connection& connection, XWindowId window) {
    if (window == 0) return IntRect();
    Display* display = connection.display();
    XWindowAttributes attributes{};
    int x = 0;
    int y = 0;
    Window child = 0;
    bool ok = false;
    connection.trapErrors([&] {
        ok = XGetWindowAttributes(display, window, &attributes) != 0 &&
             XTranslateCoordinates(display, window, connection.rootWindow(), 0, 0, &x, &y, &child) != 0;
    });
    if (!ok) return IntRect();
    // A window at (100, 50) on the root sized 300 x 200 gives the rectangle (100, 50, 400, 250).
    return IntRect(x, y, x + attributes.width, y + attributes.height);
}

void KeyboardLoan::take(XWindowId window, XWindowId fallback) {
    Display* display = connection_.display();
    // Only the first take of a loan records the previous focus; a take while the loan is held
    // keeps the window recorded first.
    if (window_ == 0) {
        Window focus = 0;
        int revert = 0;
        XGetInputFocus(display, &focus, &revert);
        previous_ = focus;
        previousRevert_ = revert;
    }
    window_ = window;
    fallback_ = fallback;
    // RevertToParent: should our window become unviewable, the server moves the focus to its
    // parent.
    connection_.trapErrors([&] { XSetInputFocus(display, window, RevertToParent, CurrentTime); });
    XFlush(display);
}

void KeyboardLoan::giveBack() {
    if (window_ == 0) return;
    const XWindowId ours = window_;
    // Cleared before anything else, so the focus is handed back at most once; later calls return
    // at the first check.
    window_ = 0;
    Display* display = connection_.display();
    Window focus = 0;
    int revert = 0;
    XGetInputFocus(display, &focus, &revert);
    // Another window took it meanwhile: that one keeps it.
    if (focus != ours) return;
    // No window had it (None): the pointer's window gets it, as nothing else would.
    const XWindowId back = previous_ != None ? previous_ : static_cast<XWindowId>(PointerRoot);
    // When the previous focus was None, PointerRoot is given instead, with RevertToPointerRoot.
    const int revertTo = previous_ != None ? previousRevert_ : RevertToPointerRoot;
    // A window that has gone (BadWindow) or is no longer shown (BadMatch) cannot take it:
    // without the fallback the keyboard would stay with our window until it goes.
    int error = connection_.trapErrors([&] { XSetInputFocus(display, back, revertTo, CurrentTime); });
    // The fallback is tried only after a failure, and never when it is our own window.
    if (error != 0 && fallback_ != 0 && fallback_ != ours)
        error = connection_.trapErrors([&] { XSetInputFocus(display, fallback_, RevertToPointerRoot, CurrentTime); });
    // If every earlier attempt failed, the focus goes to PointerRoot as a last resort.
    if (error != 0) connection_.trapErrors([&] { XSetInputFocus(display, PointerRoot, RevertToPointerRoot, CurrentTime); });
    XFlush(display);
}

XWindowId topLevelAncestor(X11Connection& connection, XWindowId window) {
    Display* display = connection.display();
    Window current = window;
    Window result = 0;
    // The window may belong to another client that destroys it meanwhile.
    connection.trapErrors([&] {
        // The walk stops after 64 levels; the result then stays 0, as it does when XQueryTree
        // fails.
        for (int depth = 0; depth < 64; ++depth) {
            Window root = 0;
            Window parent = 0;
            Window* children = nullptr;
            unsigned count = 0;
            if (XQueryTree(display, current, &root, &parent, &children, &count) == 0) return;
            if (children != nullptr) XFree(children);
            // A parent equal to the root means current is the root's direct child, the top-level
            // window; a parent of 0 occurs only when the window is the root itself.
            if (parent == 0 || parent == root) {
                result = current;
                return;
            }
            current = parent;
        }
    });
    return result;
}

} // namespace gui
