#include "engine/shaping/FunctionTableClipper.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <memory>
#include <numbers>
#include <vector>

#include "engine/EngineTestSources.h"
#include "engine/shaping/ClipStyles.h"
#include "engine/shaping/SoftClipper.h"

namespace {

using engine_test::renderPlain;
using engine_test::VectorSource;

std::unique_ptr<FunctionTableClipper::Style> makeStyle(int index) {
    const ClipStyleConstants& c = clipStyleConstants[index];
    return std::make_unique<FunctionTableClipper::Style>(c.curve, c.exponent, c.negativeScale, c.minimumDb,
                                                         c.maximumDb, c.referenceDb, c.trimDb, 0);
}

bool symmetric(int index) {
    const ClipStyleConstants& c = clipStyleConstants[index];
    return c.negativeScale == 1.0f && c.curve != WaveShaper::Tube && c.curve != WaveShaper::Rectify;
}

double fromDb(double db) { return std::pow(10.0, db / 20.0); }

// One clipper on a converter style at a given factor, fed from a list of samples.
struct ClipperRig {
    ClipperRig(int factor, std::vector<float> samples, float rate = 44100.0f)
        : environment(256), converterStyle((environment.setSampleRate(rate), &environment), factor),
          source(&environment, std::move(samples)), clipper(&converterStyle) {
        clipper.input = &source;
    }
    std::vector<float> run(int total, int chunk = 256) { return renderPlain(environment, clipper, total, chunk); }

    wave::Environment environment;
    sr::IIRConverterStyle converterStyle;
    VectorSource source;
    FunctionTableClipper clipper;
};

TEST(ClipStyleTables, PreScaleSweepsTheDriveRangeInDecibels) {
    for (int i = 0; i < ClipStyleCount; ++i) {
        auto style = makeStyle(i);
        const ClipStyleConstants& c = clipStyleConstants[i];
        SCOPED_TRACE(testing::Message() << "style " << i);
        ASSERT_EQ(style->preScale.getPointCount(), 256);
        EXPECT_NEAR(style->preScale.lookup(0.0f), fromDb(c.minimumDb), 1e-6 * fromDb(c.minimumDb));
        EXPECT_NEAR(style->preScale.lookup(1.0f), fromDb(c.maximumDb), 1e-5 * fromDb(c.maximumDb));
        EXPECT_NEAR(style->preScale.lookup(0.5f), fromDb(0.5 * (c.minimumDb + c.maximumDb)),
                    1e-3 * fromDb(0.5 * (c.minimumDb + c.maximumDb)));
        // Drive 1 reads the last point, which the guard point repeats.
        EXPECT_EQ(style->preScale.getSample(255), style->preScale.getSample(256));
        EXPECT_EQ(style->postScale.getSample(255), style->postScale.getSample(256));
        // A drive a hair outside 0..1 reads the nearest end.
        EXPECT_EQ(style->preScale.lookup(-1e-7f), style->preScale.lookup(0.0f));
        EXPECT_EQ(style->postScale.lookup(1.0f + 1e-6f), style->postScale.lookup(1.0f));
    }
    // Clean Tube at drive 0 scales by -24 dB.
    EXPECT_NEAR(makeStyle(0)->preScale.lookup(0.0f), 0.0630957, 1e-7);
}

TEST(FunctionTableClipper, SineAtTheReferenceLevelLeavesAtReferencePlusTrim) {
    // A quarter-rate sine samples 0, +a, 0, -a: its peaks go through the shaper exactly.
    const float drives[] = {0.0f, 0.25f, 0.5f, 0.77f, 1.0f};
    for (int i = 0; i < ClipStyleCount; ++i) {
        auto style = makeStyle(i);
        const ClipStyleConstants& c = clipStyleConstants[i];
        const double a = fromDb(c.referenceDb);
        const double expectedPeak = a * fromDb(c.trimDb);
        for (float drive : drives) {
            SCOPED_TRACE(testing::Message() << "style " << i << " drive " << drive);
            ClipperRig rig(1, engine_test::sine(64, 11025.0, 44100.0, a));
            rig.clipper.setStyle(style.get());
            rig.clipper.control.setTarget(drive, 0.0f);
            const auto out = rig.run(64);
            const double high = *std::max_element(out.begin(), out.end());
            const double low = *std::min_element(out.begin(), out.end());
            // Every style: the output swing is twice the reference level plus trim (for a
            // rectifier the lowest output is that of the zero crossings).
            EXPECT_NEAR(engine_test::dB((high - low) / (2.0 * expectedPeak)), 0.0, 0.02);
            if (symmetric(i)) {
                EXPECT_NEAR(engine_test::dB(high / expectedPeak), 0.0, 0.02);
                EXPECT_NEAR(engine_test::dB(-low / expectedPeak), 0.0, 0.02);
            }
        }
    }
}

TEST(FunctionTableClipper, OversampledSymmetricStylesKeepTheReferenceLevelAtLowDrive) {
    for (int i = 0; i < ClipStyleCount; ++i) {
        if (!symmetric(i)) continue;
        auto style = makeStyle(i);
        const ClipStyleConstants& c = clipStyleConstants[i];
        const double a = fromDb(c.referenceDb);
        ClipperRig rig(8, engine_test::sine(8192, 1000.0, 44100.0, a));
        ASSERT_EQ(rig.converterStyle.getFactor(), 8);
        rig.clipper.setStyle(style.get());
        const auto out = rig.run(8192);
        double peak = 0.0;
        for (size_t k = 4096; k < out.size(); ++k) peak = std::max(peak, double(std::fabs(out[k])));
        // A 1 kHz sine's samples come within 0.03 dB of its crest.
        EXPECT_NEAR(engine_test::dB(peak / (a * fromDb(c.trimDb))), 0.0, 0.1) << "style " << i;
    }
}

// Energy of one period (441 samples) of a 5 kHz tone at 44.1 kHz outside the harmonics that
// lie below the Nyquist frequency (bins 0, 50, 100, 150, 200), relative to the whole.
double aliasShare(const std::vector<float>& period) {
    const int n = int(period.size());
    double alias = 0.0;
    double total = 0.0;
    for (int k = 0; k <= n / 2; ++k) {
        std::complex<double> sum = 0.0;
        for (int t = 0; t < n; ++t) sum += double(period[size_t(t)]) * std::polar(1.0, -2.0 * std::numbers::pi * k * t / n);
        const double energy = std::norm(sum);
        total += energy;
        if (k % 50 != 0) alias += energy;
    }
    return alias / total;
}

TEST(FunctionTableClipper, EightfoldOversamplingCutsAliasingByAtLeast20Decibels) {
    // A 5 kHz sine at the style's reference level, full drive. Where full drive turns the sine
    // into a near-square wave (Screaming Amp, Power Amp) or into narrow dips at the zero
    // crossings (Rectify), harmonics far above 176 kHz fold back inside the oversampled rate
    // itself, which caps what any factor-8 path can gain; those rows state their own bound.
    struct Case {
        int style;
        double leastGainDb;
    };
    const Case cases[] = {{0, 20}, {1, 20}, {2, 20}, {3, 20}, {4, 20}, {5, 20}, {6, 20}, {7, 20},
                          {8, 20}, {9, 18}, {10, 18}, {11, 20}, {12, 20}, {13, 20}, {14, 12}, {15, 20}};
    for (const Case& c : cases) {
        auto style = makeStyle(c.style);
        const double amplitude = fromDb(clipStyleConstants[c.style].referenceDb);
        double share[2];
        for (int pass = 0; pass < 2; ++pass) {
            ClipperRig rig(pass == 0 ? 1 : 8, engine_test::sine(441 * 30, 5000.0, 44100.0, amplitude));
            rig.clipper.setStyle(style.get());
            rig.clipper.control.setTarget(1.0f, 0.0f);
            const auto out = rig.run(441 * 30);
            share[pass] = aliasShare(std::vector<float>(out.end() - 441, out.end()));
        }
        const double gainDb = -10.0 * std::log10(share[1] / share[0]);
        EXPECT_GE(gainDb, c.leastGainDb) << "style " << c.style << ": factor 1 " << 10.0 * std::log10(share[0])
                                          << " dB, factor 8 " << 10.0 * std::log10(share[1]) << " dB";
        // Whatever the curve, eightfold oversampling leaves at most -29 dB of alias energy.
        EXPECT_LT(10.0 * std::log10(share[1]), -29.0) << "style " << c.style;
    }
}

TEST(FunctionTableClipper, PerSampleDriveMatchesConstantDriveAndHoldsOutsideTheRange) {
    auto style = makeStyle(6);
    const std::vector<float> drives = {-1e-7f, 0.0f, 0.1f, 0.5f, 0.503f, 0.9f, 1.0f, 1.0f + 1e-6f, -0.3f, 2.0f, 0.25f};
    std::vector<float> in(drives.size());
    for (size_t i = 0; i < in.size(); ++i) in[i] = 0.02f * float(i % 5) - 0.04f;
    const int n = int(in.size());

    ClipperRig varying(1, in);
    VectorSource driveSource(&varying.environment, drives);
    varying.clipper.control.setInput(&driveSource);
    varying.clipper.setStyle(style.get());
    const auto perSample = varying.run(n);

    ClipperRig constant(1, in);
    constant.clipper.setStyle(style.get());
    const auto outsideLow = [&](float d) { return d < 0.0f ? 0.0f : (d > 1.0f ? 1.0f : d); };
    const auto oneByOne = engine_test::render(constant.environment, constant.clipper, n, 1, [&](std::int32_t at, std::int32_t) {
        constant.clipper.control.setTarget(outsideLow(drives[size_t(at)]), 0.0f);
    });
    for (int i = 0; i < n; ++i)
        EXPECT_NEAR(perSample[size_t(i)], oneByOne[size_t(i)], 1e-6 + 1e-5 * std::fabs(oneByOne[size_t(i)]))
            << "drive " << drives[size_t(i)];
}

TEST(FunctionTableClipper, WithoutAStyleItPassesItsInput) {
    const auto in = engine_test::sine(300, 440.0, 44100.0, 3.0);
    ClipperRig rig(8, in);
    rig.clipper.control.setTarget(1.0f, 0.0f);
    EXPECT_EQ(rig.clipper.getStyle(), nullptr);
    const auto out = rig.run(300, 128);
    for (size_t i = 0; i < in.size(); ++i) EXPECT_EQ(out[i], in[i]);
}

TEST(FunctionTableClipper, ChunkingDoesNotChangeTheOutput) {
    auto style = makeStyle(9);
    const auto in = engine_test::sine(3000, 700.0, 44100.0, 0.8);
    std::vector<float> reference;
    for (int chunk : {256, 64, 37, 1}) {
        ClipperRig rig(8, in);
        rig.clipper.setStyle(style.get());
        rig.clipper.control.setTarget(0.6f, 0.0f);
        const auto out = rig.run(3000, chunk);
        if (reference.empty()) {
            reference = out;
            continue;
        }
        for (size_t i = 0; i < out.size(); ++i) ASSERT_NEAR(out[i], reference[i], 1e-6) << "chunk " << chunk << " i " << i;
    }
}

TEST(FunctionTableClipper, FactorDropTakesTheDirectPathFromTheNextBlock) {
    auto style = makeStyle(12);
    const auto in = engine_test::sine(1024, 300.0, 44100.0, 0.5);
    ClipperRig rig(8, in);
    rig.clipper.setStyle(style.get());
    rig.clipper.control.setTarget(0.4f, 0.0f);
    auto out = rig.run(512);
    rig.converterStyle.setFactor(1);
    out = rig.run(512);

    // The same second half through a clipper that never oversampled.
    ClipperRig direct(1, std::vector<float>(in.begin() + 512, in.end()));
    direct.clipper.setStyle(style.get());
    direct.clipper.control.setTarget(0.4f, 0.0f);
    const auto expected = direct.run(512);
    for (size_t i = 0; i < expected.size(); ++i) ASSERT_EQ(out[i], expected[i]) << i;

    // Back to 8: the converters start from silence, like those of a fresh clipper.
    rig.converterStyle.setFactor(8);
    ClipperRig fresh(8, std::vector<float>(512, 0.25f));
    fresh.clipper.setStyle(style.get());
    fresh.clipper.control.setTarget(0.4f, 0.0f);
    rig.source.samples.assign(2048, 0.25f);
    const auto again = rig.run(512);
    const auto freshOut = fresh.run(512);
    for (size_t i = 0; i < freshOut.size(); ++i) ASSERT_NEAR(again[i], freshOut[i], 1e-7) << i;
}

TEST(FunctionTableClipper, ResetClearsTheConverters) {
    auto style = makeStyle(1);
    const auto in = engine_test::sine(512, 200.0, 44100.0, 0.9);
    ClipperRig rig(8, in);
    rig.clipper.setStyle(style.get());
    const auto first = rig.run(512);
    rig.environment.reset(1);
    rig.source.samples.insert(rig.source.samples.end(), in.begin(), in.end());
    const auto second = rig.run(512);
    for (size_t i = 0; i < first.size(); ++i) ASSERT_EQ(second[i], first[i]) << i;
}

// Everything that oversamples through one converter style shares the style's scratch memory.
// Pulled one after another in every chunk, as a band graph pulls them, each must still give
// what it gives on a style of its own: nothing may be left in the scratch from one call for the
// next, nor overwritten by a neighbour while it is in use.
TEST(FunctionTableClipper, ComponentsSharingAConverterStyleEachGiveWhatTheyGiveAlone) {
    auto plainStyle = makeStyle(8); // Lead Amp's curve
    FunctionTableClipper::Style linkedStyle(WaveShaper::TanHyperbolic, 1.0f, 1.0f, -6.0f, 24.0f, -18.0f, 0.0f, 1);
    const int total = 1500;
    const std::vector<std::vector<float>> inputs = {engine_test::sine(total, 440.0, 44100.0, 0.9),
                                                    engine_test::sine(total, 3100.0, 44100.0, 0.5, 1.0),
                                                    engine_test::sine(total, 90.0, 44100.0, 1.4, 2.0),
                                                    engine_test::sine(total, 12000.0, 44100.0, 0.7, 0.5)};

    // One environment holding every component of a kind on the same style.
    struct Graph {
        explicit Graph(int factor, const std::vector<std::vector<float>>& in,
                       const FunctionTableClipper::Style& plain, const FunctionTableClipper::Style& linked)
            : environment(256), style((environment.setSampleRate(44100.0f), &environment), factor) {
            for (const auto& samples : in) sources.push_back(std::make_unique<VectorSource>(&environment, samples));
            for (const FunctionTableClipper::Style* s : {&plain, &linked}) {
                auto clipper = std::make_unique<FunctionTableClipper>(&style);
                clipper->setStyle(s);
                clipper->control.setTarget(0.6f, 0.0f);
                clippers.push_back(std::move(clipper));
            }
            clippers[0]->input = sources[0].get();
            clippers[1]->input = sources[1].get();
            softClipper = std::make_unique<SoftClipper>(&environment, &style);
            softClipper->input = sources[2].get();
            compensator = std::make_unique<sr::IIRPhaseCompensator>(&style);
            compensator->input = sources[3].get();
        }
        std::vector<wave::Producer*> outputs() {
            return {clippers[0].get(), clippers[1].get(), softClipper.get(), compensator.get()};
        }
        wave::Environment environment;
        sr::IIRConverterStyle style;
        std::vector<std::unique_ptr<VectorSource>> sources;
        std::vector<std::unique_ptr<FunctionTableClipper>> clippers;
        std::unique_ptr<SoftClipper> softClipper;
        std::unique_ptr<sr::IIRPhaseCompensator> compensator;
    };

    for (int factor : {2, 8}) {
        SCOPED_TRACE(testing::Message() << "factor " << factor);
        // All four in one graph, each chunk pulling them in turn.
        Graph shared(factor, inputs, *plainStyle, linkedStyle);
        std::vector<std::vector<float>> together(4);
        for (int done = 0; done < total;) {
            const int n = std::min(200, total - done);
            shared.environment.advanceFrame();
            const auto outputs = shared.outputs();
            for (size_t k = 0; k < outputs.size(); ++k) {
                const wave::BasicBlock<float>* b = outputs[k]->pull(n);
                together[k].insert(together[k].end(), b->data, b->data + n);
            }
            shared.environment.process(n, 0);
            done += n;
        }
        // Each one alone, on a style (and scratch) of its own.
        for (size_t k = 0; k < inputs.size(); ++k) {
            Graph alone(factor, inputs, *plainStyle, linkedStyle);
            const auto expected = engine_test::renderPlain(alone.environment, *alone.outputs()[k], total, 200);
            ASSERT_EQ(together[k].size(), expected.size());
            for (size_t i = 0; i < expected.size(); ++i)
                ASSERT_EQ(together[k][i], expected[i]) << "component " << k << " sample " << i;
        }
    }
}

TEST(FunctionTableClipper, LevelLinkedModeFollowsTheBandPassedLevel) {
    FunctionTableClipper::Style linked(WaveShaper::TanHyperbolic, 1.0f, 1.0f, -6.0f, 24.0f, -18.0f, 0.0f, 1);
    FunctionTableClipper::Style plain(WaveShaper::TanHyperbolic, 1.0f, 1.0f, -6.0f, 24.0f, -18.0f, 0.0f, 0);
    const auto in = engine_test::sine(4096, 1000.0, 44100.0, 0.3);
    for (int factor : {1, 8}) {
        SCOPED_TRACE(testing::Message() << "factor " << factor);
        ClipperRig a(factor, in);
        a.clipper.setStyle(&plain);
        a.clipper.control.setTarget(0.8f, 0.0f);
        const auto plainOut = a.run(4096);

        // Depth 0: the threshold is 0 everywhere, so the level-linked kernel is plain tanh.
        ClipperRig b(factor, in);
        b.clipper.setStyle(&linked);
        b.clipper.control.setTarget(0.8f, 0.0f);
        b.clipper.depth = 0.0f;
        const auto zeroDepth = b.run(4096);
        for (size_t i = 0; i < in.size(); ++i) ASSERT_NEAR(zeroDepth[i], plainOut[i], 2e-6) << i;

        // Depth 1: a linear zone opens below the level, so the output changes but stays bounded.
        ClipperRig c(factor, in);
        c.clipper.setStyle(&linked);
        c.clipper.control.setTarget(0.8f, 0.0f);
        const auto linkedOut = c.run(4096);
        double difference = 0.0;
        for (size_t i = 0; i < in.size(); ++i) {
            ASSERT_TRUE(std::isfinite(linkedOut[i]));
            ASSERT_LT(std::fabs(linkedOut[i]), 4.0f);
            difference = std::max(difference, double(std::fabs(linkedOut[i] - plainOut[i])));
        }
        EXPECT_GT(difference, 1e-3);
    }
}

} // namespace
