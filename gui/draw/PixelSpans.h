#pragma once

#include <cstdint>

#include "foundation/GuiTypes.h"

namespace gui {

class Bitmap;

// Pixel arithmetic of the software devices. Pixels: premultiplied blue, green, red in the low
// three bytes and T = 255 - alpha in the top byte.

// x / 255 to the nearest integer for a product of two bytes.
constexpr int div255(int x) {
    const int t = x + 128;
    return (t + (t >> 8)) >> 8;
}

constexpr std::uint32_t kTransparentPixel = 0xFF000000u;

constexpr std::uint32_t premultiply(Color c) {
    const int a = c.alpha;
    return static_cast<std::uint32_t>(div255(c.blue * a)) | static_cast<std::uint32_t>(div255(c.green * a)) << 8 |
           static_cast<std::uint32_t>(div255(c.red * a)) << 16 | static_cast<std::uint32_t>(255 - a) << 24;
}

// Colour bytes and alpha scaled by k (0..255).
constexpr std::uint32_t scalePixel(std::uint32_t p, int k) {
    const int b = div255(static_cast<int>(p & 0xFF) * k);
    const int g = div255(static_cast<int>(p >> 8 & 0xFF) * k);
    const int r = div255(static_cast<int>(p >> 16 & 0xFF) * k);
    const int t = 255 - div255((255 - static_cast<int>(p >> 24)) * k);
    return static_cast<std::uint32_t>(b) | static_cast<std::uint32_t>(g) << 8 | static_cast<std::uint32_t>(r) << 16 |
           static_cast<std::uint32_t>(t) << 24;
}

// Source over destination. Colour bytes saturate at 255, so a source that is not properly
// premultiplied cannot carry into the neighbouring byte.
constexpr std::uint32_t over(std::uint32_t s, std::uint32_t d) {
    const int sT = static_cast<int>(s >> 24);
    std::uint32_t out = static_cast<std::uint32_t>(div255(static_cast<int>(d >> 24) * sT)) << 24;
    for (int shift = 0; shift < 24; shift += 8) {
        int c = static_cast<int>(s >> shift & 0xFF) + div255(static_cast<int>(d >> shift & 0xFF) * sT);
        if (c > 255) c = 255;
        out |= static_cast<std::uint32_t>(c) << shift;
    }
    return out;
}

// Source scaled by alpha, over destination.
constexpr std::uint32_t overWithAlpha(std::uint32_t s, std::uint32_t d, int alpha) {
    const int tPrime = 255 - alpha + div255(alpha * static_cast<int>(s >> 24));
    std::uint32_t out = static_cast<std::uint32_t>(div255(static_cast<int>(d >> 24) * tPrime)) << 24;
    for (int shift = 0; shift < 24; shift += 8) {
        int c = div255(static_cast<int>(s >> shift & 0xFF) * alpha) +
                div255(static_cast<int>(d >> shift & 0xFF) * tPrime);
        if (c > 255) c = 255;
        out |= static_cast<std::uint32_t>(c) << shift;
    }
    return out;
}

// Source over destination with coverage alpha times the mask pixel's alpha.
constexpr std::uint32_t masked(std::uint32_t s, std::uint32_t m, std::uint32_t d, int alpha) {
    return overWithAlpha(s, d, div255(alpha * (255 - static_cast<int>(m >> 24))));
}

void blendSpanOver(std::uint32_t* dst, const std::uint32_t* src, int n);
void blendSpanOverWithAlpha(std::uint32_t* dst, const std::uint32_t* src, int n, int alpha);
void blendSpanMasked(std::uint32_t* dst, const std::uint32_t* src, const std::uint32_t* mask, int n, int alpha);
// dst = over(pixel, dst) for n pixels: a translucent fill.
void fillSpanOver(std::uint32_t* dst, std::uint32_t pixel, int n);
void scaleSpan(std::uint32_t* dst, const std::uint32_t* src, int n, int k);
// amount 0..255 weights b against a; every byte (alpha included) is blended.
void crossFadeSpan(std::uint32_t* dst, const std::uint32_t* a, const std::uint32_t* b, int n, int amount);
// Fills pixels from..to-1 of row `line` (or of column `line` when `horizontal` is false)
// with a linear blend of two premultiplied pixels, c0 at position p0 and c1 at p1,
// composited over what is there. Positions outside the bitmap are skipped. Reports nothing.
void drawSpan(Bitmap& bitmap, int line, int from, int to, std::uint32_t c0, int p0, std::uint32_t c1, int p1,
              bool horizontal);

} // namespace gui
