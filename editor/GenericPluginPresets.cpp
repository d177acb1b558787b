// The generic interface's preset menus and commands, and its component presets.

#include <cstddef>

#include "editor/ComponentPresetHandler.h"
#include "editor/GenericPluginInterface.h"
#include "editor/StandardControls.h"
#include "foundation/ErrorResult.h"
#include "gui/FileDialogs.h"
#include "gui/Menu.h"
#include "gui/widgets/Button.h"
#include "plugin/PluginSettings.h"
#include "plugin/presets/PresetCache.h"
#include "plugin/presets/PresetManager.h"

namespace {

// The flag handed to fillPresetMenu when MIDI program changes are enabled in the shared settings;
// with them off, or with no shared settings, the flags are 0.
constexpr int kLabelTitles = 1;

// An empty prefix never matches, so a folder with an empty path never checks its submenu. Example:
// text "/p/Bass/a" with prefix "/p/Bass" gives true.
bool startsWith(const std::string& text, const std::string& prefix) {
    return !prefix.empty() && text.compare(0, prefix.size(), prefix) == 0;
}

// Wraps a command in a new menu item whose chosen handler calls it; the action is moved into the
// handler, so each item keeps its own copy, and the caller appends the item to a menu.
gui::MenuItem* commandItem(const std::string& title, std::function<void()> action) {
    auto* item = new gui::MenuItem(title);
    item->chosenEvent.setHandlerFunc([action = std::move(action)](void*) { action(); });
    return item;
}

} // namespace

// ---- component presets ----

void GenericPluginInterface::createComponentPresetHandlers() {
    // Without a plug-in or a platform delegate no handlers are made, and componentPresetHandler
    // then returns null for every kind and index.
    if (plugin == nullptr || userInterface == nullptr || userInterface->platformDelegate() == nullptr) return;
    // One row per component kind, parallel to componentCollections; each component in a row gets
    // its own handler with its own pop-up menu from the platform.
    componentPresetHandlers.resize(plugin->componentCollections.size());
    for (std::size_t kind = 0; kind < plugin->componentCollections.size(); ++kind) {
        const std::size_t count = plugin->componentCollections[kind].size();
        for (std::size_t index = 0; index < count; ++index) {
            componentPresetHandlers[kind].push_back(std::make_unique<ComponentPresetHandler>(
                static_cast<int>(index), static_cast<int>(kind), this, userInterface->platformDelegate()->createPopupMenu()));
        }
    }
}

// Both indices are range-checked, so an out-of-range kind or index gives null instead of reading
// past a row.
ComponentPresetHandler* GenericPluginInterface::componentPresetHandler(int kind, int index) const {
    if (kind < 0 || kind >= static_cast<int>(componentPresetHandlers.size())) return nullptr;
    const auto& row = componentPresetHandlers[static_cast<std::size_t>(kind)];
    if (index < 0 || index >= static_cast<int>(row.size())) return nullptr;
    return row[static_cast<std::size_t>(index)].get();
}

// Null when no handler exists, for example before createComponentPresetHandlers ran or for an
// index out of range.
gui::Menu* GenericPluginInterface::componentPresetMenu(int kind, int index) {
    ComponentPresetHandler* handler = componentPresetHandler(kind, index);
    return handler != nullptr ? handler->menu() : nullptr;
}

namespace {

// The same two-level range check as componentPresetHandler, but against the plug-in's own
// collections, so it works whether or not handlers were made.
PresetParameterCollection* componentCollection(GenericPlugin* plugin, int kind, int index) {
    if (plugin == nullptr || kind < 0 || kind >= static_cast<int>(plugin->componentCollections.size())) return nullptr;
    const auto& row = plugin->componentCollections[static_cast<std::size_t>(kind)];
    if (index < 0 || index >= static_cast<int>(row.size())) return nullptr;
    return row[static_cast<std::size_t>(index)];
}

} // namespace

// A missing component becomes an error result with code -1 and a message; otherwise the
// collection's own load result is returned unchanged.
ErrorResult GenericPluginInterface::loadComponentPreset(const PresetEntry& entry, std::int32_t version, int kind,
                                                        int index) {
    PresetParameterCollection* collection = componentCollection(plugin, kind, index);
    if (collection == nullptr) {
        ErrorResult result;
        result.setError(-1, "The component does not exist.");
        return result;
    }
    return collection->loadPreset(entry.path, version);
}

// Searches every folder of the kind's preset manager for a preset named "Default" and loads it
// into the one component at version 1; a missing plug-in, manager or preset all give the same
// error.
ErrorResult GenericPluginInterface::loadDefaultComponentPreset(int kind, int index) {
    PresetManager* manager = plugin != nullptr ? plugin->getPresetManager(kind) : nullptr;
    PresetEntry* found = manager != nullptr ? manager->findPresetByName("Default", PresetManager::AllFolders) : nullptr;
    if (found == nullptr) {
        ErrorResult result;
        result.setError(-1, "Default component preset not found.");
        return result;
    }
    // The found entry is copied, and the copy is what gets loaded.
    const PresetEntry entry = *found;
    return loadComponentPreset(entry, 1, kind, index);
}

// False both when the component does not exist and when the collection's save fails, so callers
// cannot tell the two apart.
bool GenericPluginInterface::saveComponentPreset(const PresetEntry& entry, std::int32_t version, int kind, int index) {
    PresetParameterCollection* collection = componentCollection(plugin, kind, index);
    return collection != nullptr && collection->savePreset(entry.path, version, -1, -1);
}

// ---- the preset menu ----

void GenericPluginInterface::buildPresetMenu() {
    // Rebuilt from scratch on every call: the old items are removed first, so calling it again
    // does not duplicate entries.
    if (presetMenu == nullptr) return;
    presetMenu->removeAllItems();
    // Index -1 asks for the main preset manager, where the component presets pass their kind.
    PresetManager* manager = plugin != nullptr ? plugin->getPresetManager(-1) : nullptr;
    GenericPlugin::SharedSettings* shared = GenericPlugin::processState().sharedSettings;
    const int flags = shared != nullptr && shared->enableMidiProgramChanges.get() ? kLabelTitles : 0;
    const CurrentPresetInfo* current = plugin != nullptr ? plugin->getCurrentPreset() : nullptr;
    // An empty path when there is no current preset, so startsWith checks no folder's submenu.
    const std::string currentPath = current != nullptr ? current->path.get() : std::string();
    fillPresetMenu(presetMenu, manager, this, flags, currentPath);
    presetMenu->addSeparator();
    // Each extra folder becomes a submenu, checked when the current preset's path starts with the
    // folder's path; the separator after them is added only when there are extra folders.
    if (manager != nullptr && !manager->extraFolders.empty()) {
        for (const PresetFolder* folder : manager->extraFolders) {
            if (folder == nullptr) continue;
            auto* submenu = new gui::MenuItem(folder->name);
            fillPresetMenu(submenu, folder, this, flags, currentPath);
            submenu->checkMark = startsWith(currentPath, folder->path);
            presetMenu->appendItem(submenu);
        }
        presetMenu->addSeparator();
    }
    presetMenu->appendItem(commandItem("Save As...", [this] { savePresetAs(); }));
    presetMenu->addSeparator();
    // The Options submenu is filled by buildPresetOptionsMenu, which clears it first.
    auto* options = new gui::MenuItem("Options");
    buildPresetOptionsMenu(options);
    presetMenu->appendItem(options);
}

void GenericPluginInterface::buildPresetOptionsMenu(gui::Menu* menu) {
    if (menu == nullptr) return;
    menu->removeAllItems();
    GenericPlugin::SharedSettings* shared = GenericPlugin::processState().sharedSettings;
    gui::MenuItem* programChanges = commandItem("Enable MIDI Program Changes", [this] { toggleProgramChanges(); });
    // The check mark reflects the setting when the menu is built; toggleProgramChanges does not
    // touch it, so the menu shows the new state only after it is rebuilt.
    programChanges->checkMark = shared != nullptr && shared->enableMidiProgramChanges.get();
    menu->appendItem(programChanges);
    menu->addSeparator();
    menu->appendItem(commandItem("Save As Default", [this] { saveAsDefault(); }));
    menu->addSeparator();
    menu->appendItem(commandItem("Open Other Preset...", [this] { openOtherPreset(); }));
    menu->appendItem(commandItem("Change Preset Folder...", [this] { changePresetFolder(); }));
    menu->appendItem(commandItem("Restore Factory Presets", [this] { restoreFactoryPresets(); }));
    menu->appendItem(commandItem("Refresh", [this] { refreshPresets(); }));
}

// ---- the preset-name control ----

void GenericPluginInterface::setUpPresetNameButton() {
    // The preset-name button is re-linked to the current presetMenu on every call, but the context
    // menu below is made only once; later calls return after the re-link.
    gui::Button* control = toolbarControl(PresetName);
    if (control == nullptr) return;
    if (control->menu != presetMenu) control->menu = presetMenu;
    if (presetContextMenu != nullptr || userInterface == nullptr || userInterface->platformDelegate() == nullptr) return;
    presetContextMenu = userInterface->platformDelegate()->createPopupMenu();
    if (presetContextMenu == nullptr) return;
    presetContextMenu->openingEvent.setHandlerFunc([this](void*) { updatePresetContextMenu(); });
    PresetManager* manager = plugin != nullptr ? plugin->getPresetManager(-1) : nullptr;
    // Favorite and its separator are added only when the manager has a cache, giving 7 items
    // instead of 5; updatePresetContextMenu tells the two layouts apart by that count.
    if (manager != nullptr && manager->cache != nullptr) {
        presetContextMenu->appendItem(commandItem("Favorite", [this] { toggleFavorite(); }));
        presetContextMenu->addSeparator();
    }
    presetContextMenu->appendItem(commandItem("Copy", [this] { copyPresetToClipboard(); }));
    presetContextMenu->appendItem(commandItem("Paste", [this] { pastePreset(); }));
    presetContextMenu->addSeparator();
    presetContextMenu->appendItem(commandItem("Save", [this] { savePreset(); }));
    presetContextMenu->appendItem(commandItem("Save As...", [this] { savePresetAs(); }));
    // Opens the menu at a 1-by-1 rectangle at the click point in root coordinates: the control's
    // absolute position plus the last pointer point inside it. Example: control at (100, 20),
    // click at (15, 4) gives the rectangle (115, 24)-(116, 25).
    control->rightClickedEvent.setHandlerFunc([this, control](void*) {
        if (presetContextMenu == nullptr) return;
        const gui::Point origin = control->absolutePosition();
        const gui::Point local = control->lastMousePoint();
        const float x = origin.x + local.x;
        const float y = origin.y + local.y;
        presetContextMenu->popup(gui::Rect(x, y, x + 1, y + 1));
    });
}

// Runs each time the context menu opens, so the favorite mark and the paste state follow the
// current preset and the clipboard at that moment.
void GenericPluginInterface::updatePresetContextMenu() {
    if (presetContextMenu == nullptr) return;
    PresetManager* manager = plugin != nullptr ? plugin->getPresetManager(-1) : nullptr;
    PresetCache* cache = manager != nullptr ? manager->cache : nullptr;
    const CurrentPresetInfo* current = plugin != nullptr ? plugin->getCurrentPreset() : nullptr;
    const std::string path = current != nullptr ? current->path.get() : std::string();
    // The menu was filled with or without the cache's two leading items.
    const bool withFavorite = presetContextMenu->itemCount() == 7;
    if (withFavorite) {
        gui::MenuItem* favorite = presetContextMenu->itemAt(0);
        // With no saved current preset, Favorite and its separator are hidden and the mark is
        // cleared.
        favorite->visible = !path.empty();
        presetContextMenu->itemAt(1)->visible = !path.empty();
        if (cache != nullptr && !path.empty()) {
            const PresetEntry entry(path);
            favorite->checkMark = cache->isFavorite(&entry);
        } else {
            favorite->checkMark = false;
        }
    }
    // Paste is at index 3 after Favorite, separator and Copy, or at 1 after Copy alone; it is
    // enabled only when clipboardHoldsPreset accepts the clipboard's header.
    if (gui::MenuItem* paste = presetContextMenu->itemAt(withFavorite ? 3 : 1)) paste->enabled = clipboardHoldsPreset();
}

// ---- commands ----

void GenericPluginInterface::toggleFavorite() {
    // Does nothing without a cache or a current preset with a path; otherwise it flips the
    // favorite state of an entry built from that path, so repeated calls alternate between add and
    // remove.
    PresetManager* manager = plugin != nullptr ? plugin->getPresetManager(-1) : nullptr;
    PresetCache* cache = manager != nullptr ? manager->cache : nullptr;
    const CurrentPresetInfo* current = plugin != nullptr ? plugin->getCurrentPreset() : nullptr;
    if (cache == nullptr || current == nullptr || current->path.get().empty()) return;
    const PresetEntry entry(current->path.get());
    if (cache->isFavorite(&entry))
        cache->removeFavorite(&entry);
    else
        cache->addFavorite(&entry);
}

// The event fires even when there are no shared settings and nothing was toggled.
void GenericPluginInterface::toggleProgramChanges() {
    if (GenericPlugin::SharedSettings* shared = GenericPlugin::processState().sharedSettings)
        shared->enableMidiProgramChanges = !shared->enableMidiProgramChanges.get();
    programChangesToggledEvent.notify(this);
}

// okTitle is not used. onOk runs only if the user confirms, and without a platform delegate the
// action is dropped without asking.
void GenericPluginInterface::confirm(const std::string& text, const std::string& /*okTitle*/, std::function<void()> onOk) {
    if (userInterface == nullptr || userInterface->platformDelegate() == nullptr) return;
    // Kind 3: "Confirmation" with OK and Cancel. The platform's box titles its button "OK".
    userInterface->platformDelegate()->showMessage(text, 3, std::move(onOk));
}

// A preset that has no file yet goes to Save As instead of asking to overwrite.
void GenericPluginInterface::savePreset() {
    const CurrentPresetInfo* current = plugin != nullptr ? plugin->getCurrentPreset() : nullptr;
    if (current == nullptr || current->path.get().empty()) {
        savePresetAs();
        return;
    }
    // Taken now: the current preset may change before the answer comes.
    const std::string path = current->path.get();
    confirm("Are you sure you want to overwrite " + std::string(" '") + current->name.get() + "'?", "Save",
            [this, path] { savePresetFile(PresetEntry(path)); });
}

// Writes straight to the manager's root folder without asking: root "/p/", default name "Init" and
// extension ".qvp" give "/p/Init.qvp". Does nothing when the root path is empty.
void GenericPluginInterface::saveAsDefault() {
    PresetManager* manager = plugin != nullptr ? plugin->getPresetManager(-1) : nullptr;
    if (manager == nullptr || manager->path.empty()) return;
    plugin->savePreset(PresetEntry(manager->path + plugin->getDefaultPresetName() + plugin->getPresetExtension()));
}

// Returns when another command's chooser is still open. The dialog is shared, so its folder,
// filter, name and finished handler are set again on every call.
void GenericPluginInterface::openOtherPreset() {
    if (plugin == nullptr || commandFileDialog() == nullptr) return;
    PresetManager* manager = plugin->getPresetManager(-1);
    const std::string extension = plugin->getPresetExtension();
    // The extension without its first character is the default extension, so ".qvp" gives "qvp";
    // an empty extension stays empty.
    const std::string bare = extension.empty() ? std::string() : extension.substr(1);
    fileDialog->initialFolder = manager != nullptr ? manager->path : std::string();
    fileDialog->filter = "Quorvanta Presets (*" + extension + ")|*" + extension + "|All Files (*.*)|*.*";
    fileDialog->defaultExtension = bare;
    fileDialog->fileName = std::string("Preset");
    // Only a successful choice with a non-empty path loads; a cancelled dialog changes nothing.
    fileDialog->finishedEvent.setHandlerFunc([this](void*) {
        if (fileDialog != nullptr && fileDialog->succeeded.get() && !fileDialog->path.get().empty())
            loadPresetFile(PresetEntry(fileDialog->path.get()));
    });
    fileDialog->show(false);
}

void GenericPluginInterface::changePresetFolder() {
    if (plugin == nullptr || userInterface == nullptr || userInterface->platformDelegate() == nullptr) return;
    PresetManager* manager = plugin->getPresetManager(-1);
    if (manager == nullptr) return;
    // Made on first use and then reused; it opens at the current preset folder.
    if (folderDialog == nullptr) folderDialog = userInterface->platformDelegate()->createSelectFolderDialog();
    if (folderDialog == nullptr) return;
    folderDialog->prompt = std::string("Select a folder to store your presets");
    folderDialog->folder = manager->path;
    // The chooser runs while the host's loop goes on; the folder is taken when it closes.
    folderDialog->finishedEvent.setHandlerFunc([this](void*) {
        // The manager is looked up again when the chooser closes, not taken from before it opened.
        PresetManager* presets = plugin != nullptr ? plugin->getPresetManager(-1) : nullptr;
        if (presets == nullptr || folderDialog == nullptr || !folderDialog->succeeded.get() ||
            folderDialog->folder.get().empty())
            return;
        // The root is rescanned before saveSettings, so the stored setting names the new folder;
        // the cache is refreshed afterwards only when there is one.
        presets->scanRoot(folderDialog->folder.get());
        // Stores "PresetFolder".
        plugin->saveSettings();
        if (presets->cache != nullptr) presets->updateCache();
    });
    folderDialog->show();
}

void GenericPluginInterface::restoreFactoryPresets() {
    confirm("Are you sure you want to restore the factory presets?\n\nIf you have overwritten any factory presets or "
            "the default preset, your changes will be undone.",
            "Restore Factory Presets", [this] {
                // Runs only after OK; a false result from restoreFactoryContent shows the error
                // box, while a missing plug-in does nothing.
                if (plugin != nullptr && !plugin->restoreFactoryContent(true))
                    showMessage("Error: Unable to restore all factory presets.\n\nPlease make sure that your current "
                                "preset folder path is valid and that your preset folder is not read-only.");
            });
}

// Does nothing without a plug-in or a main preset manager.
void GenericPluginInterface::refreshPresets() {
    if (PresetManager* manager = plugin != nullptr ? plugin->getPresetManager(-1) : nullptr) manager->refresh();
}
