#pragma once

#include <cstdint>

#include "foundation/GuiTypes.h"
#include "gui/Curve.h"
#include "gui/Gradient.h"
#include "gui/draw/DeviceBacking.h"

namespace gui {

// A texture a renderer made from a bitmap; the bitmap owns it and deletes it with itself.
class ITexture {
public:
    virtual ~ITexture() = default;
};

// What a drawing device needs of an image: pixels, sizes and the renderer's upload state.
// Pixels are 32-bit words: premultiplied blue in bits 0-7, green 8-15, red 16-23, and
// 255 - alpha in bits 24-31 (0xFF000000 is fully transparent). Rows follow each other
// with no gap; the stride is the pixel width.
class IBitmap {
public:
    virtual ~IBitmap() = default;
    virtual IntRect pixelBounds() const = 0;
    virtual Rect bounds() const = 0;
    virtual std::uint32_t* pixels() = 0;
    virtual const std::uint32_t* pixels() const = 0;
    virtual bool hasTransparency() const = 0;
    virtual ITexture* texture() const = 0;
    virtual void dirtyRects(const IntRect*& start, int& count) const = 0;
    // 0: upload everything; 1: upload the dirty rectangles; 2: the texture is current.
    virtual int dirtyState() const = 0;
    virtual const IntRect* clearDirty() = 0;
    // Takes ownership.
    virtual void setTexture(ITexture* texture) = 0;
};

// One curve of a curve drawing, with its stroke and the colours next to it.
struct CurveLayer {
    ICurve* curve = nullptr;
    Color colorAbove;
    Color lineColor;
    IGradient* lineGradient = nullptr; // optional
    Color colorBelow;
    float lineWidth = 1.0f;            // logical units, across the line
    float softness = 0.0f;             // logical units added to the anti-aliased edge
};

// Up to two curves (top first) with layered fills between them.
struct CurveStyle {
    Color topColor;
    int layerCount = 1;
    CurveLayer layers[2];
    Color bottomColor;
    IGradient* horizontalFade = nullptr; // optional; its alpha scales each column
};

// The drawing interface of every device (software bitmap, OpenGL renderer) and of the
// canvas wrapper. Coordinates are logical; devices convert them to device pixels as
// floor(v * scale + 0.7). Alphas are 0..255.
class ICanvas {
public:
    virtual ~ICanvas() = default;
    // Copies the area of the target's size starting at `source` onto `target`, unscaled.
    virtual void drawBitmap(IBitmap* bitmap, const Rect& target, Point source, int alpha) = 0;
    // As drawBitmap, each pixel further weighted by the mask's alpha at the mask point.
    virtual void drawMaskedBitmap(IBitmap* bitmap, const Rect& target, Point source, IBitmap* mask,
                                  Point maskSource, int alpha) = 0;
    virtual void drawCurve(const CurveStyle& style, const Rect& target, const Rect& area, Point offset,
                           int orientation, int alpha) = 0;
    virtual void drawCurveColumns(int mode, ICurve* curve, const Rect& target, const Rect& band, Point offset,
                                  Color first, Color second, float minimumFraction) = 0;
    // Directions 0 and 1 run along x, 2 and 3 along y; odd directions put `start` at the
    // low edge, even ones at the high edge.
    virtual void fillGradient(const IGradient& gradient, const Rect& rect, int direction, float start, float end,
                              int alpha) = 0;
    // `clip` may be null. Width in logical units.
    virtual void drawLine(const Rect* clip, Point from, Point to, Color color, float width) = 0;
    virtual void fillRect(const Rect& rect, Color color) = 0;
    virtual IDeviceBacking* deviceBacking() = 0;
    virtual Color colorAt(Point point) = 0;
    virtual void plot(Point point, Color color) = 0;
};

} // namespace gui
