// Operations that derive one bitmap from another (cross-fades, recolouring, faded,
// mirrored, rotated and scaled copies) or change a whole bitmap in place (fades, glyph
// colouring). UI thread, or render thread under the root control's lock.
#include "gui/draw/BitmapEffects.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <vector>

#include "gui/draw/Bitmap.h"
#include "gui/draw/PixelSpans.h"

namespace gui {

namespace {

// The pixels of a source, copied first when the source is the bitmap being written, so that
// resizing the target cannot free what is being read.
class SourcePixels {
public:
    // Without aliasing, the pointer refers straight into the source's buffer. The source must then
    // keep its size while this object is in use.
    SourcePixels(const Bitmap& source, const Bitmap* target)
        : width_(source.pixelWidth()), height_(source.pixelHeight()), pixels_(source.pixels()) {
        if (&source == target && pixels_ != nullptr) {
            // The copy is taken here, before the caller resizes the target, so rows read later
            // still exist.
            copy_.assign(pixels_, pixels_ + static_cast<std::size_t>(width_) * height_);
            pixels_ = copy_.data();
        }
    }
    // No bounds check is made. Callers keep y within 0..height and index x within 0..width.
    const std::uint32_t* row(int y) const { return pixels_ + static_cast<std::ptrdiff_t>(y) * width_; }
    std::uint32_t at(int x, int y) const { return row(y)[x]; }
    bool empty() const { return pixels_ == nullptr || width_ <= 0 || height_ <= 0; }
    int width() const { return width_; }
    int height() const { return height_; }

private:
    int width_;
    int height_;
    const std::uint32_t* pixels_;
    // copy_ owns the pixels only when source and target are the same bitmap. Otherwise it stays
    // empty.
    std::vector<std::uint32_t> copy_;
};

int nearest(float value) {
    // Rounds half away from zero. For example, 2.5 gives 3 and -2.5 gives -3.
    return static_cast<int>(value < 0.0f ? value - 0.5f : value + 0.5f);
}

int clampByte(int v) {
    return std::clamp(v, 0, 255);
}

// Straight colour of a premultiplied pixel; fully opaque and fully transparent pixels keep
// their bytes as stored.
Color unpremultiply(std::uint32_t p) {
    // The top byte stores 255 minus the alpha, so 0 there means opaque. copyRotated builds
    // transparency in the same byte.
    const int alpha = 255 - static_cast<int>(p >> 24);
    int b = static_cast<int>(p & 0xFF), g = static_cast<int>(p >> 8 & 0xFF), r = static_cast<int>(p >> 16 & 0xFF);
    if (alpha > 0 && alpha < 255) {
        // Dividing by alpha undoes premultiplication. For example, a stored byte of 64 at alpha
        // 128 gives 64 × 255 / 128 = 127, and min caps components that exceed alpha.
        b = std::min(255, b * 255 / alpha);
        g = std::min(255, g * 255 / alpha);
        r = std::min(255, r * 255 / alpha);
    }
    return Color(static_cast<std::uint8_t>(r), static_cast<std::uint8_t>(g), static_cast<std::uint8_t>(b),
                 static_cast<std::uint8_t>(alpha));
}

Color hslToColor(float hue, float s, float l, int alpha) {
    // Hue is in degrees, while saturation and lightness are on a 0..255 scale. q becomes the
    // largest component v and 2l − q the smallest w. For example, s = 255 and l = 127.5 give v =
    // 255 and w = 0, so hue 0 yields pure red.
    const float q = l > 127.5f ? l + s - l * s / 255.0f : (s + 255.0f) * l / 255.0f;
    const int v = nearest(q);
    const int w = nearest(2.0f * l - q);
    int r = 0, g = 0, b = 0;
    // A largest component of 0 means black, so all channels stay 0.
    if (v > 0) {
        // k picks a 60-degree sector of the hue circle. Sector 5, and any k outside 0..4 such as 6
        // for a hue of 360, use the last case.
        const int k = static_cast<int>(hue / 60.0f);
        const float f = hue / 60.0f - static_cast<float>(k);
        // d is the part of the v − w range that the hue has moved through within its sector. It is
        // added to or subtracted from the changing channel.
        const int d = static_cast<int>(f * static_cast<float>(v - w));
        switch (k) {
        case 0: r = v, g = w + d, b = w; break;
        case 1: r = v - d, g = v, b = w; break;
        case 2: r = w, g = v, b = w + d; break;
        case 3: r = w, g = v - d, b = v; break;
        case 4: r = w + d, g = w, b = v; break;
        default: r = v, g = w, b = v - d; break;
        }
    }
    return Color(static_cast<std::uint8_t>(clampByte(r)), static_cast<std::uint8_t>(clampByte(g)),
                 static_cast<std::uint8_t>(clampByte(b)), static_cast<std::uint8_t>(clampByte(alpha)));
}

// Maps x so that the reference value r lands on the colour's value c.
float remap(float x, float c, float r) {
    // Values at or above the reference map linearly from r..255 onto c..255, and values below it
    // from 0..r onto 0..c. For example, c = 100 and r = 200 send 100 to 50 and 255 to 255.
    if (r < x || r <= 0.0f) return (x - r) * (255.0f - c) / (255.0f - r) + c;
    return x * c / r;
}

int directionAxis(int direction) {
    // Directions 0 and 1 fade along x, and all others along y.
    return direction <= 1 ? 0 : 1;
}
bool rising(int direction) {
    // In rising directions (1, and 3 upwards) opacity increases along the axis. In directions 0
    // and 2 it decreases.
    return direction == 1 || direction >= 3;
}

// Bilinear weights by the fractions (i, j) in 1/32: top-left, top-right, bottom-left,
// bottom-right, summing to 255.
struct BilinearWeights {
    // The table is built once, at the first copyRotated call. For example, i = j = 16 gives fx =
    // fy = 127 and g = 63, so the weights are {64, 64, 64, 63}.
    std::array<std::array<std::array<int, 4>, 32>, 32> w{};
    BilinearWeights() {
        for (int i = 0; i < 32; ++i)
            for (int j = 0; j < 32; ++j) {
                const int fx = 255 * i / 32, fy = 255 * j / 32, g = fx * fy / 255;
                w[static_cast<std::size_t>(i)][static_cast<std::size_t>(j)] = {255 - fx - fy + g, fx - g, fy - g, g};
            }
    }
};

// Coverage of a glyph pixel by its paper value, one row per text lightness.
struct GlyphCoverage {
    // Rows 0..15 raise the inverted paper value to 0.45 to the power i/15. Row 0 is linear and row
    // 15 boosts coverage for light ink. For example, paper 128 gives coverage 127 in row 0 and
    // about 186 in row 15.
    std::array<std::array<std::uint8_t, 256>, 16> table{};
    GlyphCoverage() {
        const float q = 1.0f / 255.0f;
        for (int i = 0; i < 16; ++i) {
            const float e = std::pow(0.45f, static_cast<float>(i) * 0.06666667f);
            for (int k = 0; k < 256; ++k)
                table[static_cast<std::size_t>(i)][static_cast<std::size_t>(k)] = static_cast<std::uint8_t>(
                    clampByte(nearest(255.0f * std::pow(static_cast<float>(255 - k) * q, e))));
        }
    }
};

} // namespace

// Lightness is the mean of the largest and smallest components on a 0..255 scale. Black and grey
// colours return before saturation and hue are set, so those keep HslColor's defaults. For
// example, pure red gives lightness 127.5, saturation 255 and hue 0.
HslColor colorToHsl(Color c) {
    const int r = c.red, g = c.green, b = c.blue;
    const int hi = std::max({r, g, b}), lo = std::min({r, g, b});
    HslColor out;
    out.alpha = c.alpha;
    out.lightness = static_cast<float>(hi + lo) / 2.0f;
    if (out.lightness == 0.0f || hi == lo) return out;
    const float range = static_cast<float>(hi - lo);
    // Saturation divides the component range by the sum of the extremes in the darker half, and by
    // its distance from 510 in the lighter half.
    out.saturation = out.lightness > 127.5f ? 255.0f / static_cast<float>(510 - hi - lo) * range
                                            : 255.0f / static_cast<float>(hi + lo) * range;
    if (hi == r) {
        out.hue = 60.0f * static_cast<float>(g - b) / range;
        if (out.hue < 0.0f) out.hue += 360.0f;
        if (out.hue >= 360.0f) out.hue = 0.0f;
    } else if (hi == g) {
        out.hue = 120.0f + 60.0f * static_cast<float>(b - r) / range;
    } else {
        out.hue = 240.0f + 60.0f * static_cast<float>(r - g) / range;
    }
    return out;
}

void Bitmap::crossFade(const Bitmap& a, const Bitmap& b, int amount, const Rect* area) {
    // Every row of a is matched by a row of b; a smaller b would be read past its end.
    if (b.pixelWidth_ < a.pixelWidth_ || b.pixelHeight_ < a.pixelHeight_) return;
    // Both sources are captured before the target is resized. This matters when this bitmap is a
    // or b.
    const SourcePixels first(a, this), second(b, this);
    const Rect bounds = a.bounds_;
    UpdateGuard guard(this);
    IntRect region(0, 0, a.pixelWidth_, a.pixelHeight_);
    if (area != nullptr) {
        Rect r = *area;
        // An empty area makes the result empty. Otherwise the area is clipped to a's bounds and to
        // a's pixels, and the output takes the clipped size, read from that offset in both
        // sources.
        if (r.isEmpty()) {
            region = IntRect();
        } else {
            r.intersect(bounds);
            region = toDeviceRect(r, scale());
            region.intersect(IntRect(0, 0, a.pixelWidth_, a.pixelHeight_));
        }
        setPixelSize(std::max(0, region.width()), std::max(0, region.height()));
    } else {
        copySizeFrom(a);
    }
    // The result is marked transparent whenever either source may be.
    hasTransparency = a.hasTransparency.get() || b.hasTransparency.get();
    if (pixels_ != nullptr && !first.empty()) {
        for (int y = 0; y < pixelHeight_; ++y)
            crossFadeSpan(pixels_ + static_cast<std::ptrdiff_t>(y) * pixelWidth_, first.row(region.top + y) + region.left,
                          second.row(region.top + y) + region.left, pixelWidth_, amount);
    }
    UpdatedObject::changed();
    pixelsChanged(pixelBounds());
}

// Every mode takes on the target colour's hue. Mode 2 multiplies the components by the colour,
// mode 3 remaps saturation and lightness so the reference's values land on the colour's, and other
// modes cap saturation at the colour's.
void Bitmap::colorize(const Bitmap& source, Color color, int mode, Color reference) {
    const SourcePixels from(source, this);
    const bool transparent = source.hasTransparency.get();
    UpdateGuard guard(this);
    copySizeFrom(source);
    hasTransparency = transparent;
    const HslColor target = colorToHsl(color);
    const HslColor ref = colorToHsl(reference);
    if (pixels_ != nullptr && !from.empty()) {
        for (int y = 0; y < pixelHeight_; ++y) {
            const std::uint32_t* in = from.row(y);
            std::uint32_t* out = pixels_ + static_cast<std::ptrdiff_t>(y) * pixelWidth_;
            for (int x = 0; x < pixelWidth_; ++x) {
                // Each pixel is processed as a straight colour and premultiplied again when
                // stored.
                const Color p = unpremultiply(in[x]);
                Color result;
                if (mode == 2) {
                    result = Color(static_cast<std::uint8_t>(div255(color.red * p.red)),
                                   static_cast<std::uint8_t>(div255(color.green * p.green)),
                                   static_cast<std::uint8_t>(div255(color.blue * p.blue)),
                                   static_cast<std::uint8_t>(div255(color.alpha * p.alpha)));
                } else {
                    const HslColor hsl = colorToHsl(p);
                    float s = hsl.saturation, l = hsl.lightness;
                    if (mode == 3) {
                        s = remap(s, target.saturation, ref.saturation);
                        l = remap(l, target.lightness, ref.lightness);
                    } else {
                        s = std::min(s, target.saturation);
                    }
                    result = hslToColor(target.hue, s, l, p.alpha);
                }
                out[x] = premultiply(result);
            }
        }
    }
    UpdatedObject::changed();
    pixelsChanged(pixelBounds());
}

void Bitmap::copyWithFade(const Bitmap& source, const Rect& area, int direction) {
    const SourcePixels from(source, this);
    UpdateGuard guard(this);
    // The area is taken in the source's device pixels, and the output is exactly its size. Parts
    // outside the source stay transparent.
    const IntRect t = toDeviceRect(area, scale());
    setPixelSize(std::max(0, t.width()), std::max(0, t.height()));
    hasTransparency = true;
    if (pixels_ != nullptr) {
        IntRect inside = t;
        inside.intersect(IntRect(0, 0, from.width(), from.height()));
        if (from.empty() || inside.isEmpty()) {
            inside = IntRect();
        }
        // The output is cleared only when part of the area lies outside the source. Otherwise
        // every pixel is overwritten below.
        if (!(inside == t)) clear();
        const int tw = pixelWidth_, th = pixelHeight_;
        for (int sy = inside.top; sy < inside.bottom; ++sy) {
            const int y = sy - t.top;
            std::uint32_t* out = pixels_ + static_cast<std::ptrdiff_t>(y) * tw + (inside.left - t.left);
            const std::uint32_t* in = from.row(sy) + inside.left;
            const int n = inside.width();
            if (directionAxis(direction) == 1) {
                // The ramp is divided by the full size, so it stops short of 255. For example,
                // four rows give the factors 0, 63, 127 and 191, unlike applyFade.
                const int f = y * 255 / th;
                scaleSpan(out, in, n, rising(direction) ? f : 255 - f);
            } else {
                for (int i = 0; i < n; ++i) {
                    const int f = (inside.left - t.left + i) * 255 / tw;
                    out[i] = scalePixel(in[i], rising(direction) ? f : 255 - f);
                }
            }
        }
    }
    UpdatedObject::changed();
    pixelsChanged(pixelBounds());
}

void Bitmap::copyMirrored(const Bitmap& source, int flags) {
    const SourcePixels from(source, this);
    const bool transparent = source.hasTransparency.get();
    UpdateGuard guard(this);
    copySizeFrom(source);
    hasTransparency = transparent;
    if (pixels_ != nullptr && !from.empty()) {
        for (int y = 0; y < pixelHeight_; ++y) {
            // Bit 1 mirrors left to right and bit 2 top to bottom. Both together give a half turn.
            const std::uint32_t* in = from.row((flags & 2) != 0 ? pixelHeight_ - 1 - y : y);
            std::uint32_t* out = pixels_ + static_cast<std::ptrdiff_t>(y) * pixelWidth_;
            if ((flags & 1) != 0)
                std::reverse_copy(in, in + pixelWidth_, out);
            else
                std::copy(in, in + pixelWidth_, out);
        }
    }
    UpdatedObject::changed();
    pixelsChanged(pixelBounds());
}

void Bitmap::copyRotated(const Bitmap& source, float angle) {
    // The target keeps its current size. For each target pixel the source position is found by
    // rotating about both bitmaps' centres, in fixed point with 10 fractional bits. A non-finite
    // angle leaves the pixels as they are but still reports a change.
    static const BilinearWeights weights;
    const SourcePixels from(source, this);
    UpdateGuard guard(this);
    hasTransparency = true;
    if (pixels_ != nullptr && std::isfinite(angle)) {
        const float s = scale();
        const float ctx = ((bounds_.left + bounds_.right) / 2.0f - 0.5f / s) * s;
        const float cty = ((bounds_.top + bounds_.bottom) / 2.0f - 0.5f / s) * s;
        const Rect sb = source.bounds_;
        const float csx = ((sb.left + sb.right) / 2.0f - 0.5f / s) * s;
        const float csy = ((sb.top + sb.bottom) / 2.0f - 0.5f / s) * s;
        const double c = std::cos(static_cast<double>(angle)), sn = std::sin(static_cast<double>(angle));
        // du and dv are the per-column steps of the source coordinates, in 1/1024 pixel.
        const int du = static_cast<int>(std::lround(1024.0 * c));
        const int dv = static_cast<int>(std::lround(-1024.0 * sn));
        const int sw = from.width(), sh = from.height();
        const auto inside = [&](int x, int y) { return !from.empty() && x >= 0 && y >= 0 && x < sw && y < sh; };
        for (int y = 0; y < pixelHeight_; ++y) {
            int u = static_cast<int>(std::floor(1024.0 * (csx + (0.0 - ctx) * c + (y - cty) * sn)));
            int v = static_cast<int>(std::floor(1024.0 * (csy - (0.0 - ctx) * sn + (y - cty) * c)));
            std::uint32_t* out = pixels_ + static_cast<std::ptrdiff_t>(y) * pixelWidth_;
            for (int x = 0; x < pixelWidth_; ++x, u += du, v += dv) {
                const int iu = u >> 10, iv = v >> 10;
                // The integer part selects the top-left neighbour. Bits 5..9 of the fraction
                // select the 1/32 row and column of the weight table.
                const auto& w = weights.w[static_cast<std::size_t>((u >> 5) & 31)][static_cast<std::size_t>((v >> 5) & 31)];
                const int nx[4] = {iu, iu + 1, iu, iu + 1};
                const int ny[4] = {iv, iv, iv + 1, iv + 1};
                int sums[4] = {0, 0, 0, 0};
                for (int k = 0; k < 4; ++k) {
                    if (inside(nx[k], ny[k])) {
                        const std::uint32_t p = from.at(nx[k], ny[k]);
                        // Adding w >> 7 turns the weights, which sum to 255, into a sum near 256,
                        // so the final >> 8 brings each channel back to a byte. For example, 255
                        // becomes 256.
                        const int weight = w[static_cast<std::size_t>(k)] + (w[static_cast<std::size_t>(k)] >> 7);
                        for (int b = 0; b < 4; ++b) sums[b] += weight * static_cast<int>(p >> (8 * b) & 0xFF);
                    } else {
                        // Outside the source counts as fully transparent.
                        sums[3] += w[static_cast<std::size_t>(k)] * 256;
                    }
                }
                out[x] = static_cast<std::uint32_t>(sums[0] >> 8) | static_cast<std::uint32_t>(sums[1] >> 8) << 8 |
                         static_cast<std::uint32_t>(sums[2] >> 8) << 16 | static_cast<std::uint32_t>(sums[3] >> 8) << 24;
            }
        }
    }
    UpdatedObject::changed();
    pixelsChanged(pixelBounds());
}

void Bitmap::copyScaled(const Bitmap& source, const Rect& sourceArea, const Rect& sizeRect) {
    const Rect sb = source.bounds_;
    // All checks come before the bitmap is touched, so a rejected call leaves it unchanged.
    if (!(sourceArea.left >= sb.left && sourceArea.top >= sb.top && sourceArea.right <= sb.right &&
          sourceArea.bottom <= sb.bottom) ||
        !(sizeRect.width() > 0.0f && sizeRect.height() > 0.0f))
        return;
    const float s = scale();
    const IntRect area = toDeviceRect(sourceArea, s);
    // With the source at another scale than this bitmap the converted area could still leave
    // its pixels; nothing is read then.
    if (area.left < 0 || area.top < 0 || area.right > source.pixelWidth_ || area.bottom > source.pixelHeight_ ||
        area.left >= source.pixelWidth_ || area.top >= source.pixelHeight_ || area.right < area.left ||
        area.bottom < area.top)
        return;
    const SourcePixels from(source, this);
    const bool transparent = source.hasTransparency.get();
    UpdateGuard guard(this);
    // The output size comes only from sizeRect's right and bottom edges, converted at this
    // bitmap's scale.
    setPixelSize(toDevicePixel(sizeRect.right, s), toDevicePixel(sizeRect.bottom, s));
    hasTransparency = transparent;
    if (pixels_ != nullptr) {
        // Sampling is nearest-neighbour with truncation. For example, an area 100 wide drawn 50
        // wide reads every second source column from area.left on.
        const double xStep = static_cast<double>(area.width()) / pixelWidth_;
        const double yStep = static_cast<double>(area.height()) / pixelHeight_;
        for (int y = 0; y < pixelHeight_; ++y) {
            const std::uint32_t* in = from.row(area.top + static_cast<int>(y * yStep));
            std::uint32_t* out = pixels_ + static_cast<std::ptrdiff_t>(y) * pixelWidth_;
            for (int x = 0; x < pixelWidth_; ++x) out[x] = in[area.left + static_cast<int>(x * xStep)];
        }
    }
    UpdatedObject::changed();
    pixelsChanged(pixelBounds());
}

void Bitmap::applyFade(const Rect& area, int direction) {
    IntRect t = toDeviceRect(area, scale());
    t.intersect(pixelBounds());
    if (t.isEmpty() || pixels_ == nullptr) return;
    // The ramp reaches its end value on the last pixel.
    const int sw = std::max(1, t.width() - 1), sh = std::max(1, t.height() - 1);
    for (int y = t.top; y < t.bottom; ++y) {
        std::uint32_t* row = pixels_ + static_cast<std::ptrdiff_t>(y) * pixelWidth_;
        if (directionAxis(direction) == 1) {
            const int f = (y - t.top) * 255 / sh;
            // Each vertical row is scaled in place with a single factor. Horizontal fades instead
            // vary the factor per pixel.
            scaleSpan(row + t.left, row + t.left, t.width(), rising(direction) ? f : 255 - f);
        } else {
            for (int x = t.left; x < t.right; ++x) {
                const int f = (x - t.left) * 255 / sw;
                row[x] = scalePixel(row[x], rising(direction) ? f : 255 - f);
            }
        }
    }
    hasTransparency = true;
    pixelsChanged(t);
}

void Bitmap::colorizeGlyphs(Color color) {
    static const GlyphCoverage coverage;
    if (pixels_ != nullptr) {
        // The ink's brightness, (r + g + b) / 48 in 0..15, picks the coverage row.
        const auto& table = coverage.table[static_cast<std::size_t>((color.red + color.green + color.blue) / 48)];
        const std::uint32_t ink = premultiply(color);
        const std::size_t count = static_cast<std::size_t>(pixelWidth_) * pixelHeight_;
        // Only the lowest byte of each pixel is read, as the paper value. Every pixel is then
        // replaced by the ink scaled by that value's coverage, so paper 0 gives full ink and 255
        // gives none.
        for (std::size_t i = 0; i < count; ++i) pixels_[i] = scalePixel(ink, table[pixels_[i] & 0xFF]);
    }
    hasTransparency = true;
    pixelsChanged(pixelBounds());
}

} // namespace gui
