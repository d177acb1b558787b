/*
 * Tests a strip that puts a back and a forward button over the two ends of a horizontal scroll
 * area, with a shared animator ticking in 100 ms steps. The fixture builds the strip with one
 * button style for both ends, passes it the animator, and puts a 2000-wide child into the 300-wide
 * inner area so the content overflows. Most tests press, drag, hover or drag-notify a button, then
 * advance the clock in ticks. They read the button's target speed, current speed and carry, and
 * the area's horizontal position. Other tests check the layout, auto-hidden buttons, gradient
 * backgrounds, and that deleting a button or the area mid-scroll leaves no animation behind.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "GuiTestSupport.h"
#include "PngFileWriter.h"
#include "gui/draw/Bitmap.h"
#include "gui/widgets/ScrollArea.h"
#include "gui/widgets/ScrollStrip.h"

namespace scroll_strip_test {

using gui::Bitmap;
using gui::Color;
using gui::Control;
using gui::Point;
using gui::Rect;
using gui::ScrollButton;
using gui::ScrollStrip;
using guitest::TestInterface;

constexpr int kLeft = gui::LeftButton;
constexpr int kPress = gui::InputFlags::LeftButton;

struct StripFixture : ::testing::Test {
    TestInterface ui{400, 100};
    gui::Animator* animator = nullptr;
    gui::Button::Style* style = nullptr;
    ScrollStrip* strip = nullptr;
    Control* content = nullptr;

    // The same style object serves both buttons. Its width of 20 is what the layout test expects
    // at each end, while the buttons take the strip's full height of 40 rather than the style's
    // 10.
    void SetUp() override {
        animator = new gui::Animator(&ui);
        animator->running = true; // a tick every 100 ms
        style = new gui::Button::Style(&ui);
        style->width = 20;
        style->height = 10;
        strip = new ScrollStrip(&ui, style, style);
        // Set through the strip rather than on each part: the layout test checks that the area and
        // the forward button both end up with this animator.
        strip->setAnimator(animator);
        strip->setBounds(0, 0, 300, 40);
        strip->setParent(ui.root);
        content = new Control(&ui);
        content->setBounds(0, 0, 2000, 40);
        // The content goes into the strip's inner area, not the strip itself, so it scrolls under
        // the buttons.
        content->setParent(strip->area());
    }
    void TearDown() override {
        ui.root->deleteChildren();
        delete animator;
    }
    // Each test measures time in these ticks, which assumes the running animator steps once per
    // 100 ms of clock time.
    void tick() { ui.clock->advance(100); }
    float position() const { return strip->area()->scrollX.get(); }
};

TEST_F(StripFixture, LayoutPutsTheButtonsOverTheEndsOfTheArea) {
    EXPECT_EQ(strip->area()->frame.get(), Rect(0, 0, 300, 40));
    EXPECT_EQ(strip->backButton()->frame.get(), Rect(0, 0, 20, 40));
    // The forward button covers the strip's last 20 units, 280..300.
    EXPECT_EQ(strip->forwardButton()->frame.get(), Rect(280, 0, 300, 40));
    // The buttons lie above the area.
    ASSERT_EQ(strip->children().size(), 3u);
    // The area is the first child, so both buttons are painted over it.
    EXPECT_EQ(strip->children()[0], strip->area());
    EXPECT_EQ(strip->area()->animator, animator);
    EXPECT_EQ(strip->forwardButton()->animator, animator);
}

TEST_F(StripFixture, HoldingAButtonScrollsFasterTheFurtherThePointerGoes) {
    ScrollButton* forward = strip->forwardButton();
    forward->mouseDown(kLeft, Point(10, 20), kPress);
    // A press at x 10 gives 125. Moving to x 30 later gives 225, so each unit of pointer travel
    // adds 5 to the target.
    EXPECT_EQ(forward->targetSpeed(), 125);
    float previous = 0;
    // The current speed starts at 0 and approaches the target, rising on every tick. After twelve
    // halvings the gap is 125 / 4096, well under 0.1.
    for (int i = 0; i < 12; ++i) {
        tick();
        EXPECT_GT(forward->currentSpeed(), previous);
        previous = forward->currentSpeed();
    }
    EXPECT_NEAR(forward->currentSpeed(), 125, 0.1f);
    forward->mouseMoved(Point(30, 20), kPress);
    EXPECT_EQ(forward->targetSpeed(), 225);
    const float before = position();
    for (int i = 0; i < 20; ++i) tick();
    // The speed rises from 125 to 225, halving the difference each tick: 450 less 10.
    EXPECT_NEAR(position() - before, 440, 2);

    // Released, the speed halves each tick until it is 5 or less, then scrolling stops.
    forward->mouseUp(kLeft, Point(30, 20), 0);
    EXPECT_EQ(forward->targetSpeed(), 0);
    std::vector<float> speeds;
    // The 20-tick cap keeps the loop finite if the button never stops running.
    while (forward->running() && speeds.size() < 20) {
        tick();
        speeds.push_back(forward->currentSpeed());
    }
    ASSERT_GE(speeds.size(), 2u);
    for (std::size_t i = 1; i < speeds.size(); ++i) EXPECT_NEAR(speeds[i], speeds[i - 1] / 2, 0.01f);
    EXPECT_LE(std::fabs(speeds.back()), 5);
    // Together with the previous check, this pins the stopping rule: the last speed is at or below
    // 5, and the one before it is above 5.
    EXPECT_GT(std::fabs(speeds[speeds.size() - 2]), 5);
    const float stopped = position();
    tick();
    EXPECT_EQ(position(), stopped);
    // Once stopped, the button no longer holds an animation, so further ticks leave the position
    // unchanged.
    EXPECT_EQ(animator->animationCount(), 0u);
}

TEST_F(StripFixture, BackButtonScrollsTowardsTheStart) {
    strip->area()->scrollX = 1000;
    ScrollButton* back = strip->backButton();
    back->mouseDown(kLeft, Point(10, 20), kPress);
    // The back button mirrors the forward one with negative speeds, moving towards the start.
    EXPECT_EQ(back->targetSpeed(), -125);
    // Moving from x 10 to x -10 adds 20 units of travel, which raises the magnitude by 20 × 5 =
    // 100.
    back->mouseMoved(Point(-10, 20), kPress); // dragged 20 further back
    EXPECT_EQ(back->targetSpeed(), -225);
    for (int i = 0; i < 10; ++i) tick();
    EXPECT_LT(position(), 1000 - 150);
    back->mouseUp(kLeft, Point(-10, 20), 0);
    for (int i = 0; i < 10; ++i) tick();
    EXPECT_FALSE(back->running());
}

TEST_F(StripFixture, EachTickScrollsTheWholeUnitsAndCarriesTheRest) {
    ScrollButton* forward = strip->forwardButton();
    forward->mouseDown(kLeft, Point(10, 20), kPress);
    // Forty ticks bring the speed to 125 within 125 / 2^40, so every later tick moves 12.5 units.
    for (int i = 0; i < 40; ++i) tick();
    ASSERT_NEAR(forward->currentSpeed(), 125, 1e-3f);
    // 100 ms at 125 units per second is 12.5 units: 12 now and half a unit carried.
    float before = position();
    const float carried = forward->carry();
    tick();
    const float moved = position() - before;
    // Worked: with a carry of 0.5, 12.5 + 0.5 = 13 moves 13 and carries 0. With a carry of 0, it
    // moves 12 and carries 0.5.
    EXPECT_EQ(moved, std::trunc(12.5f + carried));
    EXPECT_NEAR(forward->carry(), 12.5f + carried - moved, 1e-3f);
    before = position();
    for (int i = 0; i < 10; ++i) tick();
    // Ten ticks at 12.5 total 125, since the carried fractions are not lost.
    EXPECT_NEAR(position() - before, 125, 1);
}

TEST_F(StripFixture, DragHoveringOverAButtonScrolls) {
    ScrollButton* forward = strip->forwardButton();
    // Notification 0 starts scrolling at 50, notification 2 raises the target to 150, and
    // notification 1 returns it to 0.
    forward->dragNotification(0);
    EXPECT_EQ(forward->targetSpeed(), 50);
    forward->dragNotification(2); // the drag stage's dwell timer
    EXPECT_EQ(forward->targetSpeed(), 150);
    for (int i = 0; i < 30; ++i) tick();
    EXPECT_NEAR(forward->currentSpeed(), 150, 0.01f);
    forward->dragNotification(1);
    EXPECT_EQ(forward->targetSpeed(), 0);
    for (int i = 0; i < 10; ++i) tick();
    EXPECT_FALSE(forward->running());
    strip->backButton()->dragNotification(0);
    EXPECT_EQ(strip->backButton()->targetSpeed(), -50);
}

TEST_F(StripFixture, HoverSpeedAppliesWhileThePointerRestsOnTheButton) {
    ScrollButton* forward = strip->forwardButton();
    // The hover speed becomes the target on entry and stays through plain pointer moves with no
    // button held. Leaving the button resets the target to 0.
    forward->hoverSpeed = 40;
    forward->mouseEntered();
    EXPECT_EQ(forward->targetSpeed(), 40);
    forward->mouseMoved(Point(5, 5), 0);
    EXPECT_EQ(forward->targetSpeed(), 40);
    forward->mouseExited();
    EXPECT_EQ(forward->targetSpeed(), 0);
}

TEST_F(StripFixture, AutoHiddenButtonsShowOnlyWhereThereIsSomethingToScroll) {
    strip->autoHideButtons = true;
    // Turning on auto-hide also sets the area's marginsWhenScrollable. At position 0 there is
    // nothing behind, so only the forward button shows.
    EXPECT_TRUE(strip->area()->marginsWhenScrollable.get());
    EXPECT_FALSE(strip->backButton()->visible.get());
    EXPECT_TRUE(strip->forwardButton()->visible.get());
    strip->area()->scrollX = 500;
    EXPECT_TRUE(strip->backButton()->visible.get());
    // Near the end of the content nothing lies ahead, so the forward button hides.
    strip->area()->scrollX = 1700;
    EXPECT_FALSE(strip->forwardButton()->visible.get());
    content->setSize(250, 40); // fits
    EXPECT_FALSE(strip->backButton()->visible.get());
    EXPECT_FALSE(strip->forwardButton()->visible.get());
}

TEST_F(StripFixture, OneStopGradientFadesFromClearToItsColour) {
    ScrollButton* back = strip->backButton();
    ScrollButton* forward = strip->forwardButton();
    gui::Gradient red;
    red.addStop(Color(255, 0, 0), 0);
    back->gradient = red;
    forward->gradient = red;
    // A single-stop gradient leaves the background uncached. The two-stop gradient below does get
    // cached.
    EXPECT_EQ(forward->cachedBackground(), nullptr);
    Bitmap target(&ui.deviceBacking());
    target.setSize(400, 100);
    ui.root->invalidate(ui.root->localRect());
    ui.root->paintPending(target);
    guitest::writePng(target, "widgets-scroll-strip.png");
    // Full at the outer edges, clear towards the content.
    EXPECT_GT(target.colorAt(Point(0, 20)).red, 240);
    EXPECT_LT(target.colorAt(Point(0, 20)).green, 20);
    EXPECT_GT(target.colorAt(Point(299, 20)).red, 240);
    EXPECT_GT(target.colorAt(Point(19, 20)).green, 0xA0);
    EXPECT_GT(target.colorAt(Point(280, 20)).green, 0xA0);

    // Two stops are cached, vertically filled and faded horizontally.
    forward->gradient = gui::Gradient(Color(0, 0, 255), Color(0, 0, 255), 0.5f, Color(0, 255, 0));
    ASSERT_NE(forward->cachedBackground(), nullptr);
    // The cached background matches the button's 20 × 40 frame.
    EXPECT_EQ(forward->cachedBackground()->bounds(), Rect(0, 0, 20, 40));
}

TEST_F(StripFixture, ButtonDestroyedWhileScrollingLeavesTheAnimator) {
    ScrollButton* forward = strip->forwardButton();
    forward->mouseDown(kLeft, Point(10, 20), kPress);
    tick();
    ASSERT_TRUE(forward->running());
    // Deleting a running button removes its animation and clears the strip's pointer to it.
    delete forward;
    EXPECT_EQ(strip->forwardButton(), nullptr);
    EXPECT_EQ(animator->animationCount(), 0u);
    tick();
    // With the forward button gone, switching on auto-hide must touch only the back button.
    strip->autoHideButtons = true; // nothing to update without both buttons
    // The area going first leaves a running button harmless.
    ScrollButton* back = strip->backButton();
    strip->area()->scrollX = 500;
    back->mouseDown(kLeft, Point(10, 20), kPress);
    strip->area()->deleteChildren();
    // The area is freed while the back button still scrolls it. The following ticks and release
    // must not reach it.
    delete strip->area();
    tick();
    tick();
    back->mouseUp(kLeft, Point(10, 20), 0);
}

} // namespace scroll_strip_test
