// Counts heap allocations made while the matrix is edited and processed on one thread, as
// the audio thread does between and during chunks. The global allocation functions are replaced
// for this whole test binary, but they only count on a thread that switched counting on.

#include <gtest/gtest.h>

#include <cstdlib>
#include <new>

#include "ModulationObjects.h"

namespace {

thread_local bool countingAllocations = false;
thread_local long allocationCount = 0;

void* allocate(std::size_t size) {
    if (countingAllocations) ++allocationCount;
    void* p = std::malloc(size == 0 ? 1 : size);
    if (p == nullptr) throw std::bad_alloc();
    return p;
}

void* allocateAligned(std::size_t size, std::align_val_t alignment) {
    if (countingAllocations) ++allocationCount;
    const std::size_t a = static_cast<std::size_t>(alignment);
    void* p = std::aligned_alloc(a, (size + a - 1) / a * a);
    if (p == nullptr) throw std::bad_alloc();
    return p;
}

struct CountScope {
    CountScope() {
        allocationCount = 0;
        countingAllocations = true;
    }
    ~CountScope() { countingAllocations = false; }
};

} // namespace

void* operator new(std::size_t size) {
    return allocate(size);
}
void* operator new[](std::size_t size) {
    return allocate(size);
}
void* operator new(std::size_t size, std::align_val_t a) {
    return allocateAligned(size, a);
}
void* operator new[](std::size_t size, std::align_val_t a) {
    return allocateAligned(size, a);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    try {
        return allocate(size);
    } catch (...) {
        return nullptr;
    }
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    try {
        return allocate(size);
    } catch (...) {
        return nullptr;
    }
}
void* operator new(std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept {
    try {
        return allocateAligned(size, a);
    } catch (...) {
        return nullptr;
    }
}
void* operator new[](std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept {
    try {
        return allocateAligned(size, a);
    } catch (...) {
        return nullptr;
    }
}
void operator delete(void* p, const std::nothrow_t&) noexcept {
    std::free(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept {
    std::free(p);
}
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept {
    std::free(p);
}
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept {
    std::free(p);
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete[](void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    std::free(p);
}
void operator delete(void* p, std::align_val_t) noexcept {
    std::free(p);
}
void operator delete[](void* p, std::align_val_t) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t, std::align_val_t) noexcept {
    std::free(p);
}
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept {
    std::free(p);
}

using namespace modtest;

TEST(ModulationAllocationTest, CountingSeesAnAllocation) {
    CountScope scope;
    auto* probe = new int(3);
    delete probe;
    EXPECT_EQ(allocationCount, 1);
}

TEST(ModulationAllocationTest, FiftySlotsOnOneTargetConnectAndProcessWithoutAllocating) {
    MatrixRig rig;
    rig.matrix->getTarget(0).setBase(0.5f);
    rig.run(0); // first chunk outside the count
    long total = 0;
    {
        CountScope scope;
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
        total = allocationCount;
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
        CountScope scope;
        p.runBlocks(8);
        total = allocationCount;
    }
    EXPECT_EQ(total, 0);
    EXPECT_EQ(p.matrix->getConnection(49).state, ModulationConnection::Summed);
    EXPECT_NE(p.lastRefreshPosition.load(), 0);
}
