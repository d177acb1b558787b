#include "engine/shaping/VectorClipKernels.h"

#include <emmintrin.h>

#include <algorithm>

#include "dsp/CpuFeatures.h"
#include "engine/shaping/VectorClipKernelsAvx2.h"

// The SSE2 forms of the clip kernels (four floats per register), and the choice between them
// and the AVX2 + FMA forms, made per call from the CPU's abilities.

namespace {

#define TORVEX_INLINE inline __attribute__((always_inline))
// Every operation on a pack is a loop over its registers, and it must be unrolled so the
// registers stay in registers: without unrolling (-O2 does not unroll these by itself) each pack
// lives on the stack and the kernels run several times slower.
#define TORVEX_EACH_REGISTER(k) _Pragma("GCC unroll 16") for (int k = 0; k < K; ++k)

using Register = __m128;
constexpr int Lanes = 4;
// Eight registers (32 samples) per pack of the long loops.
constexpr int Wide = 8;
// The B schemes run fastest four registers at a time (2048 samples: ArcTan B 2.13 us against
// 2.27 us with eight, DivAbs B 0.61 us against 0.77 us).
constexpr int ShortWide = 4;
// The exponent-0.8 scheme's chains are long without fused multiply-adds, and eight registers
// hide them best (2048 samples of the Crunchy Amp curve: 4.2 us with eight, 4.8 us with six,
// 5.0 us with four).
constexpr int FourFifthsWide = 8;
// Divisions and square roots share one slow unit, and the exponent-0.8 ArcTan takes two square
// roots per register besides atan's quotient: one division instead of two runs 2048 samples of
// the Crunchy Amp curve in 4.2-4.5 us against 4.9 us.
constexpr bool OneAtanDivision = true;

template <int K>
struct Pack {
    __m128 v[K];
};
template <int K>
struct IntPack {
    __m128i v[K];
};

using V = Pack<1>;

#define TORVEX_LANEWISE2(name, intrinsic)                                    \
    template <int K>                                                         \
    TORVEX_INLINE Pack<K> name(Pack<K> a, Pack<K> b) {                       \
        Pack<K> r;                                                           \
        TORVEX_EACH_REGISTER(k) r.v[k] = intrinsic(a.v[k], b.v[k]);      \
        return r;                                                            \
    }
TORVEX_LANEWISE2(add, _mm_add_ps)
TORVEX_LANEWISE2(sub, _mm_sub_ps)
TORVEX_LANEWISE2(mul, _mm_mul_ps)
TORVEX_LANEWISE2(div, _mm_div_ps)
TORVEX_LANEWISE2(lanesMin, _mm_min_ps)
TORVEX_LANEWISE2(lanesMax, _mm_max_ps)
TORVEX_LANEWISE2(bitAnd, _mm_and_ps)
TORVEX_LANEWISE2(bitAndNot, _mm_andnot_ps)
TORVEX_LANEWISE2(bitOr, _mm_or_ps)
TORVEX_LANEWISE2(bitXor, _mm_xor_ps)
TORVEX_LANEWISE2(less, _mm_cmplt_ps)
TORVEX_LANEWISE2(greater, _mm_cmpgt_ps)
#undef TORVEX_LANEWISE2

#define TORVEX_INTWISE2(name, intrinsic)                                       \
    template <int K>                                                           \
    TORVEX_INLINE IntPack<K> name(IntPack<K> a, IntPack<K> b) {                \
        IntPack<K> r;                                                          \
        TORVEX_EACH_REGISTER(k) r.v[k] = intrinsic(a.v[k], b.v[k]);        \
        return r;                                                              \
    }
TORVEX_INTWISE2(intAdd, _mm_add_epi32)
TORVEX_INTWISE2(intSub, _mm_sub_epi32)
TORVEX_INTWISE2(intAnd, _mm_and_si128)
TORVEX_INTWISE2(intEqual, _mm_cmpeq_epi32)
#undef TORVEX_INTWISE2

template <int K>
TORVEX_INLINE Pack<K> splat(float f) {
    Pack<K> r;
    TORVEX_EACH_REGISTER(k) r.v[k] = _mm_set1_ps(f);
    return r;
}
template <int K>
TORVEX_INLINE IntPack<K> intSplat(std::int32_t i) {
    IntPack<K> r;
    TORVEX_EACH_REGISTER(k) r.v[k] = _mm_set1_epi32(i);
    return r;
}
template <int K>
TORVEX_INLINE Pack<K> zero() {
    Pack<K> r;
    TORVEX_EACH_REGISTER(k) r.v[k] = _mm_setzero_ps();
    return r;
}
template <int K>
TORVEX_INLINE Pack<K> asFloat(IntPack<K> a) {
    Pack<K> r;
    TORVEX_EACH_REGISTER(k) r.v[k] = _mm_castsi128_ps(a.v[k]);
    return r;
}
template <int K>
TORVEX_INLINE IntPack<K> asInt(Pack<K> a) {
    IntPack<K> r;
    TORVEX_EACH_REGISTER(k) r.v[k] = _mm_castps_si128(a.v[k]);
    return r;
}
// Truncation toward zero.
template <int K>
TORVEX_INLINE IntPack<K> truncateToInt(Pack<K> a) {
    IntPack<K> r;
    TORVEX_EACH_REGISTER(k) r.v[k] = _mm_cvttps_epi32(a.v[k]);
    return r;
}
template <int K>
TORVEX_INLINE Pack<K> toFloat(IntPack<K> a) {
    Pack<K> r;
    TORVEX_EACH_REGISTER(k) r.v[k] = _mm_cvtepi32_ps(a.v[k]);
    return r;
}
template <int Shift, int K>
TORVEX_INLINE IntPack<K> shiftLeft(IntPack<K> a) {
    IntPack<K> r;
    TORVEX_EACH_REGISTER(k) r.v[k] = _mm_slli_epi32(a.v[k], Shift);
    return r;
}
template <int Shift, int K>
TORVEX_INLINE IntPack<K> shiftRightLogical(IntPack<K> a) {
    IntPack<K> r;
    TORVEX_EACH_REGISTER(k) r.v[k] = _mm_srli_epi32(a.v[k], Shift);
    return r;
}
template <int Shift, int K>
TORVEX_INLINE IntPack<K> shiftRightArithmetic(IntPack<K> a) {
    IntPack<K> r;
    TORVEX_EACH_REGISTER(k) r.v[k] = _mm_srai_epi32(a.v[k], Shift);
    return r;
}

template <int K>
TORVEX_INLINE Pack<K> squareRoot(Pack<K> a) {
    Pack<K> r;
    TORVEX_EACH_REGISTER(k) r.v[k] = _mm_sqrt_ps(a.v[k]);
    return r;
}
// floor for |x| < 2^31: truncate, then step down where truncation went up (negative lanes).
// SSE2 has no rounding instruction.
template <int K>
TORVEX_INLINE Pack<K> floorLanes(Pack<K> x) {
    const Pack<K> t = toFloat(truncateToInt(x));
    return sub(t, bitAnd(greater(t, x), splat<K>(1.0f)));
}

// Lanes of `mask` take a, the others b. SSE2 has no blend: b ^ (mask & (a ^ b)), which costs
// two operations in a loop where a and b are both constants (a ^ b is then formed once).
template <int K>
TORVEX_INLINE Pack<K> select(Pack<K> mask, Pack<K> a, Pack<K> b) { return bitXor(b, bitAnd(mask, bitXor(a, b))); }

// Whether any lane of any register of a mask is set.
template <int K>
TORVEX_INLINE bool anyLane(Pack<K> mask) {
    __m128 any = mask.v[0];
    TORVEX_EACH_REGISTER(k) any = _mm_or_ps(any, mask.v[k]);
    return _mm_movemask_ps(any) != 0;
}

// a · b + c, rounded twice (SSE2 has no fused form).
template <int K>
TORVEX_INLINE Pack<K> madd(Pack<K> a, Pack<K> b, Pack<K> c) { return add(mul(a, b), c); }

template <int K>
TORVEX_INLINE Pack<K> load(const float* p) {
    Pack<K> r;
    TORVEX_EACH_REGISTER(k) r.v[k] = _mm_loadu_ps(p + 4 * k);
    return r;
}
template <int K>
TORVEX_INLINE void store(float* p, Pack<K> a) {
    TORVEX_EACH_REGISTER(k) _mm_storeu_ps(p + 4 * k, a.v[k]);
}

#include "engine/shaping/VectorClipCurves.h"

} // namespace

void vectorClipArcTanFast(const float* in, float* out, std::int32_t n) {
    if (dsp::useAvx2Fma()) return vectorClipArcTanAvx2(in, out, n);
    clipArcTan(in, out, n);
}

void vectorClipArcTanBFast(const float* in, float* out, std::int32_t n, float negativeScale) {
    if (dsp::useAvx2Fma()) return vectorClipArcTanBAvx2(in, out, n, negativeScale);
    clipArcTanB(in, out, n, negativeScale);
}

void vectorClipArcTanPBFast(const float* in, float* out, std::int32_t n, float exponent, float negativeScale) {
    if (dsp::useAvx2Fma()) return vectorClipArcTanPBAvx2(in, out, n, exponent, negativeScale);
    clipArcTanPB(in, out, n, exponent, negativeScale);
}

void vectorClipArcTanFourFifthsBFast(const float* in, float* out, std::int32_t n, float negativeScale) {
    if (dsp::useAvx2Fma()) return vectorClipArcTanFourFifthsBAvx2(in, out, n, negativeScale);
    clipArcTanFourFifthsB(in, out, n, negativeScale);
}

void vectorClipDivAbsFast(const float* in, float* out, std::int32_t n) {
    if (dsp::useAvx2Fma()) return vectorClipDivAbsAvx2(in, out, n);
    clipDivAbs(in, out, n);
}

void vectorClipDivAbsBFast(const float* in, float* out, std::int32_t n, float negativeScale) {
    if (dsp::useAvx2Fma()) return vectorClipDivAbsBAvx2(in, out, n, negativeScale);
    clipDivAbsB(in, out, n, negativeScale);
}

void vectorClipDivAbsPBFast(const float* in, float* out, std::int32_t n, float exponent, float negativeScale) {
    if (dsp::useAvx2Fma()) return vectorClipDivAbsPBAvx2(in, out, n, exponent, negativeScale);
    clipDivAbsPB(in, out, n, exponent, negativeScale);
}

void vectorClipDivAbsFourFifthsBFast(const float* in, float* out, std::int32_t n, float negativeScale) {
    if (dsp::useAvx2Fma()) return vectorClipDivAbsFourFifthsBAvx2(in, out, n, negativeScale);
    clipDivAbsFourFifthsB(in, out, n, negativeScale);
}

void vectorClipSineFast(const float* in, float* out, std::int32_t n) {
    if (dsp::useAvx2Fma()) return vectorClipSineAvx2(in, out, n);
    clipSine(in, out, n);
}

void vectorClipPolynomeOrder2Fast(const float* in, float* out, std::int32_t n) {
    if (dsp::useAvx2Fma()) return vectorClipPolynomeOrder2Avx2(in, out, n);
    clipPolynomeOrder2(in, out, n);
}

void vectorClipPolynomeOrder3Fast(const float* in, float* out, std::int32_t n) {
    if (dsp::useAvx2Fma()) return vectorClipPolynomeOrder3Avx2(in, out, n);
    clipPolynomeOrder3(in, out, n);
}

void vectorClipPolynomeOrder3PBFast(const float* in, float* out, std::int32_t n, float exponent,
                                    float negativeScale) {
    if (dsp::useAvx2Fma()) return vectorClipPolynomeOrder3PBAvx2(in, out, n, exponent, negativeScale);
    clipPolynomeOrder3PB(in, out, n, exponent, negativeScale);
}

void vectorClipTubeFast(const float* in, float* out, std::int32_t n) {
    if (dsp::useAvx2Fma()) return vectorClipTubeAvx2(in, out, n);
    clipTube(in, out, n);
}

void vectorClipTubePBFast(const float* in, float* out, std::int32_t n, float exponent, float negativeScale) {
    if (dsp::useAvx2Fma()) return vectorClipTubePBAvx2(in, out, n, exponent, negativeScale);
    clipTubePB(in, out, n, exponent, negativeScale);
}

void vectorClipTriodeFast(const float* in, float* out, std::int32_t n) {
    if (dsp::useAvx2Fma()) return vectorClipTriodeAvx2(in, out, n);
    clipTriode(in, out, n);
}

void vectorClipTriodePBFast(const float* in, float* out, std::int32_t n, float exponent, float negativeScale) {
    if (dsp::useAvx2Fma()) return vectorClipTriodePBAvx2(in, out, n, exponent, negativeScale);
    clipTriodePB(in, out, n, exponent, negativeScale);
}

void vectorClipRectifyFast(const float* in, float* out, std::int32_t n) {
    if (dsp::useAvx2Fma()) return vectorClipRectifyAvx2(in, out, n);
    clipRectify(in, out, n);
}

void vectorClipTanHyperbolicLLFast(const float* in, const float* level, float* out, std::int32_t n) {
    if (dsp::useAvx2Fma()) return vectorClipTanHyperbolicLLAvx2(in, level, out, n);
    clipTanHyperbolicLL(in, level, out, n);
}

void vectorClipTanHyperbolicLLPBFast(const float* in, const float* level, float* out, std::int32_t n,
                                     float exponent, float negativeScale) {
    if (dsp::useAvx2Fma()) return vectorClipTanHyperbolicLLPBAvx2(in, level, out, n, exponent, negativeScale);
    clipTanHyperbolicLLPB(in, level, out, n, exponent, negativeScale);
}

void vectorTableLookup(const float* samples, float fractionalOffset, std::int32_t integerOffset, float inverseStep,
                       std::int32_t indexMask, const float* x, const float* scale, const float* gain,
                       const std::int32_t* runLengths, float* out, std::int32_t n) {
    const V fraction = splat<1>(fractionalOffset);
    const V lowest = splat<1>(static_cast<float>(integerOffset));
    const V highest = splat<1>(static_cast<float>(integerOffset + indexMask));
    const __m128i offset = _mm_set1_epi32(integerOffset);
    const __m128i mask = _mm_set1_epi32(indexMask);
    std::int32_t done = 0;
    for (std::int32_t run = 0; done < n; ++run) {
        const std::int32_t length = std::min(runLengths[run], n - done);
        if (length <= 0) break;
        const V factor = splat<1>(scale[run] * inverseStep);
        const V runGain = splat<1>(gain[run]);
        // One register at a time: the gathers, not a dependency chain, set the pace here.
        forEachGroup<1>(x + done, out + done, length, [&](V v) {
            // max before min: a NaN lane takes the lower end.
            const V position = lanesMin(lanesMax(sub(mul(v, factor), fraction), lowest), highest);
            const V j = floorLanes(position);
            const V t = sub(position, j);
            alignas(16) std::int32_t index[4];
            _mm_store_si128(reinterpret_cast<__m128i*>(index),
                            _mm_and_si128(_mm_sub_epi32(_mm_cvttps_epi32(j.v[0]), offset), mask));
            // Each point and its neighbour in one 64-bit load, then split into the two vectors.
            auto pair = [&](int k) { return reinterpret_cast<const __m64*>(samples + index[k]); };
            const __m128 p01 = _mm_loadh_pi(_mm_loadl_pi(_mm_setzero_ps(), pair(0)), pair(1));
            const __m128 p23 = _mm_loadh_pi(_mm_loadl_pi(_mm_setzero_ps(), pair(2)), pair(3));
            const V a{{_mm_shuffle_ps(p01, p23, _MM_SHUFFLE(2, 0, 2, 0))}};
            const V b{{_mm_shuffle_ps(p01, p23, _MM_SHUFFLE(3, 1, 3, 1))}};
            return mul(madd(t, sub(b, a), a), runGain);
        });
        done += length;
    }
}
