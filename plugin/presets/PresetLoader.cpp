/*
 * Loads a preset from a stream into a plugin's parameters and custom values. A binary preset is a
 * tag, a version, a value count, floats and then a custom-value block read by the plugin. A text
 * preset is a header section followed by Parameters and Settings sections. PresetLoader checks
 * signature and version through overridable accept methods, records failures through recordError
 * and returns an ErrorResult built from itself. CustomPresetLoader maps stored values to plugin
 * parameters through slots: one per parameter for the current version, or for older binary
 * versions a table built from a PMap resource. All parameter changes of a load run between
 * beginUpdate and endUpdate on the plugin.
 */
#include "plugin/presets/PresetLoader.h"
#include "foundation/TextUtils.h"

#include <cerrno>
#include <cstdlib>
#include <iostream>

#include "foundation/BinaryData.h"
#include "foundation/NeutralNumbers.h"
#include "foundation/Resources.h"
#include "foundation/SectionedText.h"
#include "plugin/GenericPlugin.h"
#include "plugin/parameters/AbstractPluginParameter.h"
#include "plugin/presets/PresetManager.h"

namespace {


// Whole text as one decimal number; 0 when it does not parse completely.
float parseDecimal(const std::string& text) {
    // Takes the whole text or nothing: "0.5" gives 0.5, while "0.5x" and "" give 0, so a bad value
    // sets the parameter to 0.
    if (text.empty()) return 0.0f;
    // Read in the "C" locale: a host's decimal comma must not change a preset's values.
    const NeutralNumbers neutral;
    char* end = nullptr;
    const double parsed = std::strtod(text.c_str(), &end);
    if (end != text.c_str() + text.size()) return 0.0f;
    return static_cast<float>(parsed);
}

// Consumes the keys of the current section so the reader moves on to the next section header.
void skipSection(IniReader& reader) {
    while (!reader.readKey().empty()) {
    }
}

} // namespace

// ---- PresetLoader ----------------------------------------------------------------------

PresetLoader::PresetLoader(GenericPlugin* plugin, GenericPlugin* customValuePlugin,
                           const std::string& signature)
    : plugin(plugin), customValuePlugin(customValuePlugin), signature(signature) {}

PresetLoader::~PresetLoader() = default;

// Hooks for subclasses; the base loader does nothing before or after values are set.
void PresetLoader::endLoad(std::int32_t /*version*/) {}

std::string PresetLoader::getSignature() const {
    return signature;
}

void PresetLoader::beginLoad(std::int32_t /*version*/) {}

// Base rule: only the exact signature from getSignature. The version is ignored here but passed on
// for subclasses.
bool PresetLoader::acceptSignature(const std::string& signatureText, std::int32_t /*version*/) {
    return signatureText == getSignature();
}

// The base loader accepts every version; CustomPresetLoader narrows this.
bool PresetLoader::acceptVersion(std::int32_t /*version*/) {
    return true;
}

std::string PresetLoader::headerSection() const {
    // An empty sectionName means text presets open with a "Preset" section.
    return sectionName.get().empty() ? std::string("Preset") : sectionName.get();
}

// Records an error without setting failed_, so an unknown name alone does not mark the load as
// failed.
void PresetLoader::reportUnknownParameter(const std::string& parameterName) {
    recordError(kLoadError, "Unknown parameter: " + parameterName);
}

void PresetLoader::fail(const std::string& message) {
    failed_ = true;
    recordError(kLoadError, message);
}

// Runs at the start of each read so errors from an earlier read do not carry over.
void PresetLoader::restart() {
    failed_ = false;
    clearError();
}

void PresetLoader::beginPluginUpdate() {
    if (plugin != nullptr) plugin->beginUpdate();
}

void PresetLoader::endPluginUpdate() {
    if (plugin != nullptr) plugin->endUpdate();
}

// Used by the text path. A non-empty expectedSignature overrides acceptSignature. The accepted
// signature goes into signatureRead before the version check, which
// CustomPresetLoader::acceptVersion reads.
bool PresetLoader::checkSignatureAndVersion(const std::string& signatureText, std::int32_t version,
                                            std::int32_t expectedVersion,
                                            const std::string& expectedSignature) {
    const bool signatureAccepted = !expectedSignature.empty() ? signatureText == expectedSignature
                                                              : acceptSignature(signatureText, version);
    if (!signatureAccepted) {
        fail("Unknown preset signature (likely intended for another Quorvanta plug-in): " +
                                    signatureText);
        return false;
    }
    signatureRead = signatureText;
    return checkVersion(version, expectedVersion);
}

bool PresetLoader::checkVersion(std::int32_t version, std::int32_t expectedVersion) {
    // An expectedVersion of -1 means no fixed version, and the subclass decides.
    const bool accepted = expectedVersion != -1 ? version == expectedVersion : acceptVersion(version);
    if (!accepted) fail("Preset version not supported: " + std::to_string(version));
    return accepted;
}

ErrorResult PresetLoader::readPreset(std::istream& stream, std::int32_t expectedVersion,
                                     const std::string& expectedSignature) {
    // Remembered so a text preset can be reread from its first byte.
    const std::streampos start = stream.tellg();
    BinaryDataReader reader(&stream);
    char tag[4] = {0, 0, 0, 0};
    stream.read(tag, 4);
    std::int32_t version = reader.readInt32();
    std::string signatureText;
    // A stream shorter than eight bytes leaves the signature empty and the version 0, which later
    // selects the permissions message.
    if (reader.ok()) {
        signatureText.assign(tag, 4);
    } else {
        version = 0;
    }

    // Errors are reset only after the header is read. textFlag is cleared so beginLoad and
    // acceptVersion take the binary path.
    restart();
    textFlag = false;

    const bool signatureAccepted = !expectedSignature.empty() ? signatureText == expectedSignature
                                                              : acceptSignature(signatureText, version);
    if (!signatureAccepted) {
        // Only consulted after the signature is refused, so a file whose signature is accepted is
        // always read as binary.
        if (static_cast<std::uint32_t>(version) > 0xFFFF) {
            // Eight bytes of text, not a binary header.
            stream.clear();
            stream.seekg(start);
            return readTextPreset(stream, expectedVersion, expectedSignature);
        }
        if (signatureText.empty()) {
            fail("Incorrect file permissions or corrupt preset file.");
        } else {
            fail("Unknown preset signature (likely intended for another Quorvanta plug-in): " +
                            signatureText);
        }
        return ErrorResult(*this);
    }
    signatureRead = signatureText;
    if (!checkVersion(version, expectedVersion)) return ErrorResult(*this);

    // beginLoad runs after acceptVersion has built the slots for this version, and
    // getNumParameters is read after that.
    beginPluginUpdate();
    beginLoad(version);
    const int count = getNumParameters();
    const std::int32_t valueCount = reader.readInt32();
    // A negative or unreadable count reads no values. With 80 values stored and 100 slots, 80
    // values are set and slots 80 to 99 are reset.
    const int present = reader.ok() ? std::max(0, std::min<int>(valueCount, count)) : 0;
    int index = 0;
    for (; index < present; ++index) {
        const float value = reader.readFloat();
        // A truncated file stops here: what it lacks takes defaults, never bytes that were not there.
        if (!reader.ok()) break;
        setParameterValue(index, value);
    }
    // Every slot not set from the file is reset, so no value from a previous preset survives.
    for (; index < count; ++index) resetParameter(index);
    const bool valuesFailed = !reader.ok();
    bool customValuesRead = true;
    if (customValuePlugin != nullptr) {
        if (valuesFailed) {
            // Nothing left to read; the block is missing as far as this preset goes.
            customValuePlugin->customValues.clear();
            customValuePlugin->notifyListener(GenericPlugin::NotifyCustomValues, 0);
        } else {
            // The plugin reads its own block from the same reader, right after the values.
            customValuesRead = customValuePlugin->readCustomValues(reader);
        }
    }
    endLoad(version);
    endPluginUpdate();
    // The failure is recorded after endUpdate, so parameters already set stay set.
    if (valuesFailed || !customValuesRead || !reader.ok()) fail("Invalid file format.");
    return ErrorResult(*this);
}

ErrorResult PresetLoader::readTextHeader(IniReader& reader, std::int32_t expectedVersion,
                                         const std::string& expectedSignature) {
    // The header is accepted only when the first readKey yields no key and no error and leaves the
    // reader in the header section.
    const std::string firstKey = reader.readKey();
    if (!firstKey.empty() || reader.error() != IniReader::none || reader.section() != headerSection()) {
        fail("Invalid preset header.");
        return ErrorResult(*this);
    }
    std::string signatureText;
    // Header fields are reset on each read; a file without a Modified key counts as modified.
    headerVersion = 0;
    headerName.clear();
    headerAuthor.clear();
    headerDescription.clear();
    headerTags.clear();
    modified = true;
    for (std::string key = reader.readKey(); !key.empty(); key = reader.readKey()) {
        const std::string& value = reader.value();
        if (key == "Signature") {
            signatureText = value;
        } else if (key == "Version") {
            // A version that is not a whole number counts as 0.
            if (!parseWholeInt(value, headerVersion)) headerVersion = 0;
        } else if (key == "Modified") {
            std::int32_t flag = 1;
            if (parseWholeInt(value, flag) && flag == 0) modified = false;
        } else if (key == "Name") {
            headerName = value;
        } else if (key == "Author") {
            headerAuthor = value;
        } else if (key == "Description") {
            headerDescription = value;
        } else if (key == "Tags") {
            headerTags = value;
        }
    }
    // Set before the check so acceptVersion and, later, beginLoad take the text path.
    textFlag = true;
    checkSignatureAndVersion(signatureText, headerVersion, expectedVersion, expectedSignature);
    return ErrorResult(*this);
}

// Checks only the header. Version -1 lets acceptVersion decide, and no parameter is touched.
ErrorResult PresetLoader::validateTextPreset(std::istream& stream, const std::string& expectedSignature) {
    restart();
    IniReader reader(&stream);
    return readTextHeader(reader, -1, expectedSignature);
}

ErrorResult PresetLoader::readTextPreset(std::istream& stream, std::int32_t expectedVersion,
                                         const std::string& expectedSignature) {
    IniReader reader(&stream);
    readTextHeader(reader, expectedVersion, expectedSignature);
    if (hasError()) return ErrorResult(*this);

    beginPluginUpdate();
    beginLoad(headerVersion);
    const int count = getNumParameters();
    // Marks which parameters the file set; unmarked ones are reset after all sections are read.
    std::vector<bool> set(static_cast<std::size_t>(std::max(count, 0)), false);
    bool settingsSeen = false;
    const std::string header = headerSection();
    // Reads sections until input ends or the header section appears again; unknown sections are
    // skipped.
    while (!reader.section().empty() && reader.section() != header) {
        const std::string section = reader.section();
        if (section == "Parameters") {
            for (std::string key = reader.readKey(); !key.empty(); key = reader.readKey()) {
                // Unknown names report an error and return -1, which marks nothing.
                const int index = setParameterByName(key, parseDecimal(reader.value()));
                if (index >= 0 && index < count) set[static_cast<std::size_t>(index)] = true;
            }
        } else if (section == "Settings") {
            settingsSeen = true;
            if (customValuePlugin != nullptr) {
                std::map<std::string, std::string> values;
                for (std::string key = reader.readKey(); !key.empty(); key = reader.readKey())
                    values[key] = reader.value();
                // Replaces the custom values wholesale with this section's keys. Listeners are
                // notified only when the section read without error.
                customValuePlugin->customValues = std::move(values);
                if (reader.error() == IniReader::none)
                    customValuePlugin->notifyListener(GenericPlugin::NotifyCustomValues, 0);
            } else {
                skipSection(reader);
            }
        } else {
            skipSection(reader);
        }
    }
    for (int index = 0; index < count; ++index) {
        if (!set[static_cast<std::size_t>(index)]) resetParameter(index);
    }
    if (customValuePlugin != nullptr) {
        // A text preset without Settings clears the values left by a previous preset, as a binary
        // file without values does.
        if (!settingsSeen) {
            customValuePlugin->customValues.clear();
            customValuePlugin->notifyListener(GenericPlugin::NotifyCustomValues, 0);
        }
        // Header metadata goes into the custom values under the keys binary presets use. An empty
        // field leaves any Settings value with the same key in place.
        if (!headerAuthor.empty()) customValuePlugin->customValues["AUTHOR"] = headerAuthor;
        if (!headerDescription.empty()) customValuePlugin->customValues["DESCRIPTION"] = headerDescription;
        if (!headerTags.empty()) customValuePlugin->customValues["TAGS"] = headerTags;
    }
    endLoad(headerVersion);
    endPluginUpdate();
    if (reader.error() != IniReader::none) fail("Invalid file format.");
    // Only a load without failure that carries a Name key updates the plugin's current preset name
    // and modified flag.
    if (customValuePlugin != nullptr && !failed() && !headerName.empty()) {
        if (CurrentPresetInfo* current = customValuePlugin->getCurrentPreset()) current->modified = modified;
        customValuePlugin->setCurrentPresetName(headerName, -2);
    }
    return ErrorResult(*this);
}

// ---- CustomPresetLoader ----------------------------------------------------------------

CustomPresetLoader::CustomPresetLoader(GenericPlugin* plugin, std::int32_t currentVersion)
    : PresetLoader(plugin, plugin, plugin != nullptr ? plugin->code : std::string()),
      currentVersion(currentVersion) {
    // Without remapping every version loads straight into the parameters.
    addAllParameterSlots();
}

CustomPresetLoader::~CustomPresetLoader() = default;

int CustomPresetLoader::getNumParameters() const {
    return static_cast<int>(slots.size());
}

// Slots are numbered in the order they are added. A null parameter still takes a slot, so later
// indices keep their place, but it gets no name. emplace keeps the first index for a name, so a
// name or alias shared by two parameters resolves to the earlier one.
void CustomPresetLoader::addSlot(AbstractPluginParameter* parameter) {
    const int index = static_cast<int>(slots.size());
    slots.push_back(Slot{parameter, 0.0f});
    if (parameter == nullptr) return;
    nameMap.emplace(parameter->name, index);
    for (const std::string& alias : parameter->aliases) nameMap.emplace(alias, index);
}

// One slot per plugin parameter, in plugin order; used for the current version and for every text
// preset.
void CustomPresetLoader::addAllParameterSlots() {
    slots.clear();
    nameMap.clear();
    if (plugin == nullptr) return;
    const int count = plugin->getNumParameters();
    for (int i = 0; i < count; ++i) addSlot(plugin->getParameter(i));
}

// Text presets always use the full slot table, since they match by name. For older binary
// versions, parameters the map lists as having no source get their defaults before values are set.
void CustomPresetLoader::beginLoad(std::int32_t /*version*/) {
    if (textFlag) {
        addAllParameterSlots();
        return;
    }
    if (currentVersion == -1 || plugin == nullptr) return;
    for (const std::int32_t index : defaultList) {
        if (AbstractPluginParameter* parameter = plugin->getParameter(index))
            parameter->setValue(parameter->getDefaultValue(), 0);
    }
}

// Besides the plugin's own code, a signature from acceptedSignatures is accepted only together
// with its paired version.
bool CustomPresetLoader::acceptSignature(const std::string& signatureText, std::int32_t version) {
    if (signatureText == getSignature()) return true;
    for (const auto& [other, otherVersion] : acceptedSignatures) {
        if (signatureText == other && version == otherVersion) return true;
    }
    return false;
}

// A signature accepted from acceptedSignatures skips the version check entirely. Text presets must
// carry exactly currentVersion, while binary ones may be older and get remapped slots.
bool CustomPresetLoader::acceptVersion(std::int32_t version) {
    for (const auto& accepted : acceptedSignatures) {
        if (signatureRead == accepted.first) return true;
    }
    if (currentVersion == -1) return true;
    if (textFlag) return version == currentVersion;
    if (!validatePresetMaps()) std::cerr << "release_assert failed" << std::endl;
    // The slot table of builtVersion is kept, so several presets of one version read the map only
    // once.
    if (builtVersion == version) return true;
    // Non-positive versions and versions above currentVersion are refused. With currentVersion 5
    // and a file at version 3, the map for version 3 builds the slots.
    if (version <= 0 || version > currentVersion) return false;

    // Cleared before loadPresetMap. When it fails, the table stays empty and builtVersion
    // unchanged, so the next file of that version tries again.
    slots.clear();
    nameMap.clear();
    if (version == currentVersion) {
        addAllParameterSlots();
        defaultList.clear();
    } else {
        std::vector<std::int32_t> oldToNew, defaults;
        std::int32_t dropped = 0;
        if (!loadPresetMap(version, oldToNew, defaults, dropped)) return false;
        // Old index i fills slot i. A -1 gives a slot without a parameter, so its stored value is
        // kept in the slot but reaches nothing.
        for (const std::int32_t index : oldToNew) addSlot(index >= 0 ? plugin->getParameter(index) : nullptr);
        defaultList = std::move(defaults);
    }
    builtVersion = version;
    return true;
}

void CustomPresetLoader::resetParameter(int index) {
    if (index < 0 || index >= getNumParameters()) return;
    if (AbstractPluginParameter* parameter = slots[static_cast<std::size_t>(index)].parameter)
        parameter->setValue(parameter->getDefaultValue(), 0);
}

int CustomPresetLoader::setParameterByName(const std::string& parameterName, float value) {
    const auto found = nameMap.find(parameterName);
    if (found == nameMap.end()) {
        reportUnknownParameter(parameterName);
        return -1;
    }
    setParameterValue(found->second, value);
    return found->second;
}

void CustomPresetLoader::setParameterValue(int index, float value) {
    if (index < 0 || index >= getNumParameters()) return;
    Slot& slot = slots[static_cast<std::size_t>(index)];
    if (slot.parameter != nullptr) slot.parameter->setValue(value, 0);
    // The value is kept in the slot even when the slot has no parameter.
    slot.value = value;
}

std::string CustomPresetLoader::presetMapName(std::int32_t version) const {
    // With signature "Abcd" and version 3 this gives "PresetMap_Abcd_3.qvpresetmap".
    return "PresetMap_" + getSignature() + "_" + std::to_string(version) + ".qvpresetmap";
}

// A missing resource (EResource) yields null, which callers treat as no map for that version.
std::unique_ptr<std::istream> CustomPresetLoader::openPresetMap(const std::string& resourceName) {
    try {
        return std::unique_ptr<std::istream>(openResourceStream(resourceName));
    } catch (const EResource&) {
        return nullptr;
    }
}

// After the PMap header come the new count, the old count, oldCount indices (-1 for a dropped
// value), and then one index for each new parameter without an old source.
bool CustomPresetLoader::parsePresetMap(BinaryDataReader& reader, PresetMap& map) {
    if (!reader.readHeader("PMap")) return false;
    map = PresetMap();
    map.newCount = reader.readInt32();
    const std::int32_t oldCount = reader.readInt32();
    if (!reader.ok() || map.newCount <= 0 || oldCount <= 0 || map.newCount > kMaxMapCount ||
        oldCount > kMaxMapCount)
        return false;
    for (std::int32_t i = 0; i < oldCount; ++i) {
        const std::int32_t index = reader.readInt32();
        if (!reader.ok()) return false;
        if (index == -1) {
            ++map.droppedCount;
        } else if (index < 0 || index >= map.newCount) {
            return false;
        }
        map.oldToNew.push_back(index);
    }
    // Parameters without a source = new - (old - dropped). With new 10 and old 9 of which 1 is
    // dropped, 8 are mapped and 2 default indices are read.
    const std::int64_t defaultCount =
        static_cast<std::int64_t>(map.droppedCount) + map.newCount - static_cast<std::int64_t>(oldCount);
    if (defaultCount < 0) return false;
    for (std::int64_t i = 0; i < defaultCount; ++i) {
        const std::int32_t index = reader.readInt32();
        if (!reader.ok() || index < 0 || index >= map.newCount) return false;
        map.defaults.push_back(index);
    }
    return reader.ok();
}

bool CustomPresetLoader::mapFitsPlugin(const PresetMap& map) const {
    // A map fits only when it covers exactly the plugin's parameter count, both as newCount and as
    // mapped entries plus defaults.
    const std::int64_t parameterCount = plugin != nullptr ? plugin->getNumParameters() : 0;
    const std::int64_t total = static_cast<std::int64_t>(map.oldToNew.size()) +
                               static_cast<std::int64_t>(map.defaults.size()) - map.droppedCount;
    return total == parameterCount && map.newCount == parameterCount;
}

bool CustomPresetLoader::loadPresetMap(std::int32_t version, std::vector<std::int32_t>& oldToNew,
                                       std::vector<std::int32_t>& defaults, std::int32_t& droppedCount) {
    std::unique_ptr<std::istream> stream = openPresetMap(presetMapName(version));
    if (!stream) return false;
    BinaryDataReader reader(stream.get());
    PresetMap map;
    if (!parsePresetMap(reader, map) || !mapFitsPlugin(map)) return false;
    oldToNew = std::move(map.oldToNew);
    defaults = std::move(map.defaults);
    droppedCount = map.droppedCount;
    return true;
}

// Walks down from currentVersion - 1. The first missing map ends the walk as valid, so versions
// below a gap are not checked.
bool CustomPresetLoader::validatePresetMaps() {
    for (std::int32_t version = currentVersion - 1; version > 0; --version) {
        std::unique_ptr<std::istream> stream = openPresetMap(presetMapName(version));
        if (!stream) return true;
        BinaryDataReader reader(stream.get());
        PresetMap map;
        if (!parsePresetMap(reader, map) || !mapFitsPlugin(map)) return false;
    }
    return true;
}
