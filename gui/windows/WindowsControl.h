#pragma once

#include <windows.h>

#include <cstdint>
#include <vector>

#include "gui/RootControl.h"
#include "gui/Timer.h"
#include "gui/draw/Bitmap.h"

namespace gui {

class WindowsControl;
class WindowsInterface;

// The software back buffer of an editor window: a bitmap whose pixels live in a top-down
// 32-bit DIB section, so that BitBlt copies them into the window as they are (blue, green,
// red, then a byte the blit ignores).
class WindowsBitmap : public Bitmap {
public:
    explicit WindowsBitmap(DeviceBacking* backing);
    ~WindowsBitmap() override;

    // Copies the whole pixel area into the device context with its top-left corner at (x, y).
    void blit(HDC dc, int x, int y);
    HBITMAP section() const { return section_; }

protected:
    void freePixels(std::uint32_t* pixels) override;
    // Throws std::bad_alloc when the system refuses the section.
    std::uint32_t* allocatePixels() override;

private:
    HBITMAP section_ = nullptr;
};

// The window's own timers, each run through SetTimer.
using WindowsTimer = ControlTimer<WindowsControl>;

// The root control placed in a Windows window: it owns the window embedded in the host's
// window (and, in full screen, a popup window over the monitor), subclasses its window
// procedure, turns the window's messages into the root's input entries, runs the platform
// timers and the 10 ms housekeeping timer, and follows the window's size, position and
// monitor. Everything runs on the UI thread, the thread whose message loop serves the window.
class WindowsControl : public RootControl {
public:
    // Number of the housekeeping timer and its period.
    static constexpr UINT_PTR kHousekeepingTimer = 1;
    static constexpr UINT kHousekeepingMs = 10;

    // A rectangle gives the embedded child window of `parent`; none a full-screen window.
    WindowsControl(WindowsInterface* ui, HWND parent, const Rect* rect);
    ~WindowsControl() override;

    // The host's scale, 0 when none.
    float hostScale = 0.0f;
    // The window shown now (the embedded one, or the full-screen one).
    HWND window() const { return window_; }
    // While full screen: the window embedded in the host; null otherwise.
    HWND embeddedWindow() const { return embeddedWindow_; }
    // The window embedded in the host's, whether or not full screen is on.
    HWND hostedWindow() const { return embeddedWindow_ != nullptr ? embeddedWindow_ : window_; }
    bool windowCreated() const { return window_ != nullptr; }
    // The host destroyed its window (and with it ours) before the editor.
    bool hostedWindowGone() const { return hostedWindowGone_; }
    WindowsBitmap* backBuffer() const { return backBuffer_; }
    const std::vector<WindowsTimer*>& timers() const { return timers_; }
    int wheelLines() const { return wheelLines_; }

    virtual void startTimer(WindowsTimer* timer);
    virtual void stopTimer(WindowsTimer* timer);
    virtual LRESULT windowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

    // The input flags of a mouse message's key-state bits (MK_SHIFT 1, MK_CONTROL 4,
    // MK_LBUTTON 8, MK_RBUTTON 16, MK_MBUTTON 32), without the keyboard's Alt and Windows keys.
    static int flagsFromKeyState(WPARAM keyState);
    // Alt (2) and either Windows key (0x100) as the keyboard state tells them now.
    static int modifierFlags();
    // The key code of a virtual key (KeyUp ... KeyEscape), 0 for the other keys.
    static int keyCodeOfVirtualKey(WPARAM virtualKey);

    void layout() override;
    void setCapture(Control* control) override;
    void enterFullScreen() override;
    void leaveFullScreen() override;

    // Looks at the monitor nearest to the window and rescales when it changed (unless the
    // host or a forced setting fixes the scale).
    void checkMonitorChange();

protected:
    static LRESULT CALLBACK staticWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    void attachWindow();
    // The window rectangle in the parent's pixels: the frame keeps that origin in pixels and
    // the size in interface units.
    void frameFromWindow(int x, int y, int width, int height);
    float scaleNow() const;
    WindowsInterface* windowsInterface() const { return interface_; }
    DWORD now() const;

private:
    friend class ControlTimer<WindowsControl>;
    void timerCreated(WindowsTimer* timer);
    void timerDestroyed(WindowsTimer* timer);
    void readMouseMessage(UINT message, WPARAM wParam, LPARAM lParam, Point& point, int& flags);
    void wheel(bool horizontal, WPARAM wParam, LPARAM lParam);
    LRESULT keyMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    void housekeeping();
    void filesDropped(HDROP drop);
    // Our window is being destroyed by someone else (the host destroyed its parent).
    void windowDestroyed(HWND window);
    void detachWindow(HWND window);
    void destroyWindows();

    WindowsInterface* interface_;
    WindowsBitmap* backBuffer_ = nullptr;
    HWND window_ = nullptr;
    HWND embeddedWindow_ = nullptr;
    int nextTimerNumber_ = 1;
    HMONITOR monitor_ = nullptr;
    Point lastPoint_;
    int lastFlags_ = 0;
    DWORD lastWheelTime_[2] = {0, 0};
    int wheelLines_ = 3;
    std::vector<WindowsTimer*> timers_;
    // Every timer made for this control, started or not.
    std::vector<WindowsTimer*> allTimers_;
    RECT lastWindowRect_{0, 0, 0, 0};
    bool checkingMonitor_ = false;
    bool destroyingWindows_ = false;
    bool hostedWindowGone_ = false;
    // The first half of a character outside the basic plane, waiting for its second.
    wchar_t highSurrogate_ = 0;
};

// The software form: the tree is painted into the back buffer, which WM_PAINT copies into
// the window.
class NativeWindowsControl : public WindowsControl {
public:
    NativeWindowsControl(WindowsInterface* ui, HWND parent, const Rect* rect);
    ~NativeWindowsControl() override;

    // ms of the last WM_TIMER, 0 before the first.
    DWORD lastTimerTime = 0;
    // The frame-synchronised timer, fired by painting when timer messages starve.
    WindowsTimer* frameTimer = nullptr;

    void invalidateInParent(Rect rect) override;
    void startTimer(WindowsTimer* timer) override;
    void stopTimer(WindowsTimer* timer) override;
    LRESULT windowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) override;
};

} // namespace gui
