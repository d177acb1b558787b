/*
 * Covers the preset info layer: author, description and tags read from a binary file's
 * custom-value block or from a text file's [Preset] section, and rewritten in place. The binary
 * cases are built byte by byte with the presettest builders, including broken counts and cut
 * files. They show that reading a binary file reports success even when it can take nothing from
 * it. Rewrites must either yield the expected bytes or leave a doubtful file untouched. The
 * IniReader and writePresetInfoLine tests pin down how sections are found and when an info line is
 * left out.
 */
#include <cstdint>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "foundation/SectionedText.h"
#include "plugin/presets/PresetInfo.h"
#include "plugin/presets/PresetManager.h"
#include "tests/plugin/PresetFileTestSupport.h"

using namespace presettest;

namespace {

struct BinaryInfoCase {
    const char* label;
    std::string file;
    std::string author;
    std::string description;
    std::vector<std::string> tags;
};

// A value count of -3 followed by a valid block: nothing is read from the block, yet the read
// still reports success.
std::string negativeCountPreset() {
    std::string out = "QTvx";
    appendInt32(out, 4);
    appendInt32(out, -3);
    return out + customBlock({{"AUTHOR", "Nobody"}});
}

// The block claims 0x7FFFFFFF pairs but holds one, so even its AUTHOR "Lost" is not taken.
std::string hugePairCountPreset() {
    std::string block = "CuSV";
    appendInt32(block, 1);
    appendInt32(block, 0x7FFFFFFF);
    appendString(block, "AUTHOR");
    appendString(block, "Lost");
    return binaryPreset({0}, block);
}

} // namespace

TEST(PresetInfoTest, ReadsBinaryCustomValues) {
    // Tags split on commas without trimming ("Warm, Tape" gives " Tape"), keys match only in upper
    // case, and every binary case, including a 3-byte file, returns true.
    const std::vector<BinaryInfoCase> cases = {
        {"all keys",
         binaryPreset({1, 2},
                      customBlock({{"AUTHOR", "Ann"}, {"DESCRIPTION", "Warm"}, {"TAGS", "Warm,Tape"}})),
         "Ann",
         "Warm",
         {"Warm", "Tape"}},
        {"tags are not trimmed",
         binaryPreset({}, customBlock({{"TAGS", "Warm, Tape"}})),
         "",
         "",
         {"Warm", " Tape"}},
        {"keys are exact", binaryPreset({7}, customBlock({{"author", "x"}, {"NAME", "n"}})), "", "", {}},
        {"no block", binaryPreset({1, 2, 3}), "", "", {}},
        {"negative value count", negativeCountPreset(), "", "", {}},
        {"pair count beyond the file", hugePairCountPreset(), "", "", {}},
        {"shorter than a header", "QTv", "", "", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // A fresh folder per case keeps files from earlier cases out of the way.
        Folder folder;
        folder.write("p.qvp", c.file);
        PresetEntry entry(folder / "p.qvp");
        EXPECT_TRUE(readPresetFileInfo(entry));
        EXPECT_EQ(entry.author, c.author);
        EXPECT_EQ(entry.description, c.description);
        EXPECT_EQ(entry.tags, c.tags);
    }
}

TEST(PresetInfoTest, MissingBinaryFileAnswersTrueAndSetsNothing) {
    Folder folder;
    PresetEntry entry(folder / "none.qvp");
    EXPECT_TRUE(readPresetFileInfo(entry));
    EXPECT_TRUE(entry.author.empty());
}

TEST(PresetInfoTest, ReadsTextPresetsThroughTheFirstSectionOnly) {
    Folder folder;
    // Only the first section is read: the quotes around "Ann Lee" are removed, and the Description
    // under [Other] is ignored.
    folder.write("t.qvp",
                 "[Preset]\nSignature=QTvx\nAuthor=\"Ann Lee\"\nTags=A,B\n[Other]\nDescription=late\n");
    PresetEntry entry(folder / "t.qvp");
    EXPECT_TRUE(readPresetFileInfo(entry));
    EXPECT_EQ(entry.author, "Ann Lee");
    EXPECT_EQ(entry.tags, (std::vector<std::string>{"A", "B"}));
    EXPECT_TRUE(entry.description.empty());

    // A line without '=' makes the read fail, yet the Author read before it stays set and later
    // keys are not reached.
    folder.write("bad.qvp", "[Preset]\nAuthor=Ann\nno equals here\nDescription=never\n");
    PresetEntry bad(folder / "bad.qvp");
    EXPECT_FALSE(readPresetFileInfo(bad));
    EXPECT_EQ(bad.author, "Ann");
    EXPECT_TRUE(bad.description.empty());

    // A text file whose first section is not [Preset] fails and sets nothing.
    folder.write("other.qvp", "[Settings]\nAuthor=Ann\n");
    PresetEntry other(folder / "other.qvp");
    EXPECT_FALSE(readPresetFileInfo(other));
    EXPECT_TRUE(other.author.empty());
}

TEST(PresetInfoTest, BeginSectionRefusesKeysBeforeAHeader) {
    // beginSection refuses a key before any header, skips ';' comments and blank lines until the
    // named section, and fails on empty input.
    std::istringstream keyFirst("Author=x\n[Preset]\n");
    EXPECT_FALSE(IniReader(&keyFirst).beginSection(""));
    std::istringstream named("; note\n\n[Band]\nA=1\n");
    IniReader reader(&named);
    EXPECT_TRUE(reader.beginSection("Band"));
    EXPECT_EQ(reader.readKey(), "A");
    std::istringstream empty("");
    EXPECT_FALSE(IniReader(&empty).beginSection(""));
}

// The new block always carries AUTHOR, DESCRIPTION and TAGS, even an empty DESCRIPTION, in sorted
// key order; tags are joined with commas and no spaces.
TEST(PresetInfoTest, RewriteAppendsABlockInKeyOrder) {
    Folder folder;
    const std::string original = binaryPreset({0x3F800000u, 0x7FC00001u, 0xFFFFFFFFu});
    folder.write("p.qvp", original);
    PresetEntry entry(folder / "p.qvp");
    entry.author = "Ann";
    entry.tags = {"Warm", "Tape"};
    rewritePresetInfo(entry);
    // The values come back bit for bit, NaN patterns included.
    EXPECT_EQ(folder.read("p.qvp"),
              original + customBlock({{"AUTHOR", "Ann"}, {"DESCRIPTION", ""}, {"TAGS", "Warm,Tape"}}));
}

// The old block's duplicate TAGS key becomes one empty TAGS line, because the entry's tags are
// empty. NAME is kept and sorted among the info keys, and the trailer after the block is copied
// unchanged.
TEST(PresetInfoTest, RewriteKeepsOtherKeysAndWhatFollowsTheBlock) {
    Folder folder;
    const std::string trailer = "XTRA\x01\x02";
    folder.write(
        "p.qvp",
        binaryPreset({5}, customBlock({{"TAGS", "old"}, {"NAME", "Keep"}, {"TAGS", "older"}}) + trailer));
    // The file is dated two days back so that a time read from the rewritten file can be told
    // apart.
    std::filesystem::last_write_time(folder / "p.qvp",
                                     std::filesystem::file_time_type::clock::now() - std::chrono::hours(48));
    PresetEntry entry(folder / "p.qvp");
    entry.description = "New";
    entry.modificationTime = 1;
    rewritePresetInfo(entry);
    EXPECT_EQ(folder.read("p.qvp"),
              binaryPreset(
                  {5}, customBlock({{"AUTHOR", ""}, {"DESCRIPTION", "New"}, {"NAME", "Keep"}, {"TAGS", ""}}) +
                           trailer));
    // Taken from the rewritten file: recent, not the two-day-old time or the entry's 1.
    const auto now =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
            .count();
    // Allows a minute between the rewrite and this clock reading.
    EXPECT_NEAR(static_cast<double>(entry.modificationTime), static_cast<double>(now), 60.0);
    // The temporary file is gone.
    std::size_t files = 0;
    for (const auto& item : std::filesystem::directory_iterator(folder.path()))
        files += item.is_regular_file();
    EXPECT_EQ(files, 1u);
}

// Each case must be left byte for byte. They are a complete file declaring 10001 values, a file
// cut to 18 bytes (12 header plus 6 of 12 value bytes), a block missing its last 2 bytes, a 5-byte
// header, text with a line lacking '=', and text without a [Preset] section.
TEST(PresetInfoTest, RewriteLeavesDoubtfulFilesAlone) {
    std::string tooMany = "QTvx";
    appendInt32(tooMany, 4);
    appendInt32(tooMany, 10001);
    tooMany += std::string(10001 * 4, '\0');
    std::string damagedBlock = customBlock({{"AUTHOR", "Ann"}});
    damagedBlock.resize(damagedBlock.size() - 2);
    const std::vector<std::pair<const char*, std::string>> cases = {
        {"more values than a preset holds", tooMany},
        {"values cut short", binaryPreset({1, 2, 3}).substr(0, 18)},
        {"damaged block", binaryPreset({1}, damagedBlock)},
        {"shorter than a header", "QTvx\x04"},
        {"malformed text", "[Preset]\nAuthor=Ann\nbroken\n"},
        {"text without the preset section", "[Band]\nAuthor=Ann\n"},
    };
    for (const auto& [label, bytes] : cases) {
        SCOPED_TRACE(label);
        Folder folder;
        folder.write("p.qvp", bytes);
        PresetEntry entry(folder / "p.qvp");
        entry.author = "Someone";
        rewritePresetInfo(entry);
        EXPECT_EQ(folder.read("p.qvp"), bytes);
    }
    Folder folder;
    // Rewriting a missing file does not create it.
    PresetEntry missing(folder / "missing.qvp");
    rewritePresetInfo(missing);
    EXPECT_FALSE(folder.exists("missing.qvp"));
}

TEST(PresetInfoTest, TextRewriteMovesInfoLinesToTheEndOfThePresetSection) {
    Folder folder;
    // Name, the comment and the old Author line are removed; Description and Tags are written at
    // the end of [Preset], with Author left out because it is empty, and [Values] is copied as it
    // was.
    folder.write("t.qvp", "[Preset]\nSignature=QTvx\nName=Old\n; comment\nAuthor=Old Author\nVersion=4\n\n"
                          "[Values]\nDrive=0.5\nMix=\"a b\"\n");
    PresetEntry entry(folder / "t.qvp");
    // Inner quotes are escaped with backslashes and the whole value is quoted.
    entry.description = "Dark and \"loud\"";
    entry.tags = {"A", "B"};
    entry.modificationTime = 77;
    rewritePresetInfo(entry);
    EXPECT_EQ(folder.read("t.qvp"),
              "[Preset]\nSignature=QTvx\nVersion=4\nDescription=\"Dark and \\\"loud\\\"\"\n"
              "Tags=A,B\n\n[Values]\nDrive=0.5\nMix=\"a b\"\n");
    // Only the binary rewrite takes the time from the file.
    EXPECT_EQ(entry.modificationTime, 77);
}

TEST(PresetInfoTest, InfoLineIsSkippedForAnEmptyValue) {
    std::ostringstream text;
    IniWriter writer(&text);
    // Index 1 writes Author and 3 writes Tags; an empty value writes nothing, and only a value
    // containing a space is quoted.
    writePresetInfoLine(writer, 1, "");
    EXPECT_EQ(text.str(), "");
    writePresetInfoLine(writer, 1, "Ann Lee");
    writePresetInfoLine(writer, 3, "x");
    EXPECT_EQ(text.str(), "Author=\"Ann Lee\"\nTags=x\n");
}
