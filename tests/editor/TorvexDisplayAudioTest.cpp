/*
 * Checks that the band display and the audio processor affect each other, with the display driven
 * through the rig's root control. `sine` generates test tones and `settledLevel` measures them.
 * The fixture runs a 0.4 s tone through the rig's adapter and reads back its settled level. The
 * first two tests edit bands from the display, by dragging a split button or clicking solo and
 * mute buttons, and then measure the processed audio. The last test builds a second rig around a
 * real-time analyser fed from the plugin's audio source, and checks that the analyser columns peak
 * at 1 kHz.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include "dsp/RealTimeFrequencyAnalyzer.h"
#include "tests/editor/BandDisplayRig.h"

// The band display driven through the root control while the product's processor runs: what
// the user does on the display must reach the audio, and the audio must reach the display.

namespace {

using bandrig::BandDisplayRig;

std::vector<float> sine(double frequency, double rate, double seconds, double amplitude = 0.25) {
    std::vector<float> s(static_cast<std::size_t>(rate * seconds));
    for (std::size_t i = 0; i < s.size(); ++i)
        s[i] = static_cast<float>(amplitude * std::sin(2.0 * std::numbers::pi * frequency * static_cast<double>(i) / rate));
    return s;
}

// RMS in dB of the second half (the first lets ramps and filters settle).
float settledLevel(const std::vector<float>& s) {
    double sum = 0.0;
    for (std::size_t i = s.size() / 2; i < s.size(); ++i) sum += static_cast<double>(s[i]) * s[i];
    // Divides by the number of samples actually summed. For an odd size such as 5, that is indices
    // 2 to 4, so 3 samples.
    const double rms = std::sqrt(sum / static_cast<double>(s.size() - s.size() / 2));
    // The 1e-9 floor keeps log10 finite for a silent block, which then reads as -180 dB.
    return static_cast<float>(20.0 * std::log10(std::max(rms, 1e-9)));
}

struct AudioFixture : ::testing::Test {
    BandDisplayRig rig;
    TorvexDisplay& d() { return *rig.display; }
    // A sine at amplitude 0.25 has an RMS of 0.25/√2 ≈ 0.177, which is about -15 dB. That is why
    // the tests treat anything above -20 dB as passing and a drop of 20 to 30 dB as silenced.
    float levelOf(double frequency) { return settledLevel(rig.adapter.run(sine(frequency, 48000.0, 0.4))); }
    // Clicks at the control's centre, as the rig's `centreOf` reports it, with the given modifier
    // flags.
    void clickButton(gui::Control* button, int flags = 0) {
        const gui::Point c = BandDisplayRig::centreOf(button);
        rig.click(c.x, c.y, flags);
    }
};

// One crossover at 1 kHz gives two bands. With the upper band muted, moving the crossover below
// 300 Hz must silence the tone.
TEST_F(AudioFixture, DraggingACrossoverMovesTheProcessorsSplit) {
    rig.setBands({1000.0f});
    // The upper band is muted: a tone passes only while it lies below the crossover.
    rig.state(1).setValue(2.0f, 0);
    const float below = levelOf(300.0);
    EXPECT_GT(below, -20.0f) << "300 Hz lies in band 1";
    const gui::Point grip = BandDisplayRig::centreOf(d().bandControls[0].split);
    // Crossovers are stored as log2 of hertz. The drag target is therefore the pixel for log2(75),
    // and the check below converts back with exp2, within 3 Hz.
    const float target = static_cast<float>(d().crossoverToPixel(std::log2(75.0f)));
    rig.drag(gui::Point(grip.x, 100), gui::Point(target, 100));
    const int index = rig.band(0).crossoverFrequency.index;
    EXPECT_NEAR(std::exp2(rig.band(0).crossoverFrequency.getValue()), 75.0f, 3.0f);
    // Reading the same parameter index from the processor shows that the dragged value reached the
    // audio side, not only the display's parameter set.
    EXPECT_FLOAT_EQ(rig.adapter.getProcessor()->getParameter(index)->getValue(), rig.band(0).crossoverFrequency.getValue());
    const float above = levelOf(300.0);
    // 300 Hz now lies above the 75 Hz crossover, in the muted upper band, so it must fall more
    // than 20 dB below its earlier level.
    EXPECT_LT(above, below - 20.0f) << "300 Hz now lies in the muted band";
}

// Crossovers at 200 Hz and 2 kHz give three bands, and an 8 kHz tone falls in the third one (index
// 2).
TEST_F(AudioFixture, SoloAndMuteButtonsReachTheAudio) {
    rig.setBands({200.0f, 2000.0f});
    const float open = levelOf(8000.0);
    ASSERT_GT(open, -20.0f);
    auto solo = [&](int band) { return d().bandControls[static_cast<std::size_t>(band)].solo; };
    auto mute = [&](int band) { return d().bandControls[static_cast<std::size_t>(band)].mute; };
    // Soloing band 1 must push the 8 kHz tone more than 30 dB down.
    clickButton(solo(0));
    EXPECT_LT(levelOf(8000.0), open - 30.0f) << "band 1 soloed silences band 3";
    clickButton(mute(2));
    EXPECT_NEAR(levelOf(8000.0), open, 1.0f) << "the lit mute button added band 3 to the soloed bands";
    // Ctrl+click on the mute button makes band 3 the only muted band, which also ends band 1's
    // solo.
    clickButton(mute(2), gui::InputFlags::Ctrl);
    EXPECT_LT(levelOf(8000.0), open - 30.0f) << "band 3 muted alone";
    EXPECT_GT(levelOf(100.0), -20.0f) << "band 1 is Normal again";
    // A plain click on the lit mute button unmutes band 3, so the tone returns to within 1 dB of
    // its open level.
    clickButton(mute(2));
    EXPECT_NEAR(levelOf(8000.0), open, 1.0f);
}

// This test uses its own rig, built around the analyser's first measurement. That measurement
// reads the plugin's first audio source.
TEST_F(AudioFixture, TheSpectrumOfA1kHzSinePeaksInTheColumnHolding1kHz) {
    RealTimeFrequencyAnalyzer analyzer;
    RealTimeFrequencyAnalyzer::SpectrumMeasurement* measurement = analyzer.getMeasurement(0);
    BandDisplayRig spectrumRig(measurement);
    measurement->source = spectrumRig.plugin().getAudioSource(0);
    TorvexDisplay& display = *spectrumRig.display;
    const std::vector<float> tone = sine(1000.0, 48000.0, 0.1);
    // Twelve rounds each run 0.1 s of tone, transfer the display data and advance the UI clock by
    // 100 ms, so the display sees 1.2 s of tone.
    for (int i = 0; i < 12; ++i) {
        spectrumRig.adapter.run(tone);
        spectrumRig.adapter.transferDisplayData(10);
        // The animator's ticks step the display, which reads the analyser.
        spectrumRig.ui->clock->advance(100);
    }
    const int count = display.presenter.columnCount.get();
    ASSERT_EQ(count, 59);
    const float* levels = display.presenter.output();
    const int peak = static_cast<int>(std::max_element(levels, levels + count) - levels);
    // Gives the fractional column at which log2(1000) falls when columns 0 to count − 1 span
    // minLogFrequency to maxLogFrequency linearly. With 59 columns the scale is 58 over that log
    // span.
    const float holding = (std::log2(1000.0f) - display.minLogFrequency.get()) * static_cast<float>(count - 1) /
                          (display.maxLogFrequency.get() - display.minLogFrequency.get());
    // A distance of at most 0.5 means the peak is the column nearest to 1 kHz.
    EXPECT_LE(std::fabs(static_cast<float>(peak) - holding), 0.5f) << peak << " vs " << holding;
    EXPECT_GT(levels[peak], -30.0f);
    // Eight columns away on each side, the level must be at least 30 dB below the peak, so the
    // tone shows as a narrow spike.
    EXPECT_LT(levels[peak - 8], levels[peak] - 30.0f);
    EXPECT_LT(levels[peak + 8], levels[peak] - 30.0f);
    // The tallest bar stands in that column.
    const auto top = std::min_element(display.columns.begin(), display.columns.end(),
                                      [](const auto& a, const auto& b) { return a.levelY < b.levelY; });
    // A smaller levelY lies higher on screen, so min_element finds the tallest bar. Its index must
    // equal the peak column's index.
    EXPECT_EQ(static_cast<int>(top - display.columns.begin()), peak);
}

} // namespace
