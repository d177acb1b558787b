#pragma once

#include <cstdint>
#include <set>
#include <string>

#include "clap/abi/ClapAbi.h"
#include "plugin/parameters/GenericPluginBase.h"

// Lists the product's preset files for a host's preset browser without an instance: declares
// one location (the user's preset folder, which also holds the installed factory presets) and
// the preset file type, then answers the metadata of one file at a time. Presets found this
// way are loaded later through the instance's preset-load extension.
//
// Threads: the host may call a provider from any thread, never one provider concurrently; it
// shares nothing writable with plug-in instances and only reads the entry's descriptors.
class PresetProvider {
public:
    // Fixed texts of the declared file type.
    static constexpr const char* kFileTypeName = "Quorvanta Preset";
    static constexpr const char* kFileTypeDescription = "Preset for a Quorvanta plugin";
    static constexpr const char* kFileExtension = "qvp";

    // `descriptor` and `pluginId` belong to the entry's descriptor block, which outlives the
    // provider (the host destroys providers before the last deinit).
    PresetProvider(const clap_preset_discovery_indexer* indexer,
                   const clap_preset_discovery_provider_descriptor* descriptor, const char* pluginId);
    PresetProvider(const PresetProvider&) = delete;
    PresetProvider& operator=(const PresetProvider&) = delete;
    ~PresetProvider() = default;

    const clap_preset_discovery_provider* record() const { return &record_; }

    // Installs the factory content when the preset folder is missing or empty, declares the
    // location and the file type and reads the favourites. A missing preset folder
    // or favourites file is no failure (the folder may be made later); a refused declaration or
    // a missing indexer is.
    bool init();
    // Reports one preset file; false, without calling the receiver, for another location kind,
    // a missing path or receiver, a folder, or a file that cannot be read or is not a preset of
    // this product (that file only: the indexer goes on with the next).
    bool getMetadata(std::uint32_t locationKind, const char* location,
                     const clap_preset_discovery_metadata_receiver* receiver);

    const std::string& presetFolder() const { return presetFolder_; }
    const std::set<std::string>& favorites() const { return favorites_; }
    const std::string& locationName() const { return locationName_; }

private:
    // On a fresh install, the first start's factory content, so that there is something to index.
    void installFactoryContent() const;
    // Whether the file at `path` is a readable preset of this product (binary or text form).
    bool isReadablePreset(const std::string& path) const;

    clap_preset_discovery_provider record_{};
    const clap_preset_discovery_indexer* indexer_;
    std::string pluginId_;
    GenericPluginInfo identity_;
    std::string presetFolder_;
    std::string locationName_;
    std::set<std::string> favorites_;
};
