// Digital sections whose squared magnitude matches an analog section at DC, at a reference
// frequency near Nyquist and at up to three chosen frequencies. The choice of frequencies
// follows the section's shape, its peaks and dips and its damping; the constants below were
// tuned so that the digital curves stay close to the analog ones up to the Nyquist frequency.

#include <algorithm>
#include <cmath>
#include <numbers>
#include <utility>

#include "dsp/EQFilter.h"

namespace {

using Shape = AnalogFilterPrototype::Shape;

constexpr double pi = std::numbers::pi;

// Clamps x to low..high; when low exceeds high the result is high.
double limit(double x, double low, double high) {
    return std::min(std::max(x, low), high);
}

float limitf(float x, float low, float high) {
    return std::min(std::max(x, low), high);
}

// The shapes matched by shelfRule; chooseFrequencies also swaps their two extrema.
bool isShelfClass(int shape) {
    return shape == AnalogFilterPrototype::LowShelf || shape == AnalogFilterPrototype::LowShelfCentred ||
           shape == AnalogFilterPrototype::HighShelf || shape == AnalogFilterPrototype::HighShelfCentred ||
           shape == AnalogFilterPrototype::TiltShelf;
}

} // namespace

// tolerance is relative to the squared magnitude at omega1 in solveMatchedSection's flatness test:
// 0.1% for refined rules and 0.01% for plain ones. limit1..limit3 are the default caps on
// omega1..omega3, which some rules replace.
EQFilter::MatchContext::MatchContext(const AnalogFilterPrototype::BiquadPrototype& analog, int shapeClass,
                                     int split, double sectionOmega, double bandwidthValue, int calculation)
    : section(analog), shape(shapeClass), splitIndex(split), refined(calculation != Plain),
      omegaC(sectionOmega), bandwidth(bandwidthValue), tolerance(calculation != Plain ? 0.001 : 0.0001),
      limit1(0.98 * pi), limit2(0.9 * pi), limit3(0.98 * pi * 0.995) {
    // dc is used as a squared magnitude: solveMatchedSection compares it with magnitudeSquared
    // values and takes its root as the DC amplitude. infinity is the ratio of the highest-order
    // coefficients, the limit as omega grows.
    dc = analog.num0() / analog.den0();
    infinity = analog.isSecondOrder() ? analog.num4() / analog.den4() : analog.num2() / analog.den2();
    damping = analog.damping;
    if (shape >= AnalogFilterPrototype::Bell && shape <= AnalogFilterPrototype::Notch) {
        // For band shapes the damping is scaled by bandwidth·0.5/defaultQ, so the rules see it
        // relative to the band's width.
        damping = static_cast<float>(bandwidth * 0.5 / defaultQ * analog.damping);
    }
    // firstCount keeps the number of extrema found before any pruning; refinedBellRule and
    // notchWithoutNull still read it after count changes.
    count = firstCount = analog.findExtrema(omega1, omega2);
    if (count == 1) {
        // Set only with one extremum: bandLike when both ends are below 1e-10, symmetric otherwise
        // when the two ends agree within 1e-4 in float.
        bandLike = dc < 1e-10 && infinity < 1e-10;
        symmetric = !bandLike && std::fabs(static_cast<float>(dc) - static_cast<float>(infinity)) <= 1e-4f;
    }
}

// For example, with a = 1e-6 an extremum of 1.0000005 beside dc = 1 differs by 5e-7, under m·a, so
// it is dropped. omega2 is tested first, so that if omega1 goes, a kept omega2 moves into its slot
// along with its magnitude.
void EQFilter::MatchContext::pruneExtrema(double a, double b) {
    const bool bounded = b > 0.0;
    const bool tested = a != 0.0;
    // With a bound, the reference is the magnitude at the bound; otherwise it is the value at
    // infinity.
    const double reference = bounded ? magnitudeSquared(b) : infinity;
    auto flat = [&](double m) { return std::min(std::fabs(m - dc), std::fabs(m - reference)) <= m * a; };
    if (count == 2) {
        m2 = magnitudeSquared(omega2);
        if ((bounded && omega2 > b) || (tested && flat(m2))) count = 1;
    }
    if (count >= 1) {
        m1 = magnitudeSquared(omega1);
        const bool keep = (!bounded || omega1 <= b) && (!tested || !flat(m1));
        if (!keep) {
            if (count == 2) {
                omega1 = omega2;
                m1 = m2;
                count = 1;
            } else {
                count = 0;
            }
        }
    }
}

void EQFilter::MatchContext::chooseFrequencies() {
    // Extrema that hardly stand out of the curve would only pull the match off course.
    bool pruneHere = true;
    double threshold = 1e-6;
    // Split bells under refined rules skip pruning here, since refinedBellRule prunes with its own
    // tolerance and bound. A plain lower split prunes harder: 1e-4 below 0.5 rad and 1e-5 above.
    if (shape == AnalogFilterPrototype::Bell && splitIndex != -1) {
        if (refined) {
            pruneHere = false;
        } else if (splitIndex == 0) {
            threshold = omegaC < 0.5 ? 1e-4 : 1e-5;
        }
    }
    if (pruneHere) pruneExtrema(threshold, 0.0);
    omega1 = std::min(omega1, pi);
    if (count == 2) {
        omega2 = std::min(omega2, pi);
        if (isShelfClass(shape)) {
            std::swap(omega1, omega2);
            std::swap(m1, m2);
        }
    }
    // h is the first surviving extremum, or the section frequency capped at pi when none survives.
    double h;
    if (count > 0) {
        h = omega1;
    } else {
        h = std::min(omegaC, pi);
        omega1 = h;
    }
    // nearness rises from 0 at h = 0.8π to 1 at h = π as 25·(h/π - 0.8)²; for example h = 0.9π
    // gives 0.25.
    const float near = limitf(static_cast<float>(h / pi) - 0.8f, 0.0f, 0.2f);
    nearness = 25.0f * near * near;
    omega3 = omega1;

    // First-order sections use three fixed frequencies whatever the shape.
    if (!section.isSecondOrder()) {
        omega1 = 0.9 * pi;
        omega2 = 0.0045 * pi;
        omega3 = 0.09 * pi;
    } else {
        switch (shape) {
        case AnalogFilterPrototype::LowPass:
            lowPassRule();
            break;
        case AnalogFilterPrototype::HighPass:
            highPassRule();
            break;
        case AnalogFilterPrototype::LowShelf:
        case AnalogFilterPrototype::LowShelfCentred:
        case AnalogFilterPrototype::HighShelf:
        case AnalogFilterPrototype::HighShelfCentred:
        case AnalogFilterPrototype::TiltShelf:
            shelfRule();
            break;
        case AnalogFilterPrototype::Bell:
            bellRule();
            break;
        case AnalogFilterPrototype::BandPass:
            if (refined) {
                refinedBandPassRule();
            } else {
                plainBandPassRule();
            }
            break;
        case AnalogFilterPrototype::Notch:
            if (refined) {
                refinedNotchRule();
            } else {
                plainNotchRule();
            }
            break;
        // Shapes without a rule match at h, 0.05h and 0.5h.
        default:
            omega2 = 0.05 * h;
            omega3 = 0.5 * h;
            break;
        }
    }
    // lowPassRule and the default case leave omegaN at 0, and solveMatchedSection then takes pi as
    // the reference.
    omega1 = std::min(omega1, limit1);
    omega2 = std::min(omega2, limit2);
    omega3 = std::min(omega3, limit3);
}

// Example: omegaC = 1.0 with one extremum at 0.8 gives omega1 = 1.0, omega3 = 0.8 and omega2 =
// 0.4. Without an extremum, omega3 = 0.5 and omega2 = 0.25.
void EQFilter::MatchContext::lowPassRule() {
    double c = 0.5 * omegaC;
    if (count == 1) c = std::max(c, omega1);
    omega3 = c;
    omega1 = omegaC;
    omega2 = 0.5 * c;
}

void EQFilter::MatchContext::highPassRule() {
    if (count > 0) {
        // The reference follows the extremum. At omega1 = 0.3π, r = 0 and d = 0.785, so omegaN =
        // 0.785π; once d passes 0.96, the reference is the extremum itself, capped at π.
        const float r = static_cast<float>(omega1 / (0.72 * pi)) - 5.0f / 12.0f;
        const float d = 0.2f * r * r + 0.785f;
        const double upper = std::min(omega1, pi);
        omegaN = d > 0.96f ? upper : limit(d * pi, upper, pi);
    }
    // c = 4ζ² - 2 from the damping ζ. At ζ = 0.5, c = -1, e ≈ 0.707 and g = 0.5, so w =
    // omegaC/0.854 and omega1 is the least of 0.85π, π - o and w. At ζ ≥ √0.5, c ≥ 0 and g = 0, so
    // omega1 = min(0.7π, omegaC).
    const float c = 4.0f * damping * damping - 2.0f;
    const double e = c >= 0.0f ? 0.5 : std::max(std::sqrt(-c / 2.0), 0.5);
    const double g = limit(-c / 2.0, 0.0, 1.0);
    const double w = omegaC / ((e - 1.0) * g + 1.0);
    const double o = limit(w - pi, 0.0, 0.3 * pi);
    omega1 = std::min({0.3 * pi * g + 0.7 * pi, pi - o, w});
    // From c = 6 (ζ ≥ √2) the factor falls from 0.2 by 0.9/70 per unit of c, reaching 0.02 at c =
    // 20 and staying there.
    const double factor = c >= 6.0f ? 0.2 - (std::min(static_cast<double>(c), 20.0) - 6.0) * 0.9 / 70.0 : 0.2;
    omega3 = omega1 * factor;
    omega2 = 0.001 * omega1;
}

void EQFilter::MatchContext::shelfRule() {
    // b grows with damping and nearness within 0.1..0.8. Example with one extremum, ζ = 0.7,
    // nearness 0 and omegaC = 1: b = 0.7 and c = 0.965, giving omega1 = 0.5, omega2 = 0.15 and
    // omega3 = 0.4825.
    const float b = limitf(0.25f * nearness * nearness + damping, 0.1f, 0.8f);
    const double c = 1.0 - 0.05 * b;
    double d;
    // Two extrema with omega1 below 0.95π: except for the tilt shelf, both extrema stay as match
    // points and the reference moves to f. All three caps drop by up to 0.15π as omega1 - omega2
    // grows from 0.15 to 1.15 rad.
    if (count == 2 && omega1 < 0.95 * pi) {
        const double top = std::max(omega1, 0.7);
        const double f = limit(0.0196 * pi * top * top + 0.77 * pi, omega1 + 0.1 * (pi - omega1), pi);
        if (shape != AnalogFilterPrototype::TiltShelf) {
            omegaN = f;
            const float l = limitf(static_cast<float>(omega1 - omega2) - 0.15f, 0.0f, 1.0f);
            limit1 -= 0.15 * pi * l;
            limit2 = 0.95 * limit1;
            limit3 = 0.995 * limit2;
            omega3 = c * omega2;
            return;
        }
        d = omega2;
    } else if (count == 2) {
        d = omega2;
    } else {
        d = omegaC;
        // A tilt shelf without two extrema matches at min(omegaC, 0.6π) and at 5% and 50% of that.
        if (shape == AnalogFilterPrototype::TiltShelf) {
            omega1 = std::min(omegaC, 0.6 * pi);
            omega2 = 0.05 * omega1;
            omega3 = 0.5 * omega1;
            return;
        }
        d = 0.5 * omegaC;
    }
    omega1 = d;
    omega2 = (1.0 - b) * d;
    omega3 = c * d;
}

void EQFilter::MatchContext::bellRule() {
    // Unsplit bell: the reference sits at 1.2h, no lower than 0.9π and no higher than π; for
    // example h = 0.5π gives 0.9π. omega2 and omega3 sit below h by fractions a and 0.05a.
    if (splitIndex == -1) {
        const double h = omega1;
        const double u = 1.2 * h;
        omegaN = u >= 0.9 * pi ? std::min(u, pi) : 0.9 * pi;
        const float a = limitf(0.25f * nearness * nearness + damping, 0.1f, 0.8f);
        omega2 = (1.0 - a) * h;
        omega3 = (1.0 - 0.05 * a) * h;
    } else if (refined) {
        refinedBellRule();
    } else {
        plainBellRule();
    }
}

void EQFilter::MatchContext::plainBellRule() {
    omegaN = limit(1.8 * omega1, 0.83 * pi, pi);
    // Example: bandwidth 2 gives f ≈ 0.707 = g = q and p = 0.5, so m = 0.5·omegaC for the lower
    // split and 2·omegaC for the upper. omega3 = 0.999·0.5·omega1, and since 1/f > 1, omega2 =
    // 0.495·omega3.
    const float f = std::sqrt(2.0f) / static_cast<float>(bandwidth);
    const double g = std::min(f, 1.0f);
    const double p = std::max(std::pow(0.5, bandwidth / 2.0), 0.05);
    const double m = splitIndex == 0 ? omegaC * p : omegaC / p;
    const double q = std::max(g, 0.3);
    // Very wide bells (g below 0.3, so bandwidth above about 4.7) and bells with no extremum match
    // at m, capped at π/2.
    if (g < 0.3 || count == 0) {
        omega1 = std::min(m, pi / 2.0);
    } else if (count == 2) {
        omega1 = splitIndex == 1 ? std::max(0.5 * omegaC, omega1) : std::max(0.05 * omegaC, omega1);
    } else {
        omega1 = std::min(omegaC, omega1) * q;
    }
    omega3 = 0.999 * q * q * omega1;
    omega2 = (0.995 - 0.5 * std::min(1.0 / f, 1.0)) * omega3;
    double t;
    if (splitIndex == 1) {
        // The else branch runs exactly when f < 0.1, bandwidth above about 14.1; it blends omega3
        // and omega2 towards 0.8 and 0.1 of omega1 by 10f.
        if ((g >= 0.3 && count > 0) || f >= 0.1f) {
            omega2 *= 1.0 - 0.1 * nearness * nearness;
        } else {
            const double v = 10.0 * f;
            omega3 = 0.8 * omega1 + (omega3 - 0.8 * omega1) * v;
            omega2 = 0.1 * omega1 + (omega2 - 0.1 * omega1) * v;
        }
        t = 0.998 * pi;
    } else {
        t = 0.99 * pi;
    }
    limit1 = t;
    limit3 = 0.9995 * t;
    limit2 = 0.99 * t;
}

void EQFilter::MatchContext::refinedBellRule() {
    limit1 = limit2 = limit3 = pi;
    double r = 0.0;
    // r is read from the extrema as found, before the pruning below can move omega2.
    if (firstCount == 2) r = std::max(std::sqrt(omega1 / omega2), 0.1);
    pruneExtrema(1e-4, pi);
    // twoPoint makes solveMatchedSection reuse omega1 as its third point and solve with two
    // frequencies.
    twoPoint = count > 0;
    // A first extremum at the DC level (within 1%) paired with a second that differs from the
    // value at infinity by more than 25% is replaced by the second.
    if (count == 2 && std::fabs(m1 - dc) < 0.01 * m1 && std::fabs(m2 - infinity) > 0.25 * m2) {
        omega1 = omega2;
        m1 = m2;
        count = 1;
    }
    double a = bandwidth;
    if (count >= 1 && (bandLike || symmetric)) {
        a = damping * bandwidth;
        bandwidth = a;
    }
    // p is 0.5^(a/2) clamped to 0.1..0.99, so a = 2 gives 0.5; r falls back to p when there were
    // not two extrema.
    const double p = limit(std::pow(0.5, a / 2.0), 0.1, 0.99);
    if (firstCount != 2) r = p;

    double e;
    if (bandLike || symmetric) {
        double c;
        if (twoPoint) {
            c = omega1;
            e = omega1;
        } else {
            c = std::min(omegaC, 0.9 * pi);
            omega1 = c;
            e = pi;
        }
        omega3 = 0.01 * c;
        omega2 = 0.25 * c;
    } else if (count == 2) {
        // m = max(r², 0.65)·π; an omega2 above m is pulled towards r·omega2 by the square of its
        // position between m and π.
        const double m = std::max(r * r, 0.65) * pi;
        if (omega2 > m) {
            const float s = static_cast<float>((omega2 - m) / (pi - m));
            omega2 += (std::fabs(r) * omega2 - omega2) * static_cast<double>(s * s);
        }
        e = omega2;
    } else if (count == 1) {
        if (bandwidth <= 1.0) {
            omega2 = p * p * omega1;
            e = firstCount == 2 ? pi : omega1;
        } else {
            twoPoint = false;
            if (splitIndex == 0) {
                omega1 = std::min(p * omegaC, p * pi);
                omega3 = 0.1 * omega1;
                omega2 = 0.01 * omega1;
            } else {
                omega3 = std::sqrt(p) * omega1;
                omega2 = omega3 * std::max(p, 0.05);
            }
            e = pi;
        }
    } else {
        if (splitIndex == -1) {
            omega1 = std::min(omegaC, 0.9 * pi);
            omega2 = (pi + omega1) / 2.0;
            omega3 = 0.25 * omega1;
        } else {
            if (splitIndex == 0) {
                omega1 = omegaC * p;
            } else {
                limit1 = 0.95 * pi;
                limit3 = 0.75 * pi;
                limit2 = 0.6 * pi;
                omega1 = std::min(omegaC, pi) / p;
            }
            omega3 = std::sqrt(p) * omega1;
            omega2 = 0.1 * omega3;
        }
        e = pi;
    }
    // e sets the reference: omegaN = e when e lies above o = 0.8π + 0.2π·(e/π)^(3.3r), else o
    // capped at π. For example e = π gives π, and e = 0.5π with r = 0.5 gives o ≈ 0.864π.
    const double o = 0.8 * pi + 0.2 * pi * std::pow(e / pi, 3.3 * r);
    omegaN = e <= o ? std::min(o, pi) : e;
}

void EQFilter::MatchContext::plainBandPassRule() {
    // f = min(√2/bandwidth, 1): bandwidth √2 gives omega3 = 0.999·omega1, and bandwidth 2√2 gives
    // f = 0.5 and 0.874·omega1. The reference is 1.25·omega1 within 0.85π..π when unsplit,
    // 1.5·omega1 within 0.9π..0.99π when split.
    const double f = std::min(std::sqrt(2.0) / bandwidth, 1.0);
    omegaN =
        splitIndex == -1 ? limit(1.25 * omega1, 0.85 * pi, pi) : limit(1.5 * omega1, 0.9 * pi, 0.99 * pi);
    omega3 = (0.999 - 0.5 * (1.0 - f) * (1.0 - f)) * omega1;
    omega2 = 0.01 * omega1;
}

void EQFilter::MatchContext::refinedBandPassRule() {
    // A band-pass with one extremum or equal ends, but not zero at both ends, is matched by the
    // bell rule.
    if ((count == 1 || symmetric) && !bandLike) {
        refinedBellRule();
        return;
    }
    const float f = std::min(std::sqrt(2.0f) / static_cast<float>(bandwidth), 1.0f);
    bool swapped = false;
    // A second extremum at π is dropped; an upper split otherwise matches at its second extremum
    // first.
    if (count == 2 && omega2 >= 3.1415925) {
        count = 1;
    } else if (count == 2 && splitIndex == 1) {
        std::swap(omega1, omega2);
        std::swap(m1, m2);
        swapped = true;
    }
    // A single extremum within 0.01 of the value at π gives nothing to match, so the section
    // frequency is used instead.
    if (count == 1 && std::fabs(static_cast<float>(magnitudeSquared(pi)) - static_cast<float>(m1)) <= 0.01f) {
        count = 0;
        omega1 = omegaC;
    }
    omegaN =
        splitIndex == -1 ? limit(1.25 * omega1, 0.85 * pi, pi) : limit(1.5 * omega1, 0.9 * pi, 0.99 * pi);
    if (swapped) {
        omega1 = std::min(omega1, 0.9 * pi);
        limit3 = 0.999 * limit1;
        limit2 = 0.999 * limit3;
    } else {
        // Unswapped, omega2 is √dc clamped to 0.01..0.5 times omega1. Swapped, the old omega1
        // stays as omega2, and the caps on omega3 and omega2 sit just under limit1.
        omega2 = omega1 * limit(std::sqrt(dc), 0.01, 0.5);
    }
    omega3 = (0.999 - 0.5 * (1.0 - f) * (1.0 - f)) * omega1;
}

void EQFilter::MatchContext::plainNotchRule() {
    if (splitIndex == -1) {
        // The match point sits at 0.9998 of the extremum, less 0.001·nearness², and the reference
        // at 1.2 times it, no lower than 0.95π.
        omega1 = std::min((0.9998 - 0.001 * nearness * nearness) * omega1, limit1);
        const double u = 1.2 * omega1;
        omegaN = u >= 0.95 * pi ? std::min(u, pi) : 0.95 * pi;
        limit3 = 0.999 * limit1;
        omega3 = 0.999 * omega1;
        omega2 = 0.01 * omega1;
    } else {
        notchWithoutNull();
    }
}

void EQFilter::MatchContext::refinedNotchRule() {
    // null lets solveMatchedSection place the zero exactly when the squared magnitude at omega1 is
    // below 1e-10.
    null = true;
    // Extrema above 0.98π are dropped; with a = 0 there is no flatness test.
    pruneExtrema(0.0, 0.98 * pi);
    if (count == 0) {
        omega1 = omegaC;
        notchWithoutNull();
        return;
    }
    bool found = false;
    double e = 0.0;
    if (m1 < 1e-10) {
        e = omega1;
        found = true;
    } else if (count == 2 && std::norm(section.response(omega2)) < 1e-10) {
        e = omega2;
        found = true;
    }
    if (!found) {
        notchWithoutNull();
        return;
    }
    limit2 = 0.95 * pi;
    // s runs from 0.99 at DC towards the depth at π by √(e/π). For example bandwidth 2 gives depth
    // 0.5, and e = 0.25π then gives s ≈ 0.745.
    const double depth = std::max(std::pow(0.5, bandwidth / 2.0), 0.01);
    const double s = 0.99 + (depth - 0.99) * static_cast<double>(std::sqrt(static_cast<float>(e / pi)));
    // With one extremum, the rule matches at the null and at two points below it; a null under
    // 0.01π takes omega2 at twice the null instead.
    if (count == 1) {
        omega1 = e;
        omega2 = std::sqrt(s) * e * (1.0 - 0.05 * nearness);
        omega3 = (1.0 - 0.2 * nearness) * omega2 * s;
        if (e < 0.01 * pi) omega2 = 2.0 * e;
    } else if (omega2 != e) {
        const float near = limitf(static_cast<float>(omega2 / pi) - 0.8f, 0.0f, 0.2f);
        nearness = 25.0f * near * near;
        omega3 = std::min((omega1 + omega2) / 2.0, 1.01 * omega1);
    } else {
        // Null at omega2: the two swap, so omega1 is the null here too.
        omega2 = omega1;
        omega1 = e;
        omega3 = omega2 * s;
    }
}

void EQFilter::MatchContext::notchWithoutNull() {
    const float fRaw = std::sqrt(2.0f) / static_cast<float>(bandwidth);
    // Plain rules cap f at 1 and refined rules leave it uncapped; g is capped at 1 either way.
    const float f = refined ? fRaw : std::min(fRaw, 1.0f);
    const double g = std::min(f, 1.0f);
    limit1 = 0.9999 * pi;
    limit3 = 0.999 * limit1;
    limit2 = 0.99 * limit1;
    omegaN = limit(1.8 * omega1, 0.83 * pi, pi);
    // Refined rules with no extrema: for example omegaC = 0.9π gives nearness 0.25 and omega1 =
    // 0.9·0.9π = 0.81π; omega2 and omega3 follow by factors of p, at least 0.05.
    if (refined && count < 1) {
        const double p = std::pow(0.5, bandwidth / 2.0);
        const float near = limitf(static_cast<float>(omegaC / pi) - 0.8f, 0.0f, 0.2f);
        nearness = 25.0f * near * near;
        omega1 = std::min((1.0 - 0.2 * std::sqrt(static_cast<double>(nearness))) * omegaC, 0.93 * pi);
        omega2 = 0.7 * std::max(p, 0.05) * omega1;
        omega3 = 0.5 * std::max(p, 0.05) * std::max(p, 0.05) * omega2;
        return;
    }
    double d = omega1;
    // Refined rules count the extrema found before pruning.
    const bool oneExtremum = refined ? firstCount == 1 : count == 1;
    if (splitIndex == 1) {
        d = std::min((0.9998 - 0.0005 * nearness * nearness) * omega1, 0.9999 * pi);
    } else if (splitIndex == 0 && oneExtremum) {
        d = std::max(std::pow(0.5, bandwidth / 2.0), 0.1) * omegaC;
    }
    // Floors keep the three points in proportion to omegaC: at least 0.5, 0.02 and 0.001 of it.
    omega1 = std::max(g * d, 0.5 * omegaC);
    omega3 = std::max(0.999 * g * g * omega1, 0.02 * omegaC);
    const double inverse = std::min(1.0 / static_cast<double>(f), 1.0);
    omega2 = std::max((0.995 - 0.9 * inverse * inverse) * omega3, 0.001 * omegaC);
}

// ---------------------------------------------------------------------------------------------
// Solving

void EQFilter::matchedCoefficients(double t, double v, double e, double x, double y, double* out,
                                   bool stateVariable) {
    const double root = std::sqrt(x);
    const double yRoot = std::sqrt(y);
    // State-variable form stores the DC and Nyquist amplitudes directly. γ = 0 zeroes the pole
    // terms, and interpolateGain reads out[0] = 0 as a flat section.
    if (stateVariable) {
        const double gamma = std::sqrt(e);
        out[2] = t;
        out[4] = v;
        if (gamma == 0.0) {
            out[0] = 0.0;
            out[1] = 0.0;
            out[3] = 0.0;
        } else {
            out[0] = gamma;
            out[1] = root / gamma + gamma;
            out[3] = yRoot / gamma;
        }
        return;
    }
    // g normalises a0 to 1. At DC the numerator sums to 4te·g and the denominator to 4e·g, so the
    // gain is t; at Nyquist they give 4v·g and 4g, so it is v. With t = v = 1, e = 1 and y = x the
    // numerator equals the denominator, a flat unity section.
    const double g = 1.0 / (e + 1.0 + root);
    out[0] = (t * e + v + yRoot) * g;
    out[1] = -2.0 * (v - t * e) * g;
    out[2] = (t * e + v - yRoot) * g;
    out[3] = -2.0 * (1.0 - e) * g;
    out[4] = (e + 1.0 - root) * g;
}

void EQFilter::solveMatchedSection(const MatchContext& context, double* out, bool stateVariable) {
    const MatchContext& c = context;
    // Half-angle tangents map the digital frequencies onto the bilinear axis; u, w and b are their
    // squares.
    double t1 = std::tan(c.omega1 / 2.0);
    double t2 = std::tan(c.omega2 / 2.0);
    double t3 = c.twoPoint ? t1 : std::tan(c.omega3 / 2.0);
    const double u = t1 * t1;
    double w = t2 * t2;
    double b = t3 * t3;
    const double f0 = c.dc;
    // The reference is the magnitude at omegaN, or at π when a rule left omegaN at 0.
    const double g =
        static_cast<float>(c.omegaN) == 0.0f ? c.magnitudeSquared(pi) : c.magnitudeSquared(c.omegaN);
    const double m1 = c.magnitudeSquared(c.omega1);
    double m2 = c.magnitudeSquared(c.omega2);
    double m3 = c.twoPoint ? m1 : c.magnitudeSquared(c.omega3);

    // When all five values agree with m1 within its relative tolerance, the section is written as
    // a pure gain √m1.
    const double tolerance = m1 * c.tolerance;
    if (std::fabs(m1 - f0) < tolerance && std::fabs(m1 - g) < tolerance && std::fabs(m1 - m2) < tolerance &&
        std::fabs(m1 - m3) < tolerance) {
        const double level = std::sqrt(m1);
        if (stateVariable) {
            out[0] = 0.0;
            out[1] = 0.0;
            out[2] = level;
            out[3] = 0.0;
            out[4] = level;
        } else {
            out[0] = level;
            out[1] = out[2] = out[3] = out[4] = 0.0;
        }
        return;
    }

    const double t = std::sqrt(f0);
    double v = std::sqrt(g);
    double e = 0.0, x = 0.0, y = 0.0;
    // Null branch: the points are ordered so that t2 is the larger. With y = 0 the numerator's
    // zero lies where cos ω = (v - te)/(v + te); e = u·v/t makes te = uv, which puts that zero
    // exactly at omega1. v is capped at twice the Nyquist amplitude.
    if (c.null && m1 < 1e-10) {
        if (t2 < t3) {
            std::swap(t2, t3);
            std::swap(w, b);
            std::swap(m2, m3);
        }
        const double p = std::sqrt(std::fabs(u * u * (w - b) * m3 * m2 - f0 * m2 * w * (u - b) * (u - b) +
                                             f0 * m3 * b * (u - w) * (u - w)));
        const double gq = p != 0.0 ? std::sqrt((w - b) * w * m3 * m2) * t * t3 / p : 0.0;
        v = std::min(2.0 * v, gq);
        e = u * v / t;
        const double s = (w - u) * v;
        x = std::fabs((s * s - (w - e) * (w - e) * m2) / (w * m2));
        y = 0.0;
    } else if (c.twoPoint) {
        // Two-point branch: only omega1, omega2, DC and the reference enter, and negative
        // intermediate results are clamped to 0.
        e = std::max(u * std::sqrt(std::max((m1 - g) / (m1 - f0), 0.0)), 0.0);
        x = std::max((((2.0 * e * (m2 - m1) + (m1 - f0) * e * e / u + (g - m2) * w + (m1 - g) * u) * w +
                       (f0 - m2) * e * e) /
                      ((m2 - m1) * w)),
                     0.0);
        y = std::max(
            u * m1 - 2.0 * e * m1 + e * e * m1 / u - u * g + 2.0 * v * t * e - e * e * f0 / u + x * m1, 0.0);
    } else {
        // Three-point branch: when phi is 0, e stays 0 and v stays the reference amplitude.
        const double phi =
            ((m2 - m3) * (f0 - m1) * w - (m1 - m3) * (f0 - m2) * u) * b + (f0 - m3) * (m1 - m2) * u * w;
        if (phi != 0.0) {
            const double i = (((w - b) * g + (u - w) * m2 + (b - u) * m3) * m1 +
                              ((b - u) * m2 + (u - w) * m3) * g + (w - b) * m3 * m2) /
                             phi;
            // i is bounded below by j = 0.0025/(t2·t3); when i is clamped to j, v is solved again
            // so the points still fit the raised e.
            const double j = 0.0025 / (t3 * t2);
            e = t2 * t1 * t3 * std::sqrt(std::max(i, j));
            if (i < j) {
                const double numerator =
                    (u * m3 - u * m2 + w * m2 - b * m3) * m1 + m3 * m2 * (b - w) + j * phi;
                const double denominator = (w - b) * m1 + (u - w) * m3 + (b - u) * m2;
                v = std::sqrt(std::max(numerator / denominator, 0.0));
            }
        }
        const double hh = e * t;
        const double i1 = u * v - hh;
        const double i2 = w * v - hh;
        const double j2 = (m1 - m2) * u * w;
        // y and x are kept only when positive and stay 0 otherwise; a zero divisor also leaves
        // them at 0.
        if (j2 != 0.0) {
            const double value =
                (i1 * i1 * w * m2 - ((u - w) * m2 * (u * w - e * e) + i2 * i2 * u) * m1) / j2;
            if (value > 0.0) y = value;
        }
        if (u * m1 != 0.0) {
            const double value = (y * u - (u - e) * (u - e) * m1 + i1 * i1) / (u * m1);
            if (value > 0.0) x = value;
        }
    }
    matchedCoefficients(t, v, e, x, y, out, stateVariable);
}
