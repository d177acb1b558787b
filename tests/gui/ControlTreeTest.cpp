/*
 * Tests the control tree's structure and geometry. This covers anchors when a parent resizes, the
 * size threshold below which nothing re-lays out, hit testing under alpha, visibility and enabled,
 * reordering children, reparenting with its notifications to parents and observers, what
 * destroying a parent, a dialog or all children does to the tree, the geometry setters, isShowing
 * through ancestors, and mutual destruction notices between watched components. Probes log events
 * such as "p:layout" into the fixture's log and record child-change entries that the tests compare
 * as strings.
 */
#include <gtest/gtest.h>

#include <cstdint>

#include "GuiTestSupport.h"
#include "gui/Control.h"

namespace {

using gui::Control;
using gui::Point;
using gui::Rect;
using guitest::Probe;
using guitest::TestInterface;

// Compares each edge within 1e-4, to tolerate float rounding in derived frames.
void expectRect(const Rect& actual, const Rect& expected, const std::string& what) {
    EXPECT_NEAR(actual.left, expected.left, 1e-4f) << what;
    EXPECT_NEAR(actual.top, expected.top, 1e-4f) << what;
    EXPECT_NEAR(actual.right, expected.right, 1e-4f) << what;
    EXPECT_NEAR(actual.bottom, expected.bottom, 1e-4f) << what;
}

struct TreeFixture : ::testing::Test {
    TestInterface ui;
    std::vector<std::string> log;

    // The probe is created on the heap and logged under name. Each test deletes what it creates.
    Probe* probe(const std::string& name, Control* parent, Rect frame) {
        auto* p = new Probe(&ui, name, &log);
        p->frame = frame;
        p->setParent(parent);
        return p;
    }
};

TEST_F(TreeFixture, AnchorsFollowTheParentsSizeChange) {
    struct Case {
        int anchors;
        Rect before;
        Point newSize;
        Rect after;
    };
    // Parent starts at 100 x 50.
    const Case cases[] = {
        {4, Rect(10, 10, 30, 20), Point(200, 50), Rect(110, 10, 130, 20)},  // right: moves by 100
        {5, Rect(10, 10, 30, 20), Point(200, 50), Rect(10, 10, 130, 20)},   // left + right: stretches
        {0, Rect(10, 10, 30, 20), Point(200, 50), Rect(60, 10, 80, 20)},    // neither: stays centred, 50
        {3, Rect(10, 10, 30, 20), Point(200, 50), Rect(10, 10, 30, 20)},    // left + top: stays
        {1, Rect(10, 10, 30, 20), Point(100, 150), Rect(10, 60, 30, 70)},   // left only: centred vertically
        {8 | 1, Rect(10, 10, 30, 20), Point(100, 150), Rect(10, 110, 30, 120)}, // bottom: moves down
        {15, Rect(10, 10, 30, 20), Point(200, 150), Rect(10, 10, 130, 120)}, // all four: stretches both
        {4, Rect(10, 10, 30, 20), Point(60, 50), Rect(-30, 10, -10, 20)},   // shrinking moves left
    };
    for (const Case& c : cases) {
        auto* parent = probe("p", ui.root, Rect(0, 0, 100, 50));
        auto* child = probe("c", parent, c.before);
        child->anchors = c.anchors;
        parent->setSize(c.newSize);
        expectRect(child->frame.get(), c.after, "anchors " + std::to_string(c.anchors));
        delete child;
        delete parent;
    }
}

TEST_F(TreeFixture, SizeChangeBelowThresholdNeitherAnchorsNorLaysOut) {
    struct Case {
        float from;
        float to;
        bool relayout;
    };
    // A size change relays out only if it exceeds 0.01 or changes the integer part. 9.995 to
    // 10.001 differs by 0.006 but crosses 10.
    const Case cases[] = {
        {10.004f, 10.006f, false}, // less than 0.01, same integer part
        {9.995f, 10.001f, true},   // integer part changes
        {10.0f, 10.02f, true},     // more than 0.01
    };
    for (const Case& c : cases) {
        auto* parent = probe("p", ui.root, Rect(0, 0, c.from, 50));
        auto* child = probe("c", parent, Rect(1, 1, 2, 2));
        child->anchors = 4;
        log.clear();
        parent->width = c.to;
        const bool laidOut = std::find(log.begin(), log.end(), "p:layout") != log.end();
        EXPECT_EQ(laidOut, c.relayout) << c.from << " -> " << c.to;
        EXPECT_EQ(child->frame.get().left != 1.0f, c.relayout) << c.from << " -> " << c.to;
        // The new width is stored even when no layout follows.
        EXPECT_NEAR(parent->width, c.to, 1e-5f);
        delete child;
        delete parent;
    }
}

TEST_F(TreeFixture, HitTestHonoursAlphaVisibilityAndEnabled) {
    struct Case {
        const char* what;
        int alpha;
        bool visible;
        bool enabled;
        int threshold;
        bool hit;
    };
    // A hit needs alpha strictly above hitThreshold, visible and enabled. Alpha 240 against
    // threshold 240 misses, and threshold 255 can never be exceeded.
    const Case cases[] = {
        {"opaque", 255, true, true, 240, true},  {"alpha 241", 241, true, true, 240, true},
        {"alpha 240", 240, true, true, 240, false}, {"invisible", 255, false, true, 240, false},
        {"disabled", 255, true, false, 240, false}, {"threshold 0, alpha 1", 1, true, true, 0, true},
        {"threshold 255", 255, true, true, 255, false},
    };
    for (const Case& c : cases) {
        auto* below = probe("below", ui.root, Rect(0, 0, 50, 50));
        auto* top = probe("top", ui.root, Rect(10, 10, 40, 40));
        top->alpha = c.alpha;
        top->visible = c.visible;
        top->enabled = c.enabled;
        top->hitThreshold = c.threshold;
        EXPECT_EQ(ui.root->childAt(Point(20, 20)), c.hit ? top : below) << c.what;
        // Edges: left and top inside, right and bottom outside.
        EXPECT_EQ(ui.root->childAt(Point(40, 20)), below) << c.what;
        delete top;
        delete below;
    }
    // With both probes deleted, nothing lies at the point and childAt returns null.
    EXPECT_EQ(ui.root->childAt(Point(20, 20)), nullptr);
}

TEST_F(TreeFixture, MoveChildReordersWithoutRepaint) {
    struct Case {
        int from;
        int index;
        std::vector<std::string> order;
    };
    // With 3 children, index 3 moves to the top, while index 4 or a negative index changes
    // nothing. Moving upward places the child before the one that held the index, so a to 2 yields
    // b, a, c.
    const Case cases[] = {
        {0, 3, {"b", "c", "a"}},  // count: topmost
        {0, 4, {"a", "b", "c"}},  // count + 1: nothing
        {2, 0, {"c", "a", "b"}},  // below its place: at the index
        {0, 2, {"b", "a", "c"}},  // above: before the child that held the index
        {1, -1, {"a", "b", "c"}}, // negative: nothing
        {1, 1, {"a", "b", "c"}},  // own place: nothing
    };
    for (const Case& c : cases) {
        auto* parent = probe("p", ui.root, Rect(0, 0, 100, 100));
        Control* kids[3] = {probe("a", parent, Rect(0, 0, 10, 10)), probe("b", parent, Rect(10, 0, 20, 10)),
                            probe("c", parent, Rect(20, 0, 30, 10))};
        const std::string names[3] = {"a", "b", "c"};
        std::map<Control*, std::string> nameOf;
        for (int i = 0; i < 3; ++i) nameOf[kids[i]] = names[i];
        const Rect pendingBefore = ui.root->pendingRegion();
        const Rect dirtyBefore = parent->dirtyRect();
        parent->moveChild(kids[c.from], c.index);
        std::vector<std::string> order;
        for (Control* k : parent->children()) order.push_back(nameOf[k]);
        EXPECT_EQ(order, c.order) << c.from << " to " << c.index;
        // moveChild only reorders: the pending region and the dirty rectangle must stay as they
        // were.
        EXPECT_EQ(ui.root->pendingRegion(), pendingBefore) << "moveChild repainted";
        EXPECT_EQ(parent->dirtyRect(), dirtyBefore) << "moveChild repainted";
        // The parent is deleted first. That orphans the kids rather than deleting them, so they
        // are deleted afterwards.
        delete parent;
        for (Control* k : kids) delete k;
    }
}

TEST_F(TreeFixture, ReparentingTellsParentsAndObserversAndKeepsInsertionIndex) {
    auto* a = probe("a", ui.root, Rect(0, 0, 100, 100));
    auto* b = probe("b", ui.root, Rect(100, 0, 200, 100));
    auto* first = probe("first", b, Rect(0, 0, 10, 10));
    auto* child = probe("child", a, Rect(0, 0, 10, 10));
    auto* observer = probe("observer", ui.root, Rect(0, 0, 1, 1));
    child->addObserver(observer);
    a->childChanges.clear();
    b->childChanges.clear();
    // Index 0 makes setParent insert child before first. It is set back to -1 afterwards so later
    // insertions are not affected.
    b->insertionIndex = 0;
    child->setParent(b);
    b->insertionIndex = -1;
    EXPECT_EQ(child->attachedParent(), b);
    ASSERT_EQ(b->children().size(), 2u);
    EXPECT_EQ(b->children()[0], child);
    EXPECT_EQ(b->children()[1], first);
    EXPECT_TRUE(a->children().empty());
    // The old parent, the new parent and the observer each log a single, distinct entry for the
    // move.
    EXPECT_EQ(a->childChanges, std::vector<std::string>{"1:1"});
    EXPECT_EQ(b->childChanges, std::vector<std::string>{"0:0"});
    EXPECT_EQ(observer->childChanges, std::vector<std::string>{"2:2"});

    // Frame, alpha and visibility go to the parent and the observers.
    b->childChanges.clear();
    observer->childChanges.clear();
    child->setX(5);
    child->alpha = 100;
    child->visible = false;
    // setX, alpha and visible each send one entry, in call order, to both the parent and the
    // observer.
    const std::vector<std::string> told = {"4:4", "5:5", "3:3"};
    EXPECT_EQ(b->childChanges, told);
    EXPECT_EQ(observer->childChanges, told);

    // A destroyed observer is forgotten.
    observer->watch(child);
    delete observer;
    EXPECT_TRUE(child->observers().empty());
    delete child;
    delete first;
    delete a;
    delete b;
}

TEST_F(TreeFixture, DestroyingAParentOrphansChildrenButADialogDeletesThem) {
    auto* parent = probe("p", ui.root, Rect(0, 0, 100, 100));
    auto* child = probe("c", parent, Rect(0, 0, 10, 10));
    Control::Watch childWatch(child);
    delete parent;
    // A plain control's destruction only detaches its children: child survives with no parent.
    ASSERT_TRUE(childWatch.alive());
    EXPECT_EQ(child->attachedParent(), nullptr);
    EXPECT_EQ(child->parent.get(), nullptr);
    delete child;

    auto* dialog = new gui::Dialog(&ui);
    dialog->setParent(ui.root);
    auto* inner = probe("inner", dialog, Rect(0, 0, 10, 10));
    auto* innermost = probe("innermost", inner, Rect(0, 0, 5, 5));
    Control::Watch innerWatch(inner);
    Control::Watch innermostWatch(innermost);
    // A Dialog deletes its whole subtree, including innermost, and detaches itself from root.
    delete dialog;
    EXPECT_FALSE(innerWatch.alive());
    EXPECT_FALSE(innermostWatch.alive());
    EXPECT_TRUE(ui.root->children().empty());
}

TEST_F(TreeFixture, DeleteChildrenDeletesDepthFirstAndReportsANullChild) {
    auto* parent = probe("p", ui.root, Rect(0, 0, 100, 100));
    auto* a = probe("a", parent, Rect(0, 0, 10, 10));
    auto* b = probe("b", parent, Rect(10, 0, 20, 10));
    auto* bb = probe("bb", b, Rect(0, 0, 5, 5));
    Control::Watch wa(a), wb(b), wbb(bb);
    parent->setHoverTarget(b);
    parent->childChanges.clear();
    parent->deleteChildren();
    EXPECT_FALSE(wa.alive());
    EXPECT_FALSE(wb.alive());
    EXPECT_FALSE(wbb.alive());
    EXPECT_TRUE(parent->children().empty());
    // The hover target falls back to the parent itself once its children are gone.
    EXPECT_EQ(parent->hoverChild(), parent);
    // A single entry with a null child reports the bulk removal.
    EXPECT_EQ(parent->childChanges, std::vector<std::string>{"null:1"});
    delete parent;
}

TEST_F(TreeFixture, GeometrySettersAndDelegatingProperties) {
    auto* c = probe("c", ui.root, Rect(10, 20, 50, 40));
    // Rect 10,20,50,40 gives width 40, height 20 and centre 30,30.
    EXPECT_FLOAT_EQ(c->width, 40);
    EXPECT_FLOAT_EQ(c->height, 20);
    EXPECT_FLOAT_EQ(c->center.get().x, 30);
    EXPECT_FLOAT_EQ(c->center.get().y, 30);
    c->center = Point(100, 100);
    // Setting the centre keeps the size: 100 - 20 = 80 to 120, and 100 - 10 = 90 to 110.
    expectRect(c->frame.get(), Rect(80, 90, 120, 110), "center");
    c->x = 0;
    c->y = 1;
    expectRect(c->frame.get(), Rect(0, 1, 40, 21), "x and y keep the size");
    c->size = Point(5, 6);
    expectRect(c->frame.get(), Rect(0, 1, 5, 7), "size keeps the corner");
    c->position = Point(3, 4);
    expectRect(c->frame.get(), Rect(3, 4, 8, 10), "position");
    // setBounds takes x, y, width and height, so 1,2,3,4 spans 1..4 by 2..6.
    c->setBounds(1, 2, 3, 4);
    expectRect(c->frame.get(), Rect(1, 2, 4, 6), "bounds");
    expectRect(c->localRect(), Rect(0, 0, 3, 4), "local rectangle");
    // A change of 0.001 or less is no change.
    auto* holder = probe("holder", ui.root, Rect(0, 0, 100, 100));
    c->setParent(holder);
    holder->childChanges.clear();
    // A move of 0.0005 from x 1 is within the 0.001 tolerance, so the parent hears nothing.
    c->setX(1.0005f);
    EXPECT_TRUE(holder->childChanges.empty());
    c->setX(1.002f);
    EXPECT_EQ(holder->childChanges, std::vector<std::string>{"4:4"});
    delete c;
    delete holder;
}

TEST_F(TreeFixture, ShowingWalksTheAncestors) {
    auto* outer = probe("outer", ui.root, Rect(0, 0, 100, 100));
    auto* inner = probe("inner", outer, Rect(90, 90, 120, 120));
    EXPECT_TRUE(inner->isShowing());
    // Local 5,5 is 95,95 in outer and lies inside it, while local 15,5 is 105,95 and does not.
    EXPECT_TRUE(inner->isPointShowing(Point(5, 5)));
    EXPECT_FALSE(inner->isPointShowing(Point(15, 5))); // x 105 is outside the outer control
    inner->setPosition(Point(100, 0));                 // entirely outside its parent
    EXPECT_FALSE(inner->isShowing());
    inner->setPosition(Point(0, 0));
    outer->alpha = 0;
    EXPECT_FALSE(inner->isShowing());
    outer->alpha = 255;
    outer->visible = false;
    EXPECT_FALSE(inner->isShowing());
    outer->visible = true;
    outer->setSize(0, 0); // an empty ancestor does not clip
    // With a zero-size ancestor, clipping is skipped and inner counts as showing again.
    EXPECT_TRUE(inner->isShowing());
    delete inner;
    delete outer;
}

TEST_F(TreeFixture, WatchedComponentsHearOfEachOthersDestruction) {
    struct Watcher : gui::Component {
        using Component::Component;
        std::vector<Component*> deleted;
        void componentDeleted(Component* other) override { deleted.push_back(other); }
    };
    auto* a = new Watcher(&ui);
    auto* b = new Watcher(&ui);
    a->watch(b);
    // The second watch of the same component is not registered again, so b's deletion is reported
    // once.
    a->watch(b); // once only
    // Compared as an address: the pointer itself may not be used once b is gone.
    const auto bAddress = reinterpret_cast<std::uintptr_t>(b);
    delete b;
    ASSERT_EQ(a->deleted.size(), 1u);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(a->deleted[0]), bAddress);
    delete a;
}

} // namespace
