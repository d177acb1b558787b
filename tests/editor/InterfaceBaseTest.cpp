/*
 * Tests the generic editor base against a test plug-in and a scripted interface. It covers the
 * undo history and A/B slots an opening editor sets up, and undo steps recorded only when a
 * gesture really changes a value. It also covers the 100-step history limit, and preset files,
 * clipboard text and the save dialog together with the messages the user sees. The plug-in is a
 * fixture member that outlives its editors, so close() followed by open() shows what survives a
 * new editor. Undo steps after loads and pastes arrive through the UI message queue, so tests call
 * drain() before counting them.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "editor/GenericPluginInterfaceBase.h"
#include "gui/Animation.h"
#include "gui/widgets/ValueControl.h"
#include "plugin/UndoHistory.h"
#include "plugin/presets/PresetManager.h"
#include "tests/editor/EditorTestInterface.h"
#include "tests/editor/EditorTestPlugin.h"
#include "tests/foundation/ScratchFolder.h"

namespace {

// The interface base with the animator that derived editors install.
class TestEditor : public GenericPluginInterfaceBase {
public:
    // The typed ui member is what editor->ui names in the fixture, so the test interface's
    // delegate, clock and queue are reached without a cast.
    TestEditor(EditorTestInterface* ui, GenericPlugin* plugin) : GenericPluginInterfaceBase(ui, plugin), ui(ui) {}
    // At 25 frames per second a frame falls every 40 ms, which is why the polling test advances
    // the clock by exactly 40.
    void startAnimator() {
        auto* a = new gui::Animator(ui);
        a->frameRate = 25;
        a->running = true;
        setAnimator(a);
    }
    EditorTestInterface* ui;
};

struct InterfaceBaseFixture : ::testing::Test {
    EditorTestPlugin plugin;
    TestEditor* editor = nullptr;
    ScratchFolder scratch;

    void SetUp() override { open(); }
    void TearDown() override { delete editor; }
    // Each editor gets a new test interface, while the undo history and compare slots stay with
    // the fixture's plug-in.
    void open() { editor = new TestEditor(new EditorTestInterface, &plugin); }
    // Nulling the pointer turns TearDown's delete into a no-op when a test ends with the editor
    // closed.
    void close() {
        delete editor;
        editor = nullptr;
    }
    // The new control sits under the root so the editor's assignment can tie it to parameter
    // index; every call here passes -1 as the last argument.
    gui::ValueControl* bind(int index) {
        auto* control = new gui::ValueControl(editor->ui);
        control->setParent(editor->ui->root);
        editor->assignControl(plugin.getParameter(index), control, -1);
        return control;
    }
    GenericPlugin::UndoHistory& history() { return *plugin.undoHistory; }
    std::vector<std::string>& messages() { return editor->ui->delegate->messages; }
    // Runs the queued UIQueue items, where the base handles its own message ids such as
    // MessagePushUndoState.
    void drain() { editor->ui->drainMessages(gui::UserInterface::UIQueue); }
};

TEST_F(InterfaceBaseFixture, FirstEditorRecordsTheInitialStateAndFillsBothSlots) {
    // The first editor records the plug-in's starting values, parameter 3 at 1.5, as snapshot 0,
    // and copies them into both A/B slots, so differs stays false.
    EXPECT_EQ(history().snapshots->at(0)->name, "Initial state");
    EXPECT_FLOAT_EQ(history().snapshots->at(0)->values[3], 1.5f);
    EXPECT_EQ(history().undoCount, 0);
    ASSERT_TRUE(plugin.compareStates->initialised);
    EXPECT_EQ(plugin.compareStates->snapshots->at(0)->values, plugin.compareStates->snapshots->at(1)->values);
    EXPECT_FALSE(plugin.compareStates->differs);
    // A later editor leaves the A/B slots alone, although the values have moved on; the
    // history, never used, starts again from the values it finds.
    close();
    plugin.set(3, 9.0f);
    open();
    EXPECT_FLOAT_EQ(plugin.compareStates->snapshots->at(0)->values[3], 1.5f);
    EXPECT_FLOAT_EQ(plugin.compareStates->snapshots->at(1)->values[3], 1.5f);
    EXPECT_EQ(history().snapshots->at(0)->name, "Initial state");
    EXPECT_EQ(history().undoCount, 0);
    // Once the history holds a step, a new editor keeps it.
    editor->pushUndoState(-1);
    close();
    plugin.set(3, 2.0f);
    open();
    // Snapshot 0 still holds 9.0, the value the second editor found, not the 2.0 set before the
    // third opened, so the stored step was kept.
    EXPECT_FLOAT_EQ(history().snapshots->at(0)->values[3], 9.0f);
    EXPECT_EQ(history().undoCount, 1);
}

TEST_F(InterfaceBaseFixture, OnlyGesturesThatChangeAValueRecordAnUndoStep) {
    // The gestures below run gesture(0, 0) to begin, gesture(1, d) to move by d and gesture(2, 0)
    // to end.
    gui::ValueControl* knob = bind(0);
    // Out and back: nothing to undo, although the preset counts as modified.
    knob->gesture(0, 0);
    knob->gesture(1, 500);
    knob->gesture(1, -500);
    knob->gesture(2, 0);
    // Moving +500 and then -500 ends on the starting value, so the end-of-gesture comparison finds
    // no change, while the preset's modified flag is still set by the moves in between.
    EXPECT_EQ(history().undoCount, 0);
    EXPECT_TRUE(plugin.getCurrentPreset()->modified.get());
    EXPECT_FALSE(plugin.compareStates->differs);
    // Many changes that end elsewhere: one step, and A/B now differs.
    knob->gesture(0, 0);
    for (int i = 0; i < 20; ++i) knob->gesture(1, 10);
    knob->gesture(2, 0);
    // Twenty moves of 10 make a single step for the whole gesture, and snapshot 1 holds the value
    // at its end.
    EXPECT_EQ(history().undoCount, 1);
    EXPECT_TRUE(plugin.compareStates->differs);
    EXPECT_NEAR(history().snapshots->at(1)->values[0], plugin.valueAt(0), 1e-6f);
    // A press without movement records nothing.
    knob->gesture(0, 0);
    knob->gesture(2, 0);
    EXPECT_EQ(history().undoCount, 1);
}

TEST_F(InterfaceBaseFixture, ChangeJustAboveTheToleranceCounts) {
    gui::ValueControl* knob = bind(0);
    struct Case {
        float moveBy;
        int steps;
    };
    // Within 2^-23 of the stored value nothing is recorded; above it one step is.
    for (const Case& c : {Case{1.0e-7f, 0}, Case{4.0e-7f, 1}}) {
        // Taken per case, so each case counts only the step its own gesture adds.
        const int before = history().undoCount;
        knob->gesture(0, 0);
        plugin.set(0, plugin.valueAt(0) + c.moveBy);
        knob->gesture(2, 0);
        EXPECT_EQ(history().undoCount - before, c.steps) << c.moveBy;
    }
}

TEST_F(InterfaceBaseFixture, TheHundredAndFirstPushOverwritesTheOldestStep) {
    for (int i = 1; i <= 101; ++i) {
        // Values 1/16 to 101/16 are exact in float and all differ, so every one of the 101 pushes
        // stores a step.
        plugin.set(0, static_cast<float>(i) / 16.0f);
        editor->pushUndoState(-1);
    }
    EXPECT_EQ(history().undoCount, 100);
    EXPECT_NE(history().snapshots->at(0)->name, "Initial state");
    // After 101 pushes the initial snapshot has been overwritten, so 100 undos lead back to the
    // first push's 1/16 and a further undo fails.
    for (int i = 0; i < 100; ++i) ASSERT_TRUE(history().undo());
    EXPECT_FALSE(history().undo());
    EXPECT_FLOAT_EQ(plugin.valueAt(0), 1.0f / 16.0f);
}

TEST_F(InterfaceBaseFixture, QueuedPushMessageRecordsAStepOnTheUiThread) {
    plugin.set(2, 4.0f);
    editor->ui->postQueueItem(gui::UserInterface::UIQueue, GenericPluginInterfaceBase::MessagePushUndoState, 0);
    // An id the base does not handle; after the drain exactly one step exists, so this item
    // records nothing.
    editor->ui->postQueueItem(gui::UserInterface::UIQueue, -127, 0); // not the base's
    EXPECT_EQ(history().undoCount, 0);
    drain();
    EXPECT_EQ(history().undoCount, 1);
    EXPECT_FLOAT_EQ(history().snapshots->at(history().position)->values[2], 4.0f);
}

TEST_F(InterfaceBaseFixture, PresetFilesSaveAndLoadWithTheUsersMessages) {
    const std::string path = scratch / "Bright.qvp";
    plugin.set(1, 7.0f);
    editor->savePresetFile(PresetEntry(path));
    EXPECT_TRUE(messages().empty());
    ASSERT_TRUE(std::filesystem::exists(path));

    plugin.set(1, -2.0f);
    editor->loadPresetFile(PresetEntry(path));
    EXPECT_TRUE(messages().empty());
    EXPECT_FLOAT_EQ(plugin.valueAt(1), 7.0f);
    // The load sets parameter 1 back to 7.0 at once, but its undo step only comes with the drain.
    EXPECT_EQ(history().undoCount, 0); // recorded later, through the message queue
    drain();
    EXPECT_EQ(history().undoCount, 1);

    // A file that cannot be read: the message and the loader's reason, no undo step.
    editor->loadPresetFile(PresetEntry(scratch / "Missing.qvp"));
    drain();
    ASSERT_EQ(messages().size(), 1u);
    EXPECT_EQ(messages()[0].rfind("1 The preset file could not be opened.\n", 0), 0u) << messages()[0];
    // The message is longer than its heading, so the loader's own reason follows the heading line.
    EXPECT_GT(messages()[0].size(), std::string("1 The preset file could not be opened.\n").size());
    EXPECT_EQ(history().undoCount, 1);
    EXPECT_FLOAT_EQ(plugin.valueAt(1), 7.0f);

    // A file that cannot be written names its path.
    const std::string unwritable = scratch / "no such folder/Dark.qvp";
    editor->savePresetFile(PresetEntry(unwritable));
    // Checked without a drain, so a save failure is reported during the call itself.
    ASSERT_EQ(messages().size(), 2u);
    EXPECT_EQ(messages()[1],
              "1 An error occurred while saving the preset. Please check that the preset file is writable: " + unwritable);
}

TEST_F(InterfaceBaseFixture, ChannelLayoutChangeFiresTheEditorsEvent) {
    auto* stereoOnly = new gui::Control(editor->ui);
    stereoOnly->setParent(editor->ui->root);
    editor->addStereoOnlyControl(stereoOnly);
    int fired = 0;
    void* sender = nullptr;
    editor->channelLayoutEvent.setHandlerFunc([&](void* s) {
        ++fired;
        sender = s;
        // The handler checks that the editor's own handling, which hides registered stereo-only
        // controls, ran before the event was fired.
        EXPECT_FALSE(stereoOnly->visible.get()); // the delegates ran first
    });
    plugin.channelLayout = 0;
    editor->channelLayoutChanged();
    EXPECT_EQ(fired, 1);
    EXPECT_EQ(sender, editor);
}

TEST_F(InterfaceBaseFixture, AnimatorTicksPollTheDisplayData) {
    RecordingListener listener;
    plugin.setInterfaceListener(&listener);
    editor->startAnimator();
    // Clearing the log leaves only the calls made during the next 40 ms, one animator frame.
    plugin.adapterDouble.clear();
    editor->ui->clock->advance(40);
    const auto calls = plugin.adapterDouble.calls();
    EXPECT_NE(std::find(calls.begin(), calls.end(), "transfer"), calls.end());
    // Cleared before the local listener is destroyed, since the plug-in outlives it.
    plugin.setInterfaceListener(nullptr);
}

TEST_F(InterfaceBaseFixture, SaveAsProposesAPresetInTheMainFolderAndSavesTheChosenFile) {
    PresetManager* manager = plugin.getPresetManager(-1);
    ASSERT_NE(manager, nullptr);
    // Creating the folder lets the scripted answer inside it be written; manager->path is joined
    // by plain concatenation, so it must end with a separator.
    std::filesystem::create_directories(manager->path);
    MessageRecordingDelegate& platform = *editor->ui->delegate;
    const std::string chosen = manager->path + "Chosen.qvp";
    platform.dialogAnswer = chosen;
    plugin.set(4, 6.5f);
    editor->showSavePresetDialog();
    ASSERT_EQ(platform.dialogs.size(), 1u);
    ScriptedFileDialog* dialog = platform.dialogs[0];
    EXPECT_EQ(dialog->saveModes, std::vector<bool>{true});
    EXPECT_EQ(dialog->filter.get(), "Quorvanta Preset (*.qvp)|*.qvp|Any File (*.*)|*.*");
    EXPECT_EQ(dialog->defaultExtension.get(), "qvp");
    EXPECT_EQ(dialog->fileName.get(), "Preset");
    EXPECT_EQ(dialog->initialFolder.get(), manager->path);
    ASSERT_TRUE(std::filesystem::exists(chosen)) << chosen << (messages().empty() ? "" : messages()[0]);
    // The preset takes its name from the chosen file without its extension: Chosen.qvp gives
    // "Chosen".
    EXPECT_EQ(plugin.getCurrentPreset()->name.get(), "Chosen");
    EXPECT_TRUE(messages().empty());

    // Dismissed: the dialog is reused, and the folder is scanned again, so a file made
    // meanwhile (through the dialog, say) is listed.
    std::filesystem::copy_file(chosen, manager->path + "Other.qvp");
    EXPECT_EQ(manager->findPresetByName("Other", PresetManager::AllFolders), nullptr);
    platform.dialogAnswer.clear();
    editor->showSavePresetDialog();
    EXPECT_EQ(platform.dialogs.size(), 1u);
    // The second call adds a second save-mode entry to the same scripted dialog instead of
    // creating another one.
    EXPECT_EQ(dialog->saveModes.size(), 2u);
    EXPECT_NE(manager->findPresetByName("Other", PresetManager::AllFolders), nullptr);
    EXPECT_EQ(plugin.getCurrentPreset()->name.get(), "Chosen");

    // A file that cannot be written: the message with its path.
    platform.dialogAnswer = scratch / "missing folder/Lost.qvp";
    editor->showSavePresetDialog();
    // Only one message exists because both earlier calls produced none.
    ASSERT_EQ(messages().size(), 1u);
    EXPECT_EQ(messages()[0], "1 An error occurred while saving the preset. Please check that the preset file is writable: " +
                                 platform.dialogAnswer);
}

TEST_F(InterfaceBaseFixture, PresetsTravelThroughTheClipboardAsText) {
    std::string& clipboard = editor->ui->delegate->clipboard;
    // Texts that are no preset of this plug-in, or one of a later version.
    for (const char* text : {"", "Kick drum, 120 BPM", "[Preset]\nSignature=XXXX\nVersion=1\n[Parameters]\n",
                             "[Preset]\nSignature=QTvx\nVersion=99\n[Parameters]\n"}) {
        clipboard = text;
        EXPECT_FALSE(editor->clipboardHoldsPreset()) << text;
    }
    plugin.set(2, 3.0f);
    plugin.set(7, -4.5f);
    plugin.getCurrentPreset()->name = "Warm";
    editor->copyPresetToClipboard();
    EXPECT_EQ(clipboard.rfind("[Preset]", 0), 0u) << clipboard;
    EXPECT_NE(clipboard.find("Name=Warm"), std::string::npos) << clipboard;
    EXPECT_TRUE(editor->clipboardHoldsPreset());

    plugin.set(2, 0.0f);
    plugin.set(7, 0.0f);
    plugin.getCurrentPreset()->name = "Cold";
    const int steps = history().undoCount;
    // The paste applies the values and the name at once; its undo step, like a file load's, comes
    // only with the drain.
    editor->pastePreset();
    EXPECT_FLOAT_EQ(plugin.valueAt(2), 3.0f);
    EXPECT_FLOAT_EQ(plugin.valueAt(7), -4.5f);
    // The copy carried its preset's name, which the paste brings back.
    EXPECT_EQ(plugin.getCurrentPreset()->name.get(), "Warm");
    drain();
    EXPECT_EQ(history().undoCount, steps + 1);
    EXPECT_TRUE(messages().empty());

    // Text the loader refuses: the message with its reason; nothing changes.
    clipboard = "Kick drum, 120 BPM";
    editor->pastePreset();
    drain();
    ASSERT_EQ(messages().size(), 1u);
    EXPECT_EQ(messages()[0].rfind("1 Could not paste from the clipboard.\n", 0), 0u) << messages()[0];
    EXPECT_GT(messages()[0].size(), std::string("1 Could not paste from the clipboard.\n").size());
    EXPECT_FLOAT_EQ(plugin.valueAt(2), 3.0f);
    // The refused paste leaves parameter 2 at 3.0 and adds no step.
    EXPECT_EQ(history().undoCount, steps + 1);
}

} // namespace
