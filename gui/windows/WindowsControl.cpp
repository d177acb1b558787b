/*
 * Hosts the root control tree in a Win32 window, with a WindowsBitmap over a DIB section as its
 * back buffer. attachWindow stores the control in the window's user data and redirects its window
 * procedure, so that staticWindowProc routes every message to windowProc, which turns mouse,
 * wheel, key, character, timer, drop and clipboard messages into calls on the root control. Full
 * screen makes a second window: window_ then names it while embeddedWindow_ keeps the hosted one,
 * and every path that destroys, detaches or swaps windows keeps these two fields consistent. A
 * housekeeping timer polls modifier keys, monitor changes and hover state. NativeWindowsControl
 * paints the back buffer on WM_PAINT and fires a frame-synced timer from there when paints crowd
 * out timer messages.
 */
#include "gui/windows/WindowsControl.h"

#include <windowsx.h>
#include <shellapi.h>
#include <mmsystem.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <string>

#include "foundation/Files.h"
#include "gui/UserInterface.h"
#include "gui/windows/WindowsInterface.h"
#include "gui/windows/WindowsTextEditor.h"
#include "gui/windows/WindowsWindow.h"

namespace gui {

namespace {

constexpr int kModifierKeys = InputFlags::Shift | InputFlags::Alt | InputFlags::Ctrl | InputFlags::SystemKey;
// Compared with the notification code in the high word of a WM_COMMAND's wParam; only such
// commands are forwarded to the field window.
constexpr WORD kFieldUpdate = 0x400;
// The most wheel lines per notch: the most the system's own setting offers, more than any list
// of the editor shows at once.
constexpr int kPageScrollLines = 100;

// GetKeyState sets the sign bit of its SHORT result while the key is down, so a negative value
// means held.
bool virtualKeyHeld(int virtualKey) {
    return GetKeyState(virtualKey) < 0;
}

} // namespace

// ---- WindowsBitmap ----

WindowsBitmap::WindowsBitmap(DeviceBacking* backing) : Bitmap(backing) {}

// releasePixels runs here, in the derived destructor, while the virtual call still resolves to
// WindowsBitmap::freePixels.
WindowsBitmap::~WindowsBitmap() {
    // The section must go through this class's freePixels, which the base cannot reach.
    releasePixels();
}

// Throws std::bad_alloc when the section cannot be made; on success section_ owns the pixels and
// the returned pointer stays valid until freePixels deletes the section.
std::uint32_t* WindowsBitmap::allocatePixels() {
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = pixelWidth();
    // Negative: rows run top-down, as the bitmap keeps them.
    info.bmiHeader.biHeight = -pixelHeight();
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    info.bmiHeader.biSizeImage = 0;
    info.bmiHeader.biXPelsPerMeter = 1000;
    info.bmiHeader.biYPelsPerMeter = 1000;
    void* bits = nullptr;
    HBITMAP section = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    // A section created without bits is deleted before throwing, so a failed allocation leaves no
    // GDI object behind.
    if (section == nullptr || bits == nullptr) {
        if (section != nullptr) DeleteObject(section);
        throw std::bad_alloc();
    }
    // Opaque black, as every bitmap starts.
    std::memset(bits, 0, static_cast<std::size_t>(pixelWidth()) * static_cast<std::size_t>(pixelHeight()) * 4);
    section_ = section;
    return static_cast<std::uint32_t*>(bits);
}

// The pointer is ignored: the pixels belong to the section, and deleting the section frees them.
void WindowsBitmap::freePixels(std::uint32_t* /*pixels*/) {
    if (section_ != nullptr) DeleteObject(section_);
    section_ = nullptr;
}

void WindowsBitmap::blit(HDC dc, int x, int y) {
    if (section_ == nullptr || dc == nullptr) return;
    HDC memory = CreateCompatibleDC(dc);
    if (memory == nullptr) return;
    // The previous bitmap is put back before DeleteDC, so the section is never still selected into
    // a memory DC when it is deleted.
    HGDIOBJ old = SelectObject(memory, section_);
    // The pixels are written by the rasteriser, not GDI: GDI must not hold on to a cached copy.
    GdiFlush();
    BitBlt(dc, x, y, pixelWidth(), pixelHeight(), memory, 0, 0, SRCCOPY);
    SelectObject(memory, old);
    DeleteDC(memory);
}

// ---- WindowsControl ----

WindowsControl::WindowsControl(WindowsInterface* ui, HWND parent, const Rect* rect) : RootControl(ui), interface_(ui) {
    // The back buffer is made even when window creation fails, so later code can use backBuffer_
    // without a null check; the rest of the setup needs a window.
    window_ = createUIWindow(parent, rect);
    backBuffer_ = new WindowsBitmap(&ui->deviceBacking());
    if (window_ == nullptr) return;
    attachWindow();
    SetTimer(window_, kHousekeepingTimer, kHousekeepingMs, nullptr);
}

// Order matters: timers are detached first so that none fires into a half-destroyed control, then
// the back buffer goes, then the windows, and the interface is told last.
WindowsControl::~WindowsControl() {
    // Timers outliving the window can no longer run; they forget it.
    for (WindowsTimer* t : allTimers_) {
        if (t->running && hostedWindow() != nullptr) KillTimer(hostedWindow(), static_cast<UINT_PTR>(t->number));
        t->control = nullptr;
        t->running = false;
    }
    allTimers_.clear();
    timers_.clear();
    delete backBuffer_;
    backBuffer_ = nullptr;
    destroyWindows();
    interface_->controlDestroyed(this);
}

// After this, staticWindowProc is no longer the procedure and the user data is 0, so any message
// still arriving goes to DefWindowProcW.
void WindowsControl::detachWindow(HWND window) {
    if (window == nullptr) return;
    RemoveClipboardFormatListener(window);
    SetWindowLongPtrW(window, GWLP_USERDATA, 0);
    SetWindowLongPtrW(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(DefWindowProcW));
}

// destroyingWindows_ keeps windowDestroyed from rewriting window_ while this runs. In full screen
// the screen window is destroyed first, then window_ takes the hosted window, which is destroyed
// next.
void WindowsControl::destroyWindows() {
    destroyingWindows_ = true;
    if (HWND hosted = hostedWindow(); hosted != nullptr) KillTimer(hosted, kHousekeepingTimer);
    if (embeddedWindow_ != nullptr) {
        detachWindow(window_);
        destroyUIWindow(window_);
        window_ = embeddedWindow_;
        embeddedWindow_ = nullptr;
    }
    if (window_ != nullptr) {
        detachWindow(window_);
        destroyUIWindow(window_);
    }
    window_ = nullptr;
    destroyingWindows_ = false;
}

// Traced through: the hosted window going (embeddedWindow_ in full screen, else window_) sets
// hostedWindowGone_ and stops the timers on it. Losing only the full-screen window puts the hosted
// window back into window_ and keeps the timers.
void WindowsControl::windowDestroyed(HWND window) {
    // Only a window destroyed from outside (the host destroyed the parent first, taking ours
    // with it): the handle is forgotten so that nothing is done to it, or to a window that
    // later gets the same handle.
    if (destroyingWindows_) return;
    if (window != window_ && window != embeddedWindow_) return;
    SetWindowLongPtrW(window, GWLP_USERDATA, 0);
    if (window == embeddedWindow_ || (window == window_ && embeddedWindow_ == nullptr)) hostedWindowGone_ = true;
    if (window == embeddedWindow_) {
        embeddedWindow_ = nullptr;
    } else {
        window_ = embeddedWindow_;
        embeddedWindow_ = nullptr;
    }
    // The window is gone: the count of editor windows falls as if we had destroyed it.
    forgetUIWindow(window);
    if (hostedWindowGone_) {
        for (WindowsTimer* t : timers_) t->running = false;
        timers_.clear();
    }
}

// allTimers_ holds every timer made for this control, so the destructor can reach stopped ones
// too; timers_ holds only the running ones.
void WindowsControl::timerCreated(WindowsTimer* timer) {
    allTimers_.push_back(timer);
}

void WindowsControl::timerDestroyed(WindowsTimer* timer) {
    allTimers_.erase(std::remove(allTimers_.begin(), allTimers_.end(), timer), allTimers_.end());
}

float WindowsControl::scaleNow() const {
    return interface_->deviceBacking().scale();
}

DWORD WindowsControl::now() const {
    return timeGetTime();
}

// Before attachWindow, and after detachWindow clears the user data, the lookup yields null and the
// message gets default handling.
LRESULT CALLBACK WindowsControl::staticWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* control = reinterpret_cast<WindowsControl*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (control == nullptr) return DefWindowProcW(window, message, wParam, lParam);
    return control->windowProc(window, message, wParam, lParam);
}

void WindowsControl::attachWindow() {
    SetWindowLongPtrW(window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    SetWindowLongPtrW(window_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&WindowsControl::staticWindowProc));
    // Where the wheel follows the pointer the keyboard stays with the host (its shortcuts keep
    // working) until a text field opens. Where it goes to the window with the keyboard (older
    // systems, or scrolling inactive windows switched off) the window takes the keyboard, or
    // the wheel would never reach a control.
    // (Systems older than the routing setting answer nothing: their wheel goes to the keyboard's
    // window.)
    UINT routing = MOUSEWHEEL_ROUTING_FOCUS;
    // The focus request is posted, not sent, so the window takes the keyboard only once the
    // current message has been handled.
    if (!SystemParametersInfoW(SPI_GETMOUSEWHEELROUTING, 0, &routing, 0) ||
        routing != MOUSEWHEEL_ROUTING_MOUSE_POS)
        PostMessageW(window_, WM_APP, 0, 0);
    UINT lines = 3;
    // A page per notch (WHEEL_PAGESCROLL, the largest number there is) takes the largest step.
    if (SystemParametersInfoW(SPI_GETWHEELSCROLLLINES, 0, &lines, 0))
        wheelLines_ = static_cast<int>(std::min<UINT>(lines, kPageScrollLines));
    AddClipboardFormatListener(window_);
    DragAcceptFiles(window_, interface_->acceptDroppedFiles.get() ? TRUE : FALSE);
    RECT r{};
    if (!GetWindowRect(window_, &r)) return;
    // Into the parent's coordinates (a popup window has none: screen coordinates stay).
    MapWindowPoints(HWND_DESKTOP, GetParent(window_), reinterpret_cast<POINT*>(&r), 2);
    // In full screen the frame leaves out the window's bottom pixel row.
    if (fullScreen.get()) r.bottom -= 1;
    frameFromWindow(r.left, r.top, r.right - r.left, r.bottom - r.top);
}

void WindowsControl::frameFromWindow(int x, int y, int width, int height) {
    setFrameFromWindow(x, y, width, height, scaleNow());
}

// ---- Timers ----

void WindowsControl::startTimer(WindowsTimer* timer) {
    // A number is assigned once and reused on later starts; SetTimer with an id that is already
    // running replaces that timer, so restarting never duplicates it.
    if (timer->number == 0) timer->number = ++nextTimerNumber_;
    if (std::find(timers_.begin(), timers_.end(), timer) == timers_.end()) timers_.push_back(timer);
    // On the hosted window: it outlives the full-screen window.
    if (HWND w = hostedWindow(); w != nullptr)
        SetTimer(w, static_cast<UINT_PTR>(timer->number), static_cast<UINT>(std::max(1, timer->interval.get())), nullptr);
}

// Only timers_ loses the timer; it stays in allTimers_ until timerDestroyed.
void WindowsControl::stopTimer(WindowsTimer* timer) {
    if (HWND w = hostedWindow(); w != nullptr && timer->number != 0) KillTimer(w, static_cast<UINT_PTR>(timer->number));
    timers_.erase(std::remove(timers_.begin(), timers_.end(), timer), timers_.end());
}

// ---- Input ----

int WindowsControl::flagsFromKeyState(WPARAM keyState) {
    int flags = 0;
    if ((keyState & MK_SHIFT) != 0) flags |= InputFlags::Shift;
    if ((keyState & MK_CONTROL) != 0) flags |= InputFlags::Ctrl;
    if ((keyState & MK_LBUTTON) != 0) flags |= InputFlags::LeftButton;
    if ((keyState & MK_RBUTTON) != 0) flags |= InputFlags::RightButton;
    if ((keyState & MK_MBUTTON) != 0) flags |= InputFlags::MiddleButton;
    return flags;
}

int WindowsControl::modifierFlags() {
    int flags = 0;
    if (virtualKeyHeld(VK_MENU)) flags |= InputFlags::Alt;
    if (virtualKeyHeld(VK_LWIN) || virtualKeyHeld(VK_RWIN)) flags |= InputFlags::SystemKey;
    return flags;
}

int WindowsControl::keyCodeOfVirtualKey(WPARAM virtualKey) {
    switch (virtualKey) {
    case VK_UP:
        return KeyUp;
    case VK_DOWN:
        return KeyDown;
    case VK_LEFT:
        return KeyLeft;
    case VK_RIGHT:
        return KeyRight;
    case VK_DELETE:
        return KeyDelete;
    case VK_HOME:
        return KeyHome;
    case VK_END:
        return KeyEnd;
    case VK_ESCAPE:
        return KeyEscape;
    default:
        return 0;
    }
}

// The window reports device pixels; dividing by the scale gives control units, so x = 300 at scale
// 1.5 becomes 200. The point and flags are kept, without the double-click bit, for housekeeping to
// resend on modifier changes.
void WindowsControl::readMouseMessage(UINT message, WPARAM wParam, LPARAM lParam, Point& point, int& flags) {
    flags = flagsFromKeyState(GET_KEYSTATE_WPARAM(wParam));
    if (message == WM_LBUTTONDBLCLK) flags |= InputFlags::DoubleClick;
    flags |= modifierFlags();
    const float s = scaleNow();
    point = Point(static_cast<float>(GET_X_LPARAM(lParam)) / s, static_cast<float>(GET_Y_LPARAM(lParam)) / s);
    lastPoint_ = point;
    lastFlags_ = flags & ~InputFlags::DoubleClick;
}

void WindowsControl::wheel(bool horizontal, WPARAM wParam, LPARAM lParam) {
    const int direction = horizontal ? 0 : 1;
    const DWORD t = now();
    // Unsigned subtraction stays right across timeGetTime wrap-around; the first wheel event, or
    // one after a long pause, counts as 500 ms.
    const DWORD elapsed = std::min<DWORD>(t - lastWheelTime_[direction], 500);
    lastWheelTime_[direction] = t;
    // A wheel delta of 240 gives about 2.0 notches; a negative delta gives negative notches.
    const float notches = static_cast<float>(GET_WHEEL_DELTA_WPARAM(wParam)) * 0.008333334f;
    const int flags = flagsFromKeyState(GET_KEYSTATE_WPARAM(wParam)) | modifierFlags();
    // The message holds a screen point.
    POINT origin{0, 0};
    ClientToScreen(window_, &origin);
    const float s = scaleNow();
    const Point point(static_cast<float>(GET_X_LPARAM(lParam)) / s - static_cast<float>(origin.x) / s,
                      static_cast<float>(GET_Y_LPARAM(lParam)) / s - static_cast<float>(origin.y) / s);
    scrollFromWheel(point, flags, notches, static_cast<float>(elapsed), horizontal, wheelLines_);
}

// Only the keys keyCodeOfVirtualKey maps are offered to the controls on key down; all other keys
// and every key up go straight to forwarding.
LRESULT WindowsControl::keyMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    Watch self(this);
    const int modifiers = (virtualKeyHeld(VK_SHIFT) ? InputFlags::Shift : 0) | (virtualKeyHeld(VK_CONTROL) ? InputFlags::Ctrl : 0) |
                          modifierFlags();
    if (message == WM_KEYDOWN) {
        if (const int key = keyCodeOfVirtualKey(wParam); key != 0) {
            if (deliverKey(key, 0, modifiers)) return 0;
            if (!self.alive()) return 0;
        }
    }
    // A key no control took: no press may stay captured by it.
    if (!leftPressInProgress()) {
        setCapture(nullptr);
        if (!self.alive()) return 0;
    }
    // In full screen Escape leaves full screen and is consumed; other keys are posted to the
    // top-level window of the hosted window, since the full-screen window has no host above it.
    if (fullScreen.get()) {
        if (message == WM_KEYDOWN && wParam == VK_ESCAPE) {
            fullScreen = false;
            return 0;
        }
        if (embeddedWindow_ != nullptr) PostMessageW(GetAncestor(embeddedWindow_, GA_ROOT), message, wParam, lParam);
    } else {
        // So that the host's shortcuts work while the editor's window has the keyboard.
        HWND top = GetAncestor(window, GA_ROOT);
        if (top != nullptr && top != window) PostMessageW(top, message, wParam, lParam);
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

// Only the first dropped file is used. DragFinish runs on every path before any return, releasing
// the drop handle.
void WindowsControl::filesDropped(HDROP drop) {
    const UINT length = DragQueryFileW(drop, 0, nullptr, 0);
    POINT at{};
    if (length == 0 || !DragQueryPoint(drop, &at)) {
        DragFinish(drop);
        return;
    }
    // The length DragQueryFileW reports excludes the terminator, so one more character is
    // allocated, then the string is cut to the characters actually read.
    std::wstring name(static_cast<std::size_t>(length) + 1, L'\0');
    const UINT read = DragQueryFileW(drop, 0, name.data(), length + 1);
    DragFinish(drop);
    if (read == 0) return;
    name.resize(read);
    const std::string path = wideToUtf8(std::u16string(name.begin(), name.end()));
    const float s = scaleNow();
    const Point point(static_cast<float>(at.x) / s, static_cast<float>(at.y) / s);
    interface_->notifyFilesDropped(point, path);
}

void WindowsControl::housekeeping() {
    Watch self(this);
    // Modifier keys pressed or released without a pointer move still reach the controls.
    const int keys = (virtualKeyHeld(VK_CONTROL) ? InputFlags::Ctrl : 0) | (virtualKeyHeld(VK_SHIFT) ? InputFlags::Shift : 0);
    // The low bits named by the mask are cleared and rebuilt from the keyboard each tick; a change
    // resends a move at the last pointer position.
    const int flags = (lastFlags_ & ~0x107) | keys | modifierFlags();
    if (flags != lastFlags_) {
        lastFlags_ = flags;
        mouseMoveFromWindow(lastPoint_, flags);
        if (!self.alive()) return;
    }
    checkMonitorChange();
    if (!self.alive()) return;
    // With no capture, a hover left set after the pointer moved out of the window without a move
    // message is cleared here.
    if (hoverChild() != nullptr && captureControl() == nullptr && window_ != nullptr) {
        POINT cursor{};
        RECT r{};
        if (GetCursorPos(&cursor) && GetWindowRect(window_, &r) && !PtInRect(&r, cursor)) {
            setHoverTarget(nullptr);
            if (!self.alive()) return;
        }
    }
    interface_->housekeeping();
}

// ---- Monitor ----

void WindowsControl::checkMonitorChange() {
    // checkingMonitor_ stops re-entry while listeners or the scale change below run.
    if (checkingMonitor_ || window_ == nullptr) return;
    GUITHREADINFO info{};
    info.cbSize = sizeof info;
    // While the user drags a window of this thread the rectangle changes at every step.
    if (GetGUIThreadInfo(GetCurrentThreadId(), &info) && (info.flags & GUI_INMOVESIZE) != 0) return;
    RECT r{};
    if (!GetWindowRect(window_, &r) || EqualRect(&r, &lastWindowRect_)) return;
    checkingMonitor_ = true;
    Watch self(this);
    lastWindowRect_ = r;
    HMONITOR monitor = MonitorFromWindow(window_, MONITOR_DEFAULTTONEAREST);
    if (monitor != monitor_) {
        monitor_ = monitor;
        monitorChangedEvent.notify(this);
        if (!self.alive()) return;
        // The system scale follows the monitor only when no host scale (hostScale effectively
        // zero) and no forced scale apply. The rectangle is read again afterwards so that the
        // resize this causes is not taken as a new change.
        if (std::fabs(hostScale) <= 1.1920929e-7f && interface_->forcedScale() == 0.0f) {
            interface_->deviceBacking().setSystemScale(monitorScale(monitor));
            if (!self.alive()) return;
            if (window_ != nullptr) GetWindowRect(window_, &lastWindowRect_);
        }
    }
    checkingMonitor_ = false;
}

// ---- Layout, capture, full screen ----

void WindowsControl::layout() {
    // Nothing is resized when layoutBackBuffer declines, and in full screen only the back buffer
    // follows the layout.
    if (!layoutBackBuffer(*backBuffer_)) return;
    if (fullScreen.get() || window_ == nullptr) return;
    const float s = scaleNow();
    // Adding 0.7 before floor rounds fractions of 0.3 and above up: 100.3 units at scale 1.5 give
    // 150.45 + 0.7 = 151.15, so 151 pixels.
    const int w = static_cast<int>(std::floor(localRect().width() * s + 0.7f));
    const int h = static_cast<int>(std::floor(localRect().height() * s + 0.7f));
    WINDOWPLACEMENT placement{};
    placement.length = sizeof placement;
    if (!GetWindowPlacement(window_, &placement)) return;
    RECT& normal = placement.rcNormalPosition;
    // Setting the normal-position size back when it already matches is skipped, so an unchanged
    // layout makes no window call.
    if (normal.right - normal.left == w && normal.bottom - normal.top == h) return;
    normal.right = normal.left + w;
    normal.bottom = normal.top + h;
    SetWindowPlacement(window_, &placement);
}

void WindowsControl::setCapture(Control* control) {
    if (window_ != nullptr) {
        // SetCapture happens only when capture passes from no control to one; release happens only
        // when it passes back to none and this window still holds the system capture.
        if (control != nullptr && captureControl() == nullptr) {
            SetCapture(window_);
        } else if (control == nullptr && captureControl() != nullptr && GetCapture() == window_) {
            ReleaseCapture();
        }
    }
    RootControl::setCapture(control);
}

void WindowsControl::enterFullScreen() {
    // Does nothing when already in full screen or windowless. The new window is created with
    // window_ as its parent argument and no rectangle, and window_ switches to it while
    // embeddedWindow_ keeps the hosted one.
    if (window_ == nullptr || embeddedWindow_ != nullptr) return;
    HWND screenWindow = createUIWindow(window_, nullptr);
    if (screenWindow == nullptr) return;
    embeddedWindow_ = window_;
    window_ = screenWindow;
    attachWindow();
    invalidate(localRect());
}

void WindowsControl::leaveFullScreen() {
    if (embeddedWindow_ == nullptr) return;
    Watch self(this);
    HWND screenWindow = window_;
    window_ = embeddedWindow_;
    embeddedWindow_ = nullptr;
    // The hosted window is reattached and repainted synchronously before the full-screen window is
    // destroyed, so its content is drawn before the full-screen window goes away.
    attachWindow();
    if (!self.alive()) return;
    invalidate(localRect());
    InvalidateRect(window_, nullptr, FALSE);
    UpdateWindow(window_);
    if (!self.alive()) return;
    detachWindow(screenWindow);
    destroyUIWindow(screenWindow);
    SetFocus(window_);
}

// ---- The window procedure ----

LRESULT WindowsControl::windowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    Watch self(this);
    Point point;
    int flags = 0;
    switch (message) {
    case WM_MOUSEMOVE:
        readMouseMessage(message, wParam, lParam, point, flags);
        mouseMoveFromWindow(point, flags);
        return 0;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
        // The keyboard stays with the host: a click does not take it.
        readMouseMessage(message, wParam, lParam, point, flags);
        mouseDownFromWindow(LeftButton, point, flags);
        return 0;
    case WM_RBUTTONDOWN:
    case WM_RBUTTONDBLCLK:
        readMouseMessage(message, wParam, lParam, point, flags);
        mouseDownFromWindow(RightButton, point, flags);
        return 0;
    case WM_LBUTTONUP:
        readMouseMessage(message, wParam, lParam, point, flags);
        mouseUpFromWindow(LeftButton, point, flags);
        return 0;
    case WM_RBUTTONUP:
        readMouseMessage(message, wParam, lParam, point, flags);
        mouseUpFromWindow(RightButton, point, flags);
        return 0;
    case WM_MOUSEWHEEL:
    case WM_MOUSEHWHEEL:
        wheel(message == WM_MOUSEHWHEEL, wParam, lParam);
        return 0;
    case WM_KEYDOWN:
    case WM_KEYUP:
        return keyMessage(window, message, wParam, lParam);
    case WM_CHAR: {
        int character = static_cast<int>(wParam);
        // A high surrogate is held until its low half arrives: 0xD83D then 0xDE00 give 0x10000 +
        // (0x3D << 10) + 0x200 = 0x1F600.
        if (character >= 0xD800 && character < 0xDC00) {
            highSurrogate_ = static_cast<wchar_t>(character);
            return 0;
        }
        if (character >= 0xDC00 && character < 0xE000) {
            // A low surrogate with no stored high half gets default handling.
            if (highSurrogate_ == 0) return DefWindowProcW(window, message, wParam, lParam);
            character = 0x10000 + ((highSurrogate_ - 0xD800) << 10) + (character - 0xDC00);
        }
        highSurrogate_ = 0;
        const int modifiers = (virtualKeyHeld(VK_SHIFT) ? InputFlags::Shift : 0) |
                              (virtualKeyHeld(VK_CONTROL) ? InputFlags::Ctrl : 0) | modifierFlags();
        if (deliverKey(KeyCharacter, character, modifiers)) return 0;
        if (!self.alive()) return 0;
        return DefWindowProcW(window, message, wParam, lParam);
    }
    case WM_TIMER:
        if (wParam == kHousekeepingTimer) {
            housekeeping();
        } else {
            // A handler may stop or delete any timer of the list.
            auto it = std::find_if(timers_.begin(), timers_.end(),
                                   [wParam](WindowsTimer* t) { return static_cast<WPARAM>(t->number) == wParam; });
            // Only the first matching timer fires and the iterator is not used afterwards, since
            // the handler may change the list.
            if (it != timers_.end()) (*it)->fire();
        }
        return 0;
    case WM_DROPFILES:
        filesDropped(reinterpret_cast<HDROP>(wParam));
        return 0;
    case WM_CLIPBOARDUPDATE:
        interface_->clipboardChangedEvent.notify(interface_);
        return 0;
    case WM_SETCURSOR:
        // The cursor is the class cursor of the window named in wParam, the one under the pointer.
        SetCursor(reinterpret_cast<HCURSOR>(GetClassLongPtrW(reinterpret_cast<HWND>(wParam), GCLP_HCURSOR)));
        return 1;
    case WM_ERASEBKGND:
        // Answering 1 claims the background as erased, so nothing is painted under the back
        // buffer's blit.
        return 1;
    case WM_NCPAINT:
        checkMonitorChange();
        if (!self.alive()) return 0;
        return DefWindowProcW(window, message, wParam, lParam);
    case WM_WINDOWPOSCHANGED: {
        const auto* pos = reinterpret_cast<const WINDOWPOS*>(lParam);
        // Only size changes of the current window move the frame; moves without a size change, and
        // the hosted window while in full screen, are ignored.
        if (window == window_ && (pos->flags & SWP_NOSIZE) == 0) frameFromWindow(pos->x, pos->y, pos->cx, pos->cy);
        return 0;
    }
    case WM_CANCELMODE:
        endLeftPressOutside();
        return 0;
    case WM_CLOSE:
        // Closing the full-screen window leaves full screen instead of destroying it.
        if (fullScreen.get()) {
            fullScreen = false;
            return 0;
        }
        return DefWindowProcW(window, message, wParam, lParam);
    case WM_COMMAND:
        if (HIWORD(wParam) == kFieldUpdate && lParam != 0)
            SendMessageW(reinterpret_cast<HWND>(lParam), kFieldCommand, wParam, lParam);
        return 0;
    case WM_CTLCOLOREDIT:
        if (lParam != 0) {
            // A zero answer from the field means it supplies no colour, so default handling takes
            // over.
            if (const LRESULT answer = SendMessageW(reinterpret_cast<HWND>(lParam), kFieldColor, wParam, lParam); answer != 0)
                return answer;
        }
        return DefWindowProcW(window, message, wParam, lParam);
    case WM_APP:
        // Answers the WM_APP that attachWindow posts.
        SetFocus(window);
        return 0;
    case WM_NCDESTROY:
        windowDestroyed(window);
        return DefWindowProcW(window, message, wParam, lParam);
    default:
        return DefWindowProcW(window, message, wParam, lParam);
    }
}

// ---- The software form ----

NativeWindowsControl::NativeWindowsControl(WindowsInterface* ui, HWND parent, const Rect* rect)
    : WindowsControl(ui, parent, rect) {
    // Invalidations made while the base was built did not reach this form's override.
    invalidate(localRect());
}

// Clears the timer pointer so nothing in the remaining teardown fires it.
NativeWindowsControl::~NativeWindowsControl() {
    frameTimer = nullptr;
}

void NativeWindowsControl::invalidateInParent(Rect rect) {
    RootControl::invalidateInParent(rect);
    if (window() == nullptr) return;
    const float s = scaleNow();
    // Each edge is rounded like the layout size (add 0.7, then floor), so the invalidated device
    // rectangle matches the pixels the back buffer has.
    RECT r{static_cast<LONG>(std::floor(rect.left * s + 0.7f)), static_cast<LONG>(std::floor(rect.top * s + 0.7f)),
           static_cast<LONG>(std::floor(rect.right * s + 0.7f)), static_cast<LONG>(std::floor(rect.bottom * s + 0.7f))};
    InvalidateRect(window(), &r, FALSE);
}

void NativeWindowsControl::startTimer(WindowsTimer* timer) {
    WindowsControl::startTimer(timer);
    // Only the last started frame-synced timer is kept; stopTimer clears it only if it is that
    // timer.
    if (timer->frameSynced.get()) frameTimer = timer;
}

void NativeWindowsControl::stopTimer(WindowsTimer* timer) {
    WindowsControl::stopTimer(timer);
    if (frameTimer == timer) frameTimer = nullptr;
}

LRESULT NativeWindowsControl::windowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_PAINT: {
        Watch self(this);
        // lastTimerTime stays 0 until the first WM_TIMER arrives, so catching up starts only after
        // timers have run once.
        if (frameTimer != nullptr && lastTimerTime != 0) {
            // Paints keep coming and starve the low-priority timer messages: the frame timer
            // fires from here so that animations go on.
            const DWORD t = now();
            const DWORD interval = static_cast<DWORD>(std::max(1, frameTimer->interval.get()));
            // With an interval of 16 ms and 40 ms since the last timer, 40 > 32, so the timer
            // fires and lastTimerTime becomes t - 16; a paint 17 ms later sees 33 > 32 and fires
            // again, keeping roughly one interval between fires.
            if (t - lastTimerTime > 2 * interval) {
                lastTimerTime = t - interval;
                frameTimer->fire();
                if (!self.alive()) return 0;
            }
        }
        // The pending areas are painted into the back buffer before BeginPaint, and the whole
        // buffer is then blitted at the origin.
        paintPending(*backBuffer());
        if (!self.alive()) return 0;
        PAINTSTRUCT paint{};
        if (HDC dc = BeginPaint(window, &paint)) {
            backBuffer()->blit(dc, 0, 0);
            EndPaint(window, &paint);
        }
        return 0;
    }
    case WM_PRINTCLIENT:
        backBuffer()->blit(reinterpret_cast<HDC>(wParam), 0, 0);
        return 1;
    case WM_TIMER:
        // Every timer message, the housekeeping timer included, counts as proof that timer
        // messages still get through.
        lastTimerTime = now();
        return WindowsControl::windowProc(window, message, wParam, lParam);
    default:
        return WindowsControl::windowProc(window, message, wParam, lParam);
    }
}

} // namespace gui
