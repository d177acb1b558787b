#pragma once

#include "foundation/GuiTypes.h"

namespace gui {

// Hue in degrees (0 <= hue < 360), saturation and lightness on the byte scale 0..255.
struct HslColor {
    float hue = 0.0f;
    float saturation = 0.0f;
    float lightness = 0.0f;
    int alpha = 0;
};

HslColor colorToHsl(Color color);

} // namespace gui
