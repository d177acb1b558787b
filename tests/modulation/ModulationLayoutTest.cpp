/*
 * Tests the matrix layout record on its own: setDefaults sizing and truncation, the lookup from a
 * target index to its kind descriptor, factor overrides per source kind, and the comma-joined
 * choice lists built from a name, a count and item names. No processor or matrix is involved; each
 * test builds plain layout or descriptor values and checks the results directly.
 */
#include <gtest/gtest.h>

#include "modulation/ModulationMatrixLayout.h"

// An empty layout gets the product counts, but firstSlotTarget is not set here. No target has a
// kind yet, so descriptorOf gives null for every index 0..194.
TEST(ModulationLayoutTest, SetDefaultsSizesAnEmptyLayoutToTheProductCounts) {
    ModulationMatrixLayout layout;
    layout.setDefaults();
    EXPECT_EQ(layout.numSlots, 50);
    EXPECT_EQ(layout.numTargets, 195);
    EXPECT_EQ(layout.numRows, 2);
    EXPECT_EQ(layout.firstSlotTarget, 0) << "left for the product";
    ASSERT_EQ(layout.numSources(), 34);
    ASSERT_EQ(layout.targetKinds.size(), 19u);
    ASSERT_EQ(layout.targets.size(), 195u);
    for (const auto& s : layout.sources) {
        EXPECT_EQ(s.kind, ModulationSourceEntry::Unset);
        EXPECT_TRUE(s.ownTargets.empty());
    }
    for (const auto& d : layout.targetKinds) {
        EXPECT_EQ(d.period, 0.0f);
        EXPECT_EQ(d.defaultFactor, 1.0f);
        EXPECT_EQ(d.span, 0.0f);
        EXPECT_EQ(d.kind, ModulationTargetDescriptor::Parameter);
        EXPECT_EQ(d.maximum, 1.0f);
        EXPECT_EQ(d.minimum, 0.0f);
        EXPECT_EQ(d.row, 0);
        EXPECT_TRUE(d.factorOverrides.empty());
    }
    for (std::int32_t t = 0; t < 195; ++t) EXPECT_EQ(layout.descriptorOf(t), nullptr);
}

// Longer lists are cut to 34 sources, 19 kinds and 195 targets, and kept entries keep their
// values. Target 4 points at kind 18, which survives. Target 5 points at kind 22, which is cut, so
// it resolves to null. Indices outside 0..194 also give null.
TEST(ModulationLayoutTest, SetDefaultsTruncatesLongerListsAndKeepsKeptEntries) {
    ModulationMatrixLayout layout;
    layout.sources.resize(40);
    layout.sources[3].kind = ModulationSourceEntry::EnvelopeFollower;
    layout.sources[3].ownTargets = {7, -1};
    layout.targetKinds.resize(25);
    layout.targetKinds[18].defaultFactor = 0.25f;
    layout.targetKinds[22].defaultFactor = 9.0f;
    layout.targets.assign(200, 22);
    layout.targets[4] = 18;

    layout.setDefaults();
    ASSERT_EQ(layout.numSources(), 34);
    EXPECT_EQ(layout.sources[3].kind, ModulationSourceEntry::EnvelopeFollower);
    EXPECT_EQ(layout.sources[3].ownTargets, (std::vector<std::int32_t>{7, -1}));
    ASSERT_EQ(layout.targetKinds.size(), 19u);
    EXPECT_EQ(layout.targetKinds[18].defaultFactor, 0.25f);
    ASSERT_EQ(layout.targets.size(), 195u);
    ASSERT_NE(layout.descriptorOf(4), nullptr);
    EXPECT_EQ(layout.descriptorOf(4)->defaultFactor, 0.25f);
    EXPECT_EQ(layout.descriptorOf(5), nullptr) << "its record was dropped";
    EXPECT_EQ(layout.descriptorOf(-1), nullptr);
    EXPECT_EQ(layout.descriptorOf(195), nullptr);
}

// Overrides are scanned in order and the first pair for a kind wins, so XLFO gives 3, not 4. An
// override of 0 is still used rather than falling back. Kinds without a pair, Unset included, get
// defaultFactor.
TEST(ModulationLayoutTest, FactorOverridesMatchTheFirstPairOfTheSourceKind) {
    ModulationTargetDescriptor d;
    d.defaultFactor = 0.5f;
    d.factorOverrides = {{ModulationSourceEntry::XLFO, 3.0f}, {ModulationSourceEntry::XLFO, 4.0f},
                         {ModulationSourceEntry::MidiSource, 0.0f}};
    EXPECT_EQ(d.factorFor(ModulationSourceEntry::XLFO), 3.0f);
    EXPECT_EQ(d.factorFor(ModulationSourceEntry::MidiSource), 0.0f);
    EXPECT_EQ(d.factorFor(ModulationSourceEntry::XYAxis), 0.5f);
    EXPECT_EQ(d.factorFor(ModulationSourceEntry::Unset), 0.5f);
}

TEST(ModulationLayoutTest, NumberedChoiceLists) {
    const struct {
        const char* name;
        std::int32_t count;
        std::vector<std::string> items;
        const char* expected;
    } cases[] = {
        {"XLFO", 2, {"Freq", "Glide"}, "XLFO 1 Freq,XLFO 1 Glide,XLFO 2 Freq,XLFO 2 Glide"},
        {"XLFO", 1, {"Freq", "Glide"}, "XLFO Freq,XLFO Glide"},
        {"B", 2, {"Drive"}, "B1 Drive,B2 Drive"},
        {"", 1, {"Mix", "Level"}, "Mix,Level"},
        {"EG", 3, {}, ""},
        {"EG", 0, {"Attack"}, ""},
    };
    // Items vary fastest within each numbered instance. A count of 1 drops the number, an empty
    // name drops the prefix, and no items or a count of 0 give an empty string.
    for (const auto& c : cases) {
        EXPECT_EQ(makeNumberedChoiceList(c.name, c.count, c.items), c.expected) << c.name << " x" << c.count;
    }
}
