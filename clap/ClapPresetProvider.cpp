/*
 * Connects the C preset-discovery provider record to the PresetProvider object. The constructor
 * fills record_ with the free functions below, and each one recovers the object from provider_data
 * and forwards to it. init must come before getMetadata: it fills presetFolder_ and favorites_,
 * installs factory content into an empty folder, and declares the single file location and the
 * file type to the host's indexer. getMetadata then checks one file with isReadablePreset and, if
 * it passes, reports the file's name, creator, description, favourite flag, plug-in id and tags to
 * the receiver.
 */
#include "clap/ClapPresetProvider.h"

#include <fstream>
#include <memory>
#include <vector>

#include "clap/ClapProduct.h"
#include "foundation/BinaryData.h"
#include "foundation/FileEnumerator.h"
#include "foundation/Files.h"
#include "foundation/SettingSerializer.h"
#include "foundation/VersionInfo.h"
#include "plugin/presets/PresetFavorites.h"
#include "plugin/presets/PresetInfo.h"
#include "plugin/presets/PresetManager.h"

namespace {

// The constructor stores the owning PresetProvider in provider_data, so every callback below gets
// its object back through here; a null record gives null, and the callbacks then return false or
// do nothing.
PresetProvider* providerOf(const clap_preset_discovery_provider* record) {
    return record != nullptr ? static_cast<PresetProvider*>(record->provider_data) : nullptr;
}

bool providerInit(const clap_preset_discovery_provider* record) {
    PresetProvider* provider = providerOf(record);
    return provider != nullptr && provider->init();
}

// The object ends its own life through its record, so a provider given to the host must have been
// made with new and must not be touched after the host calls destroy.
void providerDestroy(const clap_preset_discovery_provider* record) {
    delete providerOf(record);
}

bool providerGetMetadata(const clap_preset_discovery_provider* record, std::uint32_t kind, const char* location,
                         const clap_preset_discovery_metadata_receiver* receiver) {
    PresetProvider* provider = providerOf(record);
    return provider != nullptr && provider->getMetadata(kind, location, receiver);
}

// Offers no provider extensions; null answers every id.
const void* providerGetExtension(const clap_preset_discovery_provider*, const char*) {
    return nullptr;
}

// A folder with any entry in it besides "." and "..".
bool hasEntries(const std::string& folder) {
    std::string pattern = folder;
    // Adds the separator only when the folder doesn't already end in one, so the pattern never
    // holds a doubled separator before the "*".
    if (pattern.empty() || pattern.back() != kPathSeparator) pattern += kPathSeparator;
    pattern += "*";
    // Two passes, first with the kFolders kind and then with kind 0; the first name other than "."
    // or ".." in either pass returns true.
    for (std::int32_t kind : {FileEnumerator::kFolders, 0}) {
        const std::unique_ptr<FileEnumerator> entries = FileEnumerator::create(pattern, kind);
        while (entries->next()) {
            if (entries->name() != "." && entries->name() != "..") return true;
        }
    }
    return false;
}

} // namespace

PresetProvider::PresetProvider(const clap_preset_discovery_indexer* indexer,
                               const clap_preset_discovery_provider_descriptor* descriptor, const char* pluginId)
    : indexer_(indexer), pluginId_(pluginId != nullptr ? pluginId : "") {
    // identity_ is filled once here; init takes the product name from it and isReadablePreset
    // takes the file tag.
    clapProduct().getPluginInfo(identity_);
    record_.desc = descriptor;
    record_.provider_data = this;
    record_.init = providerInit;
    record_.destroy = providerDestroy;
    record_.get_metadata = providerGetMetadata;
    record_.get_extension = providerGetExtension;
}

bool PresetProvider::init() {
    // Both declare callbacks are called unconditionally below, so init fails at once when either
    // is missing.
    if (indexer_ == nullptr || indexer_->declare_location == nullptr || indexer_->declare_filetype == nullptr)
        return false;
    const VersionInfo version(identity_.name);
    RegistryReader reader(registryKeyPath(identity_.name, version.version().major));
    const std::string fallback = defaultPresetFolder(identity_.name + version.majorVersionSuffix());
    // The same fallback serves when the setting is missing and, through the next line, when it is
    // stored empty; its folder name carries the major-version suffix of the registry key it pairs
    // with.
    presetFolder_ = reader.serializeString("PresetFolder", fallback, fallback);
    if (presetFolder_.empty()) presetFolder_ = fallback;
    locationName_ = identity_.name + " Preset Folder";
    // Runs before the location is declared, so the folder already holds the factory files when the
    // host first scans it.
    installFactoryContent();

    clap_preset_discovery_location location{};
    location.flags = CLAP_PRESET_DISCOVERY_IS_FACTORY_CONTENT | CLAP_PRESET_DISCOVERY_IS_USER_CONTENT;
    location.name = locationName_.c_str();
    location.kind = CLAP_PRESET_DISCOVERY_LOCATION_FILE;
    location.location = presetFolder_.c_str();
    // name and location point into members, so they stay valid for as long as the provider lives.
    if (!indexer_->declare_location(indexer_, &location)) return false;

    clap_preset_discovery_filetype fileType{};
    fileType.name = kFileTypeName;
    fileType.description = kFileTypeDescription;
    fileType.file_extension = kFileExtension;
    if (!indexer_->declare_filetype(indexer_, &fileType)) return false;

    // The favourites file sits directly in the preset folder; a missing or unreadable file only
    // leaves the list empty, since the read's result is not checked.
    std::string favoritesFile = presetFolder_;
    if (favoritesFile.back() != kPathSeparator) favoritesFile += kPathSeparator;
    favoritesFile += kFavoritesFileName;
    std::vector<std::string> listed;
    readPresetFavorites(favoritesFile, listed);
    // Clearing first means a repeated init replaces the old set rather than adding to it; paths
    // listed twice collapse into one.
    favorites_.clear();
    favorites_.insert(listed.begin(), listed.end());
    return true;
}

void PresetProvider::installFactoryContent() const {
    // A host's browser may index before any instance was ever made, when the folder does not
    // exist yet. The factory content is installed by the first start of a plug-in object, so
    // one is made (and dropped) here; it installs only what that first start would. A folder
    // with anything in it was set up already, or by the user, and is left as it is.
    if (isExistingFolder(presetFolder_) && hasEntries(presetFolder_)) return;
    // The object is made only for what its creation does, and it is destroyed when this scope
    // ends.
    std::unique_ptr<GenericPlugin> plugin(clapProduct().createPlugin());
}

bool PresetProvider::isReadablePreset(const std::string& path) const {
    const std::unique_ptr<std::fstream> ownedFile(openFileStream(path, std::ios::in | std::ios::binary));
    std::fstream& file = *ownedFile;
    if (!file.is_open()) return false;
    std::string tag(4, '\0');
    file.read(tag.data(), 4);
    // A file shorter than the four tag bytes is refused before any further reading.
    if (file.gcount() != 4) return false;
    BinaryDataReader reader(&file);
    const std::int32_t version = reader.readInt32();
    if (!reader.ok()) return false;
    // The version word is compared as unsigned, so any value above 65535, negative ones included,
    // takes the text path; 0x00010000 goes there, 3 does not.
    if (static_cast<std::uint32_t>(version) > 0xFFFF) {
        // Text form: the header section must parse.
        PresetEntry probe(path);
        return readPresetFileInfo(probe);
    }
    // In binary form the tag must equal identity_.code, and count must lie in 0..kMaxPresetValues
    // with count * 4 bytes still in the stream; for example, count 10 needs at least 40 bytes
    // left. The product is taken in 64 bits so a large count cannot overflow it.
    const std::int32_t count = reader.readInt32();
    if (!reader.ok() || tag != identity_.code || count < 0 || static_cast<std::uint32_t>(count) > kMaxPresetValues ||
        std::int64_t(count) * 4 > bytesLeftInStream(file))
        return false;
    // The loader reads the key/value block after the values and refuses a file cut short
    // inside it; a preset the host lists must load, so the block is read by the same rule.
    file.seekg(std::int64_t(count) * 4, std::ios::cur);
    return GenericPlugin::skipCustomValues(reader) && reader.ok();
}

bool PresetProvider::getMetadata(std::uint32_t locationKind, const char* location,
                                 const clap_preset_discovery_metadata_receiver* receiver) {
    // These early returns happen before any receiver call, so the indexer only moves on to the
    // next file.
    if (locationKind != CLAP_PRESET_DISCOVERY_LOCATION_FILE || location == nullptr || receiver == nullptr ||
        receiver->begin_preset == nullptr)
        return false;
    const std::string path(location);
    // Checking the path as an existing file first rules out folders and missing paths before any
    // stream is opened.
    if (!isExistingFile(path) || !isReadablePreset(path)) return false;

    PresetEntry entry(path);
    readPresetFileInfo(entry);
    // The file path is also the load key that the preset-load extension later receives; a refusal
    // from begin_preset ends the report before any other receiver call.
    if (!receiver->begin_preset(receiver, entry.name.c_str(), location)) return false;
    if (!entry.author.empty() && receiver->add_creator != nullptr) receiver->add_creator(receiver, entry.author.c_str());
    if (!entry.description.empty() && receiver->set_description != nullptr)
        receiver->set_description(receiver, entry.description.c_str());
    // The set holds paths exactly as read from the favourites file, so only an identical path
    // string counts as a favourite.
    if (favorites_.count(path) != 0 && receiver->set_flags != nullptr) {
        receiver->set_flags(receiver, CLAP_PRESET_DISCOVERY_IS_FACTORY_CONTENT | CLAP_PRESET_DISCOVERY_IS_USER_CONTENT |
                                          CLAP_PRESET_DISCOVERY_IS_FAVORITE);
    }
    if (receiver->add_plugin_id != nullptr) {
        // Tags the preset with the "clap" ABI and this entry's plug-in id, so the host ties it to
        // that plug-in.
        const clap_universal_plugin_id id{"clap", pluginId_.c_str()};
        receiver->add_plugin_id(receiver, &id);
    }
    if (receiver->add_feature != nullptr) {
        // Each of the preset's tags is reported as a separate feature.
        for (const std::string& tag : entry.tags) receiver->add_feature(receiver, tag.c_str());
    }
    return true;
}
