/*
 * Computes each curve in double precision and builds the shaper object for a curve. `shape` drives
 * the magnitude by the negative-half scale, raises it to the exponent, and keeps the part below
 * the threshold linear. It maps the excess into the remaining headroom, runs the chosen curve on
 * it, normalises the sum, and then undoes the exponent and the drive. `process` applies `shape`
 * sample by sample. `create` picks a vector-kernel subclass by level linking, then by whether
 * exponent or scale differ from 1, and falls back to the scalar base class.
 */
#include "engine/shaping/WaveShaper.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

// Normalisation of each curve: the curve value is multiplied by A before the linear part below
// the threshold is added back, and the sum by B (A · B = 1).
constexpr float normalisationA[WaveShaper::CurveCount] = {1.0f, 2.0f, 1.0f, 1.0f, 1.0f, 1.0f, 0.6666667f,
                                                          0.5f, 0.6666667f, 0.75f, 0.8f, 0.2539683f, 0.6933333f, 0.5f};
constexpr float normalisationB[WaveShaper::CurveCount] = {1.0f, 0.5f, 1.0f, 1.0f, 1.0f, 1.0f, 1.5f,
                                                          2.0f, 1.5f, 1.3333334f, 1.25f, 3.9375f, 1.4423077f, 2.0f};

// Tube: asymmetric, on the signed value r = s · m; returns the magnitude of the output.
double tubeCurve(double r, double m, double s) {
    // Tube segments are tested in order on the signed r, so the first breakpoint that r falls
    // below picks the formula; beyond the last one the magnitude is a constant.
    if (r < -1.754818f) return 1.175451f;
    if (r < -0.08905f) {
        const double shifted = m - 0.032847f;
        const double u = 1.0 - shifted;
        return 0.75 * (1.0 - std::pow(u, 12.0)) + 0.25 * shifted + 0.01;
    }
    // Since s is ±1, this is 3.9375·m − 6.153·m²·s: the square term subtracts on the positive half
    // and adds on the negative one (m = 0.05, s = 1 gives 0.1814925).
    if (r < 0.320018f) return (s * 3.9375 * m - 6.153 * m * m) * s;
    return 0.62993276f;
}

double triodeCurve(double r, double s) {
    // The clamp bounds u = q·(q + 25); for example r = 1 gives u = 26 and (0.05769231 −
    // 0.00019231)·26 ≈ 1.495.
    const double q = std::clamp(r, -12.5, static_cast<double>(7.902206f));
    const double u = q * (q + 25.0);
    return (0.05769231 - 2.844789e-7 * u * u) * s * u;
}

// True when v lies more than one float epsilon from 1, so a value that is 1 up to rounding still
// takes the kernels without exponent or scale.
bool differsFromOne(float v) { return std::fabs(v - 1.0f) > 1.1920929e-7f; }

// The exponent of the amp and tube styles, which has kernels of its own. Exactly the float 0.8:
// their inverse power is 1.25, which a nearby exponent's is not.
bool isFourFifths(float v) { return v == 0.8f; }

} // namespace

// A plain function rather than std::tanh itself, so that it can be the template argument of
// WaveShaperScalar.
float hyperbolicTangent(float x) { return std::tanh(x); }

float WaveShaper::shape(float xIn, float threshold) {
    const double x = xIn;
    const double p = exponent;
    // Zero and negative inputs both take negativeScale; for zero this is harmless because s is 0
    // and the output is 0.
    const double e = x > 0.0 ? 1.0 : static_cast<double>(negativeScale);
    double s = x > 0.0 ? 1.0 : (x < 0.0 ? -1.0 : 0.0);
    // h is the driven magnitude, raised to the exponent before any shaping.
    const double h = std::pow(std::fabs(x) * e, p);
    const double t = threshold;
    const double headroom = 1.0 - t;
    const double lo = std::min(h, t);
    // Splits h into the linear part lo and the excess m, scaled into the headroom: x = 0.8 with
    // threshold 0.5 gives lo = 0.5 and m = 0.6. A threshold of 1 or more leaves only lo.
    double m = headroom > 0.0 ? (h - lo) / headroom : 0.0;
    // The bounded curves (sine, polynomials, rectify) read o, so past m = 1 they hold their value
    // at 1.
    const double o = std::min(m, 1.0);
    // The signed value lets tube and triode treat the two halves differently.
    const double r = s * m;
    switch (curve) {
    case ArcTan: m = std::atan(m * std::numbers::pi / 2.0) * 2.0 / std::numbers::pi; break;
    case Logistic: m = 2.0 / (1.0 + std::exp(-m)) - 1.0; break;
    case DivAbs: m = m / (std::fabs(m) + 1.0); break;
    case Algebraic: m = m / std::sqrt(m * m + 1.0); break;
    case TanHyperbolic: m = std::tanh(m); break;
    case Sine: m = std::sin(o * std::numbers::pi / 2.0); break;
    case PolynomeOrder2: m = 2.0 * o - o * o; break;
    case PolynomeOrder3: m = o * (1.5 - 0.5 * o * o); break;
    case FourthOrder: m = o * 4.0 / 3.0 - o * o * o * o / 3.0; break;
    case FifthOrder: m = o * (1.25 - 0.25 * o * o * o * o); break;
    case Tube: m = tubeCurve(r, m, s); break;
    case Triode: m = triodeCurve(r, s); break;
    case Rectify:
        // The sign is dropped: both halves rise from 0.
        if (s != 0.0) s = 1.0;
        m = 2.0 * o - o * o;
        break;
    default: break; // identity
    }
    // Out-of-range curve numbers would index past the tables, so they get factors of 1, like the
    // identity.
    const bool known = curve >= 0 && curve < CurveCount;
    const double a = known ? normalisationA[curve] : 1.0;
    const double b = known ? normalisationB[curve] : 1.0;
    // For PolynomeOrder2 at o = 1 with no threshold, y = (1·0.5·1 + 0)·2 = 1.
    double y = (m * a * headroom + lo) * b;
    // A non-positive y becomes 0, since a fractional power of a negative number is NaN.
    if (p != 1.0) y = y > 0.0 ? std::pow(y, 1.0 / p) : 0.0;
    // Dividing by e undoes the negative-half drive; s restores the sign.
    return static_cast<float>(y * s / e);
}

void WaveShaper::process(const float* in, const float* level, float* out, std::int32_t n) {
    // Without a level block the threshold is 0, so the whole magnitude goes through the curve.
    for (std::int32_t i = 0; i < n; ++i) out[i] = shape(in[i], level != nullptr ? level[i] : 0.0f);
}

// Level linking is checked first: only TanHyperbolic has level-linked kernels, and every other
// level-linked curve gets the scalar base class.
std::unique_ptr<WaveShaper> WaveShaper::create(std::int32_t c, float p, float b, bool levelLinked) {
    const bool pDiffers = differsFromOne(p);
    const bool bDiffers = differsFromOne(b);
    if (levelLinked) {
        if (c == TanHyperbolic) {
            if (!pDiffers && !bDiffers)
                return std::make_unique<WaveShaperVecLL<vectorClipTanHyperbolicLLFast>>(c);
            return std::make_unique<WaveShaperVecLLPB<vectorClipTanHyperbolicLLPBFast>>(c, p, b);
        }
        return std::make_unique<WaveShaper>(c, p, b);
    }
    // The 0.8 test comes before pDiffers because 0.8 also differs from 1; otherwise the
    // four-fifths kernels would never be chosen.
    if (pDiffers || bDiffers) {
        switch (c) {
        case ArcTan:
            if (isFourFifths(p)) return std::make_unique<WaveShaperVecB<vectorClipArcTanFourFifthsBFast>>(c, p, b);
            if (pDiffers) return std::make_unique<WaveShaperVecPB<vectorClipArcTanPBFast>>(c, p, b);
            return std::make_unique<WaveShaperVecB<vectorClipArcTanBFast>>(c, p, b);
        case DivAbs:
            if (isFourFifths(p)) return std::make_unique<WaveShaperVecB<vectorClipDivAbsFourFifthsBFast>>(c, p, b);
            if (pDiffers) return std::make_unique<WaveShaperVecPB<vectorClipDivAbsPBFast>>(c, p, b);
            return std::make_unique<WaveShaperVecB<vectorClipDivAbsBFast>>(c, p, b);
        // These three curves use the exponent kernel even when only the scale differs.
        case PolynomeOrder3: return std::make_unique<WaveShaperVecPB<vectorClipPolynomeOrder3PBFast>>(c, p, b);
        case Tube: return std::make_unique<WaveShaperVecPB<vectorClipTubePBFast>>(c, p, b);
        case Triode: return std::make_unique<WaveShaperVecPB<vectorClipTriodePBFast>>(c, p, b);
        default: return std::make_unique<WaveShaper>(c, p, b);
        }
    }
    switch (c) {
    case ArcTan: return std::make_unique<WaveShaperVec<vectorClipArcTanFast>>(c);
    case DivAbs: return std::make_unique<WaveShaperVec<vectorClipDivAbsFast>>(c);
    case Sine: return std::make_unique<WaveShaperVec<vectorClipSineFast>>(c);
    case PolynomeOrder2: return std::make_unique<WaveShaperVec<vectorClipPolynomeOrder2Fast>>(c);
    case PolynomeOrder3: return std::make_unique<WaveShaperVec<vectorClipPolynomeOrder3Fast>>(c);
    case Tube: return std::make_unique<WaveShaperVec<vectorClipTubeFast>>(c);
    case Triode: return std::make_unique<WaveShaperVec<vectorClipTriodeFast>>(c);
    case Rectify: return std::make_unique<WaveShaperVec<vectorClipRectifyFast>>(c);
    // Exponent and scale are 1 here, and the inherited `process` calls this `shape`, which ignores
    // the threshold.
    case TanHyperbolic: return std::make_unique<WaveShaperScalar<hyperbolicTangent>>(c, 1.0f, 1.0f);
    default: return std::make_unique<WaveShaper>(c, p, b);
    }
}
