/*
 * Drives the value buttons through the shared widget fixture, with input sent through the root as
 * the window would deliver it. Integer and float buttons change their value by drags, wheel
 * notches and Ctrl-click. The fixture's log records the gesture begins and ends that each test
 * expects. Float buttons can also snap deltas to a coarser grid set by stepsOverride, and can pass
 * a sideways drag to their parent. Level buttons paint a bar whose length follows the value,
 * checked at two system scales and with the hover look blended in.
 */
#include <gtest/gtest.h>

#include "gui/widgets/ValueButtons.h"
#include "GuiTestSupport.h"
#include "WidgetTestSupport.h"

namespace {

using gui::FloatValueButton;
using gui::IntValueButton;
using gui::Point;
using gui::Rect;
using guitest::WidgetFixture;
namespace Flags = gui::InputFlags;
using Entries = std::vector<std::string>;

struct ValueButtonFixture : WidgetFixture {
    gui::Button::Style* style = nullptr;
    void SetUp() override {
        style = new gui::Button::Style(&ui);
        style->width = 40;
        style->height = 20;
    }
};

TEST_F(ValueButtonFixture, IntegerButtonStepsEveryTenUnitsOfVerticalDrag) {
    auto* b = place(new IntValueButton(&ui, style), Rect(100, 100, 140, 120), "i");
    b->maximum = 127;
    b->value = 60;
    press(Point(120, 110));
    // The press is at the button's centre. Five units up is not yet a step, ten units up is one
    // step, and thirty more units give three more, so the value goes 60, 61, 64.
    move(Point(120, 105));
    EXPECT_EQ(b->value.get(), 60);
    move(Point(120, 100));
    EXPECT_EQ(b->value.get(), 61);
    move(Point(120, 70));
    EXPECT_EQ(b->value.get(), 64);
    move(Point(120, 60), Flags::Shift); // ten times faster
    EXPECT_EQ(b->value.get(), 74);
    // From y 60 back to 110 is 50 units at one step per ten, so five steps come off: 74 to 69.
    move(Point(120, 110)); // down lowers
    EXPECT_EQ(b->value.get(), 69);
    release(Point(120, 110));
    // The whole drag, however many moves it has, makes one begin and one end.
    EXPECT_EQ(log.count("begin i"), 1);
    EXPECT_EQ(log.count("end i"), 1);
}

TEST_F(ValueButtonFixture, IntegerButtonWheelNeverLeavesTheRange) {
    auto* b = place(new IntValueButton(&ui, style), Rect(100, 100, 140, 120), "i");
    b->maximum = 127;
    b->value = 127;
    // A rate of 0.2 notches per ms is two steps here (127 x 0.2 x 10 / 127).
    EXPECT_TRUE(wheel(b, Point(5, 5), 0.2f, 30));
    // At the maximum the upward notch changes nothing and logs no change, yet wheel still reports
    // it as handled.
    EXPECT_EQ(b->value.get(), 127);
    EXPECT_EQ(log.count("change"), 0);
    EXPECT_TRUE(wheel(b, Point(5, 5), -0.2f, -30));
    EXPECT_EQ(b->value.get(), 125);
    b->value = 1;
    // From 1, a larger downward notch would pass zero. The value stops at 0 and the gesture still
    // ends.
    wheel(b, Point(5, 5), -0.5f, -300);
    EXPECT_EQ(b->value.get(), 0);
    EXPECT_EQ(log.gestures().back(), "end i");
}

TEST_F(ValueButtonFixture, IntegerButtonCtrlClickResets) {
    auto* b = place(new IntValueButton(&ui, style), Rect(100, 100, 140, 120), "i");
    b->maximum = 127;
    b->defaultValue = 64;
    b->value = 3;
    click(Point(120, 110), Flags::Ctrl);
    // Ctrl-click sets defaultValue directly, and no drag stays in progress after the release.
    EXPECT_EQ(b->value.get(), 64);
    EXPECT_FALSE(b->dragging);
}

TEST_F(ValueButtonFixture, FloatButtonSnapsToItsCoarserGrid) {
    auto* b = place(new FloatValueButton(&ui, style), Rect(100, 100, 140, 120), "f");
    b->maximum = 100;
    b->stepsOverride = 4;
    // The override sets the accelerator's steps, here 4, which makes a grid of 25 on a maximum of
    // 100.
    EXPECT_EQ(b->accelerator.steps.get(), 4);
    struct Case {
        int from;
        int delta;
        int to;
    };
    // Off the grid, plus or minus one goes to the neighbouring grid point (30 to 50 or 25). On a
    // grid point, it moves a full grid step. 100 plus one gives 125, since quantize does not clamp
    // to the maximum. A zero delta stays zero.
    const Case cases[] = {{30, 1, 50}, {30, -1, 25}, {50, 1, 75}, {50, -1, 25}, {100, 1, 125}, {0, 0, 0}};
    for (const Case& c : cases) {
        b->value = c.from;
        // quantize returns a delta to add to the current value, not a new value.
        EXPECT_EQ(c.from + b->quantize(c.delta), c.to) << c.from << " " << c.delta;
    }
    // The wheel's first notch goes to the next grid point.
    b->value = 30;
    // Even a very small wheel rate reaches the next grid point on the first notch.
    wheel(b, Point(5, 5), 0.001f, 5);
    EXPECT_EQ(b->value.get(), 50);
    // Without an override deltas pass unchanged.
    b->stepsOverride = 0;
    EXPECT_EQ(b->quantize(7), 7);
    // With the override cleared the accelerator's steps are 100 again, equal to the maximum.
    EXPECT_EQ(b->accelerator.steps.get(), 100);
}

TEST_F(ValueButtonFixture, FloatButtonDragsAlongItsOrientation) {
    auto* b = place(new FloatValueButton(&ui, style), Rect(100, 100, 140, 120), "f");
    EXPECT_EQ(b->buttonStyle.get(), gui::Button::PressHeldOutside);
    b->maximum = 200;
    b->orientation = gui::Horizontal;
    // With velocity off, movement maps linearly to steps: 200 steps over the 200-unit range is one
    // per unit.
    b->accelerator.velocity = false;
    b->value = 100;
    press(Point(120, 110));
    advance(400);
    move(Point(130, 110)); // right raises: 10 units of a 200-unit range of 200 steps
    EXPECT_EQ(b->value.get(), 110);
    move(Point(130, 50)); // across does nothing
    EXPECT_EQ(b->value.get(), 110);
    EXPECT_EQ(b->drawState, 2); // pressed look held outside
    release(Point(130, 50));
}

TEST_F(ValueButtonFixture, SidewaysDragIsHandedToTheParent) {
    std::vector<std::string> events;
    // The probe appends each mouse event it receives, tagged with its name, to events.
    auto* strip = new guitest::Probe(&ui, "strip", &events);
    strip->frame = Rect(50, 50, 250, 150);
    strip->setParent(ui.root);
    auto* b = new FloatValueButton(&ui, style);
    b->frame = Rect(50, 50, 90, 70); // root (100, 100)
    b->setParent(strip);
    b->listener = &log;
    log.name(b, "f");
    b->passCrossDragToParent = true;
    b->value = 1000;
    press(Point(120, 110));
    move(Point(123, 110));
    EXPECT_TRUE(b->dragging);
    // Once the sideways distance reaches 5 units, the button ends its gesture with no change. The
    // strip takes the capture and receives a press at the original point, root 120,110, which is
    // 70,60 in the strip's coordinates, followed by the move.
    move(Point(125, 110)); // 5 units across a vertical button
    EXPECT_FALSE(b->dragging);
    EXPECT_EQ(b->value.get(), 1000);
    EXPECT_EQ(log.gestures(), (Entries{"begin f", "end f"}));
    EXPECT_EQ(ui.root->captureControl(), strip);
    ASSERT_GE(events.size(), 2u);
    EXPECT_NE(std::find(events.begin(), events.end(), "strip:down0@70,60"), events.end());
    EXPECT_NE(std::find(events.begin(), events.end(), "strip:move@75,60"), events.end());
    release(Point(125, 110));
}

} // namespace

namespace {

struct LevelFixture : ValueButtonFixture {
    gui::Button::Style* levelStyle = nullptr;
    void SetUp() override {
        ValueButtonFixture::SetUp();
        // The background is solid blue, the hover background half blue, and the bar white and half
        // as tall, so pixel colours show which part is painted where.
        images.add("Back.png", guitest::solidImage(100, 20, 0, 0, 255));
        images.add("BackHover.png", guitest::solidImage(100, 20, 0, 0, 128));
        images.add("Bar.png", guitest::solidImage(100, 10, 255, 255, 255));
        levelStyle = new gui::Button::Style(&ui);
        levelStyle->images[gui::Button::Style::NormalBackground].load("Back.png", images);
        levelStyle->images[gui::Button::Style::HoverBackground].load("BackHover.png", images);
        levelStyle->images[gui::Button::Style::IconOff].load("Bar.png", images);
        // fitToImages sizes the style to the loaded images.
        levelStyle->fitToImages();
    }
};

// Parameterized on the system scale, so the bar geometry is checked at scales 1 and 2.
class LevelScales : public LevelFixture, public ::testing::WithParamInterface<float> {};

TEST_P(LevelScales, BarRunsToTheValuesPosition) {
    ui.deviceBacking().setSystemScale(GetParam());
    auto* b = place(new gui::LevelButton(&ui, levelStyle), Rect(20, 20, 120, 40), "l");
    b->levelOffset = 4;
    b->levelMargin = 3;
    b->maximum = 100;
    b->value = 0;
    guitest::Screen screen(ui);
    screen.render();
    // At the minimum the bar still covers the offset and both margins: 10 units.
    EXPECT_EQ(screen.at(20 + 9, 30), gui::Color(255, 255, 255, 255));
    EXPECT_EQ(screen.at(20 + 11, 30), gui::Color(0, 0, 255, 255));
    EXPECT_EQ(screen.at(20 + 11, 22), gui::Color(0, 0, 255, 255)); // above the 10-unit bar
    b->value = 50; // 10 + 90 / 2
    screen.render();
    // At value 50 the bar ends at unit 55 of the 100-unit button, so pixels 54 and 56 lie on
    // either side of its end.
    EXPECT_EQ(screen.at(20 + 54, 30), gui::Color(255, 255, 255, 255));
    EXPECT_EQ(screen.at(20 + 56, 30), gui::Color(0, 0, 255, 255));
    b->showLevel = false;
    screen.render();
    // With showLevel off only the background is painted, even where the bar's minimum length would
    // reach.
    EXPECT_EQ(screen.at(20 + 5, 30), gui::Color(0, 0, 255, 255));
}

INSTANTIATE_TEST_SUITE_P(Scales, LevelScales, ::testing::Values(1.0f, 2.0f));

TEST_F(LevelFixture, HoverBlendsTheCachedLooks) {
    auto* b = place(new gui::LevelButton(&ui, levelStyle), Rect(20, 20, 120, 40), "l");
    b->animator = animator;
    b->value = b->maximum.get() / 4;
    // Root 100,30 is 80,10 inside the button, so the pointer is over it and its hover starts.
    move(Point(100, 30));
    // 100 ms is ten ticks of the fixture's animator, after which the screen is expected to show
    // the hover look.
    advance(100);
    guitest::Screen screen(ui);
    screen.render();
    // Root 110,30 is local 90,10, the point sampled in the button's cached hover image.
    EXPECT_EQ(screen.at(110, 30).blue, b->hoverImage()->colorAt(Point(90, 10)).blue);
    // The two cached looks differ at that point, so the equality above really tells them apart.
    EXPECT_NE(b->hoverImage()->colorAt(Point(90, 10)), b->normalImage()->colorAt(Point(90, 10)));
}

} // namespace
