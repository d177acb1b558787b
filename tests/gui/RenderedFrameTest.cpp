// Renders a frame of the kinds of drawing an editor does, checks a few of its pixels and
// writes it as a PNG file for a person to look at.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "DiscImage.h"
#include "gui/draw/Bitmap.h"
#include "gui/draw/Canvas.h"
#include "gui/draw/PixelSpans.h"
#include "PngFileWriter.h"

namespace {

using gui::Bitmap;
using gui::Color;
using gui::Point;
using gui::Rect;
using guitest::encodePng;
using guitest::rawRows;

TEST(RenderedFrame, EditorLikeFrameAtScaleTwo) {
    gui::DeviceBacking backing;
    backing.setSystemScale(2.0f);
    Bitmap frame(&backing);
    frame.setSize(463, 280);
    ASSERT_EQ(frame.pixelWidth(), 926);
    ASSERT_EQ(frame.pixelHeight(), 560);
    frame.clear();
    gui::Canvas& canvas = frame.canvas();
    canvas.clip = Rect(0, 0, 463, 280);

    gui::Gradient background(Color(40, 44, 52), Color(28, 30, 36), 0.6f, Color(12, 12, 16));
    canvas.fillGradient(background, Rect(0, 0, 463, 280), 3, 0, 1, 255);

    // A panel with a frame, a horizontal colour bar and a dashed grid.
    canvas.fillRect(Rect(20, 20, 220, 140), Color(60, 66, 80));
    canvas.drawFrame(Rect(20, 20, 220, 140), Color(200, 200, 210), 1);
    gui::Gradient hue(Color(255, 40, 40), Color(40, 255, 40), 0.5f, Color(40, 40, 255));
    canvas.fillGradient(hue, Rect(30, 30, 210, 50), 1, 0, 1, 255);
    for (float y = 60; y < 140; y += 20) canvas.drawHorizontalDashedLine(30, y, 210, Color(255, 255, 255, 90), 0.5f, 3);
    for (float x = 30; x <= 210; x += 30) canvas.drawVerticalDashedLine(x, 55, 135, Color(255, 255, 255, 90), 0.5f, 3);

    // A fan of anti-aliased lines of two widths.
    for (int i = 0; i <= 12; ++i) {
        const double angle = i * 3.14159265358979 / 24.0;
        const Point from(340, 130);
        const Point to(static_cast<float>(340 + 100 * std::cos(angle)), static_cast<float>(130 - 100 * std::sin(angle)));
        canvas.drawLine(nullptr, from, to, Color(255, 200, 60), i % 2 ? 2.5f : 1.0f);
    }

    // Discs drawn as bitmaps at fractional positions and with alpha, inside a child whose
    // origin and clip move and which fades.
    Bitmap disc(&backing);
    disc.setSize(16, 16);
    guitest::paintDisc(disc, Color(90, 200, 255));
    std::unique_ptr<gui::CanvasState> state(new gui::CanvasState(&canvas));
    canvas.origin = Point(20.3f, 160.4f);
    canvas.clip = Rect(0, 0, 300, 100);
    for (int i = 0; i < 10; ++i) canvas.drawBitmapAt(&disc, Point(5.0f + i * 28.5f, 10.0f + (i % 3) * 20), 255 - i * 20);
    canvas.opacity = 128;
    canvas.fillRect(Rect(0, 80, 300, 100), Color(255, 255, 255));
    state->restore();
    state.reset();

    // A stretched, capped bar made from the disc.
    canvas.drawStretchedBitmap(&disc, disc.bounds(), Rect(340, 160, 440, 176), 255, 2);
    canvas.drawStretchedBitmap(&disc, disc.bounds(), Rect(420, 190, 436, 270), 255, 2);

    // Some checks of what a person would see.
    EXPECT_EQ(frame.pixelAt(40, 40), gui::premultiply(Color(60, 66, 80))) << "panel colour";
    EXPECT_EQ(frame.pixelAt(39, 80), gui::premultiply(Color(200, 200, 210))) << "left frame strip";
    EXPECT_GT(frame.pixelAt(70, 80) >> 16 & 0xFF, 200u) << "the colour bar starts red";
    EXPECT_GT(frame.pixelAt(410, 80) & 0xFF, 200u) << "and ends blue";
    const auto brightness = [&](int x, int y) {
        const std::uint32_t p = frame.pixelAt(x, y);
        return (p & 0xFF) + (p >> 8 & 0xFF) + (p >> 16 & 0xFF);
    };
    EXPECT_GT(brightness(900, 10), brightness(900, 550)) << "the background darkens downwards";
    EXPECT_GT(brightness(800, 261), brightness(800, 240)) << "the horizontal line of the fan";
    // Disc 0 sits at (20.3 + 5, 160.4 + 10) logical: its centre pixel is opaque sky blue.
    const int cx = gui::toDevicePixel(20.3f, 2) + gui::toDevicePixel(5, 2) + 16;
    const int cy = gui::toDevicePixel(160.4f, 2) + gui::toDevicePixel(10, 2) + 16;
    EXPECT_EQ(frame.pixelAt(cx, cy), gui::premultiply(Color(90, 200, 255)));
    // The half-transparent white strip of the child covers its bottom band and no more.
    EXPECT_GT(brightness(100, gui::toDevicePixel(160.4f + 90, 2)), 350u);
    EXPECT_LT(brightness(100, gui::toDevicePixel(160.4f + 101, 2)), 200u);

    const char* folder = std::getenv("TORVEX_TEST_TMP");
    const std::string path = std::string(folder != nullptr ? folder : "/tmp") + "/rendered-frame.png";
    std::vector<unsigned char> png = encodePng(frame);
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(png.data()),
                                                 static_cast<std::streamsize>(png.size()));
    // The written rows decode back to the frame.
    const std::size_t idatAt = 8 + 25;
    const std::uint32_t idatLength = static_cast<std::uint32_t>(png[idatAt]) << 24 | png[idatAt + 1] << 16 |
                                     png[idatAt + 2] << 8 | png[idatAt + 3];
    std::vector<unsigned char> raw = rawRows(frame);
    std::vector<unsigned char> decoded(raw.size());
    uLongf decodedSize = static_cast<uLongf>(decoded.size());
    ASSERT_EQ(uncompress(decoded.data(), &decodedSize, png.data() + idatAt + 8, idatLength), Z_OK);
    EXPECT_EQ(decoded, raw);
}

} // namespace
