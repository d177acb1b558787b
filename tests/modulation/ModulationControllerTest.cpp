/*
 * Runs each controller check on two implementations of ModulationMatrix::Controller.
 * ArrayController only stores slot fields in vectors, so the base class's sorting, swapping,
 * clearing, searching and loop detection run on it; the other is the matrix's own controller from
 * MatrixRig. Slots are set by amount, then source, then target. A target of FirstSlotTarget + n
 * aims at slot n's level, and −1 as a source or target means none. The array controller also
 * counts update brackets, so tests can check that each bracket closes and that no-op calls open
 * none.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "MatrixTestSupport.h"

using namespace modtest;

namespace {

// Slot data in plain arrays, so the base class's own queries, loop walk and free-slot search
// are what runs. Records the update brackets.
class ArrayController : public ModulationMatrix::Controller {
public:
    // All fifty slots start empty: source and target −1, not bypassed or inverted, and amount 0.
    explicit ArrayController(const ModulationMatrixLayout& layout)
        : ModulationMatrix::Controller(layout), sources(50, -1), targets(50, -1), bypass(50, false),
          invert(50, false), amounts(50, 0.0f) {}

    // depth counts open brackets and must be back at 0 after each call; opened counts every
    // bracket ever opened.
    void beginUpdate() override {
        ++depth;
        ++opened;
    }
    void endUpdate() override { --depth; }
    float getAmount(std::int32_t s) override { return amounts[at(s)]; }
    std::int32_t getSource(std::int32_t s) override { return sources[at(s)]; }
    std::int32_t getTarget(std::int32_t s) override { return targets[at(s)]; }
    bool isBypassed(std::int32_t s) override { return bypass[at(s)]; }
    bool isInverted(std::int32_t s) override { return invert[at(s)]; }
    void setBypassed(std::int32_t s, bool on) override { bypass[at(s)] = on; }
    void setInverted(std::int32_t s, bool on) override { invert[at(s)] = on; }
    void setAmount(std::int32_t s, float a) override { amounts[at(s)] = a; }
    void setSource(std::int32_t s, std::int32_t v) override { sources[at(s)] = v; }
    void setTarget(std::int32_t s, std::int32_t v) override { targets[at(s)] = v; }

    // Slot numbers index the vectors directly, so they must lie in 0..49.
    static std::size_t at(std::int32_t s) { return static_cast<std::size_t>(s); }

    std::vector<std::int32_t> sources;
    std::vector<std::int32_t> targets;
    std::vector<bool> bypass;
    std::vector<bool> invert;
    std::vector<float> amounts;
    int depth = 0;
    int opened = 0;
};

// Runs a check against both controllers: the array one and the matrix's own.
struct Controllers {
    Controllers() : arrays(rig.layout) {}
    MatrixRig rig;
    ArrayController arrays;
    std::vector<std::pair<const char*, ModulationMatrix::Controller*>> both() {
        return {{"array", &arrays}, {"internal", &rig.controller()}};
    }
};

void setSlot(ModulationMatrix::Controller& c, std::int32_t slot, std::int32_t source, std::int32_t target,
             float amount = 0.5f) {
    // Amount and source are set before the target, the same order the rig uses to connect a slot.
    c.setAmount(slot, amount);
    c.setSource(slot, source);
    c.setTarget(slot, target);
}

std::vector<std::pair<std::int32_t, std::int32_t>> pairs(ModulationMatrix::Controller& c, std::int32_t count) {
    std::vector<std::pair<std::int32_t, std::int32_t>> out;
    // Reads slots 0..count−1 as (source, target) pairs so a whole list can be compared at once.
    for (std::int32_t s = 0; s < count; ++s) out.emplace_back(c.getSource(s), c.getTarget(s));
    return out;
}

} // namespace

TEST(ModulationControllerTest, SortSlotsOrdersBySourceThenTargetAndTheSelectionFollows) {
    Controllers all;
    for (auto [name, c] : all.both()) {
        const std::int32_t sources[] = {3, -1, 1, 3};
        const std::int32_t targets[] = {10, 5, 7, 2};
        for (std::int32_t s = 0; s < 4; ++s) setSlot(*c, s, sources[s], targets[s], 0.1f * static_cast<float>(s + 1));
        c->setInverted(0, true);
        std::int32_t selection = 0;
        c->sortSlots(4, &selection);
        // Sorting puts empty-source slots last: sources {3, −1, 1, 3} with targets {10, 5, 7, 2}
        // become (1,7), (3,2), (3,10), (−1,5). The selection held (3,10) and moves to index 2.
        // Amounts move with their slots: 0.3 goes from old slot 2 to index 0, and 0.2 from old
        // slot 1 to index 3.
        EXPECT_EQ(pairs(*c, 4), (std::vector<std::pair<std::int32_t, std::int32_t>>{{1, 7}, {3, 2}, {3, 10}, {-1, 5}}))
            << name;
        EXPECT_EQ(selection, 2) << name;
        EXPECT_TRUE(c->isInverted(2)) << name << ": flags move with the slot";
        EXPECT_FALSE(c->isInverted(0)) << name;
        EXPECT_FLOAT_EQ(c->getAmount(0), 0.3f) << name;
        EXPECT_FLOAT_EQ(c->getAmount(3), 0.2f) << name;
    }
    EXPECT_EQ(all.arrays.depth, 0);
    EXPECT_GE(all.arrays.opened, 1);

    // Sorted input and short counts leave everything, brackets included, alone.
    const int opened = all.arrays.opened;
    std::int32_t selection = 1;
    // The slots are already sorted, so no bracket opens; a count of 1 leaves the changed slot 0
    // alone as well.
    all.arrays.sortSlots(4, &selection);
    all.arrays.setSource(0, 30);
    all.arrays.sortSlots(1, &selection);
    EXPECT_EQ(all.arrays.opened, opened);
    EXPECT_EQ(selection, 1);
    EXPECT_EQ(all.arrays.getSource(0), 30);
}

TEST(ModulationControllerTest, SwapAndCopyCarryEveryFieldAndLevelModulationsFollow) {
    Controllers all;
    for (auto [name, c] : all.both()) {
        setSlot(*c, 0, 6, 0, 0.2f);
        setSlot(*c, 1, 7, 1, 0.4f);
        c->setBypassed(1, true);
        setSlot(*c, 2, 8, FirstSlotTarget + 0); // on slot 0's level
        setSlot(*c, 3, 9, FirstSlotTarget + 1); // on slot 1's level
        c->swapSlots(0, 1);
        // Swapping slots 0 and 1 also swaps the level targets that point at them: slot 2 was on
        // slot 0's level and follows it to FirstSlotTarget + 1.
        EXPECT_EQ(pairs(*c, 4),
                  (std::vector<std::pair<std::int32_t, std::int32_t>>{
                      {7, 1}, {6, 0}, {8, FirstSlotTarget + 1}, {9, FirstSlotTarget + 0}}))
            << name;
        EXPECT_TRUE(c->isBypassed(0)) << name;
        EXPECT_FALSE(c->isBypassed(1)) << name;
        EXPECT_FLOAT_EQ(c->getAmount(0), 0.4f) << name;
        EXPECT_FLOAT_EQ(c->getAmount(1), 0.2f) << name;

        c->swapSlots(2, 2);
        EXPECT_EQ(c->getTarget(2), FirstSlotTarget + 1) << name;

        c->setInverted(1, true);
        // The copy takes source, target, inversion and amount from slot 1 as it stands after the
        // swap.
        c->copySlot(1, 20);
        EXPECT_EQ(c->getSource(20), 6) << name;
        EXPECT_EQ(c->getTarget(20), 0) << name;
        EXPECT_TRUE(c->isInverted(20)) << name;
        EXPECT_FALSE(c->isBypassed(20)) << name;
        EXPECT_FLOAT_EQ(c->getAmount(20), 0.2f) << name;
    }
}

TEST(ModulationControllerTest, ClearSlotChainClearsModulatorsOfModulatorsInOrder) {
    Controllers all;
    for (auto [name, c] : all.both()) {
        setSlot(*c, 4, 6, 0);
        setSlot(*c, 1, 7, FirstSlotTarget + 4); // on slot 4's level
        setSlot(*c, 9, 8, FirstSlotTarget + 1); // on slot 1's level
        setSlot(*c, 2, 9, 3);                   // unrelated
        c->setInverted(1, true);
        c->setBypassed(9, true);
        std::vector<std::int32_t> collected{77};
        c->clearSlotChain(4, &collected);
        // Clearing slot 4 also clears slot 1, which sits on its level, and then slot 9, which sits
        // on slot 1's level. Each slot number is appended after the 77 already in the list.
        EXPECT_EQ(collected, (std::vector<std::int32_t>{77, 4, 1, 9})) << name;
        for (std::int32_t s : {4, 1, 9}) {
            EXPECT_EQ(c->getSource(s), -1) << name << " slot " << s;
            EXPECT_EQ(c->getTarget(s), -1) << name << " slot " << s;
            EXPECT_FALSE(c->isInverted(s)) << name << " slot " << s;
            EXPECT_FALSE(c->isBypassed(s)) << name << " slot " << s;
            // Each cleared slot returns to the empty state, flags and amount included; slot 2 aims
            // at an ordinary target and survives.
            EXPECT_EQ(c->getAmount(s), 0.0f) << name << " slot " << s;
        }
        EXPECT_EQ(c->getTarget(2), 3) << name;

        setSlot(*c, 5, 6, 3);
        setSlot(*c, 6, 7, FirstSlotTarget + 5);
        collected.clear();
        c->clearSlotsTargeting(3, &collected);
        // Slots 2 and 5 aim at target 3 and slot 6 sits on slot 5's level, so all three are
        // cleared.
        EXPECT_EQ(collected, (std::vector<std::int32_t>{2, 5, 6})) << name;
        // A null list is accepted; by now no slot targets 3.
        c->clearSlotsTargeting(3, nullptr);
    }
    EXPECT_EQ(all.arrays.depth, 0);
}

TEST(ModulationControllerTest, FindFreeSlotPrefersEmptySlotsThenInactiveOnes) {
    Controllers all;
    for (auto [name, c] : all.both()) {
        EXPECT_EQ(c->findFreeSlot(), 0) << name;
        for (std::int32_t s = 0; s < 50; ++s) setSlot(*c, s, 6 + s % 28, s);
        // All fifty slots have distinct sources and targets 0..49, so none is free.
        EXPECT_EQ(c->findFreeSlot(), -1) << name << ": every slot active";
        c->setBypassed(31, true);
        // A slot aimed at its own level is inactive, which makes it a candidate.
        c->setTarget(12, FirstSlotTarget + 12); // on its own level
        EXPECT_EQ(c->findFreeSlot(), 12) << name;
        c->setSource(40, -1);
        EXPECT_EQ(c->findFreeSlot(), 12) << name << ": a slot with a target is not empty";
        c->setTarget(40, -1);
        // Once slot 40 has neither source nor target it is chosen over the lower inactive slot 12,
        // so empty slots win.
        EXPECT_EQ(c->findFreeSlot(), 40) << name;
    }
}

TEST(ModulationControllerTest, QueriesBySourceTargetAndKind) {
    Controllers all;
    for (auto [name, c] : all.both()) {
        setSlot(*c, 0, 6, XlfoRate0 + 1);
        setSlot(*c, 1, 0, 20);
        setSlot(*c, 2, 2, XlfoRate0 + 3);
        setSlot(*c, 3, 8, 20);
        setSlot(*c, 4, 1, -1);
        std::vector<std::int32_t> out{99};
        c->getSlotsWithSourceIn(0, 3, out);
        // The output is replaced rather than appended, so the 99 is gone. Sources 0..2 match slots
        // 1, 2 and 4, and slot 4 counts even though it has no target.
        EXPECT_EQ(out, (std::vector<std::int32_t>{1, 2, 4})) << name;
        c->getSlotsWithSource(8, out);
        EXPECT_EQ(out, (std::vector<std::int32_t>{3})) << name;
        c->getSlotsWithTargetIn(XlfoRate0, 6, out);
        EXPECT_EQ(out, (std::vector<std::int32_t>{0, 2})) << name;
        // Target kind −1 matches any kind, but a slot with no target matches none.
        c->getSlotsBySourceKindAndTargetKind(ModulationSourceEntry::XLFO, -1, out);
        EXPECT_EQ(out, (std::vector<std::int32_t>{1, 2})) << name << ": slot 4 has no target";
        // Target kind 1 holds the XLFO rates, so slots 0 and 2 match. For MIDI sources on kind 0
        // only slot 3 is left, because slot 1's source 0 is an XLFO.
        c->getSlotsBySourceKindAndTargetKind(-1, 1, out);
        EXPECT_EQ(out, (std::vector<std::int32_t>{0, 2})) << name;
        c->getSlotsBySourceKindAndTargetKind(ModulationSourceEntry::MidiSource, 0, out);
        EXPECT_EQ(out, (std::vector<std::int32_t>{3})) << name;
    }
    // Slot order for the array controller, attachment order for the matrix's own.
    setSlot(all.arrays, 7, 6, XlfoRate0 + 1);
    setSlot(all.rig.controller(), 7, 6, XlfoRate0 + 1);
    // Aiming slot 0 away and back moves it to the end of the internal controller's attachment
    // order.
    all.rig.controller().setTarget(0, 20);
    all.rig.controller().setTarget(0, XlfoRate0 + 1);
    all.arrays.setTarget(0, 20);
    all.arrays.setTarget(0, XlfoRate0 + 1);
    std::vector<std::int32_t> out;
    all.arrays.getSlotsTargetingAny({20, XlfoRate0 + 1}, out);
    EXPECT_EQ(out, (std::vector<std::int32_t>{0, 1, 3, 7}));
    all.rig.controller().getSlotsTargetingAny({20, XlfoRate0 + 1, 20}, out);
    // The internal result groups slots by target in request order, 20 and then XlfoRate0 + 1, and
    // the repeated 20 lists no slot twice.
    EXPECT_EQ(out, (std::vector<std::int32_t>{1, 3, 7, 0}));
}

TEST(ModulationControllerTest, LoopCheckOfTheBaseClassWalksEverySlot) {
    MatrixRig rig;
    ArrayController c(rig.layout);
    // Source n is XLFO n, whose own target is the rate XlfoRate0 + n, so each slot feeds one
    // XLFO's rate from another XLFO.
    setSlot(c, 0, 0, XlfoRate0 + 1);
    setSlot(c, 1, 1, XlfoRate0 + 2);
    EXPECT_TRUE(c.isSlotActive(0));
    EXPECT_TRUE(c.isSlotActive(1));
    setSlot(c, 2, 2, XlfoRate0 + 0); // closes XLFO 1 -> 2 -> 3 -> 1
    for (std::int32_t s : {0, 1, 2}) EXPECT_FALSE(c.isSlotActive(s)) << "slot " << s << " lies on the loop";
    // Aiming slot 1 at an ordinary target breaks the loop, and the other two slots become active
    // again.
    c.setTarget(1, 30);
    EXPECT_TRUE(c.isSlotActive(0));
    EXPECT_TRUE(c.isSlotActive(2));
    EXPECT_FALSE(c.isSlotActive(5)) << "an empty slot";
}
