// The product processor's reactions: band count and solo/mute, High Quality with its latency,
// the chunk rule of the feedback delays, notes, transport, modulation end to end, audition,
// display values and the parameter model shared with the plug-in side.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <vector>

#include "engine/ParameterModelObjects.h"
#include "engine/ProcessorRig.h"

namespace {

using rig::ProcessorRig;
using rig::Signal;

constexpr float Rate = 48000.0f;

struct SoloCase {
    int count;
    std::array<int, 6> states;
    std::array<float, 6> wet;
};

// Solo and mute act on the wet sums only; bands at or above the count are off on both sums and
// their feedback delays stop.
TEST(TorvexProcessorReactions, BandCountAndSoloMuteSetTheBandSums) {
    const SoloCase cases[] = {
        {3, {0, 1, 0, 0, 0, 0}, {0, 1, 0, 0, 0, 0}},
        {4, {2, 0, 3, 0, 0, 0}, {0, 0, 1, 0, 0, 0}},
        {6, {0, 2, 0, 0, 0, 2}, {1, 0, 1, 1, 1, 0}},
        {2, {0, 0, 1, 0, 0, 0}, {1, 1, 0, 0, 0, 0}}, // a solo above the count does not count
        {5, {1, 3, 2, 0, 1, 0}, {1, 1, 0, 0, 1, 0}},
        {1, {0, 0, 0, 0, 0, 0}, {1, 0, 0, 0, 0, 0}},
    };
    ProcessorRig r;
    for (const SoloCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "count " << c.count << ", band 0 state " << c.states[0]);
        r.set(r->bands.countParameter, static_cast<float>(c.count));
        for (int b = 0; b < 6; ++b) r.set(r->bandStates.sets[b]->state, static_cast<float>(c.states[b]));
        r.runMono(Signal(256, 0.0f));
        for (int ch = 0; ch < 2; ++ch) {
            for (int j = 0; j < 6; ++j) {
                SCOPED_TRACE(j);
                EXPECT_EQ(r->channel(ch).wetBandMixer->getInput(j)->gain.parameter().getTarget(), c.wet[j]);
                EXPECT_EQ(r->channel(ch).dryBandMixer->getInput(j)->gain.parameter().getTarget(), j < c.count ? 1.0f : 0.0f);
                EXPECT_EQ(r->channel(ch).band(j).feedbackDelay.active, j < c.count);
            }
        }
    }
}

// High Quality sets the oversampling factors (8 for the bands, 4 for the soft clippers), the
// feedback delays' latency correction and the processor latency, which is set on the thread
// that changes the parameter, before the audio thread applies it.
TEST(TorvexProcessorReactions, HighQualitySetsFactorsAndLatency) {
    ProcessorRig r(1, 44100.0f);
    EXPECT_EQ(r->oversampling[0]->getFactor(), 1);
    EXPECT_EQ(r->channel(1).band(5).frequencyToDelay.latency.get(), 0);
    r.set(r->highQuality, 1.0f);
    EXPECT_EQ(r->getLatency(), 8);
    r.runMono(Signal(256, 0.0f));
    EXPECT_EQ(r->oversampling[0]->getFactor(), 8);
    EXPECT_EQ(r->oversampling[1]->getFactor(), 4);
    const std::int32_t bandLatency = r->oversampling[0]->getLatency(8);
    EXPECT_GT(bandLatency, 0);
    for (int ch = 0; ch < 2; ++ch)
        for (int j = 0; j < 6; ++j) EXPECT_EQ(r->channel(ch).band(j).frequencyToDelay.latency.get(), bandLatency);
    r.set(r->highQuality, 0.0f);
    EXPECT_EQ(r->getLatency(), 0);
    r.runMono(Signal(256, 0.0f));
    EXPECT_EQ(r->oversampling[1]->getFactor(), 1);
    EXPECT_EQ(r->channel(0).band(0).frequencyToDelay.latency.get(), 0);
    // The bypass delays prepared at construction cover the latency at every rate.
    for (float rate : {8000.0f, 22050.0f, 32000.0f, 44100.0f, 48000.0f, 88200.0f, 96000.0f, 176400.0f, 192000.0f, 384000.0f})
        EXPECT_LE(TorvexParameters::highQualityLatency(true, rate), TorvexProcessor::MaxLatency) << rate;
}

// The delay of a neutral setting, measured from a band-limited impulse, is the latency the
// processor reports: the oversampling latencies with High Quality on, nothing with it off.
TEST(TorvexProcessorReactions, MeasuredDelayEqualsTheReportedLatency) {
    struct Case {
        float rate;
        bool hq;
        int expected; // -1: not pinned, only compared with the measurement
    };
    for (const Case c : {Case{44100.0f, true, 8}, Case{48000.0f, true, 8}, Case{96000.0f, true, 7},
                         Case{192000.0f, true, 7}, Case{48000.0f, false, 0}}) {
        SCOPED_TRACE(testing::Message() << c.rate << (c.hq ? " HQ" : ""));
        ProcessorRig r(1, c.rate);
        r.set(r->highQuality, c.hq ? 1.0f : 0.0f);
        r.runMono(Signal(256, 0.0f));
        const Signal out = r.runMono(rig::bandLimitedImpulse(1024, 200, 0.1f))[0];
        const auto measured = static_cast<int>(rig::peakIndex(out, 100, 400)) - 200;
        EXPECT_EQ(measured, r->getLatency());
        EXPECT_EQ(r->getLatency(), c.expected);
    }
}

// No chunk may outlast the shortest feedback delay that can be heard in it.
TEST(TorvexProcessorReactions, ChunkSizeFollowsTheShortestFeedbackDelay) {
    ProcessorRig r;
    r.set(r->bands.countParameter, 3.0f);
    r.runMono(Signal(256, 0.0f));
    // No band feeds back.
    EXPECT_EQ(r->getMaxChunkSize(), 256);

    // 1 kHz (1 ms) at 48 kHz with High Quality on: 48 samples less the 4 of the band stages.
    r.set(r->highQuality, 1.0f);
    r.set(r->bands.sets[1]->feedbackAmount, 0.5f);
    r.set(r->bands.sets[1]->feedbackFrequency, std::log2(1000.0f));
    r.runMono(Signal(9600, 0.0f));
    EXPECT_EQ(r->getMaxChunkSize(), 44);

    // 270 Hz: 177 whole samples less 4, rounded down to a multiple of 4.
    r.set(r->bands.sets[1]->feedbackFrequency, std::log2(270.0f));
    r.runMono(Signal(9600, 0.0f));
    EXPECT_EQ(r->getMaxChunkSize(), 172);

    // A band above the count does not count, however short its delay.
    r.set(r->bands.sets[4]->feedbackAmount, 1.0f);
    r.set(r->bands.sets[4]->feedbackFrequency, std::log2(1000.0f));
    r.runMono(Signal(9600, 0.0f));
    EXPECT_EQ(r->getMaxChunkSize(), 172);

    // A band whose amount is 0 does not count unless a slot modulates the amount; then it counts
    // with its frequency (390 Hz: 123 samples less 4, rounded down).
    r.set(r->bands.sets[1]->feedbackAmount, 0.0f);
    r.set(r->bands.sets[2]->feedbackFrequency, std::log2(390.0f));
    r.runMono(Signal(9600, 0.0f));
    EXPECT_EQ(r->getMaxChunkSize(), 256);
    ModulationSlotParameterSet& slot = *r->slots.getSlot(0);
    r.set(slot.source, 9.0f);                               // XLFO 1
    r.set(slot.target, 5.0f + 13.0f * 2.0f + 10.0f + 1.0f); // band 3 Feedback Amount
    r.runMono(Signal(256, 0.0f));
    EXPECT_EQ(r->getMaxChunkSize(), 116);
}

// A note from any key (key 0 too) counts; MIDI-triggered envelopes start on it, and the last
// note-off releases every envelope. A note-off with nothing held changes nothing.
TEST(TorvexProcessorReactions, NotesTriggerAndReleaseEnvelopes) {
    ProcessorRig r;
    r.set(r->egs.sets[0]->triggering, 2.0f); // MIDI
    r.set(r->egs.sets[0]->attack, 0.0f);
    r.runMono(Signal(256, 0.0f));
    EXPECT_FALSE(r->egTriggers[0]->active.get());
    EXPECT_TRUE(r->egTriggers[1]->active.get());

    r->noteOff(60, 0.0f);
    EXPECT_EQ(r->getHeldNoteCount(), 0);
    r->noteOn(0, 1.0f);
    r->noteOn(64, 1.0f);
    EXPECT_EQ(r->getHeldNoteCount(), 2);
    EXPECT_TRUE(r->envelopeGenerators[0]->triggerPending);
    EXPECT_FALSE(r->envelopeGenerators[1]->triggerPending);
    r.runMono(Signal(9600, 0.0f));
    EXPECT_TRUE(r->envelopeGenerators[0]->gate);
    EXPECT_GT(r->envelopeGenerators[0]->getCurrentValue(), 0.5f);

    r->noteOff(0, 0.0f);
    EXPECT_TRUE(r->envelopeGenerators[0]->gate);
    r->noteOff(64, 0.0f);
    EXPECT_EQ(r->getHeldNoteCount(), 0);
    EXPECT_FALSE(r->envelopeGenerators[0]->gate);

    // Notes through the MIDI queue reach the same hooks.
    r->getMidiEventQueue().push(MidiEvent{{0x90, 60, 100}, 10});
    r->getMidiEventQueue().push(MidiEvent{{0x90, 62, 100}, 20});
    r.runMono(Signal(256, 0.0f));
    EXPECT_EQ(r->getHeldNoteCount(), 2);
    r->getMidiEventQueue().push(MidiEvent{{0xB0, 123, 0}, 0}); // all notes off
    r.runMono(Signal(256, 0.0f));
    EXPECT_EQ(r->getHeldNoteCount(), 0);
}

// A note restarts the XLFOs whose MIDI Trigger is on and sets the sync origin of the others.
TEST(TorvexProcessorReactions, NotesRestartMidiTriggeredXLFOs) {
    ProcessorRig r;
    r.set(r->xlfos.sets[0]->midiTrigger, 1.0f);
    r.runMono(Signal(24000, 0.0f));
    r->xlfoSources[1]->syncOrigin = 5.0f;
    const double before = r->xlfoSources[0]->position;
    EXPECT_GT(before, 0.01);
    r->noteOn(60, 1.0f);
    EXPECT_LT(r->xlfoSources[0]->position, before);
    EXPECT_EQ(r->xlfoSources[1]->syncOrigin, 0.0f);
}

// Transport reaches every XLFO frequency controller.
TEST(TorvexProcessorReactions, TransportReachesTheXLFOControllers) {
    ProcessorRig r;
    r->updateTransport(93.0f, 17.0, 0.0, true);
    r.runMono(Signal(256, 0.0f));
    for (const auto& controller : r->xlfoControllers) EXPECT_FLOAT_EQ(controller->tempo, 93.0f);
}

// Snap switches an XLFO's source kind between XLFO and snapped XLFO.
TEST(TorvexProcessorReactions, SnapSwitchesTheSourceKind) {
    ProcessorRig r;
    EXPECT_EQ(r->layout.sourceKind(10), ModulationSourceEntry::XLFO);
    r.set(r->xlfos.sets[2]->snap, 1.0f);
    r.runMono(Signal(256, 0.0f));
    EXPECT_EQ(r->layout.sourceKind(10), ModulationSourceEntry::SnappedXLFO);
    EXPECT_EQ(r->layout.sourceKind(9), ModulationSourceEntry::XLFO);
    EXPECT_TRUE(r->xlfoSources[2]->steps[7]->snap.get());
    r.set(r->xlfos.sets[2]->snap, 0.0f);
    r.runMono(Signal(256, 0.0f));
    EXPECT_EQ(r->layout.sourceKind(10), ModulationSourceEntry::XLFO);
}

// An XLFO on a band's drive moves the output level at the XLFO's rate.
TEST(TorvexProcessorReactions, XLFOOnDriveModulatesTheOutputPeriodically) {
    ProcessorRig r;
    XLFOParameterSet& xlfo = *r->xlfos.sets[0];
    r.set(xlfo.frequency, xlfo.frequency.plainToValue(4.0f));
    r.set(xlfo.steps.sets[0]->value, 1.0f);
    r.set(xlfo.steps.sets[1]->value, -1.0f);
    r.set(r->bands.sets[0]->style, 14.0f);
    r.set(r->bands.sets[0]->drive, 0.5f);
    ModulationSlotParameterSet& slot = *r->slots.getSlot(0);
    r.set(slot.source, 9.0f);                  // XLFO 1
    r.set(slot.target, 5.0f + 2.0f + 1.0f);    // band 1 Drive
    r.set(slot.level, 1.0f);
    const Signal out = r.runMono(rig::sine(48000, 220.0, Rate, 0.3))[0];
    // Mean level over 20 ms windows: one XLFO period is 12000 samples.
    auto level = [&](size_t at) {
        double sum = 0.0;
        for (size_t i = at; i < at + 960; ++i) sum += std::fabs(out[i]);
        return sum / 960.0;
    };
    double swing = 0.0;
    for (size_t t = 12000; t + 12000 + 960 < out.size(); t += 1500) {
        EXPECT_NEAR(level(t), level(t + 12000), 0.05 * level(t)) << t;
        swing = std::max(swing, std::fabs(level(t) - level(t + 6000)));
    }
    EXPECT_GT(swing, 0.02);
}

// "Input" audition passes the input untouched (no High Quality latency), "Side Chain" without
// a connected side chain passes silence here, "Output" the processed signal.
TEST(TorvexProcessorReactions, AuditionSelectsWhatIsHeard) {
    ProcessorRig r;
    r.set(r->highQuality, 1.0f);
    r.set(r->bands.sets[0]->drive, 1.0f);
    r.set(r->bands.sets[0]->style, 10.0f);
    const Signal input = rig::sine(4800, 440.0, Rate, 0.4);
    r.set(r->auditionSignal, 1.0f);
    const std::vector<Signal> heard = r.runMono(input);
    for (int c = 0; c < 2; ++c)
        for (size_t i = 2400; i < input.size(); ++i) ASSERT_EQ(heard[c][i], input[i]) << i;
    r.set(r->auditionSignal, 0.0f);
    const Signal processed = r.runMono(input)[0];
    float difference = 0.0f;
    for (size_t i = 2400; i < input.size(); ++i) difference = std::max(difference, std::fabs(processed[i] - input[i]));
    EXPECT_GT(difference, 0.05f);
}

// The global mix fully dry gives the dry path: the input through the same latency, whatever
// the bands do.
TEST(TorvexProcessorReactions, GlobalMixDryPassesTheDelayedInput) {
    ProcessorRig r;
    r.set(r->highQuality, 1.0f);
    r.set(r->mix, 0.0f);
    r.set(r->bands.sets[0]->drive, 1.0f);
    r.set(r->bands.sets[0]->style, 15.0f);
    const Signal input = rig::sine(9600, 300.0, Rate, 0.5);
    const Signal out = r.runMono(input)[0];
    const int latency = r->getLatency();
    ASSERT_EQ(latency, 8);
    for (size_t i = 4800; i < input.size(); ++i) ASSERT_NEAR(out[i], input[i - static_cast<size_t>(latency)], 0.01f) << i;
}

// What the editor shows for each source kind.
TEST(TorvexProcessorReactions, SourceDisplayValues) {
    ProcessorRig r;
    r.set(r->xyControllers.sets[1]->vertical, 0.5f);
    r.set(r->midiSources.sets[0]->input, 2.0f); // Velocity
    r.runMono(Signal(4800, 0.0f));
    EXPECT_FLOAT_EQ(r->sourceDisplayValue(3), 0.75f);
    EXPECT_FLOAT_EQ(r->sourceDisplayValue(0), 0.5f);
    // Velocity 0.5 of the starting note is the bipolar value 0, shown raised by one and halved;
    // a mod wheel at rest shows 0.
    EXPECT_NEAR(r->sourceDisplayValue(24), 0.5f, 1e-6f);
    EXPECT_EQ(r->sourceDisplayValue(25), 0.0f);
    // A follower that has not moved shows its output, an idle envelope 0.
    EXPECT_EQ(r->sourceDisplayValue(20), r->envelopeFollowers[0]->output->data[0]);
    EXPECT_EQ(r->sourceDisplayValue(14), 0.0f);
    EXPECT_EQ(r->sourceDisplayValue(40), 0.0f);
}

// The plug-in side and the processor side hold the same parameters index by index.
TEST(TorvexProcessorReactions, PluginAndProcessorAgreeOnEveryParameter) {
    ProcessorRig r;
    paramtest::ModelPlugin plugin;
    ASSERT_EQ(r->getNumParameters(), TorvexParameters::NumParameters);
    ASSERT_EQ(plugin.getNumParameters(), TorvexParameters::NumParameters);
    for (int i = 0; i < TorvexParameters::NumParameters; ++i) {
        const AbstractPluginParameter* a = r->getParameter(i);
        const AbstractPluginParameter* b = plugin.getParameter(i);
        ASSERT_NE(a, nullptr);
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(a->name, b->name) << i;
        EXPECT_EQ(a->getMinimum(), b->getMinimum()) << a->name;
        EXPECT_EQ(a->getMaximum(), b->getMaximum()) << a->name;
        EXPECT_EQ(a->getDefaultValue(), b->getDefaultValue()) << a->name;
        EXPECT_EQ(a->getValue(), b->getValue()) << a->name;
    }
}

} // namespace

namespace {

double rms(const Signal& s, size_t from) {
    double sum = 0.0;
    for (size_t i = from; i < s.size(); ++i) sum += static_cast<double>(s[i]) * s[i];
    return std::sqrt(sum / static_cast<double>(s.size() - from));
}

// Soloing the low band of three takes a 3 kHz tone out of what is heard (to the crossovers'
// leakage, below -30 dB); "Solo (Mute)" on the band that carries the tone keeps it, muting that
// band removes it.
TEST(TorvexProcessorReactions, SoloedBandIsWhatIsHeard) {
    auto level = [](int state0, int state2) {
        ProcessorRig r;
        r.set(r->bands.countParameter, 3.0f);
        r.set(r->bands.sets[0]->crossoverFrequency, std::log2(200.0f));
        r.set(r->bands.sets[1]->crossoverFrequency, std::log2(1000.0f));
        r.set(r->bandStates.sets[0]->state, static_cast<float>(state0));
        r.set(r->bandStates.sets[2]->state, static_cast<float>(state2));
        return rms(r.runMono(rig::sine(9600, 3000.0, Rate, 0.3))[0], 4800);
    };
    const double normal = level(0, 0);
    EXPECT_GT(normal, 0.1);
    EXPECT_LT(level(1, 0), normal * 0.03);
    EXPECT_NEAR(level(1, 3), normal, normal * 0.05);
    EXPECT_LT(level(0, 2), normal * 0.03);
}

// The soft clipper keeps a loud input within its ceiling, with and without oversampling.
TEST(TorvexProcessorReactions, SoftClipperLimitsTheOutput) {
    for (bool hq : {false, true}) {
        SCOPED_TRACE(hq);
        ProcessorRig r;
        r.set(r->highQuality, hq ? 1.0f : 0.0f);
        const Signal out = r.runMono(rig::sine(9600, 200.0, Rate, 4.0))[0];
        EXPECT_LT(rig::peak(out, 2400), 1.05f);
        EXPECT_GT(rig::peak(out, 2400), 0.9f);
    }
}

// Solo and mute changes fade the band in or out over the wet sum's gain ramp instead of switching
// it between two samples, also when the previous change was many blocks earlier. A 3 kHz tone
// lives in the top band of three; each change is followed by 1 ms that must still hold most of
// the level it comes from and little of the one it goes to, then a settled stretch.
TEST(TorvexProcessorReactions, SoloMuteChangesRampInsteadOfJumping) {
    struct Step {
        int state2;
        bool audible;
    };
    const Step steps[] = {
        {2, false}, // mute
        {0, true},  // unmute, twenty blocks after the last change
        {1, true},  // solo
        {2, false}, // mute straight from solo
        {3, true},  // "Solo (Mute)" keeps it
        {0, true},
    };
    ProcessorRig r;
    r.set(r->bands.countParameter, 3.0f);
    r.set(r->bands.sets[0]->crossoverFrequency, std::log2(200.0f));
    r.set(r->bands.sets[1]->crossoverFrequency, std::log2(1000.0f));
    const Signal tone = rig::sine(256 * 200, 3000.0, Rate, 0.3);
    const std::size_t settle = 256 * 20;
    std::size_t at = 0;
    auto run = [&](std::size_t length) {
        const Signal part(tone.begin() + static_cast<std::ptrdiff_t>(at),
                          tone.begin() + static_cast<std::ptrdiff_t>(at + length));
        at += length;
        return r.runMono(part)[0];
    };
    const float full = rig::peak(run(settle), settle / 2);
    ASSERT_GT(full, 0.2f);
    bool audible = true;
    for (const Step& s : steps) {
        SCOPED_TRACE(testing::Message() << "state " << s.state2);
        r.set(r->bandStates.sets[2]->state, static_cast<float>(s.state2));
        const Signal after = run(settle);
        const float firstMs = rig::peak(after, 0, 48);
        if (audible) {
            EXPECT_GT(firstMs, full * 0.8f);
        } else {
            EXPECT_LT(firstMs, full * 0.2f);
        }
        const float settled = rig::peak(after, settle / 2);
        if (s.audible) {
            EXPECT_NEAR(settled, full, full * 0.05f);
        } else {
            EXPECT_LT(settled, full * 0.03f);
        }
        audible = s.audible;
    }
}

} // namespace

// Largest sample-to-sample difference in [from, to).
float largestStep(const Signal& s, std::size_t from, std::size_t to) {
    float m = 0.0f;
    for (std::size_t i = std::max<std::size_t>(from, 1); i < std::min(to, s.size()); ++i)
        m = std::max(m, std::fabs(s[i] - s[i - 1]));
    return m;
}

// Changing the band count or switching a band off and on while a tone plays does not jump: the
// largest step between two samples around each change stays near the largest step of the
// settled tone before and after it. A 150 Hz tone keeps the settled steps small, so a rewired
// splitter whose filters restart from rest would stand out by an order of magnitude.
TEST(TorvexProcessorReactions, BandCountAndEnableChangesDoNotJump) {
    struct Change {
        const char* what;
        int count;
        int disabledBand; // -1: every band enabled
    };
    const Change changes[] = {
        {"one to three bands", 3, -1},
        {"three to two", 2, -1},
        {"two to six", 6, -1},
        {"six to one", 1, -1},
        {"one to four", 4, -1},
        {"band 0 off", 4, 0},
        {"band 0 on again", 4, -1},
        {"four to five, two changes in one block", 5, -1},
    };
    ProcessorRig r;
    r.set(r->bands.sets[0]->crossoverFrequency, std::log2(120.0f));
    r.set(r->bands.sets[1]->crossoverFrequency, std::log2(400.0f));
    r.set(r->bands.sets[2]->crossoverFrequency, std::log2(1500.0f));
    r.set(r->bands.sets[3]->crossoverFrequency, std::log2(4000.0f));
    r.set(r->bands.sets[4]->crossoverFrequency, std::log2(9000.0f));
    r.set(r->bands.countParameter, 1.0f);
    const std::size_t settle = 256 * 40;
    const Signal tone = rig::sine(static_cast<std::int32_t>(settle * (std::size(changes) + 1)), 150.0, Rate, 0.25);
    std::size_t at = 0;
    auto run = [&](std::size_t length) {
        const Signal part(tone.begin() + static_cast<std::ptrdiff_t>(at),
                          tone.begin() + static_cast<std::ptrdiff_t>(at + length));
        at += length;
        return r.runMono(part)[0];
    };
    const Signal first = run(settle);
    float before = largestStep(first, settle / 2, settle);
    ASSERT_GT(before, 0.002f);
    float last = first.back();
    for (const Change& c : changes) {
        SCOPED_TRACE(c.what);
        if (c.count == 5) r.set(r->bands.countParameter, 3.0f); // first of two changes in one block
        r.set(r->bands.countParameter, static_cast<float>(c.count));
        for (int b = 0; b < 6; ++b) r.set(r->bands.sets[b]->enabled, b == c.disabledBand ? 0.0f : 1.0f);
        const Signal after = run(settle);
        const float settled = largestStep(after, settle / 2, settle);
        EXPECT_GT(settled, 0.002f);
        // The change takes effect with the first block after it: include the step into it.
        const float around = std::max(largestStep(after, 0, settle / 2), std::fabs(after[0] - last));
        last = after.back();
        EXPECT_LT(around, 1.5f * std::max(before, settled)) << "settled steps " << before << " / " << settled;
        before = settled;
    }
}

namespace {

// The XLFO's phase offset is cyclic: a jump of the parameter from 0.9 to 0.1 moves the wave
// forwards by 0.2 of a cycle over the ramp, not backwards through 0.8.
TEST(TorvexProcessorReactions, XLFOPhaseOffsetTakesTheShorterWayRound) {
    ProcessorRig r;
    XLFOParameterSet& set = *r->xlfos.sets[0];
    XLFO& xlfo = *r->xlfoSources[0];
    r.set(set.phaseOffset, 0.9f);
    r.runMono(Signal(48000, 0.0f));
    ASSERT_NEAR(std::remainder(xlfo.lastPhaseOffset - 0.9f, 1.0f), 0.0f, 1e-4f);
    r.set(set.phaseOffset, 0.1f);
    // Wrapped block-to-block moves of the offset the wave receives, summed over the ramp.
    double travelled = 0.0;
    double largestStep = 0.0;
    float previous = xlfo.lastPhaseOffset;
    for (int block = 0; block < 200; ++block) {
        r.runMono(Signal(256, 0.0f));
        const double step = std::remainder(static_cast<double>(xlfo.lastPhaseOffset) - previous, 1.0);
        travelled += step;
        largestStep = std::max(largestStep, std::fabs(step));
        previous = xlfo.lastPhaseOffset;
    }
    EXPECT_NEAR(travelled, 0.2, 1e-3);
    EXPECT_NEAR(std::remainder(xlfo.lastPhaseOffset - 0.1f, 1.0f), 0.0f, 1e-4f);
    EXPECT_LT(largestStep, 0.1) << "the offset ramps instead of jumping";
}

// An inverted slot's level is a target of its own: changing the Level after the slot was
// connected moves the level target to the new level, still inverted, and the modulated
// target with it.
TEST(TorvexProcessorReactions, InvertedSlotFollowsItsLevelChanges) {
    ProcessorRig r;
    ModulationSlotParameterSet& slot = *r->slots.getSlot(3);
    r.set(r->xyControllers.sets[0]->horizontal, 1.0f);
    r.set(slot.source, 1.0f); // XY 1 horizontal
    r.set(slot.target, 5.0f); // Mix (target 4)
    r.set(slot.inverted, 1.0f);
    r.set(slot.level, 0.5f);
    r.runMono(Signal(9600, 0.0f));
    ModulationMatrix::Target& level = r->matrix->getTarget(ModulationMatrixParameterSet::FirstSlotTarget + 3);
    const float factor = r->matrix->getTarget(4).sourceFactor(0);
    ASSERT_GT(factor, 0.0f);
    const float mix = r->mix.valueToDsp(r->mix.getValue());
    for (const float value : {0.9f, 0.2f, 0.0f, 1.0f}) {
        SCOPED_TRACE(value);
        r.set(slot.level, value);
        r.runMono(Signal(9600, 0.0f));
        const float amount = slot.level.valueToDsp(value);
        EXPECT_FLOAT_EQ(level.baseRamp.getTarget(), -factor * amount);
        wave::Producer* mixTarget = r->target(4);
        const float heard = mixTarget->output->data[0];
        EXPECT_NEAR(heard, std::clamp(mix - factor * amount, -1.0f, 1.0f), 1e-5f);
    }
}

} // namespace
