#pragma once

#include <cstdint>
#include <memory>
#include <string>

// Lists the entries of one folder that match a wildcard name. Belongs to one thread.
class FileEnumerator {
public:
    // Kind value that asks for folders; any other kind asks for entries that are not folders.
    static constexpr std::int32_t kFolders = 1;

    virtual ~FileEnumerator() = default;
    // Advances to the next entry of the wanted kind; false when none is left or the pattern
    // matches nothing. The first call starts the search.
    virtual bool next() = 0;
    // UTF-8 name of the current entry, without its folder.
    virtual std::string name() const = 0;
    // Last-write time of the current entry in seconds since 1970-01-01 UTC.
    virtual std::int64_t modificationTime() const = 0;

    // pattern: a folder path, "/", and a name in which "*" stands for any run of characters
    // and "?" for one character, matched without regard to ASCII case. Nothing is read yet.
    static std::unique_ptr<FileEnumerator> create(const std::string& pattern, std::int32_t kind);
};
