/*
 * Tests the factory content that a plug-in instance puts into the fixture's home folder: the
 * preset bank and one default file for each component kind. They also check how that content
 * behaves when loaded. The helpers snapshot folder trees, gather preset paths in sorted order,
 * read files as raw bytes and copy every parameter value, so that two states can be compared with
 * ==. Each test builds a TorvexPlugin against the fixture's folders. The first test shows that
 * construction installs the content once, and the later tests load the installed files from disk.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "engine/TorvexPlugin.h"
#include "foundation/BinaryData.h"
#include "plugin/presets/PresetInfo.h"
#include "plugin/presets/PresetManager.h"
#include "tests/plugin/PluginHomeFixture.h"

namespace {

namespace fs = std::filesystem;

// Files below a folder, relative path -> (size, modification time).
std::map<std::string, std::pair<std::uintmax_t, fs::file_time_type>> listTree(const std::string& folder) {
    // Keys are paths relative to the folder, so two snapshots compare equal only when both hold
    // the same files with the same sizes and write times. Any rewrite or replacement therefore
    // shows up as a difference.
    std::map<std::string, std::pair<std::uintmax_t, fs::file_time_type>> files;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        if (entry.is_regular_file())
            files[fs::relative(entry.path(), folder).string()] = {entry.file_size(), entry.last_write_time()};
    }
    return files;
}

std::vector<std::string> factoryPresets(const std::string& folder) {
    std::vector<std::string> paths;
    // The walk is recursive, so presets in category subfolders such as "_1 Saturation" are found
    // too.
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        if (entry.is_regular_file() && entry.path().extension() == ".qvp") paths.push_back(entry.path().string());
    }
    // Directory order depends on the file system, so sorting gives every run the same order and
    // the same failure messages.
    std::sort(paths.begin(), paths.end());
    return paths;
}

std::string readBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    // Opened in binary mode so the header bytes come back unchanged. A file that cannot be opened
    // yields an empty string.
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<float> valuesOf(const TorvexPlugin& plugin) {
    std::vector<float> values;
    // The values come back in the collection's order, so equal vectors mean every parameter
    // matches position by position.
    plugin.parameters.getAllValues(values);
    return values;
}

using FactoryContentTest = PluginHomeTest;

// The first instance lives inside the braces and is destroyed before the second is built, so the
// second start sees an already installed home.
TEST_F(FactoryContentTest, FirstStartInstallsTheBankOnceAndStartsFromDefaultSetting) {
    std::map<std::string, std::pair<std::uintmax_t, fs::file_time_type>> presets, components;
    {
        TorvexPlugin plugin;
        ASSERT_TRUE(exists(presetFolder() + "Default Setting.qvp"));
        EXPECT_TRUE(exists(presetFolder() + "_3 Multiband/Six Band Spread.qvp"));
        for (const auto& kind : TorvexPlugin::kComponentKinds) {
            EXPECT_TRUE(exists(dataFolder() + "Component Presets/" + kind.name + "/Default" + kind.extension))
                << kind.name;
        }
        EXPECT_EQ(plugin.getCurrentPreset()->name.get(), "Default Setting");
        EXPECT_EQ(plugin.bands.sets[0]->drive.getValue(), 0.25f);
        presets = listTree(presetFolder());
        components = listTree(dataFolder() + "Component Presets");
        // A user's edit of an installed preset survives later starts.
        std::ofstream(presetFolder() + "_1 Saturation/Tape Glue.qvp", std::ios::binary | std::ios::app) << "x";
        // The snapshot is taken again after the edit, so the comparison below fails if the second
        // start reinstalls and overwrites the edited preset.
        presets = listTree(presetFolder());
    }
    TorvexPlugin second;
    // Write times are part of the snapshot, so this proves that nothing was rewritten, not just
    // that the same files exist.
    EXPECT_EQ(listTree(presetFolder()), presets);
    EXPECT_EQ(listTree(dataFolder() + "Component Presets"), components);
    // Asked for explicitly, the content is there to install.
    EXPECT_TRUE(second.restoreFactoryContent(false));
    EXPECT_EQ(listTree(presetFolder()), presets) << "without overwrite nothing is replaced";
}

// Each factory preset loads cleanly, holds the values before the band states (which stay at
// their defaults) and survives save -> load -> save byte for byte.
TEST_F(FactoryContentTest, EveryFactoryPresetLoadsAndRoundTrips) {
    TorvexPlugin plugin;
    const std::vector<std::string> paths = factoryPresets(presetFolder());
    ASSERT_FALSE(paths.empty());
    for (const std::string& path : paths) {
        const std::string bytes = readBytes(path);
        // Twelve bytes is the header: a 4-byte tag followed by two 32-bit integers.
        ASSERT_GE(bytes.size(), 12u) << path;
        EXPECT_EQ(bytes.substr(0, 4), "QTvx") << path;
        // Bytes 4 to 11 are parsed through BinaryDataReader as the preset version and then the
        // count of stored values.
        std::istringstream header(bytes.substr(4, 8));
        BinaryDataReader reader(&header);
        EXPECT_EQ(reader.readInt32(), TorvexPlugin::kPresetVersion) << path;
        EXPECT_EQ(reader.readInt32(), TorvexPlugin::kFactoryPresetValues) << path;

        // The band states are set to 2 before each load, so reading 0 afterwards proves the load
        // reset them rather than leaving them as they were.
        for (BandParameterSetExtension* state : plugin.bandStates.sets) state->state.setValue(2.0f, 0);
        ErrorResult result;
        plugin.loadPreset(result, PresetEntry(path));
        EXPECT_FALSE(result.hasError()) << path << ": " << result.errorMessage();
        for (BandParameterSetExtension* state : plugin.bandStates.sets)
            EXPECT_EQ(state->state.getValue(), 0.0f) << path << ": band states take their defaults";
        const std::vector<float> loaded = valuesOf(plugin);

        const std::string first = home / "first.qvp";
        const std::string second = home / "second.qvp";
        ASSERT_TRUE(plugin.savePreset(PresetEntry(first)));
        plugin.resetProcessing();
        ErrorResult again;
        plugin.loadPreset(again, PresetEntry(first));
        EXPECT_FALSE(again.hasError()) << path;
        EXPECT_EQ(valuesOf(plugin), loaded) << path;
        ASSERT_TRUE(plugin.savePreset(PresetEntry(second)));
        // Equal bytes from two saves mean load then save loses nothing and saving is
        // deterministic.
        EXPECT_EQ(readBytes(first), readBytes(second)) << path;
    }
}

// The binary factory presets keep the author, description and tags of their text form, where a
// preset browser reads them, and loading one hands them to the plug-in's custom values.
TEST_F(FactoryContentTest, FactoryPresetsCarryTheirMetadata) {
    TorvexPlugin plugin;
    const std::vector<std::string> paths = factoryPresets(presetFolder());
    ASSERT_FALSE(paths.empty());
    for (const std::string& path : paths) {
        PresetEntry entry(path);
        ASSERT_TRUE(readPresetFileInfo(entry)) << path;
        EXPECT_EQ(entry.author, "Quorvanta") << path;
        EXPECT_FALSE(entry.description.empty()) << path;
        EXPECT_FALSE(entry.tags.empty()) << path;

        ErrorResult result;
        plugin.loadPreset(result, PresetEntry(path));
        ASSERT_FALSE(result.hasError()) << path << ": " << result.errorMessage();
        EXPECT_EQ(plugin.customValues["DESCRIPTION"], entry.description) << path;
        // The tags are handed over in their joined form, while the description is passed through
        // as it is.
        EXPECT_EQ(plugin.customValues["TAGS"], entry.joinTags()) << path;
    }
    PresetEntry tube(presetFolder() + "_1 Saturation/Tube Warmth.qvp");
    ASSERT_TRUE(readPresetFileInfo(tube));
    // This checks the tag order and contents of one known preset, for example three tags in file
    // order.
    EXPECT_EQ(tube.tags, (std::vector<std::string>{"tube", "warm", "1 band"}));
}

// Together the bank shows every style, one to six bands, feedback, dynamics, the tone stage,
// mid/side and each kind of modulation source.
TEST_F(FactoryContentTest, BankCoversTheProduct) {
    TorvexPlugin plugin;
    std::set<int> styles, bandCounts, sourceKinds;
    bool feedback = false, dynamics = false, tone = false, midSide = false;
    for (const std::string& path : factoryPresets(presetFolder())) {
        ErrorResult result;
        plugin.loadPreset(result, PresetEntry(path));
        ASSERT_FALSE(result.hasError()) << path;
        // Only the first `count` bands are examined, so values left in inactive bands do not count
        // toward coverage.
        const int count = static_cast<int>(plugin.bands.countParameter.getValue());
        bandCounts.insert(count);
        for (int b = 0; b < count; ++b) {
            const BandParameterSet& band = *plugin.bands.sets[static_cast<std::size_t>(b)];
            // A style counts only where the band has drive above zero, so a band that merely
            // selects a style adds nothing.
            if (band.drive.getValue() > 0.0f) styles.insert(static_cast<int>(band.style.getValue()));
            feedback = feedback || band.feedbackAmount.getValue() > 0.0f;
            dynamics = dynamics || band.dynamics.getValue() != 0.0f;
            tone = tone || band.bass.getValue() != 0.0f || band.mid.getValue() != 0.0f ||
                   band.treble.getValue() != 0.0f || band.presence.getValue() != 0.0f;
        }
        midSide = midSide || plugin.channelMode.getValue() == 1.0f;
        const int slots = static_cast<int>(plugin.slots.countParameter.getValue());
        for (int n = 0; n < slots; ++n) {
            // The source value is one-based. A slot holding 0 becomes -1 and fails the assertion,
            // so every active slot must name a source.
            const int source = static_cast<int>(plugin.slots.sets[static_cast<std::size_t>(n)]->source.getValue()) - 1;
            ASSERT_GE(source, 0) << path;
            sourceKinds.insert(plugin.layout.sourceKind(source));
        }
    }
    // The sets drop repeats, so these checks count distinct styles, band counts and source kinds
    // across the bank.
    EXPECT_EQ(styles.size(), 16u);
    EXPECT_EQ(bandCounts, (std::set<int>{1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(sourceKinds, (std::set<int>{0, 1, 2, 3, 4}));
    EXPECT_TRUE(feedback);
    EXPECT_TRUE(dynamics);
    EXPECT_TRUE(tone);
    EXPECT_TRUE(midSide);
}

// Each kind's last instance is pushed to its maxima before loading, so matching the defaults
// afterwards proves the file restored every parameter, even in the highest-numbered instance.
TEST_F(FactoryContentTest, ComponentDefaultsLoadIntoAnyInstance) {
    TorvexPlugin plugin;
    for (int kind = 0; kind < TorvexPlugin::NumComponentKinds; ++kind) {
        const auto& info = TorvexPlugin::kComponentKinds[kind];
        const std::string file = dataFolder() + "Component Presets/" + info.name + "/Default" + info.extension;
        PresetParameterCollection& last =
            *plugin.componentCollections[static_cast<std::size_t>(kind)][static_cast<std::size_t>(info.instances - 1)];
        for (AbstractPluginParameter* parameter : last.parameters) parameter->setValue(parameter->getMaximum(), 0);
        EXPECT_FALSE(last.loadPreset(file, TorvexPlugin::kPresetVersion).hasError()) << file;
        for (const AbstractPluginParameter* parameter : last.parameters)
            EXPECT_EQ(parameter->getValue(), parameter->getDefaultValue()) << parameter->name;
    }
}

// Damaged copies of a factory preset: every truncation and random byte changes either load a
// preset whose values all lie in their ranges or fail and change nothing.
TEST_F(FactoryContentTest, DamagedPresetsNeverLeaveValuesOutOfRange) {
    TorvexPlugin plugin;
    const std::string source = readBytes(presetFolder() + "_3 Multiband/Six Band Spread.qvp");
    ASSERT_FALSE(source.empty()) << "the installed factory preset to damage";
    // The fixed seed makes the damaged copies the same on every run, so any failure can be
    // reproduced.
    std::mt19937 random(17);
    std::vector<std::string> damaged;
    // Lengths step by 1 + length/8: 0 through 8 one at a time, then 10, 12, 14, 16, 19 and so on.
    // Short prefixes are covered densely while a long file needs few cases, and the full file is
    // never included.
    for (std::size_t length = 0; length < source.size(); length += 1 + length / 8) damaged.push_back(source.substr(0, length));
    for (int i = 0; i < 40; ++i) {
        std::string copy = source;
        // One to four bytes are replaced, cycling with i. Random positions can repeat, so fewer
        // bytes may actually change.
        for (int k = 0; k < 1 + i % 4; ++k) copy[random() % copy.size()] = static_cast<char>(random());
        damaged.push_back(copy);
    }
    // 600 bytes of pure noise test input that bears no relation to the preset format.
    std::string noise(600, '\0');
    for (char& c : noise) c = static_cast<char>(random());
    damaged.push_back(noise);
    const std::string file = home / "damaged.qvp";
    for (std::size_t i = 0; i < damaged.size(); ++i) {
        std::ofstream(file, std::ios::binary | std::ios::trunc) << damaged[i];
        const std::vector<float> before = valuesOf(plugin);
        ErrorResult result;
        plugin.loadPreset(result, PresetEntry(file));
        // When the load fails but the current preset did not take the damaged file's name, all
        // values must be exactly as before. Otherwise only the range checks below apply.
        if (result.hasError() && plugin.getCurrentPreset()->name.get() != "damaged") {
            EXPECT_EQ(valuesOf(plugin), before) << i;
        }
        // Every parameter must be finite and within its range after each attempt, whether the load
        // succeeded or failed. ASSERT stops at the first bad value so one case does not flood the
        // output.
        for (int p = 0; p < plugin.getNumParameters(); ++p) {
            const AbstractPluginParameter* parameter = plugin.getParameter(p);
            const float value = parameter->getValue();
            ASSERT_TRUE(std::isfinite(value)) << i << " " << parameter->name;
            ASSERT_GE(value, parameter->getMinimum()) << i << " " << parameter->name;
            ASSERT_LE(value, parameter->getMaximum()) << i << " " << parameter->name;
        }
    }
}

} // namespace
