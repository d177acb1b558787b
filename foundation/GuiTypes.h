#pragma once

#include <algorithm>
#include <cstdint>

// Small value types of the GUI toolkit. They live here because properties of the
// foundation hold them; the toolkit uses them from this header.
namespace gui {

// A straight (not premultiplied) colour; alpha 255 is opaque.
struct Color {
    std::uint8_t red = 0;
    std::uint8_t green = 0;
    std::uint8_t blue = 0;
    std::uint8_t alpha = 0;

    constexpr Color() = default;
    constexpr Color(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a = 255)
        : red(r), green(g), blue(b), alpha(a) {}
    friend constexpr bool operator==(const Color&, const Color&) = default;
};

template <class T>
struct BasicPoint {
    T x{};
    T y{};

    constexpr BasicPoint() = default;
    constexpr BasicPoint(T px, T py) : x(px), y(py) {}
    friend constexpr bool operator==(const BasicPoint&, const BasicPoint&) = default;
    friend constexpr BasicPoint operator+(BasicPoint a, BasicPoint b) { return {a.x + b.x, a.y + b.y}; }
    friend constexpr BasicPoint operator-(BasicPoint a, BasicPoint b) { return {a.x - b.x, a.y - b.y}; }
};

// A rectangle by its corners: (left, top) inclusive, (right, bottom) exclusive. It is empty
// unless both width and height are positive; an inverted rectangle counts as empty.
template <class T>
struct BasicRect {
    T left{};
    T top{};
    T right{};
    T bottom{};

    constexpr BasicRect() = default;
    constexpr BasicRect(T l, T t, T r, T b) : left(l), top(t), right(r), bottom(b) {}
    constexpr T width() const { return right - left; }
    constexpr T height() const { return bottom - top; }
    // NaN coordinates make a rectangle empty.
    constexpr bool isEmpty() const { return !(width() > T{} && height() > T{}); }
    friend constexpr bool operator==(const BasicRect&, const BasicRect&) = default;

    // Keeps the common part. The result may be inverted (and so empty). An empty `other`
    // collapses this rectangle onto its own top-left corner.
    constexpr BasicRect& intersect(const BasicRect& other) {
        if (other.isEmpty()) {
            right = left;
            bottom = top;
        } else {
            left = std::max(left, other.left);
            top = std::max(top, other.top);
            right = std::min(right, other.right);
            bottom = std::min(bottom, other.bottom);
        }
        return *this;
    }
    // Grows to the bounding rectangle of both; empty rectangles do not contribute.
    constexpr BasicRect& unite(const BasicRect& other) {
        if (other.isEmpty()) return *this;
        if (isEmpty()) {
            *this = other;
        } else {
            left = std::min(left, other.left);
            top = std::min(top, other.top);
            right = std::max(right, other.right);
            bottom = std::max(bottom, other.bottom);
        }
        return *this;
    }
    constexpr BasicRect& offset(T dx, T dy) {
        left += dx;
        right += dx;
        top += dy;
        bottom += dy;
        return *this;
    }
    constexpr bool contains(BasicPoint<T> p) const {
        return p.x >= left && p.x < right && p.y >= top && p.y < bottom;
    }
    constexpr BasicPoint<T> topLeft() const { return {left, top}; }
};

using Point = BasicPoint<float>;
using Rect = BasicRect<float>;
// Device pixel rectangles.
using IntRect = BasicRect<int>;

} // namespace gui
