#pragma once

#include <atomic>
#include <functional>
#include <memory>

#include "gui/OpenGLRenderer.h"
#include "gui/RenderThread.h"
#include "gui/draw/Canvas.h"

namespace gui {

class RootControl;

// What a root window control that paints through OpenGL on a render thread of its own does
// whatever the window system: the renderer and its canvas, the render thread, the frame it
// draws, the wait for a frame at a new size, the thread's stop and the fall back to software.
// The window form keeps the system calls: its context, its window and what it puts on the
// screen. The UI thread keeps handling the window's messages, each under the root's tree lock;
// the render thread takes that lock once per frame.
//
// Lock order: first the tree lock (RootControl's LockedObject), then the plug-in adapter's
// lock. The render thread holds the tree lock while it paints, and controls take the adapter's
// lock inside their paint; no path may take the adapter's lock and then the tree lock.
//
// When OpenGL cannot be set up (glReady false) the interface uses the software form instead.
// When the context is lost later (it can no longer be made current, or no frame comes within
// kFrameWaitMs of a resize, or the render thread does not end within kStopWaitMs) the control
// stops its render thread and paints in software itself.
class AcceleratedPainting : protected RenderThread::Client {
public:
    // Longest wait of the UI thread for a frame after a resize, and for the render thread's
    // end; past it the window paints in software.
    static constexpr double kFrameWaitMs = 1000.0;
    static constexpr double kStopWaitMs = 2000.0;

    // Whether OpenGL was set up: a context on the window and an accepted implementation.
    bool glReady() const { return glReady_; }
    // Painting in software after the context was lost.
    bool paintsInSoftware() const { return software_.load(); }
    bool renderThreadRunning() const { return thread_ != nullptr && thread_->running(); }
    // Frames drawn and swapped by the render thread so far.
    long framesSwapped() const { return thread_ != nullptr ? thread_->framesSwapped() : 0; }
    const FramePacing* pacing() const { return thread_ != nullptr ? &thread_->pacing() : nullptr; }
    // The device size of the last frame drawn (written by the render thread).
    IntRect lastViewport() const;
    OpenGLRenderer* renderer() const { return renderer_.get(); }

protected:
    // `root` is the window control itself; `accelerationMode` is the "GraphicsAcceleration"
    // setting: low four bits 1, 2, 3 for 60, 30, 20 frames per second; bit 0x10 accepts every
    // OpenGL vendor.
    AcceleratedPainting(RootControl* root, int accelerationMode, OpenGLRenderer::ProcLoader loader);
    ~AcceleratedPainting() override;
    AcceleratedPainting(const AcceleratedPainting&) = delete;
    AcceleratedPainting& operator=(const AcceleratedPainting&) = delete;

    // ---- UI thread ----

    // With the context current on the window: the renderer's set-up for the mode.
    bool initializeRenderer() { return renderer_->initialize(mode_); }
    // The context is set up and the renderer accepted it: a render thread can draw from now on.
    void renderingReady();
    // Whether the window is painted in software (no OpenGL, or OpenGL given up).
    bool paintedInSoftware() const { return !glReady_ || software_; }
    // Whether the render thread found its context lost and the window still waits to go on
    // in software.
    bool contextLostUnnoticed() const { return glReady_ && !software_ && thread_->contextLost(); }
    void startRenderThread(double refreshPeriod) { thread_->start(framePacing(mode_, refreshPeriod)); }
    // The form's destructor, before its context goes: a render thread still running ends and
    // takes its textures with it; the wait has no bound, since the thread uses the control.
    void endRendering();
    // The form's layout (`baseLayout`, the window form's own) with the render thread woken
    // for it, then, on the UI thread, the wait (tree lock released) for a frame at the new
    // size; without one in time the window goes on in software.
    void layoutAndAwaitFrame(const std::function<void()>& baseLayout);
    // Tree lock released around the wait. False when the thread did not end in time.
    bool stopRenderThread(int code);
    // The context is unusable: paint in software from now on.
    void fallBackToSoftware();
    // After the form's shutdown: the textures are deleted on the render thread, where the
    // context is current.
    void stopForShutdown();
    // Before the window changes (full screen): the render thread ends and draws into no
    // window; the next paint of the new window starts another.
    void leaveWindow();

    // ---- The window form's part ----

    // UI thread: the render thread draws into no window from now on.
    virtual void forgetDrawable() = 0;
    // UI thread, once the window paints in software: what the form's software painting needs.
    virtual void softwareTookOver() {}
    // Render thread: whether the window drawn into exists and shows.
    virtual bool drawableShowing() = 0;
    // Render thread: the viewport of a frame, in device pixels of the window.
    virtual void placeViewport(IntRect& viewport) { (void)viewport; }

    // ---- RenderThread::Client, on the render thread ----

    bool renderFrame() override;
    void renderThreadStarted() override;
    void deleteTextures() override;

private:
    RootControl* root_;
    int mode_;
    OpenGLTextureList* textures_ = nullptr;
    std::unique_ptr<OpenGLRenderer> renderer_;
    std::unique_ptr<Canvas> canvas_;
    std::unique_ptr<RenderThread> thread_;
    int layoutDepth_ = 0;
    bool glReady_ = false;
    // Read by the render thread when a control invalidates while it paints.
    std::atomic<bool> software_{false};
    std::atomic<int> lastViewportWidth_{0};
    std::atomic<int> lastViewportHeight_{0};
};

} // namespace gui
