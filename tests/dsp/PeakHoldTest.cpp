#include "dsp/PeakHold.h"

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "DynamicsTestGraph.h"

namespace {

using dynamics_test::run;
using dynamics_test::SignalSource;

// The largest |x[j]| for i - h <= j <= i (samples before the start count as 0).
float windowMax(const std::vector<float>& x, std::size_t i, int h) {
    float m = 0.0f;
    for (int k = 0; k <= h && static_cast<std::size_t>(k) <= i; ++k) m = std::max(m, std::fabs(x[i - k]));
    return m;
}

class PeakHoldGraph : public ::testing::Test {
protected:
    PeakHoldGraph() { env.setSampleRate(48000.0f); }
    wave::Environment env;
};

TEST_F(PeakHoldGraph, ZeroHoldOutputsTheMagnitude) {
    SignalSource in(&env, {0.5f, -0.25f, 0.0f, -1.0f});
    PeakHold peak(&env);
    peak.input = &in;
    env.advanceFrame();
    const wave::BasicBlock<float>* out = peak.pull(4);
    EXPECT_EQ(out, &peak.rectified);
    const float expected[] = {0.5f, 0.25f, 0.0f, 1.0f};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(out->data[i], expected[i]);
}

TEST_F(PeakHoldGraph, OneMillisecondHoldsASpikeForFortyNineSamples) {
    std::vector<float> signal(300, 0.0f);
    signal[100] = -0.9f;
    SignalSource in(&env, signal);
    PeakHold peak(&env);
    peak.input = &in;
    peak.holdTime.setTarget(1.0f, 0.0f); // h = 48
    const std::vector<float> out = run(env, peak, 300, 64);
    EXPECT_EQ(out[99], 0.0f);
    for (int i = 100; i < 149; ++i) EXPECT_EQ(out[i], 0.9f) << i;
    EXPECT_EQ(out[149], 0.0f);
}

TEST_F(PeakHoldGraph, FallingInputIsDelayedByTheHold) {
    std::vector<float> signal(600);
    for (std::size_t i = 0; i < signal.size(); ++i) signal[i] = 1.0f - static_cast<float>(i) / 600.0f;
    SignalSource in(&env, signal);
    PeakHold peak(&env);
    peak.input = &in;
    peak.holdTime.setTarget(2.0f, 0.0f); // h = 96
    const std::vector<float> out = run(env, peak, 600, 100);
    for (std::size_t i = 96; i < 600; ++i) ASSERT_EQ(out[i], signal[i - 96]) << i;
}

TEST_F(PeakHoldGraph, MatchesTheWindowMaximumForRandomSignals) {
    std::mt19937 random(5);
    std::uniform_real_distribution<float> value(-1.0f, 1.0f);
    std::vector<float> signal(6000);
    for (std::size_t i = 0; i < signal.size(); ++i) {
        // Bursts with quiet gaps, so that peaks expire as well as get replaced.
        const float envelope = (i / 700) % 2 == 0 ? 1.0f : 0.05f;
        signal[i] = value(random) * envelope * static_cast<float>(1 + (i % 37) / 12);
    }
    const struct {
        float ms;
        int h;
        int chunk;
    } cases[] = {{0.5f, 24, 64}, {1.0f, 48, 17}, {7.3f, 350, 256}, {20.0f, 960, 100}};
    for (const auto& c : cases) {
        wave::Environment local;
        local.setSampleRate(48000.0f);
        SignalSource in(&local, signal);
        PeakHold peak(&local);
        peak.input = &in;
        peak.holdTime.setTarget(c.ms, 0.0f);
        const std::vector<float> out = run(local, peak, static_cast<std::int32_t>(signal.size()), c.chunk);
        for (std::size_t i = 0; i < signal.size(); ++i) {
            ASSERT_EQ(out[i], windowMax(signal, i, c.h)) << "hold " << c.ms << " sample " << i;
        }
    }
}

TEST_F(PeakHoldGraph, VaryingHoldFollowsTheWindowOfEachSample) {
    std::mt19937 random(9);
    std::uniform_real_distribution<float> value(-1.0f, 1.0f);
    std::vector<float> signal(3000);
    for (float& v : signal) v = value(random);
    SignalSource in(&env, signal);
    PeakHold peak(&env);
    peak.input = &in;
    // A constant hold long enough to fill the history, then a ramp from 5 ms to 1 ms.
    peak.holdTime.setTarget(5.0f, 0.0f);
    std::vector<float> out = run(env, peak, 1000, 100);
    peak.holdTime.setTarget(1.0f, 20.0f); // 960 samples of ramp
    const std::vector<float> more = run(env, peak, 2000, 100);
    out.insert(out.end(), more.begin(), more.end());
    for (std::size_t i = 2000; i < 3000; ++i) ASSERT_EQ(out[i], windowMax(signal, i, 48)) << i;
    for (std::size_t i = 1000; i < 2000; ++i) {
        ASSERT_GE(out[i], windowMax(signal, i, 48)) << i;
        ASSERT_LE(out[i], windowMax(signal, i, 240)) << i;
    }
}

TEST_F(PeakHoldGraph, ResetForgetsThePast) {
    SignalSource in(&env, {0.8f});
    PeakHold peak(&env);
    peak.input = &in;
    peak.holdTime.setTarget(10.0f, 0.0f);
    run(env, peak, 256, 64);
    env.reset(0);
    in.samples = {0.1f};
    const std::vector<float> out = run(env, peak, 64, 64);
    for (float v : out) EXPECT_EQ(v, 0.1f);
}

} // namespace
