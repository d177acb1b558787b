/*
 * Tests UserInterface through TestInterface: posted component messages on two queues, editor queue
 * items broadcast to listeners, timers, teardown and scale changes. drainMessages delivers one
 * queue. housekeeping delivers queued items to listeners and then fires housekeepingEvent once.
 * Receiver logs each message as "name:message/parameter" and may react to it, which lets tests
 * post again or destroy the interface from inside a drain. Timers are ManualTimer objects advanced
 * by ui.clock, or fired per frame through fireFrameTimers.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "GuiTestSupport.h"

namespace {

using gui::Component;
using gui::UserInterface;
using guitest::ManualTimer;
using guitest::RecordingListener;
using guitest::TestInterface;

// Records the posted messages it handles and can react to one.
class Receiver : public Component {
public:
    Receiver(UserInterface* ui, std::string name, std::vector<std::string>* log)
        : Component(ui), name_(std::move(name)), log_(log) {}
    void handleMessage(int message, int parameter) override {
        log_->push_back(name_ + ":" + std::to_string(message) + "/" + std::to_string(parameter));
        if (onMessage) {
            // The handler is copied before the call. If the call destroys this Receiver (as when
            // the interface is deleted), the copy keeps the running callable and its captures
            // alive.
            auto action = onMessage;
            action(message);
        }
    }
    std::function<void(int)> onMessage;

private:
    std::string name_;
    std::vector<std::string>* log_;
};

TEST(UserInterfaceMessages, TwoPostsOneDrainDeliverBothInOrder) {
    for (auto list : {UserInterface::FrameQueue, UserInterface::UIQueue}) {
        TestInterface ui;
        std::vector<std::string> log;
        Receiver a(&ui, "a", &log);
        Receiver b(&ui, "b", &log);
        // No parameter is given, so it arrives as 0, as the "/0" in the log shows.
        ui.postMessage(&a, 1, list);
        ui.postMessage(&b, 2, list);
        // The other queue carries nothing of them.
        ui.drainMessages(list == UserInterface::FrameQueue ? UserInterface::UIQueue : UserInterface::FrameQueue);
        EXPECT_TRUE(log.empty());
        ui.drainMessages(list);
        EXPECT_EQ(log, (std::vector<std::string>{"a:1/0", "b:2/0"}));
        // A drain empties its queue, so a second one delivers nothing.
        ui.drainMessages(list);
        EXPECT_EQ(log.size(), 2u);
    }
}

TEST(UserInterfaceMessages, EditorMessagesReachEveryListenerFromTheLast) {
    TestInterface ui;
    RecordingListener first, second;
    std::vector<std::string> order;
    first.onMessage = [&order](std::int32_t, std::int32_t) { order.push_back("first"); };
    second.onMessage = [&order](std::int32_t, std::int32_t) { order.push_back("second"); };
    ui.addListener(&first);
    ui.addListener(&second);
    EXPECT_TRUE(ui.postQueueItem(UserInterface::UIQueue, 7, -3));
    EXPECT_TRUE(ui.postQueueItem(UserInterface::UIQueue, 8, 4));
    int housekept = 0;
    ui.housekeepingEvent.addHandlerFunc([&housekept](void*) { ++housekept; });
    ui.housekeeping();
    // Each item reaches listeners from the last added to the first, and the items arrive in the
    // order they were posted.
    EXPECT_EQ(order, (std::vector<std::string>{"second", "first", "second", "first"}));
    EXPECT_EQ(first.messages, (std::vector<std::pair<std::int32_t, std::int32_t>>{{7, -3}, {8, 4}}));
    EXPECT_EQ(housekept, 1);
}

TEST(UserInterfaceMessages, MessagesOfADestroyedComponentAreDropped) {
    TestInterface ui;
    std::vector<std::string> log;
    auto* gone = new Receiver(&ui, "gone", &log);
    Receiver stays(&ui, "stays", &log);
    ui.postMessage(gone, 1, UserInterface::UIQueue);
    ui.postMessage(&stays, 2, UserInterface::UIQueue);
    delete gone;
    ui.drainMessages(UserInterface::UIQueue);
    EXPECT_EQ(log, std::vector<std::string>{"stays:2/0"});
}

// A handler that posts again is answered in a later drain, so that a drain always ends.
TEST(UserInterfaceMessages, PostingFromAHandlerWaitsForTheNextDrain) {
    TestInterface ui;
    std::vector<std::string> log;
    Receiver echo(&ui, "echo", &log);
    echo.onMessage = [&](int message) { ui.postMessage(&echo, message + 1, UserInterface::UIQueue); };
    RecordingListener listener;
    listener.onMessage = [&](std::int32_t code, std::int32_t) { ui.postQueueItem(UserInterface::UIQueue, code + 1, 0); };
    ui.addListener(&listener);
    ui.postMessage(&echo, 0, UserInterface::UIQueue);
    ui.postQueueItem(UserInterface::UIQueue, 100, 0);
    for (int drain = 1; drain <= 3; ++drain) {
        ui.drainMessages(UserInterface::UIQueue);
        EXPECT_EQ(log.size(), static_cast<std::size_t>(drain));
        EXPECT_EQ(listener.messages.size(), static_cast<std::size_t>(drain));
    }
    EXPECT_EQ(log.back(), "echo:2/0");
    EXPECT_EQ(listener.messages.back().first, 102);
}

TEST(UserInterfaceMessages, AHandlerThatDestroysTheInterfaceStopsTheDrain) {
    struct Case {
        const char* what;
        bool fromListener;
    };
    for (const Case& c : {Case{"posted message", false}, Case{"editor message", true}}) {
        auto* ui = new TestInterface;
        std::vector<std::string> log;
        auto* killer = new Receiver(ui, "killer", &log);
        auto* after = new Receiver(ui, "after", &log);
        RecordingListener listener;
        ui->addListener(&listener);
        int later = 0;
        // The listener deletes the interface on item 1. The message to after and item 2 must never
        // arrive.
        if (c.fromListener) {
            listener.onMessage = [&](std::int32_t code, std::int32_t) {
                if (code == 1) {
                    delete ui;
                    ui = nullptr;
                } else {
                    ++later;
                }
            };
            ui->postQueueItem(UserInterface::UIQueue, 1, 0);
            ui->postMessage(after, 5, UserInterface::UIQueue);
            ui->postQueueItem(UserInterface::UIQueue, 2, 0);
        } else {
            // Here the first posted message destroys the interface, so neither after's message nor
            // item 3 may arrive.
            killer->onMessage = [&](int) {
                delete ui; // deletes the receivers too
                ui = nullptr;
            };
            ui->postMessage(killer, 1, UserInterface::UIQueue);
            ui->postMessage(after, 2, UserInterface::UIQueue);
            ui->postQueueItem(UserInterface::UIQueue, 3, 0);
        }
        // ui is nulled by the handler during the call, so the call goes through a saved copy of
        // the pointer.
        TestInterface* doomed = ui;
        doomed->housekeeping(); // ASan: nothing freed is touched afterwards
        EXPECT_EQ(ui, nullptr) << c.what;
        EXPECT_EQ(later, 0) << c.what;
        const std::vector<std::string> expected =
            c.fromListener ? std::vector<std::string>{} : std::vector<std::string>{"killer:1/0"};
        EXPECT_EQ(log, expected) << c.what;
    }
}

TEST(UserInterfaceMessages, ConcurrentPostsWhileTheUIThreadDrains) {
    TestInterface ui;
    std::vector<std::string> log;
    Receiver receiver(&ui, "r", &log);
    RecordingListener listener;
    ui.addListener(&listener);
    constexpr int kThreads = 4;
    constexpr int kEach = 500;
    std::atomic<int> started{0};
    std::vector<std::thread> posters;
    for (int t = 0; t < kThreads; ++t) {
        posters.emplace_back([&, t] {
            ++started;
            for (int i = 0; i < kEach; ++i) {
                // Even threads post to the UI queue and odd ones to the frame queue. A false
                // return means the item was not taken, so the poster yields and tries again.
                while (!ui.postQueueItem(t % 2 == 0 ? UserInterface::UIQueue : UserInterface::FrameQueue, t, i)) {
                    std::this_thread::yield();
                }
                // Every tenth item also posts a message, giving 4 * 500 / 10 = 200 in all.
                if (i % 10 == 0) ui.postMessage(&receiver, t, UserInterface::UIQueue);
            }
        });
    }
    while (started.load() < kThreads) std::this_thread::yield();
    const std::size_t expected = kThreads * kEach;
    // Housekeeping runs while posters are still going, up to a million rounds; the final call
    // after join catches what is left.
    for (int spins = 0; listener.messages.size() < expected && spins < 1000000; ++spins) {
        ui.housekeeping();
    }
    for (auto& p : posters) p.join();
    ui.housekeeping();
    // All 2000 items reach the listener, so housekeeping delivers both queues' items.
    ASSERT_EQ(listener.messages.size(), expected);
    EXPECT_EQ(log.size(), static_cast<std::size_t>(kThreads * kEach / 10));
    // Each poster's items arrive in the order it posted them.
    std::vector<int> next(kThreads, 0);
    for (const auto& [code, value] : listener.messages) {
        // Each poster sends its own index as the code and its counter as the value, so order is
        // checked per thread.
        ASSERT_EQ(value, next[code]) << "thread " << code;
        ++next[code];
    }
}

TEST(UserInterfaceHub, ModifierKeyNames) {
    TestInterface ui;
    // Names are given for single flags 1, 2 and 4. The combination 3 gets an empty name.
    EXPECT_EQ(ui.modifierKeyName(1), "Shift");
    EXPECT_EQ(ui.modifierKeyName(2), "Alt");
    EXPECT_EQ(ui.modifierKeyName(4), "Ctrl");
    EXPECT_EQ(ui.modifierKeyName(3), "");
}

TEST(UserInterfaceHub, ComponentsLeftAtDestructionAreDeleted) {
    std::vector<std::string> log;
    auto* ui = new TestInterface;
    auto* panel = new gui::Dialog(ui);
    panel->setParent(ui->root);
    auto* child = new gui::Control(ui);
    child->setParent(panel);
    // A running timer and shown help text are also left for the destructor.
    ui->createTimer()->start();
    ui->showHelpText("x");
    gui::Control::Watch childWatch(child);
    delete ui; // ASan: each component exactly once
    EXPECT_FALSE(childWatch.alive());
}

struct TimerFixture : ::testing::Test {
    TestInterface ui;
    // Timers come from the interface; this one runs on ui.clock.
    ManualTimer* timer = static_cast<ManualTimer*>(ui.createTimer());
    int fired = 0;
    void SetUp() override {
        timer->firedEvent.addHandlerFunc([this](void*) { ++fired; });
    }
};

TEST_F(TimerFixture, ChangesReapplyTheTimer) {
    timer->interval = 50;
    EXPECT_FALSE(timer->running);
    timer->start();
    ui.clock->advance(120);
    // Interval 50 and 120 ms elapsed: firings at 50 and 100.
    EXPECT_EQ(fired, 2);
    // The restart is at 120, so the next firing is at 220: not after 99 more, but after 100.
    timer->interval = 100; // restarts from now
    ui.clock->advance(99);
    EXPECT_EQ(fired, 2);
    ui.clock->advance(1);
    EXPECT_EQ(fired, 3);
    timer->stop();
    ui.clock->advance(1000);
    EXPECT_EQ(fired, 3);
    // An interval of 0 never starts the timer.
    timer->interval = 0;
    timer->start();
    EXPECT_FALSE(timer->running);
    ui.clock->advance(1000);
    EXPECT_EQ(fired, 3);
}

TEST_F(TimerFixture, FrameSyncedTimersRunPerFrameOnlyWhereFramesAreSynchronised) {
    timer->interval = 100;
    timer->frameSynced = true;
    timer->start();
    EXPECT_TRUE(timer->running); // no frame-synchronised rendering: a platform timer
    ui.frameSyncAvailable = true;
    timer->interval = 30;
    // Once frames are synchronised, a change moves the timer to the frame list. It no longer runs
    // as a platform timer.
    EXPECT_FALSE(timer->running);
    EXPECT_EQ(ui.frameTimers(), std::vector<gui::Timer*>{timer});
    // Each frame fires a frame timer once, whatever its interval.
    ui.fireFrameTimers();
    ui.fireFrameTimers();
    EXPECT_EQ(fired, 2);
    timer->stop();
    EXPECT_TRUE(ui.frameTimers().empty());
    // Deleting a frame timer must also leave the list empty.
    delete timer;
    EXPECT_TRUE(ui.frameTimers().empty());
}

TEST_F(TimerFixture, ChangesFromAnotherThreadApplyOnTheUIThread) {
    timer->interval = 10;
    std::thread other([this] { timer->start(); });
    other.join();
    // A start from another thread is deferred. It takes effect when the UI queue is drained.
    EXPECT_FALSE(timer->running);
    ui.drainMessages(UserInterface::UIQueue);
    EXPECT_TRUE(timer->running);
}

} // namespace

namespace {

TEST(UserInterfaceHub, ScaleChangesKeepTheFullScreenDeviceSizeOrLayOutAgain) {
    TestInterface ui(400, 300);
    int scaleEvents = 0;
    int layouts = 0;
    ui.scaleChangedEvent.addHandlerFunc([&scaleEvents](void*) { ++scaleEvents; });
    ui.root->layoutEvent.addHandlerFunc([&layouts](void*) { ++layouts; });
    // Full screen keeps the device size of 400 by 300 fixed, so doubling the scale halves the
    // root's size in units.
    ui.root->fullScreen = true;
    EXPECT_TRUE(ui.deviceBacking().fullScreen.get());
    ui.deviceBacking().setSystemScale(2.0f);
    EXPECT_FLOAT_EQ(ui.scale(), 2.0f);
    EXPECT_EQ(scaleEvents, 1);
    EXPECT_FLOAT_EQ(ui.root->width, 200);
    EXPECT_FLOAT_EQ(ui.root->height, 150);
    ui.root->fullScreen = false;
    EXPECT_FALSE(ui.deviceBacking().fullScreen.get());
    const int before = layouts;
    ui.deviceBacking().setSystemScale(1.0f);
    EXPECT_EQ(scaleEvents, 2);
    // In a window the root keeps 200 units across the scale change and lays out once.
    EXPECT_FLOAT_EQ(ui.root->width, 200); // in a window the size stays and the root lays out
    EXPECT_EQ(layouts, before + 1);
}

} // namespace
