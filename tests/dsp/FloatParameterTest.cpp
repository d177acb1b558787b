/*
 * Tests for FloatParameter and the classes around it: sources, buses and forwarders. Ramp length
 * depends on the size of the jump or on an explicit time. A ramp starts from the value already
 * reached and keeps advancing in frames where it is not rendered. A parameter left unrendered
 * jumps instead, and reset ends a ramp. The helpers follow the order advanceFrame, then pull, then
 * process for each chunk.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "dsp/FloatParameter.h"

namespace {

class FloatParameterTest : public ::testing::Test {
protected:
    void SetUp() override { env.setSampleRate(48000.0f); }

    // One chunk: the processor's order of advancing, pulling and finishing the frame.
    wave::BasicBlock<float>* chunk(wave::Producer& p, int n) {
        // The returned block is read after env.process, so its samples must still hold until the
        // next frame.
        env.advanceFrame();
        wave::BasicBlock<float>* b = p.pull(n);
        env.process(n, 0);
        return b;
    }
    // A chunk in which the parameter is not rendered.
    void idleChunk(int n) {
        env.advanceFrame();
        env.process(n, 0);
    }
    // Renders `total` samples in chunks of `size` and collects them.
    std::vector<float> collect(wave::Producer& p, int total, int size) {
        std::vector<float> out;
        while (total > 0) {
            const int n = std::min(total, size);
            wave::BasicBlock<float>* b = chunk(p, n);
            out.insert(out.end(), b->data, b->data + n);
            total -= n;
        }
        return out;
    }
    // Samples until the block is constant at the target (the ramp length seen from outside).
    int measureRamp(FloatParameterSource& s) {
        // Worked example: a 960-sample ramp in 256-sample chunks puts the target at index 192 of
        // the fourth chunk, and 3 * 256 + 192 = 960.
        int samples = 0;
        for (;;) {
            wave::BasicBlock<float>* b = chunk(s, 256);
            if (b->isConstant()) return samples;
            int i = 0;
            while (i < 256 && b->data[i] != s.parameter.target) ++i;
            samples += i;
            if (i < 256) {
                // The rest of this chunk already holds the target.
                chunk(s, 256);
                return samples;
            }
        }
    }

    wave::Environment env;
};

// The range is 0..1, widened to take in the initial value: 2 gives 0..2 and -6 gives -6..1.
TEST_F(FloatParameterTest, InitialValueWidensTheUnitRange) {
    struct Case {
        float initial, minimum, maximum;
    };
    for (const Case& c : {Case{0.5f, 0.0f, 1.0f}, Case{2.0f, 0.0f, 2.0f}, Case{-6.0f, -6.0f, 1.0f}}) {
        FloatParameter p(&env, c.initial);
        EXPECT_EQ(c.minimum, p.minimum) << c.initial;
        EXPECT_EQ(c.maximum, p.maximum) << c.initial;
        EXPECT_EQ(c.maximum - c.minimum, p.range) << c.initial;
        EXPECT_EQ(c.initial, p.target);
    }
}

TEST_F(FloatParameterTest, RampLengthFollowsJumpSizeAt48k) {
    struct Case {
        float from, to, timeMs;
        int samples;
    };
    const Case cases[] = {
        {0.0f, 1.0f, -1.0f, 960},   // whole range: shortest time, 20 ms
        {1.0f, 0.5f, -1.0f, 960},   // 50 % is beyond the 30 % knee
        {0.0f, 0.01f, -1.0f, 6790}, // 1 %: 141.478 ms
        {0.5f, 0.2f, -1.0f, 960},   // exactly 30 %
        {0.0f, 1.0f, 10.0f, 480},   // explicit time
    };
    for (const Case& c : cases) {
        FloatParameterSource s(&env, c.from);
        chunk(s, 64); // rendered up to now, so the ramp is continuing
        s.parameter.setTarget(c.to, c.timeMs);
        // rampLength is checked as set, and measureRamp checks it again as rendered.
        EXPECT_EQ(c.samples, s.parameter.rampLength) << c.from << " -> " << c.to;
        EXPECT_EQ(c.samples, measureRamp(s)) << c.from << " -> " << c.to;
        EXPECT_EQ(c.to, s.getCurrentValue());
    }
}

TEST_F(FloatParameterTest, RampIsLinearFromTheValueReached) {
    FloatParameterSource s(&env, 0.0f);
    chunk(s, 16);
    // A nullptr time means automatic time. A jump over the whole range takes 960 samples, so each
    // step is 1/960.
    s.assign(1.0f, nullptr);
    std::vector<float> v = collect(s, 480, 96);
    EXPECT_NEAR(0.0f, v[0], 1e-6f);
    EXPECT_NEAR(1.0f / 960.0f, v[1] - v[0], 1e-6f);
    EXPECT_NEAR(479.0f / 960.0f, v[479], 1e-5f);

    // Same value again: no restart.
    s.assign(1.0f, nullptr);
    // Assigning the same target again leaves rampPosition at 480, so the ramp is not restarted.
    EXPECT_EQ(480, s.parameter.rampPosition);

    // New value half way: starts from 0.5, not from the old target.
    s.assign(0.0f, nullptr);
    // After 480 of 960 samples the value reached is 0.5, and the new ramp starts there.
    EXPECT_NEAR(0.5f, s.parameter.rampStart, 1e-5f);
    EXPECT_NEAR(0.5f, chunk(s, 8)->data[0], 1e-5f);
}

// Two idle chunks make both parameters stale. The automatic one lands at once in a constant block.
// The explicit 10 ms one ramps over 480 samples from 0, so its sample 31 is 31/480.
TEST_F(FloatParameterTest, StaleParameterJumpsWithAutomaticTimeButRampsWhenTimeIsGiven) {
    FloatParameterSource automatic(&env, 0.0f);
    FloatParameterSource explicitTime(&env, 0.0f);
    chunk(automatic, 32);
    chunk(explicitTime, 32);
    idleChunk(32);
    idleChunk(32);
    automatic.assign(1.0f, nullptr);
    explicitTime.parameter.setTarget(1.0f, 10.0f);

    env.advanceFrame();
    wave::BasicBlock<float>* a = automatic.pull(32);
    wave::BasicBlock<float>* e = explicitTime.pull(32);
    env.process(32, 0);
    EXPECT_TRUE(a->isConstant());
    EXPECT_EQ(1.0f, a->data[31]);
    EXPECT_FALSE(e->isConstant());
    EXPECT_EQ(0.0f, e->data[0]);
    EXPECT_NEAR(31.0f / 480.0f, e->data[31], 1e-6f);
}

TEST_F(FloatParameterTest, ResetOrJumpMarkEndsRampAtNextRender) {
    for (int kind : {0, 2}) {
        FloatParameterSource s(&env, 0.0f);
        chunk(s, 32);
        s.parameter.setTarget(1.0f, 100.0f);
        // A 100 ms ramp is 4800 samples long, so it is still running after 32 samples.
        EXPECT_FALSE(chunk(s, 32)->isConstant());
        env.reset(kind);
        wave::BasicBlock<float>* b = chunk(s, 32);
        EXPECT_TRUE(b->isConstant()) << kind;
        EXPECT_EQ(1.0f, b->data[0]) << kind;

        // A value set right after a reset, at the same position, lands at once too.
        env.reset(kind);
        s.parameter.setTarget(0.25f, 100.0f);
        b = chunk(s, 32);
        EXPECT_TRUE(b->isConstant()) << kind;
        EXPECT_EQ(0.25f, b->data[31]) << kind;
    }
}

// Idle frames move the ramp on. The third rendered chunk starts at (64 + 256)/960 = 1/3.
// rampPosition counts every sample since setTarget, rendered or not.
TEST_F(FloatParameterTest, UnrenderedFramesAdvanceARunningRamp) {
    FloatParameterSource s(&env, 0.0f);
    chunk(s, 64);
    s.parameter.setTarget(1.0f, 20.0f); // 960 samples
    chunk(s, 64);
    idleChunk(256);
    wave::BasicBlock<float>* b = chunk(s, 64);
    EXPECT_NEAR((64.0f + 256.0f) / 960.0f, b->data[0], 1e-5f);
    EXPECT_EQ(64 + 256 + 64, s.parameter.rampPosition);
}

TEST_F(FloatParameterTest, CyclicValuesTakeTheShortWayAcrossTheWrap) {
    struct Case {
        float from, to, start;
    };
    // The third case stays inside the period and keeps its start. The first two cross the wrap, so
    // the expected start lies at an edge of the 0..1 period.
    for (const Case& c : {Case{0.9f, 0.1f, 0.0f}, Case{0.3f, 0.9f, 1.0f}, Case{0.2f, 0.4f, 0.2f}}) {
        FloatParameterSource s(&env, c.from);
        s.parameter.cyclePeriod = 1.0f;
        chunk(s, 16);
        s.assign(c.to, nullptr);
        EXPECT_NEAR(c.start, s.parameter.rampStart, 1e-6f) << c.from << " -> " << c.to;
        wave::BasicBlock<float>* b = chunk(s, 16);
        EXPECT_NEAR(c.start, b->data[0], 1e-6f);
        // The direction of the rendered samples must match the direction from the ramp start
        // toward the target.
        EXPECT_EQ((c.to > c.start) ? 1 : -1, (b->data[15] > b->data[0]) ? 1 : -1);
    }
}

TEST_F(FloatParameterTest, ExplicitZeroTimeSetsAtOnceAndBlockIsConstant) {
    FloatParameterSource s(&env, 0.0f);
    chunk(s, 16);
    s.parameter.setTarget(0.75f, 0.0f);
    wave::BasicBlock<float>* b = chunk(s, 16);
    EXPECT_TRUE(b->isConstant());
    for (int i = 0; i < 16; ++i) ASSERT_EQ(0.75f, b->data[i]);
    // Growing chunk: the hold value reaches the new samples too.
    b = chunk(s, 48);
    for (int i = 0; i < 48; ++i) ASSERT_EQ(0.75f, b->data[i]);
}

TEST_F(FloatParameterTest, ValuesAreClampedAndNanGoesToMinimum) {
    FloatParameter p(&env, 0.5f);
    p.setTarget(7.0f, 0.0f);
    EXPECT_EQ(1.0f, p.target);
    p.setTarget(std::numeric_limits<float>::quiet_NaN(), 0.0f);
    EXPECT_EQ(0.0f, p.target);
    p.setTarget(0.8f, 0.0f);
    p.setRange(-1.0f, 0.5f);
    EXPECT_EQ(0.5f, p.target);
    EXPECT_EQ(1.5f, p.range);
    EXPECT_FALSE(p.isRamping());
}

// The chunk sizes include 1, 7 and 100, which do not divide the 256-, 700- and 2000-sample runs.
// The second assign lands 700 samples into the 960-sample ramp.
TEST_F(FloatParameterTest, ChunkSizeDoesNotChangeTheRamp) {
    std::vector<std::vector<float>> results;
    for (int size : {256, 1, 7, 64, 100}) {
        wave::Environment local;
        local.setSampleRate(48000.0f);
        FloatParameterSource s(&local, 0.0f);
        std::vector<float> out;
        auto run = [&](int total) {
            while (total > 0) {
                const int n = std::min(total, size);
                local.advanceFrame();
                wave::BasicBlock<float>* b = s.pull(n);
                out.insert(out.end(), b->data, b->data + n);
                local.process(n, 0);
                total -= n;
            }
        };
        run(256);
        s.assign(1.0f, nullptr);
        run(700);
        s.assign(0.3f, nullptr);
        run(2000);
        results.push_back(out);
    }
    for (std::size_t i = 1; i < results.size(); ++i) {
        ASSERT_EQ(results[0].size(), results[i].size());
        for (std::size_t j = 0; j < results[0].size(); ++j) {
            ASSERT_NEAR(results[0][j], results[i][j], 1e-6f) << "chunking " << i << " sample " << j;
        }
    }
}

TEST_F(FloatParameterTest, BusMultipliesUnlessGainIsConstantOne) {
    FloatParameterBus bus(&env, 1.0f);
    alignas(32) float in[8] = {1, 2, 3, 4, 5, 0, 0, 0};
    alignas(32) float out[8] = {-1, -1, -1, -1, -1, -1, -1, -1};
    env.advanceFrame();
    // With the gain constant at 1, multiplyBlock returns false and leaves out untouched.
    EXPECT_FALSE(bus.multiplyBlock(in, out, 5));
    EXPECT_EQ(-1.0f, out[0]);
    env.process(5, 0);

    bus.setTarget(0.5f, 0.0f);
    env.advanceFrame();
    EXPECT_TRUE(bus.multiplyBlock(in, out, 5));
    EXPECT_EQ(2.5f, out[4]);
    EXPECT_EQ(0.0f, out[7]); // rounded up to a group of four
}

TEST_F(FloatParameterTest, ForwardersPublishTheParameterBlock) {
    FloatParameter p(&env, 0.0f);
    FloatParameterForwarder forward(&env, &p);
    FloatParameterBus bus(&env, 0.25f);
    FloatParameterBusForwarder busForward(&env, &bus);
    chunk(forward, 16);
    p.setTarget(1.0f, 10.0f);
    EXPECT_EQ(1.0f, forward.getCurrentValue());
    // Pointer equality: the forwarder publishes the parameter's own valueBlock. getCurrentValue
    // already reports the target before the ramp is rendered.
    EXPECT_EQ(&p.valueBlock, chunk(forward, 16));
    EXPECT_EQ(&bus.parameter().valueBlock, chunk(busForward, 16));
    EXPECT_EQ(0.25f, busForward.getCurrentValue());
}

TEST_F(FloatParameterTest, RedirectedBusPublishesItsNewInput) {
    FloatParameterBus bus(&env, 0.25f);
    FloatParameterBus other(&env, 3.0f);
    FloatParameterBusForwarder busForward(&env, &bus);
    // After the redirection the bus reads other's source, with value 3.
    bus.setInput(other.source);
    EXPECT_EQ(&other.parameter().valueBlock, chunk(busForward, 16));
    EXPECT_EQ(3.0f, busForward.getCurrentValue());
    // Its own value and limits no longer apply, and the multiplication uses the new input.
    bus.setRange(0.0f, 1.0f);
    alignas(32) float in[4] = {1, 2, 3, 4};
    alignas(32) float out[4] = {};
    env.advanceFrame();
    // 4 * 3 = 12 even though the bus's own range is now 0..1, so the redirected input is not
    // clamped to it.
    EXPECT_TRUE(bus.multiplyBlock(in, out, 4));
    EXPECT_EQ(12.0f, out[3]);
    env.process(4, 0);
    // A null input returns the bus to its own parameter, still at 0.25.
    bus.setInput(nullptr);
    EXPECT_EQ(&bus.parameter().valueBlock, chunk(busForward, 16));
    EXPECT_EQ(0.25f, busForward.getCurrentValue());
}

} // namespace
