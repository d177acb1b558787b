#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "dsp/FloatParameter.h"
#include "dsp/wave/Producer.h"
#include "foundation/Property.h"

// Replaces the signal by crossfaded, looped snippets: two segment buffers alternate, each first
// playing the input live while recording it, then blending in the input of half a segment
// earlier, then looping its second half seamlessly once the segment is full. The crossfade
// between them lasts 0.25 / rate seconds plus the square of the drive in seconds, so the
// smudge period grows with the drive. Output is clamped to ±1. Audio thread; the stores are
// sized for the longest segment on sample-rate and rate changes (main thread) and never
// reallocated on the audio thread.
class Smudger : public wave::Filter, public PropertyOwner {
public:
    struct SegmentBuffer {
        // Sizes the store for the segment length (a new size only on the main thread) and
        // starts over: nothing recorded, read position 0, segment length sample rate /
        // smudge rate samples.
        void reset(float sampleRate, float smudgeRate);
        void record(const float* in, std::int32_t g);
        void render(float* out, std::int32_t g);

        std::vector<float> store;
        // The looped half's blend weight per position 0..b-1 (b = the second half's length),
        // for segments of the store's size: a table shared by every buffer of that length,
        // so rendering costs no pow per sample and nothing is designed twice.
        std::shared_ptr<const std::vector<float>> blend;
        std::int32_t writeCount = 0;
        std::int32_t readPosition = 0;
        std::int32_t segmentLength = 1;
    };

    explicit Smudger(wave::Environment* env);

    void filter(wave::BasicBlock<float>* inputBlock, wave::BasicBlock<float>* outputBlock, std::int32_t n,
                std::int32_t flags) override;
    void reset() override;
    void propertyChanged(AbstractProperty* property) override;

    // Samples of the crossfade at drive c (at least 1).
    std::int32_t crossfadeLength(float c) const;

    // The drive 0..1 (values outside are held at the nearest end); the owner points its input
    // at the chain's drive.
    FloatParameterBus control;
    // Segments per second (5 at least). Set on the main thread: the stores follow it.
    Property<float> rate{this, 11.0f};

    std::int32_t position = 0;
    std::int32_t fadingOut = 0;
    SegmentBuffer buffers[2];

private:
    float effectiveRate() const { return std::max(rate.get(), 5.0f); }

    wave::BasicBlock<float> rendered[2];
};
