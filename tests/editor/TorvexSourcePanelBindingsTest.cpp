#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "editor/modulation/EGSourceInterface.h"
#include "editor/modulation/EnvelopeController.h"
#include "editor/modulation/ModulationIndicators.h"
#include "editor/modulation/SourceController.h"
#include "editor/modulation/SourceStrip.h"
#include "editor/modulation/TorvexSourcePanels.h"
#include "editor/modulation/XLFOSourceInterface.h"
#include "editor/modulation/XLFOController.h"
#include "editor/product/TorvexDisplay.h"
#include "editor/product/TorvexInterface.h"
#include "engine/TorvexPlugin.h"
#include "gui/RootControl.h"
#include "modulation/ModulationSlots.h"
#include "tests/editor/EditorTestInterface.h"
#include "tests/editor/GenericInterfaceTestSupport.h"
#include "tests/plugin/PluginHomeFixture.h"

// The product editor's source panels as sources come and go: what their controls are bound to
// and which modulation indicators they carry after a panel before them was removed.
namespace {

class SourcePanelBindings : public PluginHomeTest {
protected:
    void SetUp() override {
        PluginHomeTest::SetUp();
        plugin = std::make_unique<TorvexPlugin>();
        plugin->productSettings()->showModulation = true;
        ui = new EditorTestInterface(720, 560);
        editor = std::make_unique<TorvexInterface>(ui, plugin.get(), &host);
    }
    void TearDown() override {
        editor.reset();
        plugin.reset();
    }

    // The plug-in's notifications, handled as the interface's housekeeping handles them.
    void drain() {
        ui->drainMessages(gui::UserInterface::FrameQueue);
        ui->drainMessages(gui::UserInterface::UIQueue);
    }
    void setCount(AbstractParameterSetList& list, int n) {
        list.countParameter.setValue(static_cast<float>(n), 0);
        editor->refreshParameter(list.countParameter.index);
    }
    template <class Panel>
    std::vector<Panel*> panels() const {
        std::vector<Panel*> out;
        for (SourceContainer* c : editor->sourceController->containers())
            if (auto* p = dynamic_cast<Panel*>(c->getPanel())) out.push_back(p);
        return out;
    }
    // The panel's remove button as the user clicks it: the removal runs when the posted
    // request is delivered, the panel collapses over 300 ms, then the set goes and the
    // remaining panels are brought in step with the sets.
    void removeByItsButton(SourceInterface* panel) {
        panel->remove();
        for (int t = 0; t < 400; t += 20) {
            ui->clock->advance(20);
            drain();
        }
        editor->refreshParameter(-1);
    }
    // Indicators by the control they stand on.
    std::map<const gui::Control*, std::vector<ModulationIndicator*>> indicatorsByControl() const {
        std::map<const gui::Control*, std::vector<ModulationIndicator*>> out;
        for (ModulationIndicator* i : editor->indicatorManager->getIndicators())
            if (!i->getControls().empty()) out[i->getControls().front()].push_back(i);
        return out;
    }

    HostWindowDouble host;
    std::unique_ptr<TorvexPlugin> plugin;
    EditorTestInterface* ui = nullptr; // owned by the editor
    std::unique_ptr<TorvexInterface> editor;
};

// After EG 1 is removed and a new EG added, each envelope editor carries one indicator, for
// its own set's six targets: a slot on the new EG's Attack lights the indicator of that panel
// alone.
TEST_F(SourcePanelBindings, ARenumberedEnvelopePanelKeepsOneIndicator) {
    setCount(plugin->egs, 2);
    ASSERT_EQ(panels<EGSourceInterface>().size(), 2u);
    removeByItsButton(panels<EGSourceInterface>()[0]);
    ASSERT_EQ(plugin->egs.getNumActiveSets(), 1);
    setCount(plugin->egs, 2);
    const std::vector<EGSourceInterface*> egs = panels<EGSourceInterface>();
    ASSERT_EQ(egs.size(), 2u);

    const auto byControl = indicatorsByControl();
    for (int set = 0; set < 2; ++set) {
        SCOPED_TRACE(set);
        const auto found = byControl.find(egs[static_cast<std::size_t>(set)]->envelope);
        ASSERT_NE(found, byControl.end());
        ASSERT_EQ(found->second.size(), 1u) << "one indicator per envelope editor";
        EXPECT_EQ(found->second[0]->firstTarget, 101 + 6 * set);
        EXPECT_EQ(found->second[0]->count, 6);
    }

    // A slot from XLFO 1 onto EG 2's Attack.
    setCount(plugin->xlfos, 1);
    ModMatrixParamController* matrix = plugin->getParamController();
    plugin->slots.countParameter.setValue(1, 0);
    matrix->setSource(0, 8);
    matrix->setTarget(0, 103 + 6);
    editor->refreshParameter(-1);
    int lit = 0;
    for (ModulationIndicator* i : editor->indicatorManager->getIndicators()) {
        const bool onEnvelope = !i->getControls().empty() && dynamic_cast<EnvelopeController*>(i->getControls().front());
        if (onEnvelope && i->visible.get()) {
            ++lit;
            EXPECT_EQ(i->getControls().front(), egs[1]->envelope);
        }
    }
    EXPECT_EQ(lit, 1);
}

// A panel renumbered after the removal of one before it binds its knobs with the panels' own
// indicator offset, not with the offset the band section's bindings left behind.
TEST_F(SourcePanelBindings, RenumberedKnobPanelsKeepTheirIndicatorOffset) {
    struct Case {
        AbstractParameterSetList* list;
        int kind;
        // The rate-like knobs of a panel: they stand for modulation targets.
        std::function<std::vector<gui::ValueControl*>(SourceInterface*)> knobs;
    };
    const Case cases[] = {
        {&plugin->xlfos, 1,
         [](SourceInterface* panel) {
             auto* p = dynamic_cast<XLFOSourceInterface*>(panel);
             return std::vector<gui::ValueControl*>{p->frequency, p->glide};
         }},
        {&plugin->efs, 3,
         [](SourceInterface* panel) {
             auto* p = dynamic_cast<EFSourceInterface*>(panel);
             return std::vector<gui::ValueControl*>{p->attack, p->release};
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        setCount(*c.list, 2);
        auto ofKind = [&] {
            std::vector<SourceInterface*> out;
            for (SourceContainer* container : editor->sourceController->containers())
                if (container->getPanel()->getKindIndex() == c.kind) out.push_back(container->getPanel());
            return out;
        };
        ASSERT_EQ(ofKind().size(), 2u);
        // A click on the display rebinds the band controls, which leave the offset at (0, 0).
        editor->bindBandControls(nullptr);
        ASSERT_EQ(editor->indicatorManager->offset.get(), gui::Point(0, 0));
        removeByItsButton(ofKind()[0]);
        ASSERT_EQ(c.list->getNumActiveSets(), 1);
        ASSERT_EQ(ofKind().size(), 1u);
        ASSERT_EQ(ofKind()[0]->getSetIndex(), 0) << "the second panel now shows the first set";
        for (gui::ValueControl* knob : c.knobs(ofKind()[0])) {
            ModulationIndicator* indicator = editor->indicatorManager->indicatorOf(knob->parameterIndex.get());
            ASSERT_NE(indicator, nullptr);
            EXPECT_EQ(indicator->offset.get(), gui::Point(-12, 12));
        }
        EXPECT_EQ(editor->indicatorManager->offset.get(), gui::Point(0, 0)) << "the manager's own offset is left as it was";
        setCount(*c.list, 0);
    }
}

// A click on a step starts the step editor's resize towards the step interface; closing the
// editor before it ends deletes the step sliders one by one while the resize is running. Its
// remaining frames must not be applied to sliders that are being destroyed (the sanitizer build
// reported a member call on a slider whose destructor had already run).
TEST_F(SourcePanelBindings, ClosingTheEditorWhileTheStepEditorResizesTouchesNoDeletedSlider) {
    setCount(plugin->xlfos, 1);
    const std::vector<XLFOSourceInterface*> lfos = panels<XLFOSourceInterface>();
    ASSERT_EQ(lfos.size(), 1u);
    XLFOController::StepSlider* first = lfos[0]->steps->sliders[0];
    gui::Point at = first->absolutePosition();
    const gui::Rect hit = first->hitArea();
    at = gui::Point(at.x + (hit.left + hit.right) / 2, at.y + (hit.top + hit.bottom) / 2);
    ui->root->mouseMoveFromWindow(at, 0);
    ui->root->mouseDownFromWindow(gui::LeftButton, at, gui::InputFlags::LeftButton);
    ui->root->mouseUpFromWindow(gui::LeftButton, at, 0);
    drain();
    ASSERT_EQ(lfos[0]->steps->stepInterface->boundStep, 0) << "the click selected no step";
    ui->clock->advance(20);
    drain();
    ASSERT_NE(lfos[0]->steps->resizeAnimation, nullptr) << "no resize running";
    editor.reset();
}

} // namespace
