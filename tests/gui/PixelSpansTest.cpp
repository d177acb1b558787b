/*
 * Checks the pixel helpers and span routines from PixelSpans against exact expected words. A pixel
 * is a 32-bit word with red, green and blue in the low three bytes, premultiplied by alpha, and
 * 255 minus alpha in the top byte, so 0x00 there means opaque and 0xFF transparent. The
 * single-pixel functions are pinned first with worked values. Each span routine is then compared
 * with its single-pixel form, and drawSpan is exercised on small bitmaps through SpanBitmap.
 */
#include "gui/draw/PixelSpans.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "gui/draw/Bitmap.h"

namespace {

using gui::Color;

// Tries all 65536 byte products: div255 must equal a*b/255 rounded to nearest, so 1*128 (0.502)
// gives 1 and 255*128 gives exactly 128.
TEST(PixelArithmetic, Div255RoundsEveryByteProduct) {
    for (int a = 0; a < 256; ++a) {
        for (int b = 0; b < 256; ++b) {
            const int expected = static_cast<int>(std::lround(a * b / 255.0));
            ASSERT_EQ(gui::div255(a * b), expected) << a << " x " << b;
        }
    }
}

TEST(PixelArithmetic, PremultiplyOverAndScale) {
    struct Case {
        Color color;
        std::uint32_t pixel;
    };
    for (const Case& c : {Case{Color(255, 128, 0, 255), 0x00FF8000u}, Case{Color(255, 255, 255, 0), 0xFF000000u},
                          Case{Color(255, 100, 50, 128), 0x7F803219u}, Case{Color(0, 0, 0, 128), 0x7F000000u}}) {
        // Each channel is scaled by alpha/255 and the top byte becomes 255 minus alpha: Color(255,
        // 100, 50, 128) gives 0x7F, then 0x80, 0x32 (100*128/255 = 50.2) and 0x19.
        EXPECT_EQ(gui::premultiply(c.color), c.pixel);
    }
    const std::uint32_t dst = 0x40102030u;
    EXPECT_EQ(gui::over(0x00AABBCCu, dst), 0x00AABBCCu) << "an opaque source replaces";
    EXPECT_EQ(gui::over(0xFF000000u, dst), dst) << "a transparent source leaves it";
    // White is weighted by the source's top byte, 0xFF*0x7F/255 = 0x7F, and 0x40 is added to give
    // 0xBF. The top bytes multiply, 0x7F*0x00/255 = 0, so the result is opaque.
    EXPECT_EQ(gui::over(0x7F402010u, 0x00FFFFFFu), 0x00BF9F8Fu) << "half over opaque white";
    EXPECT_EQ(gui::scalePixel(0x00FF8040u, 255), 0x00FF8040u);
    EXPECT_EQ(gui::scalePixel(0x00FF8040u, 0), 0xFF000000u);
    // Scaling by 128 halves each channel (0xFF to 0x80, 0x80 to 0x40, 0x40 to 0x20) and sets the
    // top byte to 255 - 128 = 0x7F.
    EXPECT_EQ(gui::scalePixel(0x00FF8040u, 128), 0x7F804020u);
    EXPECT_EQ(gui::overWithAlpha(0x00AABBCCu, dst, 255), 0x00AABBCCu);
    EXPECT_EQ(gui::overWithAlpha(0x00AABBCCu, dst, 0), dst);
    EXPECT_EQ(gui::masked(0x00AABBCCu, 0xFF000000u, dst, 255), dst) << "a transparent mask hides";
    EXPECT_EQ(gui::masked(0x00AABBCCu, 0x00000000u, dst, 255), 0x00AABBCCu) << "an opaque mask shows";
}

// Every span primitive against its per-pixel form, over odd lengths and unaligned starts,
// with guard words on both sides of the destination.
TEST(PixelSpans, MatchThePerPixelFormsAtAnyLengthAndAlignment) {
    // The fixed seed gives every run the same inputs, so a failure reported with n, offset and
    // alpha can be reproduced.
    std::mt19937 random(7);
    auto word = [&random](int kind) -> std::uint32_t {
        const std::uint32_t w = random();
        if (kind == 0) return w & 0x00FFFFFFu;             // opaque
        if (kind == 1) return 0xFF000000u;                 // transparent
        return w;                                          // anything, premultiplied or not
    };
    constexpr int kGuard = 8;
    constexpr std::uint32_t kSentinel = 0xDEADBEEFu;
    // The lengths cover zero, values just below and above multiples of four, and longer runs. With
    // four offsets, the destination starts at every position modulo four.
    for (int n : {0, 1, 2, 3, 4, 5, 7, 8, 13, 16, 33, 64}) {
        for (int offset = 0; offset < 4; ++offset) {
            for (int alpha : {0, 1, 128, 254, 255}) {
                // Four spare words let the sources be read from index 1, 2 or 3 without passing
                // the end, which also puts them out of step with the destination.
                std::vector<std::uint32_t> src(static_cast<std::size_t>(n + 4)), mask(src.size()), other(src.size());
                // Runs of one kind, so that whole groups of four are opaque or transparent.
                for (std::size_t i = 0; i < src.size(); ++i) {
                    // The kind changes every four indices and its phase shifts with n. For n = 1
                    // the words start transparent; for n = 2 they start arbitrary.
                    const int kind = static_cast<int>((i / 4 + static_cast<std::size_t>(n)) % 3);
                    src[i] = word(kind);
                    mask[i] = word(2);
                    other[i] = word(2);
                }
                // Sentinels fill both guard regions and random words fill the span at kGuard +
                // offset. Since offset is at most 3, at least kGuard + 1 sentinels follow the
                // span.
                std::vector<std::uint32_t> base(static_cast<std::size_t>(n + 2 * kGuard + 4), kSentinel);
                for (int i = 0; i < n; ++i) base[static_cast<std::size_t>(kGuard + offset + i)] = word(2);

                // Runs the routine on a fresh copy of base, then checks every word. Inside the
                // span each word must equal reference applied to the original destination word,
                // and outside it must still be the sentinel, so a write past either end fails.
                auto check = [&](const char* what, auto run, auto reference) {
                    std::vector<std::uint32_t> buffer = base;
                    std::uint32_t* dst = buffer.data() + kGuard + offset;
                    run(dst);
                    for (std::size_t i = 0; i < buffer.size(); ++i) {
                        const int at = static_cast<int>(i) - kGuard - offset;
                        const std::uint32_t expected =
                            at >= 0 && at < n ? reference(base[i], at) : kSentinel;
                        ASSERT_EQ(buffer[i], expected) << what << " n=" << n << " offset=" << offset
                                                       << " alpha=" << alpha << " at " << at;
                    }
                };
                check("over", [&](std::uint32_t* d) { gui::blendSpanOver(d, src.data() + 1, n); },
                      [&](std::uint32_t d, int i) { return gui::over(src[static_cast<std::size_t>(i + 1)], d); });
                check("overWithAlpha", [&](std::uint32_t* d) { gui::blendSpanOverWithAlpha(d, src.data() + 3, n, alpha); },
                      [&](std::uint32_t d, int i) {
                          return gui::overWithAlpha(src[static_cast<std::size_t>(i + 3)], d, alpha);
                      });
                check("masked",
                      [&](std::uint32_t* d) { gui::blendSpanMasked(d, src.data(), mask.data() + 2, n, alpha); },
                      [&](std::uint32_t d, int i) {
                          return gui::masked(src[static_cast<std::size_t>(i)], mask[static_cast<std::size_t>(i + 2)],
                                             d, alpha);
                      });
                // A single colour is blended over the whole span; taking src[n & 3] makes that
                // colour's kind vary with n.
                check("fill over", [&](std::uint32_t* d) { gui::fillSpanOver(d, src[static_cast<std::size_t>(n & 3)], n); },
                      [&](std::uint32_t d, int) { return gui::over(src[static_cast<std::size_t>(n & 3)], d); });
                // The span is overwritten with the scaled source whatever it held, so the
                // reference ignores the old word.
                check("scale", [&](std::uint32_t* d) { gui::scaleSpan(d, src.data(), n, alpha); },
                      [&](std::uint32_t, int i) { return gui::scalePixel(src[static_cast<std::size_t>(i)], alpha); });
            }
        }
    }
}

TEST(PixelSpans, CrossFadeWeighsEveryByte) {
    const std::uint32_t a[3] = {0x00000000u, 0xFF804020u, 0x12345678u};
    const std::uint32_t b[3] = {0xFFFFFFFFu, 0x00000000u, 0x12345678u};
    std::uint32_t out[3];
    gui::crossFadeSpan(out, a, b, 3, 0);
    EXPECT_EQ(std::vector<std::uint32_t>(out, out + 3), std::vector<std::uint32_t>(a, a + 3));
    gui::crossFadeSpan(out, a, b, 3, 255);
    EXPECT_EQ(std::vector<std::uint32_t>(out, out + 3), std::vector<std::uint32_t>(b, b + 3));
    gui::crossFadeSpan(out, a, b, 3, 128); // weight 129 of 256
    EXPECT_EQ(out[0], 0x80808080u);
    // These bytes fit a*127/256 + b*129/256 rounded down: 0xFF*127/256 = 126 = 0x7E, 0x20*127/256
    // = 15 = 0x0F, and for out[0] 0xFF*129/256 = 128 = 0x80.
    EXPECT_EQ(out[1], 0x7E3F1F0Fu);
    EXPECT_EQ(out[2], 0x12345678u) << "equal inputs stay";
}

// A w by h Bitmap filled with one word, opaque white by default, so untouched pixels stand apart
// from drawn ones.
struct SpanBitmap {
    gui::Bitmap bitmap{nullptr};
    SpanBitmap(int w, int h, std::uint32_t fill = 0x00FFFFFFu) {
        bitmap.setPixelSize(w, h);
        std::fill_n(bitmap.pixels(), w * h, fill);
    }
    std::uint32_t at(int x, int y) const { return bitmap.pixelAt(x, y); }
};

TEST(DrawSpan, BlendsBetweenTwoPositions) {
    const std::uint32_t red = 0x00FF0000u;
    const std::uint32_t blue = 0x000000FFu;
    struct Case {
        int p0, p1;
    };
    // A distance of 0 or 1 jumps straight to the second colour.
    for (const Case& c : {Case{4, 4}, Case{4, 5}, Case{4, 3}}) {
        SpanBitmap s(12, 1);
        // Colours row 0 from 0 to 12, with red placed at position p0 and blue at p1.
        gui::drawSpan(s.bitmap, 0, 0, 12, red, c.p0, blue, c.p1, true);
        for (int x = 0; x < 12; ++x) EXPECT_EQ(s.at(x, 0), x <= 4 ? red : blue) << c.p0 << "," << c.p1 << " x=" << x;
    }
    SpanBitmap s(16, 1);
    gui::drawSpan(s.bitmap, 0, 0, 16, 0x00000000u, 2, 0x00FFFFFFu, 12, true);
    EXPECT_EQ(s.at(0, 0), 0x00000000u);
    EXPECT_EQ(s.at(2, 0), 0x00000000u);
    EXPECT_EQ(s.at(12, 0), 0x00FFFFFFu);
    EXPECT_EQ(s.at(15, 0), 0x00FFFFFFu);
    // x = 7 is halfway from 2 to 12, so the blue byte should be about 255*5/10 = 127. The loop
    // then requires that byte never to fall from left to right.
    EXPECT_NEAR(static_cast<int>(s.at(7, 0) & 0xFF), 127, 2);
    for (int x = 1; x < 16; ++x) EXPECT_GE(s.at(x, 0) & 0xFF, s.at(x - 1, 0) & 0xFF) << x;
}

TEST(DrawSpan, LongSpansFarFromTheirStartKeepTheSecondColour) {
    // (x - p0) x 0xFF0000 passes 2^31 from x = 129 on.
    SpanBitmap s(3000, 1);
    // With p1 = p0 + 1, every x from 1 on lies at or past the second position and must be pure
    // blue, including where the product named above passes 2^31.
    gui::drawSpan(s.bitmap, 0, 0, 3000, 0x00FF0000u, 0, 0x000000FFu, 1, true);
    for (int x : {1, 128, 129, 200, 1000, 2999}) EXPECT_EQ(s.at(x, 0), 0x000000FFu) << x;

    SpanBitmap far(40, 1);
    // The positions are 200000 apart and x = 20 lies at their midpoint, so red should come out
    // near half, 128.
    gui::drawSpan(far.bitmap, 0, 0, 40, 0x00FF0000u, -100000, 0x000000FFu, 100000, true);
    EXPECT_NEAR(static_cast<int>(far.at(20, 0) >> 16 & 0xFF), 128, 2) << "the middle of a long span";
}

TEST(DrawSpan, ColumnsClippingAndTranslucency) {
    SpanBitmap s(3, 5);
    // With false the span runs down column 1. Its range from -10 to 10 is clipped to rows 0 to 4,
    // and the columns on either side stay white.
    gui::drawSpan(s.bitmap, 1, -10, 10, 0x00102030u, 0, 0x00102030u, 4, false);
    for (int y = 0; y < 5; ++y) {
        EXPECT_EQ(s.at(1, y), 0x00102030u) << "equal opaque colours are stored";
        EXPECT_EQ(s.at(0, y), 0x00FFFFFFu);
        EXPECT_EQ(s.at(2, y), 0x00FFFFFFu);
    }
    gui::drawSpan(s.bitmap, 0, 0, 5, 0x7F000000u, 0, 0x7F000000u, 4, false);
    // White weighted by the top byte 0x7F is 0xFF*0x7F/255 = 0x7F in each channel; black adds no
    // colour.
    EXPECT_EQ(s.at(0, 2), 0x007F7F7Fu) << "half-transparent black over white";
    gui::drawSpan(s.bitmap, 2, 0, 5, 0xFF000000u, 0, 0xFF000000u, 4, false);
    EXPECT_EQ(s.at(2, 0), 0x00FFFFFFu) << "two transparent colours draw nothing";
    // Lines and ranges outside the bitmap are skipped.
    gui::drawSpan(s.bitmap, 3, 0, 5, 0u, 0, 0u, 4, false);
    gui::drawSpan(s.bitmap, -1, 0, 5, 0u, 0, 0u, 4, false);
    gui::drawSpan(s.bitmap, 5, 0, 3, 0u, 0, 0u, 4, true);
    gui::drawSpan(s.bitmap, 0, 4, 2, 0u, 0, 0u, 4, true);
    // Column 3 and column -1 lie outside a width of 3, row 5 lies outside a height of 5, and a
    // range from 4 to 2 is empty, so none of these black spans may change this pixel.
    EXPECT_EQ(s.at(2, 4), 0x00FFFFFFu);
}

} // namespace
