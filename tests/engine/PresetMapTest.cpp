#include <cmath>
#include <cstring>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ParameterModelObjects.h"
#include "foundation/BinaryData.h"
#include "foundation/Resources.h"
#include "plugin/presets/PresetLoader.h"

using paramtest::ModelPlugin;

namespace {

// Where the value at `oldIndex` of a preset of `version` belongs today (-1 dropped), written out
// from the history of the format: bands lost their sixteenth parameter (after Drive Pan),
// version 2 added Auto Mute Feedback, version 3 grew the slots from 24 to 50.
std::int32_t expectedNewIndex(int version, std::int32_t oldIndex) {
    if (oldIndex < 12) return oldIndex;
    if (oldIndex < 93) {
        const std::int32_t k = (oldIndex - 12) % 16;
        if (k == 0) return -1;
        return 12 + 15 * ((oldIndex - 12) / 16) + (k - 1);
    }
    const std::int32_t settingsEnd = version == 1 ? 644 : 645; // last old index before Receive Midi
    if (oldIndex <= settingsEnd) return oldIndex - 6;
    return oldIndex - settingsEnd + 640;
}

std::vector<std::int32_t> expectedDefaults(int version) {
    std::vector<std::int32_t> list;
    if (version == 1) list.push_back(639);
    list.push_back(640);
    for (std::int32_t i = version == 3 ? 893 : 763; i <= 898; ++i) list.push_back(i);
    return list;
}

CustomPresetLoader::PresetMap readMap(int version) {
    const std::string name = "PresetMap_QTvx_" + std::to_string(version) + ".qvpresetmap";
    std::unique_ptr<std::istream> stream(openResourceStream(name));
    BinaryDataReader reader(stream.get());
    CustomPresetLoader::PresetMap map;
    EXPECT_TRUE(CustomPresetLoader::parsePresetMap(reader, map)) << name;
    return map;
}

} // namespace

TEST(PresetMapTest, GeneratedMapsFollowTheFormatHistory) {
    const struct {
        int version;
        std::int32_t oldCount;
        std::size_t bytes;
    } cases[] = {{1, 767, 4 * (4 + 767 + 138)}, {2, 768, 4 * (4 + 768 + 137)}, {3, 898, 4 * (4 + 898 + 7)}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.version);
        std::unique_ptr<std::istream> raw(
            openResourceStream("PresetMap_QTvx_" + std::to_string(c.version) + ".qvpresetmap"));
        std::stringstream all;
        all << raw->rdbuf();
        EXPECT_EQ(all.str().size(), c.bytes);
        EXPECT_EQ(all.str().substr(0, 4), "PMap");

        const CustomPresetLoader::PresetMap map = readMap(c.version);
        EXPECT_EQ(map.newCount, 899);
        ASSERT_EQ(map.oldToNew.size(), static_cast<std::size_t>(c.oldCount));
        EXPECT_EQ(map.droppedCount, 6);
        for (std::int32_t i = 0; i < c.oldCount; ++i)
            EXPECT_EQ(map.oldToNew[static_cast<std::size_t>(i)], expectedNewIndex(c.version, i)) << "old " << i;
        EXPECT_EQ(map.defaults, expectedDefaults(c.version));
    }
}

TEST(PresetMapTest, MapsFitTheModel) {
    ModelPlugin plugin;
    CustomPresetLoader loader(&plugin, 4);
    EXPECT_TRUE(loader.validatePresetMaps());
    for (int version = 1; version <= 3; ++version) {
        std::vector<std::int32_t> oldToNew, defaults;
        std::int32_t dropped = 0;
        EXPECT_TRUE(loader.loadPresetMap(version, oldToNew, defaults, dropped)) << version;
    }
}

namespace {

std::string binaryPreset(std::int32_t version, const std::vector<float>& values) {
    std::ostringstream out;
    BinaryDataWriter writer(&out);
    writer.writeHeader("QTvx", version);
    writer.write(static_cast<std::int32_t>(values.size()));
    for (float value : values) writer.write(value);
    return out.str();
}

} // namespace

// Presets of every older version (a version-2 one is what most users still have): values land on
// today's indices, the dropped band parameters go nowhere, and the parameters a version lacks
// (High Quality, Auto Mute Feedback before version 2, slots 25 to 50 before version 3, band
// states) take their defaults.
TEST(PresetMapTest, OlderPresetsLoadOntoTodaysIndices) {
    const struct {
        int version;
        std::int32_t count;
    } cases[] = {{2, 768}, {1, 767}, {3, 898}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.version);
        ModelPlugin plugin;
        // Non-default values where a load must bring back the default.
        plugin.highQuality.setValue(1.0f, 0);
        plugin.autoMuteFeedback.setValue(0.0f, 0);
        plugin.bandStates.sets[2]->state.setValue(2.0f, 0);
        plugin.slots.getSlot(30)->level.setValue(0.9f, 0);

        // Each old value is chosen inside the range of the parameter it should reach, different
        // from its neighbours, so a value landing one index off shows.
        std::vector<float> values(static_cast<std::size_t>(c.count), 0.77f);
        for (std::int32_t oldIndex = 0; oldIndex < c.count; ++oldIndex) {
            const std::int32_t newIndex = expectedNewIndex(c.version, oldIndex);
            if (newIndex < 0) continue;
            const AbstractPluginParameter* p = plugin.getParameter(newIndex);
            const float low = p->getMinimum(), high = p->getMaximum();
            float& value = values[static_cast<std::size_t>(oldIndex)];
            if (p->kind == AbstractPluginParameter::Choice) {
                const int span = static_cast<int>(high - low) + 1;
                value = low + static_cast<float>((oldIndex * 7 + 1) % span);
            } else {
                value = low + (high - low) * static_cast<float>(oldIndex % 89 + 1) / 91.0f;
            }
        }
        std::istringstream in(binaryPreset(c.version, values));
        CustomPresetLoader loader(&plugin, 4);
        const ErrorResult result = loader.readPreset(in, -1, std::string());
        ASSERT_EQ(result.errorCode(), 0) << result.errorMessage();

        std::vector<bool> reached(899, false);
        for (std::int32_t oldIndex = 0; oldIndex < c.count; ++oldIndex) {
            const std::int32_t newIndex = expectedNewIndex(c.version, oldIndex);
            if (newIndex < 0) continue;
            reached[static_cast<std::size_t>(newIndex)] = true;
            const AbstractPluginParameter* p = plugin.getParameter(newIndex);
            EXPECT_FLOAT_EQ(p->getValue(), values[static_cast<std::size_t>(oldIndex)])
                << "old " << oldIndex << " -> " << newIndex << " " << p->name;
        }
        for (const std::int32_t index : expectedDefaults(c.version)) {
            EXPECT_FALSE(reached[static_cast<std::size_t>(index)]) << index;
            const AbstractPluginParameter* p = plugin.getParameter(index);
            EXPECT_EQ(p->getValue(), p->getDefaultValue()) << index << " " << p->name;
        }
        EXPECT_EQ(plugin.highQuality.getValue(), 0.0f);
        EXPECT_EQ(plugin.bandStates.sets[2]->state.getValue(), 0.0f);
    }
}
