#include "dsp/DetectorLaw.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>

namespace dynamics {

namespace {

// log10(c) and 1/c for c = 1 + j/128, j = 0..127: the mantissa's top seven bits. Built while
// the library loads, never on the audio thread.
struct MantissaLogs {
    double log10OfStart[128];
    double inverseOfStart[128];
    MantissaLogs() {
        for (int j = 0; j < 128; ++j) {
            const double c = 1.0 + j / 128.0;
            log10OfStart[j] = std::log10(c);
            inverseOfStart[j] = 1.0 / c;
        }
    }
};

const MantissaLogs mantissaLogs;

// 20·log10(v) for a positive normal float v, within 1e-12 + 1e-14·|result| of the exact value:
// v = 2^k · c · (1 + r), 0 <= r < 1/128, and ln(1 + r) to r^7 (the rest is below 2e-18).
inline double decibelsOfFloat(float v) {
    const std::uint32_t bits = std::bit_cast<std::uint32_t>(v);
    const int k = static_cast<int>(bits >> 23) - 127;
    const std::uint32_t j = (bits >> 16) & 127u;
    const double m = static_cast<double>(std::bit_cast<float>((bits & 0x7fffffu) | 0x3f800000u));
    // m - c is exact: both lie in [1, 2) and c has only seven bits after the point.
    const double r = (m - (1.0 + static_cast<double>(j) / 128.0)) * mantissaLogs.inverseOfStart[j];
    const double ln1p =
        r * (1.0 + r * (-0.5 + r * (1.0 / 3.0 + r * (-0.25 + r * (0.2 + r * (-1.0 / 6.0 + r * (1.0 / 7.0)))))));
    return 20.0 * (static_cast<double>(k) * 0.30102999566398120 + mantissaLogs.log10OfStart[j] +
                   ln1p * 0.43429448190325182);
}

} // namespace

void followerLevels(const float* x, float* levels, std::int32_t n) {
    for (std::int32_t i = 0; i < n; ++i) {
        const float v = std::fabs(x[i]);
        if (!(v >= 0.000999f)) {
            // At most -60.0087 dB (and NaN, which the law reads as -180): nothing over -60 dB.
            levels[i] = 0.0f;
            continue;
        }
        if (v < 1e18f) {
            const double d = decibelsOfFloat(v);
            const double margin = 1e-12 + 1e-14 * std::fabs(d);
            const float below = static_cast<float>(d - margin);
            if (below == static_cast<float>(d + margin)) {
                levels[i] = std::max(below + 60.0f, 0.0f);
                continue;
            }
        }
        levels[i] = std::max(static_cast<float>(levelToDb(v)) + 60.0f, 0.0f);
    }
}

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
