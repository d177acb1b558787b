/*
 * Keeps the preset metadata cache: load() reads the tagged binary file, save() writes it back
 * through replaceFileContents and rewrites the folders' favourites files, and startUpdate hands
 * plain copies of scanned entries to runUpdate on a worker thread. Each container is changed under
 * cacheLock(), which callees take again while their caller holds it, so helpers such as addEntry
 * and addSearchWord run inside a caller's lock. Changes post a code to asyncQueue, and
 * onAsyncEvent turns it into one of the three events. The atomic state lets startUpdate and the
 * destructor stop the worker between items.
 */
#include "plugin/presets/PresetCache.h"

#include <algorithm>
#include <fstream>
#include <memory>
#include <sstream>
#include <system_error>

#include "foundation/BinaryData.h"
#include "foundation/Files.h"
#include "plugin/presets/PresetFavorites.h"
#include "plugin/presets/PresetInfo.h"

namespace {

// Tag that readHeader checks first; a file with another tag leaves the cache empty.
constexpr const char* kCacheTag = "qvPC";
// Adds the platform separator unless one is there, so folder plus file name never runs two
// components together; an empty folder stays empty.
std::string withSeparator(const std::string& folder) {
    if (folder.empty() || folder.back() == kPathSeparator) return folder;
    return folder + kPathSeparator;
}


// A count read from the file, limited to what the remaining bytes can hold at `minBytes` per
// item; a negative count reads as none.
std::int64_t boundedCount(BinaryDataReader& reader, std::int64_t minBytes) {
    // Example: a count of 1000 with 40 bytes left and minBytes 4 gives min(1000, 10) = 10, so a
    // corrupt count cannot drive a huge loop.
    const std::int32_t count = reader.readInt32();
    if (!reader.ok() || count <= 0) return 0;
    return std::min<std::int64_t>(count, bytesLeftInStream(*reader.stream()) / minBytes);
}

} // namespace

// The handler is registered before load; load runs only when a regular file exists at cacheFile,
// so a first run starts empty.
PresetCache::PresetCache(const std::string& file) : cacheFile(file), asyncQueue(AsyncEventQueue::create()) {
    asyncQueue->event().addHandler(this, &PresetCache::onAsyncEvent);
    if (isExistingFile(cacheFile)) load();
}

// The worker is stopped and joined before the containers are cleared; searchIndex goes first
// because its records point into entries.
PresetCache::~PresetCache() {
    state.store(kStopRequested);
    if (updateThread.joinable()) updateThread.join();
    {
        ILock::ScopedLock guard(cacheLock());
        searchIndex.clear();
        entries.clear();
    }
    asyncQueue.reset();
}

void PresetCache::post(std::int32_t code) {
    asyncQueue->post(code, 0);
}

// The queue's current code picks the event; unknown codes are dropped.
void PresetCache::onAsyncEvent(void*) {
    switch (asyncQueue->code()) {
    case kUpdateStateCode:
        updateStateChanged.notify(this);
        break;
    case kPresetsCode:
        presetsChanged.notify(this);
        break;
    case kFavoritesCode:
        favoritesChanged.notify(this);
        break;
    default:
        break;
    }
}

// Takes no lock itself; the pointer is owned by entries and stays valid until that entry is
// erased.
const PresetEntry* PresetCache::findEntry(std::uint64_t hash) const {
    const auto found = entries.find(hash);
    return found == entries.end() ? nullptr : found->second.get();
}

void PresetCache::load() {
    ILock::ScopedLock guard(cacheLock());
    auto file = std::make_unique<BinaryFileReader>(cacheFile);
    BinaryFileReader& reader = *file;
    if (!reader.readHeader(kCacheTag)) return;
    const std::int32_t version = reader.version();

    // The folder list exists from version 3 on; each string is counted as at least 4 bytes.
    if (version >= 3) {
        const std::int64_t count = boundedCount(reader, 4);
        for (std::int64_t i = 0; i < count && reader.ok(); ++i) folders.insert(reader.readString());
    }

    // Bounded by path lengths only, so that a record cut by the end of the file is still read.
    const std::int64_t presetCount = boundedCount(reader, 4);
    // The loop checks no reader state; an empty path ends the list.
    for (std::int64_t i = 0; i < presetCount; ++i) {
        const std::string path = reader.readString();
        if (path.empty()) break;
        PresetEntryPtr entry(new PresetEntry(path));
        entry->modificationTime = reader.readInt64();
        reader.readString(); // the name comes from the path
        const std::int32_t bank = reader.readInt32();
        const std::int32_t program = reader.readInt32();
        entry->author = reader.readString();
        entry->description = reader.readString();
        const std::int32_t tagCount = reader.readInt32();
        if (reader.ok() && tagCount > 0) {
            const std::int64_t tags = std::min<std::int64_t>(tagCount, bytesLeftInStream(*reader.stream()) / 4);
            for (std::int64_t t = 0; t < tags && reader.ok(); ++t) entry->tags.push_back(reader.readString());
        }
        entry->setProgram(bank, program);
        const std::uint64_t h = pathHash(path);
        // For a duplicate path the first record read is kept.
        if (entries.count(h) != 0) continue;
        // Indexed before the move into the map; the search records keep the raw pointer, which
        // stays valid because the map owns the same object.
        indexEntry(entry.get());
        entries.emplace(h, std::move(entry));
    }

    std::int64_t oldFavorites = 0;
    // Versions 2 and 3 stored favourites in the cache file itself; save() writes none there, only
    // into the folders' favourites files.
    if (version == 2 || version == 3) {
        oldFavorites = boundedCount(reader, 4);
        for (std::int64_t i = 0; i < oldFavorites && reader.ok(); ++i)
            favorites.insert(pathHash(reader.readString()));
    }

    // A path listed in a folder's file becomes a favourite only when it is cached, so a listed
    // file that was not cached stays unmarked.
    for (const std::string& folder : folders) {
        std::vector<std::string> listed;
        readPresetFavorites(withSeparator(folder) + kFavoritesFileName, listed);
        for (const std::string& path : listed) {
            const std::uint64_t h = pathHash(path);
            if (entries.count(h) != 0) favorites.insert(h);
        }
    }

    // The old favourites move into the folders' files, and the file becomes the current version.
    // Closed first: Windows cannot replace a file that is still open.
    file.reset();
    if (oldFavorites > 0) save();
}

// The whole file is built in memory first, so a write error leaves the existing cache file in
// place; the name is written although load skips it.
void PresetCache::save() {
    ILock::ScopedLock guard(cacheLock());
    std::ostringstream out(std::ios::out | std::ios::binary);
    BinaryDataWriter writer(&out);
    writer.writeHeader(kCacheTag, kFileVersion);
    writer.write(static_cast<std::int32_t>(folders.size()));
    for (const std::string& folder : folders) writer.writeString(folder);
    writer.write(static_cast<std::int32_t>(entries.size()));
    for (const auto& [hash, entry] : entries) {
        writer.writeString(entry->path);
        writer.write(entry->modificationTime);
        writer.writeString(entry->name);
        writer.write(entry->bank);
        writer.write(entry->program);
        writer.writeString(entry->author);
        writer.writeString(entry->description);
        writer.write(static_cast<std::int32_t>(entry->tags.size()));
        for (const std::string& tag : entry->tags) writer.writeString(tag);
    }
    // The favourites files are rewritten even when the cache file is not.
    if (writer.ok()) replaceFileContents(cacheFile, out.str());
    writePresetFavorites(folders, favorites, [this](std::uint64_t h) { return findEntry(h); });
}

void PresetCache::startUpdate(const std::vector<PresetEntry*>& presetList,
                              const std::vector<std::string>& folderPaths) {
    // Only a running update is told to stop; a ready state stays as it is.
    std::int32_t expected = kUpdating;
    state.compare_exchange_strong(expected, kStopRequested);
    if (updateThread.joinable()) {
        // join raises resource_deadlock_would_occur when called on the update thread itself.
        updateThread.join();
    }
    // Set before the worker starts, so its stop checks see kUpdating rather than the stop request
    // above.
    state.store(kUpdating);
    post(kUpdateStateCode);

    bool foldersChanged = false;
    {
        ILock::ScopedLock guard(cacheLock());
        // Cleared so the worker records only the paths of this scan; any cached path not recorded
        // is dropped at its end.
        seenPaths.clear();
        // Example: cached folders {A, B} and a scan of {A, C} have equal size but C is unknown, so
        // foldersChanged is true and every cached record is reread.
        foldersChanged = folderPaths.size() != folders.size() ||
                         std::any_of(folderPaths.begin(), folderPaths.end(),
                                     [this](const std::string& f) { return folders.count(f) == 0; });
        if (foldersChanged) folders = std::set<std::string>(folderPaths.begin(), folderPaths.end());
    }

    // No pointer into presetList reaches the worker; it gets only copied fields.
    std::vector<UpdateItem> items;
    items.reserve(presetList.size());
    for (const PresetEntry* entry : presetList) {
        if (entry == nullptr) continue;
        items.push_back({entry->path, entry->modificationTime, entry->bank, entry->program});
    }
    updateThread = std::thread(&PresetCache::runUpdate, this, std::move(items), foldersChanged);
}

// Each item is matched by path hash: with the same modification time and unchanged folders the
// cached record stays and only its numbering is updated; otherwise it is dropped and reread from
// the file. The lock is taken per item, so other callers reach the cache between files.
void PresetCache::runUpdate(std::vector<UpdateItem> items, bool foldersChanged) {
    bool changedAny = false;
    for (const UpdateItem& item : items) {
        // A stop ends the update without the sweep or a save.
        if (state.load() == kStopRequested) return;
        const std::uint64_t h = pathHash(item.path);
        ILock::ScopedLock guard(cacheLock());
        // Recorded before any other check so the sweep below keeps this path.
        seenPaths.insert(h);
        const auto found = entries.find(h);
        if (found != entries.end()) {
            PresetEntry* cached = found->second.get();
            if (!foldersChanged && cached->modificationTime == item.modificationTime) {
                if (cached->bank != item.bank || cached->program != item.program) {
                    cached->setProgram(item.bank, item.program);
                    changedAny = true;
                }
                continue;
            }
            // This destroys the cached object; `cached` is not used after it.
            removeEntry(cached);
        }
        changedAny = true;
        // A file deleted since the scan is not cached.
        if (!isExistingFile(item.path)) continue;
        PresetEntry* entry = new PresetEntry(item.path);
        // Metadata comes from the file, while numbering and time come from the scan.
        readPresetFileInfo(*entry);
        entry->setProgram(item.bank, item.program);
        entry->modificationTime = item.modificationTime;
        // addEntry takes ownership and records the hash in seenPaths again.
        addEntry(entry);
    }

    // Sweep: every cached path not seen in this scan loses its record, its favourite mark and its
    // search records.
    ILock::ScopedLock guard(cacheLock());
    for (auto it = entries.begin(); it != entries.end();) {
        if (state.load() == kStopRequested) return;
        if (seenPaths.count(it->first) != 0) {
            ++it;
            continue;
        }
        favorites.erase(it->first);
        unindexEntry(it->second.get());
        it = entries.erase(it);
        changedAny = true;
    }
    // Marked ready before saving; update() saves only in this state.
    state.store(kReady);
    post(kUpdateStateCode);
    // Saves only when something changed; save takes the lock again.
    if (changedAny) save();
}

// A second entry for a cached path is destroyed instead of replacing the first, so pointers to the
// cached one stay valid.
void PresetCache::addEntry(PresetEntry* entry) {
    if (entry == nullptr) return;
    ILock::ScopedLock guard(cacheLock());
    const std::uint64_t h = pathHash(entry->path);
    if (entries.count(h) != 0) {
        destroyPresetEntry(entry);
        return;
    }
    indexEntry(entry);
    entries.emplace(h, PresetEntryPtr(entry));
    seenPaths.insert(h);
    // No event is posted while a stop is requested.
    if (state.load() != kStopRequested) post(kPresetsCode);
    changed();
}

void PresetCache::removeEntry(const PresetEntry* entry) {
    if (entry == nullptr) return;
    ILock::ScopedLock guard(cacheLock());
    const auto found = entries.find(pathHash(entry->path));
    if (found == entries.end()) return;
    // Search records go first, since they hold the raw pointer that erase destroys.
    unindexEntry(found->second.get());
    // `entry` may be the cached entry itself: nothing of it is used after this.
    entries.erase(found);
    if (state.load() != kStopRequested) post(kPresetsCode);
    changed();
}

// The path is copied before any record is removed; every record with the same path goes, in a pass
// over the whole index.
void PresetCache::unindexEntry(const PresetEntry* entry) {
    const std::string path = entry->path;
    searchIndex.erase(std::remove_if(searchIndex.begin(), searchIndex.end(),
                                     [&](const SearchRecord& r) { return r.entry->path == path; }),
                      searchIndex.end());
}

// The name and the folder relative to a known folder share the NameOrFolder kind; an empty author,
// description or folder adds no record.
void PresetCache::indexEntry(const PresetEntry* entry) {
    addSearchWord(entry->name, entry, NameOrFolder);
    if (!entry->author.empty()) addSearchWord(entry->author, entry, Author);
    if (!entry->description.empty()) addSearchWord(entry->description, entry, Description);
    for (const std::string& tag : entry->tags) addSearchWord(tag, entry, Tag);
    const std::string folder = relativeFolder(fileFolder(entry->path));
    if (!folder.empty()) addSearchWord(folder, entry, NameOrFolder);
}

// Words are keyed by the same hash as paths; emplace keeps the first text stored for a hash.
void PresetCache::addSearchWord(const std::string& word, const PresetEntry* entry, std::int32_t kind) {
    const std::uint64_t h = pathHash(word);
    ILock::ScopedLock guard(cacheLock());
    searchWords.emplace(h, word);
    searchIndex.push_back({h, entry, kind});
}

// Folders are tried in set order. Example: with folder "/a/" the path "/a/b/" gives "b/".
std::string PresetCache::relativeFolder(const std::string& folderPath) {
    ILock::ScopedLock guard(cacheLock());
    for (const std::string& folder : folders) {
        const std::string prefix = withSeparator(folder);
        if (folderPath.compare(0, prefix.size(), prefix) == 0) return folderPath.substr(prefix.size());
    }
    return folderPath;
}

bool PresetCache::isFavorite(const PresetEntry* entry) {
    if (entry == nullptr) return false;
    ILock::ScopedLock guard(cacheLock());
    return favorites.count(pathHash(entry->path)) != 0;
}

// Called under the lock by the favourite methods; a hash that is not cached is skipped.
void PresetCache::rewriteCachedInfo(std::uint64_t hash) {
    const auto found = entries.find(hash);
    if (found != entries.end()) rewritePresetInfo(*found->second);
}

void PresetCache::addFavorite(const PresetEntry* entry) {
    if (entry == nullptr) return;
    ILock::ScopedLock guard(cacheLock());
    const std::uint64_t h = pathHash(entry->path);
    // Adding a favourite twice does nothing and posts nothing.
    if (!favorites.insert(h).second) return;
    rewriteCachedInfo(h);
    post(kFavoritesCode);
    changed();
}

void PresetCache::removeFavorite(const PresetEntry* entry) {
    if (entry == nullptr) return;
    ILock::ScopedLock guard(cacheLock());
    const std::uint64_t h = pathHash(entry->path);
    // Removing a mark that is not set does nothing and posts nothing.
    if (favorites.erase(h) == 0) return;
    rewriteCachedInfo(h);
    post(kFavoritesCode);
    changed();
}

// While an update runs or is stopping nothing is saved here; runUpdate saves when it ends with
// changes.
void PresetCache::update() {
    UpdatedObject::update();
    if (state.load() == kReady) save();
}
