/*
 * Builds PNG byte streams from a straight RGBA Image so decoder tests can control every part of
 * the file. encode filters the rows with filteredRows, compresses them with deflate and wraps
 * everything in chunks made by chunk and ihdrData. Options sets the colour type, the per-row
 * filters, how the data is split across IDAT chunks, and whether tEXt and gAMA chunks are added.
 * Because each piece is a separate function, a test can also build a file by hand, for example
 * with a bad CRC or a header field out of range.
 */
#pragma once

// A small PNG writer for the image tests: builds files chunk by chunk so that tests can
// split, corrupt, reorder or truncate them.

#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace pngtest {

// Straight (not premultiplied) pixels, red, green, blue and alpha bytes, row by row.
struct Image {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgba;

    Image() = default;
    // Each pixel is four bytes, and all of them start at zero, which is transparent black.
    Image(int w, int h) : width(w), height(h), rgba(static_cast<std::size_t>(w) * h * 4, 0) {}
    // Returns a pointer to the pixel's first byte; x and y must lie inside the image, since
    // nothing checks them.
    std::uint8_t* at(int x, int y) { return &rgba[(static_cast<std::size_t>(y) * width + x) * 4]; }
    const std::uint8_t* at(int x, int y) const { return &rgba[(static_cast<std::size_t>(y) * width + x) * 4]; }
    void set(int x, int y, std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a = 255) {
        std::uint8_t* p = at(x, y);
        p[0] = r;
        p[1] = g;
        p[2] = b;
        p[3] = a;
    }
};

inline std::string be32(std::uint32_t v) {
    return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8), static_cast<char>(v)};
}

inline std::string signature() {
    return std::string("\x89PNG\r\n\x1a\n", 8);
}

// A chunk is its data length, the type, the data, and a CRC over type plus data. corruptCrc flips
// CRC bits so the file fails only its checksum check, while the length and data stay valid.
inline std::string chunk(const std::string& type, const std::string& data, bool corruptCrc = false) {
    const std::string typed = type + data;
    uLong crc = crc32(0L, Z_NULL, 0);
    crc = crc32(crc, reinterpret_cast<const Bytef*>(typed.data()), static_cast<uInt>(typed.size()));
    if (corruptCrc) crc ^= 0x5A5A5A5Au;
    return be32(static_cast<std::uint32_t>(data.size())) + typed + be32(static_cast<std::uint32_t>(crc));
}

// The defaults describe 8-bit RGBA with no interlace. Any field can be overridden, including with
// values a decoder must reject.
inline std::string ihdrData(std::uint32_t width, std::uint32_t height, int depth = 8, int colourType = 6,
                            int compression = 0, int filter = 0, int interlace = 0) {
    return be32(width) + be32(height) + std::string{static_cast<char>(depth), static_cast<char>(colourType),
                                                   static_cast<char>(compression), static_cast<char>(filter),
                                                   static_cast<char>(interlace)};
}

// Compresses at level 9 into a zlib stream; if zlib fails, the process aborts, since no file can
// be built.
inline std::string deflate(const std::string& raw) {
    uLongf size = compressBound(static_cast<uLong>(raw.size()));
    std::string out(size, '\0');
    if (compress2(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(raw.data()),
                  static_cast<uLong>(raw.size()), 9) != Z_OK)
        std::abort();
    out.resize(size);
    return out;
}

// Returns whichever of left, above and upper-left is closest to left + above - upper-left,
// preferring left and then above on ties.
inline int paethPredictor(int a, int b, int c) {
    const int p = a + b - c;
    const int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
    if (pa <= pb && pa <= pc) return a;
    return pb <= pc ? b : c;
}

// The filtered scanlines (filter byte + bytes) of the image, row y using filters[y % size].
// Written into a string sized once: the window tests write frames of megabytes, and the tests
// are built without optimisation.
inline std::string filteredRows(const Image& image, bool withAlpha, const std::vector<int>& filters) {
    const int bpp = withAlpha ? 4 : 3;
    const std::size_t rowBytes = static_cast<std::size_t>(image.width) * bpp;
    // previous starts as zeros, which act as the row above the first one for filters 2 to 4.
    std::vector<std::uint8_t> previous(rowBytes, 0), current(rowBytes);
    std::string out(static_cast<std::size_t>(image.height) * (rowBytes + 1), '\0');
    char* to = out.data();
    for (int y = 0; y < image.height; ++y) {
        const std::uint8_t* from = image.rgba.data() + static_cast<std::size_t>(y) * image.width * 4;
        if (withAlpha) {
            std::copy(from, from + rowBytes, current.begin());
        } else {
            // Without alpha, each four-byte pixel loses its alpha byte, so rowBytes counts three
            // bytes per pixel.
            for (std::size_t x = 0, j = 0; j < rowBytes; ++x, j += 3) {
                current[j] = from[x * 4];
                current[j + 1] = from[x * 4 + 1];
                current[j + 2] = from[x * 4 + 2];
            }
        }
        // Filters repeat in a cycle: with {1, 4}, rows 0, 2 and 4 use filter 1 and rows 1 and 3
        // use filter 4.
        const int filter = filters.empty() ? 0 : filters[static_cast<std::size_t>(y) % filters.size()];
        *to++ = static_cast<char>(filter);
        if (filter == 0) {
            std::copy(current.begin(), current.end(), to);
            to += rowBytes;
        } else {
            for (std::size_t j = 0; j < rowBytes; ++j) {
                // a is the same byte of the pixel to the left, b the byte above and c the byte
                // above-left; before the first pixel a and c are 0.
                const int a = j >= static_cast<std::size_t>(bpp) ? current[j - bpp] : 0;
                const int b = previous[j];
                const int c = j >= static_cast<std::size_t>(bpp) ? previous[j - bpp] : 0;
                int predictor = 0;
                switch (filter) {
                case 1: predictor = a; break;
                case 2: predictor = b; break;
                // The average rounds down: a = 10 and b = 21 give 15.
                case 3: predictor = (a + b) / 2; break;
                case 4: predictor = paethPredictor(a, b, c); break;
                // Any other nonzero filter number is still written as the row's filter byte, and
                // the row's bytes are left unchanged.
                default: break;
                }
                *to++ = static_cast<char>(static_cast<std::uint8_t>(current[j] - predictor));
            }
        }
        // The row just built becomes the row above for the next pass; current is fully overwritten
        // before it is read again.
        previous.swap(current);
    }
    return out;
}

struct Options {
    bool withAlpha = true;
    std::vector<int> filters;           // per row, cycling; empty: filter 0
    std::vector<std::size_t> idatSizes; // sizes of the IDAT chunks in order; the rest goes into one more
    bool gama = false;
    std::uint32_t gamma = 45455;
    bool textBeforeData = false; // an ancillary chunk between IHDR and IDAT
};

// A complete file.
inline std::string encode(const Image& image, const Options& options = {}) {
    std::string file = signature();
    file += chunk("IHDR", ihdrData(static_cast<std::uint32_t>(image.width), static_cast<std::uint32_t>(image.height), 8,
                                   options.withAlpha ? 6 : 2));
    // The keyword Comment, a zero byte and the text test make 12 bytes; giving the length keeps
    // the embedded zero.
    if (options.textBeforeData) file += chunk("tEXt", std::string("Comment\0test", 12));
    if (options.gama) file += chunk("gAMA", be32(options.gamma));
    const std::string data = deflate(filteredRows(image, options.withAlpha, options.filters));
    std::size_t at = 0;
    for (std::size_t size : options.idatSizes) {
        // Each size is capped by what remains, so entries after the data runs out produce empty
        // IDAT chunks.
        const std::size_t n = size < data.size() - at ? size : data.size() - at;
        file += chunk("IDAT", data.substr(at, n));
        at += n;
    }
    // With 100 bytes and sizes {30}, the chunks hold 30 and 70 bytes. Sizes {30, 70} add no extra
    // chunk, and with no sizes all the data goes into one chunk.
    if (at < data.size() || options.idatSizes.empty()) file += chunk("IDAT", data.substr(at));
    file += chunk("IEND", "");
    return file;
}

} // namespace pngtest
