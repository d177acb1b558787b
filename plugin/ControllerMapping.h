#pragma once

#include <atomic>
#include <cstdint>

#include "foundation/NotifyEvent.h"
#include "foundation/UpdatedObject.h"

class BinaryDataReader;
class BinaryDataWriter;

// Table from MIDI controller number (0..127) to what the controller drives: -1 nothing,
// 0..0xFFFFF a parameter index of the owner, AdditionalTargetBase + k the owner's k-th
// additional MIDI target. A parameter is driven by at most one controller.
//
// Changes (assign, clear, read) happen on one thread at a time, the main or UI thread; the
// changed event fires there, once per change batch. Entries are whole atomic words, so the audio
// thread may look them up with `entry` while another thread rewrites the table.
class ControllerMapping : public UpdatedObject {
public:
    static constexpr std::int32_t ControllerCount = 128;
    static constexpr std::int32_t Unmapped = -1;
    static constexpr std::int32_t AdditionalTargetBase = 0x100000;
    // Entries above this cannot name anything and are read as unmapped.
    static constexpr std::int32_t HighestEntry = 0x1FFFFF;
    // Tag, version and the entries.
    static constexpr std::int32_t ChunkSize = 8 + 4 * ControllerCount;

    ControllerMapping();
    ~ControllerMapping() override = default;

    // Every mapped controller becomes unmapped.
    void clear();
    // Maps `controller` (or nobody, -1) to `parameter` (an entry value, or -1 to unmap the
    // controller), first unmapping whichever controller drove that parameter before.
    void assign(std::int32_t controller, std::int32_t parameter);
    // Reads a "QVCM" chunk. A stream that is bad, carries another tag or ends before the last
    // entry leaves the table as it was and answers false. Entry values that can name nothing
    // (below -1 or above HighestEntry) are stored as unmapped.
    bool read(BinaryDataReader& reader);
    void write(BinaryDataWriter& writer) const;

    // Lock-free; -1 for a controller number outside 0..127.
    std::int32_t entry(std::int32_t controller) const {
        if (controller < 0 || controller >= ControllerCount) return Unmapped;
        return entries_[controller].load(std::memory_order_relaxed);
    }
    // The lowest controller that drives `parameter`, or -1.
    std::int32_t controllerFor(std::int32_t parameter) const;

    NotifyEvent changedEvent;

private:
    void store(std::int32_t controller, std::int32_t value);

    PendingEvent changedRecord{this, &changedEvent, this};
    std::atomic<std::int32_t> entries_[ControllerCount];
};
