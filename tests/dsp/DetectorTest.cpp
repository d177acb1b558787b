#include "dsp/Detector.h"

#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "DynamicsTestGraph.h"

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
