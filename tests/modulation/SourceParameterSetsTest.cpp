/*
 * Tests the five source set lists (XY, XLFO, EG, EF, MIDI), built together with the slot list on a
 * ModulationMatrixPlugin. They check parameter names and order, ranges, defaults and texts,
 * processing and display mappings, help texts, MIDI labels, and the way removing a source set
 * updates the slots. SourcePlugin builds the lists in a fixed order, fills the matrix layout, sets
 * up every set's parameters, and only then calls initialize. It records each sourcesRemoved call
 * so that a test can check for exactly one notification per removal. Slots are added and read back
 * through the param controller.
 */
#include "modulation/SourceParameterSets.h"

#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "modulation/ModulationMatrixPlugin.h"
#include "modulation/ModulationSlots.h"

namespace {

// The product's numbering: sources 0..7 XY axes, 8..13 XLFOs, 14..19 EGs, 20..23 EFs, 24..33
// MIDI sources; the XLFOs own targets 83.., the EGs 101.., the EFs 137..; slot levels from 145.
void fillSourceLayout(ModulationMatrixLayout& layout) {
    // The defaults come first, then each of the 34 sources gets a kind and its owned targets. For
    // example, the second XLFO (source 9) owns 83 + 3 × 1 + k, which is 86 to 88; EG source 15
    // owns 107 to 112; EF source 21 owns 139 and 140.
    layout.setDefaults();
    layout.firstSlotTarget = 145;
    for (std::int32_t s = 0; s < 34; ++s) {
        ModulationSourceEntry& e = layout.sources[static_cast<std::size_t>(s)];
        e.ownTargets.clear();
        if (s < 8) {
            e.kind = ModulationSourceEntry::XYAxis;
        } else if (s < 14) {
            e.kind = ModulationSourceEntry::XLFO;
            for (std::int32_t k = 0; k < 3; ++k) e.ownTargets.push_back(83 + 3 * (s - 8) + k);
        } else if (s < 20) {
            e.kind = ModulationSourceEntry::EnvelopeGenerator;
            for (std::int32_t k = 0; k < 6; ++k) e.ownTargets.push_back(101 + 6 * (s - 14) + k);
        } else if (s < 24) {
            e.kind = ModulationSourceEntry::EnvelopeFollower;
            for (std::int32_t k = 0; k < 2; ++k) e.ownTargets.push_back(137 + 2 * (s - 20) + k);
        } else {
            e.kind = ModulationSourceEntry::MidiSource;
        }
    }
    // Sets every one of the 195 target entries to 0.
    for (std::int32_t t = 0; t < 195; ++t) layout.targets[static_cast<std::size_t>(t)] = 0;
}

// Numbering starts at 0, giving "Source 0" to "Source 33" and "Target 0" to "Target 194".
std::vector<std::string> numberedNames(const std::string& prefix, int count) {
    std::vector<std::string> names;
    for (int i = 0; i < count; ++i) names.push_back(prefix + std::to_string(i));
    return names;
}

// A plug-in object with the slots and the five source lists in the product's order.
class SourcePlugin : public ModulationMatrixPlugin {
public:
    // The slot list gets 34 source names and 195 target names, the same counts that
    // fillSourceLayout uses.
    SourcePlugin()
        : slots(this, this, numberedNames("Source ", 34), numberedNames("Target ", 195)), xy(this, this),
          xlfos(this, this), egs(this, this), efs(this, this), midi(this, this) {
        kind = 6;
        flags = 0x100A;
        code = "QTvx";
        name = "Torvex";
        fillSourceLayout(layout);
        // Every set's parameters are set up before initialize() runs, list by list in the order
        // XY, XLFO, EG, EF, MIDI.
        for (AbstractParameterSetList* list : std::vector<AbstractParameterSetList*>{&xy, &xlfos, &egs, &efs, &midi}) {
            for (int k = 0; k < list->getNumSets(); ++k) list->getSet(k)->setupParameters();
        }
        for (ModulationSlotParameterSet* slot : slots.slotSets) slot->setupParameters();
        initialize();
    }
    // shutdown() pairs with the initialize() call in the constructor.
    ~SourcePlugin() override { shutdown(); }
    int getDefaultEditorHeight() const override { return 368; }
    int getDefaultEditorWidth() const override { return 720; }
    // Stores (first, count, end) for each notification. Removing XLFO 2 of four records {9, 1,
    // 11}.
    void sourcesRemoved(std::int32_t first, std::int32_t count, std::int32_t end) override {
        removals.push_back({first, count, end});
    }

    // Returns the first parameter with exactly that name, or nullptr; tests use nullptr to prove a
    // name does not exist.
    AbstractPluginParameter* byName(const std::string& wanted) const {
        for (int i = 0; i < getNumParameters(); ++i) {
            if (getParameter(i)->name == wanted) return getParameter(i);
        }
        return nullptr;
    }

    ModulationSlotParameterSetList slots;
    XYParameterSetList xy;
    XLFOParameterSetList xlfos;
    EGParameterSetList egs;
    EFParameterSetList efs;
    MidiSourceParameterSetList midi;
    std::vector<std::vector<std::int32_t>> removals;
};

struct Slot {
    std::int32_t source;
    std::int32_t target;
    // The defaulted == lets slot vectors be compared directly with ASSERT_EQ.
    bool operator==(const Slot&) const = default;
};

std::vector<Slot> slotsInUse(SourcePlugin& p) {
    ModMatrixParamController* c = p.getParamController();
    std::vector<Slot> out;
    for (int s = 0; s < p.slots.getNumActiveSets(); ++s) out.push_back({c->getSource(s), c->getTarget(s)});
    return out;
}

void addSlots(SourcePlugin& p, const std::vector<Slot>& wanted) {
    ModMatrixParamController* c = p.getParamController();
    for (const Slot& w : wanted) {
        const std::int32_t s = c->findFreeSlot();
        // A failed ASSERT in a void helper returns only from the helper; the calling test goes on.
        ASSERT_GE(s, 0);
        c->setSource(s, w.source);
        c->setTarget(s, w.target);
    }
}

// Turns the slots into text such as "(24,89)(9,1)", so a failed EXPECT_EQ prints both lists
// readably.
std::string describe(const std::vector<Slot>& slots) {
    std::string text;
    for (const Slot& s : slots) text += "(" + std::to_string(s.source) + "," + std::to_string(s.target) + ")";
    return text;
}

TEST(SourceParameterSets, NamesOrderAndGroups) {
    SourcePlugin p;
    const int xlfoCount = p.xlfos.countParameter.index;
    struct Case {
        int index;
        const char* name;
    };
    // The XLFO list: its count, then per XLFO 8 parameters, the step count and 16 x 4 steps.
    const Case cases[] = {
        {xlfoCount, "Num Active XLFOs"},
        {xlfoCount + 1, "XLFO 1 Frequency"},
        {xlfoCount + 2, "XLFO 1 Frequency Offset"},
        {xlfoCount + 4, "XLFO 1 Phase Offset"},
        {xlfoCount + 5, "XLFO 1 Glide"},
        {xlfoCount + 8, "XLFO 1 Snap"},
        {xlfoCount + 9, "Num Active XLFO 1 Steps"},
        {xlfoCount + 10, "XLFO 1 Step 1 Value"},
        {xlfoCount + 9 + 2 * 4 + 3, "XLFO 1 Step 3 Glide function"},
        {xlfoCount + 73, "XLFO 1 Step 16 Random"},
        {xlfoCount + 74, "XLFO 2 Frequency"},
        {p.xy.countParameter.index, "Num Active XY Controllers"},
        {p.xy.countParameter.index + 8, "XY Controller 4 Ver"},
        {p.egs.countParameter.index + 3, "EG 1 Threshold"},
        {p.egs.countParameter.index + 12, "EG 2 Triggering"},
        {p.efs.countParameter.index + 1, "EF 1Input"},
        {p.efs.countParameter.index + 6, "EF 2 Release"},
        {p.midi.countParameter.index, "Num Active MIDI Sources"},
        {p.midi.countParameter.index + 30, "MIDI Source 10 Response Curve"},
    };
    // Each XLFO takes 73 parameters after the list count: 8 of its own, the step count at +9, then
    // 16 steps of four parameters from +10 to +73. Step 3 covers +18 to +21, so its "Glide
    // function" at 9 + 2 × 4 + 3 = 20 is its third parameter. XLFO 2 starts at +74.
    for (const Case& c : cases) EXPECT_EQ(p.getParameter(c.index)->name, c.name) << c.index;
    EXPECT_EQ(p.xlfos.getSet(0)->parameters.size(), 73u);
    // Offset 74 + 72 is the last parameter of XLFO 2, so it maps to set index 1.
    EXPECT_EQ(p.xlfos.getSetIndex(xlfoCount + 74 + 72), 1);
    // The lists follow each other in the product's order.
    EXPECT_EQ(p.xlfos.countParameter.index, p.xy.countParameter.index + 1 + 4 * 2);
    EXPECT_EQ(p.egs.countParameter.index, xlfoCount + 1 + 6 * 73);
    // Steps share the group of their XLFO.
    XLFOParameterSet& xlfo = *p.xlfos.sets[0];
    // A step set shares its XLFO's group, and the step count parameter is owned by the XLFO set
    // itself rather than the step list.
    EXPECT_EQ(xlfo.steps.sets[5]->groupIndex, xlfo.groupIndex);
    EXPECT_EQ(xlfo.steps.countParameter.owner, &xlfo);
}

TEST(SourceParameterSets, RangesDefaultsAndChoices) {
    SourcePlugin p;
    struct Case {
        const char* name;
        float minimum, maximum, defaultValue;
        const char* textAtDefault;
    };
    // The "Frequency Offset" text at stored 0 reads "1.000" because the text shows the display
    // value; the next test maps stored 0, 1 and -1 to 1, 2 and 0.5.
    const Case cases[] = {
        {"Num Active XLFO 1 Steps", 1, 16, 2, "2"},
        {"Num Active XLFOs", 0, 6, 0, "0"},
        {"Num Active XY Controllers", 0, 4, 0, "0"},
        {"Num Active EGs", 0, 6, 0, "0"},
        {"Num Active EFs", 0, 4, 0, "0"},
        {"Num Active MIDI Sources", 0, 10, 0, "0"},
        {"XY Controller 1 Hor", -1, 1, 0, "0.000"},
        {"XLFO 1 Frequency Offset", -1, 1, 0, "1.000"},
        {"XLFO 1 Balance", 0, 1, 0.5f, "0.500"},
        {"XLFO 1 Glide", -1, 1, 0, "0.000"},
        {"XLFO 1 Sync Mode", 0, 11, 0, "Free"},
        {"XLFO 1 MIDI Trigger", 0, 1, 0, "Off"},
        {"XLFO 1 Snap", 0, 1, 0, "No Snap"},
        {"XLFO 2 Step 7 Glide function", 0, 3, 0, "Linear"},
        {"XLFO 2 Step 7 Random", 0, 1, 0, "Fixed"},
        {"XLFO 2 Step 7 Value", -1, 1, 0, "0.000"},
        {"EG 1 Triggering", 0, 2, 0, "Normal Input"},
        {"EF 1Input", 0, 1, 0, "Normal Input"},
        {"MIDI Source 1 Input", 0, 5, 0, "Mod Wheel"},
        {"MIDI Source 1 Controller Number", 0, 127, 0, "0"},
        {"MIDI Source 1 Response Curve", 0, 5, 0, "Linear"},
    };
    for (const Case& c : cases) {
        const AbstractPluginParameter* parameter = p.byName(c.name);
        ASSERT_NE(parameter, nullptr) << c.name;
        EXPECT_EQ(parameter->getMinimum(), c.minimum) << c.name;
        EXPECT_EQ(parameter->getMaximum(), c.maximum) << c.name;
        EXPECT_FLOAT_EQ(parameter->getDefaultValue(), c.defaultValue) << c.name;
        EXPECT_FLOAT_EQ(parameter->getValue(), c.defaultValue) << c.name;
        EXPECT_EQ(parameter->getText(parameter->getDefaultValue()), c.textAtDefault) << c.name;
    }
    EXPECT_EQ(p.byName("EF 1 Input"), nullptr);
    EFParameterSet& follower = *p.efs.sets[0];
    // Stored value 1 selects raw SideChainInput.
    follower.input.setValue(1.0f, 0);
    EXPECT_EQ(follower.input.rawValue, GenericPluginBase::SideChainInput);
    EXPECT_EQ(follower.input.getText(1.0f), "Side Chain");
    EXPECT_EQ(p.byName("XLFO 1 Sync Mode")->getText(7.0f), "1/4");
    EXPECT_EQ(p.byName("MIDI Source 1 Response Curve")->getText(5.0f), "Sine");

    // The step count stays within 1..16.
    XLFOParameterSet& xlfo = *p.xlfos.sets[0];
    // Writing 0 or 40 to the step count clamps it to its range of 1 to 16.
    xlfo.steps.countParameter.setValue(0.0f, 0);
    EXPECT_EQ(xlfo.steps.getNumActiveSets(), 1);
    xlfo.steps.countParameter.setValue(40.0f, 0);
    EXPECT_EQ(xlfo.steps.getNumActiveSets(), 16);
}

TEST(SourceParameterSets, ProcessingAndDisplayValues) {
    SourcePlugin p;
    struct Case {
        const char* name;
        float stored;
        bool atDefault;
        float processing, display;
        float tolerance;
    };
    const Case cases[] = {
        {"XLFO 1 Frequency", 0, true, 1.0f, 1.0f, 1e-4f},
        {"XLFO 1 Frequency", 0.0f, false, 0.02f, 0.02f, 1e-6f},
        {"XLFO 1 Frequency", 1.0f, false, 500.0f, 500.0f, 1e-3f},
        {"XLFO 1 Frequency Offset", 0.0f, false, 1.0f, 1.0f, 1e-6f},
        {"XLFO 1 Frequency Offset", 1.0f, false, 2.0f, 2.0f, 1e-6f},
        {"XLFO 1 Frequency Offset", -1.0f, false, 0.5f, 0.5f, 1e-6f},
        {"EG 1 Hold", 1.0f, false, 19.0f, 19.0f, 1e-5f},
        {"EG 1 Hold", 0.5f, false, 3.04f, 3.04f, 1e-5f},
        {"EG 3 Attack", 1.0f, false, 3.0f, 3.0f, 1e-5f},
        {"EG 1 Threshold", 0, true, 0.0630957f, -24.0f, 1e-4f},
        {"EG 1 Sustain", 0, true, 1.0f, 0.0f, 1e-6f},
        {"EG 1 Sustain", 0.5f, false, 0.5f, -6.0206f, 1e-3f},
        {"EF 1 Attack", 0.0f, false, 0.001f, 0.001f, 1e-6f},
        {"EF 1 Attack", 1.0f, false, 1.0f, 1.0f, 1e-6f},
        {"EF 4 Release", 0.0f, false, 0.05f, 0.05f, 1e-6f},
        {"EF 4 Release", 1.0f, false, 5.0f, 5.0f, 1e-5f},
    };
    for (const Case& c : cases) {
        const AbstractPluginParameter* parameter = p.byName(c.name);
        ASSERT_NE(parameter, nullptr) << c.name;
        // atDefault cases use the parameter's own default instead of the stored column.
        const float stored = c.atDefault ? parameter->getDefaultValue() : c.stored;
        EXPECT_NEAR(parameter->valueToDsp(stored), c.processing, c.tolerance) << c.name << " at " << stored;
        // Processing and display can differ: "EG 1 Threshold" at its default has gain 0.0630957
        // but shows -24 dB. "EG 1 Sustain" at 0.5 has gain 0.5 and shows -6.0206 dB, which is
        // 20·log10(0.5).
        EXPECT_NEAR(parameter->valueToPlain(stored), c.display, c.tolerance) << c.name << " at " << stored;
    }
    EXPECT_EQ(p.byName("XLFO 1 Frequency")->getText(p.byName("XLFO 1 Frequency")->getDefaultValue()).find("Hz") !=
                  std::string::npos,
              true);
    EXPECT_NE(p.byName("EG 1 Threshold")->getText(p.byName("EG 1 Threshold")->getDefaultValue()).find("dB"),
              std::string::npos);
}

TEST(SourceParameterSets, HelpTexts) {
    SourcePlugin p;
    EXPECT_EQ(p.byName("EF 2Input")->helpText,
              "The Input setting determines the input audio source which is used to generate the envelope. It can be "
              "either the normal input or the side chain input.");
    const std::string& xy = p.byName("XY Controller 3 Hor")->helpText;
    EXPECT_EQ(xy, p.byName("XY Controller 3 Ver")->helpText);
    EXPECT_NE(xy.find("any modulation target. \n\nThe 'target' icon"), std::string::npos);
    EXPECT_EQ(xy.substr(xy.size() - 11), "MIDI Learn.");
    EXPECT_NE(p.byName("XLFO 6 Step 16 Glide")->helpText.find("global XLFO Glide value"), std::string::npos);
    EXPECT_NE(p.byName("EG 1 Decay")->helpText.find("attack stage.\n\nThe effect"), std::string::npos);
    // Every parameter after the XY count must have help text, except the "Num Active" counts,
    // which are skipped by name prefix.
    for (int i = p.xy.countParameter.index + 1; i < p.getNumParameters(); ++i) {
        const AbstractPluginParameter* parameter = p.getParameter(i);
        if (parameter->name.rfind("Num Active", 0) == 0) continue;
        EXPECT_FALSE(parameter->helpText.empty()) << parameter->name;
    }
}

TEST(SourceParameterSets, MidiSourceLabels) {
    SourcePlugin p;
    struct Case {
        int set;
        int input;
        int controller;
        const char* label;
    };
    const Case cases[] = {{0, 5, 74, "74 (MS 1)"}, {1, 2, 74, "Velocity (MS 2)"}, {0, 2, 0, "Velocity (MS 1)"},
                          {9, 0, 3, "Mod Wheel (MS 10)"}, {4, 5, 0, "0 (MS 5)"}, {3, 4, 1, "KB Track (MS 4)"}};
    // Input 5 shows the controller number, as in "74 (MS 1)" and "0 (MS 5)". Other inputs show
    // their name, for example 0 for Mod Wheel, 2 for Velocity and 4 for KB Track. Set k is
    // labelled "MS k+1".
    for (const Case& c : cases) {
        MidiSourceParameterSet& set = *p.midi.sets[static_cast<std::size_t>(c.set)];
        set.input.setValue(static_cast<float>(c.input), 0);
        set.controllerNumber.setValue(static_cast<float>(c.controller), 0);
        EXPECT_EQ(set.sourceLabel(), c.label);
    }
}

enum class Kind { XY, XLFO, EG, EF, Midi };

// Midi breaks out of the switch, and the final return gives the MIDI list, which is also the
// answer for any value outside the enum.
AbstractParameterSetList& listOf(SourcePlugin& p, Kind kind) {
    switch (kind) {
    case Kind::XY:
        return p.xy;
    case Kind::XLFO:
        return p.xlfos;
    case Kind::EG:
        return p.egs;
    case Kind::EF:
        return p.efs;
    case Kind::Midi:
        break;
    }
    return p.midi;
}

// inUse sets the list count before the slots are added, and removed is the set index passed to
// removeSet.
struct RemovalCase {
    const char* what;
    Kind kind;
    int inUse;
    int removed;
    std::vector<Slot> before;
    std::vector<Slot> after;
};

TEST(SourceParameterSets, RemovingASourceSetFixesTheSlots) {
    // Slot values: (source, target); -1 none.
    const std::vector<RemovalCase> cases = {
        {"XLFO 2 of four", Kind::XLFO, 4, 1,
         {{9, 0}, {24, 86}, {24, 92}, {10, 1}, {11, 2}, {24, 3}, {12, 4}, {8, 89}},
         // Slots from XLFO 2 or on its targets go; later XLFOs' sources and targets move down.
         {{24, 89}, {9, 1}, {10, 2}, {24, 3}, {11, 4}, {8, 86}}},
        {"EG 1 of three", Kind::EG, 3, 0,
         {{14, 0}, {24, 101}, {24, 106}, {24, 107}, {15, 5}, {16, 6}, {24, 113}, {24, 119}},
         {{24, 101}, {14, 5}, {15, 6}, {24, 107}, {24, 113}}},
        {"XY 1 of two", Kind::XY, 2, 0,
         {{0, 0}, {1, 1}, {2, 2}, {3, 3}, {7, 4}, {8, 5}},
         {{0, 2}, {1, 3}, {5, 4}, {8, 5}}},
        {"EF 2 of two", Kind::EF, 2, 1,
         {{21, 0}, {20, 139}, {24, 140}, {24, 137}, {22, 3}},
         {{24, 137}, {21, 3}}},
        {"MIDI 1 of three", Kind::Midi, 3, 0,
         {{24, 0}, {25, 1}, {26, 2}, {33, 3}},
         {{24, 1}, {25, 2}, {32, 3}}},
    };
    // "XLFO 2 of four": source 9 and its targets 86 to 88 go. Later XLFO sources drop by one,
    // including source 12, which was not in use, and later XLFO targets drop by three (92 becomes
    // 89, 89 becomes 86). The other cases follow the same rule with each kind's own sizes: EG
    // targets shift by six, XY axes by two, and EF targets by two.
    for (const RemovalCase& c : cases) {
        SourcePlugin p;
        AbstractParameterSetList* list = &listOf(p, c.kind);
        list->countParameter.setValue(static_cast<float>(c.inUse), 0);
        addSlots(p, c.before);
        // Checks that every slot was added before removal, since addSlots cannot stop the test on
        // its own.
        ASSERT_EQ(slotsInUse(p), c.before) << c.what;
        list->removeSet(c.removed);
        EXPECT_EQ(list->getNumActiveSets(), c.inUse - 1) << c.what;
        EXPECT_EQ(describe(slotsInUse(p)), describe(c.after)) << c.what;
        // Exactly one sourcesRemoved notification per removal.
        ASSERT_EQ(p.removals.size(), 1u) << c.what;
    }
}

TEST(SourceParameterSets, RemovingXLFOTwoMovesTheLaterValuesDown) {
    SourcePlugin p;
    p.xlfos.countParameter.setValue(4.0f, 0);
    for (int k = 0; k < 4; ++k) {
        p.xlfos.sets[static_cast<std::size_t>(k)]->balance.setValue(0.1f * static_cast<float>(k + 1), 0);
        p.xlfos.sets[static_cast<std::size_t>(k)]->steps.countParameter.setValue(static_cast<float>(k + 3), 0);
    }
    // The values of later sets move down one index. Index 3 takes what was at index 4, an XLFO
    // never written, so it holds the defaults: balance 0.5 and two steps.
    p.xlfos.removeSet(1);
    const float balances[] = {0.1f, 0.3f, 0.4f, 0.5f};
    const int stepCounts[] = {3, 5, 6, 2};
    for (int k = 0; k < 4; ++k) {
        EXPECT_FLOAT_EQ(p.xlfos.sets[static_cast<std::size_t>(k)]->balance.getValue(), balances[k]) << k;
        EXPECT_EQ(p.xlfos.sets[static_cast<std::size_t>(k)]->steps.getNumActiveSets(), stepCounts[k]) << k;
    }
    ASSERT_EQ(p.removals.size(), 1u);
    // The notification reports first source 9 (XLFO 2), a count of 1, and 11, which is 8 plus the
    // three XLFOs left.
    EXPECT_EQ(p.removals[0], (std::vector<std::int32_t>{9, 1, 11}));
}

TEST(SourceParameterSets, RemovingASetNotInUseChangesNothing) {
    SourcePlugin p;
    p.xlfos.countParameter.setValue(2.0f, 0);
    // Slots from XLFO 3 and 4 (not in use) and on XLFO 3's rate, which a removal of XLFO 3
    // must not touch while only two XLFOs are in use.
    const std::vector<Slot> before = {{10, 0}, {11, 1}, {24, 89}, {9, 86}, {8, 2}};
    addSlots(p, before);
    p.xlfos.sets[2]->balance.setValue(0.25f, 0);
    // Indices 2, 3 and 5 are out of use, 6 is past all six sets, and -1 is invalid. Each must
    // leave the slots, the count and set 2's balance unchanged, and send no notification.
    for (int index : {2, 3, 5, 6, -1}) {
        p.xlfos.removeSet(index);
        EXPECT_EQ(describe(slotsInUse(p)), describe(before)) << index;
        EXPECT_EQ(p.xlfos.getNumActiveSets(), 2) << index;
    }
    EXPECT_FLOAT_EQ(p.xlfos.sets[2]->balance.getValue(), 0.25f);
    EXPECT_TRUE(p.removals.empty());

    // The step list keeps its own rule: never below one step.
    XLFOParameterSet& xlfo = *p.xlfos.sets[0];
    xlfo.steps.countParameter.setValue(1.0f, 0);
    // The step list's count minimum of 1 refuses removing the only step.
    xlfo.steps.removeSet(0);
    EXPECT_EQ(xlfo.steps.getNumActiveSets(), 1);
}

} // namespace
