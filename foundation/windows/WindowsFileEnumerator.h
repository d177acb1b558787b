#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

#include "foundation/FileEnumerator.h"

// Folder enumeration with FindFirstFileW / FindNextFileW, in the order the file system gives.
// The pattern is a folder path, "\" and a wildcard name, matched by the system.
class WindowsFileEnumerator : public FileEnumerator {
public:
    WindowsFileEnumerator(std::string pattern, std::int32_t kind);
    WindowsFileEnumerator(const WindowsFileEnumerator&) = delete;
    WindowsFileEnumerator& operator=(const WindowsFileEnumerator&) = delete;
    ~WindowsFileEnumerator() override;

    bool next() override;
    std::string name() const override { return name_; }
    std::int64_t modificationTime() const override { return modificationTime_; }

    // A FILETIME (100 ns since 1601-01-01 UTC) in whole seconds since 1970-01-01 UTC.
    static std::int64_t secondsSince1970(const FILETIME& time);

private:
    std::string name_;
    std::int64_t modificationTime_ = 0;
    std::string pattern_;
    std::int32_t kind_;
    HANDLE search_ = INVALID_HANDLE_VALUE;
    bool started_ = false;
};
