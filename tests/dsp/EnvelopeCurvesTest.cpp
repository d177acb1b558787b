/*
 * Tests for the envelope curve shapes built from makeCurveKeys. A SegmentInterpolator blends the
 * key shapes coefficient by coefficient, and every blended shape is checked to run monotonically
 * from 0 to 1. decayUpCurveValue is checked against a table of cases, and solvePhase is checked as
 * the inverse of evaluate. renderSegment is driven through a caller-held phase that carries over
 * between calls and stops at 1.
 */
#include "dsp/EnvelopeCurves.h"

#include <cmath>
#include <random>
#include <vector>

#include <gtest/gtest.h>

namespace {

TEST(EnvelopeCurves, EveryCurveRunsFromZeroToOneMonotonically) {
    SegmentInterpolator<CurveShape> keys = envelope::makeCurveKeys();
    // Twenty-five curve values in steps of 0.1, from -1.2 to 1.2.
    for (int step = -12; step <= 12; ++step) {
        const float v = static_cast<float>(step) / 10.0f; // includes values beyond both end keys
        const CurveShape shape = keys.valueAt(v);
        EXPECT_EQ(shape.evaluate(0.0f), 0.0f) << v;
        EXPECT_NEAR(shape.evaluate(1.0f), 1.0f, 2e-6f) << v;
        float previous = 0.0f;
        for (int i = 1; i <= 200; ++i) {
            const float p = shape.evaluate(static_cast<float>(i) / 200.0f);
            // The 1e-6 slack lets float rounding pass on flat stretches, where neighbouring
            // samples can be equal.
            EXPECT_GE(p, previous - 1e-6f) << "curve " << v << " at " << i;
            previous = p;
        }
        // Negative curve values start slowly, the upper half starts fast (0.2 is an S-curve).
        const float early = shape.evaluate(0.1f);
        // The -0.05 and 0.35 bounds keep clear of values that rounding could put on either side.
        // Values from 0.0 to 0.3 (0.2 is the S-curve) get no early-level check. Step 0 yields
        // exactly 0.0f, the straight line, whose value at 0.1 is 0.1.
        if (v < -0.05f) {
            EXPECT_LT(early, 0.1f) << v;
        } else if (v > 0.35f) {
            EXPECT_GT(early, 0.1f) << v;
        } else if (v == 0.0f) {
            EXPECT_FLOAT_EQ(early, 0.1f);
        }
    }
}

TEST(EnvelopeCurves, KeysInterpolateCoefficientByCoefficient) {
    SegmentInterpolator<CurveShape> keys = envelope::makeCurveKeys();
    // valueAt blends each of the five coefficients linearly, so at 0.1 every coefficient is the
    // mean of the two neighbouring keys' coefficients.
    const CurveShape midway = keys.valueAt(0.1f); // halfway from the line to the 0.2 key
    const float expected[5] = {-1.5f, 5.0f, -6.3125f, 3.3125f, 0.5f};
    for (int i = 0; i < 5; ++i) EXPECT_NEAR(midway[i], expected[i], 1e-6f) << i;
    const CurveShape last = keys.valueAt(1.0f);
    EXPECT_FLOAT_EQ(last[4], 4.0f);
}

TEST(EnvelopeCurves, DecayUpCurveMapping) {
    struct Case {
        float decay;
        float up;
    };
    const Case cases[] = {{-0.7f, -0.7f}, {0.0f, 0.0f}, {0.3f, 0.1f},
                          {0.6f, 0.2f},   {0.8f, 0.6f}, {1.0f, 1.0f}};
    // The cases fit this pattern: unchanged at or below 0, a third of the decay value up to 0.6
    // (0.3 gives 0.1), then slope 2 up to 1 (0.8 gives 0.2 + 0.2 * 2 = 0.6).
    for (const Case& c : cases) EXPECT_NEAR(envelope::decayUpCurveValue(c.decay), c.up, 1e-6f) << c.decay;
}

TEST(EnvelopeCurves, SolvedPhaseReproducesTheLevel) {
    SegmentInterpolator<CurveShape> keys = envelope::makeCurveKeys();
    // The fixed seed makes the 300 random curve and level pairs the same on every run.
    std::mt19937 random(7);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    std::uniform_real_distribution<float> curve(-1.0f, 1.0f);
    for (int i = 0; i < 300; ++i) {
        const CurveShape shape = keys.valueAt(curve(random));
        const float y = unit(random);
        const float t = envelope::solvePhase(shape, y);
        EXPECT_GE(t, 0.0f);
        EXPECT_LE(t, 1.0f);
        // The tolerance applies to the level, not to t, so curves with flat parts, where many
        // phases give nearly the same level, still pass.
        EXPECT_NEAR(shape.evaluate(t), y, 0.001f);
    }
    // A level the curve never reaches still answers, at the nearest end.
    EXPECT_NEAR(envelope::solvePhase(CurveShape{}, 1.5f), 1.0f, 1e-6f);
    EXPECT_NEAR(envelope::solvePhase(CurveShape{}, -0.5f), 0.0f, 1e-6f);
}

TEST(EnvelopeCurves, SegmentRendersFromItsPhaseAndStopsAtTheEnd) {
    const CurveShape line;
    std::vector<float> out(70, -99.0f);
    float phase = 0.0f;
    // 64 samples from 0.25 up by 0.5: the first sample is the start itself.
    EXPECT_FALSE(envelope::renderSegment(line, out.data(), 60, phase, 1.0f / 64.0f, 0.25f, 0.5f));
    for (int i = 0; i < 60; ++i) EXPECT_NEAR(out[i], 0.25f + 0.5f * i / 64.0f, 1e-6f) << i;
    EXPECT_EQ(out[60], -99.0f); // nothing written past m
    // Samples 60 to 63 continue the ramp. Sample 64 reaches phase 1 and returns true. Later
    // samples repeat the end value 0.25 + 0.5 = 0.75.
    EXPECT_TRUE(envelope::renderSegment(line, out.data() + 60, 6, phase, 1.0f / 64.0f, 0.25f, 0.5f));
    EXPECT_NEAR(out[63], 0.25f + 0.5f * 63 / 64.0f, 1e-6f);
    EXPECT_NEAR(out[64], 0.75f, 1e-6f); // clamped at phase 1
    EXPECT_NEAR(out[65], 0.75f, 1e-6f);
    EXPECT_EQ(out[66], -99.0f);
    EXPECT_EQ(phase, 1.0f);
    // At its end the segment holds start + span.
    EXPECT_TRUE(envelope::renderSegment(line, out.data(), 3, phase, 0.0f, 2.0f, -1.0f));
    EXPECT_EQ(out[0], 1.0f);
    EXPECT_EQ(out[2], 1.0f);
}

} // namespace
