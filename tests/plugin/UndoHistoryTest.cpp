/*
 * Tests the undo ring and the A/B compare slots of a TestPlugin with four parameters, through the
 * fixture's edit() and value() helpers. SetUp stores the initial state before any edit, so
 * snapshot 0 is "Initial state", and only then initialises the compare slots. Each edit() sets
 * parameter 0 and then calls store(), the way the editor does after a change. The A/B tests rely
 * on switchSlot() and undo() moving between slots and recording steps in the same history.
 * RecordingAdapter and RecordingListener capture the side effects of restoring a snapshot.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "plugin/UndoHistory.h"
#include "plugin/presets/PresetManager.h"
#include "tests/plugin/PluginHomeFixture.h"
#include "tests/plugin/PluginTestDoubles.h"

namespace {

using Note = RecordingListener::Note;

// A plug-in as the editor drives it: the undo ring, the A/B slots, an adapter and a listener.
class UndoHistoryTest : public PluginHomeTest {
protected:
    void SetUp() override {
        // The base SetUp runs first, so the plug-in is built inside the home folder that the base
        // fixture prepares.
        PluginHomeTest::SetUp();
        plugin = std::make_unique<TestPlugin>(4);
        plugin->setAdapter(&adapter);
        history = plugin->undoHistory;
        compare = plugin->compareStates;
        history->storeInitialState();
        compare->initialise();
    }
    void TearDown() override {
        // The adapter and listener are detached before the plug-in is destroyed, so teardown does
        // not call recorders that the fixture destroys separately.
        plugin->setAdapter(nullptr);
        plugin->setInterfaceListener(nullptr);
        plugin.reset();
    }

    // An edit of parameter 0 followed by the undo state the editor stores for it.
    void edit(float value) {
        plugin->getParameter(0)->setValue(value, 0);
        history->store();
    }
    float value() const { return plugin->valueAt(0); }
    void attachListener() {
        plugin->setInterfaceListener(&listener);
        // Both recorders are cleared after attaching, so later expectations see only what the test
        // does next.
        listener.clear();
        adapter.clear();
    }

    RecordingAdapter adapter;
    RecordingListener listener;
    std::unique_ptr<TestPlugin> plugin;
    GenericPlugin::UndoHistory* history = nullptr;
    GenericPlugin::CompareStates* compare = nullptr;
};

// After the edit is undone the values match the initial state again, but the history has been
// used. A second storeInitialState() therefore leaves snapshot 0 alone: parameter 1 still holds
// 0.5, not the 7 set just before. Snapshot 1 keeps the unnamed state from edit().
TEST_F(UndoHistoryTest, FirstSnapshotIsTheInitialStateOnlyWhileUntouched) {
    const auto& first = history->snapshots->snapshots[0];
    EXPECT_EQ(first.name, "Initial state");
    EXPECT_EQ(first.values, plugin->values());
    edit(3.0f);
    history->undo();
    plugin->getParameter(1)->setValue(7.0f, 0);
    history->storeInitialState(); // a second editor on the same plug-in
    EXPECT_EQ(history->snapshots->snapshots[0].values[1], 0.5f);
    EXPECT_EQ(history->snapshots->snapshots[1].name, "");
}

// The ring has 101 slots: the initial state plus edits 1..100 fill slots 0..100, and edit 101
// wraps to slot 0. Values are i/16, which are exact in float, so exact comparison is valid.
TEST_F(UndoHistoryTest, RingKeepsTheLast100StepsAndNeverWrapsOntoTheNewest) {
    // The 101st store overwrites the oldest snapshot, the initial state.
    for (int i = 1; i <= 101; ++i) edit(static_cast<float>(i) / 16.0f);
    EXPECT_EQ(history->position, 0);
    EXPECT_NE(history->snapshots->snapshots[0].name, "Initial state");
    EXPECT_EQ(history->undoCount, 100);
    EXPECT_EQ(history->redoCount, 0);

    // Back through 100, 99, ... 1: the oldest state the ring still holds.
    for (int expected = 100; expected >= 1; --expected) {
        // Undo stops after 100 steps at slot 1, which holds 1/16. Going one step further would
        // reach slot 0, the newest state.
        ASSERT_TRUE(history->undo());
        EXPECT_EQ(value(), static_cast<float>(expected) / 16.0f);
    }
    // A refused undo leaves the current value unchanged.
    EXPECT_FALSE(history->undo());
    EXPECT_EQ(value(), 1.0f / 16.0f);
    EXPECT_EQ(history->redoCount, 100);

    for (int expected = 2; expected <= 101; ++expected) {
        ASSERT_TRUE(history->redo());
        EXPECT_EQ(value(), static_cast<float>(expected) / 16.0f);
    }
    EXPECT_FALSE(history->redo());
    EXPECT_EQ(history->undoCount, 100);
}

// Three edits, two undos back to 1, then a redo to 2. The edit to 5 drops the remaining redo step
// (3).
TEST_F(UndoHistoryTest, UndoRedoAndANewEditClearsRedo) {
    edit(1.0f);
    edit(2.0f);
    edit(3.0f);
    ASSERT_TRUE(history->undo());
    ASSERT_TRUE(history->undo());
    EXPECT_EQ(value(), 1.0f);
    ASSERT_TRUE(history->redo());
    EXPECT_EQ(value(), 2.0f);
    EXPECT_EQ(history->undoCount, 2);
    EXPECT_EQ(history->redoCount, 1);

    edit(5.0f);
    EXPECT_EQ(history->redoCount, 0);
    EXPECT_FALSE(history->redo());
    EXPECT_EQ(value(), 5.0f);
    // Undo walks back through 2 and 1 to 0, and the refused fourth undo shows that the initial
    // state is the floor.
    ASSERT_TRUE(history->undo());
    EXPECT_EQ(value(), 2.0f);
    ASSERT_TRUE(history->undo());
    ASSERT_TRUE(history->undo());
    EXPECT_EQ(value(), 0.0f); // the initial state
    EXPECT_FALSE(history->undo());
}

// capture() writes the current values (parameter 0 at 9) straight into the last slot. step(-1)
// from position 0 then wraps to that slot, and step(+1) wraps back to slot 0 and its initial value
// 0.
TEST_F(UndoHistoryTest, StepBackFromTheFirstSnapshotWrapsToTheLast) {
    plugin->getParameter(0)->setValue(9.0f, 0);
    const int last = history->size() - 1;
    history->snapshots->capture(last, "");
    plugin->getParameter(0)->setValue(1.0f, 0);
    history->step(-1);
    EXPECT_EQ(history->position, last);
    EXPECT_EQ(value(), 9.0f);
    EXPECT_TRUE(compare->differs);
    history->step(+1);
    EXPECT_EQ(history->position, 0);
    EXPECT_EQ(value(), 0.0f);
}

// Edits stored while B is current belong to B. Undoing into them from A switches back to B. Before
// leaving, the unsaved A value 2 is written into slot A.
TEST_F(UndoHistoryTest, UndoingToAStateStoredInBSwitchesToB) {
    edit(1.0f);                   // A
    compare->switchSlot(history); // to B, which holds the initial value 0
    EXPECT_EQ(compare->current, 1);
    EXPECT_EQ(value(), 0.0f);
    edit(4.0f); // stored while B is current
    edit(6.0f);
    // Back to A with the button, then undo to the B states.
    compare->switchSlot(history);
    EXPECT_EQ(compare->current, 0);
    EXPECT_EQ(value(), 1.0f);
    plugin->getParameter(0)->setValue(2.0f, 0); // unsaved A change
    ASSERT_TRUE(history->undo());
    EXPECT_EQ(compare->current, 1);
    EXPECT_EQ(value(), 6.0f);
    // The A state being left went into slot A.
    EXPECT_EQ(compare->snapshots->snapshots[0].values[0], 2.0f);
}

TEST_F(UndoHistoryTest, CompareSlotsSwapAndCopy) {
    EXPECT_TRUE(compare->initialised);
    edit(3.0f);
    // Selecting the slot that is already current is a no-op, so slot A still holds its initialised
    // value 0, not the edited 3.
    compare->select(0); // the current slot: nothing happens
    EXPECT_EQ(compare->snapshots->snapshots[0].values[0], 0.0f);

    compare->switchSlot(history);
    EXPECT_EQ(value(), 0.0f);
    EXPECT_EQ(compare->snapshots->snapshots[0].values[0], 3.0f);
    // The switch counts as its own undo step, so one edit plus one switch gives 2.
    const int undoAfterSwitch = history->undoCount;
    EXPECT_EQ(undoAfterSwitch, 2); // the edit and the switch
    compare->switchSlot(history);
    EXPECT_EQ(value(), 3.0f);

    // Copy B over A: switching then changes nothing.
    compare->switchSlot(history);
    plugin->getParameter(0)->setValue(8.0f, 0);
    EXPECT_TRUE(compare->differs);
    // Copying the current slot B (value 8) over A makes the slots equal, so the next switch lands
    // in A with the same value.
    compare->copyToOther();
    EXPECT_FALSE(compare->differs);
    EXPECT_EQ(compare->snapshots->snapshots[0].values[0], 8.0f);
    compare->switchSlot(history);
    EXPECT_EQ(compare->current, 0);
    EXPECT_EQ(value(), 8.0f);
}

// A stored snapshot carries the preset name, path, modified flag, extra state bytes and custom
// values, not only the parameters. After undo, all of these come back to the first store's values.
// The restore makes exactly the listed adapter calls and listener notes, in that order.
TEST_F(UndoHistoryTest, SnapshotKeepsPresetExtraStateAndCustomValues) {
    plugin->currentPreset->name = "Warm";
    plugin->currentPreset->path = "/presets/Warm.qvp";
    plugin->currentPreset->modified = true;
    plugin->extraState = {1, 2, 3};
    plugin->customValues = {{"AUTHOR", "me"}};
    plugin->getParameter(2)->setValue(-4.0f, 0);
    history->store();

    plugin->currentPreset->name = "Cold";
    plugin->currentPreset->path = "/presets/Cold.qvp";
    plugin->extraState.clear();
    plugin->customValues = {{"TAGS", "x"}};
    plugin->getParameter(2)->setValue(4.0f, 0);
    history->store();

    attachListener();
    ASSERT_TRUE(history->undo());
    EXPECT_EQ(plugin->valueAt(2), -4.0f);
    EXPECT_EQ(plugin->currentPreset->name.get(), "Warm");
    EXPECT_EQ(plugin->currentPreset->path.get(), "/presets/Warm.qvp");
    EXPECT_TRUE(plugin->currentPreset->modified.get());
    EXPECT_EQ(plugin->extraState, (std::vector<std::uint8_t>{1, 2, 3}));
    EXPECT_EQ(plugin->customValues, (std::map<std::string, std::string>{{"AUTHOR", "me"}}));
    EXPECT_EQ(adapter.calls(), (std::vector<std::string>{"sync -2", "state 0"}));
    EXPECT_EQ(listener.received(), (std::vector<Note>{{-1025, -1}, {-1026, 0}, {-1028, 0}, {-1032, 0}}));
}

// Restoring a snapshot whose preset path matches the current one makes no adapter call and sends
// only the last two listener notes.
TEST_F(UndoHistoryTest, RestoringTheSamePresetPathTellsNeitherAdapterNorPresetDisplay) {
    plugin->currentPreset->path = "/presets/Warm.qvp";
    GenericPlugin::Snapshot snapshot;
    history->snapshots->capture(5, "");
    snapshot = history->snapshots->snapshots[5];
    attachListener();
    plugin->restoreSnapshot(snapshot); // nothing differs
    EXPECT_TRUE(adapter.calls().empty());
    EXPECT_EQ(listener.received(), (std::vector<Note>{{-1028, 0}, {-1032, 0}}));

    // A snapshot never stored changes no value but clears the preset identity.
    plugin->getParameter(1)->setValue(6.0f, 0);
    listener.clear();
    adapter.clear();
    // A default snapshot holds no values, so parameter 1 keeps 6. The empty path still replaces
    // the preset identity, which costs one adapter call and one extra note.
    plugin->restoreSnapshot(GenericPlugin::Snapshot());
    EXPECT_EQ(plugin->valueAt(1), 6.0f);
    EXPECT_EQ(plugin->currentPreset->path.get(), "");
    EXPECT_EQ(adapter.calls(), (std::vector<std::string>{"state 0"}));
    EXPECT_EQ(listener.received(), (std::vector<Note>{{-1026, 0}, {-1028, 0}, {-1032, 0}}));
}

} // namespace
