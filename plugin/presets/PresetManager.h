#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "foundation/Property.h"
#include "plugin/presets/PresetFolder.h"

class PresetCache;

// One preset file. Entries found by a folder scan belong to their folder; entries built for a
// single file (a file chosen in a dialog, a preset named by the host) belong to whoever built
// them and are usually held in a PresetEntryPtr.
class PresetEntry {
public:
    explicit PresetEntry(const std::string& path);

    // "(bank/program) name".
    void setProgram(std::int32_t bank, std::int32_t program);
    // The tags with "," between neighbours and no blanks added.
    std::string joinTags() const;

    std::string author;
    std::string description;
    std::string path;
    // Seconds since 1970-01-01 UTC; set by whoever listed the file.
    std::int64_t modificationTime = 0;
    // File name without folder and extension.
    std::string name;
    // Empty until the preset is numbered.
    std::string label;
    std::int32_t bank = -1;
    std::int32_t program = -1;
    std::vector<std::string> tags;
};

// Deleter of owning entry pointers; null is allowed.
void destroyPresetEntry(PresetEntry* entry);
struct PresetEntryDeleter {
    void operator()(PresetEntry* entry) const { destroyPresetEntry(entry); }
};
using PresetEntryPtr = std::unique_ptr<PresetEntry, PresetEntryDeleter>;

// The preset tree of one kind (the plug-in's own presets or one component kind), flattened in
// menu order and numbered in banks of 128 programs. Used on the host's main thread only, not
// locked; pointers it hands out are valid until the next scan of their folder.
class PresetManager : public PresetFolder {
public:
    // Directions of getAdjacentPreset.
    enum Direction : int { Previous = 0, Same = 1, Next = 2 };
    // Scopes of findPresetByName.
    enum Scope : int { AllFolders = 0, MainFolderOnly = 1 };

    static constexpr std::int32_t kScanBudget = 2500;
    static constexpr std::int32_t kProgramsPerBank = 128;

    // Scans a non-empty root at once, but numbers nothing until scanRoot. `cache` is not owned
    // and may be null.
    PresetManager(const std::string& root, const std::string& extension, PresetCache* cache);
    ~PresetManager() override;

    // Every preset of the root tree (sub-folders first, each with its own sub-folders first,
    // then the folder's presets) followed by the extra folders' trees; sets mainPresetCount.
    // The entries stay owned by their folders.
    void getAllPresets(std::vector<PresetEntry*>& list);
    // Rescans from `root` and numbers every preset: bank = index / 128, program = index % 128.
    void scanRoot(const std::string& root);
    // Rescans the root and every extra folder, then refreshes the cache.
    void refresh();
    // Hands the flattened list and the folder paths to the cache; nothing without a cache.
    void updateCache();
    // Exact, case-sensitive name match; MainFolderOnly leaves out the extra folders.
    PresetEntry* findPresetByName(const std::string& presetName, int scope);
    // The neighbour of the preset at `presetPath` in list order, wrapping around at both ends;
    // null when the path is not in the list.
    PresetEntry* getAdjacentPreset(const std::string& presetPath, int direction);

    // Adds a folder tree listed after the root's presets, shown under `displayName`; owned by
    // the manager and scanned at once.
    PresetFolder* addExtraFolder(const std::string& folderPath, const std::string& displayName);
    // The root path followed by every extra folder's path, each with its closing separator.
    std::vector<std::string> getFolderPaths() const;

    std::vector<PresetFolder*> extraFolders;
    std::string presetExtension;
    std::int32_t mainPresetCount = 0;
    PresetCache* cache;
};

// The preset an instance is on. Snapshots of undo and A/B hold copies of it.
class CurrentPresetInfo {
public:
    CurrentPresetInfo() = default;
    CurrentPresetInfo(const CurrentPresetInfo& other);
    CurrentPresetInfo& operator=(const CurrentPresetInfo& other);

    Property<std::string> name;
    Property<std::string> path;
    Property<bool> modified;
};
