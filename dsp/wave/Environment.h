#pragma once

#include <cstdint>
#include <vector>

#include "dsp/wave/Block.h"
#include "foundation/NotifyEvent.h"

namespace wave {

// Root of every block-processing class.
class Component {
public:
    virtual ~Component() = default;
};

class Producer;

// The shared context of one processor's block graph: sample rate, running position, the
// reset/jump marks stateful producers compare against, and the lists of producers that run
// after the pull. Built on the main thread; `advanceFrame`, `process` and `reset` run on the
// audio thread between or around the pulls. Never deletes producers.
class Environment {
public:
    explicit Environment(std::int32_t maxBlockSize = 256);
    Environment(const Environment&) = delete;
    Environment& operator=(const Environment&) = delete;
    virtual ~Environment();

    virtual std::int32_t getMaxBlockSize() const { return maxBlockSize; }
    // The block size of this environment never changes, so there is nobody to tell.
    virtual void addBlockSizeListener(DynamicMaxBlockSizeListener*) {}
    virtual void removeBlockSizeListener(DynamicMaxBlockSizeListener*) {}

    // Starts a chunk; called once per chunk before the graph is pulled.
    void advanceFrame() { ++frame; }
    // The post-pull phase of a chunk of n samples. Flag bit 0: the graph was not pulled in
    // this chunk, so only the position advances.
    void process(std::int32_t n, std::int32_t flags);
    // 0 and 3: reset active stateful producers; 1: reset all of them; 2: jump mark only.
    void reset(std::int32_t kind);
    // A real change resets every stateful producer and fires `sampleRateChanged` (main thread).
    void setSampleRate(float rate);
    bool isSettled() const;
    void beginShutdown() { shuttingDown = true; }
    void setDisplayActive(bool on) { displayActive = on; }

    float getSampleRate() const { return sampleRate; }
    std::int64_t getSamplePosition() const { return samplePosition; }
    std::int32_t getFrame() const { return frame; }
    std::int64_t getJumpPosition() const { return jumpPosition; }
    std::int64_t getResetPosition() const { return resetPosition; }
    ConstValueBlock* getZeroBlock() { return zeroBlock; }
    std::int32_t getMaxChunkSize() const { return maxChunkSize; }
    void setMaxChunkSize(std::int32_t n) { maxChunkSize = n; }
    bool isShuttingDown() const { return shuttingDown; }
    bool isDisplayActive() const { return displayActive; }
    // Temporary storage valid only inside one process call; i is 0 or 1.
    BasicBlock<float>* getScratchBlock(int i) { return scratchBlocks[i]; }

    // Reserves list capacity for one more producer so that later insertions never allocate.
    void reserveProducerSlot();
    void insertProducer(Producer* producer, std::int32_t mode);
    // Erases every occurrence; skipped while shutting down.
    void removeProducer(Producer* producer, std::int32_t mode);
    void addStateful(Producer* producer);
    void removeStateful(Producer* producer);

    const std::vector<Producer*>& getProcessingList() const { return processingList; }
    const std::vector<Producer*>& getStatefulList() const { return statefulList; }
    std::int32_t getFrontCount() const { return frontCount; }

    // Fired with the environment as sender after a real change of the sample rate.
    NotifyEvent sampleRateChanged;

private:
    void resetStateful(bool includeInactive);

    std::int32_t maxChunkSize = 256;
    std::vector<Producer*> processingList;
    bool shuttingDown = false;
    bool displayActive = false;
    std::int32_t maxBlockSize;
    std::int32_t producerCount = 0;
    std::int32_t frontCount = 0;
    std::int64_t jumpPosition = 0;
    std::vector<Producer*> statefulList;
    std::int64_t resetPosition = 0;
    std::int64_t samplePosition = 0;
    float sampleRate = 44100.0f;
    BasicBlock<float>* scratchBlocks[2] = {nullptr, nullptr};
    std::int32_t frame = 0;
    ConstValueBlock* zeroBlock = nullptr;
};

} // namespace wave
