/*
 * Tests the level display's mapping between values and pixels in both domains and on both axes,
 * including wrapping by input and output maps. It also checks which property changes ask for a
 * repaint, that the animator steps the display until it is deleted, and that its edge fade overlay
 * keeps the display's size. Linear mapping gives pixel = offset - scale * value vertically and
 * offset + scale * value horizontally. Range mapping spreads minimum to maximum over the first to
 * last pixel.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "editor/LevelDisplay.h"
#include "gui/TestInterface.h"
#include "gui/widgets/FadeOverlay.h"

namespace {

using guitest::TestInterface;

// The smallest concrete display: counts its animation frames.
class CountingDisplay : public LevelDisplay {
public:
    using LevelDisplay::LevelDisplay;
    // The animator calls step once per frame, so counting calls counts frames.
    void step() override { ++frames; }
    int frames = 0;
};

struct LevelDisplayFixture : ::testing::Test {
    TestInterface ui{300, 200};
    gui::Animator* animator = nullptr;
    CountingDisplay* display = nullptr;

    void SetUp() override {
        animator = new gui::Animator(&ui);
        display = new CountingDisplay(&ui, animator);
        display->setParent(ui.root);
        // A height of 101 puts rows 0 to 100 under the vertical range, and a width of 200 puts
        // columns 0 to 199 under the horizontal one.
        display->setBounds(10, 20, 200, 101);
    }
    // Children go first, so each display can still unregister from a live animator when it is
    // destroyed.
    void TearDown() override {
        ui.root->deleteChildren();
        delete animator;
    }
    bool repaintPending() {
        // Taking the region also empties it, so each call reports only the invalidations made
        // since the previous one.
        const gui::Rect r = ui.root->takePendingRegion();
        return r.width() > 0.0f && r.height() > 0.0f;
    }
};

TEST_F(LevelDisplayFixture, LinearDomainMapsBothWaysOnEitherAxis) {
    struct Case {
        gui::Orientation orientation;
        float offset, scale, value, pixel;
    };
    const Case cases[] = {
        {gui::Vertical, 0.0f, 4.0f, -6.0f, 24.0f},   // the defaults: value -6 sits 24 rows down
        {gui::Vertical, 50.0f, 2.0f, 10.0f, 30.0f},  // upwards from the offset
        {gui::Horizontal, 0.0f, 4.0f, 2.0f, 8.0f},   // horizontal reverses the sign
        {gui::Horizontal, 20.0f, 0.5f, -8.0f, 16.0f},
    };
    for (const Case& c : cases) {
        display->orientation = c.orientation;
        display->pixelOffset = c.offset;
        display->pixelScale = c.scale;
        EXPECT_FLOAT_EQ(display->valueToPixel(c.value), c.pixel) << c.orientation << " " << c.value;
        EXPECT_FLOAT_EQ(display->pixelToValue(c.pixel), c.value) << c.orientation << " " << c.pixel;
    }
}

TEST_F(LevelDisplayFixture, RangeDomainSpreadsTheRangeOverTheFirstToLastPixel) {
    display->levelDomain = LevelDisplay::Range;
    // Vertical, 101 rows, range 1..-1: the top row is the maximum, the last row the minimum.
    for (auto [pixel, value] : {std::pair{0.0f, 1.0f}, {50.0f, 0.0f}, {100.0f, -1.0f}, {25.0f, 0.5f}}) {
        EXPECT_FLOAT_EQ(display->pixelToValue(pixel), value);
        EXPECT_FLOAT_EQ(display->valueToPixel(value), pixel);
    }
    // Horizontal, 200 columns, range -12..24: the minimum at the left.
    display->orientation = gui::Horizontal;
    display->rangeMinimum = -12.0f;
    display->rangeMaximum = 24.0f;
    EXPECT_FLOAT_EQ(display->pixelToValue(0.0f), -12.0f);
    EXPECT_FLOAT_EQ(display->pixelToValue(199.0f), 24.0f);
    // Columns map as -12 + 36 * pixel / 199, so value 6 lands at 18 / 36 * 199 = 99.5.
    EXPECT_FLOAT_EQ(display->valueToPixel(6.0f), 99.5f);
    EXPECT_FLOAT_EQ(display->pixelToValue(display->valueToPixel(3.0f)), 3.0f);
}

TEST_F(LevelDisplayFixture, MapsWrapTheLinearMapping) {
    // Gains on a dB scale: the input map runs before the mapping, the output map after it.
    display->inputMap = [](float gain) { return 20.0f * std::log10(gain); };
    display->outputMap = [](float db) { return std::pow(10.0f, db / 20.0f); };
    // 20 * log10(0.5) is about -6.0206 dB, and the default scale of 4 puts that at row 24.082; the
    // reverse path divides back and applies 10^(dB / 20).
    EXPECT_NEAR(display->valueToPixel(0.5f), 24.082f, 1e-3f);
    EXPECT_NEAR(display->pixelToValue(24.082f), 0.5f, 1e-5f);
}

TEST_F(LevelDisplayFixture, MappingChangesRepaintButOrientationAloneDoesNot) {
    // Discards the repaint requested during SetUp.
    ui.root->takePendingRegion();
    display->orientation = gui::Horizontal;
    EXPECT_FALSE(repaintPending());
    display->pixelScale = 3.0f;
    EXPECT_TRUE(repaintPending());
    // Assigning an equal value is not a change, so no region is invalidated.
    display->pixelScale = 3.0f; // unchanged: nothing to repaint
    EXPECT_FALSE(repaintPending());
    display->pixelOffset = 7.0f;
    EXPECT_TRUE(repaintPending());
    display->levelDomain = LevelDisplay::Range;
    EXPECT_TRUE(repaintPending());
    display->rangeMinimum = -3.0f;
    EXPECT_TRUE(repaintPending());
    display->rangeMaximum = 3.0f;
    EXPECT_TRUE(repaintPending());
    display->enabled = false;
    EXPECT_TRUE(repaintPending());
}

TEST_F(LevelDisplayFixture, AnimatorStepsTheDisplayUntilItIsDestroyed) {
    animator->frameRate = 25;
    animator->running = true;
    ui.clock->advance(200);
    // At 25 frames per second a frame falls every 40 ms, so 200 ms gives 5 steps.
    EXPECT_EQ(display->frames, 5);
    const std::size_t registered = animator->animationCount();
    delete display;
    display = nullptr;
    EXPECT_EQ(animator->animationCount(), registered - 1);
    ui.clock->advance(200); // a freed display would be stepped here
}

TEST_F(LevelDisplayFixture, EdgeFadeCoversTheDisplayAndFollowsItsSize) {
    gui::FadeOverlay* fade = display->edgeFade();
    ASSERT_NE(fade, nullptr);
    EXPECT_EQ(fade->parent.get(), display);
    // The fade sits inside the display as its child and draws from a shared background, at the
    // display's full 200 x 101 local size.
    EXPECT_EQ(fade->sourceMode(), gui::FadeOverlay::SharedBackground);
    EXPECT_FLOAT_EQ(fade->localRect().width(), 200.0f);
    EXPECT_FLOAT_EQ(fade->localRect().height(), 101.0f);
    display->setSize(150, 60);
    EXPECT_FLOAT_EQ(fade->localRect().width(), 150.0f);
    EXPECT_FLOAT_EQ(fade->localRect().height(), 60.0f);
}

TEST(LevelDisplayWithoutAnimator, StillMaps) {
    TestInterface ui{100, 100};
    // A null animator is accepted; the display then only maps, and the defaults still put -6 at
    // row 24.
    auto* display = new CountingDisplay(&ui, nullptr);
    display->setParent(ui.root);
    display->setBounds(0, 0, 50, 50);
    EXPECT_FLOAT_EQ(display->valueToPixel(-6.0f), 24.0f);
    ui.root->deleteChildren();
}

} // namespace
