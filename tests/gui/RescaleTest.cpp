#include "gui/draw/Rescale.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

using gui::PixelArray;

struct Image {
    int width;
    int height;
    std::vector<std::uint32_t> words;

    Image(int w, int h, std::uint32_t fill = 0) : width(w), height(h), words(static_cast<std::size_t>(w) * h, fill) {}
    // Exactly sized, so that AddressSanitizer sees any read or write outside.
    PixelArray array() { return {words.data(), width, height}; }
    std::uint32_t& at(int x, int y) { return words[static_cast<std::size_t>(y) * width + x]; }
};

constexpr std::uint32_t white = 0x00FFFFFFu;
constexpr std::uint32_t black = 0x00000000u;
constexpr std::uint32_t clear = 0xFF000000u;

TEST(RescaleTables, FixedPointsAndShape) {
    const auto& toLinear = gui::gammaToLinear();
    const auto& toGamma = gui::linearToGamma();
    struct Entry {
        int index;
        int value;
    };
    // 1..7 follow 4i + 1; entry 8 is the curve's 32 plus one.
    for (Entry e : {Entry{0, 0}, {1, 5}, {7, 29}, {8, 33}, {128, 14330}, {255, 65280}})
        EXPECT_EQ(toLinear[static_cast<std::size_t>(e.index)], e.value) << e.index;
    for (Entry e : {Entry{0, 0}, {7, 7}, {8, 8}, {8160, 186}, {16320, 255}})
        EXPECT_EQ(toGamma[static_cast<std::size_t>(e.index)], e.value) << e.index;
    for (std::size_t i = 1; i < toLinear.size(); ++i) EXPECT_LT(toLinear[i - 1], toLinear[i]) << i;
    for (std::size_t i = 1; i < toGamma.size(); ++i) ASSERT_LE(toGamma[i - 1], toGamma[i]) << i;
    // A byte taken to linear light four times over and back is itself.
    for (int b = 0; b < 256; ++b) EXPECT_EQ(toGamma[static_cast<std::size_t>((4 * toLinear[static_cast<std::size_t>(b)]) >> 4)], b) << b;
}

TEST(Rescale, HalvingAveragesInLinearLight) {
    struct Case {
        std::uint32_t a, b, c, e;
        std::uint32_t expected;
    };
    const Case cases[] = {
        // Two white and two black: each colour byte linearToGamma[8160] = 186, not 128.
        {white, white, black, black, 0x00BABABAu},
        {white, black, white, black, 0x00BABABAu},
        {0x00102030u, 0x00102030u, 0x00102030u, 0x00102030u, 0x00102030u},
        // Half the area transparent: alpha 186, premultiplied colour 186.
        {white, white, clear, clear, 0x45BABABAu},
        {clear, clear, clear, clear, clear},
    };
    for (const Case& c : cases) {
        Image source(4, 2);
        // The same 2x2 block twice side by side.
        for (int i = 0; i < 2; ++i) {
            source.at(2 * i, 0) = c.a;
            source.at(2 * i + 1, 0) = c.b;
            source.at(2 * i, 1) = c.c;
            source.at(2 * i + 1, 1) = c.e;
        }
        Image target(2, 1, 0x12345678u);
        gui::reduceByHalf(source.array(), target.array());
        EXPECT_EQ(target.at(0, 0), c.expected) << std::hex << c.a << " " << c.c;
        EXPECT_EQ(target.at(1, 0), c.expected);
    }
}

TEST(Rescale, EnlargingByHalfBlendsTheMiddles) {
    // 2 x 2 -> 3 x 3: corners keep their pixels, the middles mix their neighbours equally.
    Image source(2, 2);
    source.at(0, 0) = white;
    source.at(1, 0) = black;
    source.at(0, 1) = black;
    source.at(1, 1) = clear;
    Image target(3, 3);
    gui::enlargeByHalf(source.array(), target.array());
    EXPECT_EQ(target.at(0, 0), white);
    EXPECT_EQ(target.at(2, 0), black);
    EXPECT_EQ(target.at(0, 2), black);
    EXPECT_EQ(target.at(2, 2), clear);
    EXPECT_EQ(target.at(1, 0), 0x00BABABAu);
    EXPECT_EQ(target.at(0, 1), 0x00BABABAu);
    // The middle: one white, two black, one clear -> colour linearToGamma[65280 / 4 / 4... ]
    const auto& toGamma = gui::linearToGamma();
    const std::uint32_t colour = static_cast<std::uint32_t>(toGamma[65280 >> 4]);
    const std::uint32_t alpha = static_cast<std::uint32_t>(toGamma[(3 * 65280) >> 4]);
    EXPECT_EQ(target.at(1, 1), ((255 - alpha) << 24) | colour << 16 | colour << 8 | colour);

    // Odd widths: the last source column serves both sides of its group.
    Image narrow(3, 1);
    narrow.at(0, 0) = black;
    narrow.at(1, 0) = black;
    narrow.at(2, 0) = white;
    Image wide(5, 1);
    gui::enlargeByHalf(narrow.array(), wide.array());
    EXPECT_EQ(wide.words, (std::vector<std::uint32_t>{black, black, black, white, white}));
}

TEST(Rescale, NearestNeighbourCopiesWords) {
    Image source(3, 3);
    for (int i = 0; i < 9; ++i) source.words[static_cast<std::size_t>(i)] = static_cast<std::uint32_t>(i) * 0x01010101u;
    Image target(2, 2);
    gui::sampleNearest(source.array(), target.array());
    EXPECT_EQ(target.words, (std::vector<std::uint32_t>{0x00000000u, 0x01010101u, 0x03030303u, 0x04040404u}));
}

TEST(PhasedResampler, RatioIsTheFirstThatCoversBothSizes) {
    struct Case {
        int sourceW, sourceH, targetW, targetH;
        int n, d;
    };
    const Case cases[] = {
        {1, 1, 1, 1, 5, 8},      {100, 100, 75, 75, 3, 4},   {100, 100, 63, 63, 5, 8}, {100, 100, 88, 88, 7, 8},
        {100, 100, 113, 113, 9, 8}, {100, 100, 125, 125, 5, 4}, {5, 5, 4, 4, 5, 8},      {100, 40, 75, 30, 3, 4},
    };
    for (const Case& c : cases) {
        Image source(c.sourceW, c.sourceH);
        gui::ResampleAnalysis analysis(source.array(), c.targetW, c.targetH);
        EXPECT_EQ(analysis.numerator(), c.n) << c.sourceW << " -> " << c.targetW;
        EXPECT_EQ(analysis.denominator(), c.d) << c.sourceW << " -> " << c.targetW;
    }
}

TEST(PhasedResampler, DifferencesAndThresholds) {
    // Columns 0-1 black, 2-4 white, in 3 rows; one transparent pixel.
    Image source(5, 3, white);
    for (int y = 0; y < 3; ++y) source.at(0, y) = source.at(1, y) = black;
    source.at(4, 2) = clear;
    EXPECT_EQ(gui::ResampleAnalysis::columnDifferences(source.array()), (std::vector<int>{0, 765, 0, 255}));
    EXPECT_EQ(gui::ResampleAnalysis::rowDifferences(source.array()), (std::vector<int>{0, 255, 0, 0}));

    using gui::ResampleAnalysis;
    EXPECT_EQ(ResampleAnalysis::threshold({0, 765, 0, 255}, 48), 510);
    EXPECT_EQ(ResampleAnalysis::threshold({0, 40, 48, 0}, 48), ResampleAnalysis::noEdge);
    EXPECT_EQ(ResampleAnalysis::threshold({20000, 30000}, 48), 10000);
}

TEST(PhasedResampler, PhaseCodes) {
    using gui::ResampleAnalysis;
    const int none = ResampleAnalysis::noEdge;
    struct Case {
        int n, d;
        std::vector<int> differences;
        int threshold;
        int count;
        std::vector<int> codes;
    };
    const std::vector<Case> cases = {
        // Without edges every middle code is 2d/4, and codes stop mid-cycle at the count.
        {5, 8, {}, none, 7, {5, 2, 4, 6, 3, 5, 2}},
        {3, 4, {}, none, 7, {3, 2, 1, 3, 2, 1, 3}},
        {7, 8, {}, none, 7, {7, 6, 5, 4, 3, 2, 1}},
        {9, 8, {}, none, 10, {8, 1, 2, 3, 4, 5, 6, 7, 8, 8}},
        {5, 4, {}, none, 5, {4, 1, 2, 3, 4}},
        // 5/8: edges at boundaries 1 and 5 set the second and fourth codes; an edge at 3 with
        // its strongest neighbour at 2 (h) leans the middle to 3d/4.
        {5, 8, {0, 50, 60, 50, 10, 50}, 40, 5, {5, 1, 6, 7, 3}},
        // ... and with the strongest at 4 (l) to d/4; ties keep the earlier neighbour (o).
        {5, 8, {0, 45, 20, 50, 60, 30}, 40, 5, {5, 1, 2, 6, 3}},
        {5, 8, {0, 45, 45, 50, 45, 30}, 40, 5, {5, 1, 2, 6, 3}},
        // 3/4: boundary k + 1, neighbours k - 1 (none before the first cycle), k, k + 2, k + 3.
        {3, 4, {10, 50, 5, 5, 20, 50, 5, 90}, 40, 6, {3, 1, 1, 3, 3, 1}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ResampleAnalysis::phaseCodes(c.n, c.d, c.differences, c.threshold, c.count), c.codes)
            << c.n << "/" << c.d << " count " << c.count;
}

TEST(PhasedResampler, UniformImagesStayUniformAtEveryRatio) {
    for (std::uint32_t colour : {white, 0x00336699u, 0x80402010u, clear})
        for (int size : {1, 2, 5, 9, 17, 40})
            for (float ratio : {0.625f, 0.75f, 0.875f, 1.125f, 1.25f}) {
                Image source(size, size + 3, colour);
                const int w = static_cast<int>(size * ratio + 0.7f), h = static_cast<int>((size + 3) * ratio + 0.7f);
                Image target(w, h, 0x12345678u);
                gui::ResampleAnalysis analysis(source.array(), w, h);
                gui::resamplePhased(analysis, source.array(), target.array());
                for (std::uint32_t word : target.words) ASSERT_EQ(word, colour) << size << " at " << ratio;
            }
}

TEST(PhasedResampler, SmallImagesStayInsideTheirSource) {
    // A 5 x 5 image at 3/4 takes the ratio 5/8, whose steps would reach column and row 5.
    Image source(5, 5, black);
    for (int y = 0; y < 5; ++y) source.at(4, y) = white;
    for (int x = 0; x < 5; ++x) source.at(x, 4) = 0x000000FFu;
    Image target(4, 4, 0x12345678u);
    gui::ResampleAnalysis analysis(source.array(), 4, 4);
    gui::resamplePhased(analysis, source.array(), target.array());
    // The last output column and row repeat the source's last ones.
    EXPECT_EQ(target.at(3, 0), white);
    EXPECT_EQ(target.at(3, 3), 0x000000FFu);
    EXPECT_EQ(target.at(0, 3), 0x000000FFu);
    EXPECT_EQ(target.at(0, 0), black);
}

TEST(PhasedResampler, StrongEdgesStaySharp) {
    // Columns repeat black, black, white, grey: the black-to-white edges are the strongest
    // and lie on the boundary that the middle output of each 3/4 cycle straddles.
    const std::uint32_t grey = 0x00808080u;
    Image source(16, 4);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 16; ++x) source.at(x, y) = x % 4 == 2 ? white : x % 4 == 3 ? grey : black;
    Image target(12, 3);
    gui::ResampleAnalysis analysis(source.array(), 12, 3);
    ASSERT_EQ(analysis.numerator(), 3);
    // Four black-white and white-grey edges, three grey-black ones (no edge after the last).
    EXPECT_EQ(analysis.columnThreshold(), (4 * 1020 + 4 * 508 + 3 * 512) / 11);
    gui::resamplePhased(analysis, source.array(), target.array());
    // The straddling output leans to the white side (code d/4: a quarter black, three
    // quarters white) instead of the plain half-and-half mix that would give 186.
    EXPECT_EQ(analysis.columnCodes()[1], 1);
    EXPECT_EQ(analysis.columnCodes()[4], 1);
    EXPECT_EQ(target.at(1, 0), 0x00E0E0E0u);
    EXPECT_EQ(target.at(4, 2), 0x00E0E0E0u);
    // Without the edge rule nothing would differ between rows: they are uniform.
    EXPECT_EQ(analysis.rowThreshold(), gui::ResampleAnalysis::noEdge);
}

} // namespace
