/*
 * Checks the modulation matrix layout that TorvexParameters builds on a processor-side ModelBase:
 * the source and target name lists, the slot choices that show them, the counts, each source's own
 * targets, each target's descriptor, and the ranges and per-source factors of those descriptors.
 * The last test ties every target parameter back to its target number and descriptor range.
 */
#include <cmath>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ParameterModelObjects.h"
#include "engine/TorvexParameters.h"
#include "modulation/ModulationMatrixLayout.h"

using paramtest::ModelBase;

TEST(ProductModulationLayoutTest, NameLists) {
    const std::vector<std::string> sources = makeModulationSourceNames();
    // 34 sources in this order: 8 XY axes (4 controllers, horizontal and vertical), 6 XLFOs, 6
    // EGs, 4 EFs and 10 MIDI sources, with the first of each group at 8, 14, 20 and 24.
    ASSERT_EQ(sources.size(), 34u);
    const std::map<std::size_t, std::string> sourceCases = {
        {0, "XY 1 Hor"}, {1, "XY 1 Ver"}, {2, "XY 2 Hor"}, {7, "XY 4 Ver"}, {8, "XLFO 1"},
        {14, "EG 1"},    {20, "EF 1"},    {23, "EF 4"},    {24, "MIDI 1"},  {33, "MIDI 10"}};
    for (const auto& [i, name] : sourceCases) EXPECT_EQ(sources[i], name) << i;

    const std::vector<std::string> targets = makeModulationTargetNames();
    // 195 targets: 5 global, then 13 per band for 6 bands (B6 Mix at 5 + 78 - 1 = 82), then 62
    // owned by the sources from 83, then 50 slot levels from 145 to 194.
    ASSERT_EQ(targets.size(), 195u);
    const std::map<std::size_t, std::string> targetCases = {
        {0, "Input Gain"},       {4, "Mix"},          {5, "B1 Crossover Frequency"}, {9, "B1 Output Level"},
        {10, "B1 Output Pan"},   {17, "B1 Mix"},      {82, "B6 Mix"},               {83, "XLFO 1 Freq"},
        {85, "XLFO 1 Phase Offset"}, {101, "EG 1 Hold"}, {136, "EG 6 Release"},     {137, "EF 1 Attack"},
        {144, "EF 4 Release"},   {145, "Slot 1 Level"}, {194, "Slot 50 Level"}};
    for (const auto& [i, name] : targetCases) EXPECT_EQ(targets[i], name) << i;
}

// The slots' choice lists are the name lists behind "< Source >" and "< Target >".
TEST(ProductModulationLayoutTest, SlotChoicesComeFromTheNameLists) {
    ModelBase model;
    ModulationSlotParameterSet* slot = model.slots.getSlot(0);
    ASSERT_NE(slot, nullptr);
    EXPECT_EQ(slot->source.getText(1.0f), "XY 1 Hor");
    // Choice values are one above the list positions: value 1 shows sources[0], value 34 shows
    // sources[33], and target value 195 shows targets[194].
    EXPECT_EQ(slot->source.getText(34.0f), "MIDI 10");
    EXPECT_EQ(slot->target.getText(6.0f), "B1 Crossover Frequency");
    EXPECT_EQ(slot->target.getText(195.0f), "Slot 50 Level");
}

TEST(ProductModulationLayoutTest, CountsSourcesAndOwnTargets) {
    ModelBase model;
    const ModulationMatrixLayout& layout = model.layout;
    EXPECT_EQ(layout.numSlots, 50);
    EXPECT_EQ(layout.numTargets, 195);
    EXPECT_EQ(layout.numRows, 2);
    EXPECT_EQ(layout.firstSlotTarget, 145);
    EXPECT_EQ(layout.targetKinds.size(), 19u);
    ASSERT_EQ(layout.numSources(), 34);
    const struct {
        std::int32_t source, kind;
        std::vector<std::int32_t> own;
    } cases[] = {
        {0, 0, {}},           {7, 0, {}},
        {8, 1, {83, 84, 85}}, {13, 1, {98, 99, 100}},
        {14, 2, {101, 102, 103, 104, 105, 106}}, {19, 2, {131, 132, 133, 134, 135, 136}},
        {20, 3, {137, 138}},  {23, 3, {143, 144}},
        {24, 4, {}},          {33, 4, {}},
    };
    // Each source kind owns a fixed-size run of consecutive targets: XLFOs own 3 each from 83
    // (source 13 gets 83 + 5 × 3 = 98), EGs 6 each from 101, and EFs 2 each from 137. 6 × 3 + 6 ×
    // 6 + 4 × 2 = 62 fills 83 to 144.
    for (const auto& c : cases) {
        EXPECT_EQ(layout.sourceKind(c.source), c.kind) << c.source;
        EXPECT_EQ(layout.sources[static_cast<std::size_t>(c.source)].ownTargets, c.own) << c.source;
    }
    // Filling the layout again (the other product object, a rebuilt processor) changes nothing.
    ModulationMatrixLayout again = layout;
    // Running the setup again on an already filled copy must leave each ownTargets list as it was,
    // not append a second run.
    TorvexParameters::setupModulationLayout(again);
    for (std::int32_t s = 0; s < 34; ++s)
        EXPECT_EQ(again.sources[static_cast<std::size_t>(s)].ownTargets,
                  layout.sources[static_cast<std::size_t>(s)].ownTargets);
}

TEST(ProductModulationLayoutTest, Descriptors) {
    ModelBase model;
    const ModulationMatrixLayout& layout = model.layout;
    const struct {
        std::int32_t target, descriptor;
    } cases[] = {{0, 2}, {1, 1}, {2, 2}, {3, 1}, {4, 1},       {5, 3},   {6, 5},   {7, 0},   {9, 4},
                 {11, 6}, {15, 0}, {16, 7}, {17, 1}, {83, 9},  {84, 10}, {85, 11}, {101, 12}, {102, 13},
                 {103, 14}, {104, 15}, {105, 0}, {106, 16}, {108, 13}, {132, 13}, {137, 17}, {138, 18},
                 {145, 0}, {194, 0}};
    for (const auto& c : cases) EXPECT_EQ(layout.targetKindOf(c.target), c.descriptor) << c.target;
    for (std::int32_t t = 0; t < 195; ++t) EXPECT_GE(layout.targetKindOf(t), 0) << t;

    const struct {
        std::int32_t descriptor;
        float minimum, maximum, factor, followerFactor, snappedFactor;
        std::int32_t row;
    } kinds[] = {
        {0, 0.0f, 1.0f, 1.0f, 2.0f, 1.0f, 0},
        {2, 0.0158489f, 63.0957336f, 63.0798874f, 126.159775f, 63.0798874f, 0},
        {3, 5.3219281f, 14.1357098f, 10.0f, 20.0f, 10.0f, 1},
        {5, -1.0f, 1.0f, 2.0f, 4.0f, 2.0f, 1},
        {7, 3.3219281f, 9.9657841f, 10.0f, 20.0f, 1.0f, 1},
        {8, 0.0f, 1.0f, 1.0f, 1.0f, 1.0f, 0},
        {9, 0.02f, 500.0f, 25.0f, 50.0f, 1.0f, 1},
        {11, -100.0f, 100.0f, 6.25f, 12.5f, 6.25f, 0},
        {14, 0.0014512f, 3.0f, 1.5f, 3.0f, 1.5f, 1},
        {18, 0.05f, 5.0f, 2.475f, 4.95f, 2.475f, 1},
    };
    for (const auto& k : kinds) {
        // In every listed row the follower factor is twice the XLFO factor, except descriptor 8
        // where all three are 1. The snapped factor equals the XLFO factor except for descriptors
        // 7 and 9, where it is 1. For descriptors 0, 2, 5 and 8 the XLFO factor is the full span,
        // e.g. 63.0957336 - 0.0158489 ≈ 63.0799.
        const ModulationTargetDescriptor& d = layout.targetKinds[static_cast<std::size_t>(k.descriptor)];
        EXPECT_FLOAT_EQ(d.minimum, k.minimum) << k.descriptor;
        EXPECT_FLOAT_EQ(d.maximum, k.maximum) << k.descriptor;
        EXPECT_FLOAT_EQ(d.factorFor(ModulationSourceEntry::XLFO), k.factor) << k.descriptor;
        EXPECT_FLOAT_EQ(d.factorFor(ModulationSourceEntry::EnvelopeFollower), k.followerFactor) << k.descriptor;
        EXPECT_FLOAT_EQ(d.factorFor(ModulationSourceEntry::SnappedXLFO), k.snappedFactor) << k.descriptor;
        EXPECT_EQ(d.row, k.row) << k.descriptor;
        EXPECT_EQ(d.period, 0.0f);
        EXPECT_EQ(d.kind, ModulationTargetDescriptor::Parameter);
    }
}

// Every target parameter carries a distinct target number 0..194. The descriptors of the global,
// band and slot-level targets span exactly the processing values of their stored ranges, so a
// modulated value reaches both ends of the knob and no further (the source parameters' targets
// are ranged in their sources' own units).
TEST(ProductModulationLayoutTest, TargetParametersMatchTheirDescriptors) {
    ModelBase model;
    std::set<std::int32_t> seen;
    std::map<std::string, std::int32_t> byName;
    for (int i = 0; i < model.getNumParameters(); ++i) {
        // Only TargetFloat parameters take part; the failed dynamic_cast skips all the others.
        auto* p = dynamic_cast<TorvexParameters::TargetFloat*>(model.getParameter(i));
        if (p == nullptr) continue;
        // insert reports false for a repeated target number, so a duplicate fails with the
        // parameter's name.
        EXPECT_TRUE(seen.insert(p->targetIndex).second) << p->name;
        EXPECT_EQ(p->matrixOwner, static_cast<ModulationMatrixOwner*>(&model)) << p->name;
        byName[p->name] = p->targetIndex;
        const ModulationTargetDescriptor* d = model.layout.descriptorOf(p->targetIndex);
        ASSERT_NE(d, nullptr) << p->name;
        if (p->targetIndex >= 83 && p->targetIndex < 145) continue;
        const float low = p->valueToDsp(p->minimum), high = p->valueToDsp(p->maximum);
        // The tolerance grows with the value: at the input gain's upper end of 63.0957 it is about
        // 0.0064, while a bound near 0 gets about 1e-4.
        EXPECT_NEAR(d->minimum, low, 1e-4f * (1.0f + std::fabs(low))) << p->name;
        EXPECT_NEAR(d->maximum, high, 1e-4f * (1.0f + std::fabs(high))) << p->name;
    }
    // 195 distinct numbers whose smallest is 0 and whose largest is 194 must be exactly 0..194.
    EXPECT_EQ(seen.size(), 195u);
    EXPECT_EQ(*seen.begin(), 0);
    EXPECT_EQ(*seen.rbegin(), 194);
    // Target numbers are not parameter indices: Band 1 Crossover Frequency is parameter 20 but
    // target 5, and Band 3 Level is target 9 + 2 × 13 = 35.
    EXPECT_EQ(byName["Band 1 Crossover Frequency"], 5);
    EXPECT_EQ(byName["Band 3 Level"], 35);
    EXPECT_EQ(byName["Band 6 Mix"], 82);
    EXPECT_EQ(byName["Slot 50 Level"], 194);
}
