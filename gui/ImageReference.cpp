/*
 * Keeps an image slot that borrows the interface's default bitmap until it owns one. owned_ tells
 * the destructor and clear whether bitmap_ may be deleted.
 */
#include "gui/ImageReference.h"

#include "gui/UserInterface.h"
#include "gui/draw/Bitmap.h"
#include "gui/draw/ImageResources.h"

namespace gui {

ImageReference::ImageReference(UserInterface* ui) : bitmap_(ui->defaultBitmap()), ui_(ui) {}

ImageReference::~ImageReference() {
    if (owned_) delete bitmap_;
}

void ImageReference::clear() {
    if (owned_) delete bitmap_;
    owned_ = false;
    bitmap_ = ui_->defaultBitmap();
}

Bitmap* ImageReference::ownBitmap() {
    if (!owned_) {
        // Created only once; later loads reuse the same bitmap.
        bitmap_ = new Bitmap(&ui_->deviceBacking());
        owned_ = true;
    }
    return bitmap_;
}

void ImageReference::load(const std::string& name) {
    load(name, ImageResources::library());
}

void ImageReference::load(const std::string& name, const ImageResources& resources) {
    if (name.empty()) {
        clear();
        return;
    }
    // A first load that fails must not leave an empty owned bitmap behind.
    const bool fresh = !owned_;
    Bitmap* bitmap = ownBitmap();
    try {
        bitmap->loadResource(name, resources);
    } catch (...) {
        // Only a bitmap created by this call is dropped. An owned bitmap that existed before
        // stays, with whatever loadResource left in it.
        if (fresh) clear();
        throw;
    }
}

bool ImageReference::empty() const {
    return bitmap_ == nullptr || bitmap_->pixelBounds().isEmpty();
}

} // namespace gui
