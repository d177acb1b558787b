/*
 * Tests the POSIX FileEnumerator on a fresh temporary folder per test. `create(pattern, kind)`
 * takes a folder path ending in a wildcard or a literal name, with kind either 0 for files or
 * kFolders for folders. `next()` advances until it returns false, and `name()` and
 * `modificationTime()` describe the current entry. The expected lists are in case-insensitive name
 * order and check that folder listings include "." and "..", that file listings exclude folders,
 * that wildcards ignore case, and how symbolic links are handled. The static
 * PosixFileEnumerator::matches is checked on its own.
 */
#include "foundation/FileEnumerator.h"
#include "foundation/posix/PosixFileEnumerator.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <sys/time.h>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;

class FileEnumeratorTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the trailing XXXXXX in place, which is why a writable std::string
        // buffer is passed.
        std::string base = (fs::temp_directory_path() / "torvex-enum-XXXXXX").string();
        ASSERT_NE(::mkdtemp(base.data()), nullptr);
        root_ = base;
    }
    void TearDown() override {
        std::error_code ignored;
        // The error_code overload keeps cleanup from throwing when removal fails.
        fs::remove_all(root_, ignored);
    }

    // Writes one byte. A nonzero mtime sets both access and modification time to that many
    // seconds, while 0 keeps the current time.
    void makeFile(const std::string& relative, std::int64_t mtime = 0) {
        std::ofstream(root_ + "/" + relative) << "x";
        if (mtime != 0) {
            timeval times[2] = {{static_cast<time_t>(mtime), 0}, {static_cast<time_t>(mtime), 0}};
            ASSERT_EQ(::utimes((root_ + "/" + relative).c_str(), times), 0);
        }
    }
    void makeFolder(const std::string& relative) { fs::create_directories(root_ + "/" + relative); }

    // Collects every name the enumerator yields for the pattern.
    std::vector<std::string> list(const std::string& pattern, std::int32_t kind) {
        auto enumerator = FileEnumerator::create(pattern, kind);
        std::vector<std::string> names;
        while (enumerator->next()) names.push_back(enumerator->name());
        // Once next() has returned false, a further call must also return false.
        EXPECT_FALSE(enumerator->next()); // stays finished
        return names;
    }

    // Every folder a recursive scan reaches, as paths relative to start; stops at depth 20
    // so that a loop shows up as a failure rather than a hang.
    void scan(const std::string& folder, const std::string& relative, int depth,
              std::vector<std::string>& out) {
        if (depth > 20) {
            out.push_back("LOOP");
            return;
        }
        // The dot entries are skipped below because folder listings include them, and recursing
        // into them would never end.
        auto enumerator = FileEnumerator::create(folder + "/*", FileEnumerator::kFolders);
        while (enumerator->next()) {
            std::string name = enumerator->name();
            if (name == "." || name == "..") continue;
            out.push_back(relative + name);
            scan(folder + "/" + name, relative + name + "/", depth + 1, out);
        }
    }

    std::string root_;
};

using Names = std::vector<std::string>;

TEST_F(FileEnumeratorTest, EmptyOrMissingFolderGivesNothing) {
    EXPECT_EQ(list(root_ + "/*", 0), Names{});
    EXPECT_EQ(list(root_ + "/missing/*", 0), Names{});
    EXPECT_EQ(list(root_ + "/missing/*", FileEnumerator::kFolders), Names{});
    // The name part after the slash is empty.
    EXPECT_EQ(list(root_ + "/", 0), Names{}); // no wildcard name: matches nothing
}

TEST_F(FileEnumeratorTest, FoldersIncludeDotEntriesAndFilesExcludeFolders) {
    makeFolder("Beta");
    makeFolder("alpha");
    makeFile("one.band");
    makeFile("two.band");
    // alpha comes before Beta, so the order ignores case.
    EXPECT_EQ(list(root_ + "/*", FileEnumerator::kFolders), (Names{".", "..", "alpha", "Beta"}));
    EXPECT_EQ(list(root_ + "/*", 0), (Names{"one.band", "two.band"}));
}

TEST_F(FileEnumeratorTest, WildcardMatchesWithoutCase) {
    makeFile("Warm.band");
    makeFile("LOUD.BAND");
    makeFile("slow.xlfo");
    makeFile("band");
    makeFile("[1] x.band");
    // band and slow.xlfo are excluded. "[1] x.band" sorts before LOUD.BAND, which matches
    // comparing lowercased names.
    EXPECT_EQ(list(root_ + "/*.band", 0), (Names{"[1] x.band", "LOUD.BAND", "Warm.band"}));
    EXPECT_EQ(list(root_ + "/?low.*", 0), (Names{"slow.xlfo"}));
    // A full file path finds exactly that file, brackets taken literally.
    EXPECT_EQ(list(root_ + "/[1] x.band", 0), (Names{"[1] x.band"}));
    EXPECT_EQ(list(root_ + "/nothing.band", 0), Names{});
}

TEST_F(FileEnumeratorTest, ReportsModificationTimeInSecondsSince1970) {
    makeFile("dated.band", 1234567890);
    auto enumerator = FileEnumerator::create(root_ + "/dated.band", 0);
    ASSERT_TRUE(enumerator->next());
    EXPECT_EQ(enumerator->name(), "dated.band");
    // Reported as the file's mtime in seconds since 1970, exactly as set through utimes.
    EXPECT_EQ(enumerator->modificationTime(), 1234567890);
}

TEST_F(FileEnumeratorTest, LinksCountAsTheirTargetsButNeverLeadBackIntoThePath) {
    makeFolder("top/inner");
    makeFolder("elsewhere/deep");
    makeFile("elsewhere/real.band");
    // A folder link to a folder outside top's path.
    fs::create_directory_symlink(root_ + "/elsewhere", root_ + "/top/linked");
    fs::create_symlink(root_ + "/elsewhere/real.band", root_ + "/top/file.band");
    // Its target does not exist.
    fs::create_symlink(root_ + "/gone", root_ + "/top/dangling.band");
    fs::create_directory_symlink(root_ + "/top", root_ + "/top/inner/self"); // the folder above
    fs::create_directory_symlink(root_, root_ + "/top/inner/root");          // further up
    fs::create_directory_symlink(root_ + "/top", root_ + "/elsewhere/back"); // loop through two links

    // The file link counts as a file, while the dangling link, the folder links and the real
    // folder are all left out.
    EXPECT_EQ(list(root_ + "/top/*", 0), (Names{"file.band"}));

    std::vector<std::string> reached;
    scan(root_ + "/top", "", 0, reached);
    // linked is followed into elsewhere and reaches deep. self, root and linked/back lead to top
    // or its ancestors, so they are never reported, and the scan terminates.
    EXPECT_EQ(reached, (Names{"inner", "linked", "linked/deep"}));
}

TEST(FileEnumeratorWildcard, MatchesLikeTheSearchPatterns) {
    struct Case {
        const char* wildcard;
        const char* name;
        bool expected;
    };
    // '*' matches any run including an empty one, '?' exactly one character, and the whole name
    // must match, ignoring case.
    for (Case c : {Case{"*", ".", true}, Case{"*", "", true}, Case{"*.band", ".band", true},
                   Case{"*.band", "a.band.bak", false}, Case{"a*b*c", "aXbYbZc", true},
                   Case{"a*b*c", "aXbYc d", false}, Case{"??", "ab", true}, Case{"??", "abc", false},
                   Case{"A.BAND", "a.band", true}}) {
        EXPECT_EQ(PosixFileEnumerator::matches(c.wildcard, c.name), c.expected)
            << c.wildcard << " / " << c.name;
    }
}

} // namespace
