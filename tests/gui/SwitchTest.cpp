/*
 * Drives Switch widgets through the shared widget fixture: each test builds a switch with make,
 * feeds it pointer, wheel and clock events through the fixture's helpers, and checks its value,
 * handle position, hover step and listener log. Both styles share one 10 x 10 handle, so handle
 * positions and track lengths differ only by track size, and a switch placed at (20, 20) turns a
 * local x into screen x + 20. Tests that choose their own size turn fitLengthToSteps off first,
 * since a fitted switch takes its length from its step count.
 */
#include <gtest/gtest.h>

#include "gui/widgets/Switch.h"
#include "WidgetTestSupport.h"

namespace {

using gui::Color;
using gui::Point;
using gui::Rect;
using gui::Switch;
using guitest::Screen;
using guitest::WidgetFixture;
namespace Flags = gui::InputFlags;
using Entries = std::vector<std::string>;

struct SwitchFixture : WidgetFixture {
    Switch::Style* across = nullptr; // a 30 x 10 track with a 10 x 10 handle
    Switch::Style* upright = nullptr; // a 10 x 30 track with a 10 x 10 handle

    // Registers solid images in colours that tell the parts apart on screen: blue tracks, a yellow
    // hover track, a white handle and a red hover handle; the upright style gets no hover track.
    void SetUp() override {
        images.add("TrackH.png", guitest::solidImage(30, 10, 0, 0, 255));
        images.add("TrackHoverH.png", guitest::solidImage(30, 10, 255, 255, 0));
        images.add("TrackV.png", guitest::solidImage(10, 30, 0, 0, 255));
        images.add("Handle.png", guitest::solidImage(10, 10, 255, 255, 255));
        images.add("HandleHover.png", guitest::solidImage(10, 10, 255, 0, 0));
        across = new Switch::Style(&ui);
        across->loadImages("TrackH.png", "TrackHoverH.png", "Handle.png", "HandleHover.png", images);
        upright = new Switch::Style(&ui);
        upright->loadImages("TrackV.png", "", "Handle.png", "HandleHover.png", images);
    }
    // Each switch is wired to the fixture's animator and to log under name, so the log reads
    // "begin s" and "end s"; the default name and position (20, 20) are what the tests' screen
    // points assume.
    Switch* make(Switch::Style* style, int maximum, Point at = Point(20, 20), const std::string& name = "s") {
        auto* s = new Switch(&ui, style);
        s->animator = animator;
        s->maximum = maximum;
        s->setPosition(at);
        s->setParent(ui.root);
        s->listener = &log;
        log.name(s, name);
        return s;
    }
};

TEST_F(SwitchFixture, AxisFollowsTheAspectRatio) {
    struct Case {
        float w, h;
        int axis;
    };
    // A square counts as vertical, so 40 x 40 gives axis 1, and the track is the long side less
    // the 10-unit handle: 40 - 10 = 30.
    const Case cases[] = {{200, 20, 0}, {20, 200, 1}, {40, 40, 1}};
    for (const Case& c : cases) {
        Switch* s = make(across, 1);
        s->fitLengthToSteps = false;
        s->setSize(c.w, c.h);
        EXPECT_EQ(s->axis, c.axis) << c.w << "x" << c.h;
        EXPECT_FLOAT_EQ(s->trackLength, (c.axis == 0 ? c.w : c.h) - 10) << c.w << "x" << c.h;
        delete s;
    }
}

TEST_F(SwitchFixture, ClicksAlongTheTrackSelectSteps) {
    Switch* s = make(across, 2);
    ASSERT_EQ(s->localRect(), Rect(0, 0, 50, 10)); // 3 handles and 2 track gaps of 10
    // 40 is the width of 50 less one handle; the three steps put the handle at local x 0, 20 and
    // 40, with centres 5, 25 and 45.
    ASSERT_FLOAT_EQ(s->trackLength, 40);
    struct Case {
        float x;
        int value;
    };
    // Each x picks the step whose handle centre is nearest: 14 is 9 from centre 5 and 11 from
    // centre 25, so step 0; 16 is the mirror case and gives step 1; 36 is nearer 45 than 25,
    // giving step 2.
    const Case cases[] = {{5, 0}, {25, 1}, {45, 2}, {14, 0}, {16, 1}, {36, 2}};
    for (const Case& c : cases) {
        s->value = c.x < 25 ? 2 : 0; // away from the answer
        click(Point(20 + c.x, 25));
        EXPECT_EQ(s->value.get(), c.value) << c.x;
    }
    // Each of the six clicks reports exactly one begin and one end to the listener.
    EXPECT_EQ(log.count("begin s"), 6);
    EXPECT_EQ(log.count("end s"), 6);
}

TEST_F(SwitchFixture, HandleOfAThreePositionSwitchIsDrawnAtItsStep) {
    Switch* s = make(across, 2);
    s->value = 1;
    Screen screen(ui);
    screen.render();
    EXPECT_EQ(screen.at(45, 25), Color(255, 255, 255, 255)); // handle at 20..30
    EXPECT_EQ(screen.at(35, 25), Color(0, 0, 255, 255));     // track on either side
    EXPECT_EQ(screen.at(55, 25), Color(0, 0, 255, 255));
    // Hovering the switch fades the track to its hover look and the handle when it is under the pointer.
    move(Point(45, 25));
    // The 100 ms let the hover fade finish before the colours are read.
    advance(100);
    screen.render();
    EXPECT_EQ(screen.at(45, 25), Color(255, 0, 0, 255));
    EXPECT_EQ(screen.at(25, 25), Color(255, 255, 0, 255));
    // hoverValue holds the step under the pointer and drops to -1 once the pointer leaves the
    // switch.
    EXPECT_EQ(s->hoverValue, 1);
    move(Point(200, 150));
    EXPECT_EQ(s->hoverValue, -1);
}

TEST_F(SwitchFixture, VerticalSwitchesCountFromOppositeEnds) {
    Switch* discrete = make(upright, 2);
    discrete->value = 0;
    // The discrete switch keeps value 0 at the top, while the continuous one puts its maximum
    // there: 1000 gives y 0 and 0 gives y 100, the track length of 110 - 10.
    EXPECT_FLOAT_EQ(discrete->handlePosition.y, 0);
    Switch* continuous = make(upright, 1000, Point(100, 20), "c");
    continuous->fitLengthToSteps = false;
    continuous->setSize(10, 110);
    continuous->value = 1000;
    EXPECT_FLOAT_EQ(continuous->handlePosition.y, 0);
    continuous->value = 0;
    EXPECT_FLOAT_EQ(continuous->handlePosition.y, 100);
}

TEST_F(SwitchFixture, SlowHandleDragSlidesToEachStepFastDragJumps) {
    Switch* s = make(across, 2);
    press(Point(25, 25)); // on the handle at step 0
    advance(400);
    move(Point(40, 25)); // slowly, 15 units: three quarters of a step, rounded away by 0.4
    EXPECT_EQ(s->value.get(), 1);
    // The value jumps at once while the handle still glides; 80 more ms bring it to the step at x
    // 20.
    EXPECT_LT(s->handlePosition.x, 20.0f); // still on its way
    advance(80);
    EXPECT_FLOAT_EQ(s->handlePosition.x, 20.0f);
    move(Point(60, 25)); // fast: 20 units at once
    EXPECT_EQ(s->value.get(), 2);
    // After the fast move there is no glide: the handle already sits on step 2.
    EXPECT_FLOAT_EQ(s->handlePosition.x, 40.0f);
    release(Point(60, 25));
}

TEST_F(SwitchFixture, CtrlResetsOnlyContinuousSwitches) {
    Switch* discrete = make(across, 2);
    discrete->defaultValue = 0;
    discrete->value = 2;
    // At value 2 the discrete handle covers screen x 60..70, so this Ctrl-click lands on it and
    // still leaves the value alone.
    click(Point(65, 25), Flags::Ctrl); // on the handle
    EXPECT_EQ(discrete->value.get(), 2);
    Switch* continuous = make(across, 1000, Point(20, 60), "c");
    continuous->fitLengthToSteps = false;
    continuous->setSize(110, 10);
    continuous->defaultValue = 500;
    continuous->value = 900;
    // The continuous handle sits near local x 90 (900 of 1000 over a track of 100), so this
    // Ctrl-click at local 20 is off the handle and still resets to defaultValue.
    click(Point(40, 65), Flags::Ctrl);
    EXPECT_EQ(continuous->value.get(), 500);
}

TEST_F(SwitchFixture, TrackPressDragsWithVelocityOnlyForThatPress) {
    Switch* s = make(across, 1000);
    s->fitLengthToSteps = false;
    s->setSize(210, 10); // a track of 200 units
    s->value = 0;
    // velocity is off before any press and comes on only for a press off the handle.
    ASSERT_FALSE(s->accelerator.velocity.get());
    press(Point(150, 25)); // off the handle
    EXPECT_TRUE(s->accelerator.velocity.get());
    advance(400);
    move(Point(160, 25)); // slow: velocity scales the 10 units down
    // Unscaled, 10 units of a 200-unit track would give 10 / 200 * 1000 = 50, so the slow move
    // must land strictly between 0 and 50.
    EXPECT_LT(s->value.get(), 50);
    EXPECT_GT(s->value.get(), 0);
    release(Point(160, 25));
    EXPECT_FALSE(s->accelerator.velocity.get());
    // A handle drag moves one to one.
    const int before = s->value.get();
    press(Point(20 + s->handlePosition.x + 5, 25));
    advance(400);
    move(Point(20 + s->handlePosition.x + 15, 25));
    // On the handle the same 10 units give exactly 50.
    EXPECT_EQ(s->value.get(), before + 50);
    release(Point(0, 0));
}

TEST_F(SwitchFixture, FirstWheelNotchOfADiscreteSwitchMovesOneStep) {
    // On an upright discrete switch the first tiny wheel movement still moves a whole step, up
    // towards 0 and then down back to 3.
    Switch* s = make(upright, 7);
    s->value = 3;
    EXPECT_TRUE(wheel(s, Point(5, 5), 0.001f, 2)); // up, a small distance
    EXPECT_EQ(s->value.get(), 2);                 // towards the top, where the minimum is
    EXPECT_TRUE(wheel(s, Point(5, 5), -0.001f, -2));
    EXPECT_EQ(s->value.get(), 3);
}

TEST_F(SwitchFixture, FittingGrowsWithTheStepCount) {
    Switch* s = make(across, 1);
    // One step fits the 30-unit track image; maximum 2 gives 30 + 30 - 10 = 50.
    EXPECT_FLOAT_EQ(s->localRect().width(), 30);
    s->maximum = 2;
    EXPECT_FLOAT_EQ(s->localRect().width(), 50); // + track length - one handle
    // startMargin widens the switch by its own amount, to 53, while trackLength stays at 40.
    s->startMargin = 3;
    EXPECT_FLOAT_EQ(s->localRect().width(), 53);
    EXPECT_FLOAT_EQ(s->trackLength, 40);
}

TEST_F(SwitchFixture, SwitchNoLongerThanItsHandleStaysUsable) {
    Switch* s = make(across, 2);
    s->fitLengthToSteps = false;
    // 10 x 8 is wider than tall, so the switch is horizontal, and the 10-unit handle leaves a
    // track of 10 - 10 = 0; with no room to move, hover, click and value 2 all map to step 0 or
    // position 0.
    s->setSize(10, 8);
    EXPECT_FLOAT_EQ(s->trackLength, 0);
    move(Point(25, 24));
    EXPECT_EQ(s->hoverValue, 0);
    click(Point(25, 24));
    EXPECT_EQ(s->value.get(), 0);
    s->value = 2;
    EXPECT_FLOAT_EQ(s->handlePosition.x, 0);
    // On a zero-length track the wheel call only has to return.
    wheel(s, Point(5, 4), 0.001f, 2);
}

} // namespace
