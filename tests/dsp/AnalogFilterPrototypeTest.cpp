/*
 * Tests the analog filter prototype designer by designing a filter, scaling it to a 1000 Hz cutoff
 * and checking its coefficients, pole and zero groups and responses against closed forms and
 * expected gains. Every design goes through `designed`, which calls `design` and then
 * `setFrequency`. Because of that order, a frequency passed to `magnitudeSquared`, `response` or
 * `phases` as w × cutoff reads the normalised response at w. The last test checks that `toDigital`
 * applies a bilinear transform, by comparing each digital section with its analog section at the
 * prewarped frequency.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "dsp/AnalogFilterPrototype.h"

namespace {

using Proto = AnalogFilterPrototype;
constexpr double pi = std::numbers::pi;
// With a 1000 Hz cutoff, a test frequency of w × cutoff probes the normalised prototype at w, so
// 1.0 × cutoff is the −3 dB point of a Butterworth low pass.
constexpr double cutoff = 1000.0;

// Designs, then sets the cutoff together with its reciprocal. The reciprocal is passed explicitly,
// and `FrequencyLimits` shows both values are limited separately.
Proto designed(int family, int shape, float order, float q = defaultQ, float gain = 1.0f) {
    Proto p;
    p.design(family, shape, order, q, gain);
    p.setFrequency(cutoff, 1.0 / cutoff);
    return p;
}

// Takes |H|², not |H|, hence the factor 10. Doubling |H|² is therefore about +3.01 dB.
double db(double magnitudeSquared) {
    return 10.0 * std::log10(magnitudeSquared);
}

// A fresh prototype reports no sections or groups, yet `section(0)` can already be read and holds
// neutral values: `splitIndex` −1, `centre` 1 and `damping` defaultQ.
TEST(AnalogFilterPrototype, ConstructionDefaults) {
    Proto p;
    EXPECT_EQ(p.sectionCount(), 0);
    EXPECT_EQ(p.groupCount(), 0);
    EXPECT_FLOAT_EQ(p.q(), defaultQ);
    EXPECT_FLOAT_EQ(p.gain(), 1.0f);
    EXPECT_EQ(p.section(0).splitIndex, -1);
    EXPECT_DOUBLE_EQ(p.section(0).centre, 1.0);
    EXPECT_FLOAT_EQ(p.section(0).damping, defaultQ);
    EXPECT_FLOAT_EQ(minimumCoefficient, 0.035355339f);
}

// A normalised second-order Butterworth section is 1 / (s² + √2·s + 1), so only b0, a2, a1 and a0
// are non-zero.
TEST(AnalogFilterPrototype, SecondOrderLowPassAndQLimits) {
    Proto p = designed(Proto::Butterworth, Proto::LowPass, 2.0f);
    ASSERT_EQ(p.sectionCount(), 1);
    const auto& s = p.section(0);
    EXPECT_DOUBLE_EQ(s.b2(), 0.0);
    EXPECT_DOUBLE_EQ(s.b1(), 0.0);
    EXPECT_NEAR(s.b0(), 1.0, 1e-6);
    EXPECT_DOUBLE_EQ(s.a2(), 1.0);
    EXPECT_NEAR(s.a1(), std::sqrt(2.0), 1e-6);
    EXPECT_DOUBLE_EQ(s.a0(), 1.0);

    p = designed(Proto::Butterworth, Proto::LowPass, 2.0f, 10.0f);
    // At Q 10 the middle denominator term becomes 1/Q = 0.1, and |H(j1)|² = 1/a1² = 100.
    EXPECT_NEAR(p.section(0).a1(), 0.1, 1e-6);
    // Damping scales inversely with q relative to defaultQ, starting from sin(π/4), the value for
    // the single Butterworth pole pair.
    EXPECT_NEAR(p.section(0).damping, std::sin(pi / 4) * defaultQ / 10.0, 1e-6);
    // Resonance peak of Q 10 at cutoff: |H|² = Q².
    EXPECT_NEAR(p.magnitudeSquared(cutoff), 100.0, 0.01);

    p = designed(Proto::Butterworth, Proto::LowPass, 2.0f, 1000.0f);
    // A Q of 1000 would give a1 = 0.001, which is below `minimumCoefficient`, so both a1 and
    // damping are clamped to that floor.
    EXPECT_FLOAT_EQ(static_cast<float>(p.section(0).a1()), minimumCoefficient);
    EXPECT_FLOAT_EQ(p.section(0).damping, minimumCoefficient);
}

// Integer Butterworth orders against |H|² = 1 / (1 + w^2N) and its high-pass mirror.
TEST(AnalogFilterPrototype, ButterworthMatchesClosedForm) {
    // Section count is ceil(order/2): for example, order 5 gives two pole pairs and one
    // first-order section, so 3 sections.
    for (int order = 1; order <= 16; ++order) {
        const Proto lp = designed(Proto::Butterworth, Proto::LowPass, static_cast<float>(order));
        const Proto hp = designed(Proto::Butterworth, Proto::HighPass, static_cast<float>(order));
        EXPECT_EQ(lp.sectionCount(), (order + 1) / 2);
        // w = 1 gives exactly 0.5 for every order. The points either side check the slope
        // steepening with order.
        for (double w : {0.01, 0.3, 0.9, 1.0, 1.1, 2.5, 10.0}) {
            const double w2n = std::pow(w, 2 * order);
            const double expectedLow = 1.0 / (1.0 + w2n);
            EXPECT_NEAR(lp.magnitudeSquared(w * cutoff), expectedLow, 1e-6) << order << " " << w;
            // The complex `response` has to agree with `magnitudeSquared`, which is computed
            // separately.
            EXPECT_NEAR(std::norm(lp.response(w * cutoff)), expectedLow, 1e-6);
            EXPECT_NEAR(hp.magnitudeSquared(w * cutoff), w2n / (1.0 + w2n), 1e-6) << order << " " << w;
        }
    }
}

// Order 2.5 keeps the second-order pair and turns the fractional half into a first-order group.
// Its pole is at −1, its zero is at −1/n and its gain is n, with n = √(4·sin²(π/5) − 1) ≈ 0.618.
// The section (n·s + 1)/(s + 1) passes DC at unity and settles at n far above the cutoff, a
// partial step of attenuation rather than a full pole.
TEST(AnalogFilterPrototype, FractionalOrderBlendsBetweenIntegerOrders) {
    Proto p = designed(Proto::Butterworth, Proto::LowPass, 2.5f);
    ASSERT_EQ(p.groupCount(), 2);
    ASSERT_EQ(p.sectionCount(), 2);
    const auto& last = p.group(1);
    ASSERT_EQ(last.poleCount, 1);
    const double n = std::sqrt(4.0 * std::pow(std::sin(pi / 5.0), 2) - 1.0);
    EXPECT_NEAR(last.gain, n, 1e-12);
    EXPECT_NEAR(last.zeros[0].real(), -1.0 / n, 1e-12);
    EXPECT_NEAR(last.poles[0].real(), -1.0, 1e-12);
    const auto& s = p.section(1);
    EXPECT_NEAR(s.b1(), n, 1e-6);
    EXPECT_NEAR(s.b0(), 1.0, 1e-6);
    EXPECT_DOUBLE_EQ(s.a1(), 1.0);

    // Above the cutoff the fractional orders fall between their integer neighbours.
    for (float order : {1.5f, 2.5f, 3.25f, 4.75f}) {
        // floor and ceil give the neighbouring integer orders, for example 3 and 4 for 3.25.
        const Proto lower = designed(Proto::Butterworth, Proto::LowPass, std::floor(order));
        const Proto frac = designed(Proto::Butterworth, Proto::LowPass, order);
        const Proto upper = designed(Proto::Butterworth, Proto::LowPass, std::ceil(order));
        for (double w : {2.0, 4.0, 10.0}) {
            EXPECT_LT(frac.magnitudeSquared(w * cutoff), lower.magnitudeSquared(w * cutoff)) << order;
            EXPECT_GT(frac.magnitudeSquared(w * cutoff), upper.magnitudeSquared(w * cutoff)) << order;
        }
        // Frequency 1.0 is 1 Hz, i.e. w = 0.001, so a fractional design must still pass DC at
        // unity.
        EXPECT_NEAR(frac.magnitudeSquared(1.0), 1.0, 1e-6);
    }
}

TEST(AnalogFilterPrototype, SlopeDesignBelowFirstOrder) {
    // Order 0.5 is built from 3 sections to approximate a half-order slope.
    const Proto hp = designed(Proto::Butterworth, Proto::HighPass, 0.5f);
    ASSERT_EQ(hp.sectionCount(), 3);
    // Rises 3 dB per octave over the span below the cutoff.
    for (double octave = -11.0; octave <= -2.0; octave += 1.0) {
        const double f = cutoff * std::exp2(octave);
        const double step = db(hp.magnitudeSquared(2.0 * f)) - db(hp.magnitudeSquared(f));
        EXPECT_NEAR(step, 3.0, 0.25) << octave;
    }
    // Order 0.25 should fall by about 1.5 dB per octave above the cutoff, measured between 32 and
    // 64 times the cutoff, while staying at unity 1000 times below it.
    const Proto lp = designed(Proto::Butterworth, Proto::LowPass, 0.25f);
    EXPECT_NEAR(lp.magnitudeSquared(cutoff * 1e-3), 1.0, 1e-3);
    const double step = db(lp.magnitudeSquared(cutoff * 64.0)) - db(lp.magnitudeSquared(cutoff * 32.0));
    EXPECT_NEAR(step, -1.5, 0.2);
}

// Expected linear magnitudes at three points. A negative `centre` marks a case whose value at the
// cutoff is not checked.
struct ShapeCase {
    int shape;
    float order;
    float gain;
    double low;    // expected |H| well below the cutoff
    double centre; // expected |H| at the cutoff
    double high;   // expected |H| well above the cutoff
};

// Gains of the shelf, bell, band and all-pass shapes at DC, the cutoff and far above.
TEST(AnalogFilterPrototype, ShapeGains) {
    // g = 4 is linear amplitude. Plain shelves reach √((1 + g²)/2) ≈ 2.92 at the cutoff, centred
    // shelves √g = 2, and the tilt shelf runs from 1/g to g through unity.
    const double g = 4.0;
    const ShapeCase cases[] = {
        {Proto::LowShelf, 2.0f, 4.0f, g, std::sqrt(0.5 * (1 + g * g)), 1.0},
        {Proto::HighShelf, 2.0f, 4.0f, 1.0, std::sqrt(0.5 * (1 + g * g)), g},
        {Proto::LowShelfCentred, 2.0f, 4.0f, g, std::sqrt(g), 1.0},
        {Proto::HighShelfCentred, 3.0f, 4.0f, 1.0, std::sqrt(g), g},
        {Proto::TiltShelf, 2.0f, 4.0f, 1.0 / g, 1.0, g},
        {Proto::Bell, 1.0f, 4.0f, 1.0, g, 1.0},
        {Proto::Bell, 4.0f, 0.25f, 1.0, 0.25, 1.0},
        {Proto::BandPass, 2.0f, 1.0f, 0.0, 1.0, 0.0},
        {Proto::Notch, 2.0f, 1.0f, 1.0, 0.0, 1.0},
        {Proto::AllPass, 3.0f, 1.0f, 1.0, 1.0, 1.0},
        {Proto::LowShelf, 1.5f, 4.0f, g, -1.0, 1.0},
        {Proto::LowShelfCentred, 2.5f, 4.0f, g, std::sqrt(g), 1.0},
        {Proto::HighShelf, 3.5f, 0.5f, 1.0, -1.0, 0.5},
    };
    for (const auto& c : cases) {
        const Proto p = designed(Proto::Butterworth, c.shape, c.order, defaultQ, c.gain);
        SCOPED_TRACE(testing::Message() << "shape " << c.shape << " order " << c.order);
        // The low and high points lie 10⁴ below and above the cutoff. The tolerance is relative
        // for magnitudes above 1 and absolute below.
        EXPECT_NEAR(std::sqrt(p.magnitudeSquared(cutoff * 1e-4)), c.low, 2e-3 * std::max(1.0, c.low));
        if (c.centre >= 0.0) {
            EXPECT_NEAR(std::sqrt(p.magnitudeSquared(cutoff)), c.centre, 1e-4 * std::max(1.0, c.centre));
        }
        EXPECT_NEAR(std::sqrt(p.magnitudeSquared(cutoff * 1e4)), c.high, 2e-3 * std::max(1.0, c.high));
    }
}

TEST(AnalogFilterPrototype, BellOfOrderOneIsDesignedAsOrderTwo) {
    // A bell of order 1 is raised to order 2, giving one section whose single extremum, at the
    // cutoff, reaches |H|² = 2² = 4.
    const Proto p = designed(Proto::Butterworth, Proto::Bell, 1.0f, 2.0f, 2.0f);
    EXPECT_FLOAT_EQ(p.order(), 2.0f);
    EXPECT_EQ(p.sectionCount(), 1);
    EXPECT_NEAR(p.magnitudeSquared(cutoff), 4.0, 1e-6);
    double first = 0, second = 0;
    ASSERT_EQ(p.section(0).findExtrema(first, second), 1);
    EXPECT_NEAR(first, cutoff, 1e-6);
}

TEST(AnalogFilterPrototype, BandPassSectionsHaveUnitGainAtCentre) {
    // A band pass of order 2k yields k sections, and each is normalised to unity at the cutoff, so
    // the cascade peaks at unity too.
    for (float order : {2.0f, 4.0f, 6.0f, 8.0f}) {
        const Proto p = designed(Proto::Butterworth, Proto::BandPass, order, 3.0f);
        ASSERT_EQ(p.sectionCount(), static_cast<int>(order) / 2);
        for (int i = 0; i < p.sectionCount(); ++i) {
            EXPECT_NEAR(p.section(i).magnitudeSquared(cutoff), 1.0, 1e-6) << order << " " << i;
        }
    }
    const Proto skirt = designed(Proto::Butterworth, Proto::BandPassSkirt, 2.0f, 5.0f);
    // The skirt variant instead peaks at q/defaultQ: with q 5 the magnitude at the cutoff is
    // 5/defaultQ.
    EXPECT_NEAR(std::sqrt(skirt.magnitudeSquared(cutoff)), 5.0 / defaultQ, 1e-4);
}

TEST(AnalogFilterPrototype, BandShapesStayWithinEightSections) {
    // Order 40 would need more sections than `maxSections`. The design must stay within that limit
    // while still reaching |H|² = 4 at the cutoff.
    const Proto p = designed(Proto::Butterworth, Proto::Bell, 40.0f, 1.0f, 2.0f);
    EXPECT_LE(p.sectionCount(), Proto::maxSections);
    EXPECT_NEAR(p.magnitudeSquared(cutoff), 4.0, 1e-4);
}

TEST(AnalogFilterPrototype, EllipticOrderTwelve) {
    for (int shape : {Proto::LowPass, Proto::HighPass}) {
        // Elliptic order 11.7 is rounded up to 12, which gives 6 second-order sections.
        const Proto p = designed(Proto::Elliptic, shape, 11.7f);
        EXPECT_FLOAT_EQ(p.order(), 12.0f);
        ASSERT_EQ(p.sectionCount(), 6);
        double worst = 0.0;
        for (int i = 0; i <= 400; ++i) {
            // The low pass scans the passband w = 0 to 1 in 401 points and the high pass w = 1 to
            // 11. The `max` with 1e-6 keeps the first low-pass point off zero frequency.
            const double w = shape == Proto::LowPass ? i / 400.0 : 1.0 + i / 40.0;
            worst = std::max(worst, std::fabs(db(p.magnitudeSquared(std::max(w, 1e-6) * cutoff))));
        }
        // The passband deviation must reach at least 0.02 dB without exceeding 0.0251 dB.
        EXPECT_LE(worst, 0.0251);
        EXPECT_GT(worst, 0.02); // equiripple: the ripple is used, not just bounded
        // 90 dB stopband a little beyond the edge.
        const double stop = shape == Proto::LowPass ? 2.0 * cutoff : 0.5 * cutoff;
        EXPECT_LT(db(p.magnitudeSquared(stop)), -89.9);
    }
    const Proto lp = designed(Proto::Elliptic, Proto::LowPass, 12.0f);
    // Each section of the low-pass design is normalised to unity at DC, here 1e-3 Hz, rather than
    // the gain being lumped into one section.
    for (int i = 0; i < 6; ++i) EXPECT_NEAR(lp.section(i).magnitudeSquared(1e-3), 1.0, 1e-6) << i;
}

TEST(AnalogFilterPrototype, GainNearUnityIsFlat) {
    // A shelf gain only 5e-8 away from 1 must give a response flat to 1e-6 everywhere, from 10⁻³
    // to 10³ times the cutoff.
    const Proto p = designed(Proto::Butterworth, Proto::LowShelf, 3.0f, defaultQ, 1.0f + 5e-8f);
    for (double w : {1e-3, 0.5, 1.0, 3.0, 1e3}) EXPECT_NEAR(p.magnitudeSquared(w * cutoff), 1.0, 1e-6);
}

TEST(AnalogFilterPrototype, FrequencyLimits) {
    Proto p = designed(Proto::Butterworth, Proto::LowPass, 2.0f);
    // Requests above the limit are clamped to 1e6 Hz and an inverse of 1e-6. The check on
    // `section(3)` shows the limit also reaches section slots this one-section design does not
    // use.
    p.setFrequency(2e6, 5e-7);
    EXPECT_DOUBLE_EQ(p.frequency(), 1e6);
    EXPECT_DOUBLE_EQ(p.inverseFrequency(), 1e-6);
    EXPECT_DOUBLE_EQ(p.section(0).frequency(), 1e6);
    EXPECT_DOUBLE_EQ(p.section(3).inverseFrequency(), 1e-6);
}

TEST(AnalogFilterPrototype, ArrayFormsMatchScalarForms) {
    const Proto p = designed(Proto::Butterworth, Proto::Bell, 4.0f, 2.0f, 3.0f);
    std::vector<float> f, mag(37), phase(37);
    // Log-spaced frequencies from 20 Hz upward by a factor of 1.2, ending near 14.2 kHz (20 ×
    // 1.2³⁶).
    for (int i = 0; i < 37; ++i) f.push_back(static_cast<float>(20.0 * std::pow(1.2, i)));
    p.magnitudesSquared(f.data(), mag.data(), 37);
    p.phases(f.data(), phase.data(), 37);
    for (int i = 0; i < 37; ++i) {
        const auto h = p.response(f[i]);
        // Magnitudes are checked to a relative 1e-4, since the array form returns floats.
        EXPECT_NEAR(mag[i], std::norm(h), 1e-4 * std::norm(h)) << i;
        EXPECT_NEAR(phase[i], std::atan2(h.imag(), h.real()), 2e-4) << i;
        EXPECT_LE(std::fabs(phase[i]), static_cast<float>(pi));
    }
}

TEST(AnalogFilterPrototype, PhaseAtPiKeepsItsValueAndWrapsOtherwise) {
    Proto p = designed(Proto::Butterworth, Proto::LowPass, 1.0f);
    // These coefficients give a phase of exactly π, which `phases` must report as +π rather than
    // wrapping it to −π.
    p.section(0).setCoefficients(0.0, 0.0, -1.0, 0.0, 0.0, 1.0);
    const float f[2] = {10.0f, 5000.0f};
    float out[2];
    p.phases(f, out, 2);
    EXPECT_FLOAT_EQ(out[0], static_cast<float>(pi));
    // A fourth-order low pass turns by nearly 2π: the total is wrapped back into range.
    const Proto lp = designed(Proto::Butterworth, Proto::LowPass, 4.0f);
    // At 100 times the cutoff a fourth-order low pass has turned by nearly −2π, so the summed
    // section phases must be wrapped to agree with `atan2`.
    const float high[1] = {1e5f};
    lp.phases(high, out, 1);
    const auto h = lp.response(1e5);
    EXPECT_NEAR(out[0], std::atan2(h.imag(), h.real()), 1e-3);
}

TEST(AnalogFilterPrototype, ScaleGainSpreadsOverSections) {
    Proto p = designed(Proto::Butterworth, Proto::LowPass, 4.0f);
    const double before = p.magnitudeSquared(700.0);
    // A gain of 4 is spread as its square root, 2, over each of the two sections, so |H|² grows
    // sixteenfold.
    p.scaleGain(4.0f);
    EXPECT_NEAR(p.section(0).b0(), 2.0, 1e-6);
    EXPECT_NEAR(p.section(1).b0(), 2.0, 1e-6);
    EXPECT_NEAR(p.magnitudeSquared(700.0), 16.0 * before, 1e-6);
}

TEST(AnalogFilterPrototype, ResonantPeakFoundByExtrema) {
    const Proto p = designed(Proto::Butterworth, Proto::LowPass, 2.0f, 5.0f);
    double first = 0, second = 0;
    ASSERT_EQ(p.section(0).findExtrema(first, second), 1);
    // Q is recovered from a1 = 1/Q. With Q 5 the peak lies at cutoff·√(1 − 1/(2Q²)) =
    // cutoff·√0.98.
    const double q = 1.0 / p.section(0).a1();
    EXPECT_NEAR(first, cutoff * std::sqrt(1.0 - 1.0 / (2.0 * q * q)), 1e-6);
    // num0/den0 is the section's value at DC and num4/den4 its value at infinity, so a low pass
    // gives 1 and 0.
    EXPECT_NEAR(p.section(0).num0() / p.section(0).den0(), 1.0, 1e-6);  // DC
    EXPECT_NEAR(p.section(0).num4() / p.section(0).den4(), 0.0, 1e-12); // infinity
    const Proto first1 = designed(Proto::Butterworth, Proto::LowPass, 1.0f);
    // A first-order section has no extremum, so `findExtrema` returns 0.
    EXPECT_EQ(first1.section(0).findExtrema(first, second), 0);
}

TEST(AnalogFilterPrototype, TiltRisesEvenlyThroughUnity) {
    const float gainDb = 6.0f;
    const float g = std::pow(10.0f, gainDb / 20.0f);
    // A 6 dB tilt (g ≈ 1.995) is built from 3 sections and must cross 0 dB at the cutoff.
    const Proto p = designed(Proto::Butterworth, Proto::Tilt, 1.0f, defaultQ, g);
    ASSERT_EQ(p.sectionCount(), 3);
    EXPECT_NEAR(db(p.magnitudeSquared(cutoff)), 0.0, 0.05);
    const double step = db(p.magnitudeSquared(2.0 * cutoff)) - db(p.magnitudeSquared(cutoff));
    // One octave above the cutoff the level must rise by a fifth of the tilt gain, about 1.2 dB.
    EXPECT_NEAR(step, 0.2 * gainDb, 0.15);
    // h = √g is about +3 dB. The ends settle at h⁻³ and h³, i.e. about 9 dB either side of unity
    // for this 6 dB setting.
    const double h = std::sqrt(g);
    EXPECT_NEAR(std::sqrt(p.magnitudeSquared(cutoff * 1e-6)), std::pow(h, -3.0), 1e-3);
    EXPECT_NEAR(std::sqrt(p.magnitudeSquared(cutoff * 1e6)), std::pow(h, 3.0), 1e-3);
}

// The bilinear transform maps the analog response at tan(w/2)/x onto the digital one at w.
TEST(AnalogFilterPrototype, ToDigitalMatchesPrewarpedAnalogResponse) {
    const double rate = 48000.0;
    Proto p = designed(Proto::Butterworth, Proto::Bell, 3.0f, 1.5f, 3.0f);
    // x = tan(π·fc/rate) is the prewarped cutoff. The section is evaluated at
    // cutoff·tan(πf/rate)/x, which equals the cutoff exactly when f = cutoff.
    const double x = std::tan(pi * cutoff / rate);
    for (int i = 0; i < p.sectionCount(); ++i) {
        double c[5];
        // The `false` flag selects the direct-form coefficients (b0, b1, b2, a1, a2), evaluated
        // below as a transfer function in 1/z.
        p.section(i).toDigital(c, x, false);
        for (double f : {50.0, 900.0, 1000.0, 4000.0, 20000.0}) {
            const std::complex<double> z = std::polar(1.0, 2.0 * pi * f / rate);
            const auto digital = (c[0] + c[1] / z + c[2] / (z * z)) / (1.0 + c[3] / z + c[4] / (z * z));
            const auto analog = p.section(i).response(cutoff * std::tan(pi * f / rate) / x);
            EXPECT_NEAR(std::abs(digital - analog), 0.0, 1e-9) << i << " " << f;
        }
    }
}

} // namespace
