#pragma once

#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <unordered_set>
#include <vector>

class PresetEntry;

// "Favorites.txt" in a preset folder lists the favourite presets of that folder and its
// sub-folders, one relative path per line with "/" between folders, so that users can edit it
// and it reads the same on every system. Lines are trimmed; empty lines and lines starting
// with "#" are ignored. Paths compare byte for byte.

inline constexpr const char* kFavoritesFileName = "Favorites.txt";

// 64-bit FNV-1a over the bytes as given: the key of presets, favourites and search words.
std::uint64_t pathHash(const std::string& text);

// `folder` (given a closing separator when it is not empty and lacks one) followed by the
// relative path. "." and ".." are not resolved.
std::string joinFavoritePath(const std::string& relativePath, const std::string& folder);

// Appends the full path of every favourite listed in the favourites file `file` to `list`
// (which is not emptied first). A missing file adds nothing; a line that would lead out of the
// file's folder through ".." is ignored.
void readPresetFavorites(const std::string& file, std::vector<std::string>& list);

// Rewrites the favourites files of `folders` (each ending in a separator) from the favourites
// set: an existing file keeps its comments, empty lines and the lines that are still cached
// favourites, in their order, and gets new favourites appended; a folder without a file gets
// one (with the standard header) only when a new favourite falls into it. `cachedEntry`
// answers the cached entry of a path hash, or null. A file that cannot be written stays as it
// was. Runs on the caller's thread; the caller holds whatever guards the three collections.
void writePresetFavorites(const std::set<std::string>& folders,
                          const std::unordered_set<std::uint64_t>& favorites,
                          const std::function<const PresetEntry*(std::uint64_t)>& cachedEntry);
