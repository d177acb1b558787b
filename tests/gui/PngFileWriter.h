/*
 * Encodes a Bitmap as a PNG file and saves it so a person can view it. rawRows turns each
 * premultiplied pixel into straight RGBA bytes. encodePng puts the signature first, then an IHDR
 * chunk, the zlib-compressed rows and an IEND chunk, building each chunk with appendChunk.
 * writePng writes the finished bytes to a file in the scratch folder.
 */
#pragma once

// Writes rendered bitmaps as PNG files (straight RGBA, one IDAT) for a person to look at.

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "gui/draw/Bitmap.h"

namespace guitest {

using gui::Bitmap;

// PNG stores every length and size with the most significant byte first.
inline void appendBigEndian(std::vector<unsigned char>& out, std::uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<unsigned char>(v >> shift));
}

inline void appendChunk(std::vector<unsigned char>& out, const char* type, const std::vector<unsigned char>& data) {
    appendBigEndian(out, static_cast<std::uint32_t>(data.size()));
    const std::size_t typeAt = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data.begin(), data.end());
    // The CRC covers the type and the data but not the length, so it is computed from typeAt once
    // the data is in place.
    const uLong crc = crc32(0, out.data() + typeAt, static_cast<uInt>(4 + data.size()));
    appendBigEndian(out, static_cast<std::uint32_t>(crc));
}

// Straight RGBA rows, each behind filter byte 0.
inline std::vector<unsigned char> rawRows(const Bitmap& bitmap) {
    std::vector<unsigned char> raw;
    for (int y = 0; y < bitmap.pixelHeight(); ++y) {
        raw.push_back(0);
        for (int x = 0; x < bitmap.pixelWidth(); ++x) {
            const std::uint32_t p = bitmap.pixelAt(x, y);
            const int alpha = 255 - static_cast<int>(p >> 24);
            for (int shift : {16, 8, 0}) {
                const int c = static_cast<int>(p >> shift & 0xFF);
                // This undoes premultiplication and caps the result at 255. A top byte of 0x7F
                // gives alpha 128, so red 0x40 becomes 64*255/128 = 127; a fully transparent pixel
                // gets colour 0 and no division.
                raw.push_back(static_cast<unsigned char>(alpha == 0 ? 0 : std::min(255, c * 255 / alpha)));
            }
            raw.push_back(static_cast<unsigned char>(alpha));
        }
    }
    return raw;
}

inline std::vector<unsigned char> encodePng(const Bitmap& bitmap) {
    std::vector<unsigned char> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::vector<unsigned char> header;
    appendBigEndian(header, static_cast<std::uint32_t>(bitmap.pixelWidth()));
    appendBigEndian(header, static_cast<std::uint32_t>(bitmap.pixelHeight()));
    // The PNG colour type 6 tells a reader to expect the four bytes per pixel that rawRows writes.
    header.insert(header.end(), {8, 6, 0, 0, 0}); // 8 bits, RGBA, deflate, no filter choice, no interlace
    appendChunk(png, "IHDR", header);
    const std::vector<unsigned char> raw = rawRows(bitmap);
    uLongf size = compressBound(static_cast<uLong>(raw.size()));
    std::vector<unsigned char> packed(size);
    // Uses compression level 6. A failure is reported through EXPECT_EQ, which records it without
    // stopping the encoding.
    EXPECT_EQ(compress2(packed.data(), &size, raw.data(), static_cast<uLong>(raw.size()), 6), Z_OK);
    // compress2 sets size to the number of bytes it actually wrote, so the bound-sized buffer is
    // cut down to that.
    packed.resize(size);
    appendChunk(png, "IDAT", packed);
    appendChunk(png, "IEND", {});
    return png;
}

// Writes the bitmap into the tests' scratch folder (TORVEX_TEST_TMP, else /tmp); returns the path.
inline std::string writePng(const Bitmap& bitmap, const std::string& name) {
    const char* folder = std::getenv("TORVEX_TEST_TMP");
    const std::string path = std::string(folder != nullptr ? folder : "/tmp") + "/" + name;
    const std::vector<unsigned char> png = encodePng(bitmap);
    // The stream is a temporary, so it is closed and flushed at the end of this statement, before
    // the path is returned.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(png.data()),
                                                 static_cast<std::streamsize>(png.size()));
    return path;
}

} // namespace guitest
