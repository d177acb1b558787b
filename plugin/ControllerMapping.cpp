/*
 * Keeps the controller table in atomic words and reports edits through a pending change record.
 * store is the only write path and raises the record only when an entry really changes. clear,
 * assign and read each wrap their stores in an UpdateGuard, so one batch of stores is one change.
 * read and write share the chunk tag and version.
 */
#include "plugin/ControllerMapping.h"

#include "foundation/BinaryData.h"

namespace {

constexpr const char* ChunkTag = "QVCM";
constexpr std::int32_t ChunkVersion = 1;

} // namespace

ControllerMapping::ControllerMapping() {
    // Gives every entry a defined value before store compares against it. With all entries already
    // unmapped, the clear that follows changes nothing and raises no change record.
    for (auto& e : entries_) e.store(Unmapped, std::memory_order_relaxed);
    clear();
}

void ControllerMapping::store(std::int32_t controller, std::int32_t value) {
    // No range check here: callers keep `controller` in 0..127. Skipping equal values keeps a
    // no-op store from raising the change record.
    if (entries_[controller].load(std::memory_order_relaxed) == value) return;
    entries_[controller].store(value, std::memory_order_relaxed);
    changedRecord.raise();
}

void ControllerMapping::clear() {
    UpdateGuard guard(this);
    for (std::int32_t c = 0; c < ControllerCount; ++c) store(c, Unmapped);
}

std::int32_t ControllerMapping::controllerFor(std::int32_t parameter) const {
    for (std::int32_t c = 0; c < ControllerCount; ++c) {
        if (entries_[c].load(std::memory_order_relaxed) == parameter) return c;
    }
    return -1;
}

void ControllerMapping::assign(std::int32_t controller, std::int32_t parameter) {
    const bool validController = controller >= 0 && controller < ControllerCount;
    // An out-of-range controller is not rejected: the call still unmaps whichever controller drove
    // `parameter`, so assign(-1, 5) just frees parameter 5.
    if (validController && entry(controller) == parameter) return;
    UpdateGuard guard(this);
    if (parameter != Unmapped) {
        const std::int32_t previous = controllerFor(parameter);
        // Keeps one controller per parameter: if controller 7 drove parameter 3, assign(9, 3)
        // first unmaps 7 and then maps 9.
        if (previous >= 0) store(previous, Unmapped);
    }
    if (validController) store(controller, parameter);
}

bool ControllerMapping::read(BinaryDataReader& reader) {
    if (!reader.readHeader(ChunkTag)) return false;
    // Everything is read before anything is stored, so a short map changes nothing.
    std::int32_t values[ControllerCount];
    for (std::int32_t& v : values) {
        v = Unmapped;
        reader.read(v);
    }
    if (!reader.ok()) return false;
    UpdateGuard guard(this);
    for (std::int32_t c = 0; c < ControllerCount; ++c) {
        const std::int32_t v = values[c];
        // Values below -1 or above HighestEntry become unmapped instead of failing the whole read.
        store(c, v < Unmapped || v > HighestEntry ? Unmapped : v);
    }
    return true;
}

void ControllerMapping::write(BinaryDataWriter& writer) const {
    writer.writeHeader(ChunkTag, ChunkVersion);
    for (const auto& e : entries_) writer.write(static_cast<std::int32_t>(e.load(std::memory_order_relaxed)));
}
