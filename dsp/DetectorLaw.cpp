#include "dsp/DetectorLaw.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>

#include <emmintrin.h>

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

// 20·log10 of two magnitudes (lanes 0 and 1 of `v`, positive normal floats), within
// 1e-12 + 1e-14·|result| of the exact value: v = 2^k · c · (1 + r), 0 <= r < 1/128, and ln(1 + r)
// to r^7 (the rest is below 2e-18).
inline __m128d decibelsOfFloats(__m128 v) {
    const __m128i bits = _mm_castps_si128(v);
    const __m128i k = _mm_sub_epi32(_mm_srli_epi32(bits, 23), _mm_set1_epi32(127));
    const __m128i j = _mm_and_si128(_mm_srli_epi32(bits, 16), _mm_set1_epi32(127));
    const __m128d m = _mm_cvtps_pd(_mm_castsi128_ps(
        _mm_or_si128(_mm_and_si128(bits, _mm_set1_epi32(0x7fffff)), _mm_set1_epi32(0x3f800000))));
    const int j0 = _mm_cvtsi128_si32(j);
    const int j1 = _mm_cvtsi128_si32(_mm_srli_si128(j, 4));
    const __m128d start = _mm_add_pd(_mm_set1_pd(1.0), _mm_div_pd(_mm_cvtepi32_pd(j), _mm_set1_pd(128.0)));
    const __m128d inverse = _mm_loadh_pd(_mm_load_sd(&mantissaLogs.inverseOfStart[j0]), &mantissaLogs.inverseOfStart[j1]);
    const __m128d logStart = _mm_loadh_pd(_mm_load_sd(&mantissaLogs.log10OfStart[j0]), &mantissaLogs.log10OfStart[j1]);
    const __m128d r = _mm_mul_pd(_mm_sub_pd(m, start), inverse);
    __m128d p = _mm_set1_pd(1.0 / 7.0);
    p = _mm_add_pd(_mm_set1_pd(-1.0 / 6.0), _mm_mul_pd(r, p));
    p = _mm_add_pd(_mm_set1_pd(0.2), _mm_mul_pd(r, p));
    p = _mm_add_pd(_mm_set1_pd(-0.25), _mm_mul_pd(r, p));
    p = _mm_add_pd(_mm_set1_pd(1.0 / 3.0), _mm_mul_pd(r, p));
    p = _mm_add_pd(_mm_set1_pd(-0.5), _mm_mul_pd(r, p));
    p = _mm_add_pd(_mm_set1_pd(1.0), _mm_mul_pd(r, p));
    const __m128d ln1p = _mm_mul_pd(r, p);
    const __m128d sum = _mm_add_pd(_mm_add_pd(_mm_mul_pd(_mm_cvtepi32_pd(k), _mm_set1_pd(0.30102999566398120)), logStart),
                                   _mm_mul_pd(ln1p, _mm_set1_pd(0.43429448190325182)));
    return _mm_mul_pd(_mm_set1_pd(20.0), sum);
}

// The float each lane of d rounds to when d lies no nearer to a rounding boundary than the
// margin: `safe` marks the lanes where it does.
inline __m128 roundedSafely(__m128d d, __m128& safe) {
    const __m128d magnitude = _mm_and_pd(d, _mm_castsi128_pd(_mm_set1_epi64x(0x7fffffffffffffff)));
    const __m128d margin = _mm_add_pd(_mm_set1_pd(1e-12), _mm_mul_pd(_mm_set1_pd(1e-14), magnitude));
    const __m128 below = _mm_cvtpd_ps(_mm_sub_pd(d, margin));
    safe = _mm_cmpeq_ps(below, _mm_cvtpd_ps(_mm_add_pd(d, margin)));
    return below;
}

// Four levels from the table where it decides safely; every other lane from the library.
void followerLevelsOfFour(const float* x, float* levels) {
    const __m128 absolute = _mm_castsi128_ps(_mm_set1_epi32(0x7fffffff));
    const __m128 v = _mm_and_ps(_mm_loadu_ps(x), absolute);
    // At most -60.0087 dB (and NaN, which the law reads as -180): nothing over -60 dB.
    const __m128 quiet = _mm_cmpnge_ps(v, _mm_set1_ps(0.000999f));
    const __m128 covered = _mm_cmplt_ps(v, _mm_set1_ps(1e18f));
    // Lanes outside the table's range are given 1 (any safe value) and not taken.
    const __m128 w = _mm_or_ps(_mm_and_ps(covered, _mm_andnot_ps(quiet, v)),
                               _mm_andnot_ps(_mm_andnot_ps(quiet, covered), _mm_set1_ps(1.0f)));
    __m128 safeLow, safeHigh;
    const __m128 low = roundedSafely(decibelsOfFloats(w), safeLow);
    const __m128 high = roundedSafely(decibelsOfFloats(_mm_movehl_ps(w, w)), safeHigh);
    const __m128 rounded = _mm_movelh_ps(low, high);
    const __m128 safe = _mm_and_ps(_mm_movelh_ps(safeLow, safeHigh), covered);
    // max(level + 60, 0) as std::max: 0 only where the sum lies below 0.
    const __m128 level = _mm_max_ps(_mm_setzero_ps(), _mm_add_ps(rounded, _mm_set1_ps(60.0f)));
    _mm_storeu_ps(levels, _mm_andnot_ps(quiet, level));
    const int left = _mm_movemask_ps(_mm_andnot_ps(_mm_or_ps(quiet, safe), _mm_castsi128_ps(_mm_set1_epi32(-1))));
    if (left != 0)
        for (int l = 0; l < 4; ++l)
            if (left & (1 << l))
                levels[l] = std::max(static_cast<float>(levelToDb(std::fabs(x[l]))) + 60.0f, 0.0f);
}

} // namespace

void followerLevels(const float* x, float* levels, std::int32_t n) {
    std::int32_t i = 0;
    for (; i + 4 <= n; i += 4) followerLevelsOfFour(x + i, levels + i);
    if (i < n) {
        // The last few through a group of four padded with silence.
        float in[4] = {}, out[4];
        for (std::int32_t j = i; j < n; ++j) in[j - i] = x[j];
        followerLevelsOfFour(in, out);
        for (std::int32_t j = i; j < n; ++j) levels[j] = out[j - i];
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
