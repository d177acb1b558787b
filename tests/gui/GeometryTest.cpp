/*
 * Tests for rectangle intersection, union and emptiness, for gradient colour lookup with its
 * remembered segment, opacity, alpha-scaled copies and change detection through a Property, and
 * for cubic fitting through points and slopes. Rects are given as left, top, right, bottom.
 * Gradient colours are compared as unrounded FloatColor channels on a 0..255 scale.
 */
#include "gui/Curve.h"
#include "gui/Gradient.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using gui::Color;
using gui::FloatColor;
using gui::Gradient;
using gui::Rect;

TEST(RectGeometry, IntersectAndUnite) {
    struct Case {
        Rect a, b, intersection, unionRect;
        const char* what;
    };
    // Intersection takes the larger left and top and the smaller right and bottom without
    // normalising, so disjoint rects give an inverted result such as (20,20,10,10). An empty or
    // inverted argument collapses the intersection to this rect's own top-left corner, and union
    // ignores it.
    const Case cases[] = {
        {{0, 0, 10, 10}, {5, 5, 15, 15}, {5, 5, 10, 10}, {0, 0, 15, 15}, "overlap"},
        {{0, 0, 10, 10}, {20, 20, 30, 30}, {20, 20, 10, 10}, {0, 0, 30, 30}, "disjoint: inverted result"},
        {{3, 4, 10, 10}, {0, 0, 0, 0}, {3, 4, 3, 4}, {3, 4, 10, 10}, "empty other collapses at own corner"},
        {{0, 0, 0, 0}, {5, 5, 6, 6}, {5, 5, 0, 0}, {5, 5, 6, 6}, "empty this"},
        {{0, 0, 1, 1}, {2, 2, 1, 1}, {0, 0, 0, 0}, {0, 0, 1, 1}, "inverted other counts as empty"},
        {{0, 0, 10, 10}, {2, 2, 4, 4}, {2, 2, 4, 4}, {0, 0, 10, 10}, "contained"},
    };
    for (const Case& c : cases) {
        Rect i = c.a;
        i.intersect(c.b);
        EXPECT_EQ(i, c.intersection) << c.what;
        Rect u = c.a;
        u.unite(c.b);
        EXPECT_EQ(u, c.unionRect) << c.what;
    }
    EXPECT_TRUE(Rect(20, 20, 10, 10).isEmpty());
    // A NaN edge counts as empty, and a half-unit rect does not, so emptiness is not judged by
    // whole-pixel size.
    EXPECT_TRUE(Rect(0, 0, std::numeric_limits<float>::quiet_NaN(), 1).isEmpty());
    EXPECT_FALSE(Rect(0, 0, 0.5f, 0.5f).isEmpty());
}

void expectColor(const FloatColor& actual, const FloatColor& expected, const char* what) {
    EXPECT_NEAR(actual.red, expected.red, 1e-4) << what;
    EXPECT_NEAR(actual.green, expected.green, 1e-4) << what;
    EXPECT_NEAR(actual.blue, expected.blue, 1e-4) << what;
    EXPECT_NEAR(actual.alpha, expected.alpha, 1e-4) << what;
}

TEST(GradientLookup, InterpolatesBetweenStopsAndHoldsTheEnds) {
    Gradient g;
    g.addStop(Color(255, 0, 0), 0.0f);
    g.addStop(Color(0, 0, 255), 1.0f);
    struct Case {
        float position;
        FloatColor expected;
        int segment;
    };
    // Segment 0 lies before the first stop, and 1 runs from the first stop up to but not including
    // the last, so 0.0 is segment 1 and 1.0 is segment 2. At 0.25, red is 255 x 0.75 = 191.25 and
    // blue is 63.75.
    const Case cases[] = {
        {0.5f, {127.5f, 0, 127.5f, 255}, 1},
        {-1.0f, {255, 0, 0, 255}, 0},
        {0.0f, {255, 0, 0, 255}, 1},
        {0.25f, {191.25f, 0, 63.75f, 255}, 1},
        {1.0f, {0, 0, 255, 255}, 2}, // equal to the last stop counts as beyond it
        {7.0f, {0, 0, 255, 255}, 2},
    };
    for (const Case& c : cases) {
        expectColor(g.colorAt(c.position), c.expected, "colour");
        EXPECT_EQ(g.segmentIndex(c.position), c.segment) << c.position;
    }
    Gradient empty;
    expectColor(empty.colorAt(0.5f), {0, 0, 0, 0}, "empty gradient");
    EXPECT_EQ(empty.segmentIndex(0.5f), -1);
    EXPECT_FALSE(empty.isOpaque());
}

TEST(GradientLookup, RemembersTheInteriorSegmentOnly) {
    Gradient g(Color(0, 0, 0), Color(100, 100, 100), 0.5f, Color(200, 200, 200));
    // The three-stop constructor puts stops at 0, the given position and 1. Before any lookup the
    // remembered segment equals the stop count (3 here), and after an append it equals the new
    // count (4).
    EXPECT_EQ(g.cachedSegment(), 3) << "nothing remembered after construction";
    EXPECT_EQ(g.segmentIndex(0.2f), 1);
    EXPECT_EQ(g.cachedSegment(), 1);
    // 0.3 lies in segment 1, which runs from 0 to 0.5 and from 0 to 100, so the value is 0.3 / 0.5
    // x 100 = 60.
    expectColor(g.colorAt(0.3f), {60, 60, 60, 255}, "same segment");
    EXPECT_EQ(g.cachedSegment(), 1);
    expectColor(g.colorAt(0.75f), {150, 150, 150, 255}, "other segment");
    EXPECT_EQ(g.cachedSegment(), 2);
    // Beyond the ends nothing new is remembered.
    g.colorAt(5.0f);
    g.colorAt(-5.0f);
    EXPECT_EQ(g.cachedSegment(), 2);
    // The remembered segment must not answer for a position outside it.
    expectColor(g.colorAt(0.1f), {20, 20, 20, 255}, "back to the first segment");
    g.addStop(Color(0, 0, 0), 2.0f);
    EXPECT_EQ(g.cachedSegment(), 4) << "an append resets the cache";
}

TEST(GradientLookup, OpacityAndAlphaCopy) {
    Property<Color> middle(nullptr, Color(10, 20, 30, 128));
    Property<Color> end(nullptr, Color(1, 2, 3, 255));
    Gradient g(Color(0, 0, 0, 255), middle, 0.4f, end);
    EXPECT_FALSE(g.isOpaque()) << "a translucent middle stop";
    ASSERT_EQ(g.stopCount(), 3);
    EXPECT_EQ(g.stopColor(1), Color(10, 20, 30, 128));
    EXPECT_FLOAT_EQ(g.stopPosition(1), 0.4f);
    EXPECT_EQ(g.stopColor(2), Color(1, 2, 3, 255));
    EXPECT_TRUE(Gradient(Color(0, 0, 0), Color(1, 1, 1), 0.5f, Color(2, 2, 2)).isOpaque());

    // Alpha bytes scaled by rounding division: 255 x 128 -> 128, 128 x 128 -> 64, 255 x 0 -> 0.
    struct Case {
        int alpha;
        std::uint8_t first, middleAlpha;
    };
    // Alpha 1 still leaves the middle stop at 1, because 128 x 1 / 255 is about 0.5 and rounds up
    // rather than down to 0.
    for (const Case& c : {Case{128, 128, 64}, Case{0, 0, 0}, Case{255, 255, 128}, Case{1, 1, 1}}) {
        Gradient faded(static_cast<const gui::IGradient&>(g), c.alpha);
        ASSERT_EQ(faded.stopCount(), 3);
        EXPECT_EQ(faded.stopColor(0).alpha, c.first) << c.alpha;
        EXPECT_EQ(faded.stopColor(1).alpha, c.middleAlpha) << c.alpha;
        EXPECT_EQ(faded.stopColor(1).red, 10) << "colour bytes stay";
        EXPECT_FLOAT_EQ(faded.stopPosition(1), 0.4f);
    }
}

TEST(GradientLookup, PropertyOfGradientComparesStops) {
    struct Owner : PropertyOwner {
        int changes = 0;
        void propertyChanged(AbstractProperty*) override { ++changes; }
    } owner;
    // Assigning an equal gradient raises no change, and a moved stop position raises one, so the
    // Property compares gradients stop by stop.
    Property<Gradient> property(&owner, Gradient(Color(0, 0, 0), Color(1, 1, 1), 0.5f, Color(2, 2, 2)));
    property = Gradient(Color(0, 0, 0), Color(1, 1, 1), 0.5f, Color(2, 2, 2));
    EXPECT_EQ(owner.changes, 0);
    property = Gradient(Color(0, 0, 0), Color(1, 1, 1), 0.6f, Color(2, 2, 2));
    EXPECT_EQ(owner.changes, 1);
}

// The derivative of a + b x + c x^2 + d x^3.
double derivative(const gui::Cubic& c, double x) { return c.b + 2 * c.c * x + 3 * c.d * x * x; }

TEST(CubicCurves, FitPointsAndSlopes) {
    struct Case {
        double x1, y1, s1, x2, y2, s2;
    };
    for (const Case& k : {Case{1, 2, 0.5, 3, 5, -0.25}, Case{0, 0, 0, 10, 10, 0}, Case{-2, 4, -1, 5, -3, 2}}) {
        gui::Cubic c;
        c.fitPointsAndSlopes(k.x1, k.y1, k.s1, k.x2, k.y2, k.s2);
        EXPECT_NEAR(c.valueAt(static_cast<float>(k.x1)), k.y1, 1e-4);
        EXPECT_NEAR(c.valueAt(static_cast<float>(k.x2)), k.y2, 1e-4);
        // At each end the fitted derivative is the negated slope argument, so the checks compare
        // against -s1 and -s2.
        EXPECT_NEAR(derivative(c, k.x1), -k.s1, 1e-9);
        EXPECT_NEAR(derivative(c, k.x2), -k.s2, 1e-9);
    }
}

TEST(CubicCurves, SmoothSegmentNeverOvershoots) {
    using P = gui::Point;
    gui::Cubic flat;
    // fitSmoothSegment fits the span from p1 to p2, with p0 and p3 as neighbours. A flat middle
    // stays flat, and four collinear points give the line itself.
    gui::Cubic::fitSmoothSegment(flat, P(0, 0), P(10, 10), P(20, 10), P(30, 20));
    for (float x = 10; x <= 20; x += 0.5f) EXPECT_NEAR(flat.valueAt(x), 10.0f, 1e-4) << x;

    gui::Cubic line;
    gui::Cubic::fitSmoothSegment(line, P(0, 0), P(10, 10), P(20, 20), P(30, 30));
    for (float x = 10; x <= 20; x += 0.5f) EXPECT_NEAR(line.valueAt(x), x, 1e-4) << x;

    // A steep neighbour on one side: the segment stays monotone and inside its ends.
    struct Case {
        P p0, p1, p2, p3;
    };
    for (const Case& c : {Case{P(0, 0), P(10, 1), P(20, 100), P(21, 101)}, Case{P(0, 50), P(5, 40), P(30, 0), P(31, -90)},
                          Case{P(0, 0), P(10, 10), P(20, 0), P(30, 10)}}) {
        gui::Cubic cubic;
        gui::Cubic::fitSmoothSegment(cubic, c.p0, c.p1, c.p2, c.p3);
        EXPECT_NEAR(cubic.valueAt(c.p1.x), c.p1.y, 1e-3);
        EXPECT_NEAR(cubic.valueAt(c.p2.x), c.p2.y, 1e-3);
        const float lo = std::min(c.p1.y, c.p2.y);
        const float hi = std::max(c.p1.y, c.p2.y);
        float previous = cubic.valueAt(c.p1.x);
        for (float x = c.p1.x; x <= c.p2.x; x += 0.25f) {
            const float v = cubic.valueAt(x);
            EXPECT_GE(v, lo - 1e-3f) << x;
            EXPECT_LE(v, hi + 1e-3f) << x;
            if (c.p2.y > c.p1.y) {
                EXPECT_GE(v, previous - 1e-3f) << x;
            } else if (c.p2.y < c.p1.y) {
                EXPECT_LE(v, previous + 1e-3f) << x;
            }
            previous = v;
        }
    }
}

TEST(CubicCurves, SegmentHoldsItsEnds) {
    gui::CubicSegment s;
    // The fitted slopes are -3 at both ends, which with the negated-slope rule above makes a curve
    // that swings past the ends. The added 0.5 shifts it off both ends too.
    s.fitPointsAndSlopes(0, 0, -3, 1, 1, -3); // a wild cubic between the ends
    s.a += 0.5;                                // that does not even meet them
    s.x1 = 0;
    s.y1 = 0;
    s.x2 = 1;
    s.y2 = 1;
    // The cubic gives 0.5 at x = 0, so these exact results show that at and outside the ends the
    // segment returns the stored y1 and y2, and only strictly between the ends does it evaluate
    // the cubic.
    EXPECT_EQ(s.valueAt(0.0f), 0.0f);
    EXPECT_EQ(s.valueAt(-10.0f), 0.0f);
    EXPECT_EQ(s.valueAt(1.0f), 1.0f);
    EXPECT_EQ(s.valueAt(9.0f), 1.0f);
    EXPECT_NEAR(s.valueAt(0.5f), gui::Cubic(s.a, s.b, s.c, s.d).valueAt(0.5f), 1e-6);
    EXPECT_FALSE(s.isDiscrete());
}

} // namespace
