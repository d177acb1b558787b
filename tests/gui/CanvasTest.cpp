/*
 * Tests Canvas, which passes drawing calls in local units to a device. It draws nothing while the
 * clip is empty, multiplies alpha by its opacity, snaps its origin to device pixels, clips targets
 * and moves source points with them, and builds dashed lines, frames and stretched bitmaps from
 * simple calls. Most tests draw through a RecordingCanvas device and compare the recorded calls;
 * the last two draw into real Bitmaps at a system scale and compare pixels. CanvasState saves
 * clip, opacity and origin so that they can be restored.
 */
#include "gui/draw/Canvas.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "gui/RecordingCanvas.h"
#include "gui/draw/Bitmap.h"
#include "gui/draw/PixelSpans.h"

namespace {

using gui::Canvas;
using gui::Color;
using gui::Point;
using gui::Rect;
using gui_test::RecordingCanvas;

// Compares each edge within 1e-4, since the recorded rectangles come from float arithmetic.
void expectRect(const Rect& actual, const Rect& expected, const char* what) {
    EXPECT_NEAR(actual.left, expected.left, 1e-4) << what;
    EXPECT_NEAR(actual.top, expected.top, 1e-4) << what;
    EXPECT_NEAR(actual.right, expected.right, 1e-4) << what;
    EXPECT_NEAR(actual.bottom, expected.bottom, 1e-4) << what;
}

// The members are declared in dependency order (backing, then the device that uses it, then the
// canvas that uses the device), and C++ builds them in that order.
struct Recorder {
    gui::DeviceBacking backing;
    RecordingCanvas device{&backing};
    Canvas canvas{&device};
    explicit Recorder(float scale = 1.0f) {
        backing.setSystemScale(scale);
        // A new canvas has an empty clip and draws nothing, so the recorder opens a large clip.
        canvas.clip = Rect(0, 0, 1000, 1000);
    }
};

TEST(CanvasForwarding, NewCanvasHasAnEmptyClip) {
    gui::DeviceBacking backing;
    RecordingCanvas device(&backing);
    Canvas canvas(&device);
    gui::Bitmap bitmap(&backing);
    bitmap.setPixelSize(4, 4);
    gui::Gradient gradient(Color(0, 0, 0), Color(0, 0, 0), 0.5f, Color(0, 0, 0));
    canvas.fillRect(Rect(0, 0, 10, 10), Color(1, 2, 3));
    canvas.drawBitmap(&bitmap, Rect(0, 0, 4, 4), Point(0, 0), 255);
    canvas.drawMaskedBitmap(&bitmap, Rect(0, 0, 4, 4), Point(0, 0), &bitmap, Point(0, 0), 255);
    canvas.fillGradient(gradient, Rect(0, 0, 4, 4), 1, 0, 1, 255);
    canvas.drawLine(nullptr, Point(0, 0), Point(5, 5), Color(1, 2, 3), 1);
    canvas.plot(Point(0, 0), Color(1, 2, 3));
    canvas.drawCurve(gui::CurveStyle(), Rect(0, 0, 4, 4), Point(0, 0), 0);
    EXPECT_TRUE(device.calls.empty());
    canvas.colorAt(Point(1, 1));
    // colorAt is the one call forwarded while the clip is empty.
    EXPECT_EQ(device.calls.size(), 1u) << "reading a colour needs no clip";
}

TEST(CanvasForwarding, OpacityMultipliesAlphaWithRounding) {
    struct Case {
        int opacity, alpha, expected;
    };
    // Expected values are opacity * alpha / 255, rounded, with opacity held to 0..255: 128 * 128 /
    // 255 = 64.25 gives 64, 300 acts as 255 and -4 as 0.
    for (const Case& c : {Case{255, 77, 77}, Case{255, 255, 255}, Case{0, 255, 0}, Case{128, 255, 128},
                          Case{128, 128, 64}, Case{300, 10, 10}, Case{-4, 200, 0}}) {
        Recorder r;
        r.canvas.opacity = c.opacity;
        r.canvas.fillRect(Rect(0, 0, 1, 1), Color(1, 2, 3, static_cast<std::uint8_t>(c.alpha)));
        r.canvas.drawBitmap(nullptr, Rect(0, 0, 1, 1), Point(0, 0), c.alpha); // no bitmap: nothing
        gui::Bitmap b(nullptr);
        // A bitmap built with no backing is still forwarded, so two calls are recorded per case,
        // the fill and this one.
        r.canvas.drawBitmap(&b, Rect(0, 0, 1, 1), Point(0, 0), c.alpha);
        ASSERT_EQ(r.device.calls.size(), 2u);
        EXPECT_EQ(r.device.calls[0].color.alpha, c.expected) << c.opacity << " x " << c.alpha;
        EXPECT_EQ(r.device.calls[0].color.red, 1);
        EXPECT_EQ(r.device.calls[1].alpha, c.expected) << c.opacity << " x " << c.alpha;
    }
}

TEST(CanvasForwarding, OriginSnapsToDevicePixelsAndClipKeepsItsDeviceArea) {
    struct Case {
        float scale;
        float originX;
        float snapped;
    };
    // The cases pin the snapping: at scale 1 an origin of 10.29 stays at 10 while 10.3 goes to 11,
    // at 1.25 an origin of 10 becomes 10.4, and at 2 an origin of 3.1 becomes 3.0 and 3.2 becomes
    // 3.5.
    for (const Case& c : {Case{1, 10.29f, 10}, Case{1, 10.3f, 11}, Case{1.25f, 10.0f, 10.4f}, Case{2, 3.1f, 3.0f},
                          Case{2, 3.2f, 3.5f}}) {
        Recorder r(c.scale);
        r.canvas.origin = Point(c.originX, 0);
        r.canvas.clip = Rect(0, 0, 5, 5);
        // The 100 wide fill is cut by the 5 wide clip, so its right edge shows where the clip
        // ended up.
        r.canvas.fillRect(Rect(0, 0, 100, 5), Color(0, 0, 0));
        ASSERT_EQ(r.device.calls.size(), 1u);
        const Rect got = r.device.calls[0].rect;
        EXPECT_EQ(gui::toDevicePixel(got.left, c.scale), gui::toDevicePixel(c.snapped, c.scale))
            << c.originX << ": local 0 lands on the device column of the snapped origin";
        EXPECT_NEAR(r.backing.snap(c.originX), c.snapped, 1e-4) << c.originX;
        // The clip moved by the residue, so its right edge stays on the same device pixel.
        EXPECT_EQ(gui::toDevicePixel(got.right, c.scale), gui::toDevicePixel(c.originX + 5, c.scale)) << c.originX;
        // The right edge ends at the unsnapped originX + 5, not at the snapped origin + 5.
        EXPECT_NEAR(got.right, c.originX + 5, 1e-4) << c.originX;
    }
}

TEST(CanvasForwarding, ClipMovesSourcePointsAndRebasesGradients) {
    Recorder r;
    r.canvas.origin = Point(100, 200);
    r.canvas.clip = Rect(10, 20, 50, 60);
    gui::Bitmap b(nullptr);
    // The target (0, 0, 30, 30) clipped to (10, 20, 50, 60) is (10, 20, 30, 30); moved by the
    // origin (100, 200) it becomes (110, 220, 130, 230), and the source point moves by the cut
    // (10, 20) to (15, 26).
    r.canvas.drawBitmap(&b, Rect(0, 0, 30, 30), Point(5, 6), 255);
    r.canvas.drawMaskedBitmap(&b, Rect(0, 0, 30, 30), Point(5, 6), &b, Point(1, 2), 255);
    gui::Gradient g(Color(0, 0, 0), Color(0, 0, 0), 0.5f, Color(0, 0, 0));
    // Direction 1 runs along x: only x 10..50 of the 100 wide rect is visible, so the gradient is
    // rebased to 0.1..0.5 of its length.
    r.canvas.fillGradient(g, Rect(0, 0, 100, 40), 1, 0.0f, 1.0f, 255);
    r.canvas.fillGradient(g, Rect(0, 0, 100, 40), 2, 0.0f, 1.0f, 255);
    // The curve's target is clipped like a bitmap, but its area is only moved by the origin; its
    // point moves by the clipped corner to (17, 28).
    r.canvas.drawCurve(gui::CurveStyle(), Rect(0, 0, 30, 30), Rect(0, 0, 30, 30), Point(7, 8), 0, 255);
    ASSERT_EQ(r.device.calls.size(), 5u);
    const auto& bitmap = r.device.calls[0];
    expectRect(bitmap.rect, Rect(110, 220, 130, 230), "bitmap target");
    EXPECT_EQ(bitmap.a, Point(15, 26)) << "source point moved with the clipped corner";
    EXPECT_EQ(r.device.calls[1].b, Point(11, 22)) << "mask point too";
    const auto& along = r.device.calls[2];
    expectRect(along.rect, Rect(110, 220, 150, 240), "gradient rect");
    EXPECT_NEAR(along.start, 0.1f, 1e-6);
    EXPECT_NEAR(along.end, 0.5f, 1e-6);
    const auto& up = r.device.calls[3];
    // Direction 2: start at the bottom edge (y 40), end at the top (y 0); visible rows 20..40.
    EXPECT_NEAR(up.start, 0.0f, 1e-6);
    EXPECT_NEAR(up.end, 0.5f, 1e-6);
    const auto& curve = r.device.calls[4];
    expectRect(curve.rect, Rect(110, 220, 130, 230), "curve target clipped");
    expectRect(curve.area, Rect(100, 200, 130, 230), "curve area only moved");
    EXPECT_EQ(curve.a, Point(17, 28));
}

TEST(CanvasForwarding, PlotOnClipEdgesAndLineClips) {
    Recorder r;
    r.canvas.clip = Rect(2, 2, 6, 6);
    r.canvas.plot(Point(2, 2), Color(1, 1, 1));
    r.canvas.plot(Point(5.9f, 5.9f), Color(1, 1, 1));
    r.canvas.plot(Point(6, 3), Color(1, 1, 1));
    r.canvas.plot(Point(3, 6), Color(1, 1, 1));
    r.canvas.plot(Point(1.99f, 3), Color(1, 1, 1));
    // Only (2, 2) and (5.9, 5.9) lie in the half-open clip [2, 6).
    EXPECT_EQ(r.device.calls.size(), 2u) << "left and top edges draw, right and bottom do not";

    r.device.calls.clear();
    const Rect thin(3, 0, 3, 10);
    // The optional clip has zero width, so the line is dropped.
    r.canvas.drawLine(&thin, Point(0, 0), Point(10, 10), Color(1, 1, 1), 1);
    EXPECT_TRUE(r.device.calls.empty()) << "an empty optional clip draws nothing";
    const Rect part(0, 4, 100, 100);
    r.canvas.origin = Point(10, 10);
    r.canvas.drawLine(&part, Point(0, 0), Point(10, 10), Color(1, 1, 1, 200), 1);
    ASSERT_EQ(r.device.calls.size(), 1u);
    // The clip (2, 2, 6, 6) meets (0, 4, 100, 100) in (2, 4, 6, 6), then moves by the origin (10,
    // 10).
    expectRect(r.device.calls[0].rect, Rect(12, 14, 16, 16), "clip meets the optional rectangle");
    EXPECT_EQ(r.device.calls[0].a, Point(10, 10)) << "end points are moved, not clipped";
    // The line's end points are moved by the origin only; the clip does not shorten them.
    EXPECT_EQ(r.device.calls[0].b, Point(20, 20));
}

TEST(CanvasState, RestoresClipOpacityAndOrigin) {
    Recorder r;
    r.canvas.clip = Rect(1, 2, 3, 4);
    r.canvas.opacity = 200;
    r.canvas.origin = Point(5, 6);
    std::unique_ptr<gui::CanvasState> state(new gui::CanvasState(&r.canvas));
    r.canvas.clip = Rect(0, 0, 0, 0);
    r.canvas.opacity = 10;
    r.canvas.origin = Point(50, 60);
    state->restore();
    EXPECT_EQ(r.canvas.clip.get(), Rect(1, 2, 3, 4));
    EXPECT_EQ(r.canvas.opacity.get(), 200);
    EXPECT_EQ(r.canvas.origin.get(), Point(5, 6));
}

TEST(CanvasComposites, DashedLines) {
    struct Case {
        float x1, x2, dash;
        std::vector<Rect> expected;
        const char* what;
    };
    // Each case draws a 1 thick strip at y 5; dashes and gaps are both dash long, starting at the
    // smaller end, so from 0 to 10 with dash 2 the dashes start at 0, 4 and 8.
    const Case cases[] = {
        {0, 10, 2, {{0, 5, 2, 6}, {4, 5, 6, 6}, {8, 5, 10, 6}}, "dash and gap alike"},
        {10, 0, 2, {{0, 5, 2, 6}, {4, 5, 6, 6}, {8, 5, 10, 6}}, "ends swapped"},
        {0, 9, 4, {{0, 5, 4, 6}, {8, 5, 12, 6}}, "the last dash may reach past the end"},
        {3, 8, 0, {{3, 5, 9, 6}}, "0 is one solid strip of length |x2 - x1| + thickness"},
        {0, 10, -2, {}, "a negative length is refused"},
    };
    for (const Case& c : cases) {
        Recorder r;
        r.canvas.drawHorizontalDashedLine(c.x1, 5, c.x2, Color(9, 9, 9), 1, c.dash);
        ASSERT_EQ(r.device.calls.size(), c.expected.size()) << c.what;
        for (std::size_t i = 0; i < c.expected.size(); ++i) expectRect(r.device.calls[i].rect, c.expected[i], c.what);

        Recorder v;
        // The vertical line reuses the same cases with x and y swapped in every expected rect.
        v.canvas.drawVerticalDashedLine(5, c.x1, c.x2, Color(9, 9, 9), 1, c.dash);
        ASSERT_EQ(v.device.calls.size(), c.expected.size()) << c.what;
        for (std::size_t i = 0; i < c.expected.size(); ++i) {
            const Rect& e = c.expected[i];
            expectRect(v.device.calls[i].rect, Rect(e.top, e.left, e.bottom, e.right), c.what);
        }
    }
    // Far from the origin a tiny dash no longer advances in float: the loop must end.
    Recorder far;
    // Only the end of the loop is checked; near 1e9 adding 1.0 to a float leaves it unchanged, and
    // SUCCEED marks that the call returned.
    far.canvas.drawHorizontalDashedLine(1e9f, 5, 2e9f, Color(9, 9, 9), 1, 1.0f);
    SUCCEED();
}

TEST(CanvasComposites, FrameIsFourStripsOutside) {
    Recorder r;
    r.canvas.drawFrame(Rect(10, 20, 30, 40), Color(1, 2, 3), 2);
    // The strips lie outside the rect with thickness 2: top and bottom span only the rect's width,
    // while right and left also cover the corners, from y 18 to 42.
    const std::vector<Rect> expected = {{10, 18, 30, 20}, {30, 18, 32, 42}, {10, 40, 30, 42}, {8, 18, 10, 42}};
    ASSERT_EQ(r.device.calls.size(), 4u);
    for (std::size_t i = 0; i < 4; ++i) expectRect(r.device.calls[i].rect, expected[i], "strip");
}

// Members are declared in dependency order for the same reason as Recorder; the clip is wide so
// that no piece is cut.
struct StretchSource {
    gui::DeviceBacking backing;
    gui::Bitmap bitmap{&backing};
    RecordingCanvas device{&backing};
    Canvas canvas{&device};
    StretchSource(float w, float h) {
        bitmap.setSize(w, h);
        canvas.clip = Rect(-1000, -1000, 1000, 1000);
    }
};

TEST(CanvasComposites, StretchedBitmapCapsAndTiles) {
    StretchSource same(30, 90);
    same.canvas.drawStretchedBitmap(&same.bitmap, Rect(0, 0, 30, 90), Rect(5, 5, 35, 95), 255, 0);
    ASSERT_EQ(same.device.calls.size(), 1u) << "same size: one drawBitmap";
    expectRect(same.device.calls[0].rect, Rect(5, 5, 35, 95), "whole");

    StretchSource tall(30, 90);
    // The caps are min(90 / 3, width 30) = 30, taken from source y 0 and y 60; the 240 rows
    // between them take eight tiles of source y 30..60, all recorded after the caps.
    tall.canvas.drawStretchedBitmap(&tall.bitmap, Rect(0, 0, 30, 90), Rect(0, 0, 30, 300), 255, 0);
    // Caps of 30 at both ends, then the 30-unit middle tiled over 240 rows (the last tile whole).
    std::vector<std::pair<Rect, Point>> expected = {{{0, 0, 30, 30}, {0, 0}}, {{0, 270, 30, 300}, {0, 60}}};
    for (float y = 30; y < 270; y += 30) expected.push_back({{0, y, 30, y + 30}, {0, 30}});
    ASSERT_EQ(tall.device.calls.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        expectRect(tall.device.calls[i].rect, expected[i].first, "tall");
        EXPECT_EQ(tall.device.calls[i].a, expected[i].second) << i;
    }

    StretchSource wide(30, 10);
    wide.canvas.drawStretchedBitmap(&wide.bitmap, Rect(0, 0, 30, 10), Rect(0, 0, 45, 10), 255, 0);
    // Caps of min(30 / 3, height 10) = 10; middle 10 wide tiled over 25, the last tile cut to 5.
    const std::vector<std::pair<Rect, Point>> wideExpected = {{{0, 0, 10, 10}, {0, 0}},   {{35, 0, 45, 10}, {20, 0}},
                                                              {{10, 0, 20, 10}, {10, 0}}, {{20, 0, 30, 10}, {10, 0}},
                                                              {{30, 0, 35, 10}, {10, 0}}};
    ASSERT_EQ(wide.device.calls.size(), wideExpected.size());
    for (std::size_t i = 0; i < wideExpected.size(); ++i) {
        expectRect(wide.device.calls[i].rect, wideExpected[i].first, "wide");
        EXPECT_EQ(wide.device.calls[i].a, wideExpected[i].second) << i;
    }

    StretchSource both(30, 30);
    both.canvas.drawStretchedBitmap(&both.bitmap, Rect(0, 0, 30, 30), Rect(0, 0, 28, 28), 255, 0);
    EXPECT_EQ(both.device.calls.size(), 9u) << "stretched both ways: nine pieces";
    StretchSource grown(30, 30);
    grown.canvas.drawStretchedBitmap(&grown.bitmap, Rect(0, 0, 30, 30), Rect(0, 0, 50, 50), 255, 0);
    // Caps of 10 each way leave a 30 unit middle, tiled three times by the 10 unit middle: 5 by 5
    // = 25 pieces.
    EXPECT_EQ(grown.device.calls.size(), 25u) << "two caps and three tiles each way";

    EXPECT_EQ(gui::stretchedBitmapSourcePoint(Point(5, 5), &both.bitmap, Rect(0, 0, 50, 50), 0), Point(5, 5));
    // In a 50 by 50 target, x 45 lies in the right cap (40..50), so the source x is 20 + 5 = 25; y
    // 25 is 15 into the middle, 5 into its second tile, so the source y is 10 + 5 = 15.
    EXPECT_EQ(gui::stretchedBitmapSourcePoint(Point(45, 25), &both.bitmap, Rect(0, 0, 50, 50), 0), Point(25, 15));
    EXPECT_EQ(gui::stretchedBitmapSourcePoint(Point(12, 0), &wide.bitmap, Rect(0, 0, 45, 10), 0), Point(12, 0));
    // x 27 is 17 into the middle, 7 into its second tile, so the source x is 10 + 7 = 17.
    EXPECT_EQ(gui::stretchedBitmapSourcePoint(Point(27, 0), &wide.bitmap, Rect(0, 0, 45, 10), 0), Point(17, 0));
}

TEST(CanvasOnBitmap, BitmapDrawnAtScaleTwoLandsOnDoubledPixels) {
    gui::DeviceBacking backing;
    backing.setSystemScale(2.0f);
    gui::Bitmap target(&backing);
    target.setSize(40, 40);
    // At scale 2 the 40 unit target is 80 by 80 device pixels, all set to one marker value.
    std::fill_n(target.pixels(), 80 * 80, 0x00FFFFFFu);
    gui::Bitmap image(&backing);
    image.setSize(4, 4);
    // The 4 unit image is 8 by 8 device pixels; each holds its own index, 0..63.
    for (int i = 0; i < 64; ++i) image.pixels()[i] = static_cast<std::uint32_t>(i);
    image.hasTransparency = false;
    target.canvas().clip = Rect(0, 0, 40, 40);
    target.canvas().drawBitmapAt(&image, Point(10, 10), 255);
    EXPECT_EQ(target.pixelAt(20, 20), 0u);
    // Drawn at (10, 10) units the image covers device pixels 20..27, first pixel 0 and last 63,
    // and the marker remains next to it on both sides.
    EXPECT_EQ(target.pixelAt(27, 27), 63u);
    EXPECT_EQ(target.pixelAt(19, 20), 0x00FFFFFFu);
    EXPECT_EQ(target.pixelAt(28, 27), 0x00FFFFFFu);

    // The same through a clip that hides the first five columns of the image.
    target.canvas().clip = Rect(12.5f, 0, 40, 40);
    std::fill_n(target.pixels(), 80 * 80, 0x00FFFFFFu);
    target.canvas().drawBitmapAt(&image, Point(10, 10), 255);
    EXPECT_EQ(target.pixelAt(24, 20), 0x00FFFFFFu);
    // Column 25 shows image pixel 5 of row 0, the same pixel it shows when no clip cuts the image.
    EXPECT_EQ(target.pixelAt(25, 20), 5u) << "the same image pixel under the same device pixel";
}

TEST(CanvasOnBitmap, GradientHalfOutsideTheClipKeepsItsColours) {
    for (float scale : {1.0f, 1.5f, 2.0f}) {
        gui::DeviceBacking backing;
        backing.setSystemScale(scale);
        gui::Gradient g(Color(255, 0, 0), Color(0, 255, 0), 0.3f, Color(0, 0, 255));
        for (int direction = 0; direction < 4; ++direction) {
            gui::Bitmap whole(&backing), half(&backing);
            whole.setSize(40, 40);
            half.setSize(40, 40);
            whole.clear();
            half.clear();
            whole.canvas().clip = Rect(0, 0, 40, 40);
            half.canvas().clip = Rect(10, 10, 40, 40);
            whole.canvas().fillGradient(g, Rect(4, 4, 36, 36), direction, 0.1f, 0.9f, 255);
            half.canvas().fillGradient(g, Rect(4, 4, 36, 36), direction, 0.1f, 0.9f, 255);
            // The first device pixel inside the clip, e.g. 15 at scale 1.5.
            const int from = gui::toDevicePixel(10, scale);
            int differing = 0;
            for (int y = from; y < half.pixelHeight(); ++y)
                for (int x = from; x < half.pixelWidth(); ++x) {
                    for (int shift : {0, 8, 16, 24}) {
                        const int a = static_cast<int>(whole.pixelAt(x, y) >> shift & 0xFF);
                        const int b = static_cast<int>(half.pixelAt(x, y) >> shift & 0xFF);
                        // Compares each byte of the pixel and allows a difference of 1 for
                        // rounding.
                        differing += std::abs(a - b) > 1;
                    }
                }
            EXPECT_EQ(differing, 0) << "scale " << scale << " direction " << direction;
            // The pixel just left of the clip stays untouched.
            EXPECT_EQ(half.pixelAt(from - 1, from), gui::kTransparentPixel);
        }
    }
}

} // namespace
