/*
 * Holds a subset of the plug-in's parameters with a name index and saves it as a binary or text
 * preset. Loading goes through CollectionPresetLoader, which feeds values back by index or by
 * name. Text names are written relative to the collection's common prefix and resolved back
 * through indexOfRelativeName, so one component's preset fits another component of the same kind.
 * A partial save patches only a range of plug-in indexes in an existing file: binary bytes are
 * overwritten in memory, text is re-emitted section by section, and the result replaces the file
 * only after every check has passed.
 */
#include "plugin/presets/PresetParameterCollection.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>

#include "foundation/BinaryData.h"
#include "foundation/Files.h"
#include "foundation/SectionedText.h"
#include "foundation/TextUtils.h"
#include "plugin/GenericPlugin.h"
#include "plugin/parameters/AbstractPluginParameter.h"
#include "plugin/parameters/GenericParameterOwner.h"
#include "plugin/presets/PresetManager.h"

namespace {

const char* const kNumActive = "Num Active ";

bool startsWith(const std::string& text, const std::string& prefix) {
    return text.size() >= prefix.size() && text.compare(0, prefix.size(), prefix) == 0;
}

// Binary mode keeps the bytes as stored, which a partial binary save needs because it overwrites
// them at fixed offsets.
bool readWholeFile(const std::string& path, std::string& content) {
    const std::unique_ptr<std::fstream> ownedIn(openFileStream(path, std::ios::in | std::ios::binary));
    std::fstream& in = *ownedIn;
    if (!in) return false;
    std::ostringstream buffer;
    buffer << in.rdbuf();
    if (in.bad()) return false;
    content = buffer.str();
    return true;
}


} // namespace

// ---- PresetParameterCollection ---------------------------------------------------------

PresetParameterCollection::PresetParameterCollection(GenericPlugin* plugin)
    : ParameterCollection(plugin), plugin(plugin) {}

PresetParameterCollection::~PresetParameterCollection() = default;

// A null parameter still takes an index from the base collection but gets no names, so indexOf
// never returns that index.
int PresetParameterCollection::addParameter(AbstractPluginParameter* parameter) {
    const int index = ParameterCollection::addParameter(parameter);
    if (parameter != nullptr) {
        nameMap.emplace(parameter->name, index);
        for (const std::string& alias : parameter->aliases) nameMap.emplace(alias, index);
    }
    return index;
}

int PresetParameterCollection::indexOf(const std::string& parameterName) const {
    const auto found = nameMap.find(parameterName);
    return found == nameMap.end() ? -1 : found->second;
}

std::string PresetParameterCollection::getSignature() const {
    // Cached in the mutable field on the first call; with no plug-in it stays empty and is looked
    // up again on each call.
    if (signature.empty() && plugin != nullptr) signature = plugin->code;
    return signature;
}

std::string PresetParameterCollection::commonPrefix() const {
    if (parameters.empty() || parameters[0] == nullptr || parameters[0]->owner == nullptr)
        return std::string();
    const std::string setName = parameters[0]->owner->getName();
    if (setName.empty()) return std::string();
    const std::string prefix = setName + " ";
    for (const AbstractPluginParameter* parameter : parameters) {
        if (parameter == nullptr) return std::string();
        if (!startsWith(parameter->name, prefix) && !startsWith(parameter->name, kNumActive + prefix))
            return std::string();
    }
    return prefix;
}

std::string PresetParameterCollection::relativeName(const AbstractPluginParameter* parameter,
                                                    const std::string& prefix) {
    // prefix is expected to come from commonPrefix, which guarantees that every name starts with
    // it. Under "Band 1 ", "Band 1 Gain" becomes "Gain" and "Num Active Band 1 Filters" becomes
    // "Num Active Filters".
    if (prefix.empty()) return parameter->name;
    const std::string numActive = kNumActive + prefix;
    if (startsWith(parameter->name, numActive)) return kNumActive + parameter->name.substr(numActive.size());
    return parameter->name.size() >= prefix.size() ? parameter->name.substr(prefix.size()) : std::string();
}

int PresetParameterCollection::indexOfRelativeName(const std::string& relative,
                                                   const std::string& prefix) const {
    // This reverses relativeName. Under "Band 2 ", "Gain" looks up "Band 2 Gain", while "Num
    // Active Filters" first tries "Band 2 Num Active Filters" and then "Num Active Band 2
    // Filters". A preset saved from band 1 therefore lands in band 2.
    int index = indexOf(prefix + relative);
    const std::string numActive = kNumActive;
    if (index < 0 && !prefix.empty() && startsWith(relative, numActive))
        index = indexOf(numActive + prefix + relative.substr(numActive.size()));
    return index;
}

bool PresetParameterCollection::coversPlugin() const {
    return plugin != nullptr && size() == plugin->getNumParameters();
}

bool PresetParameterCollection::inRange(const AbstractPluginParameter* parameter, int first,
                                        int count) const {
    // first -1 means the whole collection. The range tests the parameter's plug-in index, not its
    // position in the collection, and long long keeps first + count from overflowing. For example,
    // first 16 with count 8 takes indexes 16 to 23.
    if (first == -1) return true;
    const long long index = parameter->index;
    return index >= first && index < static_cast<long long>(first) + count;
}

std::string PresetParameterCollection::headerSection() const {
    return sectionName.get().empty() ? std::string("Preset") : sectionName.get();
}

ErrorResult PresetParameterCollection::loadPreset(const std::string& file, std::int32_t version) {
    // A fresh loader is made for each call. The empty expected signature leaves the decision to
    // the loader's acceptSignature, and version is passed as the expected version.
    CollectionPresetLoader loader(this);
    const std::unique_ptr<std::fstream> ownedStream(openFileStream(file, std::ios::in | std::ios::binary));
    std::fstream& stream = *ownedStream;
    return loader.readPreset(stream, version, std::string());
}

bool PresetParameterCollection::savePreset(const std::string& file, std::int32_t version, int first,
                                           int count) {
    // A partial save of a file that does not exist yet becomes a full save.
    if (first != -1 && !isExistingFile(file)) first = -1;
    const bool textPresets = plugin != nullptr && (plugin->flags & kTextPresetsFeature) != 0;
    if (textPresets && first != -1) return mergeIntoTextPreset(file, version, first, count);

    std::stringstream content(std::ios::in | std::ios::out | std::ios::binary);
    if (first != -1) {
        // The existing file is patched in memory and the result replaces it whole.
        std::string existing;
        if (!readWholeFile(file, existing)) return false;
        content.str(existing);
    }
    // A full text save passes flags 0, so it writes no name or modified flag. A partial text save
    // never reaches this line, and a partial binary save writes over the seeded old bytes from the
    // stream's start.
    const bool written = textPresets ? writeTextPreset(content, version, 0)
                                     : writeBinaryPreset(content, version, first, count);
    return written && replaceFileContents(file, content.str());
}

bool PresetParameterCollection::writeBinaryPreset(std::iostream& stream, std::int32_t version, int first,
                                                  int count) {
    // The layout is four signature bytes (padded with zero bytes or cut to four), the version, the
    // value count, then one slot per parameter in collection order, then the custom values.
    BinaryDataWriter writer(&stream);
    if (first != -1) {
        BinaryDataReader reader(&stream);
        const std::streampos start = stream.tellg();
        char tag[4] = {0, 0, 0, 0};
        stream.read(tag, 4);
        const std::int32_t storedVersion = reader.readInt32();
        const std::int32_t storedCount = reader.readInt32();
        // Patching a file of another layout would shift every value after the first difference.
        if (!reader.ok() || std::string(tag, 4) != getSignature() || storedVersion != version ||
            storedCount != size())
            return false;
        // The header just checked is written again unchanged; seeking back makes every write land
        // at the file's own offsets.
        stream.seekp(start);
    }
    std::string tag = getSignature();
    tag.resize(4, '\0');
    stream.write(tag.data(), 4);
    writer.write(version);
    writer.write(static_cast<std::int32_t>(size()));
    for (const AbstractPluginParameter* parameter : parameters) {
        if (parameter != nullptr && inRange(parameter, first, count)) {
            writer.write(parameter->getValue());
        } else {
            // Skipping instead of writing keeps every later value at its fixed offset; in a
            // partial save the skipped bytes keep their old value.
            stream.seekp(4, std::ios::cur);
        }
    }
    // Custom values follow only for the collection that covers the plug-in, and only when the
    // process state's presetVersion[1] is positive.
    if (writer.ok() && coversPlugin() && GenericPlugin::processState().presetVersion[1] > 0)
        plugin->writeCustomValues(writer, true);
    return writer.ok();
}

bool PresetParameterCollection::writeTextPreset(std::ostream& stream, std::int32_t version, int flags) {
    IniWriter writer(&stream);
    writer.writeSection(headerSection());
    writer.writeValue("Signature", getSignature());
    // Version is written as a bare integer on its own line, ending with the writer's line ending.
    stream << "Version=" << version << writer.lineEnd.get();
    const bool all = coversPlugin();
    // Name, Modified, Author, Description and Tags belong to the whole plug-in, so a component's
    // preset carries only Signature and Version in its header.
    if (all) {
        if ((flags & kWriteName) != 0) {
            const CurrentPresetInfo* current = plugin->getCurrentPreset();
            writer.writeValue("Name", current != nullptr ? current->name.get() : std::string());
            stream << "Modified=" << (current != nullptr && current->modified.get() ? 1 : 0)
                   << writer.lineEnd.get();
        }
        for (int i = 1; i <= 3; ++i) writeHeaderLine(writer, i);
    }
    writer.writeSection("Parameters");
    const std::string prefix = commonPrefix();
    for (const AbstractPluginParameter* parameter : parameters) {
        if (parameter != nullptr) writer.writeDouble(relativeName(parameter, prefix), parameter->getValue());
    }
    // The Settings section holds every custom value. It is left out for components, and also once
    // the stream has failed.
    if (stream.good() && all) {
        writer.writeSection("Settings");
        for (const auto& [key, value] : plugin->customValues) writer.writeValue(key, value);
    }
    return stream.good();
}

void PresetParameterCollection::writeHeaderLine(IniWriter& writer, int i) {
    static const char* const customKeys[] = {"AUTHOR", "DESCRIPTION", "TAGS"};
    static const char* const headerKeys[] = {"Author", "Description", "Tags"};
    // Any i outside 1 to 3, or a collection without a plug-in, writes nothing.
    if (i < 1 || i > 3 || plugin == nullptr) return;
    const auto found = plugin->customValues.find(customKeys[i - 1]);
    if (found != plugin->customValues.end() && !found->second.empty())
        writer.writeValue(headerKeys[i - 1], found->second);
}

bool PresetParameterCollection::mergeIntoTextPreset(const std::string& file, std::int32_t version, int first,
                                                    int count) {
    // Nothing reaches the file until the whole text has been re-emitted into out and the header's
    // signature and version have matched, so each refusal below leaves the file unchanged.
    std::string original;
    if (!readWholeFile(file, original)) return false;
    std::istringstream in(original, std::ios::in | std::ios::binary);
    std::ostringstream out(std::ios::out | std::ios::binary);
    IniWriter writer(&out);
    const std::string prefix = commonPrefix();
    const std::string header = headerSection();
    std::string storedSignature;
    std::int32_t storedVersion = 0;
    bool versionParsed = false;
    {
        IniReader reader(&in);
        // The first read must give no key and leave the reader in the header section, so a file
        // that does not open with the header is refused.
        if (!reader.readKey().empty() || reader.section() != header) return false;
        bool headerDone = false;
        while (!reader.section().empty()) {
            const std::string section = reader.section();
            // Only the first section can count as the header; a later section with the same name
            // is copied like any other.
            const bool isHeader = !headerDone && section == header;
            headerDone = true;
            writer.writeSection(section);
            if (section == "Parameters") {
                std::vector<bool> written(parameters.size(), false);
                for (std::string key = reader.readKey(); !key.empty(); key = reader.readKey()) {
                    const int index = indexOfRelativeName(key, prefix);
                    // A load only reports an unknown name, but a merge refuses a file holding any
                    // name the collection cannot place.
                    if (index < 0) return false;
                    const AbstractPluginParameter* parameter = parameters[static_cast<std::size_t>(index)];
                    // Keys in the range take the current value; all other keys keep their value
                    // text as read.
                    if (parameter != nullptr && inRange(parameter, first, count)) {
                        writer.writeDouble(key, parameter->getValue());
                        written[static_cast<std::size_t>(index)] = true;
                    } else {
                        writer.writeValue(key, reader.value());
                    }
                }
                // Range parameters that the file did not list are appended at the end of the
                // Parameters section.
                for (std::size_t i = 0; i < parameters.size(); ++i) {
                    const AbstractPluginParameter* parameter = parameters[i];
                    if (parameter != nullptr && !written[i] && inRange(parameter, first, count))
                        writer.writeDouble(relativeName(parameter, prefix), parameter->getValue());
                }
            } else {
                for (std::string key = reader.readKey(); !key.empty(); key = reader.readKey()) {
                    if (isHeader && key == "Signature") storedSignature = reader.value();
                    if (isHeader && key == "Version")
                        versionParsed = parseWholeInt(reader.value(), storedVersion);
                    writer.writeValue(key, reader.value());
                }
            }
        }
        // A reader error anywhere in the text refuses the merge, even when every section copied so
        // far was fine.
        if (reader.error() != IniReader::none) return false;
    }
    // The header is checked only after the whole copy. A header without a Version key fails here,
    // because versionParsed stays false.
    if (storedSignature != getSignature() || !versionParsed || storedVersion != version) return false;
    return out.good() && replaceFileContents(file, out.str());
}

// ---- CollectionPresetLoader ------------------------------------------------------------

CollectionPresetLoader::CollectionPresetLoader(PresetParameterCollection* collection)
    : PresetLoader(collection->plugin, nullptr, collection->getSignature()), collection(collection) {
    // The section name is copied once, so later changes to the collection's sectionName do not
    // reach this loader.
    sectionName = collection->sectionName.get();
}

int CollectionPresetLoader::getNumParameters() const {
    return collection->size();
}

std::string CollectionPresetLoader::getSignature() const {
    return collection->getSignature();
}

void CollectionPresetLoader::beginLoad(std::int32_t /*version*/) {
    // Only text reads resolve names, so namePrefix is computed only when textFlag is set and stays
    // empty for binary reads.
    if (textFlag) namePrefix = collection->commonPrefix();
}

void CollectionPresetLoader::resetParameter(int index) {
    // A slot for which get gives null is skipped.
    if (AbstractPluginParameter* parameter = collection->get(index))
        parameter->setValue(parameter->getDefaultValue(), 0);
}

int CollectionPresetLoader::setParameterByName(const std::string& parameterName, float value) {
    const int index = collection->indexOfRelativeName(parameterName, namePrefix);
    // An unknown name is reported and skipped, and the load goes on with the remaining names.
    if (index < 0) {
        reportUnknownParameter(parameterName);
        return -1;
    }
    setParameterValue(index, value);
    return index;
}

void CollectionPresetLoader::setParameterValue(int index, float value) {
    if (AbstractPluginParameter* parameter = collection->get(index)) parameter->setValue(value, 0);
}
