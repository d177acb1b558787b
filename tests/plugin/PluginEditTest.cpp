/*
 * Tests how a plugin instance passes edits, parameter changes, queued events, MIDI and controller
 * mappings to its adapter and interface listener, both recording doubles. The fixture attaches
 * both before each test and detaches them afterwards. Changes inside begin/end update brackets are
 * held back and flushed as one sync and one notification at the outermost end. Changes from other
 * threads notify the listener at once but reach the adapter only when
 * AsyncEventQueue::dispatchPending runs on the owning thread. Further tests cover display poll
 * limits, detaching during a notification and shared controller maps.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "foundation/AsyncEventQueue.h"
#include "plugin/ControllerMapping.h"
#include "plugin/presets/PresetManager.h"
#include "tests/plugin/PluginTestDoubles.h"

namespace {

using Strings = std::vector<std::string>;
using Note = RecordingListener::Note;

class PluginEdits : public ::testing::Test {
protected:
    void SetUp() override {
        plugin.setAdapter(&adapter);
        plugin.setInterfaceListener(&listener);
        // Clears whatever attaching produced, so each test sees only its own notes.
        listener.clear();
    }
    void TearDown() override {
        plugin.setInterfaceListener(nullptr);
        plugin.setAdapter(nullptr);
    }

    RecordingAdapter adapter;
    RecordingListener listener;
    TestPlugin plugin;
};

} // namespace

TEST_F(PluginEdits, GestureReachesTheAdapterInOrder) {
    plugin.beginParameterEdit(2);
    plugin.editParameter(2, 1.5f);
    plugin.editParameter(2, 2.5f);
    plugin.endParameterEdit(2);
    EXPECT_EQ(adapter.calls(), (Strings{"begin 2", "edit 2 1.5", "edit 2 2.5", "end 2"}));
}

TEST_F(PluginEdits, SingleChangeOutsideAnUpdate) {
    plugin.getParameter(4)->setValue(3.0f, 0);
    // Outside an update, a change syncs its own index to the adapter, notifies the listener with
    // that index and marks the current preset modified.
    EXPECT_EQ(adapter.calls(), (Strings{"sync 4"}));
    EXPECT_EQ(listener.received(), (std::vector<Note>{{-1025, 4}}));
    EXPECT_TRUE(plugin.getCurrentPreset()->modified.get());

    adapter.clear();
    listener.clear();
    // A change flagged FromAdapter is not synced back to the adapter, but the listener still hears
    // it.
    plugin.getParameter(5)->setValue(3.0f, GenericPlugin::FromAdapter);
    EXPECT_TRUE(adapter.calls().empty());
    EXPECT_EQ(listener.received(), (std::vector<Note>{{-1025, 5}}));
}

TEST_F(PluginEdits, BatchesCoalesceIntoOneSyncAndOneNotification) {
    struct Case {
        const char* name;
        int flags;
        bool jump;
        bool reset;
        bool resetFirst;
        Strings adapterCalls;
    };
    // Ten changes in one bracket become one sync whose argument shows what was requested: -1 for
    // changes alone, -2 with a jump, and -3 whenever a reset was requested, in either order.
    // FromAdapter changes send no sync, and the listener gets one note with -1 either way.
    const Case cases[] = {
        {"plain", 0, false, false, false, {"sync -1"}},
        {"jump", 0, true, false, false, {"sync -2"}},
        {"reset after jump", 0, true, true, false, {"sync -3"}},
        {"jump after reset", 0, true, true, true, {"sync -3"}},
        {"from adapter", GenericPlugin::FromAdapter, true, false, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        adapter.clear();
        listener.clear();
        plugin.beginUpdate();
        for (int i = 0; i < 10; ++i) plugin.getParameter(i)->setValue(plugin.valueAt(i) + 1.0f, c.flags);
        if (c.resetFirst) plugin.resetProcessing();
        if (c.jump) plugin.jumpToParameterValues();
        if (c.reset && !c.resetFirst) plugin.resetProcessing();
        EXPECT_TRUE(adapter.calls().empty());
        EXPECT_TRUE(listener.received().empty());
        plugin.endUpdate();
        EXPECT_EQ(adapter.calls(), c.adapterCalls);
        EXPECT_EQ(listener.received(), (std::vector<Note>{{-1025, -1}}));
        EXPECT_EQ(plugin.getPendingIndex(), -1);
    }
}

TEST_F(PluginEdits, NestedUpdatesDeferToTheOutermostEnd) {
    plugin.beginUpdate();
    plugin.beginUpdate();
    plugin.getParameter(0)->setValue(4.0f, 0);
    // Only the end that closes the outermost bracket flushes.
    plugin.endUpdate();
    EXPECT_TRUE(adapter.calls().empty());
    EXPECT_TRUE(listener.received().empty());
    plugin.endUpdate();
    EXPECT_EQ(adapter.calls(), (Strings{"sync -1"}));
    EXPECT_EQ(listener.received(), (std::vector<Note>{{-1025, -1}}));
}

TEST_F(PluginEdits, AnEmptyBatchKeepsItsRequestForTheNextOne) {
    plugin.beginUpdate();
    plugin.resetProcessing();
    // A bracket holding a reset request but no changes sends nothing; the request stays pending
    // and turns the next batch's sync into -3.
    plugin.endUpdate();
    EXPECT_TRUE(adapter.calls().empty());
    EXPECT_TRUE(listener.received().empty());
    plugin.beginUpdate();
    plugin.getParameter(1)->setValue(2.0f, 0);
    plugin.endUpdate();
    EXPECT_EQ(adapter.calls(), (Strings{"sync -3"}));
}

TEST_F(PluginEdits, ThreadedChangeIsPostedToTheUiThread) {
    // The change is made on a thread other than the test's own.
    std::thread other([this] { plugin.getParameter(3)->setValue(-2.0f, 0); });
    other.join();
    // The editor heard at once; the adapter only when the UI thread pumps its queue.
    EXPECT_EQ(listener.received(), (std::vector<Note>{{-1025, 3}}));
    EXPECT_TRUE(adapter.calls().empty());
    AsyncEventQueue::dispatchPending();
    EXPECT_EQ(adapter.calls(), (Strings{"sync 3"}));
}

TEST_F(PluginEdits, AsyncEventsAreHandledOnTheUiThread) {
    AsyncEventQueue* queue = plugin.getAsyncQueue();
    ASSERT_NE(queue, nullptr);
    // Only the two known event codes act: 12 is dropped as noted, code 7 is ignored, and -2
    // survives the round trip through the unsigned payload.
    queue->post(GenericPlugin::AsyncLatencyChanged, 0);
    queue->post(GenericPlugin::AsyncSyncParameter, 12); // not below the parameter count: dropped
    queue->post(GenericPlugin::AsyncSyncParameter, static_cast<std::uint64_t>(std::int64_t{-2}));
    queue->post(7, 0);
    AsyncEventQueue::dispatchPending();
    EXPECT_EQ(adapter.calls(), (Strings{"latency", "sync -2"}));
}

TEST_F(PluginEdits, DisplayPollsAreLimitedAndServeOnlyTheAttachedListener) {
    RecordingListener stranger;
    // A listener that is not attached gets no display transfer.
    plugin.pollDisplayData(&stranger);
    EXPECT_TRUE(adapter.calls().empty());

    const auto start = std::chrono::steady_clock::now();
    plugin.pollDisplayData(&listener);
    plugin.pollDisplayData(&listener);
    const auto took = std::chrono::steady_clock::now() - start;
    // Two polls within 4 ms give one transfer; if the clock shows they were further apart, the
    // test cannot judge and is skipped.
    if (took >= std::chrono::milliseconds(4)) GTEST_SKIP() << "the two polls were too far apart to judge";
    EXPECT_EQ(adapter.calls(), (Strings{"transfer"}));

    // After a 6 ms pause the limit has passed and a second transfer follows.
    std::this_thread::sleep_for(std::chrono::milliseconds(6));
    plugin.pollDisplayData(&listener);
    EXPECT_EQ(adapter.calls(), (Strings{"transfer", "transfer"}));
}

TEST_F(PluginEdits, ConcurrentDetachWaitsForANotificationInProgress) {
    struct SlowListener : RecordingListener {
        void notify(int code, int value) override {
            entered = true;
            std::this_thread::sleep_for(std::chrono::milliseconds(80));
            RecordingListener::notify(code, value);
            left = true;
        }
        std::atomic<bool> entered{false};
        std::atomic<bool> left{false};
    } slow;
    plugin.setInterfaceListener(&slow);
    // Waits until notify is running on the other thread, then detaches. left reading true right
    // away shows that setInterfaceListener(nullptr) returned only after notify finished.
    std::thread notifier([this] { plugin.notifyListener(GenericPlugin::NotifyCustomValues, 0); });
    while (!slow.entered) std::this_thread::yield();
    plugin.setInterfaceListener(nullptr);
    EXPECT_TRUE(slow.left);
    notifier.join();
}

TEST_F(PluginEdits, MidiGoesToTheProcessorThroughTheAdapter) {
    // The status byte appears in decimal, 0x90 as 144; once the adapter is detached, MIDI goes
    // nowhere.
    plugin.receive(MidiMessage{0x90, 60, 100});
    EXPECT_EQ(adapter.calls(), (Strings{"midi 144 60 100"}));
    plugin.setAdapter(nullptr);
    plugin.receive(MidiMessage{0x80, 60, 0});
    EXPECT_EQ(adapter.calls(), (Strings{"midi 144 60 100"}));
}

TEST_F(PluginEdits, ControllerMapChangesReachEveryLiveInstance) {
    ControllerMapping* map = GenericPlugin::processState().controllerMap;
    ASSERT_NE(map, nullptr);
    RecordingAdapter otherAdapter;
    {
        TestPlugin other;
        other.setAdapter(&otherAdapter);
        // Each live instance hears a mapping change, the fixture's plugin as well as other.
        map->assign(7, 3);
        EXPECT_EQ(otherAdapter.calls(), (Strings{"mapping"}));
    }
    // The destroyed instance's handler is gone with it.
    map->assign(8, 4);
    EXPECT_EQ(adapter.calls(), (Strings{"mapping", "mapping"}));
    EXPECT_EQ(listener.count(GenericPlugin::NotifyControllerMap), 2);
    EXPECT_EQ(otherAdapter.calls(), (Strings{"mapping"}));
}

TEST_F(PluginEdits, ThreadedReattachOnAnotherThreadKeepsFormerQueuesAlive) {
    std::atomic<bool> stop{false};
    std::thread poster([this, &stop] {
        for (int i = 0; i < 2000 && !stop; ++i) plugin.getParameter(0)->setValue(static_cast<float>(i % 5), 0);
    });
    for (int round = 0; round < 3; ++round) {
        // Each round attaches the listener from a short-lived thread and then again from this one,
        // while the poster keeps changing parameter 0.
        std::thread ui([this] { plugin.setInterfaceListener(&listener); });
        ui.join();
        plugin.setInterfaceListener(&listener);
    }
    stop = true;
    poster.join();
    // This thread owns the newest queue; what was posted to it arrives here.
    AsyncEventQueue::dispatchPending();
    for (const std::string& call : adapter.calls()) EXPECT_EQ(call, "sync 0");
}
