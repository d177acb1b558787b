// Folder queries, folder creation, file tests and file streams through the wide Windows calls.

#include <windows.h>
#include <shlobj.h>
#include <knownfolders.h>

#include <atomic>
#include <filesystem>
#include <fstream>

#include "foundation/Files.h"
#include "foundation/windows/WideText.h"

namespace {

// A known folder of the current user from the shell; empty when the shell cannot give it.
std::string knownFolder(REFKNOWNFOLDERID id) {
    PWSTR path = nullptr;
    std::string result;
    if (SUCCEEDED(::SHGetKnownFolderPath(id, 0, nullptr, &path)) && path != nullptr) result = fromWide(path, ::wcslen(path));
    ::CoTaskMemFree(path);
    return result;
}

// A string value of a key below HKEY_LOCAL_MACHINE; empty when missing or of another type.
std::string machineString(const wchar_t* keyPath, const wchar_t* valueName) {
    wchar_t buffer[MAX_PATH + 1] = {};
    DWORD size = sizeof(buffer) - sizeof(wchar_t);
    if (::RegGetValueW(HKEY_LOCAL_MACHINE, keyPath, valueName, RRF_RT_REG_SZ, nullptr, buffer, &size) != ERROR_SUCCESS)
        return {};
    return fromWide(buffer, ::wcsnlen(buffer, MAX_PATH));
}

DWORD attributesOf(const std::string& path) {
    if (path.empty()) return INVALID_FILE_ATTRIBUTES;
    const std::wstring wide = toWide(path);
    return wide.empty() ? INVALID_FILE_ATTRIBUTES : ::GetFileAttributesW(wide.c_str());
}

// Attributes of what the path finally names, reparse points (links, junctions) followed.
bool targetAttributes(const std::string& path, BY_HANDLE_FILE_INFORMATION& info) {
    const std::wstring wide = toWide(path);
    if (wide.empty()) return false;
    HANDLE handle = ::CreateFileW(wide.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return false;
    const bool ok = ::GetFileInformationByHandle(handle, &info) != 0;
    ::CloseHandle(handle);
    return ok;
}

bool writeAll(HANDLE file, const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const std::size_t chunk = std::min<std::size_t>(bytes.size() - done, 1u << 30);
        DWORD written = 0;
        if (!::WriteFile(file, bytes.data() + done, static_cast<DWORD>(chunk), &written, nullptr) || written == 0)
            return false;
        done += written;
    }
    return true;
}

} // namespace

std::string appDataFolder() {
    std::string folder = knownFolder(FOLDERID_RoamingAppData);
    if (folder.empty()) folder = machineString(L"Software\\Microsoft\\Windows\\CurrentVersion", L"ProgramFilesDir");
    if (folder.empty()) folder = "C:\\Program Files";
    return folder;
}

std::string documentsFolder() {
    const std::string folder = knownFolder(FOLDERID_Documents);
    return folder.empty() ? std::string("C:\\My Documents") : folder;
}

std::string configFolder() {
    // Settings live in the registry here; this is where per-user configuration files go.
    return appDataFolder();
}

std::string homeFolder() {
    const std::string folder = knownFolder(FOLDERID_Profile);
    return folder.empty() ? std::string("C:\\") : folder;
}

bool isExistingFolder(const std::string& path) {
    BY_HANDLE_FILE_INFORMATION info;
    return targetAttributes(path, info) && (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool isExistingFile(const std::string& path) {
    BY_HANDLE_FILE_INFORMATION info;
    return targetAttributes(path, info) && (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

bool isSymbolicLink(const std::string& path) {
    const DWORD attributes = attributesOf(path);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

bool createDirectories(const std::string& path) {
    const DWORD attributes = attributesOf(path);
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return true;
    std::string folder = path;
    if (!folder.empty() && folder.back() == kPathSeparator) folder.pop_back();
    const std::size_t separator = folder.rfind(kPathSeparator);
    if (separator == std::string::npos) return false;
    const std::string parent = folder.substr(0, separator);
    // "C:" names the drive; "\\server\share" (and the "\\" before it) cannot be created.
    const bool parentIsRoot = parent.empty() || (parent.size() == 2 && parent[1] == ':') || parent == "\\";
    if (!parentIsRoot && !createDirectories(parent)) return false;
    const std::wstring wide = toWide(folder);
    if (wide.empty()) return false;
    if (::CreateDirectoryW(wide.c_str(), nullptr)) return true;
    // Another thread or process may have created it meanwhile.
    return ::GetLastError() == ERROR_ALREADY_EXISTS && isExistingFolder(folder);
}

std::fstream* openFileStream(const std::string& path, std::ios::openmode mode) {
    auto* stream = new std::fstream();
    const std::wstring wide = toWide(path);
    // The wide open of the C runtime shares the file for reading and writing with other openers.
    if (!wide.empty()) stream->open(std::filesystem::path(wide), mode);
    if (!stream->is_open()) stream->setstate(std::ios::failbit);
    return stream;
}

bool replaceFileContents(const std::string& path, const std::string& bytes) {
    if (path.empty()) return false;
    const std::wstring target = toWide(path);
    if (target.empty()) return false;
    std::string folder = fileFolder(path);
    static std::atomic<unsigned> counter{0};
    const std::wstring temporary = toWide(folder + ".tvx-" + std::to_string(::GetCurrentProcessId()) + "-" +
                                          std::to_string(counter.fetch_add(1)) + ".part");
    // A file of the same attributes as the original (hidden, read-only and so on stay as they were).
    const DWORD original = ::GetFileAttributesW(target.c_str());
    HANDLE file = ::CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    bool ok = writeAll(file, bytes);
    ok = ::CloseHandle(file) != 0 && ok;
    if (ok) ok = ::MoveFileExW(temporary.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING) != 0;
    if (!ok) {
        ::DeleteFileW(temporary.c_str());
        return false;
    }
    if (original != INVALID_FILE_ATTRIBUTES && (original & FILE_ATTRIBUTE_DIRECTORY) == 0)
        ::SetFileAttributesW(target.c_str(), original & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN |
                                                         FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE));
    return true;
}
