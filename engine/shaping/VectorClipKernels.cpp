#include "engine/shaping/VectorClipKernels.h"

#include <emmintrin.h>

#include <algorithm>

namespace {

using V = __m128;

inline V splat(float f) { return _mm_set1_ps(f); }
inline V signMask() { return _mm_castsi128_ps(_mm_set1_epi32(static_cast<int>(0x80000000u))); }
inline V absolute(V x) { return _mm_andnot_ps(signMask(), x); }
inline V signOf(V x) { return _mm_and_ps(signMask(), x); }
// Lanes of `mask` take a, the others b.
inline V select(V mask, V a, V b) { return _mm_or_ps(_mm_and_ps(mask, a), _mm_andnot_ps(mask, b)); }
inline V clamp(V x, float lo, float hi) { return _mm_min_ps(_mm_max_ps(x, splat(lo)), splat(hi)); }
inline V add(V a, V b) { return _mm_add_ps(a, b); }
inline V sub(V a, V b) { return _mm_sub_ps(a, b); }
inline V mul(V a, V b) { return _mm_mul_ps(a, b); }
// a · b + c
inline V madd(V a, V b, V c) { return _mm_add_ps(_mm_mul_ps(a, b), c); }

// floor for |x| < 2^31: truncate, then step down where truncation went up (negative lanes).
inline V floorLanes(V x) {
    const V t = _mm_cvtepi32_ps(_mm_cvttps_epi32(x));
    return _mm_sub_ps(t, _mm_and_ps(_mm_cmpgt_ps(t, x), splat(1.0f)));
}

// 2^k for integer lanes in -254..254, as two factors that are both normal floats.
inline V powerOfTwo(__m128i k) {
    const __m128i half = _mm_srai_epi32(k, 1);
    const __m128i rest = _mm_sub_epi32(k, half);
    const __m128i bias = _mm_set1_epi32(127);
    const V a = _mm_castsi128_ps(_mm_slli_epi32(_mm_add_epi32(half, bias), 23));
    const V b = _mm_castsi128_ps(_mm_slli_epi32(_mm_add_epi32(rest, bias), 23));
    return _mm_mul_ps(a, b);
}

V expLanes(V v) {
    v = clamp(v, -88.37626f, 88.37626f);
    const V k = floorLanes(madd(v, splat(1.442695f), splat(0.5f)));
    V r = sub(v, mul(k, splat(0.6933594f)));
    r = madd(k, splat(2.1219444e-4f), r);
    V p = splat(1.9875691e-4f);
    p = madd(p, r, splat(1.3981999e-3f));
    p = madd(p, r, splat(8.333452e-3f));
    p = madd(p, r, splat(4.1665796e-2f));
    p = madd(p, r, splat(0.16666666f));
    p = madd(p, r, splat(0.5f));
    p = add(add(mul(mul(p, r), r), r), splat(1.0f));
    return mul(p, powerOfTwo(_mm_cvttps_epi32(k)));
}

// Natural log of positive, normal lanes.
V logLanes(V x) {
    const __m128i bits = _mm_castps_si128(x);
    __m128i k = _mm_sub_epi32(_mm_srli_epi32(bits, 23), _mm_set1_epi32(126));
    const V m = _mm_or_ps(_mm_and_ps(x, _mm_castsi128_ps(_mm_set1_epi32(0x007fffff))), splat(0.5f));
    const V small = _mm_cmplt_ps(m, splat(0.70710677f));
    k = _mm_add_epi32(k, _mm_castps_si128(small)); // -1 where the mantissa was small
    const V z = sub(add(m, _mm_and_ps(small, m)), splat(1.0f));
    const V q = mul(z, z);
    V p = splat(7.0376836e-2f);
    p = madd(p, z, splat(-0.1151461f));
    p = madd(p, z, splat(0.11676998f));
    p = madd(p, z, splat(-0.12420141f));
    p = madd(p, z, splat(0.14249323f));
    p = madd(p, z, splat(-0.16668057f));
    p = madd(p, z, splat(0.20000714f));
    p = madd(p, z, splat(-0.24999994f));
    p = madd(p, z, splat(0.3333333f));
    p = mul(p, z);
    const V kf = _mm_cvtepi32_ps(k);
    V y = mul(p, q);
    y = sub(y, mul(kf, splat(2.1219444e-4f)));
    y = sub(y, mul(q, splat(0.5f)));
    y = add(y, z);
    return madd(kf, splat(0.6933594f), y);
}

// a^p for a >= 0; 0 stays 0 (and so does anything not above 0).
inline V powLanes(V a, V p) {
    const V positive = _mm_cmpgt_ps(a, _mm_setzero_ps());
    const V safe = _mm_max_ps(a, splat(1.17549435e-38f));
    return _mm_and_ps(positive, expLanes(mul(p, logLanes(safe))));
}

V atanLanes(V v) {
    const V sign = signOf(v);
    const V a = absolute(v);
    const V big = _mm_cmpgt_ps(a, splat(2.4142137f));
    const V middle = _mm_andnot_ps(big, _mm_cmpgt_ps(a, splat(0.41421357f)));
    const V one = splat(1.0f);
    // Keep the unused quotients finite: every lane divides by something non-zero.
    const V zBig = _mm_div_ps(splat(-1.0f), _mm_max_ps(a, one));
    const V zMiddle = _mm_div_ps(sub(a, one), add(a, one));
    const V z = select(big, zBig, select(middle, zMiddle, a));
    const V offset = _mm_or_ps(_mm_and_ps(big, splat(0.7853982f + 0.7853982f)), _mm_and_ps(middle, splat(0.7853982f)));
    const V q = mul(z, z);
    V p = splat(8.0537446e-2f);
    p = madd(p, q, splat(-0.13877685f));
    p = madd(p, q, splat(0.19977711f));
    p = madd(p, q, splat(-0.3333295f));
    p = madd(mul(p, q), z, z);
    return _mm_xor_ps(add(p, offset), sign);
}

// sin for |v| up to a little over pi/2 (reduction by pi/4 in three parts).
V sinLanes(V v) {
    V sign = signOf(v);
    const V a = absolute(v);
    __m128i j = _mm_cvttps_epi32(mul(a, splat(1.2732395f)));
    j = _mm_and_si128(_mm_add_epi32(j, _mm_set1_epi32(1)), _mm_set1_epi32(~1));
    const V jf = _mm_cvtepi32_ps(j);
    V z = sub(a, mul(jf, splat(0.78515625f)));
    z = sub(z, mul(jf, splat(2.4187565e-4f)));
    z = sub(z, mul(jf, splat(3.774895e-8f)));
    const V q = mul(z, z);
    V c = splat(2.4433157e-5f);
    c = madd(c, q, splat(-1.3887316e-3f));
    c = madd(c, q, splat(4.1666646e-2f));
    c = add(sub(mul(mul(c, q), q), mul(q, splat(0.5f))), splat(1.0f));
    V s = splat(-1.9515296e-4f);
    s = madd(s, q, splat(8.332161e-3f));
    s = madd(s, q, splat(-0.16666655f));
    s = madd(mul(s, q), z, z);
    const V useCosine = _mm_castsi128_ps(
        _mm_cmpeq_epi32(_mm_and_si128(j, _mm_set1_epi32(2)), _mm_set1_epi32(2)));
    const V flip = _mm_castsi128_ps(_mm_slli_epi32(_mm_and_si128(j, _mm_set1_epi32(4)), 29));
    sign = _mm_xor_ps(sign, flip);
    return _mm_xor_ps(select(useCosine, c, s), sign);
}

// The curves on a signed input.
inline V arcTanCurve(V x) { return mul(splat(0.63661975f), atanLanes(mul(x, splat(1.5707964f)))); }
inline V divAbsCurve(V x) { return _mm_div_ps(x, add(absolute(x), splat(1.0f))); }
inline V sineCurve(V x) { return sinLanes(mul(clamp(x, -1.0f, 1.0f), splat(1.5707964f))); }
inline V polynomeOrder2Curve(V x) {
    const V c = _mm_min_ps(absolute(x), splat(1.0f));
    return _mm_xor_ps(sub(add(c, c), mul(c, c)), signOf(x));
}
inline V polynomeOrder3Curve(V x) {
    const V c = clamp(x, -1.0f, 1.0f);
    return mul(c, sub(splat(1.5f), mul(splat(0.5f), mul(c, c))));
}
V tubeCurve(V x) {
    const V d = add(x, splat(0.032847f));
    const V u = add(d, splat(1.0f));
    const V u2 = mul(u, u);
    const V u4 = mul(u2, u2);
    const V u12 = mul(mul(u4, u4), u4);
    const V knee = sub(mul(sub(add(u12, mul(d, splat(1.0f / 3.0f))), splat(1.0f)), splat(0.75f)), splat(0.01f));
    const V rise = sub(mul(splat(3.9375f), x), mul(splat(6.153f), mul(x, x)));
    const V y = select(_mm_cmplt_ps(x, splat(0.320018f)), rise, splat(0.62993276f));
    const V lower = select(_mm_cmplt_ps(x, splat(-0.08905f)), knee, y);
    return select(_mm_cmplt_ps(x, splat(-1.754818f)), splat(-1.175451f), lower);
}
inline V triodeCurve(V x) {
    const V c = clamp(x, -12.5f, 7.902206f);
    const V u = mul(mul(add(c, splat(25.0f)), c), splat(0.03846154f));
    const V t = mul(u, splat(0.1f));
    return mul(sub(splat(1.5f), mul(splat(0.5f), mul(t, t))), u);
}
inline V rectifyCurve(V x) {
    const V c = _mm_min_ps(absolute(x), splat(1.0f));
    return sub(add(c, c), mul(c, c));
}

// Runs f over whole groups of four, then over the remainder through a scratch group.
template <class F>
inline void forEachGroup(const float* in, float* out, std::int32_t n, F f) {
    std::int32_t i = 0;
    for (; i + 4 <= n; i += 4) _mm_storeu_ps(out + i, f(_mm_loadu_ps(in + i)));
    if (i < n) {
        alignas(16) float scratch[4] = {0.0f, 0.0f, 0.0f, 0.0f};
        std::copy(in + i, in + n, scratch);
        _mm_store_ps(scratch, f(_mm_load_ps(scratch)));
        std::copy(scratch, scratch + (n - i), out + i);
    }
}

template <class F>
inline void forEachGroup(const float* in, const float* level, float* out, std::int32_t n, F f) {
    std::int32_t i = 0;
    for (; i + 4 <= n; i += 4) _mm_storeu_ps(out + i, f(_mm_loadu_ps(in + i), _mm_loadu_ps(level + i)));
    if (i < n) {
        alignas(16) float scratch[4] = {0.0f, 0.0f, 0.0f, 0.0f};
        alignas(16) float levels[4] = {0.0f, 0.0f, 0.0f, 0.0f};
        std::copy(in + i, in + n, scratch);
        std::copy(level + i, level + n, levels);
        _mm_store_ps(scratch, f(_mm_load_ps(scratch), _mm_load_ps(levels)));
        std::copy(scratch, scratch + (n - i), out + i);
    }
}

// Negative lanes are multiplied by b before the curve and by 1/b after it.
template <class Curve>
inline void bScheme(const float* in, float* out, std::int32_t n, float b, Curve curve) {
    const V scale = splat(b);
    const V undo = splat(1.0f / b - 1.0f);
    const V one = splat(1.0f);
    forEachGroup(in, out, n, [&](V x) {
        const V negative = _mm_cmplt_ps(x, _mm_setzero_ps());
        const V y = curve(mul(x, select(negative, scale, one)));
        return add(y, _mm_and_ps(negative, mul(y, undo)));
    });
}

// The curve's magnitude on |x · e|^p, raised to 1/p, signed, and divided by b on the negative
// side. With `signedCurve` the curve sees the signed value (asymmetric curves).
template <bool signedCurve, class Curve>
inline void pbScheme(const float* in, float* out, std::int32_t n, float p, float b, Curve curve) {
    const V scale = splat(b);
    const V inverseScale = splat(1.0f / b);
    const V one = splat(1.0f);
    const V power = splat(p);
    const V inversePower = splat(1.0f / p);
    forEachGroup(in, out, n, [&](V x) {
        const V negative = _mm_cmplt_ps(x, _mm_setzero_ps());
        const V scaled = mul(x, select(negative, scale, one));
        const V sign = signOf(scaled);
        const V a = powLanes(absolute(scaled), power);
        const V c = signedCurve ? absolute(curve(_mm_or_ps(a, sign))) : curve(a);
        const V y = _mm_xor_ps(powLanes(c, inversePower), sign);
        return mul(y, select(negative, inverseScale, one));
    });
}

// tanh of the magnitude's excess over the level d, in the headroom 1 - d, plus the part below d.
inline V levelLinkedCore(V a, V d) {
    const V g = _mm_min_ps(a, d);
    const V headroom = sub(splat(1.0f), d);
    const V open = _mm_cmpgt_ps(headroom, _mm_setzero_ps());
    const V f = _mm_and_ps(open, _mm_div_ps(sub(a, g), select(open, headroom, splat(1.0f))));
    const V e = expLanes(_mm_min_ps(add(f, f), splat(44.0f)));
    const V t = _mm_div_ps(sub(e, splat(1.0f)), add(e, splat(1.0f)));
    return madd(t, headroom, g);
}

} // namespace

void vectorClipArcTanFast(const float* in, float* out, std::int32_t n) { forEachGroup(in, out, n, arcTanCurve); }

void vectorClipArcTanBFast(const float* in, float* out, std::int32_t n, float negativeScale) {
    bScheme(in, out, n, negativeScale, arcTanCurve);
}

void vectorClipArcTanPBFast(const float* in, float* out, std::int32_t n, float exponent, float negativeScale) {
    pbScheme<false>(in, out, n, exponent, negativeScale, arcTanCurve);
}

void vectorClipDivAbsFast(const float* in, float* out, std::int32_t n) { forEachGroup(in, out, n, divAbsCurve); }

void vectorClipDivAbsBFast(const float* in, float* out, std::int32_t n, float negativeScale) {
    bScheme(in, out, n, negativeScale, divAbsCurve);
}

void vectorClipDivAbsPBFast(const float* in, float* out, std::int32_t n, float exponent, float negativeScale) {
    pbScheme<false>(in, out, n, exponent, negativeScale, divAbsCurve);
}

void vectorClipSineFast(const float* in, float* out, std::int32_t n) { forEachGroup(in, out, n, sineCurve); }

void vectorClipPolynomeOrder2Fast(const float* in, float* out, std::int32_t n) {
    forEachGroup(in, out, n, polynomeOrder2Curve);
}

void vectorClipPolynomeOrder3Fast(const float* in, float* out, std::int32_t n) {
    forEachGroup(in, out, n, polynomeOrder3Curve);
}

void vectorClipPolynomeOrder3PBFast(const float* in, float* out, std::int32_t n, float exponent,
                                    float negativeScale) {
    pbScheme<false>(in, out, n, exponent, negativeScale, polynomeOrder3Curve);
}

void vectorClipTubeFast(const float* in, float* out, std::int32_t n) { forEachGroup(in, out, n, tubeCurve); }

void vectorClipTubePBFast(const float* in, float* out, std::int32_t n, float exponent, float negativeScale) {
    pbScheme<true>(in, out, n, exponent, negativeScale, tubeCurve);
}

void vectorClipTriodeFast(const float* in, float* out, std::int32_t n) { forEachGroup(in, out, n, triodeCurve); }

void vectorClipTriodePBFast(const float* in, float* out, std::int32_t n, float exponent, float negativeScale) {
    pbScheme<true>(in, out, n, exponent, negativeScale, triodeCurve);
}

void vectorClipRectifyFast(const float* in, float* out, std::int32_t n) { forEachGroup(in, out, n, rectifyCurve); }

void vectorClipTanHyperbolicLLFast(const float* in, const float* level, float* out, std::int32_t n) {
    forEachGroup(in, level, out, n, [](V x, V d) { return _mm_xor_ps(levelLinkedCore(absolute(x), d), signOf(x)); });
}

void vectorClipTanHyperbolicLLPBFast(const float* in, const float* level, float* out, std::int32_t n,
                                     float exponent, float negativeScale) {
    const V scale = splat(negativeScale);
    const V inverseScale = splat(1.0f / negativeScale);
    const V one = splat(1.0f);
    const V power = splat(exponent);
    const V inversePower = splat(1.0f / exponent);
    forEachGroup(in, level, out, n, [&](V x, V d) {
        const V negative = _mm_cmplt_ps(x, _mm_setzero_ps());
        const V scaled = mul(x, select(negative, scale, one));
        const V sign = signOf(scaled);
        const V a = powLanes(absolute(scaled), power);
        const V y = _mm_xor_ps(powLanes(levelLinkedCore(a, d), inversePower), sign);
        return mul(y, select(negative, inverseScale, one));
    });
}

void vectorTableLookup(const float* samples, float fractionalOffset, std::int32_t integerOffset, float inverseStep,
                       std::int32_t indexMask, const float* x, const float* scale, const float* gain,
                       const std::int32_t* runLengths, float* out, std::int32_t n) {
    const V fraction = splat(fractionalOffset);
    const V lowest = splat(static_cast<float>(integerOffset));
    const V highest = splat(static_cast<float>(integerOffset + indexMask));
    const __m128i offset = _mm_set1_epi32(integerOffset);
    const __m128i mask = _mm_set1_epi32(indexMask);
    std::int32_t done = 0;
    for (std::int32_t run = 0; done < n; ++run) {
        const std::int32_t length = std::min(runLengths[run], n - done);
        if (length <= 0) break;
        const V factor = splat(scale[run] * inverseStep);
        const V runGain = splat(gain[run]);
        forEachGroup(x + done, out + done, length, [&](V v) {
            // max before min: a NaN lane takes the lower end.
            const V position = _mm_min_ps(_mm_max_ps(sub(mul(v, factor), fraction), lowest), highest);
            const V j = floorLanes(position);
            const V t = sub(position, j);
            alignas(16) std::int32_t index[4];
            _mm_store_si128(reinterpret_cast<__m128i*>(index),
                            _mm_and_si128(_mm_sub_epi32(_mm_cvttps_epi32(j), offset), mask));
            const V a = _mm_setr_ps(samples[index[0]], samples[index[1]], samples[index[2]], samples[index[3]]);
            const V b = _mm_setr_ps(samples[index[0] + 1], samples[index[1] + 1], samples[index[2] + 1],
                                    samples[index[3] + 1]);
            return mul(madd(t, sub(b, a), a), runGain);
        });
        done += length;
    }
}
