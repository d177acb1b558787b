// The product processor under a careless host and under any modulation: non-finite input
// samples, resets after them, a crossover frequency that jumps, and a seeded random session of
// parameter bursts, levels, block sizes and rates. Everything is driven from outside, through
// the processor's parameters and `process`.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include "engine/ProcessorRig.h"

namespace {

using rig::ProcessorRig;
using rig::Signal;
using rig::noise;

constexpr float Inf = std::numeric_limits<float>::infinity();
constexpr float NaN = std::numeric_limits<float>::quiet_NaN();

std::size_t firstNonFinite(const Signal& s, std::size_t from = 0) {
    for (std::size_t i = from; i < s.size(); ++i)
        if (!std::isfinite(s[i])) return i;
    return s.size();
}

// One slot from `source` (layout numbering) to `target`, at full level.
void connectSlot(ProcessorRig& r, int slot, int source, int target, float level = 1.0f) {
    ModulationSlotParameterSet& s = *r->slots.getSlot(slot);
    r.set(s.source, static_cast<float>(source + 1));
    r.set(s.target, static_cast<float>(target + 1));
    r.set(s.level, level);
}

// A single non-finite sample must not break the instance: with envelope follower 1 on the
// output gain, the sample is heard as silence and the output stays finite, then and after a
// reset.
TEST(TorvexProcessorHostileInput, OneNonFiniteSampleDoesNotPoisonAnEnvelopeFollower) {
    struct Case {
        const char* what;
        float value;
        int channel;
    };
    const Case cases[] = {{"+inf on the left", Inf, 0}, {"-inf on the right", -Inf, 1}, {"NaN on the left", NaN, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ProcessorRig r;
        connectSlot(r, 0, 20, 2); // EF 1 -> Output Gain
        Signal clean = rig::sine(4800, 330.0, 48000.0, 0.3);
        std::vector<Signal> in = {clean, clean};
        in[static_cast<std::size_t>(c.channel)][1000] = c.value;
        const std::vector<Signal> out = r.run(in, 256);
        for (int ch = 0; ch < 2; ++ch) EXPECT_EQ(firstNonFinite(out[ch]), out[ch].size()) << "channel " << ch;

        // Clean input after a reset plays normally.
        r->reset();
        const std::vector<Signal> after = r.run({clean, clean}, 256);
        for (int ch = 0; ch < 2; ++ch) {
            EXPECT_EQ(firstNonFinite(after[ch]), after[ch].size()) << "channel " << ch;
            EXPECT_GT(rig::peak(after[ch], 2400), 0.05f) << "channel " << ch;
        }
    }
}

// A reset returns every stage to rest, the envelope followers included: after loud noise and a
// reset, a quiet tone through EF 1 on the output gain comes out as it does from a fresh
// instance.
TEST(TorvexProcessorHostileInput, ResetReturnsTheFollowersToRest) {
    auto prepared = [](ProcessorRig& r) {
        connectSlot(r, 0, 20, 2); // EF 1 -> Output Gain
        r.set(r->efs.sets[0]->release, r->efs.sets[0]->release.getMaximum());
    };
    ProcessorRig used;
    prepared(used);
    used.runMono(noise(48000, 1.0f, 11));
    used->reset();
    ProcessorRig fresh;
    prepared(fresh);
    const Signal tone = rig::sine(4800, 330.0, 48000.0, 0.05);
    const Signal a = used.runMono(tone)[0];
    const Signal b = fresh.runMono(tone)[0];
    ASSERT_GT(rig::peak(b), 0.01f);
    float difference = 0.0f;
    for (std::size_t i = 0; i < a.size(); ++i) difference = std::max(difference, std::fabs(a[i] - b[i]));
    EXPECT_LT(difference, 1e-3f * rig::peak(b));
}

// One NaN or infinite sample on the left input must leave no trace in the main path's filters:
// a few hundred milliseconds later the left output is what the right output (same clean input)
// is, for styles with and without EQ lines, with two bands and High Quality.
TEST(TorvexProcessorHostileInput, MainPathFiltersDoNotKeepANonFiniteSample) {
    struct Case {
        const char* what;
        float style;
        bool hq;
        float value;
    };
    const Case cases[] = {
        {"Clean Tube, inf", 0.0f, false, Inf},
        {"Smooth Amp, NaN", 6.0f, false, NaN},
        {"Power Amp, -inf, High Quality", 10.0f, true, -Inf},
        {"Smooth Amp, inf, High Quality", 6.0f, true, Inf},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ProcessorRig r;
        r.set(r->bands.countParameter, 2.0f);
        r.set(r->bands.sets[0]->style, c.style);
        r.set(r->bands.sets[1]->style, c.style);
        r.set(r->highQuality, c.hq ? 1.0f : 0.0f);
        const Signal clean = rig::sine(24000, 220.0, 48000.0, 0.25);
        Signal left = clean;
        left[500] = c.value;
        const std::vector<Signal> out = r.run({left, clean}, 256);
        EXPECT_EQ(firstNonFinite(out[0]), out[0].size());
        float difference = 0.0f;
        for (std::size_t i = 19200; i < out[0].size(); ++i)
            difference = std::max(difference, std::fabs(out[0][i] - out[1][i]));
        EXPECT_GT(rig::peak(out[1], 19200), 0.05f);
        EXPECT_LT(difference, 1e-3f * std::max(1.0f, rig::peak(out[1], 19200)));
    }
}

// Two bands heard dry only, the split frequency jumping up and down with an XLFO stepping
// between +1 and -1 at 32.5 Hz without glide: the dry sum must stay near the input's level and
// die away when the input stops, however hard the split moves.
TEST(TorvexProcessorHostileInput, JumpingCrossoverKeepsTheOutputBounded) {
    struct Case {
        const char* what;
        float mix;
        bool square;
        float limit;
    };
    const Case cases[] = {
        {"dry only, full-scale noise", 0.0f, false, 2.5f},
        {"dry only, +12 dBFS square", 0.0f, true, 16.0f},
        {"half wet, full-scale noise", 0.5f, false, 2.5f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ProcessorRig r;
        r.set(r->bands.countParameter, 2.0f);
        r.set(r->mix, c.mix);
        XLFOParameterSet& xlfo = *r->xlfos.sets[0];
        r.set(xlfo.frequency, 0.75f);
        r.set(xlfo.steps.countParameter, 2.0f);
        r.set(xlfo.steps.sets[0]->value, 1.0f);
        r.set(xlfo.steps.sets[1]->value, -1.0f);
        connectSlot(r, 0, 8, 5); // XLFO 1 -> Band 1 Crossover Frequency
        Signal in;
        if (c.square) {
            in.assign(48000, 0.0f);
            for (std::size_t i = 0; i < in.size(); ++i) in[i] = (i / 60) % 2 == 0 ? 3.98f : -3.98f;
        } else {
            in = noise(48000, 1.0f, 7);
        }
        in.resize(in.size() + 24000, 0.0f); // then half a second of silence
        const std::vector<Signal> out = r.run({in, in}, 256);
        for (int ch = 0; ch < 2; ++ch) {
            EXPECT_EQ(firstNonFinite(out[ch]), out[ch].size());
            EXPECT_LT(rig::peak(out[ch]), c.limit) << "channel " << ch;
            EXPECT_LT(rig::peak(out[ch], out[ch].size() - 4800), 1e-3f) << "channel " << ch << " rings on";
        }
    }
}

// A hostile session: random parameter bursts between blocks, inputs from silence to +12 dBFS
// squares with a few non-finite samples, block sizes 1-4096 and rates 44.1-96 kHz. No output
// sample may be non-finite and none may exceed +36 dBFS.
TEST(TorvexProcessorHostileInput, RandomSessionStaysFiniteAndBounded) {
    std::mt19937 random(0x56u);
    const float rates[] = {44100.0f, 48000.0f, 88200.0f, 96000.0f};
    const float ceiling = 63.0957f; // +36 dBFS
    for (int session = 0; session < 2; ++session) {
        const float rate = rates[random() % 4];
        SCOPED_TRACE(testing::Message() << "session " << session << " at " << rate);
        ProcessorRig r(1, rate);
        const int parameterCount = r->getNumParameters();
        std::uniform_int_distribution<int> anyParameter(0, parameterCount - 1);
        std::uniform_real_distribution<float> unit(0.0f, 1.0f);
        // A few slots from moving sources to targets the session also moves.
        connectSlot(r, 0, 8, 5);   // XLFO 1 -> Band 1 Crossover Frequency
        connectSlot(r, 1, 20, 2);  // EF 1 -> Output Gain
        connectSlot(r, 2, 9, 5 + 13 + 11); // XLFO 2 -> Band 2 Feedback Frequency
        std::vector<float> left(4096), right(4096), outLeft(4096), outRight(4096);
        for (int burst = 0; burst < 40; ++burst) {
            // A burst of parameter changes, as automation or a preset change would bring.
            const int changes = static_cast<int>(random() % 12);
            for (int k = 0; k < changes; ++k) {
                AbstractPluginParameter* p = r->getParameter(anyParameter(random));
                if (p == nullptr || p == &r->auditionSignal) continue;
                r.set(*p, p->getMinimum() + unit(random) * (p->getMaximum() - p->getMinimum()));
            }
            const int frames = 1 + static_cast<int>(random() % 4096);
            const int kind = static_cast<int>(random() % 3);
            const float level = kind == 0 ? 0.0f : std::pow(10.0f, (unit(random) * 72.0f - 60.0f) / 20.0f);
            const int period = 2 + static_cast<int>(random() % 400);
            for (int i = 0; i < frames; ++i) {
                const float square = (i / period) % 2 == 0 ? level : -level;
                left[static_cast<std::size_t>(i)] = kind == 2 ? square : level * (2.0f * unit(random) - 1.0f);
                right[static_cast<std::size_t>(i)] = square;
            }
            const bool hostile = random() % 5 == 0;
            if (hostile) {
                const float bad[] = {Inf, -Inf, NaN};
                for (int k = 0; k < 3; ++k) {
                    auto& channel = random() % 2 == 0 ? left : right;
                    channel[static_cast<std::size_t>(random() % static_cast<unsigned>(frames))] = bad[random() % 3];
                }
            }
            const float* in[2] = {left.data(), right.data()};
            float* out[2] = {outLeft.data(), outRight.data()};
            std::int32_t flags = 0;
            r->process(in, 2, out, 2, frames, &flags);
            for (int i = 0; i < frames; ++i) {
                for (const float y : {outLeft[static_cast<std::size_t>(i)], outRight[static_cast<std::size_t>(i)]}) {
                    ASSERT_TRUE(std::isfinite(y)) << "burst " << burst << ", sample " << i;
                    ASSERT_LE(std::fabs(y), ceiling) << "burst " << burst << ", sample " << i;
                }
            }
        }
    }
}

} // namespace
