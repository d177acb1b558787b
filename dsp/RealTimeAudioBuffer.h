#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "dsp/AudioSource.h"
#include "dsp/wave/Producer.h"
#include "foundation/LockFreeQueue.h"
#include "foundation/Property.h"

// Copies signals of the block graph into a pool of fixed-length blocks on the audio thread, so
// that one reader on another thread can take the captured audio in whole groups without locks.
// A group holds one block per measurement and channel. Groups travel free -> filling (audio
// thread) -> filled -> readable (reader, between lock and unlock) -> free; the two queues are
// the only structures both threads touch. Nothing is captured while no measurement is enabled;
// switching capture stays off the environment's processing list (the buffer stays in it from
// setup on) and takes effect on the audio thread, at the next chunk.
class RealTimeAudioBuffer : public wave::Producer, public PropertyOwner {
public:
    // The reader's handle on the captured audio, and the list of producers feeding its channels.
    // lock, the getters and unlock belong to one reader thread at a time.
    class Measurement : public IAudioSource, public PropertyOwner {
    public:
        explicit Measurement(RealTimeAudioBuffer* owner);
        ~Measurement() override = default;

        // The first lock of a nest takes every group filled since the last unlock.
        void lock() override;
        // The last unlock hands the groups back for capture.
        void unlock() override;
        std::int32_t getBlockLength() override;
        const float* getBlock(std::int32_t index, std::int32_t channel) override;
        std::int32_t getBlockCount() override;
        std::int32_t getChannelCount() override;

        void propertyChanged(AbstractProperty* property) override;

        // Switches capture on and off (any one thread other than the audio thread); the audio
        // thread follows at its next chunk, starting over with every group free.
        Property<bool> enabled{this, true};
        RealTimeAudioBuffer* buffer;
        std::int32_t index = -1;
        // One per channel; a null entry captures silence. Set before processing starts.
        std::vector<wave::Producer*> inputs;
    };

    explicit RealTimeAudioBuffer(wave::Environment* env);
    ~RealTimeAudioBuffer() override;

    // Main thread, once, before processing. Counts below 1 are taken as 1 and the group count
    // is capped at MaxGroupCount.
    void setup(std::int32_t channels, std::int32_t length, std::int32_t groups);

    // Returns every group to the free queue and adds groups when the sample rate has grown.
    // Runs while no chunk is processed; allocates only when groups are added.
    void reset() override;
    virtual std::unique_ptr<Measurement> createMeasurement();
    // Reader side of the first lock: takes the filled groups into `readableGroups`, dropping
    // them instead when capture stopped for lack of a free group.
    virtual bool collect();

    // Audio thread: capture of one chunk, in the front run after the pull.
    void process(wave::BasicBlock<float>* block, std::int32_t n, std::int32_t flags) override;
    void propertyChanged(AbstractProperty* property) override;

    Measurement* getMeasurement(std::int32_t i) { return measurements[static_cast<std::size_t>(i)].get(); }
    // Groups in existence (for any sample rate seen so far).
    std::int32_t getGroupTotal() const;
    bool hasOverflowed() const { return overflowed.load(); }

    // At the highest rate eight times this many groups exist; the cap keeps them within the
    // queues' first 1024 nodes, so the audio thread never makes a queue grow.
    static constexpr std::int32_t MaxGroupCount = 127;

    // When no free group is left: true stops capture until the next reader lock, false
    // overwrites the oldest unread group.
    Property<bool> stopWhenFull{this, true};
    std::vector<std::unique_ptr<wave::BasicBlock<float>>> pool;
    std::int32_t blockLength = 0;
    LockFreeQueue<int> freeGroups{1024, 65536};
    std::vector<const float*> currentInputs;
    std::int32_t lockCount = 0;
    std::vector<std::int32_t> readableGroups;
    std::vector<std::unique_ptr<Measurement>> measurements;
    std::int32_t groupCount = 0;
    std::int32_t channelCount = 0;
    std::int32_t fillPosition = 0;
    std::int32_t currentGroup = -1;
    LockFreeQueue<int> filledGroups{1024, 65536};
    // Set by the audio thread, cleared by the reader.
    std::atomic<bool> overflowed{false};

private:
    void allocateGroups();
    // Main thread: whether any measurement is enabled, for the audio thread to pick up.
    void updateActive();
    // Every filled and partial group back to the free queue; allocates nothing.
    void returnGroups();
    std::int32_t blocksPerGroup() const;

    // The audio thread's copy of `stopWhenFull`, so that a change from the main thread is not
    // a data race.
    std::atomic<bool> stopWhenFullFlag{true};
    // Written by updateActive, read by the audio thread at each chunk.
    std::atomic<bool> captureWanted{false};
    // Audio thread: whether the last chunk captured.
    bool capturing = false;
};
