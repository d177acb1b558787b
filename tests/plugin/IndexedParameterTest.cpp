/*
 * Tests IndexedPluginParameter, which stores an integer index inside a minimum to maximum range
 * and exposes it as a float value. The areas covered are rounding when converting to and from
 * normalised values, how setValue truncates and clamps and reports, how choice texts are shown and
 * parsed, value maps that translate between index and raw value, bool and enumeration types,
 * abbreviated text, per-version ranges, and setByItemValue. Listeners receive raw values through
 * applyValue, and an owner records the changes that setValue reports.
 */
#include <gtest/gtest.h>

#include <limits>
#include <vector>

#include "ParameterTestOwner.h"
#include "plugin/parameters/IndexedPluginParameter.h"

namespace {

// Stores every assigned value together with its sender, in call order.
template <class T>
class RecordingListener : public ValueAssignable<T> {
public:
    void assign(T value, void* sender) override {
        values.push_back(value);
        senders.push_back(sender);
    }
    std::vector<T> values;
    std::vector<void*> senders;
};

enum class Style : int { Clean = 3, Warm = 7, Hard = 11 };

// A sentinel that shows whether parseText or fromNormalizedForVersion wrote to its output.
constexpr float kUnwritten = -99.0f;

} // namespace

TEST(IndexedParameterTest, NormalisedValuesRoundToTheNearestIndex) {
    IndexedPluginParameter<int> p(nullptr, "Mode");
    p.maximum = 3;
    const struct {
        float normalised;
        float index;
    } cases[] = {{0.5f, 2.0f},
                 {0.49f, 1.0f},
                 {1.2f, 3.0f},
                 {-0.1f, 0.0f},
                 {0.1666f, 0.0f},
                 {0.1667f, 1.0f},
                 {std::numeric_limits<float>::quiet_NaN(), 0.0f}};
    // With the range 0..3: 0.5 * 3 = 1.5 rounds to 2, 0.49 * 3 = 1.47 rounds to 1, 0.1666 * 3 =
    // 0.4998 rounds to 0 and 0.1667 * 3 = 0.5001 rounds to 1. Out-of-range inputs clamp, and NaN
    // gives 0.
    for (const auto& c : cases) EXPECT_EQ(p.fromNormalized(c.normalised), c.index) << c.normalised;
    // Index 2 over a span of 3 is 2 / 3.
    EXPECT_NEAR(p.toNormalized(2.0f), 0.6667f, 1e-4f);

    // Every index survives index -> normalised -> index, also with an offset range.
    p.minimum = -2;
    p.maximum = 5;
    for (int i = -2; i <= 5; ++i) {
        EXPECT_EQ(p.fromNormalized(p.toNormalized(static_cast<float>(i))), static_cast<float>(i));
    }

    p.minimum = p.maximum = 4;
    // With minimum equal to maximum the span is 0. The normalised value is 0, and every normalised
    // input maps back to the single index.
    EXPECT_EQ(p.toNormalized(4.0f), 0.0f) << "a single-choice range does not divide by zero";
    EXPECT_EQ(p.fromNormalized(0.7f), 4.0f);
}

TEST(IndexedParameterTest, SetValueTruncatesClampsAndReportsOnlyChanges) {
    RecordingPluginBase owner;
    IndexedPluginParameter<int> p(&owner, "Mode");
    p.maximum = 3;
    // 2.7 truncates to 2, and the owner receives both the new value and the flags.
    p.setValue(2.7f, 5);
    EXPECT_EQ(p.getValue(), 2.0f);
    ASSERT_EQ(owner.changes.size(), 1u);
    EXPECT_EQ(owner.changes[0].value, 2.0f);
    EXPECT_EQ(owner.changes[0].flags, 5);
    p.setValue(2.2f, 0);
    EXPECT_EQ(owner.changes.size(), 1u) << "the current index tells nobody";
    p.setValue(40.0f, 0);
    EXPECT_EQ(p.getValue(), 3.0f);
    p.setValue(-1.0e30f, 0);
    EXPECT_EQ(p.getValue(), 0.0f);
    p.setValue(3.0f, 0);
    p.setValue(std::numeric_limits<float>::quiet_NaN(), 0);
    EXPECT_EQ(p.getValue(), 0.0f);
    // The reported changes are 2, 3, 0, 3 and 0. The repeated 2 is not reported.
    EXPECT_EQ(owner.changes.size(), 5u);
}

TEST(IndexedParameterTest, ChoiceTextsAreShownAndRead) {
    IndexedPluginParameter<int> p(nullptr, "Character");
    p.minimum = 1;
    p.maximum = 2;
    // A comma-separated list whose first name belongs to the minimum index 1.
    p.setChoices("Clean Tube,Warm Tube");
    EXPECT_TRUE(p.hasChoiceNames());
    EXPECT_FALSE(p.isNumeric());
    EXPECT_EQ(p.getText(2.0f), "Warm Tube");
    // 1.9 truncates to index 1.
    EXPECT_EQ(p.getText(1.9f), "Clean Tube");

    float out = kUnwritten;
    // Names are matched without regard to case.
    EXPECT_TRUE(p.parseText("warm tube", out));
    EXPECT_EQ(out, 2.0f);
    EXPECT_TRUE(p.parseText("1", out)) << "no matching choice: read as a raw value";
    EXPECT_EQ(out, 1.0f);
    out = kUnwritten;
    EXPECT_FALSE(p.parseText("7", out));
    // A parse that fails writes the current value to out.
    EXPECT_EQ(out, p.getValue()) << "a failed parse leaves the current value";
    EXPECT_FALSE(p.parseText("Fuzz", out));

    // Indices outside the choice list show a number instead of reading past the list.
    EXPECT_EQ(p.getText(0.0f), "0");
    EXPECT_EQ(p.getText(5.0f), "5");
    // Passing -1.0e30 shows the minimum int value.
    EXPECT_EQ(p.getText(-1.0e30f), "-2147483648");
}

TEST(IndexedParameterTest, ExactChoiceWinsOverCaseInsensitiveMatch) {
    IndexedPluginParameter<int> p(nullptr, "Shape");
    p.maximum = 1;
    p.setChoices("SINE,Sine");
    float out = kUnwritten;
    // An exact match is tried first, so "Sine" finds index 1. Without an exact match, the first
    // case-insensitive match wins, so "sine" finds index 0.
    EXPECT_TRUE(p.parseText("Sine", out));
    EXPECT_EQ(out, 1.0f);
    EXPECT_TRUE(p.parseText("sine", out));
    EXPECT_EQ(out, 0.0f);
}

TEST(IndexedParameterTest, SharedChoiceListsAreUsedWithoutCopying) {
    const std::vector<std::string> shared{"Off", "On"};
    IndexedPluginParameter<bool> p(nullptr, "Enabled");
    // The parameter reads the given vector in place. Passing null turns choice names off, and
    // numbers are shown instead.
    p.setSharedChoices(&shared);
    EXPECT_EQ(p.getText(1.0f), "On");
    p.setSharedChoices(nullptr);
    EXPECT_FALSE(p.hasChoiceNames());
    EXPECT_EQ(p.getText(1.0f), "1");
}

TEST(IndexedParameterTest, ValueMapTranslatesIndexAndRawValue) {
    static const int map[] = {10, 20, 30};
    IndexedPluginParameter<int> p(nullptr, "Mapped");
    p.maximum = 7;
    p.valueMap = map;
    p.valueMapCount = 3;
    RecordingListener<int> listener;
    p.addValueListener(&listener);

    EXPECT_EQ(p.getText(1.0f), "20");
    // Index 7 is past the three map entries, so it reads the last entry, 30.
    EXPECT_EQ(p.getText(7.0f), "30") << "position clamped";
    float out = kUnwritten;
    EXPECT_TRUE(p.parseText("20", out));
    EXPECT_EQ(out, 1.0f);
    EXPECT_TRUE(p.parseText(" -25", out)) << "a raw value not in the map gives the first mapped index";
    EXPECT_EQ(out, 0.0f);
    // valueToDsp turns index 2 into map[2] = 30, and dspToValue maps 20 back to index 1.
    EXPECT_EQ(p.valueToDsp(2.0f), 30.0f);
    EXPECT_EQ(p.dspToValue(20.0f), 1.0f);

    p.applyValue(2.0f);
    ASSERT_EQ(listener.values.size(), 1u);
    EXPECT_EQ(listener.values[0], 30);
    // applyValue passes the mapped raw value to listeners, with the parameter as sender.
    EXPECT_EQ(listener.senders[0], static_cast<AbstractPluginParameter*>(&p));

    p.setRawValue(20);
    EXPECT_EQ(p.getValue(), 1.0f);
    EXPECT_EQ(p.rawValue, 20);
    p.defaultRawValue = 30;
    // A default raw value of 30 is found at map index 2.
    EXPECT_EQ(p.getDefaultValue(), 2.0f);

    p.valueMapCount = 0;
    EXPECT_EQ(p.getText(1.0f), "1") << "an empty map is never read";
}

TEST(IndexedParameterTest, BoolAndEnumerationParametersHandRawValuesToListeners) {
    IndexedPluginParameter<bool> toggle(nullptr, "Bypass");
    RecordingListener<bool> toggleListener;
    toggle.addValueListener(&toggleListener);
    toggle.setValue(1.0f, 0);
    EXPECT_TRUE(toggle.rawValue);
    toggle.applyValue(1.0f);
    toggle.applyValue(0.0f);
    EXPECT_EQ(toggleListener.values, (std::vector<bool>{true, false}));
    // setRawValue returns the raw value it stored.
    EXPECT_EQ(toggle.setRawValue(false), false);
    EXPECT_EQ(toggle.getValue(), 0.0f);

    // The map lists Warm (7), Clean (3) and Hard (11), so Hard sits at index 2 and Clean at index
    // 1.
    static const int styles[] = {static_cast<int>(Style::Warm), static_cast<int>(Style::Clean),
                                 static_cast<int>(Style::Hard)};
    IndexedPluginParameter<Style> style(nullptr, "Style");
    style.maximum = 2;
    style.valueMap = styles;
    style.valueMapCount = 3;
    style.setChoices("Warm,Clean,Hard");
    RecordingListener<Style> styleListener;
    style.addValueListener(&styleListener);
    EXPECT_EQ(style.setRawValue(Style::Hard), Style::Hard);
    EXPECT_EQ(style.getValue(), 2.0f);
    style.applyValue(style.getValue());
    style.applyValue(1.0f);
    EXPECT_EQ(styleListener.values, (std::vector<Style>{Style::Hard, Style::Clean}));
}

TEST(IndexedParameterTest, ShortTextAbbreviatesTheChoice) {
    IndexedPluginParameter<int> p(nullptr, "Filter");
    p.setChoices("Low Cut,High Cut");
    // The choice "Low Cut" is shortened to at most 5 characters. A limit of 0 leaves the full
    // text.
    EXPECT_EQ(p.getShortText(0.0f, 5), "LoCut");
    EXPECT_EQ(p.getShortText(1.0f, 0), "High Cut");
}

TEST(IndexedParameterTest, VersionPairsNormaliseWithinTheRangeEachVersionKnew) {
    IndexedPluginParameter<int> p(nullptr, "Algorithm");
    p.maximum = 10;
    // Version 1 covers indices 0..5 and version 2 covers 5..8. Any later version covers 8 up to
    // the current maximum of 10.
    p.addVersionMaximum(5, 1);
    p.addVersionMaximum(8, 2);

    // Traced: 3 / 5 = 0.6 and (7 - 5) / 3 = 0.6667. Indices 3 and 9 lie outside version 2's 5..8,
    // so both give 0. (9 - 8) / 2 = 0.5.
    EXPECT_FLOAT_EQ(p.toNormalizedForVersion(3.0f, 1), 0.6f);
    EXPECT_NEAR(p.toNormalizedForVersion(7.0f, 2), 0.6667f, 1e-4f);
    EXPECT_EQ(p.toNormalizedForVersion(3.0f, 2), 0.0f);
    EXPECT_EQ(p.toNormalizedForVersion(9.0f, 2), 0.0f);
    EXPECT_FLOAT_EQ(p.toNormalizedForVersion(9.0f, 3), 0.5f) << "version 3 uses 8..10";

    float out = kUnwritten;
    // Normalised 0 in version 2 gives index 5, which is reported as a failure because 5 is the top
    // of version 1.
    EXPECT_FALSE(p.fromNormalizedForVersion(0.0f, 2, out));
    EXPECT_EQ(out, 5.0f) << "written even on failure";
    EXPECT_TRUE(p.fromNormalizedForVersion(1.0f, 2, out));
    EXPECT_EQ(out, 8.0f);
    EXPECT_TRUE(p.fromNormalizedForVersion(0.0f, 1, out)) << "the first segment has no previous one";
    EXPECT_EQ(out, 0.0f);
    EXPECT_TRUE(p.fromNormalizedForVersion(0.5f, 3, out));
    EXPECT_EQ(out, 9.0f);

    // Round trip within each version's own segment.
    for (int version = 1; version <= 3; ++version) {
        const int low = version == 1 ? 0 : version == 2 ? 5 : 8;
        const int high = version == 1 ? 5 : version == 2 ? 8 : 10;
        // The round trip starts at low + 1 because the low end of each segment belongs to the
        // version before it.
        for (int i = low + 1; i <= high; ++i) {
            ASSERT_TRUE(p.fromNormalizedForVersion(p.toNormalizedForVersion(static_cast<float>(i), version),
                                                   version, out));
            EXPECT_EQ(out, static_cast<float>(i)) << "version " << version;
        }
    }

    EXPECT_EQ(p.getMaximumForVersion(2), 8);
    // Version 3 never registered a maximum, so -1 is returned.
    EXPECT_EQ(p.getMaximumForVersion(3), -1);

    IndexedPluginParameter<int> plain(nullptr, "Plain");
    plain.maximum = 4;
    // Without version pairs the whole range 0..4 is used, so index 1 is 0.25.
    EXPECT_FLOAT_EQ(plain.toNormalizedForVersion(1.0f, 9), 0.25f);
    EXPECT_TRUE(plain.fromNormalizedForVersion(0.25f, 9, out));
    EXPECT_EQ(out, 1.0f);
}

TEST(IndexedParameterTest, DegenerateVersionPairsNeverDivideByZero) {
    IndexedPluginParameter<int> p(nullptr, "Odd");
    p.maximum = 4;
    p.addVersionMaximum(2, 1);
    p.addVersionMaximum(2, 2); // version 2 added nothing
    float out = kUnwritten;
    // Version 2's segment 2..2 has zero width. It gives 0 going to normalised form, and going back
    // it returns false with out set to 2.
    EXPECT_EQ(p.toNormalizedForVersion(2.0f, 2), 0.0f);
    EXPECT_FALSE(p.fromNormalizedForVersion(0.7f, 2, out));
    EXPECT_EQ(out, 2.0f);
}

TEST(IndexedParameterTest, SetByItemValueSelectsTheIndexOfAnItem) {
    // Without a map the item is the index: a slot choice stores source index + 1 this way.
    IndexedPluginParameter<int> plain(nullptr, "Slot Source");
    plain.maximum = 34;
    static const int mapped[] = {5, 9, 2};
    IndexedPluginParameter<int> withMap(nullptr, "Mode");
    withMap.minimum = 1;
    withMap.maximum = 3;
    withMap.firstMappedIndex = 1;
    withMap.valueMap = mapped;
    // Item 5 is at index 1, 9 at index 2 and 2 at index 3, because the map starts at
    // firstMappedIndex 1.
    withMap.valueMapCount = 3;
    IndexedPluginParameter<bool> flag(nullptr, "Slot Bypassed");

    const struct {
        IndexedPluginParameter<int>* parameter;
        int item;
        float index;
    } cases[] = {
        {&plain, 7, 7.0f},    {&plain, 0, 0.0f},   {&plain, 40, 34.0f} /* clamped */, {&plain, -3, 0.0f},
        {&withMap, 9, 2.0f},  {&withMap, 2, 3.0f}, {&withMap, 4, 1.0f} /* not mapped: first index */,
    };
    for (const auto& c : cases) {
        // Without a map the item clamps to 0..34. With the map, an item that is not in the map
        // selects firstMappedIndex.
        c.parameter->setByItemValue(c.item);
        EXPECT_EQ(c.parameter->getValue(), c.index) << c.parameter->name << " item " << c.item;
    }
    // For a bool, item 1 sets true and item 0 sets false.
    flag.setByItemValue(1);
    EXPECT_TRUE(flag.rawValue);
    flag.setByItemValue(0);
    EXPECT_FALSE(flag.rawValue);
}
