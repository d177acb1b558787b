/*
 * Wraps a target canvas and applies three pieces of state before forwarding each call: the origin,
 * snapped to the pixel grid in frame(); the clip; and the opacity. Each primitive first intersects
 * its rectangle with the local clip. It then moves any source, mask or curve offset by the amount
 * that was cut off, shifts the result by the snapped origin and scales alpha through
 * multiplyAlpha. The bitmap, text, dash and frame helpers are built on these primitives.
 * CanvasState copies the three properties so they can be written back after a child is painted.
 */
#include "gui/draw/Canvas.h"

#include <algorithm>
#include <cmath>

#include "gui/draw/Bitmap.h"
#include "gui/draw/PixelSpans.h"
#include "gui/Text.h"

namespace gui {

// Snaps the origin and moves the clip by the rounding residue, so that after the snapped shift the
// clip still lands at the unrounded position. Example with no backing: origin x 10.4 snaps to
// floor(11.1) = 11. The clip moves by −0.6, so a clip edge at 0 ends at 10.4. Fractions of 0.3 or
// more round up.
Canvas::Frame Canvas::frame() {
    IDeviceBacking* backing = target != nullptr ? target->deviceBacking() : nullptr;
    const Point o = origin.get();
    // Without a backing the device works at scale 1.
    const float sx = backing != nullptr ? backing->snap(o.x) : std::floor(o.x + 0.7f);
    const float sy = backing != nullptr ? backing->snap(o.y) : std::floor(o.y + 0.7f);
    Rect c = clip.get();
    c.offset(o.x - sx, o.y - sy);
    return {sx, sy, c};
}

// Both factors are clamped to 0..255 first, so the product handed to div255 never exceeds 255 ×
// 255.
int Canvas::multiplyAlpha(int alpha) const {
    const int o = std::clamp(opacity.get(), 0, 255);
    return div255(o * std::clamp(alpha, 0, 255));
}

// The source point moves by the amount the clip cut from the left and top, so the visible part
// shows the same bitmap pixels. For example, a rect left of 5 clipped to 8 moves source x by 3.
// Only the target rectangle is shifted by the snapped origin.
void Canvas::drawBitmap(IBitmap* bitmap, const Rect& rect, Point source, int alpha) {
    if (target == nullptr || bitmap == nullptr) return;
    const Frame f = frame();
    Rect r = rect;
    r.intersect(f.clip);
    if (r.isEmpty()) return;
    source.x += r.left - rect.left;
    source.y += r.top - rect.top;
    r.offset(f.sx, f.sy);
    target->drawBitmap(bitmap, r, source, multiplyAlpha(alpha));
}

// Same clipping as drawBitmap; the cut-off amount is added to both the image source and the mask
// source so the two stay aligned.
void Canvas::drawMaskedBitmap(IBitmap* bitmap, const Rect& rect, Point source, IBitmap* mask, Point maskSource,
                              int alpha) {
    if (target == nullptr || bitmap == nullptr || mask == nullptr) return;
    const Frame f = frame();
    Rect r = rect;
    r.intersect(f.clip);
    if (r.isEmpty()) return;
    const Point moved(r.left - rect.left, r.top - rect.top);
    r.offset(f.sx, f.sy);
    target->drawMaskedBitmap(bitmap, r, source + moved, mask, maskSource + moved, multiplyAlpha(alpha));
}

// The offset follows the clipped edge, but the curve area is only shifted, not clipped, so curve
// positions stay measured against the whole area.
void Canvas::drawCurve(const CurveStyle& style, const Rect& rect, const Rect& area, Point offset, int orientation,
                       int alpha) {
    if (target == nullptr) return;
    const Frame f = frame();
    Rect r = rect;
    r.intersect(f.clip);
    if (r.isEmpty()) return;
    offset = offset + Point(r.left - rect.left, r.top - rect.top);
    r.offset(f.sx, f.sy);
    Rect a = area;
    a.offset(f.sx, f.sy);
    target->drawCurve(style, r, a, offset, orientation, multiplyAlpha(alpha));
}

// The band is treated like drawCurve's area. The opacity is folded into both colours' alphas
// because this call has no alpha of its own.
void Canvas::drawCurveColumns(int mode, ICurve* curve, const Rect& rect, const Rect& band, Point offset, Color first,
                              Color second, float minimumFraction) {
    if (target == nullptr || curve == nullptr) return;
    const Frame f = frame();
    Rect r = rect;
    r.intersect(f.clip);
    if (r.isEmpty()) return;
    offset = offset + Point(r.left - rect.left, r.top - rect.top);
    r.offset(f.sx, f.sy);
    Rect b = band;
    b.offset(f.sx, f.sy);
    first.alpha = static_cast<std::uint8_t>(multiplyAlpha(first.alpha));
    second.alpha = static_cast<std::uint8_t>(multiplyAlpha(second.alpha));
    target->drawCurveColumns(mode, curve, r, b, offset, first, second, minimumFraction);
}

void Canvas::fillGradient(const IGradient& gradient, const Rect& rect, int direction, float start, float end,
                          int alpha) {
    // Directions 0 and 1 run along x, and 2 and 3 along y; an odd direction counts as forward.
    if (target == nullptr || direction < 0 || direction > 3) return;
    const bool alongX = direction < 2;
    const float extent = alongX ? rect.width() : rect.height();
    // The negated test also rejects NaN, and it keeps a zero extent out of the slope's division.
    if (!(extent > 0)) return;
    const Frame f = frame();
    Rect r = rect;
    r.intersect(f.clip);
    if (r.isEmpty()) return;
    // Positions at the low and high edge, re-based onto the clipped edges so that the
    // visible part keeps the colours of the whole fill.
    const bool forward = (direction & 1) != 0;
    const double posLow = forward ? start : end;
    const double posHigh = forward ? end : start;
    // Example: rect 0..100 along x, direction 1, start 0, end 1, clipped to 25..75. The slope is
    // 0.01, so the target receives 0.25 and 0.75.
    const double slope = (posHigh - posLow) / extent;
    const double low = alongX ? rect.left : rect.top;
    const double clippedLow = alongX ? r.left : r.top;
    const double clippedHigh = alongX ? r.right : r.bottom;
    const float newLow = static_cast<float>(posLow + (clippedLow - low) * slope);
    const float newHigh = static_cast<float>(posLow + (clippedHigh - low) * slope);
    r.offset(f.sx, f.sy);
    // For a backward direction the re-based values are swapped back, so start and end keep their
    // meaning for the target.
    target->fillGradient(gradient, r, direction, forward ? newLow : newHigh, forward ? newHigh : newLow,
                         multiplyAlpha(alpha));
}

// Endpoints are not clipped here; the canvas clip, narrowed by lineClip when one is given, is
// passed to the target. A null lineClip adds no limit, while an empty one draws nothing.
void Canvas::drawLine(const Rect* lineClip, Point from, Point to, Color color, float width) {
    if (target == nullptr) return;
    const Frame f = frame();
    Rect c = f.clip;
    if (lineClip != nullptr) {
        if (lineClip->isEmpty()) return;
        c.intersect(*lineClip);
    }
    if (c.isEmpty()) return;
    c.offset(f.sx, f.sy);
    const Point shift(f.sx, f.sy);
    color.alpha = static_cast<std::uint8_t>(multiplyAlpha(color.alpha));
    target->drawLine(&c, from + shift, to + shift, color, width);
}

void Canvas::fillRect(const Rect& rect, Color color) {
    if (target == nullptr) return;
    const Frame f = frame();
    Rect r = rect;
    r.intersect(f.clip);
    if (r.isEmpty()) return;
    r.offset(f.sx, f.sy);
    color.alpha = static_cast<std::uint8_t>(multiplyAlpha(color.alpha));
    target->fillRect(r, color);
}

IDeviceBacking* Canvas::deviceBacking() { return target != nullptr ? target->deviceBacking() : nullptr; }

// Returns transparent black without a target. The point is moved by the snapped origin but is not
// tested against the clip.
Color Canvas::colorAt(Point point) {
    if (target == nullptr) return Color(0, 0, 0, 0);
    const Frame f = frame();
    return target->colorAt(point + Point(f.sx, f.sy));
}

void Canvas::plot(Point point, Color color) {
    if (target == nullptr) return;
    const Frame f = frame();
    // The test is made on device pixels: a point just left of the clip's right edge can
    // round onto the first pixel beyond it, which a test in logical units would let through.
    IDeviceBacking* backing = target->deviceBacking();
    // Rounds exactly as frame() does, so the point and the clip edges are compared on the same
    // grid.
    auto snap = [backing](float v) { return backing != nullptr ? backing->snap(v) : std::floor(v + 0.7f); };
    const Point p = point + Point(f.sx, f.sy);
    Rect c = f.clip;
    c.offset(f.sx, f.sy);
    if (!(snap(p.x) >= snap(c.left) && snap(p.x) < snap(c.right) && snap(p.y) >= snap(c.top) &&
          snap(p.y) < snap(c.bottom))) {
        return;
    }
    color.alpha = static_cast<std::uint8_t>(multiplyAlpha(color.alpha));
    target->plot(p, color);
}

// The target size is the bitmap's logical bounds, read from the bitmap's top-left corner.
void Canvas::drawBitmapAt(IBitmap* bitmap, Point point, int alpha) {
    if (bitmap == nullptr) return;
    const Rect b = bitmap->bounds();
    drawBitmap(bitmap, Rect(point.x, point.y, point.x + b.width(), point.y + b.height()), Point(0, 0), alpha);
}

void Canvas::drawText(Text& text, Point point, int alpha) {
    Bitmap* bitmap = text.bitmap();
    drawBitmapAt(bitmap, Point(point.x, point.y + text.verticalOffset()), alpha);
}

void Canvas::drawCurve(const CurveStyle& style, const Rect& rect, Point offset, int orientation) {
    drawCurve(style, rect, rect, offset, orientation, opacity.get());
}

// Wraps the colours in a one-layer style with zero softness; the style's top and bottom colours
// repeat the above and below colours.
void Canvas::drawCurveFilled(ICurve* curve, const Rect& rect, Point offset, Color lineColor, Color colorAbove,
                             Color colorBelow, float lineWidth, int orientation) {
    CurveStyle style;
    style.topColor = colorAbove;
    style.layerCount = 1;
    style.layers[0].curve = curve;
    style.layers[0].colorAbove = colorAbove;
    style.layers[0].lineColor = lineColor;
    style.layers[0].colorBelow = colorBelow;
    style.layers[0].lineWidth = lineWidth;
    style.layers[0].softness = 0.0f;
    style.bottomColor = colorBelow;
    drawCurve(style, rect, offset, orientation);
}

// When heights differ, the source splits into a top cap, a bottom cap and a middle tiled
// downwards. Each piece then recurses with equal heights, so it falls through to the width branch
// or to a plain copy.
void Canvas::drawStretchedBitmap(Bitmap* bitmap, const Rect& source, const Rect& rect, int alpha, float minimumCap) {
    if (bitmap == nullptr || bitmap->pixels() == nullptr || rect.isEmpty()) return;
    const float bitmapScale = bitmap->scale();
    const Rect logical = bitmap->bounds();
    auto toWholePixels = [bitmapScale](float cap) { return std::floor(cap * bitmapScale) / bitmapScale; };

    if (std::fabs(source.height() - rect.height()) > 0.001f) {
        // The cap is at most a third of the source height and at most the bitmap width. It is at
        // least minimumCap, at most half the target so the caps cannot overlap, and then floored
        // to whole bitmap pixels. Example at scale 2: a cap of 6.3 becomes floor(12.6) / 2 = 6.
        float cap = std::min(source.height() / 3.0f, logical.width());
        cap = std::min(std::max(cap, minimumCap), rect.height() / 2.0f);
        cap = toWholePixels(cap);
        drawStretchedBitmap(bitmap, Rect(source.left, source.top, source.right, source.top + cap),
                            Rect(rect.left, rect.top, rect.right, rect.top + cap), alpha, minimumCap);
        drawStretchedBitmap(bitmap, Rect(source.left, source.bottom - cap, source.right, source.bottom),
                            Rect(rect.left, rect.bottom - cap, rect.right, rect.bottom), alpha, minimumCap);
        // Each tile repeats the source rows just below the top cap, and the last tile is cut to
        // whatever remains. A middle of zero or less still steps by at least one unit.
        const float tile = std::max(source.height() - 2.0f * cap, 1.0f);
        const float middleEnd = rect.bottom - cap;
        for (float r = rect.top + cap; r < middleEnd;) {
            const float h = std::min(middleEnd - r, tile);
            drawStretchedBitmap(bitmap, Rect(source.left, source.top + cap, source.right, source.top + cap + h),
                                Rect(rect.left, r, rect.right, r + h), alpha, minimumCap);
            if (!(r + h > r)) break; // no progress at this magnitude
            r += h;
        }
    } else if (std::fabs(source.width() - rect.width()) > 0.001f) {
        float cap = std::min(source.width() / 3.0f, logical.height());
        cap = std::min(std::max(cap, minimumCap), rect.width() / 2.0f);
        cap = toWholePixels(cap);
        // Heights match here, so drawBitmap copies at native size; the drawn width, not a source
        // width, limits how much each cap or tile takes.
        drawBitmap(bitmap, Rect(rect.left, rect.top, rect.left + cap, rect.bottom), source.topLeft(), alpha);
        drawBitmap(bitmap, Rect(rect.right - cap, rect.top, rect.right, rect.bottom),
                   Point(source.right - cap, source.top), alpha);
        const float tile = std::max(source.width() - 2.0f * cap, 1.0f);
        const float middleEnd = rect.right - cap;
        for (float x = rect.left + cap; x < middleEnd;) {
            const float w = std::min(middleEnd - x, tile);
            drawBitmap(bitmap, Rect(x, rect.top, x + w, rect.bottom), Point(source.left + cap, source.top), alpha);
            if (!(x + w > x)) break;
            x += w;
        }
    } else {
        drawBitmap(bitmap, rect, source.topLeft(), alpha);
    }
}

// Any axis other than 0 splits along y. Each half is stretched on its own, so it gets caps at both
// of its ends, including the seam.
void Canvas::drawStretchedBitmapHalves(Bitmap* bitmap, const Rect& rect, int alpha, float minimumCap, int axis) {
    if (bitmap == nullptr) return;
    const Rect b = bitmap->bounds();
    if (axis == 0) {
        const float sourceMiddle = (b.left + b.right) * 0.5f;
        const float targetMiddle = (rect.left + rect.right) * 0.5f;
        drawStretchedBitmap(bitmap, Rect(b.left, b.top, sourceMiddle, b.bottom),
                            Rect(rect.left, rect.top, targetMiddle, rect.bottom), alpha, minimumCap);
        drawStretchedBitmap(bitmap, Rect(sourceMiddle, b.top, b.right, b.bottom),
                            Rect(targetMiddle, rect.top, rect.right, rect.bottom), alpha, minimumCap);
    } else {
        const float sourceMiddle = (b.top + b.bottom) * 0.5f;
        const float targetMiddle = (rect.top + rect.bottom) * 0.5f;
        drawStretchedBitmap(bitmap, Rect(b.left, b.top, b.right, sourceMiddle),
                            Rect(rect.left, rect.top, rect.right, targetMiddle), alpha, minimumCap);
        drawStretchedBitmap(bitmap, Rect(b.left, sourceMiddle, b.right, b.bottom),
                            Rect(rect.left, targetMiddle, rect.right, rect.bottom), alpha, minimumCap);
    }
}

namespace {

// Maps a target coordinate to the source along one axis using the drawing's cap rule. Inside the
// first cap it is unchanged, inside the last cap it is measured back from the end, and in between
// it wraps over the middle tile. Example: length 30, across 8, target 100, minimumCap 0 give cap 8
// and tile 14. Then v = 40 maps to 8 + 32 mod 14 = 12, and v = 95 maps to 30 − 5 = 25.
float stretchedAxis(float v, float length, float across, float targetLength, float minimumCap) {
    const float cap = std::min(std::max(std::min(length / 3.0f, across), minimumCap), targetLength / 2.0f);
    if (v < cap) return v;
    if (v >= targetLength - cap) return length - (targetLength - v);
    const float tile = length - 2.0f * cap;
    if (!(tile > 0)) return cap;
    return cap + std::fmod(v - cap, tile);
}

} // namespace

// Without a bitmap the point comes back unchanged. Each axis uses the other axis's size as its cap
// limit, matching the square caps.
Point stretchedBitmapSourcePoint(Point point, const Bitmap* bitmap, const Rect& target, float minimumCap) {
    if (bitmap == nullptr) return point;
    const Rect b = bitmap->bounds();
    return Point(stretchedAxis(point.x, b.width(), b.height(), target.width(), minimumCap),
                 stretchedAxis(point.y, b.height(), b.width(), target.height(), minimumCap));
}

void Canvas::drawHorizontalDashedLine(float x1, float y, float x2, Color color, float thickness, float dashLength) {
    // A negative length would walk backwards for ever.
    if (dashLength < 0) return;
    float lo = std::min(x1, x2);
    const float hi = std::max(x1, x2);
    // Lengths at or below this tiny threshold count as zero. Each step covers a dash and an equal
    // gap: from 10 down to 0 with length 3, dashes fill 0..3 and 6..9, and 12 ends the loop.
    if (std::fabs(dashLength) > 1.1920929e-7f) {
        while (lo < hi) {
            fillRect(Rect(lo, y, lo + dashLength, y + thickness), color);
            const float next = lo + 2.0f * dashLength;
            if (!(next > lo)) break; // the step vanishes at this magnitude
            lo = next;
        }
    } else {
        // The solid strip runs to hi + thickness, one thickness past the far end.
        fillRect(Rect(lo, y, hi + thickness, y + thickness), color);
    }
}

void Canvas::drawVerticalDashedLine(float x, float y1, float y2, Color color, float thickness, float dashLength) {
    if (dashLength < 0) return;
    float lo = std::min(y1, y2);
    const float hi = std::max(y1, y2);
    if (std::fabs(dashLength) > 1.1920929e-7f) {
        while (lo < hi) {
            fillRect(Rect(x, lo, x + thickness, lo + dashLength), color);
            const float next = lo + 2.0f * dashLength;
            if (!(next > lo)) break;
            lo = next;
        }
    } else {
        fillRect(Rect(x, lo, x + thickness, hi + thickness), color);
    }
}

// The top and bottom strips span only the rectangle's width. The side strips reach one thickness
// beyond the top and bottom and so take the corners, and no two strips overlap.
void Canvas::drawFrame(const Rect& rect, Color color, float t) {
    fillRect(Rect(rect.left, rect.top - t, rect.right, rect.top), color);
    fillRect(Rect(rect.right, rect.top - t, rect.right + t, rect.bottom + t), color);
    fillRect(Rect(rect.left, rect.bottom, rect.right, rect.bottom + t), color);
    fillRect(Rect(rect.left - t, rect.top - t, rect.left, rect.bottom + t), color);
}

// The canvas is dereferenced here, so it must not be null; the snapshot is taken now, not at
// restore.
CanvasState::CanvasState(Canvas* canvas)
    : canvas_(canvas), clip_(canvas->clip.get()), opacity_(canvas->opacity.get()), origin_(canvas->origin.get()) {}

void CanvasState::restore() {
    // Property assignment keeps the rules: a rectangle or point moves only beyond 0.001.
    canvas_->clip = clip_;
    canvas_->opacity = opacity_;
    canvas_->origin = origin_;
}

} // namespace gui
