/*
 * Tests for the preset tree: PresetFolder scans a directory for files with one extension, and
 * PresetManager holds a main root plus extra folders. Folder names can carry a number prefix that
 * sets their order, and the scan skips symbolic links and stops below a depth limit. getAllPresets
 * flattens the tree depth first, placing subfolders before a folder's own presets. scanRoot
 * numbers the main presets into banks, while the constructor's scan and extra folders leave them
 * unnumbered. Path helpers confine names relative to a preset folder to that folder.
 */
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "plugin/presets/PresetManager.h"
#include "tests/plugin/PresetTestFolder.h"

namespace {

// The entry names in list order.
std::vector<std::string> names(const std::vector<PresetEntry*>& list) {
    std::vector<std::string> result;
    for (const PresetEntry* entry : list) result.push_back(entry->name);
    return result;
}

// The direct subfolder names in their sorted order.
std::vector<std::string> folderNames(const PresetFolder& folder) {
    std::vector<std::string> result;
    for (const PresetFolder* sub : folder.subfolders) result.push_back(sub->name);
    return result;
}

class PresetTreeTest : public ::testing::Test {
protected:
    PresetTestFolder dir;
};

// The name is the file stem. Bank and program stay -1 and the label stays empty until setProgram,
// after which the label reads "(bank/program) name". joinTags joins with bare commas, so an empty
// last tag leaves a trailing comma.
TEST(PresetEntryTest, NameLabelAndTags) {
    PresetEntry entry(testenv::nativePath("/presets/Drive/Warm Tape.qvp"));
    EXPECT_EQ(entry.name, "Warm Tape");
    EXPECT_EQ(entry.bank, -1);
    EXPECT_EQ(entry.program, -1);
    EXPECT_EQ(entry.label, "");
    entry.setProgram(1, 5);
    EXPECT_EQ(entry.label, "(1/5) Warm Tape");
    EXPECT_EQ(entry.bank, 1);
    EXPECT_EQ(entry.program, 5);

    EXPECT_EQ(entry.joinTags(), "");
    entry.tags = {"Bass", "Dirty bits", ""};
    EXPECT_EQ(entry.joinTags(), "Bass,Dirty bits,");

    // These lines are only run, with no checks, to show that a smart-pointer entry, an empty one
    // and destroying null all pass without fault.
    PresetEntryPtr owned(new PresetEntry("x.qvp"));
    PresetEntryPtr none;
    destroyPresetEntry(nullptr);
}

// A copy gets the values but not the owner. Assignment keeps the target's owner and notifies it.
// The count goes 1 on "Lead", 0 on copy.name (which has no owner), and 1 on info = copy, for a
// total of 2.
TEST(CurrentPresetInfoTest, CopiesValuesNotOwners) {
    struct Owner : PropertyOwner {
        int calls = 0;
        void propertyChanged(AbstractProperty*) override { ++calls; }
    } owner;
    CurrentPresetInfo info;
    EXPECT_EQ(info.name.get(), "");
    EXPECT_FALSE(info.modified.get());
    info.name.setOwner(&owner);
    info.name = "Lead";
    info.path = "/p/Lead.qvp";
    info.modified = true;
    CurrentPresetInfo copy(info);
    EXPECT_EQ(copy.name.get(), "Lead");
    EXPECT_EQ(copy.path.get(), "/p/Lead.qvp");
    EXPECT_TRUE(copy.modified.get());
    EXPECT_EQ(copy.name.owner(), nullptr);
    copy.name = "Other";
    info = copy;
    EXPECT_EQ(info.name.get(), "Other");
    EXPECT_EQ(owner.calls, 2);
}

// Bass and Lead come before the root's Init and Soft. Inside Lead, Mono's M1 comes before L1.
// notes.txt is skipped because of its extension.
TEST_F(PresetTreeTest, FlattensSubfoldersFirstInSortedOrder) {
    for (const char* file : {"Init.qvp", "Soft.qvp", "Bass/B2.qvp", "Bass/B1.qvp", "Lead/L1.qvp",
                             "Lead/Mono/M1.qvp", "Lead/notes.txt"})
        dir.makeFile(file);
    PresetManager manager(dir.root, ".qvp", nullptr);
    std::vector<PresetEntry*> list;
    manager.getAllPresets(list);
    EXPECT_EQ(names(list), (std::vector<std::string>{"B1", "B2", "M1", "L1", "Init", "Soft"}));
    EXPECT_EQ(manager.mainPresetCount, 6);
    // The constructor's scan numbers nothing.
    for (const PresetEntry* entry : list) EXPECT_EQ(entry->bank, -1);
    // list[2] is M1, and its path is the full path of the nested file.
    EXPECT_EQ(list[2]->path, dir.at("Lead/Mono/M1.qvp"));
}

// An empty root scans nothing even though A.qvp exists. getAllPresets clears the list first
// (dropping the null) and resets the count from 7 to 0. The number 10000 is the same one an
// unprefixed folder gets.
TEST_F(PresetTreeTest, EmptyRootHasNothing) {
    dir.makeFile("A.qvp");
    PresetManager manager("", ".qvp", nullptr);
    std::vector<PresetEntry*> list{nullptr};
    manager.mainPresetCount = 7;
    manager.getAllPresets(list);
    EXPECT_TRUE(list.empty());
    EXPECT_EQ(manager.mainPresetCount, 0);
    EXPECT_EQ(manager.path, "");
    EXPECT_EQ(manager.name, "");
    EXPECT_EQ(manager.number, 10000);
    EXPECT_EQ(manager.getAdjacentPreset("x", PresetManager::Next), nullptr);
}

// scanRoot numbers presets in list order: bank = index / 128 and program = index % 128. For
// example, 133 becomes 1/5 and 299 becomes 2/43. The root path gains a trailing separator.
TEST_F(PresetTreeTest, NumbersInBanksOf128) {
    for (int i = 0; i < 300; ++i) {
        char file[32];
        std::snprintf(file, sizeof file, "p%03d.qvp", i);
        dir.makeFile(file);
    }
    PresetManager manager("", ".qvp", nullptr);
    manager.scanRoot(dir.root);
    std::vector<PresetEntry*> list;
    manager.getAllPresets(list);
    ASSERT_EQ(list.size(), 300u);
    for (std::size_t i = 0; i < list.size(); ++i) {
        EXPECT_EQ(list[i]->bank, static_cast<int>(i / 128));
        EXPECT_EQ(list[i]->program, static_cast<int>(i % 128));
        EXPECT_EQ(list[i]->label.substr(0, 1), "(");
    }
    EXPECT_EQ(list[133]->label, "(1/5) p133");
    EXPECT_EQ(list[299]->bank, 2);
    EXPECT_EQ(list[299]->program, 43);
    EXPECT_EQ(manager.path, dir.at(""));
}

// Only exact case matches. Scope 7 still finds the preset in Sub.
TEST_F(PresetTreeTest, FindByNameIsCaseSensitive) {
    dir.makeFile("Default Sound.qvp");
    dir.makeFile("Sub/Deep.qvp");
    PresetManager manager(dir.root, ".qvp", nullptr);
    EXPECT_EQ(manager.findPresetByName("default sound", PresetManager::MainFolderOnly), nullptr);
    ASSERT_NE(manager.findPresetByName("Default Sound", PresetManager::MainFolderOnly), nullptr);
    ASSERT_NE(manager.findPresetByName("Deep", PresetManager::AllFolders), nullptr);
    EXPECT_EQ(manager.findPresetByName("Deep", 7)->path, dir.at("Sub/Deep.qvp"));
}

// The extra folder takes the given display name. MainFolderOnly skips it, and mainPresetCount
// counts only the main root. getFolderPaths lists main first, then extras, each with a trailing
// separator.
TEST_F(PresetTreeTest, FindByNameScopeLeavesOutExtraFolders) {
    dir.makeFile("main/Root.qvp");
    dir.makeFile("user/Extra.qvp");
    PresetManager manager(dir.at("main"), ".qvp", nullptr);
    PresetFolder* extra = manager.addExtraFolder(dir.at("user"), "User Presets");
    EXPECT_EQ(extra->name, "User Presets");
    EXPECT_EQ(manager.findPresetByName("Extra", PresetManager::MainFolderOnly), nullptr);
    EXPECT_NE(manager.findPresetByName("Extra", PresetManager::AllFolders), nullptr);
    EXPECT_EQ(manager.mainPresetCount, 1);
    EXPECT_EQ(manager.getFolderPaths(), (std::vector<std::string>{dir.at("main/"), dir.at("user/")}));
}

// Next from the last entry wraps to the first, and Previous from the first wraps to the last. Same
// and an unknown direction such as 5 return the start. A path that is not in the tree gives null.
TEST_F(PresetTreeTest, AdjacentPresetsWrapAround) {
    for (const char* file : {"a.qvp", "b.qvp", "c.qvp"}) dir.makeFile(file);
    PresetManager manager(dir.root, ".qvp", nullptr);
    const std::string a = dir.at("a.qvp"), b = dir.at("b.qvp"), c = dir.at("c.qvp");
    struct Case {
        std::string from;
        int direction;
        std::string expected;
    } cases[] = {
        {c, PresetManager::Next, a},     {a, PresetManager::Previous, c}, {a, PresetManager::Next, b},
        {b, PresetManager::Previous, a}, {b, PresetManager::Same, b},     {b, 5, b},
    };
    for (const Case& test : cases) {
        PresetEntry* entry = manager.getAdjacentPreset(test.from, test.direction);
        ASSERT_NE(entry, nullptr) << test.from;
        EXPECT_EQ(entry->path, test.expected) << test.from << " " << test.direction;
    }
    EXPECT_EQ(manager.getAdjacentPreset(dir.at("zzz.qvp"), PresetManager::Next), nullptr);
}

// Extra-folder presets are not in the ring: Next from b wraps to a, not x, and Next from x also
// lands on a.
TEST_F(PresetTreeTest, AdjacentWrapsInsideRootWhenExtraFoldersFollow) {
    dir.makeFile("main/a.qvp");
    dir.makeFile("main/b.qvp");
    dir.makeFile("user/x.qvp");
    PresetManager manager(dir.at("main"), ".qvp", nullptr);
    manager.addExtraFolder(dir.at("user"), "User");
    const auto adjacentName = [&](const std::string& from, int direction) {
        const PresetEntry* entry = manager.getAdjacentPreset(dir.at(from), direction);
        return entry != nullptr ? entry->name : std::string("<none>");
    };
    EXPECT_EQ(adjacentName("main/b.qvp", PresetManager::Next), "a");
    EXPECT_EQ(adjacentName("main/a.qvp", PresetManager::Previous), "b");
    EXPECT_EQ(adjacentName("user/x.qvp", PresetManager::Next), "a");
}

// Directions 0, 1 and 2 all return the only preset.
TEST_F(PresetTreeTest, SinglePresetIsItsOwnNeighbour) {
    dir.makeFile("only.qvp");
    PresetManager manager(dir.root, ".qvp", nullptr);
    for (int direction : {0, 1, 2}) {
        PresetEntry* entry = manager.getAdjacentPreset(dir.at("only.qvp"), direction);
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(entry->name, "only");
    }
}

// refresh rescans both folders. The new main preset b is numbered (0/1), while x in the extra
// folder stays unnumbered and that folder keeps its display name.
TEST_F(PresetTreeTest, RefreshKeepsExtraFolderNameAndLeavesItUnnumbered) {
    dir.makeFile("main/a.qvp");
    dir.makeFolder("user");
    PresetManager manager(dir.at("main"), ".qvp", nullptr);
    manager.addExtraFolder(dir.at("user"), "User");
    manager.scanRoot(manager.path);
    dir.makeFile("main/b.qvp");
    dir.makeFile("user/x.qvp");
    manager.refresh();
    std::vector<PresetEntry*> list;
    manager.getAllPresets(list);
    ASSERT_EQ(names(list), (std::vector<std::string>{"a", "b", "x"}));
    EXPECT_EQ(list[1]->label, "(0/1) b");
    EXPECT_EQ(list[2]->bank, -1);
    EXPECT_EQ(manager.extraFolders[0]->name, "User");
    manager.updateCache(); // no cache: nothing happens
}

// "_Zero" loses its underscore and sorts first. Numbered prefixes compare as numbers, so 2 comes
// before 10. Unprefixed folders get 10000 and sort by name without regard to case. Presets also
// ignore case, and "Gamma.QVP" matches ".qvp".
TEST_F(PresetTreeTest, FolderOrderUsesNumberPrefixesThenNamesWithoutCase) {
    for (const char* folder : {"Bass", "_10 Pads", "drums", "_2 Lead", "_Zero"}) dir.makeFolder(folder);
    for (const char* file : {"beta.qvp", "Alpha.qvp", "alpha2.qvp", "Gamma.QVP"}) dir.makeFile(file);
    PresetFolder folder(dir.root, ".qvp", 2500);
    EXPECT_EQ(folderNames(folder), (std::vector<std::string>{"Zero", "Lead", "Pads", "Bass", "drums"}));
    EXPECT_EQ(folder.subfolders[1]->number, 2);
    EXPECT_EQ(folder.subfolders[3]->number, 10000);
    std::vector<std::string> presetNames;
    for (const PresetEntry* entry : folder.presets) presetNames.push_back(entry->name);
    EXPECT_EQ(presetNames, (std::vector<std::string>{"Alpha", "alpha2", "beta", "Gamma"}));
}

// The prefix "_12 " becomes number 12 and is removed from the name. modificationTime comes from
// the file's write time and is only checked to be large.
TEST_F(PresetTreeTest, ScanSetsPathNameAndModificationTime) {
    dir.makeFile("_12 Warm/p.qvp");
    std::filesystem::last_write_time(dir.at("_12 Warm/p.qvp"), std::filesystem::file_time_type::clock::now());
    PresetFolder folder(dir.at("_12 Warm"), ".qvp", 2500);
    EXPECT_EQ(folder.path, dir.at("_12 Warm/"));
    EXPECT_EQ(folder.name, "Warm");
    EXPECT_EQ(folder.number, 12);
    ASSERT_EQ(folder.presets.size(), 1u);
    EXPECT_GT(folder.presets[0]->modificationTime, 1000000000);
}

// With a third argument of 0 or -5 nothing is scanned, yet the path, name and number are still set
// from the folder name. A path that already ends in a separator keeps a single one.
TEST_F(PresetTreeTest, NoBudgetLeavesFolderEmptyButNamed) {
    dir.makeFile("_3 Keys/k.qvp");
    dir.makeFile("_3 Keys/Sub/s.qvp");
    for (int budget : {0, -5}) {
        PresetFolder folder(dir.at("_3 Keys/"), ".qvp", budget);
        EXPECT_EQ(folder.path, dir.at("_3 Keys/"));
        EXPECT_EQ(folder.name, "Keys");
        EXPECT_EQ(folder.number, 3);
        EXPECT_TRUE(folder.subfolders.empty());
        EXPECT_TRUE(folder.presets.empty());
    }
}

// A rescan replaces the contents and the name. A missing folder gives an empty folder named after
// its last path component.
TEST_F(PresetTreeTest, RescanReplacesEverything) {
    dir.makeFile("one/a.qvp");
    dir.makeFile("one/S/b.qvp");
    dir.makeFile("two/c.qvp");
    PresetFolder folder(dir.at("one"), ".qvp", 2500);
    ASSERT_EQ(folder.subfolders.size(), 1u);
    folder.scan(dir.at("two"), 2500);
    EXPECT_TRUE(folder.subfolders.empty());
    ASSERT_EQ(folder.presets.size(), 1u);
    EXPECT_EQ(folder.presets[0]->name, "c");
    EXPECT_EQ(folder.name, "two");
    folder.scan(dir.at("missing"), 2500);
    EXPECT_TRUE(folder.presets.empty());
    EXPECT_EQ(folder.name, "missing");
}

// One link points back to root and would loop; the other points outside. Neither is listed or
// followed, so manager.subfolders stays empty.
TEST_F(PresetTreeTest, SymbolicLinksToFoldersAreNotFollowed) {
    dir.makeFile("root/a.qvp");
    dir.makeFile("elsewhere/far.qvp");
    std::error_code linkError;
    std::filesystem::create_directory_symlink(dir.at("root"), dir.at("root/loop"), linkError);
    // The second link is made only after the first succeeds, so linkError keeps the first failure.
    if (!linkError) std::filesystem::create_directory_symlink(dir.at("elsewhere"), dir.at("root/linked"), linkError);
#ifdef _WIN32
    // Wine cannot make symbolic links, and Windows only with a privilege.
    if (linkError) GTEST_SKIP() << "symbolic links: " << linkError.message();
#endif
    ASSERT_FALSE(linkError) << linkError.message();
    PresetManager manager(dir.at("root"), ".qvp", nullptr);
    std::vector<PresetEntry*> list;
    manager.getAllPresets(list);
    EXPECT_EQ(names(list), (std::vector<std::string>{"a"}));
    EXPECT_TRUE(manager.subfolders.empty());
}

// Each of the kMaxDepth + 4 levels holds one preset, but only folders d0 through d(kMaxDepth-1)
// are listed.
TEST_F(PresetTreeTest, DepthIsLimited) {
    std::string relative = "deep";
    for (int i = 0; i < PresetFolder::kMaxDepth + 4; ++i) {
        relative += "/d" + std::to_string(i);
        dir.makeFile(relative + "/p" + std::to_string(i) + ".qvp");
    }
    PresetManager manager(dir.at("deep"), ".qvp", nullptr);
    std::vector<PresetEntry*> list;
    manager.getAllPresets(list);
    // The root is at depth 0; the folder at the deepest level still lists its presets.
    EXPECT_EQ(list.size(), static_cast<std::size_t>(PresetFolder::kMaxDepth));
}

// resolvePresetPath normalizes "." and ".." and joins the result under the folder. Anything that
// leaves the folder, is absolute, is empty, or is only "." or ".." gives "".
TEST(PresetPathTest, OutsideNamesStayInsideTheFolder) {
    using testenv::nativePath;
    struct Case {
        const char* relative;
        const char* expected;
    } cases[] = {
        {"Warm.qvp", "/p/Warm.qvp"},
        {"Bass/Sub.qvp", "/p/Bass/Sub.qvp"},
        {"./Bass/../Lead.qvp", "/p/Lead.qvp"},
        {"../secret.qvp", ""},
        {"Bass/../../x.qvp", ""},
        {"/etc/passwd", ""},
        {"", ""},
        {"..", ""},
        {".", ""},
    };
    for (const Case& test : cases)
        EXPECT_EQ(resolvePresetPath(nativePath("/p/"), test.relative), nativePath(test.expected)) << test.relative;
    // An empty folder resolves nothing.
    EXPECT_EQ(resolvePresetPath("", "a.qvp"), "");

    // The paths are normalized before comparison, and the comparison stops at a separator
    // boundary: "/pq" is not inside "/p/", and a relative path is never inside an absolute folder.
    // The folder may be given with or without a trailing separator.
    EXPECT_TRUE(isPathInsideFolder(nativePath("/p/a/b.qvp"), nativePath("/p/")));
    EXPECT_TRUE(isPathInsideFolder(nativePath("/p/a/../b.qvp"), nativePath("/p")));
    EXPECT_FALSE(isPathInsideFolder(nativePath("/p/../q/b.qvp"), nativePath("/p/")));
    EXPECT_FALSE(isPathInsideFolder(nativePath("/pq/b.qvp"), nativePath("/p/")));
    EXPECT_FALSE(isPathInsideFolder(nativePath("/../p/b.qvp"), nativePath("/p/")));
    EXPECT_FALSE(isPathInsideFolder(nativePath("p/b.qvp"), nativePath("/p/")));
}

#ifdef _WIN32
// Windows also reads "/" as a separator and a drive or stream after ":", so both ways out of
// the folder are closed there.
TEST(PresetPathTest, WindowsNamesStayInsideTheFolder) {
    // Both separators are read. Drive-relative names, absolute drive names and stream suffixes are
    // refused, and an accepted name comes back with backslashes only.
    const std::string folder = "C:\\p\\";
    for (const char* relative : {"..\\secret.qvp", "Bass\\..\\..\\x.qvp", "\\etc\\x.qvp", "Bass/../../x.qvp",
                                 "D:x.qvp", "C:\\x.qvp", "Warm.qvp:stream"})
        EXPECT_EQ(resolvePresetPath(folder, relative), "") << relative;
    EXPECT_EQ(resolvePresetPath(folder, "Bass/Sub.qvp"), "C:\\p\\Bass\\Sub.qvp");
    EXPECT_EQ(resolvePresetPath(folder, "Bass\\Sub.qvp"), "C:\\p\\Bass\\Sub.qvp");
    EXPECT_FALSE(isPathInsideFolder("C:\\p\\a/../../q\\b.qvp", folder));
    EXPECT_TRUE(isPathInsideFolder("C:\\p\\a/../b.qvp", folder));
}
#endif

} // namespace
