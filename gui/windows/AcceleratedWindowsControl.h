#pragma once

#include <windows.h>

#include <atomic>
#include <memory>

#include "gui/OpenGLRenderer.h"
#include "gui/RenderThread.h"
#include "gui/draw/Canvas.h"
#include "gui/windows/WindowsControl.h"

namespace gui {

// The root window control that paints through OpenGL (WGL) on a render thread of its own,
// paced to the compositor's refresh when the compositor tells its timing, else to the fixed
// period of the acceleration mode. The UI thread keeps handling the window's messages, each
// under the root's tree lock; the render thread takes that lock once per frame.
//
// Lock order: first the tree lock (RootControl's LockedObject), then the plug-in adapter's
// lock; no path may take the adapter's lock and then the tree lock.
//
// When OpenGL cannot be set up (glReady false) the interface uses the software form instead.
// When the context is lost later (it can no longer be made current, or no frame comes within
// kFrameWaitMs of a resize, or the render thread does not end within kStopWaitMs) this control
// stops its render thread and paints in software itself.
class AcceleratedWindowsControl : public WindowsControl, protected RenderThread::Client {
public:
    static constexpr double kFrameWaitMs = 1000.0;
    static constexpr double kStopWaitMs = 2000.0;

    // `accelerationMode` is the "GraphicsAcceleration" setting: low four bits 1, 2, 3 for 60,
    // 30, 20 frames per second; bit 0x10 accepts every OpenGL vendor.
    AcceleratedWindowsControl(WindowsInterface* ui, HWND parent, const Rect* rect, int accelerationMode);
    ~AcceleratedWindowsControl() override;

    // Whether OpenGL was set up: a pixel format, a context, swap control, an accepted
    // implementation.
    bool glReady() const { return glReady_; }
    bool paintsInSoftware() const { return software_.load(); }
    bool renderThreadRunning() const { return thread_ != nullptr && thread_->running(); }
    long framesSwapped() const { return thread_ != nullptr ? thread_->framesSwapped() : 0; }
    // The refresh period the compositor reported when the render thread started (ms), 0 when
    // it reported none.
    double refreshPeriod() const { return refreshPeriod_; }
    const FramePacing* pacing() const { return thread_ != nullptr ? &thread_->pacing() : nullptr; }
    OpenGLRenderer* renderer() const { return renderer_.get(); }

    LRESULT windowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) override;
    void layout() override;
    void shutdown() override;
    void enterFullScreen() override;
    void leaveFullScreen() override;
    void invalidateInParent(Rect rect) override;

protected:
    // RenderThread::Client, all on the render thread.
    bool makeContextCurrent() override;
    void releaseContext() override;
    void swapBuffers() override;
    bool renderFrame() override;
    void renderThreadStarted() override;
    void deleteTextures() override;
    // The compositor's timing on the performance counter.
    bool readBlankClock(double& lastBlank, double& refreshPeriod) override;
    double blankClockNow() override;

private:
    void createContext();
    void paint(HWND window);
    void paintSoftwareFrame(HDC dc);
    bool stopRenderThread(int code);
    void fallBackToSoftware();
    // The context can no longer be made current: the window goes on in software.
    void checkContextLost();

    int mode_;
    HGLRC context_ = nullptr;
    OpenGLTextureList* textures_ = nullptr;
    std::unique_ptr<OpenGLRenderer> renderer_;
    std::unique_ptr<Canvas> canvas_;
    std::unique_ptr<RenderThread> thread_;
    int layoutDepth_ = 0;
    bool glReady_ = false;
    double refreshPeriod_ = 0.0;
    std::atomic<bool> software_{false};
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
