#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>

#include "foundation/Property.h"

class ConfinedFolder;

// Unpacks the factory-content archive ("KZ/ISB/3", the library's "WindowsSetupDocs" resource):
// one top-level folder with everything below it into a folder on disk. Runs on the main thread
// at install time; does file I/O.
//
// The archive is data, not trusted: every size is checked against the bytes that remain, names
// must be single path components, nesting is limited, and nothing is written through a symbolic
// link or outside the destination. Files are inflated under a temporary name and renamed when
// complete, so a damaged entry leaves no partial file. A failed entry makes the result false but
// the entries after it are still unpacked whenever they can be located.
class SetupDocsArchive {
public:
    // The archive stream is the resource, opened by installSetupDocs.
    SetupDocsArchive();
    // Reads the archive from a stream that stays the caller's; the archive starts at the stream's
    // current position.
    explicit SetupDocsArchive(std::istream* stream);
    ~SetupDocsArchive();
    SetupDocsArchive(const SetupDocsArchive&) = delete;
    SetupDocsArchive& operator=(const SetupDocsArchive&) = delete;

    // Unpacks the top-level folder of the library's archive resource into the destination;
    // false when the library holds no archive or the unpacking fails.
    bool installSetupDocs(const std::string& folderName, const std::string& destination, bool overwrite);

    // Finds the top-level folder named folderName (ASCII case ignored) and unpacks its content
    // directly into the destination folder, which is created when missing.
    bool extractFolder(const std::string& folderName, const std::string& destination);
    // Unpacks the entries at the stream's position, up to their closing entry, into the destination.
    bool extractTree(const std::string& destination);
    // Inflates the compressed data at the stream's position into the file at path.
    bool extractFile(const std::string& path, int32_t compressedLength, int32_t length);

    // Existing files are replaced only when set.
    Property<bool> overwrite;

    static constexpr int kMaxFolderDepth = 32;

private:
    struct Entry;

    bool readEntry(Entry& entry, int64_t limit);
    bool extractEntries(const ConfinedFolder& folder, int64_t limit, int depth);
    bool extractEntry(const ConfinedFolder& folder, const Entry& entry, int64_t contentEnd, int depth);
    bool writeFile(const ConfinedFolder& folder, const std::string& name, int32_t compressedLength,
                   int32_t length);
    int64_t streamEnd();
    bool seekTo(int64_t position);

    std::istream* stream_ = nullptr;
    int64_t start_ = 0;
};
