/*
 * Builds the shared setting for the modulation editor tests: the plug-in object, a 720 x 560 test
 * interface, an editor layer with a 25 fps animator, and a source section whose listener makes
 * small panels of fixed size. SetUp wires the listener to the section right after making it and
 * hands the section's slot controller to the editor, so drags get a stage. It then registers five
 * source kinds and settles. Tests change counts and slots through parameters, call settle() to
 * rebuild panels, and use advance() and drain() to run timers and deferred UI messages.
 */
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "editor/modulation/ModulationDrag.h"
#include "editor/modulation/ModulationMatrixPluginInterface.h"
#include "editor/modulation/SlotControllers.h"
#include "editor/modulation/SlotInterface.h"
#include "editor/modulation/SourceController.h"
#include "editor/modulation/SourceInterface.h"
#include "editor/modulation/SourceStrip.h"
#include "engine/TorvexPlugin.h"
#include "gui/Animation.h"
#include "gui/widgets/Button.h"
#include "gui/widgets/Shape.h"
#include "gui/widgets/ValueControl.h"
#include "modulation/ModulationSlots.h"
#include "plugin/UndoHistory.h"
#include "tests/editor/EditorTestInterface.h"
#include "tests/plugin/PluginHomeFixture.h"

namespace modtest {

// The modulation layer over the product's plug-in object, with a running animator.
class ModEditor : public ModulationMatrixPluginInterface {
public:
    ModEditor(EditorTestInterface* ui, TorvexPlugin* plugin) : ModulationMatrixPluginInterface(ui, plugin), ui(ui) {
        // The animator runs at 25 frames per second and is started here, so advancing the test
        // clock drives animations with no further setup.
        auto* a = new gui::Animator(ui);
        a->frameRate = 25;
        a->running = true;
        setAnimator(a);
    }
    // The product's stage over the section's slot controller, once the test names it.
    gui::DragStage* createDragStage() override {
        // Returns null until dragSlots is set, so a drag before the fixture names the controller
        // gets no stage.
        return dragSlots != nullptr ? new ModulationDragStage(this, dragSlots) : nullptr;
    }
    // Tests set learning to make the editor report MIDI learn as active.
    bool isMidiLearnActive() override { return learning; }
    EditorTestInterface* ui;
    AbstractSlotController* dragSlots = nullptr;
    bool learning = false;
};

// A slot panel as the product builds one: target, level, bypass and invert controls and a
// remove button, 100 x 20.
class TestSlotPanel : public SlotInterface {
public:
    explicit TestSlotPanel(AbstractSlotController* controller) : SlotInterface(controller) {
        setSize(100, 20);
        // Controls are laid left to right in this order, 20 pixels each: target at x 0, level at
        // 20, bypass at 40 and invert at 60, leaving 80 to 100 for the remove button.
        const int numbers[] = {TargetControl, LevelControl, BypassControl, InvertControl};
        float x = 0;
        for (int n : numbers) {
            auto* c = new gui::ValueControl(userInterface());
            c->setParent(this);
            c->setBounds(x, 0, 20, 20);
            x += 20;
            setControl(n, c);
        }
        auto* remove = new gui::Button(userInterface(), nullptr);
        remove->setParent(this);
        remove->setBounds(80, 0, 20, 20);
        setRemoveButton(remove);
    }
    // Yields null when the control under n is not a value control, as dynamic_cast does on a
    // mismatch.
    gui::ValueControl* valueControl(int n) const { return dynamic_cast<gui::ValueControl*>(control(n)); }
};

// A source panel of 120 x 100 whose drag buttons sit at x = 10 + 40 i; names itself after its
// kind and set.
class TestSourcePanel : public SourceInterface {
public:
    TestSourcePanel(SourceController* section, int kind, int set, gui::Button::Style* style)
        : SourceInterface(section, kind, set, style, style) {
        setSize(120, 100);
        // Places buttons by output: output 0 at x 10 and output 1 at x 50, each 20 x 20 at y 5, so
        // button 0's centre lies at (20, 15) in the panel.
        for (SourceDragButton* b : getDragButtons()) b->setBounds(10.0f + 40.0f * static_cast<float>(b->output), 5, 20, 20);
        getRemoveButton()->setBounds(100, 0, 20, 20);
        // The name takes the form kind/set, for example 1/0 for the first set of kind 1.
        nameAfterSet();
    }
    // Renaming after the base updates the index keeps the name in step when a panel is moved to
    // another set.
    void setSetIndex(int index) override {
        SourceInterface::setSetIndex(index);
        nameAfterSet();
    }
    // Counts refreshes instead of reading parameters, so tests can see how often the section asks.
    void updateFromParameters() override { ++refreshes; }
    void nameAfterSet() { setName(std::to_string(getKindIndex()) + "/" + std::to_string(getSetIndex())); }
    int refreshes = 0;
};

class TestListener : public SourceController::Listener {
public:
    // The style belongs to the interface, like every style.
    explicit TestListener(gui::UserInterface* ui) : style(*new gui::Button::Style(ui)) {
        style.width = 16;
        style.height = 16;
    }
    gui::Button* createSourceButton(SourceController* section, int kind) override {
        // Only kinds 0 and 2 get a source button; every other kind gets null.
        if (kind != 0 && kind != 2) return nullptr;
        auto* b = new gui::Button(section->userInterface(), &style);
        b->setSize(16, 16);
        return b;
    }
    gui::Button* createHeaderButton(SourceInterface*) override { return nullptr; }
    SourceInterface* createSourceInterface(SourceController::SourceDescription d) override {
        // Reads section, which stays null until SetUp assigns it after constructing the
        // controller.
        return new TestSourcePanel(section, d.kindIndex, d.setIndex, &style);
    }
    SlotInterface* createSlotInterface(AbstractSlotController* c) override { return new TestSlotPanel(c); }

    // Refers to a heap style made in the constructor; the listener never deletes it.
    gui::Button::Style& style;
    SourceController* section = nullptr;
};

// Product numbering of the section's kinds.
enum Kind : int { KindXY = 0, KindXLFO, KindEG, KindEF, KindMidi };

// The product's plug-in, an editor on a 720 x 560 interface and the modulation section with
// the product's five kinds; settle() does what the product's editor does when parameters
// change (re-synchronise the panels, then forget the pending addition).
class SectionFixture : public PluginHomeTest {
protected:
    void SetUp() override {
        PluginHomeTest::SetUp();
        plugin = std::make_unique<TorvexPlugin>();
        ui = new EditorTestInterface(720, 560);
        editor = std::make_unique<ModEditor>(ui, plugin.get());
        listener = std::make_unique<TestListener>(ui);
        section = new SourceController(editor.get(), listener.get(), nullptr, &listener->style, &listener->style);
        listener->section = section;
        // Giving the editor the slot controller is what lets createDragStage return a stage.
        editor->dragSlots = section->getSlotController();
        section->setParent(ui->root);
        // Row and gap sizes are set before layout() so the selection bar and slot column take
        // these positions.
        section->rowHeight = 20;
        section->rowGap = 4;
        section->columnGap = 6;
        section->slotColumnOffset = 130;
        section->slotTopMargin = 8;
        section->getSelectionBar()->setSize(720, 20);
        section->setBounds(0, 0, 720, 240);
        section->layout();
        // Kinds are added in the order of the Kind enum, XY first, so their numbers match it.
        section->addSourceKind(&plugin->xyControllers, "XY Controller", -1, 2);
        section->addSourceKind(&plugin->xlfos, "XLFO", 1, 1);
        section->addSourceKind(&plugin->egs, "Envelope Generator", 2, 1);
        section->addSourceKind(&plugin->efs, "Envelope Follower", 3, 1);
        section->addSourceKind(&plugin->midiSources, "MIDI Source", 4, 1);
        // settle() builds panels for whatever counts the plug-in starts with.
        settle();
    }
    void TearDown() override {
        // The section goes first because it was built on the editor and the plug-in; the reverse
        // order would leave it pointing at freed objects.
        delete section;
        editor.reset();
        plugin.reset();
    }

    void settle() {
        section->syncSourceInterfaces();
        section->clearPendingAddition();
    }
    SourceSlotController* slots() const { return static_cast<SourceSlotController*>(section->getSlotController()); }
    ModMatrixParamController* matrix() const { return plugin->getParamController(); }
    // Changing the count parameter is how sets are added or removed; the panels follow only at the
    // next settle().
    void setCount(AbstractParameterSetList& list, int n) { list.countParameter.setValue(static_cast<float>(n), 0); }
    // Fills slot i with (source, target).
    void makeSlots(const std::vector<std::pair<int, int>>& slotsToMake) {
        // The count is set first so slots 0 to n-1 exist before their source and target are
        // written; {{8, 7}, {8, 20}} makes two slots from source 8, aimed at targets 7 and 20.
        setCount(plugin->slots, static_cast<int>(slotsToMake.size()));
        for (std::size_t i = 0; i < slotsToMake.size(); ++i) {
            matrix()->setSource(static_cast<int>(i), slotsToMake[i].first);
            matrix()->setTarget(static_cast<int>(i), slotsToMake[i].second);
        }
    }
    // Moves the interface clock, firing the timers and animation frames due within ms.
    void advance(std::uint32_t ms) { ui->clock->advance(ms); }
    // Deferred work such as slot removal and control deletion takes effect only here.
    void drain() { ui->drainMessages(gui::UserInterface::UIQueue); }
    GenericPlugin::UndoHistory& history() { return *plugin->undoHistory; }
    std::vector<TestSourcePanel*> panels() const {
        std::vector<TestSourcePanel*> out;
        // Gives one entry per container in section order; an entry is null if its panel is not a
        // TestSourcePanel.
        for (SourceContainer* c : section->containers()) out.push_back(dynamic_cast<TestSourcePanel*>(c->getPanel()));
        return out;
    }
    gui::MenuItem* menuItem(int index) const { return section->getAddSourceMenu()->itemAt(index); }

    std::unique_ptr<TorvexPlugin> plugin;
    EditorTestInterface* ui = nullptr;
    std::unique_ptr<ModEditor> editor;
    std::unique_ptr<TestListener> listener;
    SourceController* section = nullptr;
};

} // namespace modtest
