#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>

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

} // namespace fastmath
