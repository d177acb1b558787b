/*
 * Tests how the plug-in installs factory content, lists, loads and saves presets, applies
 * interface defaults and keeps the controller map, each inside a fresh scratch home. FactoryPlugin
 * splits eight parameters between two component kinds and the interface settings, and serves
 * factory content from an in-memory archive that packFactoryContent builds from files written
 * under the home. binaryPreset produces preset bytes, both for that content and for comparing
 * saved files. The static archive and versionText are read during start-up, so a test sets them
 * before startPlugin, and the fixture clears them around every test. Checks then compare parameter
 * values, the current preset's name, path and modified flag, and the files on disk.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/BinaryData.h"
#include "plugin/ControllerMapping.h"
#include "plugin/presets/PresetManager.h"
#include "tests/plugin/PluginHomeFixture.h"
#include "tests/plugin/PluginTestDoubles.h"
#include "tools/ArchivePacker.h"

namespace fs = std::filesystem;

namespace {

using Note = RecordingListener::Note;

// The product's layout in small: eight parameters, the last two kept across preset loads, two
// component kinds with two instances each, binary presets of version 4, and factory content
// taken from an archive the test builds.
class FactoryPlugin : public FilePlugin {
public:
    static constexpr int kInterfaceFirst = 6;

    // Parameters 6 and 7 go into interfaceSettings here, before start(). getParameter already
    // works because the FilePlugin constructor added the parameters first. The tests show these
    // two keep their values when a preset loads.
    FactoryPlugin() {
        interfaceSettings.addParameter(getParameter(6));
        interfaceSettings.addParameter(getParameter(7));
    }
    // The start-up preset is loaded last, after initialize and after every component collection
    // has been given its parameters.
    void start() override {
        initialize();
        createComponentCollections(0, 2);
        createComponentCollections(1, 2);
        for (int i = 0; i < 2; ++i) {
            // For i = 0, instance 0 of kind 0 gets parameter 0 and instance 0 of kind 1 gets
            // parameter 2. For i = 1 they get 1 and 3. Parameters 4 and 5 belong to no collection.
            componentCollections[0][static_cast<std::size_t>(i)]->addParameter(getParameter(i));
            componentCollections[1][static_cast<std::size_t>(i)]->addParameter(getParameter(2 + i));
        }
        loadStartupPreset();
    }
    // Runs inside the base start-up. Index 0 of presetVersion is set to 4, which binaryPreset
    // writes by default, and a version-5 file fails to load. The component managers are added in
    // this order, so getPresetManager(0) lists the Band presets and getPresetManager(1) lists the
    // XLFO presets.
    void initSharedObjects() override {
        GenericPlugin::initSharedObjects();
        ProcessState& process = processState();
        if (!versionText.empty()) {
            // The base has already created a version object, and this pointer is about to be
            // overwritten, so that object is deleted first.
            delete process.versionInfo;
            process.versionInfo = new VersionInfo("Torvex", versionText, "");
        }
        process.presetVersion[0] = 4;
        addComponentPresetManager("Band", ".band");
        addComponentPresetManager("XLFO", ".xlfo");
    }
    // With no archive set, the base content is used. That content holds nothing to restore, so
    // restoreFactoryContent returns false.
    std::unique_ptr<std::istream> openFactoryContent() override {
        if (archive.empty()) return GenericPlugin::openFactoryContent();
        return std::make_unique<std::istringstream>(archive);
    }

    // Reads every parameter in index order, so a test can compare all eight values in one
    // expectation.
    std::vector<float> values() const {
        std::vector<float> result;
        for (int i = 0; i < getNumParameters(); ++i) result.push_back(valueAt(i));
        return result;
    }

    // Process-wide, so that the next instance's start-up sees them too.
    static inline std::string archive;
    // A non-empty value replaces the version info at start-up. A beta string makes the first start
    // overwrite existing factory files.
    static inline std::string versionText;
};

// Matches the test parameters' defaults: index i has 0.5 * i, so index 6 is 3.0 and index 7 is
// 3.5.
std::vector<float> defaults() {
    std::vector<float> values;
    for (int i = 0; i < 8; ++i) values.push_back(0.5f * static_cast<float>(i));
    return values;
}

// Layout: four signature bytes, an int32 version, an int32 count, then one float per value. The
// header is 12 bytes, so eight values take 12 + 32 = 44 bytes. Exactly four bytes of the signature
// are copied, so the signature must have at least four characters.
std::string binaryPreset(const std::vector<float>& values, std::int32_t version = 4,
                         const std::string& signature = "QTvx") {
    std::ostringstream out;
    BinaryDataWriter writer(&out);
    out.write(signature.data(), 4);
    writer.write(version);
    writer.write(static_cast<std::int32_t>(values.size()));
    for (float value : values) writer.write(value);
    return out.str();
}

// Parent folders are created first. Truncation makes a shorter rewrite, such as "edited", replace
// the whole file. The temporary stream closes at the end of the statement, so the file is complete
// before the next line runs.
void writeFile(const std::string& path, const std::string& content) {
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
}

class PluginFilesTest : public PluginHomeTest {
protected:
    // Clearing after the base SetUp means no archive or version text from an earlier test reaches
    // this test's start-up.
    void SetUp() override {
        PluginHomeTest::SetUp();
        FactoryPlugin::archive.clear();
        FactoryPlugin::versionText.clear();
    }
    void TearDown() override {
        FactoryPlugin::archive.clear();
        FactoryPlugin::versionText.clear();
    }

    // Factory content: a start-up preset and a categorised preset, one component preset per
    // kind.
    void packFactoryContent(const std::vector<float>& startup = {1, 1, 1, 1, 1, 1, 1, 1}) {
        // The FactoryPresets folder lands in presetFolder() and ApplicationData lands in
        // dataFolder(), as the first test checks. The component presets use version 1 and hold two
        // values.
        const std::string source = home / "factory";
        writeFile(source + "/FactoryPresets/Default Setting.qvp", binaryPreset(startup));
        writeFile(source + "/FactoryPresets/Bass/Big.qvp", binaryPreset({2, 2, 2, 2, 2, 2, 2, 2}));
        writeFile(source + "/ApplicationData/Component Presets/Band/Warm.band", binaryPreset({3, 3}, 1));
        writeFile(source + "/ApplicationData/Component Presets/XLFO/Slow.xlfo", binaryPreset({4, 4}, 1));
        archive_packer::Packer packer;
        // If packing fails, ASSERT_TRUE returns from this void helper with the archive still
        // empty, and the packer's error is printed.
        const auto packed = packer.packFolder(source);
        ASSERT_TRUE(packed) << packer.error();
        FactoryPlugin::archive = *packed;
    }
    // Stores the running version as the last one seen, so the next start is not a first run.
    void storeRunningVersion() {
        RegistryWriter(productKey()).serializeString("CurrentVersion", runningVersion(), "");
    }
    // Keeps the order in which getAllPresets reports entries. The tests expect a subfolder's
    // presets before the top-level ones.
    static std::vector<std::string> presetNames(PresetManager* manager) {
        std::vector<PresetEntry*> list;
        manager->getAllPresets(list);
        std::vector<std::string> names;
        for (const PresetEntry* entry : list) names.push_back(entry->name);
        return names;
    }
};

TEST_F(PluginFilesTest, FirstStartInstallsFactoryContentAndLoadsTheStartupPreset) {
    packFactoryContent();
    auto plugin = startPlugin<FactoryPlugin>();
    EXPECT_TRUE(exists(presetFolder() + "Default Setting.qvp"));
    EXPECT_TRUE(exists(presetFolder() + testenv::nativePath("Bass/Big.qvp")));
    EXPECT_TRUE(exists(dataFolder() + testenv::nativePath("Component Presets/Band/Warm.band")));
    // Index -1 is the main preset manager. "Big" comes from the Bass subfolder and is listed
    // before the top-level "Default Setting".
    EXPECT_EQ(presetNames(plugin->getPresetManager(-1)),
              (std::vector<std::string>{"Big", "Default Setting"}));
    EXPECT_EQ(presetNames(plugin->getPresetManager(0)), (std::vector<std::string>{"Warm"}));
    EXPECT_EQ(presetNames(plugin->getPresetManager(1)), (std::vector<std::string>{"Slow"}));

    // The start-up preset, with the interface values of the (missing) defaults file left alone.
    EXPECT_EQ(plugin->currentPreset->name.get(), "Default Setting");
    EXPECT_EQ(plugin->currentPreset->path.get(), presetFolder() + "Default Setting.qvp");
    EXPECT_FALSE(plugin->currentPreset->modified.get());
    // All eight values are 1, including 6 and 7, because no interface defaults file exists yet.
    EXPECT_EQ(plugin->values(), (std::vector<float>{1, 1, 1, 1, 1, 1, 1, 1}));

    // A component preset loads into one band.
    const ErrorResult band =
        plugin->componentCollections[0][1]->loadPreset(dataFolder() + testenv::nativePath("Component Presets/Band/Warm.band"), 1);
    EXPECT_FALSE(band.hasError()) << band.errorMessage();
}

// No archive is packed here, so only the base content is available.
TEST_F(PluginFilesTest, ComponentFoldersExistWithoutAnyFactoryContent) {
    auto plugin = startPlugin<FactoryPlugin>();
    EXPECT_TRUE(fs::is_directory(dataFolder() + testenv::nativePath("Component Presets/Band")));
    EXPECT_TRUE(fs::is_directory(dataFolder() + testenv::nativePath("Component Presets/XLFO")));
    // The library's own archive holds no factory content yet.
    EXPECT_FALSE(plugin->restoreFactoryContent(true));
    EXPECT_EQ(plugin->values(), defaults());
    // No start-up preset exists, so every value stays at its default and the current preset has no
    // name.
    EXPECT_EQ(plugin->currentPreset->name.get(), "");
}

TEST_F(PluginFilesTest, EmptyPresetFolderIsFilledWithoutOverwritingUserFiles) {
    // Even on a later start, the empty preset folder is still filled. However, the component file
    // already on disk is kept.
    storeRunningVersion(); // not a first run
    packFactoryContent();
    const std::string userBand = dataFolder() + testenv::nativePath("Component Presets/Band/Warm.band");
    writeFile(userBand, "mine");
    auto plugin = startPlugin<FactoryPlugin>();
    EXPECT_TRUE(exists(presetFolder() + "Default Setting.qvp"));
    EXPECT_EQ(readFile(userBand), "mine");

    // Restoring on the user's command replaces what is there.
    writeFile(presetFolder() + testenv::nativePath("Bass/Big.qvp"), "edited");
    // The argument decides whether existing files are overwritten. With false the call succeeds
    // but the edited file stays. With true both the edited preset and the user's component file
    // are replaced.
    EXPECT_TRUE(plugin->restoreFactoryContent(false));
    EXPECT_EQ(readFile(presetFolder() + testenv::nativePath("Bass/Big.qvp")), "edited");
    EXPECT_TRUE(plugin->restoreFactoryContent(true));
    EXPECT_EQ(readFile(presetFolder() + testenv::nativePath("Bass/Big.qvp")), binaryPreset({2, 2, 2, 2, 2, 2, 2, 2}));
    EXPECT_EQ(readFile(userBand), binaryPreset({3, 3}, 1));
}

TEST_F(PluginFilesTest, LaterStartsLeaveAFilledPresetFolderAlone) {
    packFactoryContent();
    { auto first = startPlugin<FactoryPlugin>(); }
    writeFile(presetFolder() + testenv::nativePath("Bass/Big.qvp"), "edited");
    fs::remove(presetFolder() + "Default Setting.qvp");
    auto plugin = startPlugin<FactoryPlugin>();
    EXPECT_EQ(readFile(presetFolder() + testenv::nativePath("Bass/Big.qvp")), "edited");
    EXPECT_FALSE(exists(presetFolder() + "Default Setting.qvp"));
    EXPECT_EQ(plugin->values(), defaults());
}

TEST_F(PluginFilesTest, FirstStartOfABetaOverwritesFactoryFiles) {
    packFactoryContent();
    writeFile(presetFolder() + testenv::nativePath("Bass/Big.qvp"), "old");
    // With no stored version this is a first run. The beta version text makes it overwrite "old"
    // even though the folder already holds that file.
    FactoryPlugin::versionText = "1.00 beta 2";
    auto plugin = startPlugin<FactoryPlugin>();
    EXPECT_EQ(readFile(presetFolder() + testenv::nativePath("Bass/Big.qvp")), binaryPreset({2, 2, 2, 2, 2, 2, 2, 2}));
}

TEST_F(PluginFilesTest, ProgramChangesLoadPresetsInMenuOrder) {
    packFactoryContent();
    auto plugin = startPlugin<FactoryPlugin>();
    // Menu order: the "Bass" folder first, then "Default Setting": program 0 is "Big".
    struct Case {
        int bank;
        int program;
        std::vector<float> expected;
    };
    // The last two are interface settings and keep the start-up values.
    const std::vector<float> big{2, 2, 2, 2, 2, 2, 1, 1};
    const std::vector<float> startup{1, 1, 1, 1, 1, 1, 1, 1};
    // Each case starts from the values the previous case left. A program with no matching preset
    // (index 2, index 128 from bank 1, or bank -1) leaves the startup values loaded by case 1 in
    // place.
    const Case cases[] = {
        {0, 0, big},     // loads "Big"
        {0, 1, startup}, // loads "Default Setting"
        {0, 2, startup}, // past the list: nothing happens
        {1, 0, startup}, // bank 1 starts at index 128
        {-1, 0, startup},
    };
    for (const Case& c : cases) {
        plugin->selectProgram(c.bank, c.program);
        EXPECT_EQ(plugin->values(), c.expected) << c.bank << "/" << c.program;
    }
    // Loads "Big" again to check that a program change also sets the current preset's name.
    plugin->selectProgram(0, 0);
    EXPECT_EQ(plugin->currentPreset->name.get(), "Big");
}

TEST_F(PluginFilesTest, InterfaceSettingsKeepTheirValuesAcrossPresetLoads) {
    packFactoryContent();
    auto plugin = startPlugin<FactoryPlugin>();
    // Save-as-default: 6 and 7 become the interface defaults.
    plugin->setValueAt(6, 3.0f);
    plugin->setValueAt(7, -3.0f);
    const auto defaultsEntry = plugin->getInterfaceDefaultsPreset();
    EXPECT_EQ(defaultsEntry->path, dataFolder() + "InterfaceDefaults.qvd");
    // Stores the current values 3 and -3 of the interface settings in the defaults file at the
    // path the plug-in reports.
    ASSERT_TRUE(plugin->interfaceSettings.savePreset(defaultsEntry->path, 4, -1, 0));

    plugin->setValueAt(6, 5.0f);
    plugin->setValueAt(7, 6.0f);
    ErrorResult result;
    // After loading, 6 and 7 still hold 5 and 6 from just before the load, not 3 and -3 from the
    // defaults file or Big's 2s.
    plugin->loadPreset(result, PresetEntry(presetFolder() + testenv::nativePath("Bass/Big.qvp")));
    EXPECT_FALSE(result.hasError()) << result.errorMessage();
    EXPECT_EQ(plugin->values(), (std::vector<float>{2, 2, 2, 2, 2, 2, 5, 6}));

    // Pasted preset data keeps them too.
    std::istringstream pasted(binaryPreset({7, 7, 7, 7, 7, 7, 7, 7}));
    // A pasted preset keeps the current preset's name and only marks it as modified.
    plugin->loadPresetFromStream(result, pasted);
    EXPECT_EQ(plugin->values(), (std::vector<float>{7, 7, 7, 7, 7, 7, 5, 6}));
    EXPECT_EQ(plugin->currentPreset->name.get(), "Big");
    EXPECT_TRUE(plugin->currentPreset->modified.get());

    // The next start takes them from the defaults file, over the start-up preset's values.
    plugin.reset();
    // At start-up the defaults file is applied after the start-up preset, so 6 and 7 become 3 and
    // -3 while the other values stay 1.
    plugin = startPlugin<FactoryPlugin>();
    EXPECT_EQ(plugin->values(), (std::vector<float>{1, 1, 1, 1, 1, 1, 3, -3}));

    // Without a start-up preset: the parameters' defaults with the interface defaults applied.
    plugin.reset();
    fs::remove(presetFolder() + "Default Setting.qvp");
    // With no start-up preset, the parameter defaults remain, and only 6 and 7 come from the
    // defaults file.
    plugin = startPlugin<FactoryPlugin>();
    std::vector<float> expected = defaults();
    expected[6] = 3.0f;
    expected[7] = -3.0f;
    EXPECT_EQ(plugin->values(), expected);
}

TEST_F(PluginFilesTest, BrokenInterfaceDefaultsChangeNothing) {
    const std::string file = dataFolder() + "InterfaceDefaults.qvd";
    auto plugin = startPlugin<FactoryPlugin>();
    // The two-value preset is 12 + 8 = 20 bytes. Cutting 2 bytes leaves 18, so the file ends
    // inside the second value. The complete first value, 8, must not be applied either.
    std::string cut = binaryPreset({8, 9});
    cut.resize(cut.size() - 2);
    writeFile(file, cut);
    plugin->setValueAt(6, 1.5f);
    plugin->loadInterfaceDefaults();
    EXPECT_EQ(plugin->valueAt(6), 1.5f);
    // Parameter 7 still has its default of 3.5 (0.5 * 7), and parameter 6 keeps the 1.5 set just
    // before.
    EXPECT_EQ(plugin->valueAt(7), 3.5f);
}

TEST_F(PluginFilesTest, LoadingMakesThePresetCurrentAndUnmodified) {
    packFactoryContent();
    auto plugin = startPlugin<FactoryPlugin>();
    RecordingAdapter adapter;
    RecordingListener listener;
    plugin->setAdapter(&adapter);
    plugin->setInterfaceListener(&listener);
    plugin->setValueAt(0, -1.0f);
    // Changing any parameter marks the current preset as modified.
    EXPECT_TRUE(plugin->currentPreset->modified.get());
    // Clearing after the edit means only the load's notifications and adapter calls are counted.
    listener.clear();
    adapter.clear();

    ErrorResult result;
    plugin->loadPreset(result, PresetEntry(presetFolder() + testenv::nativePath("Bass/Big.qvp")));
    EXPECT_EQ(plugin->currentPreset->name.get(), "Big");
    EXPECT_FALSE(plugin->currentPreset->modified.get());
    EXPECT_EQ(listener.count(GenericPlugin::NotifyCurrentPreset), 1);
    EXPECT_EQ(adapter.calls(), (std::vector<std::string>{"sync -2", "state 0"}));
    plugin->setValueAt(1, 0.0f);
    EXPECT_TRUE(plugin->currentPreset->modified.get());

    // The return value tells whether the name changed. Setting the same name returns false. A name
    // that matches no listed preset is still taken, with an empty path. A listed name takes that
    // preset's path.
    EXPECT_FALSE(plugin->setCurrentPresetName("Big", -1));
    EXPECT_TRUE(plugin->setCurrentPresetName("Nowhere", -1));
    EXPECT_EQ(plugin->currentPreset->path.get(), "");
    EXPECT_TRUE(plugin->setCurrentPresetName("Default Setting", -1));
    EXPECT_EQ(plugin->currentPreset->path.get(), presetFolder() + "Default Setting.qvp");
    // The adapter and listener are locals declared after plugin, so they are destroyed first.
    // Detaching them here keeps the plug-in from holding pointers to destroyed objects.
    plugin->setInterfaceListener(nullptr);
    plugin->setAdapter(nullptr);
}

TEST_F(PluginFilesTest, FailedLoadPutsEveryValueBack) {
    packFactoryContent();
    auto plugin = startPlugin<FactoryPlugin>();
    // This edit marks the current preset as modified, and the snapshot taken next must survive
    // every failed load.
    plugin->setValueAt(2, -2.0f);
    const std::vector<float> before = plugin->values();

    std::string cut = binaryPreset({9, 9, 9, 9, 9, 9, 9, 9});
    // 12 header bytes plus 3 whole floats is 24 bytes. One more byte gives 25, which ends inside
    // the fourth value.
    cut.resize(12 + 3 * 4 + 1); // ends inside the fourth value
    // The cases are a truncated file, a different signature, a version newer than 4, and a text
    // preset with an unknown name followed by a line without "=". Each case must fail and leave
    // the values, name, modified flag and notifications untouched.
    const struct {
        const char* file;
        std::string content;
    } cases[] = {
        {"Cut.qvp", cut},
        {"Other.qvp", binaryPreset({9, 9, 9, 9, 9, 9, 9, 9}, 4, "QXyz")},
        {"Future.qvp", binaryPreset({9, 9, 9, 9, 9, 9, 9, 9}, 5)},
        // An unknown name reported first must not hide the broken line after it.
        {"Broken.qvp", "[Preset]\nSignature=QTvx\nVersion=4\n[Parameters]\nRenamed=1\nParam 1=9\nno equals\n"},
    };
    for (const auto& c : cases) {
        const std::string path = home / c.file;
        writeFile(path, c.content);
        RecordingListener listener;
        plugin->setInterfaceListener(&listener);
        listener.clear();
        ErrorResult result;
        plugin->loadPreset(result, PresetEntry(path));
        EXPECT_TRUE(result.hasError()) << c.file;
        EXPECT_EQ(plugin->values(), before) << c.file;
        EXPECT_EQ(plugin->currentPreset->name.get(), "Default Setting") << c.file;
        EXPECT_TRUE(plugin->currentPreset->modified.get()) << c.file;
        EXPECT_EQ(listener.count(GenericPlugin::NotifyCurrentPreset), 0) << c.file;
        plugin->setInterfaceListener(nullptr);

        // The same content pasted from a stream must also fail and put the values back.
        std::istringstream pasted(c.content);
        ErrorResult pasteResult;
        plugin->loadPresetFromStream(pasteResult, pasted);
        EXPECT_TRUE(pasteResult.hasError()) << c.file;
        EXPECT_EQ(plugin->values(), before) << c.file;
    }
}

// A text preset written by another version may name parameters this one does not have: the
// names it knows are applied, the first unknown one is reported, and the preset still loads.
TEST_F(PluginFilesTest, TextPresetWithUnknownNamesLoadsTheKnownOnes) {
    packFactoryContent();
    auto plugin = startPlugin<FactoryPlugin>();
    // A text preset has a [Preset] section with Signature and Version, then [Parameters] lines of
    // name=value. "Param 1" and "Param 4" resolve to indices 1 and 4.
    const std::string text = "[Preset]\nSignature=QTvx\nVersion=4\n[Parameters]\nParam 1=9\n"
                             "Renamed Knob=3\nParam 4=8\nGone Too=1\n";
    // The expected values start from defaults(), so parameters the text does not name are reset to
    // their defaults: 0, 9, 1, 1.5, 8, 2.5, followed by the two kept interface values.
    std::vector<float> expected = defaults();
    expected[1] = 9.0f;
    expected[4] = 8.0f;
    // The interface settings (6 and 7) keep their values across loads.
    plugin->setValueAt(6, 1.25f);
    expected[6] = 1.25f;
    // Parameter 7 keeps whatever value it held before the load, whatever that is.
    expected[7] = plugin->valueAt(7);

    const std::string path = presetFolder() + "Newer.qvp";
    writeFile(path, text);
    RecordingListener listener;
    plugin->setInterfaceListener(&listener);
    ErrorResult result;
    plugin->loadPreset(result, PresetEntry(path));
    // Only the first unknown name is reported. "Gone Too" is not mentioned, and the error does not
    // stop the preset from becoming current and unmodified.
    EXPECT_EQ(result.errorMessage(), "Unknown parameter: Renamed Knob");
    EXPECT_EQ(plugin->values(), expected);
    EXPECT_EQ(plugin->currentPreset->name.get(), "Newer");
    EXPECT_FALSE(plugin->currentPreset->modified.get());
    EXPECT_EQ(listener.count(GenericPlugin::NotifyCurrentPreset), 1);
    plugin->setInterfaceListener(nullptr);

    // Pasted text behaves the same.
    plugin->setValueAt(1, 0.0f);
    std::istringstream pasted(text);
    ErrorResult pasteResult;
    plugin->loadPresetFromStream(pasteResult, pasted);
    EXPECT_EQ(pasteResult.errorMessage(), "Unknown parameter: Renamed Knob");
    EXPECT_EQ(plugin->values(), expected);
}

TEST_F(PluginFilesTest, SavedPresetBecomesCurrentAndIsListed) {
    packFactoryContent();
    auto plugin = startPlugin<FactoryPlugin>();
    plugin->setValueAt(3, 4.25f);
    const std::string path = presetFolder() + "Mine.qvp";
    // A successful save makes the saved file the current, unmodified preset. The manager is
    // rescanned, so the new file appears in sorted order.
    ASSERT_TRUE(plugin->savePreset(PresetEntry(path)));
    EXPECT_EQ(plugin->currentPreset->name.get(), "Mine");
    EXPECT_EQ(plugin->currentPreset->path.get(), path);
    EXPECT_FALSE(plugin->currentPreset->modified.get());
    EXPECT_EQ(presetNames(plugin->getPresetManager(-1)),
              (std::vector<std::string>{"Big", "Default Setting", "Mine"}));
    // The saved file has the same bytes binaryPreset writes for the current eight values,
    // interface settings included, with the default signature and version 4.
    EXPECT_EQ(readFile(path), binaryPreset(plugin->values()));

    // Saving the entry of a listed preset, which the rescan replaces.
    PresetEntry* listed = plugin->getPresetManager(-1)->findPresetByName("Mine", PresetManager::AllFolders);
    ASSERT_NE(listed, nullptr);
    plugin->setValueAt(3, 1.0f);
    // The save rescans and replaces the entry passed in by reference. The current preset's path
    // must still be correct afterwards.
    ASSERT_TRUE(plugin->savePreset(*listed));
    EXPECT_EQ(plugin->currentPreset->path.get(), path);

    plugin->setValueAt(3, 2.0f);
    // Saving into folders that do not exist fails. The current preset keeps its name and stays
    // modified.
    EXPECT_FALSE(plugin->savePreset(PresetEntry(home / "no such folder/x/Lost.qvp")));
    EXPECT_EQ(plugin->currentPreset->name.get(), "Mine");
    EXPECT_TRUE(plugin->currentPreset->modified.get());
}

TEST_F(PluginFilesTest, ControllerMapFileKeepsItsLengthAndIsReadAtFirstStart) {
    const std::string file = dataFolder() + "MidiControllerMap.qvm";
    {
        auto plugin = startPlugin<FactoryPlugin>();
        // The map belongs to the process state, not to one instance.
        ControllerMapping* map = GenericPlugin::processState().controllerMap;
        EXPECT_EQ(map->entry(7), -1); // no user map yet: the empty factory map
        // With no user map file, there is nothing to revert to, so this returns false.
        EXPECT_FALSE(plugin->revertControllerMap());
        map->assign(7, 3);
        map->assign(20, 5);
        ASSERT_TRUE(plugin->saveControllerMap());
        // Every save writes exactly ChunkSize bytes, whatever is assigned. The second save below
        // checks this again.
        EXPECT_EQ(fs::file_size(file), static_cast<std::uintmax_t>(ControllerMapping::ChunkSize));

        map->assign(7, -1);
        map->assign(21, 2);
        ASSERT_TRUE(plugin->saveControllerMap());
        EXPECT_EQ(fs::file_size(file), static_cast<std::uintmax_t>(ControllerMapping::ChunkSize));
        map->assign(21, -1);
        // Reverting rereads the file saved last: 21 returns to 2, and 7 stays unassigned.
        ASSERT_TRUE(plugin->revertControllerMap());
        EXPECT_EQ(map->entry(21), 2);
        EXPECT_EQ(map->entry(7), -1);
        map->assign(100, 1); // saved when the last instance goes
    }
    {
        // This start reads the file written when the previous instance went, including the unsaved
        // assignment of controller 100.
        auto plugin = startPlugin<FactoryPlugin>();
        ControllerMapping* map = GenericPlugin::processState().controllerMap;
        EXPECT_EQ(map->entry(20), 5);
        EXPECT_EQ(map->entry(21), 2);
        EXPECT_EQ(map->entry(100), 1);
        plugin->loadFactoryControllerMap();
        // Loading the factory map unassigns every controller.
        for (int c = 0; c < ControllerMapping::ControllerCount; ++c) EXPECT_EQ(map->entry(c), -1);
    }
    // An unreadable map leaves the factory map in place.
    writeFile(file, "garbage");
    auto plugin = startPlugin<FactoryPlugin>();
    // The unreadable file is not applied, so controller 20 is unassigned again.
    EXPECT_EQ(GenericPlugin::processState().controllerMap->entry(20), -1);
}

} // namespace
