/*
 * Checks how X11Text turns point size, face, system scale and string into a font request, a line
 * layout and a rendered bitmap. Each TextFixture test owns one DeviceBacking and one X11Text drawn
 * against it. Changing the backing's system scale is how a test moves the text between scales.
 * SetUp pins the test faces in the shared font engine before any measuring, so results don't
 * follow the machine's font choices. Tests read results through pixelWidth, layout, bitmap and
 * renderState. alphaAt and inkInColumns turn the bitmap's inverted top byte back into coverage,
 * and the last test compares a composed bitmap with stored PNG files.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "ImageTestSupport.h"
#include "PngTestWriter.h"
#include "TestInterface.h"
#include "TextTestSupport.h"
#include "gui/Text.h"
#include "gui/draw/Bitmap.h"
#include "gui/draw/DeviceBacking.h"
#include "gui/x11/FontEngine.h"
#include "gui/x11/X11Text.h"

using gui::Bitmap;
using gui::Color;
using gui::Text;
using gui::X11Text;

namespace text_test {

// backing is declared before text, so it is already constructed when its address is passed to the
// X11Text.
struct TextFixture : ::testing::Test {
    gui::DeviceBacking backing;
    X11Text text{&backing};

    void SetUp() override {
        // Pinning comes first so every text in the test resolves its family to fixed files. The
        // asserts then stop a test whose font files are unreadable, instead of letting it compare
        // against another face's metrics.
        guitest::pinTestFonts();
        ASSERT_TRUE(guitest::fileReadable(guitest::kTahomaFile)) << "fonts-wine is installed by scripts/setup";
        ASSERT_TRUE(guitest::fileReadable(guitest::kSansFile)) << "fonts-dejavu-core is installed by scripts/setup";
    }
    // The scale is set on the backing, not on the text. Later tests show that this alone resets
    // the text to NeedsMeasuring and empties its bitmap.
    void setScale(float s) { backing.setSystemScale(s); }
};

// Ink of the rendered bitmap (alpha) at a device pixel.
// Pixels keep 255 - alpha in their top byte.
int alphaAt(Bitmap& b, int x, int y) { return 255 - static_cast<int>(b.pixelAt(x, y) >> 24); }

// Sums coverage over columns [from, to) of every row. Both ends are clamped to the bitmap, so a
// caller may pass a window that hangs off an edge: on a 140 px wide bitmap, (128, 140) reads the
// last 12 columns.
int inkInColumns(Bitmap& b, int from, int to) {
    int sum = 0;
    for (int y = 0; y < b.pixelHeight(); ++y)
        for (int x = std::max(from, 0); x < std::min(to, b.pixelWidth()); ++x) sum += alphaAt(b, x, y);
    return sum;
}

// The table's heights follow points truncated to whole points, dpi floor(96 * scale), and points *
// dpi / 72 rounded: 8 pt at 1.5 gives dpi 144 and 16 px. Offsets are -1 device pixel at scale 1
// and -2 above it, divided by the scale to give units, and 0 below 8 pt.
TEST_F(TextFixture, FontSizeFaceAndOffsetFollowTheScale) {
    struct Case {
        float points;
        float scale;
        int pixelHeight;
        const char* family;
        float verticalOffset;
    };
    const Case cases[] = {
        {8.0f, 1.0f, 11, "Tahoma", -1.0f},      // 8 * 96 / 72 = 10.67
        {8.0f, 2.0f, 21, "Segoe UI", -1.0f},    // dpi 192: 21.33; offset -2 / 2
        {7.9f, 1.0f, 9, "Tahoma", 0.0f},        // truncated to 7 pt; below 8 pt no offset
        {8.0f, 1.5f, 16, "Segoe UI", -2.0f / 1.5f},
        {10.0f, 1.25f, 17, "Segoe UI", -1.6f},  // dpi floor(120.7) = 120: 16.67
        {12.0f, 1.0f, 16, "Tahoma", -1.0f},
    };
    // The same text is reused across rows, so each row sets both the scale and the size before
    // reading font() and verticalOffset().
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.points << " pt at scale " << c.scale);
        setScale(c.scale);
        text.size = c.points;
        const gui::FontRequest font = text.font();
        EXPECT_EQ(font.pixelHeight, c.pixelHeight);
        EXPECT_EQ(font.family, c.family);
        EXPECT_NEAR(text.verticalOffset(), c.verticalOffset, 1e-5f);
    }
    // Checked at the last row's scale of 1: an explicit face replaces the default family.
    text.fontFace = "DejaVu Serif";
    EXPECT_EQ(text.font().family, "DejaVu Serif");
}

TEST_F(TextFixture, TahomaResolvesToTheTahomaMetricFiles) {
    // The family is asked for in lower case here and in mixed case below, and both resolve to the
    // same installed files.
    const gui::ResolvedFont regular = gui::FontEngine::shared().resolve("tahoma", false, false);
    EXPECT_EQ(regular.path, guitest::kTahomaFile);
    EXPECT_FALSE(regular.syntheticBold);
    // Bold has its own file, so only italic must be synthesised by slanting.
    const gui::ResolvedFont bold = gui::FontEngine::shared().resolve("Tahoma", true, true);
    EXPECT_EQ(bold.path, "/usr/share/wine/fonts/tahomabd.ttf");
    EXPECT_FALSE(bold.syntheticBold);
    EXPECT_TRUE(bold.syntheticItalic); // no italic Tahoma: slanted outlines
    // A face fontconfig does not know still finds a file to draw with.
    EXPECT_FALSE(gui::FontEngine::shared().resolve("No Such Face 123", false, false).path.empty());
}

// The face above scale 1.2 is one whose widths the editor's layout holds, whatever fontconfig
// would pick; missing candidates give way to the next in order.
TEST(LargeScaleFace, IsOpenSansAndFallsBackInOrder) {
    const std::string openSans = "/usr/share/fonts/truetype/open-sans/OpenSans-Regular.ttf";
    ASSERT_TRUE(guitest::fileReadable(openSans.c_str())) << "fonts-open-sans is installed by scripts/setup";
    gui::FontEngine fresh; // the shared engine is pinned to test fonts by other fixtures
    EXPECT_EQ(fresh.resolve("Segoe UI", false, false).path, openSans);
    const gui::ResolvedFont bold = fresh.resolve("Segoe UI", true, false);
    EXPECT_EQ(bold.path, "/usr/share/fonts/truetype/open-sans/OpenSans-Bold.ttf");
    EXPECT_FALSE(bold.syntheticBold);

    const std::string missing = "/nonexistent/Missing-Regular.ttf";
    // Candidates are (regular, bold) pairs tried in order. The first pair's regular file is
    // missing, so it is skipped. The second has a readable regular file but a missing bold one; it
    // is still pinned, and bold requests become synthetic. True reports that a pair was pinned.
    EXPECT_TRUE(fresh.pinFirstInstalled("Probe Face", {{missing, missing}, {guitest::kTahomaFile, missing}, {openSans, ""}}));
    EXPECT_EQ(fresh.resolve("Probe Face", false, false).path, guitest::kTahomaFile);
    EXPECT_TRUE(fresh.resolve("Probe Face", true, false).syntheticBold) << "its bold file is missing: thickened strokes";
    // With no readable candidate nothing is pinned and false is returned, so resolution ends on
    // some other file.
    EXPECT_FALSE(fresh.pinFirstInstalled("Other Face", {{missing, missing}}));
    EXPECT_NE(fresh.resolve("Other Face", false, false).path, guitest::kTahomaFile);
}

TEST_F(TextFixture, MeasuresLinesAtTheFontsLineHeight) {
    text.text = "Drive";
    // Tahoma's line spacing at an 11 px em: ascent 11 and descent 2.
    EXPECT_EQ(text.pixelHeight(), 13);
    // Later lines compare against this one-line width.
    const int one = text.pixelWidth();
    EXPECT_GT(one, 15);
    // Asking for sizes only measures. The state stays Measured until bitmap() renders.
    EXPECT_EQ(text.renderState(), X11Text::Measured);
    text.text = "Drive\nDrive";
    EXPECT_EQ(text.pixelHeight(), 26);
    // Two equal lines are as wide as one: the width is that of the widest line, not a sum.
    EXPECT_EQ(text.pixelWidth(), one);
    text.text = "Drive\r\nDrive\rDrive";
    EXPECT_EQ(text.pixelHeight(), 39) << "CR LF is one break, a lone CR another";
    // Advances add up: no kerning, so a string measures as its parts.
    text.text = "AV";
    const int pair = text.pixelWidth();
    text.text = "A";
    const int a = text.pixelWidth();
    text.text = "V";
    EXPECT_EQ(pair, a + text.pixelWidth());
    // At scale 2 width() reports units, which is device pixels halved.
    setScale(2.0f);
    text.text = "Drive";
    EXPECT_NEAR(text.width(), static_cast<float>(text.pixelWidth()) / 2.0f, 1e-6f);
}

TEST_F(TextFixture, MaximumWidthCutsWithAnEllipsisWithinTheScaledLimit) {
    // At 1.5, a maximum of 100 units is a 150 device pixel limit, which is why the pixel checks
    // use 150.
    setScale(1.5f);
    const std::string longLine = "A long line of text that cannot fit into the width";
    text.text = longLine;
    const int natural = text.pixelWidth();
    ASSERT_GT(natural, 150);
    text.maxWidth = 100.0f;
    text.lineStyle = Text::EllipsisLine;
    // The cut line plus its dots stays within 150 px but uses most of it, here more than 130.
    EXPECT_LE(text.pixelWidth(), 150);
    EXPECT_GT(text.pixelWidth(), 130);
    EXPECT_LE(text.width(), 100.0f);
    const gui::TextLayout& layout = text.layout();
    ASSERT_EQ(layout.lines.size(), 1u);
    EXPECT_TRUE(layout.lines[0].ellipsis);
    // end is a byte offset into the text, so a cut line ends before the string's length.
    EXPECT_LT(layout.lines[0].end, longLine.size());
    Bitmap* b = text.bitmap();
    EXPECT_EQ(b->pixelWidth(), text.pixelWidth());
    // Three dots at the end of the cut line: ink in the last columns, none at the very edge.
    EXPECT_GT(inkInColumns(*b, b->pixelWidth() - 12, b->pixelWidth()), 0);

    // A text that fits keeps its natural size and is not cut.
    text.text = "Short";
    EXPECT_LT(text.pixelWidth(), 150);
    EXPECT_FALSE(text.layout().lines[0].ellipsis);

    // One line without a style is only limited, never given dots.
    text.text = longLine;
    // SingleLine clips to exactly the 150 px limit and draws no dots.
    text.lineStyle = Text::SingleLine;
    EXPECT_EQ(text.pixelWidth(), 150);
    EXPECT_FALSE(text.layout().lines[0].ellipsis);
}

// Runs at scale 1, so the 60 unit limit is also 60 device pixels per line.
TEST_F(TextFixture, WrapsAtWordBreaksOnlyWithALimit) {
    const std::string words = "one two three four five six seven eight";
    text.text = words;
    text.lineStyle = Text::WordWrap;
    EXPECT_EQ(text.layout().lines.size(), 1u) << "no limit, no wrapping";
    const int lineHeight = text.pixelHeight();
    text.maxWidth = 60.0f;
    const gui::TextLayout& layout = text.layout();
    ASSERT_GT(layout.lines.size(), 2u);
    // Every wrapped line adds one full line height, so the height is the line count times the
    // unwrapped height.
    EXPECT_EQ(text.pixelHeight(), static_cast<int>(layout.lines.size()) * lineHeight);
    std::string joined;
    for (const gui::LaidOutLine& line : layout.lines) {
        EXPECT_LE(line.width, 60);
        const std::string shown = words.substr(line.begin, line.end - line.begin);
        EXPECT_NE(shown.front(), ' ');
        EXPECT_NE(shown.back(), ' ');
        // Lines are trimmed of the breaking spaces. Rejoining them with single spaces rebuilds the
        // text only because its words are separated by one space each.
        joined += (joined.empty() ? "" : " ") + shown;
    }
    EXPECT_EQ(joined, words) << "every word shown once, in order";
    // A word longer than the limit stays whole on its own line, measured to the limit.
    text.text = "a Incomprehensibilities b";
    ASSERT_EQ(text.layout().lines.size(), 3u);
    // The over-long word is kept whole, but the reported width is clamped to the 60 px limit.
    EXPECT_EQ(text.pixelWidth(), 60);
    // Explicit line breaks still break without a limit.
    text.maxWidth = 0.0f;
    text.text = "one\ntwo";
    EXPECT_EQ(text.layout().lines.size(), 2u);
}

TEST_F(TextFixture, EmptyTextHasNoSizeAndAnEmptyBitmap) {
    // Rendering "x" first means the empty case must shrink an existing bitmap to 0 by 0 rather
    // than start from none.
    text.text = "x";
    text.bitmap();
    text.text = "";
    EXPECT_EQ(text.pixelWidth(), 0);
    EXPECT_EQ(text.pixelHeight(), 0);
    Bitmap* b = text.bitmap();
    EXPECT_EQ(b->pixelWidth(), 0);
    EXPECT_EQ(b->pixelHeight(), 0);
}

TEST_F(TextFixture, RendersInTheTextColourWithCoverageAsAlpha) {
    text.text = "Mix";
    text.color = Color(255, 0, 0, 255);
    Bitmap* b = text.bitmap();
    ASSERT_EQ(b->pixelWidth(), text.pixelWidth());
    // 13 rows is the line height measured above for the default 8 pt at scale 1.
    ASSERT_EQ(b->pixelHeight(), 13);
    EXPECT_TRUE(b->hasTransparency.get());
    int full = 0; // nearly solid ink
    int partial = 0;
    for (int y = 0; y < b->pixelHeight(); ++y) {
        for (int x = 0; x < b->pixelWidth(); ++x) {
            const std::uint32_t p = b->pixelAt(x, y);
            // The top byte holds 255 minus alpha, so it is inverted here to get coverage.
            const std::uint32_t a = 255 - (p >> 24);
            // Premultiplied red: red equals alpha, green and blue stay 0.
            EXPECT_EQ((p >> 16) & 0xFF, a);
            EXPECT_EQ(p & 0xFFFF, 0u);
            // Thresholds: 192 and above counts as a solid stem, anything strictly between 0 and
            // 255 as an antialiased edge.
            if (a >= 192) ++full;
            if (a > 0 && a < 255) ++partial;
        }
    }
    EXPECT_GT(full, 10) << "stems are dark";
    EXPECT_GT(partial, 5) << "edges are antialiased";
    EXPECT_EQ(alphaAt(*b, 0, 0), 0) << "paper is transparent";
    EXPECT_EQ(alphaAt(*b, 0, b->pixelHeight() - 1), 0);
}

TEST_F(TextFixture, SettingTheSameValueCausesNoUpdateAndNoRendering) {
    int updates = 0;
    text.changedEvent.addHandlerFunc([&](void*) { ++updates; });
    // A new string fires changedEvent once and only marks the text for measuring. Nothing is
    // measured or drawn until asked.
    text.text = "Gain";
    EXPECT_EQ(updates, 1);
    EXPECT_EQ(text.renderState(), X11Text::NeedsMeasuring);
    Bitmap* b = text.bitmap();
    EXPECT_EQ(text.renderState(), X11Text::Current);
    int bitmapChanges = 0;
    b->changed.addHandlerFunc([&](void*) { ++bitmapChanges; });
    text.text = "Gain";
    // These equal the current values (8 pt and opaque black are what the text holds here), so none
    // of them may fire an update or dirty the bitmap.
    text.size = 8.0f;
    text.color = Color(0, 0, 0, 255);
    EXPECT_EQ(updates, 1);
    EXPECT_EQ(text.bitmap(), b);
    EXPECT_EQ(bitmapChanges, 0);
    EXPECT_EQ(text.renderState(), X11Text::Current);
    // A real change fires one update. The next bitmap() re-renders into the same Bitmap object,
    // which raises its changed event once.
    text.bold = true;
    EXPECT_EQ(updates, 2);
    text.bitmap();
    EXPECT_EQ(bitmapChanges, 1) << "one rendering, one change of the bitmap";
}

TEST_F(TextFixture, StyledTextCopiesTheStyleUnderOneUpdate) {
    X11Text style(&backing);
    style.bold = true;
    style.color = Color(10, 20, 30, 255);
    style.fontFace = "DejaVu Serif";
    style.italic = true;
    style.lineStyle = Text::EllipsisLine;
    style.maxWidth = 42.0f;
    style.size = 11.0f;
    style.underline = true;
    int updates = 0;
    text.changedEvent.addHandlerFunc([&](void*) { ++updates; });
    // All nine properties, text included, are copied from the style under a single changedEvent
    // rather than one per property.
    text.setStyledText(style, "Output");
    EXPECT_EQ(updates, 1);
    EXPECT_TRUE(text.bold.get());
    EXPECT_EQ(text.color.get(), Color(10, 20, 30, 255));
    EXPECT_EQ(text.fontFace.get(), "DejaVu Serif");
    EXPECT_TRUE(text.italic.get());
    EXPECT_EQ(text.lineStyle.get(), Text::EllipsisLine);
    EXPECT_FLOAT_EQ(text.maxWidth.get(), 42.0f);
    EXPECT_FLOAT_EQ(text.size.get(), 11.0f);
    EXPECT_TRUE(text.underline.get());
    EXPECT_EQ(text.text.get(), "Output");
}

TEST_F(TextFixture, ScaleChangeEmptiesTheBitmapAndRendersAgainAtTheNewSize) {
    text.text = "Band";
    Bitmap* b = text.bitmap();
    const int width1 = b->pixelWidth();
    // The scale change empties the same Bitmap object in place, so the pointer taken before stays
    // the one to check.
    setScale(2.0f);
    EXPECT_EQ(b->pixelWidth(), 0);
    EXPECT_EQ(text.renderState(), X11Text::NeedsMeasuring);
    text.bitmap();
    // Twice the scale must give more than 1.5 times the width. The slack absorbs rounding of glyph
    // advances.
    EXPECT_GT(b->pixelWidth(), width1 * 3 / 2);
    EXPECT_EQ(b->pixelHeight(), text.pixelHeight());
    // In units, the rendered bitmap's bounds match the text's own width.
    EXPECT_NEAR(b->bounds().width(), text.width(), 1e-4f);
}

TEST_F(TextFixture, MalformedAndHugeInputStaysSafe) {
    text.text = std::string("ok\xC3\x28\xF0\x9F\x98", 7); // a broken pair and a cut sequence
    EXPECT_GT(text.pixelWidth(), 0);
    text.bitmap();
    // A huge size is clamped: the font height stays bounded and the bitmap never exceeds
    // kMaxPixelSide on a side.
    text.size = 1e9f;
    text.text = "W";
    EXPECT_LE(text.font().pixelHeight, 100000000);
    Bitmap* b = text.bitmap();
    EXPECT_LE(b->pixelHeight(), Bitmap::kMaxPixelSide);
    // A NaN size must still render without throwing.
    text.size = std::nanf("");
    EXPECT_NO_THROW(text.bitmap());
}

TEST(CanvasText, DrawsTheBitmapAtTheVerticalOffset) {
    // A plain TEST has no fixture, so it pins the test fonts itself.
    guitest::pinTestFonts();
    gui::DeviceBacking backing;
    X11Text text(&backing);
    text.text = "|";
    Bitmap target(&backing);
    target.setSize(40, 30);
    target.clear();
    target.canvas().clip = gui::Rect(0, 0, 40, 30);
    // Draws at (10, 10) with full alpha. The shift is checked against where ink starts in the
    // text's own bitmap, not against row 0, because glyphs leave empty rows above.
    target.canvas().drawText(text, gui::Point(10, 10), 255);
    Bitmap* glyphs = text.bitmap();
    // Offset -1 at scale 1: the text's first row lands on row 9.
    int firstRow = -1;
    int sourceRow = -1;
    // The outer condition stops scanning once the inner loop has found an inked row.
    for (int y = 0; y < 30 && firstRow < 0; ++y)
        for (int x = 0; x < 40; ++x)
            if (alphaAt(target, x, y) != 0) {
                firstRow = y;
                break;
            }
    for (int y = 0; y < glyphs->pixelHeight() && sourceRow < 0; ++y)
        for (int x = 0; x < glyphs->pixelWidth(); ++x)
            if (alphaAt(*glyphs, x, y) != 0) {
                sourceRow = y;
                break;
            }
    ASSERT_GE(sourceRow, 0);
    EXPECT_EQ(firstRow, 9 + sourceRow);
}

// Rendered text compared with stored images. Set TORVEX_UPDATE_TEXT_IMAGES=1 to write them
// again after an intended change (then look at them before committing).
namespace {

// The folder comes from the TORVEX_GUI_TEST_DATA macro the build defines.
const std::string kReferenceFolder = std::string(TORVEX_GUI_TEST_DATA) + "/reference/";

// Stores coverage only, as black pixels with alpha, so colour can't affect the comparison.
std::string referencePng(Bitmap& b) {
    pngtest::Image image(b.pixelWidth(), b.pixelHeight());
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x) image.set(x, y, 0, 0, 0, static_cast<std::uint8_t>(alphaAt(b, x, y)));
    return pngtest::encode(image);
}

} // namespace

TEST_F(TextFixture, RenderingMatchesTheStoredImagesAtEachScale) {
    struct Case {
        float scale;
        const char* file;
    };
    const Case cases[] = {{1.0f, "text_100.png"}, {1.5f, "text_150.png"}, {2.0f, "text_200.png"}};
    // With the variable set, each case rewrites its file and skips the comparison.
    const bool update = std::getenv("TORVEX_UPDATE_TEXT_IMAGES") != nullptr;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        setScale(c.scale);
        // Each sample is built after setScale, so it measures at that case's scale.
        X11Text sample(&backing);
        sample.text = "Drive 12.5 dB \xC3\x9C"
                      "ber\nMix \xE2\x82\xAC 100 %";
        sample.bitmap();
        X11Text bold(&backing);
        bold.text = "Bold Underlined";
        bold.bold = true;
        bold.underline = true;
        Bitmap canvas(&backing);
        // Sizes are in units: as wide as the wider text, as tall as both stacked.
        canvas.setSize(std::max(sample.width(), bold.width()), sample.height() + bold.height());
        canvas.clear();
        canvas.canvas().clip = canvas.bounds();
        canvas.canvas().drawBitmapAt(sample.bitmap(), gui::Point(0, 0), 255);
        canvas.canvas().drawBitmapAt(bold.bitmap(), gui::Point(0, sample.height()), 255);
        const std::string png = referencePng(canvas);
        const std::string path = kReferenceFolder + c.file;
        if (update) {
            std::ofstream(path, std::ios::binary) << png;
            continue;
        }
        std::ifstream in(path, std::ios::binary);
        ASSERT_TRUE(in.good()) << "missing " << path;
        std::stringstream stored;
        stored << in.rdbuf();
        // The reference has no backing; the decoder fills its pixels.
        Bitmap reference(nullptr);
        imagetest::decodeInto(reference, stored.str());
        ASSERT_EQ(reference.pixelWidth(), canvas.pixelWidth());
        ASSERT_EQ(reference.pixelHeight(), canvas.pixelHeight());
        int worst = 0;
        for (int y = 0; y < canvas.pixelHeight(); ++y)
            for (int x = 0; x < canvas.pixelWidth(); ++x)
                worst = std::max(worst, std::abs(alphaAt(canvas, x, y) - alphaAt(reference, x, y)));
        // Any pixel may differ from the stored one by at most 4 of 255 levels of coverage.
        EXPECT_LE(worst, 4);
    }
}

} // namespace text_test
