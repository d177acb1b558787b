/*
 * Tests the modulation-slot list of ModPlugin and ModProcessor. They cover how slot parameters are
 * named, ranged and curved, how slot values become matrix connection records, and how the param
 * controller edits slots as ordinary parameter changes. They also check how removing a band, a
 * slot or a source compacts the remaining slots. The helpers add slots with findFreeSlot, then
 * setSource, then setTarget, and read them back through the same controller, so each test builds
 * state the way the editor does. BandList is a target-owning list of six two-target bands, four of
 * them in use.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "ModulationObjects.h"

using namespace modtest;

namespace {

// Source and target of one slot as the controller reports them; a source of -1 means no source.
struct SlotView {
    std::int32_t source;
    std::int32_t target;
};

// Reads only the first getNumActiveSets slots, in slot order, so freed slots past the count never
// enter a comparison.
std::vector<SlotView> slotsInUse(ModPlugin& p) {
    ModMatrixParamController* c = p.getParamController();
    std::vector<SlotView> out;
    for (int s = 0; s < p.slots.getNumActiveSets(); ++s) out.push_back({c->getSource(s), c->getTarget(s)});
    return out;
}

void expectSlots(ModPlugin& p, const std::vector<SlotView>& expected, const std::string& what) {
    const std::vector<SlotView> actual = slotsInUse(p);
    // ASSERT rather than EXPECT, so a size mismatch ends the check before the index loop can read
    // past the shorter vector.
    ASSERT_EQ(actual.size(), expected.size()) << what;
    for (std::size_t i = 0; i < actual.size(); ++i) {
        EXPECT_EQ(actual[i].source, expected[i].source) << what << ", slot " << i;
        EXPECT_EQ(actual[i].target, expected[i].target) << what << ", slot " << i;
    }
}

// Appends a slot through the controller, as the editor's connection does.
std::int32_t addSlot(ModPlugin& p, std::int32_t source, std::int32_t target) {
    ModMatrixParamController* c = p.getParamController();
    // findFreeSlot answers -1 once all 50 slots are active (see the controller test); every caller
    // here stays well below that.
    const std::int32_t s = c->findFreeSlot();
    c->setSource(s, source);
    c->setTarget(s, target);
    return s;
}

// A band of a test list: two modulation targets, "Drive" and "Mix", target 2k and 2k + 1.
class BandSet : public PluginParameterSet {
public:
    // Band k owns targets 2k and 2k + 1, so band 2 (k = 1) owns targets 2 and 3, and band 5 (k =
    // 4) owns 8 and 9.
    BandSet(GenericParameterOwner* owner, ModulationMatrixOwner* m, std::int32_t k)
        : PluginParameterSet(owner, "Band " + std::to_string(k + 1)), drive(this, name + " Drive", m, 2 * k),
          mix(this, name + " Mix", m, 2 * k + 1) {}
    ModulationTargetParameterBase<FloatPluginParameter> drive;
    ModulationTargetParameterBase<FloatPluginParameter> mix;
};

class BandList : public TargetParameterSetList<BandSet> {
public:
    // The count is ranged 1..6 but starts at raw value 4, so bands 1 to 4 are in use and removal
    // can never empty the list.
    BandList(ModPlugin& p) : TargetParameterSetList<BandSet>(&p, "Bands", &p, 0, 2) {
        countParameter.minimum = 1;
        countParameter.maximum = 6;
        countParameter.defaultRawValue = 1;
        countParameter.rawValue = 4;
        // All six sets exist even though only four are active, so removals can be tried on indices
        // 3 to 5 that are out of use.
        for (std::int32_t k = 0; k < 6; ++k) sets.push_back(new BandSet(&p, &p, k));
    }
};

} // namespace

TEST(ModulationSlotsTest, SlotParametersAreNamedRangedAndCurved) {
    ModPlugin p;
    const AbstractPluginParameter& count = p.slots.countParameter;
    EXPECT_EQ(count.name, "Num Active Slots");
    const struct {
        int offset;
        const char* name;
    } names[] = {{1, "Slot 1 Source"},    {2, "Slot 1 Level"},   {3, "Slot 1 Bypassed"}, {4, "Slot 1 Inverted"},
                 {5, "Slot 1 Target"},    {6, "Slot 2 Source"},  {246, "Slot 50 Source"}, {250, "Slot 50 Target"}};
    // Each slot has five parameters after the count: source, level, bypassed, inverted, target.
    // Slot n starts at offset 5(n - 1) + 1, so slot 50's source sits at 5 × 49 + 1 = 246.
    for (const auto& n : names) EXPECT_EQ(p.getParameter(count.index + n.offset)->name, n.name);
    // Offset 7 is the second parameter of slot 2, so it maps to set index 1.
    EXPECT_EQ(p.slots.getSetIndex(count.index + 7), 1);

    ModulationSlotParameterSet& slot = *p.slots.getSlot(0);
    // Source and target store their index plus one, with 0 meaning none. Source value 7 is source
    // 6 ("MS 1"), and target value 146 is target 145, the first slot target, which is slot 1's
    // level.
    EXPECT_EQ(slot.source.getMaximum(), 34.0f);
    EXPECT_EQ(slot.source.getText(0.0f), "< Source >");
    EXPECT_EQ(slot.source.getText(7.0f), "MS 1");
    EXPECT_EQ(slot.target.getMaximum(), 195.0f);
    EXPECT_EQ(slot.target.getText(0.0f), "< Target >");
    EXPECT_EQ(slot.target.getText(146.0f), "Slot 1 Level");
    EXPECT_EQ(slot.bypassed.getText(1.0f), "Bypassed");
    EXPECT_EQ(slot.inverted.getText(1.0f), "Inverted");
    EXPECT_EQ(slot.level.getDefaultValue(), 0.5f);
    EXPECT_EQ(slot.level.getValue(), 0.5f);
    // Each slot's level is itself a target: slot 50 (index 49) owns target 145 + 49 = 194, one
    // below the target maximum of 195.
    EXPECT_EQ(p.slots.getSlot(49)->level.targetIndex, 194);

    // The level curve pairs stored values with DSP amounts and is checked both ways. Stored 0.5
    // maps to 0.16, which is also the controller's default amount, and stored 0.75 maps to 0.4975,
    // the figure reused by the later tests.
    const struct {
        float level;
        float dsp;
    } curve[] = {{0.0f, 0.0f}, {0.1f, 0.002f}, {0.25f, 0.05f}, {0.5f, 0.16f}, {0.6f, 0.26f},
                 {0.75f, 0.4975f}, {0.9f, 0.91f}, {1.0f, 1.0f}};
    for (const auto& c : curve) {
        EXPECT_NEAR(slot.level.valueToDsp(c.level), c.dsp, 1e-6f) << "level " << c.level;
        EXPECT_NEAR(slot.level.dspToValue(c.dsp), c.level, 1e-5f) << "dsp " << c.dsp;
    }
    EXPECT_NEAR(p.getParamController()->defaultAmount.get(), 0.16f, 1e-6f);
}

TEST(ModulationSlotsTest, AppliedProcessorValuesDriveTheSlotRecords) {
    ModProcessor p;
    ModulationSlotParameterSet& slot = *p.slots.getSlot(4);
    ModulationConnection& record = p.matrix->getConnection(4);
    p.matrix->getTarget(0).setBase(0.25f);

    slot.source.setValue(7.0f, 1); // MS 1, source 6
    slot.target.setValue(1.0f, 1); // target 0
    slot.level.setValue(0.75f, 1);
    // One block is enough to copy slot values into the record: source value 7 becomes source 6,
    // and target value 1 becomes target 0.
    p.runBlocks(1);
    EXPECT_EQ(record.source, 6);
    EXPECT_EQ(record.target, 0);
    EXPECT_EQ(record.state, ModulationConnection::Summed);
    // The slot's DSP level becomes the base of its own level target, FirstSlotTarget + 4, so other
    // slots can modulate it.
    EXPECT_NEAR(p.matrix->getTarget(FirstSlotTarget + 4).base, 0.4975f, 1e-6f);
    p.runBlocks(40);
    // After 40 blocks the output has settled to target 0's base of 0.25 plus the slot amount of
    // 0.4975.
    EXPECT_NEAR(p.lastOutput, 0.25f + 0.4975f, 1e-6f);

    const struct {
        const char* name;
        AbstractPluginParameter* parameter;
        float value;
        float output;
    } steps[] = {
        {"inverted", &slot.inverted, 1.0f, 0.0f},
        {"normal", &slot.inverted, 0.0f, 0.7475f},
        {"bypassed", &slot.bypassed, 1.0f, 0.25f},
        {"running", &slot.bypassed, 0.0f, 0.7475f},
        {"no source", &slot.source, 0.0f, 0.25f},
        {"source back", &slot.source, 8.0f, 0.7475f},
        {"level 0", &slot.level, 0.0f, 0.25f},
    };
    // Each step changes one parameter and runs 40 blocks. Bypass, no source or level 0 leave only
    // the 0.25 base. Undoing them gives back 0.7475, which is 0.25 + 0.4975; source value 8 means
    // source 7.
    for (const auto& step : steps) {
        step.parameter->setValue(step.value, 1);
        p.runBlocks(40);
        EXPECT_NEAR(p.lastOutput, step.output, 1e-6f) << step.name;
    }
    EXPECT_EQ(record.source, 7);
    // A zero level keeps the connection Summed, so a zero amount does not deactivate the record.
    EXPECT_EQ(record.state, ModulationConnection::Summed) << "level 0 stays active";
}

TEST(ModulationSlotsTest, ParamControllerEditsAreParameterChanges) {
    ModPlugin p;
    ModMatrixParamController* c = p.getParamController();
    // Repeated calls must return the same controller object.
    EXPECT_EQ(c, p.getParamController()) << "made once";
    EXPECT_EQ(c->findFreeSlot(), 0);
    // Asking for a free slot with none in use both answers slot 0 and makes one slot active.
    EXPECT_EQ(p.slots.getNumActiveSets(), 1);
    c->setSource(0, 5);
    c->setTarget(0, FirstSlotTarget + 3);
    c->setAmount(0, 0.4975f);
    c->setBypassed(0, true);
    c->setInverted(0, true);
    ModulationSlotParameterSet& slot = *p.slots.getSlot(0);
    // Controller indices are stored plus one: source 5 becomes 6.0, and target FirstSlotTarget + 3
    // becomes 149.0, so FirstSlotTarget is 145.
    EXPECT_EQ(slot.source.getValue(), 6.0f);
    EXPECT_EQ(slot.target.getValue(), 149.0f);
    // setAmount takes a DSP amount and stores the level through the inverse curve: 0.4975 becomes
    // stored 0.75.
    EXPECT_NEAR(slot.level.getValue(), 0.75f, 1e-5f);
    EXPECT_EQ(slot.bypassed.getValue(), 1.0f);
    EXPECT_EQ(c->getSource(0), 5);
    EXPECT_EQ(c->getTarget(0), FirstSlotTarget + 3);
    EXPECT_NEAR(c->getAmount(0), 0.4975f, 1e-6f);
    EXPECT_TRUE(c->isBypassed(0));
    EXPECT_TRUE(c->isInverted(0));
    c->setSource(0, -1);
    // A source of -1 is stored as 0, the "no source" value.
    EXPECT_EQ(slot.source.getValue(), 0.0f);

    p.slots.countParameter.setValue(50.0f, 0);
    // With all 50 slots active there is no free slot, and the answer is -1.
    EXPECT_EQ(c->findFreeSlot(), -1);
    EXPECT_EQ(p.slots.getNumActiveSets(), 50);
}

TEST(ModulationSlotsTest, RemovingABandRemovesItsSlotsAndReaimsLaterOnes) {
    ModPlugin p;
    BandList bands(p);
    // Slots 0..5; slots 3 and 5 modulate band 2's Drive and Mix (targets 2 and 3).
    const SlotView before[] = {{6, 6}, {7, 40}, {8, 9}, {9, 2}, {10, 40}, {11, 3}};
    for (const auto& s : before) addSlot(p, s.source, s.target);
    p.getParamController()->setInverted(4, true);

    // Removing band 2 (index 1) drops slots 3 and 5, which point at its targets 2 and 3. Every
    // band target above them moves down by two: 6 becomes 4, and 9, a band-5 target, becomes 7.
    // Target 40 lies outside the twelve band targets and is left unchanged.
    bands.removeSet(1);
    EXPECT_EQ(bands.getNumActiveSets(), 3);
    // Band 4's Drive (6) is now band 3's (4); band 3's Mix (5) stays as it was before band 2.
    expectSlots(p, {{6, 4}, {7, 40}, {8, 7}, {10, 40}}, "after removing band 2");
    // The later slots close the gap as whole records, so the inverted flag set on slot 4 is now on
    // slot 3.
    EXPECT_TRUE(p.getParamController()->isInverted(3)) << "the old slot 4 moved whole";

    // A band not in use, and then the minimum, change nothing.
    bands.removeSet(3);
    bands.removeSet(-1);
    expectSlots(p, {{6, 4}, {7, 40}, {8, 7}, {10, 40}}, "unused index");
    EXPECT_EQ(bands.getNumActiveSets(), 3);
    bands.countParameter.setValue(1.0f, 0);
    // Once the count is at its minimum of 1, removing the last band is refused.
    bands.removeSet(0);
    expectSlots(p, {{6, 4}, {7, 40}, {8, 7}, {10, 40}}, "at the minimum");
}

TEST(ModulationSlotsTest, RemovingAnUnusedSetLeavesSlotsOfStaleTargetsAlone) {
    ModPlugin p;
    BandList bands(p);
    // Only bands 1 and 2 are in use, so indices 2 and 3 are unused; the slots that point at
    // targets 6 and 9 must keep those values.
    bands.countParameter.setValue(2.0f, 0);
    // Slots still aimed at band 4's and band 5's targets (left by an older state).
    addSlot(p, 6, 6);
    addSlot(p, 7, 9);
    addSlot(p, 8, 1);
    bands.removeSet(3);
    bands.removeSet(2);
    expectSlots(p, {{6, 6}, {7, 9}, {8, 1}}, "unused indices");
    EXPECT_EQ(bands.getNumActiveSets(), 2);
}

TEST(ModulationSlotsTest, RemovingASlotFollowsLevelModulationsAcrossTheMove) {
    ModPlugin p;
    // Slots 0 to 5 get sources 6 to 11 and targets 10 to 15; the two slots added after them
    // modulate other slots' levels.
    for (std::int32_t s = 0; s < 6; ++s) addSlot(p, 6 + s, 10 + s);
    addSlot(p, 20, FirstSlotTarget + 2); // slot 6 on slot 2's level
    addSlot(p, 21, FirstSlotTarget + 5); // slot 7 on slot 5's level
    // Removing slot 2 also removes slot 6, which modulated slot 2's level. Slot 5 moves to index
    // 4, so slot 7's target follows it from FirstSlotTarget + 5 to FirstSlotTarget + 4.
    p.slots.removeSet(2);
    expectSlots(p, {{6, 10}, {7, 11}, {9, 13}, {10, 14}, {11, 15}, {21, FirstSlotTarget + 4}}, "after removing slot 2");
    // Six slots remain, so sets 6 and 7 are freed; reading them past the active count shows their
    // source reset to -1.
    for (std::int32_t s = 6; s < 8; ++s) {
        EXPECT_EQ(p.getParamController()->getSource(s), -1) << "freed set " << s << " reset";
    }
}

TEST(ModulationSlotsTest, RemovingASourceRemovesItsSlotsAndTheirChains) {
    ModPlugin p;
    addSlot(p, 2, 10);                   // 0: from XLFO 3
    addSlot(p, 6, 11);                   // 1: kept
    addSlot(p, 7, XlfoRate0 + 2);        // 2: on XLFO 3's rate
    addSlot(p, 8, FirstSlotTarget + 2);  // 3: on slot 2's level
    addSlot(p, 2, 12);                   // 4: from XLFO 3
    addSlot(p, 9, FirstSlotTarget + 1);  // 5: on slot 1's level, kept
    // This removes the slots from source 2 (0 and 4), slot 2 on source 2's rate target, and slot 3
    // on slot 2's level. Slot 5 modulates slot 1, which becomes slot 0, so its target becomes
    // FirstSlotTarget.
    p.slots.removeSlotsOfSource(2);
    expectSlots(p, {{6, 11}, {9, FirstSlotTarget}}, "slots of XLFO 3 removed");
}

TEST(ModulationSlotsTest, PluginSideSlotValuesOnlyReachTheProcessorAsValues) {
    ModAdapter adapter;
    ModPlugin& plugin = *adapter.modPlugin();
    ModProcessor& processor = *adapter.modProcessor();
    // The plug-in side has no matrix of its own; the slot set up there can reach the processor
    // only through parameter values.
    EXPECT_EQ(plugin.matrix, nullptr);
    processor.matrix->getTarget(0).setBase(0.5f);
    const std::int32_t s = addSlot(plugin, 6, 0);
    plugin.getParamController()->setAmount(s, 0.25f);
    processor.runBlocks(40);
    EXPECT_EQ(processor.slots.getNumActiveSets(), 1);
    EXPECT_EQ(processor.matrix->getConnection(s).source, 6);
    EXPECT_EQ(processor.matrix->getConnection(s).target, 0);
    // The processor's slot mirrors the plug-in slot's index, source and target, and its output is
    // the 0.5 base plus the 0.25 amount.
    EXPECT_NEAR(processor.lastOutput, 0.75f, 1e-6f);
}
