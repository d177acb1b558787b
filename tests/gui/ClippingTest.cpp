// Every drawing primitive, placed half or fully outside the bitmap or the canvas clip, at
// several scales: nothing may be written outside.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "gui/draw/Bitmap.h"
#include "gui/draw/Canvas.h"
#include "gui/draw/PixelSpans.h"

namespace {

using gui::Bitmap;
using gui::Canvas;
using gui::Color;
using gui::Point;
using gui::Rect;

// Keeps guard words on both sides of its pixel array.
class GuardedBitmap : public Bitmap {
public:
    // Number of 32-bit words of guard on each side of the pixels. A stray write up to 256 words
    // past either end lands in a guard, and guardsIntact then catches it.
    static constexpr std::size_t kGuard = 256;
    // Fill value for every guard word. Any other value found there later means a drawing call
    // wrote outside the pixel array.
    static constexpr std::uint32_t kSentinel = 0xA5A5A5A5u;
    using Bitmap::Bitmap;
    // Releases the pixels while the object is still a GuardedBitmap. A virtual call from the base
    // destructor could no longer reach the freePixels override below, which alone knows the block
    // starts kGuard words earlier.
    ~GuardedBitmap() override { releasePixels(); }

    // Compares both guard bands with the sentinel word by word; with no block allocated there is
    // nothing to check. For a 40 x 30 bitmap count_ is 1200, so it reads block_[0..255] and
    // block_[1456..1711].
    bool guardsIntact() const {
        if (block_ == nullptr) return true;
        for (std::size_t i = 0; i < kGuard; ++i) {
            if (block_[i] != kSentinel || block_[kGuard + count_ + i] != kSentinel) return false;
        }
        return true;
    }

protected:
    std::uint32_t* allocatePixels() override {
        // The product is taken in size_t so a large size cannot overflow int. For example, 40 x 30
        // gives 1200.
        count_ = static_cast<std::size_t>(pixelWidth()) * static_cast<std::size_t>(pixelHeight());
        // One allocation holds the leading guard, the pixels and the trailing guard: 1200 + 2 *
        // 256 = 1712 words for 40 x 30.
        block_ = new std::uint32_t[count_ + 2 * kGuard];
        // The pixel area is filled with the sentinel too; the tests overwrite it with kBackground
        // before drawing.
        std::fill_n(block_, count_ + 2 * kGuard, kSentinel);
        // The caller sees only the pixels, so pixel 0 is block word 256.
        return block_ + kGuard;
    }
    void freePixels(std::uint32_t* pixels) override {
        // Steps back over the leading guard to reach the start of the new[] block, assuming the
        // pointer is the one allocatePixels returned.
        delete[] (pixels - kGuard);
        block_ = nullptr;
    }

private:
    std::uint32_t* block_ = nullptr;
    std::size_t count_ = 0;
};

// Source images and gradients shared by the bitmap and gradient shapes. They are built once per
// scale, so their device sizes follow that scale's backing.
struct Fixtures {
    Bitmap image;
    Bitmap mask;
    gui::Gradient opaque{Color(255, 0, 0), Color(0, 255, 0), 0.5f, Color(0, 0, 255)};
    gui::Gradient translucent{Color(255, 0, 0, 40), Color(0, 255, 0, 200), 0.5f, Color(0, 0, 255, 0)};
    explicit Fixtures(gui::DeviceBacking* backing) : image(backing), mask(backing) {
        image.setSize(12, 10);
        mask.setSize(14, 14);
        // Every third pixel gets one fixed value and the rest get a value that grows with the
        // index, so the source has varied content and a blit that misreads it still writes
        // something.
        for (int i = 0; i < image.pixelWidth() * image.pixelHeight(); ++i) {
            image.pixels()[i] = i % 3 == 0 ? 0x80402010u : 0x00112233u + static_cast<std::uint32_t>(i);
        }
        // Left true so drawBitmap blends; the "drawBitmap opaque copy" shape clears it only for
        // its own call.
        image.hasTransparency = true;
        for (int i = 0; i < mask.pixelWidth() * mask.pixelHeight(); ++i) mask.pixels()[i] = i % 2 ? 0u : 0x40000000u;
    }
};

struct Shape {
    const char* name;
    bool reachesCentre; // draws something at the placement's centre when that is visible
    // Receives the bitmap's canvas, the bitmap itself for calls that bypass the canvas, the shared
    // fixtures and the placement rect.
    std::function<void(Canvas&, Bitmap&, Fixtures&, const Rect&)> draw;
};

// For example, {-10, 5, 10, 20} gives (0, 12.5).
Point centre(const Rect& r) { return Point((r.left + r.right) * 0.5f, (r.top + r.bottom) * 0.5f); }
// The source point that puts the 12 x 10 image's middle on the placement's centre.
Point imageAtCentre(const Rect& r) { return Point(r.left - centre(r).x + 6, r.top - centre(r).y + 5); }

// Rebuilt on each call; each lambda draws one primitive positioned from the placement rect alone,
// so every test can apply it to any placement.
std::vector<Shape> shapes() {
    return {
        {"fillRect", true, [](Canvas& c, Bitmap&, Fixtures&, const Rect& r) { c.fillRect(r, Color(9, 8, 7)); }},
        {"fillRect translucent", true,
         [](Canvas& c, Bitmap&, Fixtures&, const Rect& r) { c.fillRect(r, Color(9, 8, 7, 100)); }},
        {"drawBitmap", true,
         [](Canvas& c, Bitmap&, Fixtures& f, const Rect& r) { c.drawBitmap(&f.image, r, imageAtCentre(r), 255); }},
        {"drawBitmap faded", true,
         [](Canvas& c, Bitmap&, Fixtures& f, const Rect& r) { c.drawBitmap(&f.image, r, imageAtCentre(r), 90); }},
        {"drawBitmap opaque copy", true,
         [](Canvas& c, Bitmap&, Fixtures& f, const Rect& r) {
             // Switched off just for this call so the opaque path of drawBitmap is exercised, then
             // restored so later shapes see the image as before.
             f.image.hasTransparency = false;
             c.drawBitmap(&f.image, r, imageAtCentre(r), 255);
             f.image.hasTransparency = true;
         }},
        {"drawMaskedBitmap", true,
         [](Canvas& c, Bitmap&, Fixtures& f, const Rect& r) {
             // The mask source is shifted by (1, 2) from the image source, so the masked draw also
             // reads the 14 x 14 mask at offsets that differ from the image's.
             c.drawMaskedBitmap(&f.image, r, imageAtCentre(r), &f.mask, imageAtCentre(r) + Point(1, 2), 255);
         }},
        {"fillGradient 0", true,
         [](Canvas& c, Bitmap&, Fixtures& f, const Rect& r) { c.fillGradient(f.opaque, r, 0, 0, 1, 255); }},
        {"fillGradient 1", true,
         [](Canvas& c, Bitmap&, Fixtures& f, const Rect& r) { c.fillGradient(f.translucent, r, 1, 0, 1, 255); }},
        {"fillGradient 2", true,
         [](Canvas& c, Bitmap&, Fixtures& f, const Rect& r) { c.fillGradient(f.opaque, r, 2, 0.2f, 0.7f, 255); }},
        {"fillGradient 3", true,
         [](Canvas& c, Bitmap&, Fixtures& f, const Rect& r) { c.fillGradient(f.opaque, r, 3, 0, 1, 100); }},
        {"drawLine diagonal", true,
         [](Canvas& c, Bitmap&, Fixtures&, const Rect& r) {
             // A null clip argument, so only the canvas clip bounds this line; the "own clip"
             // shape passes one.
             c.drawLine(nullptr, r.topLeft(), Point(r.right, r.bottom), Color(0, 0, 0), 3.0f);
         }},
        {"drawLine steep backwards", true,
         [](Canvas& c, Bitmap&, Fixtures&, const Rect& r) {
             // Runs from near the bottom-right to the top-left, so the end point comes before the
             // start.
             c.drawLine(nullptr, Point(r.right - 2, r.bottom), Point(r.left + 3, r.top), Color(0, 0, 0), 2.0f);
         }},
        {"drawLine with own clip", true,
         [](Canvas& c, Bitmap&, Fixtures&, const Rect& r) {
             // Reaches 5 units past the placement on every side, so in the canvas-clip test this
             // rect alone would let the line escape the clip.
             const Rect own(r.left - 5, r.top - 5, r.right + 5, r.bottom + 5);
             c.drawLine(&own, Point(r.left, centre(r).y), Point(r.right, centre(r).y), Color(0, 0, 0), 5.0f);
         }},
        {"plot centre", true, [](Canvas& c, Bitmap&, Fixtures&, const Rect& r) { c.plot(centre(r), Color(0, 0, 0)); }},
        {"plot corner", false,
         [](Canvas& c, Bitmap&, Fixtures&, const Rect& r) { c.plot(r.topLeft(), Color(0, 0, 0)); }},
        {"horizontal dashes", true,
         [](Canvas& c, Bitmap&, Fixtures&, const Rect& r) {
             c.drawHorizontalDashedLine(r.left, centre(r).y, r.right, Color(0, 0, 0), 1.5f, 0.5f);
         }},
        {"vertical strip", true,
         [](Canvas& c, Bitmap&, Fixtures&, const Rect& r) {
             c.drawVerticalDashedLine(centre(r).x, r.top, r.bottom, Color(0, 0, 0), 1.5f, 0.0f);
         }},
        {"frame", false,
         [](Canvas& c, Bitmap&, Fixtures&, const Rect& r) { c.drawFrame(r, Color(0, 0, 0), 2.0f); }},
        {"stretched bitmap", true,
         [](Canvas& c, Bitmap&, Fixtures& f, const Rect& r) {
             // Stretches the whole 12 x 10 image into the placement.
             c.drawStretchedBitmap(&f.image, f.image.bounds(), r, 255, 2.0f);
         }},
        {"device line without clip", true,
         [](Canvas&, Bitmap& b, Fixtures&, const Rect& r) {
             // Draws on the Bitmap directly, so neither the canvas clip nor its origin applies;
             // only the bitmap's own edges limit it, and the canvas-clip test skips this shape.
             b.drawLine(nullptr, Point(r.left, r.bottom), Point(r.right, r.top), Color(0, 0, 0), 4.0f);
         }},
    };
}

// Every pixel starts at this value, and the canvas-clip test checks that each pixel outside the
// allowed area still holds it.
constexpr std::uint32_t kBackground = 0x00123456u;

TEST(Clipping, NothingWrittenOutsideTheBitmap) {
    // Placements half off each edge, fully off each side and corner, straddling two edges, and one
    // covering far more than the 40 x 30 bitmap.
    const Rect placements[] = {
        {-10, 5, 10, 20},    {30, 5, 50, 20},     {10, -8, 30, 8},      {10, 22, 30, 38},  {-50, -50, -30, -30},
        {45, 35, 60, 50},    {-1000, -1000, 1000, 1000}, {-20, -20, 5, 5}, {35, 25, 60, 60},
    };
    for (float scale : {1.0f, 1.5f, 2.0f}) {
        gui::DeviceBacking backing;
        backing.setSystemScale(scale);
        // Built once per scale because the fixture bitmaps take their device size from this
        // backing.
        Fixtures fixtures(&backing);
        for (const Shape& shape : shapes()) {
            for (const Rect& r : placements) {
                // A fresh guarded bitmap for each shape and placement, so a guard overwritten by
                // one case cannot be blamed on another.
                GuardedBitmap bitmap(&backing);
                bitmap.setSize(40, 30);
                std::fill_n(bitmap.pixels(), bitmap.pixelWidth() * bitmap.pixelHeight(), kBackground);
                // The clip is far larger than the bitmap, so only the bitmap's own clipping stands
                // between the drawing and the guards.
                bitmap.canvas().clip = Rect(-10000, -10000, 10000, 10000);
                shape.draw(bitmap.canvas(), bitmap, fixtures, r);
                ASSERT_TRUE(bitmap.guardsIntact())
                    << shape.name << " at scale " << scale << " placed " << r.left << "," << r.top;
            }
        }
    }
}

TEST(Clipping, NothingWrittenOutsideTheCanvasClip) {
    // Given in canvas units; the shapes use the same units.
    const Rect clip(5, 4, 25, 20);
    struct Placement {
        Rect rect;
        bool visible;
    };
    // A placement is invisible when it misses the clip entirely. For example, {-100, 8, 2, 12}
    // ends at x 2, left of the clip's 5.
    const Placement placements[] = {
        {{-5, 8, 17, 16}, true},  {{14, 8, 34, 16}, true},   {{10, -1, 20, 9}, true},   {{10, 13, 20, 25}, true},
        {{-30, -30, 0, 0}, false}, {{40, 30, 60, 50}, false}, {{-100, 8, 2, 12}, false}, {{-85, -88, 115, 112}, true},
    };
    for (float scale : {1.0f, 1.5f, 2.0f}) {
        gui::DeviceBacking backing;
        backing.setSystemScale(scale);
        Fixtures fixtures(&backing);
        // The clip moved by the canvas origin and converted to device pixels: (5, 4, 25, 20)
        // becomes (8.4, 6.6, 28.4, 22.6) before scaling. This is the only region the canvas may
        // change.
        const gui::IntRect area = gui::toDeviceRect(Rect(clip).offset(3.4f, 2.6f), scale);
        for (const Shape& shape : shapes()) {
            if (std::string(shape.name) == "device line without clip") continue; // bypasses the canvas
            for (const Placement& p : placements) {
                GuardedBitmap bitmap(&backing);
                bitmap.setSize(40, 30);
                std::fill_n(bitmap.pixels(), bitmap.pixelWidth() * bitmap.pixelHeight(), kBackground);
                Canvas& canvas = bitmap.canvas();
                // A fractional origin puts the clip edges between pixels at every scale, which
                // exercises the rounding of the clip.
                canvas.origin = Point(3.4f, 2.6f);
                canvas.clip = clip;
                shape.draw(canvas, bitmap, fixtures, p.rect);
                // Counts the changed pixels inside the area, for the visibility checks below.
                int inside = 0;
                for (int y = 0; y < bitmap.pixelHeight(); ++y) {
                    for (int x = 0; x < bitmap.pixelWidth(); ++x) {
                        const bool in = area.contains(gui::BasicPoint<int>(x, y));
                        if (!in) {
                            // Any changed pixel outside the area fails at once, and the message
                            // names the pixel.
                            ASSERT_EQ(bitmap.pixelAt(x, y), kBackground)
                                << shape.name << " at scale " << scale << " placed " << p.rect.left << ","
                                << p.rect.top << " wrote pixel " << x << "," << y;
                        } else if (bitmap.pixelAt(x, y) != kBackground) {
                            ++inside;
                        }
                    }
                }
                // An invisible placement must leave the area untouched as well.
                if (!p.visible) {
                    EXPECT_EQ(inside, 0) << shape.name << " fully outside";
                } else if (shape.reachesCentre) {
                    // Only shapes marked reachesCentre must draw; a frame or corner plot may fall
                    // wholly outside the clip.
                    EXPECT_GT(inside, 0) << shape.name << " at scale " << scale << " placed " << p.rect.left << ","
                                         << p.rect.top << " drew nothing visible";
                }
                // The guards are checked as well, since a write past the array does not show in
                // the pixel scan.
                ASSERT_TRUE(bitmap.guardsIntact());
            }
        }
    }
}

TEST(Clipping, SpansOutsideTheBitmap) {
    // No backing: setPixelSize sets the device size directly to 7 x 5, i.e. 35 pixels.
    GuardedBitmap bitmap(nullptr);
    bitmap.setPixelSize(7, 5);
    std::fill_n(bitmap.pixels(), 35, kBackground);
    struct Case {
        int line, from, to;
        bool horizontal;
    };
    // Horizontal cases use a row (valid 0..4) and vertical ones a column (valid 0..6). The cases
    // use lines just outside those ranges (-1, 5, 7, -3) and spans running past both ends, such as
    // -100..100 and 6..1000.
    for (const Case& c : {Case{-1, 0, 7, true}, Case{5, 0, 7, true}, Case{0, -100, 100, true}, Case{4, 6, 1000, true},
                          Case{7, 0, 5, false}, Case{-3, 0, 5, false}, Case{6, -9, 9, false}, Case{0, 5, 99, false}}) {
        // Each case draws into the same bitmap, so a guard broken by any case is caught by that
        // case's check.
        gui::drawSpan(bitmap, c.line, c.from, c.to, 0x00000000u, c.from, 0x40FFFFFFu, c.to, c.horizontal);
        ASSERT_TRUE(bitmap.guardsIntact()) << c.line << " " << c.from << ".." << c.to;
    }
}

} // namespace
