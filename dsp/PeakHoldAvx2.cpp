#include "dsp/PeakHoldAvx2.h"

#include <immintrin.h>

// Compiled with -mavx2 -mfma: only intrinsics and plain loops, nothing shared with the rest of
// the program (a shared inline function emitted here could be the copy the linker keeps).

namespace {

// Lane k becomes the largest of lanes 0..k: within each half, then the low half's last lane
// into the high half. The 0 shifted in changes nothing for magnitudes.
inline __m256 runningMax(__m256 g) {
    g = _mm256_max_ps(g, _mm256_castsi256_ps(_mm256_slli_si256(_mm256_castps_si256(g), 4)));
    g = _mm256_max_ps(g, _mm256_castsi256_ps(_mm256_slli_si256(_mm256_castps_si256(g), 8)));
    const __m256 lowUp = _mm256_permute2f128_ps(g, g, 0x08); // [0, low half]
    return _mm256_max_ps(g, _mm256_shuffle_ps(lowUp, lowUp, _MM_SHUFFLE(3, 3, 3, 3)));
}

// Lane k becomes the largest of lanes k..7.
inline __m256 runningMaxBackward(__m256 g) {
    g = _mm256_max_ps(g, _mm256_castsi256_ps(_mm256_srli_si256(_mm256_castps_si256(g), 4)));
    g = _mm256_max_ps(g, _mm256_castsi256_ps(_mm256_srli_si256(_mm256_castps_si256(g), 8)));
    const __m256 highDown = _mm256_permute2f128_ps(g, g, 0x81); // [high half, 0]
    return _mm256_max_ps(g, _mm256_shuffle_ps(highDown, highDown, _MM_SHUFFLE(0, 0, 0, 0)));
}

inline __m256 broadcastLast(__m256 g) {
    const __m256 high = _mm256_permute2f128_ps(g, g, 0x11);
    return _mm256_shuffle_ps(high, high, _MM_SHUFFLE(3, 3, 3, 3));
}

inline __m256 broadcastFirst(__m256 g) {
    const __m256 low = _mm256_permute2f128_ps(g, g, 0x00);
    return _mm256_shuffle_ps(low, low, _MM_SHUFFLE(0, 0, 0, 0));
}

} // namespace

float peakHoldSegmentRunAvx2(const float* in, float* slot, float* out, std::int32_t length, float prefix) {
    __m256 carry = _mm256_set1_ps(prefix);
    std::int32_t k = 0;
    // Two groups of eight scanned apart; only the carry waits on the round before.
    for (; k + 16 <= length; k += 16) {
        const __m256 low = _mm256_loadu_ps(in + k);
        const __m256 high = _mm256_loadu_ps(in + k + 8);
        const __m256 previousLow = _mm256_loadu_ps(slot + k + 1);
        const __m256 previousHigh = _mm256_loadu_ps(slot + k + 9);
        _mm256_storeu_ps(slot + k, low);
        _mm256_storeu_ps(slot + k + 8, high);
        const __m256 lowMax = runningMax(low);
        const __m256 highMax = runningMax(high);
        const __m256 lowLast = broadcastLast(lowMax);
        const __m256 highLast = broadcastLast(highMax);
        _mm256_storeu_ps(out + k, _mm256_max_ps(_mm256_max_ps(lowMax, carry), previousLow));
        _mm256_storeu_ps(out + k + 8,
                         _mm256_max_ps(_mm256_max_ps(highMax, _mm256_max_ps(carry, lowLast)), previousHigh));
        carry = _mm256_max_ps(carry, _mm256_max_ps(lowLast, highLast));
    }
    if (k + 8 <= length) {
        const __m256 v = _mm256_loadu_ps(in + k);
        const __m256 previous = _mm256_loadu_ps(slot + k + 1);
        _mm256_storeu_ps(slot + k, v);
        const __m256 m = _mm256_max_ps(runningMax(v), carry);
        _mm256_storeu_ps(out + k, _mm256_max_ps(m, previous));
        carry = broadcastLast(m);
        k += 8;
    }
    __m128 p = _mm256_castps256_ps128(carry);
    for (; k < length; ++k) {
        const __m128 v = _mm_load_ss(in + k);
        const __m128 previous = _mm_load_ss(slot + k + 1);
        _mm_store_ss(slot + k, v);
        p = _mm_max_ss(p, v);
        _mm_store_ss(out + k, _mm_max_ss(p, previous));
    }
    return _mm_cvtss_f32(p);
}

void peakHoldSuffixMaximaAvx2(float* v, std::int32_t w) {
    std::int32_t j = w;
    __m256 carry = _mm256_setzero_ps();
    for (; j >= 16; j -= 16) {
        const __m256 high = runningMaxBackward(_mm256_loadu_ps(v + j - 8));
        const __m256 low = runningMaxBackward(_mm256_loadu_ps(v + j - 16));
        const __m256 highFirst = broadcastFirst(high);
        const __m256 lowFirst = broadcastFirst(low);
        _mm256_storeu_ps(v + j - 8, _mm256_max_ps(high, carry));
        _mm256_storeu_ps(v + j - 16, _mm256_max_ps(low, _mm256_max_ps(carry, highFirst)));
        carry = _mm256_max_ps(carry, _mm256_max_ps(highFirst, lowFirst));
    }
    __m128 next = _mm256_castps256_ps128(carry);
    for (--j; j >= 0; --j) {
        next = _mm_max_ss(_mm_load_ss(v + j), next);
        _mm_store_ss(v + j, next);
    }
}
