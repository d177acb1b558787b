/*
 * Tests the highlight fade of a RolloverValueControl. The fixture places the control under the
 * shared animator, and its advance steps that animator. The checks cover the fade alpha over time,
 * how blend picks or mixes the normal and hover bitmaps, and what happens with no animator or a
 * deleted control.
 */
#include <gtest/gtest.h>

#include "gui/draw/Bitmap.h"
#include "gui/widgets/RolloverValueControl.h"
#include "WidgetTestSupport.h"

namespace {

using gui::Bitmap;
using gui::Color;
using gui::Point;
using gui::Rect;
using gui::RolloverValueControl;
using guitest::WidgetFixture;

// Both bitmaps are 4 x 4 and opaque: normal is blue 200 and hover is red 200, so a half mix shows
// about 100 in each of those channels.
struct RolloverFixture : WidgetFixture {
    RolloverValueControl* control = nullptr;
    Bitmap normal{&ui.deviceBacking()};
    Bitmap hover{&ui.deviceBacking()};

    void SetUp() override {
        control = place(new RolloverValueControl(&ui), Rect(10, 10, 30, 30));
        control->animator = animator;
        normal.setSize(4, 4);
        normal.fillRect(Rect(0, 0, 4, 4), Color(0, 0, 200, 255));
        hover.setSize(4, 4);
        hover.fillRect(Rect(0, 0, 4, 4), Color(200, 0, 0, 255));
    }
    // Reads the fade's current alpha, which runs from 0 (plain) to 255 (fully highlighted).
    int alpha() const { return control->rollover.highlightAlpha; }
};

// Halfway through each fade, alpha is near 127: after 50 of 100 ms going in and after 150 of 300
// ms going out. Once the fade ends, the animator holds no animation.
TEST_F(RolloverFixture, FadesInOverAHundredAndOutOverThreeHundredMilliseconds) {
    control->hovered = true;
    control->updateHighlight();
    advance(50);
    EXPECT_NEAR(alpha(), 127, 3);
    advance(50);
    EXPECT_EQ(alpha(), 255);
    control->hovered = false;
    control->updateHighlight();
    advance(150);
    EXPECT_NEAR(alpha(), 127, 3);
    advance(150);
    EXPECT_EQ(alpha(), 0);
    EXPECT_EQ(animator->animationCount(), 0u);
}

// Going out takes the full 300 ms from the alpha reached, not from 255. Halfway through, alpha is
// therefore about half of it, near 63 when it reached 127.
TEST_F(RolloverFixture, LeavingEarlyReversesFromTheAlphaReached) {
    control->rollover.setHighlighted(true);
    advance(50);
    const int reached = alpha();
    EXPECT_NEAR(reached, 127, 3);
    control->rollover.setHighlighted(false);
    advance(150); // half of the full 300 ms from where it stood
    EXPECT_NEAR(alpha(), reached / 2, 3);
    advance(150);
    EXPECT_EQ(alpha(), 0);
}

// While highlighted is set, the end of hovering does not lower alpha; only clearing highlighted
// fades it out.
TEST_F(RolloverFixture, HighlightedPropertyHoldsTheHoverLook) {
    control->highlighted = true;
    advance(100);
    EXPECT_EQ(alpha(), 255);
    control->hovered = true;
    control->updateHighlight();
    control->hovered = false;
    control->updateHighlight(); // still highlighted
    advance(300);
    EXPECT_EQ(alpha(), 255);
    control->highlighted = false;
    advance(300);
    EXPECT_EQ(alpha(), 0);
}

// With normalAlpha 128, blend returns the normal image at 128 when the highlight is 0, and the
// hover image at 255 when it is 255. In between it returns a new mixed bitmap covering the whole 4
// x 4 area, drawn at 128 + 127 * 128 / 255 = 191.
TEST_F(RolloverFixture, BlendCrossFadesAtTheNormalAlphasShare) {
    control->normalAlpha = 128;
    int drawAlpha = -1;
    EXPECT_EQ(control->rollover.blend(&normal, &hover, &drawAlpha), &normal);
    EXPECT_EQ(drawAlpha, 128);
    control->rollover.highlightAlpha = 255;
    EXPECT_EQ(control->rollover.blend(&normal, &hover, &drawAlpha), &hover);
    EXPECT_EQ(drawAlpha, 255);
    control->rollover.highlightAlpha = 128;
    Rect area;
    Bitmap* mixed = control->rollover.blend(&normal, &hover, &drawAlpha, &area);
    ASSERT_NE(mixed, &normal);
    ASSERT_NE(mixed, &hover);
    EXPECT_EQ(drawAlpha, 191); // 128 + 127 * 128 / 255
    EXPECT_EQ(area, Rect(0, 0, 4, 4));
    const Color c = mixed->colorAt(Point(1, 1));
    EXPECT_NEAR(c.red, 100, 2);
    EXPECT_NEAR(c.blue, 100, 2);
}

// An empty normal image is returned as is at alpha 0. Once the highlight has any alpha, the hover
// image alone is drawn at that alpha.
TEST_F(RolloverFixture, LookWithOnlyAHoverImageFadesThatImage) {
    Bitmap empty(&ui.deviceBacking());
    int drawAlpha = -1;
    EXPECT_EQ(control->rollover.blend(&empty, &hover, &drawAlpha), &empty);
    control->rollover.highlightAlpha = 90;
    EXPECT_EQ(control->rollover.blend(&empty, &hover, &drawAlpha), &hover);
    EXPECT_EQ(drawAlpha, 90);
}

TEST_F(RolloverFixture, WithoutAnAnimatorTheLookSwitchesAtOnce) {
    control->animator = nullptr;
    control->rollover.setHighlighted(true);
    EXPECT_EQ(alpha(), 255);
    control->rollover.setHighlighted(false);
    EXPECT_EQ(alpha(), 0);
}

// Deleting the control removes its running fade from the animator.
TEST_F(RolloverFixture, DestroyingTheControlMidFadeStopsIt) {
    control->rollover.setHighlighted(true);
    advance(30);
    delete control;
    EXPECT_EQ(animator->animationCount(), 0u);
    advance(100); // nothing is stepped on the freed control
}

} // namespace
