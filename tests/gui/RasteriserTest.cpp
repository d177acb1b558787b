/*
 * Tests of the software rasteriser in Bitmap: each test draws into a small Scene whose pixels
 * start uniform and whose dirty list starts empty, then checks single pixel words, the bounding
 * box of changed pixels and the reported dirty rectangles. Pixel words keep colour in the low
 * three bytes and transparency in the top byte, where 0 is opaque and 0xFF fully transparent, and
 * colours are premultiplied. Logical coordinates are multiplied by the backing's system scale, so
 * at scale 2 the logical point 10 is device pixel 20.
 */
#include "gui/draw/Bitmap.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "gui/draw/PixelSpans.h"

namespace rasteriser_test {

using gui::Bitmap;
using gui::Color;
using gui::IntRect;
using gui::Point;
using gui::Rect;

// Opaque white: the top byte is the transparency, so 0 there means fully opaque.
constexpr std::uint32_t kWhite = 0x00FFFFFFu;

// Owns a device backing at the given scale and a bitmap on it, filled with one word; clearing the
// dirty list after the fill makes dirty() report only what the test draws.
struct Scene {
    gui::DeviceBacking backing;
    Bitmap bitmap{&backing};
    Scene(float scale, int pixelW, int pixelH, std::uint32_t fill = kWhite) {
        backing.setSystemScale(scale);
        bitmap.setPixelSize(pixelW, pixelH);
        std::fill_n(bitmap.pixels(), pixelW * pixelH, fill);
        bitmap.clearDirty();
    }
    std::uint32_t at(int x, int y) const { return bitmap.pixelAt(x, y); }
    // Copies the bitmap's dirty list out of its pointer and count; a count of 0 gives an empty
    // vector.
    std::vector<IntRect> dirty() const {
        const IntRect* start = nullptr;
        int count = 0;
        bitmap.dirtyRects(start, count);
        return {start, start + count};
    }
    // Pixels that differ from `fill`, as a bounding rectangle.
    IntRect touched(std::uint32_t fill = kWhite) const {
        // Starts empty, so a bitmap with no changed pixel yields (0, 0, 0, 0), the value the tests
        // compare against for nothing drawn.
        IntRect r(0, 0, 0, 0);
        for (int y = 0; y < bitmap.pixelHeight(); ++y)
            for (int x = 0; x < bitmap.pixelWidth(); ++x)
                if (at(x, y) != fill) r.unite(IntRect(x, y, x + 1, y + 1));
        return r;
    }
};

TEST(FillRect, ConvertsClipsBlendsAndReports) {
    struct Case {
        float scale;
        Rect rect;
        Color color;
        IntRect touched;
        std::uint32_t inside;
    };
    // Scale 1.5 turns the rectangle 1..3 into device 1.5..4.5, which fills pixels 2 to 4; at scale
    // 2 the rectangle -5..2.5 by 3..100 becomes -10..5 by 6..200 and is clipped to the 16 x 16
    // bitmap; half-transparent black over white gives 0x7F in each channel, and a fully
    // transparent colour changes no pixel.
    const Case cases[] = {
        {1.0f, {1, 1, 3, 3}, Color(10, 20, 30), {1, 1, 3, 3}, 0x000A141Eu},
        {1.5f, {1, 1, 3, 3}, Color(10, 20, 30), {2, 2, 5, 5}, 0x000A141Eu},
        {2.0f, {-5, 3, 2.5f, 100}, Color(0, 0, 0, 128), {0, 6, 5, 16}, 0x007F7F7Fu},
        {1.0f, {1, 1, 3, 3}, Color(0, 0, 0, 0), {0, 0, 0, 0}, kWhite},
    };
    for (const Case& c : cases) {
        Scene s(c.scale, 16, 16);
        s.bitmap.fillRect(c.rect, c.color);
        EXPECT_EQ(s.touched(), c.touched) << c.scale;
        if (!c.touched.isEmpty()) {
            EXPECT_EQ(s.at(c.touched.left, c.touched.top), c.inside);
        }
        // Every case, the invisible one included, reports exactly one dirty rectangle: the device
        // rectangle clipped to the bitmap, not the pixels that changed.
        ASSERT_EQ(s.dirty().size(), 1u) << "reported even when nothing visible changed";
        EXPECT_EQ(s.dirty()[0], IntRect(gui::toDeviceRect(c.rect, c.scale)).intersect(IntRect(0, 0, 16, 16)));
    }
    Scene s(1, 4, 4);
    // A rectangle wholly outside the bitmap and one whose right and bottom lie before its left and
    // top both leave the dirty list empty.
    s.bitmap.fillRect(Rect(10, 10, 20, 20), Color(1, 2, 3));
    s.bitmap.fillRect(Rect(3, 3, 1, 1), Color(1, 2, 3));
    EXPECT_TRUE(s.dirty().empty()) << "an empty area draws and reports nothing";
}

// A source bitmap without a backing whose every word encodes its own position as y << 8 | x with
// an opaque top byte, so a target pixel tells which source pixel it came from: 0x0107 is source
// (7, 1).
struct Image {
    Bitmap bitmap{nullptr};
    Image(int w, int h, bool transparent) {
        bitmap.setPixelSize(w, h);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) bitmap.pixels()[y * w + x] = static_cast<std::uint32_t>(y << 8 | x);
        bitmap.hasTransparency = transparent;
    }
};

TEST(DrawBitmap, PlacesSourcePixelsOneToOne) {
    Image image(8, 8, false);
    Scene s(2.0f, 64, 64);
    // At scale 2 the target 10..14 is device 20..28 and the 8 x 8 source fills it one pixel per
    // pixel, without scaling; (27, 21) receives source (7, 1).
    s.bitmap.drawBitmap(&image.bitmap, Rect(10, 10, 14, 14), Point(0, 0), 255);
    EXPECT_EQ(s.at(20, 20), 0x0000u) << "source (0, 0) lands on (20, 20)";
    EXPECT_EQ(s.at(27, 21), 0x0107u);
    EXPECT_EQ(s.at(28, 20), kWhite) << "the source ends after 8 pixels";
    EXPECT_EQ(s.at(19, 20), kWhite);
    EXPECT_EQ(s.dirty(), std::vector<IntRect>{IntRect(20, 20, 28, 28)});

    Scene offset(1.0f, 16, 16);
    // Only the target's 3 x 2 pixels are written, starting from source point (3, 2), so (2, 1)
    // gets source (5, 3).
    offset.bitmap.drawBitmap(&image.bitmap, Rect(0, 0, 3, 2), Point(3, 2), 255);
    EXPECT_EQ(offset.at(0, 0), 0x0203u) << "the source point is drawn at the target's corner";
    EXPECT_EQ(offset.at(2, 1), 0x0305u);
    EXPECT_EQ(offset.at(3, 0), kWhite);
}

TEST(DrawBitmap, CopiesBlendsOrFadesByTransparencyAndAlpha) {
    // Pixel 0: fully transparent; pixel 1: half-transparent black; pixel 2: opaque blue.
    Bitmap source(nullptr);
    source.setPixelSize(3, 1);
    source.pixels()[0] = 0xFF000000u;
    source.pixels()[1] = 0x7F000000u;
    source.pixels()[2] = 0x000000FFu;
    struct Case {
        bool transparent;
        int alpha;
        std::uint32_t p0, p1, p2;
    };
    // Without hasTransparency at alpha 255 words are copied as they are; with it the top byte
    // blends, so half-transparent black over white gives 0x7F. Below 255 the top byte is honoured
    // either way and multiplied by the alpha: pixel 1 covers 0.5 times 128/255, darkening white by
    // about 64 to 0xBF, and opaque blue at 128 gives 0x7F7FFF.
    const Case cases[] = {
        {false, 255, 0xFF000000u, 0x7F000000u, 0x000000FFu}, // words copied, transparent ones too
        {true, 255, kWhite, 0x007F7F7Fu, 0x000000FFu},
        {true, 0, kWhite, kWhite, kWhite},
        {false, 128, kWhite, 0x00BFBFBFu, 0x007F7FFFu},
    };
    for (const Case& c : cases) {
        source.hasTransparency = c.transparent;
        Scene s(1.0f, 3, 1);
        s.bitmap.drawBitmap(&source, Rect(0, 0, 3, 1), Point(0, 0), c.alpha);
        EXPECT_EQ(s.at(0, 0), c.p0) << c.alpha;
        EXPECT_EQ(s.at(1, 0), c.p1) << c.alpha;
        EXPECT_EQ(s.at(2, 0), c.p2) << c.alpha;
    }
}

TEST(DrawBitmap, MaskScalesCoverage) {
    Bitmap source(nullptr);
    source.setPixelSize(4, 1);
    std::fill_n(source.pixels(), 4, 0x00000000u); // opaque black
    Bitmap mask(nullptr);
    mask.setPixelSize(6, 1);
    // Mask words 0 to 5 are transparent, opaque, half, transparent, opaque white and opaque black;
    // only the top byte counts, so word 4's white colour still lets the source through fully.
    const std::uint32_t maskWords[6] = {0xFF000000u, 0x00000000u, 0x7F000000u, 0xFF000000u, 0x00FFFFFFu, 0u};
    std::copy(maskWords, maskWords + 6, mask.pixels());
    Scene s(1.0f, 8, 1);
    // The mask is read from its point 1 on: opaque, half, transparent, opaque.
    s.bitmap.drawMaskedBitmap(&source, Rect(2, 0, 6, 1), Point(0, 0), &mask, Point(1, 0), 255);
    // Pixels 1 and 6 lie outside the target Rect(2, 0, 6, 1) and stay white.
    EXPECT_EQ(s.at(1, 0), kWhite);
    EXPECT_EQ(s.at(2, 0), 0x00000000u);
    EXPECT_EQ(s.at(3, 0), 0x007F7F7Fu);
    EXPECT_EQ(s.at(4, 0), kWhite);
    EXPECT_EQ(s.at(5, 0), 0x00000000u);
    EXPECT_EQ(s.at(6, 0), kWhite);
    Scene shortMask(1.0f, 8, 1);
    // From mask point 4 only mask words 4 and 5 remain, so of the four target pixels only the
    // first two are drawn, each at alpha 128 over white, 0x7F.
    shortMask.bitmap.drawMaskedBitmap(&source, Rect(0, 0, 4, 1), Point(0, 0), &mask, Point(4, 0), 128);
    EXPECT_EQ(shortMask.touched(), IntRect(0, 0, 2, 1)) << "clipped to the mask's pixels";
    EXPECT_EQ(shortMask.at(0, 0), 0x007F7F7Fu);
}

// Records every position it is asked for; one opaque grey.
class RecordingGradient : public gui::IGradient {
public:
    // Mutable because colorAt is const; each call appends, so the count shows how often a fill
    // evaluates the gradient.
    mutable std::vector<float> positions;
    gui::FloatColor color{100, 100, 100, 255};
    int segmentIndex(float) const override { return 1; }
    gui::FloatColor colorAt(float position) const override {
        positions.push_back(position);
        return color;
    }
    int stopCount() const override { return 2; }
    Color stopColor(int) const override { return Color(100, 100, 100); }
    float stopPosition(int index) const override { return static_cast<float>(index); }
    bool isOpaque() const override { return true; }
};

// The size ASSERT ends this helper on a mismatch before the loop could index past actual; the
// calling test goes on.
void expectPositions(const std::vector<float>& actual, const std::vector<float>& expected, const char* what) {
    ASSERT_EQ(actual.size(), expected.size()) << what;
    for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_NEAR(actual[i], expected[i], 1e-6) << what << " " << i;
}

TEST(FillGradient, EvaluatesPositionsPerDirection) {
    struct Case {
        int direction;
        Rect rect;
        std::vector<float> rowPositions; // first row only for directions along x
        const char* what;
    };
    // Positions are start + (end - start) * i / length, one evaluation per row for directions 3
    // and 2 and per column for 1 and 0: 5 rows give 0, 0.2, 0.4, 0.6, 0.8. Up and left count i
    // from the bottom or right edge, and rows or columns clipped off the bitmap are not evaluated
    // but keep their place, so rows 3 and 4 of the rectangle -3..2 give 0.6 and 0.8.
    const Case cases[] = {
        {3, {0, 0, 2, 5}, {0, 0.2f, 0.4f, 0.6f, 0.8f}, "down from start"},
        {2, {0, 0, 2, 5}, {0.8f, 0.6f, 0.4f, 0.2f, 0}, "up from start at the bottom"},
        {1, {0, 0, 5, 1}, {0, 0.2f, 0.4f, 0.6f, 0.8f}, "right"},
        {0, {0, 0, 5, 1}, {0.8f, 0.6f, 0.4f, 0.2f, 0}, "left"},
        {3, {0, -3, 2, 2}, {0.6f, 0.8f}, "rows above the bitmap are skipped, not squeezed"},
        {2, {0, -3, 2, 2}, {0.2f, 0}, "the last row keeps start"},
        {1, {-2, 0, 3, 1}, {0.4f, 0.6f, 0.8f}, "columns left of the bitmap"},
    };
    for (const Case& c : cases) {
        Scene s(1.0f, 8, 8);
        RecordingGradient g;
        s.bitmap.fillGradient(g, c.rect, c.direction, 0.0f, 1.0f, 255);
        expectPositions(g.positions, c.rowPositions, c.what);
    }
    Scene s(1.0f, 8, 8);
    RecordingGradient g;
    // Direction 4 is none of 0 to 3 and a zero-width rectangle has no pixels; neither calls the
    // gradient nor marks anything dirty.
    s.bitmap.fillGradient(g, Rect(0, 0, 4, 4), 4, 0.0f, 1.0f, 255);
    s.bitmap.fillGradient(g, Rect(0, 0, 0, 4), 1, 0.0f, 1.0f, 255);
    EXPECT_TRUE(g.positions.empty()) << "an unknown direction or an empty rectangle draws nothing";
    EXPECT_TRUE(s.dirty().empty());
}

TEST(FillGradient, DithersOnlyFractionalChannels) {
    RecordingGradient g;
    Scene whole(1.0f, 8, 8, 0);
    whole.bitmap.fillGradient(g, Rect(0, 0, 8, 8), 3, 0, 1, 255);
    // touched is given the expected grey, so an empty result means every pixel is exactly 100,
    // 100, 100 with no dither.
    EXPECT_EQ(whole.touched(0x00646464u), IntRect(0, 0, 0, 0)) << "100 everywhere: no pattern";

    g.color = gui::FloatColor(100.5f, 0.0f, 255.0f, 255.0f);
    // Directions 1 and 3 must give the same pattern, so the dither follows the pixel's x and y and
    // not the gradient's axis.
    for (int direction : {1, 3}) {
        Scene s(1.0f, 8, 8, 0);
        s.bitmap.fillGradient(g, Rect(0, 0, 8, 8), direction, 0, 1, 255);
        int raised = 0;
        for (int y = 0; y < 8; ++y) {
            for (int x = 0; x < 8; ++x) {
                const std::uint32_t p = s.at(x, y);
                // The mask keeps the top byte, green and blue: opaque, 0 and 255, which have no
                // fraction to dither.
                EXPECT_EQ(p & 0xFF00FFFFu, 0x000000FFu) << "whole channels stay";
                const int red = static_cast<int>(p >> 16 & 0xFF);
                // The dither values 0.5 and above lift 100.5 to 101: half of the matrix.
                const float d[4][4] = {{0, 0.5f, 0.125f, 0.625f}, {0.75f, 0.25f, 0.875f, 0.375f},
                                       {0.1875f, 0.6875f, 0.0625f, 0.5625f}, {0.9375f, 0.4375f, 0.8125f, 0.3125f}};
                EXPECT_EQ(red, d[y % 4][x % 4] >= 0.5f ? 101 : 100) << x << "," << y;
                raised += red == 101;
            }
        }
        // 8 of the 16 matrix entries, repeated over the 8 x 8 area, give these 32 raised pixels.
        EXPECT_EQ(raised, 32);
    }
    // A gradient of another kind answering what no byte can hold draws without failing.
    g.color = gui::FloatColor(std::numeric_limits<float>::quiet_NaN(), 1e30f, 0.0f, 255.0f);
    Scene odd(1.0f, 4, 4, 0);
    odd.bitmap.fillGradient(g, Rect(0, 0, 4, 4), 1, 0, 1, 255);
    // Only the top and red bytes are checked: the NaN red comes out as 0 and the word stays
    // opaque; the green from 1e30 is left unchecked.
    EXPECT_EQ(odd.at(1, 1) & 0xFFFF0000u, 0u);
}

TEST(FillGradient, TranslucentGradientsAndAlphaBlend) {
    gui::Gradient opaque(Color(0, 0, 0), Color(0, 0, 0), 0.5f, Color(0, 0, 0));
    Scene s(1.0f, 4, 4);
    // Only rows 0 and 1 are filled; the all-black opaque gradient at alpha 128 over white gives
    // 0x7F per channel.
    s.bitmap.fillGradient(opaque, Rect(0, 0, 4, 2), 3, 0, 1, 128);
    EXPECT_EQ(s.at(0, 0), 0x007F7F7Fu) << "alpha 128 fades every stop";
    EXPECT_EQ(s.at(3, 1), 0x007F7F7Fu);
    EXPECT_EQ(s.at(0, 2), kWhite);
    // The fade is applied while drawing; the caller's gradient keeps its stop alpha of 255.
    EXPECT_EQ(opaque.stopColor(0).alpha, 255) << "the caller's gradient is not touched";
}

TEST(ColorAt, UndoesThePremultiplication) {
    Scene s(2.0f, 4, 4);
    // 0x7F404040 is alpha 128 with a premultiplied 64 per channel; 64 * 255 / 128 comes back as
    // 127.
    s.bitmap.pixels()[0] = 0x7F404040u;
    s.bitmap.pixels()[1] = 0xFF123456u;
    s.bitmap.pixels()[2] = 0x00123456u;
    EXPECT_EQ(s.bitmap.colorAt(Point(0, 0)), Color(127, 127, 127, 128));
    // At scale 2, x 0.5 reads device pixel 1, whose top byte 0xFF is alpha 0, and x 1 reads pixel
    // 2.
    EXPECT_EQ(s.bitmap.colorAt(Point(0.5f, 0)), Color(0x12, 0x34, 0x56, 0)) << "alpha 0 returns the bytes";
    EXPECT_EQ(s.bitmap.colorAt(Point(1, 0)), Color(0x12, 0x34, 0x56, 255));
    // x 2 is device 4, past the 4-pixel width; this and a negative x both give a colour of all
    // zeros.
    EXPECT_EQ(s.bitmap.colorAt(Point(2, 0)), Color(0, 0, 0, 0)) << "outside";
    EXPECT_EQ(s.bitmap.colorAt(Point(-1, 0)), Color(0, 0, 0, 0));
}

TEST(Plot, OnePixelInsideOnly) {
    Scene s(1.5f, 4, 4);
    // At scale 1.5 the point (1, 1) is device (1.5, 1.5) and lands on pixel (2, 2); only that one
    // pixel is blended and reported dirty.
    s.bitmap.plot(Point(1, 1), Color(0, 0, 0, 128));
    EXPECT_EQ(s.at(2, 2), 0x007F7F7Fu);
    EXPECT_EQ(s.touched(), IntRect(2, 2, 3, 3));
    EXPECT_EQ(s.dirty(), std::vector<IntRect>{IntRect(2, 2, 3, 3)});
    // (3, 0) maps to x 4.5, past the 4-pixel bitmap, and (0, -1) to y -1.5; neither changes a
    // pixel.
    s.bitmap.plot(Point(3, 0), Color(0, 0, 0));
    s.bitmap.plot(Point(0, -1), Color(0, 0, 0));
    EXPECT_EQ(s.touched(), IntRect(2, 2, 3, 3));
}

// Coverage of a pixel as drawn in black over white.
int coverage(const Scene& s, int x, int y) { return 255 - static_cast<int>(s.at(x, y) & 0xFF); }

TEST(DrawLine, HorizontalLineCoversOneRow) {
    Scene s(1.0f, 16, 12);
    // A line coordinate is the centre of that pixel, so y 5 with width 1 spans the whole of row 5
    // and none of rows 4 and 6; the start pixel is drawn and the end pixel not, so x 0 to 10
    // covers columns 0 to 9.
    s.bitmap.drawLine(nullptr, Point(0, 5), Point(10, 5), Color(0, 0, 0), 1.0f);
    for (int x = 0; x < 16; ++x) {
        EXPECT_EQ(coverage(s, x, 5), x < 10 ? 255 : 0) << x;
        EXPECT_EQ(coverage(s, x, 4), 0) << x;
        EXPECT_EQ(coverage(s, x, 6), 0) << x;
    }
    // With a null clip the whole bitmap is reported dirty, not the line's pixels.
    EXPECT_EQ(s.dirty(), std::vector<IntRect>{IntRect(0, 0, 16, 12)}) << "the clip is reported";

    Scene reversed(1.0f, 16, 12);
    // Drawn from 10 to 0, the start pixel 10 is included and 0 left out, giving columns 1 to 10.
    reversed.bitmap.drawLine(nullptr, Point(10, 5), Point(0, 5), Color(0, 0, 0), 1.0f);
    for (int x = 0; x < 16; ++x) EXPECT_EQ(coverage(reversed, x, 5), x >= 1 && x <= 10 ? 255 : 0) << x;

    Scene vertical(2.0f, 12, 30);
    // At scale 2 the line at x 2 from y 1 to 11 is device x 4 from row 2 to 22, and its width 1
    // becomes 2 device pixels.
    vertical.bitmap.drawLine(nullptr, Point(2, 1), Point(2, 11), Color(0, 0, 0), 1.0f);
    // Two device pixels wide, centred on the middle of column 4: half of 3, all of 4, half of 5.
    EXPECT_EQ(vertical.touched(), IntRect(3, 2, 6, 22));
    EXPECT_EQ(coverage(vertical, 4, 10), 255);
    EXPECT_EQ(coverage(vertical, 3, 10), 127);
    EXPECT_EQ(coverage(vertical, 5, 10), 127);
}

TEST(DrawLine, SlopedLinesCoverTheirAreaPerColumn) {
    struct Case {
        Point from, to;
        float width;
        float scale;
    };
    const Case cases[] = {
        {{0, 5.3f}, {40, 15.3f}, 1.5f, 1.0f},
        {{40, 2.0f}, {0, 30.0f}, 1.0f, 1.0f},
        {{3.2f, 0}, {12.7f, 40}, 2.0f, 1.0f},
        {{2, 3}, {20, 21}, 1.0f, 1.0f},
        {{1, 1}, {18, 7}, 1.0f, 2.0f},
    };
    for (const Case& c : cases) {
        Scene s(c.scale, 48, 48);
        s.bitmap.drawLine(nullptr, c.from, c.to, Color(0, 0, 0), c.width);
        const float dx = (c.to.x - c.from.x) * c.scale;
        const float dy = (c.to.y - c.from.y) * c.scale;
        // Each column, or each row for y-major lines, is summed across the longer axis; equal dx
        // and dy, as in the fourth case, count as x-major.
        const bool xMajor = std::fabs(dx) >= std::fabs(dy);
        const float k = xMajor ? dy / dx : dx / dy;
        // A line of thickness w at slope k crosses each column over w * sqrt(1 + k * k) pixels;
        // the first case, with dx 40, dy 10 and width 1.5, expects 1.5 * sqrt(1.0625), about
        // 1.546.
        const double expected = c.width * c.scale * std::sqrt(1.0 + k * k); // thickness across each column
        const float lo = xMajor ? std::min(c.from.x, c.to.x) * c.scale : std::min(c.from.y, c.to.y) * c.scale;
        const float hi = xMajor ? std::max(c.from.x, c.to.x) * c.scale : std::max(c.from.y, c.to.y) * c.scale;
        // Two columns are left out at each end, where the line's ends cut the crossing short.
        for (int i = static_cast<int>(lo) + 2; i < static_cast<int>(hi) - 2; ++i) {
            int sum = 0;
            for (int j = 0; j < 48; ++j) sum += xMajor ? coverage(s, i, j) : coverage(s, j, i);
            EXPECT_NEAR(sum / 255.0, expected, 0.05) << "line " << c.from.x << "," << c.from.y << " at " << i;
        }
    }
}

TEST(DrawLine, DegenerateAndClipped) {
    Scene s(1.0f, 16, 16);
    // dx is only 0.005 but dy is 6, so the line is drawn along y.
    s.bitmap.drawLine(nullptr, Point(3, 3), Point(3.005f, 9), Color(0, 0, 0), 1.0f);
    EXPECT_NE(s.touched(), IntRect(0, 0, 0, 0)) << "a vertical line is y-major, not degenerate";
    Scene point(1.0f, 16, 16);
    // From (3, 3) to (3.005, 3.005) is about 0.007 pixels long, so even a width of 4 draws
    // nothing.
    point.bitmap.drawLine(nullptr, Point(3, 3), Point(3.005f, 3.005f), Color(0, 0, 0), 4.0f);
    EXPECT_EQ(point.touched(), IntRect(0, 0, 0, 0));
    EXPECT_TRUE(point.dirty().empty()) << "below 0.01 pixels nothing is drawn or reported";

    Scene clipped(1.0f, 16, 16);
    const Rect clip(4, 0, 8, 6);
    clipped.bitmap.drawLine(&clip, Point(0, 0), Point(16, 16), Color(0, 0, 0), 3.0f);
    const IntRect touched = clipped.touched();
    EXPECT_FALSE(touched.isEmpty());
    EXPECT_EQ(IntRect(touched).intersect(IntRect(4, 0, 8, 6)), touched) << "nothing outside the clip";
    // With a clip the dirty rectangle is the clip itself, not the part of the line inside it.
    EXPECT_EQ(clipped.dirty(), std::vector<IntRect>{IntRect(4, 0, 8, 6)});
}

} // namespace rasteriser_test
