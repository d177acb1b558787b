#include "dsp/DelayLine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

namespace delay_line_test {

// Produces a block of one value that is not flagged constant, so delay lines take their
// per-sample paths.
class VaryingValue : public wave::Source {
public:
    VaryingValue(wave::Environment* env, float v) : wave::Source(env), value(v) {}
    void process(wave::BasicBlock<float>* block, std::int32_t n, std::int32_t) override {
        std::fill(block->data, block->data + n, value);
        block->setConstant(false);
    }
    float value;
};

// A delay filter with a fixed whole-sample delay, to look at the write modes on their own.
class FixedDelay : public wave::DelayFilterBase {
public:
    FixedDelay(wave::Environment* env, std::int32_t writeModeValue, std::int32_t d)
        : wave::DelayFilterBase(env, 2000), delaySamples(d) {
        writeMode = writeModeValue;
        setProcessingMode(0);
    }
    void readOutput(float* out, std::int32_t n) override { delay.read(delaySamples, out, n); }
    std::int32_t delaySamples;
};

// x[t] = t + 1: every sample tells where it came from (exact in float up to 2^24).
std::vector<float> ramp(size_t length) {
    std::vector<float> s(length);
    for (size_t i = 0; i < length; ++i) s[i] = static_cast<float>(i + 1);
    return s;
}

struct Graph {
    explicit Graph(float rate = 48000.0f, std::int32_t maxBlock = 256)
        : environment(maxBlock), input(&environment) {
        environment.setSampleRate(rate);
    }

    // Runs `signal` through `producer` chunk by chunk as the processor does: advance the frame,
    // pull, then the post-pull phase (which writes deferred inputs).
    std::vector<float> run(wave::Producer& producer, const std::vector<float>& signal, std::int32_t chunk) {
        std::vector<float> out(signal.size());
        for (size_t done = 0; done < signal.size(); done += chunk) {
            const auto n = static_cast<std::int32_t>(std::min<size_t>(chunk, signal.size() - done));
            input.setHostSamples(signal.data() + done, n);
            environment.advanceFrame();
            const wave::BasicBlock<float>* block = producer.pull(n);
            std::copy(block->data, block->data + n, out.begin() + done);
            environment.process(n, 0);
        }
        return out;
    }

    wave::Environment environment;
    wave::Input input;
};

// The value the ramp had `d` samples before sample i (0 before the start).
float delayedRamp(size_t i, double d) {
    const double v = static_cast<double>(i) + 1.0 - d;
    return v > 0.0 ? static_cast<float>(v) : 0.0f;
}

// ---------------------------------------------------------------------------------------------

TEST(DelayRing, SizeIsPowerOfTwoCoveringMaxDelayPlusOneBlock) {
    struct Case {
        std::int32_t maxBlock;
        std::int32_t maxDelay;
        std::int32_t ring;
    };
    const Case cases[] = {{256, 4800, 8192}, {256, 3840, 4096}, {256, 3841, 8192},
                          {256, 0, 256},     {1, 0, 1},         {64, 100, 256}};
    for (const Case& c : cases) {
        wave::Environment environment(c.maxBlock);
        wave::Delay delay(&environment, c.maxDelay);
        EXPECT_EQ(delay.ringSize(), c.ring) << c.maxDelay << " + " << c.maxBlock;
        EXPECT_EQ(delay.mask, c.ring - 1);
    }
}

// The in-place read hands out the ring's samples wherever they lie in one run and were all
// written, and nothing elsewhere: against the copying read at every write position of a ring
// that fills up, wraps and is emptied, for delays from 0 to the maximum and lengths from 1 to a
// block.
TEST(DelayRing, InPlaceReadIsTheCopyWhereverItIsOffered) {
    wave::Environment environment(64);
    wave::Delay delay(&environment, 100); // ring of 256
    std::vector<float> copy(64);
    std::int32_t offered = 0, refused = 0;
    float next = 1.0f;
    for (int step = 0; step < 40; ++step) {
        // Emptied half way: the old samples still sit in the ring but must not be handed out.
        if (step == 20) delay.clear();
        std::vector<float> chunk(static_cast<size_t>(1 + (step * 7) % 64));
        for (float& v : chunk) v = next++;
        delay.write(chunk.data(), static_cast<std::int32_t>(chunk.size()));
        for (std::int32_t d : {0, 1, 37, 99, 100}) {
            for (std::int32_t n : {1, 5, 64}) {
                delay.read(d, copy.data(), n);
                const float* inPlace = delay.readInPlace(d, n);
                if (inPlace == nullptr) {
                    ++refused;
                    continue;
                }
                ++offered;
                for (std::int32_t i = 0; i < n; ++i)
                    ASSERT_EQ(inPlace[i], copy[static_cast<size_t>(i)]) << "step " << step << " delay " << d << " n " << n << " i " << i;
            }
        }
    }
    // Most reads are offered; the ones that wrap or reach before the first write are not.
    EXPECT_GT(offered, 400);
    EXPECT_GT(refused, 20);
}

TEST(DelayLine, RingFollowsMaxDelayTimeAndSampleRate) {
    Graph g(48000.0f);
    DelayLine line(&g.environment);
    EXPECT_EQ(line.delay.maxDelay, 4800); // 100 ms
    EXPECT_EQ(line.delay.ringSize(), 8192);
    g.environment.setSampleRate(96000.0f); // resets stateful producers
    EXPECT_EQ(line.delay.maxDelay, 9600);
    EXPECT_EQ(line.delay.ringSize(), 16384);
    line.setMaxDelayTime(10.0f);
    EXPECT_EQ(line.delay.ringSize(), 2048); // 960 + 256
    EXPECT_EQ(line.delayTime.parameter().maximum, 10.0f);
    line.delayInterpretation = DelayLine::Samples;
    EXPECT_EQ(line.delayTime.parameter().maximum, 960.0f);
}

TEST(DelayWriteModes, WriteBeforeReadAllowsZeroDelay) {
    Graph g;
    FixedDelay line(&g.environment, 0, 0);
    line.input = &g.input;
    const std::vector<float> in = ramp(1000);
    EXPECT_EQ(g.run(line, in, 100), in);

    FixedDelay later(&g.environment, 0, 37);
    later.input = &g.input;
    const std::vector<float> out = g.run(later, in, 64);
    for (size_t i = 0; i < in.size(); ++i) ASSERT_EQ(out[i], delayedRamp(i, 37)) << i;
}

TEST(DelayWriteModes, DeferredWriteIsExactWhileDelayCoversTheChunk) {
    const std::vector<float> in = ramp(6000);
    for (std::int32_t d : {64, 65, 100, 1000}) {
        Graph g;
        FixedDelay line(&g.environment, 1, d);
        line.input = &g.input;
        const std::vector<float> out = g.run(line, in, 64);
        for (size_t i = 0; i < in.size(); ++i)
            ASSERT_EQ(out[i], delayedRamp(i, d)) << "delay " << d << " at " << i;
    }
}

TEST(DelayWriteModes, DeferredWriteWithDelayBelowChunkReadsUnwrittenSamples) {
    // The failure the chunk limit prevents: with a delay of 10 and chunks of 64, the last 54
    // samples of each chunk would be this chunk's own input, which is written only after the pull.
    Graph g;
    FixedDelay line(&g.environment, 1, 10);
    line.input = &g.input;
    const std::vector<float> in = ramp(2048 + 3 * 64);
    const std::vector<float> out = g.run(line, in, 64);
    const std::int32_t ring = line.delay.ringSize(); // 2048 + 256 -> 4096
    ASSERT_EQ(ring, 4096);
    // Before the ring is full the unwritten positions read 0 (the one past the newest sample)
    // or 0 from the cleared ring.
    for (size_t chunkStart = 128; chunkStart < 1024; chunkStart += 64) {
        for (size_t i = chunkStart; i < chunkStart + 10; ++i) ASSERT_EQ(out[i], delayedRamp(i, 10)) << i;
        for (size_t i = chunkStart + 10; i < chunkStart + 64; ++i) ASSERT_EQ(out[i], 0.0f) << i;
    }
    // Once it has wrapped they read what was written one ring length before the sample meant.
    std::vector<float> longer = ramp(ring + 3 * 64);
    Graph g2;
    FixedDelay wrapped(&g2.environment, 1, 10);
    wrapped.input = &g2.input;
    const std::vector<float> late = g2.run(wrapped, longer, 64);
    const size_t chunkStart = ring + 64;
    for (size_t i = chunkStart + 10; i < chunkStart + 64; ++i) {
        EXPECT_EQ(late[i], delayedRamp(i, ring + 10)) << i;
        EXPECT_NE(late[i], delayedRamp(i, 10));
    }
}

// ---------------------------------------------------------------------------------------------

TEST(DelayLine, ConstantDelayOutputsZerosThenTheInput) {
    Graph g;
    DelayLine line(&g.environment);
    line.input = &g.input;
    line.delayInterpretation = DelayLine::Samples;
    line.delayTime.setTarget(1000.0f, 0.0f);
    const std::vector<float> in = ramp(3000);
    const std::vector<float> out = g.run(line, in, 256);
    for (size_t i = 0; i < in.size(); ++i) ASSERT_EQ(out[i], delayedRamp(i, 1000)) << i;
    EXPECT_EQ(line.delayBlock.data[0], 1000.0f);
}

TEST(DelayLine, MillisecondsAreTruncatedToWholeSamples) {
    Graph g;
    DelayLine line(&g.environment);
    line.input = &g.input;
    line.delayTime.setTarget(10.01f, 0.0f); // 480.48 samples -> 480
    const std::vector<float> out = g.run(line, ramp(1500), 128);
    for (size_t i = 0; i < out.size(); ++i) ASSERT_EQ(out[i], delayedRamp(i, 480)) << i;
    line.delayTime.setTarget(500.0f, 0.0f); // clamped to the 100 ms maximum
    EXPECT_EQ(line.delayTime.parameter().getTarget(), 100.0f);
}

TEST(DelayLine, LinearReadOfFractionalDelay) {
    Graph g;
    DelayLine line(&g.environment);
    VaryingValue delayValue(&g.environment, 300.25f);
    line.input = &g.input;
    line.delayTimeProducer = &delayValue;
    line.delayInterpretation = DelayLine::Samples;
    line.smoothing = false;
    // A ramp is reproduced exactly by linear interpolation.
    const std::vector<float> out = g.run(line, ramp(2000), 256);
    for (size_t i = 302; i < out.size(); ++i) ASSERT_FLOAT_EQ(out[i], delayedRamp(i, 300.25)) << i;
    // Before the first written sample: 0, then frac x the first sample.
    for (size_t i = 0; i < 300; ++i) ASSERT_EQ(out[i], 0.0f) << i;
    EXPECT_FLOAT_EQ(out[300], 0.75f * 1.0f);
}

TEST(DelayLine, AllpassReadDelaysALowSineByTheFractionalDelay) {
    Graph g;
    DelayLine line(&g.environment);
    VaryingValue delayValue(&g.environment, 300.4f);
    line.input = &g.input;
    line.delayTimeProducer = &delayValue;
    line.delayInterpretation = DelayLine::Samples;
    line.smoothing = false;
    line.readType = DelayLine::Allpass;
    const double w = 2 * std::numbers::pi * 200.0 / 48000.0;
    std::vector<float> in(3000);
    for (size_t i = 0; i < in.size(); ++i) in[i] = static_cast<float>(std::sin(w * i));
    const std::vector<float> out = g.run(line, in, 256);
    // Phase delay of the allpass at 200 Hz is within a thousandth of a sample of 0.4 + whole.
    for (size_t i = 400; i < out.size(); ++i) ASSERT_NEAR(out[i], std::sin(w * (i - 300.4)), 2e-4) << i;
}

TEST(DelayRing, AllpassDelaysAtOrBelowGoldenFractionActAsZero) {
    wave::Environment environment(64);
    wave::Delay delay(&environment, 100);
    std::vector<float> in(64), out(64), delays(64, 0.5f);
    for (int i = 0; i < 64; ++i) in[i] = static_cast<float>(i * i % 17);
    delay.write(in.data(), 64);
    delay.readBase = delay.ringSize();
    float state = 123.0f; // irrelevant: eta is 0
    delay.readWithKernel(delays.data(), out.data(), &state, 64);
    EXPECT_EQ(out, in);
    EXPECT_EQ(state, in[63]);
    // A whole-sample delay of 1 reads the previous sample; the first reads the 0 before the data.
    std::fill(delays.begin(), delays.end(), 1.0f);
    delay.readWithKernel(delays.data(), out.data(), &state, 64);
    EXPECT_EQ(out[0], 0.0f);
    for (int i = 1; i < 64; ++i) EXPECT_EQ(out[i], in[i - 1]);
}

TEST(DelayLine, CrossfadeOnChangeFinishesAFadeBeforeTakingTheNextChange) {
    Graph g;
    DelayLine line(&g.environment);
    line.input = &g.input;
    line.delayInterpretation = DelayLine::Samples;
    line.readType = DelayLine::CrossfadeOnChange;
    line.delayTime.setTarget(1000.0f, 0.0f);
    const std::vector<float> in = ramp(48000);
    std::vector<float> out(in.size());
    // Run chunk by chunk; change the delay to 2000 at 0.1 s and to 3000 at 0.15 s.
    for (size_t done = 0; done < in.size(); done += 256) {
        if (done == 4864) line.delayTime.setTarget(2000.0f, 0.0f);
        if (done == 7168) line.delayTime.setTarget(3000.0f, 0.0f);
        const auto n = static_cast<std::int32_t>(std::min<size_t>(256, in.size() - done));
        g.input.setHostSamples(in.data() + done, n);
        g.environment.advanceFrame();
        const wave::BasicBlock<float>* b = line.pull(n);
        std::copy(b->data, b->data + n, out.begin() + done);
        g.environment.process(n, 0);
    }
    // Effective delay t + 1 - out: 1000 until the change, then a 9600-sample linear fade to 2000
    // (the change to 3000 waits), then the fade to 3000 from the next chunk on.
    auto effective = [&](size_t i) { return static_cast<double>(i) + 1.0 - out[i]; };
    EXPECT_NEAR(effective(4863), 1000.0, 1e-3);
    EXPECT_NEAR(effective(4864 + 4800), 1500.0, 0.2);
    EXPECT_NEAR(effective(7168 + 100), 1000.0 + 1000.0 * (7168 + 100 - 4864) / 9600.0, 0.2);
    EXPECT_NEAR(effective(4864 + 9600), 2000.0, 1e-3); // fade over; 3000 not yet taken
    const size_t secondStart = 14592;                  // the chunk after the fade ended
    EXPECT_NEAR(effective(secondStart - 1), 2000.0, 1e-3);
    EXPECT_NEAR(effective(secondStart + 4800), 2500.0, 0.2);
    EXPECT_NEAR(effective(secondStart + 9600 + 10), 3000.0, 1e-3);
}

TEST(DelayLine, SteppedCrossfadeMovesBetweenWholeSampleVoices) {
    Graph g;
    DelayLine line(&g.environment);
    VaryingValue delayValue(&g.environment, 500.0f);
    line.input = &g.input;
    line.delayTimeProducer = &delayValue;
    line.delayInterpretation = DelayLine::Samples;
    line.smoothing = false;
    line.readType = DelayLine::SteppedCrossfade;
    const std::vector<float> in = ramp(30000);
    std::vector<float> out(in.size());
    for (size_t done = 0; done < in.size(); done += 256) {
        if (done == 10240) delayValue.value = 1500.0f;
        const auto n = static_cast<std::int32_t>(std::min<size_t>(256, in.size() - done));
        g.input.setHostSamples(in.data() + done, n);
        g.environment.advanceFrame();
        const wave::BasicBlock<float>* b = line.pull(n);
        std::copy(b->data, b->data + n, out.begin() + done);
        g.environment.process(n, 0);
    }
    const int fade = 4080; // 85 ms at 48 kHz
    for (size_t i = 600; i < 10240; ++i) ASSERT_NEAR(out[i], delayedRamp(i, 500), 1e-2) << i;
    // The new delay is taken by the next fade, which completes within two fade lengths; in
    // between the output is a mix of the two voices.
    for (size_t i = 10240; i < 10240 + 2 * fade; ++i) {
        const double effective = static_cast<double>(i) + 1.0 - out[i];
        ASSERT_GE(effective, 500.0 - 0.05);
        ASSERT_LE(effective, 1500.0 + 0.05);
    }
    for (size_t i = 10240 + 2 * fade; i < out.size(); ++i)
        ASSERT_NEAR(out[i], delayedRamp(i, 1500), 1e-2) << i;
    // Fades start every 4080 samples from the first read, so the one from 12240 on hands the
    // 500-sample voice over to the 1500-sample one. The playing voice's gain follows
    // 10^(1.8 (b - 1)), then b × 0.23988324 below b = 0.1, with b = 1 - count / length.
    const size_t start = 3 * fade;
    for (int count = 0; count < fade; ++count) {
        const size_t i = start + static_cast<size_t>(count);
        const double playing = delayedRamp(i, 500), other = delayedRamp(i, 1500);
        const double gain = (out[i] - other) / (playing - other);
        const float b = 1.0f - static_cast<float>(count) * (1.0f / fade);
        const double expected = b > 0.1f ? std::pow(10.0, 1.8 * (b - 1.0)) : b * 0.23988324;
        ASSERT_NEAR(gain, expected, 1e-5) << count;
    }
}

TEST(DelayLine, SmoothedDelayGlidesToANewTime) {
    Graph g;
    DelayLine line(&g.environment);
    line.input = &g.input;
    line.delayInterpretation = DelayLine::Samples;
    line.delayTime.setTarget(1000.0f, 0.0f);
    const std::vector<float> in = ramp(48000);
    std::vector<float> out(in.size());
    for (size_t done = 0; done < in.size(); done += 256) {
        if (done == 2048) line.delayTime.assign(2000.0f, nullptr); // automatic ramp
        const auto n = static_cast<std::int32_t>(std::min<size_t>(256, in.size() - done));
        g.input.setHostSamples(in.data() + done, n);
        g.environment.advanceFrame();
        const wave::BasicBlock<float>* b = line.pull(n);
        std::copy(b->data, b->data + n, out.begin() + done);
        g.environment.process(n, 0);
    }
    // No jump: the effective delay rises by well under a sample per sample (the 5 Hz smoother),
    // monotonically, and settles on the new time.
    double previous = 1000.0;
    for (size_t i = 2048; i < out.size(); ++i) {
        const double effective = static_cast<double>(i) + 1.0 - out[i];
        ASSERT_GE(effective, previous - 1e-3) << i;
        ASSERT_LE(effective - previous, 0.5) << i;
        previous = effective;
    }
    EXPECT_NEAR(previous, 2000.0, 0.01);
    EXPECT_GT(static_cast<double>(4000) + 1.0 - out[4000], 1000.5); // it did start moving early
}

TEST(DelayLine, ResetsAndJumpsClearTheRing) {
    const std::vector<float> in = ramp(1024);
    struct Case {
        const char* name;
        int action; // 0 environment reset, 1 jump mark, 2 gap in the position, 3 interpretation
    };
    for (const Case c :
         {Case{"reset", 0}, Case{"jump mark", 1}, Case{"position gap", 2}, Case{"interpretation", 3}}) {
        SCOPED_TRACE(c.name);
        Graph g;
        DelayLine line(&g.environment);
        line.input = &g.input;
        line.delayInterpretation = DelayLine::Samples;
        line.delayTime.setTarget(300.0f, 0.0f);
        g.run(line, in, 256);
        switch (c.action) {
        case 0:
            g.environment.reset(0);
            break;
        case 1:
            g.environment.reset(2);
            break;
        case 2:
            g.environment.process(256, 1);
            break;
        default:
            line.delayInterpretation = DelayLine::Milliseconds;
            line.delayTime.setTarget(6.25f, 0.0f); // 300 samples again
            break;
        }
        const std::vector<float> out = g.run(line, in, 256);
        for (size_t i = 0; i < in.size(); ++i) ASSERT_EQ(out[i], delayedRamp(i, 300)) << i;
    }
}

TEST(DelayLine, UnpulledLineKeepsWritingInThePostPullRun) {
    Graph g;
    DelayLine line(&g.environment);
    line.input = &g.input;
    line.delayInterpretation = DelayLine::Samples;
    line.delayTime.setTarget(256.0f, 0.0f);
    const std::vector<float> in = ramp(512);
    // Frame 1: pulled. Frame 2: nobody pulls; the environment's front run writes the input
    // and computes the output once.
    g.input.setHostSamples(in.data(), 256);
    g.environment.advanceFrame();
    line.pull(256);
    g.environment.process(256, 0);
    g.input.setHostSamples(in.data() + 256, 256);
    g.environment.advanceFrame();
    g.environment.process(256, 0);
    EXPECT_EQ(line.delay.validCount, 512);
    for (int i = 0; i < 256; ++i) ASSERT_EQ(line.output->data[i], delayedRamp(256 + i, 256)) << i;
}

} // namespace delay_line_test
