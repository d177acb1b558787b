/*
 * Checks the DistortionProcessor chain against hand-wired copies of its stages. A neutral reset
 * must match a lone noise stage feeding a clipper, and router selections must match the smudger
 * and bit crusher chained alone. EQ stages take at most four filters, and output must stay finite,
 * bounded, free of subnormals and independent of chunk length. ProcessorRig owns the environment,
 * converter style, source and processor, wires source into processor and fixes the noise seed so
 * separate runs can be compared. Comparisons skip the first `crossfade` samples, while the routers
 * are still fading to their selected input.
 */
#include "engine/shaping/DistortionProcessor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "engine/EngineTestSources.h"
#include "engine/shaping/ClipStyles.h"

namespace {

using engine_test::renderPlain;
using engine_test::VectorSource;

// 20 ms router crossfade at 44.1 kHz.
constexpr int crossfade = 882;

// Builds a clip style from one row of clipStyleConstants. The caller owns it through the
// unique_ptr and must keep it alive for as long as a clipper holds the raw pointer given to
// setStyle.
std::unique_ptr<FunctionTableClipper::Style> makeStyle(int index) {
    const ClipStyleConstants& c = clipStyleConstants[index];
    return std::make_unique<FunctionTableClipper::Style>(c.curve, c.exponent, c.negativeScale, c.minimumDb,
                                                         c.maximumDb, c.referenceDb, c.trimDb, 0);
}

// Members are initialised in declaration order, and converterStyle and source take the
// environment's address while processor takes converterStyle's, so this order must be kept.
struct ProcessorRig {
    explicit ProcessorRig(std::vector<float> samples, int factor = 1)
        : environment(256), converterStyle(&environment, factor), source(&environment, std::move(samples)),
          processor(&converterStyle) {
        processor.input = &source;
        // Seed 3 matches the reference NoiseFilter built in the neutral test, so both draw the
        // same noise sequence.
        processor.getNoiseFilter().setSeed(3u);
    }
    std::vector<float> run(int total, int chunk = 256) { return renderPlain(environment, processor, total, chunk); }

    wave::Environment environment;
    sr::IIRConverterStyle converterStyle;
    VectorSource source;
    DistortionProcessor processor;
};

// A deterministic linear congruential generator: the top 24 bits of each state, divided by 2^24,
// give a value in 0..1, and subtracting 0.5 leaves white noise in -0.5..0.5 that repeats for the
// same seed.
std::vector<float> noiseInput(int n, unsigned seed) {
    std::vector<float> v(size_t(n), 0.0f);
    std::uint32_t x = seed;
    for (float& s : v) {
        x = 1664525u * x + 1013904223u;
        s = float(x >> 8) / 16777216.0f - 0.5f;
    }
    return v;
}

// A freshly built processor has empty pre and post EQ stages, a four-filter tone stage and routers
// A and B on input 0 with C on 1. The tone frequencies are bus targets in the same log2 units that
// the EQ test below reads back.
TEST(DistortionProcessor, NeutralStateRoutesThroughNoiseAndClipperWithTransparentStages) {
    const auto in = engine_test::sine(4000, 500.0, 44100.0, 0.4);
    auto style = makeStyle(4);
    ProcessorRig rig(in);
    DistortionProcessor& p = rig.processor;
    EXPECT_EQ(p.getPreEQ().getCount(), 0);
    EXPECT_EQ(p.getPostEQ().getCount(), 0);
    EXPECT_EQ(p.getToneStage().getCount(), 4);
    EXPECT_EQ(p.getRouterA().selectedInput.get(), 0);
    EXPECT_EQ(p.getRouterB().selectedInput.get(), 0);
    EXPECT_EQ(p.getRouterC().selectedInput.get(), 1);
    EXPECT_FLOAT_EQ(p.getNoiseLevel().parameter().getTarget(), 3.1622776e-6f);
    const float toneFrequencies[] = {6.90689087f, 9.22881889f, 11.2877121f, 12.773139f};
    const AnalogFilterPrototype::Shape toneShapes[] = {AnalogFilterPrototype::LowShelfCentred, AnalogFilterPrototype::Bell,
                                                       AnalogFilterPrototype::HighShelfCentred,
                                                       AnalogFilterPrototype::HighShelfCentred};
    for (int i = 0; i < 4; ++i) {
        EXPECT_FLOAT_EQ(p.getToneStage().filterAt(i).frequencyBus.parameter().getTarget(), toneFrequencies[i]);
        EXPECT_EQ(p.getToneStage().filterAt(i).shape.get(), toneShapes[i]);
    }
    // The style and drive are set only after the defaults are checked, so the checks see the
    // untouched state.
    p.getClipper().setStyle(style.get());
    p.getDriveBus().setTarget(0.5f, 0.0f);
    const auto out = rig.run(4000, 100);

    // The same signal through a lone noise stage (same seed and level) and clipper.
    wave::Environment env(256);
    sr::IIRConverterStyle converter(&env, 1);
    VectorSource source(&env, in);
    NoiseFilter noise(&env, 3u);
    noise.input = &source;
    noise.level.setTarget(3.1622776e-6f, -1.0f);
    FunctionTableClipper clipper(&converter);
    clipper.input = &noise;
    clipper.setStyle(style.get());
    clipper.control.setTarget(0.5f, 0.0f);
    const auto expected = renderPlain(env, clipper, 4000, 100);
    // The first 882 samples are skipped because the processor's routers are still crossfading
    // there and the hand-built chain has no routers.
    for (size_t i = crossfade; i < in.size(); ++i) ASSERT_NEAR(out[i], expected[i], 1e-6) << i;

    // A second neutral reset changes nothing: the settled routers are not told again.
    ASSERT_NE(p.getRouterC().settledInput, nullptr);
    p.resetStyle();
    EXPECT_NE(p.getRouterC().settledInput, nullptr);
}

// Each case picks a different mix of the smudger (router A) and the bit crusher (router B). The
// noise level is zeroed so the reference needs no noise stage.
TEST(DistortionProcessor, RoutersSwitchTheSmudgerAndTheBitCrusherIn) {
    const auto in = noiseInput(3000, 9);
    struct Case {
        int routerA;
        int routerB;
        int routerC;
    };
    for (const Case c : {Case{1, 0, 0}, Case{0, 1, 1}, Case{1, 1, 1}}) {
        SCOPED_TRACE(testing::Message() << "routers " << c.routerA << c.routerB << c.routerC);
        ProcessorRig rig(in);
        DistortionProcessor& p = rig.processor;
        p.getNoiseLevel().setTarget(0.0f, 0.0f);
        p.getDriveBus().setTarget(0.7f, 0.0f);
        p.getRouterA().selectedInput = c.routerA;
        p.getRouterB().selectedInput = c.routerB;
        p.getRouterC().selectedInput = c.routerC;
        const auto out = rig.run(3000);

        // The selected stages alone, in chain order (no clip style: the clipper passes).
        wave::Environment env(256);
        VectorSource source(&env, in);
        Smudger smudger(&env);
        BitCrusher crusher(&env);
        // The reference crusher runs at 24 bits, which the 1e-6 comparison assumes the processor's
        // own crusher also uses.
        crusher.bits = 24.0f;
        // last walks forward along the chain: it starts at the source and moves to each selected
        // stage, so the final render pulls only the stages the case switched in, smudger before
        // crusher.
        wave::Producer* last = &source;
        if (c.routerA == 1) {
            smudger.input = last;
            smudger.control.setTarget(0.7f, 0.0f);
            last = &smudger;
        }
        if (c.routerB == 1) {
            crusher.input = last;
            crusher.control.setTarget(0.7f, 0.0f);
            last = &crusher;
        }
        const auto expected = renderPlain(env, *last, 3000, 256);
        for (size_t i = crossfade; i < in.size(); ++i) ASSERT_NEAR(out[i], expected[i], 1e-6) << i;
    }
}

// A stage holds four filter slots. addFilter fills the next free slot and refuses a fifth.
// setCount(0) frees the count without clearing the slots, so the next addFilter overwrites slot 0
// and slots 1 to 3 keep their old values.
TEST(DistortionProcessor, StagesCountOnlyTheirFirstFilters) {
    ProcessorRig rig(noiseInput(1024, 4));
    EQStage& pre = rig.processor.getPreEQ();
    for (int i = 0; i < 4; ++i) EXPECT_TRUE(pre.addFilter(1000.0f * float(i + 1), 6.0f, 1.0f, 7, 1.0f));
    EXPECT_FALSE(pre.addFilter(500.0f, 6.0f, 1.0f, 7, 1.0f)) << "a fifth filter is refused";
    EXPECT_EQ(pre.getCount(), 4);
    EXPECT_NEAR(pre.filterAt(2).frequencyBus.parameter().getTarget(), std::log2(3000.0f), 1e-5);
    EXPECT_EQ(pre.gainBus(3).parameter().getTarget(), 6.0f);
    pre.setCount(0);
    EXPECT_TRUE(pre.addFilter(200.0f, -3.0f, 0.7f, 2, 12.0f));
    EXPECT_EQ(pre.getCount(), 1);
    // An order of 12 is clamped to the top of the -1..9 range, so the slope reads back as 9.
    EXPECT_EQ(pre.filterAt(0).slope.get(), 9.0f) << "order held in -1..9";
    // The other three keep their old settings.
    EXPECT_NEAR(pre.filterAt(3).frequencyBus.parameter().getTarget(), std::log2(4000.0f), 1e-5);
    // Gains beyond the filter's own +-30 dB reach it through the stage's +-36 dB bus.
    pre.gainBus(0).setTarget(50.0f, 0.0f);
    EXPECT_EQ(pre.gainBus(0).parameter().getTarget(), 36.0f);
}

// Loud input is driven through five clip styles, with and without 8x oversampling, and with loaded
// pre, post and tone stages. Runs in chunks of 64 and 37 must match the 256-chunk run within a
// relative 1e-5, scaled by max(1, |reference|) so quiet samples get an absolute bound.
TEST(DistortionProcessor, OutputStaysFiniteAndBoundedAndIndependentOfChunking) {
    // A sweep at +40 dBFS, then silence, for several clip styles and with loaded EQ stages.
    const int total = 12000;
    std::vector<float> in(total, 0.0f);
    for (int i = 0; i < 5000; ++i) in[size_t(i)] = 100.0f * float(std::sin(2e-5 * double(i) * double(i)));
    for (int styleIndex : {1, 2, 8, 9, 14}) {
        auto style = makeStyle(styleIndex);
        for (int factor : {1, 8}) {
            std::vector<float> reference;
            for (int chunk : {256, 64, 37}) {
                SCOPED_TRACE(testing::Message() << "style " << styleIndex << " factor " << factor << " chunk " << chunk);
                ProcessorRig rig(in, factor);
                DistortionProcessor& p = rig.processor;
                p.getClipper().setStyle(style.get());
                p.getDriveBus().setTarget(1.0f, 0.0f);
                p.getPreEQ().addFilter(24.0f, 30.0f, 9.42809f, 7, 1.0f);
                p.getPreEQ().addFilter(10000.0f, 3.0f, 0.41585413f, 5, 1.0f);
                p.getPostEQ().addFilter(60.0f, 12.0f, 1.0f, 3, 1.0f);
                p.getToneStage().gainBus(DistortionProcessor::Bass).setTarget(12.0f, 0.0f);
                const auto out = rig.run(total, chunk);
                for (size_t i = 0; i < out.size(); ++i) {
                    ASSERT_TRUE(std::isfinite(out[i])) << i;
                    ASSERT_LT(std::fabs(out[i]), 50.0f) << i;
                    // The silent tail after sample 5000 is where decaying filters would fall into
                    // subnormal values, so every sample is classified.
                    ASSERT_NE(std::fpclassify(out[i]), FP_SUBNORMAL) << i;
                }
                if (reference.empty()) {
                    reference = out;
                } else {
                    for (size_t i = 0; i < out.size(); ++i)
                        ASSERT_NEAR(out[i], reference[i], 1e-5 * std::max(1.0f, std::fabs(reference[i]))) << i;
                }
            }
        }
    }
}

// With no input, only the processor's default noise passes through clip style 12. It must stay
// under 1e-6, finite and normal all the way through the 20000 samples.
TEST(DistortionProcessor, SilenceInGivesNoMoreThanTheNoiseFloor) {
    ProcessorRig rig(std::vector<float>(20000, 0.0f));
    auto style = makeStyle(12);
    rig.processor.getClipper().setStyle(style.get());
    const auto out = rig.run(20000);
    for (float v : out) {
        ASSERT_TRUE(std::isfinite(v));
        ASSERT_LT(std::fabs(v), 1e-6f);
        ASSERT_NE(std::fpclassify(v), FP_SUBNORMAL);
    }
}

} // namespace
