#include "gui/draw/BitmapEffects.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "gui/draw/Bitmap.h"
#include "gui/draw/DeviceBacking.h"
#include "gui/draw/PixelSpans.h"
#include "ImageTestSupport.h"

namespace {

using gui::Bitmap;
using gui::Color;
using gui::Rect;
using imagetest::pixel;
using imagetest::pixelWords;

// A bitmap at scale 1 with the given pixel words, row by row.
std::unique_ptr<Bitmap> withPixels(int w, int h, const std::vector<std::uint32_t>& words, bool transparent = false) {
    auto bitmap = imagetest::makeBitmap();
    bitmap->setPixelSize(w, h);
    std::copy(words.begin(), words.end(), bitmap->pixels());
    bitmap->hasTransparency = transparent;
    return bitmap;
}

std::unique_ptr<Bitmap> filled(int w, int h, std::uint32_t word, bool transparent = false) {
    return withPixels(w, h, std::vector<std::uint32_t>(static_cast<std::size_t>(w) * h, word), transparent);
}

int countChanges(Bitmap& bitmap, int* counter) {
    bitmap.changed.addHandler(new NotifyEvent::HandlerImplFunc([counter](void*) { ++*counter; }));
    return 0;
}

TEST(BitmapEffects, CrossFadeWeighsEveryByte) {
    const std::uint32_t a = 0x10204080u, b = 0xF0E0C0A0u;
    auto first = filled(3, 2, a), second = filled(3, 2, b, true);
    struct Case {
        int amount;
        std::uint32_t expected;
    };
    const auto mix = [](std::uint32_t x, std::uint32_t y, int w) {
        std::uint32_t out = 0;
        for (int s = 0; s < 32; s += 8)
            out |= (((x >> s & 0xFF) * (256 - w) + (y >> s & 0xFF) * w) >> 8) << s;
        return out;
    };
    // 128 gives b the weight 129/256; 255 gives b entirely.
    for (Case c : {Case{0, a}, {255, b}, {128, mix(a, b, 129)}, {64, mix(a, b, 64)}}) {
        auto target = imagetest::makeBitmap();
        int changes = 0;
        countChanges(*target, &changes);
        target->crossFade(*first, *second, c.amount);
        EXPECT_EQ(target->pixelWidth(), 3);
        EXPECT_EQ(pixel(*target, 2, 1), c.expected) << c.amount;
        EXPECT_TRUE(target->hasTransparency) << "b is translucent";
        EXPECT_EQ(changes, 1);
    }
}

TEST(BitmapEffects, CrossFadeOverAnArea) {
    std::vector<std::uint32_t> words(16);
    for (std::size_t i = 0; i < 16; ++i) words[i] = static_cast<std::uint32_t>(i);
    auto first = withPixels(4, 4, words);
    auto second = filled(4, 4, 0);
    auto target = imagetest::makeBitmap();
    const Rect area(1, 2, 9, 9); // reaches past a: cut to its bounds
    target->crossFade(*first, *second, 0, &area);
    ASSERT_EQ(target->pixelWidth(), 3);
    ASSERT_EQ(target->pixelHeight(), 2);
    EXPECT_EQ(pixelWords(*target), (std::vector<std::uint32_t>{9, 10, 11, 13, 14, 15}));
    const Rect empty(2, 2, 2, 5);
    target->crossFade(*first, *second, 0, &empty);
    EXPECT_EQ(target->pixelWidth(), 0);
}

TEST(BitmapEffects, CrossFadeRefusesASmallerSecondImage) {
    auto first = filled(4, 4, 0x00FFFFFFu);
    auto target = filled(2, 2, 0x00123456u);
    for (auto size : {std::pair{3, 4}, std::pair{4, 3}, std::pair{0, 0}}) {
        auto second = filled(size.first, size.second, 0);
        target->crossFade(*first, *second, 200);
        EXPECT_EQ(target->pixelWidth(), 2);
        EXPECT_EQ(pixel(*target, 1, 1), 0x00123456u);
    }
    auto larger = filled(5, 6, 0);
    target->crossFade(*first, *larger, 255);
    EXPECT_EQ(target->pixelWidth(), 4);
    EXPECT_EQ(pixel(*target, 3, 3), 0u);
}

TEST(BitmapEffects, ColourToHsl) {
    struct Case {
        Color color;
        float hue, saturation, lightness;
    };
    const Case cases[] = {
        {Color(255, 0, 0), 0, 255, 127.5f},        {Color(0, 255, 255), 180, 255, 127.5f},
        {Color(0, 255, 0), 120, 255, 127.5f},      {Color(0, 0, 255), 240, 255, 127.5f},
        {Color(255, 0, 128), 329.882f, 255, 127.5f}, {Color(128, 128, 128), 0, 0, 128},
        {Color(0, 0, 0), 0, 0, 0},                 {Color(255, 200, 200), 0, 255, 227.5f},
        {Color(100, 50, 50), 0, 255.0f / 150 * 50, 75},
    };
    for (const Case& c : cases) {
        const gui::HslColor hsl = gui::colorToHsl(c.color);
        EXPECT_NEAR(hsl.hue, c.hue, 1e-3f) << int(c.color.red) << "," << int(c.color.green) << "," << int(c.color.blue);
        EXPECT_NEAR(hsl.saturation, c.saturation, 1e-3f) << int(c.color.red);
        EXPECT_FLOAT_EQ(hsl.lightness, c.lightness);
        EXPECT_EQ(hsl.alpha, 255);
    }
}

TEST(BitmapEffects, Colorize) {
    // Opaque blue, half-transparent green, grey.
    const std::vector<std::uint32_t> words = {0x000000FFu, gui::premultiply(Color(0, 255, 0, 128)), 0x00808080u};
    auto source = withPixels(3, 1, words, true);
    auto target = imagetest::makeBitmap();

    // Mode 2 multiplies; white keeps the picture (bar rounding in the translucent pixel).
    target->colorize(*source, Color(255, 255, 255, 255), 2, Color());
    EXPECT_EQ(pixelWords(*target), words);
    EXPECT_TRUE(target->hasTransparency);
    target->colorize(*source, Color(255, 0, 0, 128), 2, Color());
    EXPECT_EQ(pixel(*target, 0, 0), gui::premultiply(Color(0, 0, 0, 128)));
    EXPECT_EQ(pixel(*target, 2, 0), gui::premultiply(Color(128, 0, 0, 128)));

    // Hue mode: saturated pixels take the colour's hue at their own lightness; grey has no
    // saturation to keep, so it stays grey.
    target->colorize(*source, Color(255, 0, 0), 0, Color());
    EXPECT_EQ(pixel(*target, 0, 0), 0x00FF0000u);
    EXPECT_EQ(pixel(*target, 1, 0), gui::premultiply(Color(255, 0, 0, 128)));
    EXPECT_EQ(pixel(*target, 2, 0), 0x00808080u);
    // The colour's saturation caps the pixel's: a pale red colour gives a pale result.
    target->colorize(*source, Color(191, 64, 64), 0, Color());
    EXPECT_EQ(pixel(*target, 0, 0), gui::premultiply(Color(191, 64, 64)));

    // Mode 3 maps the reference's lightness onto the colour's: grey 128 (the reference)
    // becomes the colour's lightness 64; black stays black.
    auto greys = withPixels(2, 1, {0x00808080u, 0x00000000u});
    target->colorize(*greys, Color(64, 64, 64), 3, Color(128, 128, 128));
    EXPECT_EQ(pixel(*target, 0, 0), 0x00404040u);
    EXPECT_EQ(pixel(*target, 1, 0), 0x00000000u);
    EXPECT_FALSE(target->hasTransparency);
}

TEST(BitmapEffects, CopyWithFadeRampsToTransparent) {
    auto source = filled(3, 3, 0x00FFFFFFu);
    auto target = imagetest::makeBitmap();
    struct Case {
        int direction;
        std::vector<int> factors; // along the ramp's axis
    };
    // The ramp divides by the full size and never reaches its end value.
    for (const Case& c : {Case{1, {0, 85, 170}}, Case{0, {255, 170, 85}}, Case{3, {0, 85, 170}}, Case{2, {255, 170, 85}},
                          Case{7, {0, 85, 170}}}) {
        target->copyWithFade(*source, Rect(0, 0, 3, 3), c.direction);
        ASSERT_EQ(target->pixelWidth(), 3);
        EXPECT_TRUE(target->hasTransparency);
        for (int i = 0; i < 3; ++i) {
            const auto f = static_cast<std::uint32_t>(c.factors[static_cast<std::size_t>(i)]);
            const std::uint32_t expected = (255 - f) << 24 | f << 16 | f << 8 | f;
            const std::uint32_t got = c.direction <= 1 ? pixel(*target, i, 1) : pixel(*target, 1, i);
            EXPECT_EQ(got, expected) << "direction " << c.direction << " at " << i;
        }
    }
    // An area reaching past the source: the rest of the target is transparent.
    target->copyWithFade(*source, Rect(1, 1, 5, 3), 1);
    ASSERT_EQ(target->pixelWidth(), 4);
    EXPECT_EQ(pixel(*target, 0, 0), 0xFF000000u); // factor 0
    EXPECT_EQ(pixel(*target, 1, 1), 0xC03F3F3Fu); // factor 63
    EXPECT_EQ(pixel(*target, 2, 1), 0xFF000000u);
    EXPECT_EQ(pixel(*target, 3, 0), 0xFF000000u);
}

TEST(BitmapEffects, MirroredCopies) {
    const std::vector<std::uint32_t> words = {1, 2, 3, 4, 5, 6};
    auto source = withPixels(3, 2, words, true);
    auto target = imagetest::makeBitmap();
    struct Case {
        int flags;
        std::vector<std::uint32_t> expected;
    };
    for (const Case& c : {Case{0, {1, 2, 3, 4, 5, 6}}, Case{1, {3, 2, 1, 6, 5, 4}}, Case{2, {4, 5, 6, 1, 2, 3}},
                          Case{3, {6, 5, 4, 3, 2, 1}}}) {
        target->copyMirrored(*source, c.flags);
        EXPECT_EQ(pixelWords(*target), c.expected) << c.flags;
        EXPECT_TRUE(target->hasTransparency);
    }
    // Mirroring a bitmap into itself reads the original.
    source->copyMirrored(*source, 3);
    EXPECT_EQ(pixelWords(*source), (std::vector<std::uint32_t>{6, 5, 4, 3, 2, 1}));
}

TEST(BitmapEffects, RotatedCopies) {
    std::vector<std::uint32_t> words(16);
    for (std::size_t i = 0; i < 16; ++i)
        words[i] = static_cast<std::uint32_t>((i * 16) | (255 - i * 16) << 8 | (i * 7) << 16);
    auto source = withPixels(4, 4, words);

    // Angle 0 with equal sizes reproduces the source exactly.
    auto target = filled(4, 4, 0);
    target->copyRotated(*source, 0.0f);
    EXPECT_EQ(pixelWords(*target), words);
    EXPECT_TRUE(target->hasTransparency);

    // A quarter turn clockwise: target (x, y) shows source (y, 3 - x), up to the fixed-point
    // rounding of the sampling position.
    target->copyRotated(*source, static_cast<float>(M_PI / 2));
    for (int y = 1; y < 3; ++y)
        for (int x = 1; x < 3; ++x) {
            const std::uint32_t got = pixel(*target, x, y), want = words[static_cast<std::size_t>((3 - x) * 4 + y)];
            for (int s = 0; s < 32; s += 8)
                EXPECT_LE(std::abs(int(got >> s & 0xFF) - int(want >> s & 0xFF)), 8) << x << "," << y << " byte " << s;
        }

    // A larger target centres the source; what lies outside it is transparent.
    auto wide = filled(6, 6, 0x00FFFFFFu);
    wide->copyRotated(*source, 0.0f);
    EXPECT_EQ(pixel(*wide, 0, 0), 0xFF000000u);
    EXPECT_EQ(pixel(*wide, 1, 1), words[0]);
    EXPECT_EQ(pixel(*wide, 4, 4), words[15]);
    EXPECT_EQ(pixel(*wide, 5, 5), 0xFF000000u);
    // A broken angle draws nothing from the source but never reads outside it.
    wide->copyRotated(*source, std::nanf(""));
    EXPECT_EQ(wide->pixelWidth(), 6);
}

TEST(BitmapEffects, ScaledCopies) {
    auto source = withPixels(2, 2, {1, 2, 3, 4});
    auto target = imagetest::makeBitmap();
    target->copyScaled(*source, Rect(0, 0, 2, 2), Rect(0, 0, 4, 4));
    EXPECT_EQ(pixelWords(*target),
              (std::vector<std::uint32_t>{1, 1, 2, 2, 1, 1, 2, 2, 3, 3, 4, 4, 3, 3, 4, 4}));
    // The size is the size rectangle's right and bottom edges.
    target->copyScaled(*source, Rect(1, 0, 2, 2), Rect(2, 2, 3, 4));
    EXPECT_EQ(pixelWords(*target), (std::vector<std::uint32_t>{2, 2, 2, 2, 2, 2, 4, 4, 4, 4, 4, 4}));
    // An area past the source, or an empty size, changes nothing, not even the size.
    for (const auto& [area, size] : {std::pair{Rect(0, 0, 3, 2), Rect(0, 0, 5, 5)}, std::pair{Rect(-1, 0, 1, 1), Rect(0, 0, 5, 5)},
                                     std::pair{Rect(0, 0, 1, 1), Rect(0, 0, 0, 5)}}) {
        target->copyScaled(*source, area, size);
        EXPECT_EQ(target->pixelWidth(), 3);
        EXPECT_EQ(target->pixelHeight(), 4);
    }
}

TEST(BitmapEffects, ApplyFadeReachesItsEndValue) {
    struct Case {
        int direction;
        Rect area;
        std::vector<int> factors; // along the ramp
    };
    const Case cases[] = {
        {1, Rect(0, 0, 3, 1), {0, 127, 255}},
        {0, Rect(0, 0, 3, 1), {255, 128, 0}},
        {3, Rect(0, 0, 1, 3), {0, 127, 255}},
        {2, Rect(0, 0, 1, 2), {255, 0}},
        {1, Rect(0, 0, 1, 1), {0}},
        // Clipped to the bitmap first: the ramp spans the visible part.
        {1, Rect(-4, 0, 3, 1), {0, 127, 255}},
    };
    for (const Case& c : cases) {
        auto bitmap = filled(3, 3, 0x00FFFFFFu);
        bitmap->applyFade(c.area, c.direction);
        EXPECT_TRUE(bitmap->hasTransparency);
        for (std::size_t i = 0; i < c.factors.size(); ++i) {
            const auto f = static_cast<std::uint32_t>(c.factors[i]);
            const int at = static_cast<int>(i);
            const std::uint32_t got = c.direction <= 1 ? pixel(*bitmap, at, 0) : pixel(*bitmap, 0, at);
            EXPECT_EQ(got, (255 - f) << 24 | f << 16 | f << 8 | f) << "direction " << c.direction << " at " << i;
        }
        // Outside the area nothing changes.
        EXPECT_EQ(pixel(*bitmap, 2, 2), 0x00FFFFFFu);
    }
}

TEST(BitmapEffects, GlyphColouring) {
    // Blue bytes 0 (full ink), 128 and 255 (paper).
    auto glyphs = withPixels(3, 1, {0x00000000u, 0x00808080u, 0x00FFFFFFu});
    glyphs->colorizeGlyphs(Color(0, 0, 0));
    // Black text uses exponent 1: coverage 255, 127, 0.
    EXPECT_EQ(pixelWords(*glyphs), (std::vector<std::uint32_t>{0x00000000u, 0x80000000u, 0xFF000000u}));
    EXPECT_TRUE(glyphs->hasTransparency);

    // Red text: row 255 / 48 = 5, exponent 0.45^(1/3) = 0.766: blue 128 covers
    // nearest(255 × (127/255)^0.766) = 149 instead of 127.
    auto red = withPixels(3, 1, {0x00000000u, 0x00808080u, 0x00FFFFFFu});
    red->colorizeGlyphs(Color(255, 0, 0));
    EXPECT_EQ(pixelWords(*red), (std::vector<std::uint32_t>{0x00FF0000u, 0x6A950000u, 0xFF000000u}));
}

} // namespace
