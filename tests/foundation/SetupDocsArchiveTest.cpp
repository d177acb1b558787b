/*
 * Tests SetupDocsArchive, which reads an archive of zlib-compressed files and nested folders from
 * a stream and extracts one named top-level folder into a destination folder. Archives come either
 * from the archive_packer tool packing a real folder or from hand-built entries. Each starts with
 * an archive header, followed by entry headers that carry a name, a data size and an unpacked
 * length; folderEntry passes -1 as the length, and a folder's data is its entries plus a closing
 * entry. Extraction returns false when anything fails yet still writes every entry it can locate.
 * The tests check byte-exact trees, overwrite rules, damaged and hostile entries, links and depth
 * limits, all inside a scratch folder.
 */
#include "foundation/SetupDocsArchive.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "ScratchFolder.h"
#include "foundation/Resources.h"
#include "tools/ArchivePacker.h"

namespace fs = std::filesystem;
namespace ap = archive_packer;

namespace {

// ---------------------------------------------------------------------------------------------
// Building archives

// A file entry with its zlib data; `length` may differ from the data to describe a bad entry.
std::string fileEntry(const std::string& name, const std::string& data) {
    // Empty data gets no zlib stream at all, so the entry's data size is 0.
    std::string out;
    const std::string packed = data.empty() ? std::string() : *ap::compress(data);
    // The data size is the packed byte count and the length the unpacked one; both are stored as
    // int32.
    ap::appendEntryHeader(out, name, static_cast<int32_t>(packed.size()), static_cast<int32_t>(data.size()));
    return out + packed;
}

// A folder entry around entries that are already encoded, with its closing entry.
std::string folderEntry(const std::string& name, const std::string& content) {
    // The folder's data size covers its entries and its closing entry, which is appended before
    // the header is made.
    std::string body = content;
    ap::appendClosingEntry(body);
    std::string out;
    ap::appendEntryHeader(out, name, static_cast<int32_t>(body.size()), -1);
    return out + body;
}

// A whole archive from top-level entries.
std::string archiveOf(const std::string& entries) {
    // The top level also ends with a closing entry, and the archive header records the body size.
    std::string body = entries;
    ap::appendClosingEntry(body);
    return ap::makeHeader(body.size()) + body;
}

// Each call builds a new reader over its own copy of the archive, so a test can extract the same
// bytes repeatedly.
bool extract(const std::string& archive, const std::string& folder, const std::string& destination,
             bool overwrite = false) {
    std::istringstream stream(archive);
    SetupDocsArchive reader(&stream);
    reader.overwrite = overwrite;
    return reader.extractFolder(folder, destination);
}

std::string randomBytes(size_t size, unsigned seed) {
    // A fixed seed makes the bytes the same on every run, so failures repeat.
    std::mt19937 random(seed);
    std::string out(size, '\0');
    for (auto& c : out) c = static_cast<char>(random() & 0xFF);
    return out;
}

// ---------------------------------------------------------------------------------------------
// Files on disk

void writeFile(const fs::path& path, const std::string& data) {
    // Parent folders are created first so any nested path can be written.
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << data;
}

std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Every entry below root by relative path: file content, "<folder>" or "<link>".
std::map<std::string, std::string> listTree(const fs::path& root) {
    std::map<std::string, std::string> out;
    // symlink_status makes a root that is itself a link count as present; a missing root gives an
    // empty map, which tests compare against to show nothing was written.
    if (!fs::exists(fs::symlink_status(root))) return out;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
        const std::string relative = fs::relative(it->path(), root).generic_string();
        // The link test comes first, so a link to a folder is listed as "<link>", and because the
        // iterator does not follow links by default, nothing behind it is listed.
        if (it->is_symlink())
            out[relative] = "<link>";
        else if (it->is_directory())
            out[relative] = "<folder>";
        else
            out[relative] = readFile(it->path());
    }
    return out;
}

class SetupDocsArchiveTest : public testing::Test {
protected:
    void SetUp() override {
        // An empty path means the scratch folder could not be made, so the test stops before it
        // touches the file system.
        ASSERT_FALSE(scratch.path().empty());
        root = scratch.path();
        // The destination starts out absent, and several tests check that a failed call never
        // creates it.
        destination = root / "dest";
    }

    // The sandbox holds only the destination (and whatever a test put there itself).
    std::vector<std::string> sandboxNames() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(root))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    ScratchFolder scratch;
    fs::path root;
    fs::path destination;
};

// ---------------------------------------------------------------------------------------------

TEST_F(SetupDocsArchiveTest, PackedTreeExtractsByteForByte) {
    // The tree mixes nested folders, an empty file and a UTF-8 name with a space; the second map
    // adds another top-level folder to the same archive.
    const std::map<std::string, std::string> factory = {
        {"Default Setting.qvp", "[Preset]\nName=Default Setting\n"},
        {"Bass/Warm.qvp", std::string(300000, 'w')}, // many output chunks per input chunk
        {"Bass/Noise.qvp", randomBytes(150000, 1)},  // incompressible, several input chunks
        {"Bass/Empty.qvp", ""},
        {"Lead/Deep/Deeper/x \xC3\xA9 y.qvp", "utf-8 name"},
    };
    const std::map<std::string, std::string> appData = {
        {"Component Presets/Band/Clean.band", "band"},
        {"Component Presets/XLFO/Slow.xlfo", randomBytes(1000, 2)},
    };
    const fs::path source = root / "source";
    for (const auto& [path, data] : factory) writeFile(source / "FactoryPresets" / path, data);
    for (const auto& [path, data] : appData) writeFile(source / "ApplicationData" / path, data);
    // An empty folder must survive the round trip as well.
    fs::create_directories(source / "ApplicationData/Component Presets/EG");

    ap::Packer packer;
    const auto archive = packer.packFolder(source);
    // packFolder returns an empty optional on failure, with the reason in error().
    ASSERT_TRUE(archive) << packer.error();

    // Matched without regard to case; the folder's content lands directly in the destination.
    ASSERT_TRUE(extract(*archive, "factorypresets", destination.string() + "/"));
    EXPECT_EQ(listTree(destination), listTree(source / "FactoryPresets"));

    const fs::path appDestination = root / "app";
    ASSERT_TRUE(extract(*archive, "APPLICATIONDATA", appDestination.string()));
    EXPECT_EQ(listTree(appDestination), listTree(source / "ApplicationData"));
    EXPECT_TRUE(fs::is_directory(appDestination / "Component Presets/EG"));

    // "Factory" is only a prefix of a folder name, so nothing matches, the call fails and the
    // destination is never created.
    EXPECT_FALSE(extract(*archive, "Factory", (root / "none").string()));
    EXPECT_FALSE(fs::exists(root / "none"));
}

TEST_F(SetupDocsArchiveTest, PackerRefusesWhatTheReaderWouldNotWrite) {
    // A name of 68 characters is one too many for the entry's name field, while 67, packed at the
    // end, fits.
    const fs::path longName = root / "long" / std::string(68, 'n');
    writeFile(longName, "x");
    ap::Packer packer;
    EXPECT_FALSE(packer.packFolder(root / "long"));
    // The error names the offending path.
    EXPECT_NE(packer.error().find(longName.string()), std::string::npos) << packer.error();

    fs::create_directories(root / "linked");
    std::error_code linkError;
    fs::create_symlink(root / "long", root / "linked" / "folder", linkError);
    // Wine cannot make symbolic links; everywhere else the link must be there.
#if !defined(_WIN32)
    ASSERT_FALSE(linkError) << linkError.message();
#endif
    if (!linkError) {
        // A symbolic link in the tree makes packing fail.
        EXPECT_FALSE(packer.packFolder(root / "linked"));
    }

    writeFile(root / "fits" / std::string(67, 'n'), "x");
    EXPECT_TRUE(packer.packFolder(root / "fits")) << packer.error();
}

TEST_F(SetupDocsArchiveTest, ArchiveStartsAtTheStreamPosition) {
    const std::string archive = archiveOf(folderEntry("FactoryPresets", fileEntry("a.qvp", "A")));
    std::istringstream stream("prefix" + archive);
    // The six bytes of "prefix" are skipped; the reader must take the current position as the
    // archive's start rather than offset 0.
    stream.seekg(6);
    SetupDocsArchive reader(&stream);
    ASSERT_TRUE(reader.extractFolder("FactoryPresets", destination.string()));
    EXPECT_EQ(readFile(destination / "a.qvp"), "A");
}

TEST_F(SetupDocsArchiveTest, WrongMagicWritesNothing) {
    const std::string good = archiveOf(folderEntry("FactoryPresets", fileEntry("a.qvp", "A")));
    // Flipping one bit in any one of the first eight bytes must be refused before anything is
    // written.
    for (size_t i = 0; i < 8; ++i) {
        std::string bad = good;
        bad[i] = static_cast<char>(bad[i] ^ 0x20);
        EXPECT_FALSE(extract(bad, "FactoryPresets", destination.string())) << i;
        EXPECT_FALSE(fs::exists(destination)) << i;
    }
    // A header cut to 20 bytes and an empty stream fail the same way.
    EXPECT_FALSE(extract(good.substr(0, 20), "FactoryPresets", destination.string()));
    EXPECT_FALSE(extract("", "FactoryPresets", destination.string()));
    EXPECT_FALSE(fs::exists(destination));
}

TEST_F(SetupDocsArchiveTest, OnlyFoldersMatchTheWantedName) {
    // A file entry with the wanted name is passed over, because it is not a folder.
    const std::string fileOnly = archiveOf(fileEntry("FactoryPresets", "not a folder"));
    EXPECT_FALSE(extract(fileOnly, "FactoryPresets", destination.string()));
    EXPECT_FALSE(fs::exists(destination));

    // The wanted folder comes after a same-named file and another folder, so both must be skipped
    // by their sizes.
    const std::string both = archiveOf(fileEntry("FactoryPresets", "not a folder") +
                                       folderEntry("ApplicationData", fileEntry("b", "B")) +
                                       folderEntry("FactoryPresets", fileEntry("a", "A")));
    ASSERT_TRUE(extract(both, "FactoryPresets", destination.string()));
    EXPECT_EQ(listTree(destination), (std::map<std::string, std::string>{{"a", "A"}}));
}

TEST_F(SetupDocsArchiveTest, EmptyFileEntryCreatesAnEmptyFile) {
    std::string empty;
    // The header states 0 packed bytes and length 0 with no data after it, and the next entry must
    // still be found.
    ap::appendEntryHeader(empty, "empty.qvp", 0, 0);
    const std::string archive = archiveOf(folderEntry("FactoryPresets", empty + fileEntry("next", "N")));
    ASSERT_TRUE(extract(archive, "FactoryPresets", destination.string()));
    EXPECT_EQ(listTree(destination), (std::map<std::string, std::string>{{"empty.qvp", ""}, {"next", "N"}}));
}

TEST_F(SetupDocsArchiveTest, ExistingFilesStayUnlessOverwriting) {
    const std::string archive =
        archiveOf(folderEntry("FactoryPresets", fileEntry("a.qvp", "new A") + fileEntry("b.qvp", "new B")));
    writeFile(destination / "a.qvp", "user A");

    // Without overwrite the user's a.qvp is kept and the call still counts as a success.
    ASSERT_TRUE(extract(archive, "FactoryPresets", destination.string(), false));
    EXPECT_EQ(readFile(destination / "a.qvp"), "user A");
    EXPECT_EQ(readFile(destination / "b.qvp"), "new B"); // read from the right place after the skip

    // With overwrite the same archive replaces it.
    ASSERT_TRUE(extract(archive, "FactoryPresets", destination.string(), true));
    EXPECT_EQ(readFile(destination / "a.qvp"), "new A");
}

TEST_F(SetupDocsArchiveTest, ShortInflateFailsWithoutPartialFileAndOthersAreWritten) {
    const std::string data = randomBytes(5000, 3);
    const std::string packed = *ap::compress(data);
    std::string shortEntry;
    // Both "short" and "long" carry 5000 bytes of valid zlib data, declared as 6000 and 4000, so
    // the inflated size disagrees with the length either way.
    ap::appendEntryHeader(shortEntry, "short", static_cast<int32_t>(packed.size()), 6000);
    std::string longEntry;
    ap::appendEntryHeader(longEntry, "long", static_cast<int32_t>(packed.size()), 4000);
    std::string cutEntry; // the zlib data is cut in the middle
    ap::appendEntryHeader(cutEntry, "cut", static_cast<int32_t>(packed.size() / 2), 5000);
    // This entry's 100 bytes of data are random, not zlib.
    std::string garbage;
    ap::appendEntryHeader(garbage, "garbage", 100, 100);

    const std::string archive =
        archiveOf(folderEntry("FactoryPresets", fileEntry("before", "B") + shortEntry + packed + longEntry +
                                                    packed + cutEntry + packed.substr(0, packed.size() / 2) +
                                                    garbage + randomBytes(100, 4) + fileEntry("after", "A")));
    // The call fails because of the damaged entries, but "before" and "after" are written.
    EXPECT_FALSE(extract(archive, "FactoryPresets", destination.string()));
    // Nothing left behind of the failed files, not even their temporary files.
    EXPECT_EQ(listTree(destination), (std::map<std::string, std::string>{{"before", "B"}, {"after", "A"}}));

    // A failed entry never replaces the file already there.
    writeFile(destination / "short", "kept");
    // With overwrite on, the failed "short" entry still leaves the existing file as it was.
    EXPECT_FALSE(extract(archive, "FactoryPresets", destination.string(), true));
    EXPECT_EQ(readFile(destination / "short"), "kept");
}

// Damaged or hostile entries inside the wanted folder: each fails the call, writes nothing
// outside the destination, and whatever can still be located is extracted.
struct HostileCase {
    const char* name;
    std::string entries;                        // inside "FactoryPresets", between "before" and "after"
    std::map<std::string, std::string> written; // the destination afterwards
};

void PrintTo(const HostileCase& c, std::ostream* os) {
    *os << c.name;
}

// The name-length byte is given apart from the name, so an entry can claim a length that disagrees
// with the name it holds.
std::string rawEntry(uint8_t nameLength, const std::string& name, int32_t a, int32_t b,
                     const std::string& content = "") {
    std::string out;
    ap::appendEntryHeader(out, nameLength, name, a, b);
    return out + content;
}

// Valid zlib data that states a length of 2 GiB: must fail without a buffer of that size.
std::string hugeLengthEntry() {
    const std::string packed = *ap::compress("hello");
    return rawEntry(1, "x", static_cast<int32_t>(packed.size()), 0x7FFFFFFF, packed);
}

// kBoth applies where a bad entry can still be stepped over by its size; kBeforeOnly applies where
// its size leaves no way to reach "after".
const std::map<std::string, std::string> kBoth = {{"before", "B"}, {"after", "A"}};
const std::map<std::string, std::string> kBeforeOnly = {{"before", "B"}};

std::string nested(int depth) {
    // Each round wraps the entry in one more folder "d", so depth folders lie above the file.
    std::string inner = fileEntry("deep", "D");
    for (int i = 0; i < depth; ++i) inner = folderEntry("d", inner);
    return inner;
}

class SetupDocsArchiveHostile : public SetupDocsArchiveTest,
                                public testing::WithParamInterface<HostileCase> {};

TEST_P(SetupDocsArchiveHostile, FailsAndStaysInside) {
    const auto& c = GetParam();
    const std::string archive = archiveOf(
        folderEntry("FactoryPresets", fileEntry("before", "B") + c.entries + fileEntry("after", "A")));
    // Every case fails the call, leaves exactly the expected destination tree, and creates nothing
    // else in the sandbox or at the absolute path one case names.
    EXPECT_FALSE(extract(archive, "FactoryPresets", destination.string()));
    EXPECT_EQ(listTree(destination), c.written);
    EXPECT_EQ(sandboxNames(), std::vector<std::string>{"dest"});
    EXPECT_FALSE(fs::exists("/tmp/torvex-archive-escape"));
}

// Traced examples: in NegativeLength the size field is 0, so the reader can step past the entry to
// "after", giving kBoth, while in NegativeSize the size of -100 gives no position to continue
// from, so "after" is lost. FolderWithoutClosingEntry is a 76-byte folder holding only part of an
// entry; the folder is created and its size still leads to "after". NestedTooDeeply puts top plus
// kMaxFolderDepth folders d below the wanted folder, and the lambda expects top and
// kMaxFolderDepth - 1 folders d, so kMaxFolderDepth levels are created and nothing deeper.
INSTANTIATE_TEST_SUITE_P(
    Entries, SetupDocsArchiveHostile,
    testing::Values(HostileCase{"ParentName", fileEntry("../x", "X"), kBoth},
                    HostileCase{"DotDotFile", fileEntry("..", "X"), kBoth},
                    HostileCase{"DotDotFolder", folderEntry("..", fileEntry("x", "X")), kBoth},
                    HostileCase{"DotFolder", folderEntry(".", fileEntry("x", "X")), kBoth},
                    HostileCase{"AbsoluteName", fileEntry("/tmp/torvex-archive-escape", "X"), kBoth},
                    HostileCase{"Backslash", fileEntry("..\\x", "X"), kBoth},
                    HostileCase{"ControlCharacter", fileEntry("a\x01z", "X"), kBoth},
                    HostileCase{"NulInName", rawEntry(3, std::string("a\0z", 3), 0, 0), kBoth},
                    HostileCase{"NameLongerThanField", rawEntry(100, std::string(67, 'n'), 0, 0), kBoth},
                    HostileCase{"NegativeLength", rawEntry(1, "x", 0, -7), kBoth},
                    HostileCase{"HugeLength", hugeLengthEntry(), kBoth},
                    HostileCase{"NegativeSize", rawEntry(1, "x", -100, 5), kBeforeOnly},
                    HostileCase{"SizePointingBackAtItself", rawEntry(1, "x", -76, -1), kBeforeOnly},
                    HostileCase{"SizePastTheEnd", rawEntry(1, "x", 0x7FFFFFFF, 5), kBeforeOnly},
                    HostileCase{"FolderSizePastItsParent", rawEntry(1, "x", 0x7FFFFF00, -1), kBeforeOnly},
                    HostileCase{"FolderWithoutClosingEntry",
                                rawEntry(1, "f", 76, -1, fileEntry("in", "I").substr(0, 76)),
                                {{"before", "B"}, {"f", "<folder>"}, {"after", "A"}}},
                    HostileCase{"NestedTooDeeply",
                                folderEntry("top", nested(SetupDocsArchive::kMaxFolderDepth)),
                                [] {
                                    auto expected = kBoth;
                                    std::string path = "top";
                                    expected[path] = "<folder>";
                                    for (int i = 1; i < SetupDocsArchive::kMaxFolderDepth; ++i) {
                                        path += "/d";
                                        expected[path] = "<folder>";
                                    }
                                    return expected;
                                }()}),
    [](const testing::TestParamInfo<HostileCase>& info) { return std::string(info.param.name); });

// Exactly kMaxFolderDepth folders below the wanted one are allowed, and the file at the bottom is
// extracted.
TEST_F(SetupDocsArchiveTest, NestingUpToTheLimitIsExtracted) {
    const std::string archive =
        archiveOf(folderEntry("FactoryPresets", nested(SetupDocsArchive::kMaxFolderDepth)));
    ASSERT_TRUE(extract(archive, "FactoryPresets", destination.string()));
    std::string path;
    for (int i = 0; i < SetupDocsArchive::kMaxFolderDepth; ++i) path += "d/";
    EXPECT_EQ(readFile(destination / (path + "deep")), "D");
}

TEST_F(SetupDocsArchiveTest, TruncatedArchiveFails) {
    const std::string archive =
        archiveOf(folderEntry("FactoryPresets", fileEntry("a", "A") + fileEntry("b", randomBytes(300, 5))));
    // Cut inside the folder's closing entry, inside a file's data, and inside the first entry.
    for (size_t cut : {archive.size() - 77, archive.size() - 200, size_t{60}, ap::kHeaderSize + 76 + 3}) {
        EXPECT_FALSE(extract(archive.substr(0, cut), "FactoryPresets", destination.string())) << cut;
        // The destination is cleared after each cut so every cut starts from an empty folder.
        fs::remove_all(destination);
    }
}

TEST_F(SetupDocsArchiveTest, LinksInTheDestinationAreNeverFollowed) {
    const fs::path outside = root / "outside";
    fs::create_directories(outside);
    writeFile(outside / "target.txt", "outside");
    fs::create_directories(destination);
    std::error_code linkError;
    // Bass, a link to a folder outside, matches a folder in the archive; link.qvp, a link to a
    // file outside, matches a file.
    fs::create_directory_symlink(outside, destination / "Bass", linkError);
    if (!linkError) fs::create_symlink(outside / "target.txt", destination / "link.qvp", linkError);
#if defined(_WIN32)
    // Wine cannot make symbolic links.
    if (linkError) GTEST_SKIP() << "symbolic links: " << linkError.message();
#endif
    ASSERT_FALSE(linkError) << linkError.message();

    const std::string archive = archiveOf(
        folderEntry("FactoryPresets", folderEntry("Bass", fileEntry("x.qvp", "X")) +
                                          fileEntry("link.qvp", "archive") + fileEntry("after", "A")));

    // Without overwriting the link is left as it is; the folder link fails the call.
    EXPECT_FALSE(extract(archive, "FactoryPresets", destination.string(), false));
    // The file outside keeps its content, so neither link was written through.
    EXPECT_EQ(listTree(outside), (std::map<std::string, std::string>{{"target.txt", "outside"}}));
    EXPECT_TRUE(fs::is_symlink(destination / "link.qvp"));
    // The failure at Bass does not stop later entries.
    EXPECT_EQ(readFile(destination / "after"), "A");

    // Overwriting replaces the link itself, never the file it points to.
    EXPECT_FALSE(extract(archive, "FactoryPresets", destination.string(), true));
    EXPECT_EQ(listTree(outside), (std::map<std::string, std::string>{{"target.txt", "outside"}}));
    // The link itself is gone, and a regular file with the archive's data stands in its place.
    EXPECT_FALSE(fs::is_symlink(destination / "link.qvp"));
    EXPECT_EQ(readFile(destination / "link.qvp"), "archive");
}

TEST_F(SetupDocsArchiveTest, DestinationBelowAFileFails) {
    writeFile(root / "file", "F");
    const std::string archive = archiveOf(folderEntry("FactoryPresets", fileEntry("a", "A")));
    // The destination would need a folder where a plain file stands, so the call fails and the
    // file keeps its content.
    EXPECT_FALSE(extract(archive, "FactoryPresets", (root / "file" / "sub").string()));
    EXPECT_EQ(readFile(root / "file"), "F");
}

TEST_F(SetupDocsArchiveTest, ExtractFileRefusesSizesBeyondTheStream) {
    const std::string packed = *ap::compress("hello");
    std::istringstream stream(packed);
    SetupDocsArchive reader(&stream);
    fs::create_directories(destination);
    // extractFile reads the zlib data from the stream's current position, and a data size one byte
    // beyond the stream is refused.
    EXPECT_FALSE(
        reader.extractFile((destination / "a").string(), static_cast<int32_t>(packed.size() + 1), 5));
    // A target path ending in ".." is refused as well.
    EXPECT_FALSE(reader.extractFile((destination / "..").string(), static_cast<int32_t>(packed.size()), 5));
    // The failed calls may have read from the stream, so it is rewound before the call that must
    // succeed.
    stream.seekg(0);
    EXPECT_TRUE(reader.extractFile((destination / "a").string(), static_cast<int32_t>(packed.size()), 5));
    EXPECT_EQ(listTree(destination), (std::map<std::string, std::string>{{"a", "hello"}}));
}

// The archive the build packs and embeds: present under its resource name (any case), with the
// header the reader checks and a length field that matches its size.
TEST_F(SetupDocsArchiveTest, LibraryCarriesThePackedArchive) {
    // Resource names are matched without regard to case.
    ASSERT_TRUE(resourceExists("WindowsSetupDocs"));
    ASSERT_TRUE(resourceExists("WINDOWSSETUPDOCS"));
    std::unique_ptr<std::istream> stream(openResourceStream("WindowsSetupDocs"));
    const std::string bytes((std::istreambuf_iterator<char>(*stream)), std::istreambuf_iterator<char>());
    ASSERT_GE(bytes.size(), ap::kHeaderSize + ap::kEntrySize);
    // The archive must begin with the eight bytes the reader checks.
    EXPECT_EQ(bytes.substr(0, 8), "KZ/ISB/3");
    std::string expectedLength;
    // The four bytes after them hold, in appendInt32's encoding, the archive size less 28 bytes.
    ap::appendInt32(expectedLength, static_cast<int32_t>(bytes.size() - 28));
    EXPECT_EQ(bytes.substr(8, 4), expectedLength);

    SetupDocsArchive reader;
    // A folder name not in the embedded archive makes installSetupDocs fail without creating the
    // destination.
    EXPECT_FALSE(reader.installSetupDocs("No Such Folder", destination.string(), false));
    EXPECT_FALSE(fs::exists(destination));
}

} // namespace
