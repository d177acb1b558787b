#pragma once

#include <atomic>
#include <cstddef>
#include <vector>

namespace gui {

class Bitmap;
class DeviceBacking;

// The shared bitmaps of one or more user interfaces (the product's style images, loaded once
// per interface and taken by position). The list owns its bitmaps; it is counted by its users
// (the count starts at 1 for its creator) and deleted at 0, deleting the bitmaps and, when it
// owns it, its backing. UI thread only, apart from the count.
class BitmapResourceList {
public:
    // Over a backing it does not own (the interface's own).
    explicit BitmapResourceList(DeviceBacking* backing);
    // Over a backing of its own, which it deletes with itself; used when the list outlives
    // or is shared between interfaces, which then pass their scale on to it.
    static BitmapResourceList* withOwnBacking();
    BitmapResourceList(const BitmapResourceList&) = delete;
    BitmapResourceList& operator=(const BitmapResourceList&) = delete;

    void retain() { references_.fetch_add(1); }
    // Deletes the list when the last user lets go.
    void release();

    DeviceBacking* backing() const { return backing_; }
    bool ownsBacking() const { return ownsBacking_; }

    // A new empty bitmap on the list's backing, appended to the list and owned by it.
    Bitmap* addBitmap();
    // Null for an index outside the list.
    Bitmap* at(int index) const;
    int count() const { return static_cast<int>(bitmaps_.size()); }

    // Set when an editor finished opening with the list filled, so that later editors of the
    // same list skip loading the images again.
    bool setUp = false;

private:
    BitmapResourceList(DeviceBacking* backing, bool owned);
    ~BitmapResourceList();

    DeviceBacking* backing_;
    bool ownsBacking_;
    std::vector<Bitmap*> bitmaps_;
    std::atomic<int> references_{1};
};

} // namespace gui
