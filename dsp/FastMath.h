#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>

#include <emmintrin.h>

// Single-precision exp and natural log for block kernels: range reduction by ln 2 split in two
// parts and the classic minimax polynomials (degree 6 for exp, degree 9 for log around a
// mantissa in [0.7071, 1.4142)). Branch-light so the loops over a block vectorise; results
// agree with the library functions to float precision over the ranges the converters use.
namespace fastmath {

inline constexpr float ExpLimit = 88.37626f;

inline float bitsToFloat(std::uint32_t bits) {
    float f;
    std::memcpy(&f, &bits, sizeof(f));
    return f;
}
inline std::uint32_t floatToBits(float f) {
    std::uint32_t bits;
    std::memcpy(&bits, &f, sizeof(bits));
    return bits;
}

// e^x with the exponent clamped to ±88.37626; results below the normal range become 0.
inline float exp(float x) {
    x = std::fmin(std::fmax(x, -ExpLimit), ExpLimit);
    const float fx = std::floor(x * 1.44269504088896341f + 0.5f);
    float r = x - fx * 0.693359375f;
    r = r - fx * -2.12194440e-4f;
    const float z = r * r;
    float y = 1.9875691500e-4f;
    y = y * r + 1.3981999507e-3f;
    y = y * r + 8.3334519073e-3f;
    y = y * r + 4.1665795894e-2f;
    y = y * r + 1.6666665459e-1f;
    y = y * r + 5.0000001201e-1f;
    y = y * z + r + 1.0f;
    std::int32_t n = static_cast<std::int32_t>(fx);
    // 2^128 is not a float although e^88.376 is: fold one factor of two into y.
    if (n > 127) {
        y *= 2.0f;
        n -= 1;
    }
    if (n < -126) return 0.0f;
    return y * bitsToFloat(static_cast<std::uint32_t>(n + 127) << 23);
}

// Natural log of a positive, finite, normal x.
inline float log(float x) {
    const std::uint32_t bits = floatToBits(x);
    std::int32_t e = static_cast<std::int32_t>((bits >> 23) & 0xff) - 126;
    float m = bitsToFloat((bits & 0x807fffffu) | 0x3f000000u); // mantissa in [0.5, 1)
    if (m < 0.707106781186547524f) {
        e -= 1;
        m = m + m - 1.0f;
    } else {
        m = m - 1.0f;
    }
    const float z = m * m;
    float y = 7.0376836292e-2f;
    y = y * m - 1.1514610310e-1f;
    y = y * m + 1.1676998740e-1f;
    y = y * m - 1.2420140846e-1f;
    y = y * m + 1.4249322787e-1f;
    y = y * m - 1.6668057665e-1f;
    y = y * m + 2.0000714765e-1f;
    y = y * m - 2.4999993993e-1f;
    y = y * m + 3.3333331174e-1f;
    y = y * m * z;
    const float fe = static_cast<float>(e);
    y += fe * -2.12194440e-4f;
    y += -0.5f * z;
    return m + y + fe * 0.693359375f;
}

// Four-lane forms of exp and log (SSE2, the x86-64 baseline). They evaluate the same
// polynomials with the same operations in the same order as the scalar forms above, so each
// lane gives the scalar result bit for bit.
inline __m128 exp4(__m128 x) {
    // max(limit, x) would keep a NaN; max(x, limit) turns it into the limit like std::fmax.
    x = _mm_min_ps(_mm_max_ps(x, _mm_set1_ps(-ExpLimit)), _mm_set1_ps(ExpLimit));
    const __m128 t = _mm_add_ps(_mm_mul_ps(x, _mm_set1_ps(1.44269504088896341f)), _mm_set1_ps(0.5f));
    // floor by truncation, one less where truncation rounded up (negative t)
    __m128 fx = _mm_cvtepi32_ps(_mm_cvttps_epi32(t));
    fx = _mm_sub_ps(fx, _mm_and_ps(_mm_cmpgt_ps(fx, t), _mm_set1_ps(1.0f)));
    __m128 r = _mm_sub_ps(x, _mm_mul_ps(fx, _mm_set1_ps(0.693359375f)));
    r = _mm_sub_ps(r, _mm_mul_ps(fx, _mm_set1_ps(-2.12194440e-4f)));
    const __m128 z = _mm_mul_ps(r, r);
    __m128 y = _mm_set1_ps(1.9875691500e-4f);
    y = _mm_add_ps(_mm_mul_ps(y, r), _mm_set1_ps(1.3981999507e-3f));
    y = _mm_add_ps(_mm_mul_ps(y, r), _mm_set1_ps(8.3334519073e-3f));
    y = _mm_add_ps(_mm_mul_ps(y, r), _mm_set1_ps(4.1665795894e-2f));
    y = _mm_add_ps(_mm_mul_ps(y, r), _mm_set1_ps(1.6666665459e-1f));
    y = _mm_add_ps(_mm_mul_ps(y, r), _mm_set1_ps(5.0000001201e-1f));
    y = _mm_add_ps(_mm_add_ps(_mm_mul_ps(y, z), r), _mm_set1_ps(1.0f));
    __m128i n = _mm_cvttps_epi32(fx);
    // n = 128 (2^128 is no float): fold one factor of two into y. n = -127 gives the bit
    // pattern of 0, so such lanes come out 0 like the scalar form's early return.
    const __m128i over = _mm_cmpgt_epi32(n, _mm_set1_epi32(127));
    y = _mm_add_ps(y, _mm_and_ps(_mm_castsi128_ps(over), y));
    n = _mm_add_epi32(n, over); // over is -1 where set
    const __m128 scale = _mm_castsi128_ps(_mm_slli_epi32(_mm_add_epi32(n, _mm_set1_epi32(127)), 23));
    return _mm_mul_ps(y, scale);
}

// Natural log of four positive, finite, normal values.
inline __m128 log4(__m128 x) {
    const __m128i bits = _mm_castps_si128(x);
    __m128i e = _mm_sub_epi32(_mm_and_si128(_mm_srli_epi32(bits, 23), _mm_set1_epi32(0xff)), _mm_set1_epi32(126));
    __m128 m = _mm_castsi128_ps(_mm_or_si128(_mm_and_si128(bits, _mm_set1_epi32(static_cast<int>(0x807fffffu))),
                                             _mm_set1_epi32(0x3f000000)));
    const __m128 low = _mm_cmplt_ps(m, _mm_set1_ps(0.707106781186547524f));
    e = _mm_add_epi32(e, _mm_castps_si128(low)); // low is -1 where set
    m = _mm_sub_ps(_mm_add_ps(m, _mm_and_ps(low, m)), _mm_set1_ps(1.0f));
    const __m128 z = _mm_mul_ps(m, m);
    __m128 y = _mm_set1_ps(7.0376836292e-2f);
    y = _mm_add_ps(_mm_mul_ps(y, m), _mm_set1_ps(-1.1514610310e-1f));
    y = _mm_add_ps(_mm_mul_ps(y, m), _mm_set1_ps(1.1676998740e-1f));
    y = _mm_add_ps(_mm_mul_ps(y, m), _mm_set1_ps(-1.2420140846e-1f));
    y = _mm_add_ps(_mm_mul_ps(y, m), _mm_set1_ps(1.4249322787e-1f));
    y = _mm_add_ps(_mm_mul_ps(y, m), _mm_set1_ps(-1.6668057665e-1f));
    y = _mm_add_ps(_mm_mul_ps(y, m), _mm_set1_ps(2.0000714765e-1f));
    y = _mm_add_ps(_mm_mul_ps(y, m), _mm_set1_ps(-2.4999993993e-1f));
    y = _mm_add_ps(_mm_mul_ps(y, m), _mm_set1_ps(3.3333331174e-1f));
    y = _mm_mul_ps(_mm_mul_ps(y, m), z);
    const __m128 fe = _mm_cvtepi32_ps(e);
    y = _mm_add_ps(y, _mm_mul_ps(fe, _mm_set1_ps(-2.12194440e-4f)));
    y = _mm_add_ps(y, _mm_mul_ps(_mm_set1_ps(-0.5f), z));
    return _mm_add_ps(_mm_add_ps(m, y), _mm_mul_ps(fe, _mm_set1_ps(0.693359375f)));
}

// 20·log10 of four magnitudes: magnitudes at or below 1e-10 (and NaN) give -180, results are
// at least -180, +inf stays +inf.
inline __m128 decibels4(__m128 magnitude) {
    const __m128 tiny = _mm_set1_ps(1e-10f);
    const __m128 floor = _mm_set1_ps(-180.0f);
    const __m128 infinity = _mm_set1_ps(HUGE_VALF);
    const __m128 valid = _mm_cmpgt_ps(magnitude, tiny); // false for NaN
    const __m128 db = _mm_max_ps(_mm_mul_ps(_mm_set1_ps(8.685889638065037f), log4(_mm_max_ps(magnitude, tiny))), floor);
    const __m128 infinite = _mm_cmpeq_ps(magnitude, infinity);
    const __m128 finite = _mm_or_ps(_mm_and_ps(valid, db), _mm_andnot_ps(valid, floor));
    return _mm_or_ps(_mm_andnot_ps(infinite, finite), _mm_and_ps(infinite, infinity));
}

} // namespace fastmath
