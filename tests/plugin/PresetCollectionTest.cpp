/*
 * Exercises PresetParameterCollection: name and alias lookup, text presets whose names lose a
 * shared set prefix, binary save and load, partial saves that rewrite only some values of an
 * existing file, and refused saves that leave a file byte for byte as it was. BandPlugin puts only
 * the parameters of its "Band 2" set into its own collection, so its text and binary output covers
 * three or four values. PresetFileTest adds a scratch preset folder and a sorted listing of it,
 * which the file tests use to show that no temporary file remains after any save, successful or
 * refused. mainCollection builds the collection for a plug-in's full parameter list.
 */
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "foundation/BinaryData.h"
#include "plugin/parameters/FloatPluginParameter.h"
#include "plugin/parameters/ParameterSets.h"
#include "plugin/presets/PresetManager.h"
#include "plugin/presets/PresetParameterCollection.h"
#include "tests/plugin/PluginTestDoubles.h"
#include "tests/plugin/PresetTestFolder.h"

namespace {

// Version passed to every main-collection save; the refusal cases below write files claiming
// version 3 to show a mismatch is rejected.
constexpr std::int32_t kVersion = 4;

// A plug-in with one parameter of its own, then a band set named "Band 2".
class BandPlugin : public TestPlugin {
public:
    // The plug-in's single own parameter is left out of the collection, because only
    // band->parameters are added; band must exist before add() runs, since each new parameter is
    // given band.get().
    explicit BandPlugin(bool strayName = false) : TestPlugin(1) {
        band = std::make_unique<PluginParameterSet>(this, "Band 2");
        for (const char* parameterName : {"Band 2 Gain", "Band 2 Drive", "Num Active Band 2 Stages"})
            add(parameterName);
        // "Output Trim" lacks the "Band 2 " prefix, which makes commonPrefix() empty and forces
        // full names in text output.
        if (strayName) add("Output Trim");
        for (AbstractPluginParameter* parameter : band->parameters) collection.addParameter(parameter);
    }

    // Range -10..10 with default and value 1, so an untouched parameter is written as "1" and
    // loaded values such as 7 or -4 stay in range.
    void add(const std::string& parameterName) {
        auto* parameter = new FloatPluginParameter(band.get(), parameterName);
        parameter->minimum = -10.0f;
        parameter->maximum = 10.0f;
        parameter->defaultValue = 1.0f;
        parameter->value = 1.0f;
        setOwned.emplace_back(parameter);
    }

    std::unique_ptr<PluginParameterSet> band;
    std::vector<std::unique_ptr<FloatPluginParameter>> setOwned;
    // Declared last, so it is built after the set and its parameters and destroyed before them.
    PresetParameterCollection collection{this};
};

class PresetFileTest : public ::testing::Test {
protected:
    // Sorted names of the files in the preset folder; an extra entry after a save would be a
    // leftover temporary file.
    std::vector<std::string> folderListing() const {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(dir.root))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    ScopedTestHome testHome;
    PresetTestFolder dir;
};

class PresetCollectionTest : public ::testing::Test {
protected:
    ScopedTestHome testHome;
};

// Returns a new collection with every plug-in parameter in index order; the caller owns it, and
// the tests wrap it in a unique_ptr.
PresetParameterCollection* mainCollection(TestPlugin& plugin) {
    auto* all = new PresetParameterCollection(&plugin);
    for (int i = 0; i < plugin.getNumParameters(); ++i) all->addParameter(plugin.getParameter(i));
    return all;
}

// "Shared" is an alias of both parameter 1 and parameter 2, and lookup returns 1, the first holder
// added; a parameter's own name and its aliases share one lookup table, and an unknown name gives
// -1.
TEST_F(PresetCollectionTest, AliasesAndNamesMapToTheFirstHolder) {
    TestPlugin plugin(3);
    plugin.getParameter(1)->aliases = {"Shared", "Old Name"};
    plugin.getParameter(2)->aliases = {"Shared"};
    PresetParameterCollection collection(&plugin);
    EXPECT_EQ(collection.addParameter(plugin.getParameter(0)), 0);
    EXPECT_EQ(collection.addParameter(plugin.getParameter(1)), 1);
    EXPECT_EQ(collection.addParameter(plugin.getParameter(2)), 2);
    EXPECT_EQ(collection.indexOf("Shared"), 1);
    EXPECT_EQ(collection.indexOf("Old Name"), 1);
    EXPECT_EQ(collection.indexOf("Param 2"), 2);
    EXPECT_EQ(collection.indexOf("Missing"), -1);
    EXPECT_EQ(collection.getSignature(), "QTvx");
    EXPECT_EQ(collection.commonPrefix(), ""); // the plug-in's own parameters have no set name
}

// The prefix is removed wherever it appears in a name: "Band 2 Gain" becomes "Gain", and "Num
// Active Band 2 Stages" becomes "Num Active Stages". Even with kWriteName, no Name line is
// written.
TEST_F(PresetCollectionTest, BandTextUsesNamesWithoutTheSetPrefix) {
    BandPlugin plugin;
    EXPECT_EQ(plugin.collection.commonPrefix(), "Band 2 ");
    plugin.band->parameters[0]->setValue(-2.5f, 0);
    plugin.band->parameters[2]->setValue(3.0f, 0);
    std::ostringstream out;
    ASSERT_TRUE(plugin.collection.writeTextPreset(out, 1, PresetParameterCollection::kWriteName));
    // A component collection carries no name, header texts or custom values.
    EXPECT_EQ(out.str(), "[Preset]\nSignature=QTvx\nVersion=1\n\n[Parameters]\nGain=-2.5\nDrive=1\n"
                         "Num Active Stages=3\n");

    BandPlugin other;
    other.setCurrentPresetName("Kept", -1);
    // The input is the written text followed by a second "[Preset]" section; the load still
    // reports no error, fills both changed values and leaves the plug-in's preset name "Kept"
    // untouched.
    std::istringstream in(out.str() + "[Preset]\nSignature=QTvx\n");
    CollectionPresetLoader loader(&other.collection);
    const ErrorResult result = loader.readPreset(in, 1, std::string());
    EXPECT_EQ(result.errorCode(), 0) << result.errorMessage();
    EXPECT_EQ(other.band->parameters[0]->getValue(), -2.5f);
    EXPECT_EQ(other.band->parameters[2]->getValue(), 3.0f);
    EXPECT_EQ(other.getCurrentPreset()->name.get(), "Kept");
}

TEST_F(PresetCollectionTest, StrayParameterNameMeansFullNames) {
    BandPlugin plugin(true);
    EXPECT_EQ(plugin.collection.commonPrefix(), "");
    std::ostringstream out;
    ASSERT_TRUE(plugin.collection.writeTextPreset(out, 1, 0));
    EXPECT_NE(out.str().find("\nBand 2 Gain=1\nBand 2 Drive=1\nNum Active Band 2 Stages=1\nOutput Trim=1\n"),
              std::string::npos)
        << out.str();
}

// Name and Modified in the header are ignored by a collection loader; only Drive is listed, so
// Gain keeps its 1 and the preset's modified flag stays true.
TEST_F(PresetCollectionTest, CollectionTextIgnoresNameAndModified) {
    BandPlugin plugin;
    plugin.setCurrentPresetName("Kept", -1);
    plugin.getCurrentPreset()->modified = true;
    std::istringstream in(
        "[Preset]\nSignature=QTvx\nVersion=1\nName=Other\nModified=0\n[Parameters]\nDrive=7\n");
    CollectionPresetLoader loader(&plugin.collection);
    EXPECT_EQ(loader.readPreset(in, -1, std::string()).errorCode(), 0);
    EXPECT_EQ(plugin.band->parameters[1]->getValue(), 7.0f);
    EXPECT_EQ(plugin.band->parameters[0]->getValue(), 1.0f);
    EXPECT_EQ(plugin.getCurrentPreset()->name.get(), "Kept");
    EXPECT_TRUE(plugin.getCurrentPreset()->modified.get());
}

// The file is a 12-byte header (signature, version, count) plus 4 bytes per value: 12 + 4 × 3 = 24
// for the three band values.
TEST_F(PresetFileTest, BinaryFileRoundTripAndErrors) {
    BandPlugin plugin;
    plugin.band->parameters[1]->setValue(-4.0f, 0);
    const std::string file = dir.at("band.band");
    ASSERT_TRUE(plugin.collection.savePreset(file, 1, -1, 0));
    EXPECT_EQ(dir.read("band.band").size(), 12u + 4u * 3u);

    BandPlugin other;
    EXPECT_EQ(other.collection.loadPreset(file, 1).errorCode(), 0);
    EXPECT_EQ(other.band->parameters[1]->getValue(), -4.0f);
    // A file saved as version 1 is refused when version 2 is asked for, and the message names the
    // file's version.
    EXPECT_EQ(other.collection.loadPreset(file, 2).errorMessage(), "Preset version not supported: 1");
    EXPECT_EQ(other.collection.loadPreset(dir.at("missing.band"), 1).errorMessage(),
              "Incorrect file permissions or corrupt preset file.");
}

TEST_F(PresetFileTest, PartialSaveRewritesOnlyTheSavedValue) {
    TestPlugin plugin(12);
    std::unique_ptr<PresetParameterCollection> all(mainCollection(plugin));
    for (int i = 0; i < 12; ++i) plugin.getParameter(i)->setValue(static_cast<float>(i) - 6.0f, 0);
    const std::string file = dir.at("p.qvp");
    // The arguments after the path are the version, the first index to save (-1 meaning all) and a
    // count.
    ASSERT_TRUE(all->savePreset(file, kVersion, -1, 0));
    // Bytes after the values (a block this writer does not produce) must survive too.
    { std::ofstream(file, std::ios::app | std::ios::binary) << "TAIL"; }
    const std::string before = dir.read("p.qvp");

    for (int i = 0; i < 12; ++i) plugin.getParameter(i)->setValue(9.0f, 0);
    // Saving index 5 with count 1 may change only bytes 12 + 4 × 5 = 32 through 35; all other
    // values were set to 9 as well but must keep their old bytes.
    ASSERT_TRUE(all->savePreset(file, kVersion, 5, 1));
    const std::string after = dir.read("p.qvp");
    ASSERT_EQ(after.size(), before.size());
    for (std::size_t i = 0; i < after.size(); ++i) {
        if (i >= 12 + 4 * 5 && i < 12 + 4 * 6) continue;
        EXPECT_EQ(after[i], before[i]) << "byte " << i;
    }
    float stored = 0;
    // Reads the four stored bytes of value 5 back as a float.
    std::memcpy(&stored, after.data() + 12 + 4 * 5, 4);
    EXPECT_EQ(stored, 9.0f);
    EXPECT_EQ(folderListing(), std::vector<std::string>{"p.qvp"});
}

TEST_F(PresetFileTest, RefusedPartialSavesLeaveTheFileAlone) {
    TestPlugin plugin(12);
    std::unique_ptr<PresetParameterCollection> all(mainCollection(plugin));
    const std::string file = dir.at("p.qvp");
    // Each case is a file that a partial save of this 12-value collection must refuse: version 3
    // instead of 4, a different signature, a count of 13 with 52 value bytes, and a header cut to
    // 6 of its 12 bytes.
    struct Case {
        const char* what;
        std::string content;
    } cases[] = {
        {"other version", std::string("QTvx\x03\0\0\0\x0c\0\0\0", 12) + std::string(48, 'v')},
        {"other signature", std::string("QXyz\x04\0\0\0\x0c\0\0\0", 12) + std::string(48, 'v')},
        {"other count", std::string("QTvx\x04\0\0\0\x0d\0\0\0", 12) + std::string(52, 'v')},
        {"short header", std::string("QTvx\x04\0", 6)},
    };
    for (const Case& test : cases) {
        dir.makeFile("p.qvp", test.content);
        // The save fails, the file keeps its exact content and nothing else appears in the folder.
        EXPECT_FALSE(all->savePreset(file, kVersion, 5, 1)) << test.what;
        EXPECT_EQ(dir.read("p.qvp"), test.content) << test.what;
        EXPECT_EQ(folderListing(), std::vector<std::string>{"p.qvp"}) << test.what;
    }
}

// With no existing file there is nothing to merge into, so index 2 and count 1 still write the
// full file: 12 + 4 × 4 = 28 bytes.
TEST_F(PresetFileTest, PartialSaveWithoutAFileWritesEverything) {
    TestPlugin plugin(4);
    std::unique_ptr<PresetParameterCollection> all(mainCollection(plugin));
    ASSERT_TRUE(all->savePreset(dir.at("new.qvp"), kVersion, 2, 1));
    EXPECT_EQ(dir.read("new.qvp").size(), 12u + 16u);
    // The target name is taken by a folder; the save must fail and leave the folder and listing as
    // they were.
    dir.makeFolder("folder.qvp");
    // A folder in the way: nothing written, no temporary file left behind.
    EXPECT_FALSE(all->savePreset(dir.at("folder.qvp"), kVersion, 2, 1));
    EXPECT_TRUE(std::filesystem::is_directory(dir.at("folder.qvp")));
    EXPECT_EQ(folderListing(), (std::vector<std::string>{"folder.qvp", "new.qvp"}));
}

// The old 200-byte file becomes 28 bytes, which shows it was replaced rather than overwritten in
// place; its 0640 permission bits carry over to the new file.
TEST_F(PresetFileTest, FullSaveReplacesThroughATemporaryFile) {
    TestPlugin plugin(4);
    std::unique_ptr<PresetParameterCollection> all(mainCollection(plugin));
    dir.makeFile("p.qvp", std::string(200, 'o'));
#ifndef _WIN32
    // Windows files have no permission bits; their attributes are kept by the same replacement.
    std::filesystem::permissions(dir.at("p.qvp"), std::filesystem::perms(0640));
#endif
    ASSERT_TRUE(all->savePreset(dir.at("p.qvp"), kVersion, -1, 0));
    EXPECT_EQ(dir.read("p.qvp").size(), 28u); // truncated, not overwritten in place
#ifndef _WIN32
    EXPECT_EQ(std::filesystem::status(dir.at("p.qvp")).permissions(), std::filesystem::perms(0640));
#endif
    // Parent folders are not created, so a save into a missing path fails.
    EXPECT_FALSE(all->savePreset(dir.at("no/such/folder/p.qvp"), kVersion, -1, 0));
}

TEST_F(PresetFileTest, TextPluginsSaveTextAndMergePartialSaves) {
    // With the text-presets feature, savePreset writes text; the default values here are 0, 0.5, 1
    // and 1.5.
    TestPlugin plugin(4, PresetParameterCollection::kTextPresetsFeature);
    std::unique_ptr<PresetParameterCollection> all(mainCollection(plugin));
    const std::string file = dir.at("t.qvp");
    ASSERT_TRUE(all->savePreset(file, kVersion, -1, 0));
    EXPECT_EQ(dir.read("t.qvp"),
              "[Preset]\nSignature=QTvx\nVersion=4\n\n[Parameters]\nParam 0=0\nParam 1=0.5\n"
              "Param 2=1\nParam 3=1.5\n\n[Settings]\n");

    // Hand-edited file: stored texts of other parameters stay as they are.
    dir.makeFile("t.qvp", "[Preset]\nSignature=QTvx\nVersion=4\nAuthor=Me\n[Parameters]\nParam 0=0.50\n"
                          "Param 2=7\n[Settings]\nColour=dark red\n");
    plugin.getParameter(2)->setValue(-3.25f, 0);
    plugin.getParameter(3)->setValue(2.0f, 0);
    // Index 2, count 2 rewrites Param 2 and adds the missing Param 3. "Param 0=0.50" keeps its
    // text, the Author line stays, a blank line is placed before each later section, and "dark
    // red" is quoted because it contains a space.
    ASSERT_TRUE(all->savePreset(file, kVersion, 2, 2));
    EXPECT_EQ(dir.read("t.qvp"),
              "[Preset]\nSignature=QTvx\nVersion=4\nAuthor=Me\n\n[Parameters]\nParam 0=0.50\n"
              "Param 2=-3.25\nParam 3=2\n\n[Settings]\nColour=\"dark red\"\n");

    // Partial text saves are refused for a name the collection does not know, a different version
    // or signature, a missing [Preset] header, and a line without '='.
    struct Case {
        const char* what;
        std::string content;
    } refused[] = {
        {"unknown parameter", "[Preset]\nSignature=QTvx\nVersion=4\n[Parameters]\nNope=1\n"},
        {"other version", "[Preset]\nSignature=QTvx\nVersion=3\n[Parameters]\nParam 0=1\n"},
        {"other signature", "[Preset]\nSignature=QXyz\nVersion=4\n"},
        {"no header", "[Parameters]\nParam 0=1\n"},
        {"broken line", "[Preset]\nSignature=QTvx\nVersion=4\n[Parameters]\nParam 0\n"},
    };
    for (const Case& test : refused) {
        dir.makeFile("t.qvp", test.content);
        EXPECT_FALSE(all->savePreset(file, kVersion, 2, 1)) << test.what;
        EXPECT_EQ(dir.read("t.qvp"), test.content) << test.what;
    }
    EXPECT_EQ(folderListing(), std::vector<std::string>{"t.qvp"});
}

// A binary main-collection file is read back through CustomPresetLoader with the same version, and
// all six values (0 down to -5) arrive unchanged.
TEST_F(PresetFileTest, MainPresetFileLoadsWithTheCustomLoader) {
    TestPlugin plugin(6);
    std::unique_ptr<PresetParameterCollection> all(mainCollection(plugin));
    for (int i = 0; i < 6; ++i) plugin.getParameter(i)->setValue(static_cast<float>(-i), 0);
    ASSERT_TRUE(all->savePreset(dir.at("m.qvp"), kVersion, -1, 0));
    TestPlugin other(6);
    CustomPresetLoader loader(&other, kVersion);
    std::ifstream in(dir.at("m.qvp"), std::ios::binary);
    EXPECT_EQ(loader.readPreset(in, -1, std::string()).errorCode(), 0);
    EXPECT_EQ(other.values(), plugin.values());
}

} // namespace
