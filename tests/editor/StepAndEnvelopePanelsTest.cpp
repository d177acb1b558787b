/*
 * Tests the XLFO and envelope generator panels against the real product plug-in and processor
 * behind a test adapter, so an edit made on a panel can be checked in the processor's parameters
 * and output. The rig builds the editor, a section with five source kinds and the product styles.
 * make then places a panel at (0, 10) with a height of 130 and syncs it from the parameters before
 * layout. set pushes a value through the adapter and refreshes the editor, much as a host change
 * arrives. The XLFO tests cover bindings and renumbering, visibility under sync and snap, the
 * panel following the step editor, and edits traced in the XLFO output. The EG tests cover button
 * stacking, trigger clicks, handle targets and width changes.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <numeric>
#include <string>
#include <vector>

#include "editor/ControlFactory.h"
#include "editor/modulation/EGSourceInterface.h"
#include "editor/modulation/EnvelopeController.h"
#include "editor/modulation/XLFOController.h"
#include "editor/modulation/XLFOSourceInterface.h"
#include "editor/modulation/XLFOStepInterface.h"
#include "editor/product/TorvexStyles.h"
#include "gui/PngFileWriter.h"
#include "gui/Text.h"
#include "gui/widgets/Knob.h"
#include "gui/widgets/MultiLabel.h"
#include "gui/widgets/SelectButton.h"
#include "gui/widgets/Shape.h"
#include "gui/widgets/ToggleButton.h"
#include "modulation/SourceParameterSets.h"
#include "modulation/XLFO.h"
#include "plugin/parameters/ValueCurves.h"
#include "tests/editor/BandDisplayRig.h"
#include "tests/editor/ModulationEditorFixture.h"

namespace {

using namespace modtest;

// The product's plug-in and processor behind a host binding, the modulation section over the
// plug-in and the product's styles: panels edit parameters the processor runs.
class PanelRig : public PluginHomeTest {
protected:
    // The order matters: the plug-in comes from the adapter, the editor is built over it, and the
    // section needs the editor and listener. The listener's section pointer is set only after the
    // section exists.
    void SetUp() override {
        PluginHomeTest::SetUp();
        adapter = std::make_unique<bandrig::TorvexTestAdapter>();
        plugin = adapter->torvex();
        ui = new EditorTestInterface(900, 400);
        editor = std::make_unique<ModEditor>(ui, plugin);
        listener = std::make_unique<TestListener>(ui);
        // The section is parented to the root with a small placeholder size; the panels under test
        // are made separately by make.
        section = new SourceController(editor.get(), listener.get(), nullptr, &listener->style, &listener->style);
        listener->section = section;
        section->setParent(ui->root);
        section->setBounds(0, 0, 10, 10);
        section->addSourceKind(&plugin->xyControllers, "XY Controller", -1, 2);
        section->addSourceKind(&plugin->xlfos, "XLFO", 1, 1);
        section->addSourceKind(&plugin->egs, "Envelope Generator", 2, 1);
        section->addSourceKind(&plugin->efs, "Envelope Follower", 3, 1);
        section->addSourceKind(&plugin->midiSources, "MIDI Source", 4, 1);
        // The styles take the editor's animator, so they are built after the editor.
        styles.build(ui, editor->getAnimator());
        removeStyle = new gui::Button::Style(ui);
        removeStyle->width = 14;
        removeStyle->height = 14;
    }
    // Teardown runs in the reverse of construction, so the section and then the editor go before
    // the adapter that holds the plug-in they were built over.
    void TearDown() override {
        delete section;
        editor.reset();
        adapter.reset();
    }
    template <class Panel>
    Panel* make(int set) {
        auto* p = new Panel(section, styles, set, removeStyle);
        p->setParent(ui->root);
        p->setPosition(gui::Point(0, 10));
        // The height of 130 is set before layout, because the panels here have no background image
        // to give them a height.
        p->setSize(p->width.get(), 130);
        p->setSetIndex(set);
        // Syncing from the parameters before layout lets layout see the parameter-driven
        // visibility and stacking.
        p->updateFromParameters();
        p->layout();
        return p;
    }
    void set(AbstractPluginParameter& p, float value) {
        // The adapter changes the value the way a host would, and refreshParameter makes the
        // editor pass the change to the bound control.
        adapter->parameterChanged(p.index, value);
        editor->refreshParameter(p.index);
    }
    // Presses and releases the left button at the control's centre, after a move so the root
    // routes the press to that control.
    void click(gui::Control* c, int flags = 0) {
        const gui::Point o = c->absolutePosition();
        // The middle of the control, in root coordinates.
        const gui::Point p(o.x + c->width.get() / 2.0f, o.y + c->height.get() / 2.0f);
        ui->root->mouseMoveFromWindow(p, flags);
        ui->root->mouseDownFromWindow(gui::LeftButton, p, flags | gui::InputFlags::LeftButton);
        ui->root->mouseUpFromWindow(gui::LeftButton, p, flags);
    }
    // 600 by 160 covers a panel placed at y 10 with a height of 130.
    void paintTo(const std::string& name) {
        gui::Bitmap target(&ui->deviceBacking());
        target.setSize(600, 160);
        target.clear();
        ui->root->invalidate(ui->root->localRect());
        ui->root->paintPending(target);
        guitest::writePng(target, name);
    }

    std::unique_ptr<bandrig::TorvexTestAdapter> adapter;
    TorvexPlugin* plugin = nullptr;
    EditorTestInterface* ui = nullptr;
    std::unique_ptr<ModEditor> editor;
    std::unique_ptr<TestListener> listener;
    SourceController* section = nullptr;
    TorvexStyles styles;
    gui::Button::Style* removeStyle = nullptr;
};

// ---- XLFO panel ----

class XLFOPanelTest : public PanelRig {
protected:
    XLFOParameterSet& xlfo(int i) { return *plugin->xlfos.sets[static_cast<std::size_t>(i)]; }
    // The step parameter set s of XLFO x.
    XLFOParameterSet::StepParameterSet& step(int x, int s) { return *xlfo(x).steps.sets[static_cast<std::size_t>(s)]; }
    // A point on step s's handle, in root coordinates.
    void clickStep(XLFOSourceInterface* p, int s, int flags = 0) {
        // Aims at the middle of the slider's hit area instead of the control's centre, since the
        // handle can sit anywhere along the slider. The hit area is local, so the slider's
        // absolute position is added.
        XLFOController::StepSlider& slider = *p->steps->sliders[static_cast<std::size_t>(s)];
        const gui::Rect h = slider.hitArea();
        const gui::Point o = slider.absolutePosition();
        const gui::Point at(o.x + (h.left + h.right) / 2.0f, o.y + (h.top + h.bottom) / 2.0f);
        ui->root->mouseMoveFromWindow(at, flags);
        ui->root->mouseDownFromWindow(gui::LeftButton, at, flags | gui::InputFlags::LeftButton);
        ui->root->mouseUpFromWindow(gui::LeftButton, at, flags);
    }
};

TEST_F(XLFOPanelTest, ControlsAndTheStepEditorAreBoundToTheirXLFO) {
    plugin->xlfos.countParameter.setValue(3.0f, 0);
    auto* p = make<XLFOSourceInterface>(1);
    XLFOParameterSet& x = xlfo(1);
    struct Row {
        gui::ValueControl* control;
        AbstractPluginParameter* parameter;
        int target;
    };
    // A target of -1 means that row only checks the parameter binding.
    const Row rows[] = {
        {p->balance, &x.balance, -1},        {p->frequency, &x.frequency, 86}, {p->frequencyOffset, &x.frequencyOffset, -1},
        {p->glide, &x.glide, 87},            {p->midiTrigger, &x.midiTrigger, -1}, {p->syncMode, &x.syncMode, -1},
        {p->snap, &x.snap, -1},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(r.control->parameterIndex.get(), r.parameter->index) << r.parameter->index;
        if (r.target >= 0) {
            EXPECT_EQ(editor->targetOfControl(r.control), r.target) << r.parameter->index;
        }
    }
    ASSERT_NE(p->steps, nullptr);
    EXPECT_EQ(p->steps->stepList, &x.steps);
    EXPECT_EQ(p->steps->valueParameter, step(1, 0).value.index);
    EXPECT_EQ(p->steps->randomParameter, step(1, 0).random.index);
    // The index stride between consecutive steps' value parameters.
    EXPECT_EQ(p->steps->parametersPerStep, step(1, 1).value.index - step(1, 0).value.index);
    EXPECT_EQ(p->steps->phaseOffsetParameter, x.phaseOffset.index);
    EXPECT_EQ(p->getNameLabel()->line(0)->text.get(), "XLFO 2");
    EXPECT_EQ(p->getName(), "XLFO 2");
    // Renumbered, it binds the other XLFO and drops the old bindings.
    p->setSetIndex(2);
    // Renumbering to set 2 rebinds the frequency knob, and its target moves from 86 to 89.
    EXPECT_EQ(p->frequency->parameterIndex.get(), xlfo(2).frequency.index);
    EXPECT_EQ(editor->targetOfControl(p->frequency), 89);
    EXPECT_EQ(p->steps->valueParameter, step(2, 0).value.index);
    // The old set's frequency parameter no longer has a control bound.
    EXPECT_EQ(editor->binding(x.frequency.index)->control, nullptr);
    EXPECT_EQ(p->getName(), "XLFO 3");
    delete p;
}

TEST_F(XLFOPanelTest, SyncModeSwapsTheRateControlsAndSnapSwapsTheScale) {
    plugin->xlfos.countParameter.setValue(1.0f, 0);
    auto* p = make<XLFOSourceInterface>(0);
    // Five hotspot buttons, all of which show only in a synced mode.
    ASSERT_EQ(p->hotspots.size(), 5u);
    struct Row {
        int syncMode;
        int snap;
    };
    for (const Row r : {Row{0, 0}, Row{3, 1}, Row{11, 0}, Row{0, 1}}) {
        set(xlfo(0).syncMode, static_cast<float>(r.syncMode));
        set(xlfo(0).snap, static_cast<float>(r.snap));
        // Sync mode 0 is free running: the frequency knob and free labels show. Any other mode
        // shows the frequency offset, the sync labels and the hotspots instead.
        p->updateFromParameters();
        const bool free = r.syncMode == 0;
        SCOPED_TRACE(std::to_string(r.syncMode) + "/" + std::to_string(r.snap));
        EXPECT_EQ(p->frequency->visible.get(), free);
        EXPECT_EQ(p->freeLabels->visible.get(), free);
        EXPECT_EQ(p->frequencyOffset->visible.get(), !free);
        EXPECT_EQ(p->syncLabels->visible.get(), !free);
        for (HotspotButton* h : p->hotspots) EXPECT_EQ(h->visible.get(), !free);
        EXPECT_EQ(p->piano->visible.get(), r.snap == 1);
        EXPECT_EQ(p->scale->visible.get(), r.snap == 0);
        // Snap 1 shows the piano and makes the step sliders snap; snap 0 shows the scale.
        EXPECT_EQ(p->steps->sliders[0]->snap.get(), r.snap == 1);
    }
    delete p;
}

TEST_F(XLFOPanelTest, ThePanelFollowsTheStepEditorAndKeepsItsButtonsAtTheLeft) {
    plugin->xlfos.countParameter.setValue(1.0f, 0);
    xlfo(0).steps.countParameter.setValue(4.0f, 0);
    auto* p = make<XLFOSourceInterface>(0);
    // 300 ms lets the panel's size animation finish before positions are measured; the test
    // advances the clock again after each change.
    ui->clock->advance(300);
    XLFOController* steps = p->steps;
    const auto expectFollows = [&] {
        const float right = steps->x.get() + steps->width.get();
        // The panel is the step editor's width plus 179, truncated to whole units.
        EXPECT_FLOAT_EQ(p->width.get(), std::trunc(steps->width.get() + 179.0f));
        // The add and remove buttons and the shadow sit on the step editor's right edge, with the
        // buttons 15 and 55 units below its top.
        EXPECT_FLOAT_EQ(p->addStep->x.get(), right);
        EXPECT_FLOAT_EQ(p->addStep->y.get(), steps->y.get() + 15.0f);
        EXPECT_FLOAT_EQ(p->removeStep->x.get(), right);
        EXPECT_FLOAT_EQ(p->removeStep->y.get(), steps->y.get() + 55.0f);
        EXPECT_FLOAT_EQ(p->shadow->x.get(), right);
        EXPECT_FLOAT_EQ(p->secondDivider->x.get(), 154.0f + steps->stepCount * steps->stepWidth(steps->stepCount) - 1.0f);
        // The remove button is placed from a content width of 145, whatever the panel's width.
        EXPECT_FLOAT_EQ(p->getRemoveButton()->x.get(), 145.0f - 14.0f - 11.0f);
    };
    // Before any step is selected, the step editor is exactly its four steps wide.
    EXPECT_FLOAT_EQ(steps->width.get(), 4.0f * steps->stepWidth(4));
    expectFollows();
    const float narrow = p->width.get();
    // Selecting a step widens the panel by the step interface.
    clickStep(p, 1);
    ui->clock->advance(300);
    const int natural = steps->stepInterface->naturalWidth;
    ASSERT_GT(natural, 0);
    // Selecting a step widens the panel by exactly the step interface's natural width.
    EXPECT_FLOAT_EQ(p->width.get(), narrow + static_cast<float>(natural));
    expectFollows();
    // Add Step through the panel's "+" button: five steps, the panel follows again.
    EXPECT_EQ(p->addStep->textLine(0)->text.get(), "+");
    // The panel's add-step button is handled by the step interface, which owns the action. The
    // panel is then synced so it sees the fifth step.
    p->steps->stepInterface->buttonClicked(p->addStep);
    p->updateFromParameters();
    ui->clock->advance(300);
    EXPECT_EQ(xlfo(0).steps.getNumActiveSets(), 5);
    expectFollows();
    paintTo("xlfo-panel.png");
    delete p;
}

// Mean of |output| and of the output over whole XLFO cycles, from the first sample of every
// 64-sample block.
struct Trace {
    // The mean of the absolute output, which is near 1 when the output stays at either extreme.
    double meanAbs = 0.0;
    double mean = 0.0;
};

class XLFOPanelAudioTest : public XLFOPanelTest {
protected:
    // Runs n = cycles * samplesPerCycle / 64 blocks of silence, for example 2 * 4800 / 64 = 150,
    // and divides each sample by n as it is added.
    Trace trace(int cycles, int samplesPerCycle) {
        TorvexProcessor& processor = *adapter->torvexProcessor();
        const std::vector<float> block(64, 0.0f);
        Trace t;
        const int n = cycles * samplesPerCycle / 64;
        for (int i = 0; i < n; ++i) {
            adapter->run(block, 64);
            // The XLFO is looked up again after each block and its first output sample for that
            // block is read.
            const XLFO& x = *processor.xlfoSources[0];
            const double v = x.output->data[0];
            t.meanAbs += std::fabs(v) / n;
            t.mean += v / n;
        }
        return t;
    }
};

TEST_F(XLFOPanelAudioTest, StepGlideAndCurveEditsReachTheXLFOTheProcessorRuns) {
    set(plugin->xlfos.countParameter, 1.0f);
    set(xlfo(0).steps.countParameter, 2.0f);
    set(xlfo(0).syncMode, 0.0f);
    // 10 Hz: 4800 samples a cycle at 48 kHz.
    set(xlfo(0).frequency, lfoFrequencyCurveInverse((10.0f - 0.02f) / 499.98f));
    set(step(0, 0).value, -1.0f);
    set(step(0, 1).value, -1.0f);
    // Two steps, both at -1 and free running, should hold the output near -1.
    auto* p = make<XLFOSourceInterface>(0);
    ui->clock->advance(300);
    // One whole cycle runs before measuring, so the trace starts after the new settings have taken
    // hold.
    adapter->run(std::vector<float>(4800, 0.0f));
    const Trace flat = trace(2, 4800);
    EXPECT_LT(flat.mean, -0.9);

    // Step 2 dragged to the top through the panel: half of each cycle at +1.
    XLFOController::StepSlider& second = *p->steps->sliders[1];
    // The drag starts on the second step's handle, in root coordinates.
    const gui::Point o = second.absolutePosition();
    const gui::Rect h = second.hitArea();
    const gui::Point from(o.x + (h.left + h.right) / 2.0f, o.y + (h.top + h.bottom) / 2.0f);
    ui->root->mouseMoveFromWindow(from, 0);
    ui->root->mouseDownFromWindow(gui::LeftButton, from, gui::InputFlags::LeftButton);
    // Ten moves of 30 units carry the pointer 300 units up, well past the slider's top, so the
    // value reaches its maximum of 1, as the assertion checks.
    for (int s = 1; s <= 10; ++s) ui->root->mouseMoveFromWindow(gui::Point(from.x, from.y - 30.0f * s), gui::InputFlags::LeftButton);
    ui->root->mouseUpFromWindow(gui::LeftButton, gui::Point(from.x, from.y - 300.0f), 0);
    ASSERT_FLOAT_EQ(adapter->torvexProcessor()->getParameter(step(0, 1).value.index)->getValue(), 1.0f);
    const Trace square = trace(2, 4800);
    // Half of each cycle at -1 and half at +1 averages near 0, while the absolute mean stays above
    // 0.9.
    EXPECT_NEAR(square.mean, 0.0, 0.1);
    EXPECT_GT(square.meanAbs, 0.9);

    // Step 1 selected, its Glide raised through the step interface's knob: it slides to +1.
    clickStep(p, 0);
    // Selecting step 1 opens the step interface, whose knobs the next lines use once the animation
    // has run.
    ui->clock->advance(300);
    auto* stepPanel = static_cast<XLFOStepInterface*>(p->steps->stepInterface);
    ASSERT_EQ(stepPanel->glideKnob->parameterIndex.get(), step(0, 0).glide.index);
    // The knob is driven with a large amount between the first and last gesture calls; the
    // assertion checks that this pushed the glide above 0.5.
    stepPanel->glideKnob->gesture(0, 0);
    stepPanel->glideKnob->gesture(1, 100000);
    stepPanel->glideKnob->gesture(2, 0);
    ASSERT_GT(adapter->torvexProcessor()->getParameter(step(0, 0).glide.index)->getValue(), 0.5f);
    const Trace glided = trace(2, 4800);
    // While gliding, the output passes through values near 0, so the absolute mean falls below
    // that of the square.
    EXPECT_LT(glided.meanAbs, square.meanAbs - 0.1) << "the glide passes through the values between";

    // Another glide curve through the step interface's select button changes the slide's shape.
    gui::SelectButton* curve = stepPanel->glideCurveButton;
    // The select button is bound to step 1's glide function parameter.
    ASSERT_EQ(curve->parameterIndex.get(), step(0, 0).glideFunction.index);
    ASSERT_GT(curve->menuItems.size(), 1u);
    curve->gesture(0, 0);
    // The second item in the menu is chosen between the two gesture calls, which sets the
    // processor's glide function to 1.
    curve->menuItems[1]->choose();
    curve->gesture(2, 0);
    ASSERT_EQ(static_cast<int>(adapter->torvexProcessor()->getParameter(step(0, 0).glideFunction.index)->getValue()), 1);
    const Trace curved = trace(2, 4800);
    // A different curve shape moves the mean by more than 0.05.
    EXPECT_GT(std::fabs(curved.mean - glided.mean), 0.05) << glided.mean << " -> " << curved.mean;
    delete p;
}

// ---- Envelope generator panel ----

class EGPanelTest : public PanelRig {
protected:
    EGParameterSet& eg(int i) { return *plugin->egs.sets[static_cast<std::size_t>(i)]; }
};

TEST_F(EGPanelTest, TriggeringByMidiStacksTheButtonsAndWidensTheEditor) {
    plugin->egs.countParameter.setValue(1.0f, 0);
    auto* p = make<EGSourceInterface>(0);
    struct Row {
        int triggering;
        gui::Point input, sideChain, midi;
        float editorLeft;
        bool threshold;
    };
    // Triggering 2 stacks the three buttons in one column at x 9 and moves the editor left to 29,
    // hiding the threshold. Triggerings 0 and 1 put them in a row at y 27, 19 units apart, with
    // the editor at 73 and the threshold shown.
    const Row rows[] = {
        {2, {9, 36}, {9, 55}, {9, 74}, 29, false},
        {0, {12, 27}, {31, 27}, {50, 27}, 73, true},
        {2, {9, 36}, {9, 55}, {9, 74}, 29, false},
        {1, {12, 27}, {31, 27}, {50, 27}, 73, true},
    };
    // Going from 2 to 0 and back to 2 checks that the layout switches both ways.
    for (const Row& r : rows) {
        SCOPED_TRACE(r.triggering);
        set(eg(0).triggering, static_cast<float>(r.triggering));
        p->updateFromParameters();
        EXPECT_EQ(p->midi->on.get(), r.triggering == 2);
        EXPECT_FLOAT_EQ(p->input->x.get(), r.input.x);
        EXPECT_FLOAT_EQ(p->input->y.get(), r.input.y);
        EXPECT_FLOAT_EQ(p->sideChain->x.get(), r.sideChain.x);
        EXPECT_FLOAT_EQ(p->sideChain->y.get(), r.sideChain.y);
        EXPECT_FLOAT_EQ(p->midi->x.get(), r.midi.x);
        EXPECT_FLOAT_EQ(p->midi->y.get(), r.midi.y);
        EXPECT_FLOAT_EQ(p->envelope->x.get(), r.editorLeft);
        // The envelope editor ends 10 units inside the panel's right edge and starts 24 units
        // down, whatever the triggering.
        EXPECT_FLOAT_EQ(p->envelope->x.get() + p->envelope->width.get(), p->width.get() - 10.0f);
        EXPECT_FLOAT_EQ(p->envelope->y.get(), 24.0f);
        EXPECT_EQ(p->threshold->visible.get(), r.threshold);
        EXPECT_EQ(p->labels->visible.get(), r.threshold);
        if (r.triggering == 2) paintTo("eg-panel-midi.png");
        else if (r.triggering == 0) paintTo("eg-panel-audio.png");
    }
    delete p;
}

TEST_F(EGPanelTest, TheTriggerButtonsSelectTheTriggeringEvenWithoutASideChain) {
    plugin->egs.countParameter.setValue(1.0f, 0);
    // The panel is made inside the loop, after the side chain is set, so it is built with that
    // state.
    for (bool withSideChain : {true, false}) {
        SCOPED_TRACE(withSideChain);
        plugin->sideChainEnabled = withSideChain;
        set(eg(0).triggering, 0.0f);
        auto* p = make<EGSourceInterface>(0);
        EXPECT_EQ(p->sideChain->enabled.get(), withSideChain);
        // Without a side chain the button stays on screen, dimmed to alpha 128.
        EXPECT_EQ(p->sideChain->alpha.get(), withSideChain ? 255 : 128);
        // Clicking MIDI sets the processor's triggering to 2, and the next sync stacks the
        // buttons.
        click(p->midi);
        EXPECT_EQ(static_cast<int>(adapter->torvexProcessor()->getParameter(eg(0).triggering.index)->getValue()), 2);
        p->updateFromParameters();
        EXPECT_FLOAT_EQ(p->midi->x.get(), 9.0f) << "stacked after the click";
        click(p->sideChain);
        // Without a side chain the click on that button leaves the triggering at 2, although the
        // input button still selects 0.
        EXPECT_EQ(static_cast<int>(eg(0).triggering.getValue()), withSideChain ? 1 : 2);
        click(p->input);
        EXPECT_EQ(static_cast<int>(eg(0).triggering.getValue()), 0);
        delete p;
    }
}

TEST_F(EGPanelTest, ControlsAndHandlesAreBoundToTheirEnvelopeGenerator) {
    plugin->egs.countParameter.setValue(3.0f, 0);
    auto* p = make<EGSourceInterface>(2);
    EGParameterSet& e = eg(2);
    EXPECT_EQ(p->getName(), "EG 3");
    EXPECT_EQ(p->input->parameterIndex.get(), e.triggering.index);
    EXPECT_EQ(p->threshold->parameterIndex.get(), e.threshold.index);
    struct Row {
        int slot;
        AbstractPluginParameter* parameter;
        int target;
    };
    // Targets step by six for each set index, so set 2 starts at 113. Hold takes 113, then delay
    // through release take 114 to 118.
    const int base = 101 + 6 * 2;
    const Row rows[] = {
        {EnvelopeController::DelaySlot, &e.delay, base + 1},   {EnvelopeController::AttackSlot, &e.attack, base + 2},
        {EnvelopeController::DecaySlot, &e.decay, base + 3},   {EnvelopeController::SustainSlot, &e.sustain, base + 4},
        {EnvelopeController::HoldSlot, &e.hold, base},         {EnvelopeController::ReleaseSlot, &e.release, base + 5},
    };
    for (const Row& r : rows) {
        EnvelopeController::EGSlider* slider = p->envelope->sliders[static_cast<std::size_t>(r.slot)];
        ASSERT_NE(slider, nullptr) << r.slot;
        EXPECT_EQ(slider->parameterIndex.get(), r.parameter->index) << r.slot;
        EXPECT_EQ(editor->targetOfControl(slider), r.target) << r.slot;
    }
    // The Threshold knob edits what the processor runs.
    const float before = adapter->torvexProcessor()->getParameter(e.threshold.index)->getValue();
    // The three gesture calls move the knob by 4000, and the processor must then hold the plug-in
    // parameter's new value.
    p->threshold->gesture(0, 0);
    p->threshold->gesture(1, 4000);
    p->threshold->gesture(2, 0);
    EXPECT_NE(adapter->torvexProcessor()->getParameter(e.threshold.index)->getValue(), before);
    EXPECT_EQ(adapter->torvexProcessor()->getParameter(e.threshold.index)->getValue(), e.threshold.getValue());
    delete p;
}

TEST_F(EGPanelTest, ThePanelGrowsPastTheEditorsMinimumWidthAndShrinksOnlyWellBelowIt) {
    plugin->egs.countParameter.setValue(1.0f, 0);
    set(eg(0).triggering, 0.0f);
    auto* p = make<EGSourceInterface>(0);
    // The width the panel needs: the editor's minimum width, but at least 160, plus the editor's
    // left edge and a right margin of 10, truncated to whole units.
    const auto needed = [&] {
        return std::trunc(std::max(std::trunc(p->envelope->minimumWidth), 160.0f) + p->envelope->x.get() + 10.0f);
    };
    // Long stages: the editor needs more room than the panel has.
    for (AbstractPluginParameter* s : {&eg(0).attack, &eg(0).decay, &eg(0).release}) set(*s, s->getMaximum());
    // With all three stages at their maximum the editor needs more than the panel had.
    p->updateFromParameters();
    const float wide = needed();
    ASSERT_GT(wide, 73.0f + 160.0f + 10.0f) << "the long stages must pass the 160 minimum";
    // When growing, the panel takes 12 units more than it needs. For example, if the needed width
    // were 300, the panel would become 312.
    EXPECT_FLOAT_EQ(p->width.get(), wide + 12.0f);
    EXPECT_FLOAT_EQ(p->envelope->x.get() + p->envelope->width.get(), p->width.get() - 10.0f);
    // A little shorter: the panel keeps its width.
    set(eg(0).release, eg(0).release.fromNormalized(eg(0).release.toNormalized(eg(0).release.getMaximum()) - 0.01f));
    // After a slightly shorter release the need falls a little, but the panel stays within 24 of
    // it and keeps its width.
    p->updateFromParameters();
    ASSERT_LE(p->width.get(), needed() + 24.0f);
    EXPECT_FLOAT_EQ(p->width.get(), wide + 12.0f);
    // Short stages: it shrinks to what is needed.
    for (AbstractPluginParameter* s : {&eg(0).attack, &eg(0).decay, &eg(0).release}) set(*s, s->getMinimum());
    p->updateFromParameters();
    // With the stages at their minimum, the panel shrinks back to exactly the needed width,
    // without the 12-unit margin.
    EXPECT_FLOAT_EQ(p->width.get(), needed());
    EXPECT_LT(p->width.get(), wide);
    delete p;
}

} // namespace
