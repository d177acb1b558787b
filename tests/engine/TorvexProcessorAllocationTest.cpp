// The product processor on the audio thread: no allocation in `process` with modulation, MIDI,
// every style, band count and High Quality changes; High Quality switched from another thread
// while audio runs.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

#include "engine/ProcessorRig.h"
#include "support/AllocationCounter.h"

namespace {

using rig::ProcessorRig;
using rig::Signal;

void connectSlot(ProcessorRig& r, int slot, int source, int target) {
    ModulationSlotParameterSet& s = *r->slots.getSlot(slot);
    r.set(s.source, static_cast<float>(source + 1));
    r.set(s.target, static_cast<float>(target + 1));
}

TEST(TorvexProcessorAllocation, ProcessAllocatesNothing) {
    ProcessorRig r;
    r.set(r->bands.countParameter, 6.0f);
    r.set(r->egs.sets[0]->triggering, 2.0f);
    r.set(r->midiSources.sets[0]->input, 2.0f);
    // XLFO, envelope generator, envelope follower, MIDI and XY sources on band, global and
    // slot-level targets, and a slot modulating another slot's level.
    connectSlot(r, 0, 8, 7);    // XLFO 1 -> band 1 drive
    connectSlot(r, 1, 14, 18);  // EG 1 -> band 2 drive
    connectSlot(r, 2, 20, 15);  // EF 1 -> band 2 feedback amount
    connectSlot(r, 3, 24, 0);   // MIDI 1 -> input gain
    connectSlot(r, 4, 0, 5);    // XY 1 Hor -> band 1 crossover
    connectSlot(r, 5, 9, 145);  // XLFO 2 -> slot 1 level
    connectSlot(r, 6, 25, 16);  // MIDI 2 (row 1 for envelope times) -> band 2 feedback frequency
    const Signal input = rig::sine(4096, 220.0, 48000.0, 0.4);
    r.runMono(input);
    std::vector<Signal> outputs(2, Signal(input.size(), 0.0f));

    AllocationCounter counter;
    for (int style = 0; style < 16; ++style) {
        for (int b = 0; b < 6; ++b) {
            r.set(r->bands.sets[b]->style, static_cast<float>((style + b) % 16));
            r.set(r->bands.sets[b]->drive, 0.7f);
            r.set(r->bands.sets[b]->feedbackAmount, 0.3f);
        }
        r.set(r->highQuality, style % 2 == 0 ? 1.0f : 0.0f);
        r.set(r->bands.countParameter, style % 3 == 0 ? 4.0f : 6.0f);
        r.set(r->bandStates.sets[style % 6]->state, static_cast<float>(style % 4));
        r->getMidiEventQueue().push(MidiEvent{{0x90, static_cast<std::uint8_t>(40 + style), 100}, 17});
        r->getMidiEventQueue().push(MidiEvent{{0xB0, 1, static_cast<std::uint8_t>(style * 8)}, 90});
        r->getMidiEventQueue().push(MidiEvent{{0x80, static_cast<std::uint8_t>(40 + style), 0}, 200});
        r->updateTransport(120.0f + static_cast<float>(style), style * 2.0, 0.0, true);
        r.processInto(input, outputs, 512);
    }
    EXPECT_EQ(counter.count(), 0);
    EXPECT_GT(rig::peak(outputs[0]), 0.01f);
}

// High Quality set from another thread (the host's main thread) while the audio thread
// processes: the latency it sets and the bypass delays that follow it never race.
TEST(TorvexProcessorAllocation, ConcurrentHighQualityChangesWhileProcessing) {
    ProcessorRig r;
    std::atomic<bool> done{false};
    std::thread audio([&] {
        const Signal input = rig::sine(1024, 440.0, 48000.0, 0.3);
        while (!done.load()) r.runMono(input);
    });
    for (int i = 0; i < 40; ++i) {
        r.set(r->highQuality, i % 2 == 0 ? 1.0f : 0.0f);
        EXPECT_EQ(r->getLatency(), i % 2 == 0 ? 8 : 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    done.store(true);
    audio.join();
}

} // namespace
