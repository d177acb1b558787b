/*
 * Tests the envelope shape control, which lays out one slider per envelope stage along a curve of
 * cubic pieces and rebuilds it from its bound parameters. The fixture builds a BandTestEditor over
 * a 500 by 200 interface, gives both switch styles a 12 by 12 solid handle and places the
 * controller at (20, 20, 420, 120) with a margin of 7, so handle centres sit 6 inside the slider
 * frames. Tests bind stage sliders with createSlider, call relayout, then read slider frames, the
 * cubic pieces and a painted bitmap. Dragging goes through the root's mouse calls, so the
 * parameter values change as they would from the window.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "editor/modulation/EnvelopeController.h"
#include "gui/PngFileWriter.h"
#include "tests/editor/BandDisplayRig.h"

namespace {

using bandrig::paintSolid;

struct EnvelopeFixture : ::testing::Test {
    // Holds the processor and its envelope parameter sets, which both the editor and the tests
    // read.
    bandrig::TorvexTestAdapter adapter;
    EditorTestInterface* ui = new EditorTestInterface(500, 200);
    // The editor owns the interface created just above, as editors own their interface, so
    // TearDown releases only the editor.
    std::unique_ptr<bandrig::BandTestEditor> editor = std::make_unique<bandrig::BandTestEditor>(ui, adapter.torvex());
    gui::Switch::Style* horizontal = new gui::Switch::Style(ui);
    gui::Switch::Style* vertical = new gui::Switch::Style(ui);
    EnvelopeController* shape = nullptr;

    // Every stage binds to the first envelope set's parameters.
    EGParameterSet& eg() { return *adapter.torvex()->egs.sets[0]; }

    void SetUp() override {
        // The controller's handles take their 12 by 12 size from these images; the 6 added to
        // handle positions and the 6 taken from the margin in the tests are half of it.
        paintSolid(*horizontal->handle, 12, 12, gui::Color(230, 230, 230, 255));
        paintSolid(*vertical->handle, 12, 12, gui::Color(230, 230, 230, 255));
        shape = new EnvelopeController(editor.get(), horizontal, vertical);
        shape->setParent(ui->root);
        shape->setBounds(20, 20, 420, 120);
        shape->margin = 7;
        shape->lineColour = gui::Color(255, 255, 255, 204);
        shape->fillColour = gui::Color(255, 255, 255, 40);
        shape->gridColour = gui::Color(255, 255, 255, 79);
    }
    void TearDown() override { editor.reset(); }

    // Binds all six stages with their parameter ids; relayout then recomputes slider frames and
    // pieces with everything in place.
    void bindAll() {
        shape->createSlider(EnvelopeController::DelaySlot, &eg().delay, 102);
        shape->createSlider(EnvelopeController::AttackSlot, &eg().attack, 103);
        shape->createSlider(EnvelopeController::DecaySlot, &eg().decay, 104);
        shape->createSlider(EnvelopeController::SustainSlot, &eg().sustain, 105);
        shape->createSlider(EnvelopeController::HoldSlot, &eg().hold, 101);
        shape->createSlider(EnvelopeController::ReleaseSlot, &eg().release, 106);
        shape->relayout();
    }
    // sliders is indexed by the slot constants.
    EnvelopeController::EGSlider& slider(int slot) { return *shape->sliders[static_cast<std::size_t>(slot)]; }
    float left(int slot) { return slider(slot).frame.get().left; }
    // Adds half the handle size to the handle's offset inside its slider, giving the handle's
    // centre in root coordinates, where a press grabs it.
    gui::Point handleInRoot(int slot) {
        const gui::Point o = slider(slot).absolutePosition();
        return gui::Point(o.x + slider(slot).handlePosition.x + 6.0f, o.y + slider(slot).handlePosition.y + 6.0f);
    }
};

TEST_F(EnvelopeFixture, StagesFollowEachOtherAlongTheShape) {
    // A controller with no sliders bound is not complete; bindAll makes it complete.
    EXPECT_FALSE(shape->complete);
    bindAll();
    ASSERT_TRUE(shape->complete);
    // Handle area: 7 - 6 = 1 to 120 - 7 + 6 = 119.
    const float T = 1.0f, B = 119.0f, w = 12.0f;
    EXPECT_FLOAT_EQ(left(EnvelopeController::DelaySlot), T);
    // The delay rests on the bottom: its top is 119 - 12 = 107, so its handle ends at the area's
    // bottom edge.
    EXPECT_FLOAT_EQ(slider(EnvelopeController::DelaySlot).frame.get().top, B - w);
    const float afterDelay = T + slider(EnvelopeController::DelaySlot).handlePosition.x;
    // 8 is the gap left after the delay's handle before the attack slider starts.
    EXPECT_FLOAT_EQ(left(EnvelopeController::AttackSlot), afterDelay + 8.0f) << "spacing after the attack's start";
    EXPECT_FLOAT_EQ(slider(EnvelopeController::AttackSlot).frame.get().top, T) << "the attack ends at the top";
    // The attack slider is expected 75 wide and the release 125.
    EXPECT_FLOAT_EQ(slider(EnvelopeController::AttackSlot).localRect().width(), 75.0f);
    EXPECT_FLOAT_EQ(slider(EnvelopeController::ReleaseSlot).localRect().width(), 125.0f);
    // The sustain slider spans the handle area; its handle sets the plateau's level.
    EnvelopeController::EGSlider& sustain = slider(EnvelopeController::SustainSlot);
    EXPECT_FLOAT_EQ(sustain.frame.get().top, T);
    EXPECT_FLOAT_EQ(sustain.localRect().height(), B - T);
    // The sustain handle's y inside its slider, moved into controller coordinates; the decay and
    // hold sliders start at this level.
    const float s = T + sustain.handlePosition.y;
    EXPECT_FLOAT_EQ(slider(EnvelopeController::DecaySlot).frame.get().top, s);
    // Piece ends are handle centres, hence the 6 added to the slider's top.
    EXPECT_FLOAT_EQ(shape->pieces[1].y2, s + 6.0f) << "the decay ends at the sustain level";
    EXPECT_FLOAT_EQ(slider(EnvelopeController::HoldSlot).frame.get().top, s);
    EXPECT_FLOAT_EQ(slider(EnvelopeController::ReleaseSlot).frame.get().top, B - w);
    // 119 - 12 + 6 = 113, the centre of a handle resting on the bottom.
    EXPECT_FLOAT_EQ(shape->pieces[2].y2, B - w + 6.0f) << "the release ends at the bottom";
    // The pieces run end to end: each starts where the one before ended.
    EXPECT_FLOAT_EQ(shape->pieces[1].x1, shape->pieces[0].x2);
    EXPECT_FLOAT_EQ(shape->pieceStartX[0], shape->pieces[0].x1);
    // The minimum width reaches 30 past the release end, less half a handle.
    EXPECT_FLOAT_EQ(shape->minimumWidth, shape->releaseEndX - 6.0f + 30.0f);
    // Steep start (twice the chord's slope), flat end: a quarter of the way along, the
    // attack has risen 7/16 of the way (a straight line would have 1/4).
    const gui::CubicSegment& attack = shape->pieces[0];
    const float quarter = attack.valueAt(attack.x1 + (attack.x2 - attack.x1) * 0.25f);
    EXPECT_NEAR(quarter, attack.y1 + 0.4375f * (attack.y2 - attack.y1), 0.01f);
    // Beyond x2 a piece gives its end value, so sampling past a piece does not extrapolate the
    // cubic.
    EXPECT_NEAR(attack.valueAt(attack.x2 + 50.0f), attack.y2, 1e-4f) << "constant past its end";
}

TEST_F(EnvelopeFixture, DraggingTheAttackMovesEveryLaterHandleByTheSameAmount) {
    bindAll();
    const float before[4] = {left(EnvelopeController::DecaySlot), left(EnvelopeController::SustainSlot),
                             left(EnvelopeController::HoldSlot), left(EnvelopeController::ReleaseSlot)};
    const float releaseEnd = shape->releaseEndX;
    const float attackEnd = shape->pieces[0].x2;
    const float attackValue = eg().attack.getValue();
    const gui::Point from = handleInRoot(EnvelopeController::AttackSlot);
    // A move before the press brings the pointer over the handle first, as a real pointer would.
    ui->root->mouseMoveFromWindow(from, 0);
    ui->root->mouseDownFromWindow(gui::LeftButton, from, gui::InputFlags::LeftButton);
    // Ten steps of 3 with the left button held, 30 in all; the release comes at the final point
    // with no button flags.
    for (int i = 1; i <= 10; ++i) ui->root->mouseMoveFromWindow(gui::Point(from.x + 3.0f * i, from.y), gui::InputFlags::LeftButton);
    ui->root->mouseUpFromWindow(gui::LeftButton, gui::Point(from.x + 30.0f, from.y), 0);
    EXPECT_GT(eg().attack.getValue(), attackValue);
    // How far the attack's end moved; every later slider and the release end must shift by exactly
    // this amount.
    const float moved = shape->pieces[0].x2 - attackEnd;
    EXPECT_GT(moved, 5.0f);
    EXPECT_FLOAT_EQ(left(EnvelopeController::DecaySlot), before[0] + moved);
    EXPECT_FLOAT_EQ(left(EnvelopeController::SustainSlot), before[1] + moved);
    EXPECT_FLOAT_EQ(left(EnvelopeController::HoldSlot), before[2] + moved);
    EXPECT_FLOAT_EQ(left(EnvelopeController::ReleaseSlot), before[3] + moved);
    EXPECT_FLOAT_EQ(shape->releaseEndX, releaseEnd + moved);
    // The processor's parameter at the same index holds the new value as well.
    EXPECT_FLOAT_EQ(adapter.getProcessor()->getParameter(eg().attack.index)->getValue(), eg().attack.getValue());
}

TEST_F(EnvelopeFixture, MissingStagesAndStagesOfNoLengthKeepTheShapeFinite) {
    // Attack and release only: the attack starts at L, the decay has a fixed length of 6.
    shape->createSlider(EnvelopeController::AttackSlot, &eg().attack, 103);
    // Without a release the shape is not built, even with the attack bound.
    EXPECT_FALSE(shape->complete) << "the release is still missing";
    shape->createSlider(EnvelopeController::ReleaseSlot, &eg().release, 106);
    ASSERT_TRUE(shape->complete);
    // An extra horizontal offset for the start of the curve.
    shape->curveOffsetX = 4.0f;
    shape->relayout();
    // 1 (start of the handle area) + 4 (curveOffsetX) + 6 (half a handle) = 11, the attack's start
    // with no delay bound.
    EXPECT_FLOAT_EQ(shape->pieceStartX[0], 1.0f + 4.0f + 6.0f);
    // With no decay bound, the decay piece keeps a fixed width of 6.
    EXPECT_FLOAT_EQ(shape->pieces[1].x2 - shape->pieces[1].x1, 6.0f);
    // No spacing and the attack at its minimum: the attack's chord has no length.
    shape->spacing = 0.0f;
    eg().attack.setValue(eg().attack.getMinimum(), 0);
    // The controller reads the new value only when refreshed; relayout then builds the pieces from
    // it.
    editor->refreshParameter(eg().attack.index);
    shape->relayout();
    ASSERT_FLOAT_EQ(shape->pieces[0].x2, shape->pieces[0].x1);
    // Here x2 equals x1, so anything divided by the piece's width would not be finite; every
    // coefficient and each piece's start value are checked.
    for (const gui::CubicSegment& piece : shape->pieces) {
        EXPECT_TRUE(std::isfinite(piece.a) && std::isfinite(piece.b) && std::isfinite(piece.c) && std::isfinite(piece.d));
        EXPECT_TRUE(std::isfinite(piece.valueAt(piece.x1)));
    }
    // One unit past a zero-length attack, the value is already the attack's end level.
    EXPECT_FLOAT_EQ(shape->pieces[0].valueAt(shape->pieces[0].x1 + 1.0f), shape->pieces[0].y2);
}

TEST_F(EnvelopeFixture, TheShapeIsDrawnWithItsLineFillAndScale) {
    bindAll();
    // Delay and hold go to 20 percent of their normalized range, the other four stages to half.
    for (AbstractPluginParameter* p : std::initializer_list<AbstractPluginParameter*>{&eg().attack, &eg().decay, &eg().sustain, &eg().release, &eg().delay, &eg().hold})
        p->setValue(p->fromNormalized(p == &eg().delay || p == &eg().hold ? 0.2f : 0.5f), 0);
    // -1 refreshes every bound parameter at once.
    editor->refreshParameter(-1);
    shape->relayout();
    gui::Bitmap target(&ui->deviceBacking());
    target.setSize(500, 200);
    target.clear();
    // Invalidates the whole root, so paintPending repaints everything into the bitmap.
    ui->root->invalidate(ui->root->localRect());
    ui->root->paintPending(target);
    // The image is written out for inspection; the checks below read pixels from the bitmap
    // directly.
    guitest::writePng(target, "envelope-shape.png");
    const gui::CubicSegment& attack = shape->pieces[0];
    // Samples the middle of the attack in controller coordinates, moved into bitmap coordinates by
    // the controller's absolute position.
    const float x = (attack.x1 + attack.x2) / 2.0f;
    const gui::Point o = shape->absolutePosition();
    int brightest = 0;
    // Five rows around the curve, so rounding of the line's position cannot make the sample miss
    // it.
    for (int dy = -2; dy <= 2; ++dy)
        brightest = std::max(brightest, static_cast<int>(target.colorAt(gui::Point(o.x + x, o.y + attack.valueAt(x) + dy)).red));
    EXPECT_GT(brightest, 230) << "the attack's line";
    // 15 below the line lies under the curve, where the fill brightens the bitmap; (5, 5) lies
    // outside the controller, which starts at (20, 20).
    const gui::Color under = target.colorAt(gui::Point(o.x + x, o.y + attack.valueAt(x) + 15.0f));
    const gui::Color outside = target.colorAt(gui::Point(5, 5));
    EXPECT_GT(under.red, outside.red) << "the fill under the line";
    // The scale labels read 1 and 0.
    EXPECT_EQ(shape->labels[0]->text.get(), "1");
    EXPECT_EQ(shape->labels[1]->text.get(), "0");
}

} // namespace
