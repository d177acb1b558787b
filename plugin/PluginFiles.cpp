/*
 * Manages the plug-in's files: preset loading and saving, the interface defaults, the MIDI
 * controller map and installing factory content from an embedded archive. Every path is built from
 * dataFolder(), the product's application data folder. A preset load runs between beginUpdate and
 * endUpdate, snapshots parameter, interface and custom values first, and puts them back when the
 * loader reports failure. On success the current preset entry takes the new name and path, and the
 * adapter and listener are told. firstInstanceStartup orders it all: controller map, then
 * settings, then factory content on a first run of a version or when the main preset folder is
 * empty.
 */
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "foundation/BinaryData.h"
#include "foundation/Files.h"
#include "foundation/Resources.h"
#include "foundation/SettingSerializer.h"
#include "foundation/SetupDocsArchive.h"
#include "foundation/VersionInfo.h"
#include "plugin/ControllerMapping.h"
#include "plugin/GenericPlugin.h"
#include "plugin/presets/PresetLoader.h"
#include "plugin/presets/PresetManager.h"

namespace {

const char* const kComponentPresetsFolder = "Component Presets";
const char* const kInterfaceDefaultsFile = "InterfaceDefaults.qvd";
const char* const kControllerMapFile = "MidiControllerMap.qvm";
// Name of the embedded resource holding the factory archive; the next two name folders inside that
// archive.
const char* const kFactoryContentResource = "WindowsSetupDocs";
const char* const kArchiveDataFolder = "ApplicationData";
const char* const kArchivePresetFolder = "FactoryPresets";

// Whether a preset folder holds neither presets nor sub-folders (a folder never scanned counts
// as empty too).
bool isEmptyPresetFolder(const PresetManager& manager) {
    return manager.presets.empty() && manager.subfolders.empty();
}

} // namespace

// Keyed by product name plus major-version suffix, so each major version keeps its own data
// folder; without version info a fixed fallback name is used.
std::string GenericPlugin::dataFolder() {
    const VersionInfo* version = processState().versionInfo;
    const std::string product =
        version != nullptr ? version->productName() + version->majorVersionSuffix() : std::string("Torvex");
    return makerAppDataFolder(product);
}

// ---- component kinds ----

void GenericPlugin::addComponentPresetManager(const std::string& kindName, const std::string& extension) {
    // The folder is dataFolder, then the component presets folder, then the kind name, ending in a
    // separator, and it is created before its manager scans it. The manager joins the process-wide
    // list that restoreFactoryContent refreshes.
    const std::string folder =
        dataFolder() + kComponentPresetsFolder + kPathSeparatorString + kindName + kPathSeparatorString;
    createDirectories(folder);
    processState().componentPresetManagers.push_back(new PresetManager(folder, extension, nullptr));
}

// ---- presets ----

PresetLoader* GenericPlugin::createPresetLoader() {
    return new CustomPresetLoader(this, processState().presetVersion[0]);
}

// The reader's error is copied into `result`, but success is decided by the loader's failed flag
// alone, so a preset with unknown parameter names can count as applied while `result` still
// carries an error.
bool GenericPlugin::readPresetStream(ErrorResult& result, std::istream& stream) {
    std::unique_ptr<PresetLoader> loader(createPresetLoader());
    const ErrorResult read = loader->readPreset(stream, -1, std::string());
    if (read.hasError()) result.setError(read.errorCode(), read.errorMessage());
    return !loader->failed();
}

bool GenericPlugin::readPresetFile(ErrorResult& result, const PresetEntry& entry) {
    // The stream is closed when ownedStream goes out of scope after reading.
    const std::unique_ptr<std::fstream> ownedStream(openFileStream(entry.path, std::ios::in | std::ios::binary));
    std::fstream& stream = *ownedStream;
    return readPresetStream(result, stream);
}

namespace {

// The values a preset load may change, kept so that a failed load can put them back.
struct ValuesBeforeLoad {
    std::vector<float> all;
    std::vector<float> interface;
    std::map<std::string, std::string> customValues;
    bool modified = false;
};

} // namespace

ErrorResult& GenericPlugin::loadPreset(ErrorResult& result, const PresetEntry& entry) {
    // The entry may belong to a preset folder; keep what is needed after the load.
    const std::string presetName = entry.name;
    const std::string presetPath = entry.path;

    // Paired with endUpdate below, so the snapshot, the read and any rollback all fall inside one
    // update.
    beginUpdate();
    ValuesBeforeLoad before;
    parameters.getAllValues(before.all);
    interfaceSettings.getAllValues(before.interface);
    // A missing current preset records false.
    before.modified = currentPreset != nullptr && currentPreset->modified.get();
    before.customValues = customValues;

    // A preset that names parameters this version does not know still loads the names it
    // knows; the result then carries "Unknown parameter: ..." for the caller to show.
    const bool applied = readPresetFile(result, entry);
    // On failure parameters and custom values go back to the snapshot. On success the startup load
    // takes interface values from the defaults file, and any other load puts the interface
    // settings back, so a preset never changes them.
    if (!applied) {
        parameters.setAllValues(before.all);
        customValues = before.customValues;
    } else if (loadingStartupPreset) {
        loadInterfaceDefaults();
    } else {
        interfaceSettings.setAllValues(before.interface);
    }
    jumpToParameterValues();
    endUpdate();

    // With no current preset only the values change; name, path and notifications are skipped.
    if (currentPreset == nullptr) return result;
    if (!applied) {
        // A failed load keeps the old name and path and restores the modified flag the read may
        // have changed.
        currentPreset->modified = before.modified;
        return result;
    }
    currentPreset->name = presetName;
    currentPreset->path = presetPath;
    currentPreset->modified = false;
    // Reached only after a successful load with a current preset.
    if (adapter != nullptr) adapter->stateChanged(0);
    notifyListener(NotifyCurrentPreset, 0);
    return result;
}

// Same snapshot and rollback as loadPreset, but name and path stay, the modified flag is not
// cleared on success and nothing is notified.
ErrorResult& GenericPlugin::loadPresetFromStream(ErrorResult& result, std::istream& stream) {
    beginUpdate();
    ValuesBeforeLoad before;
    parameters.getAllValues(before.all);
    interfaceSettings.getAllValues(before.interface);
    before.modified = currentPreset != nullptr && currentPreset->modified.get();
    before.customValues = customValues;

    const bool applied = readPresetStream(result, stream);
    if (!applied) {
        parameters.setAllValues(before.all);
        customValues = before.customValues;
    } else {
        interfaceSettings.setAllValues(before.interface);
    }
    jumpToParameterValues();
    endUpdate();
    if (!applied && currentPreset != nullptr) currentPreset->modified = before.modified;
    return result;
}

bool GenericPlugin::savePreset(const PresetEntry& entry) {
    // The rescan below deletes the folder's entries, which may include this one.
    const std::string presetName = entry.name;
    const std::string presetPath = entry.path;
    // If writing fails nothing else changes and false is returned.
    if (!parameters.savePreset(presetPath, processState().presetVersion[0], -1, 0)) return false;

    if (PresetManager* manager = processState().mainPresetManager) {
        // Rescanned so the saved file appears in the list; the cache is rebuilt only when the
        // manager has one.
        manager->scanRoot(manager->path);
        if (manager->cache != nullptr) manager->updateCache();
    }
    if (currentPreset != nullptr) {
        currentPreset->name = presetName;
        currentPreset->path = presetPath;
        currentPreset->modified = false;
    }
    // Sent even without a current preset.
    if (adapter != nullptr) adapter->stateChanged(0);
    notifyListener(NotifyCurrentPreset, 0);
    return true;
}

void GenericPlugin::loadStartupPreset() {
    // Only the main folder is searched for the default name; when there is no manager or no match,
    // only the interface defaults are loaded.
    PresetManager* manager = processState().mainPresetManager;
    PresetEntry* found =
        manager != nullptr ? manager->findPresetByName(getDefaultPresetName(), PresetManager::MainFolderOnly)
                           : nullptr;
    if (found == nullptr) {
        loadInterfaceDefaults();
        return;
    }
    // Copied so the load does not depend on the manager's entry staying alive.
    const PresetEntry entry = *found;
    ErrorResult result;
    // The flag makes a successful loadPreset take interface values from the defaults file; it is
    // cleared afterwards, and the load's error result is dropped.
    loadingStartupPreset = true;
    loadPreset(result, entry);
    loadingStartupPreset = false;
}

PresetEntryPtr GenericPlugin::getInterfaceDefaultsPreset() const {
    return PresetEntryPtr(new PresetEntry(dataFolder() + kInterfaceDefaultsFile));
}

void GenericPlugin::loadInterfaceDefaults() {
    // Without interface settings the file is not read at all.
    if (interfaceSettings.size() < 1) return;
    std::vector<float> before;
    interfaceSettings.getAllValues(before);
    beginUpdate();
    const ErrorResult result =
        interfaceSettings.loadPreset(dataFolder() + kInterfaceDefaultsFile, processState().presetVersion[0]);
    // A file cut short would leave some values read and the rest at their defaults.
    if (result.hasError()) interfaceSettings.setAllValues(before);
    endUpdate();
}

// ---- MIDI controller map ----

void GenericPlugin::loadFactoryControllerMap() {
    // The factory controller map is an empty one.
    if (ControllerMapping* map = processState().controllerMap) map->clear();
}

// False without a map or when the file cannot be opened, which makes firstInstanceStartup fall
// back to the factory map.
bool GenericPlugin::revertControllerMap() {
    ControllerMapping* map = processState().controllerMap;
    if (map == nullptr) return false;
    const std::unique_ptr<std::fstream> ownedStream(openFileStream(dataFolder() + kControllerMapFile, std::ios::in | std::ios::binary));
    std::fstream& stream = *ownedStream;
    if (!stream.is_open()) return false;
    BinaryDataReader reader(&stream);
    return map->read(reader);
}

bool GenericPlugin::saveControllerMap() {
    ControllerMapping* map = processState().controllerMap;
    if (map == nullptr) return false;
    const std::string folder = dataFolder();
    // The folder is created before the file is opened, since it may not exist on first save.
    createDirectories(folder);
    const std::string path = folder + kControllerMapFile;
    // The map always has the same length, so an existing file is overwritten in place.
    const std::ios::openmode mode = isExistingFile(path) ? std::ios::in | std::ios::out | std::ios::binary
                                                         : std::ios::out | std::ios::trunc | std::ios::binary;
    const std::unique_ptr<std::fstream> ownedStream(openFileStream(path, mode));
    std::fstream& stream = *ownedStream;
    if (!stream.is_open()) return false;
    BinaryDataWriter writer(&stream);
    map->write(writer);
    stream.flush();
    // Success needs both the writer and the stream to be good after the flush.
    return writer.ok() && stream.good();
}

// ---- factory content and first start ----

std::unique_ptr<std::istream> GenericPlugin::openFactoryContent() {
    // Checked first, and EResource is caught, so an absent resource and a failed open both give
    // nullptr.
    if (!resourceExists(kFactoryContentResource)) return nullptr;
    try {
        return std::unique_ptr<std::istream>(openResourceStream(kFactoryContentResource));
    } catch (const EResource&) {
        return nullptr;
    }
}

bool GenericPlugin::restoreFactoryContent(bool overwrite) {
    ProcessState& process = processState();
    PresetManager* manager = process.mainPresetManager;
    bool installed = false;
    if (std::unique_ptr<std::istream> content = openFactoryContent()) {
        SetupDocsArchive archive(content.get());
        archive.overwrite = overwrite;
        // The data folder is extracted whenever the archive opens; presets only when the main
        // manager has a path, and only that result is returned.
        archive.extractFolder(kArchiveDataFolder, dataFolder());
        if (manager != nullptr && !manager->path.empty()) {
            installed = archive.extractFolder(kArchivePresetFolder, manager->path);
        }
    }
    // Refreshed even when no content was found, so the lists match what is on disk.
    if (manager != nullptr) manager->refresh();
    for (PresetManager* component : process.componentPresetManagers) component->refresh();
    return installed;
}

void GenericPlugin::firstInstanceStartup() {
    // A missing or unreadable map file leaves the factory map in place.
    if (!revertControllerMap()) loadFactoryControllerMap();
    loadSettings();
    ProcessState& process = processState();
    // Copied before the write below, since serializing with a writer clears firstRunOfVersion.
    const bool firstRun = process.firstRunOfVersion;
    if (firstRun) {
        // Everything at once, with the new version text, so the next start is not a first run.
        RegistryWriter writer(settingsKeyPath());
        serializeSettings(writer);
    }
    // Overwrite is set only when the running version has a nonzero beta number.
    const bool overwrite = process.versionInfo != nullptr && process.versionInfo->version().beta != 0;
    if (firstRun) {
        restoreFactoryContent(overwrite);
    } else if (process.mainPresetManager != nullptr && isEmptyPresetFolder(*process.mainPresetManager)) {
        restoreFactoryContent(overwrite);
    }
}
