/*
 * Checks EQFilter by wiring one band into a wave::Environment, feeding it an impulse or a sine,
 * and pulling 256-sample blocks in the order advance frame, pull, post-pull process. Levels are
 * measured with a discrete Fourier sum over the collected impulse response. They are compared
 * either with fixed expectations or with the analog prototype the filter exposes after its run.
 * Other tests read the filter's internal fields after a run: section counts, the dry/wet mix near
 * 0 dB, the choice of biquad structure, gain interpolation brackets, state resets and sample-rate
 * changes.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>
#include <vector>

#include "dsp/EQFilter.h"
#include "dsp/wave/Environment.h"

namespace {

using Prototype = AnalogFilterPrototype;
using Complex = std::complex<double>;
constexpr double pi = std::numbers::pi;
// Every test runs at 48 kHz, so a frequency becomes omega = 2π·hz/48000 radians per sample in the
// helpers below.
constexpr float rate = 48000.0f;
// Thirty-two blocks of 256 give an 8192-sample impulse response; it must have decayed within that
// length for gainAt to read true levels.
constexpr int blockSize = 256;

// A unit impulse at the first sample, then silence.
class ImpulseSource : public wave::Source {
public:
    using wave::Source::Source;
    void process(wave::BasicBlock<float>* block, std::int32_t n, std::int32_t) override {
        std::fill(block->data, block->data + n, 0.0f);
        // Only the first block carries the impulse and the flag keeps every later block silent, so
        // each source is used once and each Band owns its own.
        if (!sent) block->data[0] = 1.0f;
        sent = true;
        block->setConstant(false);
    }
    bool sent = false;
};

// Continuous sine whose phase carries across blocks, so consecutive pulls join without a jump. Two
// sources built with the same frequency and amplitude produce identical samples, which the 0 dB
// passthrough check relies on.
class SineSource : public wave::Source {
public:
    SineSource(wave::Environment* env, double hz, float amplitude)
        : wave::Source(env), step(2.0 * pi * hz / rate), level(amplitude) {}
    void process(wave::BasicBlock<float>* block, std::int32_t n, std::int32_t) override {
        for (std::int32_t i = 0; i < n; ++i, phase += step)
            block->data[i] = level * static_cast<float>(std::sin(phase));
        block->setConstant(false);
    }
    double phase = 0.0;
    // Phase increment in radians per sample, e.g. 2π·1000/48000 ≈ 0.131 for 1000 Hz.
    double step;
    float level;
};

// Band parameters: shape, frequency in Hz, gain in dB, q and slope. The frequency is turned into
// log2 Hz before it reaches the filter's bus.
struct Settings {
    Prototype::Shape shape;
    float hz;
    float gainDb;
    float q;
    float slope;
};

// One band on an impulse or a sine, processed block by block.
struct Band {
    // Each bus gets its target with a ramp of zero, so the first pulled block is already designed
    // at the requested values. The impulse is the default input, and tests swap in the sine when
    // they need a steady tone.
    explicit Band(const Settings& s, bool sampleAccurate = false) {
        env.setSampleRate(rate);
        filter.sampleAccurateGain = sampleAccurate;
        filter.shape = s.shape;
        filter.slope = s.slope;
        filter.frequencyBus.setTarget(std::log2(s.hz), 0.0f);
        filter.gainBus.setTarget(s.gainDb, 0.0f);
        filter.qBus.setTarget(s.q, 0.0f);
        filter.input = &impulse;
    }
    // Follows the processor's per-block order and concatenates the blocks. run(n) returns n × 256
    // samples, and successive calls continue the same signal and filter state.
    std::vector<float> run(int blocks) {
        std::vector<float> out;
        for (int b = 0; b < blocks; ++b) {
            env.advanceFrame();
            const wave::BasicBlock<float>* block = filter.pull(blockSize);
            out.insert(out.end(), block->data, block->data + blockSize);
            env.process(blockSize, 0);
        }
        return out;
    }
    wave::Environment env;
    ImpulseSource impulse{&env};
    SineSource sine{&env, 1000.0, 0.5f};
    EQFilter filter{&env, 8};
};

// Evaluates Σ h[n]·e^{-jωn} at hz and returns its level in dB. The 1e-12 floor keeps log10 finite
// and bottoms out at -240 dB.
double gainAt(const std::vector<float>& impulseResponse, double hz) {
    const double w = 2.0 * pi * hz / rate;
    Complex sum(0.0, 0.0);
    for (size_t n = 0; n < impulseResponse.size(); ++n)
        sum += static_cast<double>(impulseResponse[n]) * std::polar(1.0, -w * n);
    return 20.0 * std::log10(std::max(std::abs(sum), 1e-12));
}

// magnitudeSquared returns a power ratio, hence 10·log10. Its 1e-24 floor gives the same -240 dB
// limit as gainAt, so both measures saturate alike.
double analogGainAt(const EQFilter& filter, double hz) {
    return 10.0 * std::log10(std::max(filter.getPrototype().magnitudeSquared(2.0 * pi * hz / rate), 1e-24));
}

// Largest first difference between neighbouring samples, the measure a click would push up.
double largestStep(const std::vector<float>& signal) {
    double largest = 0.0;
    for (size_t i = 1; i < signal.size(); ++i) {
        largest = std::max(largest, std::fabs(static_cast<double>(signal[i]) - signal[i - 1]));
    }
    return largest;
}

// Largest second difference: a sine of amplitude a and ω radians per sample bends by at most
// a·ω² per sample, while a jump of the gain shows as a bend of the size of the jump.
double largestBend(const std::vector<float>& signal) {
    double largest = 0.0;
    for (size_t i = 2; i < signal.size(); ++i) {
        largest = std::max(largest, std::fabs(static_cast<double>(signal[i]) - 2.0 * signal[i - 1] + signal[i - 2]));
    }
    return largest;
}

// Sixteen probe frequencies spread roughly logarithmically from 20 Hz to 19 kHz.
const double probes[] = {20,   50,   100,  200,  400,  700,   1000,  1400,
                         2000, 3000, 4500, 6000, 8000, 11000, 15000, 19000};

// Each case pairs a band with one frequency where its level is known. For example, a low pass at
// its cutoff sits at -3.01 dB (half power), and a tilt set to 1000 Hz reads 0 dB there.
TEST(EQFilter, ShapesMeasuredOnAnImpulse) {
    struct Case {
        Settings settings;
        double hz;
        double expectedDb;
        double tolerance;
    };
    const Case cases[] = {
        {{Prototype::Bell, 1000, 6, 1, 1}, 1000, 6.0, 0.05},
        {{Prototype::Bell, 1000, 6, 1, 1}, 50, 0.0, 0.2},
        {{Prototype::Bell, 1000, -12, 4, 1}, 1000, -12.0, 0.1},
        {{Prototype::Bell, 12000, 9, 2, 1}, 12000, 9.0, 0.1},
        {{Prototype::LowShelf, 200, 6, 1, 1}, 20, 6.0, 0.2},
        {{Prototype::LowShelf, 200, 6, 1, 1}, 8000, 0.0, 0.05},
        {{Prototype::HighShelf, 3000, -9, 1, 1}, 19000, -9.0, 0.3},
        {{Prototype::HighShelf, 3000, -9, 1, 1}, 100, 0.0, 0.05},
        {{Prototype::Tilt, 1000, 6, 1, 1}, 1000, 0.0, 0.1},
        {{Prototype::LowPass, 1000, 0, 1, 1}, 1000, -3.01, 0.1},
        {{Prototype::LowPass, 1000, 0, 1, 1}, 100, 0.0, 0.05},
        {{Prototype::HighPass, 1000, 0, 1, 3}, 1000, -3.01, 0.1},
        {{Prototype::HighPass, 1000, 0, 1, 3}, 8000, 0.0, 0.05},
        {{Prototype::BandPass, 1000, 0, 2, 1}, 1000, 0.0, 0.1},
        {{Prototype::Notch, 1000, 0, 1, 1}, 1000, -40.0, 100.0}, // below -40 dB
    };
    for (const Case& c : cases) {
        Band band(c.settings);
        const std::vector<float> h = band.run(32);
        const double measured = gainAt(h, c.hz);
        // A tolerance above 50 marks a bound rather than a target: the notch case only has to fall
        // below -40 dB at its centre.
        if (c.tolerance > 50.0) {
            EXPECT_LT(measured, c.expectedDb) << "shape " << c.settings.shape;
        } else {
            EXPECT_NEAR(measured, c.expectedDb, c.tolerance)
                << "shape " << c.settings.shape << " at " << c.hz;
        }
    }
}

TEST(EQFilter, DigitalCurvesFollowTheAnalogCurves) {
    // Magnitude-matched sections stay within 1 dB of the analog curve up to 19 kHz (0.79 of
    // Nyquist) wherever the curve is above -40 dB.
    const Settings settings[] = {
        {Prototype::Bell, 1000, 9, 0.7f, 1},
        {Prototype::Bell, 8000, -12, 3, 1},
        {Prototype::Bell, 2000, 6, 1, 4},
        {Prototype::LowShelf, 300, -8, 1, 1},
        {Prototype::LowShelfCentred, 300, 8, 1, 2},
        {Prototype::HighShelf, 6000, 8, 2, 1},
        {Prototype::HighShelfCentred, 6000, -8, 1, 3},
        {Prototype::TiltShelf, 2000, 6, 1, 1},
        {Prototype::Tilt, 640, -10, 1, 1},
        {Prototype::LowPass, 5000, 0, 1, 1},
        {Prototype::LowPass, 5000, 0, 1, 3},
        {Prototype::HighPass, 200, 0, 3, 1},
        {Prototype::HighPass, 200, 0, 1, 5},
        {Prototype::BandPass, 2000, 0, 1, 1},
        {Prototype::BandPassSkirt, 1000, 0, 1, 1},
        {Prototype::Notch, 3000, 0, 2, 1},
    };
    // All three coefficient calculation variants must meet the same 1 dB bound on every setting.
    for (int calculation : {EQFilter::Plain, EQFilter::Refined, EQFilter::RefinedPrewarped}) {
        for (const Settings& s : settings) {
            Band band(s);
            band.filter.coefficientCalculation = static_cast<EQFilter::CoefficientCalculation>(calculation);
            const std::vector<float> h = band.run(32);
            for (double hz : probes) {
                // The analog reference is read from the filter after its run, so it is the
                // prototype actually designed for these settings.
                const double analog = analogGainAt(band.filter, hz);
                if (analog < -40.0) continue;
                EXPECT_NEAR(gainAt(h, hz), analog, 1.0) << "shape " << s.shape << " slope " << s.slope
                                                        << " variant " << calculation << " at " << hz;
            }
        }
    }
}

TEST(EQFilter, CutsFallAtTheirSlopes) {
    struct Case {
        Prototype::Shape shape;
        float slope;
        double perOctave;
    };
    // Slope values map to stop-band rates in these cases: 0 → 6, 1 → 12, 3 → 24, 5 → 36 and 6 → 48
    // dB per octave.
    const Case cases[] = {
        {Prototype::LowPass, 0, 6},   {Prototype::LowPass, 1, 12},  {Prototype::LowPass, 3, 24},
        {Prototype::LowPass, 5, 36},  {Prototype::HighPass, 1, 12}, {Prototype::HighPass, 3, 24},
        {Prototype::HighPass, 6, 48},
    };
    for (const Case& c : cases) {
        const bool low = c.shape == Prototype::LowPass;
        // Cutoffs of 500 Hz and 4 kHz put both probe frequencies two and three octaves into the
        // stop band.
        Band band({c.shape, low ? 500.0f : 4000.0f, 0, 1, c.slope});
        const std::vector<float> h = band.run(32);
        // One octave well inside the stop band.
        const double near = low ? 2000.0 : 1000.0;
        const double far = low ? 4000.0 : 500.0;
        // The tolerance grows with steepness: for 24 dB per octave it is 0.06 × 24 + 0.3 = 1.74
        // dB.
        EXPECT_NEAR(gainAt(h, near) - gainAt(h, far), c.perOctave, 0.06 * c.perOctave + 0.3)
            << (low ? "low" : "high") << " pass, slope " << c.slope;
    }
}

// Slope 9 makes a six-section elliptic low pass. It stays within 0.1 dB up to 1.6 kHz and falls
// below -80 dB from 3 kHz, a transition of under an octave.
TEST(EQFilter, SteepestLowPassIsElliptic) {
    Band band({Prototype::LowPass, 2000, 0, 1, 9});
    const std::vector<float> h = band.run(32);
    EXPECT_EQ(band.filter.sectionCount, 6);
    EXPECT_EQ(band.filter.getPrototype().family(), Prototype::Elliptic);
    for (double hz : {100.0, 500.0, 1000.0, 1600.0}) EXPECT_NEAR(gainAt(h, hz), 0.0, 0.1) << hz;
    for (double hz : {3000.0, 5000.0, 12000.0}) EXPECT_LT(gainAt(h, hz), -80.0) << hz;
}

TEST(EQFilter, SectionCounts) {
    struct Case {
        Prototype::Shape shape;
        float slope;
        int sections;
    };
    const Case cases[] = {
        {Prototype::LowPass, 1, 1}, {Prototype::LowPass, 3, 2},  {Prototype::LowPass, -1, 3},
        {Prototype::LowPass, 8, 8}, {Prototype::LowPass, 9, 6},  {Prototype::HighPass, 0, 1},
        {Prototype::Tilt, 5, 3},    {Prototype::BandPass, 0, 6}, {Prototype::Bell, 1, 1},
        {Prototype::Bell, 3, 2},    {Prototype::Notch, 4, 3},    {Prototype::LowShelf, 2, 2},
    };
    for (const Case& c : cases) {
        Band band({c.shape, 1000, 3, 1, c.slope});
        band.run(1);
        // One block is enough to design the cascade, and the filter's count and the cascade's own
        // count are both checked so they cannot disagree. Note that slope 9 on a low pass yields
        // fewer sections than slope 8 (6 against 8).
        EXPECT_EQ(band.filter.sectionCount, c.sections) << "shape " << c.shape << " slope " << c.slope;
        EXPECT_EQ(band.filter.cascade.getSectionCount(), c.sections);
    }
}

TEST(EQFilter, GainFadesOutNearZeroDecibels) {
    {
        Band band({Prototype::Bell, 1000, 0, 1, 1});
        band.filter.input = &band.sine;
        const std::vector<float> out = band.run(4);
        // At exactly 0 dB the mix is zero. The band must then pass the sine bit for bit, which
        // ASSERT_EQ checks against a fresh source with the same settings.
        EXPECT_EQ(band.filter.mixValue, 0.0f);
        SineSource reference(&band.env, 1000.0, 0.5f);
        wave::BasicBlock<float> expected(&band.env);
        for (int b = 0; b < 4; ++b) {
            reference.process(&expected, blockSize, 0);
            for (int i = 0; i < blockSize; ++i)
                ASSERT_EQ(out[b * blockSize + i], expected.data[i]) << "passes through";
        }
        EXPECT_NE(band.filter.cascade.resetState, 0) << "an idle band starts from fresh states";
    }
    {
        Band band({Prototype::Bell, 1000, 0.02f, 1, 1});
        const std::vector<float> h = band.run(16);
        // Near 0 dB the designed bell is blended in. 0.02 dB gives a mix of 0.4 and -0.004 dB
        // gives 0.08; both fit mix = |dB| / 0.05.
        EXPECT_FLOAT_EQ(band.filter.mixValue, 0.4f);
        EXPECT_NEAR(band.filter.getPrototype().gain(), std::pow(10.0f, 0.02f / 20.0f), 1e-7f);
        // At the centre the bell's linear gain is g, so the dry/bell blend is 1 + mix·(g − 1).
        // With g = 10^(0.02/20) ≈ 1.0023 this comes to about 0.008 dB.
        const double expected = 20.0 * std::log10(1.0 + 0.4 * (std::pow(10.0, 0.02 / 20.0) - 1.0));
        EXPECT_NEAR(gainAt(h, 1000.0), expected, 2e-4);
    }
    {
        // Below 0.01 dB the design stays at 0.01 dB with the sign of the gain.
        Band band({Prototype::Bell, 1000, -0.004f, 1, 1});
        band.run(1);
        EXPECT_NEAR(band.filter.mixValue, 0.08f, 1e-6f);
        EXPECT_NEAR(band.filter.getPrototype().gain(), std::pow(10.0f, -0.01f / 20.0f), 1e-7f);
    }
    {
        // Shapes without gain ignore the gain bus.
        Band band({Prototype::LowPass, 1000, 0, 1, 1});
        band.run(1);
        EXPECT_EQ(band.filter.mixValue, 1.0f);
    }
}

TEST(EQFilter, ParameterMappings) {
    {
        Band band({Prototype::LowShelf, 1000, 3, 40, 1});
        band.run(1);
        // Shelf q is mapped rather than passed through: a q of 40 becomes 4, and 0.025 becomes
        // 0.125.
        EXPECT_NEAR(band.filter.getPrototype().q(), 4.0f, 1e-3f);
    }
    {
        Band band({Prototype::LowShelf, 1000, 3, 0.025f, 1});
        band.run(1);
        EXPECT_NEAR(band.filter.getPrototype().q(), 0.125f, 1e-4f);
    }
    {
        Band band({Prototype::HighShelfCentred, 1000, 3, 1, 1});
        band.run(1);
        // With a requested q of 1, a centred high shelf designs at 1/√2 ≈ 0.7071.
        EXPECT_NEAR(band.filter.getPrototype().q(), 0.70710678f, 1e-5f);
    }
    {
        // +20 dB six octaves below the 640 Hz pivot: 20 × 30 / (6 × 4 + 20) dB.
        Band band({Prototype::Tilt, 10, 20, 1, 1});
        band.run(1);
        // 20 × 30 / 44 ≈ 13.6 dB, well short of the requested 20 dB.
        EXPECT_NEAR(20.0 * std::log10(band.filter.getPrototype().gain()), 20.0 * 30.0 / 44.0, 0.01);
    }
    {
        // On the other side of the pivot the same tilt is not limited.
        Band band({Prototype::Tilt, 10, -20, 1, 1});
        band.run(1);
        EXPECT_NEAR(20.0 * std::log10(band.filter.getPrototype().gain()), -20.0, 0.01);
    }
}

// With sample-accurate gain, a bell is built from state-variable sections instead of direct form.
// Over eight impulse blocks both outputs agree within 1e-5, so the structure changes but the
// response does not.
TEST(EQFilter, StructuresFollowSampleAccurateGain) {
    Band direct({Prototype::Bell, 2000, 6, 2, 3});
    Band stateVariable({Prototype::Bell, 2000, 6, 2, 3}, true);
    EXPECT_EQ(direct.filter.cascade.structure, BiquadFilter::DirectForm);
    EXPECT_EQ(stateVariable.filter.cascade.structure, BiquadFilter::StateVariable);
    const std::vector<float> a = direct.run(8);
    const std::vector<float> b = stateVariable.run(8);
    for (size_t i = 0; i < a.size(); ++i) ASSERT_NEAR(a[i], b[i], 1e-5f) << i;

    // Shapes without gain keep the direct form.
    stateVariable.filter.shape = Prototype::LowPass;
    // This is read straight after the assignment, without a run: changing shape or
    // sampleAccurateGain alone must switch the cascade's structure.
    EXPECT_EQ(stateVariable.filter.cascade.structure, BiquadFilter::DirectForm);
    stateVariable.filter.shape = Prototype::LowShelf;
    EXPECT_EQ(stateVariable.filter.cascade.structure, BiquadFilter::StateVariable);
    stateVariable.filter.sampleAccurateGain = false;
    EXPECT_EQ(stateVariable.filter.cascade.structure, BiquadFilter::DirectForm);
}

TEST(EQFilter, GainInterpolationReusesBracketDesigns) {
    Band band({Prototype::Bell, 1000, 2.3f, 1, 1}, true);
    band.filter.input = &band.sine;
    band.run(1);
    // A steady gain needs one exact design and no interpolation.
    EXPECT_FALSE(band.filter.interpolated);
    EXPECT_EQ(band.filter.designCount, 1);

    // A slow rise: one design at 3.3 dB, the 2.3 dB set reused from the exact design.
    band.filter.gainBus.setTarget(4.0f, 40.0f);
    // A 40 ms ramp is 1920 samples, so the 1.7 dB rise spreads over 7.5 blocks. This block moves
    // the gain only part way and stays inside the 1 dB bracket from 2.3 to 3.3 dB.
    band.run(1);
    EXPECT_TRUE(band.filter.interpolated);
    EXPECT_FLOAT_EQ(band.filter.bracketLow, 2.3f);
    EXPECT_FLOAT_EQ(band.filter.bracketHigh, 3.3f);
    EXPECT_EQ(band.filter.designCount, 2);

    // The blended set is close to an exact design at the same gain.
    const float gain = band.filter.lastGain;
    double blended[EQFilter::setSize];
    std::copy(band.filter.currentSet, band.filter.currentSet + EQFilter::setSize, blended);
    Band exact({Prototype::Bell, 1000, gain, 1, 1}, true);
    exact.run(1);
    // Level in dB of a state-variable set (g, k, c_lp, c_bp, c_hp) through its analog equivalent
    // at s = j·tan(ω/2), with ω/2 = π·hz/rate.
    auto responseDb = [](const double* c, double hz) {
        const Complex s(0.0, std::tan(pi * hz / rate));
        const double g = c[0], k = c[1];
        return 20.0 * std::log10(std::abs((c[2] * g * g + c[3] * g * s + c[4] * s * s) /
                                          (g * g + (k - g) * g * s + s * s)));
    };
    for (double hz : {100.0, 1000.0, 5000.0}) {
        EXPECT_NEAR(responseDb(blended, hz), responseDb(exact.filter.currentSet, hz), 0.05) << hz;
    }

    // Crossing 3.3 dB moves the bracket up and designs only its new upper end.
    while (band.filter.lastGain <= 3.3f) band.run(1);
    // Only the new upper end, 4.3 dB, costs a design; 3.3 dB is reused as the lower end, so the
    // count rises by one to 3.
    EXPECT_FLOAT_EQ(band.filter.bracketLow, 3.3f);
    EXPECT_FLOAT_EQ(band.filter.bracketHigh, 4.3f);
    EXPECT_EQ(band.filter.designCount, 3);
    // Once the gain stands still the band is designed exactly at it.
    band.run(32);
    // Thirty-two more blocks outlast the 40 ms ramp, and the final exact design at 4.0 dB brings
    // the count to 4.
    EXPECT_FALSE(band.filter.interpolated);
    EXPECT_FLOAT_EQ(band.filter.lastGain, 4.0f);
    EXPECT_EQ(band.filter.designCount, 4);
}

TEST(EQFilter, GainInterpolationAroundZeroSkipsTheFlatBand) {
    Band band({Prototype::Bell, 1000, -0.6f, 1, 1}, true);
    band.filter.input = &band.sine;
    band.run(1);
    // A 1.2 dB swing over 30 ms (1440 samples, about 5.6 blocks) ends well inside the twelve
    // blocks below.
    band.filter.gainBus.setTarget(0.6f, 30.0f);
    bool sawPositiveBracket = false;
    for (int b = 0; b < 12; ++b) {
        band.run(1);
        if (band.filter.interpolated) {
            const float low = band.filter.bracketLow, high = band.filter.bracketHigh;
            EXPECT_FALSE(low <= 0.0f && high >= 0.0f) << "a bracket never spans 0 dB";
            // Positive brackets start at 0.01 dB, the smallest magnitude the band designs, and
            // span 1 dB up to 1.01 dB.
            if (low == 0.01f) {
                EXPECT_FLOAT_EQ(high, 1.01f);
                sawPositiveBracket = true;
            }
        }
    }
    EXPECT_TRUE(sawPositiveBracket);
}

TEST(EQFilter, SweepsDoNotClick) {
    // A 1 kHz sine of 0.5 through at most +12 dB changes by at most 2 × 2π × 1000 / 48000 ≈ 0.26
    // per sample; a click would jump far beyond that. A gain that jumps by a decibel or two
    // stays inside that step but shows in the bend.
    struct Case {
        Prototype::Shape shape;
        bool sampleAccurate;
        float toLog2Hz;
        float toGain;
        float rampMs;
    };
    const Case cases[] = {
        {Prototype::Bell, false, 14.0f, 12.0f, 60.0f},     {Prototype::Bell, true, 6.0f, -12.0f, 30.0f},
        {Prototype::HighShelf, true, 13.0f, 12.0f, 20.0f}, {Prototype::LowPass, false, 6.0f, 0.0f, 40.0f},
        {Prototype::HighPass, false, 14.0f, 0.0f, 40.0f},  {Prototype::Tilt, true, 12.0f, -12.0f, 25.0f},
        // Gain alone, on the sine's own frequency: every gain step reaches the output.
        {Prototype::Bell, true, 9.9657843f, 12.0f, 20.0f},
    };
    for (const Case& c : cases) {
        // Each case starts from a flat 1 kHz band and settles for four blocks. It then sweeps over
        // 20 blocks (5120 samples, about 107 ms, longer than any ramp) and sweeps back, so both
        // directions are examined.
        Band band({c.shape, 1000, 0, 2, 1}, c.sampleAccurate);
        band.filter.input = &band.sine;
        band.run(4);
        // Frequencies are log2 Hz: 6 is 64 Hz, 14 is 16384 Hz, and 9.9657843 is 1000 Hz.
        band.filter.frequencyBus.setTarget(c.toLog2Hz, c.rampMs);
        band.filter.gainBus.setTarget(c.toGain, c.rampMs);
        std::vector<float> out = band.run(20);
        // Back to log2 10 = 1024 Hz at 0 dB, over the same ramp time.
        band.filter.frequencyBus.setTarget(10.0f, c.rampMs);
        band.filter.gainBus.setTarget(0.0f, c.rampMs);
        const std::vector<float> back = band.run(20);
        out.insert(out.end(), back.begin(), back.end());
        EXPECT_LT(largestStep(out), 0.3)
            << "shape " << c.shape << (c.sampleAccurate ? " sample-accurate" : "");
        // The sine bends by at most 4 × 0.5 × (2π × 1000 / 48000)² ≈ 0.034 per sample at +12 dB;
        // a gain ramp taken up every few samples adds its small steps (0.05 dB every 4 samples
        // for 12 dB in 20 ms adds about 0.006), a gain held until the block ends and then
        // caught up adds ten times that.
        EXPECT_LT(largestBend(out), 0.045)
            << "shape " << c.shape << (c.sampleAccurate ? " sample-accurate" : "");
    }
}

} // namespace

namespace {

// Schedules one block without processing it, as the cascade would at the start of a block.
void schedule(Band& band) {
    band.env.advanceFrame();
    // Computes coefficients without pulling audio, so flags such as resetState can be read before
    // a processed block clears them. The rewinds return both value streams to their start.
    band.filter.computeCoefficients(blockSize, band.filter.cascade);
    band.filter.cascade.coefficients.rewind();
    band.filter.cascade.mixValues.rewind();
}

TEST(EQFilter, ChangedPoleLayoutRequestsFreshStates) {
    // The finite zero of an 18 dB/octave band pass splits into two real zeros for a wide band
    // and into a complex pair for a narrow one: the old states do not belong to the new sections.
    Band band({Prototype::BandPass, 1000, 0, 0.1f, 2});
    band.run(2);
    ASSERT_EQ(band.filter.cascade.resetState, 0);
    band.filter.qBus.setTarget(4.0f, 0.0f);
    schedule(band);
    // The layout change asks for a reset and for the new states to be primed from the input.
    EXPECT_EQ(band.filter.cascade.resetState, 1);
    EXPECT_TRUE(band.filter.cascade.primeFromInput);

    band.run(2);
    ASSERT_EQ(band.filter.cascade.resetState, 0);
    // Q from 4 to 8 keeps the same layout, so no reset may be requested.
    band.filter.qBus.setTarget(8.0f, 0.0f);
    schedule(band);
    EXPECT_EQ(band.filter.cascade.resetState, 0) << "same layout, states carry on";
}

TEST(EQFilter, GentleHighPassDropsSectionsBelowAudibility) {
    // Slope -1 gives three sections. At 20 Hz the test expects the last two reduced to b1 = 1 and
    // a0 = 1 with no split index, leaving the response within 0.01 dB of flat from 30 Hz up.
    Band band({Prototype::HighPass, 20, 0, 1, -1});
    const std::vector<float> h = band.run(8);
    const Prototype& prototype = band.filter.getPrototype();
    ASSERT_EQ(prototype.sectionCount(), 3);
    for (int i = 1; i < 3; ++i) {
        EXPECT_EQ(prototype.section(i).b1(), 1.0);
        EXPECT_EQ(prototype.section(i).a0(), 1.0);
        EXPECT_EQ(prototype.section(i).splitIndex, -1);
    }
    for (double hz : {30.0, 1000.0, 15000.0}) EXPECT_NEAR(gainAt(h, hz), 0.0, 0.01) << hz;
}

TEST(EQFilter, ResetFollowsTheSampleRate) {
    Band band({Prototype::Tilt, 640, 6, 1, 1});
    band.run(1);
    // The pivot is 640 Hz in radians per sample: 2π·640/48000 ≈ 0.0838, halving to ≈ 0.0419 at 96
    // kHz.
    EXPECT_NEAR(band.filter.tiltPivot, 2.0 * pi * 640.0 / 48000.0, 1e-6);
    band.env.setSampleRate(96000.0f);
    EXPECT_NEAR(band.filter.tiltPivot, 2.0 * pi * 640.0 / 96000.0, 1e-6);
    // Changing the rate updates the pivot at once and sets lastFrequency to -1. The next block
    // then redesigns even though the frequency bus has not moved.
    EXPECT_EQ(band.filter.lastFrequency, -1.0f);
    band.run(1);
    EXPECT_NEAR(band.filter.designFrequency, 2.0 * pi * 640.0 / 96000.0, 1e-6);
}

} // namespace
