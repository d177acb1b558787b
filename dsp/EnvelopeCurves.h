#pragma once

#include <cstddef>

#include "foundation/SegmentInterpolator.h"

// Stage curves of the envelope generator: P(t) = c5·t⁵ + c4·t⁴ + c3·t³ + c2·t² + c1·t with
// P(0) = 0 and P(1) = 1, the coefficients interpolated from a table of keys by a curve value
// in [-1, 1] (negative starts slowly, 0 is a line, positive starts fast).

struct CurveShape {
    // c5, c4, c3, c2, c1; the default is the straight line.
    float c[5] = {0.0f, 0.0f, 0.0f, 0.0f, 1.0f};

    float& operator[](std::size_t i) { return c[i]; }
    const float& operator[](std::size_t i) const { return c[i]; }
    static constexpr std::size_t size() { return 5; }

    float evaluate(float t) const { return ((((c[0] * t + c[1]) * t + c[2]) * t + c[3]) * t + c[4]) * t; }
};

namespace envelope {

inline constexpr float kPhaseEnd = 0.9999999f;

// The six keys at -1, 0, 0.2, 0.5, 0.6 and 1.
SegmentInterpolator<CurveShape> makeCurveKeys();

// The decay curve used while the level rises back up to the sustain level.
float decayUpCurveValue(float decayCurve);

// The phase at which `shape` reaches y, by bisection on [0, 1] starting from t = y, to within
// 0.001 of y. Iterations are bounded so that a y the curve never reaches still returns.
float solvePhase(const CurveShape& shape, float y);

// Writes m samples of start + span × P(phase + k × increment) (phase clamped to 1) into out,
// groups of four sharing one phase base; advances phase (saved clamped to 1) and answers
// whether it reached the end. A segment already at its end writes start + span throughout.
bool renderSegment(const CurveShape& shape, float* out, int m, float& phase, float increment, float start,
                   float span);

} // namespace envelope
