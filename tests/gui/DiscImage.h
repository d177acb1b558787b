#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "gui/draw/Bitmap.h"
#include "gui/draw/PixelSpans.h"

namespace guitest {

// Fills a square bitmap with a round disc of `color` with a soft edge: opaque inside, fading
// over one logical unit at the rim; the rendering tests draw it to see edges and blending.
inline void paintDisc(gui::Bitmap& image, gui::Color color) {
    const float s = image.scale();
    const float r = image.bounds().width() * 0.5f * s;
    for (int y = 0; y < image.pixelHeight(); ++y) {
        for (int x = 0; x < image.pixelWidth(); ++x) {
            const float d = std::hypot(x + 0.5f - r, y + 0.5f - r);
            gui::Color c = color;
            c.alpha = static_cast<std::uint8_t>(std::lround(std::clamp(r - d, 0.0f, s) / s * 255));
            image.pixels()[y * image.pixelWidth() + x] = gui::premultiply(c);
        }
    }
    image.hasTransparency = true;
}

} // namespace guitest
