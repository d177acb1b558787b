#pragma once

#include <cstdint>

// Small value types of the GUI toolkit. They live here because properties of the
// foundation hold them; the toolkit uses them from this header.
namespace gui {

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
};

// A rectangle by its corners: (left, top) inclusive, (right, bottom) exclusive.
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
    friend constexpr bool operator==(const BasicRect&, const BasicRect&) = default;
};

using Point = BasicPoint<float>;
using Rect = BasicRect<float>;

} // namespace gui
