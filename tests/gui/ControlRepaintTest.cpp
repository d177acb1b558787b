/*
 * Tests how a control's change becomes a pending repaint region on the root, and how opaque
 * children form a cover that lets their parent skip painting. takePending reads the root's pending
 * rectangle and clears it, so each check sees only what happened since the previous call. The
 * cases cover coordinate translation, clipping at the parent, hidden or transparent controls and
 * ancestors, the rules for combining opaque children into one cover rectangle, and the static
 * subtractCover.
 */
#include <gtest/gtest.h>

#include "GuiTestSupport.h"
#include "ProbeFixture.h"

namespace {

using gui::Color;
using gui::Control;
using gui::Point;
using gui::Rect;
using guitest::Probe;
using guitest::TestInterface;

// Builds on ProbeFixture, which supplies ui and probe().
struct RepaintFixture : guitest::ProbeFixture {
    // The pending region as the next paint would see it, then forgotten.
    Rect takePending() { return ui.root->takePendingRegion(); }
};

TEST_F(RepaintFixture, AChangeTravelsUpAsOneRectangleInRootCoordinates) {
    auto* panel = probe("panel", ui.root, Rect(50, 0, 150, 100));
    auto* child = probe("child", panel, Rect(10, 10, 30, 30));
    // Clears the requests made while building the tree.
    takePending();
    child->flushed.clear();
    child->backgroundColor = Color(1, 2, 3);
    // child at 10..30 inside panel at x 50 becomes 60..80 in root coordinates.
    EXPECT_EQ(takePending(), Rect(60, 10, 80, 30));
    // flushed records one request per change.
    EXPECT_EQ(child->flushed.size(), 1u);

    // A move repaints the old and the new place with one request.
    child->flushed.clear();
    child->setPosition(Point(40, 10));
    EXPECT_EQ(child->flushed.size(), 1u);
    // The old place 60..80 and the new place 90..110 join into one rectangle, 60..110.
    EXPECT_EQ(takePending(), Rect(60, 10, 110, 30));

    // Nothing changed, nothing pending.
    child->backgroundColor = Color(1, 2, 3);
    // Setting the same colour, or moving by 0.0005, counts as no change and requests nothing.
    child->setPosition(Point(40.0005f, 10));
    EXPECT_EQ(takePending(), Rect());
    delete child;
    delete panel;
}

TEST_F(RepaintFixture, RequestsAreCutAtTheParentsEdge) {
    auto* panel = probe("panel", ui.root, Rect(0, 0, 50, 50));
    auto* child = probe("child", panel, Rect(40, 40, 80, 80));
    takePending();
    child->invalidate(child->localRect());
    // child spans 40..80 but panel ends at 50, so only 40..50 remains.
    EXPECT_EQ(takePending(), Rect(40, 40, 50, 50));
    delete child;
    delete panel;
}

TEST_F(RepaintFixture, HiddenOrTransparentControlsAndParents) {
    struct Case {
        const char* what;
        bool parentVisible;
        int parentAlpha;
        bool childVisible;
        int childAlpha;
        bool repaints;
    };
    // A request reaches the root only if the child and every ancestor are visible with alpha above
    // 0. Even alpha 1 on the parent lets it through.
    const Case cases[] = {
        {"all showing", true, 255, true, 255, true},   {"invisible child", true, 255, false, 255, false},
        {"child alpha 0", true, 255, true, 0, false},  {"invisible parent", false, 255, true, 255, false},
        {"parent alpha 0", true, 0, true, 255, false}, {"parent alpha 1", true, 1, true, 255, true},
    };
    for (const Case& c : cases) {
        auto* panel = probe("panel", ui.root, Rect(0, 0, 100, 100));
        auto* child = probe("child", panel, Rect(10, 10, 20, 20));
        panel->visible = c.parentVisible;
        panel->alpha = c.parentAlpha;
        child->visible = c.childVisible;
        child->alpha = c.childAlpha;
        takePending();
        child->invalidate(Rect(0, 0, 5, 5));
        EXPECT_EQ(takePending() == Rect(10, 10, 15, 15), c.repaints) << c.what;
        delete child;
        delete panel;
    }
}

TEST_F(RepaintFixture, HidingRepaintsTheLastAreaOnceAndShowingTheWholeRectangle) {
    auto* child = probe("child", ui.root, Rect(10, 10, 40, 40));
    takePending();
    child->visible = false;
    // Hiding requests the last shown area once.
    EXPECT_EQ(takePending(), Rect(10, 10, 40, 40));
    child->invalidate(child->localRect());
    child->setPosition(Point(50, 10));
    // While hidden, neither an invalidate nor a move adds anything.
    EXPECT_EQ(takePending(), Rect());
    child->visible = true;
    // Showing requests the whole rectangle at the new place, 50..80.
    EXPECT_EQ(takePending(), Rect(50, 10, 80, 40));
    child->alpha = 0;
    // A change to alpha 0 or from it repaints the same rectangle, like a visibility change.
    EXPECT_EQ(takePending(), Rect(50, 10, 80, 40));
    child->alpha = 10;
    EXPECT_EQ(takePending(), Rect(50, 10, 80, 40));
    delete child;
}

TEST_F(RepaintFixture, OpaqueChildrenFormTheCover) {
    struct Case {
        const char* what;
        std::vector<Rect> children;
        Rect cover;
    };
    // Adjacent opaque children merge into one rectangle, and apart ones give no cover. With
    // different heights the shared height is kept across the wider span. Everything is cut to the
    // panel's local rectangle.
    const std::vector<Case> cases = {
        {"side by side", {Rect(0, 0, 50, 20), Rect(50, 0, 100, 20)}, Rect(0, 0, 100, 20)},
        {"stacked", {Rect(0, 0, 40, 30), Rect(0, 30, 40, 100)}, Rect(0, 0, 40, 100)},
        {"apart, the second larger", {Rect(0, 0, 10, 10), Rect(20, 20, 100, 100)}, Rect()},
        {"different heights: wider span wins", {Rect(0, 0, 50, 20), Rect(50, 0, 100, 10)}, Rect(0, 0, 100, 10)},
        // Overlapping: the larger of the two spans, even when it is narrower than the first alone.
        {"overlap: larger span wins", {Rect(0, 0, 10, 100), Rect(5, 0, 15, 20)}, Rect(5, 0, 10, 100)},
        {"cut at the local rectangle", {Rect(-10, -10, 150, 150)}, Rect(0, 0, 100, 100)},
    };
    for (const Case& c : cases) {
        auto* panel = probe("panel", ui.root, Rect(0, 0, 100, 100));
        std::vector<Probe*> kids;
        for (const Rect& r : c.children) {
            kids.push_back(probe("kid", panel, r));
            kids.back()->opaque = true;
        }
        const Rect cover = panel->coverRect();
        // An expected empty cover is checked as having no width or no height, so any empty form
        // passes.
        if (c.cover.width() <= 0) {
            EXPECT_TRUE(cover.width() <= 0 || cover.height() <= 0) << c.what;
        } else {
            EXPECT_EQ(cover, c.cover) << c.what;
        }
        // The panel publishes its cover only while fully opaque and visible.
        EXPECT_EQ(panel->opaqueRect(), panel->coverRect()) << c.what;
        panel->alpha = 254;
        // At alpha 254 the panel publishes no opaque rectangle, even though its children still
        // cover it.
        EXPECT_EQ(panel->opaqueRect(), Rect()) << c.what;
        for (Probe* k : kids) delete k;
        delete panel;
    }
}

TEST_F(RepaintFixture, OpaqueAreaTravelsUpAndFollowsVisibility) {
    auto* outer = probe("outer", ui.root, Rect(0, 0, 100, 100));
    auto* inner = probe("inner", outer, Rect(10, 10, 60, 60));
    auto* leaf = probe("leaf", inner, Rect(0, 0, 50, 50));
    leaf->opaque = true;
    // leaf 0..50 inside inner at 10,10 covers 10..60 in outer, and since outer sits at 0,0, the
    // same area in root.
    EXPECT_EQ(outer->coverRect(), Rect(10, 10, 60, 60));
    EXPECT_EQ(ui.root->coverRect(), Rect(10, 10, 60, 60));
    leaf->visible = false;
    EXPECT_EQ(outer->coverRect().width() > 0, false);
    leaf->visible = true;
    leaf->alpha = 200;
    // A translucent or hidden leaf stops the cover from travelling up.
    EXPECT_EQ(ui.root->coverRect().width() > 0, false);
    leaf->alpha = 255;
    inner->setPosition(Point(20, 10));
    // Moving inner to x 20 shifts the cover to 20..70.
    EXPECT_EQ(ui.root->coverRect(), Rect(20, 10, 70, 60));
    delete leaf;
    EXPECT_EQ(ui.root->coverRect().width() > 0, false);
    delete inner;
    delete outer;
}

TEST(ControlRectangles, SubtractCoverKeepsARectangle) {
    struct Case {
        Rect paint;
        Rect cover;
        Rect result;
    };
    // The result stays a single rectangle. A cover is removed only when it spans a full edge strip
    // of the paint area, and otherwise the paint area comes back unchanged. An equal cover leaves
    // a zero-width rectangle starting at 100.
    const Case cases[] = {
        {Rect(0, 0, 100, 50), Rect(0, 0, 40, 50), Rect(40, 0, 100, 50)},    // left strip
        {Rect(0, 0, 100, 50), Rect(60, -5, 120, 60), Rect(0, 0, 60, 50)},   // right strip
        {Rect(0, 0, 100, 50), Rect(0, 0, 100, 20), Rect(0, 20, 100, 50)},   // top strip
        {Rect(0, 0, 100, 50), Rect(-1, 30, 101, 50), Rect(0, 0, 100, 30)},  // bottom strip
        {Rect(0, 0, 100, 50), Rect(10, 10, 20, 20), Rect(0, 0, 100, 50)},   // inside: nothing
        {Rect(0, 0, 100, 50), Rect(200, 0, 300, 50), Rect(0, 0, 100, 50)},  // apart: nothing
        {Rect(0, 0, 100, 50), Rect(0, 0, 100, 50), Rect(100, 0, 100, 50)},  // equal: empty
    };
    for (const Case& c : cases) EXPECT_EQ(Control::subtractCover(c.paint, c.cover), c.result);
}

} // namespace
