// The foundation's Windows forms, through the shared interfaces and checked with the Windows
// calls themselves: the registry, wide file names, RCDATA and version resources, named file
// mappings, the queue window and the folder enumerator.

#include <windows.h>
#include <shlobj.h>
#include <knownfolders.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "TorvexVersionData.h"
#include "foundation/AsyncEventQueue.h"
#include "foundation/FileEnumerator.h"
#include "foundation/Files.h"
#include "foundation/IntervalTimer.h"
#include "foundation/Locks.h"
#include "foundation/Module.h"
#include "foundation/Resources.h"
#include "foundation/SettingSerializer.h"
#include "foundation/SharedMemory.h"
#include "foundation/VersionInfo.h"
#include "foundation/windows/WindowsIntervalTimer.h"

namespace {

// Converts through utf8ToWide and copies the 16-bit units into a wstring, which matches because
// wchar_t is 16 bits on Windows.
std::wstring wide(const std::string& text) {
    const std::u16string converted = utf8ToWide(text);
    return std::wstring(converted.begin(), converted.end());
}

// A key below HKEY_CURRENT_USER of this test process alone, deleted with everything in it.
class ScratchKey {
public:
    // The process id in the key name keeps parallel runs of this test apart.
    ScratchKey() : path_("Software\\Quorvanta\\TorvexWindowsTest " + std::to_string(::GetCurrentProcessId())) {}
    // Deletes the key with all its values and subkeys; the result is ignored, so a key never
    // created is no problem.
    ~ScratchKey() { ::RegDeleteTreeW(HKEY_CURRENT_USER, wide(path_).c_str()); }
    ScratchKey(const ScratchKey&) = delete;
    ScratchKey& operator=(const ScratchKey&) = delete;
    const std::string& path() const { return path_; }

    // Stores a raw value of any type, as another program might have.
    void store(const std::string& name, DWORD type, const void* data, DWORD size) const {
        HKEY key = nullptr;
        // An ASSERT here returns only from store, not from the calling test.
        ASSERT_EQ(::RegCreateKeyExW(HKEY_CURRENT_USER, wide(path_).c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &key,
                                    nullptr),
                  ERROR_SUCCESS);
        EXPECT_EQ(::RegSetValueExW(key, wide(name).c_str(), 0, type, static_cast<const BYTE*>(data), size), ERROR_SUCCESS);
        ::RegCloseKey(key);
    }
    // The raw value: its type and bytes; type REG_NONE when missing.
    DWORD typeOf(const std::string& name, std::vector<BYTE>* bytes = nullptr) const {
        DWORD type = REG_NONE, size = 0;
        // The first call passes no buffer and learns only type and size; RRF_NOEXPAND keeps
        // REG_EXPAND_SZ data unexpanded so the raw bytes come back.
        if (::RegGetValueW(HKEY_CURRENT_USER, wide(path_).c_str(), wide(name).c_str(), RRF_RT_ANY | RRF_NOEXPAND,
                           &type, nullptr, &size) != ERROR_SUCCESS)
            return REG_NONE;
        if (bytes != nullptr) {
            bytes->resize(size);
            ::RegGetValueW(HKEY_CURRENT_USER, wide(path_).c_str(), wide(name).c_str(), RRF_RT_ANY | RRF_NOEXPAND, &type,
                           bytes->data(), &size);
            // Trims to the size the second call actually reports.
            bytes->resize(size);
        }
        return type;
    }

private:
    std::string path_;
};

// A fresh folder below the user's temporary folder whose own name is not ASCII, removed at the end.
class ScratchFolder {
public:
    ScratchFolder() {
        wchar_t temp[MAX_PATH + 1];
        // GetTempPathW returns the folder with a trailing backslash, dropped below so operator/
        // adds exactly one.
        const DWORD length = ::GetTempPathW(MAX_PATH + 1, temp);
        std::u16string base(temp, temp + length);
        // The process id and the per-process counter give each ScratchFolder its own name.
        path_ = wideToUtf8(base) + "Torvex \xC3\x9Cnic\xC3\xB6" "de \xE2\x9C\x93 " + std::to_string(::GetCurrentProcessId()) +
                "-" + std::to_string(counter_++);
        if (!path_.empty() && path_.back() == '\\') path_.pop_back();
    }
    ~ScratchFolder() { removeTree(wide(path_)); }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;
    const std::string& path() const { return path_; }
    std::string operator/(const std::string& name) const { return path_ + "\\" + name; }

private:
    // Removes children depth first, since RemoveDirectoryW only removes an empty folder.
    static void removeTree(const std::wstring& folder) {
        WIN32_FIND_DATAW found;
        HANDLE search = ::FindFirstFileW((folder + L"\\*").c_str(), &found);
        if (search != INVALID_HANDLE_VALUE) {
            do {
                const std::wstring name = found.cFileName;
                // Skipping "." and ".." keeps the recursion from reaching the folder itself or its
                // parent.
                if (name == L"." || name == L"..") continue;
                const std::wstring child = folder + L"\\" + name;
                if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
                    removeTree(child);
                else
                    ::DeleteFileW(child.c_str());
            } while (::FindNextFileW(search, &found));
            ::FindClose(search);
        }
        ::RemoveDirectoryW(folder.c_str());
    }
    static inline int counter_ = 0;
    std::string path_;
};

// Copies all remaining bytes of the stream through its buffer.
std::string readWholeStream(std::istream& stream) {
    std::ostringstream content;
    content << stream.rdbuf();
    return content.str();
}

// ---- Registry -------------------------------------------------------------------------------

TEST(WindowsRegistry, ValuesRoundTripWithTheirRegistryTypes) {
    ScratchKey key;
    RegistryWriter writer(key.path());
    const std::string text = "Pr\xC3\xA9r\xC3\xA9glages \xE2\x86\x92 \xF0\x9F\x8E\xB8"; // accents, arrow, a surrogate pair
    std::vector<std::uint8_t> bytes = {0, 1, 2, 0xFE, 0xFF};
    // The writer returns the value it stores.
    EXPECT_EQ(writer.serializeInt("Width", -7, 0), -7);
    EXPECT_TRUE(writer.serializeBool("Flag", true, false));
    EXPECT_EQ(writer.serializeString("Folder", text, ""), text);
    EXPECT_EQ(writer.serializeDouble("Ratio", 1.25, 0.0), 1.25);
    writer.serializeBinary("Blob", bytes);

    std::vector<BYTE> raw;
    // Ints and bools are stored as 4-byte REG_DWORD values, true as 1.
    EXPECT_EQ(key.typeOf("Width", &raw), static_cast<DWORD>(REG_DWORD));
    EXPECT_EQ(raw.size(), 4u);
    EXPECT_EQ(key.typeOf("Flag", &raw), static_cast<DWORD>(REG_DWORD));
    EXPECT_EQ(raw, std::vector<BYTE>({1, 0, 0, 0}));
    // Doubles are stored as text, here "1.25".
    EXPECT_EQ(key.typeOf("Ratio", &raw), static_cast<DWORD>(REG_SZ));
    EXPECT_EQ(std::wstring(reinterpret_cast<const wchar_t*>(raw.data())), L"1.25");
    // UTF-16 with its terminating NUL.
    EXPECT_EQ(key.typeOf("Folder", &raw), static_cast<DWORD>(REG_SZ));
    // Size is (UTF-16 units + 1 for the NUL) × 2; the surrogate pair counts as two units.
    EXPECT_EQ(raw.size(), (wide(text).size() + 1) * sizeof(wchar_t));
    EXPECT_EQ(key.typeOf("Blob"), static_cast<DWORD>(REG_BINARY));

    RegistryReader reader(key.path());
    // For the reader the value argument is ignored and the stored value wins over the fallback, so
    // -7 comes back, not 0 or 5.
    EXPECT_EQ(reader.serializeInt("Width", 0, 5), -7);
    EXPECT_TRUE(reader.serializeBool("Flag", false, false));
    EXPECT_EQ(reader.serializeString("Folder", "", "fallback"), text);
    EXPECT_EQ(reader.serializeDouble("Ratio", 0.0, 9.0), 1.25);
    std::vector<std::uint8_t> read;
    reader.serializeBinary("Blob", read);
    EXPECT_EQ(read, bytes);
}

TEST(WindowsRegistry, MissingOrMistypedValuesReadAsTheFallback) {
    ScratchKey key;
    RegistryReader reader(key.path());
    // The key does not exist yet.
    EXPECT_EQ(reader.serializeInt("Width", 1, 42), 42);
    EXPECT_EQ(reader.serializeString("Folder", "x", "fallback"), "fallback");

    const DWORD number = 12;
    const wchar_t text[] = L"12";
    const BYTE blob[] = {1, 2};
    key.store("Dword", REG_DWORD, &number, sizeof number);
    key.store("Text", REG_SZ, text, sizeof text);
    key.store("Blob", REG_BINARY, blob, sizeof blob);
    key.store("Expand", REG_EXPAND_SZ, text, sizeof text);

    // A value is read only when its registry type matches exactly: a DWORD is not read as text,
    // text is not parsed as an int, and REG_EXPAND_SZ is not taken for REG_SZ.
    EXPECT_EQ(reader.serializeString("Dword", "", "fallback"), "fallback");
    EXPECT_EQ(reader.serializeInt("Text", 0, -1), -1);
    EXPECT_EQ(reader.serializeInt("Blob", 0, -1), -1);
    EXPECT_EQ(reader.serializeString("Expand", "", "fallback"), "fallback");
    EXPECT_EQ(reader.serializeInt("Missing", 0, -1), -1);
    std::vector<std::uint8_t> bytes = {9};
    // A mistyped binary read clears the vector instead of leaving the {9} in it.
    reader.serializeBinary("Text", bytes);
    EXPECT_TRUE(bytes.empty());
    // "1.25x" is not wholly a number.
    const wchar_t notNumber[] = L"1.25x";
    key.store("Ratio", REG_SZ, notNumber, sizeof notNumber);
    // A double must consume the whole text, so "1.25x" yields the fallback 3.5.
    EXPECT_EQ(reader.serializeDouble("Ratio", 0.0, 3.5), 3.5);
}

TEST(WindowsRegistry, StringsEndAtTheirFirstNulOrTheEndOfTheData) {
    ScratchKey key;
    const wchar_t unterminated[] = {L'a', L'b', L'c'};
    const wchar_t embedded[] = {L'a', L'\0', L'b', L'\0'};
    key.store("Unterminated", REG_SZ, unterminated, sizeof unterminated);
    key.store("Embedded", REG_SZ, embedded, sizeof embedded);
    key.store("Empty", REG_SZ, nullptr, 0);
    RegistryReader reader(key.path());
    // Data with no NUL is read to its end.
    EXPECT_EQ(reader.serializeString("Unterminated", "", "fallback"), "abc");
    // Reading stops at the first NUL, so "b" after it is dropped.
    EXPECT_EQ(reader.serializeString("Embedded", "", "fallback"), "a");
    // A value of zero bytes exists and reads as the empty string, not as the fallback.
    EXPECT_EQ(reader.serializeString("Empty", "", "fallback"), "");
}

// ---- Files and folders ------------------------------------------------------------------------

TEST(WindowsFiles, KnownFoldersAndPathsUseBackslashes) {
    EXPECT_EQ(kPathSeparator, '\\');
    wchar_t* roaming = nullptr;
    ASSERT_TRUE(SUCCEEDED(::SHGetKnownFolderPath(FOLDERID_RoamingAppData, 0, nullptr, &roaming)));
    const std::string expected = wideToUtf8(std::u16string(roaming, roaming + ::wcslen(roaming)));
    ::CoTaskMemFree(roaming);
    // The app data folder has no closing separator; makerAppDataFolder adds one after the maker
    // and sub folder.
    EXPECT_EQ(appDataFolder(), expected);
    EXPECT_EQ(makerAppDataFolder("Torvex"), expected + "\\Quorvanta\\Torvex\\");
    const std::string presets = defaultPresetFolder("Torvex");
    EXPECT_EQ(presets, documentsFolder() + "\\Quorvanta\\Presets\\Torvex\\");
    EXPECT_EQ(fileFolder("C:\\Presets\\Warm.qvp"), "C:\\Presets\\");
    EXPECT_EQ(fileBaseName("C:\\Presets\\Warm.qvp"), "Warm");
    // A dot in a folder name is not taken as an extension.
    EXPECT_EQ(fileExtension("C:\\a.b\\file"), "");
}

TEST(WindowsFiles, NonAsciiFolderNamesWorkThroughEveryFileCall) {
    ScratchFolder scratch;
    // Two nested folder names outside ASCII, ending in a separator.
    const std::string deep = scratch / "\xD0\x9F\xD1\x80\xD0\xB5\xD1\x81\xD0\xB5\xD1\x82\xD1\x8B\\\xE6\x97\xA5\xE6\x9C\xAC\\";
    ASSERT_TRUE(createDirectories(deep));
    EXPECT_TRUE(isExistingFolder(deep));
    // The folders exist under their Unicode names for the system too.
    EXPECT_NE(::GetFileAttributesW(wide(deep).c_str()), INVALID_FILE_ATTRIBUTES);

    const std::string file = deep + "W\xC3\xA4rme.qvp";
    {
        std::unique_ptr<std::fstream> out(openFileStream(file, std::ios::out | std::ios::trunc | std::ios::binary));
        ASSERT_TRUE(out->is_open());
        *out << "first";
    }
    EXPECT_TRUE(isExistingFile(file));
    // isExistingFile is false for a folder.
    EXPECT_FALSE(isExistingFile(deep));
    // replaceFileContents overwrites the existing content wholly.
    EXPECT_TRUE(replaceFileContents(file, "second"));
    {
        std::unique_ptr<std::fstream> in(openFileStream(file, std::ios::in | std::ios::binary));
        ASSERT_TRUE(in->is_open());
        EXPECT_EQ(readWholeStream(*in), "second");
    }
    // A file in the way of a folder.
    EXPECT_FALSE(createDirectories(file + "\\below\\"));
    // The enumerator gives the name back as UTF-8.
    auto files = FileEnumerator::create(deep + "*.qvp", 0);
    // Flags 0 lists files, and the one match is the file written above.
    ASSERT_TRUE(files->next());
    EXPECT_EQ(files->name(), "W\xC3\xA4rme.qvp");
    EXPECT_FALSE(files->next());
}

// ---- Resources and the version record --------------------------------------------------------

TEST(WindowsResources, DataResourcesAreFoundByNameWithoutRegardToCase) {
    // The preset maps are RCDATA resources of this program, stored in upper case.
    HMODULE module = static_cast<HMODULE>(const_cast<void*>(currentModuleHandle()));
    // In the test program the current module is the executable itself.
    EXPECT_EQ(module, ::GetModuleHandleW(nullptr));
    // Resource type 10 is RT_RCDATA.
    EXPECT_NE(::FindResourceW(module, L"PRESETMAP_QTVX_1", MAKEINTRESOURCEW(10)), nullptr);
    // Any case and anything after the first dot are accepted: all three names find the same
    // resource.
    for (const char* name : {"PresetMap_QTvx_1.qvpresetmap", "presetmap_qtvx_1", "PRESETMAP_QTVX_1.anything"}) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(resourceExists(name));
        std::unique_ptr<std::istream> stream(openResourceStream(name));
        const std::string content = readWholeStream(*stream);
        // The first four bytes of each of these resources are "PMap".
        EXPECT_EQ(content.substr(0, 4), "PMap");
    }
    EXPECT_FALSE(resourceExists("PresetMap_QTvx_99"));
    // The "#1" form of a numeric id is not accepted.
    EXPECT_FALSE(resourceExists("#1"));
    // Opening a missing resource throws EResource, whereas resourceExists just returns false.
    EXPECT_THROW(openResourceStream("PresetMap_QTvx_99"), EResource);
}

// Every named data resource of the program is found by its name, also where the system's own
// search by name misses it (names sorted in one case and searched in the other: the program
// carries "ICONCHECK_2X" beside "ICONCHECKDARK_2X").
TEST(WindowsResources, EveryDataResourceIsFoundByItsName) {
    // Collects the names of all RCDATA resources; integer ids are skipped by the callback.
    HMODULE module = static_cast<HMODULE>(const_cast<void*>(currentModuleHandle()));
    std::vector<std::wstring> names;
    ::EnumResourceNamesW(module, MAKEINTRESOURCEW(10), [](HMODULE, LPCWSTR, LPWSTR name, LONG_PTR list) -> BOOL {
        if (!IS_INTRESOURCE(name)) reinterpret_cast<std::vector<std::wstring>*>(list)->push_back(name);
        return TRUE;
    }, reinterpret_cast<LONG_PTR>(&names));
    ASSERT_GT(names.size(), 100u);
    ASSERT_NE(std::find(names.begin(), names.end(), L"ICONCHECK_2X"), names.end());
    int missing = 0;
    for (const std::wstring& wideName : names) {
        std::string name(wideName.begin(), wideName.end());
        std::string lower = name;
        for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        // Each name is asked for with ".png" appended and again in lower case.
        for (const std::string& asked : {name + ".png", lower}) {
            if (resourceExists(asked)) continue;
            // Only the first five misses are reported; the count goes on for the final check.
            if (missing++ < 5) ADD_FAILURE() << asked << " not found";
        }
    }
    EXPECT_EQ(missing, 0) << "of " << names.size() << " resources";
    std::unique_ptr<std::istream> check(openResourceStream("IconCheck_2x.png"));
    // Bytes 1 to 3 of a PNG signature are "PNG".
    EXPECT_EQ(readWholeStream(*check).substr(1, 3), "PNG");
}

TEST(WindowsResources, TheVersionResourceIsReadWithTheVersionApi) {
    const std::string path = currentModulePath();
    DWORD handle = 0;
    // The executable carries a version resource at all.
    EXPECT_GT(::GetFileVersionInfoSizeW(wide(path).c_str(), &handle), 0u);
    // An empty path means the current module, so both calls give the same value.
    EXPECT_EQ(readVersionString(kVersionProductVersion, ""), TORVEX_VERSION_PRODUCT_VERSION);
    EXPECT_EQ(readVersionString(kVersionProductVersion, path), TORVEX_VERSION_PRODUCT_VERSION);
    EXPECT_EQ(readVersionString(kVersionLegalCopyright, ""), TORVEX_VERSION_LEGAL_COPYRIGHT);
    EXPECT_EQ(readVersionString(kVersionCompanyName, ""), "Quorvanta");
    // An unknown key index gives an empty string.
    EXPECT_EQ(readVersionString(7, ""), "");
    // A system library has version strings of its own; a missing file has none.
    wchar_t system[MAX_PATH];
    const UINT length = ::GetSystemDirectoryW(system, MAX_PATH);
    const std::string kernel = wideToUtf8(std::u16string(system, system + length)) + "\\kernel32.dll";
    EXPECT_NE(readVersionString(kVersionProductVersion, kernel), "");
    EXPECT_EQ(readVersionString(kVersionProductVersion, kernel + ".missing"), "");
    VersionInfo info("Torvex");
    EXPECT_EQ(info.version().toString(), TORVEX_VERSION_PRODUCT_VERSION);
    EXPECT_EQ(info.legalNotice(), TORVEX_VERSION_LEGAL_COPYRIGHT);
}

// ---- Shared memory ---------------------------------------------------------------------------

TEST(WindowsSharedMemory, TwoMappingsOfOneNameShareTheirBytes) {
    const std::string name = "TorvexWindowsTestBlock";
    // The block is requested at 64 bytes.
    auto* block = static_cast<std::uint8_t*>(openSharedMemory(name, 64));
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(std::count(block, block + 64, 0), 64); // a new block is zero-filled
    // A second mapping of the same name made by the system directly, as another module would.
    const std::wstring fullName = wide(name + "." + std::to_string(::GetCurrentProcessId()));
    HANDLE mapping = ::OpenFileMappingW(FILE_MAP_READ | FILE_MAP_WRITE, FALSE, fullName.c_str());
    ASSERT_NE(mapping, nullptr);
    auto* other = static_cast<std::uint8_t*>(::MapViewOfFile(mapping, FILE_MAP_READ | FILE_MAP_WRITE, 0, 0, 64));
    ASSERT_NE(other, nullptr);
    // Two distinct views onto the same memory, as the writes below show.
    EXPECT_NE(other, block);
    block[3] = 0x5A;
    other[60] = 0xA5;
    EXPECT_EQ(other[3], 0x5A);
    EXPECT_EQ(block[60], 0xA5);
    ::UnmapViewOfFile(other);
    ::CloseHandle(mapping);
    // Asking again with the same name and size returns the same pointer.
    EXPECT_EQ(openSharedMemory(name, 64), block);
    // Larger than the block that exists: refused.
    EXPECT_EQ(openSharedMemory(name, 1 << 20), nullptr);
    // A name with a backslash is refused.
    EXPECT_EQ(openSharedMemory("Bad\\Name", 64), nullptr);
}

// The block is as large as asked, rounded up to whole pages: a view of the whole mapping, made
// by the system directly as another module would, reads back that size. (With the size's high
// and low words swapped the mapping is 2^32 times larger, which the system may grant.)
TEST(WindowsSharedMemory, BlockHasTheSizeAskedFor) {
    SYSTEM_INFO system{};
    ::GetSystemInfo(&system);
    const std::size_t page = system.dwPageSize;
    const struct {
        const char* name;
        std::size_t size;
    } blocks[] = {{"TorvexWindowsTestSmallBlock", 64}, {"TorvexWindowsTestPagesBlock", 3 * page + 1}};
    for (const auto& b : blocks) {
        SCOPED_TRACE(b.size);
        ASSERT_NE(openSharedMemory(b.name, b.size), nullptr);
        const std::wstring fullName = wide(std::string(b.name) + "." + std::to_string(::GetCurrentProcessId()));
        HANDLE mapping = ::OpenFileMappingW(FILE_MAP_READ, FALSE, fullName.c_str());
        ASSERT_NE(mapping, nullptr);
        // Size 0 maps the whole mapping, so the view shows the mapping's real size.
        void* whole = ::MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 0);
        EXPECT_NE(whole, nullptr) << "the whole mapping does not fit into the address space";
        MEMORY_BASIC_INFORMATION region{};
        if (whole != nullptr) {
            ASSERT_EQ(::VirtualQuery(whole, &region, sizeof region), sizeof region);
            // With 4096-byte pages, 3·4096+1 = 12289 gives (12289+4095)/4096 = 4 pages, 16384
            // bytes.
            EXPECT_EQ(region.RegionSize, (b.size + page - 1) / page * page);
            ::UnmapViewOfFile(whole);
        }
        ::CloseHandle(mapping);
    }
}

// ---- Locks and the stopwatch ------------------------------------------------------------------

TEST(WindowsLocks, CriticalSectionIsReentrantAndExcludesOtherThreads) {
    std::unique_ptr<CriticalSection> section(CriticalSection::create());
    // Entering twice on one thread must not block, as a reentrant lock allows.
    section->enter();
    section->enter();
    std::atomic<bool> entered{false};
    std::thread other([&] {
        section->enter();
        entered = true;
        section->leave();
    });
    // One leave of two keeps the section held, and the sleep gives the other thread time to try
    // entering.
    section->leave();
    ::Sleep(20);
    EXPECT_FALSE(entered.load()); // still held once
    section->leave();
    other.join();
    // After the last leave the other thread got in and finished.
    EXPECT_TRUE(entered.load());
}

// A global clock value, so the timer can take fakeClock as a plain function pointer.
std::uint32_t fakeNow = 0;
std::uint32_t fakeClock() {
    return fakeNow;
}

TEST(WindowsIntervalTimer, CountsAcrossTheWrapOfTheMillisecondCounter) {
    // The timer starts at 0xFFFFFF00; at 0x100 the unsigned difference wraps to 0x200, 512 ms.
    fakeNow = 0xFFFFFF00u;
    WindowsIntervalTimer timer(&fakeClock);
    fakeNow = 0x00000100u;
    EXPECT_EQ(timer.elapsed(), 0x200u);
    timer.reset();
    EXPECT_EQ(timer.elapsed(), 0u);
    // The real clock is timeGetTime.
    const std::uint32_t before = ::timeGetTime();
    const std::uint32_t now = WindowsIntervalTimer::milliseconds();
    // Unsigned subtraction keeps this check right across a wrap as well.
    EXPECT_LE(now - before, 1000u);
}

// ---- Enumerator -------------------------------------------------------------------------------

TEST(WindowsFileEnumerator, ListsFoldersOrFilesOfAPattern) {
    ScratchFolder scratch;
    ASSERT_TRUE(createDirectories(scratch / "Band\\"));
    ASSERT_TRUE(createDirectories(scratch / "\xC3\x89tage\\"));
    ASSERT_TRUE(replaceFileContents(scratch / "Preset.qvp", "x"));
    ASSERT_TRUE(replaceFileContents(scratch / "Notes.txt", "x"));

    std::vector<std::string> folders;
    auto enumerator = FileEnumerator::create(scratch / "*", FileEnumerator::kFolders);
    while (enumerator->next()) folders.push_back(enumerator->name());
    std::sort(folders.begin(), folders.end());
    // kFolders lists "." and ".." too and no files; sorting makes the order fixed.
    EXPECT_EQ(folders, (std::vector<std::string>{".", "..", "Band", "\xC3\x89tage"}));

    // The pattern matches regardless of case: "*.QVP" finds "Preset.qvp".
    auto files = FileEnumerator::create(scratch / "*.QVP", 0);
    ASSERT_TRUE(files->next());
    EXPECT_EQ(files->name(), "Preset.qvp");
    // Written a moment ago: the time is seconds since 1970.
    const std::int64_t now = static_cast<std::int64_t>(std::time(nullptr));
    // The modification time is compared in Unix seconds, within a minute.
    EXPECT_LE(std::abs(files->modificationTime() - now), 60);
    EXPECT_FALSE(files->next());

    EXPECT_FALSE(FileEnumerator::create(scratch / "Band\\*.qvp", 0)->next());
    // An empty or missing folder gives no entries rather than an error.
    EXPECT_FALSE(FileEnumerator::create(scratch / "Missing\\*", FileEnumerator::kFolders)->next());
}

// ---- Asynchronous event queue -----------------------------------------------------------------

bool queueClassRegistered() {
    // Asks whether the window class "QV_QueueWindow" is registered for this module.
    WNDCLASSEXW info = {};
    info.cbSize = sizeof info;
    return ::GetClassInfoExW(static_cast<HINSTANCE>(const_cast<void*>(currentModuleHandle())), L"QV_QueueWindow",
                             &info) != 0;
}

TEST(WindowsAsyncEventQueue, PostsFromAnotherThreadArriveOnTheCreatingThreadThroughItsMessageLoop) {
    // Creating a queue registers its window class.
    auto queue = AsyncEventQueue::create();
    EXPECT_TRUE(queueClassRegistered());
    struct Delivery {
        std::int32_t code;
        std::uint64_t data;
        DWORD thread;
    };
    std::vector<Delivery> deliveries;
    // The handler reads code and data from the queue passed as sender.
    queue->event().addHandlerFunc([&](void* sender) {
        auto* q = static_cast<AsyncEventQueue*>(sender);
        deliveries.push_back({q->code(), q->data(), ::GetCurrentThreadId()});
    });
    EXPECT_TRUE(queue->post(1, 10));
    std::thread poster([&] {
        EXPECT_TRUE(queue->post(-2, 0xFFFFFFFFFFFFFFFFull));
        EXPECT_TRUE(queue->post(3, 30));
    });
    poster.join();
    // Posting only queues; no handler runs before the creating thread pumps messages.
    EXPECT_TRUE(deliveries.empty()); // nothing runs on the posting threads

    // The thread's own message loop delivers, as a host's would.
    const DWORD start = ::GetTickCount();
    // Pumps for up to 10 seconds; the unsigned tick difference stays right across a counter wrap.
    while (deliveries.size() < 3 && ::GetTickCount() - start < 10000) {
        ::MsgWaitForMultipleObjects(0, nullptr, FALSE, 100, QS_ALLPOSTMESSAGE);
        MSG message;
        while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) ::DispatchMessageW(&message);
    }
    ASSERT_EQ(deliveries.size(), 3u);
    EXPECT_EQ(deliveries[0].code, 1);
    EXPECT_EQ(deliveries[1].code, -2);
    EXPECT_EQ(deliveries[1].data, 0xFFFFFFFFFFFFFFFFull);
    EXPECT_EQ(deliveries[2].code, 3);
    // Order, a negative code and full 64-bit data survive, and every handler ran on this thread.
    for (const Delivery& delivery : deliveries) EXPECT_EQ(delivery.thread, ::GetCurrentThreadId());
}

TEST(WindowsAsyncEventQueue, DispatchPendingDeliversAndTheLastQueueUnregistersTheClass) {
    auto first = AsyncEventQueue::create();
    auto second = AsyncEventQueue::create();
    int firstCount = 0, secondCount = 0;
    first->event().addHandlerFunc([&](void*) { ++firstCount; });
    second->event().addHandlerFunc([&](void*) { ++secondCount; });
    std::thread poster([&] {
        first->post(0, 0);
        second->post(0, 0);
    });
    poster.join();
    // dispatchPending delivers what is pending for every queue without a message loop.
    AsyncEventQueue::dispatchPending();
    EXPECT_EQ(firstCount, 1);
    EXPECT_EQ(secondCount, 1);

    first.reset();
    // The class stays registered while any queue lives.
    EXPECT_TRUE(queueClassRegistered());
    EXPECT_TRUE(second->post(0, 0));
    AsyncEventQueue::dispatchPending();
    EXPECT_EQ(secondCount, 2);
    second.reset();
    // Destroying the last queue unregisters the class.
    EXPECT_FALSE(queueClassRegistered());
    // A later queue registers the class again.
    auto third = AsyncEventQueue::create();
    EXPECT_TRUE(queueClassRegistered());
    int thirdCount = 0;
    third->event().addHandlerFunc([&](void*) { ++thirdCount; });
    EXPECT_TRUE(third->post(0, 0));
    AsyncEventQueue::dispatchPending();
    EXPECT_EQ(thirdCount, 1);
}

} // namespace
