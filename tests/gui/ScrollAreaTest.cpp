#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "GuiTestSupport.h"
#include "gui/Animation.h"
#include "gui/RootControl.h"
#include "gui/widgets/ScrollArea.h"

namespace {

using gui::Control;
using gui::Point;
using gui::Rect;
using gui::ScrollArea;
using guitest::TestInterface;

constexpr int kLeft = gui::LeftButton;
constexpr int kPress = gui::InputFlags::LeftButton;

struct AreaFixture : ::testing::Test {
    TestInterface ui{400, 200};
    gui::Animator* animator = nullptr;
    ScrollArea* area = nullptr;

    void SetUp() override {
        animator = new gui::Animator(&ui);
        animator->running = true; // a tick every 100 ms
        area = new ScrollArea(&ui);
        area->animator = animator;
        area->setBounds(0, 0, 400, 100);
        area->setParent(ui.root);
    }
    void TearDown() override {
        ui.root->deleteChildren();
        delete animator;
    }

    Control* content(Rect frame) {
        auto* c = new Control(&ui);
        c->frame = frame;
        c->setParent(area);
        return c;
    }
    ScrollArea::ScrollBar* bar(float thickness = 10) {
        auto* style = new gui::Button::Style(&ui);
        style->width = 20;
        style->height = thickness;
        auto* b = new ScrollArea::ScrollBar(&ui, style);
        area->setHorizontalScrollBar(b);
        return b;
    }
    void advance(std::uint32_t ms) { ui.clock->advance(ms); }
};

TEST_F(AreaFixture, ContentSizeAndLimitsFollowTheChildren) {
    Control* a = content(Rect(0, 0, 300, 50));
    EXPECT_EQ(area->contentWidth.get(), 300);
    EXPECT_EQ(area->scrollX.maximum(), 0);
    ScrollArea::ScrollBar* b = bar();
    EXPECT_FALSE(b->visible.get()); // content narrower than the view: nothing to scroll
    area->scrollX = 50;
    EXPECT_EQ(area->scrollX.get(), 0);

    content(Rect(300, 0, 1000, 150));
    EXPECT_EQ(area->contentWidth.get(), 1000);
    EXPECT_EQ(area->contentHeight.get(), 150);
    EXPECT_EQ(area->scrollX.maximum(), 600);
    EXPECT_EQ(area->scrollY.maximum(), 50);
    EXPECT_TRUE(b->visible.get());
    // The bar is no content.
    EXPECT_FALSE(area->isContentChild(b));

    area->scrollX = 250;
    area->scrollY = 20;
    EXPECT_EQ(a->frame.get().left, -250);
    EXPECT_EQ(a->frame.get().top, -20);
    // The handler stays attached until the area goes in TearDown, after this body's locals:
    // the count it writes must outlive them.
    auto events = std::make_shared<int>(0);
    area->contentSizeChanged.addHandlerFunc([events](void*) { ++*events; });
    a->setSize(100, 50); // the union's extent does not change
    EXPECT_EQ(*events, 0);

    area->unbounded = true;
    area->scrollX = -5000;
    EXPECT_EQ(area->scrollX.get(), -5000);
    EXPECT_EQ(a->frame.get().left, 5000);
}

TEST_F(AreaFixture, InsetsMarginsAndSnappingPlaceTheContent) {
    ui.deviceBacking().setSystemScale(2.0f);
    Control* a = content(Rect(0, 0, 1000, 50));
    area->insetX = 10;
    area->marginX = 5;
    EXPECT_EQ(area->contentWidth.get(), 1000 + 2 * 10 + 2 * 5);
    EXPECT_EQ(a->frame.get().left, 15);
    area->scrollX = 20.3f;
    // 20.3 - 15 = 5.3 snaps to the half-unit device pixel grid: floor(10.6 + 0.7) / 2 = 5.5.
    EXPECT_EQ(a->frame.get().left, -5.5f);
    area->scrollToInsets();
    EXPECT_EQ(area->scrollX.get(), 10);
}

TEST_F(AreaFixture, MarginsWhenScrollableCountOnlyForOverflowingContent) {
    area->marginsWhenScrollable = true;
    area->marginX = 8;
    Control* a = content(Rect(0, 0, 300, 50));
    EXPECT_EQ(area->contentWidth.get(), 300);
    EXPECT_EQ(a->frame.get().left, 0);
    // Once it overflows the position jumps to the margin and the content stays put on screen.
    a->setSize(500, 50);
    EXPECT_EQ(area->contentWidth.get(), 516);
    EXPECT_EQ(area->scrollX.get(), 8);
    EXPECT_EQ(a->frame.get().left, 0);
    area->scrollX = 0;
    EXPECT_EQ(a->frame.get().left, 8);
    a->setSize(300, 50);
    EXPECT_EQ(area->contentWidth.get(), 300);
    EXPECT_EQ(a->frame.get().left, 0);
}

TEST_F(AreaFixture, ThumbLengthAndPosition) {
    struct Case {
        float content;
        float position;
        float thickness;
        Rect thumb;
    };
    const Case cases[] = {
        {1600, 600, 10, Rect(150, 90, 250, 100)},  // 400 * 400 / 1600 = 100; (400 - 100) * 600 / 1200
        {1600, 1200, 10, Rect(300, 90, 400, 100)}, // at the end
        {8000, 0, 10, Rect(0, 90, 20, 100)},       // never shorter than twice the thickness
        {8000, 0, 30, Rect(0, 70, 60, 100)},
    };
    for (const Case& c : cases) {
        area->deleteChildren();
        ScrollArea::ScrollBar* b = bar(c.thickness);
        content(Rect(0, 0, c.content, 50));
        area->scrollX = c.position;
        EXPECT_EQ(b->frame.get(), c.thumb) << c.content << " " << c.position;
    }
}

TEST_F(AreaFixture, WheelStopsShortOfTheTrailingSpace) {
    content(Rect(0, 0, 1000, 300));
    area->trailingSpace = 30;
    EXPECT_EQ(area->scrollX.maximum(), 630);
    EXPECT_FALSE(area->scroll(0, Point(), 0, Point(), Point()));
    EXPECT_EQ(area->dragMode, ScrollArea::DragGesture);
    for (int i = 0; i < 20; ++i) EXPECT_TRUE(area->scroll(1, Point(), 0, Point(), Point(50, -20)));
    EXPECT_EQ(area->scrollX.get(), 600);
    EXPECT_EQ(area->scrollY.get(), 200); // the vertical delta runs the other way
    EXPECT_FALSE(area->scroll(1, Point(), 0, Point(3, 3), Point()));
    EXPECT_FALSE(area->scroll(2, Point(), 0, Point(), Point()));
    EXPECT_EQ(area->dragMode, ScrollArea::DragNone);
    area->scrollX = 1000;
    EXPECT_EQ(area->scrollX.get(), 630);
}

TEST_F(AreaFixture, ReleasedContentDragFlingsAboveFiftyUnitsPerSecond) {
    struct Case {
        float moved; // units in half a second
        float expected;
    };
    // 40 units per second stays; 60 units per second flings a quarter second further.
    const Case cases[] = {{20, 120}, {30, 130 + 15}};
    for (const Case& c : cases) {
        area->deleteChildren();
        content(Rect(0, 0, 2000, 100));
        area->scrollX = 100;
        area->dragMode = ScrollArea::DragContent;
        area->mouseDown(kLeft, Point(200, 50), kPress);
        advance(500);
        area->mouseMoved(Point(200 - c.moved, 50), kPress);
        EXPECT_EQ(area->scrollX.get(), 100 + c.moved);
        area->mouseUp(kLeft, Point(200 - c.moved, 50), 0);
        EXPECT_EQ(area->dragMode, ScrollArea::DragNone);
        advance(1000);
        EXPECT_NEAR(area->scrollX.get(), c.expected, 1e-3f) << c.moved;
        EXPECT_EQ(area->flingState(), ScrollArea::FlingIdle);
    }
}

TEST_F(AreaFixture, AFlingCapturesTheMouseUntilItEndsAndAPressStopsIt) {
    content(Rect(0, 0, 2000, 100));
    int clicks = 0;
    area->clickedEvent.addHandlerFunc([&](void*) { ++clicks; });
    area->dragMode = ScrollArea::DragContent;
    area->mouseDown(kLeft, Point(200, 50), kPress);
    advance(100);
    area->mouseMoved(Point(150, 50), kPress); // 500 units per second
    area->mouseUp(kLeft, Point(150, 50), 0);
    EXPECT_EQ(clicks, 0); // a handed-over drag never clicks
    EXPECT_EQ(area->flingState(), ScrollArea::Flinging);
    ui.housekeeping();
    EXPECT_EQ(ui.root->captureControl(), area);
    advance(300);
    const float during = area->scrollX.get();
    EXPECT_GT(during, 50);
    // The next press, even outside the area, reaches it: the fling stops where it is.
    ui.root->mouseDownFromWindow(kLeft, Point(10, 150), kPress);
    EXPECT_EQ(area->flingState(), ScrollArea::FlingInterrupted);
    advance(1000);
    EXPECT_EQ(area->scrollX.get(), during);
    ui.root->mouseUpFromWindow(kLeft, Point(10, 150), 0);
    EXPECT_EQ(ui.root->captureControl(), nullptr);

    // A fling that runs out releases the capture.
    area->dragMode = ScrollArea::DragContent;
    area->mouseDown(kLeft, Point(200, 50), kPress);
    EXPECT_EQ(area->flingState(), ScrollArea::FlingIdle);
    advance(100);
    area->mouseMoved(Point(150, 50), kPress);
    area->mouseUp(kLeft, Point(150, 50), 0);
    ui.housekeeping();
    EXPECT_EQ(ui.root->captureControl(), area);
    advance(1100);
    EXPECT_EQ(area->flingState(), ScrollArea::FlingIdle);
    EXPECT_EQ(ui.root->captureControl(), nullptr);
}

TEST_F(AreaFixture, TouchDragsFlingAtAnySpeedAndATapClicks) {
    content(Rect(0, 0, 2000, 100));
    int clicks = 0;
    area->clickedEvent.addHandlerFunc([&](void*) { ++clicks; });
    gui::TouchEvent e;
    e.kind = 1;
    e.timestamp = 10.0;
    area->touch(e, Point(100, 50));
    EXPECT_EQ(area->dragMode, ScrollArea::DragTouch);
    e.phase = 1;
    e.timestamp = 11.0;
    area->touch(e, Point(90, 50)); // 10 units per second
    EXPECT_EQ(area->scrollX.get(), 10);
    e.phase = 2;
    area->touch(e, Point(90, 50));
    EXPECT_EQ(clicks, 0);
    EXPECT_EQ(area->flingState(), ScrollArea::Flinging);
    advance(1100);
    EXPECT_NEAR(area->scrollX.get(), 12.5f, 1e-3f);

    e.phase = 0;
    area->touch(e, Point(100, 50));
    e.phase = 2;
    area->touch(e, Point(100, 50));
    EXPECT_EQ(clicks, 1);
    // Events of other touches are not this gesture's.
    e.phase = 0;
    e.ignored = 1;
    area->touch(e, Point(100, 50));
    EXPECT_EQ(area->dragMode, ScrollArea::DragNone);
}

TEST_F(AreaFixture, ScrollBarDragMovesThePositionAcrossTheContent) {
    ScrollArea::ScrollBar* b = bar();
    content(Rect(0, 0, 1600, 100));
    area->dragMode = ScrollArea::DragScrollBar;
    area->setDraggedBar(b);
    area->mouseDown(kLeft, Point(50, 95), kPress);
    // Each unit of pointer travel moves (1600 - 400) / (400 - 100) = 4 units of content.
    area->mouseMoved(Point(80, 95), kPress);
    EXPECT_EQ(area->scrollX.get(), 120);
    EXPECT_EQ(b->frame.get().left, 30);
    area->mouseMoved(Point(1000, 95), kPress);
    EXPECT_EQ(area->scrollX.get(), 1200);
    area->mouseUp(kLeft, Point(1000, 95), 0);
    EXPECT_EQ(area->draggedBar(), nullptr);
    EXPECT_EQ(area->dragMode, ScrollArea::DragNone);

    // Through the window: a press on the thumb hands the pointer to the area.
    area->scrollX = 0;
    ui.root->mouseDownFromWindow(kLeft, Point(50, 95), kPress);
    EXPECT_EQ(area->dragMode, ScrollArea::DragScrollBar);
    EXPECT_EQ(area->draggedBar(), b);
    EXPECT_TRUE(b->highlighted.get());
    EXPECT_EQ(ui.root->captureControl(), area);
    ui.root->mouseMoveFromWindow(Point(100, 60), kPress);
    EXPECT_EQ(area->scrollX.get(), 200);
    ui.root->mouseUpFromWindow(kLeft, Point(100, 60), 0);
    EXPECT_FALSE(b->highlighted.get());
    EXPECT_EQ(area->dragMode, ScrollArea::DragNone);
    EXPECT_EQ(area->scrollX.get(), 200);
}

TEST_F(AreaFixture, BringingIntoView) {
    Control* wide = content(Rect(0, 0, 300, 50));
    Control* small = content(Rect(900, 0, 950, 50));
    content(Rect(0, 0, 2000, 10));
    area->marginX = 10;
    // A child shorter than the target ends at the target's edge.
    area->scrollToShow(small, false);
    EXPECT_EQ(small->frame.get().right, 390);
    area->scrollToShow(wide, false);
    EXPECT_EQ(wide->frame.get().left, 10);
    // A child at least as long as the target is centred on it.
    area->scrollRectVisible(small, Rect(100, 0, 120, 100), false);
    EXPECT_EQ(small->frame.get().left + 25, 110);
    // View insets keep the child clear of a part of the view.
    area->scrollToShow(wide, false);
    area->viewInsets = Rect(0, 0, 100, 0);
    area->scrollToShow(small, false);
    EXPECT_EQ(small->frame.get().right, 290);
    // Animated: ease-out over 200 ms.
    area->scrollToShow(wide, true);
    const float before = area->scrollX.get();
    advance(100);
    EXPECT_LT(area->scrollX.get(), before);
    advance(100);
    EXPECT_EQ(wide->frame.get().left, 10);
}

TEST_F(AreaFixture, GutterPagesThenFollowsThePointer) {
    ScrollArea::ScrollBar* b = bar();
    content(Rect(0, 0, 1600, 100));
    area->showGutters = true;
    ScrollArea::ScrollBarGutter* gutter = area->horizontalGutter();
    ASSERT_NE(gutter, nullptr);
    EXPECT_EQ(gutter->frame.get(), Rect(0, 90, 400, 100));
    // Gutter, then bar, on top of the content.
    ASSERT_EQ(area->children().size(), 3u);
    EXPECT_EQ(area->children()[1], gutter);
    EXPECT_EQ(area->children()[2], b);

    area->scrollX = 1200; // thumb 300..400
    ui.root->mouseDownFromWindow(kLeft, Point(50, 95), kPress);
    EXPECT_TRUE(gutter->pressed());
    advance(200);
    EXPECT_EQ(area->scrollX.get(), 800); // back by the gutter's length
    EXPECT_EQ(b->frame.get().left, 200);
    advance(300); // held for 500 ms: the thumb moves to the pointer
    EXPECT_TRUE(gutter->following());
    advance(200);
    EXPECT_EQ(area->scrollX.get(), 50.0f / 400 * 1600);
    ui.root->mouseMoveFromWindow(Point(10, 95), kPress); // within 20 of the start
    advance(200);
    EXPECT_EQ(area->scrollX.get(), 0);
    ui.root->mouseMoveFromWindow(Point(395, 95), kPress); // within 20 of the end
    advance(200);
    EXPECT_EQ(area->scrollX.get(), 1200);
    ui.root->mouseUpFromWindow(kLeft, Point(395, 95), 0);
    EXPECT_FALSE(gutter->pressed());

    // A press after the thumb pages forward; held over the thumb, it stays there.
    area->scrollX = 0; // thumb 0..100
    ui.root->mouseDownFromWindow(kLeft, Point(150, 95), kPress);
    advance(500);
    EXPECT_EQ(area->scrollX.get(), 400);
    EXPECT_FALSE(gutter->following()); // the thumb (100..200) reached the pointer
    ui.root->mouseUpFromWindow(kLeft, Point(150, 95), 0);

    area->showGutters = false;
    EXPECT_EQ(area->horizontalGutter(), gutter); // kept while its axis has a bar
}

// Destroying the area or its gutter while their animations run cancels them first (the
// sanitizer build would report a write into freed memory).
TEST_F(AreaFixture, DestroyingDuringAnimationsCancelsThem) {
    for (int what = 0; what < 3; ++what) {
        auto* a = new ScrollArea(&ui);
        a->animator = animator;
        a->setBounds(0, 0, 400, 100);
        a->setParent(ui.root);
        auto* c = new Control(&ui);
        c->setBounds(0, 0, 1600, 100);
        c->setParent(a);
        auto* b = new ScrollArea::ScrollBar(&ui, nullptr);
        b->setBounds(0, 0, 20, 10);
        a->setHorizontalScrollBar(b);
        a->showGutters = true;
        if (what == 0) { // fling
            a->dragMode = ScrollArea::DragContent;
            a->mouseDown(kLeft, Point(200, 50), kPress);
            advance(100);
            a->mouseMoved(Point(100, 50), kPress);
            a->mouseUp(kLeft, Point(100, 50), 0);
        } else if (what == 1) { // bring into view
            a->scrollRectVisible(nullptr, Rect(-600, 0, -200, 100), true);
        } else { // gutter page
            a->horizontalGutter()->mouseDown(kLeft, Point(300, 5), kPress);
        }
        EXPECT_GT(animator->animationCount(), 0u) << what;
        advance(100);
        if (what == 2) {
            delete a->horizontalGutter();
            EXPECT_EQ(a->horizontalGutter(), nullptr);
            EXPECT_EQ(animator->animationCount(), 0u);
        }
        a->deleteChildren();
        delete a;
        EXPECT_EQ(animator->animationCount(), 0u) << what;
        advance(2000);
        ui.housekeeping();
        EXPECT_EQ(ui.root->captureControl(), nullptr);
    }
}

} // namespace
