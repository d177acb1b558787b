/*
 * Reads and rewrites the author, description and tags stored inside a preset file, in either of
 * its two forms. A binary preset starts with a four-byte tag, a version and a count of four-byte
 * values, and its metadata sits in a tagged block of string pairs right after those values. When
 * the version field is above 0xFFFF, the first eight bytes are taken as the start of text and the
 * file is handled as a sectioned text preset instead. Rewrites build the whole new file in memory
 * and hand it to replaceFileContents, keeping the parts they do not interpret.
 */
#include "plugin/presets/PresetInfo.h"

#include <fstream>
#include <memory>
#include <iterator>
#include <map>
#include <sstream>

#include "foundation/BinaryData.h"
#include "foundation/FileEnumerator.h"
#include "foundation/Files.h"
#include "foundation/SectionedText.h"
#include "foundation/TextUtils.h"
#include "plugin/presets/PresetManager.h"

namespace {

// Tag that opens the custom-value block. It is compared with the four bytes read right after the
// parameter values.
constexpr const char* kCustomValuesTag = "CuSV";
// A pair is at least its two string lengths.
constexpr std::int64_t kMinPairBytes = 8;


// Always leaves `tag` four characters long, zero-filled past a short read, and answers false when
// fewer than four bytes came.
bool readTag(std::istream& stream, std::string& tag) {
    tag.assign(4, '\0');
    stream.read(tag.data(), 4);
    return stream.gcount() == 4 && !stream.fail();
}

// Sets at most one field per key and ignores unknown keys. Binary blocks use the upper-case keys
// and text sections the mixed-case ones, so "Author" found in a binary block sets nothing. Tags
// are split on commas into the entry's list.
void applyInfoValue(PresetEntry& entry, const std::string& key, const std::string& value, bool upperCase) {
    if (key == (upperCase ? "AUTHOR" : "Author"))
        entry.author = value;
    else if (key == (upperCase ? "DESCRIPTION" : "Description"))
        entry.description = value;
    else if (key == (upperCase ? "TAGS" : "Tags"))
        entry.tags = splitByComma(value);
}

// The pair count of a custom-value block, or -1 when the count cannot be right for the bytes
// that follow it.
std::int32_t readPairCount(BinaryDataReader& reader) {
    // Each pair needs at least kMinPairBytes, so a count of 100 with 500 bytes left is refused
    // (800 > 500) before any string is read.
    const std::int32_t count = reader.readInt32();
    if (!reader.ok() || count < 0) return -1;
    if (std::int64_t(count) * kMinPairBytes > bytesLeftInStream(*reader.stream())) return -1;
    return count;
}

// Finds the time by enumerating with the file name as pattern and taking the entry whose name
// matches exactly. `found` stays false when the path has no name after its folder part or no entry
// matches.
std::int64_t fileModificationTime(const std::string& path, bool& found) {
    found = false;
    const std::string name = path.substr(fileFolder(path).size());
    if (name.empty()) return 0;
    auto enumerator = FileEnumerator::create(path, 0);
    // The name is used as the pattern; a name holding "*" or "?" may match neighbours first.
    while (enumerator != nullptr && enumerator->next()) {
        if (enumerator->name() == name) {
            found = true;
            return enumerator->modificationTime();
        }
    }
    return 0;
}

} // namespace

bool readPresetFileInfo(PresetEntry& entry) {
    const std::unique_ptr<std::fstream> ownedFile(openFileStream(entry.path, std::ios::in | std::ios::binary));
    std::fstream& file = *ownedFile;
    // An unopened file sets nothing and still answers true, as a binary preset with no block
    // would.
    if (!file.is_open()) return true;
    BinaryDataReader reader(&file);
    std::string tag;
    // The tag is read but not checked, so any signature gets through; only the version decides
    // between text and binary.
    readTag(file, tag);
    const std::int32_t version = reader.readInt32();
    if (!reader.ok()) return true;
    // Compared unsigned, so a negative version also takes the text path.
    if (static_cast<std::uint32_t>(version) > 0xFFFF) {
        // The first eight bytes are text: the header of the "Preset" section.
        file.clear();
        file.seekg(0);
        return readTextPresetInfo(file, entry);
    }
    const std::int32_t count = reader.readInt32();
    // A count that is negative or larger than the file would move the read position outside
    // the file; such a file carries no block we could find.
    if (!reader.ok() || count < 0 || std::int64_t(count) * 4 > bytesLeftInStream(file)) return true;
    // Skips the parameter values, four bytes each, to land where the custom-value block would
    // start.
    file.seekg(std::int64_t(count) * 4, std::ios::cur);
    if (!readTag(file, tag) || tag != kCustomValuesTag) return true;
    // Discards the number after the tag, which rewritePresetInfo writes as 1.
    reader.readInt32();
    // A result of -1 means the loop never runs, so a damaged block sets nothing.
    const std::int32_t pairs = readPairCount(reader);
    for (std::int32_t i = 0; i < pairs; ++i) {
        const std::string key = reader.readString();
        const std::string value = reader.readString();
        // Stops at the first pair that could not be read whole; the pairs before it stay applied.
        if (!reader.ok()) break;
        applyInfoValue(entry, key, value, true);
    }
    return true;
}

// Reads keys of the first section only, until the reader returns an empty key. The answer is false
// when beginSection fails or the reader ends in an error state.
bool readTextPresetInfo(std::istream& stream, PresetEntry& entry) {
    IniReader reader(&stream);
    if (!reader.beginSection(std::string())) return false;
    for (std::string key = reader.readKey(); !key.empty(); key = reader.readKey())
        applyInfoValue(entry, key, reader.value(), false);
    return reader.error() == IniReader::none;
}

void writePresetInfoLine(IniWriter& writer, int keyIndex, const std::string& value) {
    // Index 0 ("Name") is allowed too. Indices outside 0..3 and empty values write nothing, so a
    // cleared field loses its line.
    if (value.empty() || keyIndex < 0 || keyIndex > 3) return;
    writer.writeValue(kPresetInfoKeys[keyIndex], value);
}

// Every section and key passes back through an IniWriter, which is why comments and blank lines do
// not survive.
void rewriteTextPresetInfo(std::istream& stream, PresetEntry& entry) {
    IniReader reader(&stream);
    if (!reader.beginSection(std::string())) return;
    std::ostringstream text;
    IniWriter writer(&text);
    writer.lineEnd = std::string("\n");

    std::string section = reader.section();
    // Each pass writes one section. The key loop ends at the next section header or at end of
    // input, and reader.section() then names that next section or is empty.
    for (;;) {
        writer.writeSection(section);
        const bool presetSection = section == "Preset";
        for (std::string key = reader.readKey(); !key.empty(); key = reader.readKey()) {
            bool infoKey = false;
            // All four info keys, "Name" included, are held back from the Preset section; only
            // indices 1 to 3 are written afterwards.
            for (const char* name : kPresetInfoKeys) infoKey = infoKey || key == name;
            if (presetSection && infoKey) continue;
            writer.writeValue(key, reader.value());
        }
        if (presetSection) {
            writePresetInfoLine(writer, 1, entry.author);
            writePresetInfoLine(writer, 2, entry.description);
            writePresetInfoLine(writer, 3, entry.joinTags());
        }
        if (reader.error() != IniReader::none || reader.section().empty()) break;
        section = reader.section();
    }
    // A read error in any section leaves the file untouched, even though the text was already
    // built.
    if (reader.error() != IniReader::none) return;
    replaceFileContents(entry.path, text.str());
}

// Splits the file into header, version, count, raw values, existing pairs and trailing bytes
// inside the block, so the stream is closed before the file is replaced. It then writes them back
// with the three info keys set.
void rewritePresetInfo(PresetEntry& entry) {
    std::string header;
    std::int32_t version = 0;
    std::uint32_t count = 0;
    std::string values;
    std::map<std::string, std::string> pairs;
    std::string rest;
    {
        const std::unique_ptr<std::fstream> ownedFile(openFileStream(entry.path, std::ios::in | std::ios::binary));
        std::fstream& file = *ownedFile;
        if (!file.is_open()) return;
        BinaryDataReader reader(&file);
        if (!readTag(file, header)) return;
        version = reader.readInt32();
        if (!reader.ok()) return;
        if (static_cast<std::uint32_t>(version) > 0xFFFF) {
            file.clear();
            file.seekg(0);
            std::stringstream text;
            text << file.rdbuf();
            // Closed before the rewrite: Windows cannot replace a file that is still open.
            file.close();
            rewriteTextPresetInfo(text, entry);
            return;
        }
        count = reader.readUInt32();
        // A file that ends inside its values would be rewritten with values it never had.
        if (!reader.ok() || count > kMaxPresetValues || std::int64_t(count) * 4 > bytesLeftInStream(file))
            return;
        // The values are copied as raw bytes and written back unchanged.
        values.assign(std::size_t(count) * 4, '\0');
        file.read(values.data(), static_cast<std::streamsize>(values.size()));
        if (file.fail()) return;

        // Remembered so that, when no block follows, the read position returns here and everything
        // after the values is kept as `rest`.
        const std::streampos afterValues = file.tellg();
        std::string tag;
        if (readTag(file, tag) && tag == kCustomValuesTag) {
            reader.readInt32();
            const std::int32_t pairCount = readPairCount(reader);
            // A damaged block is left as it is rather than rewritten from what could be read.
            if (pairCount < 0) return;
            for (std::int32_t i = 0; i < pairCount; ++i) {
                std::string key = reader.readString();
                std::string value = reader.readString();
                if (!reader.ok()) return;
                // The map keeps keys other than the info keys and writes them back in key order; a
                // repeated key keeps its last value.
                pairs[std::move(key)] = std::move(value);
            }
        } else {
            file.clear();
            file.seekg(afterValues);
        }
        // Whatever follows the block belongs to someone else and is written back after it.
        rest.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    }

    // Set even when empty, so an entry without an author writes an empty AUTHOR pair.
    pairs["AUTHOR"] = entry.author;
    pairs["DESCRIPTION"] = entry.description;
    pairs["TAGS"] = entry.joinTags();

    std::ostringstream out(std::ios::out | std::ios::binary);
    BinaryDataWriter writer(&out);
    out.write(header.data(), 4);
    writer.write(version);
    writer.write(count);
    out.write(values.data(), static_cast<std::streamsize>(values.size()));
    // The block is written with version 1 even when the file had none before.
    writer.writeHeader(kCustomValuesTag, 1);
    writer.write(static_cast<std::int32_t>(pairs.size()));
    for (const auto& [key, value] : pairs) {
        writer.writeString(key);
        writer.writeString(value);
    }
    out.write(rest.data(), static_cast<std::streamsize>(rest.size()));
    if (!writer.ok() || !replaceFileContents(entry.path, out.str())) return;

    bool found = false;
    // Takes the new file's time so the entry matches the file after the rewrite.
    const std::int64_t time = fileModificationTime(entry.path, found);
    if (found) entry.modificationTime = time;
}
