/*
 * Tests the generic plug-in interface: fitting its size to the monitor, UI messages, controller
 * learning and the controller map, opening help and links, dropped presets, the undo, redo, A/B
 * and copy toolbar buttons, the Help and MIDI menus, and closing. The fixture builds a
 * ProbeInterface over a 1600 by 1000 EditorTestInterface with a SizedTestPlugin and a host window
 * double that records resizes and context menu requests. Time passes only through the manual
 * clock, so timers fire exactly when a test advances it, and work posted to the UI queue runs only
 * when a test drains it. The controller map and shared settings belong to the process, so tests
 * clear or restore them.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <thread>

#include "editor/GenericPluginInterface.h"
#include "editor/StandardControls.h"
#include "gui/RootControl.h"
#include "gui/Text.h"
#include "gui/Timer.h"
#include "gui/widgets/Button.h"
#include "gui/widgets/ToggleButton.h"
#include "gui/widgets/ValueControl.h"
#include "plugin/ControllerMapping.h"
#include "plugin/UndoHistory.h"
#include "plugin/presets/PresetManager.h"
#include "tests/editor/GenericInterfaceTestSupport.h"
#include "tests/foundation/ScratchFolder.h"

namespace {

using gui::Point;

struct GenericInterfaceFixture : ::testing::Test {
    SizedTestPlugin plugin;
    HostWindowDouble host;
    ProbeInterface* editor = nullptr;

    void SetUp() override {
        // The controller map belongs to the process, not to the plug-in, so it is cleared before
        // each test or mappings from an earlier test would show up.
        map().clear();
        // 1600 by 1000 is the size the size cases expect for layout 2, the layout each test starts
        // in.
        editor = new ProbeInterface(new EditorTestInterface(1600, 1000), &plugin, &host);
    }
    void TearDown() override { delete editor; }

    static ControllerMapping& map() { return *GenericPlugin::processState().controllerMap; }
    GenericPlugin::Settings& settings() { return *plugin.settings; }
    gui::RootControl* root() { return editor->ui->root; }
    Point rootSize() { return Point(root()->localRect().width(), root()->localRect().height()); }
    // Changing the delegate's screen alone does nothing; the monitor change event is what starts
    // the size checker's one-second wait.
    void moveToMonitor(float width, float height) {
        editor->ui->delegate->screen = Point(width, height);
        root()->monitorChangedEvent.notify(root());
    }
    void advance(std::uint32_t ms) { editor->ui->clock->advance(ms); }
    // MidiLearn needs a toggle button; each type gets its own x, 30 apart, so the buttons do not
    // overlap.
    gui::Button* button(int type) {
        auto* b = type == GenericPluginInterface::MidiLearn ? new gui::ToggleButton(editor->ui, nullptr)
                                                              : new gui::Button(editor->ui, nullptr);
        b->setParent(root());
        b->setBounds(10.0f + 30.0f * static_cast<float>(type), 10, 24, 20);
        editor->bindToolbarControl(type, b);
        return b;
    }
    // Placed at (100, 100) with size 40; the right-click and parameterAt checks rely on this
    // frame.
    gui::ValueControl* bind(int index) {
        auto* control = new gui::ValueControl(editor->ui);
        control->setParent(root());
        control->setBounds(100, 100, 40, 40);
        editor->assignControl(plugin.getParameter(index), control, -1);
        return control;
    }
    // A complete drag of the control to `value` (control steps).
    void drag(gui::ValueControl* control, int value) {
        // Phases 0, 1 and 2 bracket the value change, which the undo and A/B tests count as a
        // single edit.
        editor->valueControlGesture(control, 0, 0);
        control->value = value;
        editor->valueControlGesture(control, 1, 1);
        editor->valueControlGesture(control, 2, 0);
    }
};

// ---- interface size ----

struct SizeCase {
    float screenWidth;
    float screenHeight;
    // The layout index the check should choose; width and height are the size it should set.
    int layout;
    int width;
    int height;
};

class SizeCheckerCases : public GenericInterfaceFixture, public ::testing::WithParamInterface<SizeCase> {};

TEST_P(SizeCheckerCases, MonitorChangeShrinksToTheLargestFittingLayoutOneSecondLater) {
    const SizeCase c = GetParam();
    moveToMonitor(c.screenWidth, c.screenHeight);
    // At 999 ms the timer has not fired, so the layout is still the starting 2.
    advance(999);
    EXPECT_EQ(settings().interfaceLayout.get(), 2) << "no check before the second is over";
    // The check runs at exactly 1000 ms.
    advance(1);
    EXPECT_EQ(settings().interfaceLayout.get(), c.layout);
    EXPECT_EQ(settings().interfaceWidth.get(), c.width);
    EXPECT_EQ(settings().interfaceHeight.get(), c.height);
    EXPECT_EQ(rootSize(), Point(static_cast<float>(c.width), static_cast<float>(c.height)));
    // Only a changed size is sent to the host.
    if (c.width == 1600 && c.height == 1000) {
        EXPECT_TRUE(host.resizes.empty());
    } else {
        ASSERT_FALSE(host.resizes.empty());
        EXPECT_EQ(host.resizes.back(), std::make_pair(c.width, c.height));
    }
    // The timer stops after its check, so it fires once per monitor change.
    EXPECT_FALSE(editor->getSizeChecker()->timer()->isEnabled()) << "one check per monitor change";
}

// Each case is monitor size, expected layout and expected size; the size is the monitor's, cut to
// the current 1600 by 1000 and raised to the settings' minimum of 600 by 400, so 1700 by 900 gives
// 1600 by 900 and 500 by 300 gives 600 by 400.
INSTANTIATE_TEST_SUITE_P(Monitors, SizeCheckerCases,
                         ::testing::Values(SizeCase{1920, 1080, 2, 1600, 1000},  // large enough: nothing changes
                                           SizeCase{1600, 1000, 2, 1600, 1000},  // exactly the size
                                           SizeCase{1300, 800, 1, 1300, 800},    // middle layout fits
                                           SizeCase{1700, 900, 1, 1600, 900},    // only the height is short
                                           SizeCase{1000, 600, 0, 1000, 600},    // smallest layout fits
                                           SizeCase{700, 450, 0, 700, 450},      // nothing fits: layout 0
                                           SizeCase{500, 300, 0, 600, 400}));    // below the settings' minimum

TEST_F(GenericInterfaceFixture, SizeCheckerNeverChoosesALargerLayoutThanTheCurrentOne) {
    settings().interfaceLayout = 1;
    moveToMonitor(1610, 900);
    advance(1000);
    // The layout stays 1 while the height is still cut to the monitor's 900.
    EXPECT_EQ(settings().interfaceLayout.get(), 1);
    EXPECT_EQ(settings().interfaceHeight.get(), 900);
}

TEST_F(GenericInterfaceFixture, TwoMonitorChangesWithinASecondGiveOneCheckASecondAfterTheSecond) {
    moveToMonitor(1300, 800);
    advance(600);
    moveToMonitor(1000, 600);
    // The second change at 600 ms restarts the wait, so at 1200 ms no check has run yet.
    advance(600);
    EXPECT_EQ(settings().interfaceLayout.get(), 2);
    // 1000 ms after the second change the check runs once, for the last monitor of 1000 by 600,
    // giving layout 0 and a single host resize.
    advance(400);
    EXPECT_EQ(settings().interfaceLayout.get(), 0);
    EXPECT_EQ(host.resizes.size(), 1u);
}

TEST_F(GenericInterfaceFixture, SizeCheckerDoesNothingInFullScreen) {
    // In full screen the check leaves the layout, the size and the host alone.
    root()->fullScreen = true;
    moveToMonitor(800, 500);
    advance(1000);
    EXPECT_EQ(settings().interfaceLayout.get(), 2);
    EXPECT_EQ(settings().interfaceWidth.get(), 1600);
    EXPECT_TRUE(host.resizes.empty());
}

TEST_F(GenericInterfaceFixture, HostThatCannotResizeGetsTheReopenHintAndTheRootKeepsItsSize) {
    host.acceptResize = false;
    settings().interfaceWidth = 1200;
    // Help hints are off to show that the hint appears anyway; the setting is process-wide, so it
    // is turned back on at the end.
    GenericPlugin::processState().sharedSettings->showInteractiveHelp = false;
    editor->applyInterfaceSize();
    ASSERT_NE(editor->hintLabel, nullptr);
    EXPECT_EQ(editor->hintLabel->text()->text.get(), GenericPluginInterface::kCannotResizeHint);
    EXPECT_TRUE(editor->hintLabel->visible.get()) << "shown with help hints off";
    // Help text tracking stays off, so the hint stays up until it is clicked.
    EXPECT_FALSE(editor->ui->helpTextsEnabled) << "kept until clicked";
    GenericPlugin::processState().sharedSettings->showInteractiveHelp = true;
    // The refused resize leaves the root at 1600 by 1000.
    EXPECT_EQ(rootSize(), Point(1600, 1000));
}

TEST_F(GenericInterfaceFixture, ApplyingTheSizeFromAnotherThreadIsPostedToTheUiThread) {
    settings().interfaceWidth = 1200;
    // Called off the UI thread, the size is posted rather than applied: the host sees no resize
    // until the queue is drained.
    std::thread([&] { editor->applyInterfaceSize(); }).join();
    EXPECT_TRUE(host.resizes.empty());
    editor->drain();
    ASSERT_EQ(host.resizes.size(), 1u);
    // Only the width changed, so the root becomes 1200 by 1000.
    EXPECT_EQ(rootSize(), Point(1200, 1000));
}

// ---- messages ----

TEST_F(GenericInterfaceFixture, InterfaceFlagMessageSetsAndClearsOnePanelBit) {
    // The value holds the panel bit number in value >> 1 and its new state in value & 1.
    editor->uiMessage(GenericPluginInterface::MessageSetInterfaceFlag, 5);
    EXPECT_EQ(settings().interfacePanels.get(), 4) << "bit 5 >> 1 = 2, on = 5 & 1";
    // 1 sets bit 0: 4 | 1 = 5.
    editor->uiMessage(GenericPluginInterface::MessageSetInterfaceFlag, 1);
    EXPECT_EQ(settings().interfacePanels.get(), 5);
    // 4 is bit 2 with state 0, which clears it: 5 & ~4 = 1.
    editor->uiMessage(GenericPluginInterface::MessageSetInterfaceFlag, 4);
    EXPECT_EQ(settings().interfacePanels.get(), 1);
}

TEST_F(GenericInterfaceFixture, InterfaceFlagMessageOutsideThePanelWordChangesNothing) {
    settings().interfacePanels = 3;
    // Bits 16, 40 and 31 turned on, negative values and the largest int (bit 0x3FFFFFFF) all leave
    // 3 as it was.
    for (int value : {(16 << 1) | 1, (40 << 1) | 1, (31 << 1) | 1, -1, -3, 0x7FFFFFFF}) {
        editor->uiMessage(GenericPluginInterface::MessageSetInterfaceFlag, value);
        EXPECT_EQ(settings().interfacePanels.get(), 3) << value;
    }
}

TEST_F(GenericInterfaceFixture, ParameterMessageRefreshesOneOrAllControls) {
    // A single index refreshes just that control.
    editor->uiMessage(GenericPlugin::NotifyParameterValues, 3);
    EXPECT_EQ(editor->refreshed, std::vector<int>({3}));
    editor->refreshed.clear();
    // -1 refreshes each parameter in turn, 0 to 4.
    editor->uiMessage(GenericPlugin::NotifyParameterValues, -1);
    EXPECT_EQ(editor->refreshed, std::vector<int>({0, 1, 2, 3, 4}));
    editor->refreshed.clear();
    // With this flag -1 is passed on as one refresh of everything.
    editor->interfaceFlags = GenericPluginInterface::FlagRefreshAllAtOnce;
    editor->uiMessage(GenericPlugin::NotifyParameterValues, -1);
    EXPECT_EQ(editor->refreshed, std::vector<int>({-1}));
    editor->refreshed.clear();
    // 99 lies past the parameter table.
    editor->uiMessage(GenericPlugin::NotifyParameterValues, 99);
    EXPECT_TRUE(editor->refreshed.empty()) << "an index outside the table refreshes nothing";
}

TEST_F(GenericInterfaceFixture, PluginNotificationsReachTheUiThreadThroughTheQueues) {
    // A notification from a thread other than the UI's is queued; the control refreshes only when
    // the UI queue is drained.
    std::thread([&] { plugin.notifyListener(GenericPlugin::NotifyParameterValues, 2); }).join();
    EXPECT_TRUE(editor->refreshed.empty());
    editor->ui->drainMessages(gui::UserInterface::UIQueue);
    EXPECT_EQ(editor->refreshed, std::vector<int>({2}));
}

struct LearnCase {
    int target;
    int controller;
    int mappedEntry; // the entry of `controller` afterwards (-1 unmapped)
};

class ControllerReceivedCases : public GenericInterfaceFixture, public ::testing::WithParamInterface<LearnCase> {};

TEST_P(ControllerReceivedCases, MapsOnlyAValidControllerToAValidTarget) {
    const LearnCase c = GetParam();
    // The learn target is the entry a received controller gets mapped to.
    editor->setLearnTarget(c.target);
    editor->uiMessage(GenericPlugin::NotifyControllerReceived, c.controller);
    // Only the received controller may change; every other one of the ControllerCount entries
    // stays unmapped.
    for (int k = 0; k < ControllerMapping::ControllerCount; ++k) {
        EXPECT_EQ(map().entry(k), k == c.controller ? c.mappedEntry : -1) << k;
    }
}

// Controllers 0 to 127 are accepted, and targets include parameters and the additional targets;
// target 5 and HighestEntry + 1 are rejected, so those cases leave the map empty.
INSTANTIATE_TEST_SUITE_P(Controllers, ControllerReceivedCases,
                         ::testing::Values(LearnCase{3, 7, 3}, LearnCase{0, 127, 0},
                                           LearnCase{ControllerMapping::AdditionalTargetBase + 1, 20,
                                                     ControllerMapping::AdditionalTargetBase + 1},
                                           LearnCase{-1, 7, -1},   // nothing awaits learning
                                           LearnCase{3, -1, -1},   // no controller
                                           LearnCase{3, 128, -1},  // outside the map
                                           LearnCase{3, 100000, -1}, LearnCase{5, 7, -1},  // not a parameter
                                           LearnCase{ControllerMapping::HighestEntry + 1, 7, -1}));

TEST_F(GenericInterfaceFixture, ControllerMapChangeIsNotSavedSoRevertUndoesClearAll) {
    // Save stores this map, with 7 mapped to 2.
    map().assign(7, 2);
    editor->buildMidiMenu();
    menuItem(editor->getMidiMenu(), "Save")->choose();
    // A mapping added after the save.
    map().assign(9, 1);
    editor->buildMidiMenu();
    gui::MenuItem* clear = menuItem(editor->getMidiMenu(), "Clear");
    ASSERT_NE(clear, nullptr);
    // Clear All runs through the queue, so the map is cleared only after the drain.
    menuItem(clear, "Clear All")->choose();
    editor->drain();
    EXPECT_EQ(map().entry(7), -1);
    EXPECT_EQ(map().entry(9), -1);
    editor->buildMidiMenu();
    // Revert loads the saved map, bringing back 7 but not 9.
    menuItem(editor->getMidiMenu(), "Revert")->choose();
    EXPECT_EQ(map().entry(7), 2) << "the saved map came back";
    EXPECT_EQ(map().entry(9), -1) << "an unsaved mapping did not";
}

TEST_F(GenericInterfaceFixture, ClosingTheEditorSavesAChangedControllerMap) {
    map().assign(7, 2);
    editor->buildMidiMenu();
    menuItem(editor->getMidiMenu(), "Save")->choose();
    // A change after the save, which closing must store.
    map().assign(11, 3);
    // Runs queued UI work before the editor goes away.
    editor->drain();
    delete editor;
    editor = nullptr;
    map().clear();
    // Reading the stored map back after clearing shows that closing stored both mappings.
    ASSERT_TRUE(plugin.revertControllerMap());
    EXPECT_EQ(map().entry(11), 3);
    EXPECT_EQ(map().entry(7), 2);
}

TEST_F(GenericInterfaceFixture, OpenMessagesHandTheAddressOrHelpFileToTheDesktop) {
    // With no help file set, the message opens nothing.
    editor->uiMessage(GenericPluginInterface::MessageOpenHelp, 0);
    EXPECT_TRUE(editor->opened.empty()) << "no help file, nothing opened";
    plugin.helpFile = "/usr/share/doc/torvex/manual.pdf";
    // With a help file the message opens it at once, while the menu's support link is posted and
    // opens only on the drain.
    editor->uiMessage(GenericPluginInterface::MessageOpenHelp, 0);
    editor->buildHelpMenu();
    menuItem(editor->getHelpMenu(), "Quorvanta Support")->choose();
    EXPECT_EQ(editor->opened.size(), 1u) << "the link opens from the queue, not inside the menu";
    editor->drain();
    EXPECT_EQ(editor->opened,
              std::vector<std::string>({"/usr/share/doc/torvex/manual.pdf", GenericPluginInterface::kSupportUrl}));
}

TEST_F(GenericInterfaceFixture, DroppedPresetIsLoadedWhateverTheCaseOfItsExtension) {
    ScratchFolder folder;
    // The extension is in upper case; the drop is expected to load it all the same.
    const std::string path = folder / "Warm.QVP";
    // Saved with parameter 1 at 4, then changed to -2 so that a load shows.
    plugin.getParameter(1)->setValue(4.0f, GenericPlugin::FromAdapter);
    ASSERT_TRUE(plugin.savePreset(PresetEntry(path)));
    plugin.getParameter(1)->setValue(-2.0f, GenericPlugin::FromAdapter);
    const std::string other = folder / "Warm.txt";
    // The same content under another extension.
    std::filesystem::copy_file(path, other);
    editor->filesDropped(Point(5, 5), other);
    EXPECT_FLOAT_EQ(plugin.getParameter(1)->getValue(), -2.0f) << "another extension is ignored";
    editor->filesDropped(Point(5, 5), path);
    EXPECT_FLOAT_EQ(plugin.getParameter(1)->getValue(), 4.0f);
    // Neither drop showed a message box.
    EXPECT_TRUE(editor->ui->delegate->messages.empty());
}

// ---- MIDI learn mode ----

TEST_F(GenericInterfaceFixture, LearnModeWithoutOverlayStillTellsItsListenersAndOffClearsTheTarget) {
    int changes = 0;
    // Counts midiLearnChangedEvent notifications.
    editor->midiLearnChangedEvent.addHandlerFunc([&](void*) { ++changes; });
    gui::ValueControl* control = bind(2);
    // Setting the property fires the event even though this interface shows no learn overlay.
    editor->midiLearnActive = true;
    EXPECT_EQ(changes, 1);
    EXPECT_FALSE(editor->isMidiLearnActive()) << "no overlay from this interface";
    // A drag in learn mode makes the dragged control's parameter the learn target.
    drag(control, 30000);
    EXPECT_EQ(editor->getLearnTarget(), 2) << "moving a control during learn picks its parameter";
    editor->midiLearnActive = false;
    EXPECT_EQ(changes, 2);
    // Leaving learn mode resets the target to -1.
    EXPECT_EQ(editor->getLearnTarget(), -1);
}

// ---- toolbar ----

TEST_F(GenericInterfaceFixture, UndoWithNothingToUndoIsDisabledAndAClickChangesNothing) {
    // Binding sets the button's enabled state and alpha from the undo history: 90 when disabled,
    // 255 when enabled.
    gui::Button* undo = button(GenericPluginInterface::Undo);
    gui::Button* redo = button(GenericPluginInterface::Redo);
    EXPECT_FALSE(undo->enabled.get());
    EXPECT_EQ(undo->alpha.get(), 90);
    EXPECT_EQ(redo->alpha.get(), 90);
    const float before = plugin.getParameter(1)->getValue();
    const int position = plugin.undoHistory->position;
    // clicked() is called directly, past the disabled state, so the undo handler itself must leave
    // an empty history alone.
    undo->clicked();
    EXPECT_FLOAT_EQ(plugin.getParameter(1)->getValue(), before);
    EXPECT_EQ(plugin.undoHistory->position, position);
    EXPECT_EQ(plugin.undoHistory->undoCount, 0);
    EXPECT_EQ(plugin.undoHistory->redoCount, 0);
}

TEST_F(GenericInterfaceFixture, GestureEnablesUndoAndCopyAndUndoRedoWalkTheSteps) {
    gui::Button* undo = button(GenericPluginInterface::Undo);
    gui::Button* redo = button(GenericPluginInterface::Redo);
    gui::Button* copy = button(GenericPluginInterface::CopyToOther);
    // A and B hold the same state at the start, so Copy is off.
    EXPECT_FALSE(copy->enabled.get());
    gui::ValueControl* control = bind(1);
    const float start = plugin.getParameter(1)->getValue();
    // One drag makes one undo step.
    drag(control, 36000);
    const float moved = plugin.getParameter(1)->getValue();
    ASSERT_NE(moved, start);
    EXPECT_TRUE(undo->enabled.get());
    EXPECT_EQ(undo->alpha.get(), 255);
    EXPECT_TRUE(copy->enabled.get());
    EXPECT_FALSE(redo->enabled.get());
    undo->clicked();
    // Undo returns the start value and, with nothing left to undo, disables itself while enabling
    // redo.
    EXPECT_FLOAT_EQ(plugin.getParameter(1)->getValue(), start);
    EXPECT_FALSE(undo->enabled.get());
    EXPECT_TRUE(redo->enabled.get());
    redo->clicked();
    EXPECT_FLOAT_EQ(plugin.getParameter(1)->getValue(), moved);
    EXPECT_FALSE(redo->enabled.get());
    // Copy makes the other slot equal to this one, so it switches itself off.
    copy->clicked();
    EXPECT_FALSE(copy->enabled.get()) << "A and B hold the same state now";
    EXPECT_EQ(copy->alpha.get(), 90);
}

TEST_F(GenericInterfaceFixture, TwoABClicksReturnToTheFirstStateAndLeaveTwoUndoSteps) {
    // Bound like the other toolbar controls; its state shows the current slot, 0 for A and 1 for
    // B.
    auto* ab = new ABButton(editor->ui, nullptr);
    ab->setParent(root());
    editor->bindToolbarControl(GenericPluginInterface::ABSwitch, ab);
    gui::ValueControl* control = bind(0);
    const float inA = plugin.getParameter(0)->getValue();
    EXPECT_EQ(ab->state.get(), 0);
    ab->clicked();
    EXPECT_EQ(plugin.compareStates->current, 1);
    EXPECT_EQ(ab->state.get(), 1) << "the button shows B";
    // Editing in B makes it differ from A.
    drag(control, 30000);
    const float inB = plugin.getParameter(0)->getValue();
    ASSERT_NE(inA, inB);
    const int steps = plugin.undoHistory->undoCount;
    ab->clicked();
    EXPECT_EQ(plugin.compareStates->current, 0);
    EXPECT_EQ(ab->state.get(), 0);
    // Switching back to A restores A's value.
    EXPECT_FLOAT_EQ(plugin.getParameter(0)->getValue(), inA);
    ab->clicked();
    EXPECT_FLOAT_EQ(plugin.getParameter(0)->getValue(), inB);
    // Each switch is one undo step, so two switches add two.
    EXPECT_EQ(plugin.undoHistory->undoCount, steps + 2);
}

// Switching A/B changes neither slot: Copy stays off while A equals B, and stays on while they
// differ, however often the switch is used.
TEST_F(GenericInterfaceFixture, SwitchingABLeavesCopyAsItWas) {
    auto* ab = new ABButton(editor->ui, nullptr);
    ab->setParent(root());
    editor->bindToolbarControl(GenericPluginInterface::ABSwitch, ab);
    gui::Button* copy = button(GenericPluginInterface::CopyToOther);
    gui::ValueControl* control = bind(0);
    // An edit followed by a copy leaves A and B equal.
    drag(control, 30000);
    copy->clicked();
    ASSERT_FALSE(copy->enabled.get());
    for (int i = 0; i < 3; ++i) {
        ab->clicked();
        EXPECT_FALSE(copy->enabled.get()) << "switch " << i << ": A and B hold the same state";
        EXPECT_FALSE(plugin.compareStates->differs) << i;
    }
    // An edit in one slot makes them differ; switching keeps that.
    const float before = plugin.getParameter(0)->getValue();
    // An edit in the other direction makes them differ.
    drag(control, -30000);
    ASSERT_NE(plugin.getParameter(0)->getValue(), before);
    EXPECT_TRUE(copy->enabled.get());
    ab->clicked();
    EXPECT_TRUE(copy->enabled.get());
    // Binding a fresh Undo button reads the current history, which holds the switch.
    EXPECT_TRUE(button(GenericPluginInterface::Undo)->enabled.get()) << "the switch is an undo step";
}

struct NameColourCase {
    int alpha;
    bool modified;
    int shown;
};

class PresetNameColourCases : public GenericInterfaceFixture, public ::testing::WithParamInterface<NameColourCase> {};

TEST_P(PresetNameColourCases, ModifiedPresetDimsTheNameTo160Of255) {
    const NameColourCase c = GetParam();
    auto* name = new gui::Button(editor->ui, nullptr);
    name->setParent(root());
    // The colour the name button starts with; binding takes it as the base that dimming works
    // from.
    name->textLine(0)->color = gui::Color(10, 20, 30, static_cast<std::uint8_t>(c.alpha));
    plugin.getCurrentPreset()->name = "Bright";
    plugin.getCurrentPreset()->modified = c.modified;
    // Binding writes the preset's name and dims the colour at once when the preset is modified.
    editor->bindToolbarControl(GenericPluginInterface::PresetName, name);
    EXPECT_EQ(name->textLine(0)->text.get(), "Bright");
    EXPECT_EQ(name->textLine(0)->color.get(), gui::Color(10, 20, 30, static_cast<std::uint8_t>(c.shown)));
    plugin.getCurrentPreset()->modified = false;
    // presetChanged restores the base colour once the preset is no longer modified.
    editor->presetChanged();
    EXPECT_EQ(name->textLine(0)->color.get().alpha, c.alpha) << "back to the style's colour";
}

// A modified name's alpha becomes alpha × 160 / 255, rounded to nearest: 128 gives 80.3, so 80,
// and 1 gives 0.63, so 1; unmodified names keep their alpha.
INSTANTIATE_TEST_SUITE_P(Colours, PresetNameColourCases,
                         ::testing::Values(NameColourCase{255, true, 160}, NameColourCase{255, false, 255},
                                           NameColourCase{0, true, 0}, NameColourCase{128, true, 80},
                                           NameColourCase{1, true, 1}));

TEST_F(GenericInterfaceFixture, HelpAndMidiButtonsOpenTheirMenusAndMidiLearnButtonTogglesLearnMode) {
    gui::Button* help = button(GenericPluginInterface::HelpMenu);
    gui::Button* midi = button(GenericPluginInterface::MidiMenu);
    gui::Button* learn = button(GenericPluginInterface::MidiLearn);
    // Binding gives the Help button the title "Help" and its menu; the MIDI button gets the MIDI
    // menu.
    EXPECT_EQ(help->textLine(0)->text.get(), "Help");
    EXPECT_EQ(help->menu, editor->getHelpMenu());
    EXPECT_EQ(midi->menu, editor->getMidiMenu());
    // Each click toggles learn mode.
    learn->clicked();
    EXPECT_TRUE(editor->midiLearnActive.get());
    learn->clicked();
    EXPECT_FALSE(editor->midiLearnActive.get());
}

TEST_F(GenericInterfaceFixture, RightClickOnABoundControlAsksTheHostForTheParameterMenuAtThePointer) {
    gui::ValueControl* control = bind(3);
    // Right button at (5, 6) inside the control, kept as the pointer position for the menu.
    control->mouseDown(2, Point(5, 6), 0);
    control->rightClicked();
    ASSERT_EQ(host.contextMenus.size(), 1u);
    EXPECT_EQ(host.contextMenus[0].first, 3);
    // The host receives the pointer in root coordinates: the control's (100, 100) plus (5, 6).
    EXPECT_EQ(host.contextMenus[0].second, Point(105, 106));
    // parameterAt finds the bound control whose frame holds the point; (5, 500) is outside every
    // control.
    EXPECT_EQ(editor->parameterAt(Point(120, 120)), 3);
    EXPECT_EQ(editor->parameterAt(Point(5, 500)), -1);
}

// ---- Help and MIDI menus ----

TEST_F(GenericInterfaceFixture, HelpMenuIsRebuiltOnEachOpeningFromTheSettingsOfThatMoment) {
    // Process-wide settings; showInteractiveHelp is turned back on at the end.
    GenericPlugin::SharedSettings& shared = *GenericPlugin::processState().sharedSettings;
    shared.showInteractiveHelp = true;
    // Firing openingEvent rebuilds the menu from the settings of the moment.
    editor->getHelpMenu()->openingEvent.notify(editor->getHelpMenu());
    EXPECT_EQ(menuTitles(editor->getHelpMenu()),
              std::vector<std::string>({"Help Topics", "Show Interactive Help Hints", "-", "Quorvanta Web Site",
                                        "Quorvanta Support", "-", "About"}));
    EXPECT_TRUE(menuItem(editor->getHelpMenu(), "Show Interactive Help Hints")->checkMark.get());
    // With tracking off, choosing the item flips the setting and also turns tracking back on.
    editor->ui->helpTextsEnabled = false;
    menuItem(editor->getHelpMenu(), "Show Interactive Help Hints")->choose();
    EXPECT_FALSE(shared.showInteractiveHelp.get());
    EXPECT_TRUE(editor->ui->helpTextsEnabled) << "tracking is back either way";
    // With this flag the next opening adds Show Component Displays, one more entry, and the hint
    // item shows the setting as now off.
    editor->interfaceFlags = GenericPluginInterface::FlagOfferComponentDisplays;
    editor->getHelpMenu()->openingEvent.notify(editor->getHelpMenu());
    EXPECT_FALSE(menuItem(editor->getHelpMenu(), "Show Interactive Help Hints")->checkMark.get());
    ASSERT_NE(menuItem(editor->getHelpMenu(), "Show Component Displays"), nullptr);
    EXPECT_EQ(menuTitles(editor->getHelpMenu()).size(), 8u);
    shared.showInteractiveHelp = true;
}

TEST_F(GenericInterfaceFixture, MidiMenuStartsWithEnableMidiOnlyWhenTheProductOffersIt) {
    editor->getMidiMenu()->openingEvent.notify(editor->getMidiMenu());
    EXPECT_EQ(menuTitles(editor->getMidiMenu()), std::vector<std::string>({"Clear", "Revert", "Save"}));
    // While nothing is mapped, Clear is disabled and has no submenu.
    EXPECT_FALSE(menuItem(editor->getMidiMenu(), "Clear")->enabled.get());
    EXPECT_EQ(menuItem(editor->getMidiMenu(), "Clear")->itemCount(), 0) << "no mapping, no Clear All";
    // With interfaceFlags set to 3 the menu opens with Enable MIDI and a separator.
    editor->interfaceFlags = 3;
    editor->getMidiMenu()->openingEvent.notify(editor->getMidiMenu());
    EXPECT_EQ(menuTitles(editor->getMidiMenu()), std::vector<std::string>({"Enable MIDI", "-", "Clear", "Revert", "Save"}));
}

struct EnableMidiCase {
    float value;
    bool checked;
    float after;
};

class EnableMidiCases : public GenericInterfaceFixture, public ::testing::WithParamInterface<EnableMidiCase> {};

TEST_P(EnableMidiCases, EnableMidiIsCheckedWhileTheParameterRoundsToZeroAndFlipsIt) {
    const EnableMidiCase c = GetParam();
    editor->interfaceFlags = GenericPluginInterface::FlagOfferEnableMidi;
    // The parameter takes any value; the menu looks only at how it rounds.
    plugin.getParameter(SizedTestPlugin::kReceiveMidi)->setValue(c.value, GenericPlugin::FromAdapter);
    editor->buildMidiMenu();
    gui::MenuItem* enable = menuItem(editor->getMidiMenu(), "Enable MIDI");
    ASSERT_NE(enable, nullptr);
    // Checked when the value rounds to 0: 0.4 and 0.0 are checked, 0.6 and 1.0 are not; choosing
    // sets 1 when checked and 0 when not.
    EXPECT_EQ(enable->checkMark.get(), c.checked);
    enable->choose();
    EXPECT_FLOAT_EQ(plugin.getParameter(SizedTestPlugin::kReceiveMidi)->getValue(), c.after);
}

INSTANTIATE_TEST_SUITE_P(Values, EnableMidiCases,
                         ::testing::Values(EnableMidiCase{0.4f, true, 1.0f}, EnableMidiCase{0.6f, false, 0.0f},
                                           EnableMidiCase{0.0f, true, 1.0f}, EnableMidiCase{1.0f, false, 0.0f}));

TEST_F(GenericInterfaceFixture, ClearSubmenuListsMappedParametersInIndexOrderAndUnmapsTheChosenOne) {
    // Mapped in reverse parameter order, so the submenu's order follows the parameter index, not
    // the order of mapping or the controller number.
    map().assign(74, 3);
    map().assign(7, 1);
    int extended = 0;
    // midiMenuEvent fires once per opening of the MIDI menu.
    editor->midiMenuEvent.addHandlerFunc([&](void*) { ++extended; });
    editor->getMidiMenu()->openingEvent.notify(editor->getMidiMenu());
    EXPECT_EQ(extended, 1);
    gui::MenuItem* clear = menuItem(editor->getMidiMenu(), "Clear");
    ASSERT_NE(clear, nullptr);
    EXPECT_TRUE(clear->enabled.get());
    EXPECT_EQ(menuTitles(clear), std::vector<std::string>({"7: Param 1", "74: Param 3", "-", "Clear All"}));
    // Item 1 is the entry for controller 74; choosing it unmaps only that controller.
    clear->itemAt(1)->choose();
    EXPECT_EQ(map().entry(74), -1);
    EXPECT_EQ(map().entry(7), 1);
    // Reopening rebuilds the submenu from the changed map.
    editor->getMidiMenu()->openingEvent.notify(editor->getMidiMenu());
    EXPECT_EQ(menuTitles(menuItem(editor->getMidiMenu(), "Clear")),
              std::vector<std::string>({"7: Param 1", "-", "Clear All"}));
}

// ---- closing ----

TEST_F(GenericInterfaceFixture, ClosingDetachesFromThePlugin) {
    // While open, the editor is the plug-in's listener.
    EXPECT_EQ(plugin.getListener(), static_cast<GenericPlugin::Listener*>(editor));
    delete editor;
    editor = nullptr;
    // Deleting the editor removes it as listener, so later notifications go nowhere.
    EXPECT_EQ(plugin.getListener(), nullptr);
    plugin.notifyListener(GenericPlugin::NotifyParameterValues, 1); // reaches nobody
}

TEST_F(GenericInterfaceFixture, ThreadedNotifierWaitingForTheTreeLockDoesNotBlockClosing) {
    // The interface lock that the notifier will wait on.
    ILock* treeLock = editor->getInterfaceLock();
    ASSERT_NE(treeLock, nullptr);
    std::atomic<bool> inside{false};
    std::atomic<bool> gotLock{false};
    std::thread notifier;
    {
        // Holds the root's lock on this thread for the whole close, so the notifier cannot get
        // past its lock call before the delete begins.
        gui::RootControl::LockGuard guard(root());
        // Raising the listener guard marks a notification in progress, which closing has to wait
        // for.
        notifier = std::thread([&] {
            // A notification in progress that needs the tree lock, as a display transfer does.
            plugin.listenerGuard().fetch_add(1);
            inside = true;
            treeLock->lock();
            gotLock = true;
            treeLock->unlock();
            plugin.listenerGuard().fetch_sub(1);
        });
        while (!inside.load()) std::this_thread::yield();
        // The loop above ensures the guard is already raised, so this delete starts while the
        // notifier is blocked on the lock.
        delete editor;
        editor = nullptr;
        EXPECT_TRUE(gotLock.load()) << "the close waited for the notifier, which got the lock meanwhile";
    }
    // The notifier has already finished; join only reclaims the thread.
    notifier.join();
}

} // namespace
