// Counts heap allocations made while the matrix is edited and processed on one thread, as
// the audio thread does between and during chunks (tests/support/AllocationCounter.h).

#include <gtest/gtest.h>

#include "ModulationObjects.h"
#include "tests/support/AllocationCounter.h"

using namespace modtest;

TEST(ModulationAllocationTest, CountingSeesAnAllocation) {
    AllocationCounter counter;
    // A direct call of the allocation function: the optimiser may drop the pair of a
    // new-expression and its delete, never an explicit call.
    void* probe = ::operator new(sizeof(int));
    ::operator delete(probe);
    EXPECT_EQ(counter.count(), 1);
}

TEST(ModulationAllocationTest, FiftySlotsOnOneTargetConnectAndProcessWithoutAllocating) {
    MatrixRig rig;
    rig.matrix->getTarget(0).setBase(0.5f);
    rig.run(0); // first chunk outside the count
    long total = 0;
    {
        AllocationCounter counter;
        ModulationMatrix::Controller& c = rig.controller();
        for (std::int32_t s = 0; s < 50; ++s) {
            c.setAmount(s, 0.01f);
            c.setSource(s, 6 + s % 28);
            c.setTarget(s, 0);
            c.setInverted(s, s % 2 == 1);
        }
        // Re-aiming, bypassing and a level modulation: lists shrink and grow again.
        c.setTarget(49, FirstSlotTarget + 3);
        c.setBypassed(7, true);
        c.setTarget(49, 0);
        c.setBypassed(7, false);
        for (int chunk = 0; chunk < 4; ++chunk) rig.run(0, 256);
        total = counter.count();
    }
    EXPECT_EQ(total, 0);
    std::vector<std::int32_t> slots;
    rig.controller().getSlotsWithTarget(0, slots);
    EXPECT_EQ(slots.size(), 50u);
    // 25 slots add 0.01, 25 subtract it.
    const wave::BasicBlock<float>* b = rig.settle(0);
    EXPECT_TRUE(b->isConstant());
    EXPECT_NEAR(b->data[0], 0.5f, 1e-5f);
}

TEST(ModulationAllocationTest, ProcessorAppliesSlotValuesAndRefreshesTheDisplayWithoutAllocating) {
    ModProcessor p;
    p.fetchModulationDisplay(); // the display is active from here on
    p.runBlocks(1);             // first block outside the count
    // Main-thread edits: 50 slots on target 0, every one queued for the audio thread.
    for (std::int32_t s = 0; s < 50; ++s) {
        ModulationSlotParameterSet& slot = *p.slots.getSlot(s);
        slot.source.setValue(static_cast<float>(7 + s % 28), 1);
        slot.target.setValue(1.0f, 1);
        slot.level.setValue(0.3f, 1);
        slot.inverted.setValue(static_cast<float>(s % 2), 1);
    }
    long total = 0;
    {
        AllocationCounter counter;
        p.runBlocks(8);
        total = counter.count();
    }
    EXPECT_EQ(total, 0);
    EXPECT_EQ(p.matrix->getConnection(49).state, ModulationConnection::Summed);
    EXPECT_NE(p.lastRefreshPosition.load(), 0);
}
