#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "engine/EngineTestSources.h"
#include "engine/shaping/BitCrusher.h"
#include "engine/shaping/NoiseFilter.h"
#include "engine/shaping/Smudger.h"
#include "engine/shaping/SoftClipper.h"
#include "tests/dsp/KernelSetScope.h"

namespace {

using engine_test::renderPlain;
using engine_test::VectorSource;

// A stage fed from a list of samples.
template <class Stage>
struct Rig {
    template <class... Args>
    explicit Rig(std::vector<float> samples, float rate = 44100.0f, Args&&... args)
        : environment(256), source((environment.setSampleRate(rate), &environment), std::move(samples)),
          stage(&environment, std::forward<Args>(args)...) {
        stage.input = &source;
    }
    std::vector<float> run(int total, int chunk = 256) { return renderPlain(environment, stage, total, chunk); }

    wave::Environment environment;
    VectorSource source;
    Stage stage;
};

TEST(SoftClipper, CubicCurveAtZeroDecibels) {
    struct Case {
        float in;
        float out;
    };
    // y = S(0.75 x): 0.5 -> 0.375 · (1.5 - 0.5 · 0.375²) = 0.536133
    const Case cases[] = {{10.0f, 1.0f}, {0.5f, 0.53613281f}, {-0.5f, -0.53613281f}, {-10.0f, -1.0f},
                          {0.0f, 0.0f},  {1e-3f, 1.125e-3f},  {4.0f / 3.0f, 1.0f}};
    std::vector<float> in;
    for (const Case& c : cases) in.push_back(c.in);
    Rig<SoftClipper> rig(in, 44100.0f, nullptr);
    const auto out = rig.run(int(in.size()));
    for (size_t i = 0; i < in.size(); ++i) EXPECT_NEAR(out[i], cases[i].out, 2e-7 + 1e-6 * std::fabs(cases[i].out)) << cases[i].in;
}

TEST(SoftClipper, CeilingBoundsTheOutputWithoutOversampling) {
    for (float ceiling : {-6.0f, -0.5f, 3.0f}) {
        const auto in = engine_test::sine(2048, 440.0, 44100.0, 100.0);
        Rig<SoftClipper> rig(in, 44100.0f, nullptr);
        rig.stage.ceiling = ceiling;
        const float g = std::pow(10.0f, ceiling / 20.0f);
        EXPECT_NEAR(rig.stage.getPreGain(), (1.0f / (12.0f * g * g) + 2.0f / 3.0f) / g, 1e-6);
        const auto out = rig.run(2048);
        float peak = 0.0f;
        for (float v : out) peak = std::max(peak, std::fabs(v));
        EXPECT_LE(peak, g * (1.0f + 1e-6f)) << ceiling;
        EXPECT_GE(peak, g * 0.999f) << ceiling;
    }
}

TEST(SoftClipper, OversampledPathIsFiniteAndMatchesAtLowLevel) {
    wave::Environment env(256);
    sr::IIRConverterStyle style(&env, 4);
    VectorSource quiet(&env, engine_test::sine(4096, 500.0, 44100.0, 0.01));
    SoftClipper clipper(&env, &style);
    clipper.input = &quiet;
    const auto out = renderPlain(env, clipper, 4096, 100);
    // Far below the knee the curve is a gain of 1.125; the halfband filters pass 500 Hz at unity.
    double peak = 0.0;
    for (size_t i = 2048; i < out.size(); ++i) peak = std::max(peak, double(std::fabs(out[i])));
    EXPECT_NEAR(peak, 0.01125, 0.0002);
}

TEST(BitCrusher, QuantisesAndHolds) {
    // Drive 0: every sample taken, quantised to 2^-23.
    const std::vector<float> in = {0.1f, 1.0f / 3.0f, -0.7f, 1e-9f, 1e30f, -3e38f};
    Rig<BitCrusher> zero(in);
    const auto out = zero.run(int(in.size()));
    for (size_t i = 0; i < in.size(); ++i) {
        const double q = 8388608.0;
        EXPECT_EQ(out[i], float(std::floor(q * in[i] + 0.5) / q)) << in[i];
        EXPECT_TRUE(std::isfinite(out[i]));
    }
    EXPECT_EQ(out[4], 1e30f);

    // Drive 1, rate 500, 24 bits: each new value is held for 500 samples.
    std::vector<float> ramp(1600);
    for (size_t i = 0; i < ramp.size(); ++i) ramp[i] = 0.001f * float(i) - 0.5f;
    Rig<BitCrusher> full(ramp);
    full.stage.bits = 24.0f;
    full.stage.control.setTarget(1.0f, 0.0f);
    const auto held = full.run(1600, 128);
    for (size_t i = 0; i < held.size(); ++i) {
        const size_t taken = i - i % 500;
        ASSERT_NEAR(held[i], ramp[taken], 1e-6) << i;
    }

    // Limit option: new values are held to 1 - 0.75 c.
    Rig<BitCrusher> limited(std::vector<float>(8, 0.9f));
    limited.stage.limit = true;
    limited.stage.bits = 24.0f;
    limited.stage.control.setTarget(0.8f, 0.0f);
    EXPECT_NEAR(limited.run(8)[0], 1.0f - 0.75f * 0.8f, 1e-6);

    // Reset takes the next sample at once.
    full.stage.reset();
    EXPECT_EQ(full.stage.counter, -1);
    EXPECT_EQ(full.stage.held, 0.0f);
}

TEST(Smudger, AtDriveZeroSwitchesEvery1090SamplesAndPlaysTheInputClamped) {
    std::vector<float> in(2180);
    for (size_t i = 0; i < in.size(); ++i) in[i] = 1.7f * float(std::sin(0.01 * double(i)));
    Rig<Smudger> rig(in, 48000.0f);
    EXPECT_EQ(rig.stage.crossfadeLength(0.0f), 1090);
    EXPECT_EQ(rig.stage.buffers[0].segmentLength, 4363);
    auto out = rig.run(1089, 100);
    EXPECT_EQ(rig.stage.fadingOut, 0);
    const auto rest = rig.run(1091, 100);
    out.insert(out.end(), rest.begin(), rest.end());
    EXPECT_EQ(rig.stage.fadingOut, 0); // switched at 1090 and again at 2180
    for (size_t i = 0; i < in.size(); ++i) ASSERT_NEAR(out[i], std::clamp(in[i], -1.0f, 1.0f), 1e-6) << i;
    rig.run(1, 1);
    EXPECT_EQ(rig.stage.position, 1);
}

// The stores hold one segment at the rate in force: a lower rate set after construction (or a
// higher sample rate) takes its longer segments in full, looped and all, within the stores.
TEST(Smudger, SegmentsFollowALowerRateAndAHigherSampleRate) {
    std::vector<float> in(40000);
    for (size_t i = 0; i < in.size(); ++i) in[i] = 0.8f * float(std::sin(1e-6 * double(i) * double(i)));
    Rig<Smudger> rig(in, 48000.0f);
    rig.stage.rate.set(5.0f);
    EXPECT_EQ(rig.stage.buffers[0].segmentLength, 9600);
    EXPECT_EQ(rig.stage.buffers[1].segmentLength, 9600);
    rig.stage.control.setTarget(0.6f, 0.0f);
    for (float v : rig.run(20000)) ASSERT_LE(std::fabs(v), 1.0f);
    rig.environment.setSampleRate(96000.0f);
    EXPECT_EQ(rig.stage.buffers[0].segmentLength, 19200);
    for (float v : rig.run(20000)) ASSERT_LE(std::fabs(v), 1.0f);
}

TEST(Smudger, DriveLengthensTheCrossfadeAndChunkingChangesNothing) {
    // A sweep, so that a looped snippet differs from the live input.
    std::vector<float> in(30000);
    for (size_t i = 0; i < in.size(); ++i) in[i] = 0.8f * float(std::sin(1e-6 * double(i) * double(i)));
    std::vector<float> reference;
    for (int chunk : {256, 77, 200}) {
        Rig<Smudger> rig(in);
        rig.stage.control.setTarget(0.3f, 0.0f);
        EXPECT_EQ(rig.stage.crossfadeLength(0.3f), int((0.25f / 11.0f + 0.09f) * 44100.0f));
        const auto out = rig.run(30000, chunk);
        for (float v : out) ASSERT_LE(std::fabs(v), 1.0f);
        if (reference.empty()) {
            reference = out;
            // Once the first segments loop, the output is no longer the input.
            double difference = 0.0;
            for (size_t i = 0; i < in.size(); ++i) difference = std::max(difference, double(std::fabs(out[i] - in[i])));
            EXPECT_GT(difference, 0.05);
        } else {
            for (size_t i = 0; i < out.size(); ++i) ASSERT_EQ(out[i], reference[i]) << "chunk " << chunk << " i " << i;
        }
    }
    // A drive outside 0..1 (or NaN) keeps the crossfade finite and positive.
    Rig<Smudger> rig(in);
    EXPECT_EQ(rig.stage.crossfadeLength(std::nanf("")), rig.stage.crossfadeLength(0.0f));
    EXPECT_EQ(rig.stage.crossfadeLength(1e9f), rig.stage.crossfadeLength(1.0f));
}

TEST(Smudger, SegmentPlaysItsFirstHalfThenLoopsTheSecondBlendedWithTheFirstAfterARateChange) {
    // Weight of the earlier half at m = position in the second half / its length: linear up to
    // 0.1, then -36 dB at m = 0 rising to 0 dB at m = 1. The rates change the segment length, so
    // the weights must follow the new length.
    Smudger::SegmentBuffer buffer;
    for (float rate : {11.0f, 7.0f, 11.0f}) {
        buffer.reset(44100.0f, rate);
        const std::int32_t l = buffer.segmentLength;
        ASSERT_EQ(l, std::int32_t(44100.0f / rate));
        std::vector<float> ramp(static_cast<size_t>(l));
        for (std::int32_t i = 0; i < l; ++i) ramp[size_t(i)] = 0.25f + float(i) / float(l);
        buffer.record(ramp.data(), l);
        const std::int32_t h = l / 2, b = l - h;
        std::vector<float> out(size_t(l + b + 5));
        buffer.render(out.data(), std::int32_t(out.size()));
        for (std::int32_t j = 0; j < std::int32_t(out.size()); ++j) {
            const std::int32_t d = j < l ? j : b + (j - l) % h;
            double expected = ramp[size_t(d)];
            if (d >= h) {
                const double m = double(d - h) / double(b);
                const double v = m > 0.1 ? std::pow(10.0, (m - 1.0) * 1.8) : m * 0.23988324;
                expected = (1.0 - v) * ramp[size_t(d)] + v * ramp[size_t(d - h)];
            }
            ASSERT_NEAR(out[size_t(j)], expected, 2e-6) << "rate " << rate << " j " << j;
        }
    }
}

TEST(NoiseFilter, LevelZeroPassesTheInputUnchanged) {
    const auto in = engine_test::sine(2000, 1000.0, 44100.0, 0.5);
    Rig<NoiseFilter> rig(in, 44100.0f, 11u);
    const auto out = rig.run(2000);
    for (size_t i = 0; i < in.size(); ++i) ASSERT_EQ(out[i], in[i]);
}

// With no gain reduction allowed (range 0) the noise gain is 1: each output sample is the input
// plus the generator's next value times the level, in the generator's order, across chunks.
TEST(NoiseFilter, BlocksAddTheGeneratorsValuesInOrder) {
    const auto in = engine_test::sine(700, 440.0, 44100.0, 0.3);
    Rig<NoiseFilter> rig(in, 44100.0f, 77u);
    rig.stage.range = 0.0f;
    rig.stage.level.setTarget(0.25f, 0.0f);
    const auto out = rig.run(700, 97);
    wave::Environment env;
    NoiseFilter probe(&env, 77u);
    for (size_t i = 0; i < in.size(); ++i) ASSERT_EQ(out[i], in[i] + probe.nextNoise() * 0.25f) << i;
}

// The noise mix of each kernel set against the generator's own order, value by value: chunk
// lengths around the vector widths, so every chunk ends with a different mix of whole groups
// and single samples and the next one starts from the state they left.
class NoiseFilterKernels : public testing::TestWithParam<dsp::KernelSet> {
protected:
    KernelSetScope kernelSet{GetParam()};
};

TORVEX_INSTANTIATE_FOR_KERNEL_SETS(NoiseFilterKernels);

TEST_P(NoiseFilterKernels, EveryChunkLengthAddsTheGeneratorsValuesInOrder) {
    for (int chunk : {1, 3, 4, 5, 7, 8, 9, 12, 15, 16, 17, 33, 256}) {
        SCOPED_TRACE(testing::Message() << "chunks of " << chunk);
        const auto in = engine_test::sine(600, 440.0, 44100.0, 0.3);
        const std::uint32_t seed = 0x9E3779u + static_cast<std::uint32_t>(chunk);
        Rig<NoiseFilter> rig(in, 44100.0f, seed);
        rig.stage.range = 0.0f; // a noise gain of exactly 1
        rig.stage.level.setTarget(0.5f, 0.0f);
        const auto out = rig.run(600, chunk);
        wave::Environment env;
        NoiseFilter probe(&env, seed);
        for (size_t i = 0; i < in.size(); ++i) ASSERT_EQ(out[i], in[i] + probe.nextNoise() * 0.5f) << i;
    }
}

TEST(NoiseFilter, SeededNoiseIsReproducibleTriangularAndFollowsTheSignal) {
    // The generator: x = 1103515245 x + 12345 twice per value.
    wave::Environment env;
    NoiseFilter probe(&env, 1u);
    const std::uint32_t x1 = 1103515245u * 1u + 12345u;
    const std::uint32_t x2 = 1103515245u * x1 + 12345u;
    EXPECT_FLOAT_EQ(probe.nextNoise(), float(x1 & 0x7FFFFFFFu) / 2147483648.0f - 0.5f + float(x2 & 0x7FFFFFFFu) / 2147483648.0f - 0.5f);

    const auto loud = engine_test::sine(44100, 1000.0, 44100.0, 1.0);
    std::vector<float> quiet(loud);
    for (float& v : quiet) v *= 1e-4f;
    double noiseEnergy[2];
    for (int pass = 0; pass < 2; ++pass) {
        const auto& in = pass == 0 ? loud : quiet;
        Rig<NoiseFilter> a(in, 44100.0f, 5u);
        Rig<NoiseFilter> b(in, 44100.0f, 5u);
        a.stage.level.setTarget(0.1f, 0.0f);
        b.stage.level.setTarget(0.1f, 0.0f);
        const auto outA = a.run(44100);
        const auto outB = b.run(44100, 100);
        double energy = 0.0;
        for (size_t i = 0; i < in.size(); ++i) {
            ASSERT_EQ(outA[i], outB[i]);
            const double noise = double(outA[i]) - double(in[i]);
            ASSERT_LE(std::fabs(noise), 0.1 * 1.0001);
            if (i >= 22050) energy += noise * noise;
        }
        noiseEnergy[pass] = energy;
    }
    // Triangular noise in -1..1 has a mean square of 1/6: at level 0.1 and a full-scale signal
    // (above the -48 dB threshold) that is -37.8 dB. A signal at -80 dB lies 32 dB below the
    // threshold: at ratio 1.5 the noise gain falls by 16 dB.
    EXPECT_NEAR(10.0 * std::log10(noiseEnergy[0] / 22050.0), 10.0 * std::log10(0.01 / 6.0), 0.5);
    EXPECT_NEAR(10.0 * std::log10(noiseEnergy[0] / noiseEnergy[1]), 16.0, 1.0);
}

} // namespace
