/*
 * Checks the biquad kernels against each other. Analog prototype designs are turned into
 * direct-form and state-variable coefficient sets, run over seeded noise, a sine or an impulse,
 * and compared on their outputs and their four-double per-section states. Comparisons across
 * structures, including a switch mid-stream through state conversion, get small tolerances. The
 * paired-channel, two-section and wavefront kernels must equal repeated single passes bit for bit.
 * Every test runs once per kernel-set parameter through the fixture below.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "dsp/AnalogFilterPrototype.h"
#include "dsp/BiquadKernels.h"
#include "KernelSetScope.h"

namespace biquad_kernels_test {

// Sample rate for the bilinear prewarp in digitalSections and for the test sine; Nyquist is 24
// kHz, above every design frequency used here (the highest is 12000).
constexpr double rate = 48000.0;

// Uniform noise in [-1, 1) from a seeded generator, so the same seed gives the same samples on
// every run and the exact-equality checks compare identical inputs.
std::vector<float> noise(int n, unsigned seed = 1) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> d(-1.0f, 1.0f);
    std::vector<float> v(n);
    for (auto& x : v) x = d(rng);
    return v;
}

// One filter specification handed to AnalogFilterPrototype::design; shape holds one of the
// prototype's shape constants, and gain is 1 except in the Bell and LowShelf entries.
struct Design {
    int shape;
    float order;
    float q;
    float gain;
    double frequency;
};

// Spans low-pass, high-pass, bell, low shelf, band-pass and all-pass, odd and even orders, and
// frequencies from 60 Hz to 12 kHz, so the cascades differ in order and placement.
const Design designs[] = {
    {AnalogFilterPrototype::LowPass, 2.0f, 4.0f, 1.0f, 1000.0},
    {AnalogFilterPrototype::LowPass, 1.0f, defaultQ, 1.0f, 200.0},
    {AnalogFilterPrototype::HighPass, 3.0f, defaultQ, 1.0f, 5000.0},
    {AnalogFilterPrototype::Bell, 2.0f, 3.0f, 4.0f, 2500.0},
    {AnalogFilterPrototype::LowShelf, 2.0f, defaultQ, 0.3f, 300.0},
    {AnalogFilterPrototype::BandPass, 4.0f, 2.0f, 1.0f, 12000.0},
    {AnalogFilterPrototype::AllPass, 2.0f, defaultQ, 1.0f, 60.0},
};

// Coefficient sets of every section of a design, in the requested structure.
std::vector<double> digitalSections(const Design& d, bool stateVariable) {
    AnalogFilterPrototype p;
    p.design(AnalogFilterPrototype::Butterworth, d.shape, d.order, d.q, d.gain);
    p.setFrequency(d.frequency, 1.0 / d.frequency);
    // Five coefficients per section, back to back: section i starts at 5 * i, the same indexing
    // runCascade and the tests use.
    std::vector<double> c(5 * p.sectionCount());
    // Bilinear prewarp term tan(pi f / rate); for 1000 Hz it is tan(pi / 48), about 0.0655.
    const double x = std::tan(std::numbers::pi * d.frequency / rate);
    for (int i = 0; i < p.sectionCount(); ++i) p.section(i).toDigital(&c[5 * i], x, stateVariable);
    return c;
}

using Kernel = void (*)(const double*, double*, const float*, float*, int);

// Filters a copy of the input through every section in turn, in place, each section with its own
// zeroed four-double state; the section count is the coefficient count divided by five.
std::vector<float> runCascade(const std::vector<double>& c, Kernel kernel, const std::vector<float>& in) {
    const int sections = static_cast<int>(c.size() / 5);
    std::vector<double> state(4 * sections, 0.0);
    std::vector<float> out(in);
    for (int s = 0; s < sections; ++s)
        kernel(&c[5 * s], &state[4 * s], out.data(), out.data(), (int)out.size());
    return out;
}

// Largest absolute sample difference; it walks the length of a, so b must be at least as long.
double maxDifference(const std::vector<float>& a, const std::vector<float>& b) {
    double worst = 0.0;
    for (size_t i = 0; i < a.size(); ++i) worst = std::max(worst, (double)std::fabs(a[i] - b[i]));
    return worst;
}

// Every test runs on both kernel sets, so the SSE2 forms stay tested on a CPU that would pick
// the fused AVX2 ones.
class BiquadKernels : public testing::TestWithParam<dsp::KernelSet> {
protected:
    KernelSetScope kernelSet{GetParam()};
};

TORVEX_INSTANTIATE_FOR_KERNEL_SETS(BiquadKernels);

// For each design, the direct-form output must match within 2e-5 both the directly designed
// state-variable sets and those converted from the direct form.
TEST_P(BiquadKernels, StructuresGiveTheSameOutputForOneDesign) {
    const auto in = noise(2000);
    for (const auto& d : designs) {
        SCOPED_TRACE(testing::Message() << "shape " << d.shape << " order " << d.order);
        const auto df = digitalSections(d, false);
        const auto sv = digitalSections(d, true);
        std::vector<double> converted(df.size());
        // Conversion works one section at a time at the same five-coefficient offsets, so
        // converted has the layout of df.
        for (size_t s = 0; s < df.size(); s += 5) biquad::directFormToStateVariable(&df[s], &converted[s]);
        const auto outDf = runCascade(df, biquad::runDirectForm, in);
        EXPECT_LT(maxDifference(outDf, runCascade(sv, biquad::runStateVariable, in)), 2e-5);
        EXPECT_LT(maxDifference(outDf, runCascade(converted, biquad::runStateVariable, in)), 2e-5);
    }
}

// Switching structure mid-stream continues the output as if nothing had happened.
TEST_P(BiquadKernels, StateConversionIsSeamless) {
    const auto in = noise(3000, 7);
    for (const auto& d : designs) {
        SCOPED_TRACE(testing::Message() << "shape " << d.shape << " order " << d.order);
        const auto df = digitalSections(d, false);
        const int sections = static_cast<int>(df.size() / 5);
        std::vector<double> sv(df.size());
        for (int s = 0; s < sections; ++s) biquad::directFormToStateVariable(&df[5 * s], &sv[5 * s]);
        // Uninterrupted direct-form run that the switched run must reproduce.
        const auto reference = runCascade(df, biquad::runDirectForm, in);

        // direct form -> state variable -> direct form, at samples 1001 and 2002
        std::vector<double> state(4 * sections, 0.0);
        std::vector<float> out(in);
        // Part boundaries giving parts of 1001, 1001 and 998 samples; only the middle part runs in
        // state-variable form.
        const int cuts[4] = {0, 1001, 2002, 3000};
        for (int part = 0; part < 3; ++part) {
            const bool stateVariable = part == 1;
            const int start = cuts[part], n = cuts[part + 1] - cuts[part];
            // Within a part each section filters the whole span in place before the next one
            // starts, the same cascade order runCascade uses; a section's state is converted just
            // before its first state-variable part and back just before its last part.
            for (int s = 0; s < sections; ++s) {
                if (part == 1) biquad::convertStateToStateVariable(&sv[5 * s], &state[4 * s]);
                // The conversion back takes the state-variable coefficients, the form the state is
                // in at that moment.
                if (part == 2) biquad::convertStateToDirectForm(&sv[5 * s], &state[4 * s]);
                const double* c = stateVariable ? &sv[5 * s] : &df[5 * s];
                (stateVariable ? biquad::runStateVariable
                               : biquad::runDirectForm)(c, &state[4 * s], &out[start], &out[start], n);
            }
        }
        EXPECT_LT(maxDifference(reference, out), 2e-5);
    }
}

TEST_P(BiquadKernels, SteadySineSurvivesStructureSwitchUpToRounding) {
    // One resonant low-pass at 3000 Hz; sv holds five doubles, room for a single section.
    const Design d{AnalogFilterPrototype::LowPass, 2.0f, 2.0f, 1.0f, 3000.0};
    const auto df = digitalSections(d, false);
    double sv[5];
    biquad::directFormToStateVariable(df.data(), sv);
    // A 440 Hz sine of 4096 samples, switched at sample 2048.
    std::vector<float> sine(4096);
    for (size_t i = 0; i < sine.size(); ++i)
        sine[i] = (float)std::sin(2.0 * std::numbers::pi * 440.0 * i / rate);
    const auto reference = runCascade(df, biquad::runDirectForm, sine);
    double state[4] = {0, 0, 0, 0};
    std::vector<float> out(sine.size());
    // First half in direct form, then the same state array is converted in place, and the second
    // half continues in state-variable form.
    biquad::runDirectForm(df.data(), state, sine.data(), out.data(), 2048);
    biquad::convertStateToStateVariable(sv, state);
    biquad::runStateVariable(sv, state, sine.data() + 2048, out.data() + 2048, 2048);
    EXPECT_LT(maxDifference(reference, out), 1e-5);
}

// The paired kernels compute exactly what the single-channel kernels compute, for every
// length (the four-sample steps and the remainder) and in place.
TEST_P(BiquadKernels, TwoChannelKernelsMatchSingleChannel) {
    const Design d{AnalogFilterPrototype::Bell, 2.0f, 2.0f, 3.0f, 700.0};
    const auto df = digitalSections(d, false);
    const auto sv = digitalSections(d, true);
    // Lengths below, at and just past four, plus two longer ones, so both the four-sample steps
    // and the leftover samples run; 129 is 32 steps plus one.
    for (int n : {1, 2, 3, 4, 5, 7, 64, 129}) {
        for (bool stateVariable : {false, true}) {
            const auto a = noise(n, 3), b = noise(n, 4);
            // Nonzero starting states that differ per channel, so carried state and channel
            // separation both show in the result; the r copies start identical for the references.
            double sa[4] = {0.1, -0.2, 0.3, 0.05}, sb[4] = {-0.4, 0.2, 0.1, 0.3};
            double ra[4], rb[4];
            std::copy(sa, sa + 4, ra);
            std::copy(sb, sb + 4, rb);
            std::vector<float> outA(a), outB(b), refA(n), refB(n);
            const double* c = stateVariable ? sv.data() : df.data();
            if (stateVariable) {
                // The paired kernel runs in place on outA and outB, which start as copies of a and
                // b; the references read a and b into separate buffers.
                biquad::runStateVariable2(c, sa, sb, outA.data(), outB.data(), outA.data(), outB.data(), n);
                biquad::runStateVariable(c, ra, a.data(), refA.data(), n);
                biquad::runStateVariable(c, rb, b.data(), refB.data(), n);
            } else {
                biquad::runDirectForm2(c, sa, sb, outA.data(), outB.data(), outA.data(), outB.data(), n);
                biquad::runDirectForm(c, ra, a.data(), refA.data(), n);
                biquad::runDirectForm(c, rb, b.data(), refB.data(), n);
            }
            EXPECT_EQ(outA, refA) << n << " " << stateVariable;
            EXPECT_EQ(outB, refB) << n << " " << stateVariable;
            for (int i = 0; i < 4; ++i) {
                EXPECT_EQ(sa[i], ra[i]);
                EXPECT_EQ(sb[i], rb[i]);
            }
        }
    }
}

// Two sections in one pass give exactly what two paired passes give, for every length, in
// place or not, with the states of both sections carried on.
TEST_P(BiquadKernels, TwoSectionPassMatchesTwoPasses) {
    const auto c = digitalSections({AnalogFilterPrototype::HighPass, 4.0f, defaultQ, 1.0f, 150.0}, false);
    // A fourth-order high-pass gives two sections, ten coefficients, which the two-section pass
    // needs.
    ASSERT_EQ(c.size(), 10u);
    for (int n : {1, 3, 4, 17, 256}) {
        for (bool inPlace : {false, true}) {
            const auto a = noise(n, 5), b = noise(n, 6);
            // Eight doubles per channel: section one's state in 0 to 3 and section two's in 4 to
            // 7, matching ra + 4 in the reference.
            double sa[8] = {0.1, -0.2, 0.3, 0.05, -0.1, 0.2, 0.02, -0.3};
            double sb[8] = {-0.4, 0.2, 0.1, 0.3, 0.25, -0.05, 0.1, 0.2};
            double ra[8], rb[8];
            std::copy(sa, sa + 8, ra);
            std::copy(sb, sb + 8, rb);
            // Outputs prefilled with 9 so that any sample the kernel never writes shows up as a
            // mismatch.
            std::vector<float> outA(n, 9.0f), outB(n, 9.0f), inA(a), inB(b);
            float* targetA = inPlace ? inA.data() : outA.data();
            float* targetB = inPlace ? inB.data() : outB.data();
            // Two rounds on the same states, so the second round checks how the states left by the
            // first are continued.
            for (int round = 0; round < 2; ++round) {
                biquad::runDirectForm2TwoSections(&c[0], &c[5], sa, sb, inPlace ? inA.data() : a.data(),
                                                  inPlace ? inB.data() : b.data(), targetA, targetB, n);
                std::vector<float> refA(n), refB(n);
                biquad::runDirectForm2(&c[0], ra, rb, a.data(), b.data(), refA.data(), refB.data(), n);
                // The second section filters the first section's reference output in place.
                biquad::runDirectForm2(&c[5], ra + 4, rb + 4, refA.data(), refB.data(), refA.data(), refB.data(), n);
                for (int i = 0; i < n; ++i) {
                    ASSERT_EQ(targetA[i], refA[i]) << n << " " << inPlace << " round " << round << " i " << i;
                    ASSERT_EQ(targetB[i], refB[i]) << n << " " << inPlace << " round " << round << " i " << i;
                }
                for (int k = 0; k < 8; ++k) {
                    EXPECT_EQ(sa[k], ra[k]);
                    EXPECT_EQ(sb[k], rb[k]);
                }
                // In place, the inputs now hold output, so they are restored before the next round
                // reads them.
                if (inPlace) {
                    inA = a;
                    inB = b;
                }
            }
        }
    }
}

// The wavefront pass over two sections (two separate filters' sections or two of one cascade)
// gives exactly what the two paired passes give: for lengths around the lag and the groups of
// four, with in, mid and out shared in every way a chain uses them, over blocks whose
// coefficient sets change part way (a segment boundary), with both sections' states carried.
TEST_P(BiquadKernels, WavefrontPassMatchesTwoPasses) {
    // Four single-section designs: part 0 of a block runs lowPass then bell, and part 1 runs shelf
    // then highPass.
    const auto lowPass = digitalSections({AnalogFilterPrototype::LowPass, 2.0f, 4.0f, 1.0f, 1000.0}, false);
    const auto bell = digitalSections({AnalogFilterPrototype::Bell, 2.0f, 3.0f, 4.0f, 2500.0}, false);
    const auto shelf = digitalSections({AnalogFilterPrototype::LowShelf, 2.0f, defaultQ, 0.3f, 300.0}, false);
    const auto highPass = digitalSections({AnalogFilterPrototype::HighPass, 2.0f, defaultQ, 1.0f, 60.0}, false);
    ASSERT_EQ(lowPass.size(), 5u);
    // Buffer sharing: 0 all apart, 1 mid is out, 2 all one buffer, 3 out is in, 4 mid is in.
    enum { Apart, MidIsOut, AllOne, OutIsIn, MidIsIn };
    // Lengths on both sides of the multiples of four up to 36, plus longer blocks.
    for (int n : {1, 3, 4, 7, 8, 15, 16, 17, 19, 20, 23, 31, 32, 33, 35, 36, 47, 64, 255, 256}) {
        for (int sharing : {Apart, MidIsOut, AllOne, OutIsIn, MidIsIn}) {
            // The second half of the block switches to other sets, as a segment boundary does.
            for (int split : {n, n / 2, n / 3 + 1}) {
                // A split of n runs the whole block in part 0; n / 2 is 0 for n = 1, so only the
                // second sets run; for n = 7 the splits are 7, 3 and 3.
                const auto a = noise(n, 11 + n), b = noise(n, 12 + n);
                // f holds each channel's first-section state and s its second-section state; the r
                // copies feed the reference passes.
                double fa[4] = {0.1, -0.2, 0.3, 0.05}, fb[4] = {-0.4, 0.2, 0.1, 0.3};
                double sa[4] = {-0.1, 0.2, 0.02, -0.3}, sb[4] = {0.25, -0.05, 0.1, 0.2};
                double rfa[4], rfb[4], rsa[4], rsb[4];
                std::copy(fa, fa + 4, rfa);
                std::copy(fb, fb + 4, rfb);
                std::copy(sa, sa + 4, rsa);
                std::copy(sb, sb + 4, rsb);
                // Mid and out are prefilled with 7 and 9 so unwritten samples are caught.
                std::vector<float> inA(a), inB(b), midA(n, 7.0f), midB(n, 7.0f), outA(n, 9.0f), outB(n, 9.0f);
                // Mid goes into out's buffer for MidIsOut and AllOne, into in's for MidIsIn, and
                // into its own buffer otherwise.
                float* mA = sharing == MidIsOut || sharing == AllOne ? outA.data()
                            : sharing == MidIsIn                     ? inA.data()
                                                                     : midA.data();
                float* mB = sharing == MidIsOut || sharing == AllOne ? outB.data()
                            : sharing == MidIsIn                     ? inB.data()
                                                                     : midB.data();
                float* oA = sharing == AllOne || sharing == OutIsIn ? inA.data() : outA.data();
                float* oB = sharing == AllOne || sharing == OutIsIn ? inB.data() : outB.data();
                // AllOne then moves mid onto the input buffer as well, so in, mid and out are one
                // array.
                if (sharing == AllOne) mA = inA.data(), mB = inB.data();
                // The kernel reads inA and inB, which it may overwrite, while the reference reads
                // the untouched copies a and b.
                const float* iA = inA.data();
                const float* iB = inB.data();
                std::vector<float> refMidA(n), refMidB(n), refA(n), refB(n);
                const double* sets[2][2] = {{lowPass.data(), bell.data()}, {shelf.data(), highPass.data()}};
                int position = 0;
                for (int part = 0; part < 2; ++part) {
                    const int length = part == 0 ? split : n - split;
                    // A zero-length part is skipped rather than passed to the kernels.
                    if (length == 0) continue;
                    const int p = position;
                    // Both parts use the same state arrays, so the states carry across the change
                    // of coefficient sets.
                    biquad::runDirectForm2Wavefront(sets[part][0], sets[part][1], fa, fb, sa, sb, iA + p, iB + p,
                                                    mA + p, mB + p, oA + p, oB + p, length);
                    biquad::runDirectForm2(sets[part][0], rfa, rfb, a.data() + p, b.data() + p, refMidA.data() + p,
                                           refMidB.data() + p, length);
                    biquad::runDirectForm2(sets[part][1], rsa, rsb, refMidA.data() + p, refMidB.data() + p,
                                           refA.data() + p, refB.data() + p, length);
                    position += length;
                }
                const std::string where =
                    "n " + std::to_string(n) + " sharing " + std::to_string(sharing) + " split " + std::to_string(split);
                for (int i = 0; i < n; ++i) {
                    ASSERT_EQ(oA[i], refA[i]) << where << " i " << i;
                    ASSERT_EQ(oB[i], refB[i]) << where << " i " << i;
                    // Mid contents are checked only when mid has its own buffer; in the other
                    // modes it shares a buffer with in or out.
                    if (sharing == Apart) {
                        ASSERT_EQ(mA[i], refMidA[i]) << where << " i " << i;
                        ASSERT_EQ(mB[i], refMidB[i]) << where << " i " << i;
                    }
                }
                for (int k = 0; k < 4; ++k) {
                    EXPECT_EQ(fa[k], rfa[k]) << where;
                    EXPECT_EQ(fb[k], rfb[k]) << where;
                    EXPECT_EQ(sa[k], rsa[k]) << where;
                    EXPECT_EQ(sb[k], rsb[k]) << where;
                }
            }
        }
    }
}

// An impulse into a resonant filter decays to exact silence without passing through
// subnormal numbers in the output or the state.
TEST_P(BiquadKernels, DecayReachesExactZeroWithoutSubnormals) {
    for (bool stateVariable : {false, true}) {
        // Q of 20 makes a strongly resonant 100 Hz low-pass with a long ringing decay.
        const Design d{AnalogFilterPrototype::LowPass, 2.0f, 20.0f, 1.0f, 100.0};
        const auto c = digitalSections(d, stateVariable);
        double state[4] = {0, 0, 0, 0};
        std::vector<float> block(256, 0.0f);
        block[0] = 1.0f;
        bool reachedZero = false;
        // At most 2000 blocks of 256, which is 512000 samples or about 10.7 s at 48 kHz, for the
        // tail to reach zero.
        for (int b = 0; b < 2000 && !reachedZero; ++b) {
            (stateVariable ? biquad::runStateVariable : biquad::runDirectForm)(c.data(), state, block.data(),
                                                                               block.data(), 256);
            // The flush runs after every block, before the subnormal checks on the block and the
            // state.
            biquad::flushTinyState(state, 1);
            for (float v : block) ASSERT_NE(std::fpclassify(v), FP_SUBNORMAL) << b;
            for (double v : state) ASSERT_NE(std::fpclassify(v), FP_SUBNORMAL) << b;
            // Done once the last two state values and the block's final sample are exactly zero.
            reachedZero = state[2] == 0.0 && state[3] == 0.0 && block[255] == 0.0f;
            // Clearing the block means only the first block carries the impulse; every later block
            // is pure decay.
            std::fill(block.begin(), block.end(), 0.0f);
        }
        EXPECT_TRUE(reachedZero) << stateVariable;
    }
}

} // namespace biquad_kernels_test
