/*
 * Builds colour gradients from stops and interpolates colours between them. segmentIndex finds the
 * stops around a position, trying the segment remembered in cached_ first, and colorAt blends that
 * pair. Every change to the stop list resets cached_ to the stop count, meaning nothing is
 * remembered.
 */
#include "gui/Gradient.h"

#include <algorithm>

namespace gui {

namespace {

std::uint8_t scaleByte(int value, int k) {
    const int t = value * k + 128;
    // Rounds value * k / 255 without dividing: 255 * 255 gives 255, and 128 * 128 gives 64,
    // matching 16384 / 255 = 64.25.
    return static_cast<std::uint8_t>((t + (t >> 8)) >> 8);
}

} // namespace

Gradient::Gradient(Color start, Color middle, float middlePosition, Color end) {
    addStop(start, 0.0f);
    addStop(middle, middlePosition);
    addStop(end, 1.0f);
}

Gradient::Gradient(Color start, const Property<Color>& middle, float middlePosition, Color end)
    : Gradient(start, middle.get(), middlePosition, end) {}

Gradient::Gradient(Color start, const Property<Color>& middle, float middlePosition, const Property<Color>& end)
    : Gradient(start, middle.get(), middlePosition, end.get()) {}

Gradient::Gradient(const IGradient& source, int alpha) {
    const int k = std::clamp(alpha, 0, 255);
    const int count = source.stopCount();
    // max keeps a negative count from reaching reserve.
    stops_.reserve(static_cast<std::size_t>(std::max(count, 0)));
    for (int i = 0; i < count; ++i) {
        Color c = source.stopColor(i);
        c.alpha = scaleByte(c.alpha, k);
        stops_.push_back({c, source.stopPosition(i)});
    }
    cached_ = stopCount();
}

// The remembered segment is not copied; the copy starts with nothing remembered.
Gradient::Gradient(const Gradient& other) : IGradient(), stops_(other.stops_), cached_(other.stopCount()) {}

Gradient& Gradient::operator=(const Gradient& other) {
    if (this != &other) {
        stops_ = other.stops_;
        cached_ = stopCount();
    }
    return *this;
}

void Gradient::addStop(Color color, float position) {
    stops_.push_back({color, position});
    cached_ = stopCount();
}

int Gradient::segmentIndex(float position) const {
    const int count = stopCount();
    if (count == 0) return -1;
    const int k = cached_;
    // Fast path when the position still lies inside the remembered segment.
    if (k > 0 && k < count && stops_[k - 1].position <= position && position < stops_[k].position) return k;
    // Finds the first stop whose position is above the argument, which relies on the stops being
    // in ascending order.
    auto it = std::upper_bound(stops_.begin(), stops_.end(), position,
                               [](float p, const Stop& s) { return p < s.position; });
    const int found = static_cast<int>(it - stops_.begin());
    // Only an interior segment is remembered. For stops at 0, 0.5 and 1, position 0.7 stores 2.
    // Position 1.0 gives 3, which is past the end, and leaves the cache unchanged.
    if (found > 0 && found < count) cached_ = found;
    return found;
}

FloatColor Gradient::colorAt(float position) const {
    const int k = segmentIndex(position);
    if (k < 0) return FloatColor();
    if (k == 0) return FloatColor(stops_.front().color);
    if (k >= stopCount()) return FloatColor(stops_.back().color);
    const Stop& a = stops_[k - 1];
    const Stop& b = stops_[k];
    // The divisor is never zero, since k was found with a.position <= position < b.position. E.g.
    // red 255 at 0 and red 0 at 1 give 191.25 at 0.25.
    const float t = (position - a.position) / (b.position - a.position);
    auto mix = [t](float x, float y) { return x + (y - x) * t; };
    return FloatColor(mix(a.color.red, b.color.red), mix(a.color.green, b.color.green),
                      mix(a.color.blue, b.color.blue), mix(a.color.alpha, b.color.alpha));
}

Color Gradient::stopColor(int index) const {
    if (index < 0 || index >= stopCount()) return Color();
    return stops_[index].color;
}

float Gradient::stopPosition(int index) const {
    if (index < 0 || index >= stopCount()) return 0.0f;
    return stops_[index].position;
}

bool Gradient::isOpaque() const {
    if (stops_.empty()) return false;
    return std::all_of(stops_.begin(), stops_.end(), [](const Stop& s) { return s.color.alpha == 255; });
}

} // namespace gui
