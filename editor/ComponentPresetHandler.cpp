/*
 * Drives a component preset menu. Opening the menu rescans the kind's preset folder and rebuilds
 * the entries, and choosing an entry loads that preset into one component instance. Two added
 * items save the instance through a file dialog or as the kind's default file. The plugin
 * interface supplies the plugin, the kind's preset manager, the dialog, and the load and save
 * calls; the handler itself keeps only its index, kind and the menu it owns.
 */
#include "editor/ComponentPresetHandler.h"

#include "editor/GenericPluginInterface.h"
#include "editor/StandardControls.h"
#include "foundation/ErrorResult.h"
#include "gui/FileDialogs.h"
#include "gui/Menu.h"
#include "plugin/GenericPlugin.h"
#include "plugin/presets/PresetManager.h"

ComponentPresetHandler::ComponentPresetHandler(int index, int kind, GenericPluginInterface* ownerInterface,
                                               gui::PopupMenu* menu)
    : index(index), kind(kind), ownerInterface(ownerInterface), menu_(menu) {
    // The menu is filled on each opening rather than once here.
    if (menu_ != nullptr) menu_->openingEvent.setHandlerFunc([this](void*) { buildMenu(); });
}

ComponentPresetHandler::~ComponentPresetHandler() = default;

// Null when there is no interface, no plugin or no manager for this kind.
PresetManager* ComponentPresetHandler::presetManager() const {
    GenericPlugin* plugin = ownerInterface != nullptr ? ownerInterface->getPlugin() : nullptr;
    return plugin != nullptr ? plugin->getPresetManager(kind) : nullptr;
}

void ComponentPresetHandler::rescan() {
    PresetManager* manager = presetManager();
    if (manager == nullptr) return;
    // The folder may have changed on disk since the menu was last shown.
    manager->scanRoot(manager->path);
    // The cache is refreshed only if one exists.
    if (manager->cache != nullptr) manager->updateCache();
}

void ComponentPresetHandler::buildMenu() {
    if (menu_ == nullptr) return;
    rescan();
    PresetManager* manager = presetManager();
    // No check marks: a component has no current preset.
    fillPresetMenu(menu_.get(), manager, this, 0, std::string());
    menu_->addSeparator();
    auto* saveAs = new gui::MenuItem("Save As...");
    saveAs->chosenEvent.setHandlerFunc([this](void*) { showSaveDialog(); });
    menu_->appendItem(saveAs);
    menu_->addSeparator();
    auto* saveDefault = new gui::MenuItem("Save As Default");
    saveDefault->chosenEvent.setHandlerFunc([this](void*) { saveAsDefaultComponentPreset(); });
    menu_->appendItem(saveDefault);
    // The interface is told only after all items are in place.
    ownerInterface->componentPresetMenuBuilt(kind, index, menu_.get());
}

void ComponentPresetHandler::presetChosen(const PresetEntry& entry) {
    GenericPlugin* plugin = ownerInterface->getPlugin();
    if (plugin == nullptr) return;
    // The kind's preset version, kind and index go along, so only this instance is loaded.
    const ErrorResult result =
        ownerInterface->loadComponentPreset(entry, plugin->getComponentPresetVersion(kind), kind, index);
    if (result.hasError()) {
        ownerInterface->showError("The preset file could not be opened.", result);
        return;
    }
    // Only a successful load records an undo state.
    ownerInterface->pushUndoState(-1);
}

void ComponentPresetHandler::showSaveDialog() {
    PresetManager* manager = presetManager();
    if (manager == nullptr) return;
    gui::OpenSaveDialog* dialog = ownerInterface->commandFileDialog();
    if (dialog == nullptr) return;
    const std::string extension = manager->presetExtension;
    dialog->initialFolder = manager->path;
    // The pattern is "*" followed by the extension, and the default extension drops the
    // extension's first character, so ".abc" gives "abc".
    dialog->filter = "Quorvanta Component Presets (*" + extension + ")|*" + extension + "|All Files (*.*)|*.*";
    dialog->defaultExtension = extension.empty() ? std::string() : extension.substr(1);
    dialog->fileName = std::string("Component Preset");
    dialog->finishedEvent.setHandlerFunc([this](void*) {
        // The result is read from the interface's fileDialog when the dialog finishes.
        gui::OpenSaveDialog* finished = ownerInterface->fileDialog;
        GenericPlugin* plugin = ownerInterface->getPlugin();
        // Only a succeeded dialog with a non-empty path saves; a failed save is reported together
        // with the path.
        if (finished != nullptr && plugin != nullptr && finished->succeeded.get() && !finished->path.get().empty()) {
            const PresetEntry entry(finished->path.get());
            if (!ownerInterface->saveComponentPreset(entry, plugin->getComponentPresetVersion(kind), kind, index))
                ownerInterface->showInformation(
                    "An error occurred while saving the preset. Please check that the preset file is writable: " +
                    entry.path);
        }
        // Accepted or not: files may have been made or removed through the dialog.
        rescan();
    });
    dialog->show(true);
}

void ComponentPresetHandler::saveAsDefaultComponentPreset() {
    PresetManager* manager = presetManager();
    GenericPlugin* plugin = ownerInterface->getPlugin();
    if (manager == nullptr || plugin == nullptr || manager->path.empty()) return;
    // The name is appended to the folder path with no separator added, and nothing is reported if
    // the save fails.
    const PresetEntry entry(manager->path + "Default" + manager->presetExtension);
    ownerInterface->saveComponentPreset(entry, plugin->getComponentPresetVersion(kind), kind, index);
}
