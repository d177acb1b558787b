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

void runDirectForm2TwoSectionsAvx2(const double* first, const double* second, double* statesA, double* statesB,
                                   const float* inA, const float* inB, float* outA, float* outB, int n) {
    Section s0(first, statesA, statesB);
    Section s1(second, statesA + 4, statesB + 4);
    // Each sample runs through both sections before the next one: the two recursions are
    // independent chains that the processor overlaps. Every input is read before its output
    // is written (the buffers may be the same).
    int i = 0;
    for (; i + 4 <= n; i += 4) {
        __m128d p[4];
        loadFour(inA, inB, i, p);
        for (int k = 0; k < 4; ++k) p[k] = s1.run(throughFloat(s0.run(p[k])));
        storeFour(outA, outB, i, p);
    }
    alignas(16) float o[4];
    for (; i < n; ++i) {
        const __m128d y = s1.run(throughFloat(s0.run(pairOf(inA, inB, i))));
        _mm_store_ps(o, _mm_cvtpd_ps(y));
        outA[i] = o[0];
        outB[i] = o[1];
    }
    s0.save(statesA, statesB);
    s1.save(statesA + 4, statesB + 4);
}

} // namespace biquad
