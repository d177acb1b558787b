/*
 * Tests the distortion style set and the cabinet it drives. BandRig wires source into
 * DistortionProcessor into CabinetProcessor, registers the shared StyleSet with a
 * DistortionController and adds the pair as a channel, so assigning controller.style reconfigures
 * EQ stages, routers, noise level, clip style and cabinet at once. The tests cover each style's
 * chain, out-of-range styles, switching and re-applying, random switches under load, the cabinet's
 * multi-delay taps, and StyleSet reference counting across threads. A second namespace reads every
 * style's clip constants, EQ lines and speaker reflections back line by line against literal
 * tables.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <bit>
#include <cstdint>
#include <cmath>
#include <random>
#include <thread>
#include <vector>

#include "engine/EngineTestSources.h"
#include "engine/shaping/CabinetProcessor.h"
#include "engine/shaping/DistortionController.h"
#include "engine/shaping/DistortionStyle.h"
#include "engine/shaping/StyleSet.h"

namespace {

using engine_test::renderPlain;
using engine_test::VectorSource;

// One band channel: distortion chain into cabinet, both registered with a controller that
// knows the whole style set.
struct BandRig {
    // styles is declared first and controller last, so the shared set exists before registerWith
    // runs and, since members are destroyed in reverse order, it outlives the controller and
    // channel that point into it.
    explicit BandRig(std::vector<float> samples = {}, int factor = 1)
        : environment(256), converterStyle(&environment, factor), source(&environment, std::move(samples)),
          processor(&converterStyle), cabinet(&environment) {
        processor.input = &source;
        cabinet.input = &processor;
        styles.get().registerWith(controller);
        controller.addChannel(&processor, &cabinet);
    }
    // Rendering pulls from the cabinet, which pulls the processor, which pulls the source, so one
    // call drives the whole band.
    std::vector<float> run(int total, int chunk = 256) { return renderPlain(environment, cabinet, total, chunk); }

    StyleSetReference styles;
    wave::Environment environment;
    sr::IIRConverterStyle converterStyle;
    VectorSource source;
    DistortionProcessor processor;
    CabinetProcessor cabinet;
    DistortionController controller;
};

// Frequency bus targets hold log2 of the frequency in Hz. Hz values are converted the same way, in
// double and then narrowed to float, so they compare within 1e-5.
float log2Of(float hz) { return float(std::log(double(hz)) / std::log(2.0)); }

// One row per style index, in enum order. It gives the pre and post filter counts, the three
// router inputs, whether the quieter amplifier noise level is used, the cabinet filter count, and
// the first pre and last post frequencies.
TEST(DistortionStyles, EachStyleSetsItsChain) {
    struct Expected {
        int pre;
        int post;
        int routerA, routerB, routerC;
        bool amplifierNoise;
        int cabinetFilters; // 0: no cabinet
        float firstPreHz;   // 0: none
        float lastPostHz;   // 0: none
    };
    const Expected table[DistortionStyleTypeCount] = {
        {1, 2, 0, 0, 1, false, 0, 8000.0f, 100.0f},    // Clean Tube
        {4, 2, 0, 0, 1, false, 0, 24.0f, 20000.0f},    // Warm Tube
        {4, 1, 0, 0, 1, false, 0, 24.0f, 60.0f},       // Broken Tube
        {0, 0, 0, 0, 1, false, 0, 0.0f, 0.0f},         // Clean Tape
        {3, 2, 0, 0, 1, false, 0, 1200.0f, 18000.0f},  // Warm Tape
        {3, 1, 0, 0, 1, false, 0, 30.0f, 7000.0f},     // Old Tape
        {3, 4, 0, 0, 1, true, 4, 122.0f, 6517.6f},     // Smooth Amp
        {4, 3, 0, 0, 1, true, 4, 186.0f, 6517.6f},     // Crunchy Amp
        {4, 4, 0, 0, 1, true, 4, 93.707f, 6300.0f},    // Lead Amp
        {4, 4, 0, 0, 1, true, 3, 60.0f, 5284.3f},      // Screaming Amp
        {4, 3, 0, 0, 1, true, 5, 26.0f, 1200.0f},      // Power Amp
        {0, 0, 0, 0, 1, false, 0, 0.0f, 0.0f},         // Gentle Saturation
        {0, 0, 0, 0, 1, false, 0, 0.0f, 0.0f},         // Heavy Saturation
        {0, 0, 1, 0, 0, false, 0, 0.0f, 0.0f},         // Smudge
        {0, 2, 0, 0, 1, false, 0, 0.0f, 24.0f},        // Rectify
        {0, 0, 0, 1, 1, false, 0, 0.0f, 0.0f},         // Destroy
    };
    BandRig rig;
    for (int i = 0; i < DistortionStyleTypeCount; ++i) {
        SCOPED_TRACE(testing::Message() << "style " << i);
        // Assigning the style applies it at once: each check below runs right after the
        // assignment, with no rendering in between.
        rig.controller.style = i;
        const Expected& e = table[i];
        DistortionProcessor& p = rig.processor;
        EXPECT_EQ(p.getPreEQ().getCount(), e.pre);
        EXPECT_EQ(p.getPostEQ().getCount(), e.post);
        EXPECT_EQ(p.getRouterA().selectedInput.get(), e.routerA);
        EXPECT_EQ(p.getRouterB().selectedInput.get(), e.routerB);
        EXPECT_EQ(p.getRouterC().selectedInput.get(), e.routerC);
        EXPECT_FLOAT_EQ(p.getNoiseLevel().parameter().getTarget(), e.amplifierNoise ? 6.3095735e-7f : 3.1622776e-6f);
        // Pointer equality shows that the processor's clipper uses the set's own style object
        // rather than a copy.
        EXPECT_EQ(p.getClipper().getStyle(), &rig.styles.get().style(i)->getClipStyle());
        EXPECT_EQ(rig.cabinet.getFilterCount(), e.cabinetFilters);
        // Every style that loads a cabinet also loads four reflection taps, and a style without a
        // cabinet leaves none.
        EXPECT_EQ(rig.cabinet.getMultiDelay().getTapCount(), e.cabinetFilters > 0 ? 4 : 0);
        // A zero frequency in the row means the stage has no filter to check.
        if (e.firstPreHz > 0.0f) {
            EXPECT_NEAR(p.getPreEQ().filterAt(0).frequencyBus.parameter().getTarget(), log2Of(e.firstPreHz), 1e-5);
        }
        if (e.lastPostHz > 0.0f) {
            EXPECT_NEAR(p.getPostEQ().filterAt(e.post - 1).frequencyBus.parameter().getTarget(), log2Of(e.lastPostHz), 1e-5);
        }
    }
    // Settings of single lines: Broken Tube's pre filters in call order, and a post gain.
    rig.controller.style = BrokenTube;
    EQStage& pre = rig.processor.getPreEQ();
    const float brokenPre[] = {24.0f, 38.0f, 240.0f, 557.0f};
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(pre.filterAt(i).frequencyBus.parameter().getTarget(), log2Of(brokenPre[i]), 1e-5);
    EXPECT_FLOAT_EQ(pre.gainBus(3).parameter().getTarget(), -17.0f);
    EXPECT_FLOAT_EQ(pre.filterAt(3).qBus.parameter().getTarget(), 37.71236f);
    EXPECT_EQ(pre.filterAt(3).shape.get(), AnalogFilterPrototype::Bell);
    EXPECT_EQ(rig.processor.getPostEQ().filterAt(0).shape.get(), AnalogFilterPrototype::HighPass);
    // Switching to Warm Tube rewrites slot 3 completely, shape and slope included, rather than
    // leaving Broken Tube's Bell behind.
    rig.controller.style = WarmTube;
    EXPECT_EQ(pre.filterAt(3).shape.get(), AnalogFilterPrototype::LowPass);
    EXPECT_EQ(pre.filterAt(3).slope.get(), 3.0f);
}

// Values below 0 and from DistortionStyleTypeCount upward fall outside the table. Lead Amp is
// applied first each time, so the cabinet is known to be on before the bad index must turn it off.
TEST(DistortionStyles, StyleOutsideTheRangeGivesTheNeutralChainWithTheCabinetOff) {
    BandRig rig;
    for (int outside : {-1, 16, 99}) {
        rig.controller.style = LeadAmp;
        ASSERT_EQ(rig.cabinet.getFilterCount(), 4);
        rig.controller.style = outside;
        EXPECT_EQ(rig.processor.getPreEQ().getCount(), 0);
        EXPECT_EQ(rig.processor.getPostEQ().getCount(), 0);
        EXPECT_EQ(rig.processor.getRouterC().selectedInput.get(), 1);
        EXPECT_EQ(rig.cabinet.getFilterCount(), 0);
        EXPECT_EQ(rig.cabinet.getMultiDelay().getTapCount(), 0);
        // The clip style stays what it was.
        EXPECT_EQ(rig.processor.getClipper().getStyle(), &rig.styles.get().style(LeadAmp)->getClipStyle());
    }
}

// Styles are switched after audio has run. The new style's counts decide which slots are live,
// while slots past the count keep the old style's values.
TEST(DistortionStyles, SwitchingLeavesTheCountsOfTheNewStyle) {
    BandRig rig(engine_test::sine(4096, 300.0, 44100.0, 0.3));
    rig.controller.style = LeadAmp;
    rig.run(1024);
    rig.controller.style = CleanTube;
    EXPECT_EQ(rig.processor.getPreEQ().getCount(), 1);
    EXPECT_EQ(rig.processor.getPostEQ().getCount(), 2);
    EXPECT_NEAR(rig.processor.getPreEQ().filterAt(0).frequencyBus.parameter().getTarget(), log2Of(8000.0f), 1e-5);
    EXPECT_EQ(rig.processor.getPreEQ().filterAt(0).shape.get(), AnalogFilterPrototype::HighShelfCentred);
    // Lead Amp's later filters keep their settings out of the path.
    EXPECT_NEAR(rig.processor.getPreEQ().filterAt(3).frequencyBus.parameter().getTarget(), log2Of(2100.0f), 1e-5);
    EXPECT_EQ(rig.cabinet.getFilterCount(), 0);

    // Smudge, then any other style: routers back to A 0 and C 1.
    rig.controller.style = Smudge;
    rig.run(1024);
    rig.controller.style = WarmTape;
    EXPECT_EQ(rig.processor.getRouterA().selectedInput.get(), 0);
    EXPECT_EQ(rig.processor.getRouterC().selectedInput.get(), 1);

    // The same style again: the settled routers are not told anything.
    rig.run(2048);
    ASSERT_NE(rig.processor.getRouterC().settledInput, nullptr);
    rig.controller.applyStyle();
    EXPECT_NE(rig.processor.getRouterC().settledInput, nullptr);
    EXPECT_EQ(rig.processor.getPreEQ().getCount(), 3);
}

// Bounds are checked on the sweep half only for the step tests, because uniform noise in ±0.35 can
// jump by up to 0.7 between neighbouring samples on its own.
TEST(DistortionStyles, EveryStyleStaysFiniteAndBoundedThroughRandomSwitches) {
    // A sine sweep (20 Hz up to 3 kHz) at -10 dBFS, then noise at -14 dBFS RMS, random drive,
    // 38 style switches in a seeded order, oversampled. Bounds: |y| < 4 everywhere; on the
    // sweep a switch (the four samples after it) steps by no more than 0.5 between neighbouring
    // samples, and by no more than the clipped edges of steady processing do (about 0.56 here).
    const int total = 60000;
    const int half = total / 2;
    std::vector<float> in(total);
    std::mt19937 random(2024);
    std::uniform_real_distribution<float> noise(-0.35f, 0.35f);
    double phase = 0.0;
    for (int i = 0; i < half; ++i) {
        phase += 2.0 * 3.141592653589793 * (20.0 + 3000.0 * double(i) / half) / 44100.0;
        in[size_t(i)] = 0.3f * float(std::sin(phase));
    }
    for (int i = half; i < total; ++i) in[size_t(i)] = noise(random);
    // Factor 8 runs the clipper oversampled, so the test also covers the converter state kept
    // across style switches.
    BandRig rig(in, 8);
    std::uniform_int_distribution<int> styleOf(0, DistortionStyleTypeCount - 1);
    std::uniform_real_distribution<float> driveOf(0.0f, 1.0f);
    std::vector<int> switchAt;
    std::vector<int> seen(DistortionStyleTypeCount, 0);
    // The callback runs at chunk starts. With 128-sample chunks, the test on at % 1536 fires every
    // twelfth chunk, skipping position 0, and draws a style and a drive from the same seeded
    // generator each time.
    const auto out = engine_test::render(rig.environment, rig.cabinet, total, 128, [&](std::int32_t at, std::int32_t) {
        if (at % 1536 == 0 && at > 0) {
            const int s = styleOf(random);
            ++seen[size_t(s)];
            rig.controller.style = s;
            rig.processor.getDriveBus().setTarget(driveOf(random), -1.0f);
            switchAt.push_back(at);
        }
    });
    double steadyStep = 0.0;
    double switchStep = 0.0;
    for (size_t i = 1; i < out.size(); ++i) {
        ASSERT_TRUE(std::isfinite(out[i])) << i;
        ASSERT_LT(std::fabs(out[i]), 4.0f) << i;
        if (int(i) >= half) continue;
        const double step = std::fabs(double(out[i]) - double(out[i - 1]));
        bool nearSwitch = false;
        // A step counts as a switch step if it falls in the four samples starting at a switch
        // position. Each step goes into one of two separate maxima, so switch clicks are compared
        // against the style's own clipped edges.
        for (int s : switchAt) nearSwitch = nearSwitch || (int(i) >= s && int(i) < s + 4);
        double& worst = nearSwitch ? switchStep : steadyStep;
        worst = std::max(worst, step);
    }
    EXPECT_LE(switchStep, 0.5);
    EXPECT_LE(switchStep, steadyStep) << "a switch clicks harder than the styles' own edges";
    // Each style seen at least once adds one, since the comparison converts to 1.
    int styles = 0;
    for (int n : seen) styles += n > 0;
    EXPECT_GE(styles, 14) << "the seeded order visits nearly every style";
}

// The cabinet's delay lines are 10 ms long, truncated: at 48 kHz that is 480 samples. With no
// style applied, the cabinet must copy the impulse exactly.
TEST(CabinetProcessor, OffPassesTheInputAndSpeaker3TapsLieWhereTheyShould) {
    for (float rate : {44100.0f, 48000.0f, 96000.0f}) {
        SCOPED_TRACE(testing::Message() << "rate " << rate);
        std::vector<float> impulse(2048, 0.0f);
        impulse[0] = 1.0f;
        wave::Environment env(256);
        env.setSampleRate(rate);
        VectorSource source(&env, impulse);
        CabinetProcessor cabinet(&env);
        cabinet.input = &source;
        EXPECT_EQ(cabinet.getMultiDelay().lineLength(), int(0.01f * rate));

        // Off: a copy of the input.
        const auto off = renderPlain(env, cabinet, 300, 100);
        for (size_t i = 0; i < off.size(); ++i) ASSERT_EQ(off[i], impulse[i]);

        CabinetSpeaker3Style().apply(cabinet);
        EXPECT_EQ(cabinet.getFilterCount(), 3);
        // The source is refilled with a new impulse at the current position, after the 300 samples
        // already played, so the impulse lands on the next sample pulled.
        source.samples.assign(4096, 0.0f);
        source.samples[size_t(env.getSamplePosition())] = 1.0f;
        std::vector<float> taps;
        // The multi-delay is pulled directly in eight 128-sample frames. Each pull comes after
        // advanceFrame and before process, the order renderPlain also keeps. The filters stay out
        // of the result, leaving only the dry impulse plus the four reflections.
        for (int k = 0; k < 8; ++k) {
            env.advanceFrame();
            const wave::BasicBlock<float>* b = cabinet.getMultiDelay().pull(128);
            taps.insert(taps.end(), b->data, b->data + 128);
            env.process(128, 0);
        }
        std::vector<float> expected(taps.size(), 0.0f);
        expected[0] = 1.0f;
        const float times[] = {1.07f, 2.18f, 5.97f, 8.0f};
        const float gains[] = {-0.053f, -0.048f, -0.051f, -0.051f};
        // Each reflection lands at the truncated sample offset of its time: at 44.1 kHz, 8.0 ms
        // gives 352.8, stored at index 352.
        for (int t = 0; t < 4; ++t) expected[size_t(int(times[t] * 0.001f * rate))] += gains[t];
        for (size_t i = 0; i < taps.size(); ++i) ASSERT_FLOAT_EQ(taps[i], expected[i]) << i;
    }
}

// Speaker 4 loads five filters and four taps. One filter and two taps more fill the capacity of
// six, and the seventh of each is refused while the count stays at 6.
TEST(CabinetProcessor, RefusesASeventhTapOrFilterAndResetLeavesNoOldSamples) {
    wave::Environment env(256);
    std::vector<float> impulse(4096, 0.0f);
    impulse[0] = 1.0f;
    VectorSource source(&env, impulse);
    CabinetProcessor cabinet(&env);
    cabinet.input = &source;
    CabinetSpeaker4Style().apply(cabinet);
    EXPECT_EQ(cabinet.getFilterCount(), 5);
    EXPECT_TRUE(cabinet.addFilter(1000.0f, 0.0f, 1.0f, 7, 1.0f));
    EXPECT_FALSE(cabinet.addFilter(1000.0f, 0.0f, 1.0f, 7, 1.0f));
    EXPECT_EQ(cabinet.getFilterCount(), 6);
    EXPECT_TRUE(cabinet.getMultiDelay().addTap(3.0f, 0.5f));
    EXPECT_TRUE(cabinet.getMultiDelay().addTap(4.0f, 0.5f));
    EXPECT_FALSE(cabinet.getMultiDelay().addTap(5.0f, 0.5f));
    EXPECT_EQ(cabinet.getMultiDelay().getTapCount(), 6);

    // The 9.99 ms tap fits the 10 ms lines at every rate.
    for (float rate : {22050.0f, 44100.0f, 88200.0f, 192000.0f}) {
        // At 44.1 kHz the longest speaker tap, 9.99 ms, is 440 samples against a 441-sample line,
        // and the truncation keeps it inside at the other rates too.
        EXPECT_LE(int(9.99f * 0.001f * rate), int(0.01f * rate)) << rate;
    }

    // The impulse sits in the lines; a reset (same size) must empty them.
    renderPlain(env, cabinet.getMultiDelay(), 64, 64);
    env.reset(1);
    source.samples.assign(4096, 0.0f);
    const auto after = renderPlain(env, cabinet.getMultiDelay(), 1024, 128);
    for (size_t i = 0; i < after.size(); ++i) ASSERT_EQ(after[i], 0.0f) << i;

    // A new rate with a reset sizes the lines for the new 10 ms.
    env.setSampleRate(96000.0f);
    EXPECT_EQ(cabinet.getMultiDelay().lineLength(), 960);
}

// The taps share one line: against a reference that keeps every tap's own past, bit for bit,
// while taps are added to a line that already holds a signal (they must not hear it), the tap
// count drops and grows again (one to five taps), chunks of every length wrap the ring, the
// input holds -0 (a silent tap still adds its gain times 0) and a reset empties everything.
TEST(CabinetProcessor, TapsHearOnlyWhatFollowsTheirAddition) {
    // A reference mix is computed by hand for every sample and compared bit for bit, so the
    // processor must add the input first and then each tap's gain times its delayed sample, in the
    // order the taps were added.
    const float rate = 48000.0f;
    wave::Environment env(256);
    env.setSampleRate(rate);
    std::vector<float> signal(6000);
    std::mt19937 random(7);
    std::uniform_real_distribution<float> level(-1.0f, 1.0f);
    for (float& v : signal) v = level(random);
    // Every fifth sample is negative zero. Adding a tap's positive-zero product turns it into
    // positive zero, which the bit comparison distinguishes from negative zero.
    for (size_t i = 0; i < signal.size(); i += 5) signal[i] = -0.0f;
    VectorSource source(&env, signal);
    CabinetProcessor::MultiDelay taps(&env);
    taps.input = &source;

    struct Tap {
        float ms, gain;
        // from is the position at which the tap was added. Earlier input counts as silence for
        // this tap, even though the shared line already holds it.
        std::int64_t from; // first input position the tap hears
    };
    std::vector<Tap> active;
    auto add = [&](float ms, float gain) {
        ASSERT_TRUE(taps.addTap(ms, gain));
        active.push_back({ms, gain, env.getSamplePosition()});
    };
    // The chunk pattern cycles through k, which carries over from one play call to the next, so
    // chunk boundaries fall at different ring positions each time.
    const int chunks[] = {256, 100, 37, 256, 1, 199, 256, 64};
    int k = 0;
    auto play = [&](int total) {
        for (int done = 0; done < total; ++k) {
            const int n = std::min(chunks[k % 8], total - done);
            const std::int64_t at = env.getSamplePosition();
            env.advanceFrame();
            const wave::BasicBlock<float>* out = taps.pull(n);
            for (int i = 0; i < n; ++i) {
                const std::int64_t p = at + i;
                float expected = signal[size_t(p)];
                for (const Tap& t : active) {
                    // A tap reaches back by the truncated sample count of its delay: at 48 kHz,
                    // 1.07 ms gives 51 samples and 8.0 ms gives 384.
                    const std::int64_t back = p - std::int64_t(t.ms * 0.001f * rate);
                    expected += t.gain * (back >= t.from ? signal[size_t(back)] : 0.0f);
                }
                ASSERT_EQ(std::bit_cast<std::uint32_t>(out->data[i]), std::bit_cast<std::uint32_t>(expected))
                    << "position " << p << ": " << out->data[i] << " against " << expected;
            }
            env.process(n, 0);
            done += n;
        }
    };
    add(1.07f, -0.21f);
    add(8.0f, 0.5f);
    play(900);
    add(5.97f, 0.25f);
    play(1100);
    // Dropping to one tap keeps only the first one added, 1.07 ms. The reference is trimmed to
    // match before the taps grow again to four and then five.
    taps.setTapCount(1);
    active.resize(1);
    play(300);
    add(9.99f, -0.4f);
    add(2.18f, 0.3f);
    add(4.0f, -0.15f);
    play(1500);
    add(0.5f, 0.125f);
    play(500);
    // After the reset, every tap hears only input from the new position on, so each reference
    // tap's start is moved there.
    env.reset(1);
    for (Tap& t : active) t.from = env.getSamplePosition();
    play(1200);
}

// The first StyleSetReference creates the shared set and later ones reuse it, counted per holder.
// The starting assertion relies on no earlier test in the process still holding a reference.
TEST(StyleSet, FirstUserCreatesAndLastUserDeletes) {
    ASSERT_EQ(StyleSet::userCount(), 0);
    const StyleSet* first;
    {
        StyleSetReference a;
        first = &a.get();
        {
            StyleSetReference b;
            EXPECT_EQ(&b.get(), first);
            EXPECT_EQ(StyleSet::userCount(), 2);
        }
        EXPECT_EQ(StyleSet::userCount(), 1);
        // Smooth Amp and Lead Amp share the first cabinet, each other amplifier style has its own,
        // and non-amplifier styles have none.
        EXPECT_EQ(a.get().cabinetOf(SmoothAmp), a.get().cabinet(0));
        EXPECT_EQ(a.get().cabinetOf(LeadAmp), a.get().cabinet(0));
        EXPECT_EQ(a.get().cabinetOf(CrunchyAmp), a.get().cabinet(1));
        EXPECT_EQ(a.get().cabinetOf(ScreamingAmp), a.get().cabinet(2));
        EXPECT_EQ(a.get().cabinetOf(PowerAmp), a.get().cabinet(3));
        EXPECT_EQ(a.get().cabinetOf(CleanTube), nullptr);
    }
    EXPECT_EQ(StyleSet::userCount(), 0);
    // A release with no holder left is ignored, so the count stays at zero instead of going
    // negative.
    StyleSet::release(); // unbalanced: ignored
    EXPECT_EQ(StyleSet::userCount(), 0);
}

// Four threads each take and drop a reference twenty times. Each holder checks that every style
// exists and that its clip table has 256 points, so a set that is still being built or is already
// freed shows up as a mismatch.
TEST(StyleSet, ConcurrentProcessorsShareOneSet) {
    // Processors come and go on several threads; every holder sees a complete set, and the
    // count returns to zero.
    std::vector<std::thread> threads;
    std::atomic<int> mismatches{0};
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&mismatches] {
            for (int k = 0; k < 20; ++k) {
                StyleSetReference ref;
                const StyleSet& set = ref.get();
                for (int s = 0; s < DistortionStyleTypeCount; ++s) {
                    if (set.style(s) == nullptr || set.style(s)->getClipStyle().preScale.getPointCount() != 256) ++mismatches;
                }
            }
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(mismatches.load(), 0);
    EXPECT_EQ(StyleSet::userCount(), 0);
}

} // namespace

namespace {

// ---- The styles' published numbers, copied from the product's style tables ----

struct ClipRow {
    int curve;
    float exponent, negativeScale, minimumDb, maximumDb, referenceDb, trimDb;
};

// Every clip style's curve and constants as the style set builds them.
TEST(StyleTables, ClipStyleConstants) {
    const ClipRow table[DistortionStyleTypeCount] = {
        {2, 0.8f, 0.5f, -24.0f, 12.0f, -10.0f, -0.3f},   // Clean Tube
        {11, 1.0f, 1.0f, -20.0f, 6.0f, -12.0f, -0.5f},   // Warm Tube
        {11, 1.0f, 1.0f, -18.0f, 48.0f, -30.0f, -1.0f},  // Broken Tube
        {6, 1.0f, 1.0f, -6.0f, 24.0f, -18.0f, 0.0f},     // Clean Tape
        {8, 1.0f, 1.0f, -6.0f, 24.0f, -18.0f, 0.0f},     // Warm Tape
        {7, 1.0f, 1.0f, -6.0f, 36.0f, -24.0f, 0.0f},     // Old Tape
        {0, 1.0f, 0.2f, -12.0f, 24.0f, -12.0f, 3.0f},    // Smooth Amp
        {0, 0.8f, 0.75f, 24.0f, 60.0f, -40.0f, 17.0f},   // Crunchy Amp
        {0, 0.8f, 0.5f, 15.0f, 87.0f, -33.0f, 17.0f},    // Lead Amp
        {11, 1.0f, 1.0f, -40.0f, 70.0f, 0.0f, -40.0f},   // Screaming Amp
        {0, 1.0f, 0.5f, -12.0f, 92.0f, -12.0f, -12.0f},  // Power Amp
        {8, 1.0f, 1.0f, -6.0f, 24.0f, -18.0f, 0.0f},     // Gentle Saturation
        {2, 1.0f, 1.0f, -2.0f, 72.0f, -32.0f, 3.0f},     // Heavy Saturation
        {8, 1.0f, 1.0f, -3.46f, 24.0f, -20.0f, 0.0f},    // Smudge
        {13, 1.0f, 1.0f, 0.0f, 75.0f, -32.0f, -1.5f},    // Rectify
        {6, 1.0f, 1.0f, 0.0f, 24.0f, -24.0f, 0.0f},      // Destroy
    };
    StyleSetReference styles;
    for (int i = 0; i < DistortionStyleTypeCount; ++i) {
        SCOPED_TRACE(testing::Message() << "style " << i);
        const FunctionTableClipper::Style& s = styles.get().style(i)->getClipStyle();
        const ClipRow& e = table[i];
        ASSERT_NE(s.shaper, nullptr);
        EXPECT_EQ(s.shaper->curve, e.curve);
        EXPECT_EQ(s.shaper->exponent, e.exponent);
        EXPECT_EQ(s.shaper->negativeScale, e.negativeScale);
        EXPECT_EQ(s.minimumDb, e.minimumDb);
        EXPECT_EQ(s.maximumDb, e.maximumDb);
        EXPECT_EQ(s.referenceDb, e.referenceDb);
        EXPECT_EQ(s.trimDb, e.trimDb);
        EXPECT_EQ(s.levelLinked, 0);
    }
}

// One filter call. post selects the post stage over the pre stage, hz is compared after conversion
// to log2, and shape is cast to AnalogFilterPrototype::Shape, while order is compared with the
// filter's slope.
struct EqLine {
    bool post;
    float hz, db, q;
    int shape;
    float order;
};

struct StyleLines {
    int style;
    std::vector<EqLine> lines; // in call order
    bool amplifierNoise;
};

// Every style's filter lines, in call order, land on the pre or post stage with their
// frequency, gain, Q, shape and order; amplifier styles set the -124 dB noise.
TEST(StyleTables, StyleEqLines) {
    // Rows are found by their style field, not by position, and the size check below makes sure
    // the table has one row per style index.
    const StyleLines table[] = {
        {CleanTube, {{false, 8000, 1.5f, 0.41585413f, 5, 1}, {true, 24, 0, 1, 3, 1}, {true, 100, 0.5f, 0.41585413f, 2, 1}}, false},
        {WarmTube,
         {{false, 24, 0, 1, 3, 1},
          {false, 1200, 1.5f, 1.8856181f, 7, 1},
          {false, 10000, 3, 0.41585413f, 5, 1},
          {false, 18000, 0, 1, 0, 3},
          {true, 100, 3, 0.41585413f, 2, 1},
          {true, 20000, 0, 1, 0, 3}},
         false},
        {BrokenTube,
         {{false, 24, 30, 9.42809f, 7, 1},
          {false, 38, 10, 14.142136f, 7, 1},
          {true, 60, 12, 1, 3, 1},
          {false, 240, -15, 18.85618f, 7, 1},
          {false, 557, -17, 37.71236f, 7, 1}},
         false},
        {CleanTape, {}, false},
        {WarmTape,
         {{true, 100, 3, 0.41585413f, 2, 1},
          {false, 1200, 1, 1.8856181f, 7, 1},
          {false, 10000, 2, 0.41585413f, 5, 1},
          {false, 24, 0, 1, 3, 1},
          {true, 18000, 0, 1, 0, 1}},
         false},
        {OldTape,
         {{false, 30, 0, 1.5f, 3, 1},
          {false, 1000, -2, 0.41585413f, 5, 1},
          {false, 16000, 30, 2.828427f, 7, 1},
          {true, 7000, 0, 1.2f, 0, 1}},
         false},
        {SmoothAmp,
         {{false, 122, 0, 1, 3, 1},
          {false, 6324, 10.3f, 0.42143565f, 7, 1},
          {false, 7015, 0, 1, 0, 1},
          {true, 110, 10.38f, 4.068221f, 7, 1},
          {true, 436.38f, -9.25f, 0.3742952f, 7, 1},
          {true, 2816.3f, 7.44f, 0.41585413f, 5, 1},
          {true, 6517.6f, 0, 3.118f, 0, 1}},
         true},
        {CrunchyAmp,
         {{false, 186, 0, 0.295f, 3, 1},
          {false, 1033.7f, -5.41f, 0.794788f, 7, 1},
          {false, 8446, 0, 1.11308f, 0, 1},
          {false, 8446, 0, 2.6872f, 0, 1},
          {true, 112.9f, 14.28f, 2.3108249f, 7, 1},
          {true, 2179.3f, -13.53f, 1.0029135f, 2, 1},
          {true, 6517.6f, 0, 2.568f, 0, 1}},
         true},
        {LeadAmp,
         {{false, 93.707f, 30, 0.8545543f, 2, 1},
          {false, 421.93f, 0, 1.248f, 3, 1},
          {false, 1289.9f, -6.32f, 1.7894516f, 7, 1},
          {false, 2100, 0, 1, 0, 1},
          {true, 29.56f, 0, 0.287f, 3, 1},
          {true, 112.92f, 10, 3.7740645f, 7, 1},
          {true, 633.62f, -15.34f, 0.32621193f, 7, 1},
          {true, 6300, 0, 4.5f, 0, 1}},
         true},
        {ScreamingAmp,
         {{false, 60, 0, 1.3f, 3, 1},
          {false, 679.51f, 30, 0.32998317f, 7, 1},
          {false, 3682, -17.37f, 1.8394204f, 7, 1},
          {false, 6828.6f, 0, 5.137f, 0, 1},
          {true, 41.5f, 0, 10.5f, 3, 1},
          {true, 353.8f, 14.21f, 1.3840437f, 7, 1},
          {true, 1746.5f, 12.18f, 1.9139024f, 7, 1},
          {true, 5284.3f, 0, 4.86f, 0, 1}},
         true},
        {PowerAmp,
         {{false, 26, -30, 5.355145f, 2, 1},
          {false, 120, 7.65f, 8.1289f, 7, 1},
          {false, 525.83f, 14.14f, 0.7815887f, 7, 1},
          {false, 2688, 0, 5.582f, 0, 1},
          {true, 60, 18, 1, 2, 1},
          {true, 187, 12, 7.5424724f, 7, 1},
          {true, 1200, 10, 1.8856181f, 7, 1}},
         true},
        {GentleSaturation, {}, false},
        {HeavySaturation, {}, false},
        {Smudge, {}, false},
        {Rectify, {{true, 100, 7, 0.41585413f, 2, 1}, {true, 24, 0, 1, 3, 3}}, false},
        {Destroy, {}, false},
    };
    ASSERT_EQ(std::size(table), static_cast<size_t>(DistortionStyleTypeCount));
    BandRig rig;
    for (const StyleLines& s : table) {
        SCOPED_TRACE(testing::Message() << "style " << s.style);
        rig.controller.style = s.style;
        DistortionProcessor& p = rig.processor;
        // Separate counters for pre and post let interleaved lines land in their own stage's next
        // slot. In Broken Tube, 24 and 38 Hz fill pre slots 0 and 1, 60 Hz fills post slot 0, and
        // 240 Hz fills pre slot 2.
        int at[2] = {0, 0};
        for (const EqLine& line : s.lines) {
            EQStage& stage = line.post ? p.getPostEQ() : p.getPreEQ();
            const int k = at[line.post ? 1 : 0]++;
            SCOPED_TRACE(testing::Message() << (line.post ? "post " : "pre ") << k << ", " << line.hz << " Hz");
            // The assertion ends this style's check before it reads a slot beyond the live count,
            // where a previous style's values could still sit.
            ASSERT_LT(k, stage.getCount());
            EQFilter& f = stage.filterAt(k);
            EXPECT_NEAR(f.frequencyBus.parameter().getTarget(), log2Of(line.hz), 2e-6f);
            // An EQ stage's gain is read from the stage's own bus, not from the filter, matching
            // where the style writes it.
            EXPECT_FLOAT_EQ(stage.gainBus(k).parameter().getTarget(), line.db);
            EXPECT_FLOAT_EQ(f.qBus.parameter().getTarget(), line.q);
            EXPECT_EQ(f.shape.get(), static_cast<AnalogFilterPrototype::Shape>(line.shape));
            EXPECT_EQ(f.slope.get(), line.order);
        }
        // The live counts must equal the lines counted, so a style may add no filters beyond its
        // table.
        EXPECT_EQ(p.getPreEQ().getCount(), at[0]);
        EXPECT_EQ(p.getPostEQ().getCount(), at[1]);
        EXPECT_FLOAT_EQ(p.getNoiseLevel().parameter().getTarget(), s.amplifierNoise ? 6.3095735e-7f : 3.1622776e-6f);
    }
}

// One speaker: four reflection times in ms with their gains, and its filters in call order. The
// post field of each line is unused here.
struct CabinetRow {
    float times[4];
    float gains[4];
    std::vector<EqLine> filters;
};

// The four speakers' reflections (measured at 192 kHz, where each lies (int)(time · rate)
// samples after the impulse) and their filters with frequency, gain, Q, shape and order.
TEST(StyleTables, CabinetSpeakers) {
    const CabinetRow table[4] = {
        {{1.07f, 2.18f, 5.97f, 8.0f},
         {-0.21f, -0.209f, -0.23f, -0.22f},
         {{false, 41.464f, 0, 1, 3, 1},
          {false, 103.96f, 6.07f, 1.5047232f, 7, 1},
          {false, 5109.6f, -11.05f, 1.0587746f, 7, 1},
          {false, 5496.3f, 0, 1, 0, 3}}},
        {{1.07f, 2.18f, 5.97f, 7.99f},
         {-0.215f, -0.228f, -0.217f, -0.217f},
         {{false, 52.219f, 0, 1.399f, 3, 1},
          {false, 550.92f, 7.04f, 0.94280905f, 7, 1},
          {false, 5109.6f, -7.07f, 1.0587746f, 7, 1},
          {false, 5996.9f, 0, 1, 0, 3}}},
        {{1.07f, 2.18f, 5.97f, 8.0f},
         {-0.053f, -0.048f, -0.051f, -0.051f},
         {{false, 100, 5, 0.41585413f, 2, 1}, {false, 495, -4, 0.94280905f, 7, 1}, {false, 6000, 1.5f, 0.94280905f, 7, 1}}},
        {{1.17f, 4.33f, 7.97f, 9.99f},
         {-0.31f, -0.12f, 0.18f, -0.3f},
         {{false, 30, 0, 1.1f, 3, 1},
          {false, 154, 5, 1.6027753f, 7, 1},
          {false, 2000, -10, 2.6398654f, 7, 1},
          {false, 4400, 0, 0.838417f, 0, 1},
          {false, 4400, 0, 2.02412f, 0, 1}}},
    };
    const CabinetSpeaker1Style speaker1;
    const CabinetSpeaker2Style speaker2;
    const CabinetSpeaker3Style speaker3;
    const CabinetSpeaker4Style speaker4;
    const CabinetStyle* speakers[4] = {&speaker1, &speaker2, &speaker3, &speaker4};
    // At 192 kHz, 1.07 ms falls at sample 205 and 9.99 ms at 1918, inside both the 2048-sample
    // impulse and the 1920-sample lines.
    const float rate = 192000.0f;
    for (int s = 0; s < 4; ++s) {
        SCOPED_TRACE(testing::Message() << "speaker " << s + 1);
        const CabinetRow& e = table[s];
        wave::Environment env(256);
        env.setSampleRate(rate);
        std::vector<float> impulse(2048, 0.0f);
        impulse[0] = 1.0f;
        VectorSource source(&env, impulse);
        CabinetProcessor cabinet(&env);
        cabinet.input = &source;
        speakers[s]->apply(cabinet);
        ASSERT_EQ(cabinet.getMultiDelay().getTapCount(), 4);
        std::vector<float> expected(impulse.size(), 0.0f);
        expected[0] = 1.0f;
        for (int t = 0; t < 4; ++t) expected[size_t(int(e.times[t] * 0.001f * rate))] += e.gains[t];
        // Rendering the multi-delay alone leaves the filters out, so the output is the dry impulse
        // plus exactly the four scaled reflections.
        const auto taps = renderPlain(env, cabinet.getMultiDelay(), static_cast<int>(impulse.size()), 256);
        for (size_t i = 0; i < taps.size(); ++i) ASSERT_FLOAT_EQ(taps[i], expected[i]) << "sample " << i;

        ASSERT_EQ(cabinet.getFilterCount(), static_cast<int>(e.filters.size()));
        for (size_t k = 0; k < e.filters.size(); ++k) {
            const EqLine& line = e.filters[k];
            SCOPED_TRACE(testing::Message() << "filter " << k << ", " << line.hz << " Hz");
            EQFilter& f = cabinet.filterAt(static_cast<int>(k));
            EXPECT_NEAR(f.frequencyBus.parameter().getTarget(), log2Of(line.hz), 2e-6f);
            // Cabinet filters keep their gain on their own bus, unlike the EQ stages above, which
            // read the gain from the stage.
            EXPECT_FLOAT_EQ(f.gainBus.parameter().getTarget(), line.db);
            EXPECT_FLOAT_EQ(f.qBus.parameter().getTarget(), line.q);
            EXPECT_EQ(f.shape.get(), static_cast<AnalogFilterPrototype::Shape>(line.shape));
            EXPECT_EQ(f.slope.get(), line.order);
        }
    }
}

} // namespace
