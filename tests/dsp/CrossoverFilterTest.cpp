#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>
#include <random>
#include <vector>

#include "dsp/CrossoverFilter.h"
#include "dsp/wave/Environment.h"

namespace crossover_filter_test {

constexpr int blockSize = 256;
using Complex = std::complex<double>;

class NoiseSource : public wave::Source {
public:
    NoiseSource(wave::Environment* env, unsigned seed) : wave::Source(env), rng(seed) {}
    void process(wave::BasicBlock<float>* block, std::int32_t n, std::int32_t) override {
        std::uniform_real_distribution<float> d(-1.0f, 1.0f);
        for (std::int32_t i = 0; i < n; ++i) block->data[i] = d(rng);
        block->setConstant(false);
    }
    std::mt19937 rng;
};

// A frequency block rising by `step` (log2 Hz) per sample, never flagged constant.
class RampSource : public wave::Source {
public:
    RampSource(wave::Environment* env, float from, float perSample)
        : wave::Source(env), value(from), step(perSample) {}
    void process(wave::BasicBlock<float>* block, std::int32_t n, std::int32_t) override {
        for (std::int32_t i = 0; i < n; ++i, value += step) block->data[i] = value;
        block->setConstant(false);
    }
    float value;
    float step;
};

struct Crossover {
    Crossover(float rate, CrossoverFilter::Response response, CrossoverFilter::Slope slope, float log2Hz) {
        env.setSampleRate(rate);
        filter.response = response;
        filter.slope = slope;
        filter.frequencyBus.setTarget(log2Hz, 0.0f);
        filter.input = &noise;
    }
    wave::BasicBlock<float>* run() {
        env.advanceFrame();
        auto* out = filter.pull(blockSize);
        env.process(blockSize, 0);
        return out;
    }
    // Schedules one block without processing it and answers the digital response of the
    // coefficient set in use.
    Complex responseAt(double hz) {
        env.advanceFrame();
        filter.computeCoefficients(blockSize, filter.cascade);
        filter.cascade.coefficients.rewind();
        filter.cascade.mixValues.rewind();
        const Complex z = std::polar(1.0, -2.0 * std::numbers::pi * hz / env.getSampleRate());
        Complex h(1.0, 0.0);
        for (int s = 0; s < filter.cascade.getSectionCount(); ++s) {
            const double* c = filter.coefficientSet + 5 * s;
            h *= (c[0] + c[1] * z + c[2] * z * z) / (1.0 + c[3] * z + c[4] * z * z);
        }
        return h;
    }
    wave::Environment env;
    NoiseSource noise{&env, 3};
    CrossoverFilter filter{&env};
};

const CrossoverFilter::Slope slopes[] = {CrossoverFilter::Slope6, CrossoverFilter::Slope12,
                                         CrossoverFilter::Slope24, CrossoverFilter::Slope36,
                                         CrossoverFilter::Slope48};

TEST(CrossoverFilter, SectionLayouts) {
    struct Case {
        CrossoverFilter::Slope slope;
        CrossoverFilter::Response response;
        int cascadeSections;
        bool doubled;
        bool inverted;
        std::vector<float> qs; // 0 for a first-order section
    };
    using C = CrossoverFilter;
    const Case cases[] = {
        {C::Slope6, C::LowPass, 1, false, false, {0.0f}},
        {C::Slope6, C::HighPass, 1, false, false, {0.0f}},
        {C::Slope6, C::AllPass, 1, false, false, {}},
        {C::Slope12, C::LowPass, 2, true, false, {0.0f}},
        {C::Slope12, C::HighPass, 2, true, true, {0.0f}},
        {C::Slope12, C::AllPass, 1, false, false, {0.0f}},
        {C::Slope24, C::HighPass, 2, true, false, {0.70710678f}},
        {C::Slope24, C::AllPass, 1, false, false, {0.70710678f}},
        {C::Slope36, C::HighPass, 4, true, true, {1.0f, 0.0f}},
        {C::Slope36, C::LowPass, 4, true, false, {1.0f, 0.0f}},
        {C::Slope36, C::AllPass, 2, false, false, {1.0f, 0.0f}},
        {C::Slope48, C::LowPass, 4, true, false, {1.30656296f, 0.54119610f}},
        {C::Slope48, C::AllPass, 2, false, false, {1.30656296f, 0.54119610f}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "slope " << c.slope << " response " << c.response);
        Crossover x(48000.0f, c.response, c.slope, 10.0f);
        x.run();
        EXPECT_EQ(x.filter.cascade.getSectionCount(), c.cascadeSections);
        EXPECT_EQ(x.filter.doubled, c.doubled);
        EXPECT_EQ(x.filter.invertCopy, c.inverted);
        ASSERT_EQ(x.filter.sectionCount, static_cast<int>(c.qs.size()));
        for (size_t i = 0; i < c.qs.size(); ++i) {
            EXPECT_EQ(x.filter.sectionOrders[i], c.qs[i] == 0.0f ? 1 : 2);
            if (c.qs[i] != 0.0f) {
                EXPECT_NEAR(x.filter.sectionQs[i], c.qs[i], 1e-6);
            }
        }
        if (c.inverted) {
            const int n = x.filter.sectionCount;
            for (int k = 0; k < 3; ++k) {
                EXPECT_EQ(x.filter.coefficientSet[5 * (2 * n - 1) + k],
                          -x.filter.coefficientSet[5 * (n - 1) + k]);
            }
        }
    }
}

// For every slope, low pass plus high pass at one frequency is the all-pass of that slope:
// flat within 0.01 dB from 10 Hz to 20 kHz, with the all-pass filter's phase. (Splits below
// about 55 Hz stay within 0.03 dB: the coefficients are rounded to single precision.)
TEST(CrossoverFilter, LowPlusHighIsTheAllPass) {
    for (float rate : {44100.0f, 48000.0f}) {
        for (auto slope : slopes) {
            for (float split : {4.4f, 5.9f, 8.3f, 10.0f, 12.7f, 14.2f, 14.9f}) {
                SCOPED_TRACE(testing::Message() << rate << " slope " << slope << " split " << split);
                Crossover lp(rate, CrossoverFilter::LowPass, slope, split);
                Crossover hp(rate, CrossoverFilter::HighPass, slope, split);
                Crossover ap(rate, CrossoverFilter::AllPass, slope, split);
                double worstDb = 0.0, worstPhase = 0.0;
                for (int i = 0; i <= 120; ++i) {
                    const double hz = 10.0 * std::pow(2000.0, i / 120.0);
                    const Complex sum = lp.responseAt(hz) + hp.responseAt(hz);
                    const Complex all = ap.responseAt(hz);
                    worstDb = std::max(worstDb, std::fabs(20.0 * std::log10(std::abs(sum))));
                    worstPhase = std::max(worstPhase, std::abs(sum - all));
                }
                EXPECT_LT(worstDb, split > 5.5f ? 0.01 : 0.03);
                EXPECT_LT(worstPhase, split > 5.5f ? 2e-3 : 1e-2);
            }
        }
    }
}

// The same through the sample path: equal noise into the three filters.
TEST(CrossoverFilter, ProcessedBandsSumToTheAllPassOutput) {
    for (auto slope : slopes) {
        Crossover lp(44100.0f, CrossoverFilter::LowPass, slope, 9.5f);
        Crossover hp(44100.0f, CrossoverFilter::HighPass, slope, 9.5f);
        Crossover ap(44100.0f, CrossoverFilter::AllPass, slope, 9.5f);
        double worst = 0.0;
        for (int block = 0; block < 8; ++block) {
            const auto* l = lp.run();
            const auto* h = hp.run();
            const auto* a = ap.run();
            for (int i = 0; i < blockSize; ++i) {
                worst = std::max(worst, (double)std::fabs(l->data[i] + h->data[i] - a->data[i]));
            }
        }
        EXPECT_LT(worst, 1e-4) << slope;
    }
}

TEST(CrossoverFilter, FirstOrderAllPassPassesTheSignalUnchanged) {
    Crossover ap(48000.0f, CrossoverFilter::AllPass, CrossoverFilter::Slope6, 11.0f);
    for (int block = 0; block < 3; ++block) {
        const auto* out = ap.run();
        for (int i = 0; i < blockSize; ++i) ASSERT_EQ(out->data[i], ap.noise.output->data[i]);
    }
}

TEST(CrossoverFilter, FrequencyLimits) {
    const float pi = std::numbers::pi_v<float>;
    struct Case {
        float rate;
        float log2Hz;
        float k;
    };
    const Case cases[] = {
        {44100.0f, 0.0f, std::tan(pi / 44100.0f)},      // 2^0 = 1 Hz
        {48000.0f, -3.0f, std::tan(pi / 48000.0f)},     // clamped by the bus to 0, then 1 Hz
        {44100.0f, 14.9f, std::tan(3.1315927f * 0.5f)}, // above Nyquist: omega limited
        {48000.0f, 15.0f, std::tan(3.1315927f * 0.5f)},
    };
    for (const auto& c : cases) {
        Crossover lp(c.rate, CrossoverFilter::LowPass, CrossoverFilter::Slope6, c.log2Hz);
        lp.run();
        const float h = 1.0f / (c.k + 1.0f);
        EXPECT_EQ(lp.filter.coefficientSet[0], static_cast<double>(c.k * h)) << c.log2Hz;
        EXPECT_EQ(lp.filter.coefficientSet[3], static_cast<double>((c.k - 1.0f) * h)) << c.log2Hz;
    }
}

// Inside a block, coefficients follow a moving frequency every 32 samples for small moves
// and every 4 samples for moves of more than a tenth of an octave; a constant frequency
// recomputes nothing.
TEST(CrossoverFilter, FrequencyRampRecomputesOnlyAtAllowedSteps) {
    struct Case {
        float perSample;
        int segmentLength;
    };
    for (const Case c : {Case{0.0025f, 32}, Case{0.03f, 4}}) {
        Crossover x(48000.0f, CrossoverFilter::LowPass, CrossoverFilter::Slope24, 8.0f);
        RampSource ramp(&x.env, 6.0f, c.perSample);
        x.filter.frequencySource = &ramp;
        x.env.advanceFrame();
        x.filter.computeCoefficients(blockSize, x.filter.cascade);
        const auto& timeline = x.filter.cascade.coefficients;
        ASSERT_EQ(timeline.count, blockSize / c.segmentLength) << c.perSample;
        for (int k = 0; k < timeline.count; ++k) EXPECT_EQ(timeline.lengths[k], c.segmentLength);
        // The last segment uses the frequency at its first sample.
        EXPECT_EQ(x.filter.lastFrequency, ramp.output->data[blockSize - c.segmentLength]);
    }

    Crossover x(48000.0f, CrossoverFilter::LowPass, CrossoverFilter::Slope24, 8.0f);
    x.run();
    x.filter.coefficientSet[0] = 12345.0; // would be overwritten by a recomputation
    x.run();
    EXPECT_EQ(x.filter.coefficientSet[0], 12345.0);
    x.filter.frequencyBus.setTarget(8.5f, 0.0f);
    x.run();
    EXPECT_NE(x.filter.coefficientSet[0], 12345.0);
}

// A jump of the frequency is followed at 2 octaves per millisecond, 4 samples at a time, and
// the filter arrives at the new frequency; after a reset the first value is taken at once.
TEST(CrossoverFilter, FrequencyJumpIsFollowedGradually) {
    Crossover x(48000.0f, CrossoverFilter::LowPass, CrossoverFilter::Slope24, 6.0f);
    x.run();
    ASSERT_EQ(x.filter.lastFrequency, 6.0f);
    RampSource jump(&x.env, 14.0f, 0.0f);
    x.filter.frequencySource = &jump;
    auto schedule = [&x] {
        x.env.advanceFrame();
        x.filter.cascade.coefficients.rewind();
        x.filter.cascade.mixValues.rewind();
        x.filter.computeCoefficients(blockSize, x.filter.cascade);
        x.env.process(blockSize, 0);
        return x.filter.cascade.coefficients.count;
    };
    // 8 octaves at 2000 octaves per second are 4 ms, 192 samples: 48 sets 4 samples apart, the
    // last at the new frequency.
    EXPECT_EQ(schedule(), 48);
    EXPECT_EQ(x.filter.lastFrequency, 14.0f);
    EXPECT_EQ(x.filter.cascade.coefficients.lengths[46], 4);
    EXPECT_EQ(x.filter.cascade.coefficients.lengths[47], blockSize - 47 * 4);
    EXPECT_EQ(schedule(), 1) << "arrived: one set for the whole block";

    x.filter.reset();
    RampSource back(&x.env, 7.0f, 0.0f);
    x.filter.frequencySource = &back;
    schedule();
    EXPECT_EQ(x.filter.lastFrequency, 7.0f);
}

} // namespace crossover_filter_test
