/*
 * Holds bitmaps on one device backing, creating them on request and deleting them, and itself,
 * when the shared reference count drops to zero.
 */
#include "gui/BitmapResourceList.h"

#include "gui/draw/Bitmap.h"
#include "gui/draw/DeviceBacking.h"

namespace gui {

BitmapResourceList::BitmapResourceList(DeviceBacking* backing) : BitmapResourceList(backing, false) {}

BitmapResourceList::BitmapResourceList(DeviceBacking* backing, bool owned) : backing_(backing), ownsBacking_(owned) {}

BitmapResourceList* BitmapResourceList::withOwnBacking() {
    return new BitmapResourceList(new DeviceBacking, true);
}

BitmapResourceList::~BitmapResourceList() {
    // The bitmaps listen to the backing, so they go first.
    for (Bitmap* bitmap : bitmaps_) delete bitmap;
    bitmaps_.clear();
    // Only a backing created by withOwnBacking is deleted.
    if (ownsBacking_) delete backing_;
}

void BitmapResourceList::release() {
    // fetch_sub returns the count from before the decrement, so 1 means this was the last
    // reference.
    if (references_.fetch_sub(1) == 1) delete this;
}

Bitmap* BitmapResourceList::addBitmap() {
    auto* bitmap = new Bitmap(backing_);
    bitmaps_.push_back(bitmap);
    return bitmap;
}

Bitmap* BitmapResourceList::at(int index) const {
    if (index < 0 || index >= count()) return nullptr;
    return bitmaps_[static_cast<std::size_t>(index)];
}

} // namespace gui
