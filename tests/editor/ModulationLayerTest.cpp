/*
 * Checks the editor's modulation layer without a source section: binding value controls to
 * parameters and targets, the notices sent to target listeners, the drag manager's registry, and
 * range checks on the lookup tables. The fixture makes the plug-in object, an interface and the
 * editor, and adds two recording listeners so each test can confirm every listener hears the same
 * sequence. A later group adds the section and checks slot panels: their bindings, deferred
 * removal through the remove button, reindexing and the warning sign.
 */
#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "tests/editor/ModulationEditorFixture.h"

namespace {

using namespace modtest;

// Records every notice as (parameter index, control, target, change).
class RecordingTargetListener : public ModulationMatrixPluginInterface::TargetListener {
public:
    using Notice = std::tuple<int, gui::ValueControl*, int, int>;
    // A null parameter is recorded as index -1 so the tuple stays comparable.
    void assignmentChanged(AbstractPluginParameter* parameter, gui::ValueControl* control, int target, int change) override {
        notices.emplace_back(parameter != nullptr ? parameter->index : -1, control, target, change);
    }
    std::vector<Notice> notices;
};

class LayerFixture : public PluginHomeTest {
protected:
    void SetUp() override {
        PluginHomeTest::SetUp();
        plugin = std::make_unique<TorvexPlugin>();
        ui = new EditorTestInterface(720, 560);
        editor = std::make_unique<ModEditor>(ui, plugin.get());
        // Two listeners are added so tests can confirm notices reach each one, not just the first.
        editor->addTargetListener(&first);
        editor->addTargetListener(&second);
    }
    void TearDown() override {
        // The editor goes before the plug-in it was built on.
        editor.reset();
        plugin.reset();
    }
    gui::ValueControl* knob() {
        auto* k = new gui::ValueControl(ui);
        k->setParent(ui->root);
        k->setBounds(10, 10, 30, 30);
        return k;
    }
    AbstractPluginParameter* parameter(int index) { return plugin->getParameter(index); }
    int registered(gui::Control* c) const {
        int n = 0;
        // Counts every registry entry for c, so a duplicate registration would show as 2.
        for (const auto& t : editor->getDragManager()->targets()) n += t.control == c ? 1 : 0;
        return n;
    }

    std::unique_ptr<TorvexPlugin> plugin;
    EditorTestInterface* ui = nullptr;
    std::unique_ptr<ModEditor> editor;
    RecordingTargetListener first;
    RecordingTargetListener second;
};

using Notice = RecordingTargetListener::Notice;
constexpr int P = 10;
constexpr int Q = 11;

TEST_F(LayerFixture, BindingsReportAssignedMovedAndReplaced) {
    gui::ValueControl* a = knob();
    editor->assignControl(parameter(P), a, 20);
    // Binding with target 20 sends Assigned, registers the knob once with the drag manager and
    // maps it back to 20.
    EXPECT_EQ(first.notices, (std::vector<Notice>{{P, a, 20, ModulationMatrixPluginInterface::Assigned}}));
    EXPECT_EQ(second.notices, first.notices) << "every listener hears it";
    EXPECT_EQ(registered(a), 1);
    EXPECT_EQ(editor->targetOfControl(a), 20);

    // Moving the knob to Q reports the old parameter and keeps one registry entry.
    first.notices.clear();
    editor->assignControl(parameter(Q), a, 21);
    // P's control-target entry is left empty, and the knob now maps to 21.
    EXPECT_EQ(first.notices, (std::vector<Notice>{{P, a, 21, ModulationMatrixPluginInterface::Moved}}));
    EXPECT_EQ(registered(a), 1);
    EXPECT_EQ(editor->controlTarget(P)->control, nullptr);
    EXPECT_EQ(editor->targetOfControl(a), 21);

    // A second knob on Q displaces the first, which leaves the registry before the new one is
    // assigned.
    first.notices.clear();
    gui::ValueControl* b = knob();
    editor->assignControl(parameter(Q), b, 21);
    EXPECT_EQ(first.notices, (std::vector<Notice>{{Q, a, 21, ModulationMatrixPluginInterface::Replaced},
                                                  {Q, b, 21, ModulationMatrixPluginInterface::Assigned}}));
    EXPECT_EQ(registered(a), 0);
    EXPECT_EQ(registered(b), 1);
    // a maps to -1 since no table holds it any more.
    EXPECT_EQ(editor->targetOfControl(a), -1);

    // Without a target the knob binds through the base only.
    first.notices.clear();
    gui::ValueControl* c = knob();
    editor->assignControl(parameter(Q), c, -1);
    // c replaces b through the base binding, so b is reported as Replaced, but c is neither
    // registered nor given a target.
    EXPECT_EQ(first.notices, (std::vector<Notice>{{Q, b, 21, ModulationMatrixPluginInterface::Replaced}}));
    EXPECT_EQ(registered(c), 0);
    EXPECT_EQ(editor->targetOfControl(c), -1);
    EXPECT_EQ(c->parameterIndex.get(), Q) << "bound all the same";

    // Unlinking reports Unassigned for the parameter's target control only.
    editor->assignControl(parameter(P), a, 20);
    first.notices.clear();
    editor->unlinkParameter(parameter(P), b);
    EXPECT_TRUE(first.notices.empty());
    editor->unlinkParameter(parameter(P), a);
    EXPECT_EQ(first.notices, (std::vector<Notice>{{P, a, 20, ModulationMatrixPluginInterface::Unassigned}}));
    EXPECT_EQ(registered(a), 0);
}

TEST_F(LayerFixture, LookupsOutsideTheTablesAreRefused) {
    // Valid indices run from 0 to getNumParameters() - 1; an index just outside either end gets
    // null.
    EXPECT_EQ(editor->controlTarget(-1), nullptr);
    EXPECT_EQ(editor->controlTarget(plugin->getNumParameters()), nullptr);
    EXPECT_NE(editor->controlTarget(plugin->getNumParameters() - 1), nullptr);
    for (int index : {-1, -200, 195, 100000}) {
        EXPECT_FALSE(editor->isTargetPresent(index)) << index;
        // Each bad index is passed to setTargetOwner too; the test only requires these calls to
        // return.
        editor->setTargetOwner(index, 0, &plugin->xlfos);
    }
    for (int index : {-1, 34, 99}) EXPECT_FALSE(editor->isSourcePresent(index)) << index;
    // A control whose parameter index lies outside the table stands for nothing.
    gui::ValueControl* k = knob();
    // 5000 lies past the parameter table, so the lookup finds no target.
    k->parameterIndex = 5000;
    EXPECT_EQ(editor->targetOfControl(k), -1);
    EXPECT_EQ(editor->targetOfControl(nullptr), -1);
    // A control that is no value control is found among the extra targets.
    gui::Control plain(ui);
    // extraTargets pairs a plain control with target 42, and targetOfControl falls back to this
    // list for controls that are not value controls.
    editor->extraTargets.emplace_back(&plain, 42);
    EXPECT_EQ(editor->targetOfControl(&plain), 42);
}

TEST_F(LayerFixture, SlotLevelTargetsExistWhileTheirSlotIsInUse) {
    EXPECT_TRUE(editor->isSourcePresent(0));
    EXPECT_TRUE(editor->isTargetPresent(7)) << "a target without an owner always exists";
    plugin->slots.countParameter.setValue(3.0f, 0);
    // Slot-level targets start at 145 here: with 3 slots in use, 145 + 2 exists and 145 + 3 does
    // not until the count reaches 4.
    EXPECT_TRUE(editor->isTargetPresent(145 + 2));
    EXPECT_FALSE(editor->isTargetPresent(145 + 3));
    plugin->slots.countParameter.setValue(4.0f, 0);
    EXPECT_TRUE(editor->isTargetPresent(145 + 3));
    // An owner recorded by the product: XLFO 1's rate exists while two XLFOs are in use.
    editor->setSourceOwner(9, 1, &plugin->xlfos);
    EXPECT_FALSE(editor->isSourcePresent(9));
    plugin->xlfos.countParameter.setValue(2.0f, 0);
    EXPECT_TRUE(editor->isSourcePresent(9));
}

TEST_F(LayerFixture, DeletedTargetControlLeavesTheTables) {
    gui::ValueControl* a = knob();
    editor->assignControl(parameter(P), a, 20);
    // Deleting the control clears its control-target entry, its registry entry and its binding
    // with no explicit unbind.
    delete a;
    EXPECT_EQ(editor->controlTarget(P)->control, nullptr);
    EXPECT_TRUE(editor->getDragManager()->targets().empty());
    EXPECT_EQ(editor->binding(P)->control, nullptr);
    // Binding another control to P now reports no replacement of the deleted one.
    first.notices.clear();
    gui::ValueControl* b = knob();
    editor->assignControl(parameter(P), b, 20);
    EXPECT_EQ(first.notices, (std::vector<Notice>{{P, b, 20, ModulationMatrixPluginInterface::Assigned}}));
}

TEST_F(LayerFixture, SlotControllerThatIsGoneHearsNothing) {
    // The fixture's listeners are removed so the controller's listener is the only one counted
    // below.
    editor->removeTargetListener(&first);
    editor->removeTargetListener(&second);
    gui::ValueControl* k = knob();
    {
        // The controller is scoped so its destructor runs before the checks that follow; while
        // alive it has put one click handler on the bound knob and one target listener on the
        // editor.
        SourceSlotController controller(editor.get(), nullptr);
        editor->assignControl(parameter(P), k, 20);
        EXPECT_EQ(k->clickedEvent.handlerCount(), 1u);
        EXPECT_EQ(editor->targetListeners.size(), 1u);
    }
    // Its handlers left the control and it left the listeners: a click and a rebinding reach
    // nothing freed (AddressSanitizer would report it).
    EXPECT_EQ(k->clickedEvent.handlerCount(), 0u);
    EXPECT_TRUE(editor->targetListeners.empty());
    // Neither the click nor the rebinding may reach the destroyed controller.
    k->clicked();
    editor->assignControl(parameter(Q), k, 21);
    // And a controller outliving a deleted target control does not touch it when it goes.
    auto controller = std::make_unique<SourceSlotController>(editor.get(), nullptr);
    gui::ValueControl* other = knob();
    editor->assignControl(parameter(P), other, 22);
    // The control is deleted while the controller lives, so the controller's destruction must not
    // try to unhook it.
    delete other;
    controller.reset();
}

TEST_F(LayerFixture, DefaultComponentPresetOfKindMinusOneLoadsNothing) {
    plugin->xlfos.countParameter.setValue(3.0f, 0);
    const float before = plugin->getParameter(plugin->xlfos.getFirstParameterIndex() + 1)->getValue();
    // Kind -1, unknown kind 99, and the XLFO kind with 99 as the second argument each leave the
    // XLFO parameter at its value.
    editor->applyDefaultComponentPreset(-1, 2, nullptr);
    editor->applyDefaultComponentPreset(99, 2, nullptr);
    editor->applyDefaultComponentPreset(TorvexPlugin::ComponentXLFO, 99, nullptr);
    EXPECT_EQ(plugin->getParameter(plugin->xlfos.getFirstParameterIndex() + 1)->getValue(), before);
}

TEST_F(LayerFixture, EditorDeletesTheControlsStillRegisteredWhenItCloses) {
    gui::ValueControl* a = knob();
    gui::ValueControl* b = knob();
    editor->assignControl(parameter(P), a, 20);
    editor->assignControl(parameter(Q), b, 21);
    gui::Control::Watch wa(a), wb(b);
    // Resetting the editor deletes controls still bound to targets, and the watches see it without
    // touching freed memory.
    editor.reset();
    EXPECT_FALSE(wa.alive());
    EXPECT_FALSE(wb.alive());
}

// ---- Panels ----

class PanelFixture : public SectionFixture {};

TEST_F(PanelFixture, DeletingOneBoundChildUnbindsOnlyItsParameter) {
    // One slot and one XLFO give the slot controller a panel to bind after settle.
    makeSlots({{8, 7}});
    setCount(plugin->xlfos, 1);
    settle();
    SlotInterface* panel = slots()->panelAt(0);
    ASSERT_NE(panel, nullptr);
    ModulationSlotParameterSet* set = plugin->slots.getSlot(0);
    EXPECT_EQ(panel->getBindings().size(), 4u) << "four controls; the source has none";
    auto* bypass = dynamic_cast<TestSlotPanel*>(panel)->valueControl(SlotInterface::BypassControl);
    // Deleting one child drops only its binding: bypass loses its control while level and target
    // keep theirs, and the panel's list falls to three.
    delete bypass;
    EXPECT_EQ(editor->binding(set->bypassed.index)->control, nullptr);
    EXPECT_NE(editor->binding(set->level.index)->control, nullptr);
    EXPECT_NE(editor->binding(set->target.index)->control, nullptr);
    EXPECT_EQ(panel->getBindings().size(), 3u);
    // Rebinding to another slot unbinds the remaining three first.
    panel->unassignAllControls();
    EXPECT_TRUE(panel->getBindings().empty());
    EXPECT_EQ(editor->binding(set->level.index)->control, nullptr);
    // A second call on an empty list must not fail.
    panel->unassignAllControls();
}

TEST_F(PanelFixture, RemoveButtonRemovesTheSlotAfterTheClickAsOneUndoStep) {
    makeSlots({{8, 7}, {8, 9}, {8, 10}});
    setCount(plugin->xlfos, 1);
    settle();
    SlotInterface* panel = slots()->panelAt(1);
    ASSERT_NE(panel, nullptr);
    const int steps = history().undoCount;
    // Removing slot 1 of three is queued; drain() carries it out, moves slot 2's target 10 to
    // index 1 and adds one undo step.
    panel->getRemoveButton()->clicked();
    EXPECT_EQ(plugin->slots.getNumActiveSets(), 3) << "nothing during the click";
    drain();
    EXPECT_EQ(plugin->slots.getNumActiveSets(), 2);
    EXPECT_EQ(matrix()->getTarget(1), 10) << "later slots move down";
    EXPECT_EQ(history().undoCount, steps + 1);
    settle();
    // Panels follow the count only at settle(), which then shows two.
    EXPECT_EQ(slots()->panelCount(), 2);
}

TEST_F(PanelFixture, ReindexedSlotPanelBindsTheNewSlotsParameters) {
    makeSlots({{8, 7}, {8, 9}, {8, 10}, {8, 11}});
    setCount(plugin->xlfos, 1);
    settle();
    auto* panel = dynamic_cast<TestSlotPanel*>(slots()->panelAt(3));
    ASSERT_NE(panel, nullptr);
    // Moving the panel from slot 3 to slot 2 rebinds its controls: the level control carries slot
    // 2's level index and target 147, which is 145 + 2, and slot 3's level no longer points at it.
    panel->setSlotIndex(2);
    gui::ValueControl* level = panel->valueControl(SlotInterface::LevelControl);
    EXPECT_EQ(level->parameterIndex.get(), plugin->slots.getSlot(2)->level.index);
    EXPECT_EQ(editor->targetOfControl(level), 147);
    EXPECT_NE(editor->binding(plugin->slots.getSlot(3)->level.index)->control, level);
    // initialWidth keeps the 100 pixels the test panel set in its constructor.
    EXPECT_EQ(panel->initialWidth, 100);
}

TEST_F(PanelFixture, WarningSignFollowsTheLoopRule) {
    // XLFO 0 (source 8) owns target 83.
    makeSlots({{8, -1}});
    setCount(plugin->xlfos, 1);
    settle();
    SlotInterface* panel = slots()->panelAt(0);
    ASSERT_NE(panel, nullptr);
    ASSERT_NE(panel->getWarningSign(), nullptr);
    EXPECT_FALSE(panel->getWarningSign()->visible.get()) << "no target";
    matrix()->setTarget(0, 83);
    // Each change is followed by updateWarning() so the sign is recomputed from the matrix before
    // it is checked.
    panel->updateWarning();
    EXPECT_TRUE(panel->getWarningSign()->visible.get()) << "its own parameter";
    matrix()->setBypassed(0, true);
    panel->updateWarning();
    EXPECT_FALSE(panel->getWarningSign()->visible.get()) << "bypassed";
    matrix()->setBypassed(0, false);
    matrix()->setTarget(0, 7);
    panel->updateWarning();
    EXPECT_FALSE(panel->getWarningSign()->visible.get()) << "an ordinary target";
    // Only the first 23 characters of the help text are compared.
    EXPECT_EQ(panel->getRemoveButton()->helpText.get().substr(0, 23), "The Remove Slot button ");
}

} // namespace
