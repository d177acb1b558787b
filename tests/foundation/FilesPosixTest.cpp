/*
 * Checks the POSIX forms of the path helpers, the XDG and home folder lookup, recursive folder
 * creation, file stream modes, the UTF-8 and UTF-16 converters and the module lookup. The folder
 * tests point HOME and the XDG variables at a ScratchFolder and compare results with paths built
 * by its operator/. Each environment change comes before the call it affects, because the folder
 * functions read the environment when called.
 */
#include "foundation/Files.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <memory>
#include <sstream>

#include "ScratchFolder.h"

namespace {

// One row of the splitting table: a path and the result each splitter must give for it.
struct PathCase {
    const char* path;
    const char* extension;
    const char* baseName;
    const char* folder;
    const char* withoutExtension;
};

TEST(FilesPaths, SplittingTable) {
    const PathCase cases[] = {
        {"/Presets/My.Preset.qvp", ".qvp", "My.Preset", "/Presets/", "/Presets/My.Preset"},
        {"/a.b/file", "", "file", "/a.b/", "/a"},
        {"/Presets/Warm.qvp", ".qvp", "Warm", "/Presets/", "/Presets/Warm"},
        {"Warm.qvp", ".qvp", "Warm", "", "Warm"},
        {"Warm", "", "Warm", "", "Warm"},
        {"/folder/", "", "", "/folder/", "/folder/"},
        {".hidden", ".hidden", "", "", ""},
        {"", "", "", "", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(fileExtension(c.path), c.extension) << c.path;
        EXPECT_EQ(fileBaseName(c.path), c.baseName) << c.path;
        EXPECT_EQ(fileFolder(c.path), c.folder) << c.path;
        EXPECT_EQ(removeExtension(c.path), c.withoutExtension) << c.path;
    }
}

TEST(FilesPaths, HiResImageName) {
    // "_2x" goes before the last dot, or at the end when there is none: "a.b.png" becomes
    // "a.b_2x.png".
    EXPECT_EQ(hiResImageName("Knob.png"), "Knob_2x.png");
    EXPECT_EQ(hiResImageName("Knob"), "Knob_2x");
    EXPECT_EQ(hiResImageName("a.b.png"), "a.b_2x.png");
    EXPECT_EQ(hiResImageName(""), "_2x");
}

// An absolute XDG_DATA_HOME is used as it stands, and makerAppDataFolder adds "Quorvanta/<sub>/"
// with a closing separator.
TEST(FilesFolders, XdgFoldersAndMakerFolders) {
    ScratchFolder scratch;
    scratch.setEnv("HOME", scratch.path().c_str());
    scratch.setEnv("XDG_DATA_HOME", "/data/roaming");
    scratch.setEnv("XDG_CONFIG_HOME", (scratch / "cfg").c_str());
    EXPECT_EQ(appDataFolder(), "/data/roaming");
    EXPECT_EQ(makerAppDataFolder("Sub"), "/data/roaming/Quorvanta/Sub/");
    EXPECT_EQ(configFolder(), scratch / "cfg");

    // Unset or relative XDG values fall back to the home folder.
    scratch.setEnv("XDG_DATA_HOME", nullptr);
    // A relative XDG_CONFIG_HOME is ignored like an unset one, giving $HOME/.config.
    scratch.setEnv("XDG_CONFIG_HOME", "relative/cfg");
    EXPECT_EQ(appDataFolder(), scratch / ".local/share");
    EXPECT_EQ(configFolder(), scratch / ".config");
    EXPECT_EQ(makerAppDataFolder("Torvex 1"), scratch / ".local/share/Quorvanta/Torvex 1/");
    scratch.setEnv("XDG_DATA_HOME", "/trailing/");
    // The trailing slash of "/trailing/" is not doubled when the maker folder is appended.
    EXPECT_EQ(makerAppDataFolder("Sub"), "/trailing/Quorvanta/Sub/");
}

// documentsFolder tries the user-dirs file in the config folder first, then ~/Documents, then the
// home folder.
TEST(FilesFolders, DocumentsFolderFallsBackInOrder) {
    ScratchFolder scratch;
    scratch.setEnv("HOME", scratch.path().c_str());
    scratch.setEnv("XDG_CONFIG_HOME", nullptr);

    // No user-dirs file and no ~/Documents: the home folder.
    EXPECT_EQ(documentsFolder(), scratch.path());
    // The preset folder is built on the documents folder, which is still the home folder here.
    EXPECT_EQ(defaultPresetFolder("Torvex"), scratch / "Quorvanta/Presets/Torvex/");

    ASSERT_TRUE(createDirectories(scratch / "Documents"));
    EXPECT_EQ(documentsFolder(), scratch / "Documents");

    ASSERT_TRUE(createDirectories(scratch / ".config"));
    const struct {
        const char* line;
        std::string expected;
    } cases[] = {
        {"XDG_DOCUMENTS_DIR=\"$HOME/Papers\"", scratch / "Papers"},
        {"  XDG_DOCUMENTS_DIR=\"/srv/docs/\"  ", "/srv/docs"},
        {"XDG_DOCUMENTS_DIR=\"relative\"", scratch / "Documents"},
        {"XDG_DOCUMENTS_DIR=unquoted", scratch / "Documents"},
        {"# XDG_DOCUMENTS_DIR=\"/commented\"", scratch / "Documents"},
    };
    for (const auto& c : cases) {
        // The file is rewritten for each row, with an unrelated entry first so the reader must
        // pick the documents key among others.
        std::ofstream(scratch / ".config/user-dirs.dirs") << "XDG_MUSIC_DIR=\"$HOME/Music\"\n"
                                                          << c.line << "\n";
        EXPECT_EQ(documentsFolder(), c.expected) << c.line;
    }
}

// Every missing level is created, a trailing slash is accepted and an existing folder counts as
// success.
TEST(FilesFolders, CreateDirectories) {
    ScratchFolder scratch;
    ASSERT_FALSE(scratch.path().empty());
    ASSERT_TRUE(createDirectories(scratch / "x"));
    EXPECT_TRUE(createDirectories(scratch / "x/y/z/"));
    struct stat info;
    EXPECT_EQ(::stat((scratch / "x/y").c_str(), &info), 0);
    EXPECT_EQ(::stat((scratch / "x/y/z").c_str(), &info), 0);
    // info still holds the result of the last stat, that of x/y/z.
    EXPECT_TRUE(S_ISDIR(info.st_mode));
    EXPECT_TRUE(createDirectories(scratch / "x/y/z")); // exists already

    std::ofstream(scratch / "file") << "data";
    // A plain file in the way fails both as a parent and as the target itself.
    EXPECT_FALSE(createDirectories(scratch / "file/sub/"));
    EXPECT_FALSE(createDirectories(scratch / "file"));
    EXPECT_FALSE(createDirectories("relative-without-separator"));
    EXPECT_TRUE(createDirectories("/"));
}

TEST(FilesStreams, OpenFileStreamModes) {
    ScratchFolder scratch;
    const std::string path = scratch / "data.bin";
    {
        // A failed open still returns a stream object; the failure shows only in its state.
        std::unique_ptr<std::fstream> missing(openFileStream(path, std::ios::in | std::ios::binary));
        ASSERT_NE(missing, nullptr);
        EXPECT_TRUE(missing->fail());
    }
    {
        std::unique_ptr<std::fstream> out(
            openFileStream(path, std::ios::out | std::ios::trunc | std::ios::binary));
        *out << "abcdef";
    }
    {
        std::unique_ptr<std::fstream> append(openFileStream(path, std::ios::out | std::ios::app));
        *append << "gh";
    }
    {
        // Rewrite part of the file in place.
        std::unique_ptr<std::fstream> both(
            openFileStream(path, std::ios::in | std::ios::out | std::ios::binary));
        // in|out without trunc keeps "abcdefgh" and overwrites from offset 2, giving "abXYefgh".
        both->seekp(2);
        *both << "XY";
    }
    std::unique_ptr<std::fstream> in(openFileStream(path, std::ios::in | std::ios::binary));
    std::stringstream content;
    content << in->rdbuf();
    EXPECT_EQ(content.str(), "abXYefgh");
    // in|out|trunc empties the existing file and still opens for reading.
    std::unique_ptr<std::fstream> cleared(
        openFileStream(path, std::ios::in | std::ios::out | std::ios::trunc | std::ios::binary));
    EXPECT_TRUE(cleared->good());
    // Missing parent folders are not created by an open.
    std::unique_ptr<std::fstream> noFolder(openFileStream(scratch / "no/such/file", std::ios::out));
    EXPECT_TRUE(noFolder->fail());
}

TEST(FilesEncoding, Utf8AndUtf16) {
    const struct {
        std::string utf8;
        std::u16string utf16;
    } roundTrips[] = {
        {"", u""},
        {"Warm Drive", u"Warm Drive"},
        {"\xc3\xa9t\xc3\xa9", u"\u00e9t\u00e9"},
        {"\xe2\x82\xac", u"\u20ac"},
        {"\xf0\x9f\x8e\xb8", u"\U0001F3B8"},
    };
    for (const auto& c : roundTrips) {
        // The last row maps four UTF-8 bytes to a surrogate pair and back.
        EXPECT_EQ(utf8ToWide(c.utf8), c.utf16) << c.utf8;
        EXPECT_EQ(wideToUtf8(c.utf16), c.utf8) << c.utf8;
    }
    // Conversion stops at an embedded NUL in either direction.
    EXPECT_EQ(utf8ToWide(std::string("ab\0cd", 5)), u"ab");
    EXPECT_EQ(wideToUtf8(std::u16string(u"ab\0cd", 5)), "ab");
    for (const char* bad : {"\xff", "a\xc3", "\xc0\xaf", "\xed\xa0\x80", "\xf4\x90\x80\x80", "\x80"})
        EXPECT_EQ(utf8ToWide(bad), u"") << "invalid UTF-8 must give an empty text";
    // An unpaired surrogate, high alone or low first, also gives an empty result.
    EXPECT_EQ(wideToUtf8(std::u16string(1, char16_t(0xD800))), "");
    EXPECT_EQ(wideToUtf8(std::u16string(1, char16_t(0xDC00)) + u"a"), "");
}

} // namespace

#include "foundation/Module.h"

namespace {

TEST(FilesModule, CurrentModuleIsKnownToTheLoader) {
    // The module handle is set and its path names an existing file.
    EXPECT_NE(currentModuleHandle(), nullptr);
    const std::string path = currentModulePath();
    ASSERT_FALSE(path.empty());
    struct stat info;
    EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
}

} // namespace
