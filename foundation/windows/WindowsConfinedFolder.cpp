// Confined folders on Windows. Without calls relative to an open folder, each folder is held
// open (without delete sharing, so it cannot be renamed, removed or replaced meanwhile) and
// names below it are reached by its path and one checked component. Reparse points (symbolic
// links, junctions) are never followed: files are created with CREATE_NEW, which fails on any
// existing name, and sub-folders are opened without following a reparse point and refused
// when they are one.

#include <windows.h>

#include <atomic>
#include <cstring>
#include <utility>

#include "foundation/ConfinedFolder.h"
#include "foundation/windows/WideText.h"

namespace {

HANDLE toHandle(int fd) {
    return LongToHandle(fd);
}

int toFd(HANDLE handle) {
    return handle == INVALID_HANDLE_VALUE ? -1 : HandleToLong(handle);
}

void closeFd(int& fd) {
    if (fd >= 0) ::CloseHandle(toHandle(fd));
    fd = -1;
}

// Opens a folder for listing without following a reparse point at its own name; shares
// reading and writing but not deletion.
HANDLE openFolder(const std::wstring& path, bool followReparsePoint) {
    const DWORD flags = FILE_FLAG_BACKUP_SEMANTICS | (followReparsePoint ? 0 : FILE_FLAG_OPEN_REPARSE_POINT);
    return ::CreateFileW(path.c_str(), FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE,
                         nullptr, OPEN_EXISTING, flags, nullptr);
}

bool isPlainFolder(HANDLE handle) {
    BY_HANDLE_FILE_INFORMATION info;
    return ::GetFileInformationByHandle(handle, &info) && (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
           (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0;
}

bool equalsNoCase(const std::string& a, const char* b) {
    std::size_t i = 0;
    for (; i < a.size() && b[i] != '\0'; ++i) {
        char c = a[i];
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        if (c != b[i]) return false;
    }
    return i == a.size() && b[i] == '\0';
}

// CON, PRN, AUX, NUL, COM1-9 and LPT1-9 name devices in every folder, with any extension.
bool isDeviceName(const std::string& name) {
    const std::string stem = name.substr(0, name.find('.'));
    static const char* const kDevices[] = {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"};
    for (const char* device : kDevices) {
        if (equalsNoCase(stem, device)) return true;
    }
    if (stem.size() == 4 && stem[3] >= '1' && stem[3] <= '9') {
        const std::string prefix = stem.substr(0, 3);
        if (equalsNoCase(prefix, "COM") || equalsNoCase(prefix, "LPT")) return true;
    }
    return false;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// PendingFile: temporaryName_ and name_ hold full paths here.


bool ConfinedFolder::PendingFile::write(const void* data, size_t size) {
    if (fd_ < 0) return false;
    auto bytes = static_cast<const char*>(data);
    while (size > 0) {
        const DWORD chunk = static_cast<DWORD>(std::min<size_t>(size, 1u << 30));
        DWORD written = 0;
        if (!::WriteFile(toHandle(fd_), bytes, chunk, &written, nullptr) || written == 0) return false;
        bytes += written;
        size -= written;
    }
    return true;
}

bool ConfinedFolder::PendingFile::commit() {
    if (fd_ < 0) return false;
    const bool closed = ::CloseHandle(toHandle(fd_)) != 0;
    fd_ = -1;
    folderFd_ = -1;
    const std::wstring temporary = toWide(temporaryName_);
    // MoveFileEx replaces a link of the final name itself, never the file it points to.
    if (!closed || !::MoveFileExW(temporary.c_str(), toWide(name_).c_str(), MOVEFILE_REPLACE_EXISTING)) {
        ::DeleteFileW(temporary.c_str());
        return false;
    }
    return true;
}

void ConfinedFolder::PendingFile::discard() {
    if (fd_ < 0) return;
    closeFd(fd_);
    ::DeleteFileW(toWide(temporaryName_).c_str());
    folderFd_ = -1;
}

// ---------------------------------------------------------------------------------------------
// ConfinedFolder

ConfinedFolder::~ConfinedFolder() {
    closeFd(fd_);
}

ConfinedFolder ConfinedFolder::open(const std::string& path) {
    if (path.empty() || path.find('\0') != std::string::npos) return ConfinedFolder();
    const std::wstring wide = toWide(path);
    if (wide.empty()) return ConfinedFolder();
    HANDLE handle = openFolder(wide, true);
    if (handle == INVALID_HANDLE_VALUE) return ConfinedFolder();
    BY_HANDLE_FILE_INFORMATION info;
    if (!::GetFileInformationByHandle(handle, &info) || (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
        ::CloseHandle(handle);
        return ConfinedFolder();
    }
    std::string folder = path;
    while (folder.size() > 1 && (folder.back() == '\\' || folder.back() == '/')) folder.pop_back();
    return ConfinedFolder(toFd(handle), folder);
}

bool ConfinedFolder::isSingleComponent(const std::string& name) {
    if (name.empty() || name == "." || name == "..") return false;
    for (char c : name) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || std::strchr("/\\:*?\"<>|", c) != nullptr) return false;
    }
    if (name.back() == '.' || name.back() == ' ') return false;
    return !isDeviceName(name);
}

ConfinedFolder::Kind ConfinedFolder::kindOf(const std::string& name) const {
    if (fd_ < 0 || !isSingleComponent(name)) return Kind::other;
    const std::wstring wide = toWide(path_ + "\\" + name);
    if (wide.empty()) return Kind::other;
    const DWORD attributes = ::GetFileAttributesW(wide.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        const DWORD error = ::GetLastError();
        return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? Kind::missing : Kind::other;
    }
    if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) return Kind::other;
    return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? Kind::folder : Kind::file;
}

ConfinedFolder ConfinedFolder::openSubFolder(const std::string& name) const {
    if (fd_ < 0 || !isSingleComponent(name)) return ConfinedFolder();
    const std::string path = path_ + "\\" + name;
    const std::wstring wide = toWide(path);
    if (wide.empty()) return ConfinedFolder();
    if (!::CreateDirectoryW(wide.c_str(), nullptr) && ::GetLastError() != ERROR_ALREADY_EXISTS) return ConfinedFolder();
    HANDLE handle = openFolder(wide, false);
    if (handle == INVALID_HANDLE_VALUE) return ConfinedFolder();
    if (!isPlainFolder(handle)) {
        ::CloseHandle(handle);
        return ConfinedFolder();
    }
    return ConfinedFolder(toFd(handle), path);
}

ConfinedFolder::PendingFile ConfinedFolder::createFile(const std::string& name) const {
    if (fd_ < 0 || !isSingleComponent(name)) return PendingFile();
    static std::atomic<unsigned> counter{0};
    for (int attempt = 0; attempt < 16; ++attempt) {
        const std::string temporary = path_ + "\\." + name + "." + std::to_string(::GetCurrentProcessId()) + "." +
                                      std::to_string(counter.fetch_add(1)) + ".part";
        const std::wstring wide = toWide(temporary);
        if (wide.empty()) break;
        // CREATE_NEW never opens an existing file or a link planted under the temporary name.
        HANDLE handle = ::CreateFileW(wide.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                      FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
        if (handle != INVALID_HANDLE_VALUE) return PendingFile(fd_, toFd(handle), temporary, path_ + "\\" + name);
        if (::GetLastError() != ERROR_FILE_EXISTS) break;
    }
    return PendingFile();
}
