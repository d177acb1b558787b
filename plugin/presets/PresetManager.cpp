/*
 * Keeps a preset tree flattened into one list. getAllPresets walks the root's folder tree and then
 * each extra folder's tree, and every lookup (by name, by neighbour, for the cache, for numbering)
 * rebuilds that list first, so it follows the folders' current contents. scanRoot and refresh
 * rescan and then number presets by their list position. The manager owns the extra folders and
 * frees them. CurrentPresetInfo copies only the values of its properties.
 */
#include "plugin/presets/PresetManager.h"

#include <cstdio>

#include "foundation/Files.h"

#include "plugin/presets/PresetCache.h"

PresetEntry::PresetEntry(const std::string& path) : path(path), name(fileBaseName(path)) {}

void PresetEntry::setProgram(std::int32_t newBank, std::int32_t newProgram) {
    bank = newBank;
    program = newProgram;
    // 32 bytes hold two full 32-bit ints with the brackets, slash and blank. For example, bank 1,
    // program 5 gives "(1/5) ", so the label of a preset named Lead reads "(1/5) Lead".
    char numbers[32];
    std::snprintf(numbers, sizeof numbers, "(%d/%d) ", static_cast<int>(newBank),
                  static_cast<int>(newProgram));
    label = numbers + name;
}

std::string PresetEntry::joinTags() const {
    // Tags "a" and "b" give "a,b"; no tags give an empty string.
    std::string joined;
    for (std::size_t i = 0; i < tags.size(); ++i) {
        if (i > 0) joined += ',';
        joined += tags[i];
    }
    return joined;
}

void destroyPresetEntry(PresetEntry* entry) {
    delete entry;
}

PresetManager::PresetManager(const std::string& root, const std::string& extension, PresetCache* cache)
    : PresetFolder(root, extension, kScanBudget), presetExtension(extension), cache(cache) {}

PresetManager::~PresetManager() {
    // Only the extra folders are owned through this list; the root folder is the manager itself.
    for (PresetFolder* folder : extraFolders) delete folder;
    extraFolders.clear();
}

void PresetManager::getAllPresets(std::vector<PresetEntry*>& list) {
    list.clear();
    std::vector<PresetFolder*> stack;
    std::vector<PresetFolder*> visited;
    // Depth-first, last sub-folder taken first; reading `visited` backwards then gives every
    // folder's sub-folders (in order, each complete) before the folder's own presets.
    auto walk = [&]() {
        while (!stack.empty()) {
            PresetFolder* folder = stack.back();
            stack.pop_back();
            visited.push_back(folder);
            for (PresetFolder* sub : folder->subfolders) stack.push_back(sub);
        }
        while (!visited.empty()) {
            PresetFolder* folder = visited.back();
            visited.pop_back();
            list.insert(list.end(), folder->presets.begin(), folder->presets.end());
        }
    };
    // mainPresetCount is taken between the two walks, so it counts only the root tree's presets.
    // findPresetByName and getAdjacentPreset use it to tell those presets apart from the extra
    // folders' presets.
    stack.push_back(this);
    walk();
    mainPresetCount = static_cast<std::int32_t>(list.size());
    // Pushed in list order: the last one is walked first, so read backwards the trees come in
    // list order.
    for (PresetFolder* folder : extraFolders) stack.push_back(folder);
    walk();
}

void PresetManager::scanRoot(const std::string& root) {
    scan(root, kScanBudget);
    std::vector<PresetEntry*> list;
    getAllPresets(list);
    // Numbering runs over the whole list, extra folders included: index 130 gives bank 1, program
    // 2.
    for (std::size_t i = 0; i < list.size(); ++i) {
        list[i]->setProgram(static_cast<std::int32_t>(i / kProgramsPerBank),
                            static_cast<std::int32_t>(i % kProgramsPerBank));
    }
}

void PresetManager::refresh() {
    scanRoot(path);
    for (PresetFolder* folder : extraFolders) {
        // The display name given to addExtraFolder is put back after the rescan, whatever scan
        // sets.
        const std::string displayName = folder->name;
        folder->scan(folder->path, kScanBudget);
        folder->name = displayName;
    }
    if (cache != nullptr) updateCache();
}

std::vector<std::string> PresetManager::getFolderPaths() const {
    std::vector<std::string> folders;
    folders.push_back(path);
    for (const PresetFolder* folder : extraFolders) folders.push_back(folder->path);
    return folders;
}

void PresetManager::updateCache() {
    if (cache == nullptr) return;
    std::vector<PresetEntry*> list;
    getAllPresets(list);
    cache->startUpdate(list, getFolderPaths());
}

PresetEntry* PresetManager::findPresetByName(const std::string& presetName, int scope) {
    std::vector<PresetEntry*> list;
    getAllPresets(list);
    // mainPresetCount is current here because getAllPresets has just set it; the first match in
    // list order wins.
    const std::size_t end = scope == MainFolderOnly ? static_cast<std::size_t>(mainPresetCount) : list.size();
    for (std::size_t i = 0; i < end && i < list.size(); ++i) {
        if (list[i]->name == presetName) return list[i];
    }
    return nullptr;
}

PresetEntry* PresetManager::getAdjacentPreset(const std::string& presetPath, int direction) {
    std::vector<PresetEntry*> list;
    getAllPresets(list);
    const std::int64_t n = static_cast<std::int64_t>(list.size());
    if (n == 0) return nullptr;
    std::int64_t i = 0;
    while (i < n && list[static_cast<std::size_t>(i)]->path != presetPath) ++i;
    if (i == n) return nullptr;
    // Same, or any other direction value, leaves d at i, so the preset itself comes back.
    std::int64_t d = i;
    if (direction == Previous)
        d = (i - 1 + n) % n;
    else if (direction == Next)
        d = (i + 1) % n;
    // Stepping off either end of the root's presets wraps around inside them.
    if (i < mainPresetCount && d >= mainPresetCount) d = direction == Next ? 0 : mainPresetCount - 1;
    // Example with 10 presets, 6 of them the root's: Next from index 5 gives 6, which is turned to
    // 0, and Previous from 0 gives 9, which is turned to 5. A preset of an extra folder steps
    // through the whole list, so Next from index 9 gives the root's first preset.
    return list[static_cast<std::size_t>(d)];
}

PresetFolder* PresetManager::addExtraFolder(const std::string& folderPath, const std::string& displayName) {
    // Built with the same extension and scan budget as the root; freed in the manager's
    // destructor.
    PresetFolder* folder = new PresetFolder(folderPath, presetExtension, kScanBudget);
    folder->name = displayName;
    extraFolders.push_back(folder);
    return folder;
}

CurrentPresetInfo::CurrentPresetInfo(const CurrentPresetInfo& other) {
    // Only the three current values are copied, each read with get() and assigned into this
    // object's own properties.
    name = other.name.get();
    path = other.path.get();
    modified = other.modified.get();
}

CurrentPresetInfo& CurrentPresetInfo::operator=(const CurrentPresetInfo& other) {
    name = other.name.get();
    path = other.path.get();
    modified = other.modified.get();
    return *this;
}
