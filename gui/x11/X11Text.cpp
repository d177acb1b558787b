/*
 * Measures and renders a text at the backing's scale and caches both. update() and scale changes
 * set the state back to NeedsMeasuring, and measure() then lays the text out once through the
 * shared font engine. bitmap() renders into the owned bitmap only when the state is not Current.
 * width() and height() divide the cached device-pixel size by the scale to give logical units.
 */
#include "gui/x11/X11Text.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "gui/draw/Bitmap.h"

namespace gui {

namespace {

// a * b / c rounded half away from zero, as the desktop's font sizing rounds.
int mulDiv(int a, int b, int c) {
    // The product is taken in 64 bits so that points times dpi cannot overflow; e.g. 10 pt at 96
    // dpi gives (960 + 36) / 72 = 13, and -960 gives (-960 - 36) / 72 = -13.
    const std::int64_t p = static_cast<std::int64_t>(a) * b;
    const std::int64_t q = p >= 0 ? (p + c / 2) / c : (p - c / 2) / c;
    return static_cast<int>(q);
}

} // namespace

X11Text::X11Text(DeviceBacking* backing) : backing_(backing), bitmap_(std::make_unique<Bitmap>(backing)) {
    if (backing_ != nullptr) backing_->addListener(this);
}

X11Text::~X11Text() {
    if (backing_ != nullptr) backing_->removeListener(this);
}

void X11Text::update() {
    renderState_ = NeedsMeasuring;
    Text::update();
}

void X11Text::backingScaleChanged() {
    bitmap_->setPixelSize(0, 0);
    renderState_ = NeedsMeasuring;
}

FontRequest X11Text::font() const {
    const float s = scale();
    FontRequest request;
    // At scale 1.25 this is floor(120.7) = 120 dpi, so a 10 pt size becomes mulDiv(10, 120, 72) =
    // 17 pixels.
    const int dpi = static_cast<int>(std::floor(s * 96.0f + 0.7f));
    // Points are truncated to whole points first (7.9 pt sizes as 7 pt). Sizes outside the
    // int range are clamped before the conversion; the engine clamps the pixel height.
    const float points = std::isfinite(size.get()) ? std::clamp(size.get(), -10000.0f, 10000.0f) : 0.0f;
    request.pixelHeight = mulDiv(static_cast<int>(points), dpi, 72);
    request.family = !fontFace.get().empty() ? fontFace.get() : (s > 1.2f ? "Segoe UI" : "Tahoma");
    request.bold = bold.get();
    request.italic = italic.get();
    request.underline = underline.get();
    return request;
}

void X11Text::measure() {
    if (renderState_ != NeedsMeasuring) return;
    const float s = scale();
    // The wrap limit is in device pixels, e.g. maxWidth 100 at scale 1.5 gives 150; a limit of 0
    // means no wrapping, and then line style 0 is passed in place of the property.
    const int limit = maxWidth.get() > 0.0f ? static_cast<int>(std::floor(s * maxWidth.get() + 0.7f)) : 0;
    layout_ = FontEngine::shared().layout(font(), text.get(), limit, limit > 0 ? static_cast<int>(lineStyle.get()) : 0);
    // A bitmap holds at most the bitmap's pixel limits; longer texts are cut there.
    layout_.width = std::min(layout_.width, Bitmap::kMaxPixelSide);
    layout_.height = std::min(layout_.height, Bitmap::kMaxPixelSide);
    if (static_cast<std::int64_t>(layout_.width) * layout_.height > Bitmap::kMaxPixelCount) {
        layout_.height = static_cast<int>(Bitmap::kMaxPixelCount / std::max(layout_.width, 1));
    }
    renderState_ = Measured;
}

const TextLayout& X11Text::layout() {
    measure();
    return layout_;
}

int X11Text::pixelWidth() {
    measure();
    return layout_.width;
}

int X11Text::pixelHeight() {
    measure();
    return layout_.height;
}

Bitmap* X11Text::bitmap() {
    // A Current render returns the cached bitmap as it is; otherwise the bitmap is resized,
    // painted, drawn by the engine and coloured under one update guard.
    if (renderState_ == Current) return bitmap_.get();
    measure();
    UpdatedObject::UpdateGuard guard(bitmap_.get());
    bitmap_->setPixelSize(layout_.width, layout_.height);
    if (bitmap_->pixels() != nullptr) {
        const std::size_t count = static_cast<std::size_t>(bitmap_->pixelWidth()) * bitmap_->pixelHeight();
        std::fill_n(bitmap_->pixels(), count, 0x00FFFFFFu); // opaque white paper
        FontEngine::shared().render(font(), layout_, bitmap_->pixels(), bitmap_->pixelWidth(),
                                    bitmap_->pixelHeight(), bitmap_->pixelWidth());
    }
    bitmap_->colorizeGlyphs(color.get());
    renderState_ = Current;
    return bitmap_.get();
}

float X11Text::width() { return static_cast<float>(pixelWidth()) / scale(); }

float X11Text::height() { return static_cast<float>(pixelHeight()) / scale(); }

float X11Text::verticalOffset() {
    const float s = scale();
    // The text is lifted by whole device pixels: 2 above scale 1.2, none below 8 points, otherwise
    // 1; at scale 2 the first case is -1 logical unit.
    if (s > 1.2f) return -2.0f / s;
    if (size.get() < 8.0f) return 0.0f;
    return -1.0f / s;
}

} // namespace gui
