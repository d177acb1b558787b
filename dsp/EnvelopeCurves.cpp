/*
 * Supplies the curve tools the envelope stages use. It builds the key table that maps a curve
 * value to polynomial coefficients and remaps decay curve values for a rising decay. It also
 * solves for the phase at which a curve reaches a level, and renders a segment by stepping a curve
 * at a fixed phase increment between a start level and a span.
 */
#include "dsp/EnvelopeCurves.h"

#include <algorithm>
#include <cmath>

namespace envelope {

SegmentInterpolator<CurveShape> makeCurveKeys() {
    using Key = SegmentInterpolator<CurveShape>::Key;
    return SegmentInterpolator<CurveShape>({
        Key{CurveShape{{0.300000191f, 0.399999619f, 0.300000191f, 0.0f, 0.0f}}, -1.0f},
        Key{CurveShape{{0.0f, 0.0f, 0.0f, 0.0f, 1.0f}}, 0.0f},
        Key{CurveShape{{-3.0f, 10.0f, -12.625f, 6.625f, 0.0f}}, 0.2f},
        Key{CurveShape{{0.0f, 0.0f, 0.0f, -1.0f, 2.0f}}, 0.5f},
        Key{CurveShape{{-0.524999976f, 1.44999993f, -0.824999928f, -1.60000002f, 2.5f}}, 0.6f},
        Key{CurveShape{{0.300000191f, -1.90000057f, 4.90000057f, -6.30000019f, 4.0f}}, 1.0f},
    });
}

// Negative values pass through unchanged. Up to 0.6 the value is divided by three (0.3 gives 0.1),
// and above that the slope is 2 starting from 0.2 (0.8 gives 0.6), so the two pieces meet at 0.6.
float decayUpCurveValue(float d) {
    if (d < 0.0f) return d;
    if (d <= 0.6f) return 0.33333334f * d;
    return (d - 0.6f) * 2.0000002f + 0.2f;
}

float solvePhase(const CurveShape& shape, float y) {
    float lo = 0.0f;
    float hi = 1.0f;
    float t = std::clamp(y, 0.0f, 1.0f);
    // 40 halvings reach the float resolution of [0, 1] long before the bound.
    for (int i = 0; i < 40; ++i) {
        const float p = shape.evaluate(t);
        if (std::fabs(p - y) <= 0.001f) break;
        // Moving lo up when the curve is below y narrows toward y only for a curve that rises on
        // [0, 1].
        if (p < y) {
            lo = t;
        } else {
            hi = t;
        }
        t = 0.5f * (lo + hi);
    }
    return t;
}

bool renderSegment(const CurveShape& shape, float* out, int m, float& phase, float increment, float start,
                   float span) {
    if (phase >= kPhaseEnd) {
        std::fill(out, out + std::max(m, 0), start + span);
        return true;
    }
    float t = phase;
    for (int k = 0; k < m; k += 4) {
        const int group = std::min(4, m - k);
        for (int j = 0; j < group; ++j) {
            out[k + j] = start + span * shape.evaluate(std::min(t + static_cast<float>(j) * increment, 1.0f));
        }
        // The phase advances by whole groups, so each group of four starts from the base the
        // previous group left.
        t += static_cast<float>(group) * increment;
    }
    phase = std::min(t, 1.0f);
    return phase >= kPhaseEnd;
}

} // namespace envelope
