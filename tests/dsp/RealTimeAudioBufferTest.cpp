/*
 * Exercises the capture buffer that records the audio graph's inputs into fixed-length blocks held
 * in a pool of groups, which a reader sees between `lock()` and `unlock()`. A test source writes
 * its absolute sample position into each sample, so every captured block reveals where it came
 * from and any gap or reordering shows. The fixture builds the buffer after setting the sample
 * rate, then runs the graph in chunks with `advanceFrame()` before each `process()`. The tests
 * cover how the group count follows the sample rate, stopping versus overwriting when the pool is
 * full, nested locks, reset, disabling, pulls, and a reader on another thread.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

#include "dsp/RealTimeAudioBuffer.h"
#include "dsp/wave/Environment.h"

namespace {

// Emits the environment's sample position (and its negation with sign -1), so every
// captured sample says where it came from.
class PositionSource : public wave::Source {
public:
    PositionSource(wave::Environment* env, float s = 1.0f) : wave::Source(env), sign(s) {}
    // Each sample equals sign × (start + i), so a block's first value names its capture position
    // and the rest must count up by one.
    void process(wave::BasicBlock<float>* block, std::int32_t n, std::int32_t) override {
        const std::int64_t start = environment->getSamplePosition();
        for (std::int32_t i = 0; i < n; ++i) block->data[i] = sign * static_cast<float>(start + i);
        block->setConstant(false);
    }
    float sign;
};

// Block length in samples and the base group count passed to `setup`.
constexpr std::int32_t kLength = 64;
constexpr std::int32_t kGroups = 20;

class CaptureFixture : public ::testing::Test {
protected:
    // Only channel 0 of measurement 0 gets an input, so channel 1 must capture silence.
    void build(float rate = 48000.0f, std::int32_t channels = 2) {
        env.setSampleRate(rate);
        buffer = std::make_unique<RealTimeAudioBuffer>(&env);
        buffer->setup(channels, kLength, kGroups);
        measurement = buffer->getMeasurement(0);
        measurement->inputs[0] = &source;
    }
    // Runs the graph for `total` samples in chunks of at most `chunk`.
    void run(std::int64_t total, std::int32_t chunk = 48) {
        while (total > 0) {
            // The last chunk may be shorter than `chunk`, so the total run is exact.
            const auto n = static_cast<std::int32_t>(std::min<std::int64_t>(chunk, total));
            env.advanceFrame();
            env.process(n, 0);
            total -= n;
        }
    }
    // Start positions of the readable blocks, after checking each block is one contiguous run
    // on channel 0 and silence on channel 1.
    std::vector<float> readStarts() {
        std::vector<float> starts;
        for (std::int32_t b = 0; b < measurement->getBlockCount(); ++b) {
            const float* left = measurement->getBlock(b, 0);
            const float* right = measurement->getBlock(b, 1);
            for (std::int32_t i = 0; i < kLength; ++i) {
                // This check is exact because the positions stay far below 2^24, where floats
                // still count by ones.
                EXPECT_EQ(left[i], left[0] + static_cast<float>(i)) << "block " << b;
                EXPECT_EQ(right[i], 0.0f);
            }
            starts.push_back(left[0]);
        }
        return starts;
    }
    static std::vector<float> consecutive(float first, std::int32_t count) {
        std::vector<float> v;
        // Expected start positions: first, first+64, first+128, and so on.
        for (std::int32_t i = 0; i < count; ++i) v.push_back(first + static_cast<float>(i * kLength));
        return v;
    }

    wave::Environment env;
    PositionSource source{&env};
    std::unique_ptr<RealTimeAudioBuffer> buffer;
    RealTimeAudioBuffer::Measurement* measurement = nullptr;
};

TEST_F(CaptureFixture, GroupCountFollowsSampleRateAndAllGroupsFillBeforeOverflow) {
    const struct {
        float rate;
        std::int32_t groups;
    } cases[] = {{44100.0f, 20},  {48000.0f, 20},   {96000.0f, 20},   {144000.0f, 30},
                 {192000.0f, 40}, {768000.0f, 160}, {1536000.0f, 160}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rate);
        wave::Environment local;
        local.setSampleRate(c.rate);
        RealTimeAudioBuffer capture(&local);
        capture.setup(1, kLength, kGroups);
        EXPECT_EQ(capture.getGroupTotal(), c.groups);
        PositionSource counter(&local);
        capture.getMeasurement(0)->inputs[0] = &counter;
        // Feeds exactly groups × kLength samples in chunks of 64, enough to fill every group
        // without tipping into overflow. At 192 kHz that is 40 chunks.
        for (std::int32_t i = 0; i < c.groups * kLength / 64; ++i) {
            local.advanceFrame();
            local.process(64, 0);
        }
        EXPECT_FALSE(capture.hasOverflowed());
        capture.getMeasurement(0)->lock();
        EXPECT_EQ(capture.getMeasurement(0)->getBlockCount(), c.groups);
        capture.getMeasurement(0)->unlock();
    }
}

TEST_F(CaptureFixture, HigherRateAddsGroupsAndLowerRateKeepsThem) {
    build(48000.0f);
    EXPECT_EQ(buffer->getGroupTotal(), 20);
    env.setSampleRate(192000.0f);
    // Raising the rate grows the pool, and lowering it afterwards keeps the larger pool. The 40
    // groups then fill from position 0 in order.
    EXPECT_EQ(buffer->getGroupTotal(), 40);
    env.setSampleRate(44100.0f);
    EXPECT_EQ(buffer->getGroupTotal(), 40);
    run(40 * kLength);
    measurement->lock();
    EXPECT_EQ(readStarts(), consecutive(0.0f, 40));
    measurement->unlock();
}

TEST_F(CaptureFixture, ReaderSeesWholeGroupsInCaptureOrderWithSilentChannelWithoutInput) {
    build();
    run(5 * kLength + 10, 48); // chunks that straddle block ends; the partial group stays back
    measurement->lock();
    EXPECT_EQ(measurement->getBlockLength(), kLength);
    EXPECT_EQ(measurement->getChannelCount(), 2);
    EXPECT_EQ(readStarts(), consecutive(0.0f, 5));
    // An out-of-range block index or channel returns nullptr.
    EXPECT_EQ(measurement->getBlock(5, 0), nullptr);
    EXPECT_EQ(measurement->getBlock(-1, 0), nullptr);
    EXPECT_EQ(measurement->getBlock(0, 2), nullptr);
    measurement->unlock();

    // The 10 leftover samples plus 64 more complete the block at 320 = 5 · 64, and the unlock
    // before it has handed the first five back.
    run(kLength, 7);
    measurement->lock();
    EXPECT_EQ(readStarts(), consecutive(5.0f * kLength, 1));
    measurement->unlock();
}

TEST_F(CaptureFixture, StopWhenFullStopsUntilTheNextLockWhichDropsEverything) {
    build();
    // One sample past a full pool trips the overflow flag.
    run(kGroups * kLength + 1);
    EXPECT_TRUE(buffer->hasOverflowed());
    run(3 * kLength); // stopped: nothing of this is kept
    measurement->lock();
    // The next lock drops all 20 filled groups and clears the overflow.
    EXPECT_EQ(measurement->getBlockCount(), 0);
    EXPECT_FALSE(buffer->hasOverflowed());
    measurement->unlock();

    // Capture restarts at the current position, so blocks line up from there.
    const auto resumeAt = static_cast<float>(env.getSamplePosition());
    run(2 * kLength);
    measurement->lock();
    EXPECT_EQ(readStarts(), consecutive(resumeAt, 2));
    measurement->unlock();
}

TEST_F(CaptureFixture, WithoutStopWhenFullTheOldestUnreadGroupsAreOverwritten) {
    build();
    buffer->stopWhenFull = false;
    run((kGroups + 3) * kLength);
    EXPECT_FALSE(buffer->hasOverflowed());
    measurement->lock();
    // 23 groups are captured into 20, so the first three are overwritten and reading starts at 3 ·
    // 64 = 192.
    EXPECT_EQ(readStarts(), consecutive(3.0f * kLength, kGroups));
    measurement->unlock();
}

TEST_F(CaptureFixture, NestedLocksCollectOnceAndHandGroupsBackOnTheLastUnlock) {
    build();
    run(2 * kLength);
    measurement->lock();
    // Captured while locked, these 3 groups do not appear in the locked view.
    run(3 * kLength);
    measurement->lock();
    EXPECT_EQ(readStarts(), consecutive(0.0f, 2));
    measurement->unlock();
    EXPECT_EQ(readStarts(), consecutive(0.0f, 2));
    measurement->unlock();
    // The outer unlock returned the 2 groups. This third unlock has no matching lock.
    measurement->unlock(); // unbalanced: ignored
    measurement->lock();
    // The groups captured during the lock start at 2 · 64 = 128.
    EXPECT_EQ(readStarts(), consecutive(2.0f * kLength, 3));
    measurement->unlock();

    // Every group came back: the pool fills completely once more without a stop.
    run(kGroups * kLength);
    EXPECT_FALSE(buffer->hasOverflowed());
}

TEST_F(CaptureFixture, ResetReturnsFilledAndPartialGroups) {
    build();
    // Three full groups and 20 samples of a partial one, all of which reset must hand back.
    run(3 * kLength + 20);
    buffer->reset();
    const auto start = static_cast<float>(env.getSamplePosition());
    run(kGroups * kLength);
    EXPECT_FALSE(buffer->hasOverflowed());
    measurement->lock();
    EXPECT_EQ(readStarts(), consecutive(start, kGroups));
    measurement->unlock();
}

TEST_F(CaptureFixture, DisabledMeasurementStopsCapture) {
    build();
    // Disabling discards the partial group's 10 samples along with everything after the switch.
    run(kLength + 10); // a full group and a partial one
    measurement->enabled = false;
    run(4 * kLength);
    measurement->lock();
    EXPECT_EQ(readStarts(), consecutive(0.0f, 1)); // nothing after the switch
    measurement->unlock();

    measurement->enabled = true;
    // After re-enabling, capture restarts at the current position rather than resuming the old
    // partial block.
    const auto start = static_cast<float>(env.getSamplePosition());
    run(kLength);
    measurement->lock();
    EXPECT_EQ(readStarts(), consecutive(start, 1));
    measurement->unlock();
}

TEST_F(CaptureFixture, PullByAConsumerDoesNotCaptureTwice) {
    build();
    for (int i = 0; i < 4; ++i) {
        env.advanceFrame();
        // `pull` runs ahead of `process` in the same frame. Four frames of 32 samples are 128
        // samples, which must yield 2 blocks, not 4.
        buffer->pull(kLength / 2);
        env.process(kLength / 2, 0);
    }
    measurement->lock();
    EXPECT_EQ(readStarts(), consecutive(0.0f, 2));
    measurement->unlock();
}

// The writer runs the graph flat out and never waits; the reader locks and reads repeatedly.
// Each block read must be one contiguous run, blocks must come in capture order, and within
// one lock (when capture stops instead of overwriting) without gaps.
TEST(CaptureThreaded, ReaderOnAnotherThreadSeesWholeGroupsInOrder) {
    for (const bool stop : {true, false}) {
        SCOPED_TRACE(stop);
        wave::Environment env;
        env.setSampleRate(48000.0f);
        PositionSource left(&env);
        // The right channel carries the negated position, so each block can be checked against the
        // left channel sample by sample.
        PositionSource right(&env, -1.0f);
        RealTimeAudioBuffer buffer(&env);
        // Only 8 groups, so the fast writer overflows often and both the stop and the overwrite
        // paths get hit.
        buffer.setup(2, kLength, 8);
        buffer.stopWhenFull = stop;
        RealTimeAudioBuffer::Measurement* m = buffer.getMeasurement(0);
        m->inputs[0] = &left;
        m->inputs[1] = &right;

        // Positions stay exact in float below 2^24 samples, hence the cap on the chunk count.
        std::atomic<bool> done{false};
        std::atomic<std::int64_t> blocksSeen{0};
        std::thread writer([&] {
            // The writer runs at least 4000 chunks and keeps going until the reader has seen 200
            // blocks. The cap of 400000 chunks × 37 samples = 14,800,000 stays under 2^24 =
            // 16,777,216.
            for (int i = 0; i < 400000 && (i < 4000 || blocksSeen.load() < 200); ++i) {
                env.advanceFrame();
                env.process(37, 0);
                if (i % 4 == 0) std::this_thread::yield();
            }
            done.store(true);
        });

        float last = -1.0f;
        bool failed = false;
        while (!failed) {
            // `done` is read before locking, so once the writer has finished, one more full lock
            // still drains the rest before the loop ends.
            const bool finished = done.load();
            m->lock();
            for (std::int32_t b = 0; b < m->getBlockCount() && !failed; ++b) {
                const float* l = m->getBlock(b, 0);
                const float* r = m->getBlock(b, 1);
                for (std::int32_t i = 0; i < kLength; ++i) {
                    if (l[i] != l[0] + static_cast<float>(i) || r[i] != -l[i]) failed = true;
                }
                // Starts must rise strictly across all locks.
                if (l[0] <= last) failed = true;
                // Gaps are only checked within one lock (b > 0), because in stop mode the groups
                // dropped after an overflow leave gaps between locks.
                if (stop && b > 0 && l[0] != last + kLength) failed = true;
                last = l[0];
                blocksSeen.fetch_add(1);
            }
            m->unlock();
            if (finished) break;
            std::this_thread::yield();
        }
        writer.join();
        EXPECT_FALSE(failed);
        EXPECT_GT(blocksSeen.load(), 0);
    }
}

// Capture is switched on and off from another thread while the audio thread runs the graph:
// the processing list must not change under the audio thread, and whatever is captured is
// still whole, ordered blocks.
TEST(CaptureThreaded, ConcurrentEnableSwitchLeavesTheProcessingListAlone) {
    wave::Environment env;
    env.setSampleRate(48000.0f);
    PositionSource left(&env);
    RealTimeAudioBuffer buffer(&env);
    buffer.setup(1, kLength, 8);
    buffer.stopWhenFull = false;
    RealTimeAudioBuffer::Measurement* m = buffer.getMeasurement(0);
    m->inputs[0] = &left;
    // Snapshot of the graph's processing list, which must match after the toggling finishes.
    const std::vector<wave::Producer*> listBefore = env.getProcessingList();

    std::atomic<bool> done{false};
    std::thread audio([&] {
        for (int i = 0; i < 20000; ++i) {
            env.advanceFrame();
            env.process(37, 0);
            if (i % 8 == 0) std::this_thread::yield();
        }
        done.store(true);
    });
    bool on = true;
    while (!done.load()) {
        on = !on;
        m->enabled = on;
        std::this_thread::yield();
    }
    audio.join();
    EXPECT_EQ(env.getProcessingList(), listBefore);

    // Left off or on, the switch takes effect on the next chunk: drop what is there, then
    // capture exactly while enabled.
    m->enabled = false;
    for (int i = 0; i < 4; ++i) {
        env.advanceFrame();
        env.process(kLength, 0);
    }
    m->lock();
    // Collects and hands back whatever was captured before capture was disabled, so the next lock
    // sees only the blocks captured while enabled.
    m->unlock();
    m->enabled = true;
    const auto start = static_cast<float>(env.getSamplePosition());
    for (int i = 0; i < 3; ++i) {
        env.advanceFrame();
        env.process(kLength, 0);
    }
    m->lock();
    ASSERT_EQ(m->getBlockCount(), 3);
    for (std::int32_t b = 0; b < 3; ++b) {
        const float* l = m->getBlock(b, 0);
        // Each block starts at start + b · 64 and ends 63 samples later.
        EXPECT_EQ(l[0], start + static_cast<float>(b * kLength));
        EXPECT_EQ(l[kLength - 1], l[0] + static_cast<float>(kLength - 1));
    }
    m->unlock();
}

} // namespace
