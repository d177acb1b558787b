/*
 * Tests the value control that the value widgets share. The modifier table maps exact input flags
 * to reset, fine and group modes. Bounds push each other apart and clamp the value, and normalized
 * setting rounds half up. Gestures run as begin, change and end (phases 0, 1 and 2) and are
 * reported to a listener. Linked groups follow one member's gesture, in the same or the opposite
 * direction. The drag accelerator turns pointer and wheel motion into steps. Most tests call
 * gesture directly and compare the fixture's log of listener calls; a few press and release
 * through the root.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "gui/widgets/ValueControl.h"
#include "WidgetTestSupport.h"

namespace {

using gui::DragAccelerator;
using gui::Point;
using gui::Rect;
using gui::ValueControl;
using guitest::WidgetFixture;
namespace Flags = gui::InputFlags;

using Entries = std::vector<std::string>;

struct ValueControlFixture : WidgetFixture {
    // Places a new control under the root, named for the log, by default named "a" and sized 40
    // units square.
    ValueControl* control(const std::string& name = "a", Rect frame = Rect(10, 10, 50, 50)) {
        return place(new ValueControl(&ui), frame, name);
    }
};

TEST(ValueControlModifiers, TableMatchesExactMasksOnly) {
    struct Case {
        int flags;
        int mode;
    };
    const Case cases[] = {
        {0, 0},
        {Flags::Ctrl, gui::ModeReset},
        {Flags::Shift, gui::ModeFine},
        {Flags::Alt, gui::ModeGroup},
        {Flags::Shift | Flags::Alt, gui::ModeFine | gui::ModeGroup},
        {Flags::Alt | Flags::Ctrl, gui::ModeReset | gui::ModeGroup},
        {Flags::Shift | Flags::Ctrl, 0},                    // no entry: neither fine nor reset
        {Flags::Ctrl | Flags::SecondaryClick, 0},           // flag 0x80 never matches
        {Flags::Shift | Flags::LeftButton, gui::ModeFine},  // buttons are masked away
        {Flags::Ctrl | Flags::DoubleClick, gui::ModeReset},
    };
    // The lookup is static and depends on the flags alone.
    for (const Case& c : cases) EXPECT_EQ(ValueControl::lookupModifierMode(c.flags), c.mode) << c.flags;
}

TEST_F(ValueControlFixture, BoundsPushApartAndClampTheValue) {
    ValueControl* c = control();
    c->maximum = 20;
    c->minimum = 10;
    c->value = 15;
    // A maximum below the minimum pushes the minimum to one under it (5 gives 4), and the value 15
    // clamps to 5.
    c->maximum = 5; // below the minimum
    EXPECT_EQ(c->minimum.get(), 4);
    EXPECT_EQ(c->value.get(), 5);
    // A minimum above the maximum pushes the maximum to one over it (9 gives 10), and the value 5
    // rises to 9.
    c->minimum = 9; // above the maximum
    EXPECT_EQ(c->maximum.get(), 10);
    EXPECT_EQ(c->value.get(), 9);
    // runningValue follows the clamped value as well.
    EXPECT_EQ(c->runningValue, 9);
}

TEST_F(ValueControlFixture, SetNormalizedValueRoundsHalfUpWithoutReporting) {
    ValueControl* c = control();
    int changed = 0;
    c->changedEvent.setHandlerFunc([&](void*) { ++changed; });
    c->setNormalizedValue(0.5f);
    // The default range is 0 to 4096, so half of it is 2048.
    EXPECT_EQ(c->value.get(), 2048);
    c->maximum = 3;
    c->setNormalizedValue(0.5f);
    EXPECT_EQ(c->value.get(), 2); // 1.5 goes up
    // Inputs above 1 clamp to the maximum.
    c->setNormalizedValue(7.0f);
    EXPECT_EQ(c->value.get(), 3);
    // None of these calls fires changedEvent or reaches the listener.
    EXPECT_EQ(changed, 0);
    EXPECT_TRUE(log.entries.empty());
}

TEST_F(ValueControlFixture, GestureAtABoundDoesNotRunPastIt) {
    ValueControl* c = control();
    c->value = 4096;
    c->gesture(0, 0);
    // At the maximum, the +50 does not carry runningValue past 4096. That is why the -10 right
    // after lands on 4086 rather than 4136.
    c->gesture(1, 50);
    EXPECT_EQ(c->runningValue, 4096);
    c->gesture(1, -10); // back at once
    EXPECT_EQ(c->value.get(), 4086);
    c->gesture(2, 0);
    // The step that hit the bound is not logged as a change.
    EXPECT_EQ(log.gestures(), (Entries{"begin a", "change a -10 =4086", "end a"}));
}

TEST_F(ValueControlFixture, RelativeStepsStartFromTheValueAndQueriesApplyNothing) {
    ValueControl* c = control();
    c->value = 100;
    c->gesture(0, 0);
    c->runningValue = 500; // a base far from the value
    // A relative step starts from the value, 100, not from the far-off runningValue, so it ends at
    // 110.
    c->groupGesture(1, 0, 10, gui::GestureRelative | gui::GestureUnlimited);
    EXPECT_EQ(c->value.get(), 110);
    log.clear();
    log.linkedLimit = 7;
    // A query passes the asked delta, 3, to the listener's linkedStepLimit, returns the answer, 7,
    // and leaves the value unchanged.
    EXPECT_EQ(c->applyGesture(1, 0, 3, gui::GestureQuery), 7); // the linked limit wins
    EXPECT_EQ(c->value.get(), 110);
    EXPECT_EQ(log.entries, (Entries{"limit a 3"}));
}

TEST_F(ValueControlFixture, ResetToTheDefaultIsSilentUnlessLinkedParametersDiffer) {
    ValueControl* c = control();
    c->defaultValue = 0;
    int changed = 0;
    c->changedEvent.setHandlerFunc([&](void*) { ++changed; });
    c->gesture(0, 0);
    c->absoluteSet = true;
    // An absolute set by the difference to the default acts as a reset. The value is already 0, so
    // nothing is logged as a change.
    c->gesture(1, c->defaultValue - c->runningValue);
    c->absoluteSet = false;
    c->gesture(2, 0);
    EXPECT_EQ(log.gestures(), (Entries{"begin a", "end a"}));
    EXPECT_EQ(log.count("limit"), 0); // an absolute set asks no step limit
    log.clear();
    // With linkIndicator set, the same zero-delta reset is logged as a change and fires
    // changedEvent once.
    c->linkIndicator = true;
    c->gesture(0, 0);
    c->absoluteSet = true;
    c->gesture(1, 0);
    c->absoluteSet = false;
    c->gesture(2, 0);
    EXPECT_EQ(log.gestures(), (Entries{"begin a", "change a 0 =0", "end a"}));
    EXPECT_EQ(changed, 1);
}

TEST_F(ValueControlFixture, ValueAssignedDuringAGestureIsUndone) {
    ValueControl* c = control();
    c->value = 10;
    c->gesture(0, 0);
    c->gesture(1, 5);
    // Assigning while a gesture runs is undone, so the value stays at the gesture's 15.
    c->value = 99;
    EXPECT_EQ(c->value.get(), 15);
    // setNormalizedValue is ignored during the gesture too.
    c->setNormalizedValue(1.0f);
    EXPECT_EQ(c->value.get(), 15);
    c->gesture(2, 0);
    // After the end, assignment works again, clamped to the maximum, and runningValue follows it.
    c->value = 5000;
    EXPECT_EQ(c->value.get(), 4096);
    EXPECT_EQ(c->runningValue, 4096);
}

TEST_F(ValueControlFixture, GestureEndsWhenTheControlIsDestroyedMidGesture) {
    ValueControl* c = control();
    press(Point(20, 20));
    EXPECT_TRUE(c->gestureActive);
    c->gesture(1, 3);
    // Deleting the control mid-gesture logs its end.
    delete c;
    EXPECT_EQ(log.gestures(), (Entries{"begin a", "change a 3 =3", "end a"}));
    release(Point(20, 20)); // nothing left to end
    EXPECT_EQ(log.count("end"), 1);
}

TEST_F(ValueControlFixture, GestureEndsOnceWhenThePressIsTakenAway) {
    ValueControl* c = control();
    ValueControl* other = control("b", Rect(100, 10, 140, 50));
    press(Point(20, 20));
    ASSERT_EQ(ui.root->captureControl(), c);
    // Losing the capture ends the gesture at once, and the later release adds no second end.
    ui.root->setCapture(other); // something else takes the mouse mid-press
    EXPECT_FALSE(c->gestureActive);
    EXPECT_EQ(log.gestures(), (Entries{"begin a", "end a"}));
    release(Point(20, 20));
    EXPECT_EQ(log.count("end a"), 1);
    // An ordinary press and release is one begin and one end.
    log.clear();
    // The capture is cleared so the next click reaches the control again.
    ui.root->setCapture(nullptr);
    click(Point(20, 20));
    EXPECT_EQ(log.gestures(), (Entries{"begin a", "end a"}));
}

struct GroupFixture : ValueControlFixture {
    ValueControl* a = nullptr;
    ValueControl* b = nullptr;
    void SetUp() override {
        a = control("a");
        b = control("b", Rect(60, 10, 100, 50));
        a->value = 1000;
        b->value = 3000;
        // Linking puts both controls into one shared group.
        ValueControl::link(a, b);
    }
    void drag(ValueControl* c, int flags, std::initializer_list<int> deltas) {
        // The mode set here from the flags applies to the gesture that follows.
        c->modifierMode(flags);
        c->gesture(0, 0);
        for (int d : deltas) c->gesture(1, d);
        c->gesture(2, 0);
    }
};

TEST_F(GroupFixture, OppositePairMovesTheOtherWayWithoutAGroupBracket) {
    // Mode 1 makes the partner move the opposite way.
    a->group()->mode = 1;
    drag(a, Flags::Alt, {10});
    EXPECT_EQ(a->value.get(), 1010);
    EXPECT_EQ(b->value.get(), 2990);
    EXPECT_EQ(log.count("groupBegin"), 0);
    // A pair has no groupBegin or groupEnd bracket; the partner's begin and end nest inside the
    // leader's.
    EXPECT_EQ(log.gestures(), (Entries{"begin a", "begin b", "change a 10 =1010", "change b -10 =2990", "end b", "end a"}));
    // Without Alt the partner stays.
    log.clear();
    drag(a, 0, {5});
    EXPECT_EQ(b->value.get(), 2990);
}

TEST_F(GroupFixture, GroupOfThreeBracketsEachStepOnce) {
    ValueControl* c = control("c", Rect(110, 10, 150, 50));
    // Linking to a member of an existing group adds c to that group.
    ValueControl::link(c, a);
    ASSERT_EQ(a->group(), c->group());
    // With three members, each of the two steps is wrapped once in groupBegin and groupEnd. b goes
    // 3000 to 3008, and c goes from 0 to 8.
    drag(a, Flags::Alt, {4, 4});
    EXPECT_EQ(log.count("groupBegin"), 2);
    EXPECT_EQ(log.count("groupEnd"), 2);
    EXPECT_EQ(b->value.get(), 3008);
    EXPECT_EQ(c->value.get(), 8);
}

TEST_F(GroupFixture, GroupModifierCanStartAndStopMidGesture) {
    a->modifierMode(0);
    a->gesture(0, 0);
    a->gesture(1, 10);
    // Alt held for the middle step only: b moves by that step alone, 10, and begins and ends once.
    a->modifierMode(Flags::Alt);
    a->gesture(1, 10);
    a->modifierMode(0);
    a->gesture(1, 10);
    a->gesture(2, 0);
    EXPECT_EQ(a->value.get(), 1030);
    EXPECT_EQ(b->value.get(), 3010);
    EXPECT_EQ(log.count("begin b"), 1);
    EXPECT_EQ(log.count("end b"), 1);
}

TEST_F(GroupFixture, ResetWithTheGroupPutsMembersAtTheSameNormalizedPosition) {
    b->maximum = 100;
    b->value = 90;
    a->defaultValue = 1024; // a quarter
    // Alt with Ctrl is a reset for the whole group.
    a->modifierMode(Flags::Alt | Flags::Ctrl);
    a->gesture(0, 0);
    a->absoluteSet = true;
    a->gesture(1, a->defaultValue - a->runningValue);
    a->absoluteSet = false;
    a->gesture(2, 0);
    EXPECT_EQ(a->value.get(), 1024);
    // The default 1024 is a quarter of a's range of 4096. b, with a range of 100, also goes to a
    // quarter: 25.
    EXPECT_EQ(b->value.get(), 25);
}

float squared(float x) {
    return x * x;
}
float squareRoot(float x) {
    return std::sqrt(x);
}

TEST_F(GroupFixture, ValueMapsMoveMembersByNormalizedOffset) {
    b->maximum = 100;
    b->value = 25; // position 0.25 shown as 0.0625 on a squared scale
    b->toNormalized = squared;
    b->fromNormalized = squareRoot;
    a->value = 0;
    drag(a, Flags::Alt, {1024}); // +0.25 in normalized terms
    EXPECT_EQ(b->value.get(), 56); // sqrt(0.0625 + 0.25) = 0.559
}

TEST_F(GroupFixture, UnlinkingOneOfAPairDissolvesTheGroup) {
    // Unlinking one of a pair leaves both controls with no group.
    a->unlink();
    EXPECT_EQ(a->group(), nullptr);
    EXPECT_EQ(b->group(), nullptr);
    // Destroying a member of a larger group leaves the others linked.
    ValueControl* c = control("c");
    ValueControl::link(a, b);
    ValueControl::link(c, b);
    // Deleting one of three leaves the other two linked in a group of two.
    delete a;
    ASSERT_NE(b->group(), nullptr);
    EXPECT_EQ(b->group(), c->group());
    EXPECT_EQ(b->group()->members.size(), 2u);
}

// ---- Drag accelerator ----

struct AcceleratorFixture : WidgetFixture {
    // A fresh accelerator works over 4096 steps by default, as the arithmetic below shows.
    DragAccelerator acc{&ui};
    ValueControl* owner = nullptr;
    void SetUp() override {
        owner = place(new ValueControl(&ui), Rect(0, 0, 100, 100));
        // Without double clicks the owner has no dead zone after a press.
        owner->doubleClickEnabled = false;
    }
};

TEST_F(AcceleratorFixture, LinearDragCarriesTheFraction) {
    acc.velocity = false;
    // 4096 steps over 200 units makes 10 units worth 204.8. The whole 204 is returned and 0.8 is
    // carried.
    EXPECT_EQ(acc.stepsForDelta(10, 0), 204);
    EXPECT_NEAR(acc.dragFraction, 0.8f, 1e-3f);
    // 204.8 plus the carried 0.8 is 205.6, so 205 is returned.
    EXPECT_EQ(acc.stepsForDelta(10, 0), 205); // the carried 0.8 adds up
}

TEST_F(AcceleratorFixture, SmallRangesNeedAtMostTwentyPixelsPerStep) {
    // With only 5 steps, the cap of 20 units per step applies, so 20 units give one step.
    acc.steps = 5;
    EXPECT_EQ(acc.stepsForDelta(20, 0), 1);
    acc.rounding = true;
    acc.dragFraction = 0;
    EXPECT_EQ(acc.stepsForDelta(20, 0), 0);
    EXPECT_NEAR(acc.dragFraction, 0.5f, 1e-6f);
    EXPECT_EQ(acc.stepsForDelta(-60, 0), -1); // -1.5 + 0.5 = -1, rounded away by 0.4
}

TEST_F(AcceleratorFixture, VelocityScalesBySpeedUnlessFine) {
    acc.stopwatch->reset();
    advance(10);
    // 1 unit in 10 ms gives speed 0.5 and 11.264 steps, so 11 steps with 0.264 carried.
    EXPECT_EQ(acc.stepsForDelta(1, 0), 11);
    EXPECT_NEAR(acc.dragFraction, 0.264f, 1e-3f);
    EXPECT_NEAR(acc.speed, 0.5f, 1e-6f);
    acc.dragFraction = 0;
    // With no time passed, 10 units count as full speed: the linear 204.8.
    EXPECT_EQ(acc.stepsForDelta(10, 0), 204);
    EXPECT_NEAR(acc.speed, 1.0f, 1e-6f);
    // Slow: 1 pixel in 100 ms has speed 0.1, so 4096 * (0.1 + 0.9 * 0.1) / 200 = 3.89.
    acc.dragFraction = 0;
    advance(100);
    EXPECT_EQ(acc.stepsForDelta(1, 0), 3);
}

TEST_F(AcceleratorFixture, ShiftMultipliesByTheFineFactorOnly) {
    // With Shift held the fine factor replaces the speed scaling, so 10 units give 20.48 whatever
    // the timing.
    advance(5);
    EXPECT_EQ(acc.stepsForDelta(10, Flags::Shift), 20); // 4096 * 1 / 200 = 20.48
    EXPECT_NEAR(acc.dragFraction, 0.48f, 1e-3f);
}

TEST_F(AcceleratorFixture, DeadZoneAfterAPressKeepsDoubleClicksStill) {
    owner->doubleClickEnabled = true;
    acc.velocity = false;
    // prepareDrag records the press point, which is where the 4-unit dead zone is measured from.
    acc.prepareDrag(Point(50, 50));
    EXPECT_EQ(acc.dragSteps(owner, Point(53, 50), 3, 0), 0);
    // Five units is outside the dead zone and counts in full: 4096 × 5 / 200 = 102.4.
    EXPECT_EQ(acc.dragSteps(owner, Point(55, 50), 5, 0), 102); // beyond 4 units
    // The press point is cleared to -1 once the dead zone is left.
    EXPECT_EQ(acc.pressPoint.x, -1.0f);
    // 1 unit gives 20.48 plus the carried 0.4, so 20 steps.
    EXPECT_EQ(acc.dragSteps(owner, Point(52, 50), 1, 0), 20); // no dead zone for the rest
    // After the double-click time (300 ms here) small moves count.
    acc.prepareDrag(Point(50, 50));
    advance(301);
    EXPECT_NE(acc.dragSteps(owner, Point(51, 50), 1, 0), 0);
    // Controls that take no double clicks have no dead zone.
    owner->doubleClickEnabled = false;
    acc.prepareDrag(Point(50, 50));
    EXPECT_NE(acc.dragSteps(owner, Point(51, 50), 1, 0), 0);
}

TEST_F(AcceleratorFixture, FirstWheelNotchOfASmallRangeMovesOneStep) {
    acc.steps = 8;
    // prepareWheel starts a new notch sequence with nothing carried.
    acc.prepareWheel();
    EXPECT_EQ(acc.wheelSteps(0.01f, 10, 0), 1);   // 0.4 rounded up to a step
    EXPECT_EQ(acc.wheelSteps(0.01f, 10, 0), 0);   // 0.4 carried
    EXPECT_EQ(acc.wheelSteps(0.01f, 20, 0), 1);   // 0.4 + 0.8
    EXPECT_EQ(acc.wheelSteps(-0.01f, 10, 0), -1); // a turn moves one step at once
    // Large ranges scale the rate.
    acc.steps = 4096;
    acc.prepareWheel();
    // At 4096 steps the notch gives 204.8: 204 steps, with 0.8 carried to the next call.
    EXPECT_EQ(acc.wheelSteps(0.05f, 30, 0), 204);
    EXPECT_EQ(acc.wheelSteps(0.05f, 30, Flags::Shift), 21); // 20.48 + the carried 0.8
}

} // namespace
