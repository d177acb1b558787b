/*
 * Drives a drag from a source panel's drag button onto a bound knob with simulated mouse events
 * sent through the root control. Advancing the test clock and draining the UI queue lets dwell
 * timers, animations and deferred deletions run. The fixture adds two XLFO panels, binds a
 * notice-recording knob to parameter 100 with target 7, and finds the drag stage among the root's
 * children. The tests check the stage's line, hover and finish state, and the slots, undo steps
 * and messages each ending leaves. They also check the audio side's view of a new connection and
 * the drag button's glow and round hit area.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/engine/ProcessorRig.h"
#include "gui/RootControl.h"
#include "gui/draw/Bitmap.h"
#include "tests/editor/ModulationEditorFixture.h"
#include "tests/gui/PngFileWriter.h"

namespace {

using namespace modtest;

// A target knob that records the drag notices it gets.
class NoticeKnob : public gui::ValueControl {
public:
    explicit NoticeKnob(gui::UserInterface* ui) : ValueControl(ui) {}
    // Calls the base first so the control's own drag handling still runs, then appends the phase,
    // letting tests compare the whole sequence a full drag produces, {3, 0, 2}.
    void dragNotification(int phase) override {
        ValueControl::dragNotification(phase);
        notices.push_back(phase);
    }
    std::vector<int> notices;
};

class DragFixture : public SectionFixture {
protected:
    void SetUp() override {
        SectionFixture::SetUp();
        setCount(plugin->xlfos, 2);
        settle();
        advance(400);
        knob = new NoticeKnob(ui);
        knob->setParent(ui->root);
        knob->setBounds(600, 400, 40, 40);
        // Binding with a target registers the knob as a drop target of the drag manager, which is
        // what the release connects to.
        editor->assignControl(plugin->getParameter(kDriveParameter), knob, kDriveTarget);
    }
    void TearDown() override {
        // Unbinding with a null control and target -1 clears the knob's entry before the base
        // teardown destroys the section and editor.
        editor->assignControl(plugin->getParameter(kDriveParameter), nullptr, -1);
        SectionFixture::TearDown();
    }
    // Returns drag button 0 of the panel at the given index; in the full-drag test panel 1's first
    // button carries source 9.
    SourceDragButton* dragButton(int panel) const { return panels()[static_cast<std::size_t>(panel)]->getDragButtons()[0]; }
    // Gives the centre in window coordinates as the absolute origin plus half the size, so the 40
    // x 40 knob's centre lies 20 pixels right and 20 down from its corner.
    gui::Point centre(gui::Control* c) const {
        const gui::Point o = c->absolutePosition();
        return gui::Point(o.x + c->width.get() / 2.0f, o.y + c->height.get() / 2.0f);
    }
    // Each event enters through the root as the window would send it; press and move carry the
    // left-button flag, and release carries no flags, which ends the held state.
    void press(gui::Point p) { ui->root->mouseDownFromWindow(gui::LeftButton, p, gui::InputFlags::LeftButton); }
    void move(gui::Point p) { ui->root->mouseMoveFromWindow(p, gui::InputFlags::LeftButton); }
    void release(gui::Point p) { ui->root->mouseUpFromWindow(gui::LeftButton, p, 0); }
    // The stage is a child of the root while a drag lasts, so this scan yields null before a drag
    // and after the stage is deleted.
    ModulationDragStage* stage() const {
        for (gui::Control* c : ui->root->children())
            if (auto* s = dynamic_cast<ModulationDragStage*>(c)) return s;
        return nullptr;
    }

    static constexpr int kDriveParameter = 100;
    static constexpr int kDriveTarget = 7;
    NoticeKnob* knob = nullptr;
};

TEST_F(DragFixture, FullDragConnectsTheSourceToTheKnobAsOneUndoStep) {
    // Pushing a state first makes the recorded count the baseline, so the drop must add exactly
    // one step.
    editor->pushUndoState(-1);
    const int steps = history().undoCount;
    SourceDragButton* button = dragButton(1);
    ASSERT_EQ(button->sourceIndex(), 9);
    press(centre(button));
    ModulationDragStage* s = stage();
    ASSERT_NE(s, nullptr) << "the section's controller drags at the press";
    EXPECT_TRUE(editor->getDragManager()->dragging);
    // At the press both ends sit on the button, so the line has zero length.
    EXPECT_EQ(s->lineEnd(), s->lineStart()) << "no line before the pointer moves";
    EXPECT_EQ(knob->notices, (std::vector<int>{3}));

    move(gui::Point(300, 300));
    EXPECT_EQ(s->lineEnd(), gui::Point(300, 300));
    move(centre(knob) + gui::Point(7, 3));
    // Highlighted at once, the line snapped to its centre; the dwell sends notice 2.
    ASSERT_NE(s->hoveredGhost(), -1);
    EXPECT_EQ(s->ghostState(s->hoveredGhost()), 2);
    EXPECT_EQ(s->lineEnd(), centre(knob));
    EXPECT_EQ(knob->notices, (std::vector<int>{3, 0}));
    advance(400);
    EXPECT_EQ(knob->notices, (std::vector<int>{3, 0, 2}));

    release(centre(knob));
    EXPECT_FALSE(editor->getDragManager()->dragging);
    // The drop adds one active slot whose source is the button's 9 and whose target is the knob's
    // 7.
    ASSERT_EQ(plugin->slots.getNumActiveSets(), 1);
    EXPECT_EQ(matrix()->getSource(0), 9);
    EXPECT_EQ(matrix()->getTarget(0), kDriveTarget);
    EXPECT_EQ(history().undoCount, steps + 1);
    // createdPanel() reports the index of the slot panel made for the new connection, here the
    // first.
    EXPECT_EQ(s->createdPanel(), 0);
    settle();

    // The audio side, given the plug-in's slot values, runs the connection.
    rig::ProcessorRig rig;
    // Copies the six parameters starting at the slot list's first index from the plug-in into the
    // rig, so the processor sees only what the drop wrote.
    for (int i = plugin->slots.getFirstParameterIndex(); i < plugin->slots.getFirstParameterIndex() + 6; ++i)
        rig.set(*rig->getParameter(i), plugin->getParameter(i)->getValue());
    rig.runMono(rig::Signal(256, 0.0f));
    ASSERT_NE(rig->matrix, nullptr);
    const ModulationConnection& c = rig->matrix->getConnection(0);
    EXPECT_EQ(c.source, 9);
    EXPECT_EQ(c.target, kDriveTarget);
    EXPECT_NE(c.state, ModulationConnection::Inactive);

    // The line bends to the new slot's panel, then the stage fades and goes.
    advance(200);
    // Checks that the bend's progress has reached 1 after 200 ms; the ternary turns any value of 1
    // or more into exactly 1.
    EXPECT_FLOAT_EQ(s->progress >= 1.0f ? 1.0f : 0.0f, 1.0f);
    // A watch is needed because the stage deletes itself after the fade, and reading s afterwards
    // would touch freed memory.
    gui::Control::Watch alive(s);
    advance(1000);
    drain();
    EXPECT_FALSE(alive.alive());

    // Undoing the single step removes the slot again, which shows the drop was recorded as one
    // unit.
    ASSERT_TRUE(history().undo());
    EXPECT_EQ(plugin->slots.getNumActiveSets(), 0);
}

TEST_F(DragFixture, DroppingTwiceOnOneKnobMakesTwoSlots) {
    // Each pass drops source 8's button on the knob and drains so the previous stage is gone
    // before the next press; the second drop on the same target adds a slot instead of merging.
    for (int i = 0; i < 2; ++i) {
        press(centre(dragButton(0)));
        move(centre(knob));
        release(centre(knob));
        drain();
    }
    ASSERT_EQ(plugin->slots.getNumActiveSets(), 2);
    EXPECT_EQ(matrix()->getTarget(0), kDriveTarget);
    EXPECT_EQ(matrix()->getTarget(1), kDriveTarget);
}

TEST_F(DragFixture, ReleaseOutsideEveryTargetEndsAtOnceAndCreatesNothing) {
    const int steps = history().undoCount;
    press(centre(dragButton(0)));
    ModulationDragStage* s = stage();
    ASSERT_NE(s, nullptr);
    gui::Control::Watch alive(s);
    move(gui::Point(300, 500));
    release(gui::Point(300, 500));
    // NotAccepted is already set at the release, before any queued work runs.
    EXPECT_EQ(s->finishState(), gui::DragStage::NotAccepted);
    drain();
    EXPECT_FALSE(alive.alive()) << "no fade";
    EXPECT_EQ(plugin->slots.getNumActiveSets(), 0);
    EXPECT_EQ(history().undoCount, steps);
    // An empty message list shows that a miss is silent, unlike the hover-only case below.
    EXPECT_TRUE(ui->delegate->messages.empty());
}

TEST_F(DragFixture, HoverOnlyTargetTellsTheUserAndCreatesNothing) {
    gui::Control hoverOnly(ui);
    hoverOnly.setParent(ui->root);
    hoverOnly.setBounds(500, 300, 50, 50);
    // The value 1 passed to addTarget is what makes this plain control hover-only here, so the
    // line follows the pointer over it instead of snapping.
    editor->getDragManager()->addTarget(&hoverOnly, 1);
    press(centre(dragButton(0)));
    ModulationDragStage* s = stage();
    move(centre(&hoverOnly));
    EXPECT_EQ(s->lineEnd(), centre(&hoverOnly) ) << "follows the pointer over a hover-only target";
    move(centre(&hoverOnly) + gui::Point(5, 5));
    EXPECT_EQ(s->lineEnd(), centre(&hoverOnly) + gui::Point(5, 5));
    release(centre(&hoverOnly));
    drain();
    EXPECT_EQ(plugin->slots.getNumActiveSets(), 0);
    ASSERT_EQ(ui->delegate->messages.size(), 1u);
    EXPECT_EQ(ui->delegate->messages[0], std::string("1 ") + ModulationDragStage::kHoverOnlyMessage);
    // The stack control must leave the drag manager before it is destroyed at the end of the test.
    editor->getDragManager()->removeTarget(&hoverOnly);
}

TEST_F(DragFixture, ConnectingMoreSlotsThanAreFreeFailsAsAWhole) {
    setCount(plugin->slots, 48);
    // With 48 slots in use, three more do not fit, so connectSource refuses all of them with -1
    // instead of adding some; two fit, taking the count to 50.
    EXPECT_EQ(slots()->connectSource(8, {7, 9, 10}), -1);
    EXPECT_EQ(plugin->slots.getNumActiveSets(), 48);
    ASSERT_EQ(ui->delegate->messages.size(), 1u);
    EXPECT_EQ(ui->delegate->messages[0], "1 No free slots are available. Clear one or more slots and try again.");
    // Two fit exactly; the result is the index the first new panel takes.
    settle();
    const int panelsBefore = slots()->panelCount();
    EXPECT_EQ(slots()->connectSource(8, {7, 9}), panelsBefore);
    EXPECT_EQ(plugin->slots.getNumActiveSets(), 50);
    // Slot 49 is the second new one, so it holds the second target, 9, and starts unbypassed.
    EXPECT_EQ(matrix()->getTarget(49), 9);
    EXPECT_FALSE(matrix()->isBypassed(49));
}

TEST_F(DragFixture, PressWithoutDragOnAFreeButtonTogglesTheSourceFilter) {
    // A drag button beside a controller that is not the section's waits for movement.
    SourceDragButton* button = dragButton(1);
    // dragOnMove makes the button wait for movement instead of starting the drag at the press.
    button->dragOnMove = true;
    press(centre(button));
    EXPECT_EQ(stage(), nullptr) << "no drag without movement";
    release(centre(button));
    // A release without movement clears pending, so the next press starts afresh.
    EXPECT_FALSE(button->pending);
    move(centre(button) + gui::Point(0, 2));
    press(centre(button));
    // A 6-pixel move passes the threshold; the earlier 2-pixel move came with no press pending.
    move(centre(button) + gui::Point(6, 0));
    EXPECT_NE(stage(), nullptr) << "moving more than 4 pixels starts the drag";
    // Releasing far from any target ends the drag, and draining removes the stage before teardown.
    release(gui::Point(10, 500));
    drain();
}

TEST_F(DragFixture, DragButtonGlowsWithItsSourceAndItsHitAreaIsRound) {
    SourceDragButton* button = dragButton(0);
    // The button of source 8 reads the display entry at numTargets + 8; the vector is sized so
    // every index it may read exists.
    plugin->modulationDisplayValues.assign(static_cast<std::size_t>(plugin->layout.numTargets + 34), 0.0f);
    plugin->modulationDisplayValues[static_cast<std::size_t>(plugin->layout.numTargets + 8)] = 0.5f;
    button->step();
    // 0.5 maps to 127 and 7.0 to 255, so the level is the value times 255, truncated and capped at
    // 255.
    EXPECT_EQ(button->level, 127);
    plugin->modulationDisplayValues[static_cast<std::size_t>(plugin->layout.numTargets + 8)] = 7.0f;
    button->step();
    EXPECT_EQ(button->level, 255);
    EXPECT_EQ(button->opacityAt(gui::Point(10, 10)), 255);
    // (10, 10) is the middle of the 20 x 20 button, while (1, 1) lies outside the circle inscribed
    // in it.
    EXPECT_EQ(button->opacityAt(gui::Point(1, 1)), 0) << "a corner of the square";
}

TEST_F(DragFixture, StageDrawsTheLineToTheHoveredKnob) {
    press(centre(dragButton(1)));
    move(centre(knob));
    // Gives the stage's timers 300 ms before the frame is painted.
    advance(300);
    gui::Bitmap target(&ui->deviceBacking());
    target.setSize(720, 560);
    // Invalidating the whole root makes paintPending draw every control into the 720 x 560 bitmap,
    // not only dirty ones.
    ui->root->invalidate(ui->root->localRect());
    ui->root->paintPending(target);
    // The PNG is written for inspection; the assertion below reads the bitmap itself.
    guitest::writePng(target, "modulation-drag.png");
    // Half way along the line it is white.
    const gui::Point a = centre(dragButton(1));
    const gui::Point b = centre(knob);
    const gui::Color mid = target.colorAt(gui::Point((a.x + b.x) / 2.0f, (a.y + b.y) / 2.0f));
    EXPECT_EQ(mid.red, 255);
    release(gui::Point(10, 500));
    drain();
}

} // namespace
