#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "foundation/AsyncEventQueue.h"
#include "foundation/Locks.h"
#include "foundation/NotifyEvent.h"
#include "foundation/UpdatedObject.h"
#include "plugin/presets/PresetManager.h"

// What is known about the presets of the user's preset folders, kept from one run to the next
// in "PresetCache.dat": each preset's metadata, numbering and modification time, and the
// favourite marks (which live in the folders' "Favorites.txt" files). Only plug-ins whose
// identity carries the preset-cache feature flag create one.
//
// Threads: the creating thread constructs, deletes, starts updates and changes favourites, and
// receives every event (through the cache's own asynchronous queue, so also the events of its
// own calls arrive later). One background thread runs the update after each scan; it works on
// copies of the scanned entries and reads preset files only when they are new or changed.
// Every container below is touched only under the cache's (re-entrant) lock.
class PresetCache : public UpdatedObject, public LockedObject {
public:
    // Values of `state`.
    static constexpr std::int32_t kStopRequested = 0;
    static constexpr std::int32_t kUpdating = 1;
    static constexpr std::int32_t kReady = 2;
    // Codes of the asynchronous queue, one per event.
    static constexpr std::int32_t kUpdateStateCode = 0;
    static constexpr std::int32_t kPresetsCode = 1;
    static constexpr std::int32_t kFavoritesCode = 2;
    // Kinds of search records.
    enum SearchKind : std::int32_t { NameOrFolder = 0, Author = 1, Description = 2, Tag = 3 };

    static constexpr std::int32_t kFileVersion = 4;

    struct SearchRecord {
        std::uint64_t wordHash;
        const PresetEntry* entry; // owned by `entries`
        std::int32_t kind;
    };

    // Loads the cache file when one exists. The calling thread becomes the one that receives
    // the events.
    explicit PresetCache(const std::string& cacheFile);
    // Stops a running update and waits for it; raises std::system_error on the update thread.
    ~PresetCache() override;

    // Refreshes the cache on the background thread from a preset manager's flattened list and
    // folder paths (each with its closing separator). A running update is stopped and waited
    // for first; raises std::system_error when called on the update thread or when no thread
    // can be started.
    void startUpdate(const std::vector<PresetEntry*>& presetList,
                     const std::vector<std::string>& folderPaths);

    bool isFavorite(const PresetEntry* entry);
    // Both rewrite the preset's metadata in its file when it is cached, and save the cache at
    // once unless an update is running.
    void addFavorite(const PresetEntry* entry);
    void removeFavorite(const PresetEntry* entry);

    // Takes ownership; an entry whose path is already cached is deleted (remove the old one
    // first).
    void addEntry(PresetEntry* entry);
    // Drops the cached entry with the same path, if any.
    void removeEntry(const PresetEntry* entry);

    // Reads the cache file into the empty cache, then the favourites files of its folders.
    void load();
    // Writes the cache file and every folder's favourites file; failures are silent.
    void save();

    // The folder path relative to the first known folder it lies in (empty for a known folder
    // itself), or unchanged when it lies in none.
    std::string relativeFolder(const std::string& folderPath);
    // The cached entry for a path hash, or null. Under the caller's lock when an update may run.
    const PresetEntry* findEntry(std::uint64_t hash) const;

    NotifyEvent presetsChanged;
    NotifyEvent updateStateChanged;
    NotifyEvent favoritesChanged;
    std::string cacheFile;
    std::atomic<std::int32_t> state{kReady};

    std::unordered_map<std::uint64_t, PresetEntryPtr> entries;
    std::set<std::string> folders;
    std::vector<SearchRecord> searchIndex;
    std::unordered_set<std::uint64_t> seenPaths;
    std::unordered_map<std::uint64_t, std::string> searchWords;
    std::unordered_set<std::uint64_t> favorites;

protected:
    // Saves when no update runs, so that favourite changes reach the files at once.
    void update() override;

private:
    // What the update needs of a scanned entry; the scan may delete the entry meanwhile.
    struct UpdateItem {
        std::string path;
        std::int64_t modificationTime;
        std::int32_t bank;
        std::int32_t program;
    };

    ILock& cacheLock() { return static_cast<LockedObject&>(*this); }
    void post(std::int32_t code);
    void onAsyncEvent(void* sender);
    void runUpdate(std::vector<UpdateItem> items, bool foldersChanged);
    void indexEntry(const PresetEntry* entry);
    void addSearchWord(const std::string& word, const PresetEntry* entry, std::int32_t kind);
    void unindexEntry(const PresetEntry* entry);
    void rewriteCachedInfo(std::uint64_t hash);

    std::unique_ptr<AsyncEventQueue> asyncQueue;
    std::thread updateThread;
};
