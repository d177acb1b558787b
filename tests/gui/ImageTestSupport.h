/*
 * Helpers for bitmap tests: they make a Bitmap on an optional DeviceBacking, read its 32-bit pixel
 * words in row-major order, and decode file bytes held in a string. One decode helper turns an
 * exception into a non-fatal test failure; the other returns the exception's message as text.
 */
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "gui/draw/Bitmap.h"
#include "gui/draw/BitmapFiler.h"

namespace imagetest {

// A bitmap at scale 1 (no backing), or at the backing's scale.
inline std::unique_ptr<gui::Bitmap> makeBitmap(gui::DeviceBacking* backing = nullptr) {
    return std::make_unique<gui::Bitmap>(backing);
}

inline int pixelWidth(gui::Bitmap& bitmap) {
    return bitmap.pixelWidth();
}
inline int pixelHeight(gui::Bitmap& bitmap) {
    return bitmap.pixelHeight();
}
inline std::uint32_t pixel(gui::Bitmap& bitmap, int x, int y) {
    // Row-major indexing: y times the pixel width plus x. Both must lie inside the bitmap's pixel
    // size.
    return bitmap.pixels()[static_cast<std::size_t>(y) * pixelWidth(bitmap) + x];
}
inline std::vector<std::uint32_t> pixelWords(gui::Bitmap& bitmap) {
    const std::uint32_t* p = bitmap.pixels();
    // A bitmap with no pixel buffer gives an empty vector rather than a copy.
    return p == nullptr ? std::vector<std::uint32_t>{}
                        : std::vector<std::uint32_t>(p, p + static_cast<std::size_t>(pixelWidth(bitmap)) *
                                                               pixelHeight(bitmap));
}

inline void decodeInto(gui::Bitmap& bitmap, const std::string& file) {
    std::istringstream stream(file);
    try {
        bitmap.decode(stream);
    } catch (const std::exception& e) {
        // Records the failure and returns, so the calling test goes on and can check further
        // state.
        ADD_FAILURE() << "decode failed: " << e.what();
    }
}

// The EBitmap message of a failed decode, "(decoded)" when it succeeds, or a note of any
// other exception.
inline std::string decodeError(const std::string& file) {
    auto bitmap = makeBitmap();
    std::istringstream stream(file);
    try {
        bitmap->decode(stream);
    } catch (const gui::EBitmap& e) {
        // A decode failure comes back as its message, so tests can compare the exact text.
        return e.what();
    } catch (const std::exception& e) {
        return std::string("other exception: ") + e.what();
    }
    return "(decoded)";
}

} // namespace imagetest
