// The accelerated editor window (WGL on a render thread) in a host stand-in's window under
// wine: its frames against the software device's, frame timers fired by the render thread,
// the fall back to software when OpenGL is refused or the context is lost, and a host window
// destroyed while the render thread runs. Frames are written as PNG files into TORVEX_TEST_TMP.

#include <windows.h>

#include <gtest/gtest.h>

#include <GL/gl.h>
#include <GL/glext.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "WindowsTestSupport.h"
#include "gui/Timer.h"
#include "gui/windows/AcceleratedWindowsControl.h"
#include "gui/windows/WindowsInterface.h"
#include "gui/windows/WindowsWindow.h"

namespace {

using gui::Color;
using gui::Rect;
using wintest::Frame;

// A control whose context stops being current on request, as after a lost device.
class FailingContext : public gui::AcceleratedWindowsControl {
public:
    using AcceleratedWindowsControl::AcceleratedWindowsControl;
    std::atomic<bool> fail{false};

protected:
    bool makeContextCurrent() override { return !fail.load() && AcceleratedWindowsControl::makeContextCurrent(); }
};

// A control that reads every frame back from OpenGL's back buffer before it is swapped:
// what the render thread drew, whatever the system then does with the window's pixels.
class ReadingBack : public gui::AcceleratedWindowsControl {
public:
    using AcceleratedWindowsControl::AcceleratedWindowsControl;

    Frame lastFrame() {
        std::lock_guard<std::mutex> lock(mutex_);
        return frame_;
    }

protected:
    void swapBuffers() override {
        const gui::IntRect v = renderer()->viewport();
        Frame frame;
        frame.width = v.width();
        frame.height = v.height();
        frame.pixels.resize(static_cast<std::size_t>(frame.width) * frame.height);
        std::vector<std::uint32_t> rows(frame.pixels.size());
        glReadBuffer(GL_BACK);
        glPixelStorei(GL_PACK_ALIGNMENT, 4);
        glReadPixels(0, 0, frame.width, frame.height, GL_BGRA, GL_UNSIGNED_BYTE, rows.data());
        // OpenGL's rows run bottom-up.
        for (int y = 0; y < frame.height; ++y) {
            for (int x = 0; x < frame.width; ++x) {
                frame.pixels[static_cast<std::size_t>(y) * frame.width + x] =
                    rows[static_cast<std::size_t>(frame.height - 1 - y) * frame.width + x] & 0xFFFFFF;
            }
        }
        {
            std::lock_guard<std::mutex> lock(mutex_);
            frame_ = std::move(frame);
        }
        AcceleratedWindowsControl::swapBuffers();
    }

private:
    std::mutex mutex_;
    Frame frame_;
};

// A control that notes the DPI awareness its render thread has when it first makes its
// context current and when it draws, and the priority it draws at.
class NotingRenderThread : public gui::AcceleratedWindowsControl {
public:
    using AcceleratedWindowsControl::AcceleratedWindowsControl;
    std::atomic<HANDLE> firstContextAwareness{nullptr};
    std::atomic<HANDLE> renderAwareness{nullptr};
    std::atomic<int> renderPriority{THREAD_PRIORITY_ERROR_RETURN};

protected:
    bool makeContextCurrent() override {
        if (firstContextAwareness.load() == nullptr)
            firstContextAwareness.store(gui::loadDpiFunctions().getThreadDpiAwarenessContext());
        return AcceleratedWindowsControl::makeContextCurrent();
    }
    bool renderFrame() override {
        renderAwareness.store(gui::loadDpiFunctions().getThreadDpiAwarenessContext());
        renderPriority.store(GetThreadPriority(GetCurrentThread()));
        return AcceleratedWindowsControl::renderFrame();
    }
};

struct AcceleratedWindowsTest : ::testing::Test {
    std::unique_ptr<wintest::Host> host;
    std::unique_ptr<gui::WindowsInterface> ui;

    void SetUp() override { host = std::make_unique<wintest::Host>(); }
    void TearDown() override {
        if (ui != nullptr && ui->rootControl() != nullptr) {
            gui::RootControl::LockGuard lock(ui->rootControl());
            ui->rootControl()->shutdown();
        }
        ui.reset();
        host.reset();
        wintest::pump(10);
    }

    void open(int mode = 1, float hostScale = 1.0f) {
        gui::WindowsInterface::Setup setup;
        setup.hostWindow = host->window;
        setup.rect = Rect(10, 20, 310, 220);
        setup.hostScale = hostScale;
        setup.accelerationMode = mode;
        ui = std::make_unique<gui::WindowsInterface>(setup);
        ASSERT_TRUE(ui->isValid());
        gui::RootControl::LockGuard lock(ui->rootControl());
        ui->rootControl()->setBounds(10, 20, 300, 200);
    }
    gui::AcceleratedWindowsControl* accelerated() {
        return dynamic_cast<gui::AcceleratedWindowsControl*>(ui->windowControl());
    }
    // A second accelerated window, of class C, in the host's window beside the interface's.
    template <class C>
    std::unique_ptr<C> windowBeside() {
        const Rect rect(320, 20, 480, 120);
        auto control = std::make_unique<C>(ui.get(), host->window, &rect, 1);
        if (control->glReady()) {
            gui::RootControl::LockGuard lock(control.get());
            control->setBounds(320, 20, 160, 100);
        }
        return control;
    }
};

class AcceleratedFrameAtScale : public AcceleratedWindowsTest, public ::testing::WithParamInterface<float> {};

// The frame the render thread drew against the software device's frame of the same tree;
// the half-transparent block differs by rounding alone.
TEST_P(AcceleratedFrameAtScale, RenderThreadDrawsTheSoftwareDevicesFrame) {
    const float scale = GetParam();
    open(0, scale);
    const Rect rect(10, 240, 310, 440);
    auto control = std::make_unique<ReadingBack>(ui.get(), host->window, &rect, 1);
    ASSERT_TRUE(control->glReady()) << "wine's WGL over Mesa is usable under Xvfb";
    {
        gui::RootControl::LockGuard lock(control.get());
        control->setBounds(10, 240, 300, 200);
    }
    // The first paint shows a software frame; the tree is built once the render thread has
    // drawn, so that the frame compared can only come from OpenGL.
    ASSERT_TRUE(wintest::pumpUntil([&] { return control->framesSwapped() > 0; }));
    {
        gui::RootControl::LockGuard lock(control.get());
        wintest::buildTree(*ui, control.get());
    }
    const auto software = wintest::softwareRender(*ui, control.get());
    const int w = static_cast<int>(300 * scale);
    Frame frame;
    wintest::pumpUntil([&] {
        frame = control->lastFrame();
        return frame.width == w && frame.at(static_cast<int>(30 * scale), static_cast<int>(40 * scale)) == 0xC82828u;
    });
    wintest::writePng(frame, "windows-wgl-scale" + std::to_string(static_cast<int>(scale)));
    ASSERT_EQ(frame.width, w);
    EXPECT_EQ(wintest::differingPixels(frame, *software, 2), 0);
    EXPECT_EQ(frame.at(static_cast<int>(5 * scale), static_cast<int>(5 * scale)), 0xC0C0C0u);
    EXPECT_TRUE(control->renderThreadRunning());
    EXPECT_FALSE(control->paintsInSoftware());
    gui::RootControl::LockGuard lock(control.get());
    control->shutdown();
}

INSTANTIATE_TEST_SUITE_P(Scales, AcceleratedFrameAtScale, ::testing::Values(1.0f, 2.0f));

TEST_F(AcceleratedWindowsTest, FrameTimersFireOnTheRenderThread) {
    open();
    gui::AcceleratedWindowsControl* control = accelerated();
    ASSERT_NE(control, nullptr);
    std::unique_ptr<gui::Timer> timer(ui->createTimer());
    std::atomic<int> ticks{0};
    std::atomic<bool> offUIThread{false};
    const DWORD uiThread = GetCurrentThreadId();
    timer->firedEvent.setHandlerFunc([&](void*) {
        ticks.fetch_add(1);
        if (GetCurrentThreadId() != uiThread) offUIThread = true;
    });
    timer->frameSynced = true;
    timer->interval = 5;
    timer->start();
    EXPECT_TRUE(wintest::pumpUntil([&] { return ticks.load() > 3; }));
    EXPECT_TRUE(offUIThread.load());
    EXPECT_EQ(static_cast<gui::WindowsTimer*>(timer.get())->number, 0) << "no platform timer";
}

TEST_F(AcceleratedWindowsTest, ModeZeroPaintsInSoftwareEvenWhenOpenGLWorks) {
    open(0);
    EXPECT_EQ(accelerated(), nullptr);
    EXPECT_NE(dynamic_cast<gui::NativeWindowsControl*>(ui->windowControl()), nullptr);
    EXPECT_FALSE(ui->frameSyncAvailable.get());
}

TEST_F(AcceleratedWindowsTest, PacingFollowsTheModeWhenTheCompositorTellsNoTiming) {
    open(2);
    gui::AcceleratedWindowsControl* control = accelerated();
    ASSERT_NE(control, nullptr);
    ASSERT_TRUE(wintest::pumpUntil([&] { return control->renderThreadRunning(); }));
    const gui::FramePacing* pacing = control->pacing();
    ASSERT_NE(pacing, nullptr);
    if (control->refreshPeriod() > 0.0) {
        EXPECT_DOUBLE_EQ(pacing->period, control->refreshPeriod());
    } else {
        EXPECT_NEAR(pacing->period, 33.333336, 1e-6);
        EXPECT_EQ(pacing->skip, 0);
    }
}

// A window made by a thread of another DPI awareness than the process's: the render thread
// draws with the window's awareness, and a thread started right after it switched (as the
// OpenGL driver's would be, through the library's entry point) takes it too.
TEST_F(AcceleratedWindowsTest, RenderThreadTakesTheWindowsDpiAwarenessAndHandsItOn) {
    const gui::DpiFunctions& dpi = gui::loadDpiFunctions();
    ASSERT_TRUE(dpi.threadAwareness());
    // Of unaware (-1) and per-monitor aware (-3), the one this thread does not run with.
    const HANDLE unaware = reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(-1));
    const HANDLE perMonitor = reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(-3));
    const HANDLE own = dpi.getThreadDpiAwarenessContext();
    const HANDLE other = dpi.areDpiAwarenessContextsEqual(own, unaware) ? perMonitor : unaware;
    const HANDLE before = dpi.setThreadDpiAwarenessContext(other);
    ASSERT_NE(before, nullptr);
    // A child window takes its parent's awareness: the host's window is made anew.
    host = std::make_unique<wintest::Host>();
    open(0);
    const DWORD opened = timeGetTime();
    const Rect rect(320, 20, 480, 120);
    auto control = std::make_unique<NotingRenderThread>(ui.get(), host->window, &rect, 1);
    dpi.setThreadDpiAwarenessContext(before);
    ASSERT_TRUE(control->glReady());
    ASSERT_NE(gui::threadAttachHook.load(), nullptr) << "installed by the accelerated window";
    {
        gui::RootControl::LockGuard lock(control.get());
        control->setBounds(320, 20, 160, 100);
    }
    ASSERT_TRUE(wintest::pumpUntil([&] { return control->renderAwareness.load() != nullptr; }));
    const HANDLE windowAwareness = dpi.getWindowDpiAwarenessContext(control->window());
    EXPECT_TRUE(dpi.areDpiAwarenessContextsEqual(windowAwareness, other));
    EXPECT_TRUE(dpi.areDpiAwarenessContextsEqual(control->renderAwareness.load(), windowAwareness));
    // Already when the driver first sees the context on the render thread.
    EXPECT_TRUE(dpi.areDpiAwarenessContextsEqual(control->firstContextAwareness.load(), windowAwareness));
    HANDLE started = nullptr;
    DWORD startedAt = 0;
    std::thread([&] {
        startedAt = timeGetTime();
        gui::threadAttachHook.load()(nullptr, DLL_THREAD_ATTACH, nullptr);
        started = dpi.getThreadDpiAwarenessContext();
    }).join();
    // The switch came after `opened`; only a thread within 200 ms of it is sure to take it.
    if (startedAt - opened < 200) {
        EXPECT_TRUE(dpi.areDpiAwarenessContextsEqual(started, windowAwareness));
    }
    gui::RootControl::LockGuard lock(control.get());
    control->shutdown();
}

// The render thread draws ahead of the threads of normal priority (the host's own among them).
TEST_F(AcceleratedWindowsTest, RenderThreadRunsAboveNormalPriority) {
    open(0);
    auto control = windowBeside<NotingRenderThread>();
    ASSERT_TRUE(control->glReady());
    ASSERT_TRUE(wintest::pumpUntil([&] { return control->renderPriority.load() != THREAD_PRIORITY_ERROR_RETURN; }));
    EXPECT_EQ(control->renderPriority.load(), THREAD_PRIORITY_ABOVE_NORMAL);
    EXPECT_EQ(GetThreadPriority(GetCurrentThread()), THREAD_PRIORITY_NORMAL) << "the UI thread's stays";
    gui::RootControl::LockGuard lock(control.get());
    control->shutdown();
}

// A context lost while the editor runs: the window goes on in software and the frame timers
// move to platform timers.
TEST_F(AcceleratedWindowsTest, LostContextGoesOnInSoftware) {
    open(0);
    auto control = windowBeside<FailingContext>();
    ASSERT_TRUE(control->glReady());
    auto* block = new wintest::Swatch(ui.get(), Color(255, 128, 0));
    block->frame = Rect(0, 0, 160, 100);
    block->setParent(control.get());
    ui->frameSyncAvailable = true;
    std::unique_ptr<gui::Timer> timer(new gui::WindowsTimer(ui.get(), control.get()));
    std::atomic<int> ticks{0};
    timer->firedEvent.setHandlerFunc([&](void*) { ticks.fetch_add(1); });
    timer->frameSynced = true;
    timer->interval = 5;
    timer->start();
    ASSERT_TRUE(wintest::pumpUntil([&] { return control->framesSwapped() > 0 && ticks.load() > 2; }));
    control->fail = true;
    EXPECT_TRUE(wintest::pumpUntil([&] { return control->paintsInSoftware(); })) << "noticed without a resize";
    EXPECT_FALSE(control->renderThreadRunning());
    EXPECT_FALSE(ui->frameSyncAvailable.get());
    const int fired = ticks.load();
    EXPECT_TRUE(wintest::pumpUntil([&] { return ticks.load() > fired + 2; })) << "fired by a platform timer";
    // New frames are painted into the back buffer that WM_PAINT copies into the window. (Under
    // wine a window that once had an OpenGL pixel format shows its OpenGL surface, not what
    // GDI copies into it, so the window's pixels cannot be read back here.)
    for (const Color next : {Color(30, 90, 240), Color(10, 200, 60)}) {
        {
            gui::RootControl::LockGuard lock(control.get());
            block->color = next;
            block->invalidate(block->localRect());
        }
        const std::uint32_t expected = (static_cast<std::uint32_t>(next.red) << 16) | (next.green << 8) | next.blue;
        EXPECT_TRUE(wintest::pumpUntil([&] {
            return control->pendingRegion().isEmpty() && (control->backBuffer()->pixelAt(80, 50) & 0xFFFFFF) == expected;
        })) << std::hex << control->backBuffer()->pixelAt(80, 50) << " instead of " << expected;
    }
    timer.reset();
    {
        gui::RootControl::LockGuard lock(control.get());
        control->shutdown();
    }
    control.reset();
}

TEST_F(AcceleratedWindowsTest, HostWindowDestroyedWhileTheRenderThreadRuns) {
    open();
    gui::AcceleratedWindowsControl* control = accelerated();
    ASSERT_NE(control, nullptr);
    {
        gui::RootControl::LockGuard lock(control);
        wintest::buildTree(*ui, control);
    }
    ASSERT_TRUE(wintest::pumpUntil([&] { return control->framesSwapped() > 0; }));
    DestroyWindow(host->window);
    host->window = nullptr;
    wintest::pump(30);
    EXPECT_TRUE(control->hostedWindowGone());
    EXPECT_FALSE(control->renderThreadRunning());
    {
        gui::RootControl::LockGuard lock(control);
        control->invalidate(control->localRect());
    }
    wintest::pump(30);
    ui.reset();
    EXPECT_EQ(gui::uiWindowCount(), 0);
}

} // namespace
