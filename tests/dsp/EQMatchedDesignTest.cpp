/*
 * Checks EQFilter's magnitude-matched section design directly, without a graph. A MatchContext is
 * built from one analog prototype section and chooseFrequencies picks its match frequencies.
 * solveMatchedSection then fills a five-value set in direct form or state-variable form. Each set
 * is compared with the analog section's squared magnitude at the chosen points, at DC and at
 * Nyquist, and the two forms are checked against each other down to the biquad processing kernels.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>

#include "dsp/BiquadKernels.h"
#include "dsp/EQFilter.h"

namespace eq_matched_design_test {

using Prototype = AnalogFilterPrototype;
using Complex = std::complex<double>;
constexpr double pi = std::numbers::pi;

// The set is (b0, b1, b2, a1, a2) with a0 normalised to 1, and z here is e^{-jω}, the one-sample
// delay. So H = (b0 + b1 z + b2 z²) / (1 + a1 z + a2 z²).
Complex directFormResponse(const double* c, double omega) {
    const Complex z = std::polar(1.0, -omega);
    return (c[0] + c[1] * z + c[2] * z * z) / (1.0 + c[3] * z + c[4] * z * z);
}

// Squared magnitude of a state-variable section (g, k, c_lp, c_bp, c_hp) at omega, through its
// analog equivalent (c_lp g² + c_bp g s + c_hp s²) / (g² + (k - g) g s + s²) at s = j tan(omega/2).
double stateVariableMagnitudeSquared(const double* c, double omega) {
    const double t = std::tan(omega / 2.0);
    const Complex s(0.0, t);
    const double g = c[0], k = c[1];
    const Complex numerator = c[2] * g * g + c[3] * g * s + c[4] * s * s;
    const Complex denominator = g * g + (k - g) * g * s + s * s;
    return std::norm(numerator / denominator);
}

// The leading numerator and denominator slots are zero, so only b1, b0, a1 and a0 shape this
// first-order section. Its frequency is set the same way the tests set whole prototypes.
Prototype::BiquadPrototype firstOrder(double b1, double b0, double a1, double a0, double omega) {
    Prototype::BiquadPrototype section;
    section.setCoefficients(0.0, b1, b0, 0.0, a1, a0);
    section.setFrequency(omega, 1.0 / omega);
    return section;
}

TEST(EQMatchedDesign, FirstOrderSectionsMatchAtFixedFrequencies) {
    struct Case {
        const char* name;
        double b1, b0, a1, a0;
    };
    // In these cases the DC gain is b0/a0 and the high-frequency gain is b1/a1. The low shelf goes
    // from 4 (+12 dB) to 1, and the high shelf from 1 to 0.5 (-6 dB).
    const Case cases[] = {
        {"low-pass", 0.0, 1.0, 1.0, 1.0},
        {"high-pass", 1.0, 0.0, 1.0, 1.0},
        {"low shelf +12 dB", 1.0, 4.0, 1.0, 1.0},
        {"high shelf -6 dB", 0.5, 1.0, 1.0, 1.0},
    };
    for (const Case& c : cases) {
        for (double omega : {0.01, 0.4, 2.5}) {
            const Prototype::BiquadPrototype section = firstOrder(c.b1, c.b0, c.a1, c.a0, omega);
            EQFilter::MatchContext context(section, Prototype::LowShelf, -1, omega, 1.0, EQFilter::Plain);
            // Whatever omega is, first-order sections are matched at the same three fixed
            // frequencies. The solved set must also hit the analog target at Nyquist and
            // context.dc at DC.
            context.chooseFrequencies();
            EXPECT_DOUBLE_EQ(context.omega1, 0.9 * pi) << c.name;
            EXPECT_DOUBLE_EQ(context.omega2, 0.0045 * pi) << c.name;
            EXPECT_DOUBLE_EQ(context.omega3, 0.09 * pi) << c.name;
            double set[5];
            EQFilter::solveMatchedSection(context, set, false);
            for (double w : {0.9 * pi, 0.0045 * pi, 0.09 * pi, pi}) {
                const double target = section.magnitudeSquared(w);
                const double digital = std::norm(directFormResponse(set, w));
                // The mixed tolerance pairs an absolute 1e-9 for targets near zero with a relative
                // 1e-7 for the rest.
                EXPECT_NEAR(digital, target, 1e-9 + 1e-7 * target) << c.name << " at " << w / pi << " pi";
            }
            EXPECT_NEAR(std::norm(directFormResponse(set, 0.0)), context.dc, 1e-9) << c.name;
        }
    }
}

TEST(EQMatchedDesign, FlatSectionBecomesItsConstantGain) {
    // Numerator = 0.5 × denominator: a constant of 0.5 at every frequency.
    Prototype::BiquadPrototype section;
    section.setCoefficients(0.5, 0.5 * 1.4, 0.5, 1.0, 1.4, 1.0);
    section.setFrequency(0.7, 1.0 / 0.7);
    EQFilter::MatchContext context(section, Prototype::Bell, -1, 0.7, 1.0, EQFilter::Plain);
    context.chooseFrequencies();
    double directForm[5], stateVariable[5];
    EQFilter::solveMatchedSection(context, directForm, false);
    EQFilter::solveMatchedSection(context, stateVariable, true);
    // Direct form puts the constant in b0 with every other coefficient zero. State-variable form
    // has g = k = 0 and c_lp = c_hp = 0.5, which reduces to 0.5·s²/s² = 0.5.
    const double expectedDirect[5] = {0.5, 0.0, 0.0, 0.0, 0.0};
    const double expectedStateVariable[5] = {0.0, 0.0, 0.5, 0.0, 0.5};
    for (int i = 0; i < 5; ++i) {
        EXPECT_NEAR(directForm[i], expectedDirect[i], 1e-12) << i;
        EXPECT_NEAR(stateVariable[i], expectedStateVariable[i], 1e-12) << i;
    }
}

TEST(EQMatchedDesign, FlatnessToleranceIsTighterForThePlainVariant) {
    // A bell of 0.004 dB deviates by 9.2e-4 in squared magnitude: flat within 1e-3, not 1e-4.
    Prototype prototype;
    prototype.design(Prototype::Butterworth, Prototype::Bell, 2.0f, defaultQ,
                     std::pow(10.0f, 0.004f / 20.0f));
    prototype.setFrequency(0.5, 2.0);
    ASSERT_EQ(prototype.sectionCount(), 1);
    const Prototype::BiquadPrototype& section = prototype.section(0);
    auto isFlat = [&](int calculation) {
        EQFilter::MatchContext context(section, Prototype::Bell, section.splitIndex, 0.5, 1.0 / prototype.q(),
                                       calculation);
        context.chooseFrequencies();
        double set[5];
        EQFilter::solveMatchedSection(context, set, false);
        // A set counts as flat when only its first value is non-zero, the constant-gain result
        // shown for a flat section.
        return set[1] == 0.0 && set[2] == 0.0 && set[3] == 0.0 && set[4] == 0.0;
    };
    // Plain, with the tighter tolerance, still designs the 0.004 dB bell as a filter; both refined
    // variants accept it as flat.
    EXPECT_FALSE(isFlat(EQFilter::Plain));
    EXPECT_TRUE(isFlat(EQFilter::Refined));
    EXPECT_TRUE(isFlat(EQFilter::RefinedPrewarped));
}

TEST(EQMatchedDesign, SecondOrderSectionsMatchAtTheirPoints) {
    const int shapes[] = {
        Prototype::LowPass,   Prototype::HighPass,  Prototype::LowShelf, Prototype::LowShelfCentred,
        Prototype::HighShelf, Prototype::TiltShelf, Prototype::Bell};
    // Orders 2 and 3 give Butterworth prototypes of one or more sections. Each section is matched
    // separately at its own centre, section.centre × omega.
    for (int calculation : {EQFilter::Plain, EQFilter::Refined}) {
        for (int shape : shapes) {
            for (double omega : {0.05, 0.3, 1.0, 2.0}) {
                for (float order : {2.0f, 3.0f}) {
                    Prototype prototype;
                    prototype.design(Prototype::Butterworth, shape, order, defaultQ, 2.0f);
                    prototype.setFrequency(omega, 1.0 / omega);
                    for (int i = 0; i < prototype.sectionCount(); ++i) {
                        const Prototype::BiquadPrototype& section = prototype.section(i);
                        EQFilter::MatchContext context(section, shape, section.splitIndex,
                                                       section.centre * omega, 1.0 / prototype.q(),
                                                       calculation);
                        context.chooseFrequencies();
                        double set[5], stateVariable[5];
                        EQFilter::solveMatchedSection(context, set, false);
                        EQFilter::solveMatchedSection(context, stateVariable, true);
                        // Nyquist is matched to the analog section at omegaN, or at π when omegaN
                        // is zero.
                        const double reference = context.omegaN == 0.0 ? pi : context.omegaN;
                        // The points are the chosen match frequencies, omega1 again in place of
                        // omega3 for a two-point match, and 1e-9 close to DC.
                        const double points[4] = {context.omega1, context.omega2,
                                                  context.twoPoint ? context.omega1 : context.omega3, 1e-9};
                        for (double w : points) {
                            const double target = section.magnitudeSquared(w);
                            const double digital = std::norm(directFormResponse(set, w));
                            EXPECT_NEAR(digital, target, 1e-6 * target + 1e-12)
                                << "shape " << shape << " omega " << omega << " order " << order
                                << " section " << i << " at " << w / pi << " pi";
                            // The state-variable set must give the direct-form magnitude at every
                            // point, within 1e-7 relative.
                            EXPECT_NEAR(stateVariableMagnitudeSquared(stateVariable, w), digital,
                                        1e-7 * digital + 1e-12);
                        }
                        EXPECT_NEAR(std::norm(directFormResponse(set, pi)),
                                    section.magnitudeSquared(reference),
                                    1e-6 * section.magnitudeSquared(reference) + 1e-12)
                            << "shape " << shape << " omega " << omega;
                        // Match frequencies must respect their context limits, and omega1 must
                        // stay at or below 0.98π.
                        EXPECT_LE(context.omega1, context.limit1);
                        EXPECT_LE(context.omega1, 0.98 * pi);
                        EXPECT_LE(context.omega2, context.limit2);
                        EXPECT_LE(context.omega3, context.limit3);
                    }
                }
            }
        }
    }
}

TEST(EQMatchedDesign, NotchNullIsMatchedExactly) {
    for (double omega : {0.1, 0.8, 2.0, 2.9}) {
        Prototype prototype;
        // A single-section notch with twice the default Q, moved across most of the band up to 2.9
        // radians per sample.
        prototype.design(Prototype::Butterworth, Prototype::Notch, 2.0f, defaultQ * 2.0f, 1.0f);
        prototype.setFrequency(omega, 1.0 / omega);
        ASSERT_EQ(prototype.sectionCount(), 1);
        const Prototype::BiquadPrototype& section = prototype.section(0);
        EQFilter::MatchContext context(section, Prototype::Notch, section.splitIndex, omega,
                                       1.0 / prototype.q(), EQFilter::Refined);
        context.chooseFrequencies();
        // For a notch the null itself becomes omega1, so the digital set has a zero there (below
        // 1e-12) and unit gain at DC.
        ASSERT_TRUE(context.null);
        EXPECT_NEAR(context.omega1, omega, 1e-9) << "the null is a match frequency";
        double set[5];
        EQFilter::solveMatchedSection(context, set, false);
        EXPECT_LT(std::norm(directFormResponse(set, omega)), 1e-12) << omega;
        EXPECT_NEAR(std::norm(directFormResponse(set, 0.0)), 1.0, 1e-9);
        // Away from the null (and from Nyquist) the digital notch follows the analog one.
        for (double w : {0.5 * omega, 1.5 * omega}) {
            // Probes above 0.8π are skipped; only the region away from Nyquist is held to 1 dB.
            if (w > 0.8 * pi) continue;
            const double target = 10.0 * std::log10(section.magnitudeSquared(w));
            const double digital = 10.0 * std::log10(std::norm(directFormResponse(set, w)));
            EXPECT_NEAR(digital, target, 1.0) << omega << " at " << w;
        }
    }
}

TEST(EQMatchedDesign, MatchedCoefficientsOfBothStructuresAgree) {
    // t, v, E, X, Y of a resonant section: both forms describe the same response.
    double directForm[5], stateVariable[5];
    EQFilter::matchedCoefficients(1.0, 0.25, 0.3, 0.04, 0.5, directForm, false);
    EQFilter::matchedCoefficients(1.0, 0.25, 0.3, 0.04, 0.5, stateVariable, true);
    for (double w : {0.0, 0.3, 1.0, 2.0, 3.0}) {
        EXPECT_NEAR(std::norm(directFormResponse(directForm, w)),
                    stateVariableMagnitudeSquared(stateVariable, w), 1e-12);
    }
    // DC is 1 and Nyquist 0.0625, a magnitude of 0.25, in the direct form and through the
    // comparison above in the state-variable form too.
    EXPECT_NEAR(std::norm(directFormResponse(directForm, 0.0)), 1.0, 1e-12);
    EXPECT_NEAR(std::norm(directFormResponse(directForm, pi)), 0.0625, 1e-12);
    // The processing kernels agree sample by sample.
    float impulse[64] = {1.0f};
    float outDirect[64], outStateVariable[64];
    double stateA[4] = {}, stateB[4] = {};
    biquad::runDirectForm(directForm, stateA, impulse, outDirect, 64);
    biquad::runStateVariable(stateVariable, stateB, impulse, outStateVariable, 64);
    // The float kernels agree within 1e-6 per sample, so the coefficient agreement carries through
    // to processing.
    for (int i = 0; i < 64; ++i) EXPECT_NEAR(outDirect[i], outStateVariable[i], 1e-6f) << i;
}

} // namespace eq_matched_design_test
