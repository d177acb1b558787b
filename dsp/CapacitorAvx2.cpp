#include "dsp/CapacitorAvx2.h"

#include <immintrin.h>

// Compiled with -mavx2 -mfma: only intrinsics and a plain loop, nothing shared with the rest of
// the program (a shared inline function emitted here could be the copy the linker keeps).

double capacitorFixedTimesAvx2(const float* x, float* y, std::int32_t n, double state, double attackCoefficient,
                               double releaseCoefficient) {
    const __m128d up = _mm_set_sd(attackCoefficient);
    const __m128d keepUp = _mm_set_sd(1.0 - attackCoefficient);
    const __m128d down = _mm_set_sd(releaseCoefficient);
    const __m128d keepDown = _mm_set_sd(1.0 - releaseCoefficient);
    __m128d s = _mm_set_sd(state);
    for (std::int32_t i = 0; i < n; ++i) {
        const __m128d in = _mm_set_sd(static_cast<double>(x[i]));
        // The choice is a branch: the signal rises and falls in runs, which predict well, and
        // the next state then waits on one fused step only.
        if (_mm_comigt_sd(in, s)) {
            s = _mm_fmadd_sd(keepUp, s, _mm_mul_sd(up, in));
        } else {
            s = _mm_fmadd_sd(keepDown, s, _mm_mul_sd(down, in));
        }
        y[i] = _mm_cvtss_f32(_mm_cvtsd_ss(_mm_setzero_ps(), s));
    }
    return _mm_cvtsd_f64(s);
}
