#include "dsp/DetectorVectorAvx2.h"

#include <immintrin.h>

// The detector's law eight samples at a time, with fused multiply-adds in the exp/log
// polynomials. Compiled with -mavx2 -mfma: apart from the exported function everything lives in
// the anonymous namespace and uses only intrinsics (a shared inline function emitted here could
// be the copy the linker keeps, and would then run on CPUs without AVX2). The expander's gate
// runs sample by sample in double, as in the SSE2 form.

namespace {

#define TORVEX_INLINE inline __attribute__((always_inline))

constexpr float ExpLimit = 88.37626f;
constexpr float Epsilon = 1.1920929e-7f;           // the DSP library's comparison tolerance
constexpr float DbToLog = 0.1151292546497023f;     // ln(10) / 20
constexpr float DbPerLog = 8.685889638065037f;     // 20 / ln(10)

TORVEX_INLINE __m256 splat(float f) { return _mm256_set1_ps(f); }

TORVEX_INLINE __m256 select8(__m256 mask, __m256 a, __m256 b) { return _mm256_blendv_ps(b, a, mask); }

TORVEX_INLINE __m256 absolute8(__m256 x) { return _mm256_and_ps(x, _mm256_castsi256_ps(_mm256_set1_epi32(0x7fffffff))); }

TORVEX_INLINE __m256 exp8(__m256 x) {
    // max(x, limit) turns a NaN into the limit like std::fmax.
    x = _mm256_min_ps(_mm256_max_ps(x, splat(-ExpLimit)), splat(ExpLimit));
    const __m256 t = _mm256_fmadd_ps(x, splat(1.44269504088896341f), splat(0.5f));
    const __m256 fx = _mm256_floor_ps(t);
    __m256 r = _mm256_fnmadd_ps(fx, splat(0.693359375f), x);
    r = _mm256_fnmadd_ps(fx, splat(-2.12194440e-4f), r);
    const __m256 z = _mm256_mul_ps(r, r);
    __m256 y = splat(1.9875691500e-4f);
    y = _mm256_fmadd_ps(y, r, splat(1.3981999507e-3f));
    y = _mm256_fmadd_ps(y, r, splat(8.3334519073e-3f));
    y = _mm256_fmadd_ps(y, r, splat(4.1665795894e-2f));
    y = _mm256_fmadd_ps(y, r, splat(1.6666665459e-1f));
    y = _mm256_fmadd_ps(y, r, splat(5.0000001201e-1f));
    y = _mm256_add_ps(_mm256_fmadd_ps(y, z, r), splat(1.0f));
    __m256i n = _mm256_cvttps_epi32(fx);
    // n = 128 (2^128 is no float): fold one factor of two into y. n = -127 gives the bit
    // pattern of 0, so such lanes come out 0.
    const __m256i over = _mm256_cmpgt_epi32(n, _mm256_set1_epi32(127));
    y = _mm256_add_ps(y, _mm256_and_ps(_mm256_castsi256_ps(over), y));
    n = _mm256_add_epi32(n, over);
    const __m256 scale = _mm256_castsi256_ps(_mm256_slli_epi32(_mm256_add_epi32(n, _mm256_set1_epi32(127)), 23));
    return _mm256_mul_ps(y, scale);
}

TORVEX_INLINE __m256 log8(__m256 x) {
    const __m256i bits = _mm256_castps_si256(x);
    __m256i e = _mm256_sub_epi32(_mm256_and_si256(_mm256_srli_epi32(bits, 23), _mm256_set1_epi32(0xff)),
                                 _mm256_set1_epi32(126));
    __m256 m = _mm256_castsi256_ps(_mm256_or_si256(
        _mm256_and_si256(bits, _mm256_set1_epi32(static_cast<int>(0x807fffffu))), _mm256_set1_epi32(0x3f000000)));
    const __m256 low = _mm256_cmp_ps(m, splat(0.707106781186547524f), _CMP_LT_OQ);
    e = _mm256_add_epi32(e, _mm256_castps_si256(low)); // low is -1 where set
    m = _mm256_sub_ps(_mm256_add_ps(m, _mm256_and_ps(low, m)), splat(1.0f));
    const __m256 z = _mm256_mul_ps(m, m);
    __m256 y = splat(7.0376836292e-2f);
    y = _mm256_fmadd_ps(y, m, splat(-1.1514610310e-1f));
    y = _mm256_fmadd_ps(y, m, splat(1.1676998740e-1f));
    y = _mm256_fmadd_ps(y, m, splat(-1.2420140846e-1f));
    y = _mm256_fmadd_ps(y, m, splat(1.4249322787e-1f));
    y = _mm256_fmadd_ps(y, m, splat(-1.6668057665e-1f));
    y = _mm256_fmadd_ps(y, m, splat(2.0000714765e-1f));
    y = _mm256_fmadd_ps(y, m, splat(-2.4999993993e-1f));
    y = _mm256_fmadd_ps(y, m, splat(3.3333331174e-1f));
    y = _mm256_mul_ps(_mm256_mul_ps(y, m), z);
    const __m256 fe = _mm256_cvtepi32_ps(e);
    y = _mm256_fmadd_ps(fe, splat(-2.12194440e-4f), y);
    y = _mm256_fmadd_ps(splat(-0.5f), z, y);
    return _mm256_fmadd_ps(fe, splat(0.693359375f), _mm256_add_ps(m, y));
}

// 20·log10 of eight magnitudes: at or below 1e-10 (and NaN) -180, infinity stays infinite.
TORVEX_INLINE __m256 decibels8(__m256 magnitude) {
    const __m256 tiny = splat(1e-10f);
    const __m256 floor = splat(-180.0f);
    const __m256 infinity = splat(__builtin_huge_valf());
    const __m256 valid = _mm256_cmp_ps(magnitude, tiny, _CMP_GT_OQ); // false for NaN
    const __m256 db = _mm256_max_ps(_mm256_mul_ps(splat(DbPerLog), log8(_mm256_max_ps(magnitude, tiny))), floor);
    const __m256 infinite = _mm256_cmp_ps(magnitude, infinity, _CMP_EQ_OQ);
    return select8(infinite, infinity, select8(valid, db, floor));
}

TORVEX_INLINE __m256 level8(GainChangeDomain domain, __m256 x) {
    return domain == GainChangeDomain::Linear ? decibels8(absolute8(x)) : x;
}

// Gain change of the quadratic law, from the level d and the lane's values.
TORVEX_INLINE __m256 quadraticChange(DetectorPurpose purpose, __m256 d, __m256 t, __m256 r, __m256 w) {
    const __m256 zero = _mm256_setzero_ps();
    const __m256 one = splat(1.0f);
    const __m256 h = _mm256_mul_ps(w, splat(0.5f));
    const __m256 kneeOn = _mm256_cmp_ps(w, splat(Epsilon), _CMP_GT_OQ);
    if (purpose == DetectorPurpose::Expander) {
        const __m256 f = _mm256_sub_ps(t, d);
        const __m256 slope = _mm256_sub_ps(r, one);
        const __m256 above = _mm256_mul_ps(_mm256_sub_ps(f, h), slope);
        const __m256 q = _mm256_div_ps(f, w);
        const __m256 knee = _mm256_mul_ps(_mm256_mul_ps(_mm256_mul_ps(q, q), h), slope);
        const __m256 inKnee = _mm256_and_ps(
            kneeOn, _mm256_and_ps(_mm256_cmp_ps(f, zero, _CMP_GE_OQ), _mm256_cmp_ps(f, w, _CMP_LE_OQ)));
        return select8(inKnee, knee, above);
    }
    __m256 f = _mm256_sub_ps(d, t);
    const __m256 inKnee = _mm256_and_ps(kneeOn, _mm256_and_ps(_mm256_cmp_ps(f, _mm256_sub_ps(zero, h), _CMP_GE_OQ),
                                                              _mm256_cmp_ps(f, h, _CMP_LE_OQ)));
    const __m256 shifted = _mm256_add_ps(f, h);
    f = select8(inKnee, _mm256_div_ps(_mm256_mul_ps(shifted, shifted), _mm256_add_ps(w, w)), f);
    if (purpose == DetectorPurpose::UpwardExpander) return _mm256_mul_ps(f, _mm256_sub_ps(r, one));
    // A ratio of 100 is the law's infinite ratio.
    return select8(_mm256_cmp_ps(r, splat(100.0f), _CMP_GE_OQ), f, _mm256_sub_ps(f, _mm256_div_ps(f, r)));
}

// Gain change of the smooth law: 20·log10(1 + |k·x|) on linear amplitudes.
TORVEX_INLINE __m256 smoothChange(GainChangeDomain domain, __m256 x, __m256 t) {
    const __m256 factor = splat(DbToLog);
    const __m256 one = splat(1.0f);
    const __m256 amplitude = domain == GainChangeDomain::Decibels ? exp8(_mm256_mul_ps(x, factor)) : x;
    const __m256 negated = _mm256_xor_ps(t, splat(-0.0f));
    const __m256 k = _mm256_sub_ps(exp8(_mm256_mul_ps(negated, factor)), one);
    const __m256 c = decibels8(_mm256_add_ps(one, absolute8(_mm256_mul_ps(k, amplitude))));
    return _mm256_andnot_ps(_mm256_cmp_ps(t, splat(-Epsilon), _CMP_GE_OQ), c);
}

// Range limit (no range knee) and the output form of the domain.
TORVEX_INLINE __m256 finish(DetectorPurpose purpose, GainChangeDomain domain, __m256 c, __m256 range) {
    // min(range, c) and max(0, c) return c when it is NaN, like the law's std::min/std::max.
    c = _mm256_max_ps(_mm256_setzero_ps(), _mm256_min_ps(range, c));
    if (domain == GainChangeDomain::Decibels) return c;
    const __m256 factor = splat(purpose == DetectorPurpose::UpwardExpander ? DbToLog : -DbToLog);
    const __m256 gain = exp8(_mm256_mul_ps(c, factor));
    return purpose == DetectorPurpose::Compressor ? _mm256_sub_ps(splat(1.0f), gain) : gain;
}

// The inputs of the group of eight samples last computed and its result, as in the SSE2 form:
// a group whose inputs hold the same bits, lane for lane, takes the stored result (each lane
// depends on its own inputs alone; bits, not float equality, since +0 and -0 may differ).
template <int N>
struct LastGroup {
    __m256i inputs[N] = {};
    __m256 result = _mm256_setzero_ps();
    bool filled = false;

    TORVEX_INLINE bool repeats(const __m256 (&now)[N]) const {
        if (!filled) return false;
        __m256i same = _mm256_cmpeq_epi32(_mm256_castps_si256(now[0]), inputs[0]);
        for (int k = 1; k < N; ++k)
            same = _mm256_and_si256(same, _mm256_cmpeq_epi32(_mm256_castps_si256(now[k]), inputs[k]));
        return _mm256_movemask_epi8(same) == -1;
    }

    TORVEX_INLINE void remember(const __m256 (&now)[N], __m256 value) {
        for (int k = 0; k < N; ++k) inputs[k] = _mm256_castps_si256(now[k]);
        result = value;
        filled = true;
    }
};

// The expander's gate of a block without hysteresis, as in the SSE2 form: open exactly where
// the level lies above the threshold except at ties (false, nothing written, for a block with
// hysteresis or a tie).
bool gateWithoutHysteresis(const dynamics::DetectorBlock& b, const float* level, std::int32_t n, bool& gateOpen) {
    const std::int32_t full = n & ~7;
    const __m256 zero = _mm256_setzero_ps();
    __m256 other = zero;
    for (std::int32_t i = 0; i < full; i += 8) {
        const __m256 l = _mm256_loadu_ps(level + i);
        other = _mm256_or_ps(other, _mm256_cmp_ps(_mm256_loadu_ps(b.hysteresis + i), zero, _CMP_NEQ_UQ));
        other = _mm256_or_ps(other, _mm256_cmp_ps(l, _mm256_loadu_ps(b.threshold + i), _CMP_EQ_OQ));
    }
    if (_mm256_movemask_ps(other) != 0) return false;
    for (std::int32_t i = full; i < n; ++i)
        if (!(b.hysteresis[i] == 0.0f) || level[i] == b.threshold[i]) return false;
    const __m256 one = splat(1.0f);
    for (std::int32_t i = 0; i < full; i += 8) {
        const __m256 open = _mm256_cmp_ps(_mm256_loadu_ps(level + i), _mm256_loadu_ps(b.threshold + i), _CMP_GT_OQ);
        _mm256_storeu_ps(b.ratioScratch + i, select8(open, one, _mm256_loadu_ps(b.ratio + i)));
    }
    for (std::int32_t i = full; i < n; ++i) b.ratioScratch[i] = level[i] > b.threshold[i] ? 1.0f : b.ratio[i];
    if (n > 0) gateOpen = level[n - 1] > b.threshold[n - 1];
    return true;
}

} // namespace

namespace dynamics {

void detectorOutputBlockAvx2(const DetectorBlock& b, float* y, std::int32_t n, bool& gateOpen) {
    const DetectorPurpose purpose = b.kneeStyle == DetectorKneeStyle::Smooth ? DetectorPurpose::Compressor : b.purpose;
    if (b.kneeStyle == DetectorKneeStyle::Smooth) {
        LastGroup<3> last;
        for (std::int32_t i = 0; i < n; i += 8) {
            const __m256 in[3] = {_mm256_loadu_ps(b.x + i), _mm256_loadu_ps(b.threshold + i),
                                  _mm256_loadu_ps(b.range + i)};
            if (!last.repeats(in)) last.remember(in, finish(purpose, b.domain, smoothChange(b.domain, in[0], in[1]), in[2]));
            _mm256_storeu_ps(y + i, last.result);
        }
        return;
    }
    if (purpose != DetectorPurpose::Expander) {
        LastGroup<5> last;
        for (std::int32_t i = 0; i < n; i += 8) {
            const __m256 in[5] = {_mm256_loadu_ps(b.x + i), _mm256_loadu_ps(b.threshold + i),
                                  _mm256_loadu_ps(b.ratio + i), _mm256_loadu_ps(b.kneeWidth + i),
                                  _mm256_loadu_ps(b.range + i)};
            if (!last.repeats(in)) {
                const __m256 c = quadraticChange(purpose, level8(b.domain, in[0]), in[1], in[2], in[3]);
                last.remember(in, finish(purpose, b.domain, c, in[4]));
            }
            _mm256_storeu_ps(y + i, last.result);
        }
        return;
    }

    // Expander: levels first (into y unless the input already is one), then the gate in
    // order, writing each sample's ratio (1 while the gate is open), then the law.
    const float* level = b.x;
    if (b.domain == GainChangeDomain::Linear) {
        LastGroup<1> last;
        for (std::int32_t i = 0; i < n; i += 8) {
            const __m256 in[1] = {_mm256_loadu_ps(b.x + i)};
            if (!last.repeats(in)) last.remember(in, level8(b.domain, in[0]));
            _mm256_storeu_ps(y + i, last.result);
        }
        level = y;
    }
    if (!gateWithoutHysteresis(b, level, n, gateOpen)) expanderGatePerSample(b, level, n, gateOpen);
    LastGroup<5> last;
    for (std::int32_t i = 0; i < n; i += 8) {
        const __m256 in[5] = {_mm256_loadu_ps(level + i), _mm256_loadu_ps(b.threshold + i),
                              _mm256_loadu_ps(b.ratioScratch + i), _mm256_loadu_ps(b.kneeWidth + i),
                              _mm256_loadu_ps(b.range + i)};
        if (!last.repeats(in))
            last.remember(in, finish(purpose, b.domain, quadraticChange(purpose, in[0], in[1], in[2], in[3]), in[4]));
        _mm256_storeu_ps(y + i, last.result);
    }
}

} // namespace dynamics
