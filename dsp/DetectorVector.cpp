#include "dsp/DetectorLaw.h"

#include <emmintrin.h>

#include "dsp/CpuFeatures.h"
#include "dsp/DetectorVectorAvx2.h"
#include "dsp/FastMath.h"

// The detector's law four samples at a time, in single precision with the SSE exp/log. Only the
// expander's gate runs sample by sample, in double like the per-sample law, on the levels the
// first pass computed, so its open/closed decisions follow the law's.

namespace dynamics {

namespace {

inline __m128 select4(__m128 mask, __m128 a, __m128 b) {
    return _mm_or_ps(_mm_and_ps(mask, a), _mm_andnot_ps(mask, b));
}

inline __m128 absolute4(__m128 x) {
    return _mm_and_ps(x, _mm_castsi128_ps(_mm_set1_epi32(0x7fffffff)));
}

// Level in dB of four input samples.
inline __m128 level4(GainChangeDomain domain, __m128 x) {
    return domain == GainChangeDomain::Linear ? fastmath::decibels4(absolute4(x)) : x;
}

// Gain change of four samples of the quadratic law, from the level d and the lane's values.
inline __m128 quadraticChange(DetectorPurpose purpose, __m128 d, __m128 t, __m128 r, __m128 w) {
    const __m128 zero = _mm_setzero_ps();
    const __m128 one = _mm_set1_ps(1.0f);
    const __m128 h = _mm_mul_ps(w, _mm_set1_ps(0.5f));
    const __m128 kneeOn = _mm_cmpgt_ps(w, _mm_set1_ps(kEpsilon));
    if (purpose == DetectorPurpose::Expander) {
        const __m128 f = _mm_sub_ps(t, d);
        const __m128 slope = _mm_sub_ps(r, one);
        const __m128 above = _mm_mul_ps(_mm_sub_ps(f, h), slope);
        const __m128 q = _mm_div_ps(f, w);
        const __m128 knee = _mm_mul_ps(_mm_mul_ps(_mm_mul_ps(q, q), h), slope);
        const __m128 inKnee = _mm_and_ps(kneeOn, _mm_and_ps(_mm_cmpge_ps(f, zero), _mm_cmple_ps(f, w)));
        return select4(inKnee, knee, above);
    }
    __m128 f = _mm_sub_ps(d, t);
    const __m128 inKnee =
        _mm_and_ps(kneeOn, _mm_and_ps(_mm_cmpge_ps(f, _mm_sub_ps(zero, h)), _mm_cmple_ps(f, h)));
    const __m128 shifted = _mm_add_ps(f, h);
    f = select4(inKnee, _mm_div_ps(_mm_mul_ps(shifted, shifted), _mm_add_ps(w, w)), f);
    if (purpose == DetectorPurpose::UpwardExpander) return _mm_mul_ps(f, _mm_sub_ps(r, one));
    // A ratio of 100 is the law's infinite ratio.
    return select4(_mm_cmpge_ps(r, _mm_set1_ps(100.0f)), f, _mm_sub_ps(f, _mm_div_ps(f, r)));
}

// Gain change of four samples of the smooth law: 20·log10(1 + |k·x|) on linear amplitudes.
inline __m128 smoothChange(GainChangeDomain domain, __m128 x, __m128 t) {
    const __m128 factor = _mm_set1_ps(static_cast<float>(kDbToLog));
    const __m128 one = _mm_set1_ps(1.0f);
    const __m128 amplitude = domain == GainChangeDomain::Decibels ? fastmath::exp4(_mm_mul_ps(x, factor)) : x;
    const __m128 negated = _mm_xor_ps(t, _mm_set1_ps(-0.0f));
    const __m128 k = _mm_sub_ps(fastmath::exp4(_mm_mul_ps(negated, factor)), one);
    const __m128 c = fastmath::decibels4(_mm_add_ps(one, absolute4(_mm_mul_ps(k, amplitude))));
    return _mm_andnot_ps(_mm_cmpge_ps(t, _mm_set1_ps(-kEpsilon)), c);
}

// Range limit (no range knee) and the output form of the domain.
inline __m128 finish(DetectorPurpose purpose, GainChangeDomain domain, __m128 c, __m128 range) {
    // min(range, c) and max(0, c) return c when it is NaN, like the law's std::min/std::max.
    c = _mm_max_ps(_mm_setzero_ps(), _mm_min_ps(range, c));
    if (domain == GainChangeDomain::Decibels) return c;
    const __m128 factor = _mm_set1_ps(purpose == DetectorPurpose::UpwardExpander ? static_cast<float>(kDbToLog)
                                                                                 : -static_cast<float>(kDbToLog));
    const __m128 gain = fastmath::exp4(_mm_mul_ps(c, factor));
    return purpose == DetectorPurpose::Compressor ? _mm_sub_ps(_mm_set1_ps(1.0f), gain) : gain;
}

// The inputs of the group of four samples last computed and its result. Each lane's result
// depends on that lane's inputs alone, so a group whose inputs hold the same bits, lane for
// lane, takes the stored result instead of running the exp/log polynomials again: levels
// from a peak hold stay put for hundreds of samples. Compared as bits, not as floats: +0 and
// -0 (or two NaNs) may lead to different results.
template <int N>
struct LastGroup {
    __m128i inputs[N] = {};
    __m128 result = _mm_setzero_ps();
    bool filled = false;

    bool repeats(const __m128 (&now)[N]) const {
        if (!filled) return false;
        __m128i same = _mm_cmpeq_epi32(_mm_castps_si128(now[0]), inputs[0]);
        for (int k = 1; k < N; ++k) same = _mm_and_si128(same, _mm_cmpeq_epi32(_mm_castps_si128(now[k]), inputs[k]));
        return _mm_movemask_epi8(same) == 0xffff;
    }

    void remember(const __m128 (&now)[N], __m128 value) {
        for (int k = 0; k < N; ++k) inputs[k] = _mm_castps_si128(now[k]);
        result = value;
        filled = true;
    }
};

// The expander's gate of a block without hysteresis: then the gate is open exactly where the
// level lies above the threshold, whatever came before, except where the two are equal (there
// it keeps its state). Writes each sample's ratio as the per-sample gate would and answers
// true; answers false, writing nothing, for a block with hysteresis or such a tie.
bool gateWithoutHysteresis(const DetectorBlock& b, const float* level, std::int32_t n, bool& gateOpen) {
    const std::int32_t full = n & ~3;
    const __m128 zero = _mm_setzero_ps();
    __m128 other = zero;
    for (std::int32_t i = 0; i < full; i += 4) {
        const __m128 l = _mm_loadu_ps(level + i);
        other = _mm_or_ps(other, _mm_cmpneq_ps(_mm_loadu_ps(b.hysteresis + i), zero));
        other = _mm_or_ps(other, _mm_cmpeq_ps(l, _mm_loadu_ps(b.threshold + i)));
    }
    if (_mm_movemask_ps(other) != 0) return false;
    for (std::int32_t i = full; i < n; ++i)
        if (!(b.hysteresis[i] == 0.0f) || level[i] == b.threshold[i]) return false;
    const __m128 one = _mm_set1_ps(1.0f);
    for (std::int32_t i = 0; i < full; i += 4) {
        const __m128 open = _mm_cmpgt_ps(_mm_loadu_ps(level + i), _mm_loadu_ps(b.threshold + i));
        _mm_storeu_ps(b.ratioScratch + i, select4(open, one, _mm_loadu_ps(b.ratio + i)));
    }
    for (std::int32_t i = full; i < n; ++i) b.ratioScratch[i] = level[i] > b.threshold[i] ? 1.0f : b.ratio[i];
    if (n > 0) gateOpen = level[n - 1] > b.threshold[n - 1];
    return true;
}

} // namespace

void expanderGatePerSample(const DetectorBlock& b, const float* level, std::int32_t n, bool& gateOpen) {
    bool open = gateOpen;
    for (std::int32_t i = 0; i < n; ++i) {
        const double f = static_cast<double>(b.threshold[i]) - static_cast<double>(level[i]);
        bool unity = false;
        if (open) {
            if (static_cast<double>(b.hysteresis[i]) - f >= 0.0) {
                unity = true;
            } else {
                open = false;
            }
        }
        if (!open && f < 0.0) {
            open = true;
            unity = true;
        }
        b.ratioScratch[i] = unity ? 1.0f : b.ratio[i];
    }
    gateOpen = open;
}

void detectorOutputBlock(const DetectorBlock& b, float* y, std::int32_t n, bool& gateOpen) {
    if (dsp::useAvx2Fma()) return detectorOutputBlockAvx2(b, y, n, gateOpen);
    const DetectorPurpose purpose = b.kneeStyle == DetectorKneeStyle::Smooth ? DetectorPurpose::Compressor : b.purpose;
    if (b.kneeStyle == DetectorKneeStyle::Smooth) {
        LastGroup<3> last;
        for (std::int32_t i = 0; i < n; i += 4) {
            const __m128 in[3] = {_mm_loadu_ps(b.x + i), _mm_loadu_ps(b.threshold + i), _mm_loadu_ps(b.range + i)};
            if (!last.repeats(in)) last.remember(in, finish(purpose, b.domain, smoothChange(b.domain, in[0], in[1]), in[2]));
            _mm_storeu_ps(y + i, last.result);
        }
        return;
    }
    if (purpose != DetectorPurpose::Expander) {
        LastGroup<5> last;
        for (std::int32_t i = 0; i < n; i += 4) {
            const __m128 in[5] = {_mm_loadu_ps(b.x + i), _mm_loadu_ps(b.threshold + i), _mm_loadu_ps(b.ratio + i),
                                  _mm_loadu_ps(b.kneeWidth + i), _mm_loadu_ps(b.range + i)};
            if (!last.repeats(in)) {
                const __m128 c = quadraticChange(purpose, level4(b.domain, in[0]), in[1], in[2], in[3]);
                last.remember(in, finish(purpose, b.domain, c, in[4]));
            }
            _mm_storeu_ps(y + i, last.result);
        }
        return;
    }

    // Expander: levels first (into y unless the input already is one), then the gate in
    // order, writing each sample's ratio (1 while the gate is open), then the law.
    const float* level = b.x;
    if (b.domain == GainChangeDomain::Linear) {
        LastGroup<1> last;
        for (std::int32_t i = 0; i < n; i += 4) {
            const __m128 in[1] = {_mm_loadu_ps(b.x + i)};
            if (!last.repeats(in)) last.remember(in, level4(b.domain, in[0]));
            _mm_storeu_ps(y + i, last.result);
        }
        level = y;
    }
    if (!gateWithoutHysteresis(b, level, n, gateOpen)) expanderGatePerSample(b, level, n, gateOpen);
    LastGroup<5> last;
    for (std::int32_t i = 0; i < n; i += 4) {
        const __m128 in[5] = {_mm_loadu_ps(level + i), _mm_loadu_ps(b.threshold + i), _mm_loadu_ps(b.ratioScratch + i),
                              _mm_loadu_ps(b.kneeWidth + i), _mm_loadu_ps(b.range + i)};
        if (!last.repeats(in))
            last.remember(in, finish(purpose, b.domain, quadraticChange(purpose, in[0], in[1], in[2], in[3]), in[4]));
        _mm_storeu_ps(y + i, last.result);
    }
}

} // namespace dynamics
