#include "dsp/DetectorLaw.h"

#include <algorithm>
#include <cmath>

namespace dynamics {

float detectorOutput(const DetectorSettings& s, float x, bool& gateOpen) {
    const DetectorPurpose purpose = effectivePurpose(s);
    double d = s.constantInput ? 1.0 : static_cast<double>(x);
    double c = 0.0;

    if (s.kneeStyle == DetectorKneeStyle::Quadratic) {
        if (s.domain == GainChangeDomain::Linear) d = levelToDb(std::fabs(d));
        const double sign = purpose == DetectorPurpose::Expander ? -1.0 : 1.0;
        double f = (d - s.threshold) * sign; // distance into the acting side of the threshold
        const double w = s.kneeWidth;
        const double h = w * 0.5;
        double r = s.ratio;
        if (purpose == DetectorPurpose::Expander) {
            if (gateOpen) {
                if (s.hysteresis - f >= 0.0) {
                    r = 1.0;
                } else {
                    gateOpen = false;
                }
            }
            if (!gateOpen && f < 0.0) {
                gateOpen = true;
                r = 1.0;
            }
            c = (f - h) * (r - 1.0);
            // The expander's knee lies wholly on the acting side: from the threshold to w below.
            if (w > kEpsilon && f >= 0.0 && f <= w) c = (f / w) * (f / w) * h * (r - 1.0);
        } else {
            if (w > kEpsilon && f >= -h && f <= h) f = (f + h) * (f + h) / (2.0 * w);
            if (purpose == DetectorPurpose::Compressor) {
                c = r >= 100.0 ? f : f - f / r;
            } else {
                c = f * (r - 1.0);
            }
        }
    } else {
        if (s.domain == GainChangeDomain::Decibels) d = dbToGain(d);
        const double t = s.threshold;
        if (t >= -static_cast<double>(kEpsilon)) {
            c = 0.0;
        } else {
            const double k = dbToGain(-t) - 1.0;
            c = levelToDb(1.0 + std::fabs(k * d));
        }
    }

    const double range = s.range;
    const double v = s.rangeKneeWidth;
    if (v > kEpsilon) {
        double g = range - c;
        if (g >= -v * 0.5 && g <= v * 0.5) g = (g + v * 0.5) * (g + v * 0.5) / (2.0 * v);
        c = range - g;
    }
    c = std::max(std::min(c, range), 0.0);

    if (s.domain == GainChangeDomain::Decibels) return static_cast<float>(c);
    const double gain = dbToGain(purpose == DetectorPurpose::UpwardExpander ? c : -c);
    return static_cast<float>(purpose == DetectorPurpose::Compressor ? 1.0 - gain : gain);
}

float detectorSteadyState(const DetectorSettings& s) {
    if (s.kneeStyle == DetectorKneeStyle::Smooth) return 0.0f;
    if (s.purpose == DetectorPurpose::Expander) {
        double reduction = std::min((static_cast<double>(s.ratio) - 1.0) *
                                        (static_cast<double>(s.threshold) + 180.0 - s.kneeWidth * 0.5),
                                    static_cast<double>(s.range));
        // A threshold within half a knee of the floor would make this negative, which the law
        // itself never outputs (it clamps every change at 0); a silent input gets no boost.
        reduction = std::max(reduction, 0.0);
        if (s.domain == GainChangeDomain::Decibels) return static_cast<float>(reduction);
        return static_cast<float>(dbToGain(-reduction));
    }
    if (s.purpose == DetectorPurpose::UpwardExpander && s.domain == GainChangeDomain::Linear) return 1.0f;
    return 0.0f;
}

} // namespace dynamics
