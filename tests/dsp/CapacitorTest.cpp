#include "dsp/Capacitor.h"

#include <bit>
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "DynamicsTestGraph.h"
#include "KernelSetScope.h"

namespace {

using dynamics_test::run;
using dynamics_test::SignalSource;
using dynamics_test::steps;

class FixedRest : public SteadyStateSource {
public:
    explicit FixedRest(float v) : value(v) {}
    float getSteadyStateValue() override { return value; }
    float value;
};

// Every test runs on both kernel sets, so the SSE2 loop stays tested on a CPU that would pick
// the fused AVX2 one.
class CapacitorGraph : public ::testing::TestWithParam<dsp::KernelSet> {
protected:
    CapacitorGraph() { env.setSampleRate(48000.0f); }
    KernelSetScope kernelSet{GetParam()};
    wave::Environment env;
};

TORVEX_INSTANTIATE_FOR_KERNEL_SETS(CapacitorGraph);

TEST_P(CapacitorGraph, RestingInputPassesThroughUntouched) {
    SignalSource in(&env, {0.0f}, true);
    Capacitor capacitor(&env);
    capacitor.input = &in;
    env.advanceFrame();
    EXPECT_EQ(capacitor.pull(32), in.ownBlock);
    EXPECT_EQ(capacitor.state, 0.0);
    EXPECT_TRUE(capacitor.isSettled());
}

TEST_P(CapacitorGraph, AttackZeroJumpsAndReleaseCoversNinetyPercentInItsTime) {
    SignalSource in(&env, steps({{10.0f, 64}, {0.0f, 4864}}));
    Capacitor capacitor(&env);
    capacitor.input = &in;
    capacitor.attack.setTarget(0.0f, 0.0f);
    const std::vector<float> out = run(env, capacitor, 64 + 4864, 128);
    EXPECT_EQ(out[0], 10.0f);
    EXPECT_EQ(out[63], 10.0f);
    // 0.1 s at 48 kHz: 90 % of the fall after 4800 samples.
    EXPECT_NEAR(out[64 + 4799], 1.0f, 1e-4f);
    EXPECT_GT(out[64 + 4798], 1.0f);
    EXPECT_FALSE(capacitor.isSettled());
}

TEST_P(CapacitorGraph, AttackTimeInSamples) {
    SignalSource in(&env, {1.0f});
    Capacitor capacitor(&env);
    capacitor.input = &in;
    capacitor.attack.setTarget(0.01f, 0.0f); // 480 samples
    const std::vector<float> out = run(env, capacitor, 600, 100);
    EXPECT_NEAR(out[479], 0.9f, 1e-5f);
    EXPECT_LT(out[478], 0.9f);
}

TEST_P(CapacitorGraph, TowardSteadyStateDecaysToRestButNeverBelowTheInput) {
    FixedRest rest(0.0f);
    SignalSource in(&env, steps({{10.0f, 64}, {4.0f, 9600}}));
    Capacitor capacitor(&env);
    capacitor.input = &in;
    capacitor.steadyStateSource = &rest;
    capacitor.attack.setTarget(0.0f, 0.0f);
    capacitor.release.setTarget(0.01f, 0.0f); // 480 samples
    capacitor.releaseBehavior = Capacitor::ReleaseBehavior::TowardSteadyState;
    const std::vector<float> out = run(env, capacitor, 64 + 9600, 64);
    const double c = 1.0 - std::exp(-std::log(10.0) / 480.0);
    double expected = 10.0;
    for (int i = 64; i < 64 + 9600; ++i) {
        expected = std::max(expected * (1.0 - c), 4.0); // heads for 0, stopped by the input
        ASSERT_NEAR(out[i], expected, 1e-4) << i;
    }
    EXPECT_EQ(out.back(), 4.0f);
}

TEST_P(CapacitorGraph, ResetStartsTheNextChunkAtTheRestingValue) {
    FixedRest rest(3.0f);
    SignalSource in(&env, {12.0f});
    Capacitor capacitor(&env);
    capacitor.input = &in;
    capacitor.steadyStateSource = &rest;
    capacitor.attack.setTarget(0.05f, 0.0f);
    std::vector<float> out = run(env, capacitor, 256, 64);
    EXPECT_GT(out[0], 3.0f); // the first chunk starts from rest too
    EXPECT_LT(out[0], 3.1f);
    EXPECT_FALSE(capacitor.isSettled());

    env.reset(0);
    EXPECT_TRUE(capacitor.isSettled());
    in.samples = {3.0f};
    out = run(env, capacitor, 64, 64);
    for (float v : out) EXPECT_EQ(v, 3.0f);
    EXPECT_TRUE(capacitor.isSettled());
}

TEST_P(CapacitorGraph, ShapingMakesTheTimeGrowWithTheStep) {
    // Shaping 0: the time is the set time per 10 units of step.
    struct Case {
        float step;
        double seconds;
    };
    const Case cases[] = {{10.0f, 0.01}, {20.0f, 0.02}, {5.0f, 0.005}};
    for (const Case& k : cases) {
        wave::Environment local;
        local.setSampleRate(48000.0f);
        SignalSource in(&local, {k.step});
        Capacitor capacitor(&local);
        capacitor.input = &in;
        capacitor.attack.setTarget(0.01f, 0.0f);
        capacitor.attackShaping.setTarget(0.0f, 0.0f);
        const std::vector<float> out = run(local, capacitor, 1, 1);
        const double c = 1.0 - std::exp(-std::log(10.0) / (k.seconds * 48000.0));
        EXPECT_NEAR(out[0], k.step * c, 1e-6) << k.step;
    }
}

TEST_P(CapacitorGraph, SmallStepWeightSlowsSmallReleases) {
    auto releaseAfter = [](float weight) {
        wave::Environment local;
        local.setSampleRate(48000.0f);
        SignalSource in(&local, steps({{1.0f, 64}, {0.5f, 2000}}));
        Capacitor capacitor(&local);
        capacitor.input = &in;
        capacitor.attack.setTarget(0.0f, 0.0f);
        capacitor.release.setTarget(0.01f, 0.0f);
        capacitor.releaseSmallStepWeight.setTarget(weight, 0.0f);
        const std::vector<float> out = run(local, capacitor, 64 + 480, 64);
        return out.back();
    };
    const float plain = releaseAfter(0.0f);
    EXPECT_NEAR(plain, 0.55f, 1e-4f);
    EXPECT_GT(releaseAfter(0.05f), plain + 0.05f);   // e^(-0.5) × 50 ms more time
    EXPECT_LT(releaseAfter(-0.005f), plain);         // negative weights shorten it
    EXPECT_TRUE(std::isfinite(releaseAfter(-1.0f))); // a negative time jumps at once
    EXPECT_NEAR(releaseAfter(-1.0f), 0.5f, 1e-6f);
}

TEST_P(CapacitorGraph, ScaledReleaseOfANegativeStateStaysFinite) {
    SignalSource in(&env, steps({{-10.0f, 4800}, {5.0f, 64}, {-2.0f, 96000}}));
    Capacitor capacitor(&env);
    capacitor.input = &in;
    capacitor.scaledRelease = true;
    capacitor.scaledReleaseTime = 0.1f;
    const std::vector<float> out = run(env, capacitor, 4800 + 64 + 96000, 256);
    for (std::size_t i = 0; i < out.size(); ++i) ASSERT_TRUE(std::isfinite(out[i])) << i;
    // Below 0 the release runs at the unscaled time: 90 % in 0.1 s.
    EXPECT_NEAR(out[4799], -9.0f, 1e-3f);
    // From +5 the time shrinks with the state: faster than the unscaled 0.1 s.
    EXPECT_LT(out[4864 + 4799], 5.0f - 0.9f * 7.0f);
    EXPECT_NEAR(out.back(), -2.0f, 1e-4f);
}

// With no shaping and no small-step weights the release still runs at the scaled time, not at
// the release time: from 5 the time is at most 0.1 s, where the 2 s release time would cover
// about a twentieth of the fall in 0.1 s.
TEST_P(CapacitorGraph, ScaledReleaseReplacesTheReleaseTimeWithoutShaping) {
    SignalSource in(&env, steps({{5.0f, 64}, {0.0f, 4800}}));
    Capacitor capacitor(&env);
    capacitor.input = &in;
    capacitor.attack.setTarget(0.0f, 0.0f);
    capacitor.release.setTarget(2.0f, 0.0f);
    capacitor.scaledRelease = true;
    capacitor.scaledReleaseTime = 0.1f;
    const std::vector<float> out = run(env, capacitor, 64 + 4800, 256);
    EXPECT_EQ(out[63], 5.0f);
    EXPECT_LT(out[64 + 4799], 0.5f);
}

TEST_P(CapacitorGraph, PartnersComputeTogetherLikeTwoSingles) {
    auto prepare = [](Capacitor& c, float attackTime, float releaseTime) {
        c.attack.setTarget(attackTime, 0.0f);
        c.release.setTarget(releaseTime, 0.0f);
        c.attackShaping.setTarget(0.5f, 0.0f);
        c.releaseShaping.setTarget(0.25f, 0.0f);
    };
    const std::vector<float> left = steps({{12.0f, 700}, {2.0f, 1300}});
    const std::vector<float> right = steps({{3.0f, 300}, {20.0f, 900}, {0.0f, 800}});

    SignalSource inA(&env, left), inB(&env, right), soloInA(&env, left), soloInB(&env, right);
    Capacitor a(&env), b(&env), soloA(&env), soloB(&env);
    a.input = &inA;
    b.input = &inB;
    soloA.input = &soloInA;
    soloB.input = &soloInB;
    prepare(a, 0.002f, 0.02f);
    prepare(soloA, 0.002f, 0.02f);
    prepare(b, 0.004f, 0.01f);
    prepare(soloB, 0.004f, 0.01f);
    a.partner = &b;
    b.partner = &a;

    for (int chunk = 0; chunk < 2000 / 50; ++chunk) {
        env.advanceFrame();
        // Alternate which partner is pulled first: either one computes both.
        Capacitor& first = chunk % 2 == 0 ? a : b;
        Capacitor& second = chunk % 2 == 0 ? b : a;
        first.pull(50);
        const std::int32_t stamped = second.lastFrame;
        EXPECT_EQ(stamped, env.getFrame());
        const float* pa = a.pull(50)->data;
        const float* pb = b.pull(50)->data;
        const float* sa = soloA.pull(50)->data;
        const float* sb = soloB.pull(50)->data;
        for (int i = 0; i < 50; ++i) {
            ASSERT_NEAR(pa[i], sa[i], 2e-3f) << "chunk " << chunk << " sample " << i;
            ASSERT_NEAR(pb[i], sb[i], 2e-3f) << "chunk " << chunk << " sample " << i;
        }
        env.process(50, 0);
    }
}

// A capacitor of its own (fixed attack and release, s) over `signal`, in chunks of `chunk`.
std::vector<float> renderFixedTimes(const std::vector<float>& signal, int chunk, float attack, float release) {
    wave::Environment local;
    local.setSampleRate(48000.0f);
    SignalSource in(&local, signal);
    Capacitor capacitor(&local);
    capacitor.input = &in;
    capacitor.attack.setTarget(attack, 0.0f);
    capacitor.release.setTarget(release, 0.0f);
    return run(local, capacitor, static_cast<int>(signal.size()), chunk);
}

// A held input the state has settled on (as close as a step gets it), then a step away: any
// chunking gives the same bits, the held stretches included, and the state moves on from
// where the held stretch left it.
TEST_P(CapacitorGraph, HeldInputGivesTheSameBitsInAnyChunking) {
    const std::vector<float> signal = steps({{0.001f, 30000}, {1.0f, 3000}, {1.0f, 30000}, {0.25f, 2000}});
    std::vector<float> outputs[3];
    const int chunks[3] = {256, 7, 1};
    for (int k = 0; k < 3; ++k) outputs[k] = renderFixedTimes(signal, chunks[k], 0.0005f, 0.2f);
    for (size_t i = 0; i < signal.size(); ++i) {
        ASSERT_EQ(outputs[1][i], outputs[0][i]) << i;
        ASSERT_EQ(outputs[2][i], outputs[0][i]) << i;
    }
    EXPECT_NEAR(outputs[0][29999], 0.001f, 1e-9f);
    EXPECT_EQ(outputs[0][62999], 1.0f);
    EXPECT_LT(outputs[0].back(), 0.9f);
}

// A settled held input, then a block in which one sample leaves it: block lengths around the
// vector widths, the odd sample at the start, the middle and the end of its block (in the
// whole groups or in the samples after them). Bit for bit what single-sample blocks give.
TEST_P(CapacitorGraph, OneSampleOffTheHeldValueIsSeenAnywhereInItsBlock) {
    for (int length : {1, 3, 4, 5, 7, 8, 9, 12, 15, 16, 17, 33}) {
        std::vector<float> signal;
        std::vector<int> odd;
        const int settle = (1500 / length + 1) * length; // whole blocks, long enough to settle
        for (int p : {0, 1, length / 2, length - 2, length - 1}) {
            if (p < 0 || p >= length || (!odd.empty() && (odd.back() + settle + length) % length == p)) continue;
            signal.insert(signal.end(), static_cast<size_t>(settle + length), 1.0f);
            odd.push_back(static_cast<int>(signal.size()) - length + p);
            signal[static_cast<size_t>(odd.back())] = 0.5f;
        }
        std::vector<float> outputs[2];
        const int chunks[2] = {length, 1};
        for (int k = 0; k < 2; ++k) outputs[k] = renderFixedTimes(signal, chunks[k], 0.0005f, 0.002f);
        for (size_t i = 0; i < signal.size(); ++i)
            ASSERT_EQ(std::bit_cast<std::uint32_t>(outputs[0][i]), std::bit_cast<std::uint32_t>(outputs[1][i]))
                << "blocks of " << length << " sample " << i;
        for (int i : odd) ASSERT_LT(outputs[0][static_cast<size_t>(i)], 1.0f) << "blocks of " << length << " sample " << i;
    }
}

// The smoothers of two channels that run in one loop give each channel the bits a smoother of
// its own gives: inputs that rise and fall, one channel held on a value it has settled on or
// resting while the other moves, a reset of one channel, chunk lengths around the vector width.
TEST_P(CapacitorGraph, ChannelPartnersGiveEachChannelItsOwnBits) {
    std::vector<float> a(6000), b(6000);
    for (size_t i = 0; i < a.size(); ++i) {
        const float wiggle = static_cast<float>(std::fabs(std::sin(0.013 * i) * std::sin(0.0021 * i)));
        a[i] = i >= 2000 && i < 4000 ? 1.0f : 4.0f * wiggle;                 // held from 2000 on
        b[i] = i >= 1000 && i < 3500 ? 0.0f : 3.0f * wiggle + 0.001f * (i % 7); // resting from 1000 on
    }
    for (int chunk : {1, 3, 4, 5, 8, 17, 64}) {
        SCOPED_TRACE(testing::Message() << "chunks of " << chunk);
        wave::Environment local;
        local.setSampleRate(48000.0f);
        SignalSource inA(&local, a), inB(&local, b);
        Capacitor pairedA(&local), pairedB(&local), ownA(&local), ownB(&local);
        for (Capacitor* c : {&pairedA, &ownA}) c->input = &inA;
        for (Capacitor* c : {&pairedB, &ownB}) c->input = &inB;
        for (Capacitor* c : {&pairedA, &pairedB, &ownA, &ownB}) {
            c->attack.setTarget(0.0005f, 0.0f);
            c->release.setTarget(0.002f, 0.0f);
        }
        pairedA.channelPartner = &pairedB;
        pairedB.channelPartner = &pairedA;
        for (int done = 0; done < static_cast<int>(a.size());) {
            const int n = std::min(chunk, static_cast<int>(a.size()) - done);
            if (done <= 4500 && done + n > 4500) {
                pairedB.reset();
                ownB.reset();
            }
            local.advanceFrame();
            const wave::BasicBlock<float>* outs[4] = {pairedA.pull(n), pairedB.pull(n), ownA.pull(n), ownB.pull(n)};
            for (int i = 0; i < n; ++i) {
                ASSERT_EQ(std::bit_cast<std::uint32_t>(outs[0]->data[i]), std::bit_cast<std::uint32_t>(outs[2]->data[i]))
                    << "first channel, sample " << done + i;
                ASSERT_EQ(std::bit_cast<std::uint32_t>(outs[1]->data[i]), std::bit_cast<std::uint32_t>(outs[3]->data[i]))
                    << "second channel, sample " << done + i;
            }
            local.process(n, 0);
            done += n;
        }
    }
}

// Fixed times on a wiggling input: the fused form follows the same law as the SSE2 loop.
TEST(Capacitor, KernelSetsAgreeOnFixedTimes) {
    std::vector<float> signal(3000);
    for (size_t i = 0; i < signal.size(); ++i)
        signal[i] = 20.0f * static_cast<float>(std::fabs(std::sin(0.013 * i) * std::sin(0.0021 * i)));
    std::vector<float> outputs[2];
    const dsp::KernelSet sets[2] = {dsp::KernelSet::Sse2, dsp::KernelSet::Avx2Fma};
    for (int k = 0; k < 2; ++k) {
        KernelSetScope scope(sets[k]);
        wave::Environment env;
        env.setSampleRate(48000.0f);
        SignalSource in(&env, signal);
        Capacitor capacitor(&env);
        capacitor.input = &in;
        capacitor.attack.setTarget(0.002f, 0.0f);
        capacitor.release.setTarget(0.02f, 0.0f);
        outputs[k] = run(env, capacitor, static_cast<int>(signal.size()), 97);
    }
    double moved = 0.0;
    for (size_t i = 0; i < signal.size(); ++i) {
        ASSERT_NEAR(outputs[1][i], outputs[0][i], 1e-5 * std::max(1.0f, std::fabs(outputs[0][i]))) << i;
        if (i > 0) moved += std::fabs(outputs[0][i] - outputs[0][i - 1]);
    }
    EXPECT_GT(moved, 10.0); // the state followed the input up and down
}

} // namespace
