/*
 * Checks the modulation indicators that a manager places beside bound knobs. An indicator appears
 * only while a slot targets its control, shows the kinds of its sources, and filters the slot list
 * when clicked. The fixture adds one XLFO and a 40 x 40 knob at (400, 300). bind() assigns a
 * parameter and target through the editor, and that assignment is what makes the manager create,
 * move or drop indicators. Other tests cover folding a nested control into the outer one's
 * indicator, deferred deletion, the drag buttons' in-use flag and channel-layout delegates.
 */
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "editor/modulation/ModulationIndicators.h"
#include "gui/Timer.h"
#include "tests/editor/ModulationEditorFixture.h"

namespace {

using namespace modtest;

class IndicatorFixture : public SectionFixture {
protected:
    void SetUp() override {
        SectionFixture::SetUp();
        // The manager's offset of (1, 0) shifts each indicator one pixel right of the corner it is
        // placed at.
        manager = new ModulationIndicatorManager(section);
        manager->offset = gui::Point(1, 0);
        setCount(plugin->xlfos, 1);
        settle();
        knob = makeKnob(400, 300, 40, 40);
    }
    void TearDown() override {
        // The manager is deleted before the base teardown deletes the section it was made over.
        delete manager;
        SectionFixture::TearDown();
    }
    gui::ValueControl* makeKnob(float x, float y, float w, float h) {
        auto* k = new gui::ValueControl(ui);
        k->setParent(ui->root);
        k->setBounds(x, y, w, h);
        return k;
    }
    void bind(int parameter, gui::ValueControl* k, int target) {
        editor->assignControl(plugin->getParameter(parameter), k, target);
    }

    ModulationIndicatorManager* manager = nullptr;
    gui::ValueControl* knob = nullptr;
    static constexpr int kParameter = 100;
};

TEST_F(IndicatorFixture, ShowsOnlyWhileASlotTargetsTheControlAndAClickFilters) {
    bind(kParameter, knob, 20);
    ModulationIndicator* indicator = manager->indicatorOf(kParameter);
    ASSERT_NE(indicator, nullptr);
    indicator->setSize(10, 10);
    // place() positions the indicator from its 10 x 10 size; it stays hidden because no slot
    // exists yet.
    indicator->place();
    EXPECT_FALSE(indicator->visible.get());
    makeSlots({{8, 7}});
    settle();
    EXPECT_FALSE(indicator->visible.get()) << "a slot aimed elsewhere";
    // A second slot aimed at target 20, the knob's target, makes the indicator show with state 1
    // and kind bit 1 << KindXLFO, which is 2.
    makeSlots({{8, 7}, {8, 20}});
    settle();
    EXPECT_TRUE(indicator->visible.get());
    EXPECT_EQ(indicator->state, 1);
    EXPECT_EQ(indicator->kindBits, 1 << KindXLFO);
    // At the knob's top-right corner, one pixel to the right.
    EXPECT_EQ(indicator->position.get(), gui::Point(400 + 40 - 10 + 1, 300));

    // The first click filters the slots to target 20 alone, giving slot 0 state 2 and slot 1,
    // aimed there, state 1; the second click removes the filter.
    indicator->clicked();
    EXPECT_EQ(slots()->targetStart, 20);
    EXPECT_EQ(slots()->targetCount, 1);
    EXPECT_EQ(indicator->state, 2);
    EXPECT_EQ(slots()->slotStates, (std::vector<int>{2, 1}));
    indicator->clicked();
    EXPECT_FALSE(slots()->hasFilter());
    EXPECT_EQ(indicator->state, 1);

    // Dropping the count to 1 leaves only the slot aimed at 7, so the indicator hides after
    // settle.
    setCount(plugin->slots, 1);
    settle();
    EXPECT_FALSE(indicator->visible.get()) << "the slot went";
}

TEST_F(IndicatorFixture, HiddenSectionOnlyFlashesTheModulationButton) {
    // The button starts off, which the manager takes as the section being hidden.
    ModulationButton button(ui, nullptr);
    button.setParent(ui->root);
    manager->modulationButton = &button;
    bind(kParameter, knob, 20);
    gui::ValueControl* other = makeKnob(100, 300, 40, 40);
    bind(kParameter + 1, other, 21);
    makeSlots({{8, 20}, {8, 21}});
    settle();
    manager->indicatorOf(kParameter)->clicked();
    EXPECT_FALSE(slots()->hasFilter());
    EXPECT_TRUE(button.rollover.highlighted());
    // The clicks fall at 0 and 100 ms; the flash is still on at 300 ms and off at 360 ms.
    advance(100);
    manager->indicatorOf(kParameter + 1)->clicked();
    advance(200);
    EXPECT_TRUE(button.rollover.highlighted()) << "250 ms after the second click";
    advance(60);
    EXPECT_FALSE(button.rollover.highlighted());
    // With the section shown, the click filters.
    button.on = true;
    manager->indicatorOf(kParameter)->clicked();
    EXPECT_EQ(slots()->targetStart, 20);
    // The manager's pointer is cleared before the stack button is destroyed.
    manager->modulationButton = nullptr;
    button.setParent(nullptr);
}

TEST_F(IndicatorFixture, IndicatorsFollowBindingsAndGoWithTheirControl) {
    bind(kParameter, knob, 20);
    ModulationIndicator* indicator = manager->indicatorOf(kParameter);
    ASSERT_NE(indicator, nullptr);
    // Moving the knob to another parameter takes its indicator along.
    bind(kParameter + 2, knob, 22);
    EXPECT_EQ(manager->indicatorOf(kParameter), nullptr);
    EXPECT_EQ(manager->indicatorOf(kParameter + 2), indicator);
    EXPECT_EQ(indicator->firstTarget, 22);
    // Another knob on that parameter replaces it: the old indicator goes.
    gui::ValueControl* second = makeKnob(100, 100, 40, 40);
    gui::Control::Watch old(indicator);
    bind(kParameter + 2, second, 22);
    EXPECT_FALSE(old.alive());
    ModulationIndicator* fresh = manager->indicatorOf(kParameter + 2);
    ASSERT_NE(fresh, nullptr);
    // Deleting the knob deletes its indicator at the next delivery, not during the deletion.
    gui::Control::Watch alive(fresh);
    // The deletion only queues the indicator's removal; drain() carries it out.
    delete second;
    EXPECT_TRUE(alive.alive());
    drain();
    EXPECT_FALSE(alive.alive());
    EXPECT_EQ(manager->indicatorOf(kParameter + 2), nullptr);
    // Lookups outside the table find nothing.
    EXPECT_EQ(manager->indicatorOf(-1), nullptr);
    EXPECT_EQ(manager->indicatorOf(plugin->getNumParameters()), nullptr);
    // A target far outside the table reports kind 0.
    EXPECT_EQ(manager->targetKind(5000), 0);
}

TEST_F(IndicatorFixture, ControlInsideTheLastControlJoinsItsIndicator) {
    // A band handle of three targets: the outer control first, then the inner one with the
    // target below.
    bind(kParameter, knob, 21);
    gui::ValueControl* inner = makeKnob(410, 310, 20, 20);
    // The 20 x 20 inner knob lies within the 40 x 40 outer one, so it joins the outer indicator:
    // the first target becomes the inner's 20, the count becomes 2 and the inner control is listed
    // first.
    bind(kParameter + 1, inner, 20);
    ModulationIndicator* indicator = manager->indicatorOf(kParameter);
    ASSERT_NE(indicator, nullptr);
    EXPECT_EQ(manager->indicatorOf(kParameter + 1), nullptr);
    EXPECT_EQ(indicator->firstTarget, 20);
    EXPECT_EQ(indicator->count, 2);
    EXPECT_EQ(indicator->getControls().front(), inner);
    // A control as large as the reference (the outer one) does not join.
    gui::ValueControl* twin = makeKnob(400, 300, 40, 40);
    // twin has exactly the outer knob's bounds, so it gets an indicator of its own.
    bind(kParameter + 2, twin, 19);
    EXPECT_NE(manager->indicatorOf(kParameter + 2), nullptr);
    // Suppressed bindings make none.
    manager->suppressCount = 1;
    bind(kParameter + 3, makeKnob(10, 10, 20, 20), 40);
    EXPECT_EQ(manager->indicatorOf(kParameter + 3), nullptr);
    manager->suppressCount = 0;
}

TEST_F(IndicatorFixture, DragButtonsKnowWhetherASlotUsesTheirSource) {
    SourceDragButton* button = panels()[0]->getDragButtons()[0];
    EXPECT_FALSE(button->inUse.get());
    // A slot with source 8 and no target still marks the button in use, and slotsOfSource counts
    // it.
    makeSlots({{8, -1}});
    settle();
    EXPECT_TRUE(button->inUse.get());
    EXPECT_EQ(manager->slotsOfSource(8), 1);
    setCount(plugin->slots, 0);
    settle();
    EXPECT_FALSE(button->inUse.get());
}

TEST_F(IndicatorFixture, ChannelLayoutSwitchesTheTargets) {
    bind(kParameter, knob, 0);
    ModulationIndicator* indicator = manager->indicatorOf(kParameter);
    NumChannelsModulationIndicatorDelegate mono(1, indicator, 0, 1);
    NumChannelsModulationIndicatorDelegate stereo(2, indicator, 0, 2);
    int stereoLayout = -1;
    int monoLayout = -1;
    // Scans layouts 0 to 15 for the first with two channels and the first with one, so the test
    // does not depend on which numbers those are.
    for (int l = 0; l < 16; ++l) {
        const int n = ControlChangeManager::channelCountOfLayout(l);
        if (n == 2 && stereoLayout == -1) stereoLayout = l;
        if (n == 1 && monoLayout == -1) monoLayout = l;
    }
    ASSERT_NE(stereoLayout, -1);
    ASSERT_NE(monoLayout, -1);
    // Both delegates see each layout; under the stereo layout the indicator covers 2 targets,
    // under the mono one 1.
    mono.layoutChanged(stereoLayout);
    stereo.layoutChanged(stereoLayout);
    EXPECT_EQ(indicator->count, 2);
    mono.layoutChanged(monoLayout);
    stereo.layoutChanged(monoLayout);
    EXPECT_EQ(indicator->count, 1);
    // A delegate whose indicator went does nothing.
    editor->assignControl(plugin->getParameter(kParameter), nullptr, -1);
    stereo.layoutChanged(stereoLayout);
}

} // namespace
