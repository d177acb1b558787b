// Frame pacing, the events the render thread waits on, and the render thread's life with a
// client double: stop codes, a context that cannot be made current, bounded stops.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <mutex>
#include <thread>
#include <vector>

#include "gui/FramePacing.h"
#include "gui/RenderThread.h"

namespace {

using gui::FramePacing;
using gui::ManualResetEvent;
using gui::RenderThread;

TEST(FramePacing, SkipsRefreshesSoThatFramesComeNoFasterThanTheModeAsks) {
    struct Case {
        int mode;
        double refresh;
        int skip;
        double period;
        double margin;
        double minimumSleep;
    };
    const double hz60 = 1000.0 / 60.0, hz144 = 1000.0 / 144.0;
    const Case cases[] = {
        {1, hz60, 0, hz60, 6, 5},      // every refresh
        {2, hz60, 1, hz60, 6, 5},      // every second refresh
        {3, hz60, 2, hz60, 6, 5},      // 50 ms <= 3.5 refreshes
        {1, hz144, 1, hz144, 0, 1},    // every second refresh of a fast display
        {0x11, hz144, 1, hz144, 0, 1}, // the vendor bit does not count
        {1, 0, 0, 16.666668, 6, 5},    // no blank clock: the nominal period
        {2, 0, 0, 33.333336, 6, 5},    {3, 0, 0, 50.0, 6, 5},
        {7, 0, 0, 16.666668, 6, 5}, // unknown modes pace like mode 1
    };
    for (const Case& c : cases) {
        const FramePacing p = gui::framePacing(c.mode, c.refresh);
        EXPECT_EQ(p.skip, c.skip) << "mode " << c.mode << " refresh " << c.refresh;
        EXPECT_NEAR(p.period, c.period, 1e-4) << "mode " << c.mode << " refresh " << c.refresh;
        EXPECT_EQ(p.margin, c.margin) << "mode " << c.mode << " refresh " << c.refresh;
        EXPECT_EQ(p.minimumSleep, c.minimumSleep) << "mode " << c.mode << " refresh " << c.refresh;
    }
    EXPECT_LE(gui::framePacing(1, 1e-9).skip, 60) << "an absurd refresh rate is held";
}

TEST(ManualResetEvent, StaysSetUntilResetAndTimesOut) {
    ManualResetEvent e;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(e.wait(20));
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(19));
    e.set();
    EXPECT_TRUE(e.wait(0));
    EXPECT_TRUE(e.wait(-1));
    e.reset();
    EXPECT_FALSE(e.isSet());
    EXPECT_FALSE(e.wait(0));
}

TEST(ManualResetEvent, ThreadedSetWakesEveryWaiter) {
    ManualResetEvent e;
    std::atomic<int> woken{0};
    std::thread a([&] { woken += e.wait(5000) ? 1 : 0; });
    std::thread b([&] { woken += e.wait(-1) ? 1 : 0; });
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    e.set();
    a.join();
    b.join();
    EXPECT_EQ(woken.load(), 2);
}

// A client whose context and frames the test controls.
class FakeClient : public RenderThread::Client {
public:
    std::atomic<bool> canMakeCurrent{true};
    std::atomic<int> frames{0};
    std::atomic<int> deletions{0};
    std::atomic<int> current{0}; // contexts made current and not released
    std::atomic<bool> deletedOnOtherThread{false};
    std::atomic<bool> deletedWithContext{false};
    std::thread::id uiThread = std::this_thread::get_id();
    ManualResetEvent* block = nullptr; // renderFrame waits on it when set
    ManualResetEvent inFrame;
    RenderThread* thread = nullptr;
    std::mutex treeLock;

    bool makeContextCurrent() override {
        if (!canMakeCurrent) return false;
        ++current;
        return true;
    }
    void releaseContext() override { --current; }
    void swapBuffers() override {}
    bool renderFrame() override {
        inFrame.set();
        if (block != nullptr) block->wait(-1);
        std::lock_guard<std::mutex> guard(treeLock);
        ++frames;
        thread->frameDoneEvent().set();
        return true;
    }
    void deleteTextures() override {
        ++deletions;
        deletedOnOtherThread = std::this_thread::get_id() != uiThread;
        deletedWithContext = current.load() == 1;
    }
};

TEST(RenderThread, ThreadedStopCodeTwoDeletesTheTexturesOnTheRenderThread) {
    FakeClient client;
    RenderThread thread(&client);
    client.thread = &thread;
    thread.start(gui::framePacing(1, 0));
    ASSERT_TRUE(thread.frameDoneEvent().wait(5000));
    ASSERT_TRUE(thread.stop(1, 5000));
    EXPECT_EQ(client.deletions.load(), 0) << "stop code 1 keeps the textures";
    EXPECT_FALSE(thread.running());

    // Restarted (as after a full-screen switch), then stopped for good.
    thread.frameDoneEvent().reset();
    thread.start(gui::framePacing(1, 0));
    ASSERT_TRUE(thread.frameDoneEvent().wait(5000));
    ASSERT_TRUE(thread.stop(2, 5000));
    EXPECT_EQ(client.deletions.load(), 1);
    EXPECT_TRUE(client.deletedOnOtherThread.load());
    EXPECT_TRUE(client.deletedWithContext.load());
    EXPECT_EQ(client.current.load(), 0) << "no context is left current";
    EXPECT_EQ(thread.stopCode(), 0);
}

TEST(RenderThread, ThreadedContextThatCannotBeMadeCurrentCountsAsLost) {
    FakeClient client;
    client.canMakeCurrent = false;
    RenderThread thread(&client);
    client.thread = &thread;
    thread.start(gui::framePacing(3, 0));
    // Whoever waits for a frame is told within a few passes (50 ms each) instead of hanging.
    ASSERT_TRUE(thread.frameDoneEvent().wait(5000));
    EXPECT_TRUE(thread.contextLost());
    EXPECT_EQ(client.frames.load(), 0);
    EXPECT_TRUE(thread.stop(2, 5000));
    EXPECT_EQ(client.deletions.load(), 0) << "nothing to delete without a context";
}

TEST(RenderThread, ThreadedStopGivesUpAfterItsBoundWhileAFrameHangs) {
    FakeClient client;
    ManualResetEvent release;
    client.block = &release;
    RenderThread thread(&client);
    client.thread = &thread;
    thread.start(gui::framePacing(1, 0));
    ASSERT_TRUE(client.inFrame.wait(5000));
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(thread.stop(1, 50));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    EXPECT_TRUE(thread.running());
    release.set();
    EXPECT_TRUE(thread.stop(1, 5000)) << "the thread ends at its next pass";
    EXPECT_FALSE(thread.running());
}

TEST(RenderThread, ThreadedWakeEventCutsTheSleepShort) {
    FakeClient client;
    RenderThread thread(&client);
    client.thread = &thread;
    // Mode 3 sleeps about 50 ms between passes; a set wake event makes passes follow at once.
    thread.start(gui::framePacing(3, 0));
    ASSERT_TRUE(thread.frameDoneEvent().wait(5000));
    const int before = client.frames.load();
    thread.wakeEvent().set();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    thread.wakeEvent().reset();
    EXPECT_GT(client.frames.load() - before, 4);
    EXPECT_TRUE(thread.stop(1, 5000));
}

// A client with a 60 Hz blank clock whose time moves only when it is read (0.5 ms a read),
// so that where the thread places its swaps does not depend on how the machine schedules it.
class BlankClockClient : public FakeClient {
public:
    static constexpr double kRefresh = 1000.0 / 60.0;
    std::atomic<double> clock{1002.0}; // 2 ms after a blank
    std::mutex swapsLock;
    std::vector<double> swapPhases; // ms after the last blank, at each swap

    bool readBlankClock(double& lastBlank, double& refreshPeriod) override {
        lastBlank = std::floor(clock.load() / kRefresh) * kRefresh;
        refreshPeriod = kRefresh;
        return true;
    }
    double blankClockNow() override { return clock.fetch_add(0.5) + 0.5; }
    void swapBuffers() override {
        const double now = clock.load();
        std::lock_guard<std::mutex> guard(swapsLock);
        swapPhases.push_back(now - std::floor(now / kRefresh) * kRefresh);
    }
};

TEST(RenderThread, ThreadedSwapsComeTheMarginAfterAVerticalBlank) {
    BlankClockClient client;
    RenderThread thread(&client);
    client.thread = &thread;
    const FramePacing pacing = gui::framePacing(1, BlankClockClient::kRefresh);
    ASSERT_TRUE(pacing.blankAligned);
    thread.start(pacing);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (;;) {
        {
            std::lock_guard<std::mutex> guard(client.swapsLock);
            if (client.swapPhases.size() >= 4 || std::chrono::steady_clock::now() > end) break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_TRUE(thread.stop(1, 5000));
    std::lock_guard<std::mutex> guard(client.swapsLock);
    ASSERT_GE(client.swapPhases.size(), 4u);
    for (double phase : client.swapPhases) {
        // The first reading past the margin (6 ms), one clock step (0.5 ms) at most.
        EXPECT_GT(phase, pacing.margin);
        EXPECT_LE(phase, pacing.margin + 0.5);
    }
}

TEST(RenderThread, ThreadedWakeWhileWaitingForTheBlankDropsTheSwap) {
    BlankClockClient client;
    RenderThread thread(&client);
    client.thread = &thread;
    thread.wakeEvent().set();
    thread.start(gui::framePacing(1, BlankClockClient::kRefresh));
    ASSERT_TRUE(thread.frameDoneEvent().wait(5000));
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (client.frames.load() < 5 && std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_GE(client.frames.load(), 5);
    EXPECT_EQ(thread.framesSwapped(), 0) << "frames drawn while woken are not swapped";
    thread.wakeEvent().reset();
    ASSERT_TRUE(thread.stop(1, 5000));
}

} // namespace
