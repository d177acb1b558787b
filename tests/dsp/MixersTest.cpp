/*
 * Tests Mixer, EffectMixer, Router and StaticMixer by feeding them ValueSource and SignalSource
 * inputs and running chunks through runChunk or render on a fixture environment at 48 kHz. The
 * checks look at three things: which block a node publishes (a source's own block, the node's own
 * block or the environment's zero block), whether the output is flagged constant, and sample
 * values against sums worked out by hand. Gain and mix targets set between chunks show up in the
 * next chunk. Tests that pull by hand call advanceFrame before pull and env.process after it, as
 * runChunk does.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "GraphTestSources.h"
#include "dsp/Mixers.h"

using graph_test::runChunk;
using graph_test::SignalSource;
using graph_test::ValueSource;

namespace {

class MixersTest : public ::testing::Test {
protected:
    // Ramp lengths in the tests depend on this rate: a ramp argument of 1.0 gives 48 samples here.
    void SetUp() override { env.setSampleRate(48000.0f); }
    wave::Environment env;
};

TEST_F(MixersTest, SingleInputAtUnityGainIsPublishedWithoutCopy) {
    SignalSource s(&env, 0.1);
    Mixer mixer(&env, 1);
    EXPECT_FALSE(mixer.fastSum); // nothing connected yet
    mixer.connect(0, &s);
    EXPECT_TRUE(mixer.fastSum);
    // Pointer equality: with one connected input at unity gain, the mixer publishes the source's
    // own block and copies nothing.
    EXPECT_EQ(s.ownBlock, runChunk(env, mixer, 64));

    // Gain 0.5: scaled copy in the mixer's own block.
    mixer.getInput(0)->gain.setTarget(0.5f, 0.0f);
    // A ramp time of 0 makes the new gain apply to the whole next chunk.
    wave::BasicBlock<float>* b = runChunk(env, mixer, 64);
    EXPECT_EQ(mixer.ownBlock, b);
    EXPECT_FLOAT_EQ(0.5f * s.ownBlock->data[10], b->data[10]);
    EXPECT_FALSE(b->isConstant());
}

TEST_F(MixersTest, InputWhoseGainRampedToZeroIsNotPulled) {
    ValueSource a(&env, 1.0f);
    ValueSource b(&env, 2.0f);
    Mixer mixer(&env, 2);
    mixer.connect(0, &a);
    mixer.connect(1, &b);
    runChunk(env, mixer, 32);
    // The two chunks that follow cover 64 samples, more than the 48-sample ramp, so the fourth
    // chunk starts with input 1 at zero gain.
    mixer.getInput(1)->gain.setTarget(0.0f, 1.0f); // 48 samples
    runChunk(env, mixer, 32);
    runChunk(env, mixer, 32);
    // The call count is read after the ramp has finished, so an unchanged count means input 1 was
    // not processed at all.
    const int callsBefore = b.calls;
    wave::BasicBlock<float>* out = runChunk(env, mixer, 32);
    EXPECT_EQ(callsBefore, b.calls);
    EXPECT_EQ(a.ownBlock, out); // only the unity input remains
}

TEST_F(MixersTest, FastSumMatchesPlainSumForManyInputs) {
    std::vector<std::unique_ptr<SignalSource>> sources;
    const int count = 7;
    Mixer mixer(&env, count);
    for (int i = 0; i < count; ++i) {
        // Each source gets its own frequency and offset (0.1 * i), so a dropped or swapped input
        // would change the sum.
        sources.push_back(std::make_unique<SignalSource>(&env, 0.01 * (i + 1), 1.0f, 0.1f * i));
        mixer.connect(i, sources.back().get());
        mixer.getInput(i)->gain.setTarget(0.1f * (i + 1), 0.0f);
    }
    // Constant gains first, then one varying gain.
    const wave::BasicBlock<float>* constantGains = runChunk(env, mixer, 16);
    for (int k = 0; k < 16; ++k) {
        float expected = 0.0f;
        for (int i = 0; i < count; ++i) expected += 0.1f * (i + 1) * sources[i]->ownBlock->data[k];
        ASSERT_NEAR(expected, constantGains->data[k], 1e-5f) << k;
    }
    // At 48 samples per 1.0, a ramp of 5.0 lasts 240 samples, so input 3's gain changes across all
    // 100 samples of this chunk.
    mixer.getInput(3)->gain.setTarget(0.9f, 5.0f);
    ASSERT_TRUE(mixer.fastSum);
    // The chunk is run step by step so the gain sources' blocks can be read between pull and
    // env.process.
    env.advanceFrame();
    wave::BasicBlock<float>* out = mixer.pull(100);
    for (int k = 0; k < 100; ++k) {
        float expected = 0.0f;
        for (int i = 0; i < count; ++i) {
            wave::Producer* g = mixer.getInput(i)->gain.source;
            // A constant gain block is read at index 0 only; a varying one is read per sample.
            expected += g->output->data[g->output->isConstant() ? 0 : k] * sources[i]->ownBlock->data[k];
        }
        ASSERT_NEAR(expected, out->data[k], 1e-5f) << k;
    }
    EXPECT_FALSE(out->isConstant());
    env.process(100, 0);
}

TEST_F(MixersTest, FastSumOfConstantsIsFlaggedConstant) {
    ValueSource a(&env, 0.25f);
    ValueSource b(&env, 0.5f);
    ValueSource c(&env, 2.0f);
    Mixer mixer(&env, 3);
    mixer.connect(0, &a);
    mixer.connect(1, &b);
    mixer.connect(2, &c);
    mixer.getInput(2)->gain.setTarget(0.5f, 0.0f);
    wave::BasicBlock<float>* out = runChunk(env, mixer, 24);
    EXPECT_TRUE(out->isConstant());
    // 0.25 + 0.5 + 0.5 * 2.0 = 1.75; constant inputs with constant gains should give a
    // constant-flagged result.
    for (int i = 0; i < 24; ++i) ASSERT_FLOAT_EQ(1.75f, out->data[i]);
}

// One table row: the operation, the constant values of inputs 0 and 1, and the constant output
// expected.
struct OperationCase {
    Mixer::Operation operation;
    float first, second, expected;
};

class MixerOperationTest : public MixersTest, public ::testing::WithParamInterface<OperationCase> {};

TEST_P(MixerOperationTest, CombinesTwoInputs) {
    const OperationCase& c = GetParam();
    ValueSource a(&env, c.first);
    ValueSource b(&env, c.second);
    Mixer mixer(&env, 2);
    mixer.operation = c.operation;
    mixer.connect(0, &a);
    mixer.connect(1, &b);
    // Only Add should take the fast-sum path.
    EXPECT_EQ(c.operation == Mixer::Add, mixer.fastSum);
    wave::BasicBlock<float>* out = runChunk(env, mixer, 12);
    // The tolerance scales with the expected value, so a row expecting 0 must match exactly.
    for (int i = 0; i < 12; ++i) ASSERT_NEAR(c.expected, out->data[i], std::fabs(c.expected) * 1e-6f) << i;
}

INSTANTIATE_TEST_SUITE_P(Table, MixerOperationTest,
                         ::testing::Values(OperationCase{Mixer::Add, 0.5f, -0.8f, -0.3f},
                                           OperationCase{Mixer::Subtract, 0.5f, -0.8f, 1.3f},
                                           OperationCase{Mixer::MaxMagnitude, 0.5f, -0.8f, 0.8f},
                                           OperationCase{Mixer::Multiply, 0.5f, -0.8f, -0.4f},
                                           OperationCase{Mixer::LimitedRatio, 0.5f, -0.8f, 0.625f},
                                           OperationCase{Mixer::LimitedRatio, -0.8f, 0.5f, 1.0f},
                                           OperationCase{Mixer::LimitedRatio, 0.5f, 0.0f, 0.0f},
                                           OperationCase{Mixer::Divide, 0.5f, -0.8f, 0.625f},
                                           OperationCase{Mixer::Divide, 0.5f, 0.0f, 5e8f},
                                           OperationCase{Mixer::Divide, 0.0f, 0.5f, 2e-9f},
                                           OperationCase{Mixer::HoldRatio, 0.5f, -0.8f, 0.625f},
                                           OperationCase{Mixer::Maximum, 0.5f, -0.8f, 0.5f},
                                           OperationCase{Mixer::Minimum, 0.5f, -0.8f, -0.8f}),
                         [](const auto& info) { return "Case" + std::to_string(info.index); });

TEST_F(MixersTest, HoldRatioHoldsTheRatioFourSamplesEarlier) {
    ValueSource a(&env, 1.0f);
    ValueSource divisor(&env, 0.0f); // zero divisor: every ratio is held
    Mixer mixer(&env, 2);
    mixer.operation = Mixer::HoldRatio;
    mixer.connect(0, &a);
    mixer.connect(1, &divisor);
    wave::BasicBlock<float>* out = runChunk(env, mixer, 10);
    for (int i = 0; i < 10; ++i) ASSERT_EQ(1.0f, out->data[i]); // the initial hold value

    // With the divisor at 0.5 the ratio is 1 / 0.5 = 2, which becomes the new hold value by the
    // chunk's end.
    divisor.value = 0.5f;
    out = runChunk(env, mixer, 10);
    EXPECT_EQ(2.0f, out->data[9]);
    EXPECT_EQ(2.0f, mixer.holdValue);
    EXPECT_FALSE(out->isConstant());

    // A zero divisor again: the output stays at the held 2.0 even though the dividend is now 3.
    divisor.value = 0.0f;
    a.value = 3.0f;
    out = runChunk(env, mixer, 6);
    for (int i = 0; i < 6; ++i) ASSERT_EQ(2.0f, out->data[i]);
}

TEST_F(MixersTest, GeneralAddAgreesWithFastSumAndSkipsUnconnected) {
    SignalSource a(&env, 0.03);
    SignalSource b(&env, 0.07);
    Mixer fast(&env, 2);
    Mixer general(&env, 3);
    fast.connect(0, &a);
    fast.connect(1, &b);
    general.connect(0, &a);
    general.connect(2, &b); // input 1 stays unconnected: general path
    // An unconnected input in the middle is enough to take the mixer off the fast-sum path.
    ASSERT_FALSE(general.fastSum);
    fast.getInput(1)->gain.setTarget(0.3f, 0.0f);
    general.getInput(2)->gain.setTarget(0.3f, 0.0f);
    // Both mixers are pulled in the same frame so they read the same source blocks.
    env.advanceFrame();
    wave::BasicBlock<float>* f = fast.pull(50);
    wave::BasicBlock<float>* g = general.pull(50);
    for (int i = 0; i < 50; ++i) ASSERT_NEAR(f->data[i], g->data[i], 1e-6f);
    env.process(50, 0);

    Mixer empty(&env, 2);
    // A mixer with nothing connected publishes the environment's zero block.
    EXPECT_EQ(env.getZeroBlock(), runChunk(env, empty, 8));
}

TEST_F(MixersTest, InputCountChangesRebuildRecords) {
    Mixer mixer(&env, 3);
    EXPECT_EQ(3u, mixer.inputs.size());
    mixer.inputCount = 1;
    EXPECT_EQ(1u, mixer.inputs.size());
    mixer.inputCount = 20;
    EXPECT_EQ(20u, mixer.inputs.size());
    // Records created by growing inputCount start with a gain target of 1.0 and a minimum of 0.
    EXPECT_EQ(1.0f, mixer.getInput(19)->gain.parameter().target);
    EXPECT_EQ(0.0f, mixer.getInput(19)->gain.parameter().minimum);
}

TEST_F(MixersTest, EffectMixerPassesThroughAtTheEndsAndFollowsItsLaw) {
    ValueSource dry(&env, 0.4f);
    ValueSource wet(&env, 0.6f);
    EffectMixer fx(&env, &dry, &wet);
    fx.mix.setTarget(-1.0f, 0.0f);
    // At mix -1 the dry block and at +1 the wet block are published as they are.
    EXPECT_EQ(dry.ownBlock, runChunk(env, fx, 16));
    fx.mix.setTarget(1.0f, 0.0f);
    EXPECT_EQ(wet.ownBlock, runChunk(env, fx, 16));

    struct Case {
        EffectMixer::PanningLaw law;
        float mix, dryGain, wetGain;
    };
    // Gains per law: Overlap keeps the nearer side at 1 and lowers the other linearly (mix 0.5
    // gives dry 0.5). Linear uses wet = (mix + 1) / 2 (0.5 gives 0.75 wet, 0.25 dry). EqualPower
    // at 0 gives 1 / sqrt(2) to each side.
    const Case cases[] = {
        {EffectMixer::Overlap, 0.0f, 1.0f, 1.0f},
        {EffectMixer::Overlap, 0.5f, 0.5f, 1.0f},
        {EffectMixer::Overlap, -0.25f, 1.0f, 0.75f},
        {EffectMixer::Linear, 0.5f, 0.25f, 0.75f},
        {EffectMixer::EqualPower, 0.0f, 0.70710678f, 0.70710678f},
    };
    for (const Case& c : cases) {
        fx.panningLaw = c.law;
        fx.mix.setTarget(c.mix, 0.0f);
        wave::BasicBlock<float>* out = runChunk(env, fx, 16);
        EXPECT_NEAR(c.dryGain * 0.4f + c.wetGain * 0.6f, out->data[15], 1e-6f) << c.law << " " << c.mix;
        EXPECT_TRUE(out->isConstant());
    }

    // A moving mix value uses the law per sample.
    fx.panningLaw = EffectMixer::Linear;
    // A ramp of 2.0 lasts 96 samples, longer than the 64-sample chunk, so the mix moves
    // throughout.
    fx.mix.setTarget(-0.5f, 2.0f);
    wave::BasicBlock<float>* out = runChunk(env, fx, 64);
    EXPECT_FALSE(out->isConstant());
    const float* m = fx.mix.source->output->data;
    for (int i = 0; i < 64; ++i) {
        const float wg = (m[i] + 1.0f) * 0.5f;
        ASSERT_NEAR((1.0f - wg) * 0.4f + wg * 0.6f, out->data[i], 1e-6f);
    }
}

TEST_F(MixersTest, RouterSumsUntilSelectedThenCrossfadesAndSettles) {
    ValueSource a(&env, 1.0f);
    ValueSource b(&env, 10.0f);
    Router router(&env, 2);
    router.getRoute(0)->input = &a;
    router.getRoute(1)->input = &b;
    // With no input selected the router sums its routes: 1 + 10 = 11.
    EXPECT_EQ(11.0f, runChunk(env, router, 32)->data[0]);
    router.selectedInput = 0; // the value it already has: no change
    EXPECT_EQ(11.0f, runChunk(env, router, 32)->data[0]);

    router.selectedInput = 1;
    // Only route 0 moves (route 1 is already at 1): 1 -> 0 over 960 samples.
    std::vector<float> out = graph_test::render(env, router, 1152, 128, [](int, int) {});
    EXPECT_NEAR(11.0f, out[0], 1e-4f);
    EXPECT_NEAR(10.5f, out[480], 1e-3f);
    EXPECT_EQ(10.0f, out[1000]);
    // Once the fade ends, input 1's own block is published and that input is recorded as settled.
    EXPECT_EQ(b.ownBlock, router.output);
    EXPECT_EQ(&b, router.settledInput);

    // Crossfade back to input 0: both gains ramp.
    router.selectedInput = 0;
    // Changing the selection clears the settled input at once, before any chunk runs.
    EXPECT_EQ(nullptr, router.settledInput);
    out = graph_test::render(env, router, 1024, 64, [](int, int) {});
    EXPECT_NEAR(10.0f, out[0], 1e-4f);
    // Both gains are at 0.5 at sample 480: 0.5 * 1 + 0.5 * 10 = 5.5. The output must never rise
    // during the fade.
    EXPECT_NEAR(5.5f, out[480], 1e-2f);
    for (int i = 1; i < 960; ++i) ASSERT_LE(out[i], out[i - 1] + 1e-6f);
    EXPECT_EQ(1.0f, out[1000]);
    EXPECT_EQ(a.ownBlock, router.output);

    // Settled: the gains are no longer rendered.
    const std::int64_t stamp = router.getRoute(0)->gain.positionStamp;
    runChunk(env, router, 64);
    EXPECT_EQ(stamp, router.getRoute(0)->gain.positionStamp);
}

TEST_F(MixersTest, StaticMixerBroadcastsConstantSumsAndPassesSingleInputs) {
    ValueSource a(&env, 1.0f);
    ValueSource b(&env, 2.0f);
    SignalSource s(&env, 0.2);
    // The entry with no input is skipped: 1 * 1 + 0.5 * 2 = 2, flagged constant.
    StaticMixer mixer(&env, {{1.0f, &a}, {0.5f, &b}, {3.0f, nullptr}});
    wave::BasicBlock<float>* out = runChunk(env, mixer, 20);
    EXPECT_TRUE(out->isConstant());
    for (int i = 0; i < 20; ++i) ASSERT_EQ(2.0f, out->data[i]);

    mixer.inputs.push_back({2.0f, &s});
    out = runChunk(env, mixer, 20);
    EXPECT_FALSE(out->isConstant());
    for (int i = 0; i < 20; ++i) ASSERT_FLOAT_EQ(2.0f + 2.0f * s.ownBlock->data[i], out->data[i]);

    StaticMixer single(&env, {{1.0f, &s}});
    EXPECT_EQ(s.ownBlock, runChunk(env, single, 20));
    StaticMixer none(&env, {{1.0f, nullptr}});
    EXPECT_EQ(env.getZeroBlock(), runChunk(env, none, 20));

    // A varying input after a constant sum: the sum so far is broadcast first.
    StaticMixer late(&env, {{0.5f, &a}, {1.0f, &b}, {1.0f, &s}});
    out = runChunk(env, late, 20);
    for (int i = 0; i < 20; ++i) ASSERT_FLOAT_EQ(2.5f + s.ownBlock->data[i], out->data[i]);
}

} // namespace
