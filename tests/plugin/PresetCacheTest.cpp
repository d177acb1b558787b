/*
 * Tests PresetCache against preset files in a scratch folder. The fixture writes three presets,
 * keeps PresetEntry objects numbered as a scan would list them, and logs the cache's update-state,
 * presets and favourites events as codes 0, 1 and 2. update starts a threaded update, waits for
 * kReady, takes the cache lock so the save has finished, then dispatches queued events. Tests
 * cover the first read and saved cache file, unchanged and touched files, deleted presets,
 * favourites, old and damaged cache files, a restarted update, the manager's scan and the
 * process-wide cache flag.
 */
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "foundation/AsyncEventQueue.h"
#include "foundation/BinaryData.h"
#include "foundation/Files.h"
#include "plugin/GenericPlugin.h"
#include "plugin/presets/PresetCache.h"
#include "plugin/presets/PresetFavorites.h"
#include "plugin/presets/PresetManager.h"
#include "tests/plugin/PluginTestDoubles.h"
#include "tests/plugin/PresetFileTestSupport.h"

using namespace presettest;

namespace {

std::string presetWithAuthor(const std::string& author) {
    // Each preset holds one value and a custom block whose author tells the files apart. Tags
    // "Warm,Tape" are expected back as two tags.
    return binaryPreset({0x3F000000u}, customBlock({{"AUTHOR", author}, {"TAGS", "Warm,Tape"}}));
}

// A preset folder "Presets" with numbered entries as a scan would list them, and a cache over
// "cache/PresetCache.dat", all inside a scratch HOME.
class PresetCacheTest : public ::testing::Test {
protected:
    void SetUp() override {
        root = folder / "Presets/";
        cacheFile = folder / "cache/PresetCache.dat";
        // Writing cache/.keep creates the cache folder before any cache tries to save there.
        folder.write("cache/.keep", "");
        for (const char* name : {"Bass/A.qvp", "Lead/B.qvp", "C.qvp"})
            addPresetFile(name, std::string("by ") + name);
    }

    void addPresetFile(const std::string& relative, const std::string& author) {
        folder.write("Presets/" + relative, presetWithAuthor(author));
        auto entry = std::make_unique<PresetEntry>(root + testenv::nativePath(relative));
        // A fixed time of 1000 makes later updates treat a file as unchanged unless a test changes
        // its entry's time.
        entry->modificationTime = 1000;
        owned.push_back(std::move(entry));
        renumber();
    }
    void renumber() {
        // Each entry gets program (0, index), which shows in cached labels as "(0/index) name":
        // C.qvp at index 2 gives "(0/2) C".
        for (std::size_t i = 0; i < owned.size(); ++i) owned[i]->setProgram(0, static_cast<std::int32_t>(i));
    }
    std::vector<PresetEntry*> list() const {
        std::vector<PresetEntry*> out;
        for (const auto& e : owned) out.push_back(e.get());
        return out;
    }
    PresetEntry* scanned(const std::string& relative) const {
        for (const auto& e : owned)
            if (e->path == root + testenv::nativePath(relative)) return e.get();
        return nullptr;
    }

    std::unique_ptr<PresetCache> makeCache() {
        auto cache = std::make_unique<PresetCache>(cacheFile);
        PresetCache* c = cache.get();
        c->updateStateChanged.addHandlerFunc([this](void* sender) {
            // Every update-state event must come from the cache most recently made, which catches
            // events from one already reset.
            EXPECT_EQ(sender, current);
            codes.push_back(0);
        });
        c->presetsChanged.addHandlerFunc([this](void*) { codes.push_back(1); });
        c->favoritesChanged.addHandlerFunc([this](void*) { codes.push_back(2); });
        current = c;
        return cache;
    }

    // Runs one update to its end (save included) and delivers its events.
    void update(PresetCache& cache, const std::vector<std::string>& folders) {
        cache.startUpdate(list(), folders);
        waitForReady(cache);
    }
    static void waitForReady(PresetCache& cache) {
        // Polls every millisecond, with no timeout.
        while (cache.state.load() != PresetCache::kReady)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        // The update holds the lock until its save is done.
        ILock::ScopedLock guard(static_cast<LockedObject&>(cache));
        // Events are queued, so codes only fills when dispatchPending runs them on this thread.
        AsyncEventQueue::dispatchPending();
    }
    const PresetEntry* cached(PresetCache& cache, const std::string& relative) {
        ILock::ScopedLock guard(static_cast<LockedObject&>(cache));
        // Looks an entry up by the hash of its full path while holding the cache lock.
        return cache.findEntry(pathHash(root + testenv::nativePath(relative)));
    }

    Folder folder;
    std::string root;
    std::string cacheFile;
    std::vector<std::unique_ptr<PresetEntry>> owned;
    std::vector<int> codes;
    PresetCache* current = nullptr;
};

} // namespace

TEST_F(PresetCacheTest, ThreadedFirstUpdateReadsEveryFileAndSaves) {
    auto cache = makeCache();
    update(*cache, {root});
    // Expected order: an update-state change, one presets change for each of the three files, then
    // another update-state change.
    EXPECT_EQ(codes, (std::vector<int>{0, 1, 1, 1, 0}));
    ASSERT_NE(cached(*cache, "Lead/B.qvp"), nullptr);
    EXPECT_EQ(cached(*cache, "Lead/B.qvp")->author, "by Lead/B.qvp");
    EXPECT_EQ(cached(*cache, "Lead/B.qvp")->tags, (std::vector<std::string>{"Warm", "Tape"}));
    EXPECT_EQ(cached(*cache, "Lead/B.qvp")->label, "(0/1) B");

    // Saved layout begins with a qvPC version 4 header, the folder count 1, the folder path and
    // the record count 3.
    BinaryFileReader reader(cacheFile);
    ASSERT_TRUE(reader.readHeader("qvPC"));
    EXPECT_EQ(reader.version(), 4);
    EXPECT_EQ(reader.readInt32(), 1);
    EXPECT_EQ(reader.readString(), root);
    EXPECT_EQ(reader.readInt32(), 3);

    // A new cache over the same file knows everything without reading a preset.
    cache.reset();
    for (const char* name : {"Bass/A.qvp", "Lead/B.qvp", "C.qvp"})
        folder.write("Presets/" + std::string(name), "");
    auto reloaded = makeCache();
    const PresetEntry* c = cached(*reloaded, "C.qvp");
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->author, "by C.qvp");
    EXPECT_EQ(c->modificationTime, 1000);
    EXPECT_EQ(c->label, "(0/2) C");
    EXPECT_EQ(reloaded->folders, std::set<std::string>{root});
    // The folder of a preset is a search word relative to the known folder.
    ILock::ScopedLock guard(static_cast<LockedObject&>(*reloaded));
    bool folderWord = false;
    // Looks for a NameOrFolder record whose word is "Bass/", the folder relative to the known
    // root.
    for (const auto& record : reloaded->searchIndex)
        folderWord = folderWord || (record.kind == PresetCache::NameOrFolder &&
                                    reloaded->searchWords[record.wordHash] == testenv::nativePath("Bass/"));
    EXPECT_TRUE(folderWord);
}

TEST_F(PresetCacheTest, ThreadedUnchangedUpdateReadsNothingAndRenumberingSaves) {
    auto cache = makeCache();
    update(*cache, {root});
    codes.clear();
    // Same modification times: new content is not read, and nothing is saved.
    folder.write("Presets/C.qvp", presetWithAuthor("changed"));
    // Removing the cache file shows whether this update writes a new one.
    std::filesystem::remove(cacheFile);
    update(*cache, {root});
    EXPECT_EQ(codes, (std::vector<int>{0, 0}));
    EXPECT_EQ(cached(*cache, "C.qvp")->author, "by C.qvp");
    EXPECT_FALSE(folder.exists("cache/PresetCache.dat"));

    // A preset inserted before the others renumbers them without reading them again.
    addPresetFile("0 First.qvp", "first");
    // Rotating moves the new entry to the front, shifting every other program number up by one.
    std::rotate(owned.begin(), owned.end() - 1, owned.end());
    renumber();
    update(*cache, {root});
    EXPECT_EQ(cached(*cache, "C.qvp")->label, "(0/3) C");
    EXPECT_EQ(cached(*cache, "C.qvp")->author, "by C.qvp");
    EXPECT_TRUE(folder.exists("cache/PresetCache.dat"));
}

TEST_F(PresetCacheTest, ThreadedUpdateRereadsTouchedFilesAndEverythingForNewFolders) {
    auto cache = makeCache();
    update(*cache, {root});
    folder.write("Presets/C.qvp", presetWithAuthor("new C"));
    folder.write("Presets/Bass/A.qvp", presetWithAuthor("new A"));
    // Only C's time changes, so A's new content stays unread here.
    scanned("C.qvp")->modificationTime = 2000;
    codes.clear();
    update(*cache, {root});
    EXPECT_EQ(cached(*cache, "C.qvp")->author, "new C");
    EXPECT_EQ(cached(*cache, "C.qvp")->modificationTime, 2000);
    EXPECT_EQ(cached(*cache, "Bass/A.qvp")->author, "by Bass/A.qvp");
    // Removed and added again.
    EXPECT_EQ(codes, (std::vector<int>{0, 1, 1, 0}));

    const std::string extra = folder / "Extra/";
    // Adding a folder rereads every file, so A's new author now appears.
    update(*cache, {root, extra});
    EXPECT_EQ(cached(*cache, "Bass/A.qvp")->author, "new A");
    EXPECT_EQ(cache->folders, (std::set<std::string>{root, extra}));
}

TEST_F(PresetCacheTest, ThreadedDeletedPresetLosesEntryAndFavourite) {
    auto cache = makeCache();
    update(*cache, {root});
    cache->addFavorite(scanned("Bass/A.qvp"));
    cache->addFavorite(scanned("C.qvp"));
    // EndsWith checks only the trailing lines: blank lines, then paths relative to the preset
    // folder.
    EXPECT_THAT(folder.read("Presets/Favorites.txt"), testing::EndsWith(testenv::textFileLines("\n\nBass/A.qvp\nC.qvp\n")));

    std::filesystem::remove(root + testenv::nativePath("Bass/A.qvp"));
    // The first entry is Bass/A.qvp, matching the file just removed.
    owned.erase(owned.begin());
    renumber();
    update(*cache, {root});
    EXPECT_EQ(cached(*cache, "Bass/A.qvp"), nullptr);
    // A separate entry with the deleted file's path shows the favourite is gone for that path.
    PresetEntry gone(root + testenv::nativePath("Bass/A.qvp"));
    EXPECT_FALSE(cache->isFavorite(&gone));
    EXPECT_TRUE(cache->isFavorite(scanned("C.qvp")));
    EXPECT_THAT(folder.read("Presets/Favorites.txt"), testing::EndsWith(testenv::textFileLines("\n\nC.qvp\n")));
}

TEST_F(PresetCacheTest, FavouritesPostOnceSaveAtOnceAndRewriteTheFile) {
    auto cache = makeCache();
    update(*cache, {root});
    codes.clear();
    PresetEntry* b = scanned("Lead/B.qvp");
    cache->addFavorite(b);
    cache->addFavorite(b);
    cache->removeFavorite(scanned("C.qvp"));
    // The duplicate add and the removal of a non-favourite produce one favourites event, and it
    // arrives only on dispatch.
    EXPECT_TRUE(codes.empty()); // events arrive through the queue
    AsyncEventQueue::dispatchPending();
    EXPECT_EQ(codes, std::vector<int>{2});
    EXPECT_TRUE(cache->isFavorite(b));
    std::vector<std::string> listed;
    readPresetFavorites(root + "Favorites.txt", listed);
    EXPECT_EQ(listed, std::vector<std::string>{root + testenv::nativePath("Lead/B.qvp")});
    // The preset file was rewritten from the cached metadata.
    EXPECT_EQ(
        folder.read("Presets/Lead/B.qvp"),
        binaryPreset({0x3F000000u},
                     customBlock({{"AUTHOR", "by Lead/B.qvp"}, {"DESCRIPTION", ""}, {"TAGS", "Warm,Tape"}})));

    // A fresh cache finds the favourite again through the folder's file.
    cache.reset();
    auto reloaded = makeCache();
    EXPECT_TRUE(reloaded->isFavorite(b));
    reloaded->removeFavorite(b);
    listed.clear();
    readPresetFavorites(root + "Favorites.txt", listed);
    EXPECT_TRUE(listed.empty());
}

TEST_F(PresetCacheTest, OldCacheFileFavouritesMoveIntoTheFolderFile) {
    // Hand-built version 3 cache: one folder, two records, then a two-path favourites list with
    // one path outside the preset folder.
    std::string file = "qvPC";
    appendInt32(file, 3);
    appendInt32(file, 1);
    appendString(file, root);
    appendInt32(file, 2);
    for (const char* name : {"Bass/A.qvp", "C.qvp"}) {
        appendString(file, root + testenv::nativePath(name));
        // Each record is a path, eight zero bytes, a name, two int32 fields, author, description
        // and a tag count of 0.
        file += std::string(8, '\0');
        appendString(file, "ignored");
        appendInt32(file, 0);
        appendInt32(file, 5);
        appendString(file, "Ann");
        appendString(file, "");
        appendInt32(file, 0);
    }
    appendInt32(file, 2);
    appendString(file, root + "C.qvp");
    appendString(file, folder / "Nowhere/X.qvp");
    folder.write("cache/PresetCache.dat", file);

    auto cache = makeCache();
    // Only the favourite inside the preset folder reaches Favorites.txt, and the cache file is
    // rewritten as version 4.
    EXPECT_TRUE(cache->isFavorite(scanned("C.qvp")));
    BinaryFileReader reader(cacheFile);
    ASSERT_TRUE(reader.readHeader("qvPC"));
    EXPECT_EQ(reader.version(), 4);
    std::vector<std::string> listed;
    readPresetFavorites(root + "Favorites.txt", listed);
    EXPECT_EQ(listed, std::vector<std::string>{root + "C.qvp"});
}

TEST_F(PresetCacheTest, DamagedCacheFilesLoadWhatIsThere) {
    std::string good = "qvPC";
    appendInt32(good, 4);
    appendInt32(good, 1);
    appendString(good, root);
    appendInt32(good, 0x7FFFFFFF); // far more records than the file holds
    appendString(good, root + "C.qvp");
    good += std::string(8, '\0');
    appendString(good, "C");
    appendInt32(good, 1);
    appendInt32(good, 2);
    appendString(good, "Ann");
    appendString(good, "Desc");
    appendInt32(good, 1);
    appendString(good, "T");
    appendString(good, root + testenv::nativePath("Bass/A.qvp"));
    // The second record stops after its path, and three zero bytes are too few for the next field.
    // It is still expected to load as an entry.
    const std::string truncated = good + std::string(3, '\0');
    // A tag count far beyond the file reads the tags that are there.
    std::string manyTags = good.substr(0, good.size() - 4 - 4 - 1 - 4 - (root + testenv::nativePath("Bass/A.qvp")).size());
    appendInt32(manyTags, 0x7FFFFFFF);
    appendString(manyTags, "T");

    struct Case {
        const char* label;
        std::string bytes;
        std::size_t entries;
    };
    // Version 4 with -5 for both the folder count and the record count.
    std::string negative = "qvPC";
    appendInt32(negative, 4);
    appendInt32(negative, -5);
    appendInt32(negative, -5);
    const std::vector<Case> cases = {
        {"huge record count, cut record", truncated, 2},
        {"huge tag count", manyTags, 1},
        {"negative counts", negative, 0},
        {"other tag", "qvPX" + good.substr(4), 0},
        {"empty", "", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        folder.write("cache/PresetCache.dat", c.bytes);
        auto cache = makeCache();
        // Every case still yields a cache, and it holds only the entries that could be read.
        EXPECT_EQ(cache->entries.size(), c.entries);
        if (c.entries > 0) {
            EXPECT_EQ(cached(*cache, "C.qvp")->label, "(1/2) C");
            EXPECT_EQ(cached(*cache, "C.qvp")->tags, std::vector<std::string>{"T"});
        }
    }
}

TEST_F(PresetCacheTest, ConcurrentRestartRunsTheSecondListAndFavouritesWait) {
    auto cache = makeCache();
    // Forty extra files keep the first update busy, so the second start meets it still running.
    for (int i = 0; i < 40; ++i) addPresetFile("Many/P" + std::to_string(i) + ".qvp", "many");
    cache->startUpdate(list(), {root});
    // Favourite changes on the creating thread meet the running update under the lock.
    cache->addFavorite(scanned("C.qvp"));
    // Keeps only Bass/A.qvp and Lead/B.qvp, so C.qvp must be absent after the restart.
    owned.resize(2);
    update(*cache, {root});
    EXPECT_EQ(cache->entries.size(), 2u);
    EXPECT_EQ(cached(*cache, "Bass/A.qvp")->author, "by Bass/A.qvp");
    // The events start and end with update-state changes, however the two runs overlapped.
    EXPECT_EQ(codes.front(), 0);
    EXPECT_EQ(codes.back(), 0);
    EXPECT_EQ(cached(*cache, "C.qvp"), nullptr);
}

TEST_F(PresetCacheTest, ThreadedManagerHandsItsScanToTheCache) {
    auto cache = makeCache();
    // The manager is given the root, the extension and the cache, and updateCache passes its scan
    // to that cache.
    PresetManager manager(root, ".qvp", cache.get());
    manager.scanRoot(root);
    manager.updateCache();
    waitForReady(*cache);
    EXPECT_EQ(cache->entries.size(), 3u);
    EXPECT_EQ(cached(*cache, "C.qvp")->author, "by C.qvp");
    EXPECT_EQ(cache->folders, std::set<std::string>{root});
}

TEST(PresetCacheFeatureTest, OnlyThePresetCacheFlagGivesTheMainManagerACache) {
    Folder home;
    {
        // Without the feature flag, a main preset manager exists but neither it nor the process
        // has a cache.
        TestPlugin product;
        ASSERT_NE(GenericPlugin::processState().mainPresetManager, nullptr);
        EXPECT_EQ(GenericPlugin::processState().presetCache, nullptr);
        EXPECT_EQ(GenericPlugin::processState().mainPresetManager->cache, nullptr);
    }
    {
        TestPlugin withCache(2, GenericPlugin::FeaturePresetCache);
        // A second flagged plug-in shares the single process-wide cache.
        TestPlugin second(2, GenericPlugin::FeaturePresetCache);
        PresetCache* cache = GenericPlugin::processState().presetCache;
        ASSERT_NE(cache, nullptr);
        EXPECT_EQ(GenericPlugin::processState().mainPresetManager->cache, cache);
        EXPECT_EQ(cache->cacheFile, home / "data/Quorvanta/PresetCache.dat");
    }
    // Once both plug-ins are destroyed, the process-wide cache is gone.
    EXPECT_EQ(GenericPlugin::processState().presetCache, nullptr);
}
