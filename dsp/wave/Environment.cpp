/*
 * Runs the shared context of a block graph: it owns two scratch blocks and a zero block, keeps the
 * sample position with the jump and reset marks, and holds the processing and stateful lists that
 * producers maintain themselves. Producers reserve list capacity when constructed, then insert or
 * remove themselves by mode and join the stateful list. After each chunk is pulled, process runs
 * the processing list and advances the position. Resets and real sample-rate changes move the
 * marks and reset stateful producers, and after beginShutdown removals do nothing.
 */
#include "dsp/wave/Environment.h"

#include <algorithm>
#include <cmath>

#include "dsp/wave/Producer.h"

namespace wave {

namespace block_detail {
// These forwarders call the virtual block-size methods, so calls through them reach any override
// in a subclass.
std::int32_t maxBlockSizeOf(Environment* environment) {
    return environment->getMaxBlockSize();
}
void addListener(Environment* environment, DynamicMaxBlockSizeListener* listener) {
    environment->addBlockSizeListener(listener);
}
void removeListener(Environment* environment, DynamicMaxBlockSizeListener* listener) {
    environment->removeBlockSizeListener(listener);
}
} // namespace block_detail

namespace {
// Rates within this distance of the old rate count as unchanged in setSampleRate.
constexpr float RateTolerance = 1.1920929e-7f;
}

// The zero block is the starting output of every producer and what pullOrZero returns for a
// missing producer; all three blocks are freed by the destructor.
Environment::Environment(std::int32_t blockSize) : maxBlockSize(blockSize) {
    scratchBlocks[0] = new BasicBlock<float>(this);
    scratchBlocks[1] = new BasicBlock<float>(this);
    zeroBlock = new ConstValueBlock(this, 0.0f);
}

Environment::~Environment() {
    delete scratchBlocks[0];
    delete scratchBlocks[1];
    delete zeroBlock;
}

// With flag bit 0 set the list is skipped entirely; samplePosition advances by n either way.
void Environment::process(std::int32_t n, std::int32_t flags) {
    if ((flags & 1) == 0) {
        // Indexed: the list is not changed by the producers it runs, and iterators would
        // add nothing but a hazard if one ever did.
        for (std::size_t i = 0; i < processingList.size(); ++i) {
            Producer* p = processingList[i];
            std::int32_t runFlag;
            // Mode-0 producers run every chunk, even if already pulled. Others run only when
            // lastFrame differs from the current frame: a producer pulled while frame is 7 has
            // lastFrame 7 and is skipped.
            if (p->mode == 0) {
                runFlag = FrontRun;
            } else if (p->lastFrame != frame) {
                runFlag = Unpulled;
            } else {
                continue;
            }
            // Output is pointed back at the own block first, as pull does, so a producer that
            // published a foreign block earlier starts from its own. Stamping lastFrame afterwards
            // stops a later pull in this frame from computing it again.
            p->output = p->ownBlock;
            p->process(p->ownBlock, n, runFlag);
            p->lastFrame = frame;
        }
    }
    samplePosition += n;
}

void Environment::resetStateful(bool includeInactive) {
    for (Producer* p : statefulList) {
        if (includeInactive || p->active) p->reset();
    }
}

// Kind 2 moves only the jump mark. Every other kind moves both marks to the current position, and
// only kind 1 also resets inactive stateful producers.
void Environment::reset(std::int32_t kind) {
    if (kind == 2) {
        jumpPosition = samplePosition;
        return;
    }
    jumpPosition = samplePosition;
    resetPosition = samplePosition;
    resetStateful(kind == 1);
}

void Environment::setSampleRate(float rate) {
    const float old = sampleRate;
    sampleRate = rate;
    // The new rate is stored in any case, but only a real change moves the marks, resets every
    // stateful producer including inactive ones, and notifies.
    if (std::fabs(rate - old) > RateTolerance) {
        jumpPosition = samplePosition;
        resetPosition = samplePosition;
        resetStateful(true);
        sampleRateChanged.notify(this);
    }
}

// Settled only when every stateful producer says so; an empty list counts as settled.
bool Environment::isSettled() const {
    for (Producer* p : statefulList) {
        if (!p->isSettled()) return false;
    }
    return true;
}

// The count grows by one per constructed producer and is not lowered on removal, so the reserved
// capacity covers every producer made so far in both lists.
void Environment::reserveProducerSlot() {
    ++producerCount;
    const auto needed = static_cast<std::size_t>(producerCount);
    // Geometric growth keeps building large graphs linear; the point is only that the
    // capacity never runs out on the audio thread.
    if (processingList.capacity() < needed) {
        // With capacity 8 and 9 needed, 16 is reserved; with capacity 0, exactly the needed count.
        processingList.reserve(std::max(needed, processingList.capacity() * 2));
    }
    if (statefulList.capacity() < needed) {
        statefulList.reserve(std::max(needed, statefulList.capacity() * 2));
    }
}

// Mode 0 goes to the very front, so front producers run newest first. Mode 1 goes right after the
// front group, ahead of earlier mode-1 producers, and any other mode appends at the back.
// frontCount stays the length of the mode-0 prefix.
void Environment::insertProducer(Producer* producer, std::int32_t mode) {
    if (mode == 0) {
        processingList.insert(processingList.begin(), producer);
        ++frontCount;
    } else if (mode == 1) {
        processingList.insert(processingList.begin() + frontCount, producer);
    } else {
        processingList.push_back(producer);
    }
}

void Environment::removeProducer(Producer* producer, std::int32_t mode) {
    if (shuttingDown) return;
    const auto before = processingList.size();
    processingList.erase(std::remove(processingList.begin(), processingList.end(), producer),
                         processingList.end());
    // The front group shrinks only when the producer really was in it.
    if (mode == 0 && processingList.size() != before) --frontCount;
}

void Environment::addStateful(Producer* producer) {
    statefulList.push_back(producer);
}

void Environment::removeStateful(Producer* producer) {
    if (shuttingDown) return;
    statefulList.erase(std::remove(statefulList.begin(), statefulList.end(), producer), statefulList.end());
}

} // namespace wave
