// GDI text: the font chosen for a size and scale, measuring against the width limit with the
// line styles, the rendering placed where GDI itself draws the string, and the caching.

#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "foundation/Files.h"
#include "gui/draw/Bitmap.h"
#include "gui/draw/DeviceBacking.h"
#include "gui/windows/WindowsText.h"
#include "tests/gui/windows/WindowsTestSupport.h"

namespace {

// What the font really became: the LOGFONTW read back from the created handle, the face GDI put in
// its place (which can differ from the one requested), and the metrics taken with the font
// selected.
struct FontFacts {
    LOGFONTW requested{};
    std::wstring face; // what GDI picked
    TEXTMETRICW metrics{};
};

// Creates a fresh font from the text's properties and reads it through a memory DC compatible with
// the screen. The old object is selected back before DeleteDC and before the font is deleted, so
// the font is never deleted while still selected. Only copied values are returned, and the handle
// is freed here.
FontFacts factsOf(const gui::WindowsText& text) {
    FontFacts facts;
    HFONT font = text.createFont();
    EXPECT_NE(font, nullptr);
    GetObjectW(font, sizeof facts.requested, &facts.requested);
    HDC dc = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(dc, font);
    wchar_t face[LF_FACESIZE] = {};
    GetTextFaceW(dc, LF_FACESIZE, face);
    facts.face = face;
    GetTextMetricsW(dc, &facts.metrics);
    SelectObject(dc, old);
    DeleteDC(dc);
    DeleteObject(font);
    return facts;
}

// Copies each wchar_t into a char16_t, since both are UTF-16 on Windows, then converts the result
// to UTF-8 so it can be compared with the narrow strings the tests expect.
std::string narrow(const std::wstring& w) {
    return ::wideToUtf8(std::u16string(w.begin(), w.end()));
}

// The reference width for one line. GetTextExtentPoint32W measures the characters as they are,
// with no prefix handling and no wrapping, in pixels of the font created for the current scale.
SIZE gdiExtent(const gui::WindowsText& text, const std::wstring& s) {
    HFONT font = text.createFont();
    HDC dc = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(dc, font);
    SIZE size{};
    GetTextExtentPoint32W(dc, s.c_str(), static_cast<int>(s.size()), &size);
    SelectObject(dc, old);
    DeleteDC(dc);
    DeleteObject(font);
    return size;
}

// Every text in a test shares this one backing. atScale changes its system scale, which lets the
// tests check that a text already built follows the change.
struct TextFixture : ::testing::Test {
    gui::DeviceBacking backing;
    void atScale(float s) { backing.setSystemScale(s); }
};

// One row of the font table: size, scale and bold are the inputs, and the rest are the expected
// face, the requested height in pixels, the quality and verticalOffset().
struct FontCase {
    float size;
    float scale;
    bool bold;
    const char* face;
    LONG height;
    BYTE quality;
    float offset;
};

TEST_F(TextFixture, FontFollowsSizeAndScale) {
    // The heights are not size times scale. At 8 pt the height is -11 at scale 1 but -21 at scale
    // 2, not -22, and 7.9 pt drops to -9, so each row pins the text's own rounding. Scale 1 rows
    // expect Tahoma with antialiasing, and the scaled rows expect Segoe UI with ClearType.
    const FontCase cases[] = {
        {8.0f, 1.0f, false, "Tahoma", -11, ANTIALIASED_QUALITY, -1.0f},
        {8.0f, 2.0f, false, "Segoe UI", -21, CLEARTYPE_QUALITY, -1.0f},
        {7.9f, 1.0f, false, "Tahoma", -9, ANTIALIASED_QUALITY, 0.0f},
        {10.0f, 1.5f, true, "Segoe UI", -20, CLEARTYPE_QUALITY, -2.0f / 1.5f},
        {12.0f, 1.25f, false, "Segoe UI", -20, CLEARTYPE_QUALITY, -2.0f / 1.25f},
    };
    for (const FontCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.size) + " pt at " + std::to_string(c.scale));
        // The scale is set before the text is built, and the assert confirms the backing took it,
        // so a failure later points at the text and not at the fixture.
        atScale(c.scale);
        ASSERT_FLOAT_EQ(backing.scale(), c.scale);
        gui::WindowsText text(&backing);
        text.size = c.size;
        text.bold = c.bold;
        const FontFacts facts = factsOf(text);
        EXPECT_EQ(narrow(facts.requested.lfFaceName), c.face);
        EXPECT_EQ(facts.requested.lfHeight, c.height);
        EXPECT_EQ(facts.requested.lfWeight, c.bold ? 700 : 400);
        EXPECT_EQ(facts.requested.lfQuality, c.quality);
        EXPECT_EQ(facts.requested.lfCharSet, DEFAULT_CHARSET);
        // The offset is in units: -2 / 1.5 is two pixels up at scale 1.5, and the 7.9 pt row needs
        // no shift at all.
        EXPECT_FLOAT_EQ(text.verticalOffset(), c.offset);
        // Only printed, never asserted. The face GDI actually used depends on the installed fonts.
        std::printf("[ font ] %s %.2f pt at %.2f: GDI uses \"%s\", %ld px high\n", c.face, static_cast<double>(c.size),
                    static_cast<double>(c.scale), narrow(facts.face).c_str(), static_cast<long>(facts.metrics.tmHeight));
    }
}

TEST_F(TextFixture, FaceItalicAndUnderlineComeFromTheProperties) {
    gui::WindowsText text(&backing);
    text.fontFace = "Courier New Extra Long Face Name Beyond Thirty One";
    text.italic = true;
    text.underline = true;
    const FontFacts facts = factsOf(text);
    // At most 31 characters of the face.
    EXPECT_EQ(narrow(facts.requested.lfFaceName), "Courier New Extra Long Face Nam");
    EXPECT_TRUE(facts.requested.lfItalic);
    EXPECT_TRUE(facts.requested.lfUnderline);
    // The face, italic and underline checks above show that the properties reach the LOGFONTW, and
    // strike-out is expected to stay off.
    EXPECT_FALSE(facts.requested.lfStrikeOut);
}

// The string holds an ampersand so that any prefix handling would show: with DT_NOPREFIX in play
// it measures the same as GetTextExtentPoint32W. Measuring alone moves the state to Measured and
// does not render.
TEST_F(TextFixture, SingleLineMeasuresAsGdiDoes) {
    atScale(1.0f);
    gui::WindowsText text(&backing);
    text.text = "Gain & Drive";
    const SIZE gdi = gdiExtent(text, L"Gain & Drive"); // the ampersand is no prefix
    const FontFacts facts = factsOf(text);
    EXPECT_EQ(text.pixelWidth(), gdi.cx);
    EXPECT_EQ(text.pixelHeight(), facts.metrics.tmHeight);
    EXPECT_FLOAT_EQ(text.width(), static_cast<float>(gdi.cx));
    EXPECT_EQ(text.renderState(), gui::WindowsText::Measured);

    // The same object measured again after the scale change. The width in units is pixels over the
    // scale, so a string GDI makes 140 px wide at scale 2 reads as 70 units.
    atScale(2.0f);
    const SIZE gdi2 = gdiExtent(text, L"Gain & Drive");
    EXPECT_EQ(text.pixelWidth(), gdi2.cx);
    EXPECT_FLOAT_EQ(text.width(), static_cast<float>(gdi2.cx) / 2.0f);
    EXPECT_FLOAT_EQ(text.height(), static_cast<float>(factsOf(text).metrics.tmHeight) / 2.0f);
}

TEST_F(TextFixture, LineStylesAgainstTheWidthLimit) {
    const std::string longLine = "A rather long line of text that cannot fit into the width";
    atScale(1.5f);
    gui::WindowsText text(&backing);
    text.text = longLine;
    // The height of one line at scale 1.5, used below to count lines.
    const int lineHeight = factsOf(text).metrics.tmHeight;
    // The unlimited line must be wider than the 150-pixel limit set next, or the ellipsis and wrap
    // checks would prove nothing.
    ASSERT_GT(text.pixelWidth(), 150);

    // Cut with an ellipsis to floor(1.5 * 100 + 0.7) = 150 pixels.
    text.maxWidth = 100.0f;
    text.lineStyle = gui::Text::EllipsisLine;
    EXPECT_EQ(text.formatFlags(), static_cast<UINT>(DT_END_ELLIPSIS | DT_NOPREFIX));
    // GDI answers the width of the cut text (up to an ellipsis's width less than the limit).
    EXPECT_LE(text.pixelWidth(), 150);
    // The lower bound allows a slack of two "..." widths below the limit, so the cut text must
    // still nearly fill it.
    EXPECT_GT(text.pixelWidth(), 150 - 2 * gdiExtent(text, L"...").cx);
    EXPECT_LE(text.width(), 100.0f);
    EXPECT_EQ(text.pixelHeight(), lineHeight);

    // Wrapped at word breaks within the limit.
    text.lineStyle = gui::Text::WordWrap;
    EXPECT_LE(text.pixelWidth(), 150);
    // The long line needs at least three lines at 150 px, and the height is a whole number of
    // lines.
    EXPECT_GE(text.pixelHeight(), 3 * lineHeight);
    EXPECT_EQ(text.pixelHeight() % lineHeight, 0);

    // Without a limit the style does not apply: one line, whatever its length ...
    text.maxWidth = 0.0f;
    EXPECT_EQ(text.formatFlags(), static_cast<UINT>(DT_NOPREFIX));
    EXPECT_EQ(text.pixelHeight(), lineHeight);
    // ... but line breaks of the string still start new lines.
    text.text = "first\nsecond";
    EXPECT_EQ(text.pixelHeight(), 2 * lineHeight);
}

// An empty text still hands out a bitmap object, with zero pixels, and measures 0 by 0 units.
TEST_F(TextFixture, EmptyTextHasNoSize) {
    gui::WindowsText text(&backing);
    EXPECT_EQ(text.width(), 0.0f);
    EXPECT_EQ(text.height(), 0.0f);
    gui::Bitmap* b = text.bitmap();
    EXPECT_EQ(b->pixelWidth(), 0);
    EXPECT_EQ(b->pixelHeight(), 0);
}

// The string drawn by GDI itself, black on white at the origin: 255 - blue per pixel.
std::vector<int> gdiCoverage(const gui::WindowsText& text, const std::wstring& s, int w, int h) {
    HFONT font = text.createFont();
    const wintest::Frame frame = wintest::drawnFrame(w, h, [&](HDC dc) {
        HGDIOBJ oldFont = SelectObject(dc, font);
        RECT r{0, 0, w, h};
        FillRect(dc, &r, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
        // A transparent background leaves the white fill wherever no glyph is drawn, so coverage
        // is 0 exactly on the paper.
        SetBkMode(dc, TRANSPARENT);
        SetTextColor(dc, RGB(0, 0, 0));
        TextOutW(dc, 0, 0, s.c_str(), static_cast<int>(s.size()));
        SelectObject(dc, oldFont);
    });
    DeleteObject(font);
    std::vector<int> coverage(static_cast<std::size_t>(w) * h);
    // If the frame is not w × h, every coverage value stays 0, and the caller then counts each
    // inked pixel as misplaced.
    if (frame.pixels.size() != coverage.size()) return coverage;
    // The low byte is blue. Black ink on white gives 255 - blue, which is 0 on paper and 255 under
    // full ink.
    for (std::size_t i = 0; i < coverage.size(); ++i) coverage[i] = 255 - static_cast<int>(frame.pixels[i] & 0xFF);
    return coverage;
}

// Colour (200, 30, 30) packs to 0xC81E1E, so at full alpha the premultiplied pixel must equal that
// colour exactly. At scales 1 and 2 the bitmap must match the text's own pixel size and be current
// after rendering.
TEST_F(TextFixture, RenderingIsGdiInkInTheTextColour) {
    for (float s : {1.0f, 2.0f}) {
        SCOPED_TRACE(s);
        atScale(s);
        gui::WindowsText text(&backing);
        text.text = "Hxg 42%";
        text.color = gui::Color(200, 30, 30);
        gui::Bitmap* b = text.bitmap();
        ASSERT_EQ(b->pixelWidth(), text.pixelWidth());
        ASSERT_EQ(b->pixelHeight(), text.pixelHeight());
        ASSERT_GT(b->pixelWidth(), 0);
        EXPECT_EQ(text.renderState(), gui::WindowsText::Current);
        EXPECT_TRUE(b->hasTransparency.get());

        // The reference is drawn at the bitmap's own size, so both use the same index y * width +
        // x.
        const std::vector<int> gdi = gdiCoverage(text, L"Hxg 42%", b->pixelWidth(), b->pixelHeight());
        int ink = 0;
        int misplaced = 0;
        int full = 0;
        for (int y = 0; y < b->pixelHeight(); ++y) {
            for (int x = 0; x < b->pixelWidth(); ++x) {
                const std::uint32_t p = b->pixelAt(x, y);
                // The top byte holds 255 - alpha.
                const int alpha = 255 - static_cast<int>(p >> 24);
                const int expected = gdi[static_cast<std::size_t>(y) * b->pixelWidth() + x];
                // Ink exactly where GDI draws the string at the origin, paper transparent.
                if ((alpha > 0) != (expected > 0)) ++misplaced;
                if (alpha > 0) ++ink;
                if (alpha == 255) {
                    ++full;
                    EXPECT_EQ(p & 0xFFFFFF, 0xC81E1Eu) << x << "," << y;
                }
                // Premultiplied: no channel above the alpha.
                EXPECT_LE(static_cast<int>((p >> 16) & 0xFF), alpha);
            }
        }
        // Without these minimums, an empty or fully transparent bitmap would pass with misplaced
        // at 0.
        EXPECT_GT(ink, 20);
        EXPECT_GT(full, 5);
        EXPECT_EQ(misplaced, 0);
    }
}

TEST_F(TextFixture, CachedUntilSomethingChanges) {
    atScale(1.0f);
    gui::WindowsText text(&backing);
    int updates = 0;
    // Counts each changedEvent, so the test can tell which assignments count as changes.
    text.changedEvent.addHandlerFunc([&](void*) { ++updates; });
    text.text = "Cached";
    EXPECT_EQ(updates, 1);
    gui::Bitmap* b = text.bitmap();
    // The buffer address is kept to show that an unchanged text reuses its rendering and does not
    // draw again.
    const std::uint32_t* pixels = b->pixels();
    const int w = b->pixelWidth();

    // The same value again: no update, the rendering stays.
    text.text = "Cached";
    EXPECT_EQ(updates, 1);
    EXPECT_EQ(text.renderState(), gui::WindowsText::Current);
    EXPECT_EQ(text.bitmap()->pixels(), pixels);

    // A scale change empties the bitmap and measures anew.
    atScale(2.0f);
    EXPECT_EQ(text.renderState(), gui::WindowsText::NeedsMeasuring);
    // b is the same bitmap object, which is emptied in place by the scale change.
    EXPECT_EQ(b->pixelWidth(), 0);
    // At scale 2 the same text renders wider in pixels than at scale 1.
    EXPECT_GT(text.bitmap()->pixelWidth(), w);

    // Any property change measures anew.
    text.bold = true;
    // A real change fires exactly one more event and drops the text back to NeedsMeasuring.
    EXPECT_EQ(updates, 2);
    EXPECT_EQ(text.renderState(), gui::WindowsText::NeedsMeasuring);
}

} // namespace
