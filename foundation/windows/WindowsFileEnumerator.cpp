/*
 * Lists the entries that match a pattern, one per call to next. Each call pulls entries from the
 * system search until one of the wanted kind appears: folders when kind is kFolders, otherwise
 * non-folders. It then stores that entry's UTF-8 name and modification time for the accessors. The
 * search opens on the first call and closes in the destructor.
 */
#include "foundation/windows/WindowsFileEnumerator.h"

#include "foundation/windows/WideText.h"

std::unique_ptr<FileEnumerator> FileEnumerator::create(const std::string& pattern, std::int32_t kind) {
    return std::make_unique<WindowsFileEnumerator>(pattern, kind);
}

WindowsFileEnumerator::WindowsFileEnumerator(std::string pattern, std::int32_t kind)
    : pattern_(std::move(pattern)), kind_(kind) {}

WindowsFileEnumerator::~WindowsFileEnumerator() {
    if (search_ != INVALID_HANDLE_VALUE) ::FindClose(search_);
}

std::int64_t WindowsFileEnumerator::secondsSince1970(const FILETIME& time) {
    const std::uint64_t ticks = (static_cast<std::uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
    // 11644473600 is the number of seconds from 1601 to 1970. For example, 116444736000000000
    // ticks gives 11644473600 - 11644473600 = 0. Earlier times come out negative.
    return static_cast<std::int64_t>(ticks / 10000000ULL) - 11644473600LL;
}

bool WindowsFileEnumerator::next() {
    const bool wantFolders = kind_ == kFolders;
    WIN32_FIND_DATAW found;
    for (;;) {
        if (!started_) {
            started_ = true;
            const std::wstring pattern = toWide(pattern_);
            if (pattern.empty()) return false;
            search_ = ::FindFirstFileW(pattern.c_str(), &found);
            if (search_ == INVALID_HANDLE_VALUE) return false;
        } else {
            if (search_ == INVALID_HANDLE_VALUE || !::FindNextFileW(search_, &found)) return false;
        }
        const bool isFolder = (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
        if (isFolder != wantFolders) continue;
        name_ = fromWide(found.cFileName, ::wcsnlen(found.cFileName, MAX_PATH));
        modificationTime_ = secondsSince1970(found.ftLastWriteTime);
        return true;
    }
}
