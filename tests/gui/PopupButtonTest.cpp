/*
 * Drives PopupButton through the shared widget fixture's simulated presses, moves, wheel turns,
 * time steps and housekeeping. It checks each opening behaviour: click to toggle, hover with
 * delays, modal with a background that catches presses elsewhere, and passing a press or a wheel
 * turn to a control inside the popup. PopupFixture builds one button and a Probe as its popup
 * under the root, and the Probe records its events into events. The tests read whether the popup
 * is open from isOpen and its fade from the popup's alpha, which reaches its end value within 200
 * ms of advance.
 */
#include <gtest/gtest.h>

#include "gui/widgets/PopupButton.h"
#include "gui/widgets/ValueButtons.h"
#include "gui/x11/X11PopupMenu.h"
#include "GuiTestSupport.h"
#include "WidgetTestSupport.h"

namespace {

using gui::Point;
using gui::PopupButton;
using gui::Rect;
using guitest::WidgetFixture;
namespace Flags = gui::InputFlags;
using Entries = std::vector<std::string>;

// A button at (20, 20, 60, 40) whose popup lies right below it at (20, 40, 120, 100).
struct PopupFixture : WidgetFixture {
    gui::Button::Style* style = nullptr;
    PopupButton* button = nullptr;
    gui::Control* popup = nullptr;
    std::vector<std::string> events;

    // The button shares the fixture's animator, which the tests step with advance, and the popup
    // is put under the root before setPopup links it to the button.
    void SetUp() override {
        style = new gui::Button::Style(&ui);
        style->width = 40;
        style->height = 20;
        button = place(new PopupButton(&ui, style), Rect(20, 20, 60, 40), "p");
        button->animator = animator;
        popup = new guitest::Probe(&ui, "popup", &events);
        popup->frame = Rect(20, 40, 120, 100);
        popup->setParent(ui.root);
        button->setPopup(popup);
    }
    void hoverBehaviour() { button->popupBehavior = PopupButton::HoverPopup; }
};

TEST_F(PopupFixture, ClickBehaviourTogglesThePopup) {
    // In the default click behaviour the button is a toggle, and the popup starts fully
    // transparent.
    EXPECT_TRUE(button->toggle.get());
    EXPECT_EQ(popup->alpha.get(), 0);
    click(Point(30, 30));
    EXPECT_TRUE(button->isOpen());
    advance(200);
    EXPECT_EQ(popup->alpha.get(), 255);
    click(Point(30, 30));
    EXPECT_FALSE(button->isOpen());
    advance(200);
    EXPECT_EQ(popup->alpha.get(), 0);
}

TEST_F(PopupFixture, HoverOpensOnlyAfterResting) {
    hoverBehaviour();
    EXPECT_FALSE(button->toggle.get());
    move(Point(30, 30));
    advance(100);
    move(Point(200, 150)); // left after 100 ms
    advance(300);
    EXPECT_FALSE(button->isOpen());
    move(Point(30, 30));
    // Opening needs 150 ms of unbroken rest over the button: at 149 ms the popup is still shut,
    // and one more millisecond opens it.
    advance(149);
    EXPECT_FALSE(button->isOpen());
    advance(1);
    EXPECT_TRUE(button->isOpen());
    EXPECT_TRUE(button->highlighted.get());
    advance(200); // faded in
    // Into the popup: it stays open.
    move(Point(50, 60));
    // While the pointer is inside the popup's frame (20, 40, 120, 100), no close takes effect.
    advance(300);
    EXPECT_TRUE(button->isOpen());
    // Leaving both closes it 150 ms later.
    move(Point(200, 150));
    advance(140);
    EXPECT_TRUE(button->isOpen());
    advance(10);
    EXPECT_FALSE(button->isOpen());
    EXPECT_FALSE(button->highlighted.get());
}

TEST_F(PopupFixture, HoverWaitsForANativeMenuToGo) {
    hoverBehaviour();
    move(Point(30, 30));
    advance(150);
    ASSERT_TRUE(button->isOpen());
    ui.popupMenuState = 1; // a native menu is up; the window reports the pointer leaving
    ui.root->setHoverTarget(nullptr);
    EXPECT_EQ(button->timerAction, 2);
    // While the menu is up, the leave only sets timerAction, and 500 ms later the popup is still
    // open.
    advance(500);
    EXPECT_TRUE(button->isOpen());
    ui.popupMenuState = 2; // it closed: the next tick closes the popup too
    ui.popupMenuClock().reset();
    advance(150);
    EXPECT_FALSE(button->isOpen());
}

// A menu that could not be shown (no window layer to track it, or the layer refusing it
// because another menu is up) leaves no trace: an open hover popup closes as usual when the
// pointer leaves it, instead of waiting for a menu that never was.
TEST_F(PopupFixture, AMenuThatCouldNotBeShownLeavesHoverAlone) {
    // Turns down every menu it is given: it dismisses the session, runs the closed callback,
    // counts the call and returns false.
    struct RefusingTracker : gui::X11PopupMenu::Tracker {
        int refused = 0;
        bool show(std::unique_ptr<gui::MenuSession> session,
                  std::function<void(const gui::MenuSession&)> closed) override {
            ++refused;
            session->dismiss();
            if (closed) closed(*session);
            return false;
        }
    } refusing;
    struct Case {
        const char* what;
        gui::X11PopupMenu::Tracker* tracker;
    } const cases[] = {{"no tracker", nullptr}, {"refused", &refusing}};
    hoverBehaviour();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        move(Point(30, 30));
        advance(150);
        ASSERT_TRUE(button->isOpen());
        // With a null tracker there is nothing to show the menu on. In both cases popupMenuState
        // must still read 0 afterwards.
        gui::X11PopupMenu menu(&ui, c.tracker);
        menu.appendItem(new gui::MenuItem("One"));
        menu.popup(Rect(30, 30, 31, 31));
        EXPECT_EQ(ui.popupMenuState, 0);
        move(Point(200, 150));
        advance(150);
        EXPECT_FALSE(button->isOpen());
        advance(300);
    }
    // Only the refused case reaches the tracker, and it does so once.
    EXPECT_EQ(refusing.refused, 1);
}

TEST_F(PopupFixture, HoverShortlyAfterAMenuClosedDoesNotArm) {
    hoverBehaviour();
    ui.popupMenuState = 2;
    ui.popupMenuClock().reset();
    // Only 100 ms after a menu closed, resting 300 ms on the button does not open the popup. After
    // the pointer has been away another 300 ms, a normal 150 ms rest opens it.
    advance(100);
    move(Point(30, 30));
    advance(300);
    EXPECT_FALSE(button->isOpen());
    // Later it does.
    move(Point(200, 150));
    advance(300);
    move(Point(30, 30));
    advance(150);
    EXPECT_TRUE(button->isOpen());
}

TEST_F(PopupFixture, ClickingAHoverButtonPinsIt) {
    hoverBehaviour();
    click(Point(30, 30));
    EXPECT_TRUE(button->pinned);
    EXPECT_TRUE(button->on.get());
    EXPECT_TRUE(button->isOpen());
    move(Point(200, 150));
    // 500 ms away is far past the 150 ms hover close, yet the pinned popup stays open.
    advance(500);
    EXPECT_TRUE(button->isOpen());
    click(Point(30, 30));
    EXPECT_FALSE(button->pinned);
    EXPECT_FALSE(button->isOpen());
}

TEST_F(PopupFixture, ModalPopupClosesOnAClickElsewhereWhichStillLands) {
    button->popupBehavior = PopupButton::ModalPopup;
    auto* under = new guitest::Probe(&ui, "under", &events);
    under->frame = Rect(200, 150, 260, 190);
    under->setParent(ui.root);
    click(Point(30, 30));
    ASSERT_TRUE(button->isOpen());
    ASSERT_NE(button->modalBackground(), nullptr);
    EXPECT_EQ(popup->attachedParent(), button->modalBackground());
    EXPECT_TRUE(button->pressed); // held while the popup is open
    EXPECT_TRUE(button->gestureActive);
    events.clear();
    // The press at (210, 160) both closes the popup and reaches under at its local point (10, 10),
    // as the recorded event shows.
    press(Point(210, 160));
    EXPECT_FALSE(button->isOpen());
    EXPECT_FALSE(button->pressed);
    EXPECT_FALSE(button->gestureActive);
    EXPECT_NE(std::find(events.begin(), events.end(), "under:down0@10,10"), events.end());
    release(Point(210, 160));
    ui.housekeeping(); // the background deletes itself
    // A single gesture covers the whole time the modal popup was open.
    EXPECT_EQ(log.gestures(), (Entries{"begin p", "end p"}));
    // Open again; a click on the button closes it.
    click(Point(30, 30));
    EXPECT_TRUE(button->isOpen());
    click(Point(30, 30));
    EXPECT_FALSE(button->isOpen());
    EXPECT_FALSE(button->pressed);
    ui.housekeeping();
}

TEST_F(PopupFixture, PressIsPassedToTheTargetInsideThePopup) {
    auto* target = new gui::FloatValueButton(&ui, style);
    target->frame = Rect(10, 10, 50, 30);
    target->setParent(popup);
    target->accelerator.velocity = false;
    target->maximum = 200;
    target->value = 100;
    target->defaultValue = 7;
    target->listener = &log;
    log.name(target, "t");
    // pressTargets[0] names the control that a press on the button can be handed to.
    button->pressTargets[0].control = target;
    press(Point(30, 30));
    EXPECT_EQ(button->pressMode, 1);
    EXPECT_TRUE(button->isOpen());
    move(Point(30, 26)); // 4 units: not yet
    EXPECT_EQ(button->pressMode, 1);
    move(Point(30, 25)); // passed on, from the target's centre
    EXPECT_EQ(button->pressMode, 2);
    EXPECT_TRUE(target->dragging);
    advance(400);
    move(Point(30, 15)); // 10 units up
    // From (30, 25) to (30, 15) the pointer moved 10 units up, and with velocity off the value
    // rose by exactly 10, from 100 to 110.
    EXPECT_EQ(target->value.get(), 110);
    release(Point(30, 15));
    EXPECT_FALSE(target->dragging);
    EXPECT_EQ(button->pressMode, 0);
    EXPECT_EQ(log.count("begin t"), 1);
    EXPECT_EQ(log.count("end t"), 1);
    // With Ctrl the press goes to the target at once: a reset on the press.
    press(Point(30, 30), Flags::Ctrl);
    EXPECT_EQ(button->pressMode, 2);
    // The Ctrl press set the value back to defaultValue, 7.
    EXPECT_EQ(target->value.get(), 7);
    release(Point(30, 30));
    EXPECT_EQ(button->addressedControl(), target);
}

TEST_F(PopupFixture, WheelOnTheButtonTurnsTheTarget) {
    auto* target = new gui::FloatValueButton(&ui, style);
    target->frame = Rect(10, 10, 50, 30);
    target->setParent(popup);
    target->maximum = 10;
    target->value = 5;
    button->pressTargets[0].control = target;
    // One wheel step on the button moves the target from 5 to 6 and reports the wheel as handled;
    // with no press target it reports it unhandled.
    EXPECT_TRUE(wheel(button, Point(10, 10), 0.001f, 2));
    EXPECT_EQ(target->value.get(), 6);
    button->pressTargets[0].control = nullptr;
    EXPECT_FALSE(wheel(button, Point(10, 10), 0.001f, 2));
}

TEST_F(PopupFixture, PopupOpenedDuringADragClosesWithIt) {
    hoverBehaviour();
    // A popup opened during a drag closes when the drag notifications end it, but one opened by a
    // click before the drag stays open.
    button->dragNotification(3);
    button->dragNotification(2); // the dwell over the button
    EXPECT_TRUE(button->isOpen());
    button->dragNotification(4);
    EXPECT_FALSE(button->isOpen());
    // Open before the drag: it stays.
    click(Point(30, 30));
    button->dragNotification(3);
    button->dragNotification(4);
    EXPECT_TRUE(button->isOpen());
}

TEST_F(PopupFixture, DisablingClosesAndUnpins) {
    hoverBehaviour();
    click(Point(30, 30));
    ASSERT_TRUE(button->pinned);
    // Setting enabled to false is enough to close the popup, unpin the button and switch it off.
    button->enabled = false;
    EXPECT_FALSE(button->isOpen());
    EXPECT_FALSE(button->pinned);
    EXPECT_FALSE(button->on.get());
}

TEST_F(PopupFixture, TopInsetIsNotHitAndThePopupMayGoFirst) {
    button->topInset = 5;
    // With topInset 5, rows above y = 5 are transparent to hits and y = 5 is fully opaque.
    EXPECT_EQ(button->opacityAt(Point(10, 4)), 0);
    EXPECT_EQ(button->opacityAt(Point(10, 5)), 255);
    click(Point(30, 30));
    // Deleting the open popup clears the button's link to it; the clicks and the move that follow
    // then run with no popup attached.
    delete popup;
    EXPECT_EQ(button->popup(), nullptr);
    click(Point(30, 30));
    move(Point(200, 150));
}

} // namespace
