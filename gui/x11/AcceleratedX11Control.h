#pragma once

#include <atomic>
#include <memory>

#include "gui/OpenGLRenderer.h"
#include "gui/RenderThread.h"
#include "gui/draw/Canvas.h"
#include "gui/x11/X11Control.h"

struct __GLXcontextRec;
struct __GLXFBConfigRec;

namespace gui {

// The root window control that paints through OpenGL (GLX) on a render thread of its own,
// paced by a timer (a fixed period per acceleration mode; no vertical-blank clock is used).
// The UI thread keeps handling the window's events; both threads share the control tree
// under the root's tree lock. The render thread talks to the X server through a connection
// of its own (an Xlib connection is used by one thread only), on the same window.
//
// Lock order: first the tree lock (RootControl's LockedObject), then the plug-in adapter's
// lock. The render thread holds the tree lock while it paints, and controls take the
// adapter's lock inside their paint; the UI thread holds the tree lock for every event and
// host call. No path may take the adapter's lock and then the tree lock.
//
// When OpenGL cannot be set up (glReady false) the interface uses the software form instead.
// When the context is lost later (it can no longer be made current, or no frame comes within
// kFrameWaitMs of a resize, or the render thread does not end within kStopWaitMs) this
// control stops using its render thread and paints in software itself.
class AcceleratedX11Control : public X11Control, protected RenderThread::Client {
public:
    // Longest wait of the UI thread for a frame after a resize, and for the render thread's
    // end; past it the window paints in software.
    static constexpr double kFrameWaitMs = 1000.0;
    static constexpr double kStopWaitMs = 2000.0;

    // `accelerationMode` is the "GraphicsAcceleration" setting: low four bits 1, 2, 3 for 60,
    // 30, 20 frames per second; bit 0x10 accepts every OpenGL vendor.
    AcceleratedX11Control(X11Interface* ui, XWindowId parent, const Rect* rect, int accelerationMode);
    ~AcceleratedX11Control() override;

    // Whether OpenGL was set up: a window of an OpenGL visual, a context, an accepted
    // implementation and the render thread's events.
    bool glReady() const { return glReady_; }
    // Painting in software after the context was lost.
    bool paintsInSoftware() const { return software_.load(); }
    bool renderThreadRunning() const { return thread_ != nullptr && thread_->running(); }
    // Frames drawn and swapped by the render thread so far.
    long framesSwapped() const { return thread_ != nullptr ? thread_->framesSwapped() : 0; }
    // The device size of the last frame drawn (written by the render thread).
    IntRect lastViewport() const;
    OpenGLRenderer* renderer() const { return renderer_.get(); }

    void handleEvent(_XEvent& event) override;
    void paintWindow() override;
    // Also once the render thread has lost its context: the next paint goes on in software.
    bool needsPaint() const override;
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

private:
    // The OpenGL configuration, chosen before the window is made: the window takes its visual.
    struct Configuration {
        std::shared_ptr<X11Connection> connection;
        __GLXFBConfigRec* config = nullptr;
        unsigned long visualId = 0;
    };
    static Configuration chooseConfiguration(X11Connection& ui);
    AcceleratedX11Control(X11Interface* ui, XWindowId parent, const Rect* rect, int accelerationMode,
                          Configuration configuration);

    void createContext(__GLXFBConfigRec* config);
    // UI thread, tree lock released around the wait. False when the thread did not end in time.
    bool stopRenderThread(int code);
    // The context is unusable: paint in software from now on.
    void fallBackToSoftware();
    void paintSoftwareFrame();

    int mode_;
    // The render thread's connection; also used by the UI thread while no render thread runs.
    std::shared_ptr<X11Connection> glConnection_;
    __GLXcontextRec* context_ = nullptr;
    OpenGLTextureList* textures_ = nullptr;
    std::unique_ptr<OpenGLRenderer> renderer_;
    std::unique_ptr<Canvas> canvas_;
    std::unique_ptr<RenderThread> thread_;
    int layoutDepth_ = 0;
    bool glReady_ = false;
    // Read by the render thread when a control invalidates while it paints.
    std::atomic<bool> software_{false};
    // The window the render thread draws into (0: none) and whether it is mapped; written by
    // the UI thread.
    std::atomic<XWindowId> drawable_{0};
    std::atomic<bool> visible_{true};
    std::atomic<int> lastViewportWidth_{0};
    std::atomic<int> lastViewportHeight_{0};
};

} // namespace gui
