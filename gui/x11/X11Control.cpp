/*
 * Hosts the editor's root control in an X11 window. It turns X events (pointer, keys, focus,
 * crossing, expose, configure, XDND client messages and selection answers) into calls on the
 * RootControl base, and keeps its own timer schedule with a 10 ms housekeeping tick. It draws by
 * copying a back-buffer bitmap into the window. window_ and embeddedWindow_ swap for full screen,
 * and events count only for the window that is active at that moment. requestedSizes_ links
 * layout's resize requests to the ConfigureNotify answers, and drop_ carries one drag from enter
 * through drop to the selection answer. NativeX11Control adds software painting, collecting
 * invalidations as device rects that paintWindow renders and blits.
 */
#include "gui/x11/X11Control.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <utility>

#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/cursorfont.h>
#include <X11/extensions/Xfixes.h>
#include <X11/keysym.h>
#include <xkbcommon/xkbcommon.h>

#include "gui/x11/X11Clipboard.h"
#include "gui/x11/X11Interface.h"
#include "gui/x11/X11Monitors.h"
#include "gui/x11/X11TextEditor.h"
#include "gui/x11/X11Window.h"

namespace gui {

namespace {

// Housekeeping runs this often while a window exists, so msUntilNextTimer never waits longer than
// this when the window is up.
constexpr int kHousekeepingMs = 10;
// The input flags of the modifier keys.
constexpr int kKeyModifierFlags = InputFlags::Shift | InputFlags::Alt | InputFlags::Ctrl | InputFlags::SystemKey;
// The monitor is looked at every tenth housekeeping tick: it asks the server, and a window
// rarely moves between monitors.
constexpr int kMonitorCheckMs = 100;

// Maps navigation keys, main or keypad, to the editor's key codes. 0 means the key is not one of
// them, which keyEvent and x11CharacterOfKey use to decide whether the key may type text instead.
int mappedKey(unsigned long keysym) {
    switch (keysym) {
    case XK_Up:
    case XK_KP_Up:
        return KeyUp;
    case XK_Down:
    case XK_KP_Down:
        return KeyDown;
    case XK_Left:
    case XK_KP_Left:
        return KeyLeft;
    case XK_Right:
    case XK_KP_Right:
        return KeyRight;
    case XK_Delete:
    case XK_KP_Delete:
        return KeyDelete;
    case XK_Home:
    case XK_KP_Home:
        return KeyHome;
    case XK_End:
    case XK_KP_End:
        return KeyEnd;
    case XK_Escape:
        return KeyEscape;
    default:
        return 0;
    }
}

// The modifier flag a modifier key stands for (0 for other keys).
int modifierOfKey(unsigned long keysym) {
    switch (keysym) {
    case XK_Shift_L:
    case XK_Shift_R:
        return InputFlags::Shift;
    case XK_Control_L:
    case XK_Control_R:
        return InputFlags::Ctrl;
    case XK_Alt_L:
    case XK_Alt_R:
    case XK_Meta_L:
    case XK_Meta_R:
        return InputFlags::Alt;
    case XK_Super_L:
    case XK_Super_R:
        return InputFlags::SystemKey;
    default:
        return 0;
    }
}

} // namespace

// Exposes the file-local key mapping to callers outside this file.
int x11KeyCode(unsigned long keysym) {
    return mappedKey(keysym);
}

std::string firstFileOfUriList(const std::string& list) {
    std::size_t start = 0;
    std::string entry;
    // Using <= lets a last line with no newline be read. After a final newline, start becomes
    // size()+1 and the loop ends. An empty list yields an empty entry, which then fails the scheme
    // test.
    while (start <= list.size()) {
        std::size_t end = list.find('\n', start);
        if (end == std::string::npos) end = list.size();
        std::string line = list.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        start = end + 1;
        if (line.empty() || line[0] == '#') continue;
        entry = line;
        break;
    }
    constexpr std::string_view scheme = "file:";
    // An entry shorter than "file:" also fails here, since only its own characters are compared.
    if (entry.compare(0, scheme.size(), scheme) != 0) return std::string();
    std::string rest = entry.substr(scheme.size());
    if (rest.compare(0, 2, "//") == 0) {
        const std::size_t slash = rest.find('/', 2);
        if (slash == std::string::npos) return std::string();
        const std::string hostName = rest.substr(2, slash - 2);
        // A file on another machine cannot be opened here.
        if (!hostName.empty() && hostName != "localhost") return std::string();
        rest = rest.substr(slash);
    }
    // Only absolute paths are returned.
    if (rest.empty() || rest[0] != '/') return std::string();
    std::string path;
    for (std::size_t i = 0; i < rest.size(); ++i) {
        if (rest[i] != '%') {
            path.push_back(rest[i]);
            continue;
        }
        const auto hex = [](char c) {
            if (c >= '0' && c <= '9') return c - '0';
            if (c >= 'a' && c <= 'f') return c - 'a' + 10;
            if (c >= 'A' && c <= 'F') return c - 'A' + 10;
            return -1;
        };
        // A '%' needs two characters after it. "/a%2" returns "" rather than a partial path.
        if (i + 2 >= rest.size()) return std::string();
        const int high = hex(rest[i + 1]);
        const int low = hex(rest[i + 2]);
        if (high < 0 || low < 0) return std::string();
        // Example: "%41" gives 4*16+1 = 65, the byte 'A'. The decoded byte is taken as is, so
        // multi-byte UTF-8 sequences come through byte by byte.
        const char c = static_cast<char>(high * 16 + low);
        // A zero byte would cut the path short wherever it is used as a C string.
        if (c == '\0') return std::string();
        path.push_back(c);
        i += 2;
    }
    return path;
}

// Returns the character a key types under the given modifier state, or 0 when it types nothing.
// That covers any key with Alt (Mod1), navigation keys, and keysyms with no code point.
int x11CharacterOfKey(unsigned long keysym, unsigned state) {
    if ((state & Mod1Mask) != 0) return 0;
    if (mappedKey(keysym) != 0) return 0;
    const std::uint32_t code = xkb_keysym_to_utf32(static_cast<xkb_keysym_t>(keysym));
    // Codes above 0x10FFFF lie outside Unicode.
    if (code == 0 || code > 0x10FFFF) return 0;
    if ((state & ControlMask) != 0) {
        // Ctrl with a letter gives its control code: Ctrl+c is 0x63 & 0x1F = 3, and Ctrl+C gives 3
        // as well. Ctrl+space stays a space, and any other Ctrl combination types nothing.
        if ((code >= 'a' && code <= 'z') || (code >= 'A' && code <= 'Z')) return static_cast<int>(code & 0x1F);
        if (code == ' ') return ' ';
        return 0;
    }
    return static_cast<int>(code);
}

// ---- X11Bitmap ----

X11Bitmap::X11Bitmap(DeviceBacking* backing, std::shared_ptr<X11Connection> connection)
    : Bitmap(backing), connection_(std::move(connection)) {}

X11Bitmap::~X11Bitmap() = default;

// Copies the given device area of the bitmap into the window, clipped to the bitmap's size. It
// does nothing for an empty area, no window or no GC.
void X11Bitmap::blit(XWindowId window, GC gc, const IntRect& area) {
    IntRect r = area;
    r.intersect(IntRect(0, 0, pixelWidth(), pixelHeight()));
    if (r.isEmpty() || window == 0 || gc == nullptr) return;
    Display* display = connection_->display();
    const int screen = connection_->screen();
    Visual* visual = DefaultVisual(display, screen);
    const int depth = DefaultDepth(display, screen);
    // The fast path needs a 24-bit visual whose masks match the bitmap's 0xRRGGBB layout, so its
    // memory can be sent unchanged.
    const bool direct = depth == 24 && visual->red_mask == 0xFF0000 && visual->green_mask == 0xFF00 &&
                        visual->blue_mask == 0xFF;
    if (direct) {
        // The XImage wraps the whole bitmap's pixel memory, with rows pixelWidth*4 bytes apart, so
        // the source position is r.left/r.top inside it.
        XImage* image = XCreateImage(display, visual, static_cast<unsigned>(depth), ZPixmap, 0,
                                     reinterpret_cast<char*>(pixels()), static_cast<unsigned>(pixelWidth()),
                                     static_cast<unsigned>(pixelHeight()), 32, pixelWidth() * 4);
        if (image == nullptr) return;
        // Xlib may pick another bits-per-pixel for depth 24; then the pixels are converted below
        // instead.
        if (image->bits_per_pixel == 32) {
            XPutImage(display, window, gc, image, r.left, r.top, r.left, r.top, static_cast<unsigned>(r.width()),
                      static_cast<unsigned>(r.height()));
            // XDestroyImage frees the image's data. Clearing the pointer first keeps it from
            // freeing the bitmap's pixels.
            image->data = nullptr;
            XDestroyImage(image);
            return;
        }
        image->data = nullptr;
        XDestroyImage(image);
    }
    // Another pixel layout: each pixel is composed from the visual's masks.
    XImage* image = XCreateImage(display, visual, static_cast<unsigned>(depth), ZPixmap, 0, nullptr,
                                 static_cast<unsigned>(r.width()), static_cast<unsigned>(r.height()), 32, 0);
    if (image == nullptr) return;
    image->data = static_cast<char*>(std::malloc(static_cast<std::size_t>(image->bytes_per_line) * r.height()));
    if (image->data == nullptr) {
        XDestroyImage(image);
        return;
    }
    // Scales an 8-bit channel to the width and position of a visual mask. Example: mask 0xF800 has
    // shift 11 and 5 bits, so 0xFF >> 3 = 31 is shifted to 0xF800. A 10-bit mask gets value << 2
    // instead.
    const auto channel = [](std::uint32_t value8, unsigned long mask) -> unsigned long {
        if (mask == 0) return 0;
        int shift = 0;
        while (((mask >> shift) & 1) == 0) ++shift;
        int bits = 0;
        while (((mask >> (shift + bits)) & 1) != 0) ++bits;
        const unsigned long v = bits >= 8 ? value8 << (bits - 8) : value8 >> (8 - bits);
        return (v << shift) & mask;
    };
    const unsigned long rgbMask = visual->red_mask | visual->green_mask | visual->blue_mask;
    // At depth 32, the bits outside the colour masks are set so that pixels come out fully opaque.
    // Below that depth, nothing is added.
    const unsigned long alphaMask = depth >= 32 ? (0xFFFFFFFFul & ~rgbMask) : 0;
    for (int y = 0; y < r.height(); ++y) {
        for (int x = 0; x < r.width(); ++x) {
            const std::uint32_t p = pixelAt(r.left + x, r.top + y);
            const unsigned long value = channel(p >> 16 & 0xFF, visual->red_mask) |
                                        channel(p >> 8 & 0xFF, visual->green_mask) |
                                        channel(p & 0xFF, visual->blue_mask) | alphaMask;
            XPutPixel(image, x, y, value);
        }
    }
    XPutImage(display, window, gc, image, 0, 0, r.left, r.top, static_cast<unsigned>(r.width()),
              static_cast<unsigned>(r.height()));
    XDestroyImage(image);
}

// ---- X11Control ----

X11Control::X11Control(X11Interface* ui, XWindowId parent, const Rect* rect, unsigned long visualId)
    : RootControl(ui), interface_(ui), connection_(ui->sharedConnection()), parentWindow_(parent) {
    // The back buffer is owned by this control and deleted in the destructor.
    backBuffer_ = new X11Bitmap(&ui->deviceBacking(), connection_);
    Display* display = connection_->display();
    // A colormap is made only when a non-default visual is asked for, since a window of another
    // visual needs a matching one. If the visual is not found, the default is used.
    if (visualId != 0 && visualId != XVisualIDFromVisual(DefaultVisual(display, connection_->screen()))) {
        XVisualInfo wanted{};
        wanted.visualid = visualId;
        int count = 0;
        if (XVisualInfo* found = XGetVisualInfo(display, VisualIDMask, &wanted, &count)) {
            visual_.visualId = visualId;
            visual_.colormap = XCreateColormap(display, connection_->rootWindow(), found[0].visual, AllocNone);
            XFree(found);
        }
    }
    // If the window cannot be created, window_ stays 0. Most methods check for that and do
    // nothing.
    window_ = createUIWindow(*connection_, parent, rect, &visual_);
    if (window_ == 0) return;
    gc_ = XCreateGC(display, window_, 0, nullptr);
    // XCreateFontCursor would keep the cursor font loaded for the connection's lifetime; the
    // font is needed only while the cursor is made.
    Font font = 0;
    // A missing cursor font is caught as an error and leaves cursor_ at 0, so the window keeps the
    // default cursor.
    const int fontError = connection_->trapErrors([&] { font = XLoadFont(display, "cursor"); });
    if (fontError == 0 && font != 0) {
        XColor black{};
        XColor white{};
        white.red = white.green = white.blue = 0xFFFF;
        // In the cursor font, each shape's mask is the glyph after it. The arrow is drawn black on
        // white.
        cursor_ = XCreateGlyphCursor(display, font, font, XC_left_ptr, XC_left_ptr + 1, &black, &white);
        XUnloadFont(display, font);
    }
    if (cursor_ != 0) XDefineCursor(display, window_, cursor_);
    // This initial size, at least 1x1, is replaced by the real geometry in attachWindow when the
    // server reports it.
    if (rect != nullptr) {
        windowWidth_ = std::max(1, static_cast<int>(rect->right - rect->left));
        windowHeight_ = std::max(1, static_cast<int>(rect->bottom - rect->top));
    }
    attachWindow();
    // The first housekeeping tick comes 10 ms after construction.
    housekeepingDue_ = ui->clockMs() + kHousekeepingMs;
}

// Tears down in a fixed order: timers are detached, the back buffer is freed, the windows and
// server resources are released, and the interface is told last.
X11Control::~X11Control() {
    // Timers outliving the window can no longer run; they forget it.
    for (X11Timer* t : allTimers_) {
        t->control = nullptr;
        t->running = false;
    }
    allTimers_.clear();
    timers_.clear();
    dues_.clear();
    delete backBuffer_;
    backBuffer_ = nullptr;
    destroyWindows();
    interface_->controlDestroyed(this);
}

// Releases every server resource of the control. In full screen, the screen child (window_) is
// destroyed before the original window it sits in.
void X11Control::destroyWindows() {
    Display* display = connection_->display();
    if (connection_->hasXFixes()) {
        // Clipboard owner notifications are turned off for both windows before they go away.
        for (XWindowId w : {window_, embeddedWindow_}) {
            if (w != 0) XFixesSelectSelectionInput(display, w, connection_->atoms().clipboard, 0);
        }
    }
    if (embeddedWindow_ != 0) {
        destroyUIWindow(*connection_, window_);
        window_ = embeddedWindow_;
        embeddedWindow_ = 0;
    }
    destroyUIWindow(*connection_, window_);
    window_ = 0;
    if (gc_ != nullptr) XFreeGC(display, gc_);
    gc_ = nullptr;
    if (cursor_ != 0) XFreeCursor(display, cursor_);
    cursor_ = 0;
    // Only a colormap made for a non-default visual is freed here.
    if (visual_.colormap != 0) XFreeColormap(display, visual_.colormap);
    visual_.colormap = 0;
    // Flushing sends the frees to the server now rather than at the next request.
    XFlush(display);
}

// allTimers_ lists every timer tied to this control, running or not, so that the destructor can
// detach each one.
void X11Control::timerCreated(X11Timer* timer) {
    allTimers_.push_back(timer);
}

void X11Control::timerDestroyed(X11Timer* timer) {
    // This removes every occurrence of the timer, should it have been registered more than once.
    allTimers_.erase(std::remove(allTimers_.begin(), allTimers_.end(), timer), allTimers_.end());
}

float X11Control::scaleNow() const {
    return interface_->deviceBacking().scale();
}

// Runs on construction and after each window swap. It registers for clipboard owner changes,
// advertises XDND per acceptDroppedFiles, and takes the window's real geometry as the frame. If
// the geometry query fails, the frame is left as it was.
void X11Control::attachWindow() {
    Display* display = connection_->display();
    if (connection_->hasXFixes()) {
        XFixesSelectSelectionInput(display, window_, connection_->atoms().clipboard,
                                   XFixesSetSelectionOwnerNotifyMask | XFixesSelectionWindowDestroyNotifyMask |
                                       XFixesSelectionClientCloseNotifyMask);
    }
    setDropTarget(interface_->acceptDroppedFiles.get());
    Window root = 0;
    int x = 0;
    int y = 0;
    unsigned w = 0;
    unsigned h = 0;
    unsigned border = 0;
    unsigned depth = 0;
    if (XGetGeometry(display, window_, &root, &x, &y, &w, &h, &border, &depth) == 0) return;
    windowWidth_ = static_cast<int>(w);
    windowHeight_ = static_cast<int>(h);
    frameFromWindow(x, y, static_cast<int>(w), static_cast<int>(h));
}

void X11Control::frameFromWindow(int x, int y, int width, int height) {
    setFrameFromWindow(x, y, width, height, scaleNow());
}

// Device-pixel areas pile up as one bounding rect until paintWindow takes them.
void X11Control::invalidateDevice(const IntRect& r) {
    invalidDevice_.unite(r);
}

IntRect X11Control::takeInvalidDevice() {
    const IntRect r = invalidDevice_;
    invalidDevice_ = IntRect();
    return r;
}

// ---- Timers ----

void X11Control::startTimer(X11Timer* timer) {
    // Numbers are handed out on first start, counting from 1, and kept across stops. 0 therefore
    // means the timer was never started, and a restarted timer finds its old entry.
    if (timer->number == 0) timer->number = ++nextTimerNumber_;
    if (std::find(timers_.begin(), timers_.end(), timer) == timers_.end()) timers_.push_back(timer);
    // An interval below 1 counts as 1 ms, so a zero interval fires on the next pass instead of
    // spinning.
    const std::uint64_t due = interface_->clockMs() + static_cast<std::uint64_t>(std::max(1, timer->interval.get()));
    // Restarting a running timer only moves its due time; it never adds a second entry.
    for (Due& d : dues_) {
        if (d.number == timer->number) {
            d.due = due;
            return;
        }
    }
    dues_.push_back(Due{timer->number, due});
}

void X11Control::stopTimer(X11Timer* timer) {
    timers_.erase(std::remove(timers_.begin(), timers_.end(), timer), timers_.end());
    dues_.erase(std::remove_if(dues_.begin(), dues_.end(), [timer](const Due& d) { return d.number == timer->number; }),
                dues_.end());
}

// Fires housekeeping and then each due timer. The numbers of due timers are collected first,
// because handlers may start or stop timers and so change dues_ while the list is walked.
void X11Control::runDueTimers(std::uint64_t now) {
    Watch self(this);
    if (window_ != 0 && now >= housekeepingDue_) {
        housekeepingDue_ = now + kHousekeepingMs;
        lastTimerTime_ = now;
        // lastTimerTime_ tells paintWindow that the timer loop is alive.
        housekeeping(now);
        if (!self.alive()) return;
    }
    std::vector<int> due;
    for (const Due& d : dues_) {
        if (d.due <= now) due.push_back(d.number);
    }
    for (int number : due) {
        // A handler may have stopped or deleted any timer of the list.
        auto it = std::find_if(timers_.begin(), timers_.end(), [number](X11Timer* t) { return t->number == number; });
        if (it == timers_.end()) continue;
        X11Timer* timer = *it;
        // The timer is rescheduled before it fires, so a handler that stops or restarts it
        // overrides this. The new due time counts from now, so a late tick does not cause a burst.
        // Example: interval 16 at now 1000 gives 1016.
        for (Due& d : dues_) {
            if (d.number == number) d.due = now + static_cast<std::uint64_t>(std::max(1, timer->interval.get()));
        }
        lastTimerTime_ = now;
        timer->fire();
        if (!self.alive()) return;
    }
}

// Returns how long the event loop may sleep, capped at 1000 ms. Example: now 500, housekeeping due
// at 505 and a timer due at 503 give 3. Anything already due gives 0. Without a window, only the
// timers and the cap count.
int X11Control::msUntilNextTimer(std::uint64_t now) const {
    std::uint64_t next = window_ != 0 ? housekeepingDue_ : now + 1000;
    for (const Due& d : dues_) next = std::min(next, d.due);
    return next <= now ? 0 : static_cast<int>(std::min<std::uint64_t>(next - now, 1000));
}

// Each tick it re-sends modifier changes as a pointer move, checks the monitor every 100 ms, and
// clears a stale hover. It then runs the interface's housekeeping.
void X11Control::housekeeping(std::uint64_t now) {
    Watch self(this);
    moveWithKeyModifiers();
    if (!self.alive()) return;
    if (now >= lastMonitorCheck_ + kMonitorCheckMs) {
        lastMonitorCheck_ = now;
        checkMonitorChange();
        if (!self.alive()) return;
    }
    // LeaveNotify only clears pointerInside_. The hover is reset here, unless a control holds the
    // capture.
    if (hoverChild() != nullptr && captureControl() == nullptr && !pointerInside_) {
        setHoverTarget(nullptr);
        if (!self.alive()) return;
    }
    interface_->housekeeping();
}

void X11Control::keyboardModifiersChanged(unsigned state) {
    // The controls see the modifiers along with the pointer: while it is over the editor or a
    // press holds it.
    if (!(pointerInside_ || leftPressInProgress() || captureControl() != nullptr)) return;
    // Only the modifier flags are taken from the state; buttons come from pointer events.
    keyModifiers_ = flagsFromState(state) & kKeyModifierFlags;
    moveWithKeyModifiers();
}

// Merges the current modifier keys into the last pointer flags, keeping the button bits, and sends
// a move only when that changes them. Example: lastFlags_ LeftButton|Shift with Ctrl now held
// becomes LeftButton|Ctrl, so a move is sent.
void X11Control::moveWithKeyModifiers() {
    const int flags = (lastFlags_ & ~kKeyModifierFlags) | keyModifiers_;
    if (flags == lastFlags_) return;
    lastFlags_ = flags;
    mouseMoveFromWindow(lastPoint_, flags);
}

// ---- Monitor ----

void X11Control::checkMonitorChange() {
    // The flag keeps a notify or a scale change, which may resize the window and reach this method
    // again through configured, from nesting a second check.
    if (checkingMonitor_ || window_ == 0) return;
    checkingMonitor_ = true;
    Watch self(this);
    const IntRect r = windowScreenRect(*connection_, window_);
    // The server is asked for the monitor list only when the window's screen rect has changed.
    if (!(r == lastWindowRect_) && !r.isEmpty()) {
        lastWindowRect_ = r;
        const std::vector<X11Monitor> monitors = x11Monitors(*connection_);
        const int index = nearestMonitor(monitors, r);
        // Listeners are told only when the nearest monitor's index or rect differs from the last
        // one seen.
        if (index >= 0 && !(monitors[static_cast<std::size_t>(index)].rect == monitorRect_ && index == monitor_)) {
            monitor_ = index;
            monitorRect_ = monitors[static_cast<std::size_t>(index)].rect;
            monitorChangedEvent.notify(this);
            if (!self.alive()) return;
            // The system scale follows the monitor only when hostScale is within this tiny
            // tolerance of zero and no scale is forced. The rect is then read again, because the
            // scale change may have resized the window, and the next check must not see that as a
            // move.
            if (std::fabs(hostScale) <= 1.1920929e-7f && interface_->forcedScale() == 0.0f) {
                interface_->deviceBacking().setSystemScale(
                    monitorScale(*connection_, monitors[static_cast<std::size_t>(index)]));
                if (!self.alive()) return;
                lastWindowRect_ = windowScreenRect(*connection_, window_);
            }
        }
    }
    checkingMonitor_ = false;
}

// ---- Layout, capture, full screen ----

void X11Control::layout() {
    // Nothing is done when layoutBackBuffer reports false. In full screen, the window is not
    // resized to the layout.
    if (!layoutBackBuffer(*backBuffer_)) return;
    if (fullScreen.get() || window_ == 0) return;
    const float s = scaleNow();
    // The logical size is converted to device pixels at the current scale, with a minimum of 1x1.
    const int w = std::max(1, toDevicePixel(localRect().width(), s));
    const int h = std::max(1, toDevicePixel(localRect().height(), s));
    if (w == windowWidth_ && h == windowHeight_) return;
    windowWidth_ = w;
    windowHeight_ = h;
    // Each request is recorded so that configured can tell its answer apart from a resize made by
    // someone else.
    requestedSizes_.push_back({w, h});
    XResizeWindow(connection_->display(), window_, static_cast<unsigned>(w), static_cast<unsigned>(h));
    XFlush(connection_->display());
}

void X11Control::setCapture(Control* control) {
    // The pointer stays with the window through X's implicit grab while a button is down, so
    // the window needs no capture of its own.
    RootControl::setCapture(control);
}

// Full screen puts a new child window inside the current one and makes it window_, with the
// original kept in embeddedWindow_. Only one level is allowed.
void X11Control::enterFullScreen() {
    if (window_ == 0 || embeddedWindow_ != 0) return;
    const XWindowId screenWindow = createUIWindow(*connection_, window_, nullptr, &visual_);
    if (screenWindow == 0) return;
    if (cursor_ != 0) XDefineCursor(connection_->display(), screenWindow, cursor_);
    embeddedWindow_ = window_;
    window_ = screenWindow;
    // Size answers still pending belong to the old window and must not be matched against the new
    // one.
    requestedSizes_.clear();
    attachWindow();
    invalidate(localRect());
}

// Swaps back to the original window, paints it at once, and only then destroys the screen window,
// so the editor is never left without drawn content.
void X11Control::leaveFullScreen() {
    if (embeddedWindow_ == 0) return;
    Watch self(this);
    const XWindowId screenWindow = window_;
    window_ = embeddedWindow_;
    embeddedWindow_ = 0;
    requestedSizes_.clear();
    if (connection_->hasXFixes()) {
        // Clipboard notifications for the screen window are turned off before it is destroyed.
        XFixesSelectSelectionInput(connection_->display(), screenWindow, connection_->atoms().clipboard, 0);
    }
    attachWindow();
    if (!self.alive()) return;
    invalidate(localRect());
    invalidateDevice(IntRect(0, 0, windowWidth_, windowHeight_));
    paintWindow();
    if (!self.alive()) return;
    destroyUIWindow(*connection_, screenWindow);
    // The focus returns to the original window. Errors are trapped, since that window may not be
    // viewable.
    connection_->trapErrors(
        [&] { XSetInputFocus(connection_->display(), window_, RevertToParent, CurrentTime); });
}

// ---- Keyboard focus ----

void X11Control::textFieldOpened(X11TextEditor* editor) {
    // The editor is remembered even without a window. The keyboard loan is made on first use and
    // reused afterwards.
    textEditor_ = editor;
    if (window_ == 0) return;
    if (keyboard_ == nullptr) keyboard_ = std::make_unique<KeyboardLoan>(*connection_);
    // The focus changes reported before this request are stale.
    focusSerial_ = XNextRequest(connection_->display());
    // The keyboard is lent to the window against its top-level ancestor, and giveBack in
    // settleKeyboard returns it.
    keyboard_->take(window_, topLevelAncestor(*connection_, window_));
}

void X11Control::textFieldClosed(X11TextEditor* editor) {
    if (textEditor_ == editor) textEditor_ = nullptr;
}

void X11Control::settleKeyboard() {
    // The keyboard is returned only once no text field is open.
    if (keyboard_ == nullptr || textEditor_ != nullptr || window_ == 0) return;
    keyboard_->giveBack();
}

void X11Control::shutdown() {
    // An open field is told first that the window is closing, which may close it. The keyboard can
    // then be returned before the base shuts down.
    if (X11TextEditor* editor = textEditor_; editor != nullptr) {
        Watch self(this);
        editor->windowClosing();
        if (!self.alive()) return;
        settleKeyboard();
    }
    RootControl::shutdown();
}

// ---- Events ----

int X11Control::flagsFromState(unsigned state) {
    // Maps the X modifier and button mask to input flags: Button3 to right, Button2 to middle,
    // Mod1 to Alt and Mod4 to SystemKey.
    int flags = 0;
    if ((state & ShiftMask) != 0) flags |= InputFlags::Shift;
    if ((state & ControlMask) != 0) flags |= InputFlags::Ctrl;
    if ((state & Button1Mask) != 0) flags |= InputFlags::LeftButton;
    if ((state & Button3Mask) != 0) flags |= InputFlags::RightButton;
    if ((state & Button2Mask) != 0) flags |= InputFlags::MiddleButton;
    if ((state & Mod1Mask) != 0) flags |= InputFlags::Alt;
    if ((state & Mod4Mask) != 0) flags |= InputFlags::SystemKey;
    return flags;
}

void X11Control::handleEvent(XEvent& event) {
    // The hosted window's destruction is noted whichever window the event names. paintWindow then
    // stops drawing.
    if (event.type == DestroyNotify && event.xdestroywindow.window == hostedWindow()) hostedWindowGone_ = true;
    // Only events for the active window (the screen child in full screen) are acted on. Events
    // still queued for a swapped-out window are ignored.
    const bool current = event.xany.window == window_;
    switch (event.type) {
    case MotionNotify:
    case ButtonPress:
    case ButtonRelease:
        if (current) mouseEvent(event);
        break;
    case KeyPress:
    case KeyRelease:
        if (current) keyEvent(event);
        break;
    case EnterNotify:
        if (current) pointerInside_ = true;
        break;
    case FocusOut:
        // The user put the keyboard elsewhere (a click into the host, another window): an
        // open field commits. Grabs (a menu) and changes within the window do not count, nor
        // changes that happened before the field took the focus.
        if (current && textEditor_ != nullptr && event.xfocus.mode == NotifyNormal &&
            event.xfocus.detail != NotifyInferior && event.xfocus.detail != NotifyPointer &&
            event.xfocus.serial >= focusSerial_) {
            textEditor_->focusLost();
        }
        break;
    case LeaveNotify:
        if (!current) break;
        // NotifyInferior means the pointer went into a child window, so it is still inside.
        if (event.xcrossing.detail != NotifyInferior) pointerInside_ = false;
        // Another client took the pointer while a press was held: the press ends here.
        if (event.xcrossing.mode == NotifyGrab) cancelMode();
        break;
    case Expose:
        if (current) {
            const XExposeEvent& e = event.xexpose;
            // Expose rects are already in device pixels and go straight to the blit area.
            invalidateDevice(IntRect(e.x, e.y, e.x + e.width, e.y + e.height));
        }
        break;
    case ConfigureNotify:
        if (current) configured(event);
        break;
    case SelectionNotify:
        if (event.xselection.selection == connection_->atoms().xdndSelection) dropDataArrived(event);
        break;
    case ClientMessage:
        // Every 32-bit client message is handed to dndMessage, which ignores types that are not
        // XDND.
        if (current && event.xclient.format == 32) dndMessage(event);
        // A close request from the window manager, while in full screen, leaves full screen
        // instead of closing anything.
        if (current && event.xclient.message_type == connection_->atoms().wmProtocols &&
            static_cast<XAtomId>(event.xclient.data.l[0]) == connection_->atoms().wmDeleteWindow && fullScreen.get()) {
            fullScreen = false;
        }
        break;
    default:
        break;
    }
}

// Example: requests 600x400 and then 700x400 are pending. The 600x400 answer matches a non-last
// entry, so it is erased and ignored. The 700x400 answer clears the list and is applied. A size
// not in the list is a foreign change and becomes the new window size.
void X11Control::configured(XEvent& event) {
    const XConfigureEvent& e = event.xconfigure;
    // Answers to our own resize requests arrive late; one that a later request has overtaken
    // must not shrink the root back.
    auto it = std::find(requestedSizes_.begin(), requestedSizes_.end(), std::pair<int, int>(e.width, e.height));
    if (it != requestedSizes_.end()) {
        const bool stale = it + 1 != requestedSizes_.end();
        requestedSizes_.erase(requestedSizes_.begin(), it + 1);
        if (stale) return;
    } else {
        windowWidth_ = e.width;
        windowHeight_ = e.height;
    }
    Watch self(this);
    frameFromWindow(e.x, e.y, e.width, e.height);
    if (!self.alive()) return;
    // A move or resize may have put the window on another monitor.
    checkMonitorChange();
}

void X11Control::cancelMode() {
    endLeftPressOutside();
}

// Turns a motion, press or release into a logical-point pointer call. Device coordinates are
// divided by the scale: x 300 at scale 1.5 becomes 200.
void X11Control::mouseEvent(XEvent& event) {
    Watch self(this);
    const float s = scaleNow();
    unsigned state = 0;
    int x = 0;
    int y = 0;
    if (event.type == MotionNotify) {
        state = event.xmotion.state;
        x = event.xmotion.x;
        y = event.xmotion.y;
    } else {
        state = event.xbutton.state;
        x = event.xbutton.x;
        y = event.xbutton.y;
    }
    keyModifiers_ = flagsFromState(state) & kKeyModifierFlags;
    // Buttons 4 to 7 are wheel steps: the press scrolls, and the release (line below) is dropped.
    if (event.type == ButtonPress && event.xbutton.button >= 4 && event.xbutton.button <= 7) {
        wheel(static_cast<int>(event.xbutton.button), state, x, y, event.xbutton.time);
        return;
    }
    if (event.type == ButtonRelease && event.xbutton.button >= 4) return;
    int flags = flagsFromState(state);
    // X reports the state before the event: a press adds its button, a release removes it.
    const unsigned button = event.type == MotionNotify ? 0 : event.xbutton.button;
    // Only buttons 1, 2 and 3 change flags, and only left and right produce down and up calls. The
    // middle button shows up in flags alone.
    const int buttonFlag = button == 1 ? InputFlags::LeftButton
                           : button == 3 ? InputFlags::RightButton
                           : button == 2 ? InputFlags::MiddleButton
                                         : 0;
    if (event.type == ButtonPress) flags |= buttonFlag;
    if (event.type == ButtonRelease) flags &= ~buttonFlag;
    const Point point(static_cast<float>(x) / s, static_cast<float>(y) / s);

    if (event.type == ButtonPress && button == 1) {
        // The keyboard stays where it is (the host's shortcuts keep working); only an open
        // text field takes it.
        const UserInterface::PlatformDelegate* delegate = interface_->platformDelegate();
        const int distance = delegate != nullptr ? delegate->doubleClickDistance() : 4;
        const unsigned long time = delegate != nullptr ? static_cast<unsigned long>(delegate->doubleClickTime()) : 500;
        // A second left press counts as a double click when it comes within the delegate's time
        // and distance of the armed first press (500 ms and 4 px without a delegate). The 32-bit
        // subtraction stays correct across the server clock's wraparound.
        const bool second = leftPressArmed_ && static_cast<std::uint32_t>(event.xbutton.time - lastLeftPressTime_) <= time &&
                            std::abs(x - lastLeftPressX_) <= distance && std::abs(y - lastLeftPressY_) <= distance;
        if (second) {
            flags |= InputFlags::DoubleClick;
            // Disarming means a third press starts a new pair rather than making a second double
            // click.
            leftPressArmed_ = false;
        } else {
            leftPressArmed_ = true;
            lastLeftPressTime_ = event.xbutton.time;
            lastLeftPressX_ = x;
            lastLeftPressY_ = y;
        }
    } else if (event.type == ButtonPress) {
        // Any other button's press breaks a pending double click.
        leftPressArmed_ = false;
    }
    lastPoint_ = point;
    // DoubleClick is kept out of lastFlags_ so that synthetic moves do not carry it.
    lastFlags_ = flags & ~InputFlags::DoubleClick;

    if (event.type == MotionNotify) {
        mouseMoveFromWindow(point, flags);
    } else if (event.type == ButtonPress) {
        if (button == 1) mouseDownFromWindow(LeftButton, point, flags);
        if (button == 3) mouseDownFromWindow(RightButton, point, flags);
    } else {
        if (button == 1) mouseUpFromWindow(LeftButton, point, flags);
        if (button == 3) mouseUpFromWindow(RightButton, point, flags);
    }
}

// Scrolls by one notch per wheel button press. The time since the last step on the same axis is
// capped at 500 ms, so the first step after a pause counts as 500. Example: the last vertical step
// at 1000 and this one at 1040 give 40. Buttons 5 and 6 give -1.
void X11Control::wheel(int button, unsigned state, int x, int y, unsigned long time) {
    const bool horizontal = button >= 6;
    const int direction = horizontal ? 1 : 0;
    const std::uint32_t now = static_cast<std::uint32_t>(time);
    const std::uint32_t elapsed = std::min<std::uint32_t>(now - lastWheelTime_[direction], 500);
    lastWheelTime_[direction] = now;
    // Button 4 turns the wheel away from the user (up), 7 tilts it right.
    const float notches = (button == 4 || button == 7) ? 1.0f : -1.0f;
    const float s = scaleNow();
    scrollFromWheel(Point(static_cast<float>(x) / s, static_cast<float>(y) / s), flagsFromState(state), notches,
                    static_cast<float>(elapsed), horizontal, wheelLines_);
}

// Resends a key event to the hosted window's top-level ancestor. Nothing is sent when there is no
// such window or it is this control's own window. Errors are trapped because that window may be
// gone.
void X11Control::forwardKey(XEvent& event) {
    const XKeyEvent& key = event.xkey;
    // Keys the editor does not use go to the host's top-level window, as if the editor were
    // not there, so that its shortcuts (the space bar's transport) keep working.
    const XWindowId top = topLevelAncestor(*connection_, hostedWindow());
    if (top == 0 || top == window_) return;
    XEvent forwarded{};
    forwarded.xkey = key;
    forwarded.xkey.window = top;
    // The event is rewritten for the target window, with no subwindow, as if the key had been
    // pressed there.
    forwarded.xkey.subwindow = None;
    forwarded.xkey.send_event = True;
    Display* display = connection_->display();
    connection_->trapErrors([&] {
        XSendEvent(display, top, False, key.type == KeyPress ? KeyPressMask : KeyReleaseMask, &forwarded);
    });
    XFlush(display);
}

void X11Control::keyEvent(XEvent& event) {
    Watch self(this);
    XKeyEvent& e = event.xkey;
    char buffer[32];
    KeySym keysym = NoSymbol;
    // Only the keysym is used; the text written to the buffer is ignored.
    XLookupString(&e, buffer, sizeof buffer, &keysym, nullptr);
    // The state holds the modifiers held before this key; the key's own is added or removed.
    const int before = flagsFromState(e.state) & kKeyModifierFlags;
    const int own = modifierOfKey(keysym);
    // Example: pressing Shift with nothing held sets Shift. Releasing it with Shift in the state
    // clears it.
    keyModifiers_ = event.type == KeyPress ? (before | own) : (before & ~own);
    const bool press = event.type == KeyPress;
    if (press) {
        const int key = mappedKey(keysym);
        if (key != 0) {
            // Navigation keys go to the controls first with the modifiers held before the key. A
            // key that is taken ends here and is not forwarded.
            if (deliverKey(key, 0, before)) return;
            if (!self.alive()) return;
        }
    }
    // A key no control took: no press may stay captured by it.
    if (!leftPressInProgress()) {
        setCapture(nullptr);
        if (!self.alive()) return;
    }
    if (press && keysym == XK_Escape && fullScreen.get()) {
        fullScreen = false;
        return;
    }
    bool used = false;
    if (press) {
        // With Shift the server reports Tab as ISO_Left_Tab, which types nothing of its own.
        const int character = keysym == XK_ISO_Left_Tab ? '\t' : x11CharacterOfKey(keysym, e.state);
        // x11CharacterOfKey gives 0 for navigation keys, so a navigation key nobody took leaves
        // used false and is forwarded.
        if (character != 0) used = deliverKey(KeyCharacter, character, before);
        if (!self.alive()) return;
    }
    // A release goes where its press went.
    const auto forwarded = std::find(forwardedKeys_.begin(), forwardedKeys_.end(), e.keycode);
    // An unused press is forwarded unless the editor is in full screen or it is a modifier key.
    // Its keycode is remembered, so a release is forwarded only after its press was, and the host
    // never sees an unmatched release.
    if (press && !used && !fullScreen.get() && own == 0) {
        if (forwarded == forwardedKeys_.end()) forwardedKeys_.push_back(e.keycode);
        forwardKey(event);
    } else if (!press && forwarded != forwardedKeys_.end()) {
        forwardedKeys_.erase(forwarded);
        forwardKey(event);
    }
}

// ---- Dropped files (XDND) ----

void X11Control::setDropTarget(bool accept) {
    // Adds or removes the window's XdndAware property, which tells drag sources whether this
    // window takes drops.
    if (window_ == 0) return;
    Display* display = connection_->display();
    if (accept) {
        // Version 5 of the protocol.
        Atom version = 5;
        XChangeProperty(display, window_, connection_->atoms().xdndAware, XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<unsigned char*>(&version), 1);
    } else {
        XDeleteProperty(display, window_, connection_->atoms().xdndAware);
    }
    XFlush(display);
}

// Sends an XDND client message to the source window. The first data word is always this control's
// window, followed by the four given words.
void X11Control::sendDnd(XWindowId target, XAtomId type, long l1, long l2, long l3, long l4) {
    Display* display = connection_->display();
    XEvent message{};
    message.xclient.type = ClientMessage;
    message.xclient.display = display;
    message.xclient.window = target;
    message.xclient.message_type = type;
    message.xclient.format = 32;
    message.xclient.data.l[0] = static_cast<long>(window_);
    message.xclient.data.l[1] = l1;
    message.xclient.data.l[2] = l2;
    message.xclient.data.l[3] = l3;
    message.xclient.data.l[4] = l4;
    // The source may be gone already.
    connection_->trapErrors([&] { XSendEvent(display, target, False, NoEventMask, &message); });
}

// Follows one XDND drag from the source that sent the enter message. Messages from any other
// window are ignored.
void X11Control::dndMessage(XEvent& event) {
    const auto& atoms = connection_->atoms();
    const XClientMessageEvent& m = event.xclient;
    const XWindowId source = static_cast<XWindowId>(m.data.l[0]);
    Display* display = connection_->display();
    if (m.message_type == atoms.xdndEnter) {
        drop_ = Drop{};
        drop_.source = source;
        // The version sits in the top byte of data.l[1]: 0x05000001 gives version 5. Bit 0 set
        // there means the types are listed on the source window.
        drop_.version = static_cast<int>(static_cast<unsigned long>(m.data.l[1]) >> 24);
        if ((m.data.l[1] & 1) != 0) {
            // More than three types: the list is on the source window.
            connection_->trapErrors([&] {
                Atom type = 0;
                int format = 0;
                unsigned long count = 0;
                unsigned long remaining = 0;
                unsigned char* data = nullptr;
                // Reads up to 1024 atoms of the type list. Only a 32-bit list is looked at.
                if (XGetWindowProperty(display, source, atoms.xdndTypeList, 0, 1024, False, XA_ATOM, &type, &format,
                                       &count, &remaining, &data) == Success &&
                    data != nullptr) {
                    const Atom* types = reinterpret_cast<const Atom*>(data);
                    if (format == 32) {
                        for (unsigned long i = 0; i < count; ++i) drop_.offersFiles |= types[i] == atoms.uriList;
                    }
                    XFree(data);
                }
            });
        } else {
            for (int i = 2; i <= 4; ++i) drop_.offersFiles |= static_cast<XAtomId>(m.data.l[i]) == atoms.uriList;
        }
    } else if (m.message_type == atoms.xdndPosition) {
        // The position packs root coordinates as x << 16 | y in data.l[2]. They are translated
        // into the window and turned into logical units for the drop point.
        if (source != drop_.source || drop_.source == 0) return;
        const int rootX = static_cast<int>((static_cast<unsigned long>(m.data.l[2]) >> 16) & 0xFFFF);
        const int rootY = static_cast<int>(static_cast<unsigned long>(m.data.l[2]) & 0xFFFF);
        int x = 0;
        int y = 0;
        Window child = 0;
        XTranslateCoordinates(display, connection_->rootWindow(), window_, rootX, rootY, &x, &y, &child);
        const float s = scaleNow();
        drop_.point = Point(static_cast<float>(x) / s, static_cast<float>(y) / s);
        // A drop is accepted only when the interface takes files and the source offered a
        // uri-list. Each position gets a status reply, with copy as the action when accepted.
        drop_.accepted = interface_->acceptDroppedFiles.get() && drop_.offersFiles;
        sendDnd(source, atoms.xdndStatus, drop_.accepted ? 1 : 0, 0, 0,
                drop_.accepted ? static_cast<long>(atoms.xdndActionCopy) : 0);
    } else if (m.message_type == atoms.xdndLeave) {
        if (source == drop_.source) drop_ = Drop{};
    } else if (m.message_type == atoms.xdndDrop) {
        if (source != drop_.source || drop_.source == 0) return;
        // A refused drop is answered at once as not taken.
        if (!drop_.accepted) {
            sendDnd(source, atoms.xdndFinished, 0, 0, 0, 0);
            drop_ = Drop{};
            return;
        }
        drop_.dropping = true;
        XDeleteProperty(display, window_, atoms.dropTransfer);
        // The file list is requested as text/uri-list into a property on this window, using the
        // drop's timestamp. The answer comes back as SelectionNotify and is handled in
        // dropDataArrived.
        XConvertSelection(display, atoms.xdndSelection, atoms.uriList, atoms.dropTransfer, window_,
                          static_cast<Time>(m.data.l[2]));
        XFlush(display);
    }
}

// Completes an accepted drop once the selection answer arrives. A property of None means the
// source refused, and the drop then ends as not taken.
void X11Control::dropDataArrived(XEvent& event) {
    if (!drop_.dropping) return;
    const auto& atoms = connection_->atoms();
    Display* display = connection_->display();
    std::string list;
    if (event.xselection.property != None) {
        Atom type = 0;
        int format = 0;
        unsigned long count = 0;
        unsigned long remaining = 0;
        unsigned char* data = nullptr;
        // The first entry is all that is used: 64 KiB hold it.
        if (XGetWindowProperty(display, window_, atoms.dropTransfer, 0, 1L << 14, True, AnyPropertyType, &type, &format,
                               &count, &remaining, &data) == Success &&
            data != nullptr) {
            if (format == 8) list.assign(reinterpret_cast<const char*>(data), count);
            XFree(data);
        }
    }
    // drop_ is copied and reset before anything is sent or notified, so a handler starts from a
    // clean state.
    const Drop done = drop_;
    drop_ = Drop{};
    const std::string path = firstFileOfUriList(list);
    // data.l[1] bit 0: the drop was taken; data.l[2]: the action performed.
    sendDnd(done.source, atoms.xdndFinished, path.empty() ? 0 : 1,
            path.empty() ? 0 : static_cast<long>(atoms.xdndActionCopy), 0, 0);
    if (path.empty()) return;
    interface_->notifyFilesDropped(done.point, path);
}

// ---- The software form ----

NativeX11Control::NativeX11Control(X11Interface* ui, XWindowId parent, const Rect* rect) : X11Control(ui, parent, rect) {
    // Invalidations made while the base was built did not reach this form's override.
    invalidate(localRect());
}

NativeX11Control::~NativeX11Control() {
    // The frame timer is not owned here; the pointer is only dropped.
    frameTimer_ = nullptr;
}

void NativeX11Control::invalidateInParent(Rect rect) {
    RootControl::invalidateInParent(rect);
    // Each logical invalidation is also recorded in device pixels, so paintWindow knows what to
    // blit.
    invalidateDevice(toDeviceRect(rect, scaleNow()));
}

void NativeX11Control::startTimer(X11Timer* timer) {
    X11Control::startTimer(timer);
    // The last frame-synced timer started becomes the one paintWindow may fire; only one is
    // tracked.
    if (timer->frameSynced.get()) frameTimer_ = timer;
}

void NativeX11Control::stopTimer(X11Timer* timer) {
    X11Control::stopTimer(timer);
    if (frameTimer_ == timer) frameTimer_ = nullptr;
}

void NativeX11Control::paintWindow() {
    // Once the hosted window is gone, pending areas are thrown away and nothing is drawn.
    if (hostedWindowGone()) {
        takeInvalidDevice();
        return;
    }
    Watch self(this);
    // lastTimerTime_ of 0 means the timer loop has never run, and then no catch-up is done.
    if (frameTimer_ != nullptr && lastTimerTime_ != 0) {
        // Paints keep coming while the loop does not get to the timers: the frame timer fires
        // from here so that animations go on.
        const std::uint64_t now = x11Interface()->clockMs();
        const std::uint64_t interval = static_cast<std::uint64_t>(std::max(1, frameTimer_->interval.get()));
        // Example: interval 16, last tick 1000, now 1040. Since 1040 > 1032, the tick is set to
        // 1024 and the timer fires. The next catch-up needs now > 1056.
        if (now > lastTimerTime_ + 2 * interval) {
            lastTimerTime_ = now - interval;
            frameTimer_->fire();
            if (!self.alive()) return;
        }
    }
    // Pending invalidations are rendered into the back buffer, and only the device area collected
    // since the last paint is copied to the window.
    paintPending(*backBuffer());
    if (!self.alive()) return;
    const IntRect area = takeInvalidDevice();
    backBuffer()->blit(window(), gc(), area);
    XFlush(connection().display());
}

} // namespace gui
