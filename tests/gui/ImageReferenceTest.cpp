/*
 * Checks that an ImageReference starts on the interface's default bitmap, loads named images from
 * a TestImages store into a single bitmap it then owns, and goes back to the default on an empty
 * name. A load that throws leaves the reference as it was. Further tests cover bitmap resource
 * lists: the interface's own list on its device backing, and a list with its own backing that two
 * interfaces share. Its bitmaps take the scale of the interface they join and rescale before that
 * interface's controls hear of a change. The last test checks that a DragManager gets its stage
 * from its listener.
 */
#include <gtest/gtest.h>

#include "foundation/Resources.h"
#include "gui/BitmapResourceList.h"
#include "gui/ImageReference.h"
#include "gui/Overlay.h"
#include "gui/draw/Bitmap.h"
#include "gui/draw/BitmapFiler.h"
#include "TestImages.h"
#include "TestInterface.h"

namespace {

using gui::Bitmap;
using gui::BitmapResourceList;
using gui::ImageReference;
using guitest::TestImages;
using guitest::TestInterface;

struct ImageReferenceFixture : ::testing::Test {
    TestInterface ui;
    TestImages images;
    ImageReferenceFixture() {
        images.add("Red.png", guitest::solidImage(6, 4, 255, 0, 0));
        images.add("Blue.png", guitest::solidImage(3, 5, 0, 0, 255));
        // These bytes cannot be decoded, so loading this name throws gui::EBitmap rather than
        // EResource.
        images.add("Broken.png", std::string("not an image"));
    }
};

TEST_F(ImageReferenceFixture, LoadsOwnedImagesAndFallsBackToTheDefault) {
    ImageReference ref(&ui);
    EXPECT_EQ(ref.bitmap(), ui.defaultBitmap());
    EXPECT_FALSE(ref.owned());
    EXPECT_TRUE(ref.empty());

    ref.load("Red.png", images);
    ASSERT_TRUE(ref.owned());
    Bitmap* first = ref.bitmap();
    EXPECT_NE(first, ui.defaultBitmap());
    EXPECT_FLOAT_EQ(first->width, 6);
    EXPECT_FLOAT_EQ(first->height, 4);
    // (2, 2) lies inside the 6 x 4 image, so it reads the solid red fill at full alpha.
    EXPECT_EQ(first->colorAt(gui::Point(2, 2)), gui::Color(255, 0, 0, 255));
    EXPECT_FALSE(ref.empty());

    // A second image reuses the owned bitmap.
    ref.load("Blue.png", images);
    // The pointer is unchanged but the width is now 3, so the owned bitmap was reloaded in place
    // rather than replaced.
    EXPECT_EQ(ref.bitmap(), first);
    EXPECT_FLOAT_EQ(first->width, 3);

    // An empty name gives the default back (the owned bitmap is deleted: ASan would report a leak).
    ref.load("", images);
    EXPECT_EQ(ref.bitmap(), ui.defaultBitmap());
    EXPECT_FALSE(ref.owned());
    // The default bitmap holds no pixels, so it cannot have been overwritten by the images loaded
    // before.
    EXPECT_TRUE(ui.defaultBitmap()->pixelBounds().isEmpty());
}

TEST_F(ImageReferenceFixture, FailedLoadsKeepTheReferenceAsItWas) {
    ImageReference ref(&ui);
    // A missing name and undecodable bytes throw different exception types, and neither takes the
    // reference off the default.
    EXPECT_THROW(ref.load("Missing.png", images), EResource);
    EXPECT_EQ(ref.bitmap(), ui.defaultBitmap());
    EXPECT_FALSE(ref.owned());
    EXPECT_THROW(ref.load("Broken.png", images), gui::EBitmap);
    EXPECT_EQ(ref.bitmap(), ui.defaultBitmap());

    ref.load("Red.png", images);
    // After a good load, a failing one keeps the owned bitmap and its 6-pixel width.
    EXPECT_THROW(ref.load("Missing.png", images), EResource);
    EXPECT_TRUE(ref.owned());
    EXPECT_FLOAT_EQ(ref.bitmap()->width, 6);
}

TEST_F(ImageReferenceFixture, OwnedImagesFollowTheInterfaceScale) {
    ImageReference ref(&ui);
    ref.load("Red.png", images);
    EXPECT_EQ(ref.bitmap()->pixelWidth(), 6);
    ui.deviceBacking().setSystemScale(2.0f);
    // Only the pixel size follows the scale: 6 logical units at 2.0 become 12 pixels, and the
    // logical width stays 6.
    EXPECT_EQ(ref.bitmap()->pixelWidth(), 12);
    EXPECT_FLOAT_EQ(ref.bitmap()->width, 6);
}

TEST_F(ImageReferenceFixture, InterfaceListOwnsItsBitmapsOnTheInterfaceBacking) {
    BitmapResourceList* list = ui.bitmapResourceList();
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->backing(), &ui.deviceBacking());
    EXPECT_FALSE(list->ownsBacking());
    EXPECT_FALSE(list->setUp);
    Bitmap* a = list->addBitmap();
    Bitmap* b = list->addBitmap();
    a->loadResource("Red.png", images);
    EXPECT_EQ(list->count(), 2);
    EXPECT_EQ(list->at(0), a);
    EXPECT_EQ(list->at(1), b);
    // Indexes outside 0..count-1 give nullptr at both ends instead of failing.
    EXPECT_EQ(list->at(2), nullptr);
    EXPECT_EQ(list->at(-1), nullptr);
    ui.deviceBacking().setSystemScale(1.5f);
    // Only a holds an image, and at scale 1.5 its 6 logical units give 6 x 1.5 = 9 pixels.
    EXPECT_EQ(a->pixelWidth(), 9);
}

// A control that records the pixel width of a shared bitmap when it hears of a scale change.
class ScaleProbe : public gui::Control {
public:
    // Holds a plain pointer to the watched bitmap, which stays owned by its resource list.
    ScaleProbe(gui::UserInterface* ui, Bitmap* watched) : Control(ui), watched_(watched) {}
    void backingScaleChanged() override {
        // Read before the base class handles the change, so the value shows whether the list had
        // already rescaled when this control was told.
        seenWidth = watched_->pixelWidth();
        Control::backingScaleChanged();
    }
    int seenWidth = -1;

private:
    Bitmap* watched_;
};

TEST_F(ImageReferenceFixture, SharedListWithItsOwnBackingFollowsEachInterfaceBeforeItsControls) {
    BitmapResourceList* shared = BitmapResourceList::withOwnBacking();
    EXPECT_TRUE(shared->ownsBacking());
    Bitmap* image = shared->addBitmap();
    image->loadResource("Red.png", images);

    auto* other = new TestInterface;
    ui.shareBitmapResourceList(shared);
    other->shareBitmapResourceList(shared);
    shared->release(); // the two interfaces hold it now
    EXPECT_EQ(ui.bitmapResourceList(), shared);

    auto* probe = new ScaleProbe(&ui, image);
    probe->setParent(ui.root);
    ui.deviceBacking().setSystemScale(2.0f);
    EXPECT_EQ(image->pixelWidth(), 12);
    EXPECT_EQ(probe->seenWidth, 12); // the list followed before the controls heard of it

    // The list survives the first interface that lets go of it.
    delete other;
    // With one sharer left, the remaining interface still drives the list's scale: back to 1.0
    // gives 6 pixels.
    ui.deviceBacking().setSystemScale(1.0f);
    EXPECT_EQ(image->pixelWidth(), 6);
    EXPECT_EQ(shared->at(0), image);
}

TEST_F(ImageReferenceFixture, JoiningASharedListTakesTheInterfaceScale) {
    ui.deviceBacking().setSystemScale(2.0f);
    BitmapResourceList* shared = BitmapResourceList::withOwnBacking();
    Bitmap* image = shared->addBitmap();
    image->loadResource("Blue.png", images);
    // The list's own backing starts at scale 1, so the 3-unit image is 3 pixels wide before it is
    // shared.
    EXPECT_EQ(image->pixelWidth(), 3);
    ui.shareBitmapResourceList(shared);
    shared->release();
    // Joining an interface already at scale 2 rescales the image at once, to 3 x 2 = 6 pixels.
    EXPECT_EQ(image->pixelWidth(), 6);
}

// The editor's side of a drag: makes the stage when the drag manager asks.
class StageMaker : public gui::DragManager::Listener {
public:
    StageMaker(gui::UserInterface* ui, gui::DragManager* manager) : ui_(ui), manager_(manager) {}
    gui::DragStage* createDragStage() override {
        ++made;
        // Each call makes a new stage tied to this interface and manager; the count lets the test
        // check that exactly one was asked for.
        return new gui::DragStage(ui_, manager_);
    }
    int made = 0;

private:
    gui::UserInterface* ui_;
    gui::DragManager* manager_;
};

TEST_F(ImageReferenceFixture, DragManagerAsksItsListenerForTheStage) {
    gui::DragManager manager;
    // With no listener set, the manager has no way to make a stage and returns nullptr.
    EXPECT_EQ(manager.createDragStage(), nullptr);
    StageMaker maker(&ui, &manager);
    manager.listener = &maker;
    auto* source = new gui::Control(&ui);
    source->setBounds(10, 10, 20, 20);
    source->setParent(ui.root);
    gui::DragStage* stage = manager.createDragStage();
    ASSERT_NE(stage, nullptr);
    EXPECT_EQ(maker.made, 1);
    EXPECT_EQ(stage->dragManager(), &manager);
    stage->beginDrag(source, new gui::DragObject);
    EXPECT_TRUE(manager.dragging);
    // The mouse-up ends the drag begun on the stage, which clears the manager's dragging flag.
    stage->mouseUp(0, gui::Point(15, 15), 0);
    EXPECT_FALSE(manager.dragging);
}

} // namespace
