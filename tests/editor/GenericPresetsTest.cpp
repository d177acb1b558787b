/*
 * Tests the generic editor's preset menus against a plug-in with one component kind of two
 * instances, using the real preset managers over scratch folders. Each test gets a fresh editor,
 * and the main manager is pointed at an empty scratch folder while the shared band folder is
 * emptied, so every test starts with no presets. Menus are filled by firing their opening event,
 * the way opening them would. The test interface's delegate answers and records the platform's
 * file dialogs, questions and messages. Saved presets are told apart by the values they carry for
 * parameter 0 or for a band's parameters.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "editor/ComponentPresetHandler.h"
#include "editor/GenericPluginInterface.h"
#include "foundation/ErrorResult.h"
#include "gui/Menu.h"
#include "gui/widgets/Button.h"
#include "plugin/PluginSettings.h"
#include "plugin/UndoHistory.h"
#include "plugin/presets/PresetManager.h"
#include "tests/editor/GenericInterfaceTestSupport.h"
#include "tests/foundation/ScratchFolder.h"

namespace {

namespace fs = std::filesystem;

// A plug-in with one component kind, "Band" (".band"), of two instances: band 0 holds
// parameters 0 and 1, band 1 parameters 2 and 3.
class BandTestPlugin : public SizedTestPlugin {
public:
    BandTestPlugin() : SizedTestPlugin(true) {
        // Kind 0 gets two instances; each collection is filled below with parameters 2 * band + k,
        // so band 1 gets parameters 2 and 3.
        createComponentCollections(0, 2);
        for (int band = 0; band < 2; ++band) {
            for (int k = 0; k < 2; ++k) componentCollections[0][static_cast<std::size_t>(band)]->addParameter(getParameter(2 * band + k));
        }
    }
};

// Each test gets its own plug-in, host double and scratch folder. TearDown deletes only the
// editor.
struct PresetMenuFixture : ::testing::Test {
    BandTestPlugin plugin;
    HostWindowDouble host;
    ProbeInterface* editor = nullptr;
    ScratchFolder folder;
    gui::Button* name = nullptr;

    void SetUp() override {
        editor = new ProbeInterface(new EditorTestInterface(1600, 1000), &plugin, &host);
        // Scanning the fresh scratch folder makes the main manager's root empty before each test.
        mainManager()->scanRoot(folder.path());
        // The band folder lives in the shared data folder: start each test with it empty.
        for (const auto& entry : fs::directory_iterator(bandManager()->path)) fs::remove_all(entry.path());
        // The band folder is rescanned after emptying, so the manager's list matches the now empty
        // folder.
        bandManager()->scanRoot(bandManager()->path);
        name = new gui::Button(editor->ui, nullptr);
        name->setParent(editor->ui->root);
        name->setBounds(200, 10, 120, 20);
        // The button is bound as the preset-name control, so tests can read the shown name from
        // its first text line after a drain.
        editor->bindToolbarControl(GenericPluginInterface::PresetName, name);
    }
    void TearDown() override { delete editor; }

    PresetManager* mainManager() { return plugin.getPresetManager(-1); }
    PresetManager* bandManager() { return plugin.getPresetManager(0); }
    MessageRecordingDelegate& platform() { return *editor->ui->delegate; }
    std::vector<ScriptedFileDialog*>& dialogs() { return platform().dialogs; }
    // Firing the opening event rebuilds the menu from the current folder and preset. Each call
    // therefore shows the latest state.
    gui::PopupMenu* presetMenu() {
        editor->getPresetMenu()->openingEvent.notify(editor->getPresetMenu());
        return editor->getPresetMenu();
    }
    gui::PopupMenu* contextMenu() {
        gui::PopupMenu* menu = editor->getPresetContextMenu();
        // The context menu may not exist, so the event is fired only when there is one.
        if (menu != nullptr) menu->openingEvent.notify(menu);
        return menu;
    }
    std::string savePresetFile(const std::string& relative, float value) {
        const std::string path = folder / relative;
        fs::create_directories(fs::path(path).parent_path());
        // Parameter 0 is set before saving, so the file carries a value that later loads can be
        // checked against.
        plugin.getParameter(0)->setValue(value, GenericPlugin::FromAdapter);
        EXPECT_TRUE(plugin.savePreset(PresetEntry(path)));
        return path;
    }
};

TEST_F(PresetMenuFixture, EmptyFolderShowsNoPresetsThenSaveAsAndOptions) {
    gui::PopupMenu* menu = presetMenu();
    // An empty folder gives a disabled placeholder, then the save and options entries, each group
    // split by a separator.
    EXPECT_EQ(menuTitles(menu), std::vector<std::string>({"(No Presets)", "-", "Save As...", "-", "Options"}));
    EXPECT_FALSE(menu->itemAt(0)->enabled.get());
    EXPECT_EQ(menuTitles(menuItem(menu, "Options")),
              std::vector<std::string>({"Enable MIDI Program Changes", "-", "Save As Default", "-", "Open Other Preset...",
                                        "Change Preset Folder...", "Restore Factory Presets", "Refresh"}));
}

TEST_F(PresetMenuFixture, PresetMenuFollowsTheFolderAndTheCurrentPresetOnEachOpening) {
    savePresetFile("Pads/Soft.qvp", 1.0f);
    savePresetFile("Bright.qvp", 2.0f);
    gui::PopupMenu* menu = presetMenu();
    // Subfolders come first as submenus ("Pads"), then loose files ("Bright"). Bright is checked
    // because saving it last made it current.
    EXPECT_EQ(menuTitles(menu), std::vector<std::string>({"Pads", "Bright", "-", "Save As...", "-", "Options"}));
    EXPECT_TRUE(menuItem(menu, "Bright")->checkMark.get()) << "the current preset";
    EXPECT_FALSE(menuItem(menu, "Pads")->checkMark.get());
    plugin.getParameter(0)->setValue(-3.0f, GenericPlugin::FromAdapter);
    // Parameter 0 is first moved to -3, so reading 1.0 afterwards shows that Soft's saved value
    // was loaded.
    menuItem(menuItem(menu, "Pads"), "Soft")->choose();
    EXPECT_FLOAT_EQ(plugin.getParameter(0)->getValue(), 1.0f) << "choosing loads";
    menu = presetMenu();
    EXPECT_TRUE(menuItem(menu, "Pads")->checkMark.get()) << "the folder of the current preset";
    EXPECT_FALSE(menuItem(menu, "Bright")->checkMark.get());
    // The name control is updated through the queued messages, so both queues are drained before
    // its text is read.
    editor->drain();
    EXPECT_EQ(name->textLine(0)->text.get(), "Soft") << "the preset-name control follows";
    // Toggling program changes changes the titles at the next opening.
    int toggled = 0;
    editor->programChangesToggledEvent.addHandlerFunc([&](void*) { ++toggled; });
    menuItem(menuItem(menu, "Options"), "Enable MIDI Program Changes")->choose();
    EXPECT_EQ(toggled, 1);
    mainManager()->scanRoot(mainManager()->path);
    menu = presetMenu();
    EXPECT_TRUE(menuItem(menuItem(menu, "Options"), "Enable MIDI Program Changes")->checkMark.get());
    // Presets are numbered in menu order: the folder's preset comes first.
    EXPECT_EQ(menuTitles(menuItem(menu, "Pads")), std::vector<std::string>({"(0/0) Soft"}));
    EXPECT_EQ(menu->itemAt(1)->title.get(), "(0/1) Bright");
    // Turns program changes back off, undoing the choice made through the Options menu above.
    editor->toggleProgramChanges();
}

TEST_F(PresetMenuFixture, ExtraFoldersGetTheirOwnSubmenusTickedOnTheWayToTheCurrentPreset) {
    ScratchFolder extra;
    const std::string path = extra / "Loud.qvp";
    plugin.getParameter(0)->setValue(5.0f, GenericPlugin::FromAdapter);
    ASSERT_TRUE(plugin.savePreset(PresetEntry(path)));
    mainManager()->addExtraFolder(extra.path(), "Shared");
    gui::PopupMenu* menu = presetMenu();
    // The extra folder has its own submenu between separators, while the main folder is still
    // empty.
    EXPECT_EQ(menuTitles(menu), std::vector<std::string>({"(No Presets)", "-", "Shared", "-", "Save As...", "-", "Options"}));
    gui::MenuItem* shared = menuItem(menu, "Shared");
    // Loud became current when it was saved, so the submenu on its path is checked.
    EXPECT_TRUE(shared->checkMark.get());
    EXPECT_EQ(menuTitles(shared), std::vector<std::string>({"Loud"}));
}

TEST_F(PresetMenuFixture, ContextMenuWithoutCacheAndPasteOnlyForAPresetOnTheClipboard) {
    gui::PopupMenu* menu = contextMenu();
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(menuTitles(menu), std::vector<std::string>({"Copy", "Paste", "-", "Save", "Save As..."}));
    platform().clipboard = "just some words";
    menu = contextMenu();
    // Plain text on the clipboard leaves Paste disabled. After Copy puts the current preset there,
    // Paste is enabled.
    EXPECT_FALSE(menuItem(menu, "Paste")->enabled.get());
    menuItem(menu, "Copy")->choose();
    menu = contextMenu();
    EXPECT_TRUE(menuItem(menu, "Paste")->enabled.get());
}

TEST_F(PresetMenuFixture, SaveWithoutAPresetFileOpensTheSaveDialogInstead) {
    // Clearing the path leaves no file to overwrite, so Save asks no question and opens one dialog
    // in save mode.
    plugin.getCurrentPreset()->path = std::string();
    menuItem(contextMenu(), "Save")->choose();
    EXPECT_TRUE(platform().questions.empty());
    ASSERT_EQ(dialogs().size(), 1u);
    EXPECT_EQ(dialogs()[0]->saveModes, std::vector<bool>({true}));
}

TEST_F(PresetMenuFixture, OverwritingAPresetAsksFirstAndWritesOnlyOnOk) {
    const std::string path = savePresetFile("Bright.qvp", 2.0f);
    plugin.getParameter(0)->setValue(7.0f, GenericPlugin::FromAdapter);
    // The delegate's default answer is Cancel, so this first save is refused after the question.
    editor->savePreset();
    ASSERT_EQ(platform().questions.size(), 1u);
    EXPECT_EQ(platform().questions[0], "Are you sure you want to overwrite  'Bright'?");
    plugin.getParameter(0)->setValue(0.0f, GenericPlugin::FromAdapter);
    // Reloading the file shows what is on disk: 2.0 means the refused save left it untouched.
    editor->loadPresetFile(PresetEntry(path));
    EXPECT_FLOAT_EQ(plugin.getParameter(0)->getValue(), 2.0f) << "Cancel wrote nothing";
    plugin.getParameter(0)->setValue(7.0f, GenericPlugin::FromAdapter);
    platform().confirmAnswer = true;
    editor->savePreset();
    plugin.getParameter(0)->setValue(0.0f, GenericPlugin::FromAdapter);
    editor->loadPresetFile(PresetEntry(path));
    EXPECT_FLOAT_EQ(plugin.getParameter(0)->getValue(), 7.0f);
}

TEST_F(PresetMenuFixture, SaveAsDefaultWritesTheDefaultSettingAndMakesItCurrent) {
    menuItem(menuItem(presetMenu(), "Options"), "Save As Default")->choose();
    // Save As Default writes "Default Setting.qvp" at the root of the preset folder and lists it
    // first.
    EXPECT_TRUE(fs::exists(folder / "Default Setting.qvp"));
    EXPECT_EQ(plugin.getCurrentPreset()->name.get(), "Default Setting");
    EXPECT_EQ(menuTitles(presetMenu())[0], "Default Setting");
}

TEST_F(PresetMenuFixture, OpenOtherPresetLoadsTheChosenFile) {
    ScratchFolder elsewhere;
    const std::string path = elsewhere / "Far.qvp";
    plugin.getParameter(0)->setValue(3.0f, GenericPlugin::FromAdapter);
    ASSERT_TRUE(plugin.savePreset(PresetEntry(path)));
    plugin.getParameter(0)->setValue(0.0f, GenericPlugin::FromAdapter);
    platform().dialogAnswer = path;
    // The dialog answer is set to the saved file, so the open dialog returns it and the editor
    // loads 3.0 into parameter 0.
    editor->openOtherPreset();
    ASSERT_EQ(dialogs().size(), 1u);
    EXPECT_EQ(dialogs()[0]->saveModes, std::vector<bool>({false}));
    EXPECT_EQ(dialogs()[0]->filter.get(), "Quorvanta Presets (*.qvp)|*.qvp|All Files (*.*)|*.*");
    EXPECT_EQ(dialogs()[0]->initialFolder.get(), mainManager()->path);
    EXPECT_FLOAT_EQ(plugin.getParameter(0)->getValue(), 3.0f);
}

TEST_F(PresetMenuFixture, RestoringFactoryPresetsAsksAndReportsAFailure) {
    // The first call is cancelled by the default answer, so only the question is recorded and no
    // message appears.
    editor->restoreFactoryPresets();
    ASSERT_EQ(platform().questions.size(), 1u);
    EXPECT_EQ(platform().questions[0],
              "Are you sure you want to restore the factory presets?\n\nIf you have overwritten "
              "any factory presets or the default preset, your changes will be undone.");
    EXPECT_TRUE(platform().messages.empty()) << "Cancel does nothing";
    platform().confirmAnswer = true;
    editor->restoreFactoryPresets();
    // This library carries no factory content, so the restore cannot succeed.
    ASSERT_EQ(platform().messages.size(), 1u);
    EXPECT_EQ(platform().messages[0],
              "1 Error: Unable to restore all factory presets.\n\nPlease make sure that your current preset folder path "
              "is valid and that your preset folder is not read-only.");
}

// ---- component presets ----

TEST_F(PresetMenuFixture, EmptyComponentFolderMenu) {
    gui::Menu* menu = editor->componentPresetMenu(0, 1);
    ASSERT_NE(menu, nullptr);
    // Instance index 2 is past the band's two instances, and kind 1 does not exist, so both
    // lookups give null.
    EXPECT_EQ(editor->componentPresetMenu(0, 2), nullptr);
    EXPECT_EQ(editor->componentPresetMenu(1, 0), nullptr);
    static_cast<gui::PopupMenu*>(menu)->openingEvent.notify(menu);
    EXPECT_EQ(menuTitles(menu), std::vector<std::string>({"(No Presets)", "-", "Save As...", "-", "Save As Default"}));
}

TEST_F(PresetMenuFixture, ComponentPresetsLoadIntoOneInstanceOnly) {
    plugin.getParameter(2)->setValue(4.0f, GenericPlugin::FromAdapter);
    plugin.getParameter(3)->setValue(-4.0f, GenericPlugin::FromAdapter);
    const std::string path = bandManager()->path + "Wide.band";
    platform().dialogAnswer = path;
    gui::Menu* second = editor->componentPresetMenu(0, 1);
    static_cast<gui::PopupMenu*>(second)->openingEvent.notify(second);
    // Save As saves band 1's values, 4 and -4 on parameters 2 and 3, to the file set as the dialog
    // answer.
    menuItem(second, "Save As...")->choose();
    ASSERT_TRUE(fs::exists(path));
    EXPECT_EQ(dialogs().back()->filter.get(), "Quorvanta Component Presets (*.band)|*.band|All Files (*.*)|*.*");
    EXPECT_EQ(dialogs().back()->defaultExtension.get(), "band");
    // Band 0 takes band 1's values; band 1 is left alone.
    plugin.getParameter(2)->setValue(0.0f, GenericPlugin::FromAdapter);
    const int steps = plugin.undoHistory->undoCount;
    gui::Menu* first = editor->componentPresetMenu(0, 0);
    static_cast<gui::PopupMenu*>(first)->openingEvent.notify(first);
    EXPECT_EQ(menuTitles(first), std::vector<std::string>({"Wide", "-", "Save As...", "-", "Save As Default"}));
    // Wide was saved from band 1, so it is not checked in band 0's menu.
    EXPECT_FALSE(first->itemAt(0)->checkMark.get());
    first->itemAt(0)->choose();
    EXPECT_FLOAT_EQ(plugin.getParameter(0)->getValue(), 4.0f);
    EXPECT_FLOAT_EQ(plugin.getParameter(1)->getValue(), -4.0f);
    EXPECT_FLOAT_EQ(plugin.getParameter(2)->getValue(), 0.0f);
    // Loading a component preset into band 0 adds exactly one undo step.
    EXPECT_EQ(plugin.undoHistory->undoCount, steps + 1);
}

TEST_F(PresetMenuFixture, UnreadableComponentPresetShowsTheErrorAndRecordsNoUndoStep) {
    // A file with the right extension but no preset content, so it is listed but fails to load.
    std::ofstream(bandManager()->path + "Broken.band") << "not a preset";
    gui::Menu* menu = editor->componentPresetMenu(0, 0);
    static_cast<gui::PopupMenu*>(menu)->openingEvent.notify(menu);
    const int steps = plugin.undoHistory->undoCount;
    const float before = plugin.getParameter(0)->getValue();
    menuItem(menu, "Broken")->choose();
    ASSERT_EQ(platform().messages.size(), 1u);
    // An rfind at position 0 that returns 0 means the message starts with this text. The full
    // message is printed on failure.
    EXPECT_EQ(platform().messages[0].rfind("1 The preset file could not be opened.", 0), 0u) << platform().messages[0];
    EXPECT_EQ(plugin.undoHistory->undoCount, steps);
    EXPECT_FLOAT_EQ(plugin.getParameter(0)->getValue(), before);
}

TEST_F(PresetMenuFixture, DefaultComponentPresetIsSavedAndFoundByName) {
    // Before any default is saved, the lookup fails with code -1.
    const ErrorResult missing = editor->loadDefaultComponentPreset(0, 0);
    EXPECT_TRUE(missing.hasError());
    EXPECT_EQ(missing.errorCode(), -1);
    EXPECT_EQ(missing.errorMessage(), "Default component preset not found.");
    plugin.getParameter(2)->setValue(6.0f, GenericPlugin::FromAdapter);
    // The default is saved from instance 1, with 6.0 on parameter 2, and then loaded into instance
    // 0, where it lands on parameter 0.
    editor->componentPresetHandler(0, 1)->saveAsDefaultComponentPreset();
    EXPECT_TRUE(fs::exists(bandManager()->path + "Default.band"));
    // The folder is rescanned, so the new Default.band is in the manager's list before it is
    // looked up by name.
    bandManager()->scanRoot(bandManager()->path);
    EXPECT_FALSE(editor->loadDefaultComponentPreset(0, 0).hasError());
    EXPECT_FLOAT_EQ(plugin.getParameter(0)->getValue(), 6.0f);
}

TEST_F(PresetMenuFixture, CancelledComponentSaveDialogStillRescansTheFolder) {
    gui::Menu* menu = editor->componentPresetMenu(0, 0);
    static_cast<gui::PopupMenu*>(menu)->openingEvent.notify(menu);
    // This file is written behind the manager's back after the menu was filled, so only a rescan
    // can find it.
    std::ofstream(bandManager()->path + "Other.band") << "x";
    // An empty dialog answer makes the save dialog come back cancelled. The manager's list then
    // holds only Other, showing that it was rescanned anyway.
    platform().dialogAnswer.clear();
    editor->componentPresetHandler(0, 0)->showSaveDialog();
    ASSERT_EQ(bandManager()->presets.size(), 1u);
    EXPECT_EQ(bandManager()->presets[0]->name, "Other");
}

} // namespace
