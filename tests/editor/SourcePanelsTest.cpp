#include <gtest/gtest.h>

#include <string>

#include "editor/modulation/ParameterButton.h"
#include "editor/modulation/TorvexSourcePanels.h"
#include "editor/product/TorvexStyles.h"
#include "gui/Text.h"
#include "gui/widgets/Knob.h"
#include "gui/widgets/MultiLabel.h"
#include "gui/widgets/SelectButton.h"
#include "gui/widgets/ToggleButton.h"
#include "gui/widgets/ValueButtons.h"
#include "modulation/SourceParameterSets.h"
#include "tests/editor/ModulationEditorFixture.h"

namespace {

using namespace modtest;

class SourcePanelFixture : public SectionFixture {
protected:
    void SetUp() override {
        SectionFixture::SetUp();
        styles.build(ui, editor->getAnimator());
        removeStyle = new gui::Button::Style(ui);
        removeStyle->width = 14;
        removeStyle->height = 14;
    }
    template <class Panel>
    Panel* make(int set) {
        auto* p = new Panel(section, styles, set, removeStyle);
        p->setParent(ui->root);
        p->setSetIndex(set);
        p->layout();
        return p;
    }
    std::string label(TorvexSourceInterface* p) { return p->getNameLabel()->line(0)->text.get(); }

    TorvexStyles styles;
    gui::Button::Style* removeStyle = nullptr;
};

TEST_F(SourcePanelFixture, EnvelopeFollowerWithSideChainOffersBothInputs) {
    setCount(plugin->efs, 1);
    ASSERT_TRUE(plugin->usesSideChain());
    auto* panel = make<EFSourceInterface>(0);
    EXPECT_TRUE(panel->input->enabled.get());
    EXPECT_TRUE(panel->sideChain->enabled.get());
    ASSERT_EQ(panel->input->radioMembers().size(), 2u);
    EXPECT_EQ(panel->input->parameterIndex.get(), plugin->efs.sets[0]->input.index);
    delete panel;
}

TEST_F(SourcePanelFixture, EnvelopeFollowerWithoutSideChainKeepsItsInputFixed) {
    setCount(plugin->efs, 3);
    plugin->sideChainEnabled = false;
    ASSERT_FALSE(plugin->usesSideChain());
    auto* panel = make<EFSourceInterface>(1);
    EXPECT_FALSE(panel->input->enabled.get());
    EXPECT_FALSE(panel->sideChain->enabled.get());
    EXPECT_EQ(panel->sideChain->alpha.get(), 128);
    EXPECT_TRUE(panel->input->on.get());
    EFParameterSet* set = plugin->efs.sets[1];
    EXPECT_EQ(editor->binding(set->input.index)->control, nullptr) << "Input stays unbound";
    EXPECT_EQ(editor->targetOfControl(panel->attack), 137 + 2);
    EXPECT_EQ(editor->targetOfControl(panel->release), 138 + 2);
    EXPECT_EQ(label(panel), "EF 2");
    EXPECT_EQ(panel->getName(), "EF 2");
    EXPECT_EQ(panel->firstSource, 21);
    ASSERT_NE(panel->getPresetButton(), nullptr);
    // Renumbering renames it and rebinds the knobs.
    panel->setSetIndex(2);
    EXPECT_EQ(label(panel), "EF 3");
    EXPECT_EQ(panel->getName(), "EF 3");
    EXPECT_EQ(editor->targetOfControl(panel->attack), 137 + 4);
    EXPECT_EQ(panel->attack->parameterIndex.get(), plugin->efs.sets[2]->attack.index);
    // The remove button sits 11 units inside the right edge, the preset button left of it.
    EXPECT_FLOAT_EQ(panel->getRemoveButton()->x.get(), 123 - 14 - 11);
    EXPECT_FLOAT_EQ(panel->getPresetButton()->x.get() + panel->getPresetButton()->width.get() + 2, panel->getRemoveButton()->x.get());
    delete panel;
}

TEST_F(SourcePanelFixture, MidiControllerNumberOnlyForControllerInput) {
    setCount(plugin->midiSources, 1);
    auto* panel = make<MidiSourceInterface>(0);
    MidiSourceParameterSet* set = plugin->midiSources.sets[0];
    EXPECT_EQ(panel->controllerNumber->parameterIndex.get(), set->controllerNumber.index);
    EXPECT_EQ(panel->inputSelect->parameterIndex.get(), set->input.index);
    set->input.setValue(2.0f, 0);
    panel->updateFromParameters();
    EXPECT_FALSE(panel->controllerNumber->enabled.get());
    EXPECT_EQ(panel->controllerNumber->alpha.get(), 128);
    EXPECT_EQ(panel->getName(), set->sourceLabel());
    set->input.setValue(5.0f, 0);
    set->controllerNumber.setValue(74.0f, 0);
    panel->updateFromParameters();
    EXPECT_TRUE(panel->controllerNumber->enabled.get());
    EXPECT_EQ(panel->getName(), "74 (MS 1)");
    delete panel;
}

TEST_F(SourcePanelFixture, XYPanelHasItsPadAndNoPresetButton) {
    setCount(plugin->xyControllers, 2);
    auto* panel = make<XYSourceInterface>(1);
    EXPECT_EQ(panel->getPresetButton(), nullptr);
    EXPECT_EQ(label(panel), "XY 2");
    EXPECT_EQ(panel->getName(), "XY 2");
    ASSERT_EQ(panel->getDragButtons().size(), 2u);
    EXPECT_EQ(panel->getDragButtons()[1]->position.get(), gui::Point(25, 7));
    EXPECT_EQ(panel->getPad()->parameter(0), &plugin->xyControllers.sets[1]->horizontal);
    EXPECT_EQ(panel->getPad()->parameter(1), &plugin->xyControllers.sets[1]->vertical);
    EXPECT_EQ(panel->children().front(), panel->getPad()) << "the pad lies behind the other controls";
    EXPECT_EQ(panel->slotColumnX.get(), 19);
    delete panel;
}

} // namespace
