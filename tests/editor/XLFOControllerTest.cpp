/*
 * Tests for the XLFO step editor, driven through mouse events sent to the test interface's root.
 * Each test then checks the adapter's first XLFO parameter set, the geometry of the sliders and
 * panel, or painted pixels. SetUp must run in order: paint the handle images, build the styles,
 * make the step panel and register its Remove and Add buttons, build the controller on that panel,
 * bind it to step 0's parameter indices, then set four steps and lay them out. The helpers find a
 * handle's centre in root coordinates, click, drag in ten moves, and list the selected sliders.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "editor/modulation/XLFOController.h"
#include "editor/modulation/XLFOStepInterface.h"
#include "editor/product/TorvexStyles.h"
#include "gui/widgets/Knob.h"
#include "gui/widgets/MultiLabel.h"
#include "gui/widgets/ToggleButton.h"
#include "editor/modulation/XLFOStepSliderStyle.h"
#include "gui/PngFileWriter.h"
#include "modulation/XLFO.h"
#include "tests/editor/BandDisplayRig.h"

namespace {

using bandrig::paintSolid;

struct StepEditorFixture : ::testing::Test {
    bandrig::TorvexTestAdapter adapter;
    EditorTestInterface* ui = new EditorTestInterface(900, 300);
    std::unique_ptr<bandrig::BandTestEditor> editor = std::make_unique<bandrig::BandTestEditor>(ui, adapter.torvex());
    // SetUp paints both of this style's handle images in solid colours at 16 x 10, so hit areas
    // and painted handles have a known size and colour.
    XLFOStepSliderStyle* style = new XLFOStepSliderStyle(ui);
    XLFOController* steps = nullptr;
    TorvexStyles styles;
    XLFOStepInterface* panel = nullptr;
    gui::Button* removeButton = nullptr;
    gui::Button* addButton = nullptr;

    // Every test edits this one XLFO, the first set in the adapter's list.
    XLFOParameterSet& xlfo() { return *adapter.torvex()->xlfos.sets[0]; }
    // i must index an existing step set; it is cast to size_t without a check.
    XLFOParameterSet::StepParameterSet& step(int i) { return *xlfo().steps.sets[static_cast<std::size_t>(i)]; }

    void SetUp() override {
        paintSolid(*style->handle, 16, 10, gui::Color(200, 200, 200, 255));
        paintSolid(*style->selectedHandle, 16, 10, gui::Color(255, 190, 0, 255));
        styles.build(ui, editor->getAnimator());
        panel = new XLFOStepInterface(editor.get(), styles, xlfo());
        // A panel that reports no natural width of its own is sized 130 x 110 by hand.
        if (panel->naturalWidth <= 0) panel->setSize(130.0f, 110.0f);
        // The XLFO panel's Remove Step and Add Step buttons.
        removeButton = new gui::Button(ui, nullptr);
        addButton = new gui::Button(ui, nullptr);
        for (gui::Button* b : {removeButton, addButton}) {
            b->setParent(panel);
            b->setSize(20.0f, 12.0f);
        }
        removeButton->setPosition(gui::Point(40, 90));
        addButton->setPosition(gui::Point(80, 90));
        // The buttons are registered with the panel before the controller is built on it.
        panel->setButton(removeButton, XLFOController::StepInterface::RemoveButton);
        panel->setButton(addButton, XLFOController::StepInterface::AddButton);
        steps = new XLFOController(editor.get(), style, panel, "CurveDot.png");
        steps->setParent(ui->root);
        // The width starts at 0; layoutSteps later sets it to the step count times the step width,
        // for example 4 x 37 = 148.
        steps->setBounds(10, 20, 0, 110);
        // The distance in parameter indices between step 0's and step 1's value parameters, passed
        // to setParameters along with step 0's own indices.
        const int perStep = step(1).value.index - step(0).value.index;
        steps->setParameters(&xlfo().steps, step(0).value.index, step(0).glide.index, step(0).glideFunction.index,
                             step(0).random.index, perStep, xlfo().glide.index, xlfo().snap.index, xlfo().phaseOffset.index, 85);
        // Four active steps, laid out and refreshed, is the starting point for every test: four
        // sliders 37 units wide, 148 in all.
        xlfo().steps.countParameter.setValue(4.0f, 0);
        steps->layoutSteps(4);
        steps->refreshSteps();
    }
    // The editor is released here, before the other members are destroyed.
    void TearDown() override { editor.reset(); }

    XLFOController::StepSlider& slider(int i) { return *steps->sliders[static_cast<std::size_t>(i)]; }
    // A point on a slider's handle, in root coordinates.
    gui::Point onHandle(int i) {
        // The centre of the slider's hit area in its own coordinates, shifted by the slider's
        // absolute position into root coordinates.
        const gui::Rect h = slider(i).hitArea();
        const gui::Point o = slider(i).absolutePosition();
        return gui::Point(o.x + (h.left + h.right) / 2.0f, o.y + (h.top + h.bottom) / 2.0f);
    }
    void click(gui::Point p, int flags = 0) {
        ui->root->mouseMoveFromWindow(p, flags);
        // The press adds the LeftButton flag to any modifier flags; the release sends the
        // modifiers alone.
        ui->root->mouseDownFromWindow(gui::LeftButton, p, flags | gui::InputFlags::LeftButton);
        ui->root->mouseUpFromWindow(gui::LeftButton, p, flags);
    }
    void drag(gui::Point from, gui::Point to, int flags = 0) {
        ui->root->mouseMoveFromWindow(from, flags);
        ui->root->mouseDownFromWindow(gui::LeftButton, from, flags | gui::InputFlags::LeftButton);
        // Ten moves along the straight line, the last one exactly on `to`; a drag 30 units upwards
        // moves 3 units each time.
        for (int s = 1; s <= 10; ++s)
            ui->root->mouseMoveFromWindow(gui::Point(from.x + (to.x - from.x) * s / 10.0f, from.y + (to.y - from.y) * s / 10.0f),
                                          flags | gui::InputFlags::LeftButton);
        ui->root->mouseUpFromWindow(gui::LeftButton, to, flags);
    }
    std::vector<int> selection() {
        std::vector<int> s;
        // Reads the first 16 sliders, so the controller must hold at least 16.
        for (int i = 0; i < 16; ++i)
            if (slider(i).selected == 1) s.push_back(i);
        return s;
    }
};

// The step width shrinks as the count grows until it reaches 16 units at 14 steps. The controller
// and the phase handle both span count x width, and unused sliders are 0 wide. For example, with 5
// steps of 34 units the total is 170 and slider 3 starts at 102.
TEST_F(StepEditorFixture, FewerStepsAreWiderAndThePhaseHandleSpansTheStepsInUse) {
    struct Case {
        int count;
        int width;
    };
    for (const Case c : {Case{1, 50}, Case{2, 45}, Case{3, 41}, Case{5, 34}, Case{8, 25}, Case{12, 18}, Case{14, 16}, Case{16, 16}}) {
        steps->layoutSteps(c.count);
        EXPECT_EQ(steps->stepWidth(c.count), c.width) << c.count;
        EXPECT_FLOAT_EQ(steps->localRect().width(), static_cast<float>(c.count * c.width)) << c.count;
        EXPECT_FLOAT_EQ(steps->phaseOffsetSlider->localRect().width(), static_cast<float>(c.count * c.width)) << c.count;
        for (int j = 0; j < 16; ++j) {
            EXPECT_FLOAT_EQ(slider(j).localRect().width(), j < c.count ? static_cast<float>(c.width) : 0.0f) << c.count << " " << j;
            if (j < c.count) {
                EXPECT_FLOAT_EQ(slider(j).frame.get().left, static_cast<float>(j * c.width));
            }
        }
    }
}

TEST_F(StepEditorFixture, AStepCountChangeAnimatesTheWidthsWithSmoothstep) {
    // Going from 4 steps to 2 sets the count and the phase handle's width at once, but starts an
    // animation for the step widths.
    steps->setStepCount(2);
    EXPECT_EQ(steps->stepCount, 2);
    EXPECT_FLOAT_EQ(steps->phaseOffsetSlider->localRect().width(), 90.0f) << "the phase handle follows at once";
    ASSERT_NE(steps->resizeAnimation, nullptr);
    const std::uint32_t start = steps->resizeAnimation->startTime();
    ui->clock->advance(100);
    // Eased by smoothstep from 4 x 37 to 2 x 45 over 200 ms, as far as the last tick.
    const float x = static_cast<float>(editor->getAnimator()->tickTime() - start) / 200.0f;
    // These bounds make sure the tick fell inside the animation, so the eased values below lie
    // strictly between the start and end values.
    ASSERT_GT(x, 0.2f);
    ASSERT_LT(x, 0.8f);
    const float e = (3.0f - 2.0f * x) * x * x;
    // Each width is truncated after easing. At x = 0.5, e = 0.5: the total is trunc(148 - 29) =
    // 119, slider 3 is trunc(18.5) = 18 wide, and slider 1 starts at trunc(41) = 41.
    EXPECT_FLOAT_EQ(steps->localRect().width(), std::trunc(148.0f + (90.0f - 148.0f) * e));
    EXPECT_FLOAT_EQ(slider(3).localRect().width(), std::trunc(37.0f - 37.0f * e));
    EXPECT_FLOAT_EQ(slider(1).frame.get().left, std::trunc(37.0f + 8.0f * e));
    // 250 ms in all is past the 200 ms, so the final widths hold and the finished animation has
    // been cleared.
    ui->clock->advance(150);
    EXPECT_FLOAT_EQ(steps->localRect().width(), 90.0f);
    EXPECT_FLOAT_EQ(slider(1).localRect().width(), 45.0f);
    EXPECT_FLOAT_EQ(slider(2).localRect().width(), 0.0f);
    EXPECT_EQ(steps->resizeAnimation, nullptr);
}

// A plain click selects one step, Ctrl toggles a step, and Shift fills the range from the last
// selected step: 1 then Shift on 3 gives 1, 2, 3.
TEST_F(StepEditorFixture, ClicksSelectStepsAndASelectedDragMovesThemAll) {
    click(onHandle(1));
    EXPECT_EQ(selection(), std::vector<int>{1});
    click(onHandle(3), gui::InputFlags::Ctrl);
    EXPECT_EQ(selection(), (std::vector<int>{1, 3}));
    EXPECT_EQ(steps->lastSelectedStep(), 3);
    click(onHandle(3), gui::InputFlags::Ctrl);
    EXPECT_EQ(selection(), std::vector<int>{1});
    click(onHandle(3), gui::InputFlags::Shift);
    EXPECT_EQ(selection(), (std::vector<int>{1, 2, 3}));
    // Dragging a selected step moves every selected step by the same amount.
    const float before[4] = {step(0).value.getValue(), step(1).value.getValue(), step(2).value.getValue(), step(3).value.getValue()};
    const gui::Point from = onHandle(2);
    // 30 units upwards raises every selected step by more than 0.2, by the same amount each, and
    // leaves step 0 alone.
    drag(from, gui::Point(from.x, from.y - 30));
    for (int i = 1; i <= 3; ++i) EXPECT_GT(step(i).value.getValue(), before[i] + 0.2f) << i;
    EXPECT_NEAR(step(1).value.getValue() - before[1], step(3).value.getValue() - before[3], 1e-3f);
    EXPECT_FLOAT_EQ(step(0).value.getValue(), before[0]) << "not selected";
    EXPECT_EQ(selection(), (std::vector<int>{1, 2, 3})) << "a drag keeps the selection";
    // A press that starts with Ctrl never drags.
    const float held = step(0).value.getValue();
    const gui::Point p0 = onHandle(0);
    drag(p0, gui::Point(p0.x, p0.y - 30), gui::InputFlags::Ctrl);
    EXPECT_FLOAT_EQ(step(0).value.getValue(), held);
    // A plain click on a handle selects that step alone; a click beside the handles none.
    click(onHandle(2));
    EXPECT_EQ(selection(), std::vector<int>{2});
    const gui::Point o = slider(1).absolutePosition();
    const gui::Rect h = slider(1).hitArea();
    // A point 5 units into slider 1 and 20 units below its hit area, or 20 above the hit area if
    // below would pass 105 units from the slider's top: inside the slider but off the handle.
    click(gui::Point(o.x + 5, h.bottom + o.y + 20 < o.y + 105 ? h.bottom + o.y + 20 : o.y + h.top - 20));
    EXPECT_TRUE(selection().empty());
}

TEST_F(StepEditorFixture, EachCurveGlidesTowardsTheNextStepAndTheLastWrapsToTheFirst) {
    step(0).value.setValue(-1.0f, 0);
    step(1).value.setValue(1.0f, 0);
    step(2).value.setValue(0.0f, 0);
    step(3).value.setValue(0.5f, 0);
    step(1).glide.setValue(0.5f, 0);
    step(1).glideFunction.setValue(1.0f, 0);
    editor->refreshParameter(-1);
    steps->refreshSteps();
    // c1 is a reference, so the later refreshSteps calls change what it reads.
    const XLFOController::StepCurve& c1 = slider(1).curve;
    EXPECT_NEAR(c1.startValue, 1.0f, 1e-3f);
    EXPECT_NEAR(c1.difference, -0.5f, 1e-3f) << "towards step 3 at 0.5 normalized";
    EXPECT_FLOAT_EQ(c1.glide, 0.5f);
    EXPECT_EQ(c1.glideCurve, 1);
    EXPECT_NEAR(slider(3).curve.difference, 0.0f - 0.75f, 1e-3f) << "the last step glides to step 1";
    // The shape holds until the glide begins, then follows it; 1 is the top of the slider.
    EXPECT_NEAR(c1.shapeAt(0.25f), 0.0f, 1e-4f);
    EXPECT_NEAR(c1.shapeAt(1.0f - 1e-4f), 0.5f, 1e-3f);
    EXPECT_NEAR(c1.valueAt(0.0f), c1.yOffset, 1e-3f) << "the top of the travel";
    // A random next step is glided to from the middle.
    step(2).random.setValue(1.0f, 0);
    step(1).glide.setValue(1.0f, 0);
    steps->refreshSteps();
    EXPECT_NEAR(c1.difference, 0.5f - 1.0f, 1e-3f);
    EXPECT_TRUE(slider(2).isRandom());
    EXPECT_FLOAT_EQ(slider(2).curve.startValue, 0.0f);
    // Beyond its right edge the shape of step 1 stops at the random step.
    EXPECT_NEAR(c1.shapeAt(1.5f), c1.shapeAt(1.0f), 1e-5f);
    // Look at it: the curve line runs through each step at its value.
    click(onHandle(3));
    // The whole root is painted into a 200 x 150 bitmap, which is also written out as a PNG to
    // look at.
    gui::Bitmap target(&ui->deviceBacking());
    target.setSize(200, 150);
    target.clear();
    ui->root->invalidate(ui->root->localRect());
    ui->root->paintPending(target);
    guitest::writePng(target, "xlfo-steps.png");
    // Step 2's glide, below its handle: white on the line, the grey background beside it.
    const gui::Point o = slider(1).absolutePosition();
    // 85% of slider 1's width is past the point where the glide begins, so the curve there is on
    // the glide. The brightest red within 2 pixels of the curve's y covers rounding in the line's
    // position.
    const float x = std::trunc(slider(1).localRect().width() * 0.85f);
    const float y = slider(1).curve.valueAt(x);
    int brightest = 0;
    for (int dy = -2; dy <= 2; ++dy)
        brightest = std::max(brightest, static_cast<int>(target.colorAt(gui::Point(o.x + x, o.y + y + static_cast<float>(dy))).red));
    EXPECT_GT(brightest, 240) << "on the glide of step 2";
    EXPECT_LT(target.colorAt(gui::Point(o.x + x, o.y + y + 20.0f)).red, 200) << "beside it";
}

// Snap changes only the slider's resolution: 25 positions (0 to 24) with the middle at 12, or
// 36000 with the middle at 18000 without Snap. The stored value stays 0.3, which sits at (0.3 + 1)
// / 2 = 0.65 of the travel.
TEST_F(StepEditorFixture, SnapGivesTwentyFivePositionsWithoutTouchingTheValue) {
    step(0).value.setValue(0.3f, 0);
    xlfo().snap.setValue(1.0f, 0);
    steps->refreshSteps();
    EXPECT_EQ(slider(0).maximum.get(), 24);
    EXPECT_EQ(slider(0).defaultValue.get(), 12);
    xlfo().snap.setValue(0.0f, 0);
    steps->refreshSteps();
    EXPECT_EQ(slider(0).maximum.get(), 36000);
    EXPECT_EQ(slider(0).defaultValue.get(), 18000);
    EXPECT_FLOAT_EQ(step(0).value.getValue(), 0.3f);
    EXPECT_NEAR(slider(0).positionOf(slider(0).value.get()), 0.65, 1e-3);
}

TEST_F(StepEditorFixture, ThePhaseHandleWrapsPastEitherEndAndCtrlClickResetsIt) {
    XLFOController::PhaseOffsetSlider& phase = *steps->phaseOffsetSlider;
    const float w = phase.localRect().width();
    ASSERT_GT(phase.maximum.get(), phase.minimum.get());
    // Near the right end the handle takes presses at the left end.
    adapter.torvex()->getParameter(xlfo().phaseOffset.index)->setValue(
        xlfo().phaseOffset.fromNormalized((w - 2.0f) / w), 0);
    editor->refreshParameter(xlfo().phaseOffset.index);
    EXPECT_FLOAT_EQ(phase.localBounds().left, 0.0f);
    EXPECT_TRUE(phase.hitsHandle(gui::Point(1.0f, 10.0f)));
    // Opacity 0 away from the handle lets presses through to the step sliders underneath.
    EXPECT_EQ(phase.opacityAt(gui::Point(w / 2.0f, 10.0f)), 0) << "beside the handle presses fall through";
    // Dragging right past the end continues from the left.
    const gui::Point o = phase.absolutePosition();
    const float start = phase.handleX();
    // Pressed at the left end, where the wrapped handle takes presses, near the top (above
    // the step handles, all at the middle), and dragged on to the right.
    drag(gui::Point(o.x + 2.0f, o.y + 5), gui::Point(o.x + 22.0f, o.y + 5));
    EXPECT_GT(start, w - 3.0f);
    EXPECT_LT(phase.handleX(), w / 2.0f) << phase.handleX();
    EXPECT_LT(xlfo().phaseOffset.toNormalized(xlfo().phaseOffset.getValue()), 0.5f);
    // Ctrl-click on the handle sets the default.
    const float x = phase.handleX();
    // 2 units right of the handle's x is on the handle; Ctrl resets the offset to the parameter's
    // default.
    click(gui::Point(o.x + x + 2.0f, o.y + 5), gui::InputFlags::Ctrl);
    EXPECT_FLOAT_EQ(xlfo().phaseOffset.getValue(), xlfo().phaseOffset.getDefaultValue());
}

TEST_F(StepEditorFixture, EditingAStepChangesTheXLFOTheProcessorRuns) {
    // One XLFO with one step, and 300 ms so the width animation finishes before the handle is
    // located.
    adapter.torvex()->xlfos.countParameter.setValue(1.0f, 0);
    xlfo().steps.countParameter.setValue(1.0f, 0);
    steps->setStepCount(1);
    ui->clock->advance(300);
    TorvexProcessor& processor = *adapter.torvexProcessor();
    const std::vector<float> silence(4800, 0.0f);
    // 4800 samples of silence run the processor so the XLFO source's display value reflects the
    // current step.
    adapter.run(silence);
    const float before = processor.xlfoSources[0]->displayValue();
    const gui::Point from = onHandle(0);
    // 200 units upwards is more than the whole travel, so the value clamps at 1.0. The same value
    // reaches the processor's parameter and raises the source's output by more than 0.2.
    drag(from, gui::Point(from.x, from.y - 200));
    EXPECT_FLOAT_EQ(step(0).value.getValue(), 1.0f);
    EXPECT_FLOAT_EQ(processor.getParameter(step(0).value.index)->getValue(), 1.0f);
    adapter.run(silence);
    const float after = processor.xlfoSources[0]->displayValue();
    EXPECT_GT(after, before + 0.2f) << before << " -> " << after;
}

// The panel is 0 wide while nothing is selected. After a selection and 300 ms it opens at its
// natural width to the right of the 4 x 37 steps, naming the step from 1 (index 1 shows as "Step
// 2"), or "(Multiple)" for two or more.
TEST_F(StepEditorFixture, TheStepInterfaceNamesTheSelectionAndWidensTheEditor) {
    const int natural = panel->naturalWidth;
    ASSERT_GT(natural, 0);
    EXPECT_FLOAT_EQ(panel->localRect().width(), 0.0f) << "hidden while no step is selected";
    click(onHandle(1));
    ui->clock->advance(300);
    EXPECT_EQ(panel->label->line(0)->text.get(), "Step 2");
    EXPECT_FLOAT_EQ(steps->localRect().width(), static_cast<float>(4 * 37 + natural));
    EXPECT_FLOAT_EQ(panel->localRect().width(), static_cast<float>(natural));
    EXPECT_FLOAT_EQ(panel->frame.get().left, 4.0f * 37.0f);
    click(onHandle(3), gui::InputFlags::Ctrl);
    EXPECT_EQ(selection(), (std::vector<int>{1, 3}));
    EXPECT_EQ(panel->label->line(0)->text.get(), "(Multiple)");
    // Hide deselects everything; the label is not cleared and the panel folds away.
    panel->buttonClicked(panel->hideButton);
    ui->clock->advance(300);
    EXPECT_TRUE(selection().empty());
    EXPECT_FALSE(panel->label->line(0)->text.get().empty());
    EXPECT_FLOAT_EQ(panel->localRect().width(), 0.0f);
    EXPECT_FLOAT_EQ(steps->localRect().width(), 4.0f * 37.0f);
}

TEST_F(StepEditorFixture, TheValueKnobSetsEverySelectedStepAndTheGlideKnobCopiesTheBoundStep) {
    const float values[4] = {-0.6f, 0.2f, 0.9f, -0.1f};
    for (int i = 0; i < 4; ++i) step(i).value.setValue(values[i], 0);
    editor->refreshParameter(-1);
    // Shift-clicking 2 after 0 selects 0 to 2 and binds the panel to step 2, the last one
    // selected.
    click(onHandle(0));
    click(onHandle(2), gui::InputFlags::Shift);
    ASSERT_EQ(selection(), (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(panel->boundStep, 2);
    gui::Knob& knob = *panel->valueKnob;
    // The knob's gesture calls move its value. Each selected step then gets the value that the
    // knob's position maps to through fromNormalized, and step 3 keeps its own.
    knob.gesture(0, 0);
    knob.gesture(1, 9000);
    knob.gesture(2, 0);
    const float expected = step(0).value.fromNormalized(static_cast<float>(knob.positionOf(knob.value.get())));
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(step(i).value.getValue(), expected, 1e-4f) << i;
    EXPECT_FLOAT_EQ(step(3).value.getValue(), values[3]) << "not selected";
    // Dragging a selected step moves the knob along with the last selected step.
    const gui::Point from = onHandle(1);
    // Dragging step 1 down lowers all three, and the knob follows step 2's slider position.
    drag(from, gui::Point(from.x, from.y + 25));
    EXPECT_LT(step(2).value.getValue(), expected);
    EXPECT_NEAR(knob.positionOf(knob.value.get()), slider(2).positionOf(slider(2).value.get()), 1e-4);
    gui::Knob& glide = *panel->glideKnob;
    EXPECT_EQ(glide.parameterIndex.get(), step(2).glide.index) << "bound to the last selected step";
    // The glide knob writes step 2's glide, and the panel copies it to every selected step,
    // leaving step 3 at 0.
    glide.gesture(0, 0);
    glide.gesture(1, 12000);
    glide.gesture(2, 0);
    EXPECT_GT(step(2).glide.getValue(), 0.0f);
    EXPECT_FLOAT_EQ(step(0).glide.getValue(), step(2).glide.getValue());
    EXPECT_FLOAT_EQ(step(1).glide.getValue(), step(2).glide.getValue());
    EXPECT_FLOAT_EQ(step(3).glide.getValue(), 0.0f);
    // A random bound step disables the Value knob.
    step(2).random.setValue(1.0f, 0);
    editor->refreshParameter(step(2).random.index);
    panel->refresh();
    EXPECT_FALSE(knob.enabled.get());
    EXPECT_EQ(knob.alpha.get(), 128);
    // With Snap the knob has 25 positions and shows the value on the nearest of them.
    step(2).random.setValue(0.0f, 0);
    step(2).value.setValue(0.31f, 0);
    xlfo().snap.setValue(1.0f, 0);
    panel->refresh();
    EXPECT_TRUE(knob.enabled.get());
    EXPECT_EQ(knob.maximum.get(), 24);
    // 0.31 normalizes to 0.655, and 0.655 x 24 = 15.72 rounds to position 16.
    EXPECT_EQ(knob.value.get(), 16) << "0.655 of 24 positions";
}

TEST_F(StepEditorFixture, RemoveStepTakesTheSelectedStepsFromTheLast) {
    const float values[4] = {-0.6f, 0.2f, 0.9f, -0.1f};
    for (int i = 0; i < 4; ++i) step(i).value.setValue(values[i], 0);
    editor->refreshParameter(-1);
    click(onHandle(1));
    click(onHandle(3), gui::InputFlags::Ctrl);
    const int pushes = editor->undoPushes;
    // Steps 1 and 3 are removed, the remaining values close up in order (steps 0 and 2 become 0
    // and 1), the selection clears, and all of it is one undo push.
    panel->buttonClicked(removeButton);
    EXPECT_EQ(xlfo().steps.getNumActiveSets(), 2);
    EXPECT_FLOAT_EQ(step(0).value.getValue(), values[0]);
    EXPECT_FLOAT_EQ(step(1).value.getValue(), values[2]);
    EXPECT_TRUE(selection().empty());
    EXPECT_EQ(editor->undoPushes, pushes + 1);
    // Nothing selected: the last step goes; never fewer than one.
    panel->buttonClicked(removeButton);
    EXPECT_EQ(xlfo().steps.getNumActiveSets(), 1);
    panel->buttonClicked(removeButton);
    EXPECT_EQ(xlfo().steps.getNumActiveSets(), 1);
    EXPECT_EQ(removeButton->alpha.get(), 128);
    EXPECT_FALSE(removeButton->enabled.get());
    EXPECT_EQ(addButton->alpha.get(), 255);
}

TEST_F(StepEditorFixture, AddStepInsertsACopyOfTheSelectedStepAfterIt) {
    const float values[4] = {-0.6f, 0.2f, 0.9f, -0.1f};
    for (int i = 0; i < 4; ++i) {
        step(i).value.setValue(values[i], 0);
        step(i).glide.setValue(0.1f * static_cast<float>(i + 1), 0);
        step(i).glideFunction.setValue(static_cast<float>(i % 4), 0);
    }
    editor->refreshParameter(-1);
    click(onHandle(2));
    // A copy of step 2 is inserted at 3, with every parameter equal to step 2's. The old step 3
    // moves to 4, and only the new step is selected.
    panel->buttonClicked(addButton);
    ASSERT_EQ(xlfo().steps.getNumActiveSets(), 5);
    EXPECT_EQ(steps->stepCount, 5);
    EXPECT_EQ(selection(), std::vector<int>{3}) << "the new step, selected alone";
    for (int k = 0; k < step(3).getNumParameters(); ++k)
        EXPECT_FLOAT_EQ(step(3).getParameter(k)->getValue(), step(2).getParameter(k)->getValue()) << step(3).getParameter(k)->name;
    EXPECT_FLOAT_EQ(step(4).value.getValue(), values[3]) << "the later step moved up";
    EXPECT_FLOAT_EQ(step(1).value.getValue(), values[1]);
    // At sixteen steps Add Step is disabled and adds nothing.
    xlfo().steps.countParameter.setValue(16.0f, 0);
    steps->setStepCount(16);
    steps->refreshSteps();
    EXPECT_EQ(addButton->alpha.get(), 128);
    panel->buttonClicked(addButton);
    EXPECT_EQ(xlfo().steps.getNumActiveSets(), 16);
}

} // namespace
