#include "gui/x11/AcceleratedX11Control.h"

#include <GL/glx.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include "gui/UserInterface.h"
#include "gui/x11/X11Interface.h"

namespace gui {

namespace {

OpenGLRenderer::ProcAddress loadGL(const char* name) {
    return glXGetProcAddressARB(reinterpret_cast<const GLubyte*>(name));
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
    : X11Control(ui, parent, rect, configuration.visualId), AcceleratedPainting(this, accelerationMode, &loadGL),
      glConnection_(std::move(configuration.connection)) {
    if (windowCreated() && configuration.config != nullptr) createContext(configuration.config);
    // Invalidations made while the base was built did not reach this form's override.
    invalidate(localRect());
}

AcceleratedX11Control::~AcceleratedX11Control() {
    endRendering();
    if (context_ != nullptr) glXDestroyContext(glConnection_->display(), context_);
    context_ = nullptr;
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
        if (OpenGLRenderer::listsExtension(extensions, "GLX_EXT_swap_control")) {
            using Interval = void (*)(Display*, GLXDrawable, int);
            if (auto f = reinterpret_cast<Interval>(loadGL("glXSwapIntervalEXT"))) f(display, window(), 0);
        } else if (OpenGLRenderer::listsExtension(extensions, "GLX_MESA_swap_control")) {
            using Interval = int (*)(unsigned);
            if (auto f = reinterpret_cast<Interval>(loadGL("glXSwapIntervalMESA"))) f(0);
        }
        accepted = initializeRenderer();
        glXMakeCurrent(display, None, nullptr);
    });
    if (!accepted || error != 0) return;
    renderingReady();
    drawable_.store(window());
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
    if (paintedInSoftware()) invalidateDevice(toDeviceRect(rect, scaleNow()));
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
    return X11Control::needsPaint() || contextLostUnnoticed();
}

void AcceleratedX11Control::paintWindow() {
    LockGuard guard(this);
    if (hostedWindowGone()) {
        takeInvalidDevice();
        return;
    }
    // The render thread can no longer draw: this frame and the next ones are painted here,
    // as after a resize that found the context lost.
    if (contextLostUnnoticed()) fallBackToSoftware();
    if (paintedInSoftware()) {
        paintSoftwareFrame();
        return;
    }
    if (renderThreadRunning()) {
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
    startRenderThread(0.0);
}

void AcceleratedX11Control::layout() {
    layoutAndAwaitFrame([this] { X11Control::layout(); });
}

void AcceleratedX11Control::softwareTookOver() {
    invalidateDevice(toDeviceRect(localRect(), scaleNow()));
}

void AcceleratedX11Control::shutdown() {
    X11Control::shutdown();
    stopForShutdown();
}

void AcceleratedX11Control::enterFullScreen() {
    leaveWindow();
    X11Control::enterFullScreen();
    // The next paint of the new window starts a render thread drawing into it.
}

void AcceleratedX11Control::leaveFullScreen() {
    leaveWindow();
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

} // namespace gui
