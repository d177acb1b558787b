#pragma once

#include <cstdint>
#include <istream>
#include <string>

class IniWriter;
class PresetEntry;

// Author, description and tags of a preset, kept in the preset file itself: in the custom-value
// block ("AUTHOR", "DESCRIPTION", "TAGS") at the end of a binary preset, or in the "Preset"
// section ("Author", "Description", "Tags") of a text preset. Tags are one text joined with ",".
// Everything here runs on the thread of its caller and touches only the file it is given.

// Keys of the text form, in index order.
inline constexpr const char* kPresetInfoKeys[4] = {"Name", "Author", "Description", "Tags"};

// Reads the metadata of the file at the entry's path into the entry. A binary preset always
// answers true (a file that cannot be opened or carries no block sets nothing); a text preset
// answers false when it is malformed or does not start with the "Preset" section.
bool readPresetFileInfo(PresetEntry& entry);
// The text-form reader: only the first section is read.
bool readTextPresetInfo(std::istream& stream, PresetEntry& entry);

// Writes the entry's author, description and tags into its file and keeps the rest of the
// file; the new file replaces the old one only once it is completely written. For a binary
// preset the entry's modification time is then taken from the file. Nothing is written for a
// file that cannot be read, is shorter than its header, holds more than kMaxPresetValues
// values or a damaged block, or is a malformed text preset.
void rewritePresetInfo(PresetEntry& entry);
// The text-form rewrite of the file at the entry's path, read from `stream`: the info lines
// move to the end of the "Preset" section, comments and blank lines are dropped.
void rewriteTextPresetInfo(std::istream& stream, PresetEntry& entry);
// One "key=value" line for the info key of `keyIndex`; nothing for an empty value.
void writePresetInfoLine(IniWriter& writer, int keyIndex, const std::string& value);

// More values than this are not a preset of this family; such a file is left alone.
inline constexpr std::uint32_t kMaxPresetValues = 10000;
