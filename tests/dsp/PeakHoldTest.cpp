#include "dsp/PeakHold.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <limits>
#include <cmath>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "DynamicsTestGraph.h"
#include "KernelSetScope.h"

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

// A hold that stays put over a block takes its block path (the ring changed only where peaks
// start or leave the window); the per-sample path of a hold block not flagged constant is its
// reference, bit for bit: signals with plateaus, spikes at block edges, a NaN (where the hold is
// not 0: at 0 the block path passes the magnitude on as it is), holds that change between
// blocks (up, down, to 0 and back), chunks of every length.
TEST_F(PeakHoldGraph, BlockPathGivesThePerSampleBits) {
    std::mt19937 random(11);
    std::uniform_real_distribution<float> value(-1.0f, 1.0f);
    std::vector<float> signal(9000);
    for (std::size_t i = 0; i < signal.size(); ++i) {
        const float envelope = (i / 900) % 3 == 1 ? 0.02f : 1.0f;
        float v = value(random) * envelope;
        if ((i / 50) % 7 == 3) v = 0.25f * std::round(4.0f * v); // plateaus and repeated values
        if (i % 256 == 255 || i % 256 == 0) v = 1.5f;             // peaks on block edges
        if (i >= 6000) v = std::sin(0.31f * static_cast<float>(i)) * (0.5f + 0.5f * value(random));
        signal[i] = v;
    }
    signal[5321] = std::numeric_limits<float>::quiet_NaN();
    // The hold of each stretch of samples, in ms: constant over a chunk, changing between chunks.
    auto holdAt = [](std::int64_t position) {
        const float holds[] = {5.0f, 5.0f, 1.0f, 0.0f, 0.0f, 7.3f, 20.0f, 0.02f, 2.0f};
        return holds[(position / 1000) % 9];
    };
    SignalSource in(&env, signal);
    dynamics_test::SignalSource holdSource(&env); // a block of one value, not flagged constant
    PeakHold block(&env), perSample(&env);
    block.input = &in;
    perSample.input = &in;
    perSample.holdTime.setInput(&holdSource);
    const int chunks[] = {256, 1, 100, 256, 37, 3, 256, 200};
    for (int done = 0, k = 0; done < static_cast<int>(signal.size()); ++k) {
        const int n = std::min(chunks[k % 8], static_cast<int>(signal.size()) - done);
        const float hold = holdAt(done);
        block.holdTime.setTarget(hold, 0.0f);
        holdSource.samples.assign(static_cast<std::size_t>(done + n), hold);
        env.advanceFrame();
        const wave::BasicBlock<float>* a = block.pull(n);
        const wave::BasicBlock<float>* b = perSample.pull(n);
        for (int i = 0; i < n; ++i) {
            ASSERT_EQ(std::bit_cast<std::uint32_t>(a->data[i]), std::bit_cast<std::uint32_t>(b->data[i]))
                << "sample " << done + i << " hold " << hold << ": " << a->data[i] << " against " << b->data[i];
        }
        env.process(n, 0);
        done += n;
    }
}

// The steady-hold path (segment maxima once a constant hold has stayed put) hands over to the
// ring and back whenever the hold varies, changes, goes to 0, meets a NaN or the graph is
// reset; on every side of each switch the output must keep the per-sample path's bits,
// including where that path is not the plain window maximum (right after the hold grew, the
// ring has already dropped the older peaks; around a NaN).
class PeakHoldKernels : public ::testing::TestWithParam<dsp::KernelSet> {};

TEST_P(PeakHoldKernels, SteadyHoldSwitchesKeepThePerSampleBits) {
    KernelSetScope kernels(GetParam());
    struct Stretch {
        int length;
        float fromMs;
        float toMs;     // the hold ramps linearly over the stretch when it differs from fromMs
        bool flagged;   // blocks flagged constant (only with fromMs == toMs)
        int nanAt;      // sample of the stretch made NaN, -1 for none
        bool resetBefore;
    };
    const std::vector<Stretch> scenarios[] = {
        // steady, a ramp down, steady at the new hold, a constant hold not flagged, steady again
        {{3000, 5.0f, 5.0f, true, -1, false},
         {700, 5.0f, 1.0f, false, -1, false},
         {3000, 1.0f, 1.0f, true, -1, false},
         {500, 3.0f, 3.0f, false, -1, false},
         {3000, 3.0f, 3.0f, true, -1, false},
         {900, 3.0f, 8.0f, false, -1, false},
         {2500, 3.0f, 3.0f, true, -1, false}},
        // NaNs in steady stretches, then the hold growing (the ring lacks the older peaks for a
        // while), shrinking and growing again
        {{2500, 2.0f, 2.0f, true, -1, false},
         {300, 2.0f, 2.0f, true, 120, false},
         {2500, 2.0f, 2.0f, true, 300, false},
         {2000, 10.0f, 10.0f, true, -1, false},
         {2000, 0.5f, 0.5f, true, -1, false},
         {3000, 10.0f, 10.0f, true, -1, false},
         {1500, 10.0f, 10.0f, true, 700, false},
         {3000, 10.0f, 10.0f, true, -1, false}},
        // a zero hold between steady stretches, resets, the longest hold
        {{2000, 4.0f, 4.0f, true, -1, false},
         {600, 0.0f, 0.0f, true, -1, false},
         {2000, 4.0f, 4.0f, true, -1, false},
         {2000, 4.0f, 4.0f, true, -1, true},
         {5000, 20.0f, 20.0f, true, -1, false},
         {500, 0.0f, 0.0f, true, -1, false},
         {1500, 1.5f, 1.5f, true, -1, true},
         {800, 1.5f, 0.0f, false, -1, false},
         {1500, 1.5f, 1.5f, true, -1, false}},
    };
    const int chunks[] = {256, 1, 100, 256, 37, 3, 256, 200, 64};
    for (std::size_t scenario = 0; scenario < std::size(scenarios); ++scenario) {
        const std::vector<Stretch>& stretches = scenarios[scenario];
        std::mt19937 random(static_cast<unsigned>(21 + scenario));
        std::uniform_real_distribution<float> value(-1.0f, 1.0f);
        std::vector<float> signal, holds;
        std::vector<bool> flagged;
        for (const Stretch& s : stretches) {
            for (int i = 0; i < s.length; ++i) {
                // Loud and quiet passages with plateaus, so peaks both get replaced and expire.
                const std::size_t at = signal.size();
                float v = value(random) * ((at / 1300) % 2 == 0 ? 1.0f : 0.03f);
                if ((at / 40) % 9 == 4) v = 0.25f * std::round(4.0f * v);
                signal.push_back(i == s.nanAt ? std::numeric_limits<float>::quiet_NaN() : v);
                holds.push_back(s.fromMs + (s.toMs - s.fromMs) * static_cast<float>(i) / static_cast<float>(s.length));
                flagged.push_back(s.flagged);
            }
        }
        wave::Environment local;
        local.setSampleRate(48000.0f);
        SignalSource in(&local, signal);
        SignalSource blockHold(&local, holds), perSampleHold(&local, holds);
        PeakHold block(&local), perSample(&local);
        block.input = &in;
        perSample.input = &in;
        block.holdTime.setInput(&blockHold);
        perSample.holdTime.setInput(&perSampleHold);
        bool steadyPathRan = false;
        std::size_t stretch = 0;
        int stretchEnd = stretches[0].length;
        for (int done = 0, k = 0; done < static_cast<int>(signal.size()); ++k) {
            while (done >= stretchEnd) stretchEnd += stretches[++stretch].length;
            if (done == stretchEnd - stretches[stretch].length && stretches[stretch].resetBefore) local.reset(0);
            const int n = std::min(chunks[k % 9], stretchEnd - done);
            blockHold.constant = flagged[static_cast<std::size_t>(done)];
            local.advanceFrame();
            const wave::BasicBlock<float>* a = block.pull(n);
            const wave::BasicBlock<float>* b = perSample.pull(n);
            steadyPathRan = steadyPathRan || block.fastHold != 0;
            for (int i = 0; i < n; ++i) {
                ASSERT_EQ(std::bit_cast<std::uint32_t>(a->data[i]), std::bit_cast<std::uint32_t>(b->data[i]))
                    << "scenario " << scenario << " sample " << done + i << " hold " << holds[done + i] << ": "
                    << a->data[i] << " against " << b->data[i];
            }
            local.process(n, 0);
            done += n;
        }
        EXPECT_TRUE(steadyPathRan) << "scenario " << scenario;
    }
}

TORVEX_INSTANTIATE_FOR_KERNEL_SETS(PeakHoldKernels);

} // namespace
