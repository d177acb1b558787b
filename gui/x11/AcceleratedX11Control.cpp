#include "gui/x11/AcceleratedX11Control.h"

#include <GL/glx.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <string_view>

#include "gui/Timer.h"
#include "gui/UserInterface.h"
#include "gui/x11/X11Interface.h"

namespace gui {

namespace {

OpenGLRenderer::ProcAddress loadGL(const char* name) {
    return glXGetProcAddressARB(reinterpret_cast<const GLubyte*>(name));
}

// Whether a space-separated extension list holds `word` as a whole entry.
bool hasWord(const char* list, std::string_view word) {
    if (list == nullptr) return false;
    const std::string_view all(list);
    for (std::size_t at = all.find(word); at != std::string_view::npos; at = all.find(word, at + 1)) {
        const std::size_t end = at + word.size();
        if ((at == 0 || all[at - 1] == ' ') && (end == all.size() || all[end] == ' ')) return true;
    }
    return false;
}

} // namespace

// ---- OpenGL set-up (UI thread) ----

AcceleratedX11Control::Configuration AcceleratedX11Control::chooseConfiguration(X11Connection& ui) {
    Configuration chosen;
    // The render thread's connection: its events are never read.
    chosen.connection = X11Connection::open(DisplayString(ui.display()), false);
    if (chosen.connection == nullptr) return chosen;
    Display* display = chosen.connection->display();
    const int screen = chosen.connection->screen();
    int errorBase = 0;
    int eventBase = 0;
    if (!glXQueryExtension(display, &errorBase, &eventBase)) return chosen;
    // Double-buffered RGBA drawn into a window; no depth or stencil buffer is needed. The
    // software path puts its pixels with the screen's default depth and channel masks, so the
    // window's visual keeps them (the default visual itself when it has a configuration).
    const int wanted[] = {GLX_X_RENDERABLE, True, GLX_DRAWABLE_TYPE, GLX_WINDOW_BIT, GLX_RENDER_TYPE, GLX_RGBA_BIT,
                          GLX_X_VISUAL_TYPE, GLX_TRUE_COLOR, GLX_DOUBLEBUFFER, True, GLX_RED_SIZE, 8,
                          GLX_GREEN_SIZE, 8, GLX_BLUE_SIZE, 8, None};
    Visual* standard = DefaultVisual(display, screen);
    const VisualID standardId = XVisualIDFromVisual(standard);
    int count = 0;
    GLXFBConfig* configs = nullptr;
    chosen.connection->trapErrors([&] { configs = glXChooseFBConfig(display, screen, wanted, &count); });
    int bestScore = -1;
    for (int i = 0; i < count; ++i) {
        XVisualInfo* info = glXGetVisualFromFBConfig(display, configs[i]);
        if (info == nullptr) continue;
        const bool compatible = info->depth == DefaultDepth(display, screen) && info->red_mask == standard->red_mask &&
                                info->green_mask == standard->green_mask && info->blue_mask == standard->blue_mask;
        if (compatible) {
            int depthBits = 0;
            int stencilBits = 0;
            glXGetFBConfigAttrib(display, configs[i], GLX_DEPTH_SIZE, &depthBits);
            glXGetFBConfigAttrib(display, configs[i], GLX_STENCIL_SIZE, &stencilBits);
            const int score = (info->visualid == standardId ? 2 : 0) + (depthBits == 0 && stencilBits == 0 ? 1 : 0);
            if (score > bestScore) {
                bestScore = score;
                chosen.config = configs[i];
                chosen.visualId = info->visualid;
            }
        }
        XFree(info);
    }
    if (configs != nullptr) XFree(configs);
    return chosen;
}

AcceleratedX11Control::AcceleratedX11Control(X11Interface* ui, XWindowId parent, const Rect* rect, int accelerationMode)
    : AcceleratedX11Control(ui, parent, rect, accelerationMode, chooseConfiguration(*ui->connection())) {}

AcceleratedX11Control::AcceleratedX11Control(X11Interface* ui, XWindowId parent, const Rect* rect, int accelerationMode,
                                             Configuration configuration)
    : X11Control(ui, parent, rect, configuration.visualId), mode_(accelerationMode),
      glConnection_(std::move(configuration.connection)) {
    textures_ = new OpenGLTextureList;
    renderer_ = std::make_unique<OpenGLRenderer>(this, textures_, &loadGL);
    textures_->release(); // the renderer holds it now
    canvas_ = std::make_unique<Canvas>(renderer_.get());
    if (windowCreated() && configuration.config != nullptr) createContext(configuration.config);
    // Invalidations made while the base was built did not reach this form's override.
    invalidate(localRect());
}

AcceleratedX11Control::~AcceleratedX11Control() {
    if (thread_ != nullptr && thread_->running()) {
        // Without a shutdown first: the thread may wait for the tree lock this thread holds.
        // Its textures go with it; the wait has no bound, since the thread uses this control
        // until it ends.
        RootControl::shutdown();
        thread_->stop(2, -1.0);
    }
    thread_.reset();
    if (context_ != nullptr) glXDestroyContext(glConnection_->display(), context_);
    context_ = nullptr;
    canvas_.reset();
    renderer_.reset();
    glConnection_.reset();
}

void AcceleratedX11Control::createContext(__GLXFBConfigRec* config) {
    Display* display = glConnection_->display();
    bool accepted = false;
    const int error = glConnection_->trapErrors([&] {
        context_ = glXCreateNewContext(display, config, GLX_RGBA_TYPE, nullptr, True);
        if (context_ == nullptr || !glXMakeCurrent(display, window(), context_)) return;
        // A swap must not wait for a vertical blank: the render thread paces itself. Swap
        // control is optional (a server may offer none); the pacing works either way.
        const char* extensions = glXQueryExtensionsString(display, glConnection_->screen());
        if (hasWord(extensions, "GLX_EXT_swap_control")) {
            using Interval = void (*)(Display*, GLXDrawable, int);
            if (auto f = reinterpret_cast<Interval>(loadGL("glXSwapIntervalEXT"))) f(display, window(), 0);
        } else if (hasWord(extensions, "GLX_MESA_swap_control")) {
            using Interval = int (*)(unsigned);
            if (auto f = reinterpret_cast<Interval>(loadGL("glXSwapIntervalMESA"))) f(0);
        }
        accepted = renderer_->initialize(mode_);
        glXMakeCurrent(display, None, nullptr);
    });
    if (!accepted || error != 0) return;
    thread_ = std::make_unique<RenderThread>(static_cast<RenderThread::Client*>(this));
    drawable_.store(window());
    glReady_ = true;
}

IntRect AcceleratedX11Control::lastViewport() const {
    return IntRect(0, 0, lastViewportWidth_.load(), lastViewportHeight_.load());
}

// ---- UI thread ----

void AcceleratedX11Control::handleEvent(XEvent& event) {
    LockGuard guard(this);
    if (event.xany.window == window()) {
        if (event.type == MapNotify) visible_.store(true);
        if (event.type == UnmapNotify) visible_.store(false);
    }
    X11Control::handleEvent(event);
    // The render thread stops drawing into a window that no longer exists.
    if (hostedWindowGone()) drawable_.store(0);
}

void AcceleratedX11Control::invalidateInParent(Rect rect) {
    RootControl::invalidateInParent(rect);
    // The render thread repaints the whole tree; only the software path needs the area.
    if (!glReady_ || software_) invalidateDevice(toDeviceRect(rect, scaleNow()));
}

void AcceleratedX11Control::paintSoftwareFrame() {
    Watch self(this);
    paintPending(*backBuffer());
    if (!self.alive()) return;
    backBuffer()->blit(window(), gc(), takeInvalidDevice());
    XFlush(connection().display());
}

bool AcceleratedX11Control::needsPaint() const {
    if (hostedWindowGone()) return false;
    return X11Control::needsPaint() || (glReady_ && !software_ && thread_->contextLost());
}

void AcceleratedX11Control::paintWindow() {
    LockGuard guard(this);
    if (hostedWindowGone()) {
        takeInvalidDevice();
        return;
    }
    // The render thread can no longer draw: this frame and the next ones are painted here,
    // as after a resize that found the context lost.
    if (glReady_ && !software_ && thread_->contextLost()) fallBackToSoftware();
    if (!glReady_ || software_) {
        paintSoftwareFrame();
        return;
    }
    if (thread_->running()) {
        // Damage to the window: the next frame redraws everything.
        takeInvalidDevice();
        invalidate(localRect());
        return;
    }
    // One frame in software so that the window shows the tree at once; the render thread
    // takes over from here and redraws everything.
    Watch self(this);
    userInterface()->drainMessages(UserInterface::FrameQueue);
    if (!self.alive()) return;
    userInterface()->fireFrameTimers();
    if (!self.alive()) return;
    invalidateDevice(toDeviceRect(localRect(), scaleNow()));
    paintSoftwareFrame();
    if (!self.alive()) return;
    invalidate(localRect());
    drawable_.store(window());
    thread_->start(framePacing(mode_, 0.0));
}

void AcceleratedX11Control::layout() {
    LockGuard guard(this);
    Watch self(this);
    const bool rendering = renderThreadRunning() && !software_;
    // The render thread must not sleep through the resize.
    if (++layoutDepth_ == 1 && rendering) thread_->wakeEvent().set();
    X11Control::layout();
    if (!self.alive()) return;
    // Every frame redraws the whole tree: the new size needs one. Straight into the pending
    // region: a layout runs inside the frame change's update guard, which holds back plain
    // invalidations until it ends, after the wait below.
    invalidateInParent(localRect());
    if (--layoutDepth_ > 0) return;
    if (rendering && renderThreadRunning() && userInterface()->onUIThread()) {
        // Reset under the tree lock: a frame that ends after this began after the change.
        thread_->frameDoneEvent().reset();
        const int depth = releaseLock();
        const bool framed = thread_->frameDoneEvent().wait(kFrameWaitMs);
        reacquireLock(depth);
        // The host's thread does not hang on a context that cannot be made current.
        if (!framed || thread_->contextLost()) fallBackToSoftware();
    }
    if (renderThreadRunning()) thread_->wakeEvent().reset();
}

bool AcceleratedX11Control::stopRenderThread(int code) {
    if (thread_ == nullptr || !thread_->running()) return true;
    // The thread may be waiting for the tree lock to finish its frame.
    const int depth = releaseLock();
    const bool ended = thread_->stop(code, kStopWaitMs);
    reacquireLock(depth);
    return ended;
}

void AcceleratedX11Control::fallBackToSoftware() {
    if (software_) return;
    software_ = true;
    // Told to end: a thread stuck in the driver ends at its next pass and is joined when this
    // control goes.
    stopRenderThread(1);
    drawable_.store(0);
    UserInterface* ui = userInterface();
    ui->frameSyncAvailable = false;
    // Frame-synchronised timers were fired by the render thread: they run on platform
    // timers from now on.
    const std::vector<Timer*> frameTimers = ui->frameTimers();
    for (Timer* timer : frameTimers) timer->handleMessage(0, 0);
    invalidate(localRect());
    invalidateDevice(toDeviceRect(localRect(), scaleNow()));
}

void AcceleratedX11Control::shutdown() {
    X11Control::shutdown();
    // The textures are deleted on the render thread, where the context is current.
    if (!stopRenderThread(2)) fallBackToSoftware();
}

void AcceleratedX11Control::enterFullScreen() {
    if (!stopRenderThread(1)) fallBackToSoftware();
    drawable_.store(0);
    X11Control::enterFullScreen();
    // The next paint of the new window starts a render thread drawing into it.
}

void AcceleratedX11Control::leaveFullScreen() {
    if (!stopRenderThread(1)) fallBackToSoftware();
    drawable_.store(0);
    X11Control::leaveFullScreen();
}

// ---- Render thread ----

bool AcceleratedX11Control::makeContextCurrent() {
    const XWindowId drawable = drawable_.load();
    if (drawable == 0 || context_ == nullptr) return false;
    return glXMakeCurrent(glConnection_->display(), drawable, context_) != 0;
}

void AcceleratedX11Control::releaseContext() {
    glXMakeCurrent(glConnection_->display(), None, nullptr);
}

void AcceleratedX11Control::swapBuffers() {
    const XWindowId drawable = drawable_.load();
    if (drawable != 0) glXSwapBuffers(glConnection_->display(), drawable);
}

void AcceleratedX11Control::renderThreadStarted() {
    renderer_->loadEntryPoints();
}

bool AcceleratedX11Control::renderFrame() {
    // Directly, not through the UI thread's depth count.
    LockedObject::lock();
    UserInterface* ui = userInterface();
    ui->drainMessages(UserInterface::FrameQueue);
    ui->fireFrameTimers();
    bool drawn = false;
    if (!pendingRegion().isEmpty() && visible_.load() && !fullScreenChanging()) {
        const float s = scaleNow();
        const Rect r = localRect();
        const IntRect viewport(toDevicePixel(r.left, s), toDevicePixel(r.top, s), toDevicePixel(r.right, s),
                               toDevicePixel(r.bottom, s));
        renderer_->beginFrame(viewport);
        canvas_->origin = Point(0.0f, 0.0f);
        canvas_->clip = r;
        paintTree(*canvas_);
        takePendingRegion();
        lastViewportWidth_.store(viewport.width());
        lastViewportHeight_.store(viewport.height());
        drawn = true;
    }
    thread_->frameDoneEvent().set();
    LockedObject::unlock();
    return drawn;
}

void AcceleratedX11Control::deleteTextures() {
    textures_->deleteAll();
}

} // namespace gui
