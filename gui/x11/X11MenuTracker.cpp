/*
 * Shows a menu session's panels as override-redirect popup windows on the root window, each
 * painted into its own bitmap and blitted, while the pointer and the keyboard are grabbed. show
 * stores the session and receiver, creates a GC, builds the windows through sync, tries the grab
 * and registers the tracker as a modal window of the interface. After that, modalEvent passes
 * pointer and key events of those windows to the session and re-syncs when the session's revision
 * changes, and modalTick retries refused grabs. finish, reached from either, unregisters the
 * tracker, removes windows and grabs, and then hands the session to the receiver.
 */
#include "gui/x11/X11MenuTracker.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

#include "gui/x11/X11Control.h"
#include "gui/x11/X11Monitors.h"
#include "gui/x11/X11Window.h"

namespace gui {

namespace {

// Another client (a host's own menu) may hold the pointer for a moment.
constexpr int kGrabWaitMs = 500;

// Expose lets a panel be re-blitted; the button, motion and key masks carry the input that goes to
// the session.
constexpr long kPopupEvents = ExposureMask | ButtonPressMask | ButtonReleaseMask | PointerMotionMask | KeyPressMask |
                              KeyReleaseMask;

} // namespace

X11MenuTracker::X11MenuTracker(X11Interface* ui) : ui_(ui) {}

// Windows, grabs and the GC go; the receiver is not called from here.
X11MenuTracker::~X11MenuTracker() {
    closeWindows();
}

std::vector<XWindowId> X11MenuTracker::windows() const {
    std::vector<XWindowId> result;
    for (const PanelWindow& p : panels_) result.push_back(p.window);
    return result;
}

// Device pixels become interface units relative to the editor window's top-left. For example, a
// monitor spanning 0..1920 with the window's left edge at 100 and scale 2 gives left -50 and right
// 910. An empty Rect comes back when there is no window, its geometry is empty or no monitor is
// found.
Rect X11MenuTracker::screenArea() {
    X11Control* control = ui_->windowControl();
    X11Connection* connection = ui_->connection();
    if (control == nullptr || connection == nullptr || control->window() == 0) return Rect();
    const IntRect window = windowScreenRect(*connection, control->window());
    if (window.isEmpty()) return Rect();
    const std::vector<X11Monitor> monitors = x11Monitors(*connection);
    const int index = nearestMonitor(monitors, window);
    if (index < 0) return Rect();
    const IntRect m = monitors[static_cast<std::size_t>(index)].rect;
    const float s = ui_->deviceBacking().scale();
    return Rect(static_cast<float>(m.left - window.left) / s, static_cast<float>(m.top - window.top) / s,
                static_cast<float>(m.right - window.left) / s, static_cast<float>(m.bottom - window.top) / s);
}

// Uses the origin captured in show. For example, root x 300 with origin 100 at scale 1.25 gives
// 160.
Point X11MenuTracker::toWindow(int rootX, int rootY) const {
    const float s = ui_->deviceBacking().scale();
    return Point(static_cast<float>(rootX - originX_) / s, static_cast<float>(rootY - originY_) / s);
}

// -1 marks a window that is not one of this menu's, and modalEvent then returns false so the
// interface handles the event.
int X11MenuTracker::panelOfWindow(XWindowId window) const {
    for (std::size_t i = 0; i < panels_.size(); ++i) {
        if (panels_[i].window == window) return static_cast<int>(i);
    }
    return -1;
}

// The whole bitmap is copied; nothing happens before the panel has both a bitmap and a window.
void X11MenuTracker::blit(PanelWindow& panel) {
    if (panel.bitmap != nullptr && panel.window != 0)
        panel.bitmap->blit(panel.window, gc_, IntRect(0, 0, panel.bitmap->pixelWidth(), panel.bitmap->pixelHeight()));
}

// Needs an open session and a connection, since both are dereferenced without checks.
void X11MenuTracker::sync() {
    X11Connection& connection = *ui_->connection();
    Display* display = connection.display();
    const int count = session_->panelCount();
    // Surplus windows are removed from the end, so window i stays paired with panel i.
    while (static_cast<int>(panels_.size()) > count) {
        XDestroyWindow(display, panels_.back().window);
        panels_.pop_back();
    }
    for (int i = 0; i < count; ++i) {
        // A new panel gets its bitmap now; its window is created below once the frame is known.
        if (static_cast<int>(panels_.size()) <= i) {
            PanelWindow p;
            p.bitmap = std::make_unique<X11Bitmap>(&ui_->deviceBacking(), ui_->sharedConnection());
            panels_.push_back(std::move(p));
        }
        PanelWindow& p = panels_[static_cast<std::size_t>(i)];
        session_->paintPanel(i, *p.bitmap);
        // panelFrame is relative to the editor window; adding the origin gives root coordinates
        // for the popup.
        const IntRect device = session_->panelFrame(i);
        // The window is exactly as large as what was painted.
        const IntRect frame(originX_ + device.left, originY_ + device.top,
                            originX_ + device.left + std::max(1, p.bitmap->pixelWidth()),
                            originY_ + device.top + std::max(1, p.bitmap->pixelHeight()));
        if (p.window == 0) {
            const int screen = connection.screen();
            XSetWindowAttributes attributes{};
            // Override-redirect keeps the window manager from placing or decorating the popup.
            // Save-under asks the server to keep what lies beneath it.
            attributes.override_redirect = True;
            attributes.save_under = True;
            // With no background, the server does not clear the window before the blit.
            attributes.background_pixmap = None;
            attributes.border_pixel = 0;
            attributes.colormap = DefaultColormap(display, screen);
            attributes.event_mask = kPopupEvents;
            p.window = XCreateWindow(display, connection.rootWindow(), frame.left, frame.top,
                                     static_cast<unsigned>(frame.width()), static_cast<unsigned>(frame.height()), 0,
                                     DefaultDepth(display, screen), InputOutput, DefaultVisual(display, screen),
                                     CWOverrideRedirect | CWSaveUnder | CWBackPixmap | CWBorderPixel | CWColormap |
                                         CWEventMask,
                                     &attributes);
            // Compositors and window-list tools tell a menu from other windows by its type.
            const Atom type = XInternAtom(display, "_NET_WM_WINDOW_TYPE", False);
            Atom popupType = XInternAtom(display, "_NET_WM_WINDOW_TYPE_POPUP_MENU", False);
            XChangeProperty(display, p.window, type, XA_ATOM, 32, PropModeReplace,
                            reinterpret_cast<unsigned char*>(&popupType), 1);
            // The popup is marked transient for the editor's top-level window when one is found.
            if (X11Control* control = ui_->windowControl(); control != nullptr) {
                const XWindowId owner = topLevelAncestor(connection, control->window());
                if (owner != 0) XSetTransientForHint(display, p.window, owner);
            }
            XMapRaised(display, p.window);
            p.frame = frame;
        } else if (!(p.frame == frame)) {
            XMoveResizeWindow(display, p.window, frame.left, frame.top, static_cast<unsigned>(frame.width()),
                              static_cast<unsigned>(frame.height()));
            p.frame = frame;
        }
        blit(p);
    }
    // The stored revision lets modalEvent call sync only after the session changed.
    revision_ = session_->revision();
    XFlush(display);
}

// Fails only when the pointer grab is refused. A refused keyboard grab just leaves
// keyboardGrabbed_ false for modalTick to retry.
bool X11MenuTracker::grab() {
    Display* display = ui_->connection()->display();
    const Window target = panels_.front().window;
    // Every pointer event comes to the menu's first window; the positions used are the root
    // ones, so which window reports them does not matter.
    const int result = XGrabPointer(display, target, False, ButtonPressMask | ButtonReleaseMask | PointerMotionMask,
                                    GrabModeAsync, GrabModeAsync, None, None, CurrentTime);
    // For example, another client still holds the pointer; modalTick tries again until
    // grabDeadline_.
    if (result != GrabSuccess) return false;
    keyboardGrabbed_ = grabKeyboard();
    return true;
}

bool X11MenuTracker::grabKeyboard() {
    Display* display = ui_->connection()->display();
    const int result =
        XGrabKeyboard(display, panels_.front().window, False, GrabModeAsync, GrabModeAsync, CurrentTime);
    XFlush(display);
    return result == GrabSuccess;
}

// Can be called repeatedly: the grab flags, panel list and GC are reset, so a second call only
// flushes.
void X11MenuTracker::closeWindows() {
    X11Connection* connection = ui_->connection();
    if (connection == nullptr) return;
    Display* display = connection->display();
    if (grabbed_) {
        XUngrabKeyboard(display, CurrentTime);
        XUngrabPointer(display, CurrentTime);
        grabbed_ = false;
        keyboardGrabbed_ = false;
    }
    for (PanelWindow& p : panels_) {
        if (p.window != 0) XDestroyWindow(display, p.window);
    }
    panels_.clear();
    if (gc_ != nullptr) XFreeGC(display, gc_);
    gc_ = nullptr;
    XFlush(display);
}

// A refused session is dismissed and handed to its receiver at once, so the receiver still hears
// of it.
bool X11MenuTracker::show(std::unique_ptr<MenuSession> session, std::function<void(const MenuSession&)> closed) {
    X11Control* control = ui_->windowControl();
    X11Connection* connection = ui_->connection();
    if (session_ != nullptr || control == nullptr || connection == nullptr || control->window() == 0) {
        session->dismiss();
        if (closed) closed(*session);
        return false;
    }
    Display* display = connection->display();
    const IntRect window = windowScreenRect(*connection, control->window());
    // The origin is fixed here for the whole life of the menu; toWindow and sync both use it.
    originX_ = window.left;
    originY_ = window.top;
    gc_ = XCreateGC(display, connection->rootWindow(), 0, nullptr);
    session_ = std::move(session);
    closed_ = std::move(closed);
    sync();
    // The map requests must reach the server before the grab, since a grab on a window that is not
    // yet viewable fails.
    XSync(display, False);
    grabbed_ = grab();
    // The deadline is on the clock of processEvents, which modalTick compares against.
    grabDeadline_ = ui_->clockMs() + kGrabWaitMs;
    // From here on, every event of the connection passes through modalEvent first.
    ui_->addModal(this);
    return true;
}

// Runs once per processEvents, so a refused grab is retried at that rate until it succeeds or the
// deadline dismisses the menu.
void X11MenuTracker::modalTick() {
    if (session_ == nullptr) return;
    if (!grabbed_ && !session_->finished()) {
        grabbed_ = grab();
        // A menu that a click elsewhere could not close would hold the user: it goes.
        if (!grabbed_ && ui_->clockMs() >= grabDeadline_) session_->dismiss();
    } else if (grabbed_ && !keyboardGrabbed_ && !session_->finished()) {
        keyboardGrabbed_ = grabKeyboard();
    }
    if (session_->finished()) finish();
}

// Unregistering and closing come before the callback, and session_ is emptied. This way the
// receiver can call show again and be accepted.
void X11MenuTracker::finish() {
    ui_->removeModal(this);
    closeWindows();
    std::unique_ptr<MenuSession> session = std::move(session_);
    std::function<void(const MenuSession&)> closed = std::move(closed_);
    closed_ = nullptr;
    // The flag is copied into a local because the callback may destroy the interface and this
    // tracker. After the call, only locals are touched.
    const std::shared_ptr<bool> alive = ui_->aliveFlag();
    // The receiver may open another menu, or close the editor (then this tracker is gone).
    if (closed) closed(*session);
    // The session's texts refer to the gone interface's backing: it is left as it is.
    if (!*alive) static_cast<void>(session.release());
}

// Any event of a menu window is consumed (true), even a type that is ignored.
bool X11MenuTracker::modalEvent(XEvent& event) {
    if (session_ == nullptr) return false;
    const int panel = panelOfWindow(event.xany.window);
    if (panel < 0) return false;
    switch (event.type) {
    case Expose:
        // A count of zero marks the last Expose of a series, so the whole bitmap is blitted once.
        if (event.xexpose.count == 0) blit(panels_[static_cast<std::size_t>(panel)]);
        break;
    case MotionNotify:
        session_->pointerMoved(toWindow(event.xmotion.x_root, event.xmotion.y_root));
        break;
    case ButtonPress: {
        const unsigned button = event.xbutton.button;
        if (button > 3) break; // the wheel
        const Point p = toWindow(event.xbutton.x_root, event.xbutton.y_root);
        if (button == 1) {
            session_->pointerPressed(p);
        } else {
            // Another button only closes the menu, when pressed outside it.
            bool inside = false;
            for (int i = 0; i < session_->panelCount(); ++i) inside |= session_->panel(i).frame.contains(p);
            if (!inside) session_->dismiss();
        }
        break;
    }
    case ButtonRelease:
        if (event.xbutton.button == 1) session_->pointerReleased(toWindow(event.xbutton.x_root, event.xbutton.y_root));
        break;
    case KeyPress: {
        char buffer[16];
        KeySym keysym = NoSymbol;
        // Only the keysym is used. Named keys go first, then Return and keypad Enter become the
        // session's enter character, and anything else goes through its character.
        XLookupString(&event.xkey, buffer, sizeof buffer, &keysym, nullptr);
        if (const int key = x11KeyCode(keysym); key != 0) {
            session_->keyDown(key, 0);
        } else if (keysym == XK_Return || keysym == XK_KP_Enter) {
            session_->keyDown(KeyCharacter, MenuSession::kEnterCharacter);
        } else if (const int character = x11CharacterOfKey(keysym, event.xkey.state); character != 0) {
            session_->keyDown(KeyCharacter, character);
        }
        break;
    }
    default:
        break;
    }
    // After each event, a finished session closes the menu. Otherwise the windows follow any
    // change the event made.
    if (session_->finished()) {
        finish();
    } else if (session_->revision() != revision_) {
        sync();
    }
    return true;
}

} // namespace gui
