#pragma once

#include <cstdint>
#include <string>
#include <vector>

class PresetEntry;

// One folder of a preset tree: its sub-folders and its own preset files, built from the file
// system by `scan`. Scans run on the host's main thread and block it; nothing here is locked,
// and no other thread may hold pointers into a folder while it scans (the preset cache works on
// copies). Every scan deletes what the folder held before, so entry pointers taken from a
// folder are valid only until its next scan.
class PresetFolder {
public:
    // Sub-folders further down than this are not entered: a tree that deep is not a preset
    // library, and the limit keeps a pathological tree from exhausting the stack.
    static constexpr int kMaxDepth = 16;

    // Scans at once (an empty path scans nothing). `budget` is in milliseconds.
    PresetFolder(const std::string& path, const std::string& extension, std::int32_t budget);
    PresetFolder(const PresetFolder&) = delete;
    PresetFolder& operator=(const PresetFolder&) = delete;
    virtual ~PresetFolder();

    // Rebuilds the folder from `path` (a closing separator is added when missing). Sub-folders
    // get what is left of the budget when they start; a folder that starts with none left
    // stays empty. Symbolic links to folders are not followed, so a linked tree can never loop.
    void scan(const std::string& path, std::int32_t budget);
    // Deletes every sub-folder (with its tree) and every preset entry.
    void clear();

    // Name order without regard to case.
    static bool comparePresetNames(const PresetEntry* a, const PresetEntry* b);
    // Prefix number first ("_2 Lead" before "_10 Pads" before unnumbered), then name without
    // regard to case.
    static bool compareFolders(const PresetFolder* a, const PresetFolder* b);

    std::vector<PresetFolder*> subfolders;
    // Last component of the path, without its "_<digits>" prefix.
    std::string name;
    // With its dot, e.g. ".qvp".
    std::string extension;
    std::vector<PresetEntry*> presets;
    // From the name's prefix; 10000 without one.
    std::int32_t number = 10000;
    // With a closing separator; empty when the folder was given an empty path.
    std::string path;

private:
    PresetFolder(const std::string& path, const std::string& extension, std::int32_t budget, int depth);
    void scanAtDepth(const std::string& path, std::int32_t budget, int depth);

    int depth_ = 0;
};

// Whether `path` names `folder` itself or something inside it, judged on the text after
// resolving "." and ".." components (the file system is not asked). `folder` is a preset
// folder path as kept by PresetFolder.
bool isPathInsideFolder(const std::string& path, const std::string& folder);
// `relative` (a preset name or a relative path from a file or a host) placed under `folder`;
// empty when it is absolute, empty, or would leave the folder through "..".
std::string resolvePresetPath(const std::string& folder, const std::string& relative);
