#include "gui/AcceleratedPainting.h"

#include <vector>

#include "gui/RootControl.h"
#include "gui/Timer.h"
#include "gui/UserInterface.h"

namespace gui {

AcceleratedPainting::AcceleratedPainting(RootControl* root, int accelerationMode, OpenGLRenderer::ProcLoader loader)
    : root_(root), mode_(accelerationMode) {
    textures_ = new OpenGLTextureList;
    renderer_ = std::make_unique<OpenGLRenderer>(root, textures_, loader);
    textures_->release(); // the renderer holds it now
    canvas_ = std::make_unique<Canvas>(renderer_.get());
}

AcceleratedPainting::~AcceleratedPainting() {
    thread_.reset();
    canvas_.reset();
    renderer_.reset();
}

IntRect AcceleratedPainting::lastViewport() const {
    return IntRect(0, 0, lastViewportWidth_.load(), lastViewportHeight_.load());
}

// ---- UI thread ----

void AcceleratedPainting::renderingReady() {
    thread_ = std::make_unique<RenderThread>(static_cast<RenderThread::Client*>(this));
    glReady_ = true;
}

void AcceleratedPainting::endRendering() {
    if (thread_ != nullptr && thread_->running()) {
        // Without a shutdown first: the thread may wait for the tree lock this thread holds.
        root_->RootControl::shutdown();
        thread_->stop(2, -1.0);
    }
    thread_.reset();
}

void AcceleratedPainting::layoutAndAwaitFrame(const std::function<void()>& baseLayout) {
    RootControl::LockGuard guard(root_);
    Control::Watch self(root_);
    const bool rendering = renderThreadRunning() && !software_;
    // The render thread must not sleep through the resize.
    if (++layoutDepth_ == 1 && rendering) thread_->wakeEvent().set();
    baseLayout();
    if (!self.alive()) return;
    // Every frame redraws the whole tree: the new size needs one. Straight into the pending
    // region: a layout may run inside the frame change's update guard, which holds back plain
    // invalidations until it ends, after the wait below.
    root_->invalidateInParent(root_->localRect());
    if (--layoutDepth_ > 0) return;
    if (rendering && renderThreadRunning() && root_->userInterface()->onUIThread()) {
        // Reset under the tree lock: a frame that ends after this began after the change.
        thread_->frameDoneEvent().reset();
        const int depth = root_->releaseLock();
        const bool framed = thread_->frameDoneEvent().wait(kFrameWaitMs);
        root_->reacquireLock(depth);
        // The host's thread does not hang on a context that cannot be made current.
        if (!framed || thread_->contextLost()) fallBackToSoftware();
    }
    if (renderThreadRunning()) thread_->wakeEvent().reset();
}

bool AcceleratedPainting::stopRenderThread(int code) {
    if (thread_ == nullptr || !thread_->running()) return true;
    // The thread may be waiting for the tree lock to finish its frame.
    const int depth = root_->releaseLock();
    const bool ended = thread_->stop(code, kStopWaitMs);
    root_->reacquireLock(depth);
    return ended;
}

void AcceleratedPainting::fallBackToSoftware() {
    if (software_) return;
    software_ = true;
    // Told to end: a thread stuck in the driver ends at its next pass and is joined when the
    // control goes.
    stopRenderThread(1);
    forgetDrawable();
    UserInterface* ui = root_->userInterface();
    ui->frameSyncAvailable = false;
    // Frame-synchronised timers were fired by the render thread: they run on platform timers
    // from now on.
    const std::vector<Timer*> frameTimers = ui->frameTimers();
    for (Timer* timer : frameTimers) timer->handleMessage(0, 0);
    root_->invalidate(root_->localRect());
    softwareTookOver();
}

void AcceleratedPainting::stopForShutdown() {
    if (!stopRenderThread(2)) fallBackToSoftware();
}

void AcceleratedPainting::leaveWindow() {
    if (!stopRenderThread(1)) fallBackToSoftware();
    forgetDrawable();
}

// ---- Render thread ----

void AcceleratedPainting::renderThreadStarted() {
    renderer_->loadEntryPoints();
}

bool AcceleratedPainting::renderFrame() {
    // Directly, not through the UI thread's depth count.
    root_->LockedObject::lock();
    UserInterface* ui = root_->userInterface();
    ui->drainMessages(UserInterface::FrameQueue);
    ui->fireFrameTimers();
    bool drawn = false;
    if (!root_->pendingRegion().isEmpty() && drawableShowing() && !root_->fullScreenChanging()) {
        const float s = ui->deviceBacking().scale();
        const Rect r = root_->localRect();
        IntRect viewport(toDevicePixel(r.left, s), toDevicePixel(r.top, s), toDevicePixel(r.right, s),
                         toDevicePixel(r.bottom, s));
        placeViewport(viewport);
        renderer_->beginFrame(viewport);
        canvas_->origin = Point(0.0f, 0.0f);
        canvas_->clip = r;
        root_->paintTree(*canvas_);
        root_->takePendingRegion();
        lastViewportWidth_.store(viewport.width());
        lastViewportHeight_.store(viewport.height());
        drawn = true;
    }
    thread_->frameDoneEvent().set();
    root_->LockedObject::unlock();
    return drawn;
}

void AcceleratedPainting::deleteTextures() {
    textures_->deleteAll();
}

} // namespace gui
