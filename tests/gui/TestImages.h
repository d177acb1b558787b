/*
 * Keeps test images in memory as an image resource store that the library's loading code can read.
 * add stores PNG bytes, encoding a pngtest image first, and exists and open look names up by a key
 * made from the name with its extension removed and its case folded. open counts its calls and
 * keeps the last key it found, so tests can check what was read.
 */
#pragma once

// Named images held in memory, found the way the library finds its own resources: without
// extension and without regard to case.

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <map>
#include <sstream>
#include <string>

#include "foundation/Files.h"
#include "foundation/Resources.h"
#include "gui/draw/ImageResources.h"
#include "PngTestWriter.h"

namespace guitest {

class TestImages : public gui::ImageResources {
public:
    void add(const std::string& name, const std::string& bytes) { entries_[key(name)] = bytes; }
    void add(const std::string& name, const pngtest::Image& image) { add(name, pngtest::encode(image)); }
    bool exists(const std::string& name) const override { return entries_.count(key(name)) != 0; }
    std::istream* open(const std::string& name) const override {
        const auto it = entries_.find(key(name));
        // An unknown name throws rather than returning null.
        if (it == entries_.end()) throw EResource("Resource not found");
        ++opened;
        lastOpened = it->first;
        // Each open gets a fresh stream over its own copy of the stored bytes.
        return new std::istringstream(it->second);
    }
    mutable int opened = 0;
    mutable std::string lastOpened;

private:
    static std::string key(const std::string& name) {
        std::string k = removeExtension(name);
        // Casting to unsigned char keeps tolower defined for bytes above 127.
        std::transform(k.begin(), k.end(), k.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        return k;
    }
    std::map<std::string, std::string> entries_;
};

// An image of one colour (straight alpha).
inline pngtest::Image solidImage(int w, int h, std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a = 255) {
    pngtest::Image image(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) image.set(x, y, r, g, b, a);
    return image;
}

} // namespace guitest
