#pragma once

#include <atomic>
#include <cstdint>

#include "dsp/FloatParameter.h"
#include "plugin/GenericPluginProcessor.h"

// Wraps every chunk the processor hands to its graph: keeps a dry path delayed by exactly the
// processor's latency, crossfades dry and processed signal over 50 ms when bypass changes, skips
// the graph while fully bypassed or while the input is silent and the tail has rung out, and
// reports whether the output is silent. Audio thread, except `prepareLatency` (main thread).
class GenericPluginProcessor::BypassProcessor {
public:
    static constexpr float CrossfadeMs = 50.0f;
    static constexpr float SilenceLevel = 1.0f / 8388608.0f; // 2^-23

    explicit BypassProcessor(GenericPluginProcessor* owner);
    BypassProcessor(const BypassProcessor&) = delete;
    BypassProcessor& operator=(const BypassProcessor&) = delete;
    virtual ~BypassProcessor();

    // One chunk of `frames` samples at `position` within the host block. `inputs` holds one
    // pointer per channel (null reads as silence); null outputs are skipped. `channels` is at
    // most MaxChannels and `frames` at most the environment's maximum block size.
    void process(const float* const* inputs, float* const* outputs, std::int32_t channels,
                 std::int32_t position, std::int32_t frames, std::int32_t* flags);
    // Follows the owner's latency with the dry delays, at a chunk boundary.
    void updateLatencyDelays();
    void startTransition(bool want);
    void requestReset() { resetPending = true; }
    // Main thread: makes sure delay memory for `latency` samples is ready for the audio thread.
    void prepareLatency(std::int32_t latency);

    bool isBypassed() const { return bypassed; }
    bool isWaiting() const { return waiting; }
    std::int32_t getTailCounter() const { return tailCounter; }
    std::int32_t getDelayLatency() const { return delayLatency; }
    bool hasDelayLines() const { return delaysActive; }

    FloatParameter ramp;

private:
    // One ring buffer per channel in one allocation; the size is a power of two that holds the
    // latency plus a whole chunk.
    struct DelayRings {
        DelayRings(std::int32_t channelCount, std::int32_t ringSize);
        ~DelayRings();
        void clear();
        std::int32_t channels;
        std::int32_t size;
        float* data;
    };

    void writeDelays(const float* const* inputs, std::int32_t channels, std::int32_t frames);
    // The dry sample pointer of a channel for this chunk.
    const float* dryOf(const float* input, std::int32_t channel, std::int32_t frames);

    std::int32_t countdown = 0;
    bool bypassed = false;
    bool waiting = false;
    bool resetPending = false;
    std::int32_t delayLatency = 0;
    bool delaysActive = false;
    const float* outputPointers[MaxChannels] = {};
    GenericPluginProcessor* owner;
    std::int32_t tailCounter;

    DelayRings* rings = nullptr;
    std::int32_t writePosition = 0;
    // Hand-over of grown delay memory from the main thread: it publishes `pendingRings`; the
    // audio thread swaps them in and parks the old ones in `retiredRings`, which only the main
    // thread frees.
    std::atomic<DelayRings*> pendingRings{nullptr};
    std::atomic<DelayRings*> retiredRings{nullptr};
    std::int32_t preparedSize = 0;
    float* dryScratch = nullptr;
};
