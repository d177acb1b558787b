/*
 * Splits the pattern into a folder and a wildcard, and reads that folder once, on the first
 * next(). It keeps the matching names in sorted order and hands them out one per next() call,
 * filtered by what stat reports. Matching and ordering ignore ASCII case only. A link to a folder
 * is compared against the real paths of every folder named in the pattern, and skipped when its
 * target is one of them or one of their ancestors.
 */
#include "foundation/posix/PosixFileEnumerator.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <dirent.h>
#include <sys/stat.h>

namespace {

char lowerAscii(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Compares bytes after lowering A to Z, so "a" sorts before "B", and a prefix sorts first ("ab"
// before "abc"). Only names that tie after folding fall back to byte order, where "B" sorts before
// "b".
bool lessWithoutCase(const std::string& a, const std::string& b) {
    std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        char x = lowerAscii(a[i]), y = lowerAscii(b[i]);
        if (x != y) return static_cast<unsigned char>(x) < static_cast<unsigned char>(y);
    }
    if (a.size() != b.size()) return a.size() < b.size();
    return a < b; // names that differ only in case still get a fixed order
}

std::string realPath(const std::string& path) {
    char buffer[PATH_MAX];
    if (::realpath(path.c_str(), buffer) == nullptr) return {};
    return buffer;
}

// Whether `inner` is `outer` or lies below it (both real, absolute paths).
bool isWithin(const std::string& inner, const std::string& outer) {
    // A prefix match alone is not enough: "/a/bc" starts with "/a/b" but is not below it. So the
    // next byte must be a separator, unless outer already ends in one, as "/" does.
    if (outer.empty() || inner.size() < outer.size() || inner.compare(0, outer.size(), outer) != 0)
        return false;
    return inner.size() == outer.size() || outer.back() == '/' || inner[outer.size()] == '/';
}

} // namespace

std::unique_ptr<FileEnumerator> FileEnumerator::create(const std::string& pattern, std::int32_t kind) {
    return std::make_unique<PosixFileEnumerator>(pattern, kind);
}

PosixFileEnumerator::PosixFileEnumerator(std::string pattern, std::int32_t kind)
    : pattern_(std::move(pattern)), kind_(kind) {}

bool PosixFileEnumerator::matches(const std::string& wildcard, const std::string& name) {
    // Iterative match with one backtrack point for the most recent "*".
    std::size_t w = 0, n = 0, starW = std::string::npos, starN = 0;
    while (n < name.size()) {
        if (w < wildcard.size() && wildcard[w] == '*') {
            starW = w++;
            starN = n;
        } else if (w < wildcard.size() &&
                   (wildcard[w] == '?' || lowerAscii(wildcard[w]) == lowerAscii(name[n]))) {
            ++w;
            ++n;
        } else if (starW != std::string::npos) {
            // Backtrack: the last "*" swallows one more name byte and matching restarts right
            // after it. For example, "*b" on "abb" backtracks twice and ends with the star
            // covering "ab".
            w = starW + 1;
            n = ++starN;
        } else {
            return false;
        }
    }
    while (w < wildcard.size() && wildcard[w] == '*') ++w;
    return w == wildcard.size();
}

bool PosixFileEnumerator::start() {
    started_ = true;
    std::size_t slash = pattern_.rfind('/');
    // A pattern without a folder names the current folder; one right below the root keeps "/".
    std::size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
    std::string wildcard = pattern_.substr(nameStart);
    folder_ = slash == std::string::npos ? std::string(1, '.')
                                         : pattern_.substr(0, std::max<std::size_t>(slash, 1));
    // A pattern that ends in a slash has no wildcard and yields nothing. started_ is already set,
    // so later next() calls also return false.
    if (wildcard.empty()) return false;

    DIR* dir = ::opendir(folder_.c_str());
    if (dir == nullptr) return false;
    while (dirent* entry = ::readdir(dir)) {
        std::string entryName = entry->d_name;
        if (matches(wildcard, entryName)) entries_.push_back(std::move(entryName));
    }
    ::closedir(dir);
    std::sort(entries_.begin(), entries_.end(), [](const std::string& a, const std::string& b) {
        auto rank = [](const std::string& s) { return s == "." ? 0 : s == ".." ? 1 : 2; };
        if (rank(a) != rank(b)) return rank(a) < rank(b);
        return lessWithoutCase(a, b);
    });
    return true;
}

bool PosixFileEnumerator::leadsBackIntoThePath(const std::string& entryPath) {
    if (!pathFoldersKnown_) {
        pathFoldersKnown_ = true;
        // Each folder named in the path counts, not only the real parent chain: the path
        // may itself have come through links.
        std::string prefix = folder_;
        for (;;) {
            std::string real = realPath(prefix);
            if (!real.empty()) pathFolders_.push_back(real);
            std::size_t slash = prefix.find_last_of('/');
            // Stops after the first component of a relative path, or just above the root, so "/"
            // itself is never added.
            if (slash == std::string::npos || slash == 0) break;
            prefix.resize(slash);
        }
    }
    std::string target = realPath(entryPath);
    // A target whose real path cannot be resolved is treated as leading back, so the link is
    // skipped.
    if (target.empty()) return true;
    for (const std::string& folder : pathFolders_) {
        // Skips the link when a path folder lies at or below its target, that is, when the target
        // is that folder or one of its ancestors.
        if (isWithin(folder, target)) return true;
    }
    return false;
}

bool PosixFileEnumerator::next() {
    if (!started_ && !start()) return false;
    bool wantFolders = kind_ == kFolders;
    while (position_ < entries_.size()) {
        const std::string& entryName = entries_[position_++];
        std::string entryPath = folder_;
        if (entryPath.back() != '/') entryPath += '/';
        entryPath += entryName;
        struct stat info {};
        if (::stat(entryPath.c_str(), &info) != 0) continue; // vanished, or a dangling link
        bool isFolder = S_ISDIR(info.st_mode);
        // stat follows links, so a link counts as what it points to. kind_ selects either folders
        // or everything that is not a folder.
        if (isFolder != wantFolders) continue;
        // Only links, detected with lstat, are checked; "." and ".." are never skipped.
        if (isFolder && entryName != "." && entryName != "..") {
            struct stat own {};
            if (::lstat(entryPath.c_str(), &own) == 0 && S_ISLNK(own.st_mode) &&
                leadsBackIntoThePath(entryPath))
                continue;
        }
        name_ = entryName;
        modificationTime_ = static_cast<std::int64_t>(info.st_mtim.tv_sec);
        return true;
    }
    return false;
}
