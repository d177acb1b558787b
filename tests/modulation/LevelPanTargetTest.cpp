/*
 * Checks how a level/pan pair on a modulation matrix turns a level target and a pan target into
 * two per-channel gain blocks, which its voice controller hands out. The fixture feeds every
 * source a constant 0.5 and runs chunks in the processor's order: advance the frame, pull both
 * outputs, then process. With no slot on either target the pair hands out its own smoothed blocks,
 * and at centre pan it hands out the level target's block. Once any slot aims at either target it
 * computes per-sample gains instead.
 */
#include "modulation/LevelPanTarget.h"

#include <memory>

#include <gtest/gtest.h>

#include "modulation/MatrixTestSupport.h"

namespace {

constexpr std::int32_t LevelTarget = 40;
constexpr std::int32_t PanTarget = 41;

// The test matrix with a level target (0..1) and a pan target (-1..1), a level/pan pair over
// them and its voice controller.
struct LevelPanFixture : ::testing::Test {
    LevelPanFixture() {
        modtest::fillTestLayout(layout);
        ModulationTargetDescriptor panKind;
        panKind.minimum = -1.0f;
        panKind.maximum = 1.0f;
        layout.targetKinds.push_back(panKind);
        // The pan kind is appended after the test layout's kinds, so its index is the last one;
        // the level target keeps kind 0 and its 0..1 range.
        layout.targets[PanTarget] = static_cast<std::int32_t>(layout.targetKinds.size()) - 1;
        matrix = std::make_unique<ModulationMatrix>(&environment, layout);
        for (std::int32_t s = 0; s < 34; ++s) {
            sources.push_back(std::make_unique<graph_test::ValueSource>(&environment, 0.5f, false));
            matrix->setSource(s, sources.back().get(), 0);
        }
        pair = std::make_unique<LevelPanTarget>(*matrix, LevelTarget, PanTarget);
        voice = std::make_unique<LevelPanTarget::VoiceController>(*matrix, *pair);
    }
    struct Out {
        wave::BasicBlock<float>* b0;
        wave::BasicBlock<float>* b1;
    };
    Out run(std::int32_t n = 256) {
        environment.advanceFrame();
        Out o{voice->getOutput(0)->pull(n), voice->getOutput(1)->pull(n)};
        environment.process(n, 0);
        return o;
    }
    Out settle() {
        Out o{};
        // Forty 256-sample chunks let every ramp finish before the blocks are read.
        for (int i = 0; i < 40; ++i) o = run();
        return o;
    }
    void setBases(float level, float pan) {
        matrix->getTarget(LevelTarget).setBase(level);
        matrix->getTarget(PanTarget).setBase(pan);
    }

    wave::Environment environment{256};
    ModulationMatrixLayout layout;
    std::unique_ptr<ModulationMatrix> matrix;
    std::vector<std::unique_ptr<graph_test::ValueSource>> sources;
    std::unique_ptr<LevelPanTarget> pair;
    std::unique_ptr<LevelPanTarget::VoiceController> voice;
};

TEST_F(LevelPanFixture, UnmodulatedGainsRampToTheLevelAndPanPair) {
    struct Case {
        float level, pan, gain0, gain1;
    };
    // The cases fit gain0 = level × (1 − pan) for positive pan and gain1 = level × (1 + pan) for
    // negative pan, with the other channel keeping the full level: level 0.8 at pan 0.5 gives 0.4
    // and 0.8, and level 1 at pan −0.25 gives 1 and 0.75.
    const Case cases[] = {{0.8f, 0.5f, 0.4f, 0.8f}, {0.8f, -1.0f, 0.8f, 0.0f}, {0.6f, 1.0f, 0.0f, 0.6f},
                          {1.0f, -0.25f, 1.0f, 0.75f}};
    for (const Case& c : cases) {
        setBases(c.level, c.pan);
        const Out o = settle();
        EXPECT_NEAR(o.b0->data[0], c.gain0, 1e-6f) << c.level << "/" << c.pan;
        EXPECT_NEAR(o.b1->data[0], c.gain1, 1e-6f) << c.level << "/" << c.pan;
        // The smoothed values themselves are published, not copies.
        EXPECT_EQ(o.b0, pair->channel0.output);
        EXPECT_EQ(o.b1, pair->channel1.output);
    }
    // A change ramps rather than steps.
    setBases(0.2f, 0.5f);
    const Out o = run();
    EXPECT_FALSE(o.b0->isConstant());
    // The new channel 0 target is 0.2 × 0.5 = 0.1, so a first sample still above 0.11 shows the
    // gain leaving the old 0.4 gradually.
    EXPECT_GT(o.b0->data[0], 0.1f + 0.01f);
}

TEST_F(LevelPanFixture, CentrePanPassesTheLevelBlockToBothChannels) {
    setBases(0.7f, 0.0f);
    Out o = settle();
    wave::BasicBlock<float>* levelBlock = matrix->getTargetProducer(LevelTarget)->output;
    EXPECT_EQ(o.b0, levelBlock);
    EXPECT_EQ(o.b1, levelBlock);
    // Modulated too.
    ModulationMatrix::Controller& c = matrix->getInternalController();
    c.setAmount(3, 0.2f);
    c.setSource(3, 8);
    c.setTarget(3, LevelTarget);
    o = run();
    levelBlock = matrix->getTargetProducer(LevelTarget)->output;
    EXPECT_EQ(o.b0, levelBlock);
    EXPECT_NEAR(o.b1->data[5], 0.8f, 1e-6f); // 0.7 + source 0.5 x amount 0.2
}

TEST_F(LevelPanFixture, AnySlotOnEitherTargetSwitchesToPerSampleGains) {
    setBases(0.8f, 0.5f);
    settle();
    ModulationMatrix::Controller& c = matrix->getInternalController();
    // Even a bypassed slot (it contributes nothing) makes the pair compute from the blocks.
    c.setAmount(0, 0.4f);
    c.setBypassed(0, true);
    c.setSource(0, 7);
    c.setTarget(0, PanTarget);
    Out o = run();
    EXPECT_NE(o.b0, pair->channel0.output);
    EXPECT_FALSE(o.b0->isConstant());
    // The bypassed slot adds nothing, so the per-sample gains equal the unmodulated 0.4 and 0.8,
    // yet they come from a block other than channel0.output.
    EXPECT_NEAR(o.b0->data[17], 0.4f, 1e-6f);
    EXPECT_NEAR(o.b1->data[17], 0.8f, 1e-6f);

    // Active: pan 0.5 + 0.5 x 0.4 = 0.7.
    c.setBypassed(0, false);
    o = settle();
    // Pan 0.7 at level 0.8 gives channel 0 0.8 × (1 − 0.7) = 0.24 and leaves channel 1 at the full
    // 0.8.
    EXPECT_NEAR(o.b0->data[9], 0.8f - 0.7f * 0.8f, 1e-5f);
    EXPECT_NEAR(o.b1->data[9], 0.8f, 1e-6f);

    // Removing the last slot returns to the smoothed values.
    c.setTarget(0, -1);
    o = run();
    EXPECT_EQ(o.b0, pair->channel0.output);
    EXPECT_NEAR(o.b0->data[0], 0.4f, 1e-6f);
}

TEST_F(LevelPanFixture, DestroyedPairIsNoLongerTold) {
    pair.reset();
    voice.reset();
    // Destroying the pair clears its link on the level target, so a later base change finds
    // secondaryTarget null.
    EXPECT_EQ(matrix->getTarget(LevelTarget).secondaryTarget, nullptr);
    setBases(0.3f, 0.3f); // would reach freed memory otherwise
}

} // namespace
