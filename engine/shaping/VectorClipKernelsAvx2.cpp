#include "engine/shaping/VectorClipKernelsAvx2.h"

#include <immintrin.h>

// The AVX2 + FMA forms of the clip kernels: eight floats per register, and every a · b + c of
// the curves' polynomials fused into one rounding. Compiled with -mavx2 -mfma; everything but
// the exported functions lives in the anonymous namespace (see VectorClipCurves.h).

namespace {

#define TORVEX_INLINE inline __attribute__((always_inline))
// Every operation on a pack is a loop over its registers, and it must be unrolled so the
// registers stay in registers: without unrolling (-O2 does not unroll these by itself) each pack
// lives on the stack and the kernels run several times slower.
#define TORVEX_EACH_REGISTER(k) _Pragma("GCC unroll 16") for (int k = 0; k < K; ++k)

using Register = __m256;
constexpr int Lanes = 8;
// Eight registers (64 samples) per pack of the long loops: some temporaries spill, but the
// eight chains hide the latency of the exp/log/atan steps better than four (2048-sample
// ArcTan PB: 6.5 us with eight, 8.1 us with four).
constexpr int Wide = 8;
// The B and exponent-0.8 schemes (no log or exp) spill less and run faster four registers at a
// time: 2048 samples of the Crunchy Amp curve take 2.4 us with four against 2.6 us with eight.
constexpr int ShortWide = 4;
constexpr int FourFifthsWide = 4;
// Eight-lane divisions are not what limits these kernels: atan's two quotients as one (masks
// and sums to pick numerator and denominator) run the Crunchy Amp curve no faster and the ArcTan
// B curve 7 % slower.
constexpr bool OneAtanDivision = false;

template <int K>
struct Pack {
    __m256 v[K];
};
template <int K>
struct IntPack {
    __m256i v[K];
};

#define TORVEX_LANEWISE2(name, expression)                                   \
    template <int K>                                                         \
    TORVEX_INLINE Pack<K> name(Pack<K> a, Pack<K> b) {                       \
        Pack<K> r;                                                           \
        TORVEX_EACH_REGISTER(k) r.v[k] = expression;                     \
        return r;                                                            \
    }
TORVEX_LANEWISE2(add, _mm256_add_ps(a.v[k], b.v[k]))
TORVEX_LANEWISE2(sub, _mm256_sub_ps(a.v[k], b.v[k]))
TORVEX_LANEWISE2(mul, _mm256_mul_ps(a.v[k], b.v[k]))
TORVEX_LANEWISE2(div, _mm256_div_ps(a.v[k], b.v[k]))
TORVEX_LANEWISE2(lanesMin, _mm256_min_ps(a.v[k], b.v[k]))
TORVEX_LANEWISE2(lanesMax, _mm256_max_ps(a.v[k], b.v[k]))
TORVEX_LANEWISE2(bitAnd, _mm256_and_ps(a.v[k], b.v[k]))
TORVEX_LANEWISE2(bitAndNot, _mm256_andnot_ps(a.v[k], b.v[k]))
TORVEX_LANEWISE2(bitOr, _mm256_or_ps(a.v[k], b.v[k]))
TORVEX_LANEWISE2(bitXor, _mm256_xor_ps(a.v[k], b.v[k]))
// Ordered, quiet comparisons: a NaN lane compares false, as with the SSE2 forms.
TORVEX_LANEWISE2(less, _mm256_cmp_ps(a.v[k], b.v[k], _CMP_LT_OQ))
TORVEX_LANEWISE2(greater, _mm256_cmp_ps(a.v[k], b.v[k], _CMP_GT_OQ))
#undef TORVEX_LANEWISE2

#define TORVEX_INTWISE2(name, intrinsic)                                       \
    template <int K>                                                           \
    TORVEX_INLINE IntPack<K> name(IntPack<K> a, IntPack<K> b) {                \
        IntPack<K> r;                                                          \
        TORVEX_EACH_REGISTER(k) r.v[k] = intrinsic(a.v[k], b.v[k]);        \
        return r;                                                              \
    }
TORVEX_INTWISE2(intAdd, _mm256_add_epi32)
TORVEX_INTWISE2(intSub, _mm256_sub_epi32)
TORVEX_INTWISE2(intAnd, _mm256_and_si256)
TORVEX_INTWISE2(intEqual, _mm256_cmpeq_epi32)
#undef TORVEX_INTWISE2

// a · b + c in one rounding.
template <int K>
TORVEX_INLINE Pack<K> madd(Pack<K> a, Pack<K> b, Pack<K> c) {
    Pack<K> r;
    TORVEX_EACH_REGISTER(k) r.v[k] = _mm256_fmadd_ps(a.v[k], b.v[k], c.v[k]);
    return r;
}

// Whether any lane of any register of a mask is set.
template <int K>
TORVEX_INLINE bool anyLane(Pack<K> mask) {
    __m256 any = mask.v[0];
    TORVEX_EACH_REGISTER(k) any = _mm256_or_ps(any, mask.v[k]);
    return _mm256_movemask_ps(any) != 0;
}

// Lanes of `mask` take a, the others b: one blend where SSE2 needs three bit operations. The
// masks come from comparisons (all ones or all zeros), so the blend's sign-bit test is the mask.
template <int K>
TORVEX_INLINE Pack<K> select(Pack<K> mask, Pack<K> a, Pack<K> b) {
    Pack<K> r;
    TORVEX_EACH_REGISTER(k) r.v[k] = _mm256_blendv_ps(b.v[k], a.v[k], mask.v[k]);
    return r;
}

template <int K>
TORVEX_INLINE Pack<K> splat(float f) {
    Pack<K> r;
    TORVEX_EACH_REGISTER(k) r.v[k] = _mm256_set1_ps(f);
    return r;
}
template <int K>
TORVEX_INLINE IntPack<K> intSplat(std::int32_t i) {
    IntPack<K> r;
    TORVEX_EACH_REGISTER(k) r.v[k] = _mm256_set1_epi32(i);
    return r;
}
template <int K>
TORVEX_INLINE Pack<K> zero() {
    Pack<K> r;
    TORVEX_EACH_REGISTER(k) r.v[k] = _mm256_setzero_ps();
    return r;
}
template <int K>
TORVEX_INLINE Pack<K> asFloat(IntPack<K> a) {
    Pack<K> r;
    TORVEX_EACH_REGISTER(k) r.v[k] = _mm256_castsi256_ps(a.v[k]);
    return r;
}
template <int K>
TORVEX_INLINE IntPack<K> asInt(Pack<K> a) {
    IntPack<K> r;
    TORVEX_EACH_REGISTER(k) r.v[k] = _mm256_castps_si256(a.v[k]);
    return r;
}
// Truncation toward zero.
template <int K>
TORVEX_INLINE IntPack<K> truncateToInt(Pack<K> a) {
    IntPack<K> r;
    TORVEX_EACH_REGISTER(k) r.v[k] = _mm256_cvttps_epi32(a.v[k]);
    return r;
}
template <int K>
TORVEX_INLINE Pack<K> toFloat(IntPack<K> a) {
    Pack<K> r;
    TORVEX_EACH_REGISTER(k) r.v[k] = _mm256_cvtepi32_ps(a.v[k]);
    return r;
}
template <int Shift, int K>
TORVEX_INLINE IntPack<K> shiftLeft(IntPack<K> a) {
    IntPack<K> r;
    TORVEX_EACH_REGISTER(k) r.v[k] = _mm256_slli_epi32(a.v[k], Shift);
    return r;
}
template <int Shift, int K>
TORVEX_INLINE IntPack<K> shiftRightLogical(IntPack<K> a) {
    IntPack<K> r;
    TORVEX_EACH_REGISTER(k) r.v[k] = _mm256_srli_epi32(a.v[k], Shift);
    return r;
}
template <int Shift, int K>
TORVEX_INLINE IntPack<K> shiftRightArithmetic(IntPack<K> a) {
    IntPack<K> r;
    TORVEX_EACH_REGISTER(k) r.v[k] = _mm256_srai_epi32(a.v[k], Shift);
    return r;
}

template <int K>
TORVEX_INLINE Pack<K> squareRoot(Pack<K> a) {
    Pack<K> r;
    TORVEX_EACH_REGISTER(k) r.v[k] = _mm256_sqrt_ps(a.v[k]);
    return r;
}
// One rounding instruction where SSE2 needs a truncation, a conversion back and a correction.
template <int K>
TORVEX_INLINE Pack<K> floorLanes(Pack<K> x) {
    Pack<K> r;
    TORVEX_EACH_REGISTER(k) r.v[k] = _mm256_round_ps(x.v[k], _MM_FROUND_TO_NEG_INF | _MM_FROUND_NO_EXC);
    return r;
}

template <int K>
TORVEX_INLINE Pack<K> load(const float* p) {
    Pack<K> r;
    TORVEX_EACH_REGISTER(k) r.v[k] = _mm256_loadu_ps(p + 8 * k);
    return r;
}
template <int K>
TORVEX_INLINE void store(float* p, Pack<K> a) {
    TORVEX_EACH_REGISTER(k) _mm256_storeu_ps(p + 8 * k, a.v[k]);
}

#include "engine/shaping/VectorClipCurves.h"

} // namespace

void vectorClipArcTanAvx2(const float* in, float* out, std::int32_t n) { clipArcTan(in, out, n); }

void vectorClipArcTanBAvx2(const float* in, float* out, std::int32_t n, float negativeScale) { clipArcTanB(in, out, n, negativeScale); }

void vectorClipArcTanPBAvx2(const float* in, float* out, std::int32_t n, float exponent, float negativeScale) { clipArcTanPB(in, out, n, exponent, negativeScale); }

void vectorClipArcTanFourFifthsBAvx2(const float* in, float* out, std::int32_t n, float negativeScale) {
    clipArcTanFourFifthsB(in, out, n, negativeScale);
}

void vectorClipDivAbsAvx2(const float* in, float* out, std::int32_t n) { clipDivAbs(in, out, n); }

void vectorClipDivAbsBAvx2(const float* in, float* out, std::int32_t n, float negativeScale) { clipDivAbsB(in, out, n, negativeScale); }

void vectorClipDivAbsPBAvx2(const float* in, float* out, std::int32_t n, float exponent, float negativeScale) { clipDivAbsPB(in, out, n, exponent, negativeScale); }

void vectorClipDivAbsFourFifthsBAvx2(const float* in, float* out, std::int32_t n, float negativeScale) {
    clipDivAbsFourFifthsB(in, out, n, negativeScale);
}

void vectorClipSineAvx2(const float* in, float* out, std::int32_t n) { clipSine(in, out, n); }

void vectorClipPolynomeOrder2Avx2(const float* in, float* out, std::int32_t n) { clipPolynomeOrder2(in, out, n); }

void vectorClipPolynomeOrder3Avx2(const float* in, float* out, std::int32_t n) { clipPolynomeOrder3(in, out, n); }

void vectorClipPolynomeOrder3PBAvx2(const float* in, float* out, std::int32_t n, float exponent,
                                    float negativeScale) { clipPolynomeOrder3PB(in, out, n, exponent, negativeScale); }

void vectorClipTubeAvx2(const float* in, float* out, std::int32_t n) { clipTube(in, out, n); }

void vectorClipTubePBAvx2(const float* in, float* out, std::int32_t n, float exponent, float negativeScale) { clipTubePB(in, out, n, exponent, negativeScale); }

void vectorClipTriodeAvx2(const float* in, float* out, std::int32_t n) { clipTriode(in, out, n); }

void vectorClipTriodePBAvx2(const float* in, float* out, std::int32_t n, float exponent, float negativeScale) { clipTriodePB(in, out, n, exponent, negativeScale); }

void vectorClipRectifyAvx2(const float* in, float* out, std::int32_t n) { clipRectify(in, out, n); }

void vectorClipTanHyperbolicLLAvx2(const float* in, const float* level, float* out, std::int32_t n) { clipTanHyperbolicLL(in, level, out, n); }

void vectorClipTanHyperbolicLLPBAvx2(const float* in, const float* level, float* out, std::int32_t n,
                                     float exponent, float negativeScale) { clipTanHyperbolicLLPB(in, level, out, n, exponent, negativeScale); }
