/*
 * Tests the Button widget against one style of solid-colour images: sizing from the style,
 * rendered looks at two scales, toggling, momentary and double-click behaviour, alpha and inset
 * hit testing, icon alpha, drops and style image lookup. ButtonFixture builds the images and the
 * style in SetUp, and button() makes each button from that style, gives it the fixture's animator
 * and places it under a name that appears in the gesture log. The pointer helpers press, move,
 * release, click and advance drive input. Screen renders the whole UI so that pixel colours can be
 * read back at fixed points.
 */
#include <gtest/gtest.h>

#include "gui/widgets/Button.h"
#include "WidgetTestSupport.h"

namespace {

using gui::Button;
using gui::Color;
using gui::Point;
using gui::Rect;
using guitest::Screen;
using guitest::WidgetFixture;
namespace Flags = gui::InputFlags;
using Entries = std::vector<std::string>;

// Expected opaque colours: blue, red and green match the normal, hover and pressed backgrounds,
// white and black the off and on icons, and grey is what the screen shows where no button paints.
const Color kBlue(0, 0, 255, 255), kRed(255, 0, 0, 255), kGreen(0, 255, 0, 255), kWhite(255, 255, 255, 255),
    kBlack(0, 0, 0, 255), kGrey(0xC0, 0xC0, 0xC0, 255);

struct ButtonFixture : WidgetFixture {
    // Created in SetUp and shared by every button a test makes, so a test may change it before
    // calling button() to change what new buttons copy.
    Button::Style* style = nullptr;

    void SetUp() override {
        images.add("Normal.png", guitest::solidImage(40, 20, 0, 0, 255));
        images.add("Hover.png", guitest::solidImage(40, 20, 255, 0, 0));
        images.add("Pressed.png", guitest::solidImage(40, 20, 0, 255, 0));
        images.add("IconOff.png", guitest::solidImage(6, 6, 255, 255, 255));
        images.add("IconOn.png", guitest::solidImage(6, 6, 0, 0, 0));
        // A disc-like image: transparent corners.
        pngtest::Image round = guitest::solidImage(40, 20, 0, 0, 255);
        // Clears the top-left 6 by 6 block to alpha 0; the alpha hit test presses inside this
        // corner.
        for (int y = 0; y < 6; ++y)
            for (int x = 0; x < 6; ++x) round.set(x, y, 0, 0, 0, 0);
        images.add("Round.png", round);
        style = new Button::Style(&ui);
        style->images[Button::Style::NormalBackground].load("Normal.png", images);
        style->images[Button::Style::HoverBackground].load("Hover.png", images);
        style->images[Button::Style::PressedBackground].load("Pressed.png", images);
        style->images[Button::Style::IconOff].load("IconOff.png", images);
        style->images[Button::Style::IconOn].load("IconOn.png", images);
        // With a 2 unit margin the 6 by 6 icon of a button at x 20 spans x 22..28 and, centred in
        // y 20..40, y 27..33, which is why (24, 30) is icon and (21, 30) and (28, 33) are
        // background.
        style->iconMargin = 2;
        // Runs after the images are loaded because the size comes from them:
        // StyleSizesAndConfiguresTheButton expects 40 by 20, the background images' size.
        style->fitToImages();
    }

    // At the default (20, 20) a 40 by 20 button covers 20..60 by 20..40 on screen, so the point
    // (40, 30) used throughout the tests is its centre.
    Button* button(const std::string& name = "b", Point at = Point(20, 20)) {
        auto* b = new Button(&ui, style);
        // The hover fade runs on this animator, which is why the tests call advance() before
        // reading hover colours.
        b->animator = animator;
        place(b, Rect(at.x, at.y, at.x + b->width, at.y + b->height), name);
        return b;
    }
};

TEST_F(ButtonFixture, StyleSizesAndConfiguresTheButton) {
    style->iconAlpha = 77;
    style->textAlignment = 2;
    Button* b = button();
    EXPECT_EQ(b->localRect(), Rect(0, 0, 40, 20));
    EXPECT_EQ(b->iconAlpha.get(), 77);
    EXPECT_EQ(b->textAlignment.get(), 2);
    EXPECT_FALSE(b->doubleClickEnabled.get());
    EXPECT_EQ(b->touchFlags.get() & 1, 1);
    // Later style changes reach only new buttons (apart from images, read at paint time).
    style->iconAlpha = 10;
    // The button kept the 77 it copied when created, although the style now holds 10.
    EXPECT_EQ(b->iconAlpha.get(), 77);
}

class ButtonLooks : public ButtonFixture, public ::testing::WithParamInterface<float> {};

TEST_P(ButtonLooks, NormalHoverAndPressedLooksOnRenderedPixels) {
    // Positions stay in units at both scales; each expected colour must hold whether one unit
    // covers one or two device pixels.
    ui.deviceBacking().setSystemScale(GetParam());
    Button* b = button();
    b->toggle = true;
    Screen screen(ui);
    screen.render();
    EXPECT_EQ(screen.at(40, 30), kBlue);
    EXPECT_EQ(screen.at(24, 30), kWhite); // the off icon, 2 units in, vertically centred
    EXPECT_EQ(screen.at(21, 30), kBlue);
    EXPECT_EQ(screen.at(28, 33), kBlue);
    EXPECT_EQ(screen.at(10, 10), kGrey);

    move(Point(40, 30));
    // The test expects the hover fade to be complete after 100 ms, so the background is fully red.
    advance(100);
    screen.render();
    EXPECT_EQ(screen.at(40, 30), kRed);

    press(Point(40, 30));
    screen.render();
    EXPECT_EQ(screen.at(40, 30), kGreen);
    // Pressed: the icon shifts by one unit.
    EXPECT_EQ(screen.at(22, 27), kGreen);
    EXPECT_EQ(screen.at(28, 33), kWhite);

    release(Point(40, 30));
    // The release was inside, so the toggle flips on at release.
    EXPECT_TRUE(b->on.get());
    screen.render();
    EXPECT_EQ(screen.at(40, 30), kRed);
    EXPECT_EQ(screen.at(24, 30), kBlack); // the on icon

    move(Point(200, 150));
    // After leaving, 300 ms is enough for the fade back to the normal blue.
    advance(300);
    screen.render();
    EXPECT_EQ(screen.at(40, 30), kBlue);
}

INSTANTIATE_TEST_SUITE_P(Scales, ButtonLooks, ::testing::Values(1.0f, 2.0f));

TEST_F(ButtonFixture, ToggleFlipsOnlyForAReleaseInside) {
    Button* b = button();
    b->toggle = true;
    click(Point(40, 30));
    EXPECT_TRUE(b->on.get());
    // The test pairs imageIndex 1 with the on state.
    EXPECT_EQ(b->imageIndex, 1);
    click(Point(40, 30));
    EXPECT_FALSE(b->on.get());

    press(Point(40, 30));
    // Dragging out of the button drops the pressed look at once (drawState 0) although the press
    // is still held.
    move(Point(150, 150));
    EXPECT_EQ(b->drawState, 0);
    // A release outside leaves the toggle as it was.
    release(Point(150, 150));
    EXPECT_FALSE(b->on.get());
    EXPECT_EQ(b->drawState, 0);
    // Six entries: each press and release pair is one gesture, including the one released outside.
    EXPECT_EQ(log.gestures(), (Entries{"begin b", "end b", "begin b", "end b", "begin b", "end b"}));
}

TEST_F(ButtonFixture, HeldOutsideStyleKeepsThePressedLook) {
    Button* b = button();
    // In this style drawState stays at 2, the pressed look, after the pointer leaves, until the
    // release.
    b->buttonStyle = Button::PressHeldOutside;
    press(Point(40, 30));
    move(Point(150, 150));
    EXPECT_EQ(b->drawState, 2);
    Screen screen(ui);
    screen.render();
    EXPECT_EQ(screen.at(40, 30), kGreen);
    release(Point(150, 150));
    EXPECT_EQ(b->drawState, 0);
}

TEST_F(ButtonFixture, MomentaryButtonStaysOnAfterAShortPressOnly) {
    struct Case {
        std::uint32_t holdMs;
        bool onWhileHeld;
        bool onAfter;
    };
    // The momentary button turns on at the press; the test expects holds of 200 and 500 ms to
    // leave it on after release and a hold of 800 ms to switch it back off.
    const Case cases[] = {{200, true, true}, {500, true, true}, {800, true, false}};
    for (const Case& c : cases) {
        Button* b = button();
        b->toggle = true;
        b->momentary = true;
        press(Point(40, 30));
        advance(c.holdMs);
        EXPECT_EQ(b->on.get(), c.onWhileHeld) << c.holdMs;
        release(Point(40, 30));
        EXPECT_EQ(b->on.get(), c.onAfter) << c.holdMs;
        if (c.onAfter) {
            click(Point(40, 30)); // a click while on switches it off
            EXPECT_FALSE(b->on.get()) << c.holdMs;
        }
        // Each case makes its own button at the same place and deletes it before the next case.
        delete b;
    }
}

TEST_F(ButtonFixture, SecondClickOfADoubleClickIsAnOrdinaryPress) {
    Button* b = button();
    b->toggle = true;
    click(Point(40, 30));
    // With doubleClickEnabled left false, the double-click flag makes no difference: the second
    // click toggles back off and starts a second gesture.
    click(Point(40, 30), Flags::DoubleClick);
    EXPECT_FALSE(b->on.get());
    EXPECT_EQ(log.count("begin"), 2);
    // With double clicks on, the second press begins a gesture but neither presses nor toggles.
    b->doubleClickEnabled = true;
    click(Point(40, 30));
    log.clear();
    // With doubleClickEnabled set, the flagged press begins a gesture without setting pressed, and
    // the following release still toggles on.
    press(Point(40, 30), Flags::DoubleClick);
    EXPECT_FALSE(b->pressed);
    release(Point(40, 30));
    EXPECT_TRUE(b->on.get());
    EXPECT_EQ(log.gestures(), (Entries{"begin b", "end b"}));
}

TEST_F(ButtonFixture, AlphaHitTestIgnoresTransparentPixels) {
    style->images[Button::Style::NormalBackground].load("Round.png", images);
    Button* b = button();
    // Switching off the rectangle hit test makes hits depend on image opacity.
    b->hitRectangle = false;
    b->backgroundStyle = Button::BackgroundCentred;
    // Screen (22, 22) is local (2, 2), inside the transparent 6 by 6 corner.
    press(Point(22, 22)); // a transparent corner
    EXPECT_FALSE(b->pressed);
    release(Point(22, 22));
    // A press that misses produces no gesture entries at all.
    EXPECT_TRUE(log.entries.empty());
    press(Point(40, 30));
    EXPECT_TRUE(b->pressed);
    release(Point(40, 30));
    // Stretched to a larger button, the corner still maps onto the transparent pixels.
    b->backgroundStyle = Button::BackgroundStretched;
    // Doubling the size halves the mapping: local (2, 2) samples source (1, 1), still in the
    // transparent corner, and local (40, 20) the opaque middle.
    b->setSize(80, 40);
    EXPECT_EQ(b->opacityAt(Point(2, 2)), 0);
    EXPECT_EQ(b->opacityAt(Point(40, 20)), 255);
}

TEST_F(ButtonFixture, HitInsetAndMarginsShrinkTheHitRectangle) {
    Button* b = button();
    b->hitInset = 2;
    b->margins = Rect(3, 0, 0, 4);
    // The 40 by 20 rect less the inset of 2 is (2, 2, 38, 18); margins add 3 on the left and 4 on
    // the bottom, giving (5, 2, 38, 14).
    EXPECT_EQ(b->localBounds(), Rect(5, 2, 38, 14));
    EXPECT_EQ(b->opacityAt(Point(5, 2)), 255);
    // The left edge at x 5 hits, while the right edge at x 38 and any x just below 5 miss.
    EXPECT_EQ(b->opacityAt(Point(38, 10)), 0); // right edge outside
    EXPECT_EQ(b->opacityAt(Point(4.9f, 10)), 0);
    // An inset of 25 is more than half the width of 40, so the hit area is empty and nothing hits.
    b->hitInset = 25;
    EXPECT_TRUE(b->localBounds().isEmpty());
    EXPECT_EQ(b->opacityAt(Point(20, 10)), 0);
}

TEST_F(ButtonFixture, IconOnAlphaIsFixedWhileOn) {
    Button* b = button();
    b->iconOnAlpha = 128;
    b->on = true;
    Screen screen(ui);
    screen.render();
    const Color half = screen.at(24, 30); // black at 128 over blue
    // Black at alpha 128 over blue leaves 255 * (255 - 128) / 255 = 127 in the blue channel.
    EXPECT_EQ(half.blue, 127);
    move(Point(40, 30));
    advance(100);
    screen.render();
    EXPECT_EQ(screen.at(24, 30).red, 127); // over the hover red, still at 128
    // -1 follows the hover fade like the off icon.
    b->iconOnAlpha = -1;
    b->iconAlpha = 0;
    screen.render();
    EXPECT_EQ(screen.at(24, 30), kBlack);
    move(Point(200, 150));
    advance(300);
    screen.render();
    EXPECT_EQ(screen.at(24, 30), kBlue); // icon alpha 0 at rest
}

TEST_F(ButtonFixture, DropOnTheButtonClicksIt) {
    Button* b = button();
    int clicks = 0;
    b->clickedEvent.setHandlerFunc([&](void*) { ++clicks; });
    b->dragNotification(0);
    // The test expects exactly one clicked event from this pair of notifications.
    b->dragNotification(2);
    EXPECT_EQ(clicks, 1);
}

// A style holds five images; asking for any other slot gives nothing rather than a read past
// the array (drag buttons ask for a look that not every style carries).
TEST_F(ButtonFixture, StyleImageOutsideItsFiveSlotsIsNull) {
    // Slots just outside the range on both sides and one far out; each must give a null image.
    for (int slot : {-1, static_cast<int>(Button::Style::ImageCount), Button::Style::ImageCount + 1, 1000})
        EXPECT_EQ(style->image(slot), nullptr) << slot;
    for (int slot = 0; slot < Button::Style::ImageCount; ++slot) {
        ASSERT_NE(style->image(slot), nullptr) << slot;
        // Each of the five slots loaded in SetUp has a non-empty image.
        EXPECT_FALSE(style->image(slot)->pixelBounds().isEmpty()) << slot;
    }
}

TEST_F(ButtonFixture, ButtonWithoutAStyleGetsADefaultOne) {
    // Passing no style still gives the button a style, but with a zero size.
    auto* b = new Button(&ui, nullptr);
    ASSERT_NE(b->style(), nullptr);
    EXPECT_EQ(b->localRect(), Rect());
    b->setParent(ui.root);
    Screen screen(ui);
    screen.render(); // paints nothing of its own
    // Point (1, 1) stays the grey background after the render.
    EXPECT_EQ(screen.at(1, 1), kGrey);
}

} // namespace
