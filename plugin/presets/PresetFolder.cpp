/*
 * Builds a tree of preset folders from the disk: each PresetFolder lists its sub-folders
 * recursively and its files with the given extension, sorts both, and owns every sub-folder and
 * entry it creates. The budget is a time allowance passed down the tree, each sub-folder receiving
 * what remains after the time already spent. The free functions check and build paths inside a
 * folder by splitting them into components and resolving "." and "..".
 */
#include "plugin/presets/PresetFolder.h"

#include <algorithm>

#include "foundation/FileEnumerator.h"
#include "foundation/Files.h"
#include "foundation/IntervalTimer.h"
#include "foundation/TextUtils.h"
#include "plugin/presets/PresetManager.h"

namespace {

// Windows takes "/" for a separator as well, so a name from a file or a host that uses it must
// not slip past the checks below; elsewhere "\\" is an ordinary character of a name.
bool isSeparator(char c) {
    return c == kPathSeparator || (kPathSeparator == '\\' && c == '/');
}

// A relative name that Windows would read from another drive or as a stream ("C:x", "a:b").
bool namesDriveOrStream(const std::string& relative) {
    return kPathSeparator == '\\' && relative.find(':') != std::string::npos;
}

// Splits at separators and resolves "." and ".."; false when ".." would climb above the start.
bool normalizeComponents(const std::string& path, std::vector<std::string>& parts) {
    // Example: "a/./b/../c" gives {a, c}, while "../x" fails at once; empty components from
    // doubled or trailing separators are skipped.
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t end = start;
        while (end < path.size() && !isSeparator(path[end])) ++end;
        std::string component = path.substr(start, end - start);
        if (component == "..") {
            if (parts.empty()) return false;
            parts.pop_back();
        } else if (!component.empty() && component != ".") {
            parts.push_back(std::move(component));
        }
        // After the last component start passes the size, which ends the loop.
        start = end + 1;
    }
    return true;
}

} // namespace

PresetFolder::PresetFolder(const std::string& path, const std::string& extension, std::int32_t budget)
    : PresetFolder(path, extension, budget, 0) {}

PresetFolder::PresetFolder(const std::string& path, const std::string& extension, std::int32_t budget,
                           int depth)
    : extension(extension), depth_(depth) {
    scanAtDepth(path, budget, depth);
}

PresetFolder::~PresetFolder() {
    clear();
}

void PresetFolder::clear() {
    // A rescan frees every owned sub-folder and entry before listing again.
    for (PresetFolder* folder : subfolders) delete folder;
    subfolders.clear();
    for (PresetEntry* entry : presets) destroyPresetEntry(entry);
    presets.clear();
}

void PresetFolder::scan(const std::string& newPath, std::int32_t budget) {
    scanAtDepth(newPath, budget, depth_);
}

void PresetFolder::scanAtDepth(const std::string& newPath, std::int32_t budget, int depth) {
    std::unique_ptr<IntervalTimer> stopwatch = IntervalTimer::create();
    clear();
    depth_ = depth;

    path = newPath;
    if (!path.empty() && path.back() != kPathSeparator) path += kPathSeparator;
    // Example: "/p/Bass/" gives last "/p/Bass" and name "Bass"; a path without separators is its
    // own name.
    std::string last = path.empty() ? std::string() : path.substr(0, path.size() - 1);
    std::size_t slash = last.rfind(kPathSeparator);
    name = slash == std::string::npos ? last : last.substr(slash + 1);
    number = stripNumberPrefix(name);

    // The name is set even without budget, so a folder out of time still appears, only empty.
    if (path.empty() || budget <= 0) return;

    // At kMaxDepth only files are listed, which bounds the recursion.
    if (depth_ < kMaxDepth) {
        std::unique_ptr<FileEnumerator> folders =
            FileEnumerator::create(path + "*", FileEnumerator::kFolders);
        while (folders->next()) {
            const std::string entryName = folders->name();
            if (entryName == "." || entryName == "..") continue;
            const std::string subPath = path + entryName;
            // A linked folder may lead anywhere, including back up this tree.
            if (isSymbolicLink(subPath)) continue;
            // Signed on purpose: a budget spent past zero leaves the later sub-folders empty.
            const std::int32_t left = budget - static_cast<std::int32_t>(stopwatch->elapsed());
            subfolders.push_back(new PresetFolder(subPath, extension, left, depth_ + 1));
        }
        std::sort(subfolders.begin(), subfolders.end(), compareFolders);
    }

    // Files are listed even when the sub-folders used up the budget.
    std::unique_ptr<FileEnumerator> files = FileEnumerator::create(path + "*" + extension, 0);
    while (files->next()) {
        PresetEntry* entry = new PresetEntry(path + files->name());
        entry->modificationTime = files->modificationTime();
        presets.push_back(entry);
    }
    std::sort(presets.begin(), presets.end(), comparePresetNames);
}

bool PresetFolder::comparePresetNames(const PresetEntry* a, const PresetEntry* b) {
    return compareNoCase(a->name, b->name) < 0;
}

bool PresetFolder::compareFolders(const PresetFolder* a, const PresetFolder* b) {
    // Folders sort by number first, then by name ignoring case.
    if (a->number != b->number) return a->number < b->number;
    return compareNoCase(a->name, b->name) < 0;
}

// Compares resolved components, so "/p/a/../b" lies in "/p/" but "/p/../q" does not; both paths
// must start with a separator or neither, and a path equal to the folder counts as inside.
bool isPathInsideFolder(const std::string& path, const std::string& folder) {
    if (folder.empty() || path.empty()) return false;
    if (isSeparator(path[0]) != isSeparator(folder[0])) return false;
    std::vector<std::string> folderParts, pathParts;
    if (!normalizeComponents(folder, folderParts) || !normalizeComponents(path, pathParts)) return false;
    if (pathParts.size() < folderParts.size()) return false;
    return std::equal(folderParts.begin(), folderParts.end(), pathParts.begin());
}

// Returns empty for an absolute, drive or stream name, one that climbs above the folder, or one
// that resolves to nothing. Example: folder "/p" and "x/../y" give "/p/y".
std::string resolvePresetPath(const std::string& folder, const std::string& relative) {
    if (folder.empty() || relative.empty() || isSeparator(relative[0]) || namesDriveOrStream(relative))
        return std::string();
    std::vector<std::string> parts;
    if (!normalizeComponents(relative, parts) || parts.empty()) return std::string();
    std::string result = folder;
    if (result.back() != kPathSeparator) result += kPathSeparator;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i > 0) result += kPathSeparator;
        result += parts[i];
    }
    return result;
}
