#include <gtest/gtest.h>

#include <atomic>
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
    explicit BandRig(std::vector<float> samples = {}, int factor = 1)
        : environment(256), converterStyle(&environment, factor), source(&environment, std::move(samples)),
          processor(&converterStyle), cabinet(&environment) {
        processor.input = &source;
        cabinet.input = &processor;
        styles.get().registerWith(controller);
        controller.addChannel(&processor, &cabinet);
    }
    std::vector<float> run(int total, int chunk = 256) { return renderPlain(environment, cabinet, total, chunk); }

    StyleSetReference styles;
    wave::Environment environment;
    sr::IIRConverterStyle converterStyle;
    VectorSource source;
    DistortionProcessor processor;
    CabinetProcessor cabinet;
    DistortionController controller;
};

float log2Of(float hz) { return float(std::log(double(hz)) / std::log(2.0)); }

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
        rig.controller.style = i;
        const Expected& e = table[i];
        DistortionProcessor& p = rig.processor;
        EXPECT_EQ(p.getPreEQ().getCount(), e.pre);
        EXPECT_EQ(p.getPostEQ().getCount(), e.post);
        EXPECT_EQ(p.getRouterA().selectedInput.get(), e.routerA);
        EXPECT_EQ(p.getRouterB().selectedInput.get(), e.routerB);
        EXPECT_EQ(p.getRouterC().selectedInput.get(), e.routerC);
        EXPECT_FLOAT_EQ(p.getNoiseLevel().parameter().getTarget(), e.amplifierNoise ? 6.3095735e-7f : 3.1622776e-6f);
        EXPECT_EQ(p.getClipper().getStyle(), &rig.styles.get().style(i)->getClipStyle());
        EXPECT_EQ(rig.cabinet.getFilterCount(), e.cabinetFilters);
        EXPECT_EQ(rig.cabinet.getMultiDelay().getTapCount(), e.cabinetFilters > 0 ? 4 : 0);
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
    rig.controller.style = WarmTube;
    EXPECT_EQ(pre.filterAt(3).shape.get(), AnalogFilterPrototype::LowPass);
    EXPECT_EQ(pre.filterAt(3).slope.get(), 3.0f);
}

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
    BandRig rig(in, 8);
    std::uniform_int_distribution<int> styleOf(0, DistortionStyleTypeCount - 1);
    std::uniform_real_distribution<float> driveOf(0.0f, 1.0f);
    std::vector<int> switchAt;
    std::vector<int> seen(DistortionStyleTypeCount, 0);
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
        for (int s : switchAt) nearSwitch = nearSwitch || (int(i) >= s && int(i) < s + 4);
        double& worst = nearSwitch ? switchStep : steadyStep;
        worst = std::max(worst, step);
    }
    EXPECT_LE(switchStep, 0.5);
    EXPECT_LE(switchStep, steadyStep) << "a switch clicks harder than the styles' own edges";
    int styles = 0;
    for (int n : seen) styles += n > 0;
    EXPECT_GE(styles, 14) << "the seeded order visits nearly every style";
}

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
        source.samples.assign(4096, 0.0f);
        source.samples[size_t(env.getSamplePosition())] = 1.0f;
        std::vector<float> taps;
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
        for (int t = 0; t < 4; ++t) expected[size_t(int(times[t] * 0.001f * rate))] += gains[t];
        for (size_t i = 0; i < taps.size(); ++i) ASSERT_FLOAT_EQ(taps[i], expected[i]) << i;
    }
}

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
        EXPECT_EQ(a.get().cabinetOf(SmoothAmp), a.get().cabinet(0));
        EXPECT_EQ(a.get().cabinetOf(LeadAmp), a.get().cabinet(0));
        EXPECT_EQ(a.get().cabinetOf(CrunchyAmp), a.get().cabinet(1));
        EXPECT_EQ(a.get().cabinetOf(ScreamingAmp), a.get().cabinet(2));
        EXPECT_EQ(a.get().cabinetOf(PowerAmp), a.get().cabinet(3));
        EXPECT_EQ(a.get().cabinetOf(CleanTube), nullptr);
    }
    EXPECT_EQ(StyleSet::userCount(), 0);
    StyleSet::release(); // unbalanced: ignored
    EXPECT_EQ(StyleSet::userCount(), 0);
}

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
