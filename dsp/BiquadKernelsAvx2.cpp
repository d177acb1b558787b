#include "dsp/BiquadKernelsAvx2.h"

#include <immintrin.h>

// Compiled with -mavx2 -mfma. Nothing but the two exported functions may be emitted here with
// outside linkage (the linker could otherwise keep an AVX2 copy of a shared function), so the
// helpers live in the anonymous namespace and use only intrinsics.

namespace {

#define TORVEX_INLINE inline __attribute__((always_inline))

// b0·x + b1·x1 + b2·x2 - a2·y2 - a1·y1, in that order, on both lanes.
TORVEX_INLINE __m128d step(__m128d b0, __m128d b1, __m128d b2, __m128d a1, __m128d a2, __m128d x, __m128d x1,
                           __m128d x2, __m128d y1, __m128d y2) {
    __m128d t = _mm_mul_pd(b0, x);
    t = _mm_fmadd_pd(b1, x1, t);
    t = _mm_fmadd_pd(b2, x2, t);
    t = _mm_fnmadd_pd(a2, y2, t);
    return _mm_fnmadd_pd(a1, y1, t);
}

TORVEX_INLINE __m128d pairOf(const float* a, const float* b, int i) { return _mm_set_pd(b[i], a[i]); }

// Samples i .. i + 3 of both channels as four (A, B) pairs, with two loads and a few shuffles
// instead of eight scalar conversions.
TORVEX_INLINE void loadFour(const float* a, const float* b, int i, __m128d* p) {
    const __m256d a4 = _mm256_cvtps_pd(_mm_loadu_ps(a + i));
    const __m256d b4 = _mm256_cvtps_pd(_mm_loadu_ps(b + i));
    const __m256d even = _mm256_unpacklo_pd(a4, b4); // (a0, b0), (a2, b2)
    const __m256d odd = _mm256_unpackhi_pd(a4, b4);  // (a1, b1), (a3, b3)
    p[0] = _mm256_castpd256_pd128(even);
    p[1] = _mm256_castpd256_pd128(odd);
    p[2] = _mm256_extractf128_pd(even, 1);
    p[3] = _mm256_extractf128_pd(odd, 1);
}

// The inverse of loadFour, rounding each output to float.
TORVEX_INLINE void storeFour(float* a, float* b, int i, const __m128d* p) {
    const __m256d even = _mm256_insertf128_pd(_mm256_castpd128_pd256(p[0]), p[2], 1);
    const __m256d odd = _mm256_insertf128_pd(_mm256_castpd128_pd256(p[1]), p[3], 1);
    _mm_storeu_ps(a + i, _mm256_cvtpd_ps(_mm256_unpacklo_pd(even, odd)));
    _mm_storeu_ps(b + i, _mm256_cvtpd_ps(_mm256_unpackhi_pd(even, odd)));
}

// The output of a section as the next section reads it: rounded to float and back.
TORVEX_INLINE __m128d throughFloat(__m128d y) { return _mm_cvtps_pd(_mm_cvtpd_ps(y)); }

// The same step on four lanes: two channels of two sections at once, each lane with the
// operations and order of the two-lane step, so each lane rounds exactly as it does there.
TORVEX_INLINE __m256d step4(__m256d b0, __m256d b1, __m256d b2, __m256d a1, __m256d a2, __m256d x, __m256d x1,
                            __m256d x2, __m256d y1, __m256d y2) {
    __m256d t = _mm256_mul_pd(b0, x);
    t = _mm256_fmadd_pd(b1, x1, t);
    t = _mm256_fmadd_pd(b2, x2, t);
    t = _mm256_fnmadd_pd(a2, y2, t);
    return _mm256_fnmadd_pd(a1, y1, t);
}

// Four rows of four floats turned into four columns.
TORVEX_INLINE void transpose(__m128& r0, __m128& r1, __m128& r2, __m128& r3) {
    const __m128 t0 = _mm_unpacklo_ps(r0, r1); // r0[0] r1[0] r0[1] r1[1]
    const __m128 t1 = _mm_unpackhi_ps(r0, r1); // r0[2] r1[2] r0[3] r1[3]
    const __m128 t2 = _mm_unpacklo_ps(r2, r3);
    const __m128 t3 = _mm_unpackhi_ps(r2, r3);
    r0 = _mm_movelh_ps(t0, t2);
    r1 = _mm_movehl_ps(t2, t0);
    r2 = _mm_movelh_ps(t1, t3);
    r3 = _mm_movehl_ps(t3, t1);
}

struct Section {
    __m128d b0, b1, b2, a1, a2;
    __m128d x1, x2, y1, y2;

    Section(const double* c, const double* stateA, const double* stateB)
        : b0(_mm_set1_pd(c[0])), b1(_mm_set1_pd(c[1])), b2(_mm_set1_pd(c[2])), a1(_mm_set1_pd(c[3])),
          a2(_mm_set1_pd(c[4])), x1(_mm_set_pd(stateB[0], stateA[0])), x2(_mm_set_pd(stateB[1], stateA[1])),
          y1(_mm_set_pd(stateB[2], stateA[2])), y2(_mm_set_pd(stateB[3], stateA[3])) {}

    TORVEX_INLINE __m128d run(__m128d x) {
        const __m128d y = step(b0, b1, b2, a1, a2, x, x1, x2, y1, y2);
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
        return y;
    }

    // Samples from .. to - 1 of both channels, four at a time where it can; every input of a
    // group is read before its outputs are written (the buffers may be the same).
    TORVEX_INLINE void runRange(const float* inA, const float* inB, float* outA, float* outB, int from, int to) {
        int i = from;
        for (; i + 4 <= to; i += 4) {
            __m128d p[4];
            loadFour(inA, inB, i, p);
            for (int k = 0; k < 4; ++k) p[k] = run(p[k]);
            storeFour(outA, outB, i, p);
        }
        alignas(16) float o[4];
        for (; i < to; ++i) {
            const __m128d y = run(pairOf(inA, inB, i));
            _mm_store_ps(o, _mm_cvtpd_ps(y));
            outA[i] = o[0];
            outB[i] = o[1];
        }
    }

    void save(double* stateA, double* stateB) const {
        alignas(16) double o[2];
        const __m128d values[4] = {x1, x2, y1, y2};
        for (int k = 0; k < 4; ++k) {
            _mm_store_pd(o, values[k]);
            stateA[k] = o[0];
            stateB[k] = o[1];
        }
    }
};

} // namespace

namespace biquad {

void runDirectFormAvx2(const double* c, double* state, const float* in, float* out, int n) {
    // The single channel runs in the low lane of the paired step: the same operations, so the
    // same results as a channel of the paired kernel.
    const __m128d b0 = _mm_set1_pd(c[0]), b1 = _mm_set1_pd(c[1]), b2 = _mm_set1_pd(c[2]);
    const __m128d a1 = _mm_set1_pd(c[3]), a2 = _mm_set1_pd(c[4]);
    __m128d x1 = _mm_set_sd(state[0]), x2 = _mm_set_sd(state[1]);
    __m128d y1 = _mm_set_sd(state[2]), y2 = _mm_set_sd(state[3]);
    for (int i = 0; i < n; ++i) {
        const __m128d x = _mm_set_sd(static_cast<double>(in[i]));
        const __m128d y = step(b0, b1, b2, a1, a2, x, x1, x2, y1, y2);
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
        out[i] = static_cast<float>(_mm_cvtsd_f64(y));
    }
    state[0] = _mm_cvtsd_f64(x1);
    state[1] = _mm_cvtsd_f64(x2);
    state[2] = _mm_cvtsd_f64(y1);
    state[3] = _mm_cvtsd_f64(y2);
}

void runDirectForm2Avx2(const double* c, double* stateA, double* stateB, const float* inA, const float* inB,
                        float* outA, float* outB, int n) {
    const __m128d b0 = _mm_set1_pd(c[0]), b1 = _mm_set1_pd(c[1]), b2 = _mm_set1_pd(c[2]);
    const __m128d a1 = _mm_set1_pd(c[3]), a2 = _mm_set1_pd(c[4]);
    // Lane 0 is channel A, lane 1 channel B.
    __m128d x1 = _mm_set_pd(stateB[0], stateA[0]), x2 = _mm_set_pd(stateB[1], stateA[1]);
    __m128d y1 = _mm_set_pd(stateB[2], stateA[2]), y2 = _mm_set_pd(stateB[3], stateA[3]);
    alignas(16) double o[2];
    int i = 0;
    // Four samples per step: the inputs of the step are loaded before any output is stored
    // (the buffers may be the same).
    for (; i + 4 <= n; i += 4) {
        __m128d p[4];
        loadFour(inA, inB, i, p);
        const __m128d o0 = step(b0, b1, b2, a1, a2, p[0], x1, x2, y1, y2);
        const __m128d o1 = step(b0, b1, b2, a1, a2, p[1], p[0], x1, o0, y1);
        const __m128d o2 = step(b0, b1, b2, a1, a2, p[2], p[1], p[0], o1, o0);
        const __m128d o3 = step(b0, b1, b2, a1, a2, p[3], p[2], p[1], o2, o1);
        x2 = p[2];
        x1 = p[3];
        y2 = o2;
        y1 = o3;
        const __m128d outs[4] = {o0, o1, o2, o3};
        storeFour(outA, outB, i, outs);
    }
    for (; i < n; ++i) {
        const __m128d x = _mm_set_pd(inB[i], inA[i]);
        const __m128d y = step(b0, b1, b2, a1, a2, x, x1, x2, y1, y2);
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
        _mm_store_pd(o, y);
        outA[i] = static_cast<float>(o[0]);
        outB[i] = static_cast<float>(o[1]);
    }
    _mm_store_pd(o, x1);
    stateA[0] = o[0];
    stateB[0] = o[1];
    _mm_store_pd(o, x2);
    stateA[1] = o[0];
    stateB[1] = o[1];
    _mm_store_pd(o, y1);
    stateA[2] = o[0];
    stateB[2] = o[1];
    _mm_store_pd(o, y2);
    stateA[3] = o[0];
    stateB[3] = o[1];
}

} // namespace biquad

namespace biquad {

namespace {

// How many samples the second section runs behind the first in the wavefront kernel. The
// second section's input enters its sum first (five dependent steps), and it comes from the
// first section's output of a group of four through rounding, a transpose, a store and a load:
// about forty cycles, which a lag of eight (32 cycles of the recursion) did not hide and
// sixteen does (measured: 12 and 20 no better).
constexpr int wavefrontLag = 16;

} // namespace

void runDirectForm2WavefrontAvx2(const double* first, const double* second, double* firstA, double* firstB,
                                 double* secondA, double* secondB, const float* inA, const float* inB, float* midA,
                                 float* midB, float* outA, float* outB, int n) {
    Section s0(first, firstA, firstB);
    Section s1(second, secondA, secondB);
    if (n < 2 * wavefrontLag) {
        s0.runRange(inA, inB, midA, midB, 0, n);
        s1.runRange(midA, midB, outA, outB, 0, n);
        s0.save(firstA, firstB);
        s1.save(secondA, secondB);
        return;
    }
    // The first section leads by wavefrontLag samples, writing its float outputs to mid; then
    // both run in one four-lane vector (lanes: first A, first B, second A, second B), the
    // second reading mid wavefrontLag samples back; then the second catches up.
    s0.runRange(inA, inB, midA, midB, 0, wavefrontLag);
    const __m256d b0 = _mm256_set_m128d(s1.b0, s0.b0), b1 = _mm256_set_m128d(s1.b1, s0.b1);
    const __m256d b2 = _mm256_set_m128d(s1.b2, s0.b2), a1 = _mm256_set_m128d(s1.a1, s0.a1);
    const __m256d a2 = _mm256_set_m128d(s1.a2, s0.a2);
    __m256d x1 = _mm256_set_m128d(s1.x1, s0.x1), x2 = _mm256_set_m128d(s1.x2, s0.x2);
    __m256d y1 = _mm256_set_m128d(s1.y1, s0.y1), y2 = _mm256_set_m128d(s1.y2, s0.y2);
    int i = wavefrontLag;
    for (; i + 4 <= n; i += 4) {
        const int j = i - wavefrontLag;
        // All loads of the group before any store: in, mid and out may be the same buffers.
        __m128 r0 = _mm_loadu_ps(inA + i), r1 = _mm_loadu_ps(inB + i);
        __m128 r2 = _mm_loadu_ps(midA + j), r3 = _mm_loadu_ps(midB + j);
        transpose(r0, r1, r2, r3);
        const __m256d p0 = _mm256_cvtps_pd(r0), p1 = _mm256_cvtps_pd(r1);
        const __m256d p2 = _mm256_cvtps_pd(r2), p3 = _mm256_cvtps_pd(r3);
        const __m256d o0 = step4(b0, b1, b2, a1, a2, p0, x1, x2, y1, y2);
        const __m256d o1 = step4(b0, b1, b2, a1, a2, p1, p0, x1, o0, y1);
        const __m256d o2 = step4(b0, b1, b2, a1, a2, p2, p1, p0, o1, o0);
        const __m256d o3 = step4(b0, b1, b2, a1, a2, p3, p2, p1, o2, o1);
        x2 = p2;
        x1 = p3;
        y2 = o2;
        y1 = o3;
        __m128 w0 = _mm256_cvtpd_ps(o0), w1 = _mm256_cvtpd_ps(o1);
        __m128 w2 = _mm256_cvtpd_ps(o2), w3 = _mm256_cvtpd_ps(o3);
        transpose(w0, w1, w2, w3);
        _mm_storeu_ps(midA + i, w0);
        _mm_storeu_ps(midB + i, w1);
        _mm_storeu_ps(outA + j, w2);
        _mm_storeu_ps(outB + j, w3);
    }
    s0.x1 = _mm256_castpd256_pd128(x1);
    s0.x2 = _mm256_castpd256_pd128(x2);
    s0.y1 = _mm256_castpd256_pd128(y1);
    s0.y2 = _mm256_castpd256_pd128(y2);
    s1.x1 = _mm256_extractf128_pd(x1, 1);
    s1.x2 = _mm256_extractf128_pd(x2, 1);
    s1.y1 = _mm256_extractf128_pd(y1, 1);
    s1.y2 = _mm256_extractf128_pd(y2, 1);
    s0.runRange(inA, inB, midA, midB, i, n);
    s1.runRange(midA, midB, outA, outB, i - wavefrontLag, n);
    s0.save(firstA, firstB);
    s1.save(secondA, secondB);
}

void runDirectForm2TwoSectionsAvx2(const double* first, const double* second, double* statesA, double* statesB,
                                   const float* inA, const float* inB, float* outA, float* outB, int n) {
    // The output buffers hold the first section's outputs until the second has read them.
    runDirectForm2WavefrontAvx2(first, second, statesA, statesB, statesA + 4, statesB + 4, inA, inB, outA, outB, outA,
                                outB, n);
}

} // namespace biquad
