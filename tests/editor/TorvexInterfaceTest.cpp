/*
 * Checks the product editor: each test opens a TorvexPlugin with its TorvexInterface on an
 * offscreen EditorTestInterface through ProductEditorTest::open, then reads control frames,
 * parameter bindings and modulation targets, or drives the editor with pointer events sent through
 * the root control. Edits travel from the editor to the plug-in's parameters and come back as
 * notifications, which drain() delivers. Several tests set values with setValue and then call
 * refreshParameter so the editor shows them. open must run before any helper. TearDown destroys
 * the editor before the plug-in and detaches any adapter first. Size changes go through the
 * HostWindowDouble, which can refuse them.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>

#include "editor/modulation/ModulationIndicators.h"
#include "editor/modulation/SlotControllers.h"
#include "editor/modulation/SourceStrip.h"
#include "editor/modulation/EGSourceInterface.h"
#include "editor/modulation/TorvexSourcePanels.h"
#include "editor/modulation/XLFOSourceInterface.h"
#include "editor/modulation/XLFOController.h"
#include "editor/modulation/EnvelopeController.h"
#include "editor/modulation/ParameterButton.h"
#include "editor/modulation/SourceController.h"
#include "editor/product/TorvexSlotPanel.h"
#include "modulation/ModulationSlots.h"
#include "editor/product/TorvexDisplay.h"
#include "editor/product/TorvexInterface.h"
#include "engine/TorvexPlugin.h"
#include "editor/MidiLearnController.h"
#include "gui/RootControl.h"
#include "gui/Timer.h"
#include "gui/widgets/ImageLabel.h"
#include "gui/widgets/Light.h"
#include "plugin/ControllerMapping.h"
#include "plugin/UndoHistory.h"
#include "plugin/presets/PresetManager.h"
#include "gui/Text.h"
#include "gui/widgets/PopupButton.h"
#include "gui/widgets/SelectButton.h"
#include "gui/widgets/Shape.h"
#include "gui/widgets/ToggleButton.h"
#include "gui/widgets/ValueButtons.h"
#include "gui/widgets/ScrollArea.h"
#include "gui/widgets/ScrollStrip.h"
#include "gui/draw/Bitmap.h"
#include "gui/draw/Canvas.h"
#include "gui/PngFileWriter.h"
#include "tests/editor/BandDisplayRig.h"
#include "tests/editor/EditorTestInterface.h"
#include "tests/editor/EditorTestPlugin.h"
#include "tests/editor/GenericInterfaceTestSupport.h"
#include "tests/plugin/PluginHomeFixture.h"

namespace {

// The product's plug-in and its editor on an offscreen interface of the size the settings ask
// for, as the host window makes it.
class ProductEditorTest : public PluginHomeTest {
protected:
    // Builds a fresh plug-in and editor. layout and showModulation are written before the
    // interface is made because the default editor size is read from the plug-in: 720 x 560 for
    // Normal with modulation, 720 x 368 without, 926 wide for Wide. Tests that open twice reset
    // the editor first, so no editor outlives the plug-in it was given.
    void open(int layout, bool showModulation, int channelLayout = 1, float scale = 1.0f) {
        plugin = std::make_unique<TorvexPlugin>();
        plugin->productSettings()->layout = layout;
        plugin->productSettings()->showModulation = showModulation;
        plugin->channelLayout = channelLayout;
        // The interface is handed to the TorvexInterface below and is not deleted here; ui stays a
        // plain pointer into it for the test's use.
        ui = new EditorTestInterface(static_cast<float>(plugin->getDefaultEditorWidth()),
                                     static_cast<float>(plugin->getDefaultEditorHeight()));
        // Set before the editor exists, so everything it builds sees the scale; at 2 the badge
        // test reads device pixels at twice the logical coordinates.
        ui->deviceBacking().setSystemScale(scale);
        // Passing the host double routes size requests to it: host.resizes records each requested
        // size and acceptResize decides whether the root follows.
        editor = std::make_unique<TorvexInterface>(ui, plugin.get(), &host);
    }
    // The order matters: the editor holds a pointer to the plug-in, and an adapter set by
    // applyEdits must be detached while the plug-in still exists. A test that never called open
    // leaves plugin null, hence the check.
    void TearDown() override {
        editor.reset();
        if (plugin != nullptr) plugin->setAdapter(nullptr);
        plugin.reset();
    }

    // A frame is in the parent's coordinates; rootFrame below converts to the root's.
    static gui::Rect frameOf(const gui::Control* c) { return c->frame.get(); }
    // A control's rectangle in root coordinates.
    static gui::Rect rootFrame(const gui::Control* c) {
        gui::Rect r = c->frame.get();
        // Adds the offset of every ancestor up to, but not including, the root: a control at (10,
        // 5) inside a panel at (100, 348) directly under the root gives (110, 353).
        for (const gui::Control* p = c->parent.get(); p != nullptr && p->parent.get() != nullptr; p = p->parent.get()) {
            const gui::Rect f = p->frame.get();
            r = gui::Rect(r.left + f.left, r.top + f.top, r.right + f.left, r.bottom + f.top);
        }
        return r;
    }
    // The first text line of a button, as shown on the bar and the pop-up buttons.
    static std::string text(gui::Button* b) { return b->textLine(0)->text.get(); }
    // Null for slots that hold no value control, such as the label images.
    gui::ValueControl* bandControl(int slot) const { return dynamic_cast<gui::ValueControl*>(editor->bandControls[slot]); }
    BandParameterSet& band(int i) { return *plugin->bands.sets[static_cast<std::size_t>(i)]; }
    // Sets the active band count, then refreshes the editor with -1 and rebuilds every band's
    // geometry in the display; the display's handles and entries depend on the second call.
    void setBandCount(int n) {
        plugin->bands.countParameter.setValue(static_cast<float>(n), 0);
        editor->refreshParameter(-1);
        editor->display->updateBandGeometry(-1);
    }
    // The current band is set first, every band is then cleared so that selection from an earlier
    // call does not linger, and bindBandControls rebinds the band section to the current band. The
    // current band need not be among the selected ones.
    void select(std::initializer_list<int> bands, int current) {
        editor->display->currentBand = current;
        for (int i = 0; i < editor->display->bandCount(); ++i) editor->display->setBandSelected(i, false);
        for (int b : bands) editor->display->setBandSelected(b, true);
        editor->bindBandControls(nullptr);
    }

    // A press and release at the centre of a control, delivered through the root as the
    // window delivers them.
    void click(const gui::Control* c) {
        // Uses the root rectangle, so the point lands on the control only when nothing drawn above
        // it takes the event.
        const gui::Rect r = rootFrame(c);
        const gui::Point p((r.left + r.right) / 2, (r.top + r.bottom) / 2);
        // A move comes first so that the control under the point is the hovered one before the
        // press, as a window sends it.
        ui->root->mouseMoveFromWindow(p, 0);
        ui->root->mouseDownFromWindow(gui::LeftButton, p, gui::InputFlags::LeftButton);
        ui->root->mouseUpFromWindow(gui::LeftButton, p, 0);
    }
    // The toolbar control of one of GenericPluginInterface's bar types.
    gui::Button* bar(int type) const { return editor->toolbarControl(type); }
    // The plug-in's notifications, handled as the interface's housekeeping handles them.
    void drain() {
        // The frame queue is drained before the UI queue, and the tests that check a control
        // following the host always call drain after setValue.
        ui->drainMessages(gui::UserInterface::FrameQueue);
        ui->drainMessages(gui::UserInterface::UIQueue);
    }

    // A control of the editor and what it must stand for: the parameter's name and the
    // modulation target (-1: none), written from the tables of parameters and targets.
    struct ControlRow {
        const char* name;
        std::function<gui::ValueControl*(TorvexInterface&)> control;
        const char* parameter;
        int target;
    };
    // A snapshot of every parameter's value in index order, for expectOnlyChanged.
    std::vector<float> values() const {
        std::vector<float> v;
        plugin->parameters.getAllValues(v);
        return v;
    }
    // Edits reach the parameters as a host hands them back; detached in TearDown.
    void applyEdits() {
        // Kept in the fixture so it lives as long as the plug-in; TearDown calls
        // setAdapter(nullptr) before the plug-in goes.
        adapter = std::make_unique<ApplyingAdapter>(plugin.get());
        plugin->setAdapter(adapter.get());
    }
    // For each row: the control is bound to its parameter and stands for its target; a gesture
    // on it changes that parameter and no other; the host putting the parameter back moves the
    // control back.
    void checkControls(const std::vector<ControlRow>& rows) {
        // Each row gets a trace with its name, so a failing assertion says which control it was;
        // ASSERT failures end only the current call, not the loop of the caller's test.
        for (const ControlRow& row : rows) {
            SCOPED_TRACE(row.name);
            gui::ValueControl* control = row.control(*editor);
            ASSERT_NE(control, nullptr);
            // The control's own parameter index is the source of truth; the parameter looked up
            // from it must carry the row's name.
            const int index = control->parameterIndex.get();
            AbstractPluginParameter* parameter = plugin->parameters.get(index);
            ASSERT_NE(parameter, nullptr) << "not bound";
            EXPECT_EQ(parameter->name, row.parameter);
            // targetOfControl answers -1 for controls that stand for no modulation target, as for
            // the toggles and selectors in the rows.
            EXPECT_EQ(editor->targetOfControl(control), row.target);

            // A gesture of a quarter of the range, down when the value sits at the top.
            const std::vector<float> before = values();
            // In the control's integer units, at least 1: a range of 0 to 1 gives (1 - 0) / 4 = 0,
            // raised to 1; a range of 0 to 100 gives 25.
            const int span = std::max(1, (control->maximum.get() - control->minimum.get()) / 4);
            // With 0 to 100 and the value at 90, 90 + 25 exceeds 100, so the gesture goes down by
            // 25; at 40 it goes up to 65.
            const int delta = control->value.get() + span <= control->maximum.get() ? span : -span;
            // The three stages of one gesture sent straight to the control, begin, move by delta,
            // end, without pointer events.
            control->gesture(0, 0);
            control->gesture(1, delta);
            control->gesture(2, 0);
            drain();
            // The gesture must have moved the row's parameter and left all others exactly as they
            // were, which also catches linked bands or panels writing elsewhere.
            expectOnlyChanged(before, index);

            // The host puts the parameter back to its value before the gesture: the control follows.
            const int moved = control->value.get();
            // FromAdapter marks the change as coming from the host; drain then delivers the
            // notification to the control.
            parameter->setValue(before[static_cast<std::size_t>(index)], GenericPlugin::FromAdapter);
            drain();
            EXPECT_NE(control->value.get(), moved) << "the control did not follow the host";
            // Exact: after the host restores the old value the control must sit delta below where
            // the gesture left it, so value and parameter convert both ways without drift.
            EXPECT_EQ(control->value.get(), moved - delta);
        }
    }
    // Of the values before an edit, the parameter `index` and no other has changed.
    void expectOnlyChanged(const std::vector<float>& before, int index) const {
        // An index of -1, as indexOf gives for a missing name, makes every parameter one that must
        // stay.
        const std::vector<float> after = values();
        ASSERT_EQ(before.size(), after.size());
        for (std::size_t i = 0; i < before.size(); ++i) {
            if (static_cast<int>(i) == index)
                EXPECT_NE(after[i], before[i]) << "the control left its parameter alone";
            else
                EXPECT_EQ(after[i], before[i]) << "the control also moved " << plugin->parameters.get(static_cast<int>(i))->name;
        }
    }

    // Records every size request in resizes; acceptResize, true unless a test clears it, decides
    // whether the root is resized.
    HostWindowDouble host;
    std::unique_ptr<TorvexPlugin> plugin;
    std::unique_ptr<ApplyingAdapter> adapter;
    // The editor owns the interface, so this pointer is never deleted here.
    EditorTestInterface* ui = nullptr; // owned by the editor
    std::unique_ptr<TorvexInterface> editor;
};

TEST_F(ProductEditorTest, WideLayoutWithModulationPlacesBarsAndPopups) {
    open(TorvexPlugin::LayoutWide, true);
    // Wide with modulation: 926 x 560.
    EXPECT_EQ(frameOf(ui->root), gui::Rect(0, 0, 926, 560));
    EXPECT_FLOAT_EQ(frameOf(editor->toolbarControl(GenericPluginInterface::Undo)).left, 330);
    EXPECT_FLOAT_EQ(frameOf(editor->toolbarControl(GenericPluginInterface::PresetName)).left, 550);
    EXPECT_FLOAT_EQ(frameOf(editor->toolbarControl(GenericPluginInterface::PresetName)).width(), 240);
    EXPECT_FLOAT_EQ(frameOf(editor->toolbarControl(GenericPluginInterface::HelpMenu)).right, 918);
    EXPECT_FLOAT_EQ(frameOf(editor->bottomBar).top, 533);
    EXPECT_FALSE(editor->bottomBarImage->visible.get());
    // The three pop-up buttons, In, Out and Mix, 72 apart from 686.
    const float popupX[] = {686, 758, 830};
    for (int i = 0; i < 3; ++i) EXPECT_FLOAT_EQ(rootFrame(editor->popupButtons[i]).left, popupX[i]) << i;
    EXPECT_FLOAT_EQ(rootFrame(editor->resizeButton).left, 906);
    EXPECT_FLOAT_EQ(rootFrame(editor->channelModeButton).left, 232);
    EXPECT_FLOAT_EQ(rootFrame(editor->channelModeLabel).left, 152); // 80 left of its selector
    EXPECT_FLOAT_EQ(rootFrame(editor->auditionButton).left, 560);
    // The display and the modulation section split the height between the top bar (39) and the
    // bottom bar (533), with a gap of 4 between them.
    EXPECT_EQ(frameOf(editor->display), gui::Rect(0, 39, 926, 344));
    EXPECT_EQ(frameOf(editor->sourceController), gui::Rect(0, 348, 926, 539));
    // The pop-up panels sit above the bar, centred over their buttons.
    for (int i = 0; i < 3; ++i) {
        const gui::Rect p = frameOf(editor->popupPanels[i]);
        const gui::Rect b = rootFrame(editor->popupButtons[i]);
        // The In and Out panels start at 462, the Mix panel 17 lower.
        EXPECT_FLOAT_EQ(p.top, i < 2 ? 462 : 479) << i;
        EXPECT_FLOAT_EQ((p.left + p.right) / 2, (b.left + b.right) / 2) << i;
    }
    // Half the width less 60: 463 - 60 = 403.
    EXPECT_FLOAT_EQ(frameOf(editor->modulationButton).left, 926 * 0.5f - 60);
}

TEST_F(ProductEditorTest, HidingTheModulationSectionMovesTheBottomBarUp) {
    open(TorvexPlugin::LayoutNormal, true);
    EXPECT_FLOAT_EQ(frameOf(editor->toolbarControl(GenericPluginInterface::Undo)).left, 310);
    EXPECT_FLOAT_EQ(frameOf(editor->toolbarControl(GenericPluginInterface::HelpMenu)).right, 716);
    // A real click through the root: the toggle flips the setting and asks the host for the
    // smaller size.
    click(editor->modulationButton);
    EXPECT_FALSE(plugin->productSettings()->showModulation.get());
    ASSERT_EQ(host.resizes.size(), 1u) << "the size goes through the host";
    EXPECT_EQ(host.resizes.back(), std::make_pair(720, 368));
    // The host double accepts, so the root follows the requested size.
    EXPECT_EQ(frameOf(ui->root), gui::Rect(0, 0, 720, 368));
    EXPECT_FLOAT_EQ(frameOf(editor->bottomBar).top, 341);
    // The bar's image shows only without the modulation section, as the Wide test above sees it
    // hidden.
    EXPECT_TRUE(editor->bottomBarImage->visible.get());
    // Each panel is 192 higher than with the section (462 - 270 = 560 - 368), so they keep their
    // place above the bar.
    EXPECT_FLOAT_EQ(frameOf(editor->popupPanels[TorvexInterface::PopupIn]).top, 270);
    EXPECT_FLOAT_EQ(frameOf(editor->popupPanels[TorvexInterface::PopupOut]).top, 270);
    EXPECT_FLOAT_EQ(frameOf(editor->popupPanels[TorvexInterface::PopupMix]).top, 287);
    // Switching to Wide widens the display and the section; their heights stay.
    editor->resizeButton->menuItems[1]->choose();
    EXPECT_EQ(plugin->productSettings()->layout.get(), TorvexPlugin::LayoutWide);
    ASSERT_EQ(host.resizes.size(), 2u);
    EXPECT_EQ(host.resizes.back(), std::make_pair(926, 368));
    EXPECT_EQ(frameOf(ui->root), gui::Rect(0, 0, 926, 368));
    EXPECT_FLOAT_EQ(frameOf(bar(GenericPluginInterface::HelpMenu)).right, 918) << "the top bar's Wide places";
    EXPECT_FLOAT_EQ(frameOf(editor->display).width(), 926);
    // 305 and 191: the same heights as in the full Wide layout of the test above (39 to 344 and
    // 348 to 539).
    EXPECT_FLOAT_EQ(frameOf(editor->display).height(), 305);
    EXPECT_FLOAT_EQ(frameOf(editor->sourceController).height(), 191);
}

TEST_F(ProductEditorTest, BandPanelFollowsTheSelectionCentreWithinItsMargins) {
    open(TorvexPlugin::LayoutNormal, false);
    struct Case {
        float centre;
        float left;
    };
    // The 630-wide panel is centred on the selection centre and held between -4 and 104: centre
    // 400 gives 400 - 315 = 85, centre 200 gives -115 and is held at -4, centre 720 gives 405 and
    // is held at 104.
    const Case cases[] = {{0, -4}, {720, 104}, {400, 85}, {200, -4}};
    for (const Case& c : cases) {
        editor->display->selectionCenter = c.centre;
        editor->layoutBandSection(false);
        EXPECT_FLOAT_EQ(frameOf(editor->bandPanel).left, c.left) << c.centre;
        EXPECT_FLOAT_EQ(frameOf(editor->bandPanel).width(), 630) << c.centre;
    }
}

TEST_F(ProductEditorTest, MonoShowsAndBindsOnlyTheSingleKnobs) {
    // Channel layout 0 is mono; the fixture's default, 1, is stereo.
    open(TorvexPlugin::LayoutNormal, true, 0);
    using T = TorvexInterface;
    const int monoOnly[] = {T::SlotDriveMono, T::SlotLevelMono};
    const int stereoOnly[] = {T::SlotDriveStereo, T::SlotDrivePan, T::SlotLevelStereo, T::SlotPan};
    // In each channel layout exactly one of the two groups is shown, bound and modulatable, the
    // other hidden, unbound and without a target.
    auto check = [&](bool stereo) {
        for (int s : monoOnly) {
            EXPECT_EQ(bandControl(s)->visible.get(), !stereo) << s;
            EXPECT_EQ(bandControl(s)->parameterIndex.get() != -1, !stereo) << s;
            EXPECT_EQ(editor->targetOfControl(bandControl(s)) != -1, !stereo) << s;
        }
        for (int s : stereoOnly) {
            EXPECT_EQ(bandControl(s)->visible.get(), stereo) << s;
            EXPECT_EQ(bandControl(s)->parameterIndex.get() != -1, stereo) << s;
            EXPECT_EQ(editor->targetOfControl(bandControl(s)) != -1, stereo) << s;
        }
        EXPECT_EQ(editor->channelModeButton->visible.get(), stereo);
        EXPECT_EQ(editor->channelModeLabel->visible.get(), stereo);
        // With the default Channel Mode the M/S labels stay hidden in both layouts; the L/R labels
        // follow stereo.
        EXPECT_FALSE(editor->bandControls[T::SlotLabelsMS]->visible.get());
        EXPECT_EQ(editor->bandControls[T::SlotLabelsLR]->visible.get(), stereo);
    };
    check(false);
    EXPECT_EQ(bandControl(T::SlotDriveMono)->parameterIndex.get(), band(0).drive.index);
    // Band 0's targets start after the five of the pop-ups, and Drive is its third: 5 + 2.
    EXPECT_EQ(editor->targetOfControl(bandControl(T::SlotDriveMono)), 5 + 2);
    // The In pop-up addresses the single gain knob in mono.
    gui::PopupButton* in = editor->popupButtons[T::PopupIn];
    // The first press target of the In button is the knob it addresses: the single gain knob (2)
    // in mono, the inner gain knob (1) in stereo.
    ASSERT_FALSE(in->pressTargets.empty());
    EXPECT_EQ(in->pressTargets[0].control, editor->popupKnobs[2]);

    // The test changes the field and then calls channelLayoutChanged to apply it to the editor.
    plugin->channelLayout = 1;
    editor->channelLayoutChanged();
    check(true);
    EXPECT_EQ(bandControl(T::SlotPan)->parameterIndex.get(), band(0).pan.index);
    EXPECT_EQ(in->pressTargets[0].control, editor->popupKnobs[1]);

    // Back to mono, to see the switch works both ways.
    plugin->channelLayout = 0;
    editor->channelLayoutChanged();
    check(false);
}

TEST_F(ProductEditorTest, SelectedBandsFollowTheCurrentBandsControls) {
    open(TorvexPlugin::LayoutNormal, true);
    setBandCount(3);
    // Bands 0 and 1 selected, band 1 current.
    select({0, 1}, 1);
    gui::ValueControl* drive = bandControl(TorvexInterface::SlotDriveStereo);
    EXPECT_EQ(drive->parameterIndex.get(), band(1).drive.index);
    // Band 1's targets start at 5 + 13, and Drive is its third.
    EXPECT_EQ(editor->targetOfControl(drive), 5 + 13 + 2);
    // The binding of band 0's Drive links it to the current band's Drive in Steps mode, so a
    // gesture on the knob moves band 0 by the same steps;
    // DraggingTheDriveKnobMovesEverySelectedBand checks that on the values.
    const auto* follower = editor->binding(band(0).drive.index);
    ASSERT_NE(follower, nullptr);
    EXPECT_EQ(follower->previous, band(1).drive.index) << "band 0 follows band 1's Drive knob";
    EXPECT_EQ(follower->linkMode, ControlChangeManager::Steps);
    EXPECT_EQ(editor->binding(band(2).drive.index)->previous, -1) << "an unselected band stays out";

    // Selecting band 2 alone releases band 0 from the chain.
    select({2}, 2);
    EXPECT_EQ(drive->parameterIndex.get(), band(2).drive.index);
    EXPECT_EQ(editor->binding(band(0).drive.index)->previous, -1);
    // Band 2's Mix is its thirteenth target: 5 + 26 + 12.
    EXPECT_EQ(editor->targetOfControl(bandControl(TorvexInterface::SlotMix)), 5 + 26 + 12);
}

// Every control of the band section, the bottom bar and the pop-up panels, against the
// parameter and the modulation target it stands for (checkControls). Band 2 of three is current,
// alone selected, so the band controls address band 2's parameters and targets 5 + 13 + k.
// Slots 16 to 19 hold no value control: the Remove button removes bands when clicked, slots 17
// and 18 are the L/R and M/S label images and slot 19 is the Band Presets menu button.
TEST_F(ProductEditorTest, EveryBandBarAndPopupControlDrivesItsOwnParameter) {
    // Returns a getter rather than a control, so each row looks its control up in the editor at
    // the time it is checked.
    auto slot = [](int s) {
        return [s](TorvexInterface& e) { return dynamic_cast<gui::ValueControl*>(e.bandControls[s]); };
    };
    // The pop-up knobs in order: In's pan ring, inner and single gain knobs, Out's three, Mix.
    auto popupKnob = [](std::size_t i) {
        // Out of range gives null, which checkControls reports as a failure rather than reading
        // past the vector.
        return [i](TorvexInterface& e) { return i < e.popupKnobs.size() ? static_cast<gui::ValueControl*>(e.popupKnobs[i]) : nullptr; };
    };
    constexpr int k0 = 5 + 13; // band 2's first modulation target
    // Rows whose target is -1 are controls that stand for no modulation target; the pop-up targets
    // are 0 to 4 (In gain, In pan, Out gain, Out pan, Mix).
    const std::vector<ControlRow> stereo = {
        {"slot 0", slot(0), "Band 2 Enabled", -1},
        {"slot 1", slot(1), "Band 2 Style", -1},
        {"slot 2", slot(2), "Band 2 Feedback Amount", k0 + 10},
        {"slot 3", slot(3), "Band 2 Feedback Frequency", k0 + 11},
        {"slot 4", slot(4), "Band 2 Dynamics", k0 + 1},
        {"slot 6", slot(6), "Band 2 Drive", k0 + 2},
        {"slot 7", slot(7), "Band 2 Drive Pan", k0 + 3},
        {"slot 8", slot(8), "Band 2 Bass", k0 + 6},
        {"slot 9", slot(9), "Band 2 Mid", k0 + 7},
        {"slot 10", slot(10), "Band 2 Treble", k0 + 8},
        {"slot 11", slot(11), "Band 2 Presence", k0 + 9},
        {"slot 13", slot(13), "Band 2 Level", k0 + 4},
        {"slot 14", slot(14), "Band 2 Pan", k0 + 5},
        {"slot 15", slot(15), "Band 2 Mix", k0 + 12},
        {"channel mode", [](TorvexInterface& e) { return static_cast<gui::ValueControl*>(e.channelModeButton); }, "Channel Mode", -1},
        {"auto mute", [](TorvexInterface& e) { return static_cast<gui::ValueControl*>(e.autoMuteButton); }, "Auto Mute Feedback", -1},
        {"HQ", [](TorvexInterface& e) { return static_cast<gui::ValueControl*>(e.hqButton); }, "High Quality", -1},
        {"audition", [](TorvexInterface& e) { return static_cast<gui::ValueControl*>(e.auditionButton); }, "Audition Signal", -1},
        {"In pan ring", popupKnob(0), "Input Pan", 1},
        {"In inner gain", popupKnob(1), "Input Gain", 0},
        {"Out pan ring", popupKnob(3), "Output Pan", 3},
        {"Out inner gain", popupKnob(4), "Output Gain", 2},
        {"Mix", popupKnob(6), "Mix", 4},
    };
    // Slots 5 and 12 and the single gain knobs are bound only in mono, so they are checked after
    // the switch below.
    const std::vector<ControlRow> mono = {
        {"slot 5", slot(5), "Band 2 Drive", k0 + 2},
        {"slot 12", slot(12), "Band 2 Level", k0 + 4},
        {"In gain", popupKnob(2), "Input Gain", 0},
        {"Out gain", popupKnob(5), "Output Gain", 2},
    };
    // Without the modulation section: only the band section, the bars and the pop-ups are checked.
    open(TorvexPlugin::LayoutNormal, false);
    // Edits must reach the parameters for expectOnlyChanged to see them.
    applyEdits();
    setBandCount(3);
    // Band index 1 is the one the parameter names call Band 2.
    select({1}, 1);
    checkControls(stereo);
    // These slots may hold no value control at all (the cast gives null) or one that is not bound.
    for (int s = TorvexInterface::SlotRemove; s <= TorvexInterface::SlotBandPresets; ++s) {
        auto* control = dynamic_cast<gui::ValueControl*>(editor->bandControls[s]);
        EXPECT_TRUE(control == nullptr || control->parameterIndex.get() == -1) << "slot " << s << " is bound";
    }
    plugin->channelLayout = 0;
    editor->channelLayoutChanged();
    checkControls(mono);
}

// The band display's handles with three bands. Each crossover handle is a control bound to its
// band's Crossover Frequency, standing for the band's first target (5 + 13 j): checked like the
// knobs, then dragged with the pointer. The level handles are drawn by the display, not
// controls: a vertical drag on one moves its band's Level only (with Ctrl its Drive only), the
// band's hover target carries the indicator of the band's 13 targets, and a Level from the host
// moves the handle.
TEST_F(ProductEditorTest, DisplayHandlesDriveTheirBandsParameters) {
    open(TorvexPlugin::LayoutNormal, false);
    applyEdits();
    setBandCount(3);
    // Crossovers at 128 Hz and 1 kHz, well apart, as bands added in the display lie.
    band(0).crossoverFrequency.setValue(7.0f, 0);
    band(1).crossoverFrequency.setValue(10.0f, 0);
    // The values were set with source 0, so the editor is refreshed to show them; select then
    // binds the band section to band 1.
    editor->refreshParameter(-1);
    select({1}, 1);
    TorvexDisplay* display = editor->display;
    // The crossover handle of a band, a control of the display, looked up when the row is checked.
    auto split = [](int band) {
        return [band](TorvexInterface& e) { return static_cast<gui::ValueControl*>(e.display->bandControls[static_cast<std::size_t>(band)].split); };
    };
    checkControls({
        {"crossover handle 1", split(0), "Band 1 Crossover Frequency", 5},
        {"crossover handle 2", split(1), "Band 2 Crossover Frequency", 5 + 13},
    });

    // The display's entries hold their handle rectangles in the display's coordinates; toRoot
    // moves a point from there to the root's.
    const gui::Rect d = rootFrame(display);
    auto toRoot = [&](gui::Point p) { return gui::Point(p.x + d.left, p.y + d.top); };
    // A press, a move in ten steps and a release, delivered through the root.
    auto drag = [&](gui::Point from, gui::Point by, int flags) {
        ui->root->mouseMoveFromWindow(from, flags);
        ui->root->mouseDownFromWindow(gui::LeftButton, from, gui::InputFlags::LeftButton | flags);
        for (int step = 1; step <= 10; ++step)
            ui->root->mouseMoveFromWindow(gui::Point(from.x + by.x * step / 10, from.y + by.y * step / 10),
                                          gui::InputFlags::LeftButton | flags);
        const gui::Point to(from.x + by.x, from.y + by.y);
        ui->root->mouseUpFromWindow(gui::LeftButton, to, flags);
        // After the release the pointer leaves the display, so no hover of one case carries into
        // the next.
        ui->root->mouseMoveFromWindow(gui::Point(to.x, d.bottom + 40), 0); // off the display
        drain();
    };
    // A linear search by name; a missing name fails the test and returns -1.
    auto indexOf = [&](const std::string& name) {
        for (int i = 0; i < plugin->parameters.size(); ++i)
            if (plugin->parameters.get(i)->name == name) return i;
        ADD_FAILURE() << "no parameter " << name;
        return -1;
    };
    auto centre = [](const gui::Rect& r) { return gui::Point((r.left + r.right) / 2, (r.top + r.bottom) / 2); };

    struct Handle {
        const char* name;
        int band;
        bool crossover; // else the level handle
        int flags;
        gui::Point by;
        const char* parameter;
    };
    // The crossover drags move sideways, the level drags vertically; Ctrl on a level handle moves
    // Drive instead of Level.
    const Handle handles[] = {
        {"crossover 1 to the right", 0, true, 0, {30, 0}, "Band 1 Crossover Frequency"},
        {"crossover 2 to the left", 1, true, 0, {-30, 0}, "Band 2 Crossover Frequency"},
        {"level 1 down", 0, false, 0, {0, 20}, "Band 1 Level"},
        {"level 2 up", 1, false, 0, {0, -20}, "Band 2 Level"},
        {"level 3 down", 2, false, 0, {0, 20}, "Band 3 Level"},
        {"level 3 with Ctrl", 2, false, gui::InputFlags::Ctrl, {0, -20}, "Band 3 Drive"},
    };
    for (const Handle& h : handles) {
        SCOPED_TRACE(h.name);
        const std::size_t band = static_cast<std::size_t>(h.band);
        // A crossover handle is a control, placed with rootFrame; a level handle is a rectangle
        // the display draws, converted with toRoot.
        const gui::Point from = h.crossover ? centre(rootFrame(display->bandControls[band].split))
                                            : toRoot(centre(display->entries[band].handle));
        const std::vector<float> before = values();
        drag(from, h.by, h.flags);
        // Each drag must change its own parameter and no other, including the other bands'
        // crossovers.
        expectOnlyChanged(before, indexOf(h.parameter));
    }
    for (int band = 0; band < 3; ++band) {
        SCOPED_TRACE(band);
        // The indicator whose first control is the band's hover target.
        const auto found = std::find_if(editor->indicatorManager->getIndicators().begin(), editor->indicatorManager->getIndicators().end(),
                                        [&](ModulationIndicator* i) {
                                            return !i->getControls().empty() && i->getControls().front() == display->hoverTargets[static_cast<std::size_t>(band)];
                                        });
        ASSERT_NE(found, editor->indicatorManager->getIndicators().end()) << "the band's hover target has no indicator";
        // Band b's first target is 5 + 13 b, and the indicator covers all 13 of them.
        EXPECT_EQ((*found)->firstTarget, 5 + 13 * band);
        EXPECT_EQ((*found)->count, 13);
    }

    // From the host. A Level v lies at y = trunc((v + 1) x (16 - 162) / 2 + 162) (Level -1 to 1,
    // handles from 162 at the bottom to 16 at the top); a crossover c (log2 Hz) at
    // x = trunc((c - log2 20) x (width - 1) / (log2 20000 - log2 20)), the handle centred on it.
    struct HostChange {
        const char* parameter;
        float value;
        int band;
        bool crossover;
        float at;
    };
    // The display's own width, used by the crossover formula above.
    const float w = display->localRect().width();
    // Level 0.5 gives (1.5 x -146) / 2 + 162 = 52.5, cut to 52; Level -0.5 gives (0.5 x -146) / 2
    // + 162 = 125.5, cut to 125.
    const HostChange changes[] = {
        {"Band 2 Level", 0.5f, 1, false, 52},
        {"Band 3 Level", -0.5f, 2, false, 125},
        {"Band 1 Crossover Frequency", 8.0f, 0, true, std::trunc((8.0f - 4.321928f) * (w - 1) / (14.287712f - 4.321928f))},
        {"Band 2 Crossover Frequency", 11.0f, 1, true, std::trunc((11.0f - 4.321928f) * (w - 1) / (14.287712f - 4.321928f))},
    };
    for (const HostChange& c : changes) {
        SCOPED_TRACE(c.parameter);
        const int index = indexOf(c.parameter);
        ASSERT_GE(index, 0);
        // As the host sets it; drain then delivers the notification the display moves by.
        plugin->parameters.get(index)->setValue(c.value, GenericPlugin::FromAdapter);
        drain();
        const std::size_t band = static_cast<std::size_t>(c.band);
        if (c.crossover)
            EXPECT_FLOAT_EQ(centre(display->bandControls[band].split->frame.get()).x, c.at);
        else
            EXPECT_FLOAT_EQ(centre(display->entries[band].handle).y, c.at);
    }
}

// The source panel of a kind's set, or null.
SourceInterface* sourcePanel(TorvexInterface& e, int kind, int set) {
    // Matches on both the kind and the set index; null when no container holds such a panel.
    for (SourceContainer* c : e.sourceController->containers())
        if (c->getPanel() != nullptr && c->getPanel()->getKindIndex() == kind && c->getPanel()->getSetIndex() == set)
            return c->getPanel();
    return nullptr;
}
// A control of the panel of a kind's second set, found afresh for every use (panels are rebound
// as sets change).
template <class Panel>
std::function<gui::ValueControl*(TorvexInterface&)> onSecondSet(int kind, std::function<gui::ValueControl*(Panel&)> pick) {
    // The panel is searched again on every call; a panel of another type or no panel at all gives
    // null, which checkControls reports.
    return [kind, pick](TorvexInterface& e) -> gui::ValueControl* {
        auto* p = dynamic_cast<Panel*>(sourcePanel(e, kind, 1));
        return p != nullptr ? pick(*p) : nullptr;
    };
}

// The modulation section's panels, each kind's second set (so that set numbers and targets are
// not those of set 1), with a side chain connected: every control of the source panels and of a
// slot panel against the parameter and target it stands for, as the band controls are checked.
// The XY pad is not bound like a knob: a drag across it moves its set's Hor, a drag along it Ver,
// and a host change of either moves its dot.
TEST_F(ProductEditorTest, EverySourceAndSlotPanelControlDrivesItsOwnParameter) {
    // With the modulation section, the only layout that has the source and slot panels.
    open(TorvexPlugin::LayoutNormal, true);
    applyEdits();
    // Set before the sets are made and refreshed.
    plugin->sideChainEnabled = true; // the EF's Input pair is bound only with a side chain
    for (AbstractParameterSetList* list : {static_cast<AbstractParameterSetList*>(&plugin->xyControllers),
                                           static_cast<AbstractParameterSetList*>(&plugin->xlfos),
                                           static_cast<AbstractParameterSetList*>(&plugin->egs),
                                           static_cast<AbstractParameterSetList*>(&plugin->efs),
                                           static_cast<AbstractParameterSetList*>(&plugin->midiSources)}) {
        // Two sets of each kind, so every kind has a second set to check.
        list->countParameter.setValue(2, 0);
        editor->refreshParameter(list->countParameter.index);
    }
    // Slot 2 from XLFO 2 (source 9) onto band 1's Drive; slot 1 from XY 1.
    plugin->slots.countParameter.setValue(2, 0);
    plugin->getParamController()->setSource(0, 0);
    plugin->getParamController()->setTarget(0, 5 + 2);
    // Source 9 is XLFO 2's, as the comment above says, and target 5 + 2 is band 0's Drive.
    plugin->getParamController()->setSource(1, 9);
    plugin->getParamController()->setTarget(1, 5 + 2);
    // The parameters were set directly, so the editor is refreshed and the notifications drained
    // before any panel is looked up.
    editor->refreshParameter(-1);
    drain();

    // Kinds are numbered 0 XY, 1 XLFO, 2 EG, 3 EF, 4 MIDI, as
    // SourcesOfTheSectionGetTheProductsPanels also checks.
    auto xlfo = [](std::function<gui::ValueControl*(XLFOSourceInterface&)> pick) { return onSecondSet(1, pick); };
    auto eg = [](std::function<gui::ValueControl*(EGSourceInterface&)> pick) { return onSecondSet(2, pick); };
    // The envelope's handles are sliders by position: 0 Delay, 2 Attack, 4 Decay, 5 Sustain, 6
    // Hold, 8 Release, as the rows pair them.
    auto envelopeHandle = [eg](int slot) {
        return eg([slot](EGSourceInterface& p) -> gui::ValueControl* { return p.envelope->sliders[static_cast<std::size_t>(slot)]; });
    };
    auto ef = [](std::function<gui::ValueControl*(EFSourceInterface&)> pick) { return onSecondSet(3, pick); };
    auto midi = [](std::function<gui::ValueControl*(MidiSourceInterface&)> pick) { return onSecondSet(4, pick); };
    // The slot panel of a slot index, found among the slot controller's panels; the number picks
    // one of SlotInterface's controls.
    auto slotControl = [](int slot, int number) {
        return [slot, number](TorvexInterface& e) -> gui::ValueControl* {
            AbstractSlotController* slots = e.sourceController->getSlotController();
            for (int i = 0; i < slots->panelCount(); ++i)
                if (SlotInterface* p = slots->panelAt(i); p != nullptr && p->getSlotIndex() == slot)
                    return dynamic_cast<gui::ValueControl*>(p->control(number));
            return nullptr;
        };
    };
    // XLFO 2: targets 86 Frequency, 87 Glide, 88 Phase Offset; EG 2: 107 Hold, 108 Delay,
    // 109 Attack, 110 Decay, 111 Sustain, 112 Release; EF 2: 139 Attack, 140 Release; slot 2's
    // level: 146.
    checkControls({
        {"XLFO balance", xlfo([](XLFOSourceInterface& p) { return p.balance; }), "XLFO 2 Balance", -1},
        {"XLFO frequency", xlfo([](XLFOSourceInterface& p) { return p.frequency; }), "XLFO 2 Frequency", 86},
        {"XLFO frequency offset", xlfo([](XLFOSourceInterface& p) { return p.frequencyOffset; }), "XLFO 2 Frequency Offset", -1},
        {"XLFO glide", xlfo([](XLFOSourceInterface& p) { return p.glide; }), "XLFO 2 Glide", 87},
        {"XLFO MIDI trigger", xlfo([](XLFOSourceInterface& p) { return p.midiTrigger; }), "XLFO 2 MIDI Trigger", -1},
        {"XLFO sync mode", xlfo([](XLFOSourceInterface& p) { return p.syncMode; }), "XLFO 2 Sync Mode", -1},
        {"XLFO snap", xlfo([](XLFOSourceInterface& p) { return p.snap; }), "XLFO 2 Snap", -1},
        {"XLFO phase offset", xlfo([](XLFOSourceInterface& p) { return p.steps->phaseOffsetSlider; }), "XLFO 2 Phase Offset", 88},
        {"XLFO step 1", xlfo([](XLFOSourceInterface& p) { return p.steps->sliders[0]; }), "XLFO 2 Step 1 Value", -1},
        {"XLFO step 2", xlfo([](XLFOSourceInterface& p) { return p.steps->sliders[1]; }), "XLFO 2 Step 2 Value", -1},
        {"EG triggering", eg([](EGSourceInterface& p) { return p.input; }), "EG 2 Triggering", -1},
        {"EG threshold", eg([](EGSourceInterface& p) { return p.threshold; }), "EG 2 Threshold", -1},
        {"EG delay handle", envelopeHandle(0), "EG 2 Delay", 108},
        {"EG attack handle", envelopeHandle(2), "EG 2 Attack", 109},
        {"EG decay handle", envelopeHandle(4), "EG 2 Decay", 110},
        {"EG sustain handle", envelopeHandle(5), "EG 2 Sustain", 111},
        {"EG hold handle", envelopeHandle(6), "EG 2 Hold", 107},
        {"EG release handle", envelopeHandle(8), "EG 2 Release", 112},
        {"EF input", ef([](EFSourceInterface& p) { return p.input; }), "EF 2Input", -1},
        {"EF attack", ef([](EFSourceInterface& p) { return p.attack; }), "EF 2 Attack", 139},
        {"EF release", ef([](EFSourceInterface& p) { return p.release; }), "EF 2 Release", 140},
        {"MIDI input", midi([](MidiSourceInterface& p) { return p.inputSelect; }), "MIDI Source 2 Input", -1},
        {"MIDI controller number", midi([](MidiSourceInterface& p) { return p.controllerNumber; }), "MIDI Source 2 Controller Number", -1},
        {"MIDI response curve", midi([](MidiSourceInterface& p) { return p.curveSelect; }), "MIDI Source 2 Response Curve", -1},
        {"slot target", slotControl(1, SlotInterface::TargetControl), "Slot 2 Target", -1},
        {"slot level", slotControl(1, SlotInterface::LevelControl), "Slot 2 Level", 146},
        {"slot bypass", slotControl(1, SlotInterface::BypassControl), "Slot 2 Bypassed", -1},
        {"slot invert", slotControl(1, SlotInterface::InvertControl), "Slot 2 Inverted", -1},
    });
    {
        // Every slot panel, not just slot 2's.
        AbstractSlotController* slots = editor->sourceController->getSlotController();
        for (int i = 0; i < slots->panelCount(); ++i)
            if (SlotInterface* p = slots->panelAt(i)) {
                EXPECT_EQ(p->control(SlotInterface::SourceControl), nullptr) << "the product's slot panel has no Source control";
            }
    }

    // The XY pad of XY 2, dragged with the pointer.
    auto* xy = dynamic_cast<XYSourceInterface*>(sourcePanel(*editor, 0, 1));
    ASSERT_NE(xy, nullptr);
    // The pad moves two parameters, so it is dragged with the pointer rather than gestured.
    XYControllerButton* pad = xy->getPad();
    auto indexOf = [&](const std::string& name) {
        for (int i = 0; i < plugin->parameters.size(); ++i)
            if (plugin->parameters.get(i)->name == name) return i;
        ADD_FAILURE() << "no parameter " << name;
        return -1;
    };
    struct PadDrag {
        gui::Point by;
        const char* parameter;
    };
    // Right by 20 moves Hor alone, up by 20 moves Ver alone.
    const PadDrag padDrags[] = {{{20, 0}, "XY Controller 2 Hor"}, {{0, -20}, "XY Controller 2 Ver"}};
    for (const PadDrag& drag : padDrags) {
        SCOPED_TRACE(drag.parameter);
        const gui::Rect r = rootFrame(pad);
        const gui::Point from((r.left + r.right) / 2, (r.top + r.bottom) / 2);
        const std::vector<float> before = values();
        // The same press, ten-step move and release as the display drags above, without leaving
        // the pad afterwards.
        ui->root->mouseMoveFromWindow(from, 0);
        ui->root->mouseDownFromWindow(gui::LeftButton, from, gui::InputFlags::LeftButton);
        for (int step = 1; step <= 10; ++step)
            ui->root->mouseMoveFromWindow(gui::Point(from.x + drag.by.x * step / 10, from.y + drag.by.y * step / 10),
                                          gui::InputFlags::LeftButton);
        ui->root->mouseUpFromWindow(gui::LeftButton, gui::Point(from.x + drag.by.x, from.y + drag.by.y), 0);
        drain();
        // Each drag must move only its own axis's parameter.
        expectOnlyChanged(before, indexOf(drag.parameter));

        // The dot before the host restores the value; it must move when the value does.
        const gui::Point dot = pad->handlePosition();
        plugin->parameters.get(indexOf(drag.parameter))->setValue(before[static_cast<std::size_t>(indexOf(drag.parameter))],
                                                                  GenericPlugin::FromAdapter);
        drain();
        EXPECT_NE(pad->handlePosition(), dot) << "the dot did not follow the host";
    }

    // The strip scrolled so that the container of a control is in view, for clicks on it.
    auto reveal = [&](gui::Control* control) {
        // Walks up from the control to its SourceContainer and scrolls the strip to show it, so a
        // click at the control's centre lands on it; drain lets the scroll take effect.
        for (gui::Control* c = control; c != nullptr; c = c->parent.get())
            if (auto* container = dynamic_cast<SourceContainer*>(c)) {
                editor->sourceController->getScrollStrip()->area()->scrollToShow(container, false);
                drain();
                return;
            }
        ADD_FAILURE() << "not in a source container";
    };
    // A click on XLFO 2's first step selects it and shows the step interface, whose controls
    // address that step: Glide, Glide Curve and Random bound to it, the Value knob set from it
    // and writing into it.
    {
        // The second XLFO's panel, revealed before its first step is clicked.
        auto* lfo = dynamic_cast<XLFOSourceInterface*>(sourcePanel(*editor, 1, 1));
        ASSERT_NE(lfo, nullptr);
        reveal(lfo);
        XLFOController::StepSlider* first = lfo->steps->sliders[0];
        const gui::Rect f = rootFrame(first);
        // The hit area is in the slider's own coordinates, so its centre is added to the slider's
        // root position.
        const gui::Rect hit = first->hitArea();
        const gui::Point at(f.left + (hit.left + hit.right) / 2, f.top + (hit.top + hit.bottom) / 2);
        const std::vector<float> before = values();
        ui->root->mouseMoveFromWindow(at, 0);
        ui->root->mouseDownFromWindow(gui::LeftButton, at, gui::InputFlags::LeftButton);
        ui->root->mouseUpFromWindow(gui::LeftButton, at, 0);
        drain();
        // Selecting a step only binds the step interface.
        EXPECT_EQ(values(), before) << "selecting a step changed a parameter";
        // 0 means the first step is bound; without it the step rows below would check another step
        // or none.
        ASSERT_EQ(lfo->steps->stepInterface->boundStep, 0) << "the click selected no step";
    }
    // The step interface's controls by position: 0 Value, 1 Glide, 2 Glide function, 3 Random.
    auto stepControl = [xlfo](int n) {
        return xlfo([n](XLFOSourceInterface& p) { return p.steps->stepInterface->controls[static_cast<std::size_t>(n)]; });
    };
    checkControls({
        {"step value", stepControl(0), "XLFO 2 Step 1 Value", -1},
        {"step glide", stepControl(1), "XLFO 2 Step 1 Glide", -1},
        {"step glide curve", stepControl(2), "XLFO 2 Step 1 Glide function", -1},
        {"step random", stepControl(3), "XLFO 2 Step 1 Random", -1},
    });

    // Buttons that set a parameter when clicked: the trigger pair of the EG and the EF (radio
    // members of their Input toggle), and, with XLFO 2 synchronised, the hotspots around its
    // Frequency Offset knob at 2/3, 3/4, 1, 4/3 and 3/2 (stored as log2 of the factor).
    auto* lfo = dynamic_cast<XLFOSourceInterface*>(sourcePanel(*editor, 1, 1));
    auto* envelope = dynamic_cast<EGSourceInterface*>(sourcePanel(*editor, 2, 1));
    auto* follower = dynamic_cast<EFSourceInterface*>(sourcePanel(*editor, 3, 1));
    ASSERT_TRUE(lfo != nullptr && envelope != nullptr && follower != nullptr);
    // With the sync mode set from the host the panel shows its five hotspots, which the next
    // assertion needs.
    plugin->xlfos.sets[1]->syncMode.setValue(5, GenericPlugin::FromAdapter); // "1"
    drain();
    ASSERT_EQ(lfo->hotspots.size(), 5u);
    struct Click {
        const char* name;
        gui::Control* button;
        const char* parameter;
        float value;
    };
    // The order matters, since expectOnlyChanged demands a change on each click: the EG goes 2, 1,
    // 0, the EF 1, 0, and hotspot 1 comes last, after the offset was set to log2 1.5, so setting 0
    // still changes it.
    const Click clicks[] = {
        {"EG MIDI trigger", envelope->midi, "EG 2 Triggering", 2},
        {"EG side-chain trigger", envelope->sideChain, "EG 2 Triggering", 1},
        {"EG input trigger", envelope->input, "EG 2 Triggering", 0},
        {"EF side chain", follower->sideChain, "EF 2Input", 1},
        {"EF input", follower->input, "EF 2Input", 0},
        {"hotspot 2/3", lfo->hotspots[0], "XLFO 2 Frequency Offset", std::log2(0.6667f)},
        {"hotspot 3/4", lfo->hotspots[1], "XLFO 2 Frequency Offset", std::log2(0.75f)},
        {"hotspot 4/3", lfo->hotspots[3], "XLFO 2 Frequency Offset", std::log2(1.3333f)},
        {"hotspot 3/2", lfo->hotspots[4], "XLFO 2 Frequency Offset", std::log2(1.5f)},
        {"hotspot 1", lfo->hotspots[2], "XLFO 2 Frequency Offset", 0},
    };
    for (const Click& c : clicks) {
        SCOPED_TRACE(c.name);
        const int index = indexOf(c.parameter);
        ASSERT_GE(index, 0);
        const std::vector<float> before = values();
        reveal(c.button);
        click(c.button);
        drain();
        expectOnlyChanged(before, index);
        // The ratios 2/3 and 4/3 are given to four places, hence the tolerance.
        EXPECT_NEAR(plugin->parameters.get(index)->getValue(), c.value, 1e-4f);
    }
}

TEST_F(ProductEditorTest, ReadoutsOfThePopupButtons) {
    struct Case {
        double value;
        const char* text;
    };
    // -180 reads as -INF; -0.4 rounds to 0 and shows as +0, with a plus sign like any value of
    // zero or more.
    const Case gains[] = {{-180, "In: -INF dB"}, {0, "In: +0 dB"}, {-0.4, "In: +0 dB"}, {3, "In: +3 dB"}, {-36, "In: -36 dB"}};
    for (const Case& c : gains) EXPECT_EQ(TorvexInterface::gainReadout("In: ", c.value), c.text) << c.value;
    // 49.5 rounds up to 50.
    const Case mixes[] = {{49.5, "Mix: 50 %"}, {100, "Mix: 100 %"}, {0, "Mix: 0 %"}};
    for (const Case& c : mixes) EXPECT_EQ(TorvexInterface::mixReadout(c.value), c.text) << c.value;

    open(TorvexPlugin::LayoutNormal, true);
    // Set directly, then refreshed one index at a time, so each button's text comes from its own
    // refresh.
    plugin->inputGain.setValue(-36, 0);
    plugin->outputGain.setValue(6, 0);
    plugin->mix.setValue(49.5f, 0);
    editor->refreshParameter(plugin->inputGain.index);
    editor->refreshParameter(plugin->outputGain.index);
    editor->refreshParameter(plugin->mix.index);
    EXPECT_EQ(text(editor->popupButtons[0]), "In: -36 dB");
    EXPECT_EQ(text(editor->popupButtons[1]), "Out: +6 dB");
    EXPECT_EQ(text(editor->popupButtons[2]), "Mix: 50 %");
    // The audition selector's text lights up for the side-chain value.
    plugin->auditionSignal.setValue(2, 0);
    editor->refreshParameter(plugin->auditionSignal.index);
    EXPECT_EQ(editor->auditionButton->textLine(0)->color.get(), TorvexColours::highlightText);
    plugin->auditionSignal.setValue(0, 0);
    editor->refreshParameter(plugin->auditionSignal.index);
    EXPECT_EQ(editor->auditionButton->textLine(0)->color.get(), TorvexColours::barText);
}

TEST_F(ProductEditorTest, BandLabelsAndTheSideChainChoiceFollowTheSetup) {
    open(TorvexPlugin::LayoutNormal, true);
    struct Case {
        int channelLayout;
        int mode;
        bool leftRight;
        bool midSide;
    };
    // Stereo with mode 0 shows L/R, stereo with mode 1 shows M/S, and mono shows neither whatever
    // the mode.
    const Case cases[] = {{1, 0, true, false}, {1, 1, false, true}, {0, 1, false, false}, {0, 0, false, false}};
    for (const Case& c : cases) {
        plugin->channelLayout = c.channelLayout;
        plugin->channelMode.setValue(static_cast<float>(c.mode), 0);
        // Both calls: the layout change and the mode's refresh decide the labels together.
        editor->channelLayoutChanged();
        editor->refreshParameter(plugin->channelMode.index);
        EXPECT_EQ(editor->bandControls[TorvexInterface::SlotLabelsLR]->visible.get(), c.leftRight) << c.channelLayout << c.mode;
        EXPECT_EQ(editor->bandControls[TorvexInterface::SlotLabelsMS]->visible.get(), c.midSide) << c.channelLayout << c.mode;
    }
    // Item 2 of the audition menu is the side-chain choice, enabled only when a side chain is on
    // and the plug-in's flags include HasSideChain.
    ASSERT_GE(editor->auditionButton->menuItems.size(), 3u);
    plugin->sideChainEnabled = false;
    editor->refreshParameter(-1);
    EXPECT_FALSE(editor->auditionButton->menuItems[2]->enabled.get()) << "no side chain connected";
    EXPECT_TRUE(editor->auditionButton->menuItems[1]->enabled.get());
    plugin->sideChainEnabled = true;
    editor->refreshParameter(-1);
    EXPECT_EQ(editor->auditionButton->menuItems[2]->enabled.get(), (plugin->flags & GenericPluginBase::HasSideChain) != 0);
}

TEST_F(ProductEditorTest, DisabledBandDimsItsSectionButNotEnabledAndRemove) {
    // Band 0 of two is disabled while current and alone selected.
    open(TorvexPlugin::LayoutNormal, true);
    setBandCount(2);
    select({0}, 0);
    band(0).enabled.setValue(0, 0);
    editor->refreshParameter(band(0).enabled.index);
    EXPECT_EQ(editor->bandBackground->alpha.get(), 128);
    // The band background and every slot from Style to Mix are drawn at half alpha, 128; Enabled
    // and Remove stay at 255 so the band can be switched back on or removed.
    for (int s = TorvexInterface::SlotStyle; s <= TorvexInterface::SlotMix; ++s) EXPECT_EQ(editor->bandControls[s]->alpha.get(), 128) << s;
    EXPECT_EQ(editor->bandControls[TorvexInterface::SlotEnabled]->alpha.get(), 255);
    EXPECT_EQ(editor->bandControls[TorvexInterface::SlotRemove]->alpha.get(), 255);
    // Selecting an enabled band brings full alpha back.
    select({1}, 1);
    EXPECT_EQ(editor->bandBackground->alpha.get(), 255);
    EXPECT_EQ(editor->bandControls[TorvexInterface::SlotDriveStereo]->alpha.get(), 255);
}

TEST_F(ProductEditorTest, RemovingBandsRenumbersTheSelection) {
    open(TorvexPlugin::LayoutNormal, true);
    setBandCount(3);
    // All three bands selected, band 2 current.
    select({0, 1, 2}, 2);
    auto* remove = editor->bandControls[TorvexInterface::SlotRemove];
    EXPECT_TRUE(remove->visible.get());
    // The Remove button is passed as the sender; removing every selected band leaves one, and with
    // one band the Remove button hides.
    editor->removeSelectedBands(remove);
    EXPECT_EQ(plugin->bands.getNumActiveSets(), 1);
    EXPECT_FALSE(remove->visible.get());
    EXPECT_EQ(editor->display->currentBand.get(), 0);

    // Four bands, 1 and 3 selected, 3 current: band 2 survives as band 1 and stays unselected;
    // the current band is the one now in the place of the first removed.
    setBandCount(4);
    // Band 2's Drive at its maximum marks it, so its move down to index 1 can be seen.
    band(2).drive.setValue(band(2).drive.getMaximum(), 0);
    select({1, 3}, 3);
    editor->removeSelectedBands(remove);
    ASSERT_EQ(plugin->bands.getNumActiveSets(), 2);
    // The current band becomes index 1, the place of the first removed band.
    EXPECT_EQ(editor->display->currentBand.get(), 1);
    ASSERT_EQ(editor->display->bandCount(), 2);
    EXPECT_FALSE(editor->display->entries[0].selected);
    EXPECT_TRUE(editor->display->entries[1].selected);
    // The band section is rebound: the stereo Drive knob now addresses the band at index 1.
    EXPECT_EQ(bandControl(TorvexInterface::SlotDriveStereo)->parameterIndex.get(), band(1).drive.index);
    EXPECT_FLOAT_EQ(band(1).drive.getValue(), band(1).drive.getMaximum()) << "band 2 moved down";
    // A click from anything but the Remove button removes nothing.
    editor->removeSelectedBands(nullptr);
    EXPECT_EQ(plugin->bands.getNumActiveSets(), 2);
}

TEST_F(ProductEditorTest, TargetOwnersCoverEveryPossibleSet) {
    open(TorvexPlugin::LayoutNormal, true);
    setBandCount(3);
    // Three bands and one XLFO.
    plugin->xlfos.countParameter.setValue(1, 0);
    struct Case {
        int target;
        bool present;
    };
    // 0 and 4 are pop-up targets; bands 0 to 2 own 5 to 43, so 44 (band 3's first) is absent, as
    // is 82; XLFO 1 owns 83 to 85, so 86 is absent; 101 and 137 fall in the EG and EF ranges, with
    // no such sets.
    const Case cases[] = {{0, true}, {4, true}, {5 + 13 * 2 + 12, true}, {5 + 13 * 3, false}, {82, false},
                          {83, true}, {83 + 3, false}, {101, false}, {137, false}};
    for (const Case& c : cases) EXPECT_EQ(editor->isTargetPresent(c.target), c.present) << c.target;
}

TEST_F(ProductEditorTest, SourcesOfTheSectionGetTheProductsPanels) {
    open(TorvexPlugin::LayoutNormal, true);
    // One set of each kind, so the section shows five containers.
    for (AbstractParameterSetList* list : std::initializer_list<AbstractParameterSetList*>{
             &plugin->xyControllers, &plugin->xlfos, &plugin->egs, &plugin->efs, &plugin->midiSources}) {
        list->countParameter.setValue(1, 0);
        editor->refreshParameter(list->countParameter.index);
    }
    const auto containers = editor->sourceController->containers();
    ASSERT_EQ(containers.size(), 5u);
    int seen = 0;
    for (const auto* c : containers) {
        SourceInterface* panel = c->getPanel();
        ASSERT_NE(panel, nullptr);
        const int kind = panel->getKindIndex();
        // Bit k stands for kind k; all five kinds give 31.
        seen |= 1 << kind;
        const bool right = kind == 0   ? dynamic_cast<XYSourceInterface*>(panel) != nullptr
                           : kind == 1 ? dynamic_cast<XLFOSourceInterface*>(panel) != nullptr
                           : kind == 2 ? dynamic_cast<EGSourceInterface*>(panel) != nullptr
                           : kind == 3 ? dynamic_cast<EFSourceInterface*>(panel) != nullptr
                                       : dynamic_cast<MidiSourceInterface*>(panel) != nullptr;
        EXPECT_TRUE(right) << kind;
    }
    EXPECT_EQ(seen, 31);
    // The indicators are drawn 12 left of and 12 below their control's point.
    EXPECT_EQ(editor->indicatorManager->offset.get(), gui::Point(-12, 12));
}

// Edits reach the plug-in through a host binding, as in a host.
TEST_F(ProductEditorTest, DraggingTheDriveKnobMovesEverySelectedBand) {
    // A host adapter of the band rig instead of the fixture's plug-in, so the gesture's begin
    // reaches a host binding.
    bandrig::TorvexTestAdapter adapter;
    TorvexPlugin* p = adapter.torvex();
    p->productSettings()->showModulation = true;
    // The editor owns this interface; no host double is passed.
    auto* window = new EditorTestInterface(720, 560);
    auto product = std::make_unique<TorvexInterface>(window, p);
    p->bands.countParameter.setValue(3, 0);
    product->refreshParameter(-1);
    BandParameterSet& b0 = *p->bands.sets[0];
    BandParameterSet& b1 = *p->bands.sets[1];
    BandParameterSet& b2 = *p->bands.sets[2];
    // Band 0 at 0.2 of its range, bands 1 and 2 at 0.5.
    b0.drive.setValue(b0.drive.fromNormalized(0.2f), 0);
    b1.drive.setValue(b1.drive.fromNormalized(0.5f), 0);
    b2.drive.setValue(b2.drive.fromNormalized(0.5f), 0);
    product->display->currentBand = 1;
    // Bands 0 and 1 selected, band 1 current, so the knob addresses band 1 and band 0 follows it.
    for (int i = 0; i < 3; ++i) product->display->setBandSelected(i, i < 2);
    product->bindBandControls(nullptr);
    product->refreshParameter(-1);
    gui::ValueControl* knob = dynamic_cast<gui::ValueControl*>(product->bandControls[TorvexInterface::SlotDriveStereo]);
    ASSERT_NE(knob, nullptr);
    const gui::Rect r = rootFrame(knob);
    const gui::Point c((r.left + r.right) / 2, (r.top + r.bottom) / 2);
    window->root->mouseMoveFromWindow(c, 0);
    window->root->mouseDownFromWindow(gui::LeftButton, c, gui::InputFlags::LeftButton);
    // Upward in ten moves of 3, 30 in all.
    for (int dy = 3; dy <= 30; dy += 3)
        window->root->mouseMoveFromWindow(gui::Point(c.x, c.y - static_cast<float>(dy)), gui::InputFlags::LeftButton);
    window->root->mouseUpFromWindow(gui::LeftButton, gui::Point(c.x, c.y - 30), 0);
    // Movements in normalized units from where each band started.
    const float moved1 = b1.drive.toNormalized(b1.drive.getValue()) - 0.5f;
    const float moved0 = b0.drive.toNormalized(b0.drive.getValue()) - 0.2f;
    EXPECT_GT(moved1, 0.01f) << "an upward drag raises the current band's Drive";
    // Band 0 moves by the same steps from its own 0.2, not to band 1's value.
    EXPECT_NEAR(moved0, moved1, 0.002f) << "the selected band moves by the same steps from its own value";
    EXPECT_FLOAT_EQ(b2.drive.toNormalized(b2.drive.getValue()), 0.5f) << "an unselected band stays";
    ASSERT_FALSE(adapter.host.empty());
    // The first host message is the start of an edit on the current band's Drive.
    EXPECT_EQ(adapter.host.front(), "begin " + std::to_string(b1.drive.index));
    // The editor goes before the adapter and its plug-in at the end of the scope.
    product.reset();
}

TEST_F(ProductEditorTest, SizeTheHostRefusesStaysAndShowsTheReopenHint) {
    open(TorvexPlugin::LayoutNormal, false);
    // The host refuses the next size.
    host.acceptResize = false;
    click(editor->modulationButton);
    // The setting reads as the click set it, showing modulation, even though the window keeps its
    // size.
    EXPECT_TRUE(plugin->productSettings()->showModulation.get());
    ASSERT_EQ(host.resizes.size(), 1u);
    EXPECT_EQ(host.resizes.back(), std::make_pair(720, 560));
    // The root stays at the old 368 until a host accepts the size.
    EXPECT_EQ(frameOf(ui->root), gui::Rect(0, 0, 720, 368)) << "the root waits for the host";
    ASSERT_NE(editor->hintLabel, nullptr);
    EXPECT_TRUE(editor->hintLabel->visible.get());
    // The hint tells that the size could not be changed.
    EXPECT_EQ(editor->hintLabel->text()->text.get(), GenericPluginInterface::kCannotResizeHint);
}

TEST_F(ProductEditorTest, BarTextsShowWhole) {
    open(TorvexPlugin::LayoutNormal, false);
    // The width a text needs without a limit, in the same style.
    auto fullWidth = [&](const gui::Text& shown) {
        // A text made by the same platform delegate, styled like the shown one; maxWidth 0 lets it
        // take its full width.
        std::unique_ptr<gui::Text> probe(ui->platformDelegate()->createText());
        probe->setStyledText(shown, shown.text.get());
        probe->maxWidth = 0.0f;
        return probe->width();
    };
    struct Case {
        const char* name;
        gui::Button* button;
    };
    const Case cases[] = {{"Copy", bar(GenericPluginInterface::CopyToOther)},
                          {"MIDI Learn", bar(GenericPluginInterface::MidiLearn)},
                          {"Auto Mute", editor->autoMuteButton},
                          {"HQ", editor->hqButton}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NE(c.button, nullptr);
        gui::Text* line = c.button->textLine(0);
        ASSERT_NE(line, nullptr);
        ASSERT_EQ(line->text.get(), c.name);
        // The room for text is the button's width less the margin on each side.
        const float room = frameOf(c.button).width() - 2 * c.button->textMargin.get();
        EXPECT_LE(fullWidth(*line), room) << "the text would end in an ellipsis";
    }
}

TEST_F(ProductEditorTest, UndoRedoCopyAndABButtonsChangeThePlugin) {
    open(TorvexPlugin::LayoutNormal, true);
    gui::Button* undo = bar(GenericPluginInterface::Undo);
    gui::Button* redo = bar(GenericPluginInterface::Redo);
    gui::Button* copy = bar(GenericPluginInterface::CopyToOther);
    auto* ab = dynamic_cast<ABButton*>(bar(GenericPluginInterface::ABSwitch));
    ASSERT_NE(ab, nullptr);
    // Nothing to undo yet: the buttons are drawn dimmed and do nothing.
    for (gui::Button* b : {undo, redo, copy}) {
        EXPECT_FALSE(b->enabled.get());
        // Disabled buttons are drawn at alpha 90.
        EXPECT_EQ(b->alpha.get(), 90);
    }
    // Clicking Undo with nothing to undo leaves Mix alone.
    const float start = plugin->mix.getValue();
    click(undo);
    EXPECT_FLOAT_EQ(plugin->mix.getValue(), start);

    // An edit as a gesture ends it: the value changes and one undo step is pushed.
    const float edited = start > 50 ? 20 : 80;
    plugin->mix.setValue(edited, 0);
    // pushUndoState records the state after the edit as one undo step.
    editor->pushUndoState(plugin->mix.index);
    EXPECT_TRUE(undo->enabled.get());
    EXPECT_EQ(undo->alpha.get(), 255);
    // Copy is enabled once A and B differ.
    EXPECT_TRUE(copy->enabled.get());
    click(undo);
    EXPECT_FLOAT_EQ(plugin->mix.getValue(), start);
    EXPECT_FALSE(undo->enabled.get());
    EXPECT_TRUE(redo->enabled.get());
    click(redo);
    EXPECT_FLOAT_EQ(plugin->mix.getValue(), edited);
    EXPECT_FALSE(redo->enabled.get());

    // Copying makes B the same as A, so Copy is disabled again.
    click(copy);
    EXPECT_FALSE(copy->enabled.get()) << "A and B hold the same state";
    click(ab);
    // The A/B button switches to state 1, B, which holds the copied state until the next edit.
    EXPECT_EQ(plugin->compareStates->current, 1);
    EXPECT_EQ(ab->state.get(), 1) << "the button shows B";
    // An edit on B, recorded as its own undo step.
    plugin->mix.setValue(start, 0);
    editor->pushUndoState(plugin->mix.index);
    // Back to A: Mix returns to the copied value; switching again shows B's edit kept.
    click(ab);
    EXPECT_EQ(ab->state.get(), 0);
    EXPECT_FLOAT_EQ(plugin->mix.getValue(), edited) << "A kept the copied state";
    click(ab);
    EXPECT_FLOAT_EQ(plugin->mix.getValue(), start) << "B kept its own edit";
}

TEST_F(ProductEditorTest, PresetButtonsStepThroughTheFolderAndTheNameFollows) {
    open(TorvexPlugin::LayoutNormal, true);
    PresetManager* manager = plugin->getPresetManager(-1);
    ASSERT_NE(manager, nullptr);
    // The preset folder is emptied so only the two presets below are stepped through.
    const std::string folder = manager->path;
    std::filesystem::create_directories(folder);
    for (const auto& entry : std::filesystem::directory_iterator(folder)) std::filesystem::remove_all(entry.path());
    struct Saved {
        const char* name;
        float mix;
    };
    const Saved saved[] = {{"Alpha", 10}, {"Beta", 60}};
    for (const Saved& p : saved) {
        plugin->mix.setValue(p.mix, 0);
        // Each preset stores the Mix value it was saved with, which tells them apart after a load.
        ASSERT_TRUE(plugin->savePreset(PresetEntry(folder + p.name + manager->presetExtension)));
    }
    // The manager must scan the folder before the editor can step through its files.
    manager->scanRoot(folder);
    editor->loadPresetFile(PresetEntry(folder + "Alpha" + manager->presetExtension));
    drain();
    gui::Button* name = bar(GenericPluginInterface::PresetName);
    EXPECT_EQ(name->textLine(0)->text.get(), "Alpha");
    // Next, next again (round to the first), previous (round to the last).
    const Saved steps[] = {{"Beta", 60}, {"Alpha", 10}, {"Beta", 60}};
    // Two presets: Next from Alpha gives Beta, Next again wraps to Alpha, Previous wraps back to
    // Beta.
    const int buttons[] = {GenericPluginInterface::NextPreset, GenericPluginInterface::NextPreset,
                           GenericPluginInterface::PreviousPreset};
    for (int i = 0; i < 3; ++i) {
        click(bar(buttons[i]));
        drain();
        EXPECT_FLOAT_EQ(plugin->mix.getValue(), steps[i].mix) << i;
        EXPECT_EQ(name->textLine(0)->text.get(), steps[i].name) << i;
    }
    // The preset name opens the preset menu.
    EXPECT_EQ(name->menu, editor->getPresetMenu());
}

TEST_F(ProductEditorTest, MidiLearnButtonOpensTheOverlayWithTheProductsGhostsAndLeavesIt) {
    open(TorvexPlugin::LayoutNormal, true);
    // One XY controller, so the overlay has the pad's two axes as virtual ghosts.
    plugin->xyControllers.countParameter.setValue(1, 0);
    editor->refreshParameter(plugin->xyControllers.countParameter.index);
    gui::Button* learn = bar(GenericPluginInterface::MidiLearn);
    ASSERT_NE(learn, nullptr);
    EXPECT_EQ(learn->textLine(0)->text.get(), "MIDI Learn");
    click(learn);
    EXPECT_TRUE(editor->midiLearnActive.get());
    MidiLearnController* overlay = editor->learnController();
    ASSERT_NE(overlay, nullptr);
    std::vector<const gui::Control*> ghosts;
    // Real ghosts are controls of the editor that the overlay covers.
    for (int i = 0; i < overlay->realGhostCount(); ++i) ghosts.push_back(overlay->realGhost(i));
    auto isGhost = [&](const gui::Control* c) { return std::find(ghosts.begin(), ghosts.end(), c) != ghosts.end(); };
    // The overlay covers the learn and MIDI menu buttons, the display, each pop-up button with its
    // panel, the strip's scroll buttons and every source selection button.
    std::vector<const gui::Control*> expected = {learn, bar(GenericPluginInterface::MidiMenu), editor->display};
    for (int i = 0; i < 3; ++i) {
        expected.push_back(editor->popupButtons[i]);
        expected.push_back(editor->popupPanels[i]);
    }
    ModulationScrollStrip* strip = editor->sourceController->getScrollStrip();
    expected.push_back(strip->backButton());
    expected.push_back(strip->forwardButton());
    const auto& sourceButtons = editor->sourceController->getSelectionBar()->getButtons();
    ASSERT_FALSE(sourceButtons.empty());
    for (const auto* b : sourceButtons) expected.push_back(b);
    for (const gui::Control* c : expected) EXPECT_TRUE(isGhost(c)) << "a ghost is missing";
    // The XY pad's two axes, one parameter each.
    ASSERT_EQ(overlay->virtualGhostCount(), 2);
    // The virtual ghosts are numbered after the real ones.
    const int first = overlay->realGhostCount();
    ASSERT_NE(overlay->virtualGhost(first), nullptr);
    ASSERT_NE(overlay->virtualGhost(first + 1), nullptr);
    // The first is the Hor axis, the second the Ver axis of XY 1.
    EXPECT_EQ(overlay->virtualGhost(first)->id(), plugin->xyControllers.sets[0]->horizontal.index);
    EXPECT_EQ(overlay->virtualGhost(first + 1)->id(), plugin->xyControllers.sets[0]->vertical.index);
    // An open pop-up's knob stays in front of its panel.
    editor->popupButtons[TorvexInterface::PopupOut]->openPopup();
    ui->clock->advance(1000); // the panel fades in
    const gui::Rect knob = rootFrame(editor->popupKnobs[4]);
    // ghostAt at the knob's centre must answer the knob, not the panel behind it.
    const int hit = overlay->ghostAt(gui::Point((knob.left + knob.right) / 2, (knob.top + knob.bottom) / 2));
    ASSERT_GE(hit, 0);
    EXPECT_EQ(overlay->realGhost(hit), editor->popupKnobs[4]);

    // The second click goes through the overlay to the button and ends learn mode.
    click(learn);
    EXPECT_FALSE(editor->midiLearnActive.get());
    EXPECT_EQ(editor->learnController(), nullptr);
    EXPECT_FALSE(learn->on.get());
    // The editor may close while learn mode is on: the overlay goes with the tree.
    click(learn);
    ASSERT_NE(editor->learnController(), nullptr);
}

TEST_F(ProductEditorTest, MidiLearnWithoutTheModulationSectionLeavesItsControlsOut) {
    open(TorvexPlugin::LayoutNormal, false);
    plugin->xyControllers.countParameter.setValue(1, 0);
    editor->refreshParameter(plugin->xyControllers.countParameter.index);
    click(bar(GenericPluginInterface::MidiLearn));
    MidiLearnController* overlay = editor->learnController();
    ASSERT_NE(overlay, nullptr);
    // Without the section neither the pad's axes nor the strip's buttons are covered.
    EXPECT_EQ(overlay->virtualGhostCount(), 0);
    for (int i = 0; i < overlay->realGhostCount(); ++i)
        EXPECT_NE(overlay->realGhost(i), editor->sourceController->getScrollStrip()->backButton());
}

// A mapped control that is selected shows its controller number and the remove button side by
// side on the badge: the widest number, 127, and the button both sit on the badge's body, apart,
// and the button does not hang below it. Checked on the drawn pixels at both scales.
TEST_F(ProductEditorTest, LearnBadgeOfASelectedControlHoldsItsNumberAndTheRemoveButton) {
    for (float scale : {1.0f, 2.0f}) {
        // Reset before open, which replaces the plug-in this editor points at.
        editor.reset(); // the previous scale's editor, before its plug-in goes
        open(TorvexPlugin::LayoutNormal, false, 1, scale);
        click(bar(GenericPluginInterface::MidiLearn));
        MidiLearnController* overlay = editor->learnController();
        ASSERT_NE(overlay, nullptr);
        // Band slot 0, a value control of the band section.
        gui::ValueControl* control = bandControl(0);
        int ghost = -1;
        for (int i = 0; i < overlay->realGhostCount(); ++i)
            if (overlay->realGhost(i) == control) ghost = i;
        ASSERT_GE(ghost, 0);
        const int parameter = overlay->parameterOfGhost(ghost);
        ASSERT_GE(parameter, 0);
        // Controller 127 is assigned to the control's parameter, so its badge shows the widest
        // number.
        GenericPlugin::processState().controllerMap->assign(127, parameter);
        // The overlay is told of the new mapping, then the control's ghost is selected so the
        // remove button shows.
        overlay->mappingChanged();
        overlay->select(ghost);
        ASSERT_EQ(overlay->selected(), ghost);
        // The overlay fades in, so the clock is moved past it before painting.
        ui->clock->advance(1000); // the overlay fades in

        // The whole editor painted once into a bitmap of the root's logical size, at the device
        // scale.
        gui::Bitmap full(&ui->deviceBacking());
        full.setSize(ui->root->localRect().width(), ui->root->localRect().height());
        ui->root->invalidate(ui->root->localRect());
        ui->root->paintPending(full);
        gui::Button* remove = overlay->removeButton();
        ASSERT_TRUE(remove->visible.get());

        // The badge's rectangle: from the control's centre, the image's size widened by the
        // button and a gap of 2. Its body is where the stretched image is opaque.
        const gui::Rect c = rootFrame(control);
        const gui::Point centre((c.left + c.right) / 2, (c.top + c.bottom) / 2);
        gui::Bitmap* image = overlay->badgeBitmap();
        const float bw = image->width.get();
        const float bh = image->height.get();
        // The badge starts at the control's centre, as wide as the image plus the remove button
        // and a gap of 2, as tall as the image.
        const gui::Rect badge(centre.x, centre.y, centre.x + bw + remove->localRect().width() + 2, centre.y + bh);
        // The badge image alone, stretched over the badge's rectangle on a cleared bitmap, marks
        // which pixels belong to the body.
        gui::Bitmap body(&ui->deviceBacking());
        body.setSize(full.width.get(), full.height.get());
        body.clear();
        body.canvas().clip = gui::Rect(0, 0, body.width.get(), body.height.get());
        body.canvas().drawStretchedBitmap(image, gui::Rect(0, 0, bw, bh), badge, 255, 16);
        // Logical to device pixels, rounded: at scale 2, 10.25 becomes 21.
        auto px = [&](float v) { return static_cast<int>(std::lround(v * scale)); };
        {
            // The badge and its surroundings, for a look.
            const gui::Rect around(badge.left - 8, badge.top - 8, badge.right + 8, badge.bottom + 8);
            gui::Bitmap crop(&ui->deviceBacking());
            crop.setSize(around.width(), around.height());
            crop.clear();
            crop.canvas().clip = gui::Rect(0, 0, around.width(), around.height());
            crop.canvas().drawBitmap(&full, gui::Rect(0, 0, around.width(), around.height()), gui::Point(around.left, around.top), 255);
            guitest::writePng(crop, "learn-badge-" + std::to_string(static_cast<int>(scale)) + "x.png");
        }
        // The top byte of a pixel holds 255 - alpha.
        auto opaque = [&](int x, int y) { return (body.pixelAt(x, y) >> 24) == 0; };

        const gui::Rect b = rootFrame(remove);
        SCOPED_TRACE(::testing::Message() << "scale " << scale << ", badge " << bw << " x " << bh);
        // The remove button's bottom must not pass the badge's bottom.
        EXPECT_LE(b.bottom, badge.bottom) << "the remove button hangs below the badge";
        // Every device pixel of the remove button must lie on the body; the first one off it ends
        // this scale's check.
        for (int y = px(b.top); y < px(b.bottom); ++y)
            for (int x = px(b.left); x < px(b.right); ++x)
                ASSERT_TRUE(opaque(x, y)) << "the remove button leaves the badge's body at " << x << ", " << y;

        // The number's ink: pixels well inside the body (off its outline) that differ from the
        // body's own colour, outside the button. Ink next to the button's box or to the body's
        // edge means the number runs under the button or out of the badge.
        const int inset = px(2);
        // A pixel is interior when every pixel within the inset square around it is on the body,
        // so pixels on or near the outline are left out.
        auto interior = [&](int x, int y) {
            for (int dy = -inset; dy <= inset; ++dy)
                for (int dx = -inset; dx <= inset; ++dx)
                    if (!opaque(x + dx, y + dy)) return false;
            return true;
        };
        const gui::IntRect button(px(b.left), px(b.top), px(b.right), px(b.bottom));
        auto inButton = [&](int x, int y) { return x >= button.left && x < button.right && y >= button.top && y < button.bottom; };
        // The body's colour: the commonest colour of its interior.
        std::map<std::uint32_t, int> colours;
        for (int y = px(badge.top); y < px(badge.bottom); ++y)
            for (int x = px(badge.left); x < px(badge.right); ++x)
                if (!inButton(x, y) && interior(x, y)) ++colours[full.pixelAt(x, y)];
        ASSERT_FALSE(colours.empty()) << "the badge has no body";
        const std::uint32_t bodyColour =
            std::max_element(colours.begin(), colours.end(), [](const auto& a, const auto& p) { return a.second < p.second; })->first;
        // The largest difference over the three lower bytes, leaving out the top byte that holds
        // the alpha.
        auto channelGap = [](std::uint32_t p, std::uint32_t q) {
            int worst = 0;
            for (int shift : {0, 8, 16}) worst = std::max(worst, std::abs(static_cast<int>(p >> shift & 0xFF) - static_cast<int>(q >> shift & 0xFF)));
            return worst;
        };
        struct Ink {
            int left = 1 << 20, right = -1, top = 1 << 20, bottom = -1;
            bool atAnEdge = false;
        };
        // Pixels of the badge that differ from the body colour by 60 or more, outside the button
        // and in the interior, make the ink; its bounding box is kept, and atAnEdge turns on when
        // any ink pixel has a neighbour in the button or off the interior.
        auto inkOf = [&](const gui::Bitmap& frame) {
            Ink ink;
            for (int y = px(badge.top); y < px(badge.bottom); ++y) {
                for (int x = px(badge.left); x < px(badge.right); ++x) {
                    if (inButton(x, y) || channelGap(frame.pixelAt(x, y), bodyColour) < 60) continue;
                    if (!interior(x, y)) {
                        // Outline pixels are dark too; ink touching the outline counts only when
                        // it reaches in from the interior.
                        continue;
                    }
                    ink.left = std::min(ink.left, x);
                    ink.right = std::max(ink.right, x);
                    ink.top = std::min(ink.top, y);
                    ink.bottom = std::max(ink.bottom, y);
                    for (int d : {-1, 1}) {
                        if (inButton(x + d, y) || inButton(x, y + d)) ink.atAnEdge = true;
                        if (!interior(x + d, y) || !interior(x, y + d)) ink.atAnEdge = true;
                    }
                }
            }
            return ink;
        };
        const Ink ink = inkOf(full);
        const int inkLeft = ink.left, inkRight = ink.right, inkTop = ink.top, inkBottom = ink.bottom;
        const bool inkAtAnEdge = ink.atAnEdge;
        ASSERT_GE(inkRight, 0) << "no number drawn on the badge";
        EXPECT_FALSE(inkAtAnEdge) << "the number runs into the remove button or past the badge's body; ink "
                                  << inkLeft << ".." << inkRight << " x " << inkTop << ".." << inkBottom << ", button "
                                  << button.left << ".." << button.right;
        // All three digits: the ink is as wide as "127" drawn on its own.
        gui::Text* probe = ui->platformDelegate()->createText();
        probe->text = "127";
        // 2 device pixels are allowed for the digits' own side bearings.
        EXPECT_GE(inkRight - inkLeft + 1, px(probe->width()) - px(2)) << "part of the number is hidden";
        // Where the number belongs: centred in the badge image, moved by the badge's text offset
        // (7, 7), and shifted by the text's own vertical offset once (the canvas adds it).
        body.canvas().drawText(*probe, gui::Point(badge.left + (bw - probe->width()) / 2 + 7, badge.top + 7 + (bh - probe->height()) / 2), 255);
        const Ink expected = inkOf(body);
        EXPECT_EQ(inkTop, expected.top) << "the number is drawn " << (inkTop - expected.top) << " device pixels off vertically";
        EXPECT_EQ(inkBottom, expected.bottom);
        EXPECT_EQ(inkLeft, expected.left);
        // The probe came from createText and is not owned by anything else.
        delete probe;
    }
}

TEST_F(ProductEditorTest, MidiMenuAndHelpButtonsOpenTheirMenus) {
    open(TorvexPlugin::LayoutNormal, true);
    // The tracker counts the menus run, without showing any.
    guitest::TestDelegate::ScriptedMenuTracker& tracker = ui->delegate->menuTracker;
    gui::Button* midi = bar(GenericPluginInterface::MidiMenu);
    EXPECT_EQ(midi->menu, editor->getMidiMenu());
    // A click on the MIDI button runs its menu once.
    click(midi);
    EXPECT_EQ(tracker.runs, 1);
    // The product offers "Enable MIDI" first.
    const std::vector<std::string> titles = menuTitles(editor->getMidiMenu());
    ASSERT_GE(titles.size(), 5u);
    EXPECT_EQ(std::vector<std::string>(titles.begin(), titles.begin() + 5),
              std::vector<std::string>({"Enable MIDI", "-", "Clear", "Revert", "Save"}));
    gui::Button* help = bar(GenericPluginInterface::HelpMenu);
    EXPECT_EQ(help->textLine(0)->text.get(), "Help");
    // A click on Help runs a second menu.
    click(help);
    EXPECT_EQ(tracker.runs, 2);
    EXPECT_EQ(menuTitles(editor->getHelpMenu()).front(), "Help Topics");
}

TEST_F(ProductEditorTest, HelpHintSitsLeftOfTheHelpButtonInBothLayouts) {
    struct Case {
        int layout;
        float helpCentre;
    };
    // Help: 310 + 356, 50 wide (Normal); 310 + 548, 60 wide (Wide).
    const Case cases[] = {{TorvexPlugin::LayoutNormal, 691}, {TorvexPlugin::LayoutWide, 888}};
    for (const Case& c : cases) {
        open(c.layout, false);
        ASSERT_NE(editor->hintLabel, nullptr);
        // The hint is placed but hidden until it is needed.
        EXPECT_FALSE(editor->hintLabel->visible.get());
        EXPECT_FLOAT_EQ(frameOf(editor->hintLabel).right, c.helpCentre - 10) << c.layout;
        EXPECT_FLOAT_EQ(frameOf(editor->hintLabel).top, 3);
        EXPECT_FALSE(editor->sourceController->getSlotController()->hasFilter()) << "the slot list opens unfiltered";
        // Reset before the next open makes a new plug-in.
        editor.reset();
    }
    // A layout switch moves the hint with the Help button.
    open(TorvexPlugin::LayoutNormal, false);
    editor->resizeButton->menuItems[1]->choose();
    // In Wide, 888 - 10 = 878.
    EXPECT_FLOAT_EQ(frameOf(editor->hintLabel).right, 878);
}

TEST_F(ProductEditorTest, MidiActivityLightShowsControllerMessages) {
    open(TorvexPlugin::LayoutNormal, true);
    auto* light = dynamic_cast<gui::Light*>(editor->midiActivityLight);
    ASSERT_NE(light, nullptr);
    // The light sits at the left of the bottom bar, which starts at 533 in Normal with modulation.
    EXPECT_EQ(rootFrame(light).left, 5);
    EXPECT_EQ(rootFrame(light).top, 543);
    EXPECT_FALSE(light->on.get());
    // A controller message with controller 7 turns the light on and starts a 250 ms timer.
    editor->uiMessage(GenericPlugin::NotifyControllerReceived, 7);
    EXPECT_TRUE(light->on.get());
    EXPECT_EQ(light->timer()->interval.get(), 250);
}

TEST_F(ProductEditorTest, AddSourceButtonIsReachableAndOffersTheFiveKinds) {
    open(TorvexPlugin::LayoutNormal, true);
    SourceSelectionBar* bar = editor->sourceController->getSelectionBar();
    gui::Button* add = bar->getAddSourceButton();
    ASSERT_NE(add, nullptr);
    const gui::Rect r = rootFrame(add);
    EXPECT_GT(r.height(), 0) << "the bar takes its height from the selector images";
    // Within the modulation section, 348 to 539 in Normal with modulation.
    EXPECT_GE(r.top, 348);
    EXPECT_LE(r.bottom, 539);
    click(add);
    // The click runs the Add Source menu.
    EXPECT_EQ(ui->delegate->menuTracker.runs, 1);
    EXPECT_EQ(menuTitles(editor->sourceController->getAddSourceMenu()),
              std::vector<std::string>({"New XY Controller", "New XLFO", "New Envelope Generator", "New Envelope Follower",
                                        "New MIDI Source", "-", "Sort Slots"}));
    // The scroll buttons fade the window's background in.
    ModulationScrollStrip* strip = editor->sourceController->getScrollStrip();
    EXPECT_NE(strip->backButton()->cachedBackground(), nullptr);
    EXPECT_NE(strip->forwardButton()->cachedBackground(), nullptr);
}

TEST_F(ProductEditorTest, PresetLoadShowsAllSlotsAgain) {
    open(TorvexPlugin::LayoutNormal, true);
    AbstractSlotController* slots = editor->sourceController->getSlotController();
    // Setting a source count gives the slot controller a filter.
    slots->sourceCount = 1;
    ASSERT_TRUE(slots->hasFilter());
    // Loading a preset removes the filter so every slot shows.
    editor->presetChanged();
    EXPECT_FALSE(slots->hasFilter());
}

TEST_F(ProductEditorTest, BandPresetLoadsIntoEverySelectedBand) {
    open(TorvexPlugin::LayoutNormal, true);
    setBandCount(4);
    // The band component's preset version, used for both save and load.
    const std::int32_t version = plugin->getComponentPresetVersion(TorvexPlugin::ComponentBand);
    band(0).drive.setValue(band(0).drive.getMaximum(), 0);
    const std::string path = home / "Hot.band";
    // Band 0's Drive at its maximum is saved as the band preset.
    ASSERT_TRUE(editor->saveComponentPreset(PresetEntry(path), version, TorvexPlugin::ComponentBand, 0));
    const float low = band(0).drive.getMinimum();
    for (int b = 0; b < 4; ++b) band(b).drive.setValue(low, 0);
    // Bands 1 and 3 selected, band 3 current; the index 0 passed below names no band.
    select({1, 3}, 3);
    // The index names no band: the selection does.
    EXPECT_FALSE(editor->loadComponentPreset(PresetEntry(path), version, TorvexPlugin::ComponentBand, 0).hasError());
    // Only the selected bands, 1 and 3, get the saved Drive.
    const bool hot[] = {false, true, false, true};
    for (int b = 0; b < 4; ++b) EXPECT_EQ(band(b).drive.getValue() != low, hot[b]) << b;

    for (int b = 0; b < 4; ++b) band(b).drive.setValue(low, 0);
    // A file that is not a preset: the load reports an error and no band changes.
    std::ofstream(home / "Broken.band") << "not a preset";
    EXPECT_TRUE(editor->loadComponentPreset(PresetEntry(home / "Broken.band"), version, TorvexPlugin::ComponentBand, 0).hasError());
    for (int b = 0; b < 4; ++b) EXPECT_FLOAT_EQ(band(b).drive.getValue(), low) << b;
    select({}, 0);
    for (int b = 0; b < 4; ++b) editor->display->setBandSelected(b, false);
    // With no band selected the load does nothing and reports no error.
    EXPECT_FALSE(editor->loadComponentPreset(PresetEntry(path), version, TorvexPlugin::ComponentBand, 0).hasError())
        << "no band selected: nothing to load, nothing failed";
    for (int b = 0; b < 4; ++b) EXPECT_FLOAT_EQ(band(b).drive.getValue(), low) << b;
}

TEST_F(ProductEditorTest, DragStageKeepsOpenPopupPanelsUsable) {
    open(TorvexPlugin::LayoutNormal, true);
    // The caller owns the stage and deletes it at the end.
    gui::DragStage* stage = editor->createDragStage();
    ASSERT_NE(stage, nullptr);
    // The stage's ghosts must include the three pop-up panels.
    stage->addTargets();
    std::vector<const gui::Control*> ghosts;
    for (int i = 0; i < stage->realGhostCount(); ++i) ghosts.push_back(stage->realGhost(i));
    for (gui::Image* panel : editor->popupPanels)
        EXPECT_NE(std::find(ghosts.begin(), ghosts.end(), panel), ghosts.end()) << "a pop-up panel is missing";
    // The mix knob stands for target 4 and stays in front of its open panel.
    editor->popupButtons[TorvexInterface::PopupMix]->openPopup();
    // The panel fades in before the hit test.
    ui->clock->advance(1000); // the panel fades in
    gui::Knob* mix = editor->popupKnobs.back();
    const gui::Rect r = rootFrame(mix);
    // ghostAt at the Mix knob's centre must answer the knob, not the panel behind it.
    const int hit = stage->ghostAt(gui::Point((r.left + r.right) / 2, (r.top + r.bottom) / 2));
    ASSERT_GE(hit, 0);
    EXPECT_EQ(stage->realGhost(hit), mix);
    delete stage;
}

class ProductSlotPanelTest : public ProductEditorTest {
protected:
    // One XY controller, so source 0 exists for the slots made below.
    void SetUp() override {
        ProductEditorTest::SetUp();
        open(TorvexPlugin::LayoutNormal, true);
        plugin->xyControllers.countParameter.setValue(1, 0);
        editor->refreshParameter(plugin->xyControllers.countParameter.index);
    }
    // Slots from source 0 to the given targets, as the section makes them.
    void makeSlots(std::initializer_list<int> targets) {
        // The slot count comes first; then each slot i gets source 0 and its target, and a refresh
        // with -1 builds the panels.
        plugin->slots.countParameter.setValue(static_cast<float>(targets.size()), 0);
        int i = 0;
        for (int t : targets) {
            plugin->getParamController()->setSource(i, 0);
            plugin->getParamController()->setTarget(i, t);
            ++i;
        }
        editor->refreshParameter(-1);
    }
    // The product's slot panel of a slot index, or null.
    TorvexInterface::TorvexSlotInterface* panel(int slot) {
        AbstractSlotController* slots = editor->sourceController->getSlotController();
        for (int i = 0; i < slots->panelCount(); ++i) {
            auto* p = dynamic_cast<TorvexInterface::TorvexSlotInterface*>(slots->panelAt(i));
            if (p != nullptr && p->getSlotIndex() == slot) return p;
        }
        return nullptr;
    }
};

TEST_F(ProductSlotPanelTest, BypassDimsTheControlsAndShowsItsIcon) {
    // Two slots, at targets 20 and 30; slot 1 is checked, slot 0 shows the bypass stays its own.
    makeSlots({20, 30});
    TorvexInterface::TorvexSlotInterface* p = panel(1);
    ASSERT_NE(p, nullptr);
    EXPECT_FALSE(p->bypassLayer->visible.get());
    // The bypass icon is hidden by alpha 0 while the slot plays.
    EXPECT_EQ(p->bypassButton->iconAlpha.get(), 0);
    plugin->slots.sets[1]->bypassed.setValue(1, 0);
    editor->refreshParameter(plugin->slots.sets[1]->bypassed.index);
    EXPECT_TRUE(p->bypassLayer->visible.get());
    // Bypassed: a 110 x 19 layer at half alpha covers the panel's controls and the icon shows at
    // full alpha.
    EXPECT_EQ(p->bypassLayer->alpha.get(), 128);
    EXPECT_EQ(p->bypassLayer->frame.get().width(), 110);
    EXPECT_EQ(p->bypassLayer->frame.get().height(), 19);
    EXPECT_EQ(p->bypassButton->iconAlpha.get(), 255);
    EXPECT_FALSE(panel(0)->bypassLayer->visible.get()) << "only the bypassed slot";
    plugin->slots.sets[1]->bypassed.setValue(0, 0);
    editor->refreshParameter(plugin->slots.sets[1]->bypassed.index);
    EXPECT_FALSE(p->bypassLayer->visible.get());
    EXPECT_EQ(p->bypassButton->iconAlpha.get(), 0);
}

TEST_F(ProductSlotPanelTest, TargetMenuOffersOnlyTargetsInUse) {
    // Three bands own targets 5 to 43.
    setBandCount(3);
    makeSlots({20});
    TorvexInterface::TorvexSlotInterface* p = panel(0);
    ASSERT_NE(p, nullptr);
    const auto& items = p->targetButton->menuItems;
    // The target menu holds one item per target after a first item.
    ASSERT_GT(items.size(), 100u);
    // Item i + 1 stands for target i: bands 4 to 6 own targets 44 to 82.
    struct Case {
        int target;
        bool enabled;
    };
    // Item target + 1: 0 and 43 are in use; 44 and 82 are bands that do not exist, and 83 is XLFO
    // 1's first target with no XLFO made.
    const Case cases[] = {{0, true}, {43, true}, {44, false}, {82, false}, {83, false}};
    for (const Case& c : cases) EXPECT_EQ(items[static_cast<std::size_t>(c.target + 1)]->enabled.get(), c.enabled) << c.target;
    // Slot 1's level stands for target 145.
    EXPECT_EQ(p->getEditor()->targetOfControl(p->control(SlotInterface::LevelControl)), 145);
}

} // namespace
