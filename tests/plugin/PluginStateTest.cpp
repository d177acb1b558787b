/*
 * Exercises saving and loading plug-in state through string streams. saveBytes and loadBytes wrap
 * saveState and loadState, scramble moves the saved fields away from a fresh object's values, and
 * chunk hand-writes state chunks field by field. The tests check byte-exact round trips,
 * mismatched parameter counts, and refusal of foreign, truncated, random or oversized input with
 * nothing changed. They also cover older chunk versions, the custom-value block, compareState and
 * instance-id claiming. Several tests compute byte offsets by hand, so they depend on
 * BinaryDataWriter's 8-byte headers and 4-byte length prefixes.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <sstream>

#include "foundation/BinaryData.h"
#include "plugin/presets/PresetManager.h"
#include "tests/plugin/PluginTestDoubles.h"

namespace {

// A failed save fails the calling test through EXPECT_TRUE, but whatever was written is still
// returned, so later comparisons see partial bytes rather than aborting.
std::string saveBytes(GenericPlugin& plugin) {
    std::ostringstream out;
    EXPECT_TRUE(plugin.saveState(out));
    return out.str();
}

// Returns loadState's result unchecked so each test can assert acceptance or refusal itself.
bool loadBytes(GenericPlugin& plugin, const std::string& bytes) {
    std::istringstream in(bytes);
    return plugin.loadState(in);
}

// Puts the plug-in into a state where every saved field differs from a fresh object.
void scramble(TestPlugin& plugin, unsigned seed) {
    std::mt19937 engine(seed);
    std::uniform_real_distribution<float> value(-10.0f, 10.0f);
    // Values come from the same [-10, 10) span as the parameters' limits, and the seeded engine
    // makes each seed reproduce the same state.
    for (int i = 0; i < plugin.getNumParameters(); ++i) plugin.getParameter(i)->setValue(value(engine), 0);
    plugin.setCurrentPresetName("Warm Tape " + std::to_string(seed), -1);
    // Marking the preset modified forces the round trip to carry that flag as well.
    plugin.getCurrentPreset()->modified = true;
    plugin.setInstanceName("Bus " + std::to_string(seed));
    // The empty value checks that an empty string survives the custom block.
    plugin.customValues = {{"Author", "Someone"}, {"Tags", "warm,tape"}, {"Zero", ""}};
    // Seed 11 gives index 4 (11 % 7), which the round-trip test expects after loading.
    plugin.setPerTrackIndex(static_cast<int>(seed % 7));
}

// A state chunk written field by field, for versions and layouts the writer does not produce.
std::string chunk(int version, const std::string& tag = "QTvx", bool withCustom = true,
                  const std::vector<std::pair<std::string, std::string>>& pairs = {}) {
    std::ostringstream out;
    BinaryDataWriter writer(&out);
    // Field order after the header: preset name, two int32 fields, instance name, one more int32
    // from version 2, and from version 3 an optional custom block.
    writer.writeHeader(tag, version);
    writer.writeString("Loaded Preset");
    writer.write(std::int32_t{-1});
    writer.write(std::int32_t{0});
    writer.writeString("Loaded Name");
    // A version 1 chunk ends right after the instance name.
    if (version >= 2) writer.write(std::int32_t{0});
    // Passing withCustom false gives a version 3 chunk that stops before the custom block, which
    // OlderChunkVersions expects readState to accept.
    if (version >= 3 && withCustom) {
        writer.writeHeader("CuSV", 1);
        // The pair count is an int32, followed by each key and value as length-prefixed strings.
        writer.write(static_cast<std::int32_t>(pairs.size()));
        for (const auto& [key, value] : pairs) {
            writer.writeString(key);
            writer.writeString(value);
        }
    }
    return out.str();
}

} // namespace

TEST(PluginState, RoundTripRestoresEverythingBitForBitAndSavesTheSameBytes) {
    TestPlugin source;
    scramble(source, 11);
    const std::string saved = saveBytes(source);

    TestPlugin target;
    ASSERT_TRUE(loadBytes(target, saved));
    const std::vector<float> expected = source.values();
    const std::vector<float> actual = target.values();
    ASSERT_EQ(actual.size(), expected.size());
    // memcmp compares bit patterns, so values that compare equal as floats but differ in bits,
    // such as -0 and 0, would fail here.
    EXPECT_EQ(std::memcmp(actual.data(), expected.data(), expected.size() * sizeof(float)), 0);
    EXPECT_EQ(target.getCurrentPreset()->name.get(), "Warm Tape 11");
    EXPECT_TRUE(target.getCurrentPreset()->modified.get());
    EXPECT_EQ(target.instanceName, "Bus 11");
    EXPECT_FALSE(target.nameFollowsTrack);
    EXPECT_EQ(target.customValues, source.customValues);
    EXPECT_EQ(target.getPerTrackIndex(), 4);

    // The same object saves the same bytes after loading its own state back.
    scramble(source, 12);
    ASSERT_TRUE(loadBytes(source, saved));
    EXPECT_EQ(saveBytes(source), saved);
}

TEST(PluginState, StoredCountDifferentFromParameterCount) {
    struct Case {
        int writerCount;
        int expectedFromState;
    };
    // A writer with 10 values leaves reader parameters 10 and 11 at their defaults, not at 7.5. A
    // writer with 14 fills all 12 and the extra two are dropped. With 12 the counts match.
    for (const Case& c : {Case{10, 10}, Case{14, 12}, Case{12, 12}}) {
        SCOPED_TRACE(c.writerCount);
        std::string saved;
        std::vector<float> written;
        {
            TestPlugin writer(c.writerCount);
            // Values -9, -8.75, … -5.75 differ from every default (0 to 5.5) and from 7.5, so the
            // source of each reader value is visible.
            for (int i = 0; i < c.writerCount; ++i) writer.getParameter(i)->setValue(-9.0f + 0.25f * i, 0);
            written = writer.values();
            saved = saveBytes(writer);
        }
        TestPlugin reader(12);
        // Presetting 7.5 means a parameter the state left untouched would show 7.5 instead of its
        // default.
        for (int i = 0; i < 12; ++i) reader.getParameter(i)->setValue(7.5f, 0);
        ASSERT_TRUE(loadBytes(reader, saved));
        for (int i = 0; i < 12; ++i) {
            const float expected = i < c.expectedFromState ? written[i] : reader.owned[i]->getDefaultValue();
            EXPECT_EQ(reader.valueAt(i), expected) << i;
        }
    }
}

TEST(PluginState, NegativeValueCountResetsEveryParameterToItsDefault) {
    std::ostringstream out;
    BinaryDataWriter writer(&out);
    // Hand-written values block: a QVBS version 1 header and a count, with no values after it.
    writer.writeHeader("QVBS", 1);
    writer.write(std::int32_t{-3});
    TestPlugin plugin(4);
    for (int i = 0; i < 4; ++i) plugin.getParameter(i)->setValue(9.0f, 0);
    std::istringstream in(out.str());
    // The expectation below is each default, 0.5 * index, so a negative count is accepted as a
    // reset rather than refused.
    ASSERT_TRUE(plugin.readBinaryState(in));
    for (int i = 0; i < 4; ++i) EXPECT_EQ(plugin.valueAt(i), 0.5f * i);
}

TEST(PluginState, AnotherPluginsChunkIsRefusedAndChangesNothing) {
    TestPlugin plugin;
    scramble(plugin, 3);
    // Comparing whole saved byte strings before and after covers every saved field at once.
    const std::string before = saveBytes(plugin);
    std::istringstream in(chunk(3, "QOth"));
    EXPECT_FALSE(plugin.readState(in));
    EXPECT_EQ(saveBytes(plugin), before);
}

TEST(PluginState, EveryTruncationFailsAndChangesNothingExceptAtAMissingCustomBlock) {
    TestPlugin source;
    scramble(source, 5);
    const std::string full = saveBytes(source);
    // The custom block begins after the values block and the fixed chunk fields.
    std::ostringstream valuesBlock;
    source.writeBinaryState(valuesBlock);
    // The offset walks the chunk: the values block, the 8-byte chunk header, "Warm Tape 5" with
    // its 4-byte length, two int32 fields, "Bus 5" with its length, and the version 2 int32.
    const std::size_t customStart =
        valuesBlock.str().size() + 8 + 4 + std::strlen("Warm Tape 5") + 4 + 4 + 4 + std::strlen("Bus 5") + 4;
    ASSERT_EQ(full.substr(customStart, 4), "CuSV");

    TestPlugin target;
    scramble(target, 6);
    const std::string before = saveBytes(target);
    for (std::size_t length = 0; length < full.size(); ++length) {
        SCOPED_TRACE(length);
        const bool accepted = loadBytes(target, full.substr(0, length));
        // Up to an incomplete custom header the chunk reads as an older state without one.
        const bool headerMissing = length >= customStart && length < customStart + 8;
        EXPECT_EQ(accepted, headerMissing);
        if (accepted) {
            // After an accepted partial load, the scrambled state is restored so the next length
            // starts from the same bytes.
            ASSERT_TRUE(loadBytes(target, before));
        } else {
            EXPECT_EQ(saveBytes(target), before);
        }
    }
}

TEST(PluginState, RandomBytesFailCleanly) {
    TestPlugin plugin;
    scramble(plugin, 9);
    const std::string before = saveBytes(plugin);
    std::mt19937 engine(1234);
    std::uniform_int_distribution<int> byte(0, 255);
    for (int round = 0; round < 300; ++round) {
        // The blob length, 0 to 255, is drawn from the same distribution as its bytes.
        std::string blob(static_cast<std::size_t>(byte(engine)), '\0');
        for (char& c : blob) c = static_cast<char>(byte(engine));
        // Every other blob starts like a real state so that the value count is exercised.
        if (round % 2 == 1) blob = std::string("QVBS\x01\0\0\0", 8) + blob;
        EXPECT_FALSE(loadBytes(plugin, blob)) << round;
    }
    EXPECT_EQ(saveBytes(plugin), before);
}

TEST(PluginState, ValueCountBeyondTheBytesThatFollowIsRefused) {
    std::ostringstream out;
    BinaryDataWriter writer(&out);
    writer.writeHeader("QVBS", 1);
    // A count of 0x7FFFFFFF with only one float after it must be refused, and parameter 1 must
    // keep its default, 0.5.
    writer.write(std::int32_t{0x7FFFFFFF});
    writer.write(1.0f);
    TestPlugin plugin(2);
    std::istringstream in(out.str());
    EXPECT_FALSE(plugin.readBinaryState(in));
    EXPECT_EQ(plugin.valueAt(1), 0.5f);
}

TEST(PluginState, OlderChunkVersions) {
    TestPlugin plugin;
    plugin.customValues = {{"Author", "Someone"}};
    plugin.getCurrentPreset()->modified = true;

    std::istringstream version1(chunk(1));
    ASSERT_TRUE(plugin.readState(version1));
    // A version 1 chunk clears custom values but leaves the modified flag set, per these
    // expectations.
    EXPECT_TRUE(plugin.customValues.empty());
    EXPECT_TRUE(plugin.getCurrentPreset()->modified.get());
    EXPECT_EQ(plugin.getCurrentPreset()->name.get(), "Loaded Preset");
    EXPECT_EQ(plugin.instanceName, "Loaded Name");

    plugin.customValues = {{"Author", "Someone"}};
    const std::string withoutCustom = chunk(3, "QTvx", false);
    std::istringstream version3(withoutCustom);
    ASSERT_TRUE(plugin.readState(version3));
    EXPECT_TRUE(plugin.customValues.empty());
    // A version 3 chunk without a custom block clears the modified flag and the custom values.
    EXPECT_FALSE(plugin.getCurrentPreset()->modified.get());
    // clear() resets eof so tellg reports a position. That position must equal the chunk length,
    // so reading stopped exactly where the missing block would begin.
    version3.clear();
    EXPECT_EQ(static_cast<std::size_t>(version3.tellg()), withoutCustom.size());
}

TEST(PluginState, PerTrackIndexTextAndCustomBlockForms) {
    TestPlugin plugin;
    plugin.setPerTrackIndex(5);
    std::istringstream bad(chunk(3, "QTvx", true, {{"_PerTrackIndex", "abc"}, {"Tags", "x"}}));
    ASSERT_TRUE(plugin.readState(bad));
    // A non-numeric _PerTrackIndex gives -1, and the key is not kept among the custom values.
    EXPECT_EQ(plugin.getPerTrackIndex(), -1);
    EXPECT_EQ(plugin.customValues, (std::map<std::string, std::string>{{"Tags", "x"}}));

    plugin.customValues.clear();
    // With index -1 and no custom values, the long form still writes the _PerTrackIndex pair as
    // "-1", while the short form writes a zero count.
    for (bool shortForm : {false, true}) {
        std::ostringstream out;
        BinaryDataWriter writer(&out);
        plugin.writeCustomValues(writer, shortForm);
        std::istringstream in(out.str());
        BinaryDataReader reader(&in);
        ASSERT_TRUE(reader.readHeader("CuSV"));
        const std::int32_t count = reader.readInt32();
        EXPECT_EQ(count, shortForm ? 0 : 1);
        if (!shortForm) {
            EXPECT_EQ(reader.readString(), "_PerTrackIndex");
            EXPECT_EQ(reader.readString(), "-1");
        }
    }
}

TEST(PluginState, MalformedCustomBlockChangesNothing) {
    TestPlugin plugin;
    plugin.customValues = {{"Keep", "me"}};
    // Both a negative count and one far beyond the bytes present must be refused, leaving the
    // existing pair in place.
    for (std::int32_t count : {-1, 1000000}) {
        std::ostringstream out;
        BinaryDataWriter writer(&out);
        writer.writeHeader("CuSV", 1);
        writer.write(count);
        writer.writeString("Key");
        writer.writeString("Value");
        std::istringstream in(out.str());
        BinaryDataReader reader(&in);
        EXPECT_FALSE(plugin.readCustomValues(reader)) << count;
        EXPECT_EQ(plugin.customValues.at("Keep"), "me");
    }
}

TEST(PluginState, CompareStateSeesValuePresetAndNameChanges) {
    TestPlugin plugin;
    scramble(plugin, 21);
    const std::string saved = saveBytes(plugin);
    const auto compare = [&] {
        std::istringstream in(saved);
        return plugin.compareState(in);
    };
    EXPECT_TRUE(compare());
    // compareState ignores custom values, so an extra key still compares equal.
    plugin.customValues["Other"] = "ignored";
    EXPECT_TRUE(compare());

    plugin.getParameter(3)->setValue(plugin.valueAt(3) + 1.0f, 0);
    EXPECT_FALSE(compare());
    ASSERT_TRUE(loadBytes(plugin, saved));
    // The modified flag alone is enough to count as a difference.
    plugin.getCurrentPreset()->modified = false;
    EXPECT_FALSE(compare());
    ASSERT_TRUE(loadBytes(plugin, saved));
    plugin.setInstanceName("Renamed");
    EXPECT_FALSE(compare());
    // A 10-byte prefix cannot hold the state, so the comparison fails instead of matching.
    std::istringstream shortStream(saved.substr(0, 10));
    EXPECT_FALSE(plugin.compareState(shortStream));
}

TEST(PluginState, LoadedInstanceIdIsClaimedOnlyWhenFree) {
    TestPlugin first;
    TestPlugin second;
    const int firstId = first.getInstanceId();
    const std::string fromFirst = saveBytes(first);
    const int secondId = second.getInstanceId();
    ASSERT_TRUE(loadBytes(second, fromFirst));
    // The loaded id is still held by first, so second keeps its own.
    EXPECT_EQ(second.instanceId, secondId);

    std::string withFreeId = fromFirst;
    ASSERT_TRUE(loadBytes(second, saveBytes(second)));
    // Patch the stored id (right after the empty program name) to an unused one.
    std::ostringstream values;
    first.writeBinaryState(values);
    // The id follows the values block, the 8-byte chunk header and the 4-byte length of an empty
    // program name.
    const std::size_t idOffset = values.str().size() + 8 + 4;
    const std::int32_t freeId = 40;
    // memcpy writes the int32 in host byte order.
    std::memcpy(withFreeId.data() + idOffset, &freeId, 4);
    ASSERT_TRUE(loadBytes(second, withFreeId));
    EXPECT_EQ(second.instanceId, 40);
    EXPECT_EQ(first.instanceId, firstId);
    TestPlugin third;
    // A new instance is expected to get 41, one past the id just claimed.
    EXPECT_EQ(third.getInstanceId(), 41);
}
