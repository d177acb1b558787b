#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "gui/widgets/Knob.h"
#include "WidgetTestSupport.h"

namespace {

using gui::Color;
using gui::Knob;
using gui::Point;
using gui::Rect;
using guitest::Screen;
using guitest::WidgetFixture;
namespace Flags = gui::InputFlags;
using Entries = std::vector<std::string>;

// A 41 x 41 knob: an opaque grey body and a pointer line from near the centre straight up,
// coloured by the pointer's state.
pngtest::Image pointerImage(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    pngtest::Image image(41, 41);
    for (int y = 2; y <= 16; ++y)
        for (int x = 19; x <= 21; ++x) image.set(x, y, r, g, b, 255);
    return image;
}

struct KnobFixture : WidgetFixture {
    Knob::Style* style = nullptr;
    Knob::Style* ring = nullptr;

    void SetUp() override {
        images.add("Body.png", guitest::solidImage(41, 41, 60, 60, 60));
        images.add("BodyHover.png", guitest::solidImage(41, 41, 90, 90, 90));
        images.add("Pointer.png", pointerImage(255, 255, 255));
        images.add("PointerHover.png", pointerImage(255, 0, 0));
        images.add("PointerTip.png", pointerImage(0, 255, 0));
        images.add("PointerDrag.png", pointerImage(0, 0, 255));
        style = makeStyle(true);
        ring = makeStyle(false);
    }
    Knob::Style* makeStyle(bool body) {
        auto* s = new Knob::Style(&ui);
        if (body) {
            s->images[Knob::Style::BodyNormal].load("Body.png", images);
            s->images[Knob::Style::BodyHover].load("BodyHover.png", images);
        }
        s->images[Knob::Style::PointerNormal].load("Pointer.png", images);
        s->images[Knob::Style::PointerHovered].load("PointerHover.png", images);
        s->images[Knob::Style::PointerTipHovered].load("PointerTip.png", images);
        s->images[Knob::Style::PointerDragging].load("PointerDrag.png", images);
        s->innerRadius = 6;
        s->outerRadius = 19;
        return s;
    }
    Knob* knob(Knob::Style* s = nullptr, const std::string& name = "k") {
        auto* k = new Knob(&ui, s != nullptr ? s : style);
        k->animator = animator;
        return place(k, Rect(50, 50, 91, 91), name);
    }
    // Root coordinates of a point at `radius` from the knob's centre, `turns` clockwise from up.
    static Point polar(double turns, double radius) {
        const double a = turns * 2.0 * std::numbers::pi;
        return Point(static_cast<float>(70.5 + radius * std::sin(a)), static_cast<float>(70.5 - radius * std::cos(a)));
    }
};

TEST_F(KnobFixture, DefaultSweepMapsValuesToAngles) {
    Knob* k = knob();
    EXPECT_EQ(k->localRect(), Rect(0, 0, 41, 41));
    struct Case {
        int value;
        float turns;
    };
    const Case cases[] = {{0, 0.58333f}, {1024, 0.79167f}, {2048, 0.0f}, {4096, 0.41667f}};
    for (const Case& c : cases) EXPECT_NEAR(k->angleForValue(c.value), c.turns, 1e-4f) << c.value;
    EXPECT_EQ(k->valueAtAngle(0.0f), 2048);
    EXPECT_EQ(k->valueAtAngle(0.5f), 0);      // the bottom goes to an end
    EXPECT_EQ(k->valueAtAngle(0.49f), 4096);  // nearer the maximum
    EXPECT_EQ(k->valueAtAngle(0.51f), 0);     // nearer the minimum
    EXPECT_EQ(k->valueAtAngle(0.41667f), 4096);
}

class KnobPointer : public KnobFixture, public ::testing::WithParamInterface<float> {};

TEST_P(KnobPointer, RenderedPointerPointsAtTheValuesAngle) {
    ui.deviceBacking().setSystemScale(GetParam());
    Knob* k = knob();
    Screen screen(ui);
    const Color body = style->image(Knob::Style::BodyNormal)->colorAt(Point(5, 5));
    struct Case {
        int value;
        double turns;
    };
    const Case cases[] = {{0, 210.0 / 360}, {2048, 0.0}, {4096, 150.0 / 360}, {1024, 285.0 / 360}};
    for (const Case& c : cases) {
        k->value = c.value;
        screen.render();
        const Color tip = screen.at(polar(c.turns, 11).x, polar(c.turns, 11).y);
        EXPECT_GT(tip.red, 200) << c.value;
        // Opposite the pointer only the body shows.
        EXPECT_EQ(screen.at(polar(c.turns + 0.5, 11).x, polar(c.turns + 0.5, 11).y), body) << c.value;
    }
}

INSTANTIATE_TEST_SUITE_P(Scales, KnobPointer, ::testing::Values(1.0f, 2.0f));

TEST_F(KnobFixture, SweepAndOffsetAreKeptInRange) {
    Knob* k = knob();
    k->angleRange = 400;
    EXPECT_FLOAT_EQ(k->angleRange.get(), 360);
    k->angleOffset = -400;
    EXPECT_FLOAT_EQ(k->angleOffset.get(), -359);
    k->angleRange = 0;
    EXPECT_FLOAT_EQ(k->angleRange.get(), 1);
}

TEST_F(KnobFixture, BodyDragIsLinearUpRaises) {
    Knob* k = knob();
    k->velocity = false;
    k->value = 1000;
    press(Point(70, 80));
    move(Point(70, 75));
    move(Point(70, 70)); // 10 units up from the press, past the dead zone
    EXPECT_EQ(k->value.get(), 1204);
    move(Point(70, 80));
    release(Point(70, 80));
    EXPECT_EQ(k->value.get(), 1000);
    EXPECT_EQ(log.count("begin k"), 1);
    EXPECT_EQ(log.count("end k"), 1);
    EXPECT_EQ(k->dragMode, 0);
}

TEST_F(KnobFixture, ShiftDragsFinelyAndHidesTheTipZone) {
    Knob* k = knob();
    k->value = 2048;
    // Over the tip (straight up) without Shift: the tip zone.
    move(polar(0, 12));
    EXPECT_EQ(k->hoverZone, 2);
    move(polar(0, 12), Flags::Shift);
    EXPECT_EQ(k->hoverZone, 1);
    press(polar(0, 12), Flags::Shift);
    EXPECT_EQ(k->dragMode, 1);
    advance(400); // beyond the double-click time
    const Point p = polar(0, 12);
    move(Point(p.x, p.y - 10), Flags::Shift);
    EXPECT_EQ(k->value.get(), 2048 + 20); // 10 px x 0.1 x 4096 / 200
    release(Point(p.x, p.y - 10));
}

TEST_F(KnobFixture, AngleDragFollowsThePointerAndRefusesJumps) {
    Knob* k = knob();
    k->value = 2048;
    move(polar(0, 12));
    press(polar(0, 12));
    ASSERT_EQ(k->dragMode, 2);
    move(polar(0.125, 12));
    EXPECT_EQ(k->value.get(), k->valueAtAngle(0.125f));
    move(polar(0.40, 12));
    const int nearMax = k->value.get();
    EXPECT_GT(nearMax, 3900);
    // Across the gap to near the minimum: refused.
    move(polar(0.60, 12));
    EXPECT_EQ(k->value.get(), nearMax);
    // Through the centre, then only small changes are taken until one is.
    move(Point(70.5f, 70.5f));
    EXPECT_EQ(k->angleState, 1);
    move(polar(0.0, 12)); // half the range away: refused after the centre
    EXPECT_EQ(k->value.get(), nearMax);
    EXPECT_EQ(k->angleState, 2);
    move(polar(0.39, 12)); // close: taken
    EXPECT_EQ(k->angleState, 0);
    EXPECT_NE(k->value.get(), nearMax);
    release(polar(0.39, 12));
}

TEST_F(KnobFixture, CtrlClickResetsWithoutDragging) {
    Knob* k = knob();
    k->defaultValue = 100;
    k->value = 3000;
    press(Point(70, 80), Flags::Ctrl);
    EXPECT_EQ(k->value.get(), 100);
    EXPECT_EQ(k->dragMode, 0);
    move(Point(70, 40), Flags::Ctrl);
    release(Point(70, 40));
    EXPECT_EQ(k->value.get(), 100);
    EXPECT_EQ(log.gestures(), (Entries{"begin k", "change k 0 =100", "end k"}));
}

TEST_F(KnobFixture, DisabledKnobCanPointAtItsDefault) {
    Knob* k = knob();
    k->defaultValue = 2048;
    k->value = 0;
    k->showDefaultWhenDisabled = true;
    k->enabled = false;
    EXPECT_NEAR(k->currentAngle, 0.0f, 1e-5f);
    k->enabled = true;
    EXPECT_NEAR(k->currentAngle, 0.58333f, 1e-4f);
}

TEST_F(KnobFixture, WheelOnASmallRangeMovesOneStepPerFirstNotch) {
    Knob* k = knob();
    k->maximum = 10;
    k->value = 5;
    EXPECT_TRUE(wheel(k, Point(20, 20), 0.001f, 5));
    EXPECT_EQ(k->value.get(), 6);
    EXPECT_TRUE(wheel(k, Point(20, 20), -0.001f, -5));
    EXPECT_EQ(k->value.get(), 5);
    EXPECT_EQ(log.count("begin k"), 2);
    // A sweep turned past straight up reverses the wheel.
    k->angleOffset = 160;
    EXPECT_TRUE(wheel(k, Point(20, 20), 0.001f, 5));
    EXPECT_EQ(k->value.get(), 4);
}

TEST_F(KnobFixture, RingKnobIsHitAndSetByAngle) {
    Knob* k = knob(ring);
    k->value = 0;
    EXPECT_EQ(k->opacityAt(Point(20.5f, 20.5f)), 0);    // the centre is no ring
    EXPECT_EQ(k->opacityAt(Point(20.5f, 5.5f)), 255);   // top of the ring
    EXPECT_EQ(k->opacityAt(Point(20.5f, 35.5f)), 0);    // the gap at the bottom (beyond 30 degrees)
    click(polar(0.25, 12));                              // three o'clock
    EXPECT_EQ(k->value.get(), k->valueAtAngle(0.25f));
    EXPECT_EQ(log.gestures(), (Entries{"begin k", "end k", "change k 0 =" + std::to_string(k->value.get())}));
    // Away from its pointer a ring starts no drag; on the pointer it drags by angle.
    press(polar(0.0, 12));
    EXPECT_EQ(k->dragMode, 0);
    release(polar(0.0, 12));
    EXPECT_EQ(k->value.get(), 2048); // the release set it by angle
    move(polar(0.0, 12));
    press(polar(0.0, 12));
    EXPECT_EQ(k->dragMode, 2);
    release(polar(0.0, 12));
}

} // namespace
