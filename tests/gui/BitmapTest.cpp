/*
 * Exercises a pixel bitmap whose logical size maps to device pixels through its DeviceBacking's
 * system scale; with a null backing, logical and pixel sizes match in every case here. Tests cover
 * resizing either way, refused and failed allocations, the starting content of new pixels, clear
 * and copy, the changed event, following later scale changes, the dirty rectangles kept between
 * uploads, and ownership of the attached texture. Each test builds its bitmaps on the stack with
 * its own backing, so no state carries over between tests.
 */
#include "gui/draw/Bitmap.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <new>
#include <vector>

#include "gui/draw/PixelSpans.h"

namespace bitmap_test {

using gui::Bitmap;
using gui::DeviceBacking;
using gui::IntRect;

// The scale is set before any bitmap is built on the backing, so the bitmap's first setSize
// already uses it.
struct ScaledBacking {
    DeviceBacking backing;
    explicit ScaledBacking(float scale) { backing.setSystemScale(scale); }
};

// Counts each changed event into *counter; the returned 0 is not used.
int countChanges(Bitmap& bitmap, int* counter) {
    bitmap.changed.addHandlerFunc([counter](void*) { ++*counter; });
    return 0;
}

TEST(BitmapSize, LogicalSizeMapsToDevicePixels) {
    ScaledBacking s(1.25f);
    Bitmap bitmap(&s.backing);
    int changes = 0;
    countChanges(bitmap, &changes);
    // At scale 1.25, 100 × 20 logical becomes 125 × 25 pixels.
    bitmap.setSize(100, 20);
    EXPECT_EQ(bitmap.pixelWidth(), 125);
    EXPECT_EQ(bitmap.pixelHeight(), 25);
    EXPECT_EQ(bitmap.pixelBounds(), IntRect(0, 0, 125, 25));
    EXPECT_EQ(bitmap.bounds(), gui::Rect(0, 0, 100, 20));
    EXPECT_EQ(changes, 1);
    bitmap.setPixelSize(125, 25);
    EXPECT_EQ(changes, 1) << "same pixel size: nothing happens";
    EXPECT_NE(bitmap.pixels(), nullptr);

    // The delegating properties read and resize through setSize.
    EXPECT_FLOAT_EQ(bitmap.width.get(), 100.0f);
    // Assigning through the property resizes via setSize: 40 × 1.25 = 50 pixels; the size below
    // gives 8 × 1.25 = 10.
    bitmap.height = 40.0f;
    EXPECT_EQ(bitmap.pixelHeight(), 50);
    bitmap.size = gui::BasicPoint<float>(8, 8);
    EXPECT_EQ(bitmap.pixelWidth(), 10);
    EXPECT_FLOAT_EQ(bitmap.size.get().y, 8.0f);
}

// A pixel size changes a logical side only where it no longer maps: at scale 2, pixels 50 × 10
// give 25 × 5; at 1.25 the width 125 still maps to 100 while the height 30 becomes 30 / 1.25 = 24;
// zero leaves no pixel buffer.
TEST(BitmapSize, PixelSizeChangesTheLogicalSizeOnlyWhenItNoLongerMaps) {
    struct Case {
        float scale;
        float logicalW, logicalH;
        int pixelW, pixelH;
        float expectW, expectH;
    };
    const Case cases[] = {
        {2.0f, 100, 20, 50, 10, 25, 5},
        {1.25f, 100, 20, 125, 30, 100, 24}, // the width still maps, the height follows
        {1.0f, 10, 10, 10, 7, 10, 7},
        {1.0f, 10, 10, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        ScaledBacking s(c.scale);
        Bitmap bitmap(&s.backing);
        bitmap.setSize(c.logicalW, c.logicalH);
        bitmap.setPixelSize(1, 1); // via a third size, so that the call below is a real change
        bitmap.setSize(c.logicalW, c.logicalH);
        bitmap.setPixelSize(c.pixelW, c.pixelH);
        EXPECT_EQ(bitmap.pixelWidth(), c.pixelW);
        EXPECT_FLOAT_EQ(bitmap.bounds().width(), c.expectW) << c.scale;
        EXPECT_FLOAT_EQ(bitmap.bounds().height(), c.expectH) << c.scale;
        EXPECT_EQ(bitmap.pixels() == nullptr, c.pixelW == 0 || c.pixelH == 0);
    }
    // 10.1 × 1.5 = 15.15 and 9.8 × 1.5 = 14.7 both become 15, so a logical size is rounded to the
    // nearest pixel.
    ScaledBacking s(1.5f);
    Bitmap bitmap(&s.backing);
    bitmap.setSize(10.1f, 9.8f);
    EXPECT_EQ(bitmap.pixelWidth(), 15);
    EXPECT_EQ(bitmap.pixelHeight(), 15);
}

TEST(BitmapSize, OversizedRequestsAreRefusedAndChangeNothing) {
    Bitmap bitmap(nullptr);
    bitmap.setPixelSize(4, 3);
    bitmap.clear();
    const std::uint32_t* before = bitmap.pixels();
    struct Case {
        int w, h;
    };
    // Each pair is refused with bad_alloc before the buffer is touched, so the size and the buffer
    // pointer stay as they were; the last pair's product would not fit in a 32-bit int.
    for (const Case& c : {Case{Bitmap::kMaxPixelSide + 1, 1}, Case{1, 1 << 30}, Case{40000, 40000},
                          Case{8193, 8193}, Case{0x7FFFFFFF, 0x7FFFFFFF}}) {
        EXPECT_THROW(bitmap.setPixelSize(c.w, c.h), std::bad_alloc) << c.w << " x " << c.h;
        EXPECT_EQ(bitmap.pixelWidth(), 4);
        EXPECT_EQ(bitmap.pixelHeight(), 3);
        EXPECT_EQ(bitmap.pixels(), before);
    }
    // The logical path is refused the same way, and the cleared pixels survive it.
    EXPECT_THROW(bitmap.setSize(1e9f, 1e9f), std::bad_alloc);
    EXPECT_EQ(bitmap.pixelAt(3, 2), gui::kTransparentPixel);

    // Negative sizes count as empty.
    bitmap.setPixelSize(-5, 10);
    EXPECT_EQ(bitmap.pixelWidth(), 0);
    EXPECT_EQ(bitmap.pixels(), nullptr);
    // The largest side on its own is fine.
    bitmap.setPixelSize(Bitmap::kMaxPixelSide, 1);
    EXPECT_NE(bitmap.pixels(), nullptr);
}

// Throws from the allocation hook on demand, to reach the failure path of a resize that passed the
// size checks.
class FailingBitmap : public Bitmap {
public:
    using Bitmap::Bitmap;
    bool fail = false;

protected:
    std::uint32_t* allocatePixels() override {
        if (fail) throw std::bad_alloc();
        return Bitmap::allocatePixels();
    }
};

// After a failed allocation the old buffer is gone and the bounds are empty, so fillRect and plot
// do nothing and colorAt reads zero; a later resize allocates again.
TEST(BitmapSize, FailedAllocationLeavesNothingToDrawOn) {
    FailingBitmap bitmap(nullptr);
    bitmap.setPixelSize(8, 8);
    bitmap.fail = true;
    EXPECT_THROW(bitmap.setPixelSize(16, 16), std::bad_alloc);
    EXPECT_EQ(bitmap.pixels(), nullptr);
    EXPECT_TRUE(bitmap.pixelBounds().isEmpty());
    bitmap.fillRect(gui::Rect(0, 0, 16, 16), gui::Color(1, 2, 3));
    bitmap.plot(gui::Point(1, 1), gui::Color(1, 2, 3));
    EXPECT_EQ(bitmap.colorAt(gui::Point(1, 1)), gui::Color(0, 0, 0, 0));
    bitmap.fail = false;
    bitmap.setPixelSize(16, 16);
    EXPECT_NE(bitmap.pixels(), nullptr);
}

// Pixels of a new or resized bitmap start opaque black, whatever the memory held before (here
// a released bitmap of the same size painted white), so that a part no control paints over
// comes out the same in every build and run.
TEST(BitmapContent, NewPixelsStartOpaqueBlackWhateverTheMemoryHeld) {
    // Round 0 builds the released size directly, round 1 grows an 8 × 40 bitmap to it; the word 0
    // is opaque black, while clear() writes 0xFF000000.
    DeviceBacking backing;
    for (int round = 0; round < 2; ++round) {
        {
            Bitmap used(&backing);
            used.setPixelSize(64, 40);
            std::fill_n(used.pixels(), 64 * 40, 0xFFFFFFFFu);
        }
        Bitmap fresh(&backing);
        fresh.setPixelSize(round == 0 ? 64 : 8, 40);
        if (round == 1) fresh.setPixelSize(64, 40); // resized
        int notBlack = 0;
        for (int y = 0; y < 40; ++y)
            for (int x = 0; x < 64; ++x) notBlack += fresh.pixelAt(x, y) != 0u;
        EXPECT_EQ(notBlack, 0) << (round == 0 ? "new" : "resized");
    }
}

TEST(BitmapContent, ClearCopyAndTransparencyEvents) {
    ScaledBacking s(2.0f);
    Bitmap bitmap(&s.backing);
    // At scale 2 the 3 × 2 bitmap is 6 × 4 pixels, which the loop below walks.
    bitmap.setSize(3, 2);
    int changes = 0;
    countChanges(bitmap, &changes);
    bitmap.clear();
    EXPECT_TRUE(bitmap.hasTransparency.get());
    EXPECT_TRUE(static_cast<gui::IBitmap&>(bitmap).hasTransparency());
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 6; ++x) EXPECT_EQ(bitmap.pixelAt(x, y), 0xFF000000u);
    EXPECT_EQ(changes, 1) << "transparency went from false to true";
    bitmap.hasTransparency = true;
    EXPECT_EQ(changes, 1) << "same value fires nothing";
    bitmap.hasTransparency = false;
    EXPECT_EQ(changes, 2);

    // The logical 1 × 1 square covers pixels 0–1 each way, so (1, 1) holds 10, 20, 30 as
    // 0x000A141E and (2, 1) keeps the cleared word; the copy also takes the size, bounds and
    // transparency flag.
    bitmap.fillRect(gui::Rect(0, 0, 1, 1), gui::Color(10, 20, 30));
    Bitmap copy(&s.backing);
    copy.copyFrom(bitmap);
    EXPECT_EQ(copy.pixelWidth(), 6);
    EXPECT_EQ(copy.bounds(), bitmap.bounds());
    EXPECT_FALSE(copy.hasTransparency.get());
    EXPECT_EQ(copy.pixelAt(1, 1), 0x000A141Eu);
    EXPECT_EQ(copy.pixelAt(2, 1), 0xFF000000u);
}

// When the backing's scale changes, the bitmap keeps its logical size, resizes its pixels and
// fires one changed event.
TEST(BitmapContent, FollowsTheBackingScale) {
    DeviceBacking backing;
    Bitmap bitmap(&backing);
    bitmap.setSize(100, 20);
    int changes = 0;
    countChanges(bitmap, &changes);
    backing.setSystemScale(2.0f);
    EXPECT_EQ(bitmap.pixelWidth(), 200);
    EXPECT_EQ(bitmap.pixelHeight(), 40);
    EXPECT_EQ(bitmap.bounds(), gui::Rect(0, 0, 100, 20));
    EXPECT_EQ(changes, 1);
    {
        Bitmap gone(&backing);
        gone.setSize(1, 1);
    }
    backing.setSystemScale(1.25f); // a destroyed bitmap must have left the listeners
    EXPECT_EQ(bitmap.pixelWidth(), 125);
}

// dirtyRects hands back a pointer into the bitmap's own list and its length; copying frees the
// caller from holding that pointer.
std::vector<IntRect> dirtyList(const Bitmap& bitmap) {
    const IntRect* start = nullptr;
    int count = 0;
    bitmap.dirtyRects(start, count);
    return std::vector<IntRect>(start, start + count);
}

// Two rectangles merge when the union's area is at most the sum of both: two 10 × 10 give 200
// against a 12 × 12 union of 144, but a 15 × 15 union of 225 stays split. The list holds three; a
// fourth joins the entry with the smallest union, here 1100 for both the second and third, so the
// second wins.
TEST(BitmapDirtyRects, MergeWhenTheUnionCostsNoMoreThanBoth) {
    struct Case {
        std::vector<IntRect> reports;
        std::vector<IntRect> expected;
        const char* what;
    };
    const Case cases[] = {
        {{{0, 0, 10, 10}, {100, 100, 110, 110}}, {{0, 0, 10, 10}, {100, 100, 110, 110}}, "far apart"},
        {{{0, 0, 10, 10}, {2, 2, 12, 12}}, {{0, 0, 12, 12}}, "144 is not above 200"},
        {{{0, 0, 10, 10}, {5, 5, 15, 15}}, {{0, 0, 10, 10}, {5, 5, 15, 15}}, "225 is above 200"},
        {{{0, 0, 10, 10}, {100, 0, 110, 10}, {0, 100, 10, 110}, {100, 100, 110, 110}},
         {{0, 0, 10, 10}, {100, 0, 110, 110}, {0, 100, 10, 110}},
         "a fourth is merged into the cheapest (first on ties)"},
        {{{50, 50, 60, 60}, {0, 0, 10, 10}, {50, 50, 55, 61}}, {{50, 50, 60, 61}, {0, 0, 10, 10}}, "smallest union wins"},
        {{{0, 0, 0, 0}, {5, 5, 6, 6}}, {{5, 5, 6, 6}}, "an empty winner takes the new one"},
        {{{5, 5, 6, 6}, {3, 3, 3, 3}}, {{5, 5, 6, 6}}, "an empty report changes nothing"},
    };
    for (const Case& c : cases) {
        Bitmap bitmap(nullptr);
        bitmap.setPixelSize(200, 200);
        bitmap.clearDirty();
        for (const IntRect& r : c.reports) bitmap.pixelsChanged(r);
        EXPECT_EQ(dirtyList(bitmap), c.expected) << c.what;
        EXPECT_EQ(bitmap.dirtyState(), 1) << c.what;
    }
}

// dirtyState is 0 until the first clearDirty, so the next upload is a full one and nothing is
// recorded; it is 2 right after clearDirty and 1 once a rectangle is recorded; a fill outside the
// bounds records nothing.
TEST(BitmapDirtyRects, NothingRecordedUntilTheFirstUploadAndAfterAChange) {
    Bitmap bitmap(nullptr);
    bitmap.setPixelSize(20, 20);
    EXPECT_EQ(bitmap.dirtyState(), 0);
    bitmap.fillRect(gui::Rect(0, 0, 5, 5), gui::Color(1, 1, 1));
    EXPECT_TRUE(dirtyList(bitmap).empty());
    EXPECT_EQ(bitmap.dirtyState(), 0);

    bitmap.clearDirty();
    EXPECT_EQ(bitmap.dirtyState(), 2);
    bitmap.fillRect(gui::Rect(1, 2, 3, 4), gui::Color(1, 1, 1));
    EXPECT_EQ(dirtyList(bitmap), std::vector<IntRect>{IntRect(1, 2, 3, 4)});
    bitmap.fillRect(gui::Rect(30, 30, 40, 40), gui::Color(1, 1, 1)); // outside: nothing to report
    EXPECT_EQ(dirtyList(bitmap).size(), 1u);

    bitmap.hasTransparency = true; // a change makes the next upload a full one
    EXPECT_EQ(bitmap.dirtyState(), 0);
    bitmap.clearDirty();
    EXPECT_TRUE(dirtyList(bitmap).empty());
}

// Counts its own destruction, so the test sees when the bitmap deletes a texture.
struct CountingTexture : gui::ITexture {
    int* deleted;
    explicit CountingTexture(int* d) : deleted(d) {}
    ~CountingTexture() override { ++*deleted; }
};

// setTexture deletes the texture it replaces, and the bitmap's destructor deletes the last one.
TEST(BitmapContent, OwnsItsTexture) {
    int deleted = 0;
    {
        Bitmap bitmap(nullptr);
        bitmap.setTexture(new CountingTexture(&deleted));
        bitmap.setTexture(new CountingTexture(&deleted));
        EXPECT_EQ(deleted, 1) << "a replaced texture goes";
        EXPECT_NE(bitmap.texture(), nullptr);
    }
    EXPECT_EQ(deleted, 2);
}

} // namespace bitmap_test
