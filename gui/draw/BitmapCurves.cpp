// Curve drawing of the software rasteriser: up to two function graphs stroked with
// anti-aliased edges and filled above, between and below, column by column, and curve
// columns (one bar per device column). UI thread, or render thread under the tree lock.
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "gui/draw/Bitmap.h"
#include "gui/draw/CurveSampler.h"
#include "gui/draw/PixelSpans.h"

namespace gui {

namespace {

// Rows far outside any bitmap are held where integer arithmetic on them stays safe.
int floorRow(float v) {
    // NaN is turned into row 0 first, because std::clamp hands NaN back unchanged and converting
    // NaN to int is undefined. Other values are held within plus or minus 2^30 before flooring, so
    // adding one to a row cannot overflow int.
    if (std::isnan(v)) return 0;
    constexpr float limit = 1073741824.0f;
    return static_cast<int>(std::floor(std::clamp(v, -limit, limit)));
}

std::uint32_t premultiplied(Color c, int alpha) {
    // The call's alpha is folded into the colour's own alpha through div255 before premultiplying,
    // so the extra opacity reaches every channel of the stored word.
    c.alpha = static_cast<std::uint8_t>(div255(c.alpha * alpha));
    return premultiply(c);
}

std::uint32_t gradientPixel(const IGradient& gradient, float position, int alpha) {
    const FloatColor f = gradient.colorAt(position);
    // Gradient components are truncated, then clamped to 0..255, so out-of-range gradient values
    // saturate instead of wrapping when narrowed to a byte.
    const auto byte = [](float v) { return static_cast<std::uint8_t>(std::clamp(static_cast<int>(v), 0, 255)); };
    return premultiplied(Color(byte(f.red), byte(f.green), byte(f.blue), byte(f.alpha)), alpha);
}

// Each byte (alpha included) of a and b mixed with b's weight w in 0..256.
std::uint32_t mixWords(std::uint32_t a, std::uint32_t b, int w) {
    std::uint32_t out = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        const int x = static_cast<int>(a >> shift & 0xFF), y = static_cast<int>(b >> shift & 0xFF);
        // With w = 0 the byte of a comes out unchanged, and with w = 256 the byte of b does. For
        // example, x = 0, y = 200 and w = 128 give (25600 + 0) >> 8 = 100.
        out |= static_cast<std::uint32_t>((y * w + x * (256 - w)) >> 8) << shift;
    }
    return out;
}

// (pixel × rest + bottom × wb + below × wl + line × wn) >> 8, byte by byte.
std::uint32_t mixEdge(std::uint32_t pixel, std::uint32_t bottom, std::uint32_t below, std::uint32_t line, int wb,
                      int wl, int wn) {
    // When the three weights add up to more than 256, the remaining weight is held at 0 and the
    // min below caps each byte. For example, wb = 100, wl = 50 and wn = 80 leave rest = 26 for the
    // existing pixel.
    const int rest = std::max(0, 256 - wb - wl - wn);
    std::uint32_t out = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        const auto at = [shift](std::uint32_t p) { return static_cast<int>(p >> shift & 0xFF); };
        const int v = (at(pixel) * rest + at(bottom) * wb + at(below) * wl + at(line) * wn) >> 8;
        out |= static_cast<std::uint32_t>(std::min(v, 255)) << shift;
    }
    return out;
}

// Exchanges the horizontal and vertical extents, so a rectangle moves between device space and the
// transposed frame. Applying it twice gives the original rectangle back.
IntRect swapped(const IntRect& r) {
    return IntRect(r.top, r.left, r.bottom, r.right);
}

} // namespace

void Bitmap::drawCurve(const CurveStyle& style, const Rect& target, const Rect& area, Point offset, int orientation,
                       int alpha) {
    // At most two layers are drawn. A missing curve in any drawn layer cancels the whole call
    // before anything is written.
    const int layerCount = std::clamp(style.layerCount, 1, 2);
    for (int i = 0; i < layerCount; ++i)
        if (style.layers[i].curve == nullptr) return;
    if (pixels_ == nullptr) return;

    // With orientation 1 everything below runs transposed: "columns" are device rows and
    // "rows" device columns.
    const bool transposed = orientation == 1;
    const float s = scale();
    IntRect t = toDeviceRect(target, s);
    IntRect a = toDeviceRect(area, s);
    IntRect bounds = pixelBounds();
    int dx = toDevicePixel(target.left - offset.x, s);
    // dx and dy are the device offsets of the curve's origin. The samplers use them to turn device
    // columns and rows into curve coordinates.
    int dy = toDevicePixel(target.top - offset.y, s);
    if (transposed) {
        t = swapped(t);
        a = swapped(a);
        bounds = swapped(bounds);
        // In the transposed frame the horizontal sampling offset comes from the vertical position,
        // and the reverse.
        dx = toDevicePixel(target.top - offset.y, s);
        dy = toDevicePixel(target.left - offset.x, s);
    }
    // Clipping happens after the swap, so x0..x1 and y0..y1 stay in the frame the loops run in.
    t.intersect(bounds);
    if (t.isEmpty()) return;
    const int x0 = t.left, x1 = t.right, y0 = t.top, y1 = t.bottom;
    // A degenerate area anchors its blends on one row instead of dividing by zero.
    const std::int64_t areaHeight = a.height() != 0 ? a.height() : 1;
    const std::int64_t areaWidth = a.width() != 0 ? a.width() : 1;

    std::uint32_t* pixels = pixels_;
    const std::ptrdiff_t stride = pixelWidth_;
    // Maps a (column, row) pair in the working frame to device memory. When transposed, the column
    // index picks the device row.
    const auto pixelAt = [&](int column, int row) -> std::uint32_t& {
        return transposed ? pixels[static_cast<std::ptrdiff_t>(column) * stride + row]
                          : pixels[static_cast<std::ptrdiff_t>(row) * stride + column];
    };

    const CurveLayer* layers = style.layers;
    // Two samplers are always built, and with one layer both use layer 0. Only the first
    // layerCount samplers are started and stepped.
    CurveColumnSampler samplers[2] = {
        CurveColumnSampler([c = layers[0].curve](float x) { return c->valueAt(x); }, s, layers[0].lineWidth,
                           layers[0].softness, dx, dy, layers[0].curve->isDiscrete()),
        CurveColumnSampler([c = layers[layerCount - 1].curve](float x) { return c->valueAt(x); }, s,
                           layers[layerCount - 1].lineWidth, layers[layerCount - 1].softness, dx, dy,
                           layers[layerCount - 1].curve->isDiscrete()),
    };
    // Each sampler must be positioned at x0 before the column loop. Every step() then advances it
    // by exactly one column.
    for (int i = 0; i < layerCount; ++i) samplers[i].start(x0);

    // Colours are premultiplied with alpha once, outside the column loop. The per-column
    // horizontal fade is applied later through faded.
    const std::uint32_t topColor = premultiplied(style.topColor, alpha);
    const std::uint32_t bottomColor = premultiplied(style.bottomColor, alpha);
    std::uint32_t above[2], line[2], below[2];
    for (int i = 0; i < layerCount; ++i) {
        above[i] = premultiplied(layers[i].colorAbove, alpha);
        line[i] = premultiplied(layers[i].lineColor, alpha);
        below[i] = premultiplied(layers[i].colorBelow, alpha);
    }

    for (int x = x0; x < x1; ++x) {
        int fade = 255;
        if (style.horizontalFade != nullptr) {
            // This is the column's fraction across the area. It falls outside 0..1 for columns
            // beyond the area, and the gradient decides what that yields.
            const float position = static_cast<float>(x - a.left) / static_cast<float>(areaWidth);
            const float f = style.horizontalFade->colorAt(position).alpha;
            // A NaN fade alpha makes the column fully transparent. A fade of 255 leaves colours
            // untouched, which skips scalePixel.
            fade = std::isnan(f) ? 0 : std::clamp(static_cast<int>(f), 0, 255);
        }
        const auto faded = [fade](std::uint32_t p) { return fade == 255 ? p : scalePixel(p, fade); };

        StrokeEdges edges[2];
        int firstRow[2], lastRow[2];
        for (int i = 0; i < layerCount; ++i) {
            samplers[i].step();
            edges[i] = samplers[i].edges();
            firstRow[i] = floorRow(edges[i].upperStart);
            lastRow[i] = floorRow(edges[i].lowerEnd);
        }
        // d becomes the topmost row touched by any stroke and l the bottommost. Seeding them with
        // y1 and y0 keeps d at or above y1 and l at or below y0.
        int d = y1, l = y0;
        for (int i = 0; i < layerCount; ++i) {
            d = std::min(d, firstRow[i]);
            l = std::max(l, lastRow[i]);
        }

        // Rows above every stroke get a vertical gradient, from topColor at a.top to the first
        // layer's colour above at a.bottom.
        drawSpan(*this, x, y0, std::min(d, y1), faded(topColor), a.top, faded(above[0]), a.bottom, transposed);
        // next marks the first row not yet painted. The closing span below the strokes starts
        // there.
        int next = std::max(y0, std::min(d, y1));

        int layer = 0;
        int row = d;
        const int last = std::min(l, y1 - 1);
        // layer is the first stroke still being blended. Every row blends that layer and every
        // later one, so overlapping strokes combine in one pass.
        while (row <= last) {
            if (row < y0) {
                // Rows above the target are not written: skip to the target, or to the
                // current layer's last edge row when the next layer takes over before it.
                int skipTo = y0;
                if (layer + 1 < layerCount && lastRow[layer] >= row) skipTo = std::min(skipTo, lastRow[layer]);
                if (skipTo > row) {
                    row = skipTo;
                    continue;
                }
            } else {
                const std::int64_t offsetRows = static_cast<std::int64_t>(row) - a.top;
                // w runs 0..255 across the area, and w + (w >> 7) turns 255 into 256 so the colour
                // above is reached fully at a.bottom. For example, row 50 of an area 100 rows high
                // gives w = 127 and weight 127.
                const int w = static_cast<int>(std::clamp<std::int64_t>(offsetRows * 255 / areaHeight, 0, 255));
                const float u =
                    std::clamp(static_cast<float>(offsetRows) / static_cast<float>(areaHeight), 0.0f, 1.0f);
                std::uint32_t value = mixWords(faded(topColor), faded(above[layer]), w + (w >> 7));
                for (int i = layer; i < layerCount; ++i) {
                    const StrokeEdges::Coverage c = edges[i].coverage(row);
                    // A line gradient is sampled at the row's unclamped fraction of the area
                    // height. Otherwise the layer's solid line colour is used.
                    const std::uint32_t lineColor =
                        layers[i].lineGradient != nullptr
                            ? faded(gradientPixel(*layers[i].lineGradient,
                                                  static_cast<float>(offsetRows) / static_cast<float>(areaHeight), alpha))
                            : faded(line[i]);
                    value = mixEdge(value, faded(bottomColor), faded(below[i]), lineColor,
                                    static_cast<int>(u * c.below * 256.0f),
                                    static_cast<int>((1.0f - u) * c.below * 256.0f), static_cast<int>(c.line * 256.0f));
                }
                std::uint32_t& p = pixelAt(x, row);
                // The blended value is composited over the existing pixel rather than replacing
                // it.
                p = over(value, p);
                next = row + 1;
            }
            if (layer + 1 < layerCount && row == lastRow[layer]) {
                // The gap between this layer's stroke and the next one's.
                const int resume = std::max(row + 1, firstRow[layer + 1]);
                const int from = std::max(row + 1, y0), to = std::min(resume, y1);
                drawSpan(*this, x, from, to, faded(below[layer]), row, faded(above[layer + 1]), resume, transposed);
                next = std::max(next, to);
                ++layer;
                row = resume;
                continue;
            }
            ++row;
        }
        // Rows below every stroke run from the last layer's colour below into bottomColor,
        // anchored again on the area's top and bottom.
        drawSpan(*this, x, std::max(next, y0), y1, faded(below[layerCount - 1]), a.top, faded(bottomColor), a.bottom,
                 transposed);
    }
    // The changed rectangle is swapped back, so it is reported in device orientation.
    pixelsChanged(transposed ? swapped(t) : t);
}

void Bitmap::drawCurveColumns(int mode, ICurve* curve, const Rect& target, const Rect& band, Point offset, Color first,
                              Color second, float minimumFraction) {
    if (curve == nullptr || pixels_ == nullptr) return;
    const float s = scale();
    IntRect t = toDeviceRect(target, s);
    t.intersect(pixelBounds());
    if (t.isEmpty()) return;
    const int x0 = t.left, x1 = t.right, y0 = t.top, y1 = t.bottom;
    const int dx = toDevicePixel(target.left - offset.x, s);
    // The band is converted to device rows. Its middle is computed in 64 bits, so adding two
    // extreme rows cannot overflow.
    const int bandTop = toDevicePixel(band.top, s), bandBottom = toDevicePixel(band.bottom, s);
    const int mid = static_cast<int>((static_cast<std::int64_t>(bandTop) + bandBottom) / 2);
    const int half = mid - bandTop;
    const std::uint32_t p = premultiply(first), u = premultiply(second);
    // split is the band middle clamped into the target's rows. It divides the upper and lower
    // halves of a mode 1 bar.
    const int split = mid >= y0 ? std::min(y1, mid) : y0;
    const float minimum = std::isnan(minimumFraction) ? 0.0f : std::clamp(minimumFraction, 0.0f, 1.0f);

    for (int x = x0; x < x1; ++x) {
        // Each device column is mapped back to logical units relative to the target's origin
        // before sampling.
        float v = curve->valueAt(static_cast<float>(x - dx) / s);
        // Negative, zero and NaN values paint nothing; values above 1 count as 1.
        if (!(v > 0.0f)) continue;
        v = std::min(v, 1.0f);
        // k is the column's opacity. For example, v = 0.5 gives k = 127, and values below 1/255
        // give 0 and are skipped.
        const int k = static_cast<int>(v * 255.0f);
        if (k == 0) continue;
        if (mode == 1) {
            // The bar's half-height grows linearly from minimum × half to half. For example,
            // minimum 0.2, v = 0.5 and half 40 give 0.6 × 40 = 24 rows on each side of mid.
            const int h = static_cast<int>(((1.0f - minimum) * v + minimum) * static_cast<float>(half));
            const std::uint32_t centre = scalePixel(p, k);
            // Each half is a gradient from the unscaled second colour at the bar's end to the
            // k-scaled first colour at mid, so the bar is mirrored about the band middle.
            drawSpan(*this, x, std::max(y0, mid - h), split, u, mid - h, centre, mid, false);
            drawSpan(*this, x, split, std::min(y1, mid + h), centre, mid, u, mid + h, false);
        } else {
            // In other modes the whole target column is filled with a gradient, from first scaled
            // by k at bandTop to second scaled by k at bandBottom.
            drawSpan(*this, x, y0, y1, scalePixel(p, k), bandTop, scalePixel(u, k), bandBottom, false);
        }
    }
    pixelsChanged(t);
}

} // namespace gui
