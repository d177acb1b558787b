/*
 * Tests the preset discovery factory that the CLAP entry returns: the location and file type it
 * declares, the metadata it reports for each preset file, and the files it refuses. makeFolder
 * builds a folder that mixes readable text and binary presets, a favourite listed in
 * Favorites.txt, damaged files, a directory with the preset extension and an unrelated file.
 * offline::PresetIndexer plays the host side, collecting locations, file types, presets and
 * refused files. Later tests drive a provider directly with receivers that refuse presets or lack
 * callbacks. They also check that a symlink loop is not followed and run the test host tool over
 * the same folder.
 */
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/BinaryData.h"
#include "tests/clap/ClapTestSupport.h"

namespace {

const clap_preset_discovery_factory* discoveryFactory() {
    // Looks up the factory by its CLAP id through the library's entry point.
    return static_cast<const clap_preset_discovery_factory*>(clapEntryGetFactory(CLAP_PRESET_DISCOVERY_FACTORY_ID));
}

// A binary preset of the test product: signature, version, value count, values.
std::string binaryPreset(const std::vector<float>& values, std::int32_t declaredCount = -1) {
    std::ostringstream out;
    BinaryDataWriter writer(&out);
    // The signature is written raw as four bytes, while the version and count go through
    // BinaryDataWriter.
    out.write("QTvx", 4);
    writer.write(std::int32_t(1));
    // A non-negative declaredCount overrides the real count, so a file can claim more values than
    // it holds; Truncated.qvp claims 100 but holds 2.
    writer.write(declaredCount >= 0 ? declaredCount : static_cast<std::int32_t>(values.size()));
    for (float v : values) writer.write(v);
    return out.str();
}

void writeFile(const std::string& path, const std::string& bytes) {
    // Parent folders are made first so paths such as Sub/Fav.qvp can be written into a fresh
    // folder.
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

class ClapPresetProvider : public ClapInstanceTest {
protected:
    // A preset folder with a described text preset, a plain binary one, a favourite in a
    // sub-folder, two damaged files, a folder named like a preset and a file of another type.
    void makeFolder(const std::string& folder) {
        // A text preset whose Author, Description and Tags lines become the creator, description
        // and features the indexer checks later.
        writeFile(folder + "Lead.qvp",
                  "[Preset]\nSignature=QTvx\nVersion=1\nAuthor=Ada\nDescription=Bright lead\nTags=lead,bright\n"
                  "[Parameters]\nGain=0.5\n");
        writeFile(folder + "Plain.qvp", binaryPreset({0.25f, 2.0f, 0.0f, 0.0f}));
        writeFile(folder + "Sub/Fav.qvp", binaryPreset({1.0f, 3.0f, 0.0f, 0.0f}));
        // Thirteen bytes with no valid preset header, a file that ends up among the refused files
        // the second test expects.
        writeFile(folder + "Damaged.qvp", std::string("\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0a\x0b\x0c\x0d", 13));
        writeFile(folder + "Truncated.qvp", binaryPreset({1.0f, 2.0f}, 100));
        // The section header lacks its closing bracket, so this text preset cannot be read.
        writeFile(folder + "Broken text.qvp", "[Preset\nSignature=QTvx\n");
        // A directory with the preset extension, which is neither listed as a preset nor refused.
        std::filesystem::create_directories(folder + "Folder.qvp");
        writeFile(folder + "notes.txt", "not a preset");
        // Lists Sub/Fav.qvp relative to the folder, which makes Fav the one favourite.
        writeFile(folder + "Favorites.txt", "# favourites\nSub/Fav.qvp\n");
    }

    // Returns the first indexed preset with that name, or nullptr when none matches.
    const offline::IndexedPreset* find(const offline::PresetIndexer& indexer, const std::string& name) {
        for (const auto& preset : indexer.presets) {
            if (preset.name == name) return &preset;
        }
        return nullptr;
    }
};

TEST_F(ClapPresetProvider, DeclaresTheDefaultFolderAndTheFileTypeEvenWhenTheFolderIsMissing) {
    offline::PresetIndexer indexer;
    std::string error;
    // No preset folder exists yet, so this shows that the location and file type are declared
    // without anything to scan.
    ASSERT_TRUE(indexer.index(discoveryFactory(), error)) << error;
    ASSERT_EQ(indexer.locations.size(), 1u);
    EXPECT_EQ(indexer.locations[0].name, "Torvex Preset Folder");
    EXPECT_EQ(indexer.locations[0].flags, 3u);
    EXPECT_EQ(indexer.locations[0].kind, CLAP_PRESET_DISCOVERY_LOCATION_FILE);
    EXPECT_EQ(indexer.locations[0].location, presetFolder());
    ASSERT_EQ(indexer.fileTypes.size(), 1u);
    EXPECT_EQ(indexer.fileTypes[0].name, "Quorvanta Preset");
    EXPECT_EQ(indexer.fileTypes[0].description, "Preset for a Quorvanta plugin");
    EXPECT_EQ(indexer.fileTypes[0].extension, "qvp");
    EXPECT_TRUE(indexer.presets.empty());
}

TEST_F(ClapPresetProvider, ReportsEachPresetWithItsMetadataAndRefusesDamagedFilesOnly) {
    // The user's chosen folder wins over the default one.
    const std::string folder = home / "My Presets/";
    // The folder is stored under the product key before makeFolder fills it, so the declared
    // location must name it and not the default.
    RegistryWriter(productKey()).serializeString("PresetFolder", folder, folder);
    makeFolder(folder);
    offline::PresetIndexer indexer;
    std::string error;
    ASSERT_TRUE(indexer.index(discoveryFactory(), error)) << error;
    ASSERT_EQ(indexer.locations.size(), 1u);
    EXPECT_EQ(indexer.locations[0].location, folder);

    // Only Lead, Plain and Fav are presets; the directory named like a preset and notes.txt are
    // skipped, and the three damaged files are refused.
    ASSERT_EQ(indexer.presets.size(), 3u);
    const std::string pluginId = factory()->get_plugin_descriptor(factory(), 0)->id;
    for (const auto& preset : indexer.presets) {
        // Each preset is loaded by its file path, so its load key equals the file.
        EXPECT_EQ(preset.loadKey, preset.file) << preset.name;
        EXPECT_EQ(preset.pluginIds, (std::vector<std::pair<std::string, std::string>>{{"clap", pluginId}}));
    }
    const offline::IndexedPreset* lead = find(indexer, "Lead");
    ASSERT_NE(lead, nullptr);
    EXPECT_EQ(lead->creators, std::vector<std::string>{"Ada"});
    EXPECT_EQ(lead->description, "Bright lead");
    EXPECT_EQ(lead->features, (std::vector<std::string>{"lead", "bright"}));
    // flagsSet stays false for presets that are not favourites; only Fav has flags set.
    EXPECT_FALSE(lead->flagsSet);
    const offline::IndexedPreset* plain = find(indexer, "Plain");
    ASSERT_NE(plain, nullptr);
    EXPECT_TRUE(plain->creators.empty()) << "no author: add_creator is not called";
    EXPECT_TRUE(plain->description.empty());
    EXPECT_FALSE(plain->flagsSet);
    const offline::IndexedPreset* favourite = find(indexer, "Fav");
    ASSERT_NE(favourite, nullptr);
    EXPECT_TRUE(favourite->flagsSet);
    EXPECT_EQ(favourite->flags, 11u);

    std::vector<std::string> refused = indexer.refusedFiles;
    // Sorted because std::filesystem does not fix the order in which entries are met while
    // scanning a folder.
    std::sort(refused.begin(), refused.end());
    EXPECT_EQ(refused, (std::vector<std::string>{folder + "Broken text.qvp", folder + "Damaged.qvp",
                                                 folder + "Truncated.qvp"}));
}

TEST_F(ClapPresetProvider, RefusesWhatItCannotUse) {
    // Creating a provider without an indexer gives nullptr.
    EXPECT_EQ(discoveryFactory()->create(discoveryFactory(), nullptr, "any"), nullptr);
    makeFolder(presetFolder());
    offline::PresetIndexer indexer;
    const clap_preset_discovery_provider* provider =
        discoveryFactory()->create(discoveryFactory(), indexer.indexer(), "any id");
    ASSERT_NE(provider, nullptr);
    ASSERT_TRUE(provider->init(provider));
    // The provider offers no extensions.
    EXPECT_EQ(provider->get_extension(provider, "anything"), nullptr);
    const std::string plain = presetFolder() + "Plain.qvp";
    const std::string folder = presetFolder() + "Folder.qvp";
    const std::string missing = presetFolder() + "Missing.qvp";
    // A null receiver is refused even for a readable preset file.
    EXPECT_FALSE(provider->get_metadata(provider, CLAP_PRESET_DISCOVERY_LOCATION_FILE, plain.c_str(), nullptr));
    // A directory and a missing path both fail without reaching begin_preset, as beginCalls still
    // reads 0 next.
    EXPECT_FALSE(indexer.indexFile(provider, folder));
    EXPECT_FALSE(indexer.indexFile(provider, missing));
    std::string error;
    EXPECT_EQ(indexer.beginCalls, 0u);
    EXPECT_TRUE(indexer.indexFile(provider, plain));
    EXPECT_EQ(indexer.beginCalls, 1u);
    // A receiver that refuses the preset stops the provider before any metadata.
    indexer.acceptPresets = indexer.beginCalls;
    EXPECT_FALSE(indexer.indexFile(provider, presetFolder() + "Lead.qvp"));
    EXPECT_EQ(indexer.presets.size(), 1u);
    provider->destroy(provider);

    offline::PresetIndexer refusesLocation;
    refusesLocation.refuseLocations = true;
    // Indexing fails as a whole when the indexer refuses the declared location, and likewise when
    // it refuses the file type.
    EXPECT_FALSE(refusesLocation.index(discoveryFactory(), error));
    offline::PresetIndexer refusesType;
    refusesType.refuseFileTypes = true;
    EXPECT_FALSE(refusesType.index(discoveryFactory(), error));
}

TEST_F(ClapPresetProvider, OtherLocationKindsAndNullLocationsAreRefused) {
    makeFolder(presetFolder());
    offline::PresetIndexer indexer;
    const clap_preset_discovery_provider* provider =
        discoveryFactory()->create(discoveryFactory(), indexer.indexer(), "id");
    ASSERT_TRUE(provider->init(provider));
    // A receiver that is all zeros apart from begin_preset, whose data pointer counts the calls.
    clap_preset_discovery_metadata_receiver receiver{};
    int begins = 0;
    receiver.receiver_data = &begins;
    receiver.begin_preset = [](const clap_preset_discovery_metadata_receiver* r, const char*, const char*) {
        ++*static_cast<int*>(r->receiver_data);
        return true;
    };
    const std::string plain = presetFolder() + "Plain.qvp";
    // A plugin-kind location and a null location are both refused before begin_preset is reached,
    // so begins stays 0.
    EXPECT_FALSE(provider->get_metadata(provider, CLAP_PRESET_DISCOVERY_LOCATION_PLUGIN, plain.c_str(), &receiver));
    EXPECT_FALSE(provider->get_metadata(provider, CLAP_PRESET_DISCOVERY_LOCATION_FILE, nullptr, &receiver));
    EXPECT_EQ(begins, 0);
    // A receiver with only begin_preset still gets the preset.
    EXPECT_TRUE(provider->get_metadata(provider, CLAP_PRESET_DISCOVERY_LOCATION_FILE, plain.c_str(), &receiver));
    EXPECT_EQ(begins, 1);
    provider->destroy(provider);
}

TEST_F(ClapPresetProvider, IndexerDoesNotFollowALinkLoop) {
    makeFolder(presetFolder());
    // Sub/Loop points back at the preset folder itself, so a walk that followed links would never
    // end; the count must still be the same three presets.
    std::filesystem::create_directory_symlink(presetFolder(), presetFolder() + "Sub/Loop");
    offline::PresetIndexer indexer;
    std::string error;
    ASSERT_TRUE(indexer.index(discoveryFactory(), error)) << error;
    EXPECT_EQ(indexer.presets.size(), 3u);
}

// The test host indexes the test library's presets, then loads each into a running instance
// that processes audio.
TEST_F(ClapPresetProvider, EveryIndexedPresetLoadsThroughTheTestHost) {
    makeFolder(presetFolder());
    std::string output;
    // Runs the host tool in its presets mode on the test library and captures its output.
    const int status = runCommand(std::string(TORVEX_CLAP_HOST_TOOL) + " presets " + TORVEX_TEST_CLAP, output);
    EXPECT_EQ(status, 0) << output;
    EXPECT_NE(output.find("file type: Quorvanta Preset (.qvp) Preset for a Quorvanta plugin"), std::string::npos)
        << output;
    EXPECT_NE(output.find("location: Torvex Preset Folder, flags 3, kind 0, " + presetFolder()), std::string::npos);
    EXPECT_NE(output.find("preset: Plain | favourite no | creator - | plug-in clap:" + std::string(kPluginId) +
                          " | loaded yes | output finite"),
              std::string::npos)
        << output;
    EXPECT_NE(output.find("preset: Fav | favourite yes | creator - | plug-in clap:" + std::string(kPluginId) +
                          " | loaded yes | output finite"),
              std::string::npos)
        << output;
    EXPECT_NE(output.find("preset: Lead | favourite no | creator Ada"), std::string::npos) << output;
    // The summary counts match the three readable presets and the three damaged files of
    // makeFolder, with none failing to load.
    EXPECT_NE(output.find("3 presets, 3 refused, 0 failed"), std::string::npos) << output;
}

} // namespace
