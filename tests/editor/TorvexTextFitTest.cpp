#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "editor/product/TorvexInterface.h"
#include "engine/TorvexPlugin.h"
#include "gui/RootControl.h"
#include "gui/draw/Bitmap.h"
#include "gui/x11/X11Text.h"
#include "tests/editor/EditorTestInterface.h"
#include "tests/editor/GenericInterfaceTestSupport.h"
#include "tests/editor/TextFitCheck.h"
#include "tests/gui/PngFileWriter.h"
#include "tests/plugin/PluginHomeFixture.h"

// The editor's texts at the scales a host asks for: every text the top bar, the bottom bar, the
// band section and the source panels paint is drawn whole inside its own control, and none ends
// in an ellipsis unless it already does at scale 1.

namespace {

using textfit::ShownText;

// Whether X11's layout cut a text: an ellipsis closes one of its lines.
bool cutByLayout(gui::Text* t) {
    auto* x11 = dynamic_cast<gui::X11Text*>(t);
    if (x11 == nullptr) return false;
    for (const gui::LaidOutLine& line : x11->layout().lines)
        if (line.ellipsis) return true;
    return false;
}

struct Look {
    const char* name;
    int layout;
    bool modulation;
};

// The editor in one look, with one source of every kind when the modulation section shows; the
// host then moves it through the scales (texts measure again, images reload).
class ProductEditorTextFit : public PluginHomeTest, public ::testing::WithParamInterface<Look> {
protected:
    void SetUp() override {
        PluginHomeTest::SetUp();
        const Look& look = GetParam();
        plugin = std::make_unique<TorvexPlugin>();
        plugin->productSettings()->layout = look.layout;
        plugin->productSettings()->showModulation = look.modulation;
        plugin->channelLayout = 1;
        ui = new EditorTestInterface(static_cast<float>(plugin->getDefaultEditorWidth()),
                                     static_cast<float>(plugin->getDefaultEditorHeight()));
        editor = std::make_unique<TorvexInterface>(ui, plugin.get(), &host);
        if (look.modulation)
            textfit::addOneSourceOfEachKind(*editor, *plugin, *ui, [this] { ui->clock->advance(1000); });
    }
    void TearDown() override {
        editor.reset();
        plugin.reset();
    }

    std::vector<ShownText> shownTexts(float scale) {
        return textfit::shownTexts(*ui, ui->root, *editor, GetParam().modulation, scale, &cutByLayout);
    }
    // The look as painted, in the scratch folder, to see what a failure means.
    void keepFrame(float scale) {
        gui::Bitmap frame(&ui->deviceBacking());
        frame.setSize(ui->root->width.get(), ui->root->height.get());
        ui->root->invalidate(ui->root->localRect());
        ui->root->paintPending(frame);
        guitest::writePng(frame, std::string("text-fit-") + GetParam().name + "-" +
                                     std::to_string(scale).substr(0, 3) + ".png");
    }

    HostWindowDouble host;
    std::unique_ptr<TorvexPlugin> plugin;
    EditorTestInterface* ui = nullptr; // owned by the editor
    std::unique_ptr<TorvexInterface> editor;
};

TEST_P(ProductEditorTextFit, EveryTextFitsItsControlAtEveryScale) {
    std::set<std::string> cutAtOne;
    for (float scale : {1.0f, 1.5f, 2.0f}) {
        SCOPED_TRACE("scale " + std::to_string(scale));
        textfit::expectEveryTextFits(shownTexts(scale), scale, GetParam().modulation, cutAtOne);
        if (HasFailure()) keepFrame(scale);
    }
    textfit::expectOnlyTheLayoutsOwnCutsAtOne(cutAtOne);
}

// The modulation section with a source of every kind, three slots on one of them and the XLFO's
// step interface open: every label (a text, or a word of a panel's label image) is drawn whole,
// without an ellipsis, inside the controls that hold it, and lies clear of the ink of every
// other control of its panel.
TEST_P(ProductEditorTextFit, NoLabelOfASourceOrSlotPanelCoversAnotherControl) {
    if (!GetParam().modulation) GTEST_SKIP() << "the section is hidden";
    for (float scale : {1.0f, 1.5f, 2.0f}) {
        SCOPED_TRACE("scale " + std::to_string(scale));
        textfit::expectNoLabelCoversAnotherControl(*editor, shownTexts(scale));
        if (HasFailure()) {
            keepFrame(scale);
            return;
        }
    }
}

const Look kLooks[] = {{"normal", TorvexPlugin::LayoutNormal, false},
                       {"normal_modulation", TorvexPlugin::LayoutNormal, true},
                       {"wide", TorvexPlugin::LayoutWide, false},
                       {"wide_modulation", TorvexPlugin::LayoutWide, true}};

INSTANTIATE_TEST_SUITE_P(Looks, ProductEditorTextFit, ::testing::ValuesIn(kLooks),
                         [](const ::testing::TestParamInfo<Look>& info) {
                             return std::string(info.param.name);
                         });

} // namespace
