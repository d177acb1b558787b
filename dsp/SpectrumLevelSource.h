#pragma once

#include <cstdint>

// Column levels of a spectrum display, in dB, for views that draw or compare them.
class ISpectrumLevelSource {
public:
    virtual ~ISpectrumLevelSource() = default;
    // The column levels; `columnCount` of them, none below `floor`, with `tilt` dB per octave
    // already added.
    virtual const float* levels(std::int32_t& columnCount, float& floor, float& tilt) = 0;
};
