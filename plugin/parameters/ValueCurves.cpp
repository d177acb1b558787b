/*
 * Scalar curves used as display and suffix transforms: exponential and logarithmic frequency maps,
 * decibel and gain conversions, unit scalings, and piecewise-linear curves read from fixed point
 * tables. Each table curve and its inverse share one table with the x and y columns swapped. Every
 * table rises strictly in both columns, so no segment has zero width in either direction.
 */
#include "plugin/parameters/ValueCurves.h"

#include <cmath>
#include <cstddef>

namespace {

struct CurvePoint {
    float x;
    float y;
};

constexpr CurvePoint kEnvelopeTimePoints[] = {{0.0f, 0.0f},  {0.1f, 0.002f}, {0.25f, 0.05f}, {0.5f, 0.16f},
                                              {0.7f, 0.36f}, {0.9f, 0.91f},  {1.0f, 1.0f}};

constexpr CurvePoint kFollowerTimePoints[] = {{0.0f, 0.0f},   {0.15f, 0.02f}, {0.2f, 0.03f}, {0.33f, 0.05f},
                                              {0.4f, 0.07f},  {0.5f, 0.1f},   {0.6f, 0.13f}, {0.68f, 0.17f},
                                              {0.75f, 0.22f}, {0.85f, 0.35f}, {0.9f, 0.46f}, {0.95f, 0.66f},
                                              {0.98f, 0.82f}, {1.0f, 1.0f}};

constexpr CurvePoint kLfoFrequencyPoints[] = {{0.0f, 0.0f}, {0.2f, 0.001f}, {0.5f, 0.007f}, {0.7f, 0.03f},
                                              {0.8f, 0.1f}, {0.9f, 0.3f},   {0.95f, 0.5f},  {0.98f, 1.0f}};

// Linear interpolation in the first segment whose end is at or beyond `t`. The callers handle the
// ends; an argument beyond the table (NaN) answers the last point instead of reading past it.
template <std::size_t N>
float interpolate(const CurvePoint (&points)[N], float t, bool inverse) {
    // Starting at 1 keeps i - 1 valid. With inverse, the y column is searched and x is answered.
    for (std::size_t i = 1; i < N; ++i) {
        const float x0 = inverse ? points[i - 1].y : points[i - 1].x;
        const float x1 = inverse ? points[i].y : points[i].x;
        if (t <= x1) {
            const float y0 = inverse ? points[i - 1].x : points[i - 1].y;
            const float y1 = inverse ? points[i].x : points[i].y;
            return y0 + (t - x0) / (x1 - x0) * (y1 - y0);
        }
    }
    return inverse ? points[N - 1].x : points[N - 1].y;
}

template <std::size_t N>
float oddSymmetric(const CurvePoint (&points)[N], float x, bool inverse) {
    const float sign = x >= 0.0f ? 1.0f : -1.0f;
    const float magnitude = std::fabs(x);
    // Beyond ±1 the curve saturates at ±1. Inside, the magnitude is looked up and the sign
    // restored, so envelopeTimeCurve(-0.5) is -0.16.
    if (magnitude > 1.0f) return sign;
    return sign * interpolate(points, magnitude, inverse);
}

constexpr double kLn2 = 0.6931471805599453;
constexpr double kDbToLog = 0.1151292546497023;

} // namespace

float identityCurve(float x) {
    return x;
}

float exp2Curve(float x) {
    return static_cast<float>(std::exp(static_cast<double>(x) * kLn2));
}

float pow2Curve(float x) {
    return std::pow(2.0f, x);
}

float log2Curve(float x) {
    return std::log(x) * 1.4426950408889634f;
}

float expFreqWithZeroCurve(float x) {
    if (x > -3.0f) return exp2Curve(x);
    // Below -3 a straight line replaces 2^x. At -3 it gives 2.643856 * 0.04727943, about 0.125,
    // matching 2^-3, and it reaches 0 at -5.643856.
    if (x >= -5.643856f) return (x + 5.643856f) * 0.04727943f;
    return 0.0f;
}

float expFreqWithZeroCurveInverse(float y) {
    if (y > 0.125f) return log2Curve(y);
    // Negative or NaN y clamps to 0 and answers -5.643856. At y = 0.125, 0.125 * 21.150848 -
    // 5.643856 gives about -3, joining the log2 branch.
    if (!(y >= 0.0f)) y = 0.0f;
    return y * 21.150848f - 5.643856f;
}

float dbToGain(float x) {
    return static_cast<float>(std::exp(static_cast<double>(x) * kDbToLog));
}

float gainToDb(float x) {
    // The sign of the gain is dropped. Magnitudes at or below 1e-10, and results under -180, give
    // the floor of -180.
    const float magnitude = std::fabs(x);
    if (magnitude > 1e-10f) {
        const float db = 20.0f * std::log10(magnitude);
        return db > -180.0f ? db : -180.0f;
    }
    return -180.0f;
}

float percentToBipolar(float x) {
    return x * 0.02f - 1.0f;
}

float bipolarToPercent(float x) {
    return (x + 1.0f) * 50.0f;
}

float octavesToSemitones(float x) {
    return x * 12.0f;
}

float semitonesToOctaves(float x) {
    return x * 0.083333336f;
}

float levelKnobToGain(float x) {
    // Maps the knob range -1..1 to u in 0..1. From u = 0.2 the gain follows dB, from -21.6 dB up
    // to 36 dB at u = 1. Below that, the quadratic gives 0.04 * 2.0794094, about 0.0832, at u =
    // 0.2, matching -21.6 dB.
    const float u = (x + 1.0f) * 0.5f;
    if (u >= 0.2f) {
        const double db = (static_cast<double>(u) - 0.2) * 72.0 - 21.6;
        return static_cast<float>(std::exp(db * kDbToLog));
    }
    return u * u * 2.0794094f;
}

float envelopeTimeCurve(float x) {
    return oddSymmetric(kEnvelopeTimePoints, x, false);
}

float envelopeTimeCurveInverse(float y) {
    return oddSymmetric(kEnvelopeTimePoints, y, true);
}

float followerTimeCurve(float x) {
    if (x <= 0.0f) return 0.0f;
    if (x > 1.0f) return 1.0f;
    return interpolate(kFollowerTimePoints, x, false);
}

float followerTimeCurveInverse(float y) {
    if (y <= 0.0f) return 0.0f;
    if (y > 1.0f) return 1.0f;
    return interpolate(kFollowerTimePoints, y, true);
}

float lfoFrequencyCurve(float x) {
    if (x <= 0.0f) return 0.0f;
    // The table ends at x 0.98 with y 1, so this clamp and the inverse's 0.98 keep both ends
    // consistent.
    if (x > 0.98f) return 1.0f;
    return interpolate(kLfoFrequencyPoints, x, false);
}

float lfoFrequencyCurveInverse(float y) {
    if (y <= 0.0f) return 0.0f;
    if (y > 1.0f) return 0.98f;
    return interpolate(kLfoFrequencyPoints, y, true);
}
