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
    alignas(16) double o[8];
    int i = 0;
    // Four samples per step: the inputs of the step are loaded before any output is stored
    // (the buffers may be the same).
    for (; i + 4 <= n; i += 4) {
        const __m128d in0 = _mm_set_pd(inB[i], inA[i]);
        const __m128d in1 = _mm_set_pd(inB[i + 1], inA[i + 1]);
        const __m128d in2 = _mm_set_pd(inB[i + 2], inA[i + 2]);
        const __m128d in3 = _mm_set_pd(inB[i + 3], inA[i + 3]);
        const __m128d o0 = step(b0, b1, b2, a1, a2, in0, x1, x2, y1, y2);
        const __m128d o1 = step(b0, b1, b2, a1, a2, in1, in0, x1, o0, y1);
        const __m128d o2 = step(b0, b1, b2, a1, a2, in2, in1, in0, o1, o0);
        const __m128d o3 = step(b0, b1, b2, a1, a2, in3, in2, in1, o2, o1);
        x2 = in2;
        x1 = in3;
        y2 = o2;
        y1 = o3;
        _mm_store_pd(o, o0);
        _mm_store_pd(o + 2, o1);
        _mm_store_pd(o + 4, o2);
        _mm_store_pd(o + 6, o3);
        for (int k = 0; k < 4; ++k) {
            outA[i + k] = static_cast<float>(o[2 * k]);
            outB[i + k] = static_cast<float>(o[2 * k + 1]);
        }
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
