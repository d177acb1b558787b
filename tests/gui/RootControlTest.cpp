/*
 * Tests how the root control turns window input into control events and how it keeps its lock.
 * Probe controls log each call they receive, and the fixture counts log entries by prefix. The
 * cases cover wheel gestures timed by the test clock, the secondary-click modifier, mouse capture
 * across presses and layout, and the lock depth held through modal loops and deletion of the root.
 */
#include <gtest/gtest.h>

#include <thread>

#include "GuiTestSupport.h"
#include "ProbeFixture.h"

namespace {

using gui::Control;
using gui::Point;
using gui::Rect;
using gui::RootControl;
using guitest::Probe;
using guitest::TestInterface;
namespace Flags = gui::InputFlags;

struct RootFixture : guitest::ProbeFixture {
    // Counts the log entries that begin with prefix, so "knob:scroll0" counts every gesture begin.
    int count(const std::string& prefix) const {
        return static_cast<int>(std::count_if(log.begin(), log.end(), [&](const std::string& e) {
            return e.compare(0, prefix.size(), prefix) == 0;
        }));
    }
    // Sends one wheel event at (x, y) with nonzero line and pixel amounts, and returns whether a
    // control handled it.
    bool wheel(float x, float y) {
        return ui.root->scrollFromWindow(Point(x, y), 0, Point(0, 0.25f), Point(0, 12), 0);
    }
};

TEST_F(RootFixture, WheelEventsCloserThanHalfASecondFormOneGesture) {
    struct Case {
        std::uint32_t gap;
        int begins;
        int endsBeforeSecond;
    };
    // Each case sends two wheel events gap ms apart. Below 500 ms they share one begin (scroll0).
    // At 600 ms the first gesture ends (scroll2) before the second event, which then begins a
    // second gesture. Every event logs one scroll1.
    const Case cases[] = {{400, 1, 0}, {499, 1, 0}, {600, 2, 1}};
    for (const Case& c : cases) {
        auto* knob = probe("knob", ui.root, Rect(0, 0, 50, 50));
        knob->handleScrollLines = true;
        ui.root->mouseMoveFromWindow(Point(10, 10), 0);
        log.clear();
        EXPECT_TRUE(wheel(10, 10));
        ui.clock->advance(c.gap);
        EXPECT_EQ(count("knob:scroll2"), c.endsBeforeSecond) << c.gap;
        EXPECT_TRUE(wheel(10, 10));
        EXPECT_EQ(count("knob:scroll0"), c.begins) << c.gap;
        EXPECT_EQ(count("knob:scroll1"), 2) << c.gap;
        // The end call follows 500 ms after the last handled event.
        ui.clock->advance(499);
        EXPECT_EQ(count("knob:scroll2"), c.endsBeforeSecond) << c.gap;
        ui.clock->advance(1);
        EXPECT_EQ(count("knob:scroll2"), c.endsBeforeSecond + 1) << c.gap;
        delete knob;
    }
}

TEST_F(RootFixture, WheelWithoutDistanceIsIgnored) {
    auto* knob = probe("knob", ui.root, Rect(0, 0, 50, 50));
    knob->handleScrollLines = true;
    log.clear();
    // A pixel distance of 1e-8 counts as no movement: the event goes unhandled, no probe is called
    // and no gesture timer starts.
    EXPECT_FALSE(ui.root->scrollFromWindow(Point(10, 10), 0, Point(0, 1), Point(0, 1e-8f), 0));
    EXPECT_EQ(count("knob:"), 0);
    EXPECT_EQ(ui.root->scrollGestureTimer(), nullptr);
    delete knob;
}

TEST_F(RootFixture, SecondaryClickModifierAloneMakesARightPress) {
    struct Case {
        int flags;
        int button;
    };
    // The secondary-click flag turns a left press into a right press, logging rightClicked instead
    // of clicked, only when no other modifier is held. With Shift added it stays a left press.
    const Case cases[] = {
        {Flags::LeftButton | Flags::SecondaryClick, gui::RightButton},
        {Flags::LeftButton | Flags::SecondaryClick | Flags::Shift, gui::LeftButton},
        {Flags::LeftButton, gui::LeftButton},
    };
    for (const Case& c : cases) {
        auto* b = probe("b", ui.root, Rect(0, 0, 50, 50));
        log.clear();
        ui.root->mouseDownFromWindow(gui::LeftButton, Point(10, 10), c.flags);
        // The release drops LeftButton from the flags, as after a real release, but keeps the
        // modifiers.
        ui.root->mouseUpFromWindow(gui::LeftButton, Point(10, 10), c.flags & ~Flags::LeftButton);
        const std::string n = std::to_string(c.button);
        EXPECT_EQ(count("b:down" + n), 1) << c.flags;
        EXPECT_EQ(count("b:up" + n), 1) << c.flags;
        EXPECT_EQ(count(c.button == gui::RightButton ? "b:rightClicked" : "b:clicked"), 1) << c.flags;
        delete b;
    }
}

TEST_F(RootFixture, PressDuringACaptureGoesDownFromTheHolderAndTheMoveToTheHolder) {
    auto* panel = probe("panel", ui.root, Rect(0, 0, 100, 100));
    auto* inner = probe("inner", panel, Rect(50, 50, 90, 90));
    ui.root->mouseDownFromWindow(gui::LeftButton, Point(10, 10), Flags::LeftButton);
    ASSERT_EQ(ui.root->captureControl(), panel);
    log.clear();
    // With panel holding the capture, the second press first sends panel a move at (60, 60), which
    // is the window point because panel sits at the origin. The press then goes down from panel to
    // inner, which receives it at its local (10, 10).
    ui.root->mouseDownFromWindow(gui::RightButton, Point(60, 60), Flags::LeftButton | Flags::RightButton);
    EXPECT_EQ(log, (std::vector<std::string>{"panel:move@60,60", "inner:down1@10,10"}));
    delete inner;
    delete panel;
}

TEST_F(RootFixture, LayoutReleasesTheCaptureAndConvertsToTheHolder) {
    auto* panel = probe("panel", ui.root, Rect(20, 30, 100, 100));
    ui.root->mouseDownFromWindow(gui::LeftButton, Point(25, 35), Flags::LeftButton);
    ASSERT_EQ(ui.root->eventRoot(), panel);
    log.clear();
    // While panel holds the capture, moves reach it even outside its bounds, converted to its
    // coordinates: (150, 90) minus its origin (20, 30) gives (130, 60).
    ui.root->mouseMoveFromWindow(Point(150, 90), Flags::LeftButton);
    EXPECT_EQ(log, std::vector<std::string>{"panel:move@130,60"});
    int changes = 0;
    ui.root->captureChangedEvent.addHandlerFunc([&changes](void*) { ++changes; });
    // Resizing the root drops the capture, clears panel's capture state and fires
    // captureChangedEvent exactly once.
    ui.root->setSize(300, 200);
    EXPECT_EQ(ui.root->captureControl(), nullptr);
    EXPECT_EQ(panel->captureState(), 0);
    EXPECT_EQ(changes, 1);
    delete panel;
}

TEST_F(RootFixture, LockReleaseAroundModalLoopsRestoresTheDepth) {
    RootControl* root = ui.root;
    // With no lock held, releaseLock reports depth 0, and reacquireLock(0) leaves the depth at 0.
    EXPECT_EQ(root->releaseLock(), 0);
    root->reacquireLock(0);
    EXPECT_EQ(root->lockDepth(), 0);
    {
        RootControl::LockGuard outer(root);
        RootControl::LockGuard inner(root);
        EXPECT_EQ(root->lockDepth(), 2);
        {
            // ReacquireGuard gives up every held level for its scope and takes back both
            // afterwards, as the depth of 2 after it shows.
            RootControl::ReacquireGuard modal(root);
            EXPECT_EQ(root->lockDepth(), 0);
            // Another thread (a render thread) gets the lock while the modal loop runs.
            std::thread other([root] {
                root->LockedObject::lock();
                root->LockedObject::unlock();
            });
            other.join();
        }
        EXPECT_EQ(root->lockDepth(), 2);
    }
    EXPECT_EQ(root->lockDepth(), 0);
    // Once both guards have ended, another thread can take the lock.
    std::thread after([root] {
        root->LockedObject::lock();
        root->LockedObject::unlock();
    });
    after.join();
}

TEST_F(RootFixture, LockGuardOutlivingTheRootLeavesItAlone) {
    TestInterface other;
    RootControl* root = other.root;
    {
        RootControl::LockGuard guard(root);
        // shutdown drops the depth to 0 even though the guard is still alive, and the root is then
        // deleted before the guard's scope ends.
        root->shutdown();
        EXPECT_EQ(root->lockDepth(), 0);
        other.root = nullptr;
        delete root; // the guard's release afterwards must not touch it (ASan)
    }
}

} // namespace
