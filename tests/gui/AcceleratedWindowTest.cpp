// The accelerated editor window on the tests' Xvfb server with Mesa's OpenGL (llvmpipe):
// frames drawn by the render thread reach the window and match the software frame of the
// same tree, a changed bitmap uploads only its dirty rectangle, a resize returns only after a
// frame at the new size, resizing and closing while the render thread draws keep the lock
// order (tree lock, then the adapter's lock), and every way OpenGL can fail leaves a window
// painted in software. Frames are written as PNG files into TORVEX_TEST_TMP.
#include <gtest/gtest.h>

#include <GL/glx.h>
#include <X11/Xlib.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <memory>
#include <string>

#include "DiscImage.h"
#include "X11TestSupport.h"
#include "support/AllocationCounter.h"
#include "foundation/Locks.h"
#include "gui/Control.h"
#include "gui/Gradient.h"
#include "gui/draw/Bitmap.h"
#include "gui/draw/PixelSpans.h"
#include "gui/x11/AcceleratedX11Control.h"
#include "gui/x11/X11Interface.h"

namespace {

using gui::Color;
using gui::IntRect;
using gui::Point;
using gui::Rect;

// A control that paints with a function, optionally under a lock of its own (the adapter's
// lock that editor controls take while they read plug-in data).
class Painter : public gui::Control {
public:
    Painter(gui::UserInterface* ui, gui::Control* parent, Rect frame, std::function<void(gui::Canvas&)> paint,
            ILock* lock = nullptr)
        : Control(ui), paint_(std::move(paint)), lock_(lock) {
        this->frame = frame;
        setParent(parent);
    }
    void paint(gui::Canvas& canvas) override {
        ILock::ScopedLock hold(lock_);
        paints.fetch_add(1);
        paint_(canvas);
    }
    std::atomic<int> paints{0};

private:
    std::function<void(gui::Canvas&)> paint_;
    ILock* lock_;
};

Painter* block(gui::UserInterface* ui, gui::Control* parent, Rect frame, Color colour, ILock* lock = nullptr) {
    return new Painter(
        ui, parent, frame, [frame, colour](gui::Canvas& c) { c.fillRect(Rect(0, 0, frame.width(), frame.height()), colour); },
        lock);
}

int channelDifference(std::uint32_t a, std::uint32_t b) {
    int worst = 0;
    for (int k = 0; k < 3; ++k) worst = std::max(worst, std::abs(static_cast<int>((a >> (8 * k)) & 0xFF) -
                                                                 static_cast<int>((b >> (8 * k)) & 0xFF)));
    return worst;
}

struct Difference {
    int maximum = 0;
    int x = -1;
    int y = -1;
    double mean = 0.0;
};

Difference compare(const x11test::Frame& a, const x11test::Frame& b) {
    Difference d;
    if (a.width != b.width || a.height != b.height || a.pixels.empty()) {
        d.maximum = 256;
        return d;
    }
    double sum = 0.0;
    for (int y = 0; y < a.height; ++y) {
        for (int x = 0; x < a.width; ++x) {
            const int e = channelDifference(a.at(x, y), b.at(x, y));
            sum += e;
            if (e > d.maximum) {
                d.maximum = e;
                d.x = x;
                d.y = y;
            }
        }
    }
    d.mean = sum / (static_cast<double>(a.width) * a.height);
    return d;
}

struct AcceleratedFixture : ::testing::Test {
    void SetUp() override {
        auto& server = testsupport::XvfbServer::shared();
        ASSERT_TRUE(server.running()) << server.error();
        x11test::keepOpenGLDriverLoaded(server.displayName());
        host = std::make_unique<x11test::Host>(server.displayName());
        ASSERT_NE(host->display, nullptr);
    }

    void open(int mode, float width = 200, float height = 120, float scale = 1.0f,
              testsupport::XvfbServer& server = testsupport::XvfbServer::shared()) {
        gui::X11Interface::Setup setup;
        setup.hostWindow = host->window;
        setup.rect = Rect(0, 0, width, height);
        setup.hostScale = scale;
        setup.accelerationMode = mode;
        ui = std::make_unique<gui::X11Interface>(setup, gui::X11Connection::open(server.displayName()));
        ASSERT_TRUE(ui->isValid());
        gui::RootControl::LockGuard hostCall(ui->windowControl());
        ui->windowControl()->setBounds(0, 0, width, height);
    }
    gui::AcceleratedX11Control* accelerated() const {
        return dynamic_cast<gui::AcceleratedX11Control*>(ui->windowControl());
    }
    // An accelerated control made by the test beside the interface's own root (which paints
    // in software), with frame-synchronised timers on as the interface sets them for an
    // accelerated root.
    template <class Form> std::unique_ptr<Form> accelerated(float width, float height) {
        open(0);
        ui->frameSyncAvailable = true;
        const Rect rect(0, 0, width, height);
        return std::make_unique<Form>(ui.get(), host->window, &rect, 1);
    }
    bool pump(const std::function<bool()>& done, int ms = 5000) {
        return x11test::pumpUntil([this] { ui->runFor(5); }, done, ms);
    }
    x11test::Frame grab(int width, int height) const {
        XSync(host->display, False);
        return x11test::grab(host->display, ui->windowControl()->window(), 0, 0, width, height);
    }
    // The tree painted by the software device, as the window would show it (0x00RRGGBB).
    x11test::Frame softwareFrame() {
        gui::RootControl* root = ui->windowControl();
        gui::Bitmap target(&ui->deviceBacking());
        target.setSize(root->localRect().width(), root->localRect().height());
        target.clear();
        root->invalidate(root->localRect());
        root->paintPending(target);
        x11test::Frame f;
        f.width = target.pixelWidth();
        f.height = target.pixelHeight();
        for (int i = 0; i < f.width * f.height; ++i) f.pixels.push_back(target.pixels()[i] & 0xFFFFFFu);
        return f;
    }
    void close() {
        if (ui == nullptr) return;
        ui->windowControl()->shutdown();
        ui.reset();
    }
    void TearDown() override { close(); }

    std::unique_ptr<x11test::Host> host;
    std::unique_ptr<gui::X11Interface> ui;
};

class AcceleratedFrameAtScale : public AcceleratedFixture, public ::testing::WithParamInterface<float> {};

// The window's pixels after the render thread's swap against the software device's frame of
// the same tree. Gradients differ by the software dither and by where a pixel samples them
// (half a colour step plus a level each for dither and rounding: at most 6 levels for these
// gradients); rectangles, bitmaps and alphas differ by rounding alone.
TEST_P(AcceleratedFrameAtScale, WindowShowsTheSoftwareFrame) {
    const float scale = GetParam();
    open(1, 240, 150, scale);
    gui::AcceleratedX11Control* control = accelerated();
    ASSERT_NE(control, nullptr) << "Mesa's OpenGL is usable under Xvfb";
    EXPECT_TRUE(control->glReady());
    EXPECT_TRUE(ui->frameSyncAvailable.get());
    // The first paint shows a software frame; the scene is added once the render thread
    // drew, so that what the window shows of it can only come from OpenGL.
    ASSERT_TRUE(pump([&] { return control->framesSwapped() > 0; }));
    gui::Gradient shade(Color(40, 44, 52), Color(20, 60, 90), 0.6f, Color(12, 12, 16));
    gui::Gradient hue(Color(255, 40, 40), Color(40, 255, 40), 0.5f, Color(40, 40, 255));
    gui::Bitmap disc(&ui->deviceBacking());
    x11test::Frame software;
    {
        gui::RootControl::LockGuard hostCall(control);
        disc.setSize(16, 16);
        guitest::paintDisc(disc, Color(90, 200, 255));
        new Painter(ui.get(), control, Rect(0, 0, 240, 150),
                    [&](gui::Canvas& c) { c.fillGradient(shade, Rect(0, 0, 240, 150), 3, 0, 1, 255); });
        auto* panel = new Painter(ui.get(), control, Rect(10.3f, 8.6f, 150, 110), [&](gui::Canvas& c) {
            c.fillRect(Rect(0, 0, 140, 100), Color(60, 66, 80));
            c.fillGradient(hue, Rect(6, 6, 134, 20), 1, 0, 1, 255);
            c.fillRect(Rect(50, 40, 100, 60), Color(255, 0, 128, 100));
            for (int i = 0; i < 5; ++i) c.drawBitmapAt(&disc, Point(6.0f + i * 25.5f, 70.25f), 255 - i * 40);
        });
        block(ui.get(), panel, Rect(70, 25, 130, 55), Color(20, 220, 90, 200))->alpha = 170;
        block(ui.get(), control, Rect(170, 20, 230, 140), Color(250, 250, 250));
        software = softwareFrame();
        control->invalidate(control->localRect());
    }
    const int w = gui::toDevicePixel(240, scale);
    const int h = gui::toDevicePixel(150, scale);
    ASSERT_EQ(software.width, w);
    x11test::Frame window;
    pump([&] {
        window = grab(w, h);
        const Difference d = compare(window, software);
        return d.maximum <= 6 && d.mean < 0.5;
    });
    const std::string tag = "accelerated-window-x" + std::to_string(static_cast<int>(scale));
    const std::string path = x11test::writePng(window, tag);
    x11test::writePng(software, tag + "-software");
    const Difference d = compare(window, software);
    EXPECT_LE(d.maximum, 6) << "at (" << d.x << ", " << d.y << "): window " << std::hex << window.at(d.x, d.y)
                            << ", software " << software.at(d.x, d.y) << "; see " << path;
    EXPECT_LT(d.mean, 0.5);
    EXPECT_TRUE(control->renderThreadRunning());
    EXPECT_FALSE(control->paintsInSoftware());
}

INSTANTIATE_TEST_SUITE_P(Scales, AcceleratedFrameAtScale, ::testing::Values(1.0f, 2.0f));

// A bitmap changed in one row uploads that row only: a pixel changed behind the bitmap's
// back stays invisible in the window although the whole tree is drawn every frame.
TEST_F(AcceleratedFixture, ChangedBitmapUploadsOnlyItsDirtyRectangle) {
    open(1, 60, 40);
    gui::AcceleratedX11Control* control = accelerated();
    ASSERT_NE(control, nullptr);
    ASSERT_TRUE(pump([&] { return control->framesSwapped() > 0; }));
    gui::Bitmap image(&ui->deviceBacking());
    Painter* picture = nullptr;
    {
        gui::RootControl::LockGuard hostCall(control);
        image.setSize(20, 20);
        image.canvas().clip = image.bounds();
        image.canvas().fillRect(image.bounds(), Color(255, 0, 0));
        picture = new Painter(ui.get(), control, Rect(0, 0, 20, 20),
                              [&](gui::Canvas& c) { c.drawBitmapAt(&image, Point(0, 0), 255); });
    }
    ASSERT_TRUE(pump([&] { return grab(20, 20).at(3, 3) == 0xFF0000u; }));
    {
        gui::RootControl::LockGuard hostCall(control);
        image.pixels()[3 * 20 + 3] = gui::premultiply(Color(0, 0, 255)); // not marked
        image.canvas().fillRect(Rect(0, 10, 20, 11), Color(0, 255, 0));  // marks row 10
        picture->invalidate(picture->localRect());
    }
    ASSERT_TRUE(pump([&] { return grab(20, 20).at(7, 10) == 0x00FF00u; })) << "the dirty row is uploaded";
    const x11test::Frame f = grab(20, 20);
    EXPECT_EQ(f.at(3, 3), 0xFF0000u) << "and nothing else";
    EXPECT_EQ(f.at(7, 11), 0xFF0000u);
    EXPECT_EQ(image.dirtyState(), 2);
}

// Full screen stops the render thread and starts another on the full-screen window, and
// again on the way back; the textures stay (a pixel changed behind the bitmap's back stays
// invisible: nothing was uploaded anew).
TEST_F(AcceleratedFixture, FullScreenRestartsTheRenderThreadAndKeepsTheTextures) {
    open(1, 60, 40);
    gui::AcceleratedX11Control* control = accelerated();
    ASSERT_NE(control, nullptr);
    ASSERT_TRUE(pump([&] { return control->framesSwapped() > 0; }));
    gui::Bitmap image(&ui->deviceBacking());
    {
        gui::RootControl::LockGuard hostCall(control);
        image.setSize(20, 20);
        image.canvas().clip = image.bounds();
        image.canvas().fillRect(image.bounds(), Color(255, 0, 0));
        new Painter(ui.get(), control, Rect(0, 0, 20, 20), [&](gui::Canvas& c) { c.drawBitmapAt(&image, Point(0, 0), 255); });
    }
    ASSERT_TRUE(pump([&] { return grab(20, 20).at(3, 3) == 0xFF0000u; }));
    const gui::XWindowId embedded = control->window();
    const auto* texture = static_cast<gui::OpenGLTexture*>(image.texture());
    ASSERT_NE(texture, nullptr);
    const unsigned name = texture->name();
    {
        gui::RootControl::LockGuard hostCall(control);
        image.pixels()[3 * 20 + 3] = gui::premultiply(Color(0, 0, 255)); // not marked
        control->fullScreen = true;
        EXPECT_FALSE(control->renderThreadRunning());
    }
    ASSERT_NE(control->window(), embedded);
    const long before = control->framesSwapped();
    ASSERT_TRUE(pump([&] { return control->renderThreadRunning() && control->framesSwapped() > before; }));
    {
        gui::RootControl::LockGuard hostCall(control);
        control->fullScreen = false;
    }
    ASSERT_EQ(control->window(), embedded);
    const long back = control->framesSwapped();
    ASSERT_TRUE(pump([&] { return control->renderThreadRunning() && control->framesSwapped() > back; }));
    EXPECT_TRUE(pump([&] { return grab(20, 20).at(3, 3) == 0xFF0000u; })) << std::hex << grab(20, 20).at(3, 3);
    EXPECT_EQ(image.texture(), texture);
    EXPECT_EQ(texture->name(), name);
    EXPECT_FALSE(control->paintsInSoftware());
}

// An unmapped window: the render thread goes on firing the frame timers but swaps nothing.
TEST_F(AcceleratedFixture, HiddenWindowFiresFrameTimersButSwapsNothing) {
    open(1, 60, 40);
    gui::AcceleratedX11Control* control = accelerated();
    ASSERT_NE(control, nullptr);
    ASSERT_TRUE(pump([&] { return control->framesSwapped() > 0; }));
    std::atomic<int> ticks{0};
    std::unique_ptr<gui::Timer> timer;
    {
        gui::RootControl::LockGuard hostCall(control);
        timer.reset(ui->createTimer());
        timer->firedEvent.setHandlerFunc([&](void*) { ticks.fetch_add(1); });
        timer->frameSynced = true;
        timer->interval = 1;
        timer->start();
    }
    ASSERT_TRUE(pump([&] { return ticks.load() > 2; }));
    XUnmapWindow(host->display, control->window());
    XSync(host->display, False);
    ui->runFor(100); // the unmapping reaches the window, a frame in flight ends
    const long swapped = control->framesSwapped();
    const int fired = ticks.load();
    {
        gui::RootControl::LockGuard hostCall(control);
        control->invalidate(control->localRect());
    }
    ui->runFor(150);
    EXPECT_EQ(control->framesSwapped(), swapped);
    EXPECT_GT(ticks.load(), fired);
    XMapWindow(host->display, control->window());
    XSync(host->display, False);
    EXPECT_TRUE(pump([&] { return control->framesSwapped() > swapped; })) << "drawn again once shown";
    gui::RootControl::LockGuard hostCall(control);
    timer.reset();
}

// Acceleration mode 0 (the user's setting) and a server without GLX both give the software
// root, which shows the tree without frame synchronisation.
TEST_F(AcceleratedFixture, SoftwareWhenForcedOrWhenOpenGLCannotBeSetUp) {
    testsupport::XvfbServer::Options options;
    options.extraArguments = {"-extension", "GLX"};
    testsupport::XvfbServer withoutGL(options);
    ASSERT_TRUE(withoutGL.running()) << withoutGL.error();
    struct Case {
        const char* what;
        testsupport::XvfbServer* server;
        int mode;
    };
    const Case cases[] = {
        {"mode 0", &testsupport::XvfbServer::shared(), 0},
        {"mode 0x10", &testsupport::XvfbServer::shared(), 0x10},
        {"no GLX", &withoutGL, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        close();
        host = std::make_unique<x11test::Host>(c.server->displayName());
        ASSERT_NE(host->display, nullptr);
        open(c.mode, 80, 50, 1.0f, *c.server);
        EXPECT_EQ(accelerated(), nullptr);
        EXPECT_FALSE(ui->frameSyncAvailable.get());
        {
            gui::RootControl::LockGuard hostCall(ui->windowControl());
            block(ui.get(), ui->windowControl(), Rect(0, 0, 80, 50), Color(255, 128, 0));
        }
        EXPECT_TRUE(pump([&] { return grab(80, 50).at(40, 25) == 0xFF8000u; }));
    }
    // The server without GLX goes with this test: its clients go first.
    close();
    host.reset();
}

TEST_F(AcceleratedFixture, ThreadedResizeReturnsAfterAFrameAtTheNewSize) {
    open(1);
    gui::AcceleratedX11Control* control = accelerated();
    ASSERT_NE(control, nullptr);
    ASSERT_TRUE(pump([&] { return control->framesSwapped() > 0; }));
    const struct {
        float width, height;
    } sizes[] = {{260, 150}, {120, 90}, {301, 207}};
    for (const auto& size : sizes) {
        gui::RootControl::LockGuard hostCall(control);
        control->setBounds(0, 0, size.width, size.height);
        EXPECT_EQ(control->lastViewport(),
                  IntRect(0, 0, static_cast<int>(size.width), static_cast<int>(size.height)));
    }
    EXPECT_FALSE(control->paintsInSoftware());
}

// The lock order is the tree lock, then the adapter's lock: the render thread paints (tree
// lock held) a control that takes the adapter's lock, and the UI thread, which handles host
// calls under the tree lock, takes the adapter's lock inside it too. Resizes, queued items
// and the close happen while the render thread draws.
TEST_F(AcceleratedFixture, ThreadedResizeAndCloseWhileRenderingKeepTheLockOrder) {
    open(1);
    gui::AcceleratedX11Control* control = accelerated();
    ASSERT_NE(control, nullptr);
    std::unique_ptr<CriticalSection> adapterLock(CriticalSection::create());
    Painter* painted = nullptr;
    {
        gui::RootControl::LockGuard hostCall(control);
        painted = block(ui.get(), control, Rect(0, 0, 50, 50), Color(0, 200, 0), adapterLock.get());
    }
    ASSERT_TRUE(pump([&] { return control->framesSwapped() > 0 && painted->paints.load() > 0; }));
    for (int i = 0; i < 12; ++i) {
        {
            gui::RootControl::LockGuard hostCall(control);
            ILock::ScopedLock adapter(adapterLock.get());
            painted->frame = Rect(0, 0, 40.0f + static_cast<float>(i), 50);
        }
        {
            gui::RootControl::LockGuard hostCall(control);
            control->setBounds(0, 0, 200.0f + 10.0f * static_cast<float>(i % 3), 120);
        }
        ui->postQueueItem(gui::UserInterface::FrameQueue, 1, i);
        ui->runFor(1);
    }
    EXPECT_TRUE(control->renderThreadRunning());
    EXPECT_FALSE(control->paintsInSoftware());
    EXPECT_GT(painted->paints.load(), 1);
    {
        // Invalidated while the close runs: the render thread is drawing or about to.
        gui::RootControl::LockGuard hostCall(control);
        control->invalidate(control->localRect());
        control->shutdown();
    }
    EXPECT_FALSE(control->renderThreadRunning());
    ui.reset();
}

// A context that can no longer be made current.
class FailingContext : public gui::AcceleratedX11Control {
public:
    using AcceleratedX11Control::AcceleratedX11Control;
    std::atomic<bool> fail{false};

protected:
    bool makeContextCurrent() override { return !fail.load() && AcceleratedX11Control::makeContextCurrent(); }
};

// The host's thread does not hang in a resize, and the window goes on in software; its
// frame-synchronised timers, fired by the render thread until then, move to platform timers.
TEST_F(AcceleratedFixture, ThreadedLostContextFallsBackToSoftware) {
    auto control = accelerated<FailingContext>(160, 100);
    ASSERT_TRUE(control->glReady());
    std::atomic<int> ticks{0};
    std::unique_ptr<gui::Timer> timer;
    {
        gui::RootControl::LockGuard hostCall(control.get());
        control->setBounds(0, 0, 160, 100);
        block(ui.get(), control.get(), Rect(0, 0, 160, 100), Color(255, 128, 0));
        timer.reset(ui->createTimer());
        timer->firedEvent.setHandlerFunc([&](void*) { ticks.fetch_add(1); });
        timer->frameSynced = true;
        timer->interval = 5;
        timer->start();
        control->paintWindow(); // the first paint starts the render thread
    }
    ASSERT_TRUE(control->renderThreadRunning());
    ASSERT_TRUE(pump([&] { return ticks.load() > 2; })) << "fired by the render thread";
    control->fail = true;
    {
        gui::RootControl::LockGuard hostCall(control.get());
        const auto start = std::chrono::steady_clock::now();
        control->setBounds(0, 0, 180, 110);
        EXPECT_LT(std::chrono::steady_clock::now() - start,
                  std::chrono::milliseconds(static_cast<int>(gui::AcceleratedX11Control::kFrameWaitMs) + 500));
        EXPECT_TRUE(control->paintsInSoftware());
        EXPECT_FALSE(control->renderThreadRunning());
        EXPECT_FALSE(ui->frameSyncAvailable.get());
    }
    const int fired = ticks.load();
    EXPECT_TRUE(pump([&] { return ticks.load() > fired + 2; })) << "fired by a platform timer";
    gui::RootControl::LockGuard hostCall(control.get());
    // Software paints put the tree into the window at its new size.
    control->paintWindow();
    XSync(host->display, False);
    const x11test::Frame f = x11test::grab(host->display, control->window(), 0, 0, 180, 110);
    ASSERT_EQ(f.width, 180);
    EXPECT_EQ(f.at(80, 50), 0xFF8000u);
    EXPECT_EQ(f.at(170, 105), 0xC0C0C0u) << "the root's own grey beyond the block";
    timer.reset();
    control->shutdown();
}

// A context lost while nothing resizes the window: the host's loop (events, timers, paints)
// goes on painting new frames in software.
TEST_F(AcceleratedFixture, LostContextGoesOnInSoftwareWithoutAResize) {
    auto control = accelerated<FailingContext>(160, 100);
    ASSERT_TRUE(control->glReady());
    Color colour(255, 128, 0);
    Painter* painted = nullptr;
    {
        gui::RootControl::LockGuard hostCall(control.get());
        control->setBounds(0, 0, 160, 100);
        painted = new Painter(ui.get(), control.get(), Rect(0, 0, 160, 100),
                              [&colour](gui::Canvas& c) { c.fillRect(Rect(0, 0, 160, 100), colour); });
        control->paintWindow(); // the first paint starts the render thread
    }
    ASSERT_TRUE(control->renderThreadRunning());
    ASSERT_TRUE(pump([&] { return control->framesSwapped() > 0; }));
    const auto frameOfTheLoop = [&] {
        ui->runFor(5);
        gui::RootControl::LockGuard hostCall(control.get());
        if (control->needsPaint()) control->paintWindow();
    };
    const auto shown = [&] {
        XSync(host->display, False);
        return x11test::grab(host->display, control->window(), 0, 0, 160, 100).at(80, 50);
    };
    control->fail = true;
    EXPECT_TRUE(x11test::pumpUntil(frameOfTheLoop, [&] { return control->paintsInSoftware(); }))
        << "the lost context is noticed without a resize";
    for (const Color next : {Color(30, 90, 240), Color(10, 200, 60)}) {
        {
            gui::RootControl::LockGuard hostCall(control.get());
            colour = next;
            painted->invalidate(painted->localRect());
        }
        const std::uint32_t expected = (static_cast<std::uint32_t>(next.red) << 16) | (next.green << 8) | next.blue;
        EXPECT_TRUE(x11test::pumpUntil(frameOfTheLoop, [&] { return shown() == expected; }))
            << std::hex << shown() << " instead of " << expected;
    }
    EXPECT_FALSE(control->renderThreadRunning());
    gui::RootControl::LockGuard hostCall(control.get());
    control->shutdown();
}

// Counts the heap allocations of every frame the render thread draws.
class CountingFrames : public gui::AcceleratedX11Control {
public:
    using AcceleratedX11Control::AcceleratedX11Control;
    std::atomic<int> drawn{0};
    std::atomic<long> allocationsAfterWarmUp{0};

protected:
    bool renderFrame() override {
        AllocationCounter counter;
        const bool frame = AcceleratedX11Control::renderFrame();
        // The first frames size the arrays and make the textures.
        if (frame && drawn.fetch_add(1) >= 3) allocationsAfterWarmUp.fetch_add(counter.count());
        return frame;
    }
};

// The render loop allocates nothing per frame once the arrays and textures exist: frames of
// fills, a gradient and a bitmap, each frame invalidated again by a frame timer.
TEST_F(AcceleratedFixture, SteadyFramesAllocateNothing) {
    auto control = accelerated<CountingFrames>(120, 80);
    ASSERT_TRUE(control->glReady());
    gui::Gradient shade(Color(40, 44, 52), Color(20, 60, 90), 0.6f, Color(12, 12, 16));
    gui::Bitmap disc(&ui->deviceBacking());
    std::unique_ptr<gui::Timer> timer;
    {
        gui::RootControl::LockGuard hostCall(control.get());
        control->setBounds(0, 0, 120, 80);
        disc.setSize(16, 16);
        guitest::paintDisc(disc, Color(90, 200, 255));
        auto* scene = new Painter(ui.get(), control.get(), Rect(0, 0, 120, 80), [&](gui::Canvas& c) {
            c.fillGradient(shade, Rect(0, 0, 120, 80), 3, 0, 1, 255);
            c.fillRect(Rect(10, 10, 60, 40), Color(255, 0, 128, 100));
            c.drawBitmapAt(&disc, Point(30.5f, 20.25f), 200);
        });
        timer.reset(ui->createTimer());
        timer->firedEvent.setHandlerFunc([scene](void*) { scene->invalidate(scene->localRect()); });
        timer->frameSynced = true;
        timer->interval = 1;
        timer->start();
        control->paintWindow(); // the first paint starts the render thread
    }
    ASSERT_TRUE(pump([&] { return control->drawn.load() > 12; }));
    EXPECT_EQ(control->allocationsAfterWarmUp.load(), 0);
    gui::RootControl::LockGuard hostCall(control.get());
    timer.reset();
    control->shutdown();
}

} // namespace
