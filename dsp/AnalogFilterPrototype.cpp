/*
 * Designs analog prototype filters as groups of poles and zeros: Butterworth of fractional order,
 * a fixed elliptic design, or fixed three-section slope and tilt shapes. design then reshapes each
 * group for the shape (inversion, band transform or all-pass mirror) and folds the groups into
 * BiquadPrototype sections. The caller reads the result as the product of those sections: complex
 * response, magnitude squared and phase. Each section can also turn itself into digital
 * coefficients. setFrequency passes the reference frequency to every section and marks each
 * section's cached magnitude polynomial stale.
 */
#include "dsp/AnalogFilterPrototype.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

#include "dsp/sr/EllipticFunctions.h"

namespace {

using Complex = std::complex<double>;

constexpr double pi = std::numbers::pi;
constexpr float epsilon = 1.1920929e-7f;

// The design's comparison with zero: the value, rounded to single precision, exceeds epsilon.
bool nonZero(double value) {
    return std::fabs(static_cast<float>(value)) > epsilon;
}

// Marks a root at infinity; isInfinite checks only the real part.
const Complex infinity(std::numeric_limits<double>::infinity(), 0.0);

bool isInfinite(const Complex& value) {
    return std::isinf(value.real());
}

float sign(float value) {
    return value > 0.0f ? 1.0f : (value < 0.0f ? -1.0f : 0.0f);
}

// Arctangent of a non-negative argument by the single-precision polynomial of the displays.
float atanPositive(float x) {
    // Reduces the range before the polynomial. Above the upper threshold it uses atan(x) = π/2 +
    // atan(-1/x); in the middle band it uses π/4 + atan((x-1)/(x+1)). Example: x = 1 falls in the
    // middle band, the argument becomes 0 and the result is π/4.
    float offset = 0.0f;
    if (x > 2.4142137f) {
        offset = static_cast<float>(pi / 2);
        x = -1.0f / x;
    } else if (x > 0.41421357f) {
        offset = static_cast<float>(pi / 4);
        x = (x - 1.0f) / (x + 1.0f);
    }
    const float z = x * x;
    return offset + (((0.080537446f * z - 0.13877685f) * z + 0.19977711f) * z - 0.3333295f) * z * x + x;
}

float atan2Fast(float y, float x) {
    // (0, 0) answers 0. With x = 0 and y ≠ 0, y/x is infinite and lands in the π/2 branch.
    // Example: y = 1, x = -1 gives π/4, which is reflected to 3π/4.
    if (x == 0.0f && y == 0.0f) return 0.0f;
    float angle = atanPositive(std::fabs(y / x));
    if (x < 0.0f) angle = static_cast<float>(pi) - angle;
    return y < 0.0f ? -angle : angle;
}

// Monic polynomial (s², s, 1) of up to two roots, roots at infinity skipped.
void monic(const Complex* roots, int count, double& c2, double& c1, double& c0) {
    Complex finite[2];
    int n = 0;
    for (int i = 0; i < count; ++i) {
        if (!isInfinite(roots[i])) finite[n++] = roots[i];
    }
    // No finite roots gives the constant 1, one root r gives s - r, and two give s² - (r0+r1)s +
    // Re(r0·r1). Taking real parts is exact for a conjugate pair or two real roots. Example: -1±i
    // gives s² + 2s + 2.
    if (n == 0) {
        c2 = 0.0;
        c1 = 0.0;
        c0 = 1.0;
    } else if (n == 1) {
        c2 = 0.0;
        c1 = 1.0;
        c0 = -finite[0].real();
    } else {
        c2 = 1.0;
        c1 = -(finite[0].real() + finite[1].real());
        c0 = finite[0].real() * finite[1].real() - finite[0].imag() * finite[1].imag();
    }
}

// Roots of s² - w s + 1 for w = B r: the images of one root under s -> (s² + 1) / (B s).
void bandRoots(const Complex& root, double bandwidth, Complex& plus, Complex& minus) {
    // An infinite root maps to 0 and infinity. Example: root -1 with B = 1 gives w = -1 and plus =
    // (-1 + i√3)/2. The two images always multiply to 1.
    if (isInfinite(root)) {
        plus = Complex(0.0, 0.0);
        minus = infinity;
        return;
    }
    const Complex w = bandwidth * root;
    const Complex d = std::sqrt(w * w - 4.0);
    plus = (w + d) * 0.5;
    minus = (w - d) * 0.5;
}

// Replaces count roots (1 or 2) by their 2 × count images; answers the gain factor that the
// roots at infinity leave behind (B each).
double bandTransformRoots(Complex* roots, int count, double bandwidth) {
    double factor = 1.0;
    Complex out[4];
    // When the first root is real, both roots are taken as real and transformed separately into
    // [p0, m0, p1, m1]. Otherwise they are taken as a conjugate pair: only the first is
    // transformed, and the output is laid out so that each consecutive pair is conjugate, which is
    // the layout buildSections expects.
    if (count == 2 && !nonZero(roots[0].imag())) {
        for (int k = 0; k < 2; ++k) {
            if (isInfinite(roots[k])) factor *= bandwidth;
            bandRoots(roots[k], bandwidth, out[2 * k], out[2 * k + 1]);
        }
    } else if (count == 2) {
        Complex plus, minus;
        bandRoots(roots[0], bandwidth, plus, minus);
        out[0] = plus;
        out[1] = std::conj(plus);
        out[2] = minus;
        out[3] = std::conj(minus);
    } else {
        if (isInfinite(roots[0])) factor *= bandwidth;
        bandRoots(roots[0], bandwidth, out[0], out[1]);
    }
    for (int k = 0; k < 2 * count; ++k) roots[k] = out[k];
    return factor;
}

// Arithmetic-geometric mean, iterated while the half-difference keeps shrinking.
double agm(double a, double b) {
    // Stops when the half-difference no longer shrinks, which is floating-point convergence, or
    // after 64 rounds. Example: agm(1, 1) stops at once and answers 1.
    double previous = a - b;
    for (int i = 0; i < 64; ++i) {
        const double half = (a - b) * 0.5;
        if (!(half < previous)) break;
        previous = half;
        const double next = (a + b) * 0.5;
        b = std::sqrt(a * b);
        a = next;
    }
    return a;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// AnalogFilterPrototypeBase

void AnalogFilterPrototypeBase::magnitudesSquared(const float* frequencies, float* out, int count) const {
    for (int i = 0; i < count; ++i) out[i] = static_cast<float>(magnitudeSquared(frequencies[i]));
}

double AnalogFilterPrototypeBase::magnitudeSquared(double frequency) const {
    return std::norm(response(frequency));
}

void AnalogFilterPrototypeBase::phases(const float* frequencies, float* out, int count) const {
    for (int i = 0; i < count; ++i) {
        const Complex h = response(frequencies[i]);
        // The exact atan2, range (-π, π], per frequency.
        out[i] = static_cast<float>(std::atan2(h.imag(), h.real()));
    }
}

void AnalogFilterPrototypeBase::setFrequency(double frequency, double inverseFrequency) {
    // The two bounds are applied independently: frequency at most 1e6, inverse at least 1e-6.
    frequency_ = std::min(frequency, 1e6);
    inverseFrequency_ = std::max(inverseFrequency, 1e-6);
}

// ---------------------------------------------------------------------------------------------
// AnalogFilterPrototype::BiquadPrototype

bool AnalogFilterPrototype::BiquadPrototype::isSecondOrder() const {
    // A section counts as first order only when both s² coefficients fall within the
    // single-precision zero test.
    return nonZero(b2_) || nonZero(a2_);
}

void AnalogFilterPrototype::BiquadPrototype::setCoefficients(double b2, double b1, double b0, double a2,
                                                             double a1, double a0) {
    b2_ = b2;
    b1_ = b1;
    b0_ = b0;
    a2_ = a2;
    a1_ = a1;
    a0_ = a0;
    // Every mutator clears cacheValid_, so buildCache recomputes on the next magnitude query.
    cacheValid_ = false;
}

void AnalogFilterPrototype::BiquadPrototype::scaleNumerator(double factor) {
    b2_ *= factor;
    b1_ *= factor;
    b0_ *= factor;
    cacheValid_ = false;
}

void AnalogFilterPrototype::BiquadPrototype::scaleQ(float factor) {
    // Multiplying the s coefficient of the denominator by factor, with a0 and a2 fixed, divides
    // the section's Q by factor. Example: a1 = 1.414 with factor 0.5 becomes 0.707. Each
    // coefficient keeps its sign and has a floor of minimumCoefficient. A zero b1 is left at zero.
    // A zero a1 stays zero because its sign is 0.
    damping = std::max(damping * factor, minimumCoefficient);
    if (nonZero(b1_)) {
        const float b1 = static_cast<float>(b1_);
        b1_ = sign(b1) * std::max(std::fabs(b1) * factor, minimumCoefficient);
    }
    const float a1 = static_cast<float>(a1_);
    a1_ = sign(a1) * std::max(std::fabs(a1) * factor, minimumCoefficient);
    cacheValid_ = false;
}

void AnalogFilterPrototype::BiquadPrototype::setFrequency(double frequency, double inverseFrequency) {
    AnalogFilterPrototypeBase::setFrequency(frequency, inverseFrequency);
    cacheValid_ = false;
}

std::complex<double> AnalogFilterPrototype::BiquadPrototype::response(double frequency) const {
    // Evaluates at s = jw, with w normalised by inverseFrequency_. The numerator is (b0 - b2w²) +
    // j·b1·w, and the denominator is formed the same way.
    const double w = frequency * inverseFrequency_;
    const double w2 = w * w;
    double nr = b0_ - b2_ * w2;
    double ni = b1_ * w;
    double dr = a0_ - a2_ * w2;
    double di = a1_ * w;
    // All four parts are divided by the larger denominator part, so d stays near 1 and cannot
    // overflow or underflow. A zero or non-finite denominator answers NaN. Example: b = (0, 0, 1),
    // a = (1, √2, 1) at w = 1 gives (0, -0.707).
    const double scale = std::max(std::fabs(dr), std::fabs(di));
    if (!(scale > 0.0) || !std::isfinite(scale)) {
        const double nan = std::numeric_limits<double>::quiet_NaN();
        return {nan, nan};
    }
    nr /= scale;
    ni /= scale;
    dr /= scale;
    di /= scale;
    const double d = dr * dr + di * di;
    return {(nr * dr + ni * di) / d, (ni * dr - nr * di) / d};
}

void AnalogFilterPrototype::BiquadPrototype::buildCache() const {
    if (cacheValid_) return;
    // Writes |H|² as a ratio of polynomials in y = f², with frequency_ folded in by multiplying
    // through by F⁴. For second order the numerator is b2²y² + (b1² - 2b2b0)F²y + b0²F⁴. First
    // order multiplies by F² instead, giving b1²y + b0²F². The fields are mutable, so a const
    // query can fill them lazily.
    const double f2 = frequency_ * frequency_;
    if (isSecondOrder()) {
        num4_ = b2_ * b2_;
        num2_ = (b1_ * b1_ - 2.0 * b2_ * b0_) * f2;
        num0_ = (b0_ * f2) * (b0_ * f2);
        den4_ = a2_ * a2_;
        den2_ = (a1_ * a1_ - 2.0 * a2_ * a0_) * f2;
        den0_ = (a0_ * f2) * (a0_ * f2);
    } else {
        num4_ = 0.0;
        num2_ = b1_ * b1_;
        num0_ = b0_ * b0_ * f2;
        den4_ = 0.0;
        den2_ = a1_ * a1_;
        den0_ = a0_ * a0_ * f2;
    }
    cacheValid_ = true;
}

double AnalogFilterPrototype::BiquadPrototype::magnitudeSquared(double frequency) const {
    buildCache();
    const double y = frequency * frequency;
    const double value = (num4_ * y * y + num2_ * y + num0_) / (den4_ * y * y + den2_ * y + den0_);
    // A negative quotient left by rounding, or a NaN quotient, answers 0.
    return value > 0.0 ? value : 0.0;
}

void AnalogFilterPrototype::BiquadPrototype::magnitudesSquared(const float* frequencies, float* out,
                                                               int count) const {
    // Starts from 1 so the same multiply routine can also accumulate a whole chain of sections
    // into one buffer.
    std::fill(out, out + count, 1.0f);
    multiplyMagnitudesSquared(frequencies, out, count);
}

void AnalogFilterPrototype::BiquadPrototype::multiplyMagnitudesSquared(const float* frequencies, float* out,
                                                                       int count) const {
    buildCache();
    // Narrows the coefficients to float once; the loop then runs wholly in single precision.
    const float n4 = static_cast<float>(num4_), n2 = static_cast<float>(num2_),
                n0 = static_cast<float>(num0_);
    const float d4 = static_cast<float>(den4_), d2 = static_cast<float>(den2_),
                d0 = static_cast<float>(den0_);
    for (int i = 0; i < count; ++i) {
        const float y = frequencies[i] * frequencies[i];
        const float value = (n4 * y * y + n2 * y + n0) / (d4 * y * y + d2 * y + d0);
        out[i] *= value > 0.0f ? value : 0.0f;
    }
}

void AnalogFilterPrototype::BiquadPrototype::addPhases(const float* frequencies, float* out,
                                                       int count) const {
    const float b2 = static_cast<float>(b2_), b1 = static_cast<float>(b1_), b0 = static_cast<float>(b0_);
    const float a2 = static_cast<float>(a2_), a1 = static_cast<float>(a1_), a0 = static_cast<float>(a0_);
    const float inverse = static_cast<float>(inverseFrequency_);
    for (int i = 0; i < count; ++i) {
        const float w = frequencies[i] * inverse;
        const float w2 = w * w;
        // Adds the numerator phase minus the denominator phase, unwrapped, so a sum over sections
        // can leave (-π, π]. AnalogFilterPrototype::phases wraps it afterwards.
        out[i] += atan2Fast(b1 * w, b0 - b2 * w2) - atan2Fast(a1 * w, a0 - a2 * w2);
    }
}

int AnalogFilterPrototype::BiquadPrototype::findExtrema(double& first, double& second) const {
    if (!isSecondOrder()) return 0;
    buildCache();
    // Setting N'D - ND' = 0 for N(y)/D(y) cancels the y³ terms and leaves a·y² + 2b·y + c. Only
    // roots with y > 0 become frequencies √y.
    const double a = num4_ * den2_ - num2_ * den4_;
    const double b = num4_ * den0_ - num0_ * den4_;
    const double c = num2_ * den0_ - num0_ * den2_;
    double roots[2];
    int count = 0;
    if (nonZero(a)) {
        // a y² + 2 b y + c = 0 in y = f²
        const double discriminant = b * b - a * c;
        if (discriminant < 0.0) return 0;
        const double root = std::sqrt(discriminant);
        const double candidates[2] = {(-b - root) / a, (-b + root) / a};
        for (double y : candidates) {
            if (y > 0.0) roots[count++] = std::sqrt(y);
        }
        if (count == 2 && roots[0] == roots[1]) count = 1;
    } else {
        // When the quadratic term vanishes, 2b·y + c = 0 gives y = -c/(2b).
        if (!nonZero(b)) return 0;
        const double y = -c / (2.0 * b);
        if (y > 0.0) roots[count++] = std::sqrt(y);
    }
    if (count == 2 && roots[0] > roots[1]) std::swap(roots[0], roots[1]);
    // Answers 0 to 2 extrema in ascending order. Outputs beyond the count are left untouched.
    if (count > 0) first = roots[0];
    if (count > 1) second = roots[1];
    return count;
}

void AnalogFilterPrototype::BiquadPrototype::toDigital(double* out, double x, bool stateVariable) const {
    // Bilinear transform with s = (1/x)(1 - z⁻¹)/(1 + z⁻¹). Everything is divided by the z⁰ term
    // of the denominator, so out holds b0, b1, b2, a1, a2 with a leading 1 implied.
    if (isSecondOrder()) {
        if (!stateVariable) {
            const double x2 = x * x;
            const double h = 1.0 / (a2_ + a1_ * x + a0_ * x2);
            out[0] = (b2_ + b1_ * x + b0_ * x2) * h;
            out[1] = 2.0 * (b0_ * x2 - b2_) * h;
            out[2] = (b2_ - b1_ * x + b0_ * x2) * h;
            out[3] = 2.0 * (a0_ * x2 - a2_) * h;
            out[4] = (a2_ - a1_ * x + a0_ * x2) * h;
        } else {
            // The state-variable form writes g and a damping term plus g. Its last three entries
            // are the mix gains: b0/a0 is the gain at DC and b2/a2 the gain at infinite frequency.
            const double c = 1.0 / std::sqrt(a0_ * a2_);
            const double g = a0_ * x * c;
            out[0] = g;
            out[1] = a1_ * c + g;
            out[2] = b0_ / a0_;
            out[3] = b1_ * c;
            out[4] = b2_ / a2_;
        }
    } else {
        if (!stateVariable) {
            // The first-order bilinear form leaves the z⁻² slots at zero.
            const double h = 1.0 / (a0_ * x + a1_);
            out[0] = (b0_ * x + b1_) * h;
            out[1] = (b0_ * x - b1_) * h;
            out[2] = 0.0;
            out[3] = (a0_ * x - a1_) * h;
            out[4] = 0.0;
        } else {
            const double root = std::sqrt(a1_) * std::sqrt(a0_ * x);
            const double g = std::sqrt(a0_ * x) / std::sqrt(a1_);
            out[0] = g;
            out[1] = (a0_ * x + a1_) / root + g;
            out[2] = b0_ / a0_;
            out[3] = (x * b0_ + b1_) / root;
            out[4] = b1_ / a1_;
        }
    }
}

// ---------------------------------------------------------------------------------------------
// AnalogFilterPrototype

bool AnalogFilterPrototype::isCentredShape() const {
    return shape_ == LowShelfCentred || shape_ == HighShelfCentred || shape_ == TiltShelf || shape_ == Bell;
}

bool AnalogFilterPrototype::isGainShape() const {
    return shape_ == LowShelf || shape_ == LowShelfCentred || shape_ == HighShelf ||
           shape_ == HighShelfCentred || shape_ == TiltShelf || shape_ == Bell;
}

bool AnalogFilterPrototype::isBandShape() const {
    // Relies on the enum placing every band shape between Bell and Notch.
    return shape_ >= Bell && shape_ <= Notch;
}

void AnalogFilterPrototype::design(int family, int shape, float order, float q, float gain) {
    family_ = family;
    shape_ = shape;
    q_ = q;
    gain_ = gain;
    // A NaN order becomes 0. Only Butterworth keeps a fractional order; every other family is
    // rounded.
    if (std::isnan(order)) order = 0.0f;
    if (family != Butterworth) order = std::round(order);
    order_ = order;

    float sectionQ = q;
    double bandwidth = 1.0;
    double lowPassOrder = order;
    // For band shapes the order counts poles after the band transform, so the low-pass prototype
    // gets half of it. q sets the bandwidth B = 1/q, and the sections keep defaultQ. Example:
    // Bell, order 4, q = 2 gives B = 0.5 and a two-pole prototype. Band shapes other than BandPass
    // get at least order 2.
    if (isBandShape()) {
        if (shape != BandPass) {
            order_ = std::max(order_, 2.0f);
        }
        sectionQ = defaultQ;
        bandwidth = 1.0 / q;
        lowPassOrder = order_ * 0.5;
    }

    bool fixedDesign = false;
    if (family == Elliptic && shape != Tilt) {
        // Each group is shifted by x = g^(1/n), so the shifts of n poles multiply to g. Example: a
        // centred shape with gain 4 and n = 2 gives g = 2 and x = √2.
        const int n = static_cast<int>(std::clamp(std::round(lowPassOrder), 1.0, 16.0));
        designElliptic(n);
        if (isGainShape() && std::fabs(gain - 1.0f) > epsilon) {
            double g = shape == TiltShelf ? std::fabs(gain) : (isCentredShape() ? std::sqrt(gain) : gain);
            const double x = std::pow(g, 1.0 / n);
            for (int i = 0; i < groupCount_; ++i) applyGainRule(groups_[i], x);
        }
    } else if (shape == Tilt ||
               ((shape == LowPass || shape == HighPass || shape == BandPass) && lowPassOrder < 1.0)) {
        designFixedThreeSections(lowPassOrder, gain);
        fixedDesign = true;
    } else {
        designButterworth(lowPassOrder, gain);
    }

    // Shape transforms act on the low-pass groups. Notch inverts before the band transform. Shapes
    // without a case keep the low-pass groups.
    for (int i = 0; i < groupCount_; ++i) {
        PoleZeroGroup& group = groups_[i];
        switch (shape) {
        case HighPass:
        case HighShelf:
        case HighShelfCentred:
        case TiltShelf:
            invertGroup(group);
            break;
        case Notch:
            invertGroup(group);
            bandTransformGroup(group, bandwidth);
            break;
        case Bell:
        case BandPass:
        case BandPassSkirt:
            bandTransformGroup(group, bandwidth);
            break;
        case AllPass:
            allPassGroup(group);
            break;
        default:
            break;
        }
    }

    buildSections();
    applySectionQ(sectionQ, fixedDesign);

    // The factor equals q/defaultQ and is spread evenly over all sections.
    if (shape == BandPassSkirt) scaleGain(static_cast<float>(1.0 / (bandwidth * defaultQ)));
}

void AnalogFilterPrototype::designButterworth(double order, float gain) {
    // Orders below 1 design as 1, with at most 16 poles and ceil(poles/2) groups. Example: u = 2.5
    // gives 3 poles, 2 groups and a fractional last group.
    double u = std::max(order, 1.0);
    int poleCount = static_cast<int>(std::min(std::ceil(u), 16.0));
    if (isBandShape() && u > 8.0) {
        // The band transform doubles every group: eight sections hold at most eight poles here.
        u = 8.0;
        poleCount = 8;
    }
    const int groupCount = poleCount / 2 + (poleCount & 1);
    const bool gainShape = isGainShape();
    const bool fractional = u != std::floor(u);

    double bigG = gain;
    double x = gain;
    if (std::fabs(gain - 1.0f) > epsilon) {
        if (shape_ == TiltShelf) {
            bigG = std::fabs(gain);
        } else if (isCentredShape()) {
            bigG = std::sqrt(static_cast<double>(gain));
        }
        x = std::pow(bigG, 1.0 / u);
    }

    double runningProduct = 1.0;
    for (int i = 0; i < groupCount; ++i) {
        PoleZeroGroup& group = groups_[i];
        group = PoleZeroGroup();
        for (auto& zero : group.zeros) zero = infinity;
        // Poles lie on the unit circle at -sinθ ± j·cosθ. Example: u = 2, i = 0 gives θ = π/4 and
        // poles -0.707 ± 0.707j. For an odd whole order the last θ is π/2, leaving the single real
        // pole -1.
        const double theta = (2 * i + 1) * pi / (2.0 * u);
        const double sine = std::sin(theta);
        const double cosine = std::cos(theta);
        group.damping = sine;
        const bool last = i == groupCount - 1;

        if (!(fractional && last)) {
            group.poles[0] = Complex(-sine, cosine);
            if (nonZero(cosine)) {
                group.poles[1] = std::conj(group.poles[0]);
                group.poleCount = 2;
            } else {
                group.poles[0] = Complex(-sine, 0.0);
                group.poleCount = 1;
            }
            if (gainShape) {
                applyGainRule(group, x);
            } else {
                // 0.25/sin²θ is the square of that pair's Q, and the fractional group below reads
                // the running product.
                runningProduct *= 0.25 / (sine * sine);
            }
        } else if (!gainShape) {
            // The fractional remainder: a group whose finite zero blends it from flat towards
            // one more full group.
            const double k = -sine;
            const double j = cosine;
            double remainder;
            // An odd pole count takes a real pole at -1. Its zero at -1/n, scaled by gain n, gives
            // the numerator n·s + 1. Example: u = 2.5, where the first group leaves a product of
            // 0.7236, gives a remainder of 0.382 and n = 0.618. A remainder below the threshold
            // leaves the zero at infinity.
            if ((poleCount & 1) != 0 && poleCount < 16) {
                group.poles[0] = Complex(-1.0, 0.0);
                group.poleCount = 1;
                remainder = 1.0 / runningProduct - 1.0;
            } else {
                group.poles[0] = Complex(k, j);
                group.poles[1] = Complex(k, -j);
                group.poleCount = 2;
                remainder = 2.0 * k * k / runningProduct - 1.0;
            }
            const double n = remainder >= 1.0 / 8388608.0 ? std::sqrt(remainder) : 0.0;
            if (nonZero(n)) {
                group.zeros[0] = Complex(-1.0 / n, 0.0);
                group.gain = n;
            }
            group.damping = -k;
        } else {
            const int fullPoles = (poleCount & 1) != 0 ? poleCount - 1 : poleCount - 2;
            // remaining is the part of G that the full groups have not yet applied. Example: u =
            // 2.5, G = 4 gives x = 1.741 and remaining = 4/1.741² ≈ 1.32.
            double remaining = bigG / std::pow(x, fullPoles);
            if ((poleCount & 1) != 0) {
                group.poles[0] = Complex(-1.0, 0.0);
                group.poleCount = 1;
                applyGainRule(group, remaining);
            } else {
                // The pole-zero pair below splits its gain between poles and zeros. Shelves
                // whose gain sits in the zeros alone take the square root here, so that the
                // group still contributes the remaining gain and not its square.
                if (shape_ == LowShelf || shape_ == HighShelf) remaining = std::sqrt(remaining);
                // f, the fractional part of the order, weights a log2 interpolation of the pole
                // sum: f = 0 gives log2(1 + 1/remaining), and f = 1 gives the Butterworth pair of
                // the next order scaled by remaining. The poles are the roots of s² + qPrime·s +
                // 1/remaining, and the zeros are their reciprocals.
                const float f = static_cast<float>(u - poleCount + 1);
                const double thetaM = (2 * i + 1) * pi / (2.0 * poleCount);
                const double upper = std::log2(1.0 + 1.0 / remaining);
                const double qPrime =
                    std::exp2(f * (std::log2(2.0 * std::sin(thetaM) / std::sqrt(remaining)) - upper) + upper);
                const double constant = 1.0 / remaining;
                const double discriminant = qPrime * qPrime - 4.0 * constant;
                if (discriminant < 0.0) {
                    const double imag = std::sqrt(-discriminant) * 0.5;
                    group.poles[0] = Complex(-qPrime * 0.5, imag);
                    group.poles[1] = Complex(-qPrime * 0.5, -imag);
                } else {
                    const double root = std::sqrt(discriminant);
                    const Complex near((-qPrime + root) * 0.5, 0.0);
                    const Complex far((-qPrime - root) * 0.5, 0.0);
                    group.poles[0] = remaining > 1.0 ? near : far;
                    group.poles[1] = remaining > 1.0 ? far : near;
                }
                group.poleCount = 2;
                group.zeros[0] = 1.0 / group.poles[0];
                group.zeros[1] = 1.0 / group.poles[1];
                group.gain = shape_ == TiltShelf ? 1.0 / remaining : 1.0;
            }
        }
    }
    groupCount_ = groupCount;
}

void AnalogFilterPrototype::designFixedThreeSections(double order, float gain) {
    static const double slopePoles[6] = {
        -1.0, -std::exp2(2.5), -std::exp2(5.0), -std::exp2(7.5), -std::exp2(10.0), -std::exp2(12.5)};
    static const double tiltBases[6] = {-std::exp2(-6.25), -std::exp2(-3.75), -std::exp2(-1.25),
                                        -std::exp2(1.25),  -std::exp2(3.75),  -std::exp2(6.25)};
    if (shape_ == Tilt) {
        // Tilt uses h = √gain and t = gain^¼. Poles are each base times t, zeros each base divided
        // by t, and every group carries gain h.
        const double h = std::sqrt(static_cast<double>(gain));
        const double t = std::sqrt(h);
        const double centres[3] = {std::exp2(-5.0), 1.0, std::exp2(5.0)};
        const double damping[3] = {std::exp2(-6.25), std::exp2(-1.25), std::exp2(3.75)};
        for (int i = 0; i < 3; ++i) {
            PoleZeroGroup& group = groups_[i];
            group = PoleZeroGroup();
            group.poleCount = 2;
            for (int k = 0; k < 2; ++k) {
                group.poles[k] = Complex(tiltBases[2 * i + k] * t, 0.0);
                group.zeros[k] = Complex(tiltBases[2 * i + k] / t, 0.0);
            }
            group.gain = h;
            group.centre = centres[i];
            group.damping = damping[i];
        }
    } else {
        // t is the amplitude of -15·order dB: order 1 gives about 0.178. Each group has zeros at
        // its poles divided by t and gain t².
        const float t = std::pow(10.0f, -15.0f * static_cast<float>(order) / 20.0f);
        const double values[3] = {1.0, 32.0, 1024.0};
        for (int i = 0; i < 3; ++i) {
            PoleZeroGroup& group = groups_[i];
            group = PoleZeroGroup();
            group.poleCount = 2;
            for (int k = 0; k < 2; ++k) {
                group.poles[k] = Complex(slopePoles[2 * i + k], 0.0);
                group.zeros[k] = Complex(slopePoles[2 * i + k] / t, 0.0);
            }
            group.gain = static_cast<double>(t) * t;
            group.centre = values[i];
            group.damping = values[i];
        }
    }
    groupCount_ = 3;
}

void AnalogFilterPrototype::designElliptic(int order) {
    // Fixed ripple design: 0.025 dB passband ripple, 90 dB stopband.
    constexpr double inverseEpsilon = 13.161241296559476;
    constexpr double discrimination = 5.773063007511319e-12;
    const double n = order;
    const double k1 = pi / (2.0 * agm(1.0, 0.9999999999971134));
    const double nome = std::exp(-pi * pi / (2.0 * agm(1.0, 2.4027400458748785e-6) * n * k1));
    double numerator = 0.0;
    double denominator = 0.0;
    for (int v = 0; v <= 6; ++v) numerator += std::pow(nome, v * (v + 1));
    for (int v = 1; v <= 6; ++v) denominator += std::pow(nome, v * v);
    const double k = 4.0 * std::sqrt(nome) * numerator * numerator /
                     ((1.0 + 2.0 * denominator) * (1.0 + 2.0 * denominator));
    const double m = k * k;
    const double mComplement = 1.0 - m;
    const double bigK = pi / (2.0 * agm(1.0, std::sqrt(mComplement)));

    const double v0 = ellipticIntegralF(inverseEpsilon, discrimination) * bigK / (n * k1);
    const double amplitude0 = jacobiAmplitude(v0, mComplement);
    const double sn0 = std::sin(amplitude0);
    const double cn0 = std::cos(amplitude0);
    const double dn0 = std::sqrt(1.0 - sn0 * sn0 * mComplement);

    // Groups are reset but keep the damping they held before. For odd orders the last group has sn
    // = 0, so p = 0 and it gets a single real pole.
    const int groupCount = order / 2 + (order & 1);
    for (int i = 1; i <= groupCount; ++i) {
        PoleZeroGroup& group = groups_[i - 1];
        const double damping = group.damping;
        group = PoleZeroGroup();
        group.damping = damping;
        for (auto& zero : group.zeros) zero = infinity;
        double sn = 0.0, cn = 1.0, dn = 1.0;
        const bool realGroup = (order & 1) != 0 && i == groupCount;
        if (!realGroup) {
            const double u = (order & 1) == 0 ? (2.0 * i - 1.0) / n : 2.0 * i / n;
            const double amplitude = jacobiAmplitude(u * bigK, m);
            sn = std::sin(amplitude);
            cn = std::cos(amplitude);
            dn = std::sqrt(1.0 - sn * sn * m);
        }
        const double d = 1.0 / (1.0 - dn * dn * sn0 * sn0);
        const double p = dn0 * sn * d;
        const double q = dn * cn * sn0 * cn0 * d;
        if (nonZero(p)) {
            group.poles[0] = Complex(-q, p);
            group.poles[1] = Complex(-q, -p);
            group.poleCount = 2;
            const double zero = 1.0 / (k * sn);
            group.zeros[0] = Complex(0.0, zero);
            group.zeros[1] = Complex(0.0, -zero);
            // The gain equals |pole|²/|zero|², which makes each group's response at DC exactly 1.
            // The single-pole group does the same with gain q.
            group.gain = (q * q + p * p) / (zero * zero);
        } else {
            group.poles[0] = Complex(-q, 0.0);
            group.poleCount = 1;
            group.gain = q;
        }
        group.centre = 1.0;
    }
    groupCount_ = groupCount;
}

void AnalogFilterPrototype::applyGainRule(PoleZeroGroup& group, double x) const {
    const bool centred = isCentredShape();
    // Zeros are the poles scaled by x. Centred shapes also divide the poles by x, so the shift is
    // split both ways. Example: x = 2 and pole -1 give zero -2 and, when centred, pole -0.5.
    // TiltShelf then lowers the level by x per pole.
    for (int k = 0; k < group.poleCount; ++k) {
        group.zeros[k] = group.poles[k] * x;
        if (centred) group.poles[k] /= x;
    }
    group.gain = 1.0;
    if (shape_ == TiltShelf) group.gain = nonZero(group.poles[0].imag()) ? 1.0 / (x * x) : 1.0 / x;
}

void AnalogFilterPrototype::invertGroup(PoleZeroGroup& group) const {
    // Substitutes s → 1/s. Each finite root r gives (1/s - r) = -r(s - 1/r)/s, so roots become
    // reciprocals and gain is multiplied by ∏(-zero)/∏(-pole). A zero at infinity takes over the
    // pole's leftover 1/s and becomes a zero at 0, and a zero at 0 goes to infinity. Real parts
    // suffice because conjugate products are real.
    Complex zeroProduct(1.0, 0.0);
    Complex poleProduct(1.0, 0.0);
    for (int k = 0; k < group.poleCount; ++k) {
        Complex& zero = group.zeros[k];
        if (isInfinite(zero)) {
            zero = Complex(0.0, 0.0);
        } else if (nonZero(std::abs(zero))) {
            zeroProduct *= -zero;
            zero = 1.0 / zero;
        } else {
            zero = infinity;
        }
    }
    for (int k = 0; k < group.poleCount; ++k) {
        poleProduct *= -group.poles[k];
        group.poles[k] = 1.0 / group.poles[k];
    }
    group.centre = 1.0 / group.centre;
    group.gain *= zeroProduct.real() / poleProduct.real();
}

void AnalogFilterPrototype::bandTransformGroup(PoleZeroGroup& group, double bandwidth) const {
    // Only the zeros' infinity factor reaches the gain. Each root becomes two, so poleCount
    // doubles.
    group.gain *= bandTransformRoots(group.zeros, group.poleCount, bandwidth);
    bandTransformRoots(group.poles, group.poleCount, bandwidth);
    group.centre = 1.0;
    group.poleCount *= 2;
}

void AnalogFilterPrototype::allPassGroup(PoleZeroGroup& group) const {
    for (int k = 0; k < group.poleCount; ++k) {
        // Mirroring each pole across the imaginary axis, with gain 1, gives unit magnitude at
        // every frequency.
        group.zeros[k] = Complex(-group.poles[k].real(), group.poles[k].imag());
    }
    group.gain = 1.0;
}

void AnalogFilterPrototype::buildSections() {
    int count = 0;
    for (int g = 0; g < groupCount_; ++g) {
        const PoleZeroGroup& group = groups_[g];
        if (group.poleCount <= 0) continue;
        // The group gain is split evenly per pole: a two-root section takes x² and a one-root
        // section takes x. Example: four poles with gain 16 give x = 2, so each of the two
        // sections is scaled by 4.
        const float x = static_cast<float>(
            std::pow(group.gain, static_cast<double>(1.0f / static_cast<float>(group.poleCount))));
        for (int k = 0; k < group.poleCount && count < maxSections; k += 2) {
            const int roots = std::min(2, group.poleCount - k);
            double b2, b1, b0, a2, a1, a0;
            monic(group.poles + k, roots, a2, a1, a0);
            monic(group.zeros + k, roots, b2, b1, b0);
            const double scale = roots == 2 ? static_cast<double>(x * x) : static_cast<double>(x);
            BiquadPrototype& section = sections_[count++];
            section.setCoefficients(b2 * scale, b1 * scale, b0 * scale, a2, a1, a0);
            // Sections of a group with more than two poles are numbered 0, 1 and so on; the others
            // get -1. Sections past maxSections are dropped.
            section.splitIndex = group.poleCount > 2 ? k / 2 : -1;
            section.centre = group.centre;
            section.damping = static_cast<float>(group.damping);
            if (shape_ == BandPass) {
                // d and numerator are |denominator|² and |numerator|² at w = 1, so the scaling
                // sets the section's gain at its normalised centre to 1.
                const double d = a1 * a1 + (a0 - a2) * (a0 - a2);
                if (nonZero(d)) {
                    const double nb2 = section.b2(), nb1 = section.b1(), nb0 = section.b0();
                    const double numerator = nb1 * nb1 + (nb0 - nb2) * (nb0 - nb2);
                    section.scaleNumerator(static_cast<float>(1.0 / std::sqrt(numerator / d)));
                }
            }
        }
    }
    sectionCount_ = count;
}

void AnalogFilterPrototype::applySectionQ(float sectionQ, bool fixedDesign) {
    float q = sectionQ;
    // Fixed designs and Tilt scale by defaultQ/defaultQ, which is 1. Non-band orders below 2
    // blend: order 1 keeps defaultQ, and order 1.5 lands halfway to sectionQ. Only the first
    // section is scaled, and only when it is second order.
    if (fixedDesign || shape_ == Tilt) {
        q = defaultQ;
    } else if (!isBandShape() && order_ < 2.0f) {
        q = defaultQ + (sectionQ - defaultQ) * std::max(order_ - 1.0f, 0.0f);
    }
    if (sectionCount_ == 0 || isBandShape()) return;
    BiquadPrototype& first = sections_[0];
    if (!first.isSecondOrder()) return;
    first.scaleQ(defaultQ / q);
}

void AnalogFilterPrototype::scaleGain(float factor) {
    if (sectionCount_ <= 0) return;
    // The nth root per section keeps the product equal to factor. Example: 0.25 over two sections
    // gives 0.5 each.
    const float perSection = std::pow(factor, 1.0f / static_cast<float>(sectionCount_));
    for (int i = 0; i < sectionCount_; ++i) sections_[i].scaleNumerator(perSection);
}

std::complex<double> AnalogFilterPrototype::response(double frequency) const {
    Complex result(1.0, 0.0);
    for (int i = 0; i < sectionCount_; ++i) result *= sections_[i].response(frequency);
    return result;
}

double AnalogFilterPrototype::magnitudeSquared(double frequency) const {
    double result = 1.0;
    for (int i = 0; i < sectionCount_; ++i) result *= sections_[i].magnitudeSquared(frequency);
    return result;
}

void AnalogFilterPrototype::magnitudesSquared(const float* frequencies, float* out, int count) const {
    std::fill(out, out + count, 1.0f);
    for (int i = 0; i < sectionCount_; ++i) sections_[i].multiplyMagnitudesSquared(frequencies, out, count);
}

void AnalogFilterPrototype::phases(const float* frequencies, float* out, int count) const {
    std::fill(out, out + count, 0.0f);
    for (int i = 0; i < sectionCount_; ++i) sections_[i].addPhases(frequencies, out, count);
    constexpr float fpi = static_cast<float>(pi);
    for (int i = 0; i < count; ++i) {
        const float phi = out[i];
        // Values within epsilon of ±π are left as they are. The rest go through fmod(φ + π·sign,
        // 2π) - π·sign. Example: φ = 4 becomes -2.283, which is 4 - 2π, while φ = 1 is unchanged.
        if (std::fabs(std::fabs(phi) - fpi) <= epsilon) continue;
        const float c = fpi * sign(phi);
        out[i] = std::fmod(phi + c, 2.0f * fpi) - c;
    }
}

void AnalogFilterPrototype::setFrequency(double frequency, double inverseFrequency) {
    AnalogFilterPrototypeBase::setFrequency(frequency, inverseFrequency);
    // All sections get the frequency, including those past sectionCount_, so a later design that
    // adds sections still finds it set.
    for (auto& section : sections_) section.setFrequency(frequency, inverseFrequency);
}
