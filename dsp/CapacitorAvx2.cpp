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
    if (n > 0) {
        // A held input the state no longer moves towards (it has come as close as one step
        // can bring it): every sample would repeat the same step, so the state and the output
        // stay as they are.
        const __m256i first = _mm256_set1_epi32(_mm_cvtsi128_si32(_mm_castps_si128(_mm_load_ss(x))));
        bool held = true;
        std::int32_t i = 0;
        for (; held && i + 8 <= n; i += 8)
            held = _mm256_movemask_epi8(_mm256_cmpeq_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(x + i)),
                                                           first)) == -1;
        for (; held && i < n; ++i)
            held = _mm_cvtsi128_si32(_mm_castps_si128(_mm_load_ss(x + i))) == _mm256_extract_epi32(first, 0);
        if (held) {
            const __m128d in = _mm_set_sd(static_cast<double>(x[0]));
            const __m128d next = _mm_comigt_sd(in, s) ? _mm_fmadd_sd(keepUp, s, _mm_mul_sd(up, in))
                                                      : _mm_fmadd_sd(keepDown, s, _mm_mul_sd(down, in));
            if (_mm_comieq_sd(next, s)) {
                const float out = _mm_cvtss_f32(_mm_cvtsd_ss(_mm_setzero_ps(), s));
                for (std::int32_t k = 0; k < n; ++k) y[k] = out;
                return _mm_cvtsd_f64(s);
            }
        }
    }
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
