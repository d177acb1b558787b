/*
 * Tests SegmentInterpolator, a table of keys kept sorted by position. valueAt answers by linear
 * interpolation between the two keys around a position and holds the end values outside the table.
 * The tests cover an empty table, clamping, a NaN position, equal positions forming a step,
 * element-wise interpolation of array-like values, and that the segment it remembers between calls
 * never changes an answer.
 */
#include "foundation/SegmentInterpolator.h"

#include <array>
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

namespace {

using Scalar = SegmentInterpolator<float>;

// Each pair lists the value first and its position second; sorted, the keys are 0 at -1, -4 at 0
// and 10 at 1.
Scalar threeKeys() {
    // Given out of order on purpose: the table sorts itself.
    return Scalar({{10.0f, 1.0f}, {0.0f, -1.0f}, {-4.0f, 0.0f}});
}

TEST(SegmentInterpolator, EmptyTableAnswersTheDefault) {
    Scalar empty;
    EXPECT_EQ(empty.valueAt(0.5f), 0.0f);

    struct Coefficients {
        // The non-zero default shows that an empty table answers a default-constructed value, not
        // zeros.
        float c[3] = {0.0f, 0.0f, 1.0f};
        float& operator[](std::size_t i) { return c[i]; }
        const float& operator[](std::size_t i) const { return c[i]; }
        static constexpr std::size_t size() { return 3; }
    };
    SegmentInterpolator<Coefficients> shapes;
    Coefficients v = shapes.valueAt(0.3f);
    EXPECT_EQ(v[0], 0.0f);
    EXPECT_EQ(v[1], 0.0f);
    EXPECT_EQ(v[2], 1.0f);
}

TEST(SegmentInterpolator, InterpolatesInsideAndClampsOutside) {
    Scalar table = threeKeys();
    struct Case {
        float position;
        float expected;
    };
    // Traced: at 0.25 the answer is -4 + 0.25 × (10 - (-4)) = -0.5; below -1 it stays 0 and above
    // 1 it stays 10.
    const Case cases[] = {
        {-5.0f, 0.0f}, {-1.0f, 0.0f},    {-0.5f, -2.0f}, {0.0f, -4.0f}, {0.25f, -0.5f},
        {0.5f, 3.0f},  {0.999f, 9.986f}, {1.0f, 10.0f},  {7.0f, 10.0f},
    };
    for (const Case& c : cases) {
        EXPECT_NEAR(table.valueAt(c.position), c.expected, 1e-4f) << "position " << c.position;
    }
    // A NaN position is treated as lying below the table.
    EXPECT_EQ(table.valueAt(std::numeric_limits<float>::quiet_NaN()), 0.0f);
}

TEST(SegmentInterpolator, CachedSegmentGivesTheSameAnswersInAnyOrder) {
    Scalar table({{0.0f, 0.0f}, {1.0f, 0.1f}, {5.0f, 0.2f}, {2.0f, 0.7f}, {-3.0f, 1.0f}});
    // The copy is taken before any lookup, so it starts with no remembered segment.
    Scalar fresh = table;
    // Sweep forwards, backwards and jumping; every answer must equal that of a table with no
    // remembered segment.
    const float positions[] = {0.05f, 0.15f, 0.5f, 0.95f, 0.65f, 0.12f, 0.99f, 0.0f, 0.1f, 0.2f, 0.7f, 1.0f};
    for (float p : positions) {
        // A new table for each position gives an answer untouched by earlier lookups to compare
        // with.
        Scalar reference({{0.0f, 0.0f}, {1.0f, 0.1f}, {5.0f, 0.2f}, {2.0f, 0.7f}, {-3.0f, 1.0f}});
        EXPECT_EQ(table.valueAt(p), reference.valueAt(p)) << "position " << p;
    }
    EXPECT_NEAR(fresh.valueAt(0.4f), 3.8f, 1e-5f); // between 5 at 0.2 and 2 at 0.7
}

TEST(SegmentInterpolator, InterpolatesArraysElementByElement) {
    using Pair = std::array<float, 2>;
    SegmentInterpolator<Pair> table;
    // addKey takes the position first, then the value.
    table.addKey(1.0f, Pair{2.0f, -2.0f});
    table.addKey(0.0f, Pair{0.0f, 0.0f});
    Pair v = table.valueAt(0.25f);
    EXPECT_FLOAT_EQ(v[0], 0.5f);
    EXPECT_FLOAT_EQ(v[1], -0.5f);
}

TEST(SegmentInterpolator, KeysAtTheSamePositionMakeAStep) {
    Scalar table;
    table.addKey(0.0f, 0.0f);
    table.addKey(1.0f, 1.0f);
    table.addKey(1.0f, 5.0f); // inserted behind the first key at 1
    table.addKey(2.0f, 6.0f);
    // Just below 1 the answer still interpolates toward the first key at 1, whose value is 1.
    EXPECT_NEAR(table.valueAt(0.999f), 0.999f, 1e-5f);
    EXPECT_EQ(table.valueAt(1.0f), 5.0f);
    EXPECT_NEAR(table.valueAt(1.5f), 5.5f, 1e-5f);
    // The zero-width segment between the two keys at 1 must not yield a NaN or an infinity.
    EXPECT_TRUE(std::isfinite(table.valueAt(1.0f)));
}

} // namespace
