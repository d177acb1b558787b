/*
 * Renders a Text through GDI. createFont builds an HFONT from the text's properties and the
 * backing's scale. measure runs DrawTextW with DT_CALCRECT in a scratch memory DC to get the pixel
 * sizes, and bitmap draws into the WindowsBitmap's DIB section, then colours the glyphs.
 * renderState_ goes from NeedsMeasuring (set by update and by scale changes) to Measured after
 * measure, and to Current after bitmap, so each step is redone only after a change. FontContext
 * ties a DC and a font together so that every exit path releases both.
 */
#include "gui/windows/WindowsText.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "foundation/Files.h"
#include "gui/windows/WindowsControl.h"

namespace gui {

namespace {

// A memory device context with one font selected; both are released on destruction.
class FontContext {
public:
    // The context takes ownership of the font even when the DC cannot be made, so the destructor
    // deletes the font either way.
    explicit FontContext(HFONT font) : dc_(CreateCompatibleDC(nullptr)), font_(font) {
        if (dc_ != nullptr && font_ != nullptr) oldFont_ = SelectObject(dc_, font_);
    }
    ~FontContext() {
        if (dc_ != nullptr) {
            // The original font is selected back before the DC is deleted; the font itself is
            // deleted only afterwards, once no DC has it selected.
            if (oldFont_ != nullptr) SelectObject(dc_, oldFont_);
            DeleteDC(dc_);
        }
        if (font_ != nullptr) DeleteObject(font_);
    }
    FontContext(const FontContext&) = delete;
    FontContext& operator=(const FontContext&) = delete;

    HDC dc() const { return dc_; }

private:
    HDC dc_;
    HFONT font_;
    HGDIOBJ oldFont_ = nullptr;
};

} // namespace

// The bitmap shares the backing; registering as a listener brings backingScaleChanged calls until
// the destructor removes the text.
WindowsText::WindowsText(DeviceBacking* backing) : backing_(backing), bitmap_(std::make_unique<WindowsBitmap>(backing)) {
    if (backing_ != nullptr) backing_->addListener(this);
}

WindowsText::~WindowsText() {
    if (backing_ != nullptr) backing_->removeListener(this);
}

void WindowsText::update() {
    // Any property change invalidates both the sizes and the pixels.
    renderState_ = NeedsMeasuring;
    Text::update();
}

void WindowsText::backingScaleChanged() {
    bitmap_->setPixelSize(0, 0);
    // Scale changes the font's dpi, so the sizes are measured again on next use.
    renderState_ = NeedsMeasuring;
}

HFONT WindowsText::createFont() const {
    const float s = scale();
    // Example: scale 1.25 gives floor(120.7) = 120 dpi; scale 1 gives 96.
    const int dpi = static_cast<int>(std::floor(s * 96.0f + 0.7f));
    // Points are truncated to whole points (7.9 pt sizes as 7 pt); sizes outside any font's
    // range are clamped before the conversion.
    const float points = std::isfinite(size.get()) ? std::clamp(size.get(), -10000.0f, 10000.0f) : 0.0f;
    LOGFONTW font{};
    // Negative: a character height, not a cell height.
    font.lfHeight = -MulDiv(static_cast<int>(points), dpi, 72);
    font.lfWeight = bold.get() ? FW_BOLD : FW_NORMAL;
    font.lfItalic = italic.get() ? TRUE : FALSE;
    font.lfUnderline = underline.get() ? TRUE : FALSE;
    font.lfCharSet = DEFAULT_CHARSET;
    font.lfOutPrecision = OUT_DEFAULT_PRECIS;
    font.lfClipPrecision = CLIP_DEFAULT_PRECIS;
    // Above scale 1.2 ClearType quality is requested; at lower scales, standard antialiasing.
    font.lfQuality = s > 1.2f ? CLEARTYPE_QUALITY : ANTIALIASED_QUALITY;
    font.lfPitchAndFamily = DEFAULT_PITCH | FF_DONTCARE;
    const std::u16string face = !fontFace.get().empty() ? utf8ToWide(fontFace.get())
                                                        : (s > 1.2f ? std::u16string(u"Segoe UI") : std::u16string(u"Tahoma"));
    // The face name is cut to LF_FACESIZE - 1 characters, leaving room for the terminating zero.
    const std::size_t n = std::min<std::size_t>(face.size(), LF_FACESIZE - 1);
    std::copy_n(face.begin(), n, font.lfFaceName);
    font.lfFaceName[n] = 0;
    return CreateFontIndirectW(&font);
}

UINT WindowsText::formatFlags() const {
    // Without a positive maxWidth, neither wrapping nor the ellipsis applies; DT_NOPREFIX in every
    // case makes "&" print as itself.
    if (maxWidth.get() <= 0.0f) return DT_NOPREFIX;
    switch (lineStyle.get()) {
    case EllipsisLine:
        return DT_END_ELLIPSIS | DT_NOPREFIX;
    case WordWrap:
        return DT_WORDBREAK | DT_NOPREFIX;
    default:
        return DT_NOPREFIX;
    }
}

void WindowsText::measure() {
    if (renderState_ != NeedsMeasuring) return;
    pixelWidth_ = 0;
    pixelHeight_ = 0;
    const std::u16string wide = utf8ToWide(text.get());
    if (!wide.empty()) {
        const float s = scale();
        // The limit becomes the rectangle's right edge; with 0, DT_CALCRECT widens the rectangle
        // to fit the single unwrapped line.
        const int limit = maxWidth.get() > 0.0f ? static_cast<int>(std::floor(s * maxWidth.get() + 0.7f)) : 0;
        FontContext context(createFont());
        RECT r{0, 0, limit, 0};
        if (context.dc() != nullptr &&
            DrawTextW(context.dc(), reinterpret_cast<LPCWSTR>(wide.c_str()), static_cast<int>(wide.size()), &r,
                      formatFlags() | DT_CALCRECT) != 0) {
            pixelWidth_ = std::max(0, static_cast<int>(r.right - r.left));
            // Clamped in case DrawTextW reports a rectangle wider than the limit, as it can for a
            // word too long to break.
            if (limit > 0) pixelWidth_ = std::min(pixelWidth_, limit);
            pixelHeight_ = std::max(0, static_cast<int>(r.bottom - r.top));
        }
        // A bitmap holds at most the bitmap's pixel limits; longer texts are cut there.
        pixelWidth_ = std::min(pixelWidth_, Bitmap::kMaxPixelSide);
        pixelHeight_ = std::min(pixelHeight_, Bitmap::kMaxPixelSide);
        if (static_cast<std::int64_t>(pixelWidth_) * pixelHeight_ > Bitmap::kMaxPixelCount) {
            // The height is cut so that width times height fits the pixel count: for a width W,
            // the height becomes kMaxPixelCount / W rows.
            pixelHeight_ = static_cast<int>(Bitmap::kMaxPixelCount / std::max(pixelWidth_, 1));
        }
    }
    // Empty text also ends up Measured, at 0 x 0.
    renderState_ = Measured;
}

int WindowsText::pixelWidth() {
    measure();
    return pixelWidth_;
}

int WindowsText::pixelHeight() {
    measure();
    return pixelHeight_;
}

Bitmap* WindowsText::bitmap() {
    // A Current bitmap is returned as drawn; otherwise the sizes are brought up to date first.
    if (renderState_ == Current) return bitmap_.get();
    measure();
    UpdatedObject::UpdateGuard guard(bitmap_.get());
    bitmap_->setPixelSize(pixelWidth_, pixelHeight_);
    // Without pixels and a DIB section nothing is drawn, yet colorizeGlyphs still runs and the
    // state still becomes Current.
    if (bitmap_->pixels() != nullptr && bitmap_->section() != nullptr) {
        const std::u16string wide = utf8ToWide(text.get());
        FontContext context(createFont());
        if (HDC dc = context.dc()) {
            HGDIOBJ oldBitmap = SelectObject(dc, bitmap_->section());
            RECT r{0, 0, pixelWidth_, pixelHeight_};
            // A white ground and black ink make each pixel's darkness equal to its glyph coverage.
            FillRect(dc, &r, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
            SetBkColor(dc, RGB(255, 255, 255));
            SetTextColor(dc, RGB(0, 0, 0));
            DrawTextW(dc, reinterpret_cast<LPCWSTR>(wide.c_str()), static_cast<int>(wide.size()), &r, formatFlags());
            // The pixels are read by colorizeGlyphs next, not by GDI: it must have written them.
            GdiFlush();
            SelectObject(dc, oldBitmap);
        }
    }
    bitmap_->colorizeGlyphs(color.get());
    renderState_ = Current;
    return bitmap_.get();
}

// Interface units: 150 pixels at scale 1.5 are 100 units.
float WindowsText::width() { return static_cast<float>(pixelWidth()) / scale(); }

float WindowsText::height() { return static_cast<float>(pixelHeight()) / scale(); }

float WindowsText::verticalOffset() {
    const float s = scale();
    // Above scale 1.2 the text moves up 2 pixels; below 8 pt it does not move; otherwise it moves
    // up 1 pixel. At scale 1.5 the 2-pixel shift is -1.33 units.
    if (s > 1.2f) return -2.0f / s;
    if (size.get() < 8.0f) return 0.0f;
    return -1.0f / s;
}

} // namespace gui
