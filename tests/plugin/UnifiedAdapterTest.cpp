/*
 * Tests TestAdapter, which binds a GenericPlugin to a GenericPluginProcessor and relays between
 * them and a recorded host. Edits made on the plug-in go to the host log and to the processor's
 * parameter queue. MIDI, copy modes, sync and layout changes go through the adapter, which may
 * rebuild the processor. Requests raised on the processor side come back to the plug-in, the host
 * and the editor. CountingLock, LockingListener and DisplayPlugin let one test check that display
 * data is read while the editor's lock is held, and processorValues() reads the processor's
 * parameters in index order to compare them with the plug-in's.
 */
#include <gtest/gtest.h>

#include <sstream>

#include "foundation/AsyncEventQueue.h"
#include "plugin/ControllerMapping.h"
#include "plugin/PluginSettings.h"
#include "tests/foundation/ScratchFolder.h"
#include "tests/plugin/AdapterTestDoubles.h"

namespace {

using Strings = std::vector<std::string>;

// Counts how deep it is held, so that a reader can tell whether it runs under it.
class CountingLock : public ILock {
public:
    // Only counts nesting and excludes nothing: depth 1 means one lock() call has no matching
    // unlock() yet.
    void lock() override { ++depth; }
    void unlock() override { --depth; }
    int depth = 0;
};

class LockingListener : public RecordingListener {
public:
    // Handing out its own lock is what lets the test see whether the plug-in takes the editor's
    // display lock.
    ILock* getInterfaceLock() override { return &displayLock; }
    CountingLock displayLock;
};

// Records the depth of the listener's display lock at every display read.
class DisplayPlugin : public TestPlugin {
public:
    explicit DisplayPlugin(LockingListener* watched) : watched(watched) {}
    // Stores the lock depth at the moment of each read, so the test can tell whether the read ran
    // under the lock.
    void readDisplayData(std::istream&) override { depths.push_back(watched->displayLock.depth); }
    LockingListener* watched;
    std::vector<int> depths;
};

std::vector<float> processorValues(GenericPluginProcessor* processor) {
    std::vector<float> values;
    for (int i = 0; i < processor->getNumParameters(); ++i)
        values.push_back(processor->getParameter(i)->getValue());
    return values;
}

} // namespace

TEST(UnifiedAdapter, BindingConnectsBothObjects) {
    TestAdapter adapter;
    EXPECT_EQ(adapter.getPlugin()->getAdapter(), &adapter);
    EXPECT_EQ(adapter.getProcessor()->processorAdapter, &adapter);
    EXPECT_EQ(processorValues(adapter.getProcessor()), adapter.testPlugin()->values());
}

// Construction leaves records in the processor queue, so they are drained first. The gesture then
// gives four host entries, two listener notifications and exactly two queue records. The processor
// taking the value sends nothing back to the host or editor as a third change.
TEST(UnifiedAdapter, EditGestureReachesHostPluginAndProcessorWithoutEcho) {
    TestAdapter adapter;
    RecordingListener listener;
    GenericPlugin* plugin = adapter.getPlugin();
    plugin->setInterfaceListener(&listener);
    adapter.testProcessor()->drain();

    plugin->beginParameterEdit(3);
    plugin->editParameter(3, 2.5f);
    plugin->editParameter(3, 4.0f);
    plugin->endParameterEdit(3);
    EXPECT_EQ(adapter.host, (Strings{"begin 3", "value 3 2.5", "value 3 4", "end 3"}));
    EXPECT_EQ(listener.count(GenericPlugin::NotifyParameterValues), 2);
    EXPECT_EQ(adapter.getProcessor()->getParameter(3)->getValue(), 4.0f);
    const std::vector<ParameterChange> records = adapter.testProcessor()->drain();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[1].value, 4.0f);
    plugin->setInterfaceListener(nullptr);
}

TEST(UnifiedAdapter, MidiReachesTheProcessorOnlyWhileReceptionIsOn) {
    TestAdapter adapter(4, GenericPluginProcessor::MidiDisplayFlag);
    AdapterTestProcessor* processor = adapter.testProcessor();
    ASSERT_NE(processor->getMidiDisplayQueue(), nullptr);
    struct Case {
        float state;
        bool reaches;
    };
    // Switch state 0 lets the note through and 1 blocks it. The activity display queue gets the
    // message in both cases.
    for (const Case& c : {Case{0.0f, true}, Case{1.0f, false}}) {
        SCOPED_TRACE(c.state);
        processor->midiSwitch.setValue(c.state, 0);
        adapter.getPlugin()->receive(MidiMessage{0x90, 64, 100});
        EXPECT_EQ(processor->drainMidi(processor->getMidiEventQueue()).size(), c.reaches ? 1u : 0u);
        // The activity display sees every message.
        EXPECT_EQ(processor->drainMidi(*processor->getMidiDisplayQueue()).size(), 1u);
    }
    // With no MIDI-state parameter there is nothing to gate on, and sendMidiToProcessor delivers
    // the controller message unchanged.
    processor->midiStateParameter = nullptr;
    adapter.sendMidiToProcessor(MidiMessage{0xB0, 1, 2});
    const std::vector<MidiEvent> events = processor->drainMidi(processor->getMidiEventQueue());
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].message.data2, 2);
}

TEST(UnifiedAdapter, CopyModesQueueTheirRequestAfterTheValues) {
    TestAdapter adapter(3);
    struct Case {
        int mode;
        int request;
    };
    for (const Case& c : {Case{-1, 0}, Case{-2, GenericPluginProcessor::JumpRequest},
                          Case{-3, GenericPluginProcessor::ResetRequest}}) {
        SCOPED_TRACE(c.mode);
        // Only values that differ from the processor's reach its queue.
        for (int i = 0; i < 3; ++i) {
            // Values are mode*2 - i, so each round differs from what the processor holds. For mode
            // -2 they are -4, -5 and -6, which puts all three parameters in the queue ahead of the
            // request.
            adapter.getPlugin()->getParameter(i)->setValue(static_cast<float>(c.mode * 2 - i),
                                                           GenericPlugin::FromAdapter);
        }
        adapter.testProcessor()->drain();
        adapter.copyParametersToProcessor(c.mode);
        const std::vector<ParameterChange> records = adapter.testProcessor()->drain();
        ASSERT_EQ(records.size(), c.request == 0 ? 3u : 4u);
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(records[i].index, i);
        }
        if (c.request != 0) {
            EXPECT_EQ(records.back().index, c.request);
        }
        // An update depth of 0 shows that the copy ends the batch it opened.
        EXPECT_EQ(adapter.getProcessor()->getUpdateDepth(), 0);
    }
}

TEST(UnifiedAdapter, SyncOfAllCopiesAsOneBatchThenReportsEveryParameter) {
    TestAdapter adapter(3);
    adapter.testProcessor()->drain();
    adapter.getPlugin()->getParameter(1)->setValue(-7.0f, GenericPlugin::FromAdapter);
    // -1 syncs every parameter and reports each to the host in index order. A real index reports
    // only that one.
    adapter.syncParameter(-1);
    EXPECT_EQ(adapter.host, (Strings{"value 0 0", "value 1 -7", "value 2 1"}));
    EXPECT_EQ(adapter.getProcessor()->getParameter(1)->getValue(), -7.0f);
    adapter.host.clear();
    adapter.syncParameter(2);
    EXPECT_EQ(adapter.host, (Strings{"value 2 1"}));
}

TEST(UnifiedAdapter, ChannelLayoutChangeReplacesTheProcessorOnce) {
    TestAdapter adapter(3);
    RecordingListener listener;
    adapter.getPlugin()->getParameter(0)->setValue(3.0f, GenericPlugin::FromAdapter);
    adapter.getPlugin()->setInterfaceListener(&listener);
    ASSERT_EQ(AdapterTestProcessor::alive, 1);

    // Layout 1 matches the stereo processor, so the adapter keeps it. Layout 0 builds one
    // replacement, and `alive` stays 1, so the old processor is gone. The replacement is bound to
    // the adapter and carries parameter 0's value 3, and the editor gets a single note.
    adapter.setChannelLayout(1);
    EXPECT_EQ(adapter.processorsCreated, 1);
    EXPECT_EQ(listener.count(GenericPlugin::NotifyChannelLayout), 0);

    GenericPluginProcessor* old = adapter.getProcessor();
    adapter.setChannelLayout(0);
    EXPECT_EQ(adapter.processorsCreated, 2);
    EXPECT_EQ(AdapterTestProcessor::alive, 1);
    EXPECT_NE(adapter.getProcessor(), old);
    EXPECT_EQ(adapter.getProcessor()->channelLayout, 0);
    EXPECT_EQ(adapter.getPlugin()->getChannelLayout(), 0);
    EXPECT_EQ(adapter.getProcessor()->processorAdapter, &adapter);
    EXPECT_EQ(adapter.getProcessor()->getParameter(0)->getValue(), 3.0f);
    EXPECT_EQ(listener.received(), (std::vector<RecordingListener::Note>{{-1030, 0}}));
    adapter.getPlugin()->setInterfaceListener(nullptr);
}

TEST(UnifiedAdapter, ChannelLayoutIsComparedWithTheProcessorsLayout) {
    // The processor starts stereo (1); the plug-in object may be built with another layout.
    struct Case {
        const char* name;
        int pluginLayout;
        int selected;
        bool rebuilt;
        bool notified;
    };
    // The rebuild follows the processor's layout (stereo) and the notification follows the plug-in
    // object's layout. For example, mono selected on a plug-in already built mono rebuilds the
    // processor but notifies no one.
    const Case cases[] = {
        {"mono with the plug-in object built mono", 0, 0, true, false},
        {"mono with the plug-in object stereo", 1, 0, true, true},
        {"stereo with the plug-in object built mono", 0, 1, false, true},
        {"stereo again", 1, 1, false, false},
    };
    for (const Case& c : cases) {
        TestAdapter adapter(3);
        RecordingListener listener;
        adapter.getPlugin()->channelLayout = c.pluginLayout;
        adapter.getPlugin()->setInterfaceListener(&listener);
        GenericPluginProcessor* first = adapter.getProcessor();
        adapter.setChannelLayout(c.selected);
        EXPECT_EQ(adapter.processorsCreated, c.rebuilt ? 2 : 1) << c.name;
        EXPECT_EQ(adapter.getProcessor() != first, c.rebuilt) << c.name;
        EXPECT_EQ(adapter.getProcessor()->channelLayout, c.selected) << c.name;
        EXPECT_EQ(adapter.getProcessor()->getChannelCount(), c.selected == 0 ? 1 : 2) << c.name;
        EXPECT_EQ(adapter.getPlugin()->getChannelLayout(), c.selected) << c.name;
        EXPECT_EQ(listener.count(GenericPlugin::NotifyChannelLayout), c.notified ? 1 : 0) << c.name;
        adapter.getPlugin()->setInterfaceListener(nullptr);
    }
}

TEST(UnifiedAdapter, ProgramChangesFollowTheSharedSetting) {
    // A home of its own: the shared setting must start from its default, not from a store
    // that an earlier test or run left behind.
    ScratchFolder home;
    ASSERT_TRUE(home.makeHome());
    TestAdapter adapter(2);
    RecordingListener listener;
    GenericPlugin* plugin = adapter.getPlugin();
    plugin->setInterfaceListener(&listener);
    std::vector<std::pair<int, std::uint64_t>> delivered;
    plugin->getAsyncQueue()->event().addHandlerFunc([&delivered](void* sender) {
        auto* queue = static_cast<AsyncEventQueue*>(sender);
        delivered.emplace_back(queue->code(), queue->data());
    });

    // With the shared setting at its default the program change is dropped. Once enabled, it
    // arrives only through the async queue, which is why dispatchPending() runs before each check.
    adapter.programChange(1, 2);
    AsyncEventQueue::dispatchPending();
    EXPECT_TRUE(delivered.empty());

    GenericPlugin::processState().sharedSettings->enableMidiProgramChanges = true;
    adapter.programChange(1, 2);
    AsyncEventQueue::dispatchPending();
    EXPECT_EQ(delivered,
              (std::vector<std::pair<int, std::uint64_t>>{{GenericPlugin::AsyncProgramChange, 258}}));
    plugin->setInterfaceListener(nullptr);
}

TEST(UnifiedAdapter, ProcessorSideRequestsReachPluginHostAndEditor) {
    TestAdapter adapter(3);
    RecordingListener listener;
    adapter.getPlugin()->setInterfaceListener(&listener);
    // A received controller number reaches the editor as a listener note that carries 74.
    adapter.controllerReceived(74);
    EXPECT_EQ(listener.received(), (std::vector<RecordingListener::Note>{{-1027, 74}}));

    // A mapped controller moved the processor's parameter; plug-in and host follow.
    adapter.getProcessor()->getParameter(2)->setValue(-3.0f, 0);
    EXPECT_EQ(adapter.host, (Strings{"value 2 -3"}));
    EXPECT_EQ(adapter.getPlugin()->getParameter(2)->getValue(), -3.0f);

    adapter.getPlugin()->getAdapter()->sendProcessorCommand(5, 9);
    EXPECT_EQ(adapter.testProcessor()->commands, (std::vector<std::pair<int, int>>{{5, 9}}));
    adapter.getPlugin()->setInterfaceListener(nullptr);
}

TEST(UnifiedAdapter, SharedControllerMapIsCopiedIntoTheProcessor) {
    TestAdapter adapter(3);
    // The controller map in the process-wide state feeds the processor's mapping. After clear(),
    // the entry reads -1.
    GenericPlugin::processState().controllerMap->assign(21, 2);
    EXPECT_EQ(adapter.getProcessor()->getControllerMapping()->entry(21), 2);
    GenericPlugin::processState().controllerMap->clear();
    EXPECT_EQ(adapter.getProcessor()->getControllerMapping()->entry(21), -1);
}

TEST(UnifiedAdapter, DisplayDataIsReadUnderTheEditorsDisplayLock) {
    LockingListener listener;
    struct DisplayAdapter : TestAdapter {
        // The base plug-in is replaced and bindProcessor() is called again, so the adapter and
        // processor work with the DisplayPlugin.
        explicit DisplayAdapter(LockingListener* watched) : TestAdapter(2) {
            delete plugin;
            plugin = new DisplayPlugin(watched);
            bindProcessor();
        }
    } adapter(&listener);
    auto* plugin = static_cast<DisplayPlugin*>(adapter.getPlugin());
    plugin->setInterfaceListener(&listener);
    plugin->pollDisplayData(&listener);
    // One read at depth 1 shows the data was fetched while the editor's lock was held. The frame
    // count resets with the fetch, and the lock is released afterwards.
    EXPECT_EQ(plugin->depths, (std::vector<int>{1}));
    EXPECT_EQ(adapter.getProcessor()->getFramesSinceFetch(), 0);
    EXPECT_EQ(listener.displayLock.depth, 0);
    plugin->setInterfaceListener(nullptr);
}

TEST(UnifiedAdapter, FailedStateLoadLeavesPluginAndProcessorAlone) {
    TestAdapter source(4);
    for (int i = 0; i < 4; ++i)
        source.getPlugin()->getParameter(i)->setValue(-1.0f - i, GenericPlugin::FromAdapter);
    std::ostringstream saved;
    ASSERT_TRUE(source.saveState(saved));
    const std::string bytes = saved.str();

    TestAdapter target(4);
    target.testProcessor()->drain();
    const std::vector<float> before = target.testPlugin()->values();
    // The saved state with its last 20 bytes cut off must fail to load and change nothing: plug-in
    // values, processor values and the processor queue all stay as they were.
    std::istringstream truncated(bytes.substr(0, bytes.size() - 20));
    EXPECT_FALSE(target.loadState(truncated));
    EXPECT_EQ(target.testPlugin()->values(), before);
    EXPECT_TRUE(target.testProcessor()->drain().empty());
    EXPECT_EQ(processorValues(target.getProcessor()), before);

    std::istringstream whole(bytes);
    // The complete bytes load. The processor then holds the source's four values, and each arrived
    // as one queued change.
    ASSERT_TRUE(target.loadState(whole));
    EXPECT_EQ(processorValues(target.getProcessor()), (std::vector<float>{-1.0f, -2.0f, -3.0f, -4.0f}));
    EXPECT_EQ(target.testProcessor()->drain().size(), 4u);
}
