/*
 * Tests for FilterAnalyzer. Its output is compared against a one-pole smoother of the input, with
 * a coefficient from timeConstant in milliseconds, divided by the threshold and capped at 1. The
 * tests also cover saturation, clearing on reset, and time constants that are zero, shorter than a
 * sample or negative.
 */
#include "dsp/FilterAnalyzer.h"

#include <cmath>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "DynamicsTestGraph.h"

namespace {

using dynamics_test::run;
using dynamics_test::SignalSource;

class FilterAnalyzerGraph : public ::testing::Test {
protected:
    FilterAnalyzerGraph() { env.setSampleRate(48000.0f); }
    wave::Environment env;
};

TEST_F(FilterAnalyzerGraph, MatchesTheDirectRecursion) {
    std::mt19937 random(11);
    std::uniform_real_distribution<float> value(0.0f, 0.004f);
    std::vector<float> signal(3000);
    for (float& v : signal) v = value(random);
    SignalSource in(&env, signal);
    FilterAnalyzer analyzer(&env);
    analyzer.input = &in;
    analyzer.threshold = 0.001f;
    analyzer.timeConstant = 5.0f;
    const std::vector<float> out = run(env, analyzer, 3000, 100);

    // The coefficient per sample is 1 / (samples per time constant). 5 ms at 48 kHz is 240
    // samples, so a = 1/240.
    const double a = 1000.0 / (48000.0 * 5.0);
    double state = 0.0;
    for (std::size_t i = 0; i < signal.size(); ++i) {
        state += a * (signal[i] - state);
        // Only states at or above the threshold saturate. Below it the ratio passes unclamped,
        // negatives included.
        const double expected = state >= 0.001 ? 1.0 : state / 0.001;
        // The 1e-4 tolerance covers float arithmetic against this double reference.
        ASSERT_NEAR(out[i], expected, 1e-4) << i;
    }
}

TEST_F(FilterAnalyzerGraph, SaturatesAtOneAndRestartsFromSilence) {
    SignalSource in(&env, {0.006f}); // above the default threshold of 0.005
    FilterAnalyzer analyzer(&env);
    analyzer.input = &in;
    analyzer.timeConstant = 1.0f; // 48 samples
    std::vector<float> out = run(env, analyzer, 4800, 256);
    EXPECT_GT(out[0], 0.0f);
    EXPECT_LT(out[0], 1.0f);
    EXPECT_EQ(out.back(), 1.0f);

    // Only env.reset clears the smoother. Without that, the silent input would decay slowly from 1
    // instead of reading exactly 0.
    env.reset(0);
    in.samples = {0.0f};
    out = run(env, analyzer, 64, 64);
    for (float v : out) EXPECT_EQ(v, 0.0f);
}

TEST_F(FilterAnalyzerGraph, ZeroOrTinyTimeConstantJumpsToTheInputAndStaysFinite) {
    SignalSource in(&env, {0.002f, -0.003f, 0.004f, 0.001f});
    FilterAnalyzer analyzer(&env);
    analyzer.input = &in;
    analyzer.threshold = 0.004f;
    const float times[] = {0.0f, 1e-6f, 0.015f, -3.0f};
    for (float t : times) {
        analyzer.timeConstant = t;
        in.position = 0;
        // The source is rewound and the state cleared, so each time constant starts from the same
        // point.
        analyzer.reset();
        const std::vector<float> out = run(env, analyzer, 8, 8);
        // Each expected value is input / 0.004. At 48 kHz, 0.015 ms is 0.72 of a sample, and like
        // 0 and -3 it must follow the input exactly and stay finite.
        const float expected[] = {0.5f, -0.75f, 1.0f, 0.25f};
        for (int i = 0; i < 4; ++i) {
            ASSERT_TRUE(std::isfinite(out[i])) << "time " << t;
            EXPECT_NEAR(out[i], expected[i], 1e-6f) << "time " << t << " sample " << i;
        }
    }
}

} // namespace
