#include "gui/draw/PixelSpans.h"

#include <algorithm>
#include <emmintrin.h>

#include "gui/draw/Bitmap.h"

namespace gui {

namespace {

// Four pixels at once: every 16-bit lane holds one byte of a pixel. The rounding division
// by 255 is the scalar one, so results match the single-pixel forms exactly.
inline __m128i div255x8(__m128i x) {
    const __m128i t = _mm_add_epi16(x, _mm_set1_epi16(128));
    return _mm_srli_epi16(_mm_add_epi16(t, _mm_srli_epi16(t, 8)), 8);
}

// Broadcasts the top byte (T) of each pixel into all four of its 16-bit lanes.
inline __m128i broadcastTop(__m128i lanes) {
    return _mm_shufflehi_epi16(_mm_shufflelo_epi16(lanes, 0xFF), 0xFF);
}

// Colour bytes of s plus (d x sT) / 255 per byte, saturating; the top byte is dT x sT / 255.
inline __m128i over4(__m128i s, __m128i d) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i sLo = _mm_unpacklo_epi8(s, zero);
    const __m128i sHi = _mm_unpackhi_epi8(s, zero);
    const __m128i dLo = _mm_unpacklo_epi8(d, zero);
    const __m128i dHi = _mm_unpackhi_epi8(d, zero);
    const __m128i lo = div255x8(_mm_mullo_epi16(dLo, broadcastTop(sLo)));
    const __m128i hi = div255x8(_mm_mullo_epi16(dHi, broadcastTop(sHi)));
    const __m128i colourOnly = _mm_and_si128(s, _mm_set1_epi32(0x00FFFFFF));
    return _mm_adds_epu8(_mm_packus_epi16(lo, hi), colourOnly);
}

// overWithAlpha for four pixels.
inline __m128i overWithAlpha4(__m128i s, __m128i d, __m128i alpha16) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i c255 = _mm_set1_epi16(255);
    const __m128i sLo = _mm_unpacklo_epi8(s, zero);
    const __m128i sHi = _mm_unpackhi_epi8(s, zero);
    const __m128i dLo = _mm_unpacklo_epi8(d, zero);
    const __m128i dHi = _mm_unpackhi_epi8(d, zero);
    // T' = 255 - alpha + alpha x sT / 255, per pixel.
    const __m128i tLo = _mm_add_epi16(_mm_sub_epi16(c255, alpha16), div255x8(_mm_mullo_epi16(alpha16, broadcastTop(sLo))));
    const __m128i tHi = _mm_add_epi16(_mm_sub_epi16(c255, alpha16), div255x8(_mm_mullo_epi16(alpha16, broadcastTop(sHi))));
    const __m128i dPartLo = div255x8(_mm_mullo_epi16(dLo, tLo));
    const __m128i dPartHi = div255x8(_mm_mullo_epi16(dHi, tHi));
    // The source part excludes the top byte: that one is dT x T' / 255 alone.
    const __m128i colourMask = _mm_set_epi16(0, -1, -1, -1, 0, -1, -1, -1);
    const __m128i sPartLo = _mm_and_si128(div255x8(_mm_mullo_epi16(sLo, alpha16)), colourMask);
    const __m128i sPartHi = _mm_and_si128(div255x8(_mm_mullo_epi16(sHi, alpha16)), colourMask);
    const __m128i sumLo = _mm_add_epi16(dPartLo, sPartLo);
    const __m128i sumHi = _mm_add_epi16(dPartHi, sPartHi);
    return _mm_packus_epi16(sumLo, sumHi); // saturates each byte at 255
}

// Runs `one` on single pixels until dst is 16-byte aligned, then `four` on groups of four,
// then `one` on the rest.
template <class One, class Four>
inline void forAligned(std::uint32_t* dst, int n, One one, Four four) {
    int i = 0;
    while (i < n && (reinterpret_cast<std::uintptr_t>(dst + i) & 15) != 0) {
        one(i);
        ++i;
    }
    for (; i + 4 <= n; i += 4) four(i);
    for (; i < n; ++i) one(i);
}

inline __m128i load(const std::uint32_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
inline void storeAligned(std::uint32_t* p, __m128i v) { _mm_store_si128(reinterpret_cast<__m128i*>(p), v); }

} // namespace

void blendSpanOver(std::uint32_t* dst, const std::uint32_t* src, int n) {
    forAligned(
        dst, n, [&](int i) { dst[i] = over(src[i], dst[i]); },
        [&](int i) {
            const __m128i s = load(src + i);
            // Fully opaque groups replace, fully transparent ones leave the destination.
            const int topBits = _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_and_si128(s, _mm_set1_epi32(0xFF000000)),
                                                                 _mm_setzero_si128()));
            if ((topBits & 0x8888) == 0x8888) {
                storeAligned(dst + i, s);
                return;
            }
            storeAligned(dst + i, over4(s, load(dst + i)));
        });
}

void blendSpanOverWithAlpha(std::uint32_t* dst, const std::uint32_t* src, int n, int alpha) {
    alpha = std::clamp(alpha, 0, 255);
    const __m128i alpha16 = _mm_set1_epi16(static_cast<short>(alpha));
    forAligned(
        dst, n, [&](int i) { dst[i] = overWithAlpha(src[i], dst[i], alpha); },
        [&](int i) { storeAligned(dst + i, overWithAlpha4(load(src + i), load(dst + i), alpha16)); });
}

void fillSpanOver(std::uint32_t* dst, std::uint32_t pixel, int n) {
    const __m128i s = _mm_set1_epi32(static_cast<int>(pixel));
    forAligned(
        dst, n, [&](int i) { dst[i] = over(pixel, dst[i]); },
        [&](int i) { storeAligned(dst + i, over4(s, _mm_load_si128(reinterpret_cast<const __m128i*>(dst + i)))); });
}

void blendSpanMasked(std::uint32_t* dst, const std::uint32_t* src, const std::uint32_t* mask, int n, int alpha) {
    alpha = std::clamp(alpha, 0, 255);
    for (int i = 0; i < n; ++i) dst[i] = masked(src[i], mask[i], dst[i], alpha);
}

void scaleSpan(std::uint32_t* dst, const std::uint32_t* src, int n, int k) {
    k = std::clamp(k, 0, 255);
    for (int i = 0; i < n; ++i) dst[i] = scalePixel(src[i], k);
}

void crossFadeSpan(std::uint32_t* dst, const std::uint32_t* a, const std::uint32_t* b, int n, int amount) {
    amount = std::clamp(amount, 0, 255);
    const std::uint32_t w = static_cast<std::uint32_t>(amount + (amount >> 7));
    for (int i = 0; i < n; ++i) {
        std::uint32_t out = 0;
        for (int shift = 0; shift < 32; shift += 8) {
            const std::uint32_t x = a[i] >> shift & 0xFF;
            const std::uint32_t y = b[i] >> shift & 0xFF;
            out |= ((x * (256 - w) + y * w) >> 8) << shift;
        }
        dst[i] = out;
    }
}

namespace {

std::uint32_t blendWords(std::uint32_t c0, std::uint32_t c1, int w) {
    std::uint32_t out = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        const int x = static_cast<int>(c0 >> shift & 0xFF);
        const int y = static_cast<int>(c1 >> shift & 0xFF);
        out |= static_cast<std::uint32_t>((x * (256 - w) + y * w) >> 8) << shift;
    }
    return out;
}

} // namespace

void drawSpan(Bitmap& bitmap, int line, int from, int to, std::uint32_t c0, int p0, std::uint32_t c1, int p1,
              bool horizontal) {
    if (from >= to) return;
    if ((c0 >> 24) == 255 && (c1 >> 24) == 255) return;
    const IntRect bounds = bitmap.pixelBounds();
    std::uint32_t* pixels = bitmap.pixels();
    if (pixels == nullptr) return;
    const int lineEnd = horizontal ? bounds.bottom : bounds.right;
    const int spanEnd = horizontal ? bounds.right : bounds.bottom;
    if (line < 0 || line >= lineEnd) return;
    const int first = std::max(from, 0);
    const int last = std::min(to, spanEnd);
    if (first >= last) return;
    const std::ptrdiff_t width = bounds.right;
    const std::ptrdiff_t stride = horizontal ? 1 : width;
    std::uint32_t* p = horizontal ? pixels + static_cast<std::ptrdiff_t>(line) * width + first
                                  : pixels + static_cast<std::ptrdiff_t>(first) * width + line;
    const int n = last - first;

    if (c0 == c1) {
        if ((c0 >> 24) == 0) {
            for (int i = 0; i < n; ++i, p += stride) *p = c0;
        } else {
            for (int i = 0; i < n; ++i, p += stride) *p = over(c0, *p);
        }
        return;
    }
    // Positions, their difference and the running product are 64-bit: a span thousands of
    // pixels away from p0 overflows 32 bits.
    const std::int64_t step = 0xFF0000 / std::max<std::int64_t>(1, static_cast<std::int64_t>(p1) - p0);
    std::int64_t v = (static_cast<std::int64_t>(first) - p0) * step;
    for (int i = 0; i < n; ++i, p += stride, v += step) {
        const std::int64_t w = std::clamp<std::int64_t>((v >> 16) + (v >> 23), 0, 256);
        *p = over(blendWords(c0, c1, static_cast<int>(w)), *p);
    }
}

} // namespace gui
