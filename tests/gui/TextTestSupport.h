#pragma once

// Fonts for repeatable text measurements: "Tahoma" is the Tahoma-metric face of Debian's
// Wine fonts (pinned by the engine itself when installed) and "Segoe UI" is pinned here to
// DejaVu Sans, so that a machine's fontconfig choices do not move the results. Both come
// with scripts/setup.

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <string>

#include "gui/x11/FontEngine.h"

namespace guitest {

inline constexpr const char* kTahomaFile = "/usr/share/wine/fonts/tahoma.ttf";
inline constexpr const char* kSansFile = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
inline constexpr const char* kSansBoldFile = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";

inline void pinTestFonts() {
    gui::FontEngine::shared().mapFamily("Segoe UI", kSansFile, kSansBoldFile);
}

inline bool fileReadable(const char* path) { return std::ifstream(path).good(); }

} // namespace guitest
