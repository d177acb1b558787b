/*
 * Decodes non-interlaced 8-bit RGB and RGBA PNG streams into a Bitmap's pixel buffer. read checks
 * the signature and IHDR, bounds the stated size against the stream length and sizes the bitmap.
 * It then scans chunks up to the first gAMA, IDAT or IEND and rewinds to that chunk so decodeImage
 * can resume from there. decodeImage skips to the first IDAT and feeds consecutive IDAT payloads
 * through a 1024-byte buffer into zlib, inflating one filtered row at a time into two alternating
 * buffers. Each unfiltered row is gamma-corrected through a shared table, which is cached across
 * images by exponent, and premultiplied into the bitmap.
 */
#include "gui/draw/PNGFiler.h"

#include <zlib.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "gui/draw/Bitmap.h"
#include "gui/draw/PixelSpans.h"

namespace gui {

// Multiplies the exponent taken from the chunks at the end of read; 1 leaves it unchanged.
float imageGammaFactor = 1.0f;

namespace {

constexpr std::uint8_t signature[8] = {137, 80, 78, 71, 13, 10, 26, 10};

// Exponent for an image without gAMA chunk: the value for a stated gamma of 0.45.
constexpr float defaultExponent = 1.01010096f;

std::array<int, 256> sharedGammaTable{};
// Starts at -1 so that a first decode with an ordinary exponent builds the table.
float sharedTableExponent = -1.0f;

void buildGammaTable(float exponent) {
    const float q = 1.0f / 255.0f;
    for (int i = 0; i < 256; ++i) {
        // With exponent 1 each i maps to about itself; exponents above 1 darken midtones and those
        // below 1 brighten them; the cast truncates.
        float v = std::pow(static_cast<float>(i) * q, exponent) * 255.0f;
        // A factor set elsewhere may make the exponent zero or negative; keep the entries
        // bytes whatever it is.
        if (!(v >= 0.0f)) v = 0.0f;
        if (v > 255.0f) v = 255.0f;
        sharedGammaTable[static_cast<std::size_t>(i)] = static_cast<int>(v);
    }
    sharedTableExponent = exponent;
}

std::uint32_t bigEndian32(const std::uint8_t* p) {
    // Example: bytes 0, 0, 1, 0 give 256.
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) |
           std::uint32_t{p[3]};
}

[[noreturn]] void invalidImage() {
    throw EBitmap("Invalid PNG image");
}

int paeth(int a, int b, int c) {
    // Picks whichever of left a, above b and upper-left c is closest to a + b - c, with ties going
    // to a and then b: a 10, b 20, c 15 give p 15 and return c.
    const int p = a + b - c;
    const int pa = std::abs(p - a);
    const int pb = std::abs(p - b);
    const int pc = std::abs(p - c);
    if (pa <= pb && pa <= pc) return a;
    if (pb <= pc) return b;
    return c;
}

// Reverses the row's filter in place. `row` and `previous` start with the filter byte.
void unfilterRow(std::uint8_t* row, const std::uint8_t* previous, std::size_t rowBytes,
                 std::size_t bytesPerPixel) {
    std::uint8_t* x = row + 1;
    const std::uint8_t* b = previous + 1;
    // Type 0 and any unknown type leave the bytes as they are; types 3 and 4 treat bytes left of
    // the first pixel as 0.
    switch (row[0]) {
    case 1:
        // Sub: the first pixel's bytes have no left neighbour and stay as read.
        for (std::size_t j = bytesPerPixel; j < rowBytes; ++j)
            x[j] = static_cast<std::uint8_t>(x[j] + x[j - bytesPerPixel]);
        break;
    case 2:
        for (std::size_t j = 0; j < rowBytes; ++j) x[j] = static_cast<std::uint8_t>(x[j] + b[j]);
        break;
    case 3:
        for (std::size_t j = 0; j < rowBytes; ++j) {
            const int a = j >= bytesPerPixel ? x[j - bytesPerPixel] : 0;
            x[j] = static_cast<std::uint8_t>(x[j] + ((a + b[j]) >> 1));
        }
        break;
    case 4:
        for (std::size_t j = 0; j < rowBytes; ++j) {
            const bool first = j < bytesPerPixel;
            const int a = first ? 0 : x[j - bytesPerPixel];
            const int c = first ? 0 : b[j - bytesPerPixel];
            x[j] = static_cast<std::uint8_t>(x[j] + paeth(a, b[j], c));
        }
        break;
    default:
        break;
    }
}

} // namespace

BitmapFiler* PNGFilerFactory::createFiler(Bitmap& bitmap, std::istream& stream) const {
    // Consumes eight bytes of the stream; a short stream or a different signature returns null
    // rather than throwing.
    std::uint8_t head[8] = {};
    stream.read(reinterpret_cast<char*>(head), 8);
    if (stream.gcount() != 8 || std::memcmp(head, signature, 8) != 0) return nullptr;
    return new PNGFiler(bitmap);
}

bool PNGFiler::ChunkHeader::is(const char* name) const {
    return std::memcmp(type, name, 4) == 0;
}

PNGFiler::PNGFiler(Bitmap& bitmap) : bitmap_(bitmap) {}

PNGFiler::~PNGFiler() {
    endInflater();
}

const std::array<int, 256>& PNGFiler::gammaTable() {
    return sharedGammaTable;
}

float PNGFiler::tableExponent() {
    return sharedTableExponent;
}

void PNGFiler::endInflater() {
    // inflateEnd runs only after a successful inflateInit, so a filer that failed before that
    // point, or never decoded, ends nothing.
    if (inflater_ && inflaterStarted_) inflateEnd(inflater_.get());
    inflaterStarted_ = false;
    inflater_.reset();
}

std::streamoff PNGFiler::bytesAfter(std::streamoff position) {
    // Clears an earlier end-of-file state so that the seek can succeed.
    stream_->clear();
    stream_->seekg(0, std::ios::end);
    const std::streamoff end = stream_->tellg();
    if (!*stream_ || end < 0) invalidImage();
    // Zero when position is at or past the end, which makes the expansion check in read refuse the
    // image.
    return end > position ? end - position : 0;
}

void PNGFiler::readExactly(void* buffer, std::size_t count) {
    stream_->read(static_cast<char*>(buffer), static_cast<std::streamsize>(count));
    // Any short read throws EBitmap, so callers never work on a partly filled buffer.
    if (!*stream_ || stream_->gcount() != static_cast<std::streamsize>(count)) invalidImage();
}

// Positions are 64-bit, so a stated length near 4 GB moves the next header past the end of
// the data, where the next read fails, instead of wrapping around.
void PNGFiler::readChunkHeader() {
    stream_->clear();
    stream_->seekg(nextChunkPosition_);
    if (!*stream_) invalidImage();
    std::uint8_t header[8];
    readExactly(header, 8);
    chunk_.length = bigEndian32(header);
    std::memcpy(chunk_.type, header + 4, 4);
    remaining_ = chunk_.length;
    // Adds 8 header bytes, the payload and the 4-byte CRC that follows it; the CRC is stepped
    // over.
    nextChunkPosition_ = nextChunkPosition_ + 8 + static_cast<std::streamoff>(chunk_.length) + 4;
}

void PNGFiler::nextIdatData() {
    // Loops because an IDAT chunk may have length 0; any other chunk met while image data is still
    // needed throws.
    while (remaining_ == 0) {
        readChunkHeader();
        if (!chunk_.is("IDAT")) invalidImage();
    }
    // Reads at most 1024 bytes per refill; remaining_ tracks what is left of the current chunk.
    const std::uint32_t count = remaining_ < inputBufferSize ? remaining_ : inputBufferSize;
    readExactly(inputBuffer_, count);
    remaining_ -= count;
    inflater_->next_in = inputBuffer_;
    inflater_->avail_in = count;
}

void PNGFiler::read(std::istream& stream) {
    stream_ = &stream;
    std::uint8_t head[8] = {};
    stream.read(reinterpret_cast<char*>(head), 8);
    if (stream.gcount() != 8 || std::memcmp(head, signature, 8) != 0) throw EBitmap("Invalid PNG signature");
    // From here on chunk positions are absolute stream offsets, which is why every header read
    // seeks first.
    nextChunkPosition_ = stream.tellg();
    if (nextChunkPosition_ < 0) invalidImage();

    readChunkHeader();
    if (!chunk_.is("IHDR")) invalidImage();
    std::uint8_t ihdr[13];
    readExactly(ihdr, 13);
    width_ = bigEndian32(ihdr);
    height_ = bigEndian32(ihdr + 4);
    const std::uint8_t bitDepth = ihdr[8], colourType = ihdr[9];
    const std::uint8_t compression = ihdr[10], filter = ihdr[11], interlace = ihdr[12];
    // The size is bounded before the bitmap allocates anything for it: a stated size is
    // only a claim of the file.
    const bool sizeAccepted = width_ != 0 && height_ != 0 && width_ <= maximumSide && height_ <= maximumSide &&
                              std::uint64_t{width_} * height_ <= maximumPixelCount;
    // Accepts only bit depth 8 with colour type 2 (RGB) or 6 (RGBA), compression 0 and no
    // interlace; 16384 x 1024 passes the size test, while 16384 x 16384 exceeds the 2^24 pixel
    // limit.
    if (!sizeAccepted || bitDepth != 8 || (colourType != 2 && colourType != 6) || compression != 0 ||
        filter != 0 || interlace != 0)
        throw EBitmap("Unsupported PNG format");

    bytesPerPixel_ = colourType == 6 ? 4 : 3;
    // Deflate expands at most about 1032-fold, so data too short to hold the stated rows
    // is refused before the pixels are allocated.
    const std::uint64_t rawSize = std::uint64_t{height_} * (1 + std::uint64_t{width_} * bytesPerPixel_);
    // Example: a 1000 x 1000 RGBA image has 1000 x 4001 = 4,001,000 raw bytes, so at least 1954
    // bytes must follow IHDR.
    if (rawSize > maximumExpansion * static_cast<std::uint64_t>(bytesAfter(nextChunkPosition_))) invalidImage();

    // The side limit keeps both casts within int.
    bitmap_.setPixelSize(static_cast<int>(width_), static_cast<int>(height_));

    float exponent = defaultExponent;
    for (;;) {
        const std::streamoff headerStart = nextChunkPosition_;
        // Chunks other than the three are skipped, since readChunkHeader has already moved the
        // position past their payload.
        readChunkHeader();
        if (chunk_.is("gAMA")) {
            std::uint8_t value[4];
            readExactly(value, 4);
            const std::uint32_t g = bigEndian32(value);
            // A stated gamma of 0 would make the exponent infinite.
            if (g == 0) invalidImage();
            // 45454.547 / 45000, a stated 0.45, gives defaultExponent; 45455 gives about 1.0.
            exponent = 45454.547f / static_cast<float>(g);
        }
        if (chunk_.is("gAMA") || chunk_.is("IDAT") || chunk_.is("IEND")) {
            // Rewinds so that decodeImage reads this chunk again: a gAMA is then skipped as a
            // non-IDAT chunk, and an IEND reached first throws.
            nextChunkPosition_ = headerStart;
            break;
        }
    }
    decodeImage(exponent * imageGammaFactor);
}

void PNGFiler::decodeImage(float exponent) {
    // Rebuilds the shared table only when the exponent differs from the cached one by more than a
    // float epsilon, so images with the same gamma reuse it.
    if (std::fabs(exponent - sharedTableExponent) > 1.1920929e-7f) buildGammaTable(exponent);

    do {
        readChunkHeader();
        if (chunk_.is("IEND")) invalidImage();
    } while (!chunk_.is("IDAT"));

    inflater_ = std::make_unique<z_stream>();
    // Zeroed zalloc, zfree and opaque select zlib's default allocator; next_in is filled before
    // inflateInit.
    std::memset(inflater_.get(), 0, sizeof(z_stream));
    nextIdatData();
    if (inflateInit(inflater_.get()) != Z_OK) invalidImage();
    inflaterStarted_ = true;

    // Each row buffer holds the filter byte plus width x bytesPerPixel bytes.
    const std::size_t rowBytes = std::size_t{width_} * bytesPerPixel_;
    std::vector<std::uint8_t> rows[2] = {std::vector<std::uint8_t>(rowBytes + 1, 0),
                                         std::vector<std::uint8_t>(rowBytes + 1, 0)};
    std::uint32_t* pixels = bitmap_.pixels();
    const auto& gamma = sharedGammaTable;
    bool translucent = false;

    for (std::uint32_t y = 0; y < height_; ++y) {
        std::uint8_t* row = rows[y & 1].data();
        // Buffers alternate by row parity; for row 0 the previous buffer is the zero-filled second
        // one, as PNG filters treat the line above the image as zeros.
        const std::uint8_t* previous = rows[(y + 1) & 1].data();
        inflater_->next_out = row;
        inflater_->avail_out = static_cast<uInt>(rowBytes + 1);
        while (inflater_->avail_out > 0) {
            if (inflater_->avail_in == 0) nextIdatData();
            // Z_SYNC_FLUSH lets inflate return as soon as the row is full, and the loop runs until
            // avail_out reaches 0.
            const int result = inflate(inflater_.get(), Z_SYNC_FLUSH);
            // End of stream is accepted only when it exactly completes this row; any other result
            // than Z_OK throws.
            if (result == Z_STREAM_END) {
                if (inflater_->avail_out > 0) invalidImage();
            } else if (result != Z_OK) {
                invalidImage();
            }
        }
        unfilterRow(row, previous, rowBytes, bytesPerPixel_);

        std::uint32_t* out = pixels + std::size_t{y} * width_;
        const std::uint8_t* p = row + 1;
        for (std::uint32_t x = 0; x < width_; ++x, p += bytesPerPixel_) {
            // RGB images get alpha 255; colour bytes pass through the gamma table, and alpha does
            // not.
            const std::uint8_t alpha = bytesPerPixel_ == 4 ? p[3] : 255;
            if (alpha != 255) translucent = true;
            out[x] = premultiply(Color(static_cast<std::uint8_t>(gamma[p[0]]), static_cast<std::uint8_t>(gamma[p[1]]),
                                       static_cast<std::uint8_t>(gamma[p[2]]), alpha));
        }
    }
    // True if any pixel had an alpha below 255.
    bitmap_.hasTransparency = translucent;
    // Frees the zlib state as soon as decoding ends; when a throw leaves decoding midway, the
    // destructor does this instead.
    endInflater();
}

} // namespace gui
