#pragma once

#include <cstdint>
#include <vector>

#include "foundation/GuiTypes.h"
#include "foundation/Property.h"

namespace gui {

// A colour on the 0..255 scale with fractions kept; what gradients interpolate to.
struct FloatColor {
    float red = 0;
    float green = 0;
    float blue = 0;
    float alpha = 0;

    constexpr FloatColor() = default;
    constexpr FloatColor(float r, float g, float b, float a) : red(r), green(g), blue(b), alpha(a) {}
    constexpr explicit FloatColor(Color c) : red(c.red), green(c.green), blue(c.blue), alpha(c.alpha) {}
    friend constexpr bool operator==(const FloatColor&, const FloatColor&) = default;
};

class IGradient {
public:
    virtual ~IGradient() = default;
    // Index of the first stop whose position is above `position`: 0 below the first stop,
    // the stop count at or above the last one, -1 when there are no stops.
    virtual int segmentIndex(float position) const = 0;
    // The colour at a position, interpolated channel by channel between the two stops
    // around it; the end colours continue beyond the ends; no stops give transparent black.
    virtual FloatColor colorAt(float position) const = 0;
    virtual int stopCount() const = 0;
    virtual Color stopColor(int index) const = 0;
    virtual float stopPosition(int index) const = 0;
    // True when there is a stop and every stop is fully opaque.
    virtual bool isOpaque() const = 0;
};

// Colour stops in the order they were added (callers add them by ascending position). The
// segment found last is remembered, so sweeping a rectangle does not search per pixel; the
// remembered segment is plain state, so one gradient is read by one thread at a time.
class Gradient : public IGradient {
public:
    struct Stop {
        Color color;
        float position;
        friend bool operator==(const Stop&, const Stop&) = default;
    };

    Gradient() = default;
    // Three stops: `start` at 0, `middle` at `middlePosition`, `end` at 1. Properties give
    // their current values.
    Gradient(Color start, Color middle, float middlePosition, Color end);
    Gradient(Color start, const Property<Color>& middle, float middlePosition, Color end);
    Gradient(Color start, const Property<Color>& middle, float middlePosition, const Property<Color>& end);
    // A copy of any gradient with every stop's alpha scaled by `alpha` (0..255, rounded).
    Gradient(const IGradient& source, int alpha);
    Gradient(const Gradient& other);
    Gradient& operator=(const Gradient& other);
    ~Gradient() override = default;

    // Appends without sorting.
    void addStop(Color color, float position);

    int segmentIndex(float position) const override;
    FloatColor colorAt(float position) const override;
    int stopCount() const override { return static_cast<int>(stops_.size()); }
    Color stopColor(int index) const override;
    float stopPosition(int index) const override;
    bool isOpaque() const override;

    const std::vector<Stop>& stops() const { return stops_; }
    // Upper stop of the segment found last; the stop count when nothing is remembered.
    int cachedSegment() const { return cached_; }

    friend bool operator==(const Gradient& a, const Gradient& b) { return a.stops_ == b.stops_; }

private:
    std::vector<Stop> stops_;
    mutable int cached_ = 0;
};

} // namespace gui
