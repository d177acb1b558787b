#include "dsp/Detector.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "DynamicsTestGraph.h"
#include "KernelSetScope.h"

namespace {

using dynamics_test::run;
using dynamics_test::SignalSource;
using dynamics_test::steps;

class DetectorGraph : public ::testing::Test {
protected:
    DetectorGraph() { env.setSampleRate(48000.0f); }
    wave::Environment env;
};

TEST_F(DetectorGraph, DefaultsPublishTheZeroBlockWithoutWriting) {
    SignalSource in(&env, {-10.0f});
    Detector detector(&env);
    detector.input = &in;
    detector.ownBlock->data[0] = 42.0f;
    env.advanceFrame();
    EXPECT_EQ(detector.pull(16), env.getZeroBlock());
    EXPECT_EQ(detector.ownBlock->data[0], 42.0f);
    EXPECT_EQ(detector.getSteadyStateValue(), 0.0f);
}

TEST_F(DetectorGraph, ExpanderAtRatioOneOutputsExactlyOne) {
    SignalSource in(&env, {0.001f, 0.5f, 0.0f, 2.0f});
    Detector detector(&env);
    detector.input = &in;
    detector.purpose = Detector::Purpose::Expander;
    detector.gainChangeDomain = GainChangeDomain::Linear;
    for (float v : run(env, detector, 8, 8)) EXPECT_EQ(v, 1.0f);
    EXPECT_EQ(detector.getSteadyStateValue(), 1.0f);
}

TEST_F(DetectorGraph, CompressorCurveAndSteadyStatePerBlock) {
    SignalSource in(&env, {-30.0f, -20.0f, -10.0f, 0.0f});
    Detector detector(&env);
    detector.input = &in;
    detector.threshold.setTarget(-20.0f, 0.0f);
    detector.ratio.setTarget(4.0f, 0.0f);
    detector.kneeWidth.setTarget(10.0f, 0.0f);
    const std::vector<float> out = run(env, detector, 4, 4);
    const float expected[] = {0.0f, 0.9375f, 7.5f, 15.0f};
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(out[i], expected[i], 1e-4f) << i;
    EXPECT_EQ(detector.getSteadyStateValue(), 0.0f);

    // Parameters arriving through their ramps are clamped to the bus ranges.
    detector.ratio.setTarget(1000.0f, 0.0f);
    detector.threshold.setTarget(-500.0f, 0.0f);
    in.samples = {-100.0f};
    const std::vector<float> limited = run(env, detector, 1, 1);
    EXPECT_NEAR(limited[0], 80.0f, 1e-4f); // ratio 100 (a limiter), threshold -180
}

TEST_F(DetectorGraph, ExpanderGateIsCarriedAcrossChunksAndClosedByPurposeChange) {
    // Threshold -40, hysteresis 6: open above -40, stays open down to -46.
    SignalSource in(&env, steps({{-30.0f, 5}, {-45.0f, 6}, {-50.0f, 3}}));
    Detector detector(&env);
    detector.input = &in;
    detector.purpose = Detector::Purpose::Expander;
    detector.threshold.setTarget(-40.0f, 0.0f);
    detector.ratio.setTarget(2.0f, 0.0f);
    detector.hysteresis.setTarget(6.0f, 0.0f);
    const std::vector<float> out = run(env, detector, 14, 4); // chunk borders inside each part
    for (int i = 0; i < 11; ++i) EXPECT_EQ(out[i], 0.0f) << i;
    for (int i = 11; i < 14; ++i) EXPECT_NEAR(out[i], 10.0f, 1e-4f) << i;
    EXPECT_FALSE(detector.gateOpen);
    // Silence gets (ratio - 1) × (threshold + 180).
    EXPECT_NEAR(detector.getSteadyStateValue(), 140.0f, 1e-4f);

    in.samples = {-45.0f};
    in.position = 0;
    detector.gateOpen = true;
    EXPECT_EQ(run(env, detector, 1, 1)[0], 0.0f); // open gate: no reduction within hysteresis
    detector.purpose = Detector::Purpose::UpwardExpander;
    detector.purpose = Detector::Purpose::Expander;
    EXPECT_FALSE(detector.gateOpen);
    EXPECT_NEAR(run(env, detector, 1, 1)[0], 5.0f, 1e-4f);
}

TEST_F(DetectorGraph, EnvironmentResetClosesTheGate) {
    Detector detector(&env);
    detector.gateOpen = true;
    env.reset(0);
    EXPECT_FALSE(detector.gateOpen);
}

class FollowerGraph : public ::testing::Test {
protected:
    FollowerGraph() { env.setSampleRate(48000.0f); }
    wave::Environment env;
};

TEST_F(FollowerGraph, LevelScaleAndAmount) {
    // Silence, then full scale, then -30 dBFS (half way up the 60 dB scale).
    SignalSource in(&env, steps({{0.0f, 4800}, {1.0f, 4800}, {0.0316228f, 28800}}));
    EnvelopeFollower follower(&env);
    follower.input = &in;
    const std::vector<float> out = run(env, follower, 38400, 256);
    EXPECT_NEAR(out[4799], 0.0f, 1e-6f);
    EXPECT_NEAR(out[9599], 1.0f, 1e-5f);
    EXPECT_NEAR(out[38399], 0.5f, 1e-4f);

    follower.amount.setTarget(-1.0f, 0.0f);
    const std::vector<float> inverted = run(env, follower, 256, 256);
    EXPECT_NEAR(inverted[255], -0.5f, 1e-4f);
}

TEST_F(FollowerGraph, AttackAndReleaseCoverNinetyPercentInTheirTimes) {
    // At 48 kHz: attack 10 ms = 480 samples, release 100 ms = 4800 samples.
    SignalSource in(&env, steps({{0.0f, 4800}, {1.0f, 9600}, {0.0f, 9600}}));
    EnvelopeFollower follower(&env);
    follower.input = &in;
    follower.attack.setTarget(0.01f, 0.0f);
    const std::vector<float> out = run(env, follower, 24000, 100);
    EXPECT_NEAR(out[4800 + 479], 0.9f, 1e-4f);
    EXPECT_LT(out[4800 + 478], 0.9f);
    EXPECT_NEAR(out[14400 + 4799], 0.1f, 1e-4f);
    EXPECT_GT(out[14400 + 4798], 0.1f);
}

// Followers sharing a level cache give the same bits as followers computing their own levels,
// whichever of them reads first and whether their inputs are the same block or different ones
// (the cache must not hand one input's levels to a follower of another), at varying block lengths.
TEST_F(FollowerGraph, SharedLevelsMatchOwnLevels) {
    std::vector<float> a(6000), b(6000);
    for (size_t i = 0; i < a.size(); ++i) {
        a[i] = 0.8f * std::sin(0.01f * float(i)) * std::sin(0.0007f * float(i));
        b[i] = 0.05f * std::sin(0.3f * float(i)) + (i > 3000 ? 0.5f : 0.0f);
    }
    SignalSource inA(&env, a), inB(&env, b);
    EnvelopeFollower::LevelCache cache(&env);
    struct Follower {
        wave::Producer* in;
        bool shared;
    };
    // Pulled in this order every frame: shared A, shared B, shared A again, then the references.
    const Follower setup[] = {{&inA, true}, {&inB, true}, {&inA, true}, {&inA, false}, {&inB, false}};
    std::vector<std::unique_ptr<EnvelopeFollower>> followers;
    for (const Follower& f : setup) {
        followers.push_back(std::make_unique<EnvelopeFollower>(&env));
        followers.back()->input = f.in;
        followers.back()->attack.setTarget(0.002f, 0.0f);
        followers.back()->release.setTarget(0.05f, 0.0f);
        if (f.shared) followers.back()->levelCache = &cache;
    }
    const int lengths[] = {256, 100, 3, 256, 17};
    for (int frame = 0, done = 0; done + 256 <= 6000; ++frame) {
        const int n = lengths[frame % 5];
        env.advanceFrame();
        float out[5][256];
        for (size_t k = 0; k < followers.size(); ++k) {
            const wave::BasicBlock<float>* block = followers[k]->pull(n);
            for (int i = 0; i < n; ++i) out[k][i] = block->data[i];
        }
        env.process(n, 0);
        for (int i = 0; i < n; ++i) {
            ASSERT_EQ(out[0][i], out[3][i]) << "first shared A, frame " << frame << " i " << i;
            ASSERT_EQ(out[1][i], out[4][i]) << "shared B after A, frame " << frame << " i " << i;
            ASSERT_EQ(out[2][i], out[3][i]) << "shared A after B, frame " << frame << " i " << i;
        }
        done += n;
    }
}

// Followers on one cache that start a block from the same state with the same times share
// one smoothing; set apart (another attack, ramping inside a block, another amount, a reset),
// each still gives the bits a follower of its own gives.
TEST_F(FollowerGraph, FollowersWithTheSameTimesGiveTheirOwnBits) {
    std::vector<float> a(12000);
    for (size_t i = 0; i < a.size(); ++i) a[i] = 0.7f * std::sin(0.02f * float(i)) * std::sin(0.0005f * float(i));
    SignalSource in(&env, a);
    EnvelopeFollower::LevelCache cache(&env);
    constexpr int count = 4;
    std::vector<std::unique_ptr<EnvelopeFollower>> shared, own;
    for (int k = 0; k < 2 * count; ++k) {
        auto f = std::make_unique<EnvelopeFollower>(&env);
        f->input = &in;
        if (k < count) f->levelCache = &cache;
        (k < count ? shared : own).push_back(std::move(f));
    }
    auto both = [&](int k, auto change) {
        change(*shared[static_cast<size_t>(k)]);
        change(*own[static_cast<size_t>(k)]);
    };
    both(3, [](EnvelopeFollower& f) { f.amount.setTarget(-0.5f, 0.0f); });
    for (int frame = 0; frame * 200 < 12000; ++frame) {
        if (frame == 10) both(2, [](EnvelopeFollower& f) { f.attack.setTarget(0.05f, 0.003f); });
        if (frame == 30) both(2, [](EnvelopeFollower& f) { f.attack.setTarget(0.0005f, 0.0f); });
        if (frame == 40) both(1, [](EnvelopeFollower& f) { f.reset(); });
        env.advanceFrame();
        for (int k = 0; k < count; ++k) {
            const wave::BasicBlock<float>* x = shared[static_cast<size_t>(k)]->pull(200);
            const wave::BasicBlock<float>* y = own[static_cast<size_t>(k)]->pull(200);
            for (int i = 0; i < 200; ++i) ASSERT_EQ(x->data[i], y->data[i]) << "follower " << k << ", frame " << frame << " i " << i;
        }
        env.process(200, 0);
    }
}

TEST_F(FollowerGraph, KeepsRunningWhenNobodyPullsIt) {
    SignalSource in(&env, {1.0f});
    EnvelopeFollower follower(&env);
    follower.input = &in;
    for (int i = 0; i < 50; ++i) {
        env.advanceFrame();
        env.process(256, 0); // nobody pulls
    }
    EXPECT_NEAR(follower.level, 60.0f, 1e-3f);
    EXPECT_NEAR(follower.getCurrentValue(), 1.0f, 1e-4f);
}

} // namespace

namespace {

// The vector paths against the per-sample law: two detectors on one input, one forced to the
// law, over levels that cross the threshold, the knee and the gate's hysteresis again and
// again, with parameters that ramp inside blocks and chunks of odd lengths.
struct VectorLawCase {
    const char* name;
    Detector::Purpose purpose;
    Detector::KneeStyle knee;
    GainChangeDomain domain;
    float threshold, ratio, kneeWidth, range, hysteresis;
    float ratioRampTo; // the ratio moves there halfway through (0: stays)
};

// On both kernel sets, so the SSE2 form stays tested on a CPU that would pick the AVX2 one.
class DetectorVectorPaths : public DetectorGraph, public testing::WithParamInterface<dsp::KernelSet> {
protected:
    KernelSetScope kernelSet{GetParam()};
};

TORVEX_INSTANTIATE_FOR_KERNEL_SETS(DetectorVectorPaths);

TEST_P(DetectorVectorPaths, FollowThePerSampleLaw) {
    using P = Detector::Purpose;
    using K = Detector::KneeStyle;
    const auto dB = GainChangeDomain::Decibels;
    const auto lin = GainChangeDomain::Linear;
    const VectorLawCase cases[] = {
        {"band dynamics expander", P::Expander, K::Quadratic, dB, -6, 2, 12, 36, 0, 0},
        {"gate with hysteresis", P::Expander, K::Quadratic, dB, -30, 100, 0, 180, 6, 0},
        {"linear expander with knee", P::Expander, K::Quadratic, lin, -40, 4, 10, 60, 3, 8},
        {"compressor with knee", P::Compressor, K::Quadratic, dB, -20, 4, 10, 180, 0, 0},
        {"limiter", P::Compressor, K::Quadratic, dB, -20, 100, 0, 180, 0, 0},
        {"linear limiter with knee", P::Compressor, K::Quadratic, lin, -12, 100, 6, 24, 0, 0},
        {"linear compressor ratio to the limit", P::Compressor, K::Quadratic, lin, -20, 3, 0, 180, 0, 100},
        {"ratio just below the limit is finite", P::Compressor, K::Quadratic, dB, -30, 99.9999f, 4, 180, 0, 0},
        {"upward expander", P::UpwardExpander, K::Quadratic, dB, -24, 1.5f, 8, 12, 0, 0},
        {"linear upward expander", P::UpwardExpander, K::Quadratic, lin, -30, 2, 0, 180, 0, 0},
        {"smooth linear", P::Expander, K::Smooth, lin, -20, 2, 0, 30, 0, 0},
        {"smooth in dB", P::Compressor, K::Smooth, dB, -10, 1, 0, 180, 0, 0},
    };
    // Without hysteresis the gate opens above the threshold and keeps its state on it: levels
    // exactly at the threshold after levels above it and after levels below it.
    {
        SCOPED_TRACE("gate without hysteresis, levels on the threshold");
        std::vector<float> signal;
        for (float level : {-10.0f, -20.0f, -30.0f, -20.0f, -10.0f, -20.0f, -20.0f, -35.0f})
            signal.insert(signal.end(), 37, level);
        SignalSource in(&env, signal);
        Detector vector(&env), law(&env);
        law.perSampleLaw = true;
        for (Detector* d : {&vector, &law}) {
            d->input = &in;
            d->purpose = P::Expander;
            d->threshold.setTarget(-20.0f, 0.0f);
            d->ratio.setTarget(4.0f, 0.0f);
        }
        for (int done = 0, k = 0; done < static_cast<int>(signal.size()); ++k) {
            const int n = std::min(k % 2 == 0 ? 16 : 5, static_cast<int>(signal.size()) - done);
            env.advanceFrame();
            const wave::BasicBlock<float>* a = vector.pull(n);
            const wave::BasicBlock<float>* b = law.pull(n);
            for (int i = 0; i < n; ++i) ASSERT_NEAR(a->data[i], b->data[i], 1e-5f) << "sample " << done + i;
            ASSERT_EQ(vector.gateOpen, law.gateOpen) << "after sample " << done + n;
            env.process(n, 0);
            done += n;
        }
    }
    for (const VectorLawCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<float> signal(1500);
        unsigned noise = 99;
        for (size_t i = 0; i < signal.size(); ++i) {
            noise = noise * 1664525u + 1013904223u;
            const float jitter = static_cast<float>(noise >> 8) / 16777216.0f;
            // The level swings from -75 to +15 dB and back, a few dB of noise on top.
            const float level = -30.0f + 45.0f * static_cast<float>(std::sin(0.011 * i)) + 6.0f * (jitter - 0.5f);
            const float amplitude = std::pow(10.0f, level / 20.0f) * (noise & 1 ? 1.0f : -1.0f);
            signal[i] = c.domain == dB ? level : (i % 97 == 0 ? 0.0f : amplitude);
        }
        SignalSource in(&env, signal);
        Detector vector(&env), law(&env);
        law.perSampleLaw = true;
        for (Detector* d : {&vector, &law}) {
            d->input = &in;
            d->purpose = c.purpose;
            d->kneeStyle = c.knee;
            d->gainChangeDomain = c.domain;
            d->threshold.setTarget(c.threshold, 0.0f);
            d->ratio.setTarget(c.ratio, 0.0f);
            d->kneeWidth.setTarget(c.kneeWidth, 0.0f);
            d->range.setTarget(c.range, 0.0f);
            d->hysteresis.setTarget(c.hysteresis, 0.0f);
        }
        const int chunks[] = {61, 7, 256, 1, 130, 3};
        int done = 0, gateChanges = 0;
        bool lastGate = false;
        double worst = 0;
        for (int k = 0; done < static_cast<int>(signal.size()); ++k) {
            const int n = std::min(chunks[k % 6], static_cast<int>(signal.size()) - done);
            if (done >= 700 && done - n < 700) {
                // Half way: thresholds (and some ratios) start ramping inside blocks.
                for (Detector* d : {&vector, &law}) {
                    d->threshold.setTarget(c.threshold + 9.0f, 10.0f);
                    if (c.ratioRampTo > 0) d->ratio.setTarget(c.ratioRampTo, 5.0f);
                }
            }
            env.advanceFrame();
            const wave::BasicBlock<float>* a = vector.pull(n);
            const wave::BasicBlock<float>* b = law.pull(n);
            for (int i = 0; i < n; ++i) {
                const double expected = b->data[i];
                worst = std::max(worst, std::fabs(a->data[i] - expected) / std::max(1.0, std::fabs(expected)));
            }
            ASSERT_EQ(vector.gateOpen, law.gateOpen) << "after sample " << done + n;
            ASSERT_EQ(vector.getSteadyStateValue(), law.getSteadyStateValue());
            gateChanges += vector.gateOpen != lastGate;
            lastGate = vector.gateOpen;
            env.process(n, 0);
            done += n;
        }
        EXPECT_LE(worst, 1e-5);
        if (c.purpose == P::Expander && c.knee == K::Quadratic) {
            EXPECT_GT(gateChanges, 4);
        }
    }
}


// A linear expander whose gate stays open over a whole block skips its law and outputs 1.
// Against the vector law run on the same block from the same gate state, bit for bit: blocks
// far above the threshold (where the shortcut must be taken), amplitudes within a few hundred
// ulps of the threshold's on either side, blocks with one sample below it, a zero, an infinite
// amplitude, and gates with and without knee and hysteresis.
TEST_P(DetectorVectorPaths, OpenGateShortcutGivesTheLawsBits) {
    struct Case {
        float threshold, kneeWidth, range, hysteresis;
    };
    const Case cases[] = {{-48, 0, 60, 0}, {-48, 6, 60, 3}, {0, 0, 180, 0}, {-120, 10, 0, 0}, {12, 0, 30, 6}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "threshold " << c.threshold << " knee " << c.kneeWidth << " hysteresis "
                                        << c.hysteresis);
        const float edge = std::pow(10.0f, c.threshold / 20.0f);
        std::vector<std::vector<float>> blocks;
        blocks.push_back(std::vector<float>(64, edge * 4.0f));
        std::vector<float> wide(37);
        for (std::size_t i = 0; i < wide.size(); ++i) wide[i] = (i % 2 ? -1.0f : 1.0f) * edge * (1.5f + 0.25f * i);
        blocks.push_back(wide);
        float near = edge;
        for (int k = 0; k < 300; ++k) near = std::nextafter(near, 0.0f);
        for (int k = 0; k < 600; ++k, near = std::nextafter(near, 1e30f)) blocks.push_back(std::vector<float>(8, near));
        for (float odd : {edge * 0.5f, 0.0f, std::numeric_limits<float>::infinity(), -edge * 1.0005f, edge * 1.0012f}) {
            std::vector<float> b(29, edge * 3.0f);
            b[17] = odd;
            blocks.push_back(b);
        }
        blocks.push_back(std::vector<float>(8, edge * 2.0f));
        std::vector<float> signal;
        for (const auto& b : blocks) signal.insert(signal.end(), b.begin(), b.end());

        SignalSource in(&env, signal);
        Detector detector(&env);
        detector.input = &in;
        detector.purpose = Detector::Purpose::Expander;
        detector.gainChangeDomain = GainChangeDomain::Linear;
        detector.threshold.setTarget(c.threshold, 0.0f);
        detector.ratio.setTarget(1.5f, 0.0f);
        detector.kneeWidth.setTarget(c.kneeWidth, 0.0f);
        detector.range.setTarget(c.range, 0.0f);
        detector.hysteresis.setTarget(c.hysteresis, 0.0f);
        int shortcuts = 0;
        for (std::size_t k = 0, done = 0; k < blocks.size(); done += blocks[k].size(), ++k) {
            const auto n = static_cast<std::int32_t>(blocks[k].size());
            auto constant = [n](float v) { return std::vector<float>(static_cast<std::size_t>(n) + 8, v); };
            const std::vector<float> t = constant(c.threshold), r = constant(1.5f), w = constant(c.kneeWidth),
                                     g = constant(c.range), h = constant(c.hysteresis);
            std::vector<float> x(signal.begin() + static_cast<std::ptrdiff_t>(done),
                                 signal.begin() + static_cast<std::ptrdiff_t>(done) + n);
            x.resize(static_cast<std::size_t>(n) + 8, 0.0f);
            std::vector<float> expected(static_cast<std::size_t>(n) + 8), scratch(static_cast<std::size_t>(n) + 8);
            bool expectedGate = detector.gateOpen;
            const dynamics::DetectorBlock law{Detector::Purpose::Expander, Detector::KneeStyle::Quadratic,
                                              GainChangeDomain::Linear, x.data(), t.data(), r.data(), w.data(),
                                              g.data(), h.data(), scratch.data()};
            dynamics::detectorOutputBlock(law, expected.data(), n, expectedGate);

            env.advanceFrame();
            const wave::BasicBlock<float>* out = detector.pull(n);
            for (std::int32_t i = 0; i < n; ++i)
                ASSERT_EQ(std::bit_cast<std::uint32_t>(out->data[i]), std::bit_cast<std::uint32_t>(expected[static_cast<std::size_t>(i)]))
                    << "block " << k << " sample " << i << " input " << x[static_cast<std::size_t>(i)] << ": "
                    << out->data[i] << " against " << expected[static_cast<std::size_t>(i)];
            ASSERT_EQ(detector.gateOpen, expectedGate) << "after block " << k;
            shortcuts += out->isConstant();
            env.process(n, 0);
        }
        // The blocks far above the threshold did take the shortcut.
        EXPECT_GE(shortcuts, 3);
    }
}

// A group of samples whose inputs hold the same bits as the group before it takes that group's
// result instead of computing the law again. Against the same kernel fed four samples at a
// time (never a group before it), bit for bit, for every law and domain: held inputs with run
// lengths around the vector widths, held inputs under a threshold, ratio, knee or range that
// moves, +0 against -0 and NaN, blocks of many lengths, gates with and without hysteresis.
TEST_P(DetectorVectorPaths, RepeatedGroupsGiveTheBitsOfAFreshComputation) {
    using P = Detector::Purpose;
    using K = Detector::KneeStyle;
    const auto dB = GainChangeDomain::Decibels;
    const auto lin = GainChangeDomain::Linear;
    struct Case {
        const char* name;
        P purpose;
        K knee;
        GainChangeDomain domain;
        float hysteresis;
    };
    const Case cases[] = {
        {"compressor", P::Compressor, K::Quadratic, dB, 0},   {"linear compressor", P::Compressor, K::Quadratic, lin, 0},
        {"upward expander", P::UpwardExpander, K::Quadratic, dB, 0},
        {"linear upward expander", P::UpwardExpander, K::Quadratic, lin, 0},
        {"expander", P::Expander, K::Quadratic, dB, 0},       {"expander with hysteresis", P::Expander, K::Quadratic, dB, 3},
        {"linear expander", P::Expander, K::Quadratic, lin, 0},
        {"linear expander with hysteresis", P::Expander, K::Quadratic, lin, 3},
        {"smooth", P::Compressor, K::Smooth, dB, 0},          {"smooth linear", P::Compressor, K::Smooth, lin, 0},
    };
    constexpr std::size_t N = 720;
    constexpr std::size_t Pad = 16; // the kernels read and write whole groups past the end
    const int runs[] = {1, 3, 4, 5, 7, 8, 9, 12, 16, 17, 24, 33};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<float> x(N + Pad), t(N + Pad, -20.0f), r(N + Pad, 4.0f), w(N + Pad, 6.0f), g(N + Pad, 40.0f),
            h(N + Pad, c.hysteresis);
        // Held levels around the threshold and the knee, run after run.
        for (std::size_t i = 0, k = 0; i < N; ++k) {
            const float level = -45.0f + 7.0f * static_cast<float>((k * 5) % 9);
            const float value = c.domain == dB ? level : std::pow(10.0f, level / 20.0f) * (k % 3 == 0 ? -1.0f : 1.0f);
            for (int j = 0; j < runs[k % 12] && i < N; ++j) x[i++] = value;
        }
        const float held = c.domain == dB ? -12.0f : 0.25f;
        for (std::size_t i = 200; i < 260; ++i) {
            x[i] = held;
            t[i] = -30.0f + 0.25f * static_cast<float>(i - 200); // moves every sample
        }
        for (std::size_t i = 260; i < 340; ++i) {
            x[i] = -0.0f;
            t[i] = (i / 8) % 2 ? 0.0f : -0.0f; // the sign of zero alone changes, every eight samples
            r[i] = 100.0f;                     // no knee, and a ratio that keeps the sign: -0 or +0 out
            w[i] = 0.0f;
        }
        for (std::size_t i = 340; i < 420; ++i) {
            x[i] = held;
            r[i] = 2.0f + static_cast<float>((i / 8) % 3); // steps every eight samples
            w[i] = (i / 16) % 2 ? 0.0f : 24.0f;
        }
        for (std::size_t i = 420; i < 500; ++i) {
            x[i] = held;
            g[i] = 4.0f + static_cast<float>((i / 8) % 4);
        }
        for (std::size_t i = 500; i < 540; ++i) x[i] = std::numeric_limits<float>::quiet_NaN();
        for (std::size_t i = 540; i < 580; ++i) x[i] = (i / 4) % 2 ? 0.0f : -0.0f;

        // The reference: four samples per call, the gate carried from call to call.
        std::vector<float> expected(N + Pad), scratch(N + Pad);
        bool expectedGate = false;
        for (std::size_t i = 0; i < N; i += 4) {
            const dynamics::DetectorBlock one{c.purpose,    c.knee,       c.domain,     x.data() + i,
                                              t.data() + i, r.data() + i, w.data() + i, g.data() + i,
                                              h.data() + i, scratch.data() + i};
            dynamics::detectorOutputBlock(one, expected.data() + i, 4, expectedGate);
        }
        for (int length : {1, 3, 4, 5, 7, 8, 9, 15, 16, 17, 64, 720}) {
            SCOPED_TRACE(testing::Message() << "blocks of " << length);
            std::vector<float> y(N + Pad);
            bool gate = false;
            for (std::size_t i = 0; i < N; i += static_cast<std::size_t>(length)) {
                const auto n = static_cast<std::int32_t>(std::min<std::size_t>(static_cast<std::size_t>(length), N - i));
                const dynamics::DetectorBlock block{c.purpose,    c.knee,       c.domain,     x.data() + i,
                                                    t.data() + i, r.data() + i, w.data() + i, g.data() + i,
                                                    h.data() + i, scratch.data() + i};
                std::vector<float> out(static_cast<std::size_t>(n) + Pad);
                dynamics::detectorOutputBlock(block, out.data(), n, gate);
                std::copy(out.begin(), out.begin() + n, y.begin() + static_cast<std::ptrdiff_t>(i));
            }
            for (std::size_t i = 0; i < N; ++i)
                ASSERT_EQ(std::bit_cast<std::uint32_t>(y[i]), std::bit_cast<std::uint32_t>(expected[i]))
                    << "sample " << i << " input " << x[i] << " threshold " << t[i] << ": " << y[i] << " against "
                    << expected[i];
            EXPECT_EQ(gate, expectedGate);
        }
    }
}

} // namespace
