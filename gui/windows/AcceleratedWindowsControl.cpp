#include "gui/windows/AcceleratedWindowsControl.h"

#include <dwmapi.h>
#include <mmsystem.h>

#include "gui/UserInterface.h"
#include "gui/windows/WindowsInterface.h"
#include "gui/windows/WindowsWindow.h"

namespace gui {

namespace {

// The DPI awareness a render thread took and when (timeGetTime), for threads started right
// after it.
std::atomic<HANDLE> rememberedAwareness{nullptr};
std::atomic<DWORD> awarenessTime{0};

// Entry points beyond OpenGL 1.1 come from the context's driver through wglGetProcAddress,
// which answers nothing (or a small bogus value) for those of 1.1 itself: opengl32 has them.
OpenGLRenderer::ProcAddress loadGL(const char* name) {
    PROC found = wglGetProcAddress(name);
    const auto value = reinterpret_cast<std::intptr_t>(found);
    if (value == 0 || value == 1 || value == 2 || value == 3 || value == -1) {
        HMODULE library = GetModuleHandleW(L"opengl32.dll");
        found = library != nullptr ? GetProcAddress(library, name) : nullptr;
    }
    return reinterpret_cast<OpenGLRenderer::ProcAddress>(reinterpret_cast<void*>(found));
}

// ms per performance-counter tick.
double counterMilliseconds() {
    LARGE_INTEGER frequency{};
    QueryPerformanceFrequency(&frequency);
    return frequency.QuadPart > 0 ? 1000.0 / static_cast<double>(frequency.QuadPart) : 0.0;
}

// The record the compositor fills; its size is part of the call.
static_assert(sizeof(DWM_TIMING_INFO) == 292);

// The compositor's refresh period in ms, 0 when it tells none.
double compositorRefreshPeriod() {
    DWM_TIMING_INFO timing{};
    timing.cbSize = sizeof timing;
    if (FAILED(DwmGetCompositionTimingInfo(nullptr, &timing))) return 0.0;
    if (timing.rateRefresh.uiNumerator == 0 || timing.rateRefresh.uiDenominator == 0) return 0.0;
    return 1000.0 * timing.rateRefresh.uiDenominator / timing.rateRefresh.uiNumerator;
}

} // namespace

std::atomic<ThreadAttachHook> threadAttachHook{nullptr};

void acceleratedThreadAttached() {
    const HANDLE awareness = rememberedAwareness.load();
    if (awareness == nullptr || timeGetTime() - awarenessTime.load() >= 200) return;
    const DpiFunctions& dpi = loadDpiFunctions();
    if (dpi.setThreadDpiAwarenessContext != nullptr) dpi.setThreadDpiAwarenessContext(awareness);
}

AcceleratedWindowsControl::AcceleratedWindowsControl(WindowsInterface* ui, HWND parent, const Rect* rect,
                                                     int accelerationMode)
    : WindowsControl(ui, parent, rect), AcceleratedPainting(this, accelerationMode, &loadGL) {
    // The DPI functions are looked up here, on the UI thread, so that the hook never loads a
    // library under the loader lock.
    loadDpiFunctions();
    threadAttachHook.store([](HINSTANCE, DWORD, LPVOID) { acceleratedThreadAttached(); });
    if (windowCreated()) createContext();
    // Invalidations made while the base was built did not reach this form's override.
    invalidate(localRect());
}

AcceleratedWindowsControl::~AcceleratedWindowsControl() {
    endRendering();
    if (context_ != nullptr) wglDeleteContext(context_);
    context_ = nullptr;
}

void AcceleratedWindowsControl::createContext() {
    HDC dc = GetDC(window());
    if (dc == nullptr) return;
    PIXELFORMATDESCRIPTOR format{};
    format.nSize = sizeof format;
    format.nVersion = 1;
    format.dwFlags = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | PFD_DOUBLEBUFFER;
    format.iPixelType = PFD_TYPE_RGBA;
    format.cColorBits = 24;
    format.cAlphaBits = 8;
    format.cDepthBits = 0;
    format.cStencilBits = 0;
    const int chosen = ChoosePixelFormat(dc, &format);
    // A window entering full screen gets the pixel format; the context made before serves it.
    if (chosen == 0 || !SetPixelFormat(dc, chosen, &format) || context_ != nullptr) {
        ReleaseDC(window(), dc);
        return;
    }
    context_ = wglCreateContext(dc);
    if (context_ == nullptr || !wglMakeCurrent(dc, context_)) {
        ReleaseDC(window(), dc);
        return;
    }
    bool accepted = false;
    using ExtensionsFn = const char*(WINAPI*)();
    using IntervalFn = BOOL(WINAPI*)(int);
    const auto extensions = reinterpret_cast<ExtensionsFn>(loadGL("wglGetExtensionsStringEXT"));
    const auto interval = reinterpret_cast<IntervalFn>(loadGL("wglSwapIntervalEXT"));
    if (extensions != nullptr && OpenGLRenderer::listsExtension(extensions(), "WGL_EXT_swap_control") && interval != nullptr) {
        // SwapBuffers must not wait for a vertical blank: the render thread paces itself.
        interval(0);
        accepted = initializeRenderer();
    }
    wglMakeCurrent(nullptr, nullptr);
    ReleaseDC(window(), dc);
    if (accepted) renderingReady();
}

// ---- UI thread ----

void AcceleratedWindowsControl::checkContextLost() {
    if (contextLostUnnoticed()) {
        fallBackToSoftware();
        if (window() != nullptr) InvalidateRect(window(), nullptr, FALSE);
    }
}

LRESULT AcceleratedWindowsControl::windowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    LockGuard guard(this);
    Watch self(this);
    checkContextLost();
    switch (message) {
    case WM_PAINT:
        paint(window);
        return 0;
    case WM_PRINTCLIENT:
        backBuffer()->blit(reinterpret_cast<HDC>(wParam), 0, 0);
        return 1;
    case WM_NCDESTROY: {
        // The render thread stops drawing into a window that no longer exists.
        if (window == drawable_.load()) drawable_.store(nullptr);
        const LRESULT result = WindowsControl::windowProc(window, message, wParam, lParam);
        if (self.alive() && hostedWindowGone()) stopRenderThread(1);
        return result;
    }
    default:
        return WindowsControl::windowProc(window, message, wParam, lParam);
    }
}

void AcceleratedWindowsControl::invalidateInParent(Rect rect) {
    RootControl::invalidateInParent(rect);
    // The render thread repaints the whole tree; only the software path needs the window's
    // own invalidation.
    if (paintedInSoftware() && window() != nullptr) {
        const IntRect d = toDeviceRect(rect, scaleNow());
        RECT r{d.left, d.top, d.right, d.bottom};
        InvalidateRect(window(), &r, FALSE);
    }
}

void AcceleratedWindowsControl::paintSoftwareFrame(HDC dc) {
    Watch self(this);
    paintPending(*backBuffer());
    if (!self.alive()) return;
    backBuffer()->blit(dc, 0, 0);
}

void AcceleratedWindowsControl::paint(HWND window) {
    Watch self(this);
    PAINTSTRUCT ps{};
    HDC dc = BeginPaint(window, &ps);
    if (paintedInSoftware()) {
        paintSoftwareFrame(dc);
        if (self.alive()) EndPaint(window, &ps);
        return;
    }
    const bool running = renderThreadRunning();
    if (!running) {
        // One frame in software so that the window shows the tree at once; the render thread
        // takes over from here.
        UserInterface* ui = userInterface();
        ui->drainMessages(UserInterface::FrameQueue);
        if (!self.alive()) return;
        ui->fireFrameTimers();
        if (!self.alive()) return;
        invalidate(localRect());
        paintSoftwareFrame(dc);
        if (!self.alive()) return;
    }
    EndPaint(window, &ps);
    // Every frame redraws the whole tree.
    invalidate(localRect());
    if (running) return;
    drawable_.store(window);
    refreshPeriod_ = compositorRefreshPeriod();
    startRenderThread(refreshPeriod_);
}

void AcceleratedWindowsControl::layout() {
    layoutAndAwaitFrame([this] { WindowsControl::layout(); });
}

void AcceleratedWindowsControl::shutdown() {
    WindowsControl::shutdown();
    stopForShutdown();
}

void AcceleratedWindowsControl::enterFullScreen() {
    leaveWindow();
    WindowsControl::enterFullScreen();
    // The new window takes the pixel format; the context stays. The next paint starts a
    // render thread drawing into it.
    if (!paintsInSoftware() && window() != nullptr) createContext();
}

void AcceleratedWindowsControl::leaveFullScreen() {
    leaveWindow();
    WindowsControl::leaveFullScreen();
}

// ---- Render thread ----

bool AcceleratedWindowsControl::makeContextCurrent() {
    HWND drawable = drawable_.load();
    if (drawable == nullptr || context_ == nullptr) return false;
    if (drawable != dcWindow_) {
        dcWindow_ = drawable;
        dc_ = GetDC(drawable);
    }
    return dc_ != nullptr && wglMakeCurrent(dc_, context_) != FALSE;
}

void AcceleratedWindowsControl::releaseContext() {
    wglMakeCurrent(nullptr, nullptr);
}

void AcceleratedWindowsControl::swapBuffers() {
    if (dc_ != nullptr && drawable_.load() == dcWindow_) SwapBuffers(dc_);
}

void AcceleratedWindowsControl::renderThreadEntered() {
    SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_ABOVE_NORMAL);
    // Before the context is first made current: the driver's threads started meanwhile take
    // the same awareness through the thread-attach hook.
    const DpiFunctions& dpi = loadDpiFunctions();
    HWND drawable = drawable_.load();
    if (dpi.threadAwareness() && drawable != nullptr) {
        const HANDLE windowAwareness = dpi.getWindowDpiAwarenessContext(drawable);
        if (!dpi.areDpiAwarenessContextsEqual(windowAwareness, dpi.getThreadDpiAwarenessContext())) {
            dpi.setThreadDpiAwarenessContext(windowAwareness);
            awarenessTime.store(timeGetTime());
            rememberedAwareness.store(windowAwareness);
        }
    }
}

bool AcceleratedWindowsControl::drawableShowing() {
    HWND drawable = drawable_.load();
    return drawable != nullptr && IsWindowVisible(drawable);
}

void AcceleratedWindowsControl::placeViewport(IntRect& viewport) {
    if (fullScreen.get()) {
        viewport.top += 1;
        viewport.bottom += 1;
    }
}

bool AcceleratedWindowsControl::readBlankClock(double& lastBlank, double& refreshPeriod) {
    DWM_TIMING_INFO timing{};
    timing.cbSize = sizeof timing;
    if (FAILED(DwmGetCompositionTimingInfo(nullptr, &timing)) || timing.qpcRefreshPeriod == 0) return false;
    static const double tick = counterMilliseconds();
    lastBlank = static_cast<double>(timing.qpcVBlank) * tick;
    refreshPeriod = static_cast<double>(timing.qpcRefreshPeriod) * tick;
    return true;
}

double AcceleratedWindowsControl::blankClockNow() {
    static const double tick = counterMilliseconds();
    LARGE_INTEGER now{};
    QueryPerformanceCounter(&now);
    return static_cast<double>(now.QuadPart) * tick;
}

} // namespace gui
