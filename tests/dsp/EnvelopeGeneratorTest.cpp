#include "dsp/EnvelopeGenerator.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <memory>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "DynamicsTestGraph.h"

namespace {

using dynamics_test::run;
using dynamics_test::SignalSource;
using dynamics_test::steps;

class EnvelopeGraph : public ::testing::Test {
protected:
    void SetUp() override { env.setSampleRate(48000.0f); }

    // Starts the envelope the way the product does on a note.
    static void noteOn(EnvelopeGenerator& eg) { eg.triggerPending = true; }
    static void noteOff(EnvelopeGenerator& eg) {
        eg.gate = false;
        eg.triggerPending = false;
        eg.updateCountdown = 0;
    }

    wave::Environment env;
};

TEST_F(EnvelopeGraph, DefaultAttackReachesOneInItsSampleCount) {
    const struct {
        float rate;
        int samples;
    } cases[] = {{44100.0f, 64}, {48000.0f, 72}};
    for (const auto& c : cases) {
        wave::Environment local;
        local.setSampleRate(c.rate);
        EnvelopeGenerator eg(&local);
        EXPECT_TRUE(eg.isMuted());
        noteOn(eg);
        EXPECT_FALSE(eg.isMuted());
        const std::vector<float> out = run(local, eg, 512, 128);
        EXPECT_EQ(out[0], 0.0f);
        for (int i = 1; i < c.samples; ++i) {
            EXPECT_GT(out[i], out[i - 1]) << i;
            EXPECT_LT(out[i], 1.0f) << i;
        }
        EXPECT_GT(out[c.samples - 1], 0.99f);
        for (int i = c.samples; i < 512; ++i) ASSERT_NEAR(out[i], 1.0f, 1e-6f) << i;
        // The attack follows its curve (0.2: an S-curve), not a straight line.
        const CurveShape shape = envelope::makeCurveKeys().valueAt(0.2f);
        EXPECT_NEAR(out[c.samples / 4], shape.evaluate(0.25f), 1e-5f);
    }
}

TEST_F(EnvelopeGraph, SustainBasedRangeRestsBelowZero) {
    EnvelopeGenerator eg(&env);
    eg.range = EnvelopeGenerator::Range::SustainBased;
    eg.sustain.setTarget(0.5f, 0.0f);
    eg.decay.setTarget(0.01f, 0.0f);
    std::vector<float> out = run(env, eg, 128, 64);
    EXPECT_FLOAT_EQ(out.back(), -0.5f);
    EXPECT_FLOAT_EQ(eg.getCurrentValue(), -0.5f);
    noteOn(eg);
    out = run(env, eg, 4800, 64);
    EXPECT_FLOAT_EQ(out[0], -0.5f);
    const float peak = *std::max_element(out.begin(), out.end());
    EXPECT_NEAR(peak, 0.5f, 1e-4f);
    EXPECT_NEAR(out.back(), 0.0f, 1e-5f);
    for (float v : out) ASSERT_GE(v, -0.5f - 1e-6f);
}

TEST_F(EnvelopeGraph, ReleaseAfterHoldFromTheReachedLevel) {
    EnvelopeGenerator eg(&env);
    eg.sustain.setTarget(0.4f, 0.0f);
    eg.decay.setTarget(1.0f, 0.0f);
    eg.hold.setTarget(0.5f, 0.0f);
    eg.release.setTarget(0.1f, 0.0f);
    noteOn(eg);
    std::vector<float> out = run(env, eg, 4800, 64); // 0.1 s into a 1 s decay
    const float reached = out.back();
    EXPECT_GT(reached, 0.45f);
    noteOff(eg);
    out = run(env, eg, 24000 + 4800 + 4800, 64);
    // The decay goes on for the 0.5 s hold: still falling, never below the sustain level.
    EXPECT_LT(out[23999], reached);
    EXPECT_GT(out[23999], 0.4f);
    for (int i = 1; i < 24000; ++i) ASSERT_LE(out[i], out[i - 1] + 1e-7f) << i;
    // Then the release (0.1 s) runs from there to the base.
    EXPECT_NEAR(out[24000], out[23999], 0.01f);
    EXPECT_NEAR(out[24000 + 4800], 0.0f, 1e-6f);
    EXPECT_TRUE(eg.isMuted());
}

TEST_F(EnvelopeGraph, InfiniteHoldKeepsTheSustain) {
    EnvelopeGenerator eg(&env);
    eg.sustain.setTarget(0.7f, 0.0f);
    eg.infiniteHold = true;
    noteOn(eg);
    run(env, eg, 2048, 64);
    noteOff(eg);
    const std::vector<float> out = run(env, eg, 48000, 256);
    for (float v : out) ASSERT_NEAR(v, 0.7f, 1e-6f);
    EXPECT_FALSE(eg.isMuted());
}

TEST_F(EnvelopeGraph, GateReleasedInAnyStageReleasesWithoutAJump) {
    // Release during the delay, the attack, the decay and the sustain.
    const int releaseAt[] = {64, 960, 2880, 9600};
    for (int at : releaseAt) {
        wave::Environment local;
        local.setSampleRate(48000.0f);
        EnvelopeGenerator eg(&local);
        eg.delay.setTarget(0.01f, 0.0f);  // 480 samples
        eg.attack.setTarget(0.02f, 0.0f); // 960 samples
        eg.decay.setTarget(0.1f, 0.0f);
        eg.sustain.setTarget(0.5f, 0.0f);
        eg.release.setTarget(0.05f, 0.0f);
        noteOn(eg);
        std::vector<float> out = run(local, eg, at, 64);
        noteOff(eg);
        const std::vector<float> rest = run(local, eg, 4800, 64);
        out.insert(out.end(), rest.begin(), rest.end());
        float largest = 0.0f;
        for (std::size_t i = 1; i < out.size(); ++i)
            largest = std::max(largest, std::fabs(out[i] - out[i - 1]));
        EXPECT_LT(largest, 0.01f) << "released at " << at;
        EXPECT_NEAR(out.back(), 0.0f, 1e-6f) << "released at " << at;
    }
}

TEST_F(EnvelopeGraph, RetriggerStartsTheAttackFromTheCurrentLevel) {
    EnvelopeGenerator eg(&env);
    eg.attack.setTarget(0.01f, 0.0f);
    eg.sustain.setTarget(0.6f, 0.0f);
    eg.release.setTarget(0.2f, 0.0f);
    noteOn(eg);
    std::vector<float> out = run(env, eg, 4800, 64);
    noteOff(eg);
    std::vector<float> more = run(env, eg, 2400, 64); // half way through the release
    out.insert(out.end(), more.begin(), more.end());
    const float before = out.back();
    EXPECT_GT(before, 0.05f);
    EXPECT_LT(before, 0.6f);
    noteOn(eg);
    more = run(env, eg, 960, 64);
    EXPECT_FLOAT_EQ(more[0], before);
    for (std::size_t i = 1; i < 480; ++i) ASSERT_GE(more[i], more[i - 1]) << i;
    EXPECT_GT(more[479], 0.99f);

    // From the base instead: the attack restarts at 0.
    eg.retriggerMode = EnvelopeGenerator::RetriggerMode::FromBase;
    noteOn(eg);
    more = run(env, eg, 64, 64);
    EXPECT_EQ(more[0], 0.0f);
}

TEST_F(EnvelopeGraph, ChangingTheAttackCurveMidAttackKeepsTheLevel) {
    auto attackRun = [](bool change) {
        wave::Environment local;
        local.setSampleRate(48000.0f);
        EnvelopeGenerator eg(&local);
        eg.attack.setTarget(0.1f, 0.0f); // 4800 samples
        eg.attackCurve.setTarget(-0.8f, 0.0f);
        noteOn(eg);
        std::vector<float> out = run(local, eg, 2048, 64);
        if (change) eg.attackCurve.setTarget(0.9f, 0.0f);
        const std::vector<float> rest = run(local, eg, 4000, 64);
        out.insert(out.end(), rest.begin(), rest.end());
        return out;
    };
    const std::vector<float> steady = attackRun(false);
    const std::vector<float> changed = attackRun(true);
    // No step at the change (the slow curve's step size there is about 3e-4).
    EXPECT_NEAR(changed[2048], steady[2047] + (steady[2047] - steady[2046]), 2e-3f);
    // The fast curve then rises faster than the slow one would have.
    EXPECT_GT(changed[3000], steady[3000] + 0.05f);
    EXPECT_GT(changed.back(), 0.99f);
}

TEST_F(EnvelopeGraph, TriggerStartsOnTheGroupOfTheCrossingSample) {
    SignalSource signal(&env, steps({{0.0f, 10}, {0.5f, 54}, {0.0f, 4000}}));
    Trigger trigger(&env, 0.1f);
    trigger.input = &signal;
    EnvelopeGenerator eg(&env);
    eg.trigger = &trigger;
    eg.attack.setTarget(0.01f, 0.0f);
    int notifications = 0;
    eg.stateChanged.addHandlerFunc([&](void* sender) {
        EXPECT_EQ(sender, &eg);
        ++notifications;
    });
    const std::vector<float> out = run(env, eg, 64, 64);
    for (int i = 0; i < 9; ++i) EXPECT_EQ(out[i], 0.0f) << i; // sample 8 is the attack's start
    EXPECT_GT(out[9], 0.0f);
    EXPECT_EQ(trigger.events.size(), 1u);
    EXPECT_EQ(trigger.events[0].type, 1);
    EXPECT_EQ(trigger.events[0].offset, 10);
    EXPECT_TRUE(eg.gate);
    EXPECT_EQ(notifications, 0); // the first gate change waits 0.1 s since the last one
}

TEST_F(EnvelopeGraph, TriggerTurnsOffOnlyAfterTheHoldTimeBelowHalfTheThreshold) {
    // 15 ms at 48 kHz = 720 samples below half the threshold; the off event is the 721st.
    SignalSource signal(&env, steps({{0.5f, 100}, {0.2f, 100}, {0.01f, 2000}}));
    Trigger trigger(&env, 0.3f);
    trigger.input = &signal;
    EXPECT_EQ(trigger.holdSamples, 720);
    std::vector<Trigger::Event> all;
    for (int chunk = 0; chunk < 2200 / 100; ++chunk) {
        env.advanceFrame();
        trigger.process(100);
        trigger.process(100); // once per frame
        for (const Trigger::Event& e : trigger.events) all.push_back({e.type, e.offset + chunk * 100});
        env.process(100, 0);
    }
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0].type, 1);
    EXPECT_EQ(all[0].offset, 0);
    EXPECT_EQ(all[1].type, 0);
    EXPECT_EQ(all[1].offset, 200 + 720); // 0.2 lies above half of 0.3, so the count starts at 200

    // A decibel threshold compares the same signal against its gain.
    trigger.thresholdDomain = GainChangeDomain::Decibels;
    EXPECT_EQ(trigger.threshold.parameter().getTarget(), 0.0f); // 0.3 clamped into -180..0
    trigger.threshold.setTarget(-20.0f, 0.0f);                  // 0.1
    signal.samples = steps({{0.05f, 10}, {0.11f, 10}});
    signal.position = 0;
    trigger.on = 0;
    env.advanceFrame();
    trigger.process(20);
    ASSERT_EQ(trigger.events.size(), 1u);
    EXPECT_EQ(trigger.events[0].offset, 10);
}

// Whole blocks that change nothing (quiet while off, loud while held) still count: a held
// trigger's count below half the threshold starts over after a block above it, whatever the
// block size.
TEST_F(EnvelopeGraph, TriggerHoldCountStartsOverAfterALoudBlock) {
    for (int block : {100, 64, 1}) {
        SCOPED_TRACE(block);
        wave::Environment local;
        local.setSampleRate(48000.0f);
        SignalSource signal(&local, steps({{0.0f, 300}, {0.5f, 100}, {0.01f, 600}, {0.2f, 100}, {0.01f, 2000}}));
        Trigger trigger(&local, 0.3f);
        trigger.input = &signal;
        std::vector<Trigger::Event> all;
        for (int done = 0; done < 3100; done += block) {
            local.advanceFrame();
            trigger.process(block);
            for (const Trigger::Event& e : trigger.events) all.push_back({e.type, e.offset + done});
            local.process(block, 0);
        }
        ASSERT_EQ(all.size(), 2u);
        EXPECT_EQ(all[0].type, 1);
        EXPECT_EQ(all[0].offset, 300);
        EXPECT_EQ(all[1].type, 0);
        EXPECT_EQ(all[1].offset, 1100 + 720);
    }
}

TEST_F(EnvelopeGraph, GateNotificationsAreThrottled) {
    // The gate opens and closes every 20 ms; notifications come at most every 0.1 s.
    std::vector<float> signal;
    for (int i = 0; i < 50; ++i) {
        const std::vector<float> part = steps({{0.9f, 480}, {0.0f, 480}});
        signal.insert(signal.end(), part.begin(), part.end());
    }
    SignalSource in(&env, signal);
    Trigger trigger(&env, 0.5f);
    trigger.input = &in;
    trigger.holdTime = 1.0f;
    EnvelopeGenerator eg(&env);
    eg.trigger = &trigger;
    std::vector<std::int64_t> times;
    eg.stateChanged.addHandlerFunc([&](void*) { times.push_back(env.getSamplePosition()); });
    run(env, eg, static_cast<std::int32_t>(signal.size()), 240);
    ASSERT_GE(times.size(), 5u);
    for (std::size_t i = 1; i < times.size(); ++i) EXPECT_GE(times[i] - times[i - 1], 4800 - 240);
}

TEST_F(EnvelopeGraph, RunsWhileNobodyPullsIt) {
    EnvelopeGenerator eg(&env);
    eg.sustain.setTarget(0.3f, 0.0f);
    eg.decay.setTarget(0.01f, 0.0f);
    noteOn(eg);
    for (int i = 0; i < 20; ++i) {
        env.advanceFrame();
        env.process(256, 0);
    }
    EXPECT_NEAR(eg.getCurrentValue(), 0.3f, 1e-6f);
    noteOff(eg);
    for (int i = 0; i < 20; ++i) {
        env.advanceFrame();
        env.process(256, 0);
    }
    EXPECT_TRUE(eg.isMuted());
    EXPECT_EQ(eg.getCurrentValue(), 0.0f);
}

// Publishes a copy of another producer's block flagged as varying: the envelope then reads
// every parameter sample by sample, whatever the source flagged.
class VaryingCopy : public wave::Source {
public:
    VaryingCopy(wave::Environment* env, wave::Producer* from) : wave::Source(env), source(from) {}
    void process(wave::BasicBlock<float>* block, std::int32_t n, std::int32_t) override {
        const wave::BasicBlock<float>* in = source->pull(n);
        std::copy(in->data, in->data + n, block->data);
        block->setConstant(false);
    }
    wave::Producer* source;
};

// Two envelopes on one trigger signal and the same parameter values: one reads its resting
// parameters as constant blocks, the other reads copies flagged as varying. They must agree
// bit for bit through rest, attack, decay, sustain and release, with parameters that rest for
// many blocks and then ramp (in the middle of a stage and while idle), pulled or not. And the
// varying path must read each update's own sample of a ramp: in 256-sample chunks it follows
// what 64-sample chunks (one update per chunk) give, up to the ramps' rounding (a ramp moves
// by about 0.02 between two updates).
TEST_F(EnvelopeGraph, RestingParametersGiveWhatVaryingBlocksOfTheSameValuesGive) {
    constexpr int total = 60 * 256;
    struct Outputs {
        std::vector<float> resting, varying;
    };
    auto render = [](bool pulled, int chunk) {
        wave::Environment local;
        local.setSampleRate(48000.0f);
        SignalSource signal(&local, steps({{0.0f, 2000}, {0.5f, 3000}, {0.0f, 1}}));
        Trigger triggerA(&local, 0.1f), triggerB(&local, 0.1f);
        triggerA.input = &signal;
        triggerB.input = &signal;
        EnvelopeGenerator a(&local), b(&local);
        a.trigger = &triggerA;
        b.trigger = &triggerB;
        FloatParameterBus* busesA[] = {&a.attack, &a.attackCurve, &a.decay, &a.decayCurve, &a.delay,
                                       &a.hold,   &a.sustain,     &a.release, &a.releaseCurve};
        FloatParameterBus* busesB[] = {&b.attack, &b.attackCurve, &b.decay, &b.decayCurve, &b.delay,
                                       &b.hold,   &b.sustain,     &b.release, &b.releaseCurve};
        std::vector<std::unique_ptr<VaryingCopy>> copies;
        for (std::size_t i = 0; i < std::size(busesA); ++i) {
            copies.push_back(std::make_unique<VaryingCopy>(&local, busesA[i]->getInput()));
            busesB[i]->setInput(copies.back().get());
        }
        a.attack.setTarget(0.005f, 0.0f);
        a.decay.setTarget(0.02f, 0.0f);
        a.sustain.setTarget(0.6f, 0.0f);
        a.release.setTarget(0.03f, 0.0f);
        Outputs out;
        for (int position = 0; position < total; position += chunk) {
            // Ramps over several blocks: idle, while sustaining, while releasing.
            if (position == 3 * 256) a.attackCurve.setTarget(-0.4f, 12.0f);
            if (position == 12 * 256) a.sustain.setTarget(0.25f, 25.0f);
            if (position == 14 * 256) a.decayCurve.setTarget(0.3f, 8.0f);
            if (position == 23 * 256) a.release.setTarget(0.08f, 15.0f);
            if (position == 40 * 256) a.sustain.setTarget(0.5f, 10.0f);
            local.advanceFrame();
            if (pulled) {
                a.pull(chunk);
                b.pull(chunk);
            }
            local.process(chunk, 0);
            out.resting.insert(out.resting.end(), a.output->data, a.output->data + chunk);
            out.varying.insert(out.varying.end(), b.output->data, b.output->data + chunk);
        }
        EXPECT_TRUE(a.isMuted());
        return out;
    };
    for (const bool pulled : {true, false}) {
        const Outputs blocks = render(pulled, 256);
        const Outputs updates = render(pulled, 64);
        for (const Outputs* o : {&blocks, &updates}) {
            for (int i = 0; i < total; ++i) {
                ASSERT_EQ(std::bit_cast<std::uint32_t>(o->resting[static_cast<std::size_t>(i)]),
                          std::bit_cast<std::uint32_t>(o->varying[static_cast<std::size_t>(i)]))
                    << (pulled ? "pulled" : "unpulled") << " chunks of " << (o == &blocks ? 256 : 64)
                    << " sample " << i;
            }
        }
        for (int i = 0; i < total; ++i) {
            ASSERT_NEAR(blocks.varying[static_cast<std::size_t>(i)], updates.varying[static_cast<std::size_t>(i)], 1e-3f)
                << (pulled ? "pulled" : "unpulled") << " sample " << i;
        }
    }
}

TEST_F(EnvelopeGraph, ResetReturnsToRest) {
    EnvelopeGenerator eg(&env);
    noteOn(eg);
    run(env, eg, 256, 64);
    env.reset(0);
    EXPECT_TRUE(eg.isMuted());
    EXPECT_FALSE(eg.gate);
    const std::vector<float> out = run(env, eg, 64, 64);
    for (float v : out) EXPECT_EQ(v, 0.0f);
}

TEST_F(EnvelopeGraph, RandomSweepsStayWithinTheRange) {
    std::mt19937 random(20240611);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    for (int round = 0; round < 6; ++round) {
        wave::Environment local;
        local.setSampleRate(round % 2 == 0 ? 44100.0f : 96000.0f);
        EnvelopeGenerator eg(&local);
        const bool sustainBased = round % 3 == 1;
        if (sustainBased) eg.range = EnvelopeGenerator::Range::SustainBased;
        eg.updateMode = round % 2 == 0 ? EnvelopeGenerator::UpdateMode::FixedSamples
                                       : EnvelopeGenerator::UpdateMode::FixedTime;
        eg.retriggerMode = round % 4 == 3 ? EnvelopeGenerator::RetriggerMode::FromBase
                                          : EnvelopeGenerator::RetriggerMode::FromCurrentLevel;
        auto time = [&] { return 0.0005f * std::pow(200.0f, unit(random)); }; // 0.5 ms .. 100 ms
        for (int block = 0; block < 400; ++block) {
            const float pick = unit(random);
            if (pick < 0.15f) eg.triggerPending = true;
            if (pick > 0.9f) {
                eg.gate = false;
                eg.triggerPending = false;
                eg.updateCountdown = 0;
            }
            // Ramped and instant changes of every parameter, mid-stage included.
            const float ramp = unit(random) < 0.5f ? -1.0f : 0.0f;
            if (unit(random) < 0.3f) eg.attack.setTarget(time(), ramp);
            if (unit(random) < 0.3f) eg.decay.setTarget(time(), ramp);
            if (unit(random) < 0.3f) eg.release.setTarget(time(), ramp);
            if (unit(random) < 0.2f) eg.delay.setTarget(unit(random) < 0.5f ? 0.0f : time(), ramp);
            if (unit(random) < 0.2f) eg.hold.setTarget(unit(random) < 0.5f ? 0.0f : time(), ramp);
            if (unit(random) < 0.3f) eg.sustain.setTarget(unit(random), ramp);
            if (unit(random) < 0.3f) eg.attackCurve.setTarget(unit(random) * 2.0f - 1.0f, ramp);
            if (unit(random) < 0.3f) eg.decayCurve.setTarget(unit(random) * 2.0f - 1.0f, ramp);
            if (unit(random) < 0.3f) eg.releaseCurve.setTarget(unit(random) * 2.0f - 1.0f, ramp);
            if (unit(random) < 0.05f) eg.infiniteHold = !eg.infiniteHold.get();
            const std::int32_t n = 1 + static_cast<std::int32_t>(unit(random) * 255.0f);
            local.advanceFrame();
            const float* y = eg.pull(n)->data;
            const float low = sustainBased ? -1.0f : 0.0f;
            const float high = sustainBased ? 1.0f : 1.0f;
            for (std::int32_t i = 0; i < n; ++i) {
                ASSERT_TRUE(std::isfinite(y[i])) << "round " << round << " block " << block;
                ASSERT_GE(y[i], low - 1e-4f) << "round " << round << " block " << block << " sample " << i;
                ASSERT_LE(y[i], high + 1e-4f) << "round " << round << " block " << block << " sample " << i;
            }
            local.process(n, 0);
        }
    }
}

} // namespace
