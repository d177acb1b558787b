/*
 * Tests for reading presets through CustomPresetLoader. The binary helpers write the same byte
 * layout the loader reads: a header, a value count, then floats, with an optional custom-values
 * block after them. The text cases feed in INI-style "[Preset]" and "[Parameters]" sections.
 * MappedLoader swaps the loader's resource lookup for an in-memory map from resource name to
 * preset-map bytes, so older-version presets can be remapped without files. Each fixture sets
 * every parameter to -3 first, so a check can tell a value the loader wrote or a default it
 * restored from one it left alone.
 */
#include <clocale>
#include <cstring>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "foundation/BinaryData.h"
#include "plugin/presets/PresetLoader.h"
#include "plugin/presets/PresetManager.h"
#include "plugin/presets/PresetParameterCollection.h"
#include "tests/plugin/PluginTestDoubles.h"
#include "tests/plugin/PresetTestFolder.h"

namespace {

// Twelve parameters. Version 4 is the loader's current version: higher versions are refused, and
// lower ones are only accepted through a preset map.
constexpr int kCount = 12;
constexpr std::int32_t kVersion = 4;

// The layout is the writer's header (signature and version), a 32-bit count, then one float per
// value. A non-negative declaredCount replaces the real count, so a preset can claim a count other
// than the number of values it carries.
std::string binaryPreset(const std::string& signature, std::int32_t version, const std::vector<float>& values,
                         std::int32_t declaredCount = -1) {
    std::ostringstream out;
    BinaryDataWriter writer(&out);
    writer.writeHeader(signature, version);
    writer.write(declaredCount >= 0 ? declaredCount : static_cast<std::int32_t>(values.size()));
    for (float value : values) writer.write(value);
    return out.str();
}

// ramp(3, 1.0f) gives {1, 2, 3}. Every slot gets a different value, so a check shows which
// parameter received which value.
std::vector<float> ramp(int count, float start) {
    std::vector<float> values;
    for (int i = 0; i < count; ++i) values.push_back(start + static_cast<float>(i));
    return values;
}

// These are the values a load gives to parameters the preset does not set.
std::vector<float> defaults(const TestPlugin& plugin) {
    std::vector<float> values;
    for (int i = 0; i < plugin.getNumParameters(); ++i)
        values.push_back(plugin.getParameter(i)->getDefaultValue());
    return values;
}

// Preset maps from memory instead of the library's resources.
class MappedLoader : public CustomPresetLoader {
public:
    MappedLoader(GenericPlugin* plugin, std::int32_t version, const std::map<std::string, std::string>* maps)
        : CustomPresetLoader(plugin, version), maps(maps) {}

    // Each requested name is appended to opened. A name missing from maps returns null, which the
    // loader treats as no map for that version.
    std::unique_ptr<std::istream> openPresetMap(const std::string& resourceName) override {
        opened.push_back(resourceName);
        const auto found = maps->find(resourceName);
        if (found == maps->end()) return nullptr;
        return std::make_unique<std::istringstream>(found->second);
    }

    // Borrowed from the fixture, which must outlive the loader.
    const std::map<std::string, std::string>* maps;
    std::vector<std::string> opened;
};

// The map layout is tag and format version 1, then the new parameter count, the old count, one new
// index per old value (-1 drops that value), and then the new indices that take defaults. No count
// is written before that last list. A non-negative oldCount overrides the written count, so a map
// can claim more old entries than it holds.
std::string presetMap(std::int32_t newCount, const std::vector<std::int32_t>& oldToNew,
                      const std::vector<std::int32_t>& defaultIndices, const std::string& tag = "PMap",
                      std::int32_t oldCount = -1) {
    std::ostringstream out;
    BinaryDataWriter writer(&out);
    writer.writeHeader(tag, 1);
    writer.write(newCount);
    writer.write(oldCount >= 0 ? oldCount : static_cast<std::int32_t>(oldToNew.size()));
    for (std::int32_t index : oldToNew) writer.write(index);
    for (std::int32_t index : defaultIndices) writer.write(index);
    return out.str();
}

class PresetLoaderTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (int i = 0; i < kCount; ++i) plugin.getParameter(i)->setValue(-3.0f, 0);
    }
    // Each call builds a fresh loader over the fixture's plugin and maps. Passing -1 and an empty
    // string leaves the loader's own version and signature in force.
    ErrorResult load(const std::string& bytes, std::int32_t currentVersion = kVersion) {
        std::istringstream in(bytes);
        MappedLoader loader(&plugin, currentVersion, &maps);
        return loader.readPreset(in, -1, std::string());
    }
    std::vector<float> untouched() const { return std::vector<float>(kCount, -3.0f); }

    ScopedTestHome testHome;
    TestPlugin plugin{kCount};
    std::map<std::string, std::string> maps;
};

// The written bytes must equal binaryPreset's output exactly, which ties the test helper to the
// real writer's format. A second plugin then reads the same bytes back.
TEST_F(PresetLoaderTest, BinaryRoundTripThroughTheMainCollection) {
    PresetParameterCollection all(&plugin);
    for (int i = 0; i < kCount; ++i) all.addParameter(plugin.getParameter(i));
    const std::vector<float> saved = ramp(kCount, -5.5f);
    for (int i = 0; i < kCount; ++i) plugin.getParameter(i)->setValue(saved[static_cast<std::size_t>(i)], 0);
    std::stringstream bytes;
    ASSERT_TRUE(all.writeBinaryPreset(bytes, kVersion, -1, 0));
    EXPECT_EQ(bytes.str(), binaryPreset("QTvx", kVersion, saved));

    TestPlugin other(kCount);
    CustomPresetLoader loader(&other, kVersion);
    // Reading has to start at the first byte, wherever the writes left the stream.
    bytes.seekg(0);
    const ErrorResult result = loader.readPreset(bytes, -1, std::string());
    EXPECT_EQ(result.errorCode(), 0) << result.errorMessage();
    EXPECT_EQ(other.values(), saved);
}

TEST_F(PresetLoaderTest, ValueCountAboveOrBelowTheParameterCount) {
    // Values past the parameter count are ignored: of 15 values, parameters 0-11 get -8 through 3.
    EXPECT_EQ(load(binaryPreset("QTvx", kVersion, ramp(kCount + 3, -8.0f))).errorCode(), 0);
    EXPECT_EQ(plugin.values(), ramp(kCount, -8.0f));

    // Five values set parameters 0-4 to 1 through 5. The other seven go to their defaults, not
    // back to -3.
    EXPECT_EQ(load(binaryPreset("QTvx", kVersion, ramp(5, 1.0f))).errorCode(), 0);
    std::vector<float> expected = defaults(plugin);
    for (int i = 0; i < 5; ++i) expected[static_cast<std::size_t>(i)] = 1.0f + static_cast<float>(i);
    EXPECT_EQ(plugin.values(), expected);
}

// Exactly one beginUpdate/endUpdate pair wraps a whole load. The overrides count the calls and
// still call the base methods.
TEST_F(PresetLoaderTest, LoadIsOneUpdateBracket) {
    struct CountingPlugin : TestPlugin {
        CountingPlugin() : TestPlugin(kCount) {}
        void beginUpdate() override {
            ++begins;
            TestPlugin::beginUpdate();
        }
        void endUpdate() override {
            ++ends;
            TestPlugin::endUpdate();
        }
        int begins = 0, ends = 0;
    } counting;
    CustomPresetLoader loader(&counting, kVersion);
    std::istringstream in(binaryPreset("QTvx", kVersion, ramp(kCount, 0.0f)));
    loader.readPreset(in, -1, std::string());
    EXPECT_EQ(counting.begins, 1);
    EXPECT_EQ(counting.ends, 1);
}

TEST_F(PresetLoaderTest, RefusedPresetsReportExactTextsAndTouchNothing) {
    struct Case {
        std::string bytes;
        std::string message;
    } cases[] = {
        {binaryPreset("QTvx", kVersion, {}).substr(0, 6),
         "Incorrect file permissions or corrupt preset file."},
        {"", "Incorrect file permissions or corrupt preset file."},
        {binaryPreset("QXyz", 3, ramp(kCount, 1.0f)),
         "Unknown preset signature (likely intended for another Quorvanta plug-in): QXyz"},
        {binaryPreset("QTvx", 5, ramp(kCount, 1.0f)), "Preset version not supported: 5"},
        {binaryPreset("QTvx", 0, ramp(kCount, 1.0f)), "Preset version not supported: 0"},
        {binaryPreset("QTvx", 1, ramp(kCount, 1.0f)), "Preset version not supported: 1"}, // no map
        {"[Preset]\nSignature=QTvx\nVersion=3\n[Parameters]\nParam 0=1\n", "Preset version not supported: 3"},
        {"[Preset]\nSignature=QAbc\nVersion=4\n",
         "Unknown preset signature (likely intended for another Quorvanta plug-in): QAbc"},
        {"[Parameters]\nParam 0=1\n", "Invalid preset header."},
        {"Signature=QTvx\n[Preset]\n", "Invalid preset header."},
    };
    // Every refused preset gives code -1, the exact message and no change to any value, not even a
    // default. The signature is checked before the version, as the QXyz version-3 case shows.
    // Version 1 is refused because this fixture registers no maps. A key or a [Parameters] section
    // that comes before [Preset] counts as a bad header.
    for (const Case& test : cases) {
        const ErrorResult result = load(test.bytes);
        EXPECT_EQ(result.errorCode(), -1) << test.message;
        EXPECT_EQ(result.errorMessage(), test.message);
        EXPECT_EQ(plugin.values(), untouched()) << test.message;
    }
}

// An explicit signature and version replace the loader's own. QXyz at version 9 loads, while an
// expected version of 3 refuses a version-4 preset and the message names the preset's version.
TEST_F(PresetLoaderTest, ExpectedSignatureAndVersionOverrideTheLoader) {
    MappedLoader loader(&plugin, kVersion, &maps);
    std::istringstream other(binaryPreset("QXyz", 9, ramp(kCount, 1.0f)));
    EXPECT_EQ(loader.readPreset(other, 9, "QXyz").errorCode(), 0);
    std::istringstream wrongVersion(binaryPreset("QTvx", kVersion, ramp(kCount, 1.0f)));
    EXPECT_EQ(loader.readPreset(wrongVersion, 3, std::string()).errorMessage(),
              "Preset version not supported: 4");
}

// The header and count take 12 bytes and each value 4, so the cut ends 2 bytes into the sixth
// value. Unlike a refused preset, a truncated one still applies the five whole values, sets the
// rest to defaults and then reports the failure.
TEST_F(PresetLoaderTest, TruncatedPresetGivesDefaultsNotZeros) {
    std::string bytes = binaryPreset("QTvx", kVersion, ramp(kCount, 1.0f));
    bytes.resize(12 + 4 * 5 + 2); // five whole values and half of the sixth
    const ErrorResult result = load(bytes);
    EXPECT_EQ(result.errorMessage(), "Invalid file format.");
    std::vector<float> expected = defaults(plugin);
    for (int i = 0; i < 5; ++i) expected[static_cast<std::size_t>(i)] = 1.0f + static_cast<float>(i);
    EXPECT_EQ(plugin.values(), expected);

    // A header without the count.
    EXPECT_EQ(load(binaryPreset("QTvx", kVersion, {}).substr(0, 9)).errorMessage(), "Invalid file format.");
    // The cut falls inside the count, so no value is read and every parameter returns to its
    // default.
    EXPECT_EQ(plugin.values(), defaults(plugin));
}

// The custom-values block follows the values with its own header, a pair count, then a key string
// and a value string for each pair.
TEST_F(PresetLoaderTest, CustomValuesFollowTheValues) {
    std::ostringstream out;
    out << binaryPreset("QTvx", kVersion, ramp(kCount, 0.0f));
    BinaryDataWriter writer(&out);
    writer.writeHeader("CuSV", 1);
    writer.write(std::int32_t{1});
    writer.writeString("AUTHOR");
    writer.writeString("Someone");
    // A pre-existing key shows that a load replaces the whole set rather than merging into it.
    plugin.customValues = {{"OLD", "x"}};
    EXPECT_EQ(load(out.str()).errorCode(), 0);
    EXPECT_EQ(plugin.customValues, (std::map<std::string, std::string>{{"AUTHOR", "Someone"}}));
    // A preset without the block clears them.
    EXPECT_EQ(load(binaryPreset("QTvx", kVersion, ramp(kCount, 0.0f))).errorCode(), 0);
    EXPECT_TRUE(plugin.customValues.empty());
}

// Six parameters now; version 2 presets held five values: old 1 is gone, old 4 became 5, and
// parameters 1 and 4 are new.
class PresetMapTest : public ::testing::Test {
protected:
    // The current parameter count. Version-2 presets carried five values.
    static constexpr int kNew = 6;

    // Map resource names follow PresetMap_<signature>_<version>.qvpresetmap. The version-3 map is
    // the identity. The version-2 map drops old 1, sends old 4 to 5 and lists new 1 and 4 for
    // defaults.
    void SetUp() override {
        for (int i = 0; i < kNew; ++i) plugin.getParameter(i)->setValue(-3.0f, 0);
        maps["PresetMap_QTvx_3.qvpresetmap"] = presetMap(kNew, {0, 1, 2, 3, 4, 5}, {});
        maps["PresetMap_QTvx_2.qvpresetmap"] = presetMap(kNew, {0, -1, 2, 3, 5}, {1, 4});
    }
    // Stderr is captured around readPreset so tests can compare what the loader prints. Every
    // CaptureStderr must be closed by GetCapturedStderr, even when the caller passes no errors
    // pointer.
    ErrorResult load(const std::string& bytes, std::string* errors = nullptr) {
        std::istringstream in(bytes);
        MappedLoader loader(&plugin, kVersion, &maps);
        testing::internal::CaptureStderr();
        ErrorResult result = loader.readPreset(in, -1, std::string());
        const std::string printed = testing::internal::GetCapturedStderr();
        if (errors != nullptr) *errors = printed;
        return result;
    }

    ScopedTestHome testHome;
    TestPlugin plugin{kNew};
    std::map<std::string, std::string> maps;
};

// Tracing the values 1-5 through the version-2 map: old 0 gives 1 to slot 0, old 1 (2) is dropped,
// old 2 and 3 give 3 and 4, old 4 gives 5 to slot 5, and slots 1 and 4 take defaults.
TEST_F(PresetMapTest, OlderPresetIsRemappedAndNewParametersTakeDefaults) {
    std::string errors;
    const ErrorResult result = load(binaryPreset("QTvx", 2, {1, 2, 3, 4, 5}), &errors);
    EXPECT_EQ(result.errorCode(), 0) << result.errorMessage();
    EXPECT_EQ(errors, "");
    const std::vector<float> expected = {1, plugin.getParameter(1)->getDefaultValue(), 3,
                                         4, plugin.getParameter(4)->getDefaultValue(), 5};
    EXPECT_EQ(plugin.values(), expected);
}

// With every map removed, a current-version preset still loads.
TEST_F(PresetMapTest, CurrentVersionNeedsNoMap) {
    maps.clear();
    EXPECT_EQ(load(binaryPreset("QTvx", kVersion, ramp(kNew, 1.0f))).errorCode(), 0);
    EXPECT_EQ(plugin.values(), ramp(kNew, 1.0f));
}

// Each bad version-2 map refuses the preset with the version message, prints one "release_assert
// failed" line and changes no value. In the worked cases, 6 is past indices 0-5, and the 30-byte
// cut ends inside the fourth old index after 16 bytes of header and counts. The negative-default
// case maps all five old values into only two new slots.
TEST_F(PresetMapTest, BadMapsAreRejected) {
    struct Case {
        const char* what;
        std::string map;
    } cases[] = {
        {"index past the new count", presetMap(kNew, {0, -1, 2, 3, 6}, {1, 4})},
        {"negative index other than -1", presetMap(kNew, {0, -2, 2, 3, 5}, {1, 4})},
        {"default index out of range", presetMap(kNew, {0, -1, 2, 3, 5}, {1, 40})},
        {"negative default count", presetMap(2, {0, 1, 1, 0, 1}, {})},
        {"new count not the parameter count", presetMap(kNew + 1, {0, -1, 2, 3, 5}, {1, 4, 6})},
        {"wrong tag", presetMap(kNew, {0, -1, 2, 3, 5}, {1, 4}, "PMaq")},
        {"truncated", presetMap(kNew, {0, -1, 2, 3, 5}, {1, 4}).substr(0, 30)},
        {"huge old count", presetMap(kNew, {0, -1}, {}, "PMap", 0x7fffffff)},
        {"zero old count", presetMap(kNew, {}, {}, "PMap", 0)},
    };
    for (const Case& test : cases) {
        maps["PresetMap_QTvx_2.qvpresetmap"] = test.map;
        std::string errors;
        const ErrorResult result = load(binaryPreset("QTvx", 2, {1, 2, 3, 4, 5}), &errors);
        EXPECT_EQ(result.errorMessage(), "Preset version not supported: 2") << test.what;
        EXPECT_EQ(errors, "release_assert failed\n") << test.what;
        EXPECT_EQ(plugin.values(), std::vector<float>(kNew, -3.0f)) << test.what;
    }
}

// Even for a current-version preset, the loader reads the version-1 map. Its new count of 8 does
// not match six parameters, so one line is printed, but the values still load unchanged.
TEST_F(PresetMapTest, InconsistentOlderMapIsReportedButLoadingGoesOn) {
    maps["PresetMap_QTvx_1.qvpresetmap"] = presetMap(kNew + 2, {0}, {1, 2, 3, 4, 5, 6, 7});
    std::string errors;
    EXPECT_EQ(load(binaryPreset("QTvx", kVersion, ramp(kNew, 1.0f)), &errors).errorCode(), 0);
    EXPECT_EQ(errors, "release_assert failed\n");
    EXPECT_EQ(plugin.values(), ramp(kNew, 1.0f));
}

// loadPresetMap returns the old-to-new list, the default list and the number of dropped old values
// (1, from the single -1). It fails for version 1, which has no registered map.
TEST_F(PresetMapTest, MapNamesFollowTheSignatureAndVersion) {
    MappedLoader loader(&plugin, kVersion, &maps);
    EXPECT_EQ(loader.presetMapName(2), "PresetMap_QTvx_2.qvpresetmap");
    std::vector<std::int32_t> oldToNew, defaultList;
    std::int32_t dropped = -1;
    ASSERT_TRUE(loader.loadPresetMap(2, oldToNew, defaultList, dropped));
    EXPECT_EQ(oldToNew, (std::vector<std::int32_t>{0, -1, 2, 3, 5}));
    EXPECT_EQ(defaultList, (std::vector<std::int32_t>{1, 4}));
    EXPECT_EQ(dropped, 1);
    EXPECT_FALSE(loader.loadPresetMap(1, oldToNew, defaultList, dropped));
    // The library's own resources: this build carries no maps for a 6-parameter plug-in.
    CustomPresetLoader real(&plugin, kVersion);
    EXPECT_FALSE(real.loadPresetMap(2, oldToNew, defaultList, dropped));
}

// ---- text presets ----------------------------------------------------------------------

class TextPresetTest : public PresetLoaderTest {
protected:
    // This uses the plain loader with its library resources, unlike MappedLoader.
    ErrorResult loadText(const std::string& text) {
        std::istringstream in(text);
        CustomPresetLoader loader(&plugin, kVersion);
        return loader.readPreset(in, -1, std::string());
    }
};

// The name and custom values go into the [Preset] header. Values with spaces come out quoted here,
// while warm,tape does not. The 0.1f parameter is written as 0.100000001490116, fifteen
// significant digits of the float's exact value, which is enough for the read-back to equal saved
// bit for bit.
TEST_F(TextPresetTest, RoundTripWithNameSettingsAndHeaderTexts) {
    PresetParameterCollection all(&plugin);
    for (int i = 0; i < kCount; ++i) all.addParameter(plugin.getParameter(i));
    const std::vector<float> saved = {0.1f, -9.75f, 3.3333333f, 10, -10, 0, 1e-7f, 2, 3, 4, 5, 6};
    for (int i = 0; i < kCount; ++i) plugin.getParameter(i)->setValue(saved[static_cast<std::size_t>(i)], 0);
    plugin.customValues = {{"AUTHOR", "A. Person"}, {"TAGS", "warm,tape"}, {"Colour", "blue \"x\""}};
    plugin.setCurrentPresetName("Warm Tape", -1);
    // Cleared before writing, so the header carries Modified=0.
    plugin.getCurrentPreset()->modified = false;
    std::ostringstream out;
    ASSERT_TRUE(all.writeTextPreset(out, kVersion, PresetParameterCollection::kWriteName));
    const std::string text = out.str();
    // Fifty characters cover exactly the signature, version and name lines.
    EXPECT_EQ(text.substr(0, 50), "[Preset]\nSignature=QTvx\nVersion=4\nName=\"Warm Tape\"");
    EXPECT_NE(text.find("\nModified=0\nAuthor=\"A. Person\"\nTags=warm,tape\n\n[Parameters]\nParam "
                        "0=0.100000001490116\n"),
              std::string::npos)
        << text;

    TestPlugin other(kCount);
    RecordingListener listener;
    other.setInterfaceListener(&listener);
    std::istringstream in(text);
    CustomPresetLoader loader(&other, kVersion);
    const ErrorResult result = loader.readPreset(in, -1, std::string());
    EXPECT_EQ(result.errorCode(), 0) << result.errorMessage();
    EXPECT_EQ(other.values(), saved);
    EXPECT_EQ(other.customValues, plugin.customValues);
    EXPECT_EQ(other.getCurrentPreset()->name.get(), "Warm Tape");
    EXPECT_FALSE(other.getCurrentPreset()->modified.get());
    EXPECT_GE(listener.count(GenericPlugin::NotifyCustomValues), 1);
    // The listener is destroyed before other, so it is detached first to leave no dangling
    // pointer.
    other.setInterfaceListener(nullptr);
}

// Under a locale with a decimal comma text presets still write and read "0.25".
TEST_F(TextPresetTest, NumbersIgnoreTheProcessLocale) {
    PresetParameterCollection all(&plugin);
    for (int i = 0; i < kCount; ++i) all.addParameter(plugin.getParameter(i));
    plugin.getParameter(1)->setValue(0.25f, 0);
    // The locale is set only after the parameters are prepared, and the test skips where the comma
    // locale is not installed.
    if (std::setlocale(LC_ALL, "de_DE.UTF-8") == nullptr) GTEST_SKIP() << "de_DE.UTF-8 not generated (scripts/setup)";
    std::ostringstream out;
    const bool written = all.writeTextPreset(out, kVersion, 0);
    const ErrorResult result = loadText("[Preset]\nSignature=QTvx\nVersion=4\n[Parameters]\nParam 2=-2.75\n");
    // The locale is restored before any assertion, so a failing check cannot leave later tests
    // running under a decimal comma.
    std::setlocale(LC_ALL, "C");
    ASSERT_TRUE(written);
    EXPECT_NE(out.str().find("\nParam 1=0.25\n"), std::string::npos) << out.str();
    EXPECT_EQ(result.errorCode(), 0);
    EXPECT_EQ(plugin.valueAt(2), -2.75f);
}

// Only lines under [Parameters] count. Param 8 sits in [Other], so it takes its default along with
// every unnamed parameter.
TEST_F(TextPresetTest, NamedParametersSetOthersTakeDefaults) {
    const ErrorResult result = loadText("[Preset]\nSignature=QTvx\nVersion=4\n\n[Parameters]\nParam 3=2.5\n"
                                        "Param 7=-1\n[Other]\nParam 8=9\n");
    EXPECT_EQ(result.errorCode(), 0);
    std::vector<float> expected = defaults(plugin);
    expected[3] = 2.5f;
    expected[7] = -1.0f;
    EXPECT_EQ(plugin.values(), expected);
}

// Only the first unknown key is named in the error. Known keys after it, such as Param 2, still
// apply.
TEST_F(TextPresetTest, UnknownParameterIsReportedOnceAndKnownOnesStillApply) {
    const ErrorResult result =
        loadText("[Preset]\nSignature=QTvx\nVersion=4\n[Parameters]\nNope=1\nParam 2=4\nAlso Nope=2\n");
    EXPECT_EQ(result.errorMessage(), "Unknown parameter: Nope");
    EXPECT_EQ(plugin.values()[2], 4.0f);
}

// Only an exact "0" clears the flag. A missing line, "1", "no" and "0x" all leave it set. Each
// case first sets the flag opposite to the expected result, so the loader must write it. The name
// is replaced in every case.
TEST_F(TextPresetTest, ModifiedFlagFromTheHeader) {
    struct Case {
        const char* line;
        bool modified;
    } cases[] = {{"", true},
                 {"Modified=0\n", false},
                 {"Modified=1\n", true},
                 {"Modified=no\n", true},
                 {"Modified=0x\n", true}};
    for (const Case& test : cases) {
        plugin.getCurrentPreset()->modified = !test.modified;
        plugin.setCurrentPresetName("Before", -1);
        const ErrorResult result =
            loadText(std::string("[Preset]\nSignature=QTvx\nVersion=4\nName=After\n") + test.line);
        EXPECT_EQ(result.errorCode(), 0);
        EXPECT_EQ(plugin.getCurrentPreset()->modified.get(), test.modified) << test.line;
        EXPECT_EQ(plugin.getCurrentPreset()->name.get(), "After");
    }
}

// "2x" reads as 0 with no error. A line without "=" fails the whole load. A non-numeric version
// reads as 0 and is refused as version 0.
TEST_F(TextPresetTest, UnparsableValuesReadAsZeroAndBadLinesFail) {
    EXPECT_EQ(loadText("[Preset]\nSignature=QTvx\nVersion=4\n[Parameters]\nParam 1=2x\n").errorCode(), 0);
    EXPECT_EQ(plugin.values()[1], 0.0f);
    EXPECT_EQ(
        loadText("[Preset]\nSignature=QTvx\nVersion=4\n[Parameters]\nParam 1=2\nno equals\n").errorMessage(),
        "Invalid file format.");
    EXPECT_EQ(loadText("[Preset]\nSignature=QTvx\nVersion=four\n").errorMessage(),
              "Preset version not supported: 0");
}

// validateTextPreset consumes only the [Preset] lines, records headerVersion and stops with the
// stream at "[Parameters]", writing no parameter. A wrong signature gives -1.
TEST_F(TextPresetTest, ValidateReadsOnlyTheHeader) {
    std::istringstream in("[Preset]\nSignature=QTvx\nVersion=4\n[Parameters]\nParam 0=1\n");
    CustomPresetLoader loader(&plugin, kVersion);
    const ErrorResult result = loader.validateTextPreset(in, "QTvx");
    EXPECT_EQ(result.errorCode(), 0);
    EXPECT_EQ(loader.headerVersion, 4);
    std::string rest(std::istreambuf_iterator<char>(in), {});
    EXPECT_EQ(rest, "[Parameters]\nParam 0=1\n");
    EXPECT_EQ(plugin.values(), untouched());
    std::istringstream other("[Preset]\nSignature=QXyz\nVersion=4\n");
    EXPECT_EQ(loader.validateTextPreset(other, "QTvx").errorCode(), -1);
}

} // namespace
