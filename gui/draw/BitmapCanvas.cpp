// The software rasteriser: the ICanvas operations of Bitmap over its own pixels.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>

#include "gui/draw/Bitmap.h"
#include "gui/draw/PixelSpans.h"

namespace gui {

namespace {

// The 4 x 4 ordered-dither matrix divided by 16, indexed [row % 4][column % 4].
constexpr float kDither[4][4] = {
    {0.0f, 0.5f, 0.125f, 0.625f},
    {0.75f, 0.25f, 0.875f, 0.375f},
    {0.1875f, 0.6875f, 0.0625f, 0.5625f},
    {0.9375f, 0.4375f, 0.8125f, 0.3125f},
};

// The dither offset is added before truncation, so a channel value's fraction decides how often it
// rounds up. For example, 100.6 gives 100 where the offset is 0.25 and 101 where it is 0.5. A NaN
// fails the range test and yields 0.
std::uint8_t ditherByte(float value, float dither) {
    // Truncated, then the low byte: values stay below 256 for colours made of bytes. A
    // gradient of another kind may answer anything; what no int can hold reads as 0.
    const float v = value + dither;
    if (!(std::fabs(v) < 1073741824.0f)) return 0;
    return static_cast<std::uint8_t>(static_cast<int>(v) & 0xFF);
}

// All four channels get the same offset, and the colour is premultiplied only after dithering.
std::uint32_t ditheredPixel(const FloatColor& c, float dither) {
    return premultiply(Color(ditherByte(c.red, dither), ditherByte(c.green, dither), ditherByte(c.blue, dither),
                             ditherByte(c.alpha, dither)));
}

} // namespace

IntRect Bitmap::clippedDeviceRect(const Rect& r) const {
    IntRect d = toDeviceRect(r, scale());
    // Clipping to the pixel bounds lets callers index rows and columns of pixels_ directly without
    // further checks.
    d.intersect(pixelBounds());
    return d;
}

void Bitmap::drawBitmap(IBitmap* bitmap, const Rect& target, Point source, int alpha) {
    if (bitmap == nullptr || pixels_ == nullptr) return;
    const std::uint32_t* src = static_cast<const IBitmap*>(bitmap)->pixels();
    if (src == nullptr) return;
    alpha = std::clamp(alpha, 0, 255);
    const float s = scale();
    // dx and dy are the device offset that carries source pixel (0,0) onto the destination.
    // Destination pixel (x, y) reads source pixel (x - dx, y - dy).
    const int dx = toDevicePixel(target.left - source.x, s);
    const int dy = toDevicePixel(target.top - source.y, s);
    IntRect d = clippedDeviceRect(target);
    const IntRect srcBounds = bitmap->pixelBounds();
    // Intersecting with the source bounds shifted by that offset keeps every row pointer below
    // inside both arrays, so a source smaller than the target leaves the rest untouched.
    d.intersect(IntRect(srcBounds).offset(dx, dy));
    if (d.isEmpty()) return;
    const std::ptrdiff_t srcStride = srcBounds.width();
    const bool transparent = bitmap->hasTransparency();
    const int n = d.width();
    for (int y = d.top; y < d.bottom; ++y) {
        std::uint32_t* row = pixels_ + static_cast<std::ptrdiff_t>(y) * pixelWidth_ + d.left;
        const std::uint32_t* from = src + static_cast<std::ptrdiff_t>(y - dy) * srcStride + (d.left - dx);
        // Partial alpha always blends. At full alpha, a source flagged transparent is composited
        // over the destination and an opaque one is copied. memmove stays correct even if the two
        // ranges overlap.
        if (alpha <= 254) {
            blendSpanOverWithAlpha(row, from, n, alpha);
        } else if (transparent) {
            blendSpanOver(row, from, n);
        } else {
            std::memmove(row, from, static_cast<std::size_t>(n) * 4);
        }
    }
    // The dirty rectangle is in device pixels and covers only the clipped area that was written.
    pixelsChanged(d);
}

void Bitmap::drawMaskedBitmap(IBitmap* bitmap, const Rect& target, Point source, IBitmap* mask, Point maskSource,
                              int alpha) {
    if (bitmap == nullptr || mask == nullptr || pixels_ == nullptr) return;
    const std::uint32_t* src = static_cast<const IBitmap*>(bitmap)->pixels();
    const std::uint32_t* msk = static_cast<const IBitmap*>(mask)->pixels();
    if (src == nullptr || msk == nullptr) return;
    alpha = std::clamp(alpha, 0, 255);
    const float s = scale();
    // The source and the mask each get their own offset. The area drawn is the part of the target
    // covered by both of them and by this bitmap.
    const int dx = toDevicePixel(target.left - source.x, s);
    const int dy = toDevicePixel(target.top - source.y, s);
    const int mx = toDevicePixel(target.left - maskSource.x, s);
    const int my = toDevicePixel(target.top - maskSource.y, s);
    IntRect d = clippedDeviceRect(target);
    const IntRect srcBounds = bitmap->pixelBounds();
    const IntRect maskBounds = mask->pixelBounds();
    d.intersect(IntRect(srcBounds).offset(dx, dy));
    d.intersect(IntRect(maskBounds).offset(mx, my));
    if (d.isEmpty()) return;
    const int n = d.width();
    for (int y = d.top; y < d.bottom; ++y) {
        std::uint32_t* row = pixels_ + static_cast<std::ptrdiff_t>(y) * pixelWidth_ + d.left;
        const std::uint32_t* from =
            src + static_cast<std::ptrdiff_t>(y - dy) * srcBounds.width() + (d.left - dx);
        const std::uint32_t* m = msk + static_cast<std::ptrdiff_t>(y - my) * maskBounds.width() + (d.left - mx);
        // Unlike drawBitmap, this has no opaque shortcut: every span goes through the masked blend
        // with the clamped alpha.
        blendSpanMasked(row, from, m, n, alpha);
    }
    pixelsChanged(d);
}

void Bitmap::fillGradient(const IGradient& gradient, const Rect& rect, int direction, float start, float end,
                          int alpha) {
    if (pixels_ == nullptr || direction < 0 || direction > 3) return;
    alpha = std::clamp(alpha, 0, 255);
    std::optional<Gradient> faded;
    // Below full alpha, a faded copy of the gradient is sampled instead. The caller's gradient is
    // left as it is.
    if (alpha != 255) faded.emplace(gradient, alpha);
    const IGradient& g = faded ? static_cast<const IGradient&>(*faded) : gradient;

    const IntRect t = toDeviceRect(rect, scale());
    IntRect c = t;
    c.intersect(pixelBounds());
    if (c.isEmpty()) return;

    // Directions 0 and 1 vary along x, and 2 and 3 along y. Odd directions run from start to end,
    // even ones from end to start.
    const bool alongX = direction < 2;
    const bool forward = (direction & 1) != 0;
    const int extent = alongX ? t.width() : t.height();
    if (extent <= 0) return;
    // The step uses the unclipped extent t, so a clipped fill samples the same colours as the
    // visible part of an unclipped one.
    const double step = (static_cast<double>(end) - start) / extent;
    const int skipped = alongX ? c.left - t.left : c.top - t.top;
    // Take extent 4, start 0, end 4 and nothing skipped: forward samples 0, 1, 2, 3, while
    // backward starts at 4 - 1 = 3 and samples 3, 2, 1, 0. Clipping shifts the first sample by the
    // skipped pixels.
    const double first = forward ? start + skipped * step : end - (skipped + 1) * step;
    const double increment = forward ? step : -step;

    if (alongX) {
        // Each column's colour once, then its four dithered forms (one per row phase); rows
        // are then blended from those.
        const int n = c.width();
        std::vector<std::uint32_t> variants(static_cast<std::size_t>(n) * 4);
        for (int i = 0; i < n; ++i) {
            const FloatColor colour = g.colorAt(static_cast<float>(first + i * increment));
            // The dither cell comes from absolute pixel coordinates, not offsets within the
            // rectangle, so neighbouring fills keep one continuous pattern.
            const int column = (c.left + i) & 3;
            for (int phase = 0; phase < 4; ++phase) {
                // variants holds four rows of n pixels, one per row phase. Row y blends the row at
                // phase y & 3.
                variants[static_cast<std::size_t>(phase) * static_cast<std::size_t>(n) + static_cast<std::size_t>(i)] =
                    ditheredPixel(colour, kDither[phase][column]);
            }
        }
        for (int y = c.top; y < c.bottom; ++y) {
            std::uint32_t* row = pixels_ + static_cast<std::ptrdiff_t>(y) * pixelWidth_ + c.left;
            blendSpanOver(row, variants.data() + static_cast<std::size_t>(y & 3) * static_cast<std::size_t>(n), n);
        }
    } else {
        // Along y there is one colour per row. An opaque gradient overwrites the pixels; any other
        // is composited with over.
        const bool opaque = g.isOpaque();
        for (int y = c.top; y < c.bottom; ++y) {
            const FloatColor colour = g.colorAt(static_cast<float>(first + (y - c.top) * increment));
            const float* ditherRow = kDither[y & 3];
            std::uint32_t variants[4];
            for (int k = 0; k < 4; ++k) variants[k] = ditheredPixel(colour, ditherRow[k]);
            std::uint32_t* row = pixels_ + static_cast<std::ptrdiff_t>(y) * pixelWidth_;
            if (opaque) {
                for (int x = c.left; x < c.right; ++x) row[x] = variants[x & 3];
            } else {
                for (int x = c.left; x < c.right; ++x) row[x] = over(variants[x & 3], row[x]);
            }
        }
    }
    pixelsChanged(c);
}

namespace {

// The share of a pixel row that lies below an edge crossing the column from minor
// coordinate `edge` to `edge + g` (0 <= g <= 1 on the minor axis of the line).
double belowEdge(int row, double edge, double g) {
    // Rows grow downward. A row wholly above the edge's span gets 0, and one wholly below gets 1.
    const double firstRow = std::floor(edge);
    const double lastRow = std::floor(edge + g);
    const double r = row;
    if (r < firstRow) return 0.0;
    if (r > lastRow) return 1.0;
    // If the edge stays within one row, the area below is linear. Example: edge 2.25, g 0.5 gives
    // 3 - 2.5 = 0.5.
    if (firstRow == lastRow) return firstRow + 1.0 - (edge + g * 0.5);
    if (r == lastRow) {
        // In the row where the edge ends, the part above is a triangle of height e and width e /
        // g.
        const double e = edge + g - lastRow;
        return 1.0 - e * e / (2.0 * g);
    }
    const double f = firstRow + 1.0 - edge;
    // In the row where the edge starts, the part below is a triangle of height f and width f / g.
    if (r == firstRow) return f * f / (2.0 * g);
    return f / g + 1.0 / (2.0 * g) + (r - firstRow - 1.0) / g;
}

} // namespace

void Bitmap::drawLine(const Rect* clip, Point from, Point to, Color color, float width) {
    if (pixels_ == nullptr) return;
    const float s = scale();
    IntRect clipPx = clip != nullptr ? toDeviceRect(*clip, s) : pixelBounds();
    clipPx.intersect(pixelBounds());

    const double px = static_cast<double>(from.x) * s;
    const double py = static_cast<double>(from.y) * s;
    const double qx = static_cast<double>(to.x) * s;
    const double qy = static_cast<double>(to.y) * s;
    if (!std::isfinite(px) || !std::isfinite(py) || !std::isfinite(qx) || !std::isfinite(qy)) return;
    // Choosing the longer axis as major keeps g = |k| at most 1, so each edge crosses at most two
    // rows per column.
    const bool xMajor = std::fabs(qx - px) >= std::fabs(qy - py);
    const double pMajor = xMajor ? px : py;
    const double pMinor = xMajor ? py : px;
    const double qMajor = xMajor ? qx : qy;
    const double qMinor = xMajor ? qy : qx;
    const double majorExtent = std::fabs(qMajor - pMajor);
    // A line shorter than 0.01 device pixels along its major axis, or one with NaN coordinates,
    // draws nothing.
    if (!(majorExtent >= 0.01)) return;

    const double k = (qMinor - pMinor) / (qMajor - pMajor);
    const double g = std::fabs(k);
    const bool reversed = qMajor < pMajor;
    const double startMajor = reversed ? qMajor : pMajor;
    const double startMinor = reversed ? qMinor : pMinor;
    const double endMajor = reversed ? pMajor : qMajor;
    // A line drawn backwards covers the columns one further on.
    const double rangeStart = reversed ? startMajor + 1.0 : startMajor;
    const double rangeEnd = reversed ? endMajor + 1.0 : endMajor;
    // The square-root term turns the half width into a half height along the minor axis. The extra
    // g / 2 lets each edge drop by g across a column. A horizontal line of width 1 at scale 1 gets
    // J = 0.5.
    const double J = width * 0.5 * s * std::sqrt(g * g + 1.0) + g * 0.5;
    if (!std::isfinite(J) || !std::isfinite(k)) return;

    if (!clipPx.isEmpty()) {
        const int clipMajorStart = xMajor ? clipPx.left : clipPx.top;
        const int clipMajorEnd = xMajor ? clipPx.right : clipPx.bottom;
        const int clipMinorStart = xMajor ? clipPx.top : clipPx.left;
        const int clipMinorEnd = xMajor ? clipPx.bottom : clipPx.right;
        const double floorStart = std::floor(rangeStart);
        const double floorEnd = std::floor(rangeEnd);
        // Columns run from floor(rangeStart) through floor(rangeEnd) inclusive, cut to the clip
        // rectangle.
        const double firstColumn = std::max<double>(clipMajorStart, floorStart);
        const double lastColumn = std::min<double>(clipMajorEnd, floorEnd + 1.0);
        const std::uint32_t colour = premultiply(color);
        for (double column = firstColumn; column < lastColumn; column += 1.0) {
            const int i = static_cast<int>(column);
            double weight = 255.0;
            // End columns are weighted by how much of them the range covers. rangeStart 3.25 gives
            // column 3 a weight of 0.75 * 255. When both ends fall in one column, only the start
            // weight applies.
            if (column == floorStart) {
                weight = (floorStart + 1.0 - rangeStart) * 255.0;
            } else if (column == floorEnd) {
                weight = (rangeEnd - floorEnd) * 255.0;
            }
            const double centre = (column - startMajor) * k + startMinor + 0.5;
            const double top = centre - J;
            const double bottom = centre + J;
            const double firstRow = std::max<double>(clipMinorStart, std::floor(top));
            const double lastRow = std::min<double>(std::floor(bottom), clipMinorEnd - 1);
            for (double rowValue = firstRow; rowValue <= lastRow; rowValue += 1.0) {
                const int j = static_cast<int>(rowValue);
                // a is the share of the row below the top edge and b the share below the bottom
                // edge. Coverage is weight times a * (1 - b), floored into 0..255.
                const double a = belowEdge(j, top, g);
                const double b = belowEdge(j, bottom - g, g);
                const int coverage = std::clamp(static_cast<int>(std::floor(a * (1.0 - b) * weight)), 0, 255);
                if (coverage == 0) continue;
                // i is the major coordinate and j the minor one. Indexing swaps them when y is the
                // major axis.
                std::uint32_t& p = xMajor ? pixels_[static_cast<std::ptrdiff_t>(j) * pixelWidth_ + i]
                                          : pixels_[static_cast<std::ptrdiff_t>(i) * pixelWidth_ + j];
                p = over(scalePixel(colour, coverage), p);
            }
        }
    }
    // The whole clip rectangle is reported, not just the pixels the line touched.
    if (!clipPx.isEmpty()) pixelsChanged(clipPx);
}

void Bitmap::fillRect(const Rect& rect, Color color) {
    if (pixels_ == nullptr) return;
    const IntRect d = clippedDeviceRect(rect);
    if (d.isEmpty()) return;
    const std::uint32_t p = premultiply(color);
    for (int y = d.top; y < d.bottom; ++y) {
        std::uint32_t* row = pixels_ + static_cast<std::ptrdiff_t>(y) * pixelWidth_;
        // Full alpha overwrites and partial alpha composites. Alpha 0 writes nothing, but the area
        // is still recorded as changed.
        if (color.alpha == 255) {
            std::fill(row + d.left, row + d.right, p);
        } else if (color.alpha != 0) {
            fillSpanOver(row + d.left, p, d.width());
        }
    }
    pixelsChanged(d);
}

Color Bitmap::colorAt(Point point) {
    const float s = scale();
    const int x = toDevicePixel(point.x, s);
    const int y = toDevicePixel(point.y, s);
    if (pixels_ == nullptr || x < 0 || y < 0 || x >= pixelWidth_ || y >= pixelHeight_) return Color(0, 0, 0, 0);
    const std::uint32_t p = pixels_[static_cast<std::ptrdiff_t>(y) * pixelWidth_ + x];
    // The top byte holds 255 minus alpha, so a pixel of all zero bytes reads as opaque black.
    const int alpha = 255 - static_cast<int>(p >> 24);
    int b = static_cast<int>(p & 0xFF);
    int g = static_cast<int>(p >> 8 & 0xFF);
    int r = static_cast<int>(p >> 16 & 0xFF);
    // Partial alpha is un-premultiplied with integer division: a stored red of 64 at alpha 128
    // reads back as 127. Alpha 0 and 255 return the stored bytes.
    if (alpha >= 1 && alpha <= 254) {
        // A byte above its alpha is not premultiplied; it reads back as full.
        b = std::min(255, b * 255 / alpha);
        g = std::min(255, g * 255 / alpha);
        r = std::min(255, r * 255 / alpha);
    }
    return Color(static_cast<std::uint8_t>(r), static_cast<std::uint8_t>(g), static_cast<std::uint8_t>(b),
                 static_cast<std::uint8_t>(alpha));
}

void Bitmap::plot(Point point, Color color) {
    if (pixels_ == nullptr) return;
    const float s = scale();
    const int x = toDevicePixel(point.x, s);
    const int y = toDevicePixel(point.y, s);
    if (x < 0 || y < 0 || x >= pixelWidth_ || y >= pixelHeight_) return;
    std::uint32_t& p = pixels_[static_cast<std::ptrdiff_t>(y) * pixelWidth_ + x];
    // The colour is premultiplied and composited over the one pixel, and a 1 x 1 rectangle is
    // recorded as dirty.
    p = over(premultiply(color), p);
    pixelsChanged(IntRect(x, y, x + 1, y + 1));
}

} // namespace gui
