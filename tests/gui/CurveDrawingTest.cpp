#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "gui/Curve.h"
#include "gui/Gradient.h"
#include "gui/draw/Bitmap.h"
#include "gui/draw/CurveSampler.h"
#include "gui/draw/DeviceBacking.h"
#include "ImageTestSupport.h"
#include "PngTestWriter.h"

namespace {

using gui::Color;
using gui::Rect;
using imagetest::pixel;

class FunctionCurve : public gui::Curve {
public:
    explicit FunctionCurve(std::function<float(float)> f) : f_(std::move(f)) {}
    float valueAt(float x) const override { return f_(x); }

private:
    std::function<float(float)> f_;
};

const Color red(255, 0, 0), green(0, 255, 0), blue(0, 0, 255);

// One layer: red above, green line, blue below, so that a pixel's red, green and blue bytes
// are the shares of the fill above, the stroke and the fill below.
gui::CurveStyle separatedStyle(gui::ICurve* curve, float width) {
    gui::CurveStyle style;
    style.topColor = red;
    style.bottomColor = blue;
    style.layers[0].curve = curve;
    style.layers[0].colorAbove = red;
    style.layers[0].lineColor = green;
    style.layers[0].colorBelow = blue;
    style.layers[0].lineWidth = width;
    return style;
}

struct Canvas {
    gui::DeviceBacking backing;
    std::unique_ptr<gui::Bitmap> bitmap;
    Canvas(float scale, float w, float h) {
        backing.setSystemScale(scale);
        bitmap = imagetest::makeBitmap(&backing);
        bitmap->setSize(w, h);
        bitmap->clear();
    }
};

// Writes the bitmap as a PNG under $TORVEX_CURVE_IMAGES when that is set, for a look at
// what the rasteriser draws.
// Writes the bitmap, each pixel drawn 8 x 8, as a PNG under $TORVEX_CURVE_IMAGES when that
// is set, for a look at what the rasteriser draws.
void dumpImage(gui::Bitmap& bitmap, const std::string& name) {
    const char* folder = std::getenv("TORVEX_CURVE_IMAGES");
    if (folder == nullptr) return;
    constexpr int zoom = 8;
    pngtest::Image image(bitmap.pixelWidth() * zoom, bitmap.pixelHeight() * zoom);
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x) {
            const std::uint32_t p = pixel(bitmap, x / zoom, y / zoom);
            const int a = 255 - static_cast<int>(p >> 24);
            const auto straight = [a](std::uint32_t c) {
                return static_cast<std::uint8_t>(a == 0 ? 0 : std::min<int>(255, static_cast<int>(c) * 255 / a));
            };
            image.set(x, y, straight(p >> 16 & 0xFF), straight(p >> 8 & 0xFF), straight(p & 0xFF),
                      static_cast<std::uint8_t>(a));
        }
    std::ofstream(std::string(folder) + "/" + name + ".png", std::ios::binary) << pngtest::encode(image);
}

TEST(CurveDrawing, HorizontalLineRows) {
    // Value 3.2 at scale 1: the stroke covers 0.8 of row 3 and 0.2 of row 4, corrected to
    // 0.848 and 0.248; the rest of row 4 belongs to the fill below.
    FunctionCurve curve([](float) { return 3.2f; });
    Canvas canvas(1.0f, 6, 10);
    canvas.bitmap->drawCurve(separatedStyle(&curve, 1.0f), Rect(0, 0, 6, 10), Rect(0, 0, 6, 10), gui::Point(0, 0), 0, 255);
    struct Row {
        int row;
        std::uint32_t word;
    };
    // Row 3: line weight (int)(0.848 × 256) = 217, the rest red: R = 255 × 39 >> 8.
    // Row 4: line 63, below 0.752 split by the row's height into 77 + 115, rest 1.
    for (Row r : {Row{0, 0x00FF0000u}, {2, 0x00FF0000u}, {3, 0x0026D800u}, {4, 0x00003EBFu}, {5, 0x000000FFu},
                  {9, 0x000000FFu}})
        for (int x : {0, 3, 5}) EXPECT_EQ(pixel(*canvas.bitmap, x, r.row), r.word) << "row " << r.row << " column " << x;

    // Value 2.5: half of rows 2 and 3 each, and coverage 0.5 becomes 0.575 (line weight 147).
    FunctionCurve half([](float) { return 2.5f; });
    canvas.bitmap->drawCurve(separatedStyle(&half, 1.0f), Rect(0, 0, 6, 10), Rect(0, 0, 6, 10), gui::Point(0, 0), 0, 255);
    EXPECT_EQ(pixel(*canvas.bitmap, 1, 2) >> 8 & 0xFF, 255u * 147 >> 8);
    EXPECT_EQ(pixel(*canvas.bitmap, 1, 3) >> 8 & 0xFF, 255u * 147 >> 8);
    dumpImage(*canvas.bitmap, "horizontal");
}

// The reference: each device pixel sampled 4 x 4 times against the ideal stroke, a band
// of the line width measured across the curve. Column c of the rasteriser samples the curve
// at its left edge and puts value v on row v × scale + dy + 0.5, so the ideal curve through
// the pixel centres is Y(X) = f((X − 0.5 − dx) / scale) × scale + dy + 0.5.
struct Reference {
    std::vector<float> line, below; // per pixel, row-major, 0..1
};

Reference reference(const std::function<float(float)>& f, float scale, float width, int w, int h, int dx, int dy) {
    Reference ref{std::vector<float>(static_cast<std::size_t>(w) * h), std::vector<float>(static_cast<std::size_t>(w) * h)};
    const auto Y = [&](double X) { return f(static_cast<float>((X - 0.5 - dx) / scale)) * scale + dy + 0.5; };
    for (int c = 0; c < w; ++c)
        for (int i = 0; i < 4; ++i) {
            const double xs = c + (i + 0.5) / 4.0;
            const double y = Y(xs);
            const double slope = (Y(xs + 0.01) - Y(xs - 0.01)) / 0.02;
            const double halfBand = width * scale / 2.0 * std::sqrt(1.0 + slope * slope);
            for (int r = 0; r < h; ++r)
                for (int j = 0; j < 4; ++j) {
                    const double ys = r + (j + 0.5) / 4.0;
                    const std::size_t at = static_cast<std::size_t>(r) * w + c;
                    if (std::fabs(ys - y) <= halfBand)
                        ref.line[at] += 1.0f / 16;
                    else if (ys > y)
                        ref.below[at] += 1.0f / 16;
                }
        }
    return ref;
}

// Stroke coverage before the perceptual correction c' = 1.3 c − 0.3 c².
float uncorrected(float corrected) {
    return static_cast<float>((1.3 - std::sqrt(std::max(0.0, 1.69 - 1.2 * corrected))) / 0.6);
}

TEST(CurveDrawing, MatchesAFourTimesSupersampledReference) {
    // Tolerances, which include the reference's own error (a quarter-pixel grid puts each
    // edge up to 1/8 px off): per column, the stroke's total coverage within 0.3 px, its
    // centre of mass within 0.25 px and the fill below within 0.3 px of the reference; per
    // pixel the corrected coverage within 0.25. A stroke half a pixel off, or one that does
    // not thicken with the slope, fails them.
    struct Case {
        const char* name;
        std::function<float(float)> f;
        float width;
        float scale;
    };
    const std::vector<Case> cases = {
        {"sine-w1", [](float x) { return 20.0f + 6.0f * std::sin(x * 0.15f); }, 1.0f, 1.0f},
        {"sine-w2", [](float x) { return 20.0f + 6.0f * std::sin(x * 0.15f); }, 2.0f, 1.0f},
        {"sine-w3-s15", [](float x) { return 14.0f + 5.0f * std::sin(x * 0.2f); }, 3.0f, 1.5f},
        {"parabola-s2", [](float x) { return 4.0f + 0.004f * (x - 30) * (x - 30); }, 1.5f, 2.0f},
        {"steep-line", [](float x) { return 2.0f + 1.6f * x * 0.5f; }, 1.0f, 1.0f},
    };
    for (const Case& c : cases) {
        FunctionCurve curve(c.f);
        Canvas canvas(c.scale, 60, 40);
        gui::Bitmap& bitmap = *canvas.bitmap;
        const Rect all(0, 0, 60, 40);
        bitmap.drawCurve(separatedStyle(&curve, c.width), all, all, gui::Point(0, 0), 0, 255);
        dumpImage(bitmap, c.name);
        const int w = bitmap.pixelWidth(), h = bitmap.pixelHeight();
        const Reference ref = reference(c.f, c.scale, c.width, w, h, 0, 0);
        float worstPixel = 0, worstTotal = 0, worstCentre = 0, worstBelow = 0;
        for (int x = 2; x < w - 2; ++x) {
            double total = 0, refTotal = 0, moment = 0, refMoment = 0, below = 0, refBelow = 0;
            for (int y = 0; y < h; ++y) {
                const std::uint32_t p = pixel(bitmap, x, y);
                const float line = static_cast<float>(p >> 8 & 0xFF) / 255.0f;
                const float belowShare = static_cast<float>(p & 0xFF) / 255.0f;
                const std::size_t at = static_cast<std::size_t>(y) * w + x;
                const float refLine = gui::correctedCoverage(ref.line[at]);
                worstPixel = std::max(worstPixel, std::fabs(line - refLine));
                const float raw = uncorrected(line);
                total += raw;
                refTotal += ref.line[at];
                moment += raw * (y + 0.5);
                refMoment += ref.line[at] * (y + 0.5);
                // The share below, taken back to before the correction took its part.
                below += line < 1.0f ? belowShare * (1.0f - raw) / (1.0f - line) : 0.0f;
                refBelow += ref.below[at];
            }
            worstTotal = std::max(worstTotal, static_cast<float>(std::fabs(total - refTotal)));
            worstCentre = std::max(worstCentre, static_cast<float>(std::fabs(moment / total - refMoment / refTotal)));
            worstBelow = std::max(worstBelow, static_cast<float>(std::fabs(below - refBelow)));
        }
        EXPECT_LE(worstTotal, 0.3f) << c.name;
        EXPECT_LE(worstCentre, 0.25f) << c.name;
        EXPECT_LE(worstBelow, 0.3f) << c.name;
        EXPECT_LE(worstPixel, 0.25f) << c.name;
        if (std::getenv("TORVEX_CURVE_IMAGES") != nullptr)
            std::printf("%s: pixel %.3f total %.3f centre %.3f below %.3f\n", c.name, worstPixel, worstTotal, worstCentre,
                        worstBelow);
    }
}

TEST(CurveDrawing, TwoLayersFillBetweenTheirStrokes) {
    // Upper line at 4.5, lower at 11.5 (value v lies on row v + 0.5, so each stroke covers
    // half of two rows): red above, green strokes, a yellow gap, blue below.
    FunctionCurve upper([](float) { return 4.5f; }), lower([](float) { return 11.5f; });
    gui::CurveStyle style;
    style.topColor = red;
    style.bottomColor = blue;
    style.layerCount = 2;
    style.layers[0] = {&upper, red, green, nullptr, Color(255, 255, 0), 1.0f, 0.0f};
    style.layers[1] = {&lower, Color(255, 255, 0), green, nullptr, blue, 1.0f, 0.0f};
    Canvas canvas(1.0f, 4, 20);
    const Rect all(0, 0, 4, 20);
    canvas.bitmap->drawCurve(style, all, all, gui::Point(0, 0), 0, 255);
    dumpImage(*canvas.bitmap, "two-layers");
    for (int x = 0; x < 4; ++x) {
        EXPECT_EQ(pixel(*canvas.bitmap, x, 3), 0x00FF0000u);
        // Half covered, corrected to 0.575: line weight 147 over red.
        EXPECT_EQ(pixel(*canvas.bitmap, x, 4), 0x00009200u | (255u * 109 >> 8) << 16);
        for (int y = 6; y < 11; ++y) EXPECT_EQ(pixel(*canvas.bitmap, x, y), 0x00FFFF00u) << y;
        EXPECT_GT(pixel(*canvas.bitmap, x, 11) >> 8 & 0xFF, 200u);
        EXPECT_EQ(pixel(*canvas.bitmap, x, 13), 0x000000FFu);
    }
}

TEST(CurveDrawing, OrientationOneIsTheTransposedDrawing) {
    FunctionCurve curve([](float x) { return 9.0f + 4.0f * std::sin(x * 0.4f); });
    gui::Gradient fade(Color(0, 0, 0, 40), Color(0, 0, 0, 255), 0.5f, Color(0, 0, 0, 200));
    gui::CurveStyle style = separatedStyle(&curve, 2.0f);
    style.horizontalFade = &fade;
    Canvas upright(1.25f, 24, 16), turned(1.25f, 16, 24);
    upright.bitmap->drawCurve(style, Rect(1, 0, 22, 15), Rect(0, 2, 24, 14), gui::Point(-3, 1), 0, 220);
    turned.bitmap->drawCurve(style, Rect(0, 1, 15, 22), Rect(2, 0, 14, 24), gui::Point(1, -3), 1, 220);
    dumpImage(*turned.bitmap, "turned");
    ASSERT_EQ(upright.bitmap->pixelWidth(), turned.bitmap->pixelHeight());
    for (int y = 0; y < upright.bitmap->pixelHeight(); ++y)
        for (int x = 0; x < upright.bitmap->pixelWidth(); ++x)
            ASSERT_EQ(pixel(*upright.bitmap, x, y), pixel(*turned.bitmap, y, x)) << x << "," << y;
}

TEST(CurveDrawing, ClippedTargetsSampleTheSameCurve) {
    // A target whose left part lies outside the bitmap shows the same columns as the same
    // drawing on a wider bitmap.
    FunctionCurve curve([](float x) { return 8.0f + 5.0f * std::sin(x * 0.3f); });
    Canvas wide(1.0f, 40, 20), narrow(1.0f, 25, 20);
    wide.bitmap->drawCurve(separatedStyle(&curve, 3.0f), Rect(0, 0, 40, 20), Rect(0, 0, 40, 20), gui::Point(0, 0), 0, 255);
    narrow.bitmap->drawCurve(separatedStyle(&curve, 3.0f), Rect(-15, 0, 25, 20), Rect(-15, 0, 25, 20), gui::Point(0, 0), 0,
                             255);
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 25; ++x) ASSERT_EQ(pixel(*narrow.bitmap, x, y), pixel(*wide.bitmap, x + 15, y)) << x << "," << y;
}

TEST(CurveDrawing, BrokenValuesAndDegenerateAreasStayBounded) {
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        float value;
        std::uint32_t expected; // the whole column
    };
    // A line far above leaves only the fill below; far below (or NaN) only the fill above.
    for (Case c : {Case{-inf, 0x000000FFu}, {-1e30f, 0x000000FFu}, {inf, 0x00FF0000u}, {nan, 0x00FF0000u}}) {
        FunctionCurve curve([c](float x) { return x >= 4.0f && x < 8.0f ? c.value : 6.0f; });
        Canvas canvas(1.0f, 12, 16);
        canvas.bitmap->drawCurve(separatedStyle(&curve, 2.0f), Rect(0, 0, 12, 16), Rect(0, 0, 12, 16), gui::Point(0, 0), 0,
                                 255);
        for (int y = 0; y < 16; ++y) EXPECT_EQ(pixel(*canvas.bitmap, 6, y), c.expected) << c.value << " row " << y;
    }
    // Zero-height and zero-width areas: blends anchor on one row instead of dividing by 0.
    FunctionCurve curve([](float) { return 6.0f; });
    gui::Gradient fade(Color(0, 0, 0, 255), Color(0, 0, 0, 255), 0.5f, Color(0, 0, 0, 255));
    gui::CurveStyle style = separatedStyle(&curve, 2.0f);
    style.horizontalFade = &fade;
    for (const Rect& area : {Rect(0, 5, 12, 5), Rect(3, 0, 3, 16), Rect(0, 0, 0, 0)}) {
        Canvas canvas(1.0f, 12, 16);
        canvas.bitmap->drawCurve(style, Rect(0, 0, 12, 16), area, gui::Point(0, 0), 0, 255);
        EXPECT_EQ(pixel(*canvas.bitmap, 2, 0), 0x00FF0000u);
        EXPECT_EQ(pixel(*canvas.bitmap, 2, 15), 0x000000FFu);
    }
}

TEST(CurveDrawing, FadeAndLineGradient) {
    // The fade's alpha scales each column; the line gradient colours the stroke by its row.
    FunctionCurve curve([](float x) { return 2.0f + x; });
    gui::Gradient fade;
    fade.addStop(Color(0, 0, 0, 0), 0.0f);
    fade.addStop(Color(0, 0, 0, 255), 1.0f);
    gui::Gradient lineColours;
    lineColours.addStop(Color(255, 255, 255), 0.0f);
    lineColours.addStop(Color(0, 0, 0), 1.0f);
    gui::CurveStyle style = separatedStyle(&curve, 4.0f);
    style.horizontalFade = &fade;
    style.layers[0].lineGradient = &lineColours;
    Canvas canvas(1.0f, 20, 20);
    canvas.bitmap->drawCurve(style, Rect(0, 0, 20, 20), Rect(0, 0, 20, 20), gui::Point(0, 0), 0, 255);
    dumpImage(*canvas.bitmap, "fade");
    // Column 0: fade alpha 0 paints nothing.
    for (int y = 0; y < 20; ++y) EXPECT_EQ(pixel(*canvas.bitmap, 0, y), 0xFF000000u) << y;
    // Column 10 at row 12 (the stroke's middle): grey from the gradient at 12/20, faded to
    // alpha (int)(255 × 10/20) = 127.
    const std::uint32_t p = pixel(*canvas.bitmap, 10, 12);
    EXPECT_NEAR(static_cast<int>(255 - (p >> 24)), 127, 1);
    EXPECT_NEAR(static_cast<int>(p >> 16 & 0xFF), 255 * 8 / 20 * 127 / 255, 2);
    EXPECT_EQ(p >> 16 & 0xFF, p & 0xFF);
}

TEST(CurveDrawing, CurveColumns) {
    struct Case {
        float value;
        int mode;
        float minimum;
        int halfHeight; // of the painted bar; -1 paints nothing
    };
    // Band rows 0..40: centre 20, half 20.
    const Case cases[] = {
        {0.0f, 1, 0.2f, -1}, {0.01f, 1, 0.2f, static_cast<int>(0.208f * 20)}, {0.5f, 1, 0.2f, 12},
        {7.0f, 1, 0.2f, 20}, {-0.5f, 1, 0.2f, -1},  {std::numeric_limits<float>::quiet_NaN(), 1, 0.2f, -1},
        {0.5f, 0, 0.0f, 20},
    };
    for (const Case& c : cases) {
        FunctionCurve curve([c](float) { return c.value; });
        Canvas canvas(1.0f, 3, 40);
        canvas.bitmap->drawCurveColumns(c.mode, &curve, Rect(0, 0, 3, 40), Rect(0, 0, 3, 40), gui::Point(0, 0),
                                        Color(255, 255, 255), Color(255, 255, 255), c.minimum);
        int painted = 0;
        for (int y = 0; y < 40; ++y)
            if (pixel(*canvas.bitmap, 1, y) != 0xFF000000u) ++painted;
        EXPECT_EQ(painted, c.halfHeight < 0 ? 0 : 2 * c.halfHeight) << c.value << " mode " << c.mode;
        if (c.halfHeight > 0) {
            // The centre carries the first colour scaled by the value (capped at 1).
            const int k = static_cast<int>(std::min(c.value, 1.0f) * 255);
            EXPECT_EQ(255 - static_cast<int>(pixel(*canvas.bitmap, 1, c.mode == 1 ? 20 : 0) >> 24), k) << c.value;
        }
    }
}

} // namespace
