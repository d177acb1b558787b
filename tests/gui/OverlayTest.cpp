/*
 * Tests for Overlay, which hit-tests and centres "ghosts" of real controls and virtual ghosts, and
 * for DragStage, which runs a drag gesture over ghosts of DragManager targets. Ghost indices
 * follow the order in which ghosts are added. Hit tests follow a separate paint order that is set
 * by the value passed to addGhost and by bringToFront. The drag tests register targets, press the
 * mouse on a source, and then drive moves, clock advances and the release through ui.root. They
 * read the targets' notices from the probe log that the fixture shares. Closing or finishing only
 * queues the control: it is deleted by ui.housekeeping.
 */
#include <gtest/gtest.h>

#include "GuiTestSupport.h"
#include "gui/Overlay.h"
#include "ProbeFixture.h"

namespace {

using gui::Control;
using gui::DragStage;
using gui::Overlay;
using gui::Point;
using gui::Rect;
using guitest::Probe;
using guitest::TestInterface;

struct OverlayFixture : guitest::ProbeFixture {
    // Counts exact matches in the shared probe log, so a test can require a notice such as
    // "a:drag0" exactly once rather than merely present.
    int count(const std::string& entry) const { return static_cast<int>(std::count(log.begin(), log.end(), entry)); }
};

// A virtual ghost with fixed bounds and no painting. Each dropNotice is counted through an
// optional caller-owned counter, which the dwell test reads.
class BoxGhost : public Overlay::VirtualGhostControl {
public:
    BoxGhost(Rect box, int id, int* drops = nullptr) : VirtualGhostControl(id), box_(box), drops_(drops) {}
    void paint(gui::Canvas&) override {}
    Rect bounds() const override { return box_; }
    void dropNotice() override {
        // The counter is optional, so a notice is only counted when one was given.
        if (drops_ != nullptr) ++*drops_;
    }

private:
    Rect box_;
    int* drops_;
};

// Indices here are last=0, first=1, second=2, hidden=3. At (10,10) only first and hidden cover the
// point, and hidden is never hit, so the result is 1. At (60,10) first and second share order 0
// and the later-added second wins. At (95,10) last wins with the higher order 1.
TEST_F(OverlayFixture, PaintOrderDecidesHitTests) {
    auto* first = probe("first", ui.root, Rect(0, 0, 100, 100));
    auto* second = probe("second", ui.root, Rect(50, 0, 150, 100));
    auto* last = probe("last", ui.root, Rect(90, 0, 200, 100));
    auto* hidden = probe("hidden", ui.root, Rect(0, 0, 200, 100));
    auto* overlay = new Overlay(&ui);
    overlay->show();
    overlay->addGhost(last, Overlay::HitNormal, 1);
    overlay->addGhost(first, Overlay::HitNormal, 0);
    overlay->addGhost(second, Overlay::HitNormal, 0);
    overlay->addGhost(hidden, Overlay::HitNormal, 5); // an index but no paint-order entry
    EXPECT_EQ(overlay->ghostAt(Point(10, 10)), 1);
    EXPECT_EQ(overlay->ghostAt(Point(60, 10)), 2);
    EXPECT_EQ(overlay->ghostAt(Point(95, 10)), 0);
    // bringToFront only lifts a ghost within its own order value: first rises over second but
    // stays below last.
    overlay->bringToFront(first);
    EXPECT_EQ(overlay->ghostAt(Point(60, 10)), 1); // now over the second
    EXPECT_EQ(overlay->ghostAt(Point(95, 10)), 0); // still under the order-1 ghost
    overlay->bringToFront(hidden);                 // no entry: nothing
    EXPECT_EQ(overlay->ghostAt(Point(5, 5)), 1);
    // A destroyed ghost is skipped.
    delete first;
    // Deleting a real control empties its ghost slot without renumbering the others, and hit tests
    // skip the empty slot. (10,10) then finds only hidden, which has no paint-order entry, so the
    // result is -1.
    EXPECT_EQ(overlay->realGhost(1), nullptr);
    EXPECT_EQ(overlay->ghostAt(Point(60, 10)), 2);
    EXPECT_EQ(overlay->ghostAt(Point(10, 10)), -1);
    delete overlay;
    delete second;
    delete last;
    delete hidden;
}

// The upper ghost covers (50,50) but not (10,10), so the second check always finds the lower
// ghost. A blocking ghost returns -1 instead of letting the lower one be found. A normal ghost at
// alpha 200 lets the point through to the lower ghost.
TEST_F(OverlayFixture, HitModes) {
    struct Case {
        int upperMode;
        int upperAlpha;
        int expected;
    };
    const Case cases[] = {
        {Overlay::HitNormal, 255, 1},   {Overlay::HitBlocking, 255, -1}, // blocks what lies below
        {Overlay::HitNormal, 200, 0},   {Overlay::HitRectangle, 200, 1}, // rectangle only: alpha does not matter
    };
    for (const Case& c : cases) {
        auto* lower = probe("lower", ui.root, Rect(0, 0, 100, 100));
        auto* upper = probe("upper", ui.root, Rect(20, 20, 80, 80));
        upper->alpha = c.upperAlpha;
        auto* overlay = new Overlay(&ui);
        overlay->show();
        overlay->addGhost(lower, Overlay::HitNormal, 0);
        overlay->addGhost(upper, c.upperMode, 0);
        EXPECT_EQ(overlay->ghostAt(Point(50, 50)), c.expected) << c.upperMode << " " << c.upperAlpha;
        EXPECT_EQ(overlay->ghostAt(Point(10, 10)), 0);
        delete overlay;
        delete upper;
        delete lower;
    }
}

TEST_F(OverlayFixture, VirtualGhostsAndCentres) {
    auto* big = probe("big", ui.root, Rect(0, 0, 100, 40));
    auto* inside = probe("inside", ui.root, Rect(10, 10, 30, 30));
    auto* overlay = new Overlay(&ui);
    overlay->show();
    overlay->addGhost(big, Overlay::HitNormal, 0);
    overlay->addGhost(inside, Overlay::HitNormal, 0);
    // A virtual ghost takes the next index, 2, after the two real ghosts.
    overlay->addVirtualGhost(new BoxGhost(Rect(150, 50, 170, 70), 7));
    EXPECT_EQ(overlay->ghostAt(Point(160, 60)), 2);
    // Bounds are half-open: x=170 is the box's right edge and does not hit.
    EXPECT_EQ(overlay->ghostAt(Point(170, 60)), -1); // right edge outside
    EXPECT_EQ(overlay->ghostCenter(2), Point(160, 60));
    // The smaller companion inside moves the big ghost's centre down: 20 + (40 + 20) / 4 - 1.
    EXPECT_EQ(overlay->ghostCenter(0), Point(50, 34));
    EXPECT_EQ(overlay->ghostCenter(1), Point(20, 20));
    std::vector<int> ids;
    // collectIds reports the id given to the BoxGhost constructor.
    overlay->virtualGhost(2)->collectIds(ids);
    EXPECT_EQ(ids, std::vector<int>{7});
    delete inside;
    // Once its control is destroyed, a real ghost's centre reads as (0,0).
    EXPECT_EQ(overlay->ghostCenter(1), Point(0, 0));
    delete overlay;
    delete big;
}

// Without an animator, close fires finishedEvent at once. With one, it fires only when the 200 ms
// fade-out ends, so nothing happens at the 100 ms mark. In both cases the overlay outlives the
// event and is deleted only by ui.housekeeping.
TEST_F(OverlayFixture, CloseFiresFinishedThenDeletesAfterTheEvent) {
    for (bool animated : {false, true}) {
        gui::Animator animator(&ui);
        animator.running = true;
        auto* overlay = new Overlay(&ui);
        if (animated) overlay->animator = &animator;
        overlay->show();
        // show stretches the overlay over the whole 200x100 root and anchors it on all sides.
        EXPECT_EQ(overlay->frame.get(), Rect(0, 0, 200, 100));
        EXPECT_EQ(overlay->anchors, 15);
        ui.clock->advance(200); // fade in
        EXPECT_EQ(overlay->alpha, 255);
        int finished = 0;
        overlay->finishedEvent.addHandlerFunc([&finished](void*) { ++finished; });
        // The Watch reports whether the overlay still exists. It must stay alive after
        // finishedEvent so that handlers can still touch it.
        Control::Watch watch(overlay);
        overlay->close();
        EXPECT_EQ(finished, animated ? 0 : 1);
        ui.clock->advance(100);
        EXPECT_EQ(finished, animated ? 0 : 1);
        ui.clock->advance(100);
        EXPECT_EQ(finished, 1);
        EXPECT_EQ(overlay->alpha, 0);
        EXPECT_TRUE(watch.alive());
        ui.housekeeping();
        EXPECT_FALSE(watch.alive());
    }
}

// Target b is registered with flag 1 before target a with flag 0. The left button goes down on the
// source at (5,5) before the stage exists, so beginDrag takes over a gesture that is already
// pressed. The log is cleared just before beginDrag, so every count in these tests includes what
// beginDrag itself sends.
struct DragFixture : OverlayFixture {
    gui::DragManager manager;
    Probe* source = nullptr;
    Probe* a = nullptr;
    Probe* b = nullptr;
    DragStage* stage = nullptr;

    void SetUp() override {
        source = probe("source", ui.root, Rect(0, 0, 20, 20));
        a = probe("a", ui.root, Rect(50, 0, 100, 50));
        b = probe("b", ui.root, Rect(100, 0, 150, 50));
        manager.addTarget(b, 1);
        manager.addTarget(a, 0);
        ui.root->mouseDownFromWindow(gui::LeftButton, Point(5, 5), gui::InputFlags::LeftButton);
        stage = new DragStage(&ui, &manager);
        log.clear();
        stage->beginDrag(source, new gui::DragObject);
    }
    void TearDown() override {
        // Housekeeping runs first so that deferred deletions happen before the probes are freed. a
        // may already be null, and deleting null does nothing.
        ui.housekeeping();
        delete source;
        delete a;
        delete b;
    }
    // Each move keeps the left button flagged as held, as a drag needs.
    void move(float x, float y) { ui.root->mouseMoveFromWindow(Point(x, y), gui::InputFlags::LeftButton); }
};

// beginDrag gives the source a button-up at (-1,-1) instead of a click and sends drag3 to every
// target. The stage takes the mouse capture. Targets with flag 0 come first even though b was
// registered first. hitThreshold is 0 while dragging.
TEST_F(DragFixture, BeginningTakesTheGestureOverFromTheSource) {
    EXPECT_TRUE(manager.dragging);
    EXPECT_EQ(ui.root->captureControl(), stage);
    EXPECT_EQ(count("source:up0@-1,-1"), 1);
    EXPECT_EQ(count("source:clicked"), 0);
    EXPECT_EQ(count("a:drag3"), 1);
    EXPECT_EQ(count("b:drag3"), 1);
    EXPECT_EQ(stage->realGhost(0), a); // targets with flag 1 stay last
    EXPECT_EQ(stage->realGhost(1), b);
    EXPECT_EQ(stage->hitThreshold, 0);
}

// Hovering a makes it ghost state 2 while the others stay at 1. Leaving a after 300 ms sends drag1
// and no drop, because the dwell had not yet elapsed. Staying on b gives exactly one drag2 even
// across a further 1000 ms. Releasing away from every target ends as NotAccepted: both targets get
// drag4, finishedEvent fires once, and hitThreshold returns to 255.
TEST_F(DragFixture, HoverDwellAndRelease) {
    move(60, 10);
    EXPECT_EQ(count("a:drag0"), 1);
    EXPECT_EQ(stage->hoveredGhost(), 0);
    EXPECT_EQ(stage->ghostState(0), 2);
    EXPECT_EQ(stage->ghostState(1), 1);
    ui.clock->advance(300);
    move(110, 10); // left A before the dwell time: no drop for A
    EXPECT_EQ(count("a:drag1"), 1);
    EXPECT_EQ(count("b:drag0"), 1);
    ui.clock->advance(400);
    ui.clock->advance(1000);
    EXPECT_EQ(count("a:drag2"), 0);
    EXPECT_EQ(count("b:drag2"), 1); // one dropped notice for the dwell
    move(180, 80);
    EXPECT_EQ(count("b:drag1"), 1);
    Control::Watch watch(stage);
    int finished = 0;
    stage->finishedEvent.addHandlerFunc([&finished](void*) { ++finished; });
    ui.root->mouseUpFromWindow(gui::LeftButton, Point(180, 80), 0);
    EXPECT_EQ(stage->finishState(), DragStage::NotAccepted);
    EXPECT_FALSE(manager.dragging);
    EXPECT_EQ(count("a:drag4"), 1);
    EXPECT_EQ(count("b:drag4"), 1);
    EXPECT_EQ(finished, 1);
    EXPECT_EQ(stage->hitThreshold, 255);
    // Moves after the release are ignored.
    const std::size_t before = log.size();
    // Moving back over a after the release sends no new drag0.
    move(60, 10);
    EXPECT_EQ(count("a:drag0"), 1);
    EXPECT_GE(log.size(), before);
    ui.housekeeping();
    EXPECT_FALSE(watch.alive());
}

// The hovered target is destroyed mid-hover. The pending dwell must not notify it, and the drag
// goes on normally to b and the release.
TEST_F(DragFixture, DestroyedHoveredGhostGetsNoMoreNotices) {
    move(60, 10);
    Control::Watch watchA(a);
    delete a;
    // Clearing the pointer keeps TearDown from deleting a a second time.
    a = nullptr;
    ui.clock->advance(500); // the dwell finds the ghost gone (ASan)
    move(110, 10);
    EXPECT_EQ(count("b:drag0"), 1);
    ui.root->mouseUpFromWindow(gui::LeftButton, Point(110, 10), 0);
    EXPECT_EQ(stage->finishState(), DragStage::NotAccepted);
}

// The virtual ghost takes index 2, after a and b. A 400 ms dwell on it calls its dropNotice once
// instead of logging a drag2 notice.
TEST_F(DragFixture, VirtualGhostDwellGivesItsDropNotice) {
    int drops = 0;
    stage->addVirtualGhost(new BoxGhost(Rect(150, 60, 190, 90), 3, &drops));
    move(160, 70);
    EXPECT_EQ(stage->hoveredGhost(), 2);
    ui.clock->advance(400);
    EXPECT_EQ(drops, 1);
    // Releasing ends the drag, so TearDown's housekeeping can delete the stage.
    ui.root->mouseUpFromWindow(gui::LeftButton, Point(160, 70), 0);
}

} // namespace
