/*
 * Feeds window-level mouse, wheel, key and touch events into the root of a TestInterface and
 * checks how they reach probe controls, which record each callback as a "name:event" entry in the
 * fixture's log. Timed behaviour is driven by advancing the test clock: delayed single clicks, the
 * wheel gesture's end, help texts and long presses. The last tests delete controls from inside
 * their own callbacks or while they hold the capture, then check that the root has dropped every
 * reference and still dispatches input.
 */
#include <gtest/gtest.h>

#include "GuiTestSupport.h"
#include "ProbeFixture.h"

namespace {

using gui::Control;
using gui::Point;
using gui::Rect;
using guitest::Probe;
using guitest::RecordingListener;
using guitest::TestInterface;
namespace Flags = gui::InputFlags;

// Each helper enters through the root's window-level entry points, so hit testing, capture and
// coordinate conversion run as they do for real input.
struct InputFixture : guitest::ProbeFixture {
    // By default the left button is reported as held during the press.
    void press(float x, float y, int flags = Flags::LeftButton, int button = gui::LeftButton) {
        ui.root->mouseDownFromWindow(button, Point(x, y), flags);
    }
    // No button is reported as held by default; drags pass LeftButton explicitly.
    void move(float x, float y, int flags = 0) { ui.root->mouseMoveFromWindow(Point(x, y), flags); }
    void release(float x, float y, int flags = 0, int button = gui::LeftButton) {
        ui.root->mouseUpFromWindow(button, Point(x, y), flags);
    }
    // Returns whether some control took the wheel event.
    bool wheel(float x, float y, int flags = 0) {
        return ui.root->scrollFromWindow(Point(x, y), flags, Point(0, 0.5f), Point(0, 10), 0);
    }
    // Looks for an exact log entry, not a substring.
    bool logged(const std::string& entry) const { return std::find(log.begin(), log.end(), entry) != log.end(); }
    int count(const std::string& entry) const { return static_cast<int>(std::count(log.begin(), log.end(), entry)); }
};

// Moves of exactly 4 units along one axis stay a click; 5 along one axis, or (-3, 5), drag the
// control.
TEST_F(InputFixture, MovableControlDragsOnlyBeyondFourUnits) {
    struct Case {
        float dx;
        float dy;
        bool moves;
    };
    const Case cases[] = {{4, 0, false}, {0, -4, false}, {5, 0, true}, {-3, 5, true}};
    for (const Case& c : cases) {
        // A new probe for each case, deleted at the end, so each case starts from the frame (20,
        // 20, 60, 60).
        auto* m = probe("m", ui.root, Rect(20, 20, 60, 60));
        m->movable = true;
        log.clear();
        press(30, 30);
        move(30 + c.dx, 30 + c.dy, Flags::LeftButton);
        release(30 + c.dx, 30 + c.dy);
        // A drag shifts the frame by the pointer delta, for example (20, 20) becomes (25, 20) for
        // dx 5.
        const Rect expected = c.moves ? Rect(20 + c.dx, 20 + c.dy, 60 + c.dx, 60 + c.dy) : Rect(20, 20, 60, 60);
        EXPECT_EQ(m->frame.get(), expected) << c.dx << "," << c.dy;
        // Dragging replaces the click; a press that stays within 4 units still clicks.
        EXPECT_EQ(logged("m:clicked"), !c.moves) << c.dx << "," << c.dy;
        // Releasing the button always frees the capture.
        EXPECT_EQ(ui.root->captureControl(), nullptr);
        delete m;
    }
}

TEST_F(InputFixture, DraggedControlKeepsThePointerInsideTheParent) {
    auto* m = probe("m", ui.root, Rect(150, 20, 190, 60));
    m->movable = true;
    press(160, 30); // local (10, 10)
    // The press was at local (10, 10). The pointer is clamped to x 200, so the frame's left is 200
    // - 10 = 190.
    move(400, 30, Flags::LeftButton);
    // The pointer (frame x1 + 10) stops at the parent's width, 200.
    EXPECT_FLOAT_EQ(m->frame.get().left, 190);
    // Clamped to (0, 0), the pointer leaves the frame's top-left at (-10, -10).
    move(-50, -50, Flags::LeftButton);
    EXPECT_FLOAT_EQ(m->frame.get().left, -10);
    EXPECT_FLOAT_EQ(m->frame.get().top, -10);
    release(-50, -50);
    delete m;
}

TEST_F(InputFixture, ClicksDoubleClicksAndDelayedSingleClicks) {
    auto* b = probe("b", ui.root, Rect(10, 10, 50, 50));
    // With this flag, clicked arrives at once but singleClicked waits to see whether a double
    // click follows.
    b->singleClickDelay = true;
    struct Case {
        const char* what;
        std::function<void()> after; // what follows the first click
        std::vector<std::string> expected;
    };
    const std::vector<Case> cases = {
        {"time runs out", [&] { ui.clock->advance(300); }, {"b:clicked", "b:singleClicked"}},
        {"second press of a double click",
         [&] {
             ui.clock->advance(100);
             press(20, 20, Flags::LeftButton | Flags::DoubleClick);
             release(20, 20);
             ui.clock->advance(1000);
         },
         {"b:clicked", "b:doubleClicked"}},
        {"a press that is no double click delivers it",
         [&] {
             ui.clock->advance(100);
             press(20, 20);
             ui.clock->advance(1000);
             release(100, 90); // outside: no click
         },
         {"b:clicked", "b:singleClicked"}},
        {"a move beyond the double-click distance delivers it",
         [&] {
             ui.clock->advance(10);
             move(24, 20);
             // 4 units from the click the single click is still pending; the move to 5 units
             // delivers it.
             EXPECT_EQ(ui.root->pendingClickControl(), b);
             move(25, 20);
         },
         {"b:clicked", "b:singleClicked"}},
    };
    // Every case begins with one click at (20, 20) and then runs its follow-up.
    for (const Case& c : cases) {
        log.clear();
        press(20, 20);
        release(20, 20);
        c.after();
        std::vector<std::string> clicks;
        for (const auto& e : log) {
            // The substring "licked" matches the clicked, singleClicked, doubleClicked and
            // rightClicked entries alike.
            if (e.find("licked") != std::string::npos) clicks.push_back(e);
        }
        EXPECT_EQ(clicks, c.expected) << c.what;
        // Whatever the follow-up was, no click is left pending at the end.
        EXPECT_EQ(ui.root->pendingClickControl(), nullptr) << c.what;
    }
    delete b;
}

TEST_F(InputFixture, RightClickAndReleaseOutside) {
    auto* b = probe("b", ui.root, Rect(10, 10, 50, 50));
    press(20, 20, Flags::RightButton, gui::RightButton);
    release(20, 20, 0, gui::RightButton);
    press(20, 20);
    release(60, 20); // outside: the armed click is dropped
    EXPECT_EQ(count("b:rightClicked"), 1);
    EXPECT_EQ(count("b:clicked"), 0);
    // The dropped press leaves the control's click state reset.
    EXPECT_EQ(b->clickState(), 0);
    delete b;
}

TEST_F(InputFixture, HandledScrollCapturesUntilThePointerMovesFiveUnits) {
    auto* knob = probe("knob", ui.root, Rect(0, 0, 20, 20));
    auto* other = probe("other", ui.root, Rect(20, 0, 40, 20));
    knob->handleScrollLines = true;
    other->handleScrollLines = true;
    move(18, 10);
    // Taking the wheel gives the knob the capture, in state 2, the scroll capture.
    EXPECT_TRUE(wheel(18, 10));
    EXPECT_EQ(ui.root->captureControl(), knob);
    EXPECT_EQ(knob->captureState(), 2);
    ui.clock->advance(600); // the gesture ends; the capture stays
    log.clear();
    move(21, 10); // over the other control, 3 units away
    EXPECT_TRUE(wheel(21, 10));
    // The knob keeps receiving the wheel although the pointer is over the other control, because
    // the capture holds.
    EXPECT_TRUE(logged("knob:lines1=0"));
    EXPECT_FALSE(logged("other:lines1=0"));
    ui.clock->advance(600);
    move(23, 10); // 5 units from where the knob took the wheel
    // At 5 units from where the knob took the wheel, the capture is released.
    EXPECT_EQ(ui.root->captureControl(), nullptr);
    EXPECT_EQ(knob->captureState(), 0);
    log.clear();
    // Without the capture, the wheel goes to the control under the pointer.
    EXPECT_TRUE(wheel(23, 10));
    EXPECT_TRUE(logged("other:lines1=0"));
    EXPECT_FALSE(logged("knob:lines1=0"));
    delete knob;
    delete other;
}

TEST_F(InputFixture, CtrlWheelOnAControlThatDoesNotScrollMagnifies) {
    auto* c = probe("c", ui.root, Rect(0, 0, 50, 50));
    c->handleMagnify = true;
    move(10, 10);
    // A Ctrl wheel on a control that magnifies is reported to it as magnify.
    EXPECT_TRUE(wheel(10, 10, Flags::Ctrl));
    EXPECT_TRUE(logged("c:magnify1"));
    log.clear();
    // Ends the wheel gesture so the next wheel event is judged afresh.
    ui.clock->advance(600);
    EXPECT_FALSE(wheel(10, 10, Flags::Ctrl | Flags::Shift)); // not Ctrl alone
    EXPECT_FALSE(logged("c:magnify1"));
    delete c;
}

TEST_F(InputFixture, KeysGoDownTheFocusPathAndBubbleUp) {
    auto* outer = probe("outer", ui.root, Rect(0, 0, 100, 100));
    auto* inner = probe("inner", outer, Rect(10, 10, 50, 50));
    // The click sets the focus path root to outer to inner, which the key dispatch follows.
    press(20, 20);
    release(20, 20);
    EXPECT_EQ(ui.root->focusChild(), outer);
    EXPECT_EQ(outer->focusChild(), inner);
    struct Case {
        bool innerHandles;
        bool outerHandles;
        std::vector<std::string> asked;
        bool handled;
    };
    const Case cases[] = {
        {true, true, {"inner:key2"}, true},
        {false, true, {"inner:key2", "outer:key2"}, true},
        {false, false, {"inner:key2", "outer:key2"}, false},
    };
    // The inner control is asked first; outer is asked only when inner does not handle the key,
    // and dispatchKey reports whether either did.
    for (const Case& c : cases) {
        inner->handleKeys = c.innerHandles;
        outer->handleKeys = c.outerHandles;
        log.clear();
        EXPECT_EQ(ui.root->dispatchKey(gui::KeyUp, 0), c.handled);
        EXPECT_EQ(log, c.asked);
    }
    delete inner;
    delete outer;
}

TEST_F(InputFixture, LongPressIsARightClickOnlyWithTouchFlagEight) {
    struct Case {
        int touchFlags;
        std::vector<std::string> clicks;
    };
    // With touch flag 8 a long press is a right click; without it the expected clicks are clicked
    // then doubleClicked.
    const Case cases[] = {{8, {"t:rightClicked"}}, {0, {"t:clicked", "t:doubleClicked"}}};
    for (const Case& c : cases) {
        auto* t = probe("t", ui.root, Rect(10, 10, 50, 50));
        t->touchFlags = c.touchFlags;
        log.clear();
        // phase 0 begins the touch.
        gui::TouchEvent began;
        began.phase = 0;
        began.kind = 1;
        ui.root->dispatchTouch(began, Point(20, 20));
        EXPECT_EQ(ui.root->captureControl(), t);
        // Long enough for the long press to take effect.
        ui.clock->advance(800);
        std::vector<std::string> clicks;
        for (const auto& e : log) {
            if (e.find("licked") != std::string::npos) clicks.push_back(e);
        }
        EXPECT_EQ(clicks, c.clicks);
        delete t;
    }
}

TEST_F(InputFixture, TouchPrefersPriorityChildrenUnlessALaterOneEnclosesThem) {
    struct Case {
        Rect priorityFrame;
        Rect plainFrame;
        const char* winner;
    };
    const Case cases[] = {
        {Rect(0, 0, 30, 30), Rect(5, 5, 100, 100), "priority"}, // later plain child loses
        {Rect(5, 5, 30, 30), Rect(0, 0, 100, 100), "plain"},     // it encloses the priority child
    };
    for (const Case& c : cases) {
        auto* wide = probe("wide", ui.root, Rect(0, 0, 100, 100));
        auto* priority = probe("priority", ui.root, c.priorityFrame);
        auto* plain = probe("plain", ui.root, c.plainFrame);
        // Touch flag 1 marks this probe as the priority child.
        priority->touchFlags = 1;
        log.clear();
        gui::TouchEvent began;
        began.kind = 1;
        // (10, 10) lies inside all three probes, so only the priority rule decides which one gets
        // the touch.
        ui.root->dispatchTouch(began, Point(10, 10));
        int downs = 0;
        for (const auto& e : log) {
            if (e.find(":down0") != std::string::npos) {
                ++downs;
                EXPECT_EQ(e.substr(0, e.find(':')), c.winner);
            }
        }
        // Exactly one control receives the down.
        EXPECT_EQ(downs, 1);
        gui::TouchEvent ended = began;
        ended.phase = 2;
        // The end of the touch goes through the event root and releases the capture.
        ui.root->eventRoot()->dispatchTouch(ended, Point(10, 10));
        EXPECT_EQ(ui.root->captureControl(), nullptr);
        delete wide;
        delete priority;
        delete plain;
    }
}

TEST_F(InputFixture, HoverNoticesAndHelpTexts) {
    RecordingListener listener;
    ui.addListener(&listener);
    auto* a = probe("a", ui.root, Rect(0, 0, 50, 50));
    auto* inA = probe("inA", a, Rect(10, 10, 30, 30));
    auto* b = probe("b", ui.root, Rect(50, 0, 100, 50));
    a->helpText = "A";
    inA->helpText = "inner";
    b->helpText = "B";
    move(5, 5);
    EXPECT_TRUE(logged("a:entered"));
    // The help text appears after 1500 ms of hovering; at 1499 nothing has been shown yet.
    ui.clock->advance(1499);
    EXPECT_TRUE(listener.log.empty());
    ui.clock->advance(1);
    EXPECT_EQ(listener.log, std::vector<std::string>{"help 'A'"});
    // A child of the shown control replaces the text at once (the parent is not left).
    move(15, 15);
    EXPECT_EQ(listener.log.back(), "help 'inner'");
    // Leaving hides the text; the next one waits again.
    move(60, 5);
    EXPECT_TRUE(logged("inA:exited"));
    EXPECT_TRUE(logged("a:exited"));
    EXPECT_TRUE(logged("b:entered"));
    EXPECT_EQ(listener.log.back(), "help ''");
    // After leaving, the wait starts over, so the count must not grow before the full 1500 ms have
    // passed again.
    const std::size_t shown = listener.log.size();
    ui.clock->advance(1499);
    EXPECT_EQ(listener.log.size(), shown);
    ui.clock->advance(1);
    EXPECT_EQ(listener.log.back(), "help 'B'");
    // A press hides it.
    press(60, 5);
    EXPECT_EQ(listener.log.back(), "help ''");
    release(60, 5);
    ui.removeListener(&listener);
    delete inA;
    delete a;
    delete b;
}

TEST_F(InputFixture, CancelMouseTrackingEndsAPressWithoutAClick) {
    auto* c = probe("c", ui.root, Rect(0, 0, 50, 50));
    press(10, 10);
    EXPECT_EQ(ui.root->captureControl(), c);
    // Frees the capture and clears the capture state, so the later release produces no click.
    c->cancelMouseTracking();
    EXPECT_EQ(ui.root->captureControl(), nullptr);
    EXPECT_EQ(c->captureState(), 0);
    release(10, 10);
    EXPECT_FALSE(logged("c:clicked"));
    delete c;
}

TEST_F(InputFixture, HandOverMousePassesThePressToAnotherControl) {
    auto* from = probe("from", ui.root, Rect(0, 0, 50, 50));
    auto* to = probe("to", ui.root, Rect(100, 0, 150, 50));
    press(10, 10);
    // The press is handed on with the capture. "to" receives a down at window (10, 10) in its own
    // coordinates, 10 - 100 = -90 across.
    from->handOverMouse(to, Point(10, 10), Point(12, 10), Flags::LeftButton);
    EXPECT_EQ(ui.root->captureControl(), to);
    EXPECT_TRUE(logged("to:down0@-90,10"));
    EXPECT_EQ(ui.root->hoverChild(), to);
    // Window (110, 10) is local (10, 10) for "to".
    release(110, 10);
    EXPECT_TRUE(logged("to:up0@10,10"));
    delete from;
    delete to;
}

// Each case deletes a control from inside one of its callbacks; ASan reports any use of the
// freed control. Afterwards input still works on the rest of the tree.
TEST_F(InputFixture, ControlDestroyedInsideItsOwnCallback) {
    struct Case {
        const char* callback;
        bool deleteParent;
        std::function<void(InputFixture&)> gesture;
    };
    // The first move triggers entered and the 1-unit move while held triggers move, so one gesture
    // reaches every callback the click cases delete in.
    auto click = [](InputFixture& f) {
        f.move(20, 20);
        f.press(20, 20);
        f.move(21, 20, Flags::LeftButton);
        f.release(21, 20);
    };
    // The second press carries the DoubleClick flag, which makes it a double click.
    auto doubleClick = [](InputFixture& f) {
        f.press(20, 20);
        f.release(20, 20);
        f.press(20, 20, Flags::LeftButton | Flags::DoubleClick);
        f.release(20, 20);
    };
    auto rightClick = [](InputFixture& f) {
        f.press(20, 20, Flags::RightButton, gui::RightButton);
        f.release(20, 20, 0, gui::RightButton);
    };
    // 400 ms lets the delayed single click fire.
    auto single = [](InputFixture& f) {
        f.press(20, 20);
        f.release(20, 20);
        f.ui.clock->advance(400);
    };
    // Enters and then leaves the panel, which triggers exited.
    auto leave = [](InputFixture& f) {
        f.move(20, 20);
        f.move(150, 90);
    };
    // The wheel reaches the victim because of handleScrollLines; 600 ms then ends the wheel
    // gesture.
    auto wheelOver = [](InputFixture& f) {
        f.move(20, 20);
        f.wheel(20, 20);
        f.ui.clock->advance(600);
    };
    // Without touch flag 8 the long press ends in clicked, as the long-press test shows.
    auto longPress = [](InputFixture& f) {
        gui::TouchEvent began;
        began.kind = 1;
        f.ui.root->dispatchTouch(began, Point(20, 20));
        f.ui.clock->advance(800);
    };
    const std::vector<Case> cases = {
        {"clicked", false, click},       {"clicked", true, click},         {"down0", false, click},
        {"down0", true, click},          {"up0", false, click},            {"move", false, click},
        {"entered", false, click},       {"entered", true, click},         {"exited", false, leave},
        {"exited", true, leave},         {"doubleClicked", false, doubleClick},
        {"rightClicked", false, rightClick}, {"singleClicked", false, single},
        {"scroll1", false, wheelOver},   {"scroll1", true, wheelOver},      {"clicked", false, longPress},
    };
    for (const Case& c : cases) {
        auto* panel = probe("panel", ui.root, Rect(0, 0, 100, 100));
        auto* victim = probe("victim", panel, Rect(10, 10, 50, 50));
        // Only the singleClicked case delays the single click; the others need clicked at once.
        victim->singleClickDelay = std::string(c.callback) == "singleClicked";
        victim->handleScrollLines = true;
        Control::Watch panelWatch(panel);
        Control::Watch victimWatch(victim);
        // Runs when the victim reaches the named callback. The case is captured by value and the
        // panel by reference.
        victim->actions[c.callback] = [&, c](Probe* self) {
            if (c.deleteParent) {
                // Children are deleted before the panel, the same order as in the other tests.
                panel->deleteChildren();
                delete panel;
            } else {
                delete self;
            }
        };
        c.gesture(*this);
        EXPECT_FALSE(victimWatch.alive()) << c.callback;
        EXPECT_EQ(panelWatch.alive(), !c.deleteParent) << c.callback;
        EXPECT_NE(ui.root->captureControl(), victim) << c.callback;
        // The tree still takes input.
        auto* next = probe("next", ui.root, Rect(0, 0, 200, 100));
        log.clear();
        press(5, 5);
        release(5, 5);
        EXPECT_TRUE(logged("next:clicked")) << c.callback;
        delete next;
        // The panel survives when only the victim was deleted.
        if (panelWatch.alive()) delete panel;
        // Moves the pointer away from where the next case's panel will appear.
        move(199, 99);
    }
}

TEST_F(InputFixture, ControlDestroyedWhileHoldingTheCapture) {
    struct Case {
        const char* what;
        int capture; // 1 press, 2 scroll
        bool pendingClick;
    };
    const Case cases[] = {{"press capture", 1, false}, {"scroll capture in a gesture", 2, false},
                          {"pending single click", 1, true}};
    for (const Case& c : cases) {
        auto* victim = probe("victim", ui.root, Rect(10, 10, 50, 50));
        victim->handleScrollLines = true;
        // With a pending click, the press is followed by a release, so a pending single click is
        // armed and no capture is held.
        victim->singleClickDelay = c.pendingClick;
        move(20, 20);
        if (c.capture == 1) {
            press(20, 20);
            if (c.pendingClick) release(20, 20);
        } else {
            wheel(20, 20);
        }
        // A pending click leaves no capture, since the release freed it.
        EXPECT_EQ(ui.root->captureControl() == victim, !c.pendingClick) << c.what;
        // Deleting the control must clear the capture, the event root, the pending click and the
        // gesture control.
        delete victim;
        EXPECT_EQ(ui.root->captureControl(), nullptr) << c.what;
        EXPECT_EQ(ui.root->eventRoot(), ui.root) << c.what;
        EXPECT_EQ(ui.root->pendingClickControl(), nullptr) << c.what;
        EXPECT_EQ(ui.root->gestureControl() == victim, false) << c.what;
        // The rest of the gesture and the timers find nothing dead.
        move(22, 20, Flags::LeftButton);
        wheel(22, 20);
        release(22, 20);
        ui.clock->advance(1000);
    }
}

} // namespace
