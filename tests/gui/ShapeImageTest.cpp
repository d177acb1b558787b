/*
 * Paints shapes, images and a light into an offscreen bitmap, then checks single pixels, hit
 * opacity and cached gradient bitmaps. paintAll sizes the target to the root, invalidates all of
 * it and paints the pending region, so every check reads a complete frame. The at helper reads one
 * pixel from that frame. columns builds opaque test bitmaps coloured column by column, so
 * stretched or offset image edges can be told apart. Areas no control paints read as kGrey in the
 * expectations.
 */
#include <gtest/gtest.h>

#include <string>

#include "GuiTestSupport.h"
#include "ImageTestSupport.h"
#include "PngFileWriter.h"
#include "PngTestWriter.h"
#include "gui/RectOps.h"
#include "gui/draw/Bitmap.h"
#include "gui/widgets/Light.h"
#include "gui/widgets/Shape.h"

namespace {

using gui::Bitmap;
using gui::Color;
using gui::Control;
using gui::Image;
using gui::Point;
using gui::Rect;
using gui::Shape;
using guitest::TestInterface;

const Color kRed(255, 0, 0);
const Color kGreen(0, 255, 0);
const Color kBlue(0, 0, 255);
// What the root shows where no control paints, as the checks outside each control expect.
const Color kGrey(0xC0, 0xC0, 0xC0);

struct WidgetPaintFixture : ::testing::Test {
    TestInterface ui{200, 100};
    Bitmap target{&ui.deviceBacking()};

    void paintAll() {
        target.setSize(ui.root->localRect().width(), ui.root->localRect().height());
        ui.root->invalidate(ui.root->localRect());
        ui.root->paintPending(target);
    }
    Color at(float x, float y) { return target.colorAt(Point(x, y)); }

    // An opaque bitmap of the given size, filled column by column by `colour`.
    template <class F>
    Bitmap* columns(float w, float h, F colour) {
        auto* b = new Bitmap(&ui.deviceBacking());
        b->setSize(w, h);
        for (int x = 0; x < static_cast<int>(w); ++x) b->fillRect(Rect(x, 0, x + 1, h), colour(x));
        b->hasTransparency = false;
        return b;
    }
};

// ---- Shape ----

TEST_F(WidgetPaintFixture, ShapePaintsFrameFillAndGradient) {
    auto* shape = new Shape(&ui, kGreen);
    // Here the last two values act as width and height: red at (48, 28) and grey at (50, 30) place
    // the frame at 10..50 by 10..30.
    shape->setBounds(10, 10, 40, 20);
    shape->setParent(ui.root);
    shape->borderWidth = 2;
    shape->borderColor = kRed;
    paintAll();
    EXPECT_EQ(at(10, 10), kRed);
    EXPECT_EQ(at(48, 28), kRed);
    // The 2-unit border leaves the fill starting at (12, 12).
    EXPECT_EQ(at(12, 12), kGreen);
    EXPECT_EQ(at(50, 30), kGrey); // nothing outside

    // Blue at the top to white at the bottom, over the fill.
    shape->gradient = gui::Gradient(kBlue, Color(128, 128, 255), 0.5f, Color(255, 255, 255));
    ASSERT_NE(shape->cachedGradient(), nullptr);
    // The cached gradient is 36 × 16: the 40 × 20 frame less the 2-unit border on each side.
    EXPECT_EQ(shape->cachedGradient()->bounds(), Rect(0, 0, 36, 16));
    paintAll();
    EXPECT_LT(at(20, 12).red, 30);
    EXPECT_GT(at(20, 27).red, 220);
    EXPECT_EQ(at(20, 12).blue, 255);
    guitest::writePng(target, "widgets-shape.png");
}

TEST_F(WidgetPaintFixture, CachedAndDirectGradientsPaintAlike) {
    // A scale of 1.5 puts the edges on fractional device pixels, where the cached and direct paths
    // could round differently.
    ui.deviceBacking().setSystemScale(1.5f);
    Bitmap pictures[2] = {Bitmap(&ui.deviceBacking()), Bitmap(&ui.deviceBacking())};
    for (int type = 0; type < 2; ++type) {
        auto* shape = new Shape(&ui, Color(0, 0, 0, 0));
        shape->setBounds(5, 5, 60, 30);
        shape->setParent(ui.root);
        shape->gradientType = static_cast<Shape::GradientType>(type);
        shape->gradientDirection = gui::DirectionRight;
        shape->gradient = gui::Gradient(kRed, kGreen, 0.3f, kBlue);
        // Type 0 is the cached path and type 1 paints directly.
        EXPECT_EQ(shape->cachedGradient() != nullptr, type == 0);
        paintAll();
        pictures[type].copyFrom(target);
        // Deleting the shape before the next pass means each picture holds only one shape.
        delete shape;
    }
    const auto a = imagetest::pixelWords(pictures[0]);
    const auto b = imagetest::pixelWords(pictures[1]);
    ASSERT_EQ(a.size(), b.size());
    int worst = 0;
    for (std::size_t i = 0; i < a.size(); ++i)
        for (int shift = 0; shift < 32; shift += 8)
            worst = std::max(worst, std::abs(static_cast<int>(a[i] >> shift & 0xFF) - static_cast<int>(b[i] >> shift & 0xFF)));
    EXPECT_LE(worst, 2); // rounding of the premultiplied copy
}

TEST_F(WidgetPaintFixture, ShapeWithTransparentFillPaintsOnlyTheGradient) {
    // A fully transparent fill, so only the gradient should reach the target.
    auto* shape = new Shape(&ui, Color(0, 255, 0, 0));
    shape->setBounds(0, 0, 50, 50);
    shape->setParent(ui.root);
    gui::Gradient halfRed;
    halfRed.addStop(Color(255, 0, 0, 128), 0);
    halfRed.addStop(Color(255, 0, 0, 128), 1);
    shape->gradient = halfRed;
    paintAll();
    // Worked: half-alpha red over grey 0xC0 leaves green at 0xC0 / 2 = 96, showing the transparent
    // fill added no green.
    EXPECT_EQ(at(25, 25).green, 0xC0 / 2); // grey behind half red, no green fill
    shape->fillColor = kGreen;
    paintAll();
    // Over an opaque green fill, half red leaves green near 255 / 2.
    EXPECT_GT(at(25, 25).green, 120);
    // A resize rebuilds the cached gradient at the new size.
    shape->setSize(70, 20);
    EXPECT_EQ(shape->cachedGradient()->bounds(), Rect(0, 0, 70, 20));
}

// ---- Image ----

pngtest::Options opaqueRgb() {
    // Encodes the test PNG without an alpha channel.
    pngtest::Options o;
    o.withAlpha = false;
    return o;
}

TEST_F(WidgetPaintFixture, ImageWithoutBitmapFollowsTheLoadedImageInModeZeroOnly) {
    pngtest::Image png(30, 12);
    for (int y = 0; y < 12; ++y)
        for (int x = 0; x < 30; ++x) png.set(x, y, 255, 0, 0, 255);
    for (Image::StretchMode mode : {Image::Natural, Image::NaturalKeepSize}) {
        // With no bitmap given, the image creates and owns its own, and the PNG is decoded into
        // that bitmap.
        auto* image = new Image(&ui, nullptr);
        EXPECT_TRUE(image->ownsBitmap());
        image->setBounds(0, 0, 50, 50);
        image->stretchMode = mode;
        image->setParent(ui.root);
        imagetest::decodeInto(*image->bitmap(), pngtest::encode(png, opaqueRgb()));
        // Natural resizes the control to the loaded 30 × 12 picture, while NaturalKeepSize keeps
        // the 50 × 50 bounds.
        EXPECT_EQ(image->localRect(), mode == Image::Natural ? Rect(0, 0, 30, 12) : Rect(0, 0, 50, 50)) << mode;
        // Opaque only while the bitmap covers the control.
        EXPECT_EQ(image->opaque.get(), mode == Image::Natural) << mode;
        delete image;
    }
    // Given a bitmap it takes its size and leaves it to its owner.
    Bitmap* shared = columns(24, 8, [](int) { return kRed; });
    auto* image = new Image(&ui, shared);
    // A given bitmap sets the control's size. After the image is deleted, the bitmap is still
    // intact, so the caller deletes it.
    EXPECT_EQ(image->localRect(), Rect(0, 0, 24, 8));
    delete image;
    EXPECT_EQ(shared->bounds(), Rect(0, 0, 24, 8));
    delete shared;
}

TEST_F(WidgetPaintFixture, ImageHitsFollowPixelAlphaAndTheHole) {
    auto* bitmap = new Bitmap(&ui.deviceBacking());
    bitmap->setSize(40, 40);
    bitmap->clear();
    // Left half red, right half left clear.
    bitmap->fillRect(Rect(0, 0, 20, 40), kRed); // right half transparent
    auto* image = new Image(&ui, bitmap);
    image->setParent(ui.root);
    EXPECT_EQ(image->opacityAt(Point(5, 5)), 255);
    EXPECT_EQ(image->opacityAt(Point(30, 5)), 0);
    image->sourceOffset = Point(10, 0);
    // With a source offset of 10, point 5 reads source column 15 (red) and point 12 reads column
    // 22 (clear).
    EXPECT_EQ(image->opacityAt(Point(5, 5)), 255);
    EXPECT_EQ(image->opacityAt(Point(12, 5)), 0);
    image->sourceOffset = Point();
    image->hole = Rect(2, 2, 8, 8);
    // updateOpaque is called after setting the hole so that hits and painting take it into
    // account.
    image->updateOpaque();
    EXPECT_EQ(image->opacityAt(Point(5, 5)), 0);
    EXPECT_EQ(image->opacityAt(Point(9, 9)), 255);
    // A press on the hole reaches what lies below.
    EXPECT_EQ(ui.root->childAt(Point(5, 5)), nullptr);
    EXPECT_EQ(ui.root->childAt(Point(9, 9)), image);
    paintAll();
    // The hole shows the grey background, while points just outside it on each side stay red.
    EXPECT_EQ(at(5, 5), kGrey);
    EXPECT_EQ(at(1, 5), kRed);
    EXPECT_EQ(at(9, 5), kRed);
    EXPECT_EQ(at(5, 9), kRed);
    delete image;
    delete bitmap;
}

TEST_F(WidgetPaintFixture, CentredImageStretchesItsEdgesToTheSides) {
    // Column 0 red, column 59 blue, green between.
    Bitmap* bitmap = columns(60, 10, [](int x) { return x == 0 ? kRed : x == 59 ? kBlue : kGreen; });
    auto* image = new Image(&ui, bitmap);
    image->stretchMode = Image::CentredStretchedEdges;
    // In a 100 × 30 control the 60 × 10 bitmap is centred at (20, 10).
    image->setBounds(0, 0, 100, 30);
    image->setParent(ui.root);
    paintAll();
    guitest::writePng(target, "widgets-image-centred.png");
    EXPECT_EQ(at(20, 10), kRed); // the bitmap sits at x = 20, y = 10
    EXPECT_EQ(at(79, 10), kBlue);
    EXPECT_EQ(at(50, 15), kGreen);
    EXPECT_EQ(at(0, 15), kRed);   // its left 32 units stretched into 0..20
    EXPECT_EQ(at(99, 15), kBlue); // its right 32 units into 80..100
    EXPECT_EQ(at(50, 5), kGrey);
    // Hits clamp x into the bitmap; the mode is opaque only when the heights agree.
    EXPECT_EQ(image->opacityAt(Point(2, 15)), 255);
    // x 2 lies left of the bitmap and is clamped into it. y 2 lies above the bitmap's rows 10..20,
    // so it reads 0.
    EXPECT_EQ(image->opacityAt(Point(50, 2)), 0);
    EXPECT_FALSE(image->opaque.get());
    image->setSize(100, 10);
    // At 100 × 10 the heights agree, so the control becomes opaque.
    EXPECT_TRUE(image->opaque.get());
    // Other centred modes draw no edges; the minimum offset holds the image down.
    image->stretchMode = static_cast<Image::StretchMode>(4);
    image->minimumOffset = Point(30, 0);
    paintAll();
    // The centred x of 20 is held at the minimum offset of 30. No edges are drawn, so x 5 stays
    // grey.
    EXPECT_EQ(at(30, 5), kRed);
    EXPECT_EQ(at(5, 5), kGrey);
    delete image;
    delete bitmap;
}

TEST_F(WidgetPaintFixture, StretchedImageUsesItsCapsForPaintAndHits) {
    auto* bitmap = new Bitmap(&ui.deviceBacking());
    bitmap->setSize(20, 10);
    bitmap->clear();
    bitmap->fillRect(Rect(0, 0, 5, 10), kRed);
    // Red in 0..5, blue in 15..20, and the middle left clear.
    bitmap->fillRect(Rect(15, 0, 20, 10), kBlue); // a transparent middle
    auto* image = new Image(&ui, bitmap);
    image->stretchMode = Image::Stretched;
    // With 5-unit caps, the caps keep their size at each end and the middle stretches across the
    // 120-wide control.
    image->capSize = 5;
    image->setBounds(0, 0, 120, 10);
    image->setParent(ui.root);
    paintAll();
    EXPECT_EQ(at(2, 5), kRed);
    EXPECT_EQ(at(117, 5), kBlue);
    EXPECT_EQ(at(60, 5), kGrey);
    EXPECT_EQ(image->opacityAt(Point(117, 5)), 255);
    // The stretched middle is transparent for hits as well as paint.
    EXPECT_EQ(image->opacityAt(Point(60, 5)), 0);
    delete image;
    delete bitmap;
}

// ---- Light ----

TEST_F(WidgetPaintFixture, LightShowsItsStateAndItsTimerSwitchesItOff) {
    auto* style = new gui::Light::Style(&ui);
    style->offImage->setSize(8, 6);
    style->offImage->fillRect(Rect(0, 0, 8, 6), kRed);
    style->onImage->setSize(8, 6);
    style->onImage->fillRect(Rect(0, 0, 8, 6), kGreen);
    auto* light = new gui::Light(&ui, style);
    // The light takes the size of its style's 8 × 6 images.
    EXPECT_EQ(light->localRect(), Rect(0, 0, 8, 6));
    light->setParent(ui.root);
    paintAll();
    EXPECT_EQ(at(3, 3), kRed);
    light->on = true;
    light->timer()->interval = 250;
    light->timer()->enabled = true;
    // Setting on must invalidate the light itself: this repaint does not invalidate the root
    // first.
    ui.root->paintPending(target);
    EXPECT_EQ(at(3, 3), kGreen);
    ui.clock->advance(249);
    EXPECT_TRUE(light->on.get());
    ui.clock->advance(1);
    // The 250 ms timer fires at exactly 250, switching the light off and disabling itself.
    EXPECT_FALSE(light->on.get());
    EXPECT_FALSE(light->timer()->enabled.get());
    ui.root->paintPending(target);
    EXPECT_EQ(at(3, 3), kRed);
    // Firing while already off changes nothing and repaints nothing.
    light->timer()->fire();
    // Firing while already off leaves no pending region to repaint.
    EXPECT_TRUE(gui::rects::isEmpty(ui.root->pendingRegion()));
    delete light;
    delete style;
}

} // namespace
