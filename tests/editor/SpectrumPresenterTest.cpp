/*
 * Tests SpectrumPresenter, which turns a spectrum source's magnitude bins into levels for a fixed
 * number of display columns spaced evenly in log2 frequency. FakeSpectrum hands over a bin array
 * and an update counter that the tests bump for each new measurement. Stopwatch reads a clock
 * shared with the fixture, so tick moves time and runs one update in step. The tests cover the
 * smoothing window, the column-to-bin mapping, peak placement, rise and fall timing, the drop to
 * the -60 floor when frames stop, range and tilt changes, rejected sample rates, and averaging.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "dsp/SpectrumSource.h"
#include "editor/product/SpectrumPresenter.h"

namespace {

// Holds size / 2 + 1 bins, which is 1025 for the default size of 2048. lock and unlock do nothing
// because the tests run on one thread.
class FakeSpectrum : public SpectrumSource {
public:
    explicit FakeSpectrum(int size = 2048) : bins(static_cast<std::size_t>(size / 2 + 1), 0.0f), size(size) {}
    void lock() override {}
    void unlock() override {}
    // Returns the live vector's data, so the presenter reads whatever a test has written into bins
    // since the last update.
    const float* getSpectrum() override { return bins.data(); }
    std::int32_t getSize() override { return size; }
    std::int32_t getUpdateCount() override { return frames; }
    // A new measurement with every bin at `magnitude`.
    void fill(float magnitude) {
        std::fill(bins.begin(), bins.end(), magnitude);
        // The presenter can detect a new measurement through this count; tests that write bins
        // directly bump frames themselves for the same reason.
        ++frames;
    }
    std::vector<float> bins;
    int size;
    int frames = 0;
};

// Measures time against the shared clock. Both values are unsigned, so elapsed stays correct
// across a wrap of the 32-bit clock.
class Stopwatch : public IntervalTimer {
public:
    explicit Stopwatch(std::shared_ptr<std::uint32_t> now) : now(std::move(now)), start(*this->now) {}
    std::uint32_t elapsed() override { return *now - start; }
    void reset() override { start = *now; }
    std::shared_ptr<std::uint32_t> now;
    std::uint32_t start;
};

struct PresenterFixture : ::testing::Test {
    std::shared_ptr<std::uint32_t> clock = std::make_shared<std::uint32_t>(0);
    FakeSpectrum source;
    // Members initialise in declaration order, so the clock and source already exist when the
    // presenter takes the source's address and a stopwatch over the clock.
    SpectrumPresenter presenter{&source, std::make_unique<Stopwatch>(clock)};

    void SetUp() override {
        // A width of 1 makes the window a single tap of weight 1, so columns are not spread unless
        // a test widens it.
        presenter.smoothingWidth = 1;
        presenter.columnCount = 60;
    }
    // Advances the clock and runs one update, as the display's animation tick does.
    void tick(int ms) {
        *clock += static_cast<std::uint32_t>(ms);
        // The same milliseconds are given to the clock and to update, so the presenter's timers
        // and its step size agree.
        presenter.update(ms);
    }
    std::vector<float> output() const {
        // Copies columnCount levels from the presenter's output array.
        return std::vector<float>(presenter.output(), presenter.output() + presenter.columnCount.get());
    }
    static float columnFrequency(int column, int count) {
        // Interpolates linearly in log2 between the two constants, so column 0 and column count -
        // 1 land on the ends of the range and the columns in between are spaced evenly in log2.
        return std::exp2(column * (14.287712f - 4.321928f) / static_cast<float>(count - 1) + 4.321928f);
    }
};

TEST(SpectrumPresenterWindow, IsANormalisedHannWindowOfTheSmoothingWidth) {
    FakeSpectrum source;
    SpectrumPresenter presenter(&source);
    struct Case {
        int assigned;
        int width;
    };
    // Assigned widths are clamped to 1 through 16: 0 becomes 1, and 40 becomes 16.
    for (const Case c : {Case{0, 1}, Case{1, 1}, Case{2, 2}, Case{3, 3}, Case{7, 7}, Case{16, 16}, Case{40, 16}}) {
        presenter.smoothingWidth = c.assigned;
        EXPECT_EQ(presenter.smoothingWidth.get(), c.width);
        const float* w = presenter.window();
        float sum = 0.0f;
        for (int i = 0; i < SpectrumPresenter::kLeadIn; ++i) {
            sum += w[i];
            // Taps past the width must be zero. Taps within it are positive and mirror each other,
            // and all taps together sum to 1.
            if (i >= c.width) {
                EXPECT_EQ(w[i], 0.0f) << c.assigned << " tap " << i;
            } else {
                EXPECT_GT(w[i], 0.0f) << c.assigned << " tap " << i;
                EXPECT_NEAR(w[i], w[c.width - 1 - i], 1e-6f) << "symmetric";
            }
        }
        EXPECT_NEAR(sum, 1.0f, 1e-5f) << c.assigned;
    }
    presenter.smoothingWidth = 3;
    // 0.5 - 0.5 cos(2 pi k / 4) for k = 1..3 is 0.5, 1, 0.5.
    EXPECT_NEAR(presenter.window()[0], 0.25f, 1e-6f);
    // Those three raw values sum to 2, so normalising gives 0.25, 0.5 and 0.25.
    EXPECT_NEAR(presenter.window()[1], 0.5f, 1e-6f);
}

TEST_F(PresenterFixture, EveryBinFeedsOneColumnAndLowColumnsShareBins) {
    tick(20);
    const auto& points = presenter.points();
    ASSERT_GT(points.size(), 4u);
    // Several of the lowest columns fall into bins 0 and 1, and a point is listed only where a new
    // bin starts, so the list is shorter than 60.
    EXPECT_LT(points.size(), 60u) << "the lowest columns share bin 0 and 1";
    EXPECT_EQ(points.front().column, 0);
    EXPECT_EQ(points.front().bin, 0);
    for (std::size_t i = 1; i < points.size(); ++i) {
        EXPECT_GT(points[i].bin, points[i - 1].bin);
        EXPECT_GT(points[i].column, points[i - 1].column);
        // The bin holds the column's frequency.
        const float f = columnFrequency(points[i].column, 60);
        // A column at 1000 Hz maps to floor(2048 * 1000 / 44100) = floor(46.44) = 46. The cap
        // keeps results at or below 1023.
        EXPECT_EQ(points[i].bin, std::min(static_cast<int>(2048.0f * f / 44100.0f), 1023)) << i;
    }
    // The top column maps to floor(2048 * 20000 / 44100) = 928.
    EXPECT_EQ(points.back().bin, static_cast<int>(2048.0f * 20000.0f / 44100.0f));
}

TEST_F(PresenterFixture, ASinePeaksInTheColumnOfItsFrequency) {
    // 1 kHz at 44.1 kHz and N = 2048 lies between bins 46 and 47.
    for (int t = 0; t < 40; ++t) {
        std::fill(source.bins.begin(), source.bins.end(), 1e-6f);
        source.bins[46] = 1.0f;
        source.bins[47] = 0.7f;
        ++source.frames;
        tick(20);
    }
    const std::vector<float> levels = output();
    const auto peak = std::max_element(levels.begin(), levels.end());
    const int column = static_cast<int>(peak - levels.begin());
    // Inverts columnFrequency for 1000 Hz with 60 columns, giving the fractional column the peak
    // should be within one of.
    const float expected = (std::log2(1000.0f) - 4.321928f) * 59.0f / (14.287712f - 4.321928f);
    EXPECT_LE(std::fabs(static_cast<float>(column) - expected), 1.0f) << column << " vs " << expected;
    EXPECT_NEAR(*peak, 0.0f, 0.5f);
    // The near-zero bins are set to 1e-6, which must display as the -60 floor.
    EXPECT_FLOAT_EQ(levels[5], -60.0f) << "far below: the floor";
    EXPECT_FLOAT_EQ(levels[55], -60.0f) << "far above: the floor";
}

TEST_F(PresenterFixture, RisesNinetyPercentInTheRiseTimeAndFallsAwayWhenFramesStop) {
    presenter.riseTime = 0.05f;
    source.fill(1.0f);
    tick(50);
    // A rise time of 50 ms covers 90 % of the way in one 50 ms tick, from the floor of -60 to 0
    // dB: -60 + 0.9 * 60 = -6.
    for (const SpectrumPresenter::Point& p : presenter.points()) ASSERT_NEAR(p.smoothed, -6.0f, 0.01f) << p.column;
    for (int t = 0; t < 10; ++t) {
        source.fill(1.0f);
        tick(50);
    }
    ASSERT_NEAR(presenter.points()[3].smoothed, 0.0f, 1e-3f);
    // No new frames: the targets drop to the floor once 3 x 185 ms have passed without one.
    tick(300);
    // After 550 ms without a new frame the targets still hold their last value.
    tick(250);
    EXPECT_FLOAT_EQ(presenter.points()[3].raw, 0.0f);
    tick(10);
    // Ten more milliseconds makes 560, past 3 x 185 = 555, and the raw target drops to the floor.
    EXPECT_FLOAT_EQ(presenter.points()[3].raw, -60.0f);
    // A fall time of 2 s covers 90 % of the way in 2 s (the freeze gain is full by now).
    const float start = presenter.points()[3].smoothed;
    tick(2000);
    // This is 90 % of the way to -60: for example, from a start of 0 the expected level is -54.
    EXPECT_NEAR(presenter.points()[3].smoothed, start + 0.9f * (-60.0f - start), 0.05f);
}

TEST_F(PresenterFixture, TiltKeepsThePointsAndRangeChangesKeepLevelsAboveTheOldFloor) {
    presenter.riseTime = 0.0f;
    source.fill(1.0f);
    tick(20);
    const std::vector<SpectrumPresenter::Point> before = presenter.points();
    presenter.tilt = 3.0f;
    // tick(0) runs an update without letting any time pass, so only the changed setting can take
    // effect.
    tick(0);
    ASSERT_EQ(presenter.points().size(), before.size());
    EXPECT_FLOAT_EQ(presenter.points()[5].smoothed, before[5].smoothed) << "no remap: the level stays until the next frame";
    presenter.tilt = 0.0f;
    // A new range builds a new point list; levels more than 1 dB above the old floor carry over.
    presenter.minLogFrequency = std::log2(40.0f);
    // Changing the lower frequency limit rebuilds the point list, but at 0 dB the level is more
    // than 1 dB above the old floor and carries over.
    tick(0);
    ASSERT_FALSE(presenter.points().empty());
    EXPECT_NEAR(presenter.points()[10].smoothed, 0.0f, 1e-3f);
    // Once faded, nothing carries over.
    tick(600);
    presenter.maxLogFrequency = std::log2(16000.0f);
    tick(0);
    // After the second range change no point carries a level, so every point starts at the -60
    // floor.
    for (const SpectrumPresenter::Point& p : presenter.points()) EXPECT_FLOAT_EQ(p.smoothed, -60.0f);
}

TEST_F(PresenterFixture, OneColumnWorksAndARateOfZeroIsRefused) {
    presenter.sampleRate = 0.0f;
    // A sample rate of zero or below is refused and the previous 44100 is kept.
    EXPECT_FLOAT_EQ(presenter.sampleRate.get(), 44100.0f);
    presenter.sampleRate = -48000.0f;
    EXPECT_FLOAT_EQ(presenter.sampleRate.get(), 44100.0f);
    presenter.sampleRate = 48000.0f;
    EXPECT_FLOAT_EQ(presenter.sampleRate.get(), 48000.0f);
    presenter.columnCount = 1;
    source.fill(1.0f);
    tick(20);
    // With a single column there is still exactly one point.
    ASSERT_EQ(presenter.points().size(), 1u);
    // Fewer than four bins: the floor.
    EXPECT_FLOAT_EQ(presenter.output()[0], -60.0f);
    std::int32_t count = 0;
    float floor = 0.0f, tilt = 1.0f;
    // levels reports the column count, the floor and the tilt through its reference arguments. It
    // returns the same array as output, and the tilt reads 0 because tilt has not been set in this
    // test.
    const float* levels = presenter.levels(count, floor, tilt);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(levels, presenter.output());
    EXPECT_FLOAT_EQ(floor, -60.0f);
    EXPECT_FLOAT_EQ(tilt, 0.0f);
    presenter.columnCount = 3;
    presenter.tilt = 6.0f;
    tick(20);
    // Three columns with a tilt of 6 must still give finite levels.
    for (int c = 0; c < 3; ++c) EXPECT_TRUE(std::isfinite(presenter.output()[c]));
}

TEST_F(PresenterFixture, AveragingCountsOnlyFramesAboveMinus90Decibels) {
    presenter.averageMode = true;
    source.fill(1e-5f);
    // A frame at magnitude 1e-5 stays below the −90 dB threshold, so averaging ignores it.
    tick(20);
    EXPECT_EQ(presenter.averagedFrames(), 0);
    source.fill(0.5f);
    tick(20);
    source.fill(0.5f);
    tick(20);
    EXPECT_EQ(presenter.averagedFrames(), 2);
    // The two frames at 0.5 are the only ones averaged.
    EXPECT_NEAR(presenter.points()[4].raw, 1.0f, 1e-4f);
    presenter.averageMode = false;
    // Turning averaging off and on again clears the average, so the count, raw target and smoothed
    // level all start over.
    presenter.averageMode = true;
    EXPECT_EQ(presenter.averagedFrames(), 0);
    EXPECT_FLOAT_EQ(presenter.points()[4].raw, 0.0f);
    EXPECT_FLOAT_EQ(presenter.points()[4].smoothed, -60.0f);
}

TEST_F(PresenterFixture, SmoothingAcrossColumnsSpreadsAPeakOverTheWindow) {
    presenter.riseTime = 0.0f;
    // With 200 columns and a rise time of 0, a single bin at 500 gives one sharp peak that appears
    // at once.
    presenter.columnCount = 200;
    std::fill(source.bins.begin(), source.bins.end(), 1e-6f);
    source.bins[500] = 1.0f;
    ++source.frames;
    tick(20);
    const std::vector<float> sharp = output();
    presenter.smoothingWidth = 5;
    tick(0);
    const std::vector<float> smooth = output();
    const int at = static_cast<int>(std::max_element(sharp.begin(), sharp.end()) - sharp.begin());
    // The running maximum looks ahead, the window back: the peak reaches the columns after it.
    EXPECT_GT(smooth[static_cast<std::size_t>(at + 3)], sharp[static_cast<std::size_t>(at + 3)] + 3.0f);
    EXPECT_LT(*std::max_element(smooth.begin(), smooth.end()), *std::max_element(sharp.begin(), sharp.end()) + 1e-3f);
}

} // namespace
