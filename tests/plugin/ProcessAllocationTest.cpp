// Counts heap allocations made by the audio thread's calls. The replacement of the global
// allocation functions (every form, so that no allocation and release ever pair a replaced
// function with a library one) covers the whole test binary, but it only counts on a thread
// that has switched counting on, so other tests see plain malloc and free.

#include <gtest/gtest.h>

#include <cstdlib>
#include <new>

#include "ProcessorTestSupport.h"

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

using namespace testproc;

TEST(ProcessAllocationTest, CountingSeesAnAllocation) {
    CountScope scope;
    auto* probe = new int(3);
    delete probe;
    EXPECT_EQ(allocationCount, 1);
}

TEST(ProcessAllocationTest, AudioThreadCallsAllocateNothing) {
    struct QuietAdapter : GenericPluginProcessor::ProcessorAdapter {
        void programChange(std::int32_t, std::int32_t) override { ++programs; }
        void controllerReceived(std::int32_t) override { ++controllers; }
        void processorParameterChanged(std::int32_t) override { ++changes; }
        int programs = 0;
        int controllers = 0;
        int changes = 0;
    } adapter;
    TestProcessor p(1, 20);
    p.processorAdapter = &adapter;
    p.enableBypassParameter();
    p.maxChunk = 48;
    p.getControllerMapping()->assign(7, p.driveParameter.index);
    HostBuffers host(2, 200);
    for (auto& v : host.in) std::fill(v.begin(), v.end(), 0.25f);
    host.run(p, 200); // first block outside the count

    long total = 0;
    for (int round = 0; round < 8; ++round) {
        // Main-thread work between blocks: changes, MIDI, requests, a latency change.
        p.gainParameter.setValue(0.1f * static_cast<float>(round), 1);
        p.bypassSwitch.setValue(static_cast<float>(round % 3 == 1), 1);
        if (round == 4) p.setLatency(700);
        if (round == 5) p.jumpToParameterValues();
        if (round == 6) p.resetProcessing();
        pushMidi(p, 0x90, 60, 100, 0);
        pushMidi(p, 0xB0, 7, static_cast<std::uint8_t>(round * 10), 70);
        pushMidi(p, 0xB0, 0, 1, 90);
        pushMidi(p, 0xC0, 2, 0, 90);
        pushMidi(p, 0x80, 60, 0, 300);
        std::int32_t silence = round == 7 ? 1 : 0;
        {
            CountScope scope;
            p.updateTransport(round == 3 ? 0.0f : 128.0f, round * 4.0, 0.0, round > 1);
            host.run(p, 200, &silence);
            if (round == 2) p.reset();
            total += allocationCount;
        }
    }
    EXPECT_EQ(total, 0);
    EXPECT_GT(adapter.controllers, 0);
    EXPECT_GT(adapter.changes, 0);
    EXPECT_EQ(p.getBypassProcessor()->getDelayLatency(), 700);
}
