#include "modulation/XLFO.h"

#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

#include <gtest/gtest.h>

#include "dsp/GraphTestSources.h"

namespace {

// One XLFO at 48 kHz with fixed step values, running at 1 Hz.
struct XLFOFixture : ::testing::Test {
    XLFOFixture() {
        env.setSampleRate(48000.0f);
        xlfo = std::make_unique<XLFO>(&env);
        xlfo->rate.setTarget(1.0f, 0.0f);
    }
    void setSteps(const std::vector<float>& values) {
        xlfo->stepCount = static_cast<std::int32_t>(values.size());
        for (std::size_t k = 0; k < values.size(); ++k) xlfo->steps[k]->value = values[k];
    }
    std::vector<float> run(std::int32_t total, std::int32_t chunk = 256) {
        return graph_test::render(env, *xlfo, total, chunk, [](std::int32_t, std::int32_t) {});
    }
    // Lengths of the runs of consecutive samples at one level. The glide floor of a slow wave
    // may move the last sample of a step by a few millionths; that is still the level.
    static std::vector<std::int32_t> runLengths(const std::vector<float>& samples) {
        std::vector<std::int32_t> lengths;
        for (std::size_t i = 0; i < samples.size(); ++i) {
            if (i == 0 || std::fabs(samples[i] - samples[i - 1]) > 1e-5f) lengths.push_back(0);
            ++lengths.back();
        }
        return lengths;
    }

    wave::Environment env;
    std::unique_ptr<XLFO> xlfo;
};

TEST_F(XLFOFixture, FourEqualStepsAtOneHertzLastTwelveThousandSamplesEach) {
    setSteps({-1.0f, -0.5f, 0.5f, 1.0f});
    const std::vector<float> out = run(96000);
    const std::vector<std::int32_t> lengths = runLengths(out);
    ASSERT_EQ(lengths.size(), 8u);
    for (std::int32_t length : lengths) EXPECT_EQ(length, 12000);
    EXPECT_EQ(out[0], -1.0f);
    EXPECT_EQ(out[18000], -0.5f);
    EXPECT_EQ(out[30000], 0.5f);
    EXPECT_EQ(out[42000], 1.0f);
    EXPECT_EQ(out[54000], -1.0f);
}

TEST_F(XLFOFixture, ChunkSizeDoesNotChangeTheWave) {
    setSteps({0.0f, 1.0f, -0.5f});
    for (std::size_t k = 0; k < 3; ++k) xlfo->steps[k]->glide = 0.6f;
    xlfo->steps[1]->glideCurve = XLFO::GlideCurve::Sine;
    xlfo->rate.setTarget(7.0f, 0.0f);
    const std::vector<float> reference = run(20000, 256);
    for (std::int32_t chunk : {1, 37, 64, 200}) {
        xlfo->reset();
        const std::vector<float> other = run(20000, chunk);
        for (std::size_t i = 0; i < reference.size(); ++i) {
            ASSERT_NEAR(other[i], reference[i], 2e-5f) << "chunk " << chunk << " sample " << i;
        }
    }
}

TEST_F(XLFOFixture, StepBoundariesFollowBalanceAndCount) {
    struct Case {
        float balance;
        std::int32_t count;
        std::vector<double> ends;
        std::int32_t middle; // -1 none
    };
    const std::vector<Case> cases = {
        {0.5f, 4, {0.25, 0.5, 0.75, 1.0}, -1},
        {0.25f, 4, {0.125, 0.25, 0.625, 1.0}, -1},
        {0.5f, 3, {1.0 / 3.0, 2.0 / 3.0, 1.0}, 1},
        {0.25f, 5, {0.1, 0.2, 0.4, 0.7, 1.0}, 2},
        {0.75f, 2, {0.75, 1.0}, -1},
        {0.3f, 1, {1.0}, 0},
    };
    for (const Case& c : cases) {
        xlfo->stepCount = c.count;
        xlfo->updateStepTimes(c.balance);
        double start = 0.0;
        for (std::int32_t k = 0; k < c.count; ++k) {
            const XLFO::Step& step = *xlfo->steps[static_cast<std::size_t>(k)];
            EXPECT_NEAR(step.start, start, 1e-7) << c.balance << "/" << c.count << " step " << k;
            EXPECT_NEAR(step.end, c.ends[static_cast<std::size_t>(k)], 1e-7) << c.balance << "/" << c.count << " step " << k;
            EXPECT_EQ(step.middle, k == c.middle) << c.balance << "/" << c.count << " step " << k;
            start = step.end;
        }
    }
}

TEST_F(XLFOFixture, BalanceQuarterGivesEighthsThenThreeEighths) {
    setSteps({-1.0f, -0.5f, 0.5f, 1.0f});
    xlfo->balance.setTarget(0.25f, 0.0f);
    const std::vector<std::int32_t> lengths = runLengths(run(48000));
    const std::vector<std::int32_t> expected = {6000, 6000, 18000, 18000};
    ASSERT_EQ(lengths.size(), expected.size());
    for (std::size_t k = 0; k < expected.size(); ++k) EXPECT_EQ(lengths[k], expected[k]) << k;
}

TEST_F(XLFOFixture, MovingTheBalanceKeepsTheWaveInItsStep) {
    struct Case {
        double position;
        float from, to;
        std::int32_t count;
    };
    const Case cases[] = {{0.6, 0.5f, 0.2f, 4}, {0.1, 0.5f, 0.8f, 4}, {0.45, 0.5f, 0.3f, 3}, {0.55, 0.5f, 0.9f, 3},
                          {0.9, 0.3f, 0.6f, 5}};
    for (const Case& c : cases) {
        xlfo->stepCount = c.count;
        xlfo->updateStepTimes(c.from);
        xlfo->position = c.position;
        xlfo->total = c.position;
        auto locate = [&] {
            for (std::int32_t k = 0; k < c.count; ++k) {
                const XLFO::Step& s = *xlfo->steps[static_cast<std::size_t>(k)];
                if (xlfo->position >= s.start && xlfo->position < s.end) {
                    // Progress within the half of the balance point the position lies in.
                    const double lo = s.middle && xlfo->position >= xlfo->lastBalance ? xlfo->lastBalance : s.start;
                    const double hi = s.middle && xlfo->position < xlfo->lastBalance ? xlfo->lastBalance : s.end;
                    return std::make_pair(k, (xlfo->position - lo) / (hi - lo));
                }
            }
            return std::make_pair(-1, 0.0);
        };
        const auto before = locate();
        xlfo->updateStepTimes(c.to);
        const auto after = locate();
        EXPECT_EQ(after.first, before.first) << c.position << " " << c.from << "->" << c.to;
        EXPECT_NEAR(after.second, before.second, 1e-6) << c.position << " " << c.from << "->" << c.to;
        // The phase-offset part of the position is kept.
        EXPECT_NEAR(xlfo->position - xlfo->total, 0.0, 1e-9);
    }
}

TEST(XLFOGlide, CurvesShapeTheLastPartOfAStep) {
    struct Case {
        XLFO::GlideCurve curve;
        float stepPosition;
        float expected;
    };
    // Value 0 gliding to 1 over the last half of the step.
    const Case cases[] = {
        {XLFO::GlideCurve::Linear, 0.4f, 0.0f},  {XLFO::GlideCurve::Linear, 0.5f, 0.0f},
        {XLFO::GlideCurve::Linear, 0.75f, 0.5f}, {XLFO::GlideCurve::Linear, 0.875f, 0.75f},
        {XLFO::GlideCurve::Sqr, 0.75f, 0.25f},   {XLFO::GlideCurve::Sqr, 0.875f, 0.5625f},
        {XLFO::GlideCurve::Sqrt, 0.75f, 0.70710678f}, {XLFO::GlideCurve::Sqrt, 0.875f, 0.8660254f},
        {XLFO::GlideCurve::Sine, 0.75f, 0.5f},   {XLFO::GlideCurve::Sine, 0.875f, 0.85355339f},
        {XLFO::GlideCurve::Sine, 0.5625f, 0.03806023f},
    };
    for (const Case& c : cases) {
        EXPECT_NEAR(xlfoGlideValue(0.0f, 1.0f, 0.5f, c.curve, c.stepPosition), c.expected, 2e-6f)
            << static_cast<int>(c.curve) << " at " << c.stepPosition;
        // Scaled and offset the same way for another pair of values.
        EXPECT_NEAR(xlfoGlideValue(0.5f, -1.0f, 0.5f, c.curve, c.stepPosition), 0.5f - c.expected, 2e-6f);
    }
}

TEST(XLFOGlide, SineTableMatchesTheCurve) {
    ASSERT_EQ(glideSineTable.getPointCount(), 2048);
    for (int k = 0; k <= 1000; ++k) {
        const double x = k / 1000.0;
        EXPECT_NEAR(glideSineTable.lookup(static_cast<float>(x)), (std::sin((x - 0.5) * std::numbers::pi) + 1.0) / 2.0,
                    1e-6)
            << x;
    }
}

// Two steps 0 -> 1 with full step glide on step 0: at a quarter of step 0 the output is the
// curve at 0.25, whether the inputs arrive as constant blocks or per sample.
TEST_F(XLFOFixture, RenderedGlideFollowsTheCurveInBothInputForms) {
    struct Case {
        XLFO::GlideCurve curve;
        float quarter, half;
    };
    const Case cases[] = {{XLFO::GlideCurve::Linear, 0.25f, 0.5f},
                          {XLFO::GlideCurve::Sqr, 0.0625f, 0.25f},
                          {XLFO::GlideCurve::Sqrt, 0.5f, 0.70710678f},
                          {XLFO::GlideCurve::Sine, 0.14644661f, 0.5f}};
    graph_test::ValueSource varyingGlide(&env, 0.0f, false);
    for (bool perSample : {false, true}) {
        xlfo->glide.setInput(perSample ? &varyingGlide : nullptr);
        for (const Case& c : cases) {
            setSteps({0.0f, 1.0f});
            xlfo->steps[0]->glide = 1.0f;
            xlfo->steps[0]->glideCurve = c.curve;
            xlfo->reset();
            const std::vector<float> out = run(24000);
            EXPECT_NEAR(out[6000], c.quarter, 1e-4f) << static_cast<int>(c.curve) << " per sample " << perSample;
            EXPECT_NEAR(out[12000], c.half, 1e-4f) << static_cast<int>(c.curve) << " per sample " << perSample;
            EXPECT_EQ(out[0], 0.0f);
        }
    }
}

TEST_F(XLFOFixture, GlobalGlideAddsToStepGlideWithinZeroToOne) {
    setSteps({0.0f, 1.0f});
    // Global 1, step 0: the whole step glides (at a quarter, a quarter of the way).
    xlfo->glide.setTarget(1.0f, 0.0f);
    std::vector<float> out = run(24000);
    EXPECT_NEAR(out[6000], 0.25f, 1e-4f);
    // Global -1 cancels a full step glide: a plain staircase.
    xlfo->steps[0]->glide = 1.0f;
    xlfo->steps[1]->glide = 1.0f;
    xlfo->glide.setTarget(-1.0f, 0.0f);
    xlfo->reset();
    out = run(48000);
    for (float v : out) ASSERT_TRUE(v == 0.0f || v == 1.0f) << v;
    // ... unless the rate is so high that the glide floor (rate x 0.0002)^2 takes over.
    graph_test::ValueSource fast(&env, 5000.0f);
    xlfo->rate.setInput(&fast);
    xlfo->reset();
    out = run(480);
    int between = 0;
    for (float v : out) between += (v > 0.01f && v < 0.99f) ? 1 : 0;
    EXPECT_GT(between, 200);
}

TEST_F(XLFOFixture, SnapQuantisesToTwentyFiveLevels) {
    struct Case {
        float value, snapped;
    };
    const Case cases[] = {{0.3f, 0.33333337f}, {-1.0f, -1.0f}, {1.0f, 1.0f}, {0.0f, 0.0f}, {-0.96f, -1.0f},
                          {0.04f, 0.0f},       {0.05f, 0.083333373f}};
    xlfo->stepCount = 1;
    for (const Case& c : cases) {
        XLFO::Step& step = *xlfo->steps[0];
        step.snap = false;
        step.value = c.value;
        EXPECT_EQ(xlfo->stepValue(0), c.value);
        step.snap = true; // invalidates the cached value
        EXPECT_FLOAT_EQ(xlfo->stepValue(0), c.snapped) << c.value;
    }
}

TEST_F(XLFOFixture, RandomDrawsKeepTheirDistanceFromThePreviousValue) {
    // Seed 2^22 makes the next raw draw exactly the middle of the range.
    struct Case {
        XLFO::RandomRange range;
        float previous, expected;
    };
    const Case cases[] = {
        {XLFO::RandomRange::Unipolar, 0.6f, 0.4f},  {XLFO::RandomRange::Unipolar, 0.4f, 0.6f},
        {XLFO::RandomRange::Unipolar, 0.1f, 0.5f},  {XLFO::RandomRange::Unipolar, 0.5f, 0.3f},
        {XLFO::RandomRange::Bipolar, 0.1f, 0.3f},   {XLFO::RandomRange::Bipolar, -0.1f, 0.1f},
        {XLFO::RandomRange::Bipolar, 0.5f, 0.0f},   {XLFO::RandomRange::Bipolar, 0.15f, 0.35f},
    };
    for (const Case& c : cases) {
        xlfo->randomRange = c.range;
        xlfo->setRandomSeed(1u << 22);
        EXPECT_NEAR(xlfo->nextRandom(c.previous), c.expected, 1e-6f) << c.previous;
    }
}

TEST_F(XLFOFixture, RandomStepsAreReproducibleAndSpreadOut) {
    auto randomWave = [&](std::uint32_t seed, XLFO::RandomRange range) {
        setSteps({0.0f, 0.0f, 0.0f, 0.0f});
        for (std::size_t k = 0; k < 4; ++k) xlfo->steps[k]->random = true;
        xlfo->randomRange = range;
        xlfo->rate.setTarget(20.0f, 0.0f);
        xlfo->setRandomSeed(seed);
        xlfo->reset();
        return run(48000);
    };
    const std::vector<float> a = randomWave(12345, XLFO::RandomRange::Bipolar);
    const std::vector<float> b = randomWave(12345, XLFO::RandomRange::Bipolar);
    const std::vector<float> c = randomWave(54321, XLFO::RandomRange::Bipolar);
    EXPECT_EQ(a, b);
    EXPECT_NE(a, c);

    for (auto range : {XLFO::RandomRange::Bipolar, XLFO::RandomRange::Unipolar}) {
        const std::vector<float> out = randomWave(777, range);
        // 20 Hz x 4 steps: each step lasts 600 samples; read each in its middle (the glide
        // floor at 20 Hz touches only a step's very end).
        std::vector<float> levels;
        for (std::size_t i = 300; i < out.size(); i += 600) levels.push_back(out[i]);
        ASSERT_EQ(levels.size(), 80u);
        for (std::size_t k = 1; k < levels.size(); ++k) EXPECT_GE(std::fabs(levels[k] - levels[k - 1]), 0.2f - 1e-6f);
        const float lowest = range == XLFO::RandomRange::Bipolar ? -1.0f : 0.0f;
        for (float v : levels) {
            EXPECT_GE(v, lowest);
            EXPECT_LE(v, 1.0f);
        }
    }
}

TEST_F(XLFOFixture, SingleStepIsConstantUnlessRandom) {
    setSteps({0.4f});
    xlfo->steps[0]->glide = 1.0f;
    std::vector<float> out = run(48000);
    for (float v : out) ASSERT_EQ(v, 0.4f);

    xlfo->steps[0]->random = true;
    xlfo->steps[0]->glide = 0.0f;
    xlfo->rate.setTarget(10.0f, 0.0f);
    xlfo->setRandomSeed((1u << 23) + 4321u);
    xlfo->reset();
    out = run(48000);
    // One new value per cycle: the value at the start of each cycle differs from the last.
    int changes = 0;
    for (int cycle = 1; cycle < 10; ++cycle) {
        const float now = out[static_cast<std::size_t>(cycle * 4800 + 100)];
        const float before = out[static_cast<std::size_t>((cycle - 1) * 4800 + 100)];
        changes += std::fabs(now - before) >= 0.2f - 1e-6f;
    }
    EXPECT_EQ(changes, 9);
}

TEST_F(XLFOFixture, PhaseOffsetShiftsTheWaveAndWholeOffsetsChangeNothing) {
    setSteps({-1.0f, -0.5f, 0.5f, 1.0f});
    const std::vector<float> plain = run(48000);
    for (float offset : {1.0f, 2.0f, -1.0f}) {
        xlfo->phaseOffset.setTarget(offset, 0.0f);
        xlfo->reset();
        const std::vector<float> shifted = run(48000);
        for (std::size_t i = 0; i < plain.size(); i += 97) ASSERT_EQ(shifted[i], plain[i]) << offset << " at " << i;
    }
    xlfo->phaseOffset.setTarget(0.25f, 0.0f);
    xlfo->reset();
    const std::vector<float> quarter = run(48000);
    EXPECT_EQ(quarter[10], -0.5f);
    EXPECT_EQ(quarter[12010], 0.5f);
}

TEST_F(XLFOFixture, PhaseOffsetRampTakesTheShortWayRoundTheCycle) {
    xlfo->phaseOffset.setTarget(0.9f, 0.0f);
    run(256);
    xlfo->phaseOffset.setTarget(0.1f, 50.0f);
    env.advanceFrame();
    const wave::BasicBlock<float>* phase = xlfo->phaseOffset.pull(256);
    // Up from 0.9 through the wrap (seen as -0.1 .. 0.1), never down through 0.5.
    EXPECT_FALSE(phase->isConstant());
    for (int i = 0; i < 256; ++i) {
        const float wrapped = phase->data[i] - std::floor(phase->data[i]);
        ASSERT_TRUE(wrapped >= 0.9f - 1e-5f || wrapped <= 0.1f + 1e-5f) << i << ": " << phase->data[i];
    }
}

TEST_F(XLFOFixture, RestartReturnsToThePhaseOffset) {
    setSteps({-1.0f, -0.5f, 0.5f, 1.0f});
    xlfo->phaseOffset.setTarget(0.5f, 0.0f);
    run(30000);
    xlfo->restart();
    const std::vector<float> out = run(256);
    EXPECT_EQ(out[0], 0.5f);
    EXPECT_NEAR(xlfo->total, 256.0 / 48000.0, 1e-9);
}

TEST_F(XLFOFixture, PositionsNoStepHoldsEndTheBlock) {
    setSteps({-1.0f, -0.5f, 0.5f, 1.0f});
    run(256);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    for (double bad : {1.0, nan, 3.5, -0.25}) {
        xlfo->position = bad;
        const std::vector<float> out = run(256);
        for (float v : out) ASSERT_TRUE(std::isfinite(v)) << bad;
        EXPECT_GE(xlfo->position, 0.0) << bad;
        EXPECT_LT(xlfo->position, 1.0) << bad;
    }
    xlfo->total = nan;
    for (float v : run(256)) ASSERT_TRUE(std::isfinite(v));
    EXPECT_TRUE(std::isfinite(xlfo->total));
    // A total a hair below 0 makes the wrapped position exactly 1.
    xlfo->total = -1e-20;
    xlfo->position = 1.0;
    const std::vector<float> wrapped = run(256);
    EXPECT_EQ(wrapped[0], -1.0f);
    EXPECT_LT(xlfo->position, 1.0);

    // Steps with a hole between them (nothing holds the position): the block still ends.
    run(256);
    xlfo->steps[0]->end = 0.1;
    xlfo->steps[1]->start = 0.2;
    xlfo->position = 0.15;
    xlfo->total = 0.15;
    const std::vector<float> held = run(256);
    for (float v : held) ASSERT_TRUE(std::isfinite(v));
}

TEST_F(XLFOFixture, UnpulledRunsKeepThePhaseMoving) {
    setSteps({-1.0f, -0.5f, 0.5f, 1.0f});
    // Nobody pulls: the environment runs the XLFO after each chunk.
    for (int chunk = 0; chunk < 100; ++chunk) {
        env.advanceFrame();
        env.process(240, 0);
    }
    EXPECT_NEAR(xlfo->total, 0.5, 1e-6);
    // Only the first sample of the last chunk (at 0.495 of the cycle) is rendered.
    EXPECT_EQ(xlfo->output->data[0], -0.5f);
    EXPECT_NEAR(xlfo->displayValue(), 0.25f, 1e-6f);
    env.advanceFrame();
    env.process(240, 0);
    EXPECT_EQ(xlfo->output->data[0], 0.5f);
}

TEST_F(XLFOFixture, FastFlagMarksWavesTooQuickToShow) {
    struct Case {
        std::int32_t count;
        float rate;
        bool fast;
    };
    const Case cases[] = {{16, 2.0f, true}, {16, 1.8f, false}, {2, 16.0f, true}, {2, 15.0f, false}};
    // Steps that glide all the way, so every block moves and only the fast flag can be set.
    for (std::size_t k = 0; k < XLFO::MaxSteps; ++k) {
        xlfo->steps[k]->value = k % 2 == 0 ? -1.0f : 1.0f;
        xlfo->steps[k]->glide = 1.0f;
    }
    for (const Case& c : cases) {
        xlfo->stepCount = c.count;
        xlfo->rate.setTarget(c.rate, 0.0f);
        env.advanceFrame();
        const wave::BasicBlock<float>* b = xlfo->pull(64);
        EXPECT_EQ((b->flags & XLFO::fastFlag) != 0, c.fast) << c.count << " x " << c.rate;
        EXPECT_FALSE(b->isConstant());
    }
}

// A block is flagged constant exactly when all its samples are one value: inside a flat step or
// across equal steps, not across a step change, not during a glide.
TEST_F(XLFOFixture, BlocksHoldingOneValueAreFlaggedConstant) {
    struct Case {
        const char* name;
        std::vector<float> values;
        float glide;        // of every step
        std::int32_t skip;  // samples rendered before the checked block
        std::int32_t block; // length of the checked block
        bool constant;
    };
    // At 1 Hz and 48 kHz four steps last 12000 samples each.
    const Case cases[] = {
        {"inside the first step", {0.5f, -0.5f, 1.0f, 0.0f}, 0.0f, 0, 256, true},
        {"inside the second step", {0.5f, -0.5f, 1.0f, 0.0f}, 0.0f, 12100, 256, true},
        {"across a step change", {0.5f, -0.5f, 1.0f, 0.0f}, 0.0f, 11900, 256, false},
        {"across equal steps", {0.5f, 0.5f, 1.0f, 0.0f}, 0.0f, 11900, 256, true},
        {"in a glide", {0.5f, -0.5f, 1.0f, 0.0f}, 0.5f, 11000, 256, false},
        {"before the glide", {0.5f, -0.5f, 1.0f, 0.0f}, 0.5f, 100, 256, true},
        {"a single sample", {0.5f, -0.5f, 1.0f, 0.0f}, 0.5f, 11000, 1, true},
    };
    for (const Case& c : cases) {
        setSteps(c.values);
        for (std::size_t k = 0; k < c.values.size(); ++k) xlfo->steps[k]->glide = c.glide;
        xlfo->reset();
        if (c.skip > 0) run(c.skip);
        env.advanceFrame();
        const wave::BasicBlock<float>* b = xlfo->pull(c.block);
        bool allEqual = true;
        for (std::int32_t i = 1; i < c.block; ++i) allEqual = allEqual && b->data[i] == b->data[0];
        EXPECT_EQ(allEqual, c.constant) << c.name << ": the case does not show what it names";
        EXPECT_EQ(b->isConstant(), c.constant) << c.name;
    }

}

// Rate, glide and phase offset as constant blocks and as per-sample blocks of the same values
// give the same samples, bit for bit, also when the phase offset jumps between chunks.
TEST_F(XLFOFixture, ConstantAndPerSampleInputsRenderTheSameSamples) {
    graph_test::ValueSource rate(&env, 3.0f, true);
    graph_test::ValueSource glide(&env, 0.25f, true);
    graph_test::ValueSource phase(&env, 0.0f, true);
    xlfo->rate.setInput(&rate);
    xlfo->glide.setInput(&glide);
    xlfo->phaseOffset.setInput(&phase);
    setSteps({-1.0f, 0.3f, 0.8f, -0.2f, 0.6f});
    xlfo->steps[1]->glideCurve = XLFO::GlideCurve::Sine;
    xlfo->steps[2]->glideCurve = XLFO::GlideCurve::Sqrt;
    xlfo->steps[3]->glideCurve = XLFO::GlideCurve::Sqr;
    std::vector<float> forms[2];
    for (bool perSample : {false, true}) {
        rate.constant = glide.constant = phase.constant = !perSample;
        phase.value = 0.0f;
        xlfo->reset();
        forms[perSample ? 1 : 0] = graph_test::render(env, *xlfo, 40000, 200, [&](std::int32_t done, std::int32_t) {
            // Jumps of the offset between chunks, forwards and back.
            if (done % 6000 == 0) phase.value = done % 12000 == 0 ? 0.1f : -0.35f;
        });
    }
    for (std::size_t i = 0; i < forms[0].size(); ++i) ASSERT_EQ(forms[0][i], forms[1][i]) << "sample " << i;
}

TEST_F(XLFOFixture, DisplayValueScalesTheOutputIntoTheStepRange) {
    struct Case {
        std::vector<float> values;
        float expectedAtStart; // the display at the first sample (step 0's value)
    };
    const std::vector<Case> cases = {
        {{-0.5f, 1.0f}, 0.0f},    // (h - lo) / (hi - lo) x max(-lo, hi): 0 at the minimum
        {{1.0f, -0.5f}, 1.0f},    // at the maximum
        {{0.2f, 0.6f}, 0.2f},     // one-sided: the magnitude
        {{-0.3f, -0.8f}, 0.3f},
        {{0.0f, -1.0f, 0.5f}, 2.0f / 3.0f},
    };
    for (const Case& c : cases) {
        setSteps(c.values);
        xlfo->reset();
        run(64);
        EXPECT_NEAR(xlfo->displayValue(), c.expectedAtStart, 1e-6f) << c.values.size();
    }
    // Too fast to follow: the middle of the range.
    setSteps({-0.5f, 1.0f});
    xlfo->rate.setTarget(20.0f, 0.0f);
    xlfo->stepCount = 16;
    for (std::size_t k = 2; k < 16; ++k) xlfo->steps[k]->value = 0.0f;
    run(64);
    EXPECT_NEAR(xlfo->displayValue(), 0.5f, 1e-6f); // mid-range 0.25 scaled into -0.5..1
}

} // namespace
