#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

#include "dsp/RealTimeAudioBuffer.h"
#include "dsp/RealTimeFrequencyAnalyzer.h"
#include "dsp/wave/Environment.h"

namespace {

constexpr std::int32_t kN = 2048;

// Delivers queued stereo audio in blocks, as the capture buffer does: what is readable at a
// lock is handed back at the unlock and not seen again.
class QueuedAudio : public IAudioSource {
public:
    explicit QueuedAudio(std::int32_t length) : blockLength(length) {}
    void lock() override { ++locks; }
    void unlock() override {
        --locks;
        blocks.clear();
    }
    std::int32_t getBlockLength() override { return blockLength; }
    const float* getBlock(std::int32_t index, std::int32_t channel) override {
        return blocks[static_cast<std::size_t>(index)][static_cast<std::size_t>(channel)].data();
    }
    std::int32_t getBlockCount() override { return static_cast<std::int32_t>(blocks.size()); }
    std::int32_t getChannelCount() override { return 2; }

    // Appends whole blocks of f(position, channel); `count` is a multiple of the block length.
    template <class F>
    void add(std::int32_t count, F f) {
        for (std::int32_t b = 0; b < count / blockLength; ++b) {
            std::vector<std::vector<float>> block(2,
                                                  std::vector<float>(static_cast<std::size_t>(blockLength)));
            for (std::int32_t i = 0; i < blockLength; ++i) {
                for (std::int32_t c = 0; c < 2; ++c)
                    block[static_cast<std::size_t>(c)][static_cast<std::size_t>(i)] = f(position + i, c);
            }
            position += blockLength;
            blocks.push_back(std::move(block));
        }
    }

    std::int32_t blockLength;
    std::int64_t position = 0;
    int locks = 0;
    std::vector<std::vector<std::vector<float>>> blocks;
};

// A stopwatch the test moves by hand.
class ManualTimer : public IntervalTimer {
public:
    explicit ManualTimer(std::uint32_t* clock) : now(clock), start(*clock) {}
    std::uint32_t elapsed() override { return *now - start; }
    void reset() override { start = *now; }
    std::uint32_t* now;
    std::uint32_t start;
};

float tone(std::int64_t position, double bin, double amplitude = 1.0) {
    return static_cast<float>(amplitude *
                              std::sin(2.0 * std::numbers::pi * bin * static_cast<double>(position) / kN));
}

class AnalyzerFixture : public ::testing::Test {
protected:
    AnalyzerFixture() : analyzer(std::make_unique<ManualTimer>(&clock)), audio(128) {
        spectrum = analyzer.getMeasurement(0);
        spectrum->source = &audio;
    }
    // One reader cycle, as the display does it.
    void read() {
        spectrum->lock();
        spectrum->unlock();
    }
    float bin(std::int32_t k) { return spectrum->getSpectrum()[k]; }

    std::uint32_t clock = 1000;
    RealTimeFrequencyAnalyzer analyzer;
    QueuedAudio audio;
    RealTimeFrequencyAnalyzer::SpectrumMeasurement* spectrum;
};

TEST_F(AnalyzerFixture, WithoutSourceLockOnlyCounts) {
    spectrum->source = nullptr;
    spectrum->lock();
    spectrum->lock();
    EXPECT_EQ(analyzer.lockCount, 2);
    spectrum->unlock();
    spectrum->unlock();
    EXPECT_EQ(analyzer.lockCount, 0);
    EXPECT_EQ(spectrum->getUpdateCount(), 0);
    EXPECT_EQ(spectrum->getSize(), kN);
    EXPECT_EQ(audio.locks, 0);
}

// After a full history of a steady tone, one transform sees the tone alone: the bin at its
// centre reads the amplitude and the Kaiser window keeps everything a few bins away 72 dB down.
TEST_F(AnalyzerFixture, SineAtABinCentreReadsItsAmplitudeOnEitherChannel) {
    const struct {
        const char* name;
        float left, right;
    } cases[] = {{"left", 1.0f, 0.0f}, {"right", 0.0f, 1.0f}, {"both", 0.5f, 0.5f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RealTimeFrequencyAnalyzer local(std::make_unique<ManualTimer>(&clock));
        QueuedAudio source(128);
        local.getMeasurement(0)->source = &source;
        auto signal = [&](std::int64_t p, std::int32_t channel) {
            return tone(p, 64.0) * (channel == 0 ? c.left : c.right);
        };
        source.add(kN, signal);
        local.getMeasurement(0)->lock();
        local.getMeasurement(0)->unlock();
        EXPECT_EQ(local.getMeasurement(0)->getUpdateCount(), 4);
        source.add(kN / 4, signal);
        local.getMeasurement(0)->lock();
        const float* s = local.getMeasurement(0)->getSpectrum();
        EXPECT_EQ(local.getMeasurement(0)->getUpdateCount(), 5);
        EXPECT_NEAR(s[64], std::max(c.left, c.right), 1e-3f);
        for (std::int32_t k = 0; k <= kN / 2; ++k) {
            if (std::abs(k - 64) >= 5) {
                ASSERT_LT(s[k], std::max(c.left, c.right) * 3.2e-4f) << k;
            }
        }
        local.getMeasurement(0)->unlock();
    }
}

TEST_F(AnalyzerFixture, TwoTonesFarApartAreResolved) {
    auto signal = [](std::int64_t p, std::int32_t) { return tone(p, 100.0) + tone(p, 400.0, 0.01); };
    audio.add(kN, signal);
    read();
    audio.add(kN / 4, signal);
    read();
    EXPECT_NEAR(bin(100), 1.0f, 1e-3f);
    EXPECT_NEAR(bin(400), 0.01f, 1e-4f);
    EXPECT_LT(bin(250), 1e-5f);
    // The two peaks are the only local maxima above -60 dB.
    std::vector<std::int32_t> peaks;
    for (std::int32_t k = 1; k < kN / 2; ++k) {
        if (bin(k) > 1e-3f && bin(k) >= bin(k - 1) && bin(k) >= bin(k + 1)) peaks.push_back(k);
    }
    EXPECT_EQ(peaks, (std::vector<std::int32_t>{100, 400}));
}

TEST_F(AnalyzerFixture, FewerThanAHopOfNewSamplesMakeNoTransform) {
    audio.blockLength = 64;
    auto signal = [](std::int64_t p, std::int32_t) { return tone(p, 32.0); };
    audio.add(kN, signal);
    read();
    ASSERT_EQ(spectrum->getUpdateCount(), 4);
    const std::vector<float> before(spectrum->getSpectrum(), spectrum->getSpectrum() + kN / 2 + 1);

    audio.add(448, [](std::int64_t, std::int32_t) { return 0.0f; });
    read();
    audio.add(0, signal);
    read(); // nothing new at all
    EXPECT_EQ(spectrum->getUpdateCount(), 4);
    EXPECT_EQ(std::vector<float>(spectrum->getSpectrum(), spectrum->getSpectrum() + kN / 2 + 1), before);

    audio.add(64, [](std::int64_t, std::int32_t) { return 0.0f; });
    read();
    EXPECT_EQ(spectrum->getUpdateCount(), 5);
    // 512 silent samples of 2048 in the newest transform: the peak is lower.
    EXPECT_LT(bin(32), before[32]);
    EXPECT_GT(bin(32), 0.1f);
}

// Each transform covers the last N samples; before the ring has been filled once, the part
// before its start is silence. Compared with a direct windowed transform of exactly that.
TEST_F(AnalyzerFixture, TransformsCoverTheLastNSamplesWithSilenceBeforeTheFirst) {
    auto signal = [](std::int64_t p, std::int32_t) {
        return static_cast<float>(std::sin(0.37 * static_cast<double>(p)) +
                                  0.3 * std::cos(0.011 * p * p / 7.0));
    };
    std::vector<float> all;
    for (std::int64_t p = 0; p < 3 * kN; ++p) all.push_back(signal(p, 0));

    auto expectTransformOf = [&](std::int64_t end) {
        const RealFft& fft = *analyzer.fft;
        for (std::int32_t k = 0; k <= kN / 2; k += 31) {
            double re = 0.0, im = 0.0;
            for (std::int32_t i = 0; i < kN; ++i) {
                const std::int64_t p = end - kN + i;
                const double x = p >= 0 ? fft.window[i] * all[static_cast<std::size_t>(p)] : 0.0;
                const double a =
                    2.0 * std::numbers::pi * static_cast<double>(static_cast<std::int64_t>(k) * i % kN) / kN;
                re += x * std::cos(a);
                im -= x * std::sin(a);
            }
            EXPECT_NEAR(bin(k), std::hypot(re, im) * fft.magnitudeScale, 2e-4)
                << "end " << end << " bin " << k;
        }
    };

    audio.add(512, signal);
    read();
    EXPECT_EQ(spectrum->getUpdateCount(), 1);
    expectTransformOf(512);

    audio.add(kN + 256, signal); // wraps the ring; the last transform ends at 2560
    read();
    audio.add(256, signal); // one transform, ending at 3072
    read();
    EXPECT_EQ(spectrum->getUpdateCount(), 6);
    expectTransformOf(3072);
}

TEST_F(AnalyzerFixture, APauseLongerThanTheLimitRestartsTheHistory) {
    const struct {
        std::uint32_t pause;
        bool restarted;
    } cases[] = {{100, false}, {555, false}, {556, true}, {5000, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pause);
        RealTimeFrequencyAnalyzer local(std::make_unique<ManualTimer>(&clock));
        QueuedAudio source(128);
        auto* m = local.getMeasurement(0);
        m->source = &source;
        source.add(kN, [](std::int64_t p, std::int32_t) { return tone(p, 64.0); });
        m->lock();
        m->unlock();
        clock += c.pause;
        source.add(kN / 4, [](std::int64_t, std::int32_t) { return 0.0f; });
        m->lock();
        EXPECT_EQ(m->getUpdateCount(), 5);
        if (c.restarted) {
            // 512 silent samples after silence: nothing at all.
            EXPECT_EQ(m->getSpectrum()[64], 0.0f);
        } else {
            // The newest 512 samples are silent, the 1536 before them still hold the tone.
            EXPECT_GT(m->getSpectrum()[64], 0.5f);
        }
        m->unlock();
    }
}

// The whole display path: the graph captures a tone on the right channel only, the analyzer
// reads it through the capture buffer's measurement and shows it at full height.
TEST(AnalyzerOnCapture, ToneOnTheRightChannelOnlyShowsAtFullHeight) {
    class Tone : public wave::Source {
    public:
        using wave::Source::Source;
        void process(wave::BasicBlock<float>* block, std::int32_t n, std::int32_t) override {
            const std::int64_t start = environment->getSamplePosition();
            for (std::int32_t i = 0; i < n; ++i) block->data[i] = tone(start + i, 64.0, 0.5);
            block->setConstant(false);
        }
    };
    wave::Environment env;
    env.setSampleRate(48000.0f);
    Tone right(&env);
    RealTimeAudioBuffer capture(&env);
    capture.setup(2, 512, 20);
    capture.getMeasurement(0)->inputs[1] = &right;
    RealTimeFrequencyAnalyzer analyzer;
    auto* spectrum = analyzer.getMeasurement(0);
    spectrum->source = capture.getMeasurement(0);

    auto run = [&](std::int32_t total) {
        for (std::int32_t done = 0; done < total; done += 128) {
            env.advanceFrame();
            env.process(128, 0);
        }
    };
    run(kN);
    spectrum->lock();
    spectrum->unlock();
    run(kN / 4);
    spectrum->lock();
    EXPECT_EQ(spectrum->getUpdateCount(), 5);
    EXPECT_NEAR(spectrum->getSpectrum()[64], 0.5f, 1e-3f);
    EXPECT_LT(spectrum->getSpectrum()[200], 1e-4f);
    spectrum->unlock();
}

} // namespace
