/*
 * Tests FunctionTable. The static build samples a FunctionTableFunction at a power-of-two number
 * of points over a range and stores one guard point after the last. Lookups read between points
 * closely enough that a straight line comes back within rounding, and they return the nearest end
 * value outside the range. The tests cover point-count rounding, the default table, lines over
 * forward, reversed and negative ranges, and the accuracy of a half-sine curve. They also cover
 * out-of-range and NaN inputs, the block lookup form including in-place use, and a zero-width
 * range.
 */
#include "dsp/FunctionTable.h"

#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

#include <gtest/gtest.h>

namespace {

// A line's exact shape means any lookup error comes from the table rather than from the function.
struct Line : FunctionTableFunction {
    double slope = 1.0;
    double intercept = 0.0;
    float value(double x) const override { return static_cast<float>(slope * x + intercept); }
};

// The S-shaped glide curve that step LFOs read from a 2048-point table.
struct HalfSine : FunctionTableFunction {
    float value(double x) const override {
        // Maps 0..1 onto 0..1 with zero slope at both ends: x = 0 gives (sin(−π/2) + 1)/2 = 0, x =
        // 0.5 gives 0.5 and x = 1 gives 1.
        return static_cast<float>((std::sin((x - 0.5) * std::numbers::pi) + 1.0) / 2.0);
    }
};

TEST(FunctionTable, PointCountIsThePowerOfTwoAtOrAboveTheRequest) {
    struct Case {
        int requested;
        int points;
    };
    // Requests of 2 or less, including 0 and negatives, give 2 points. Larger requests round up to
    // the next power of two, so 257 gives 512.
    const Case cases[] = {{-4, 2}, {0, 2}, {1, 2}, {2, 2}, {3, 4}, {4, 4}, {5, 8}, {255, 256}, {256, 256}, {257, 512}};
    Line line;
    for (const Case& c : cases) {
        FunctionTable table;
        FunctionTable::build(table, c.requested, line, 0.0, 1.0);
        EXPECT_EQ(table.getPointCount(), c.points) << c.requested;
        // The guard point repeats the last point.
        EXPECT_EQ(table.getSample(c.points), table.getSample(c.points - 1)) << c.requested;
        // With slope 1 over 0..1, the first point holds f(0) = 0 and the last holds f(1) = 1, so
        // the points run end to end over the range.
        EXPECT_FLOAT_EQ(table.getSample(c.points - 1), 1.0f) << c.requested;
        EXPECT_FLOAT_EQ(table.getSample(0), 0.0f) << c.requested;
    }
}

TEST(FunctionTable, DefaultTableReadsZero) {
    const FunctionTable table;
    // A default-constructed table reports one point and reads 0 for any input.
    EXPECT_EQ(table.getPointCount(), 1);
    for (float x : {-3.0f, 0.0f, 0.5f, 7.0f}) EXPECT_EQ(table.lookup(x), 0.0f) << x;
}

TEST(FunctionTable, LinesReadBackExactlyOverAnyRange) {
    struct Case {
        double minimum, maximum, slope, intercept;
    };
    // Includes a reversed range, a range below zero and one straddling zero (fractional offset).
    const Case cases[] = {{0.0, 1.0, 2.0, -1.0},  {1.0, 0.0, -3.0, 0.5}, {-24.0, -6.0, 0.25, 3.0},
                          {-0.3, 2.7, 1.0, 0.0}, {10.0, 11.0, -1.0, 20.0}};
    for (const Case& c : cases) {
        Line line;
        line.slope = c.slope;
        line.intercept = c.intercept;
        FunctionTable table;
        FunctionTable::build(table, 64, line, c.minimum, c.maximum);
        const double lo = std::min(c.minimum, c.maximum);
        const double hi = std::max(c.minimum, c.maximum);
        // getMinimum reports the lower bound even when build receives the range reversed.
        EXPECT_FLOAT_EQ(table.getMinimum(), static_cast<float>(lo));
        for (int k = 0; k <= 100; ++k) {
            const double x = lo + (hi - lo) * k / 100.0;
            const double expected = c.slope * x + c.intercept;
            // The tolerance grows with |expected|, so large values such as 10..11 on the last case
            // are judged relative to their size.
            EXPECT_NEAR(table.lookup(static_cast<float>(x)), expected, 2e-5 * (1.0 + std::fabs(expected)))
                << c.minimum << ".." << c.maximum << " at " << x;
        }
    }
}

TEST(FunctionTable, GlideSineTableWithinOneMillionth) {
    HalfSine curve;
    FunctionTable table;
    // 2048 is already a power of two, so the table keeps exactly that many points.
    FunctionTable::build(table, 2048, curve, 0.0, 1.0);
    ASSERT_EQ(table.getPointCount(), 2048);
    double worst = 0.0;
    // 20001 probes across 2047 intervals give about ten per interval, so errors between table
    // points are caught.
    for (int k = 0; k <= 20000; ++k) {
        const double x = k / 20000.0;
        const double expected = (std::sin((x - 0.5) * std::numbers::pi) + 1.0) / 2.0;
        worst = std::max(worst, std::fabs(table.lookup(static_cast<float>(x)) - expected));
    }
    EXPECT_LT(worst, 1e-6);
    // At both ends the lookup returns the stored samples exactly, with no interpolation error.
    EXPECT_EQ(table.lookup(0.0f), 0.0f);
    EXPECT_EQ(table.lookup(1.0f), 1.0f);
}

TEST(FunctionTable, LookupsOutsideTheRangeReadTheNearestEnd) {
    Line line; // 10 at the bottom, 11 at the top: a wrap would show as the wrong end
    line.intercept = 10.0;
    FunctionTable table;
    FunctionTable::build(table, 256, line, 0.0, 1.0);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        float x;
        float expected;
    };
    // Inputs just below, far below, −inf and NaN read the bottom value 10. Exactly 1, just above,
    // far above and +inf read the top value 11.
    const Case cases[] = {{-1e-7f, 10.0f}, {-1e-3f, 10.0f}, {-5.0f, 10.0f},      {-inf, 10.0f}, {nan, 10.0f},
                          {1.0f, 11.0f},   {1.000001f, 11.0f}, {3.0f, 11.0f}, {inf, 11.0f}};
    for (const Case& c : cases) {
        EXPECT_EQ(table.lookup(c.x), c.expected) << c.x;
        float out = -1.0f;
        // The one-element block form must agree with the scalar form on the same edge inputs.
        table.lookup(&c.x, &out, 1);
        EXPECT_EQ(out, c.expected) << "block form at " << c.x;
    }
}

TEST(FunctionTable, BlockFormMatchesScalarFormInPlaceAndOverOddLengths) {
    HalfSine curve;
    FunctionTable table;
    // Inputs run from −0.4 up to about 1.345, so some fall outside the −0.25..1.25 range at both
    // ends.
    FunctionTable::build(table, 256, curve, -0.25, 1.25);
    for (int n : {1, 3, 7, 33}) {
        std::vector<float> in(static_cast<std::size_t>(n) + 2, 99.0f); // guard either side
        for (int k = 0; k < n; ++k) in[static_cast<std::size_t>(k) + 1] = -0.4f + 1.8f * static_cast<float>(k) / 33.0f;
        std::vector<float> out(in.size(), -7.0f);
        table.lookup(in.data() + 1, out.data() + 1, n);
        // The −7 sentinels on either side confirm the block form writes exactly n outputs.
        EXPECT_EQ(out.front(), -7.0f);
        EXPECT_EQ(out.back(), -7.0f);
        for (int k = 1; k <= n; ++k) {
            // The bound is 2e-6 rather than exact equality, so the block form may round
            // differently from the scalar form.
            EXPECT_NEAR(out[static_cast<std::size_t>(k)], table.lookup(in[static_cast<std::size_t>(k)]), 2e-6f) << n << "/" << k;
        }
        std::vector<float> inPlace = in;
        // Using the same buffer for input and output must give the same results as the
        // separate-buffer call.
        table.lookup(inPlace.data() + 1, inPlace.data() + 1, n);
        for (int k = 1; k <= n; ++k) EXPECT_EQ(inPlace[static_cast<std::size_t>(k)], out[static_cast<std::size_t>(k)]);
    }
}

TEST(FunctionTable, EmptyRangeReadsItsOneValue) {
    Line line;
    line.intercept = 2.0;
    FunctionTable table;
    FunctionTable::build(table, 16, line, 0.5, 0.5);
    // A zero-width range gives an inverse step of 0, so every input reads the single value 1·0.5 +
    // 2 = 2.5.
    EXPECT_EQ(table.getInverseStep(), 0.0f);
    for (float x : {0.0f, 0.5f, 9.0f}) EXPECT_FLOAT_EQ(table.lookup(x), 2.5f) << x;
}

} // namespace
