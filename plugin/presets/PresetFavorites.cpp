#include "plugin/presets/PresetFavorites.h"

#include <algorithm>
#include <fstream>
#include <memory>
#include <map>

#include "foundation/Files.h"
#include "foundation/TextUtils.h"
#include "plugin/presets/PresetFolder.h"
#include "plugin/presets/PresetManager.h"

namespace {

// Written at the top of a favourites file that the plug-in creates.
const char* const kFavoritesHeader[] = {
    "# == Quorvanta Preset Favorites File ==",
    "# This file contains all favorites in this folder and its subfolders.",
    "# Each file must be a valid relative *nix path (for example \"Bass/Test.qvp\").",
    "# Note: Paths are case sensitive across all operating systems.",
    "# Lines starting with a '#' will be ignored.",
};

std::string withTrailingSeparator(const std::string& folder) {
    if (folder.empty() || folder.back() == kPathSeparator) return folder;
    return folder + kPathSeparator;
}

bool isContentLine(const std::string& trimmed) {
    return !trimmed.empty() && trimmed[0] != '#';
}

// The trimmed lines of a text file; false when it cannot be opened.
bool readTrimmedLines(const std::string& file, std::vector<std::string>& lines) {
    if (!isExistingFile(file)) return false;
    const std::unique_ptr<std::fstream> ownedIn(openFileStream(file, std::ios::in));
    std::fstream& in = *ownedIn;
    if (!in.is_open()) return false;
    std::string line;
    while (std::getline(in, line)) lines.push_back(trimWhitespace(line));
    return true;
}

} // namespace

std::uint64_t pathHash(const std::string& text) {
    std::uint64_t hash = 0xcbf29ce484222325ull;
    for (const unsigned char c : text) {
        hash ^= c;
        hash *= 0x100000001b3ull;
    }
    return hash;
}

std::string joinFavoritePath(const std::string& relativePath, const std::string& folder) {
    // Favourites files use "/" on every system, so that one file serves all of them; the path
    // built here has the platform's separator. Off Windows a "\" is a character of a file name
    // and stays as it is.
    std::string path = relativePath;
    std::replace(path.begin(), path.end(), '/', kPathSeparator);
    return withTrailingSeparator(folder) + path;
}

void readPresetFavorites(const std::string& file, std::vector<std::string>& list) {
    std::vector<std::string> lines;
    if (!readTrimmedLines(file, lines)) return;
    const std::string folder = fileFolder(file);
    for (const std::string& line : lines) {
        if (!isContentLine(line)) continue;
        std::string path = joinFavoritePath(line, folder);
        if (isPathInsideFolder(path, folder)) list.push_back(std::move(path));
    }
}

void writePresetFavorites(const std::set<std::string>& folders,
                          const std::unordered_set<std::uint64_t>& favorites,
                          const std::function<const PresetEntry*(std::uint64_t)>& cachedEntry) {
    std::unordered_set<std::uint64_t> written;
    std::map<std::string, std::vector<std::string>> folderLines;
    auto isCachedFavorite = [&](std::uint64_t h) {
        return favorites.count(h) != 0 && cachedEntry(h) != nullptr;
    };

    for (const std::string& folder : folders) {
        std::vector<std::string> lines;
        if (!readTrimmedLines(withTrailingSeparator(folder) + kFavoritesFileName, lines)) continue;
        std::vector<std::string>& kept = folderLines[folder];
        for (std::string& line : lines) {
            if (!isContentLine(line)) {
                kept.push_back(std::move(line));
                continue;
            }
            const std::uint64_t h = pathHash(joinFavoritePath(line, folder));
            if (!isCachedFavorite(h)) continue;
            written.insert(h);
            kept.push_back(std::move(line));
        }
    }

    // Sorted so that the lines of several new favourites come in the same order on every save.
    std::vector<std::uint64_t> pending(favorites.begin(), favorites.end());
    std::sort(pending.begin(), pending.end());
    for (const std::uint64_t h : pending) {
        const PresetEntry* entry = cachedEntry(h);
        if (entry == nullptr || written.count(h) != 0) continue;
        for (const std::string& folder : folders) {
            const std::string prefix = withTrailingSeparator(folder);
            if (entry->path.compare(0, prefix.size(), prefix) != 0) continue;
            // The file format's "/" in place of the platform's separator.
            std::string line = entry->path.substr(prefix.size());
            std::replace(line.begin(), line.end(), kPathSeparator, '/');
            folderLines[folder].push_back(std::move(line));
            break;
        }
    }

    for (const auto& [folder, lines] : folderLines) {
        const std::string file = withTrailingSeparator(folder) + kFavoritesFileName;
        // Lines end as the system's text files do; readers trim either end away.
        std::string text;
        if (!isExistingFile(file)) {
            for (const char* line : kFavoritesHeader) text += std::string(line) + kTextLineEnd;
            text += kTextLineEnd;
        }
        for (const std::string& line : lines) text += line + kTextLineEnd;
        replaceFileContents(file, text);
    }
}
