#pragma once

#include <array>
#include <cstdint>
#include <istream>
#include <memory>

#include "gui/draw/BitmapFiler.h"

typedef struct z_stream_s z_stream;

namespace gui {

// Process-wide factor on the exponent of the images' gamma correction; set before images
// are loaded (UI thread).
extern float imageGammaFactor;

// Recognises the 8-byte PNG signature.
class PNGFilerFactory : public BitmapFilerFactory {
public:
    BitmapFiler* createFiler(Bitmap& bitmap, std::istream& stream) const override;
};

// Reads 8-bit truecolour PNG images (with or without alpha, not interlaced) into a bitmap as
// premultiplied pixels with gamma-corrected colour. Everything else is refused with
// EBitmap. Runs on the UI thread: the gamma table is shared and unguarded.
class PNGFiler : public BitmapFiler {
public:
    // Images larger than this in either direction, or with more pixels than
    // maximumPixelCount, are refused before anything is allocated for them.
    static constexpr std::uint32_t maximumSide = 16384;
    static constexpr std::uint32_t maximumPixelCount = 1u << 24;
    static constexpr std::size_t inputBufferSize = 1024;
    // Generous bound on how much deflate can expand its input.
    static constexpr std::uint64_t maximumExpansion = 2048;

    explicit PNGFiler(Bitmap& bitmap);
    ~PNGFiler() override;
    PNGFiler(const PNGFiler&) = delete;
    PNGFiler& operator=(const PNGFiler&) = delete;

    void read(std::istream& stream) override;

    // Gamma table in use: 256 output values for 8-bit input, built for tableExponent().
    static const std::array<int, 256>& gammaTable();
    static float tableExponent();

private:
    struct ChunkHeader {
        std::uint32_t length = 0;
        char type[4] = {};
        bool is(const char* name) const;
    };

    void readChunkHeader();
    void nextIdatData();
    void readExactly(void* buffer, std::size_t count);
    std::streamoff bytesAfter(std::streamoff position);
    void decodeImage(float exponent);
    void endInflater();

    Bitmap& bitmap_;
    std::uint8_t inputBuffer_[inputBufferSize] = {};
    ChunkHeader chunk_;
    std::uint32_t remaining_ = 0;
    std::streamoff nextChunkPosition_ = 0;
    std::istream* stream_ = nullptr;
    std::uint32_t width_ = 0;
    std::uint32_t height_ = 0;
    std::uint32_t bytesPerPixel_ = 0;
    std::unique_ptr<z_stream> inflater_;
    bool inflaterStarted_ = false;
};

} // namespace gui
