// Counts heap allocations made by the audio thread's calls (tests/support/AllocationCounter.h
// counts only on a thread with a live counter, so other tests see plain malloc and free).

#include <gtest/gtest.h>

#include "ProcessorTestSupport.h"
#include "tests/support/AllocationCounter.h"

using namespace testproc;

TEST(ProcessAllocationTest, CountingSeesAnAllocation) {
    AllocationCounter counter;
    // A direct call of the allocation function: the optimiser may drop the pair of a
    // new-expression and its delete, never an explicit call.
    void* probe = ::operator new(sizeof(int));
    ::operator delete(probe);
    EXPECT_EQ(counter.count(), 1);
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
            AllocationCounter counter;
            p.updateTransport(round == 3 ? 0.0f : 128.0f, round * 4.0, 0.0, round > 1);
            host.run(p, 200, &silence);
            if (round == 2) p.reset();
            total += counter.count();
        }
    }
    EXPECT_EQ(total, 0);
    EXPECT_GT(adapter.controllers, 0);
    EXPECT_GT(adapter.changes, 0);
    EXPECT_EQ(p.getBypassProcessor()->getDelayLatency(), 700);
}
