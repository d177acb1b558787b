/*
 * Checks the column sampler that turns a curve into stroke edges, one device column at a time.
 * start() fixes the first column, and each step() moves on one column; after it, the extents,
 * centre(), column() and edges() describe that column. The window and its weights depend on the
 * line width, softness and scale. StrokeEdges::coverage then splits each row between the stroke
 * and the fill below, correcting only rows the stroke covers in part.
 */
#include "gui/draw/CurveSampler.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace {

using gui::CurveColumnSampler;
using gui::StrokeEdges;

// Raw stroke coverage of one row, before the perceptual correction.
float rawCoverage(const StrokeEdges& e, int row) {
    // The upper ramp's mean is the share of the row past the stroke's top, and one minus the lower
    // ramp's mean is the share not yet past its bottom. For edges 3.2 and 4.2, row 3 gives 0.8 ×
    // (1 − 0) = 0.8, and row 4 gives 1 × (1 − 0.8) = 0.2.
    return StrokeEdges::rampMean(e.upperStart, e.upperEnd, row) *
           (1.0f - StrokeEdges::rampMean(e.lowerStart, e.lowerEnd, row));
}

// The window is always odd and halfWindow() is its lower half. Each listed weight row sums to 1:
// width 2 gives 1 and 0.5 over 1.5. Doubling the scale or adding softness 1 widens the window just
// as width 2 does. Zero and negative widths fall back to the width-1 window.
TEST(CurveSampler, WindowFollowsLineWidthAndSoftness) {
    struct Case {
        float width, softness, scale;
        int window;
        std::vector<float> weights;
    };
    const Case cases[] = {
        {1, 0, 1, 3, {1.0f}},
        {2, 0, 1, 5, {1 / 1.5f, 0.5f / 1.5f}},
        {1, 0, 2, 5, {1 / 1.5f, 0.5f / 1.5f}},
        {1, 1, 1, 5, {1 / 1.5f, 0.5f / 1.5f}},
        {10, 0, 1, 13, {1 / 5.5f, 1 / 5.5f, 1 / 5.5f, 1 / 5.5f, 1 / 5.5f, 0.5f / 5.5f}},
        {0, 0, 1, 3, {1.0f}},
        {200, 0, 1, 105, {}},
        {-5, 0, 1, 3, {1.0f}},
    };
    for (const Case& c : cases) {
        CurveColumnSampler sampler([](float) { return 0.0f; }, c.scale, c.width, c.softness, 0, 0, false);
        EXPECT_EQ(sampler.window(), c.window) << c.width << " " << c.softness << " " << c.scale;
        EXPECT_EQ(sampler.halfWindow(), c.window / 2);
        // Width 200 lists no weights, so only its window of 105 is checked.
        for (std::size_t n = 0; n < c.weights.size(); ++n)
            EXPECT_FLOAT_EQ(sampler.weight(static_cast<int>(n)), c.weights[n]) << c.width << " weight " << n;
    }
}

TEST(CurveSampler, HorizontalLineCoversItsWidth) {
    // Value 3.2 at scale 1 lies on row 3.7: the stroke spans 3.2 .. 4.2.
    CurveColumnSampler sampler([](float) { return 3.2f; }, 1.0f, 1.0f, 0.0f, 0, 0, false);
    sampler.start(0);
    sampler.step();
    // A constant curve has no slope, so neither extent widens the stroke, and each ramp collapses
    // to a step.
    EXPECT_EQ(sampler.upwardExtent(), 0.0f);
    EXPECT_EQ(sampler.downwardExtent(), 0.0f);
    const StrokeEdges e = sampler.edges();
    EXPECT_FLOAT_EQ(e.upperStart, 3.2f);
    EXPECT_FLOAT_EQ(e.upperEnd, 3.2f);
    EXPECT_FLOAT_EQ(e.lowerStart, 4.2f);
    EXPECT_FLOAT_EQ(e.lowerEnd, 4.2f);
    struct Row {
        int row;
        float line, below;
    };
    // Partial rows get the correction: 0.8 -> 0.848, 0.2 -> 0.248; the share below keeps
    // its proportion of what the line leaves.
    for (Row r : {Row{2, 0.0f, 0.0f}, {3, 0.848f, 0.0f}, {4, 0.248f, 0.752f}, {5, 0.0f, 1.0f}}) {
        const auto coverage = e.coverage(r.row);
        EXPECT_NEAR(coverage.line, r.line, 1e-5f) << r.row;
        EXPECT_NEAR(coverage.below, r.below, 1e-5f) << r.row;
    }
    // A row fully inside a thicker stroke is not corrected.
    CurveColumnSampler thick([](float) { return 3.0f; }, 1.0f, 3.0f, 0.0f, 0, 0, false);
    thick.start(0);
    thick.step();
    EXPECT_EQ(thick.edges().coverage(3).line, 1.0f);
}

TEST(CurveSampler, CoverageCorrection) {
    // With c' = 1.3c − 0.3c², 0.5 gives 0.65 − 0.075 = 0.575, while 0 and 1 are left as they are.
    EXPECT_FLOAT_EQ(gui::correctedCoverage(0.5f), 0.575f);
    EXPECT_FLOAT_EQ(gui::correctedCoverage(0.0f), 0.0f);
    EXPECT_FLOAT_EQ(gui::correctedCoverage(1.0f), 1.0f);
    // Half the row covered by the upper ramp, nothing below: 0.5 -> 0.575.
    const StrokeEdges half{5.5f, 5.5f, 9.0f, 9.0f};
    // Row 5 spans 5..6, so the step at 5.5 leaves half of it. The lower edge at 9 lies further
    // down, so nothing falls below.
    EXPECT_FLOAT_EQ(half.coverage(5).line, 0.575f);
    EXPECT_FLOAT_EQ(half.coverage(5).below, 0.0f);
}

// A ramp rises from 0 at start to 1 at end, and each case is its mean over the row from row to row
// + 1. For 2.5..4.5, row 2 rises only to 0.25 over its last half: 0.5 × 0.25 / 2 = 0.0625. A
// zero-length ramp is a step.
TEST(CurveSampler, RampMeans) {
    struct Case {
        float start, end;
        int row;
        float mean;
    };
    const Case cases[] = {
        {2.25f, 2.75f, 1, 0.0f},  {2.25f, 2.75f, 2, 0.5f},   {2.25f, 2.75f, 3, 1.0f},
        {2.5f, 4.5f, 2, 0.0625f}, {2.5f, 4.5f, 3, 0.5f},     {2.5f, 4.5f, 4, 0.9375f}, {2.5f, 4.5f, 5, 1.0f},
        {-1.5f, 0.5f, -3, 0.0f},  {-1.5f, 0.5f, -2, 0.0625f}, {-1.5f, 0.5f, -1, 0.5f}, {7.0f, 7.0f, 7, 1.0f},    {7.0f, 7.0f, 6, 0.0f},
    };
    for (const Case& c : cases)
        EXPECT_FLOAT_EQ(StrokeEdges::rampMean(c.start, c.end, c.row), c.mean) << c.start << ".." << c.end << " row " << c.row;
}

// A straight line's stroke covers width × √(1 + k²) rows in every column, whatever its slope.
TEST(CurveSampler, StraightLinesKeepTheirThicknessAcrossSlopes) {
    // For example, width 2, scale 1.5 and slope 1 must sum to 3 × √2 ≈ 4.243 rows. Rows are summed
    // from one above the top edge to one past the bottom edge.
    for (float width : {1.0f, 2.0f, 3.5f})
        for (float slope : {0.0f, 0.3f, 1.0f, -2.0f, 4.0f})
            for (float scale : {1.0f, 1.5f}) {
                CurveColumnSampler sampler([slope](float x) { return 20.0f + slope * x; }, scale, width, 0.0f, 0, 0,
                                           false);
                sampler.start(0);
                for (int c = 0; c < 8; ++c) {
                    sampler.step();
                    const StrokeEdges e = sampler.edges();
                    float total = 0.0f;
                    for (int row = static_cast<int>(std::floor(e.upperStart)) - 1; row <= e.lowerEnd + 1; ++row)
                        total += rawCoverage(e, row);
                    EXPECT_NEAR(total, width * scale * std::sqrt(1.0f + slope * slope), 2e-3f)
                        << "width " << width << " slope " << slope << " scale " << scale;
                }
            }
}

TEST(CurveSampler, TurnsDoNotCancelTheSlopeBesideThem) {
    // A V with its tip at x = 10, width 10: window 13. Two columns past the tip the left sum
    // keeps the two rising steps and leaves out the falling ones, which would cancel them.
    const auto v = [](float x) { return std::fabs(x - 10.0f); };
    CurveColumnSampler ruled(v, 1.0f, 10.0f, 0.0f, 0, 0, false);
    CurveColumnSampler plain(v, 1.0f, 10.0f, 0.0f, 0, 0, true);
    ruled.start(0);
    plain.start(0);
    for (int c = 0; c <= 12; ++c) {
        ruled.step();
        plain.step();
        // At the tip column itself, the ruled sampler reports no upward extent and a full downward
        // one.
        if (c == 10) {
            EXPECT_FLOAT_EQ(ruled.upwardExtent(), 0.0f);
            EXPECT_FLOAT_EQ(ruled.downwardExtent(), 1.0f);
        }
    }
    // 2/5.5 is two of the 1/5.5 weights of the width-10 window checked above.
    EXPECT_FLOAT_EQ(ruled.upwardExtent(), 2.0f / 5.5f);
    EXPECT_FLOAT_EQ(ruled.downwardExtent(), 1.0f);
    // A curve asking for plain sums gets them: the falling steps count.
    EXPECT_FLOAT_EQ(plain.upwardExtent(), 0.0f);
    EXPECT_FLOAT_EQ(plain.downwardExtent(), 1.0f);
}

// Both samplers share offsets −4 and 2 and softness 0.5. The early one takes 35 steps to reach
// column 15, then both step together. Exact equality means earlier columns must leave no trace in
// the results.
TEST(CurveSampler, StartingColumnDoesNotChangeLaterColumns) {
    const auto wave = [](float x) { return 30.0f + 12.0f * std::sin(x * 0.3f); };
    CurveColumnSampler early(wave, 1.25f, 3.0f, 0.5f, -4, 2, false);
    CurveColumnSampler late(wave, 1.25f, 3.0f, 0.5f, -4, 2, false);
    early.start(-20);
    for (int c = -20; c < 15; ++c) early.step();
    late.start(15);
    for (int c = 15; c < 200; ++c) {
        early.step();
        late.step();
        ASSERT_EQ(early.column(), late.column());
        ASSERT_EQ(early.upwardExtent(), late.upwardExtent()) << c;
        ASSERT_EQ(early.downwardExtent(), late.downwardExtent()) << c;
        ASSERT_EQ(early.centre(), late.centre()) << c;
    }
}

TEST(CurveSampler, BrokenValuesGiveBoundedRows) {
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // The values go bad only for x strictly between 2 and 5, and every edge must stay finite both
    // there and after the curve returns to 10.
    for (float bad : {-inf, inf, nan, 1e30f, -1e30f}) {
        CurveColumnSampler sampler([bad](float x) { return x > 2.0f && x < 5.0f ? bad : 10.0f; }, 2.0f, 4.0f, 1.0f, 0, 0,
                                   false);
        sampler.start(0);
        for (int c = 0; c < 14; ++c) {
            sampler.step();
            const StrokeEdges e = sampler.edges();
            for (float edge : {e.upperStart, e.upperEnd, e.lowerStart, e.lowerEnd})
                ASSERT_TRUE(std::isfinite(edge)) << bad << " column " << c;
        }
    }
}

} // namespace
