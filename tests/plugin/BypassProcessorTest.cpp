#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "ProcessorTestSupport.h"

using namespace testproc;

namespace {

// A processor at 1000 Hz (50 ms = 50 samples) with its bypass switch registered.
struct BypassFixture {
    explicit BypassFixture(std::int32_t delay = 0, int kindValue = 6) : p(1, delay, kindValue) {
        p.getEnvironment()->setSampleRate(1000.0f);
        p.enableBypassParameter();
        p.maxChunk = 32;
    }
    // Runs `frames` samples of `input` (per sample index n from `start`) through the processor in
    // host blocks of `block`, returning channel 0's output; silence flags are not used.
    template <class F>
    std::vector<float> run(std::int32_t frames, std::int32_t block, F input, std::int64_t& start) {
        std::vector<float> out;
        HostBuffers host(2, block);
        for (std::int32_t done = 0; done < frames; done += block) {
            for (std::int32_t i = 0; i < block; ++i) {
                host.in[0][static_cast<std::size_t>(i)] = input(start + i);
                host.in[1][static_cast<std::size_t>(i)] = input(start + i);
            }
            host.run(p, block);
            out.insert(out.end(), host.out[0].begin(), host.out[0].end());
            start += block;
        }
        return out;
    }
    TestProcessor p;
};

float ones(std::int64_t) {
    return 1.0f;
}

// A signal that never repeats within the test, so any misalignment shows.
float probeSignal(std::int64_t n) {
    return std::sin(static_cast<float>(n) * 0.37f) * 0.5f + static_cast<float>(n % 7) * 0.01f;
}

// Host blocks with explicit silence flags.
struct SilenceRun {
    explicit SilenceRun(TestProcessor& processor, std::int32_t frames = 32) : p(processor), host(2, frames) {}
    // Answers the silence flags after the block.
    std::int32_t block(float value) {
        for (auto& v : host.in) std::fill(v.begin(), v.end(), value);
        std::int32_t flags = value == 0.0f ? 1 : 0;
        host.run(p, static_cast<std::int32_t>(host.in[0].size()), &flags);
        return flags;
    }
    TestProcessor& p;
    HostBuffers host;
};

} // namespace

TEST(BypassProcessorTest, BypassFadesLinearlyOver50msThenSkipsTheGraph) {
    BypassFixture f;
    f.p.gainParameter.setValue(0.0f, 1); // processed output silent: output = ramp x input
    std::int64_t n = 0;
    f.run(32, 32, ones, n);
    f.p.bypassSwitch.setValue(1.0f, 1);
    const std::vector<float> out = f.run(96, 32, ones, n);
    for (int i = 0; i < 50; ++i) EXPECT_NEAR(out[static_cast<std::size_t>(i)], i / 50.0f, 1e-5f) << i;
    for (int i = 50; i < 96; ++i) EXPECT_FLOAT_EQ(out[static_cast<std::size_t>(i)], 1.0f) << i;
    EXPECT_TRUE(f.p.getBypassProcessor()->isBypassed());

    const int runs = f.p.graphRuns;
    f.run(64, 32, ones, n);
    EXPECT_EQ(f.p.graphRuns, runs);                          // fully bypassed: graph not pulled
    EXPECT_EQ(f.p.getEnvironment()->getSamplePosition(), n); // but the position still advances

    // Back without latency: the fade starts at once.
    f.p.bypassSwitch.setValue(0.0f, 1);
    const std::vector<float> back = f.run(64, 32, ones, n);
    for (int i = 0; i < 50; ++i) EXPECT_NEAR(back[static_cast<std::size_t>(i)], 1.0f - i / 50.0f, 1e-5f) << i;
    EXPECT_FLOAT_EQ(back[60], 0.0f);
}

TEST(BypassProcessorTest, DryAndProcessedPathsLineUpForAProcessorWithLatency) {
    const std::int32_t latency = 37;
    BypassFixture f(latency);
    std::int64_t n = 0;
    std::vector<float> out;
    auto append = [&](std::int32_t frames) {
        std::vector<float> part = f.run(frames, 32, probeSignal, n);
        out.insert(out.end(), part.begin(), part.end());
    };
    append(128);
    f.p.bypassSwitch.setValue(1.0f, 1);
    append(160); // fade to dry
    f.p.bypassSwitch.setValue(0.0f, 1);
    append(224); // wait for the graph, then fade back
    f.p.bypassSwitch.setValue(1.0f, 1);
    append(32); // toggled again mid-way
    f.p.bypassSwitch.setValue(0.0f, 1);
    append(256);
    ASSERT_EQ(out.size(), 800u);
    for (std::size_t i = latency; i < out.size(); ++i)
        ASSERT_EQ(out[i], probeSignal(static_cast<std::int64_t>(i) - latency)) << "sample " << i;
    for (std::size_t i = 0; i < static_cast<std::size_t>(latency); ++i) ASSERT_EQ(out[i], 0.0f);
}

TEST(BypassProcessorTest, LeavingBypassWithLatencyKeepsDryUntilTheGraphIsValid) {
    BypassFixture f(64);
    f.p.gainParameter.setValue(0.0f, 1); // processed silent, dry = input delayed by 64
    std::int64_t n = 0;
    f.p.bypassSwitch.setValue(1.0f, 1);
    f.run(256, 32, ones, n);
    ASSERT_TRUE(f.p.getBypassProcessor()->isBypassed());
    f.p.bypassSwitch.setValue(0.0f, 1);
    const std::vector<float> out = f.run(192, 32, ones, n);
    EXPECT_TRUE(f.p.getBypassProcessor()->isWaiting() == false);
    for (int i = 0; i < 64; ++i) EXPECT_FLOAT_EQ(out[static_cast<std::size_t>(i)], 1.0f) << i; // dry only
    for (int i = 0; i < 50; ++i)
        EXPECT_NEAR(out[static_cast<std::size_t>(64 + i)], 1.0f - i / 50.0f, 1e-5f) << i;
    EXPECT_FLOAT_EQ(out[150], 0.0f);
}

TEST(BypassProcessorTest, ResetCompletesAPendingReturnAtOnce) {
    BypassFixture f(64);
    f.p.gainParameter.setValue(0.0f, 1);
    std::int64_t n = 0;
    f.p.bypassSwitch.setValue(1.0f, 1);
    f.run(128, 32, ones, n);
    f.p.bypassSwitch.setValue(0.0f, 1);
    f.run(32, 32, ones, n);
    ASSERT_TRUE(f.p.getBypassProcessor()->isWaiting());
    f.p.reset();
    const std::vector<float> out = f.run(32, 32, ones, n);
    EXPECT_FALSE(f.p.getBypassProcessor()->isWaiting());
    EXPECT_FLOAT_EQ(out[0], 0.0f); // processed at once
}

TEST(BypassProcessorTest, FiniteTailRunsTheGraphThenPassesSilenceThrough) {
    BypassFixture f;
    f.p.tail = 100;
    SilenceRun run(f.p);
    run.block(0.5f); // sound: tail counter undetermined again
    const int before = f.p.graphRuns;
    std::vector<std::int32_t> flags;
    for (int i = 0; i < 4; ++i) flags.push_back(run.block(0.0f));
    EXPECT_EQ(f.p.graphRuns, before + 4); // 100 samples of tail = four chunks of 32
    EXPECT_EQ(flags, (std::vector<std::int32_t>{1, 1, 1, 1}));
    EXPECT_EQ(run.block(0.0f), 3); // tail over: skipped, silence reported
    EXPECT_EQ(f.p.graphRuns, before + 4);
    EXPECT_EQ(run.host.out[0][5], 0.0f);

    // Not settled when the count runs out: the graph keeps running until it is.
    run.block(0.5f);
    f.p.settle->settled = false;
    for (int i = 0; i < 6; ++i) run.block(0.0f);
    EXPECT_EQ(f.p.graphRuns, before + 4 + 1 + 6);
    f.p.settle->settled = true;
    run.block(0.0f);
    EXPECT_EQ(run.block(0.0f), 3);
    EXPECT_EQ(f.p.graphRuns, before + 4 + 1 + 6 + 1);
}

TEST(BypassProcessorTest, UndeterminedTailStopsOnceSettledAndSilent) {
    BypassFixture f;
    f.p.tail = -1;
    SilenceRun run(f.p);
    run.block(0.5f);
    f.p.settle->settled = false;
    const int before = f.p.graphRuns;
    EXPECT_EQ(run.block(0.0f), 1);
    EXPECT_EQ(run.block(0.0f), 1);
    f.p.settle->settled = true;
    EXPECT_EQ(run.block(0.0f), 3); // this chunk still ran and was silent
    EXPECT_EQ(f.p.graphRuns, before + 3);
    EXPECT_EQ(run.block(0.0f), 3);
    EXPECT_EQ(f.p.graphRuns, before + 3);
    EXPECT_EQ(run.block(0.25f), 0); // sound again: the graph runs
    EXPECT_EQ(f.p.graphRuns, before + 4);
    EXPECT_FLOAT_EQ(run.host.out[0][0], 0.25f);
}

TEST(BypassProcessorTest, InfiniteTailNeverStopsTheGraph) {
    BypassFixture f;
    f.p.tail = -2;
    SilenceRun run(f.p);
    run.block(0.5f);
    const int before = f.p.graphRuns;
    for (int i = 0; i < 5; ++i) EXPECT_EQ(run.block(0.0f), 1);
    EXPECT_EQ(f.p.graphRuns, before + 5);
}

TEST(BypassProcessorTest, FullyBypassedWithLatencyReportsTheDelayedSignal) {
    BypassFixture f(10);
    f.p.bypassSwitch.setValue(1.0f, 1);
    SilenceRun run(f.p);
    for (int i = 0; i < 4; ++i) run.block(0.0f); // the fade
    ASSERT_TRUE(f.p.getBypassProcessor()->isBypassed());
    run.block(0.5f);
    EXPECT_EQ(run.block(0.0f), 1); // the last 10 input samples are still on their way
    EXPECT_FLOAT_EQ(run.host.out[0][9], 0.5f);
    EXPECT_FLOAT_EQ(run.host.out[0][10], 0.0f);
    EXPECT_EQ(run.block(0.0f), 3);
}

TEST(BypassProcessorTest, KindOneBypassesToSilence) {
    BypassFixture f(0, 1);
    f.p.bypassSwitch.setValue(1.0f, 1);
    std::int64_t n = 0;
    const std::vector<float> out = f.run(128, 32, ones, n);
    EXPECT_FLOAT_EQ(out[100], 0.0f);
}

TEST(BypassProcessorTest, LatencyChangesRebuildTheDryDelayAtAChunkBoundary) {
    BypassFixture f(0);
    auto* stage = f.p.getBypassProcessor();
    EXPECT_FALSE(stage->hasDelayLines()); // no latency, no delay
    f.p.setLatency(300);
    std::int64_t n = 0;
    f.run(32, 32, ones, n);
    EXPECT_TRUE(stage->hasDelayLines());
    EXPECT_EQ(stage->getDelayLatency(), 300);
    f.p.setLatency(0);
    f.run(32, 32, ones, n);
    EXPECT_FALSE(stage->hasDelayLines());
}

TEST(BypassProcessorTest, ChannelCountsBeyondTheFixedArraysAreCut) {
    BypassFixture f;
    const int count = 20;
    std::vector<std::vector<float>> in(count, std::vector<float>(32, 0.5f));
    std::vector<std::vector<float>> out(count, std::vector<float>(32, 9.0f));
    std::vector<const float*> inPointers;
    std::vector<float*> outPointers;
    for (int c = 0; c < count; ++c) {
        inPointers.push_back(in[static_cast<std::size_t>(c)].data());
        outPointers.push_back(out[static_cast<std::size_t>(c)].data());
    }
    std::int32_t flags = 0;
    f.p.getBypassProcessor()->process(inPointers.data(), outPointers.data(), count, 0, 32, &flags);
    EXPECT_FLOAT_EQ(out[0][0], 0.0f);  // the graph's output (its inputs were not set)
    EXPECT_FLOAT_EQ(out[15][0], 0.0f); // beyond the graph's channels: the zero block
    EXPECT_FLOAT_EQ(out[16][0], 9.0f); // beyond the arrays: untouched
}
