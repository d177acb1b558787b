#pragma once

#include <windows.h>

#include <atomic>

#include "gui/AcceleratedPainting.h"
#include "gui/windows/WindowsControl.h"

namespace gui {

// The root window control that paints through OpenGL (WGL) on a render thread of its own
// (AcceleratedPainting), paced to the compositor's refresh when the compositor tells its
// timing, else to the fixed period of the acceleration mode. Its render thread runs above
// normal priority, with the DPI awareness of the window it draws into.
class AcceleratedWindowsControl : public WindowsControl, public AcceleratedPainting {
public:
    AcceleratedWindowsControl(WindowsInterface* ui, HWND parent, const Rect* rect, int accelerationMode);
    ~AcceleratedWindowsControl() override;

    // The refresh period the compositor reported when the render thread started (ms), 0 when
    // it reported none.
    double refreshPeriod() const { return refreshPeriod_; }

    LRESULT windowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) override;
    void layout() override;
    void shutdown() override;
    void enterFullScreen() override;
    void leaveFullScreen() override;
    void invalidateInParent(Rect rect) override;

protected:
    // RenderThread::Client, all on the render thread, with the window's own device context.
    bool makeContextCurrent() override;
    void releaseContext() override;
    void swapBuffers() override;
    // Above normal priority and the window's DPI awareness.
    void renderThreadEntered() override;
    // The compositor's timing on the performance counter.
    bool readBlankClock(double& lastBlank, double& refreshPeriod) override;
    double blankClockNow() override;
    // AcceleratedPainting.
    void forgetDrawable() override { drawable_.store(nullptr); }
    bool drawableShowing() override;
    void placeViewport(IntRect& viewport) override;

private:
    void createContext();
    void paint(HWND window);
    void paintSoftwareFrame(HDC dc);
    // The context can no longer be made current: the window goes on in software.
    void checkContextLost();

    HGLRC context_ = nullptr;
    double refreshPeriod_ = 0.0;
    // The window the render thread draws into (null: none); written by the UI thread.
    std::atomic<HWND> drawable_{nullptr};
    // The render thread's device context and the window it belongs to (the class's own DC:
    // the same for every GetDC of the window, on any thread).
    HWND dcWindow_ = nullptr;
    HDC dc_ = nullptr;
};

// For the library's entry point, on every new thread of the process: a thread started within
// 200 ms of a render thread switching its DPI awareness (the OpenGL driver's own threads)
// takes the same awareness.
void acceleratedThreadAttached();

// What the library's entry point calls for every thread the process starts
// (DLL_THREAD_ATTACH), with the entry point's own arguments. Empty until the first
// accelerated window is made, which installs acceleratedThreadAttached; nothing removes it.
// The entry point runs under the loader lock: the hook loads no library.
using ThreadAttachHook = void (*)(HINSTANCE, DWORD, LPVOID);
extern std::atomic<ThreadAttachHook> threadAttachHook;

} // namespace gui
