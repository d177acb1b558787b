#include "gui/draw/Bitmap.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "gui/draw/PixelSpans.h"

namespace gui {

Bitmap::Bitmap(DeviceBacking* backing)
    : height([this] { return bounds_.height(); }, [this](float h) { setSize(bounds_.width(), h); }),
      size([this] { return BasicPoint<float>(bounds_.width(), bounds_.height()); },
           [this](BasicPoint<float> s) { setSize(s.x, s.y); }),
      hasTransparency(this, false),
      width([this] { return bounds_.width(); }, [this](float w) { setSize(w, bounds_.height()); }),
      canvas_(std::make_unique<Canvas>(static_cast<ICanvas*>(this))),
      backing_(backing) {
    if (backing_ != nullptr) backing_->addListener(this);
}

Bitmap::~Bitmap() {
    texture_.reset();
    if (sourcePixels_ != pixels_) delete[] sourcePixels_;
    sourcePixels_ = nullptr;
    // The virtual release of a derived class is gone by now; a derived class that allocates
    // its own way has already released its array and cleared it through freePixels.
    if (pixels_ != nullptr) Bitmap::freePixels(pixels_);
    pixels_ = nullptr;
    canvas_.reset();
    if (backing_ != nullptr) backing_->removeListener(this);
}

float Bitmap::scale() const { return backing_ != nullptr ? backing_->scale() : 1.0f; }

void Bitmap::setSize(float w, float h) { setPixelSize(toDevice(w), toDevice(h)); }

void Bitmap::setPixelSize(int w, int h) {
    w = std::max(w, 0);
    h = std::max(h, 0);
    if (w == pixelWidth_ && h == pixelHeight_) return;
    // Refused before anything changes, so a caller that catches the failure keeps a
    // consistent bitmap.
    if (w > kMaxPixelSide || h > kMaxPixelSide || static_cast<std::int64_t>(w) * h > kMaxPixelCount) {
        throw std::bad_alloc();
    }
    releasePixels();
    const float s = scale();
    if (w != toDevice(bounds_.width())) bounds_.right = bounds_.left + static_cast<float>(w) / s;
    if (h != toDevice(bounds_.height())) bounds_.bottom = bounds_.top + static_cast<float>(h) / s;
    pixelWidth_ = w;
    pixelHeight_ = h;
    if (w > 0 && h > 0) {
        try {
            pixels_ = allocatePixels();
        } catch (...) {
            // No pixels, no pixel size: drawing into a bitmap whose array is missing must
            // find nothing to draw on.
            pixelWidth_ = 0;
            pixelHeight_ = 0;
            UpdatedObject::changed();
            dropSource();
            throw;
        }
    }
    UpdatedObject::changed();
    dropSource();
}

void Bitmap::copySizeFrom(const Bitmap& other) {
    UpdateGuard guard(this);
    setPixelSize(other.pixelWidth_, other.pixelHeight_);
    bounds_ = other.bounds_;
}

void Bitmap::copyFrom(const Bitmap& other) {
    if (&other == this) return;
    UpdateGuard guard(this);
    copySizeFrom(other);
    if (pixels_ != nullptr && other.pixels_ != nullptr) {
        std::memcpy(pixels_, other.pixels_,
                    static_cast<std::size_t>(pixelWidth_) * static_cast<std::size_t>(pixelHeight_) * 4);
    }
    hasTransparency = other.hasTransparency.get();
    UpdatedObject::changed();
}

void Bitmap::clear() {
    if (pixels_ != nullptr) {
        std::fill_n(pixels_, static_cast<std::size_t>(pixelWidth_) * static_cast<std::size_t>(pixelHeight_),
                    kTransparentPixel);
    }
    hasTransparency = true;
    pixelsChanged(pixelBounds());
    dropSource();
}

void Bitmap::dropSource() {
    if (sourcePixels_ != nullptr && sourcePixels_ != pixels_) delete[] sourcePixels_;
    sourcePixels_ = nullptr;
    sourceScale_ = 0.0f;
    sourceWidth_ = 0;
    sourceHeight_ = 0;
}

void Bitmap::freePixels(std::uint32_t* pixels) { delete[] pixels; }

void Bitmap::releasePixels() {
    if (sourcePixels_ == pixels_) sourcePixels_ = nullptr;
    std::uint32_t* old = pixels_;
    pixels_ = nullptr;
    if (old != nullptr) freePixels(old);
}

std::uint32_t* Bitmap::allocatePixels() {
    // setPixelSize has bounded the count, so this product cannot overflow. Cleared in one call
    // rather than pixel by pixel: the ThreadSanitizer build checks the range at once.
    const std::size_t count = static_cast<std::size_t>(pixelWidth_) * static_cast<std::size_t>(pixelHeight_);
    std::uint32_t* pixels = new std::uint32_t[count];
    std::memset(pixels, 0, count * sizeof *pixels);
    return pixels;
}

void Bitmap::update() {
    dirtyState_ = 0;
    UpdatedObject::update();
    changed.notify(this);
}

void Bitmap::propertyChanged(AbstractProperty* property) {
    if (property == &hasTransparency) UpdatedObject::changed();
}

void Bitmap::backingScaleChanged() {
    // A loaded image is derived again from its source; anything else is only resized. An
    // image drawn both plain and at double size is loaded again in the variant the new scale
    // calls for: enlarging the plain one would leave it soft (text in particular) after the
    // window moved from a scale-1 screen to a finer one, and the window would no longer look
    // as it does when opened there.
    if (sourcePixels_ != nullptr) {
        if (loadBetterVariant()) return;
        rescaleToBacking();
        return;
    }
    setPixelSize(toDevice(bounds_.width()), toDevice(bounds_.height()));
}

namespace {

int area(const IntRect& r) {
    const std::int64_t w = static_cast<std::int64_t>(r.right) - r.left;
    const std::int64_t h = static_cast<std::int64_t>(r.bottom) - r.top;
    if (w <= 0 || h <= 0) return 0;
    return static_cast<int>(std::min<std::int64_t>(w * h, 0x7FFFFFFF));
}

IntRect united(IntRect a, const IntRect& b) { return a.unite(b); }

} // namespace

void Bitmap::pixelsChanged(const IntRect& r) {
    if (dirtyState_ == 0) return;
    if (dirty_.empty()) {
        dirty_.push_back(r);
        dirtyState_ = 1;
        return;
    }
    std::size_t winner = 0;
    int winnerArea = 0;
    for (std::size_t k = 0; k < dirty_.size(); ++k) {
        const int a = area(united(dirty_[k], r));
        if (k == 0 || a < winnerArea) {
            winner = k;
            winnerArea = a;
        }
    }
    IntRect& w = dirty_[winner];
    const bool merge = dirty_.size() >= 3 ||
                       static_cast<std::int64_t>(winnerArea) <= static_cast<std::int64_t>(area(w)) + area(r);
    if (merge) {
        w.unite(r);
    } else {
        dirty_.push_back(r);
    }
    dirtyState_ = 1;
}

void Bitmap::dirtyRects(const IntRect*& start, int& count) const {
    start = dirty_.data();
    count = static_cast<int>(dirty_.size());
}

const IntRect* Bitmap::clearDirty() {
    dirty_.clear();
    dirtyState_ = 2;
    return dirty_.data();
}

void Bitmap::setTexture(ITexture* texture) {
    if (texture_.get() != texture) texture_.reset(texture);
}

} // namespace gui
