#include "engine/shaping/NoiseFilterAvx2.h"

#include <immintrin.h>

// Compiled with -mavx2 -mfma -ffp-contract=off: only intrinsics and plain loops, nothing shared
// with the rest of the program (a shared inline function emitted here could be the copy the
// linker keeps, and would then run on CPUs without AVX2).

std::int32_t noiseMixAvx2(const float* in, float* out, std::int32_t n, const float* level, bool constantLevel,
                          const float* gain, bool constantGain, std::uint32_t& state) {
    constexpr std::uint32_t a = 1103515245u;
    constexpr std::uint32_t c = 12345u;
    constexpr std::uint32_t aa = a * a;
    constexpr std::uint32_t ac = a * c + c;
    const std::int32_t full = n & ~7;
    if (full == 0) return 0;
    // Lane j starts at the state before sample j; every lane steps eight samples on with the
    // generator's eighth power (steps are affine maps modulo 2^32, so they compose exactly).
    std::uint32_t lanes[8];
    std::uint32_t a8 = 1u, c8 = 0u;
    lanes[0] = state;
    for (int j = 1; j < 8; ++j) lanes[j] = aa * lanes[j - 1] + ac;
    for (int j = 0; j < 8; ++j) {
        a8 = aa * a8;
        c8 = aa * c8 + ac;
    }
    __m256i previous = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(lanes));
    const __m256i va = _mm256_set1_epi32(static_cast<int>(a));
    const __m256i vc = _mm256_set1_epi32(static_cast<int>(c));
    const __m256i vaa = _mm256_set1_epi32(static_cast<int>(aa));
    const __m256i vac = _mm256_set1_epi32(static_cast<int>(ac));
    const __m256i va8 = _mm256_set1_epi32(static_cast<int>(a8));
    const __m256i vc8 = _mm256_set1_epi32(static_cast<int>(c8));
    const __m256i mask = _mm256_set1_epi32(0x7FFFFFFF);
    const __m256 scale = _mm256_set1_ps(1.0f / 2147483648.0f);
    const __m256 half = _mm256_set1_ps(0.5f);
    const __m256 constantL = _mm256_set1_ps(level[0]);
    const __m256 constantG = _mm256_set1_ps(gain[0]);
    for (std::int32_t i = 0; i < full; i += 8) {
        const __m256i x1 = _mm256_add_epi32(_mm256_mullo_epi32(previous, va), vc);
        const __m256i x2 = _mm256_add_epi32(_mm256_mullo_epi32(previous, vaa), vac);
        const __m256 f1 = _mm256_sub_ps(_mm256_mul_ps(_mm256_cvtepi32_ps(_mm256_and_si256(x1, mask)), scale), half);
        const __m256 f2 = _mm256_sub_ps(_mm256_mul_ps(_mm256_cvtepi32_ps(_mm256_and_si256(x2, mask)), scale), half);
        const __m256 noise = _mm256_add_ps(f1, f2);
        const __m256 l = constantLevel ? constantL : _mm256_loadu_ps(level + i);
        const __m256 g = constantGain ? constantG : _mm256_loadu_ps(gain + i);
        _mm256_storeu_ps(out + i, _mm256_add_ps(_mm256_loadu_ps(in + i), _mm256_mul_ps(noise, _mm256_mul_ps(l, g))));
        previous = _mm256_add_epi32(_mm256_mullo_epi32(previous, va8), vc8);
    }
    state = static_cast<std::uint32_t>(_mm256_extract_epi32(previous, 0));
    return full;
}
