/*
 * Tests for PNGFiler's reader, feeding it files assembled byte by byte by the pngtest writer.
 * Decoded pixels are 32-bit words: the top byte holds 255 minus alpha, and the colour bytes are
 * passed through the gamma table and then premultiplied. Most tests decode one image written in
 * different ways and compare the result with a plain reference decode. The failure tests check the
 * exact error text and use AllocationCounter to cap the largest allocation, so header sizes cannot
 * make the reader allocate before the data is there. The gamma table depends on the process-wide
 * gui::imageGammaFactor, which one test changes and restores.
 */
#include "gui/draw/PNGFiler.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/AllocationCounter.h"
#include "ImageTestSupport.h"
#include "PngTestWriter.h"

namespace {

using imagetest::decodeError;
using imagetest::decodeInto;
using pngtest::be32;
using pngtest::chunk;
using pngtest::ihdrData;

// Builds the pixel word the reader is expected to produce, rounding each channel to nearest. For
// example r=200, a=128 gives round(200*128/255) = round(100.39) = 100, and a top byte of 127.
std::uint32_t premultiplied(int r, int g, int b, int a) {
    auto mul = [](int c, int alpha) { return static_cast<std::uint32_t>(std::lround(c * alpha / 255.0)); };
    return (static_cast<std::uint32_t>(255 - a) << 24) | (mul(r, a) << 16) | (mul(g, a) << 8) | mul(b, a);
}

// An image with every byte value in use, so that every filter has work to do.
// With few levels the predictors tie often, which tests their order of preference.
pngtest::Image patternImage(int width, int height, unsigned seed, bool opaque, int levels = 256) {
    pngtest::Image image(width, height);
    std::mt19937 random(seed);
    // Values are spread over the byte range. With 5 levels the step is 255/4 = 63, giving 0, 63,
    // 126, 189 and 252. With 256 levels the step is 1.
    for (auto& byte : image.rgba) byte = static_cast<std::uint8_t>(random() % levels * (255 / (levels - 1)));
    if (opaque)
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) image.at(x, y)[3] = 255;
    return image;
}

// Alpha is taken raw, while each colour byte goes through the gamma table before premultiplying.
TEST(PNGReader, PixelsArePremultipliedThroughTheGammaTable) {
    const pngtest::Image image = patternImage(7, 5, 1, false);
    auto bitmap = imagetest::makeBitmap();
    decodeInto(*bitmap, pngtest::encode(image));
    ASSERT_EQ(imagetest::pixelWidth(*bitmap), 7);
    ASSERT_EQ(imagetest::pixelHeight(*bitmap), 5);
    const auto& gamma = gui::PNGFiler::gammaTable();
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 7; ++x) {
            const std::uint8_t* p = image.at(x, y);
            EXPECT_EQ(imagetest::pixel(*bitmap, x, y), premultiplied(gamma[p[0]], gamma[p[1]], gamma[p[2]], p[3]))
                << x << "," << y;
        }
}

TEST(PNGReader, EveryFilterDecodesToTheSamePixels) {
    for (int levels : {256, 5})
    for (bool alpha : {false, true}) {
        // Without an alpha channel the image is made opaque, so writing it without alpha loses
        // nothing and the reference stays exact.
        const pngtest::Image image = patternImage(9, 8, 7, !alpha, levels);
        pngtest::Options plain;
        plain.withAlpha = alpha;
        auto reference = imagetest::makeBitmap();
        decodeInto(*reference, pngtest::encode(image, plain));
        const std::vector<std::vector<int>> filterSets = {{1}, {2}, {3}, {4}, {0, 1, 2, 3, 4}, {4, 3, 2, 1},
                                                          {5, 0}};
        for (const auto& filters : filterSets) {
            pngtest::Options options = plain;
            options.filters = filters;
            // A filter byte above 4 leaves the row as it is; the writer stores it unfiltered.
            auto bitmap = imagetest::makeBitmap();
            decodeInto(*bitmap, pngtest::encode(image, options));
            EXPECT_EQ(imagetest::pixelWords(*bitmap), imagetest::pixelWords(*reference))
                << "alpha " << alpha << " filters starting " << filters[0];
        }
    }
}

TEST(PNGReader, GammaCorrectionOfTheColourBytes) {
    pngtest::Image image(3, 1);
    image.set(0, 0, 128, 0, 255);
    image.set(1, 0, 255, 128, 0);
    image.set(2, 0, 1, 254, 64);
    struct Case {
        bool gama;
        std::uint32_t g;
        std::uint32_t firstPixel;
        std::uint32_t secondPixel;
    };
    // Without gAMA the exponent is 1.01010096: 128 -> 127. A stated gamma of 1.0 gives the
    // exponent 0.45454547: 128 -> (int)(255 * 0.50196^0.4545) = 186.
    const Case cases[] = {{false, 0, 0x007F00FFu, 0x00FF7F00u}, {true, 100000, 0x00BA00FFu, 0x00FFBA00u}};
    for (const Case& c : cases) {
        pngtest::Options options;
        options.withAlpha = false;
        options.gama = c.gama;
        options.gamma = c.g;
        auto bitmap = imagetest::makeBitmap();
        decodeInto(*bitmap, pngtest::encode(image, options));
        EXPECT_EQ(imagetest::pixel(*bitmap, 0, 0), c.firstPixel) << c.g;
        EXPECT_EQ(imagetest::pixel(*bitmap, 1, 0), c.secondPixel) << c.g;
    }
    // The table follows the process-wide factor.
    gui::imageGammaFactor = 0.5f;
    auto bitmap = imagetest::makeBitmap();
    decodeInto(*bitmap, pngtest::encode(image));
    gui::imageGammaFactor = 1.0f;
    EXPECT_NEAR(gui::PNGFiler::tableExponent(), 0.50505048f, 1e-6f);
    EXPECT_EQ(imagetest::pixel(*bitmap, 0, 0) >> 16 & 0xFF, 180u); // (int)(255 * 0.50196^0.50505)
}

// hasTransparency is set only when the file carries an alpha channel and some alpha byte is below
// 255. Writing nearlyOpaque without alpha drops its 254, so that case is opaque.
TEST(PNGReader, TransparencyFollowsTheAlphaBytes) {
    pngtest::Image opaque = patternImage(4, 3, 3, true);
    pngtest::Image nearlyOpaque = opaque;
    nearlyOpaque.at(3, 2)[3] = 254;
    struct Case {
        const pngtest::Image* image;
        bool withAlpha;
        bool expected;
    };
    const Case cases[] = {{&opaque, false, false}, {&opaque, true, false}, {&nearlyOpaque, true, true},
                          {&nearlyOpaque, false, false}};
    for (const Case& c : cases) {
        pngtest::Options options;
        options.withAlpha = c.withAlpha;
        auto bitmap = imagetest::makeBitmap();
        // The flag is preset to the opposite of the expected value, so the decoder must set it in
        // both directions.
        bitmap->hasTransparency = !c.expected;
        decodeInto(*bitmap, pngtest::encode(*c.image, options));
        EXPECT_EQ(static_cast<bool>(bitmap->hasTransparency), c.expected)
            << "alpha channel " << c.withAlpha << " expected " << c.expected;
    }
}

TEST(PNGReader, SplitImageDataDecodesLikeOneChunk) {
    // Noise compresses badly, so the stream is several input buffers long.
    const pngtest::Image image = patternImage(40, 30, 11, false);
    auto reference = imagetest::makeBitmap();
    decodeInto(*reference, pngtest::encode(image));
    // Each list gives the sizes of the IDAT chunks. Zeros give empty chunks, and 1023, 1024 and
    // 1025 put a chunk boundary on either side of 1024 bytes.
    const std::vector<std::vector<std::size_t>> splits = {
        {1}, {0, 0, 1, 0}, {1023}, {1024}, {1025}, {1, 1, 1, 1, 1, 1, 1, 1}, {3000, 0, 2000}, {7, 1500, 0, 13},
    };
    for (const auto& sizes : splits) {
        pngtest::Options options;
        options.idatSizes = sizes;
        auto bitmap = imagetest::makeBitmap();
        decodeInto(*bitmap, pngtest::encode(image, options));
        EXPECT_EQ(imagetest::pixelWords(*bitmap), imagetest::pixelWords(*reference)) << "first size " << sizes[0];
    }
    // Every chunk of one byte, with empty chunks between them.
    const std::string data = pngtest::deflate(pngtest::filteredRows(image, true, {}));
    std::string file = pngtest::signature() + chunk("IHDR", ihdrData(40, 30));
    for (char byte : data) file += chunk("IDAT", std::string(1, byte)) + chunk("IDAT", "");
    file += chunk("IEND", "");
    auto bitmap = imagetest::makeBitmap();
    decodeInto(*bitmap, file);
    EXPECT_EQ(imagetest::pixelWords(*bitmap), imagetest::pixelWords(*reference));
}

TEST(PNGReader, AncillaryChunksAndChecksumsAreNotExamined) {
    const pngtest::Image image = patternImage(5, 4, 5, false);
    auto reference = imagetest::makeBitmap();
    decodeInto(*reference, pngtest::encode(image));

    const std::string data = pngtest::deflate(pngtest::filteredRows(image, true, {}));
    // The second variant shows that reading stops once the last row is decoded: the later "not
    // deflate" IDAT is never inflated.
    const std::string variants[] = {
        // Corrupt CRCs everywhere.
        pngtest::signature() + chunk("IHDR", ihdrData(5, 4), true) + chunk("IDAT", data, true) +
            chunk("IEND", "", true),
        // Unknown chunks before the data, between data chunks after the last row, and
        // garbage after the image's rows.
        pngtest::signature() + chunk("IHDR", ihdrData(5, 4)) + chunk("tEXt", "a\0b") + chunk("zzZz", "xyz") +
            chunk("IDAT", data) + chunk("tIME", "1234567") + chunk("IDAT", "not deflate") + chunk("IEND", ""),
        // No IEND at all.
        pngtest::signature() + chunk("IHDR", ihdrData(5, 4)) + chunk("IDAT", data),
    };
    for (const std::string& file : variants) {
        auto bitmap = imagetest::makeBitmap();
        decodeInto(*bitmap, file);
        EXPECT_EQ(imagetest::pixelWords(*bitmap), imagetest::pixelWords(*reference));
    }
}

TEST(PNGReader, SignatureChecks) {
    const std::string good = pngtest::encode(patternImage(2, 2, 1, true));
    std::string badLastByte = good;
    // Byte 7 is the last signature byte; changing it alone is enough for rejection.
    badLastByte[7] = 11;
    // The factory does not recognise it, so decoding knows no format for it.
    EXPECT_EQ(decodeError(badLastByte), "Unknown file format");
    EXPECT_EQ(decodeError(good.substr(0, 7)), "Unknown file format");
    EXPECT_EQ(decodeError(""), "Unknown file format");
    // The decoder itself, handed the stream directly, checks the signature again.
    auto bitmap = imagetest::makeBitmap();
    gui::PNGFiler filer(*bitmap);
    std::istringstream stream(badLastByte);
    try {
        // Called directly, the decoder throws EBitmap instead of returning an error string.
        filer.read(stream);
        ADD_FAILURE() << "no exception";
    } catch (const gui::EBitmap& e) {
        EXPECT_STREQ(e.what(), "Invalid PNG signature");
    }
}

// Every case breaks at least one rule. The depth must be 8 with colour type 2 or 6. Compression,
// filter and interlace must all be 0. Neither side may be 0 or 16385. The area is capped too:
// 8192x4096 is rejected even though each side alone is allowed. Each rejection must come before
// any allocation of 64 KiB.
TEST(PNGReader, OnlyEightBitTruecolourIsAccepted) {
    struct Case {
        std::uint32_t width, height;
        int depth, colour, compression, filter, interlace;
    };
    const Case cases[] = {
        {4, 4, 8, 3, 0, 0, 0},          {4, 4, 8, 0, 0, 0, 0},          {4, 4, 8, 4, 0, 0, 0},
        {4, 4, 16, 6, 0, 0, 0},         {4, 4, 16, 2, 0, 0, 0},         {4, 4, 4, 2, 0, 0, 0},
        {4, 4, 8, 6, 0, 0, 1},          {4, 4, 8, 6, 1, 0, 0},          {4, 4, 8, 6, 0, 1, 0},
        {0, 4, 8, 6, 0, 0, 0},          {4, 0, 8, 6, 0, 0, 0},          {0x80000000u, 4, 8, 6, 0, 0, 0},
        {4, 0x80000000u, 8, 6, 0, 0, 0}, {0xFFFFFFFFu, 0xFFFFFFFFu, 8, 2, 0, 0, 0},
        {16385, 1, 8, 2, 0, 0, 0},      {1, 16385, 8, 2, 0, 0, 0},      {16384, 16384, 8, 6, 0, 0, 0},
        {8192, 4096, 8, 2, 0, 0, 0},
    };
    for (const Case& c : cases) {
        const std::string file = pngtest::signature() +
                                 chunk("IHDR", ihdrData(c.width, c.height, c.depth, c.colour, c.compression,
                                                        c.filter, c.interlace)) +
                                 chunk("IDAT", pngtest::deflate(std::string(80, '\0'))) + chunk("IEND", "");
        AllocationCounter watch;
        EXPECT_EQ(decodeError(file), "Unsupported PNG format")
            << c.width << "x" << c.height << " depth " << c.depth << " colour " << c.colour;
        EXPECT_LT(watch.largest(), 65536u) << c.width << "x" << c.height;
    }
}

// Files that must fail, each with the error it must fail with; none may allocate much.
TEST(PNGReader, DamagedFilesFailWithTheirErrorWithoutLargeAllocations) {
    const pngtest::Image image = patternImage(6, 5, 2, false);
    const std::string data = pngtest::deflate(pngtest::filteredRows(image, true, {}));
    // head is the signature plus a valid IHDR for a 6x5 image. Damaged files are built by
    // appending to it.
    const std::string head = pngtest::signature() + chunk("IHDR", ihdrData(6, 5));
    const std::string valid = head + chunk("IDAT", data) + chunk("IEND", "");
    // The stream holds only 4 rows of the 5 that head declares, so the stream itself is well
    // formed but ends one row early.
    const std::string shortData = pngtest::deflate(pngtest::filteredRows(patternImage(6, 4, 2, false), true, {}));

    struct Case {
        const char* what;
        std::string file;
        const char* error;
    };
    // "Unknown file format" means the signature was not recognised, before the PNG reader runs.
    // "Unsupported PNG format" is for header values outside what the reader accepts. "Invalid PNG
    // image" covers broken structure, lengths and data. The 4000x4000 case declares 64 MB of
    // pixels but must fail under the 1 MiB cap, so the output cannot be sized from the header
    // before the rows arrive.
    std::vector<Case> cases = {
        {"IDAT before IHDR", pngtest::signature() + chunk("IDAT", data) + chunk("IHDR", ihdrData(6, 5)),
         "Invalid PNG image"},
        {"gAMA first", pngtest::signature() + chunk("gAMA", be32(45455)) + chunk("IHDR", ihdrData(6, 5)),
         "Invalid PNG image"},
        {"IEND before IDAT", head + chunk("IEND", "") + chunk("IDAT", data), "Invalid PNG image"},
        {"no IDAT, data ends", head + chunk("tEXt", "abc"), "Invalid PNG image"},
        {"nothing after IHDR", head, "Invalid PNG image"},
        {"other chunk inside the data",
         head + chunk("IDAT", data.substr(0, 20)) + chunk("tEXt", "x") + chunk("IDAT", data.substr(20)),
         "Invalid PNG image"},
        {"data ends inside the stream", head + chunk("IDAT", data.substr(0, data.size() / 2)),
         "Invalid PNG image"},
        {"IEND inside the stream", head + chunk("IDAT", data.substr(0, data.size() / 2)) + chunk("IEND", ""),
         "Invalid PNG image"},
        {"stream ends a row early", head + chunk("IDAT", shortData) + chunk("IEND", ""), "Invalid PNG image"},
        {"not a zlib stream", head + chunk("IDAT", std::string(200, 'x')) + chunk("IEND", ""),
         "Invalid PNG image"},
        {"gAMA of zero", head + chunk("gAMA", be32(0)) + chunk("IDAT", data) + chunk("IEND", ""),
         "Invalid PNG image"},
        {"gAMA cut short", head + std::string("\0\0\0\4gAMA\0", 9), "Invalid PNG image"},
        {"skipped chunk claims 4 GB", head + be32(0xFFFFFFF0u) + "tEXt" + "abc" + chunk("IDAT", data),
         "Invalid PNG image"},
        {"IHDR claims 4 GB", pngtest::signature() + be32(0xFFFFFFFFu) + "IHDR" + ihdrData(6, 5),
         "Invalid PNG image"},
        {"IHDR cut short", pngtest::signature() + be32(13) + "IHDR" + ihdrData(6, 5).substr(0, 9),
         "Invalid PNG image"},
        {"IDAT length past the end", head + be32(0x7FFFFFFFu) + "IDAT" + data, "Invalid PNG image"},
        {"large stated size, little data",
         pngtest::signature() + chunk("IHDR", ihdrData(4000, 4000)) + chunk("IDAT", data) + chunk("IEND", ""),
         "Invalid PNG image"},
        {"random bytes", "", "Unknown file format"},
        // Checksums are never examined: a corrupt CRC neither rescues nor changes a failure.
        {"corrupt CRCs, IEND before IDAT",
         pngtest::signature() + chunk("IHDR", ihdrData(6, 5), true) + chunk("IEND", "", true), "Invalid PNG image"},
        {"corrupt CRCs, palette image",
         pngtest::signature() + chunk("IHDR", ihdrData(6, 5, 8, 3), true) + chunk("IDAT", data, true),
         "Unsupported PNG format"},
        {"corrupt CRCs, data cut short",
         pngtest::signature() + chunk("IHDR", ihdrData(6, 5), true) + chunk("IDAT", data.substr(0, 30), true) +
             chunk("IEND", "", true),
         "Invalid PNG image"},
    };
    // A fixed seed keeps the noise, and so any failure, reproducible.
    std::mt19937 random(42);
    for (int n : {1, 16, 300}) {
        std::string noise(static_cast<std::size_t>(n), '\0');
        for (char& c : noise) c = static_cast<char>(random());
        cases.push_back({"random bytes", noise, "Unknown file format"});
        cases.push_back({"random bytes after the signature", pngtest::signature() + noise, "Invalid PNG image"});
        cases.push_back({"random bytes after IHDR", head + noise, "Invalid PNG image"});
    }
    // Tries every prefix of a valid file. Prefixes under 8 bytes cut into the signature. The loop
    // stops at head plus the 8-byte IDAT length-and-type header plus the whole payload: from there
    // all rows can be decoded, and a missing checksum or IEND is not an error.
    for (std::size_t length = 0; length < valid.size(); ++length) {
        // Cut before the last row is complete: short files fail, and the cut inside the
        // signature is no PNG at all.
        if (length >= head.size() + 8 + data.size()) break;
        cases.push_back({"truncated", valid.substr(0, length), length < 8 ? "Unknown file format" : "Invalid PNG image"});
    }
    for (const Case& c : cases) {
        AllocationCounter watch;
        EXPECT_EQ(decodeError(c.file), c.error) << c.what << " (" << c.file.size() << " bytes)";
        // A single allocation of 1 MiB or more would mean a size was taken from the file before
        // the data backed it up.
        EXPECT_LT(watch.largest(), 1u << 20) << c.what;
    }
}

} // namespace
