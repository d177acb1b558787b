/*
 * Tests the settings serializer on POSIX, where a registry-style key path, such as the one
 * registryKeyPath builds, is stored as one text file below the user's config folder.
 * RegistryWriter and RegistryReader expose the same serialize calls: a writer stores and returns
 * the value, and a reader returns the stored value or the fallback. The fixture points HOME and
 * XDG_CONFIG_HOME at a fresh folder, so each test starts with no file and can inspect it through
 * PosixSettingsStore or as raw text. The tests check types, damaged or foreign lines, key paths
 * that would leave the folder, failed writes and concurrent writers.
 */
#include "foundation/SettingSerializer.h"
#include "foundation/posix/PosixSettingsStore.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;

// A fresh folder as HOME and XDG_CONFIG_HOME for each test; the variables are restored after.
class SettingsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the trailing XXXXXX in place, which is why the string's own buffer is
        // passed.
        std::string base = (fs::temp_directory_path() / "torvex-settings-XXXXXX").string();
        ASSERT_NE(::mkdtemp(base.data()), nullptr);
        root_ = base;
        // The old values are saved before setenv overwrites them.
        save("HOME", savedHome_);
        save("XDG_CONFIG_HOME", savedConfig_);
        ::setenv("HOME", root_.c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (root_ + "/config").c_str(), 1);
    }
    // The variables are restored before the folder is removed, and errors from the removal are
    // ignored so cleanup cannot fail a test.
    void TearDown() override {
        restore("HOME", savedHome_);
        restore("XDG_CONFIG_HOME", savedConfig_);
        std::error_code ignored;
        fs::remove_all(root_, ignored);
    }

    static void save(const char* name, std::optional<std::string>& slot) {
        const char* value = std::getenv(name);
        // An unset variable leaves the slot empty, which makes restore unset it again rather than
        // set it to some value.
        if (value != nullptr) slot = value;
    }
    static void restore(const char* name, const std::optional<std::string>& slot) {
        if (slot)
            ::setenv(name, slot->c_str(), 1);
        else
            ::unsetenv(name);
    }

    std::string settingsFile() const { return root_ + "/config/Quorvanta/Torvex 1.settings"; }
    std::string fileText() const {
        std::ifstream in(settingsFile(), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    void appendToFile(const std::string& text) const {
        fs::create_directories(fs::path(settingsFile()).parent_path());
        // Append mode puts the added lines after whatever a writer already stored.
        std::ofstream(settingsFile(), std::ios::app | std::ios::binary) << text;
    }

    // The key whose file the fixture's helpers read and append to.
    const std::string key_ = registryKeyPath("Torvex", 1);
    std::string root_;
    std::optional<std::string> savedHome_, savedConfig_;
};

TEST(RegistryKeyPath, NamesProductAndMajorVersion) {
    EXPECT_EQ(registryKeyPath("Torvex", 2), "Software\\Quorvanta\\Torvex\\2.0");
    EXPECT_EQ(registryKeyPath("Torvex", 1), "Software\\Quorvanta\\Torvex\\1.0");
}

// The part after "Software" becomes a folder below the config folder, and the product with its
// major version, or a single last part, names the file; forward slashes also work as separators.
// Without XDG_CONFIG_HOME the file moves to .config below HOME.
TEST_F(SettingsTest, KeyPathMapsToOneFileBelowTheConfigFolder) {
    EXPECT_EQ(PosixSettingsStore(key_).filePath(), settingsFile());
    EXPECT_EQ(PosixSettingsStore(registryKeyPath("Torvex", 12)).filePath(),
              root_ + "/config/Quorvanta/Torvex 12.settings");
    EXPECT_EQ(PosixSettingsStore("Software/Quorvanta/Shared").filePath(),
              root_ + "/config/Quorvanta/Shared.settings");
    ::unsetenv("XDG_CONFIG_HOME");
    EXPECT_EQ(PosixSettingsStore(key_).filePath(), root_ + "/.config/Quorvanta/Torvex 1.settings");
}

TEST_F(SettingsTest, NeverWrittenReadsAsFallbackForEveryType) {
    RegistryReader reader(key_);
    EXPECT_FALSE(reader.isWriting());
    // When reading, the second argument is ignored and the fallback, the third, comes back.
    EXPECT_EQ(reader.serializeInt("Width", 5, -7), -7);
    EXPECT_EQ(reader.serializeBool("Hints", false, true), true);
    EXPECT_EQ(reader.serializeDouble("Scale", 2.0, 1.5), 1.5);
    EXPECT_EQ(reader.serializeString("Folder", "x", "fallback"), "fallback");
    std::vector<std::uint8_t> bytes{1, 2, 3};
    // serializeBinary with nothing stored empties the vector rather than leaving its old bytes.
    reader.serializeBinary("Blob", bytes);
    EXPECT_TRUE(bytes.empty());
    EXPECT_FALSE(fs::exists(settingsFile())); // reading creates nothing
}

TEST_F(SettingsTest, EveryTypeRoundTrips) {
    RegistryWriter writer(key_);
    EXPECT_TRUE(writer.isWriting());
    // The text holds non-ASCII letters, quotes, an equals sign, a percent sign, a tab, both line
    // breaks and a backslash, all of which must survive the file format.
    const std::string text = "Grüße / 音 \"quoted\" a=b 100% tab\tnew\nline\r\\";
    // The bytes include zero, 255, the line-break codes and format characters.
    const std::vector<std::uint8_t> blob{0, 255, 10, 13, '=', '%', 7};
    std::vector<std::uint8_t> toWrite = blob;

    // A writer answers with what it stored, so the write calls are checked like reads.
    EXPECT_EQ(writer.serializeInt("Min", INT_MIN, 0), INT_MIN);
    EXPECT_EQ(writer.serializeInt("Width", 926, 0), 926);
    EXPECT_EQ(writer.serializeBool("Hints", true, false), true);
    EXPECT_EQ(writer.serializeDouble("Scale", 1.25, 0.0), 1.25);
    // What is stored (and answered) is the "%.15g" text.
    EXPECT_EQ(writer.serializeDouble("Third", 1.0 / 3.0, 0.0), 0.333333333333333);
    EXPECT_EQ(writer.serializeString("Folder", text, ""), text);
    EXPECT_EQ(writer.serializeString("Empty", "", "x"), "");
    writer.serializeBinary("Blob", toWrite);
    std::vector<std::uint8_t> none;
    // An empty blob is written too; reading it back must clear a non-empty vector.
    writer.serializeBinary("NoBytes", none);

    RegistryReader reader(key_);
    EXPECT_EQ(reader.serializeInt("Min", 0, 1), INT_MIN);
    EXPECT_EQ(reader.serializeInt("Width", 0, 1), 926);
    EXPECT_EQ(reader.serializeBool("Hints", false, false), true);
    EXPECT_EQ(reader.serializeDouble("Scale", 0.0, 9.0), 1.25);
    EXPECT_EQ(reader.serializeDouble("Third", 0.0, 9.0), 0.333333333333333);
    EXPECT_EQ(reader.serializeString("Folder", "", "fallback"), text);
    EXPECT_EQ(reader.serializeString("Empty", "", "fallback"), "");
    std::vector<std::uint8_t> bytes;
    reader.serializeBinary("Blob", bytes);
    EXPECT_EQ(bytes, blob);
    bytes = {9};
    reader.serializeBinary("NoBytes", bytes);
    EXPECT_TRUE(bytes.empty());

    // Stored forms: a bool is a DWORD 1, a double the text "1.25".
    PosixSettingsStore store(key_);
    EXPECT_EQ(store.read("Hints").type, PosixSettingsStore::Type::Dword);
    EXPECT_EQ(store.read("Hints").dword, 1u);
    EXPECT_EQ(store.read("Scale").type, PosixSettingsStore::Type::String);
    EXPECT_EQ(store.read("Scale").text, "1.25");
    // Each line of the file is one value: escaped line breaks keep it so.
    std::string file = fileText();
    // Nine values were written, so exactly nine newlines means the text's own line breaks were
    // escaped and the file holds no other lines.
    EXPECT_EQ(std::count(file.begin(), file.end(), '\n'), 9);
}

// Each read asks for a type other than the one stored, and each falls back.
TEST_F(SettingsTest, ValueOfAnotherTypeReadsAsFallback) {
    RegistryWriter writer(key_);
    writer.serializeInt("Number", 42, 0);
    writer.serializeString("Text", "17", "");
    std::vector<std::uint8_t> blob{1, 2};
    writer.serializeBinary("Bytes", blob);

    RegistryReader reader(key_);
    EXPECT_EQ(reader.serializeString("Number", "", "fallback"), "fallback");
    EXPECT_EQ(reader.serializeInt("Text", 0, -1), -1);
    EXPECT_EQ(reader.serializeBool("Text", false, true), true);
    EXPECT_EQ(reader.serializeString("Bytes", "", "fallback"), "fallback");
    EXPECT_EQ(reader.serializeInt("Bytes", 0, -1), -1);
    std::vector<std::uint8_t> bytes{5};
    reader.serializeBinary("Number", bytes);
    EXPECT_TRUE(bytes.empty());
    // A DWORD is not text, so a double stored over it reads as the fallback too.
    EXPECT_EQ(reader.serializeDouble("Number", 0.0, 2.5), 2.5);
}

TEST_F(SettingsTest, StoredTextsThatAreNotNumbersGiveTheFallback) {
    RegistryWriter writer(key_);
    struct Case {
        const char* stored;
        double expected;
    };
    // The cases show the stored text must be a number all the way through, apart from leading
    // blanks: "1.25x" and "abc" give the fallback -3, while an empty text reads as 0.
    for (Case c : {Case{"1.25", 1.25}, Case{"1.25x", -3.0}, Case{"", 0.0}, Case{"abc", -3.0},
                   Case{"-2e3", -2000.0}, Case{" 7", 7.0}}) {
        writer.serializeString("Scale", c.stored, "");
        // A fresh reader for each case reads the value just written.
        EXPECT_EQ(RegistryReader(key_).serializeDouble("Scale", 0.0, -3.0), c.expected)
            << '"' << c.stored << '"';
    }
    // Through the text path of the base class, an int reads "%d"-style: trailing text ignored.
    struct TextOnly : SettingSerializer {
        std::string stored;
        bool isWriting() const override { return false; }
        void serializeBinary(const std::string&, std::vector<std::uint8_t>&) override {}
        std::string serializeString(const std::string&, const std::string&, const std::string&) override {
            return stored;
        }
    } textOnly;
    for (auto [stored, expected] :
         std::vector<std::pair<std::string, int>>{{"12px", 12}, {" -5", -5}, {"x1", 99}}) {
        textOnly.stored = stored;
        // "12px" gives 12 and " -5" gives -5, but "x1" has no leading number and gives the
        // fallback 99.
        EXPECT_EQ(textOnly.serializeInt("n", 0, 99), expected) << stored;
    }
}

TEST_F(SettingsTest, EachCallSeesTheLatestFileAndKeepsForeignLines) {
    // The reader exists before any write yet sees each one, so every call reads the file as it is
    // now.
    RegistryReader reader(key_);
    RegistryWriter(key_).serializeInt("Width", 720, 0);
    EXPECT_EQ(reader.serializeInt("Width", 0, 0), 720);
    RegistryWriter(key_).serializeInt("width", 926, 0); // names match without case
    EXPECT_EQ(reader.serializeInt("Width", 0, 0), 926);

    // Another process (or a newer version) added lines this one cannot read, and a damaged
    // value: the damaged value reads as the fallback, and a rewrite keeps the foreign lines.
    appendToFile("future:Thing=whatever\nnot a value line\ndword:Broken=12abc\nbinary:Odd=abc\n");
    EXPECT_EQ(reader.serializeInt("Broken", 0, -1), -1);
    std::vector<std::uint8_t> bytes{1};
    reader.serializeBinary("Odd", bytes);
    EXPECT_TRUE(bytes.empty());
    // This write rewrites the file, and the checks after it show the foreign lines survive.
    RegistryWriter(key_).serializeInt("Height", 560, 0);
    std::string file = fileText();
    EXPECT_NE(file.find("future:Thing=whatever\n"), std::string::npos);
    EXPECT_NE(file.find("not a value line\n"), std::string::npos);
    EXPECT_EQ(reader.serializeInt("Width", 0, 0), 926);
    EXPECT_EQ(reader.serializeInt("Height", 0, 0), 560);

    // Written by replacing the file: no temporary files are left beside it.
    int files = 0;
    for (const auto& entry : fs::directory_iterator(fs::path(settingsFile()).parent_path())) {
        (void)entry;
        ++files;
    }
    EXPECT_EQ(files, 1);
}

TEST_F(SettingsTest, KeyPathsCannotLeaveTheConfigFolder) {
    // A key that climbs out with "..", an empty key and a key with only one part all map to no
    // file: writes are dropped and reads give the fallback.
    for (const char* key : {"Software\\..\\..\\escape", "../outside", "", "Software"}) {
        RegistryWriter(key).serializeInt("Value", 1, 0);
        EXPECT_EQ(RegistryReader(key).serializeInt("Value", 0, -1), -1) << key;
        EXPECT_EQ(PosixSettingsStore(key).filePath(), "") << key;
    }
    // Nothing was created outside, either below the test folder or beside it.
    EXPECT_FALSE(fs::exists(root_ + "/escape.settings"));
    EXPECT_FALSE(fs::exists(fs::path(root_).parent_path() / "outside.settings"));
}

TEST_F(SettingsTest, FailedWriteChangesNothing) {
    RegistryWriter(key_).serializeInt("Width", 720, 0);
    // A file where the key's folder should be makes every write to another key fail quietly.
    std::ofstream(root_ + "/config/Blocked") << "x";
    RegistryWriter("Software\\Blocked\\Torvex\\1.0").serializeInt("Width", 1, 0);
    EXPECT_EQ(RegistryReader("Software\\Blocked\\Torvex\\1.0").serializeInt("Width", 0, -1), -1);
    // The failed write left the other key's value untouched.
    EXPECT_EQ(RegistryReader(key_).serializeInt("Width", 0, -1), 720);
}

// Four threads each write 15 distinct values to the same key through their own writer; all 60 must
// be in the file afterwards, so no writer's rewrite may drop another's values.
TEST_F(SettingsTest, ThreadedWritersKeepEachOthersValues) {
    constexpr int kThreads = 4;
    constexpr int kValues = 15;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([this, t] {
            RegistryWriter writer(key_);
            for (int i = 0; i < kValues; ++i)
                writer.serializeInt("V" + std::to_string(t) + "_" + std::to_string(i), t * 100 + i, 0);
        });
    }
    for (auto& thread : threads) thread.join();
    RegistryReader reader(key_);
    for (int t = 0; t < kThreads; ++t) {
        for (int i = 0; i < kValues; ++i) {
            EXPECT_EQ(reader.serializeInt("V" + std::to_string(t) + "_" + std::to_string(i), 0, -1),
                      t * 100 + i);
        }
    }
}

} // namespace
