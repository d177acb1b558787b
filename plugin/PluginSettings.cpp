/*
 * Keeps the plug-in's settings in the registry under a key built from product name and major
 * version. Shared and per-plug-in settings go through one SettingSerializer for both reading and
 * writing, each value passing its current value as its default so a missing entry keeps it. After
 * each pass serializeSettings publishes the display values to process-wide atomics, rescans the
 * preset folder if its stored path differs, and marks a first run of a version by comparing stored
 * and running version text. loadSettings then lets maker-wide display values override the
 * product's.
 */
#include "plugin/PluginSettings.h"

#include "foundation/Files.h"
#include "foundation/SettingSerializer.h"
#include "foundation/VersionInfo.h"
#include "plugin/presets/PresetManager.h"

namespace {

// The maker's own key: display values an administrator sets once for every product.
const char* const kMakerKeyPath = "Software\\Quorvanta";

std::string productKeyPath(const VersionInfo* version, const std::string& fallbackName) {
    // Without version info the fallback name is used with major version 1.
    if (version == nullptr) return registryKeyPath(fallbackName, 1);
    return registryKeyPath(version->productName(), version->version().major);
}

} // namespace

// ---- process-wide display values ----

std::atomic<std::int32_t> PluginDisplaySettings::graphicsAcceleration{1};
std::atomic<float> PluginDisplaySettings::displayScaleOverride{0.0f};

// 1 gives 0.0; any other value below 100, including 0 and negatives, gives 1.0; 100 or more is a
// percentage, so 150 gives 1.5.
float PluginDisplaySettings::scaleOverrideFor(std::int32_t retinaEnabled) {
    if (retinaEnabled == 1) return 0.0f;
    if (retinaEnabled < 100) return 1.0f;
    return static_cast<float>(retinaEnabled) / 100.0f;
}

// ---- settings objects ----

void GenericPlugin::SettingsBase::propertyChanged(AbstractProperty* /*property*/) {
    // Changes made while the object is inactive are not reported.
    if (!active.get()) return;
    changed();
}

void GenericPlugin::SettingsBase::update() {
    // After the base update the object writes all its values to the product key.
    UpdatedObject::update();
    writeToRegistry();
}

void GenericPlugin::SettingsBase::writeToRegistry() {
    RegistryWriter writer(productKeyPath(versionRecord, "Torvex"));
    serialize(writer);
}

GenericPlugin::Settings::Settings(GenericPlugin* plugin)
    : SettingsBase(GenericPlugin::processState().versionInfo), plugin(plugin) {}

void GenericPlugin::SharedSettings::serialize(SettingSerializer& serializer) {
    // Guarded, so that reading several changed values rewrites the store once, not per value.
    UpdateGuard guard(this);
    enableMidiProgramChanges = serializer.serializeBool(
        "EnableMIDIProgramChanges", enableMidiProgramChanges.get(), enableMidiProgramChanges.get());
    graphicsAcceleration = serializer.serializeInt("GraphicsAcceleration", graphicsAcceleration.get(),
                                                   graphicsAcceleration.get());
    retinaEnabled = serializer.serializeInt("RetinaEnabled", retinaEnabled.get(), retinaEnabled.get());
    showInteractiveHelp =
        serializer.serializeBool("showInteractiveHelp", showInteractiveHelp.get(), showInteractiveHelp.get());
    showWelcomeHint =
        serializer.serializeBool("showWelcomeHint", showWelcomeHint.get(), showWelcomeHint.get());
    showComponentDisplays = serializer.serializeBool("ShowComponentDisplays", showComponentDisplays.get(),
                                                     showComponentDisplays.get());
    presetBrowserTypeToSearch = serializer.serializeBool(
        "PresetBrowserTypeToSearch", presetBrowserTypeToSearch.get(), presetBrowserTypeToSearch.get());
}

// ---- the plug-in object's settings operations ----

std::string GenericPlugin::settingsKeyPath() {
    return productKeyPath(processState().versionInfo, "Torvex");
}

void GenericPlugin::serializeSettings(SettingSerializer& serializer) {
    ProcessState& process = processState();
    SharedSettings* shared = process.sharedSettings;
    if (shared != nullptr) shared->serialize(serializer);
    // Shared settings first, then this plug-in's own.
    if (settings != nullptr) settings->serialize(serializer);

    if (shared != nullptr) {
        // Published after both reading and writing, so the product's values become the
        // process-wide ones until loadSettings applies the maker's.
        PluginDisplaySettings::graphicsAcceleration = shared->graphicsAcceleration.get();
        PluginDisplaySettings::displayScaleOverride =
            PluginDisplaySettings::scaleOverrideFor(shared->retinaEnabled.get());
    }

    const VersionInfo* version = process.versionInfo;
    if (PresetManager* manager = process.mainPresetManager) {
        const std::string productName = version != nullptr ? version->productName() : name;
        const std::string suffix = version != nullptr ? version->majorVersionSuffix() : std::string();
        const std::string fallback = defaultPresetFolder(productName + suffix);
        // When reading, the stored path or the default folder; when writing, the current path is
        // stored.
        std::string folder = serializer.serializeString("PresetFolder", manager->path, fallback);
        if (folder != manager->path) {
            // A stored folder that no longer exists falls back to the default, and the root is
            // rescanned only when the path changed.
            if (!isExistingFolder(folder)) folder = fallback;
            manager->scanRoot(folder);
        }
    }

    const std::string running = version != nullptr ? version->version().toString() : std::string();
    const std::string stored = serializer.serializeString("CurrentVersion", running, std::string());
    // Writing always clears the flag; when reading, a missing entry (empty default) or a different
    // version text means a first run, which also shows the welcome hint.
    process.firstRunOfVersion = !serializer.isWriting() && stored != running;
    if (process.firstRunOfVersion && shared != nullptr) shared->showWelcomeHint = true;
}

void GenericPlugin::loadSettings() {
    RegistryReader productReader(settingsKeyPath());
    serializeSettings(productReader);

    // The maker-wide values are only ever read; they override the product's for the process.
    RegistryReader makerReader(kMakerKeyPath);
    // -1 marks an absent value; only values present in the maker key override.
    const std::int32_t acceleration = makerReader.serializeInt("GraphicsAcceleration", -1, -1);
    if (acceleration != -1) PluginDisplaySettings::graphicsAcceleration = acceleration;
    const std::int32_t retina = makerReader.serializeInt("RetinaEnabled", -1, -1);
    if (retina != -1)
        PluginDisplaySettings::displayScaleOverride = PluginDisplaySettings::scaleOverrideFor(retina);
}

void GenericPlugin::saveSettings() {
    RegistryWriter writer(settingsKeyPath());
    serializeSettings(writer);
}
