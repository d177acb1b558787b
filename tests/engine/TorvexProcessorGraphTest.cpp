// The product processor's graph end to end: construction for both layouts, the band chain
// (enable switch, feedback loop, dynamics, auto mute), mid/side, silence and stability.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "engine/ProcessorRig.h"

namespace {

using rig::ProcessorRig;
using rig::Signal;

constexpr float Rate = 48000.0f;

void setBandCount(ProcessorRig& r, int count, std::vector<float> crossoversHz = {200.0f, 800.0f, 2500.0f, 6000.0f, 12000.0f}) {
    r.set(r->bands.countParameter, static_cast<float>(count));
    for (int b = 0; b < 6; ++b) r.set(r->bands.sets[b]->crossoverFrequency, std::log2(crossoversHz[static_cast<size_t>(std::min(b, 4))]));
}

TEST(TorvexProcessorGraph, ConstructionForEachLayout) {
    for (int layout : {0, 1}) {
        SCOPED_TRACE(layout);
        ProcessorRig r(layout);
        const int channels = layout == 0 ? 1 : 2;
        EXPECT_EQ(r->getChannelCount(), channels);
        ASSERT_EQ(static_cast<int>(r->channels.size()), channels);
        EXPECT_EQ(static_cast<int>(r->inputPeakMixer->inputs.size()), channels);
        EXPECT_EQ(static_cast<int>(r->sideChainPeakMixer->inputs.size()), channels);
        for (int c = 0; c < channels; ++c) {
            EXPECT_EQ(r->channels[c]->output, r->channel(c).auditionRouter);
            EXPECT_EQ(r->inputPeakMixer->getInput(c)->input, r->channels[c]->input);
            EXPECT_EQ(r->sideChainPeakMixer->getInput(c)->input, r->channels[c]->sideChainInput);
            EXPECT_EQ(r->captureBuffer->getMeasurement(0)->inputs[c], r->channel(c).auditionRouter);
            // Mid/side selection exists only with two channels.
            EXPECT_EQ(r->channel(c).inputSelector != nullptr, channels == 2);
            if (channels == 2) {
                EXPECT_EQ(r->inputEncoder->inputs[c], r->channels[c]->input);
            }
        }
        for (int s = 0; s < 34; ++s) EXPECT_TRUE(r->matrix->isSourcePresent(s)) << s;
        EXPECT_EQ(r->audioSources.size(), 1u);
        EXPECT_EQ(r->audioSources[0], r->captureBuffer->getMeasurement(0));
        EXPECT_EQ(r->getLatency(), 0);
        // Every MIDI source starts from key 48 at velocity 0.5.
        EXPECT_FLOAT_EQ(r->midiCache->values[MidiModSource::VelocityCode], 0.5f);
        EXPECT_FLOAT_EQ(r->midiCache->values[MidiModSource::KeyCode], 48.0f);
        EXPECT_NE(r->midiSourcesA[0].get(), r->midiSourcesB[0].get());
        const Signal out = r.runMono(rig::sine(4800, 440.0, Rate, 0.25))[0];
        EXPECT_GT(rig::peak(out, 2400), 0.05f);
    }
}

// A band switched off passes its input (the splitter's output) sample for sample, however hard
// it is driven; switched on, the same band changes the signal.
TEST(TorvexProcessorGraph, DisabledBandOutputsItsInput) {
    for (bool enabled : {false, true}) {
        SCOPED_TRACE(enabled);
        ProcessorRig r;
        setBandCount(r, 2);
        r.set(r->bands.sets[0]->style, 15.0f);
        r.set(r->bands.sets[0]->drive, 1.0f);
        r.set(r->bands.sets[0]->enabled, enabled ? 1.0f : 0.0f);
        r.runMono(rig::sine(9600, 100.0, Rate, 0.5), 64);
        for (int c = 0; c < 2; ++c) {
            TorvexProcessor::TorvexBand& band = r->channel(c).band(0);
            const float* in = r->channel(c).splitter->getOutput(0)->output->data;
            const float* out = band.output->data;
            float difference = 0.0f;
            for (int i = 0; i < 64; ++i) difference = std::max(difference, std::fabs(out[i] - in[i]));
            if (enabled)
                EXPECT_GT(difference, 0.01f);
            else
                EXPECT_EQ(difference, 0.0f);
        }
    }
}

// A stereo processor fed the same signal on both channels gives, on each, what the mono
// processor gives: both take input gain, drive and output level from the same values. (The
// noise stages of the channels differ, at -110 dB.)
TEST(TorvexProcessorGraph, MonoMatchesEachChannelOfStereo) {
    ProcessorRig mono(0);
    ProcessorRig stereo(1);
    for (ProcessorRig* r : {&mono, &stereo}) {
        setBandCount(*r, 3);
        r->set((*r)->bands.sets[1]->drive, 0.6f);
        r->set((*r)->bands.sets[1]->style, 3.0f);
        r->set((*r)->inputGain, 6.0f);
        r->set((*r)->outputGain, -3.0f);
        r->set((*r)->bands.sets[2]->level, -0.3f);
    }
    const Signal input = rig::sine(9600, 330.0, Rate, 0.3);
    const Signal m = mono.runMono(input)[0];
    const std::vector<Signal> s = stereo.runMono(input);
    for (size_t i = 0; i < input.size(); ++i) {
        ASSERT_NEAR(m[i], s[0][i], 2e-5f) << i;
        ASSERT_NEAR(m[i], s[1][i], 2e-5f) << i;
    }
}

// With every band fully dry the chain is linear up to the soft clipper, so mid/side processing
// decodes back to exactly what left/right processing gives; with wet, driven bands the two
// modes differ, which shows the selectors really switch.
TEST(TorvexProcessorGraph, MidSideDecodesBackToLeftRight) {
    for (bool dry : {true, false}) {
        SCOPED_TRACE(dry);
        std::vector<Signal> results[2];
        for (int mode : {0, 1}) {
            ProcessorRig r;
            setBandCount(r, 3);
            for (int b = 0; b < 6; ++b) {
                r.set(r->bands.sets[b]->mix, dry ? 0.0f : 100.0f);
                r.set(r->bands.sets[b]->drive, 0.8f);
                r.set(r->bands.sets[b]->style, 12.0f);
            }
            r.set(r->channelMode, static_cast<float>(mode));
            results[mode] = r.run({rig::sine(9600, 440.0, Rate, 0.3), rig::sine(9600, 1200.0, Rate, 0.1)});
        }
        float difference = 0.0f;
        for (int c = 0; c < 2; ++c)
            for (size_t i = 4800; i < 9600; ++i)
                difference = std::max(difference, std::fabs(results[0][c][i] - results[1][c][i]));
        if (dry)
            EXPECT_LT(difference, 1e-5f);
        else
            EXPECT_GT(difference, 1e-3f);
    }
}

// Channel 0 of mid/side processing sees (L + R) / 2 and channel 1 (R - L) / 2.
TEST(TorvexProcessorGraph, MidSideFeedsMidAndSideToTheChannels) {
    ProcessorRig r;
    r.set(r->channelMode, 1.0f);
    const Signal left = rig::sine(2048, 440.0, Rate, 0.4);
    const Signal right = rig::sine(2048, 1000.0, Rate, 0.2);
    r.run({left, right}, 64);
    for (int c = 0; c < 2; ++c) {
        const float* seen = r->channel(c).inputSelector->output->data;
        for (int i = 0; i < 64; ++i) {
            const size_t at = 2048 - 64 + static_cast<size_t>(i);
            const float expected = c == 0 ? (left[at] + right[at]) / 2 : (right[at] - left[at]) / 2;
            ASSERT_NEAR(seen[i], expected, 1e-6f) << c << " " << i;
        }
    }
}

// Silence in: the graph itself stays below -150 dBFS (its noise stage sits under an expander),
// and once the bypass stage sees the input flagged silent and the graph has settled (the
// noise stages' expanders take several seconds to come to rest), the output is exact silence.
TEST(TorvexProcessorGraph, SilenceInGivesSilenceOut) {
    {
        ProcessorRig r;
        setBandCount(r, 6);
        r.set(r->highQuality, 1.0f);
        for (int b = 0; b < 6; ++b) r.set(r->bands.sets[b]->style, static_cast<float>(b * 3));
        const std::vector<Signal> graph = r.runMono(Signal(24000, 0.0f));
        for (int c = 0; c < 2; ++c) EXPECT_LT(rig::peak(graph[c]), std::pow(10.0f, -150.0f / 20.0f));
    }
    ProcessorRig r;
    r.runMono(rig::sine(4800, 440.0, Rate, 0.5));
    const std::vector<Signal> tail = r.runMono(Signal(9 * 48000, 0.0f), 1024, true);
    for (int c = 0; c < 2; ++c) {
        EXPECT_GT(rig::peak(tail[c], 0, 4800), 0.0f);
        EXPECT_EQ(rig::peak(tail[c], 8 * 48000), 0.0f);
    }
    EXPECT_NE(r.flags & GenericPluginProcessor::SilentOutput, 0);
}

// Every band at full drive and full feedback, random styles switched while playing: the output
// stays finite and within what the soft clipper lets through.
TEST(TorvexProcessorGraph, StableAtFullDriveAndFeedback) {
    std::mt19937 random(7);
    std::uniform_int_distribution<int> style(0, 15);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    for (bool hq : {false, true}) {
        SCOPED_TRACE(hq);
        ProcessorRig r;
        setBandCount(r, 6);
        r.set(r->autoMuteFeedback, 0.0f);
        r.set(r->highQuality, hq ? 1.0f : 0.0f);
        for (int b = 0; b < 6; ++b) {
            r.set(r->bands.sets[b]->drive, 1.0f);
            r.set(r->bands.sets[b]->feedbackAmount, 1.0f);
            r.set(r->bands.sets[b]->feedbackFrequency, std::log2(10.0f) + unit(random) * std::log2(100.0f));
            r.set(r->bands.sets[b]->dynamics, 1.0f);
            r.set(r->bands.sets[b]->bass, 24.0f);
        }
        Signal noise(4800);
        float worst = 0.0f;
        for (int round = 0; round < 10; ++round) {
            for (int b = 0; b < 6; ++b) r.set(r->bands.sets[b]->style, static_cast<float>(style(random)));
            for (float& x : noise) x = unit(random) - 0.5f;
            for (const Signal& s : r.runMono(noise)) {
                for (float x : s) {
                    ASSERT_TRUE(std::isfinite(x));
                    worst = std::max(worst, std::fabs(x));
                }
            }
        }
        EXPECT_LT(worst, 1.5f);
        EXPECT_GT(worst, 0.1f);
    }
}

// A band-limited impulse through one band with negative feedback: the echoes repeat at one
// period of the feedback frequency, with High Quality on (oversampling latency inside the loop)
// and off.
TEST(TorvexProcessorGraph, FeedbackLoopPeriodIsOneOverTheFrequency) {
    for (bool hq : {false, true}) {
        for (float hz : {480.0f, 200.0f}) {
            SCOPED_TRACE(testing::Message() << (hq ? "HQ " : "") << hz << " Hz");
            ProcessorRig r;
            r.set(r->autoMuteFeedback, 0.0f);
            r.set(r->highQuality, hq ? 1.0f : 0.0f);
            r.set(r->bands.sets[0]->feedbackAmount, 0.6f);
            r.set(r->bands.sets[0]->feedbackFrequency, std::log2(hz));
            r.runMono(Signal(256, 0.0f));
            const Signal out = r.runMono(rig::bandLimitedImpulse(4096, 64, 0.05f))[0];
            const double period = Rate / hz;
            const size_t first = rig::peakIndex(out, 0, 64 + 40);
            const size_t second = rig::peakIndex(out, first + static_cast<size_t>(period) - 20, first + static_cast<size_t>(period) + 20);
            const size_t third = rig::peakIndex(out, second + static_cast<size_t>(period) - 20, second + static_cast<size_t>(period) + 20);
            EXPECT_NEAR(static_cast<double>(second - first), period, 1.0);
            EXPECT_NEAR(static_cast<double>(third - second), period, 1.0);
            // Negative feedback: each echo has the opposite sign of the one before.
            EXPECT_LT(out[first] * out[second], 0.0f);
            EXPECT_GT(std::fabs(out[second]), 0.1f * std::fabs(out[first]));
        }
    }
}

// The band's dynamics and auto mute follow the plug-in's input level through the real chain:
// Dynamics 1 at a steady -30 dB raises the band by 18 dB; Auto Mute at a steady -80 dB scales
// the feedback amount by 0.1, and without Auto Mute the amount passes unchanged.
TEST(TorvexProcessorGraph, DynamicsAndAutoMuteFollowTheInputLevel) {
    for (bool autoMute : {true, false}) {
        SCOPED_TRACE(autoMute);
        ProcessorRig r;
        r.set(r->autoMuteFeedback, autoMute ? 1.0f : 0.0f);
        r.set(r->bands.sets[0]->dynamics, 1.0f);
        r.set(r->bands.sets[0]->feedbackAmount, 1.0f);
        r.runMono(Signal(96000, std::pow(10.0f, -30.0f / 20.0f)));
        EXPECT_NEAR(20.0 * std::log10(r->companders[0]->output->data[0]), 18.0, 0.1);

        r.runMono(Signal(48000, std::pow(10.0f, -80.0f / 20.0f)));
        const float gain = r->channel(0).band(0).feedbackController.output->data[0];
        EXPECT_NEAR(gain, autoMute ? 0.1f : 1.0f, 0.002f);
    }
}

} // namespace
