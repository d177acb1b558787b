/*
 * Tests controls made by ControlFactory and the ControlChangeManager helpers over a generic editor
 * of a test plug-in in a 400 by 300 test interface. The A/B button test paints the root and
 * measures how dark each letter is to tell the current slot from the other. The other tests check
 * that a select button is filled from a parameter's choices, that a channel-layout delegate binds
 * its popup item only for the matching layout, and that a MIDI menu item clears its controller
 * mapping. The last test builds preset menus from files written to a scratch folder, with folders
 * listed first and the path to the current preset ticked.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "editor/ControlFactory.h"
#include "editor/GenericPluginInterfaceBase.h"
#include "gui/Text.h"
#include "gui/draw/Bitmap.h"
#include "gui/widgets/PopupButton.h"
#include "gui/widgets/SelectButton.h"
#include "plugin/ControllerMapping.h"
#include "gui/PngFileWriter.h"
#include "tests/editor/EditorTestInterface.h"
#include "tests/editor/EditorTestPlugin.h"
#include "tests/foundation/ScratchFolder.h"

namespace {

using gui::Point;
using gui::Rect;

// Declaration order matters here: ui exists before the editor, which takes it, and the factory is
// pointed at the root and editor in SetUp so created controls are parented and bound.
struct StandardControlsFixture : ::testing::Test {
    EditorTestPlugin plugin;
    EditorTestInterface* ui = new EditorTestInterface(400, 300);
    GenericPluginInterfaceBase editor{ui, &plugin};
    ControlFactory factory;
    gui::Button::Style* style = new gui::Button::Style(ui);

    void SetUp() override {
        // Controls the factory creates go under the root and are bound through this editor.
        factory.container = ui->root;
        factory.editor = &editor;
        style->width = 60.0f;
        style->height = 24.0f;
    }
};

// The darkest grey of a column band of the picture (black text on the light root).
int darkest(gui::Bitmap& picture, Rect area) {
    // Starts at 255, so an empty area reports the lightest value. Only the green channel is read,
    // because the text is grey or black and every channel then carries the same brightness.
    int result = 255;
    for (float y = area.top; y < area.bottom; ++y)
        for (float x = area.left; x < area.right; ++x) result = std::min<int>(result, picture.colorAt(Point(x, y)).green);
    return result;
}

TEST_F(StandardControlsFixture, ABButtonShowsTheCurrentSlotBrightAndTheOtherDim) {
    ABButton* ab = factory.createABButton(style);
    // The factory places the button at a fixed 24 by 24 frame near the right edge of the 400-wide
    // interface, regardless of the style's 60 width.
    EXPECT_EQ(ab->frame.get(), Rect(364, 9, 388, 33));
    EXPECT_EQ(ab->textLine(0)->text.get(), "A/B");
    EXPECT_EQ(ab->hitThreshold.get(), 128);
    // Wider, for letters large enough to measure.
    ab->setBounds(100, 100, 90, 40);
    // A 20-point black line gives letters large enough for their darkest pixel to be measured.
    ab->textLine(0)->size = 20.0f;
    ab->textLine(0)->color = gui::Color(0, 0, 0, 255);
    gui::Bitmap picture(&ui->deviceBacking());
    picture.setSize(400, 300);
    const float width = ab->textLine(0)->width();
    // The bounds are centred on x = 100 + 90 / 2 = 145, and the centred text starts half its width
    // to the left of that.
    const float left = 145 - width / 2;
    // The outer thirds of the text hold the A and the B.
    const Rect letterA(left, 105, left + width / 3, 135);
    const Rect letterB(left + 2 * width / 3, 105, left + width, 135);
    auto paint = [&](const char* name) {
        picture.clear();
        ui->root->invalidate(ui->root->localRect());
        ui->root->paintPending(picture);
        guitest::writePng(picture, name);
        return std::make_pair(darkest(picture, letterA), darkest(picture, letterB));
    };
    const auto [aOnA, bOnA] = paint("editor-ab-button-a.png");
    // State 1 selects the B slot, and the disabled state is checked after it.
    ab->state = 1;
    const auto [aOnB, bOnB] = paint("editor-ab-button-b.png");
    ab->enabled = false;
    const auto [aOff, bOff] = paint("editor-ab-button-disabled.png");
    // Full colour is black; 90/255 of its alpha leaves about two thirds of the light root.
    EXPECT_LT(aOnA, 40);
    EXPECT_GT(bOnA, 100);
    EXPECT_GT(aOnB, 100);
    EXPECT_LT(bOnB, 40);
    EXPECT_LT(aOff, 40);
    EXPECT_LT(bOff, 40);
}

TEST_F(StandardControlsFixture, SelectButtonsListTheParametersTexts) {
    plugin.mode->setChoices("Off,Low,Mid,High,Max,Full");
    // Created at (10, 20) with the shared style and parented to the root through the factory's
    // container.
    gui::SelectButton* select = factory.createSelectButton(10, 20, style);
    EXPECT_EQ(select->parent.get(), ui->root);
    EXPECT_EQ(select->hitThreshold.get(), 128);
    select->addItem("stale", "", "");
    // fillSelectButton replaces the items, so the stale entry added just before must not survive.
    ControlChangeManager::fillSelectButton(select, plugin.getParameter(EditorTestPlugin::kModeIndex));
    EXPECT_EQ(select->items, (std::vector<std::string>{"Off", "Low", "Mid", "High", "Max", "Full"}));
    editor.assignControl(plugin.getParameter(EditorTestPlugin::kModeIndex), select, -1);
    // Assigning the control shows the text for the mode parameter's current value, which the test
    // plug-in leaves at Mid.
    EXPECT_EQ(select->textLine(0)->text.get(), "Mid");
}

TEST_F(StandardControlsFixture, PopupItemDelegateBindsItsControlOnlyForMatchingLayouts) {
    auto* popup = new gui::PopupButton(ui, style);
    popup->setParent(ui->root);
    auto* item = new gui::ValueControl(ui);
    item->setParent(ui->root);
    auto* delegate = new ControlChangeManager::NumChannelsPopupControlDelegate(&editor, 2, 0, item, plugin.getParameter(4), -1,
                                                                                popup, 1);
    // Item data 2 and 3 give the width and height of the press area the delegate adds to the
    // popup, as the Rect(0, 0, 30, 12) check shows.
    delegate->itemData[2] = 30.0f;
    delegate->itemData[3] = 12.0f;
    editor.addChannelDelegate(delegate);
    plugin.channelLayout = 0; // one channel
    editor.channelLayoutChanged();
    // In the one-channel layout the item is hidden, parameter 4 stays unbound, and the popup keeps
    // only its first press target.
    EXPECT_FALSE(item->visible.get());
    EXPECT_EQ(editor.binding(4)->control, nullptr);
    EXPECT_EQ(popup->pressTargets.size(), 1u);
    plugin.channelLayout = 1; // two channels
    editor.channelLayoutChanged();
    EXPECT_TRUE(item->visible.get());
    EXPECT_EQ(editor.binding(4)->control, item);
    ASSERT_EQ(popup->pressTargets.size(), 2u);
    // In the two-channel layout the item is shown, bound to parameter 4, and added as the popup's
    // second press target.
    EXPECT_EQ(popup->pressTargets[1].control, item);
    EXPECT_EQ(popup->pressTargets[1].area, Rect(0, 0, 30, 12));
}

TEST_F(StandardControlsFixture, MidiMenuItemNamesTheControllerAndClearsIt) {
    // The controller map is shared process state, so entries assigned here outlive the test unless
    // they are reset.
    ControllerMapping* map = GenericPlugin::processState().controllerMap;
    ASSERT_NE(map, nullptr);
    map->assign(7, 3);
    map->assign(9, 5);
    MidiMenuItem item(&editor, 7, "Param 3");
    // The title joins the controller number and the given parameter name.
    EXPECT_EQ(item.title.get(), "7: Param 3");
    item.choose();
    // Choosing the item clears only controller 7; controller 9 keeps its entry.
    EXPECT_EQ(map->entry(7), -1);
    EXPECT_EQ(map->entry(9), 5);
    // Resets controller 9, so the shared map holds neither entry for later tests.
    map->assign(9, -1);
}

struct RecordingPresetListener : PresetListener {
    // Records each chosen preset's path in the order chosen.
    void presetChosen(const PresetEntry& entry) override { chosen.push_back(entry.path); }
    std::vector<std::string> chosen;
};

TEST(PresetMenuTest, FoldersFirstThenPresetsWithThePathToTheCurrentPresetTicked) {
    ScratchFolder scratch;
    const std::string root = scratch / "Presets/";
    // Empty holds only a text file, so it has no file with the preset extension.
    for (const char* file : {"Bass/Deep.qvp", "Bass/Round.qvp", "Leads/Sub/Saw.qvp", "Leads/Sub/Square.qvp", "Crunch.qvp",
                             "Empty/notes.txt"}) {
        std::filesystem::create_directories(std::filesystem::path(root + file).parent_path());
        std::ofstream(root + file) << "x";
    }
    PresetFolder folder(root, ".qvp", 2500);
    RecordingPresetListener listener;
    gui::Menu menu;
    // fillPresetMenu must clear existing items, so this stale entry must not appear in the titles.
    menu.appendItem(new gui::MenuItem("stale"));
    const std::string current = root + "Leads/Sub/Square.qvp";
    fillPresetMenu(&menu, &folder, &listener, 0, current);
    EXPECT_EQ(menu.data.get(), folder.path);
    std::vector<std::string> titles;
    for (int i = 0; i < menu.itemCount(); ++i) titles.push_back(menu.itemAt(i)->title.get());
    // Folders come first in name order, then presets, and presets are listed without the
    // extension.
    EXPECT_EQ(titles, (std::vector<std::string>{"Bass", "Empty", "Leads", "Crunch"}));
    auto* bass = static_cast<gui::MenuItem*>(menu.itemAt(0));
    auto* empty = static_cast<gui::MenuItem*>(menu.itemAt(1));
    auto* leads = static_cast<gui::MenuItem*>(menu.itemAt(2));
    EXPECT_FALSE(bass->checkMark.get());
    ASSERT_EQ(bass->itemCount(), 2);
    EXPECT_FALSE(bass->itemAt(0)->checkMark.get());
    // A folder without presets offers nothing to choose.
    ASSERT_EQ(empty->itemCount(), 1);
    EXPECT_EQ(empty->itemAt(0)->title.get(), "(No Presets)");
    EXPECT_FALSE(empty->itemAt(0)->enabled.get());
    // The check marks follow the path to the current preset, Leads then Sub then Square. The other
    // folders and Crunch stay unticked.
    EXPECT_TRUE(leads->checkMark.get());
    auto* sub = static_cast<gui::MenuItem*>(leads->itemAt(0));
    EXPECT_TRUE(sub->checkMark.get());
    ASSERT_EQ(sub->itemCount(), 2);
    EXPECT_FALSE(sub->itemAt(0)->checkMark.get());
    EXPECT_TRUE(sub->itemAt(1)->checkMark.get());
    // A preset item's data holds its full path, which is what the listener receives when it is
    // chosen.
    EXPECT_EQ(sub->itemAt(1)->data.get(), current);
    EXPECT_FALSE(menu.itemAt(3)->checkMark.get());
    sub->itemAt(1)->choose();
    bass->itemAt(0)->choose();
    // The listener receives the chosen presets' paths in the order they were chosen.
    EXPECT_EQ(listener.chosen, (std::vector<std::string>{current, root + "Bass/Deep.qvp"}));

    // Labels instead of names with flags bit 0 (a preset not numbered keeps its name).
    PresetFolder* saws = folder.subfolders[2]->subfolders[0];
    saws->presets[0]->setProgram(0, 4);
    // Flags of 1 with no listener and an empty current path fill the same menu from Sub alone,
    // replacing the items from the first fill.
    fillPresetMenu(&menu, saws, nullptr, 1, std::string());
    ASSERT_EQ(menu.itemCount(), 2);
    // The numbered preset's label puts the two numbers given to setProgram in parentheses before
    // its name.
    EXPECT_EQ(menu.itemAt(0)->title.get(), "(0/4) Saw");
    EXPECT_EQ(menu.itemAt(1)->title.get(), "Square");
    menu.itemAt(0)->choose(); // no listener: nothing to tell

    PresetFolder nothing(scratch / "Presets/Empty/", ".qvp", 2500);
    // A folder with no presets gives one disabled "(No Presets)" item, replacing what the menu
    // held.
    fillPresetMenu(&menu, &nothing, &listener, 0, current);
    ASSERT_EQ(menu.itemCount(), 1);
    EXPECT_EQ(menu.itemAt(0)->title.get(), "(No Presets)");
}

} // namespace
