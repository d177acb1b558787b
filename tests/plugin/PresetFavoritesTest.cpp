/*
 * Tests a per-folder favourites file: the case-sensitive path hash, joining a stored relative path
 * onto its folder, reading the file, and rewriting it from the favourite marks. FavoriteSet plays
 * the cache. It holds an entry for each path hash and a set of favourite hashes, and write() hands
 * writePresetFavorites a lookup that gives null for any hash with no cached entry. Together the
 * rewrite tests show that a favourite is written only when it has an entry and lies under one of
 * the given folders. They also show that existing comments, blank lines and order are kept, and
 * that new paths are appended with "/" separators.
 */
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include <gtest/gtest.h>

#include "plugin/presets/PresetFavorites.h"
#include "plugin/presets/PresetManager.h"
#include "tests/plugin/PresetFileTestSupport.h"

using namespace presettest;

namespace {

// The header written at the top of a new favourites file; expectations pass it through
// textFileLines so its line ends match the platform.
const std::string kHeader =
    "# == Quorvanta Preset Favorites File ==\n"
    "# This file contains all favorites in this folder and its subfolders.\n"
    "# Each file must be a valid relative *nix path (for example \"Bass/Test.qvp\").\n"
    "# Note: Paths are case sensitive across all operating systems.\n"
    "# Lines starting with a '#' will be ignored.\n"
    "\n";

// A cache stand-in: cached entries by path hash and the favourite marks.
struct FavoriteSet {
    std::unordered_map<std::uint64_t, std::unique_ptr<PresetEntry>> cached;
    std::unordered_set<std::uint64_t> favorites;

    // The entry and the favourite mark are both keyed by pathHash, so a path's exact spelling,
    // case included, decides whether the two meet.
    void cache(const std::string& path, bool favorite) {
        cached[pathHash(path)] = std::make_unique<PresetEntry>(path);
        if (favorite) favorites.insert(pathHash(path));
    }
    // A favourite hash with no cached entry yields nullptr here, and the test expecting
    // "Uncached.qvp" to vanish shows that such favourites are dropped from the file.
    void write(const std::set<std::string>& folders) const {
        writePresetFavorites(folders, favorites, [this](std::uint64_t h) -> const PresetEntry* {
            const auto found = cached.find(h);
            return found == cached.end() ? nullptr : found->second.get();
        });
    }
};

} // namespace

TEST(PresetFavoritesTest, HashIsFnv1a) {
    EXPECT_EQ(pathHash(""), 0xcbf29ce484222325ull);
    EXPECT_EQ(pathHash("a"), 0xaf63dc4c8601ec8cull);
    EXPECT_EQ(pathHash("foobar"), 0x85944171f73967e8ull);
    // Paths that differ only in letter case hash apart, in line with the header's note that paths
    // are case sensitive.
    EXPECT_NE(pathHash("/P/A.qvp"), pathHash("/p/A.qvp"));
}

TEST(PresetFavoritesTest, JoinAddsOneSeparator) {
    // The file's "/" becomes the platform's separator.
    using testenv::nativePath;
    // Exactly one separator is placed between folder and path whether or not the folder ends in
    // one; an empty folder leaves the path as it is, and "." and ".." parts are kept unchanged.
    EXPECT_EQ(joinFavoritePath("Bass/A.qvp", nativePath("/P")), nativePath("/P/Bass/A.qvp"));
    EXPECT_EQ(joinFavoritePath("Bass/A.qvp", nativePath("/P/")), nativePath("/P/Bass/A.qvp"));
    EXPECT_EQ(joinFavoritePath("A.qvp", ""), "A.qvp");
    EXPECT_EQ(joinFavoritePath("../x/./A.qvp", nativePath("/P/")), nativePath("/P/../x/./A.qvp"));
}

TEST(PresetFavoritesTest, ReadsTrimmedPathsAndSkipsComments) {
    Folder folder;
    folder.write("P/Favorites.txt",
                 "# note\n\n  Bass/A.qvp \r\n\tLead/B.qvp\nx#y\n  # indented comment\n../Out.qvp\n");
    // Reading appends, so the existing "kept" stays first.
    std::vector<std::string> list = {"kept"};
    readPresetFavorites(folder / "P/Favorites.txt", list);
    const std::string p = folder / "P/";
    EXPECT_EQ(list, (std::vector<std::string>{"kept", folder / "P/Bass/A.qvp", folder / "P/Lead/B.qvp", p + "x#y"}));

    std::vector<std::string> none;
    // Neither a missing file nor a folder in its place adds anything.
    readPresetFavorites(folder / "Q/Favorites.txt", none);
    readPresetFavorites(folder / "P", none);
    EXPECT_TRUE(none.empty());
}

TEST(PresetFavoritesTest, NewFavouriteCreatesTheFileAndRemovalEmptiesIt) {
    Folder folder;
    const std::string p = folder / "P/";
    folder.write("P/Bass/A.qvp", "x");
    FavoriteSet set;
    // Cache keys use the platform separator, while the file stores "Bass/A.qvp" with "/".
    set.cache(p + testenv::nativePath("Bass/A.qvp"), true);
    set.cache(p + "Other.qvp", false);
    set.write({p});
    EXPECT_EQ(folder.read("P/Favorites.txt"), testenv::textFileLines(kHeader + "Bass/A.qvp\n"));

    std::vector<std::string> list;
    readPresetFavorites(p + "Favorites.txt", list);
    EXPECT_EQ(list, std::vector<std::string>{p + testenv::nativePath("Bass/A.qvp")});

    // With no favourites left, the file is kept and holds only the header.
    set.favorites.clear();
    set.write({p});
    EXPECT_EQ(folder.read("P/Favorites.txt"), testenv::textFileLines(kHeader));
}

TEST(PresetFavoritesTest, RewriteKeepsCommentsAndOrderAndAppendsNewOnes) {
    Folder folder;
    const std::string p = folder / "P/";
    const std::string q = folder / "Q/";
    // The file has a comment, a blank line, an indented entry that is no longer a favourite, and
    // "Uncached.qvp", whose favourite mark has no cached entry.
    folder.write("P/Favorites.txt", "# mine\nZ.qvp\n\n  Gone.qvp\nA.qvp\nUncached.qvp\n");
    folder.write("Q/x", "");
    FavoriteSet set;
    set.cache(p + "Z.qvp", true);
    set.cache(p + "Gone.qvp", false);
    set.cache(p + "A.qvp", true);
    set.cache(p + testenv::nativePath("Sub/New.qvp"), true);
    // This favourite lies under neither P nor Q, so it is written to neither file.
    set.cache(folder / "Elsewhere/Lost.qvp", true);
    set.favorites.insert(pathHash(p + "Uncached.qvp"));
    set.write({p, q});
    // Z and A keep their order, the comment and blank line stay, Gone and Uncached are dropped,
    // and Sub/New.qvp is appended with "/".
    EXPECT_EQ(folder.read("P/Favorites.txt"), testenv::textFileLines("# mine\nZ.qvp\n\nA.qvp\nSub/New.qvp\n"));
    // No favourite falls into Q, so it gets no file.
    EXPECT_FALSE(folder.exists("Q/Favorites.txt"));
}

TEST(PresetFavoritesTest, RewrittenLinesEndAsTheSystemsTextFilesWhateverTheyEndedIn) {
    // CR LF on Windows, LF elsewhere; a line read with either end is written with the system's.
    Folder folder;
    const std::string p = folder / "P/";
    folder.write("P/Favorites.txt", "# crlf\r\nZ.qvp\r\n\r\n# lf\nA.qvp\n");
    FavoriteSet set;
    set.cache(p + "Z.qvp", true);
    set.cache(p + "A.qvp", true);
    set.cache(p + "New.qvp", true);
    set.write({p});
    const std::string written = folder.read("P/Favorites.txt");
#ifdef _WIN32
    EXPECT_EQ(written, "# crlf\r\nZ.qvp\r\n\r\n# lf\r\nA.qvp\r\nNew.qvp\r\n");
#else
    EXPECT_EQ(written, "# crlf\nZ.qvp\n\n# lf\nA.qvp\nNew.qvp\n");
#endif
    std::vector<std::string> list;
    readPresetFavorites(p + "Favorites.txt", list);
    // The rewritten file reads back as the same three paths in file order.
    EXPECT_EQ(list, (std::vector<std::string>{p + "Z.qvp", p + "A.qvp", p + "New.qvp"}));
}
