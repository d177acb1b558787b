#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "foundation/FileEnumerator.h"

// Folder enumeration on readdir. The folder is read once, at the first next(), and its
// names are returned in a stable order: ".", "..", then the rest sorted without regard to
// case. A symbolic link counts as what it points to, except that a link to a folder that
// contains the enumerated folder (or is it) is skipped: a recursive scan that follows the
// returned folders could otherwise walk into itself for ever.
class PosixFileEnumerator : public FileEnumerator {
public:
    PosixFileEnumerator(std::string pattern, std::int32_t kind);

    bool next() override;
    std::string name() const override { return name_; }
    std::int64_t modificationTime() const override { return modificationTime_; }

    // Wildcard match: "*" any run, "?" one byte, ASCII case ignored, everything else literal.
    static bool matches(const std::string& wildcard, const std::string& name);

private:
    bool start();
    bool leadsBackIntoThePath(const std::string& entryPath);

    std::string name_;
    std::int64_t modificationTime_ = 0;
    std::string pattern_;
    std::int32_t kind_;
    bool started_ = false;
    std::string folder_;
    std::vector<std::string> entries_;
    std::size_t position_ = 0;
    // Real paths of the enumerated folder and of every folder named on the way to it.
    std::vector<std::string> pathFolders_;
    bool pathFoldersKnown_ = false;
};
