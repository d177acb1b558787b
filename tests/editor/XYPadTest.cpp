/*
 * Tests for the XY pad, driven through window-coordinate mouse events with an adapter that applies
 * edits to the first XY controller's horizontal and vertical parameters. They check the normalized
 * values, the handle's position, the undo history, parameter lookup and where XYGhostControl
 * places its images. SetUp installs the adapter before building the pad, binds axis 0 and axis 1,
 * and only then updates the geometry. TearDown deletes the pad and detaches the adapter before the
 * base teardown, while the adapter is still alive.
 */
#include <gtest/gtest.h>

#include <memory>

#include "editor/modulation/GhostControls.h"
#include "editor/modulation/ParameterButton.h"
#include "gui/draw/Bitmap.h"
#include "tests/editor/EditorTestPlugin.h"
#include "tests/editor/ModulationEditorFixture.h"

namespace {

using namespace modtest;

// A 100 x 80 pad with insets (8, 9, 8, 7) bound to XY controller 1's axes, edits applied by
// an adapter as a host would.
class XYPadFixture : public SectionFixture {
protected:
    void SetUp() override {
        SectionFixture::SetUp();
        adapter = std::make_unique<ApplyingAdapter>(plugin.get());
        plugin->setAdapter(adapter.get());
        pad = new XYControllerButton(editor.get(), nullptr);
        pad->setParent(ui->root);
        pad->setBounds(200, 300, 100, 80);
        pad->insets = gui::Rect(8, 9, 8, 7);
        XYParameterSet* xy = plugin->xyControllers.sets[0];
        x = &xy->horizontal;
        y = &xy->vertical;
        pad->setParameter(0, x);
        pad->setParameter(1, y);
        pad->updateGeometry();
    }
    void TearDown() override {
        delete pad;
        plugin->setAdapter(nullptr);
        SectionFixture::TearDown();
    }
    // The pad sits at (200, 300) directly under the root, so pad-local points are offset by that
    // much.
    gui::Point at(float lx, float ly) const { return gui::Point(200 + lx, 300 + ly); }
    void press(gui::Point p, int flags = 0) {
        ui->root->mouseDownFromWindow(gui::LeftButton, p, gui::InputFlags::LeftButton | flags);
    }
    void move(gui::Point p, int flags = 0) { ui->root->mouseMoveFromWindow(p, gui::InputFlags::LeftButton | flags); }
    void release(gui::Point p, int flags = 0) { ui->root->mouseUpFromWindow(gui::LeftButton, p, flags); }
    float normX() const { return x->toNormalized(x->getValue()); }
    float normY() const { return y->toNormalized(y->getValue()); }

    std::unique_ptr<ApplyingAdapter> adapter;
    XYControllerButton* pad = nullptr;
    AbstractPluginParameter* x = nullptr;
    AbstractPluginParameter* y = nullptr;
};

TEST_F(XYPadFixture, HandleFollowsThePointerOneToOneAndStaysInside) {
    // Inner rectangle 84 x 64.
    ASSERT_EQ(pad->innerRect(), gui::Rect(8, 9, 92, 73));
    const float x0 = normX();
    const float y0 = normY();
    const gui::Point h0 = pad->handlePosition();
    const int steps = history().undoCount;
    press(at(20, 60));
    move(at(41, 60));
    move(at(41, 44));
    // 21 units of the 84-unit width is 0.25 in normalized terms, with 2 units of slack; the handle
    // moves by the same 21 units.
    EXPECT_NEAR(normX() - x0, 21.0f / 84.0f, 2.0f / 84.0f);
    EXPECT_NEAR(normY() - y0, 16.0f / 64.0f, 2.0f / 64.0f) << "upwards raises Y";
    EXPECT_NEAR(pad->handlePosition().x - h0.x, 21.0f, 1.5f);
    EXPECT_NEAR(pad->handlePosition().y - h0.y, -16.0f, 1.5f);
    // Far outside: the handle stops at the inner edges.
    move(at(400, -300));
    EXPECT_FLOAT_EQ(normX(), 1.0f);
    EXPECT_FLOAT_EQ(normY(), 1.0f);
    EXPECT_FLOAT_EQ(pad->handlePosition().x, 92.0f);
    EXPECT_FLOAT_EQ(pad->handlePosition().y, 9.0f);
    release(at(400, -300));
    // The whole drag is one undo step.
    EXPECT_EQ(history().undoCount, steps + 1);
}

TEST_F(XYPadFixture, CtrlClickResetsBothAxesAndStartsNoDrag) {
    x->setValue(x->fromNormalized(0.9f), 0);
    y->setValue(y->fromNormalized(0.1f), 0);
    press(at(50, 40), gui::InputFlags::Ctrl);
    // A Ctrl press resets both axes and leaves no drag in progress, so the following move changes
    // nothing.
    EXPECT_EQ(pad->dragState(), 0);
    EXPECT_FLOAT_EQ(x->getValue(), x->getDefaultValue());
    EXPECT_FLOAT_EQ(y->getValue(), y->getDefaultValue());
    const float reset = x->getValue();
    move(at(70, 40), gui::InputFlags::Ctrl);
    EXPECT_FLOAT_EQ(x->getValue(), reset) << "no drag follows";
    release(at(70, 40));
}

TEST_F(XYPadFixture, ShiftKeepsTheDragToItsLongerDirection) {
    const float y0 = normY();
    const float x0 = normX();
    press(at(30, 40));
    // With Shift held the movement so far is mostly horizontal (30 right, 5 up), so only X
    // changes.
    move(at(40, 38), gui::InputFlags::Shift);
    move(at(60, 35), gui::InputFlags::Shift);
    EXPECT_GT(normX(), x0);
    EXPECT_FLOAT_EQ(normY(), y0) << "Y held at its start";
    release(at(60, 35));
}

TEST_F(XYPadFixture, ParametersUnderThePointAreListed) {
    std::vector<int> ids;
    // Points are in the pad's own coordinates: (50, 40) lies inside the 100 x 80 pad and (150, 40)
    // outside it.
    pad->parametersAt(gui::Point(50, 40), ids);
    EXPECT_EQ(ids, (std::vector<int>{x->index, y->index}));
    ids.clear();
    pad->parametersAt(gui::Point(150, 40), ids);
    EXPECT_TRUE(ids.empty());
}

TEST_F(XYPadFixture, DuringMidiLearnAPressNeitherResetsNorDrags) {
    // While MIDI learn is on, neither a Ctrl press nor a plain drag changes X from 0.9.
    editor->learning = true;
    const float before = x->getValue();
    x->setValue(x->fromNormalized(0.9f), 0);
    press(at(50, 40), gui::InputFlags::Ctrl);
    move(at(80, 20), gui::InputFlags::Ctrl);
    release(at(80, 20));
    EXPECT_FLOAT_EQ(x->toNormalized(x->getValue()), x->toNormalized(x->fromNormalized(0.9f)));
    press(at(50, 40));
    move(at(80, 20));
    release(at(80, 20));
    EXPECT_FLOAT_EQ(x->toNormalized(x->getValue()), x->toNormalized(x->fromNormalized(0.9f)));
    (void)before;
    editor->learning = false;
}

TEST_F(XYPadFixture, GhostsSitInsideTheRightAndTopEdgesAndHideWithThePad) {
    // Images of 24 x 24 units stand in for the link images.
    struct Case {
        int axis;
        gui::Rect expected;
    } cases[] = {
        // Pad 100 x 80 at (200, 300): centre (250, 340); f = -12.
        {0, gui::Rect(250 + 50 - 12 - 15, 340 - 12, 250 + 50 - 12 - 15 + 24, 340 - 12 + 24)},
        {1, gui::Rect(250 - 12, 340 - 40 + 15 - 12, 250 - 12 + 24, 340 - 40 + 15 - 12 + 24)},
    };
    for (const Case& c : cases) {
        XYGhostControl ghost(ui, "NoSuchImage.png", c.axis == 0 ? x->index : y->index, pad, c.axis);
        // No image loads under that name, so its size is set by hand to 24 x 24.
        ghost.image()->setSize(24, 24);
        EXPECT_EQ(ghost.bounds(), c.expected) << c.axis;
        EXPECT_TRUE(ghost.isVisible());
        std::vector<int> ids;
        ghost.collectIds(ids);
        EXPECT_EQ(ids, (std::vector<int>{c.axis == 0 ? x->index : y->index}));
        // Hiding the pad hides each ghost with it.
        pad->visible = false;
        EXPECT_FALSE(ghost.isVisible()) << "hidden pad";
        pad->visible = true;
    }
    // The X ghost starts 12 + 15 units left of the pad's right edge.
    XYGhostControl ghost(ui, "NoSuchImage.png", x->index, pad, 0);
    ghost.image()->setSize(24, 24);
    EXPECT_FLOAT_EQ(ghost.bounds().left, 300.0f - 27.0f);
    // Scrolled out of its parent: not shown.
    gui::Control clip(ui);
    clip.setParent(ui->root);
    // A 250-wide parent ends before the X ghost's left edge at 273, so the ghost counts as not
    // shown.
    clip.setBounds(0, 0, 250, 560);
    pad->setParent(&clip);
    pad->setBounds(200, 300, 100, 80);
    EXPECT_FALSE(ghost.isVisible());
    pad->setParent(ui->root);
    // Once the pad is deleted, the ghost reports empty bounds and is not visible.
    delete pad;
    pad = nullptr;
    EXPECT_TRUE(ghost.bounds().isEmpty());
    EXPECT_FALSE(ghost.isVisible());
}

} // namespace
