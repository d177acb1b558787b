// What a producer hears from the product processor, measured from outside: which channel each
// pan favours, the response with a band switched off under High Quality, and the feedback loop
// while bands come and go or the quality changes.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

#include "engine/ProcessorRig.h"

namespace {

using rig::ProcessorRig;
using rig::Signal;
using rig::noise;

constexpr float Rate = 48000.0f;

double rms(const Signal& s, std::size_t from, std::size_t to) {
    double sum = 0.0;
    to = std::min(to, s.size());
    for (std::size_t i = from; i < to; ++i) sum += static_cast<double>(s[i]) * s[i];
    return std::sqrt(sum / static_cast<double>(std::max<std::size_t>(to - from, 1)));
}

// How far a settled 200 Hz tone is from a pure one: the part of its energy outside the
// fundamental, relative to the whole (0 for a clean tone).
double harmonicShare(const Signal& s, std::size_t from) {
    const std::size_t length = (s.size() - from) / 240 * 240; // whole periods at 48 kHz
    double c = 0.0, d = 0.0, total = 0.0;
    for (std::size_t i = from; i < from + length; ++i) {
        const double phase = 2.0 * 3.14159265358979323846 * 200.0 * static_cast<double>(i) / Rate;
        c += s[i] * std::cos(phase);
        d += s[i] * std::sin(phase);
        total += static_cast<double>(s[i]) * s[i];
    }
    const double fundamental = 2.0 * (c * c + d * d) / static_cast<double>(length);
    return total > 0.0 ? std::max(0.0, 1.0 - fundamental / total) : 0.0;
}

// Each pan moved fully to one side favours that side: channel 0 (left, or mid) for -1, channel
// 1 (right, or side) for +1. The level pans make that channel louder, Drive Pan makes it
// distort more. In Left/Right the same signal feeds both inputs and the outputs are compared;
// in Mid/Side the signal feeds the left input only (mid and side carry it equally) and the mid
// and side of the output are compared. A swap of channels anywhere on the way fails.
TEST(TorvexProcessorSoundPaths, EveryPanFavoursTheExpectedChannel) {
    struct Pan {
        const char* what;
        TorvexParameters::TargetFloat* (*parameter)(TorvexProcessor&);
        bool drive;
    };
    const Pan pans[] = {
        {"Input Pan", [](TorvexProcessor& p) { return &p.inputPan; }, false},
        {"Output Pan", [](TorvexProcessor& p) { return &p.outputPan; }, false},
        {"Band 1 Pan", [](TorvexProcessor& p) { return &p.bands.sets[0]->pan; }, false},
        {"Band 1 Drive Pan", [](TorvexProcessor& p) { return &p.bands.sets[0]->drivePan; }, true},
    };
    for (const Pan& pan : pans) {
        for (const bool midSide : {false, true}) {
            for (const float side : {-1.0f, 1.0f}) {
                SCOPED_TRACE(testing::Message() << pan.what << (midSide ? ", Mid/Side" : ", Left/Right") << ", pan "
                                                << side);
                ProcessorRig r;
                r.set(r->channelMode, midSide ? 1.0f : 0.0f);
                r.set(r->bands.sets[0]->drive, 0.5f);
                r.set(*pan.parameter(*r), side);
                const Signal tone = rig::sine(9600, 200.0, Rate, pan.drive ? 0.3 : 0.03);
                const std::vector<Signal> out = r.run({tone, midSide ? Signal(tone.size(), 0.0f) : tone});
                Signal first = out[0];
                Signal second = out[1];
                if (midSide) {
                    for (std::size_t i = 0; i < first.size(); ++i) {
                        first[i] = (out[0][i] + out[1][i]) * 0.5f;
                        second[i] = (out[1][i] - out[0][i]) * 0.5f;
                    }
                }
                const double a = pan.drive ? harmonicShare(first, 4800) : rms(first, 4800, first.size());
                const double b = pan.drive ? harmonicShare(second, 4800) : rms(second, 4800, second.size());
                if (side < 0.0f)
                    EXPECT_GT(a, 1.5 * b) << a << " / " << b;
                else
                    EXPECT_GT(b, 1.5 * a) << a << " / " << b;
            }
        }
    }
}

// Level of a quiet sine through the whole processor, after it settled.
double toneLevel(bool highQuality, double frequency) {
    ProcessorRig r;
    r.set(r->bands.countParameter, 2.0f);
    r.set(r->bands.sets[0]->crossoverFrequency, std::log2(5000.0f));
    r.set(r->bands.sets[1]->enabled, 0.0f);
    r.set(r->highQuality, highQuality ? 1.0f : 0.0f);
    const Signal out = r.runMono(rig::sine(9600, frequency, Rate, 0.01))[0];
    return rms(out, 4800, out.size());
}

// A band switched off passes its part of the input with the same latency as the processed
// bands, so the bands still add up around the split: with High Quality on, the response of the
// whole processor stays within half a decibel of the response with it off.
TEST(TorvexProcessorSoundPaths, DisabledBandKeepsTheResponseWithHighQuality) {
    for (const double frequency : {1000.0, 4500.0, 5000.0, 5600.0}) {
        SCOPED_TRACE(testing::Message() << frequency << " Hz");
        const double off = toneLevel(false, frequency);
        const double on = toneLevel(true, frequency);
        ASSERT_GT(off, 1e-4);
        EXPECT_NEAR(20.0 * std::log10(on / off), 0.0, 0.5);
    }
}

// How many decibels `tone` at `gainDb` lifts a quiet sine of `frequency` through the whole
// processor, against the same sine with every tone control at 0 dB.
double toneLift(TorvexParameters::TargetFloat* (*tone)(TorvexProcessor&), float gainDb, double frequency) {
    const auto level = [&](float gain) {
        ProcessorRig r;
        r.set(*tone(*r), gain);
        const Signal out = r.runMono(rig::sine(9600, frequency, Rate, 0.01))[0];
        return rms(out, 4800, out.size());
    };
    return 20.0 * std::log10(level(gainDb) / level(0.0f));
}

// Each tone control of the band works on its own filter: at the corner of its shelf (Bass 120 Hz
// low shelf, Treble 2500 Hz and Presence 7000 Hz high shelves) a boost lifts the band's output by
// half as many decibels, at the centre of the Mid peak (600 Hz) by all of them. A control routed
// to another control's filter lifts its own frequency by far less or far more.
TEST(TorvexProcessorSoundPaths, EachToneControlLiftsItsOwnFrequency) {
    const struct {
        const char* name;
        TorvexParameters::TargetFloat* (*parameter)(TorvexProcessor&);
        double frequency;
        double share; // of the boost, at that frequency
    } tones[] = {
        {"Bass", [](TorvexProcessor& p) { return &p.bands.sets[0]->bass; }, 120.0, 0.5},
        {"Mid", [](TorvexProcessor& p) { return &p.bands.sets[0]->mid; }, 600.0, 1.0},
        {"Treble", [](TorvexProcessor& p) { return &p.bands.sets[0]->treble; }, 2500.0, 0.5},
        {"Presence", [](TorvexProcessor& p) { return &p.bands.sets[0]->presence; }, 7000.0, 0.5},
    };
    for (const auto& tone : tones) {
        for (const float boost : {12.0f, -12.0f}) {
            SCOPED_TRACE(testing::Message() << tone.name << " " << boost << " dB at " << tone.frequency << " Hz");
            EXPECT_NEAR(toneLift(tone.parameter, boost, tone.frequency), tone.share * boost, 0.5);
        }
    }
}

// Level of a quiet tone of `hz` through six bands split at `splits` (Hz), with band `muted`
// muted (none when negative).
double sixBandToneLevel(const std::array<double, 5>& splits, double hz, int muted) {
    ProcessorRig r;
    r.set(r->bands.countParameter, 6.0f);
    for (std::size_t k = 0; k < splits.size(); ++k)
        r.set(r->bands.sets[k]->crossoverFrequency, static_cast<float>(std::log2(splits[k])));
    if (muted >= 0) r.set(r->bandStates.sets[static_cast<std::size_t>(muted)]->state, 2.0f);
    const Signal out = r.runMono(rig::sine(19200, hz, Rate, 0.01))[0];
    return rms(out, 9600, out.size());
}

// With six bands each crossover frequency moves its own split in the sound. A tone half an
// octave above split k lies in band k + 1, which is muted: little of it is heard. With split k
// moved above the tone the tone lies in band k and is heard at nearly full level (the level
// with no band muted). A split that follows another band's frequency, or none, fails.
TEST(TorvexProcessorSoundPaths, EachCrossoverFrequencyMovesItsOwnSplit) {
    const std::array<double, 5> splits = {50.0, 175.0, 612.0, 2144.0, 7500.0};
    for (std::size_t k = 0; k < splits.size(); ++k) {
        SCOPED_TRACE(testing::Message() << "Band " << k + 1 << " Crossover Frequency");
        const double tone = splits[k] * 1.5;
        std::array<double, 5> moved = splits;
        moved[k] *= 2.25;
        const int above = static_cast<int>(k) + 1;
        const double full = sixBandToneLevel(splits, tone, -1);
        ASSERT_GT(full, 1e-3);
        EXPECT_LT(sixBandToneLevel(splits, tone, above) / full, 0.35) << "the tone lies above the split";
        EXPECT_GT(sixBandToneLevel(moved, tone, above) / full, 0.65) << "the split moved above the tone";
    }
}

// Below 100 % Mix a band's dry share follows the input gain and pan as its processed share does:
// the dry part of its output (what it gives beyond the processed share at that Mix, per unit of
// dry share) is the band input times the channel's input gain, which Input Pan takes away from
// the other channel. Measured per channel against the same Mix at 0 dB and centre.
TEST(TorvexProcessorSoundPaths, BandDryShareFollowsInputGainAndPan) {
    const auto channels = [](float mixPercent, float gainDb, float pan) {
        ProcessorRig r;
        r.set(r->inputGain, gainDb);
        r.set(r->inputPan, pan);
        r.set(r->bands.sets[0]->mix, mixPercent);
        return r.runMono(rig::sine(19200, 300.0, Rate, 0.01));
    };
    // The dry share per channel: (out at the Mix - wet share x out at 100 %) / dry share.
    const auto dryLevels = [&](float mixPercent, float gainDb, float pan) {
        const double wet = mixPercent / 100.0;
        const std::vector<Signal> mixed = channels(mixPercent, gainDb, pan);
        const std::vector<Signal> processed = channels(100.0f, gainDb, pan);
        std::array<double, 2> levels{};
        for (std::size_t c = 0; c < 2; ++c) {
            Signal dry(mixed[c].size());
            for (std::size_t i = 0; i < dry.size(); ++i)
                dry[i] = static_cast<float>((mixed[c][i] - wet * processed[c][i]) / (1.0 - wet));
            levels[c] = rms(dry, 9600, dry.size());
        }
        return levels;
    };
    const struct {
        float mix, gainDb, pan;
    } cases[] = {{0.0f, 12.0f, 0.0f}, {50.0f, 12.0f, 0.0f}, {50.0f, -6.0f, 0.5f}, {25.0f, 0.0f, -1.0f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "Mix " << c.mix << " %, Input Gain " << c.gainDb << " dB, Input Pan "
                                        << c.pan);
        const std::array<double, 2> reference = dryLevels(c.mix, 0.0f, 0.0f);
        const std::array<double, 2> measured = dryLevels(c.mix, c.gainDb, c.pan);
        const double gain = std::pow(10.0, c.gainDb / 20.0);
        const double expected[2] = {gain * (1.0 - std::max(c.pan, 0.0f)), gain * (1.0 + std::min(c.pan, 0.0f))};
        for (std::size_t ch = 0; ch < 2; ++ch) {
            ASSERT_GT(reference[ch], 1e-3);
            EXPECT_NEAR(measured[ch] / reference[ch], expected[ch], 0.03 * std::max(expected[ch], 1.0))
                << "channel " << ch;
        }
    }
}

// Normalised correlation of s with itself `lag` samples later, over [from, to).
double selfSimilarity(const Signal& s, std::size_t from, std::size_t to, std::size_t lag) {
    double product = 0.0, energyA = 0.0, energyB = 0.0;
    for (std::size_t i = from; i + lag < to; ++i) {
        product += static_cast<double>(s[i]) * s[i + lag];
        energyA += static_cast<double>(s[i]) * s[i];
        energyB += static_cast<double>(s[i + lag]) * s[i + lag];
    }
    if (energyA <= 1e-20 || energyB <= 1e-20) return 0.0;
    return product / std::sqrt(energyA * energyB);
}

// A feeding-back band that is taken away (band count 2 -> 1) or switched off fades out with
// nothing of its loop replayed: the 50 ms after the change hold no chunk-long repeat and no
// level above what the band made before. Band 1 is muted, so what is heard is band 2 alone.
TEST(TorvexProcessorSoundPaths, FeedbackOfABandTakenAwayIsNotReplayed) {
    struct Change {
        const char* what;
        bool countDrop;
    };
    for (const Change c : {Change{"band count 2 -> 1", true}, Change{"band 2 off", false}}) {
        SCOPED_TRACE(c.what);
        ProcessorRig r;
        r.set(r->bands.countParameter, 2.0f);
        r.set(r->bandStates.sets[0]->state, 2.0f); // mute band 1
        r.set(r->bands.sets[1]->feedbackAmount, 1.0f);
        r.set(r->bands.sets[1]->feedbackFrequency, std::log2(100.0f));
        const Signal before = r.runMono(noise(24000, 0.5f, 3))[0];
        const float loudest = rig::peak(before, 12000);
        ASSERT_GT(loudest, 0.01f);
        if (c.countDrop)
            r.set(r->bands.countParameter, 1.0f);
        else
            r.set(r->bands.sets[1]->enabled, 0.0f);
        const std::size_t window = 2400; // 50 ms
        const Signal after = r.runMono(noise(static_cast<std::int32_t>(window), 0.5f, 4))[0];
        EXPECT_LE(rig::peak(after), loudest * 1.05f);
        if (c.countDrop) {
            // Successive 256-frame chunks must not repeat one another.
            EXPECT_LT(selfSimilarity(after, 0, window, 256), 0.5);
        }
    }
}

// The loop keeps running through quality switches: High Quality on and off while a band feeds
// back at full amount stays finite and, in each stretch, no louder than the same session run
// in that quality all along.
TEST(TorvexProcessorSoundPaths, FeedbackRunsThroughQualitySwitches) {
    auto prepared = [](ProcessorRig& r, bool highQuality) {
        r.set(r->bands.countParameter, 2.0f);
        r.set(r->bands.sets[1]->feedbackAmount, 1.0f);
        r.set(r->bands.sets[1]->feedbackFrequency, std::log2(440.0f));
        r.set(r->highQuality, highQuality ? 1.0f : 0.0f);
    };
    ProcessorRig switched(1, 44100.0f);
    ProcessorRig steadyOff(1, 44100.0f);
    ProcessorRig steadyOn(1, 44100.0f);
    prepared(switched, false);
    prepared(steadyOff, false);
    prepared(steadyOn, true);
    const Signal input = noise(17640, 0.5f, 9);
    const std::size_t stretch = 4410; // 100 ms
    for (std::size_t k = 0; k * stretch < input.size(); ++k) {
        const bool highQuality = k % 2 == 1;
        SCOPED_TRACE(testing::Message() << "stretch " << k << (highQuality ? ", High Quality" : ""));
        switched.set(switched->highQuality, highQuality ? 1.0f : 0.0f);
        const Signal part(input.begin() + static_cast<std::ptrdiff_t>(k * stretch),
                          input.begin() + static_cast<std::ptrdiff_t>((k + 1) * stretch));
        const Signal out = switched.runMono(part, 128)[0];
        const Signal off = steadyOff.runMono(part, 128)[0];
        const Signal on = steadyOn.runMono(part, 128)[0];
        for (float y : out) ASSERT_TRUE(std::isfinite(y));
        const float reference = rig::peak(highQuality ? on : off);
        ASSERT_GT(reference, 0.1f);
        EXPECT_LT(rig::peak(out), 1.25f * reference);
        EXPECT_GT(rig::peak(out, stretch / 2), 0.5f * reference) << "the band keeps sounding";
    }
}

} // namespace
