#pragma once

#include <cstdint>
#include <vector>

#include "dsp/DelayLine.h"
#include "dsp/FloatParameter.h"
#include "dsp/wave/Producer.h"

// Running peak of an audio signal: y[i] is the largest |x[j]| for i - h <= j <= i, with a hold
// window h of up to 20 ms. Constant work per sample whatever the window length: the recent
// past lives in a delay line (the window's far end) and a ring of strictly falling candidate
// peaks covers its interior. Audio thread: filter; reset also runs on a sample-rate change and
// reallocates only when the rate changed the sizes.
class PeakHold : public wave::Filter {
public:
    struct Peak {
        std::int64_t index;
        float value;
    };

    explicit PeakHold(wave::Environment* env);

    void reset() override;
    void filter(wave::BasicBlock<float>* inputBlock, wave::BasicBlock<float>* outputBlock, std::int32_t n,
                std::int32_t flags) override;

    FloatParameterBus holdTime; // ms
    wave::BasicBlock<float> rectified;
    wave::BasicBlock<float> delayed;
    wave::Delay history;
    std::vector<Peak> peaks;
    // Working room of a block with a constant hold: where peaks start (one more for the end).
    std::vector<std::int32_t> peakStarts;
    std::int32_t peakCount = 0;
    std::int32_t peakHead = 0;
    std::int32_t peakMask = 0;
    float previous = 0.0f;
    float maxHoldTime = 20.0f;
    bool falling = false;
    std::int64_t sampleIndex = 0;

private:
    void insertPeak(std::int64_t index, float value);
    void dropExpired(std::int32_t h);
    float headValue() const { return peakCount > 0 ? peaks[static_cast<std::size_t>(peakHead)].value : 0.0f; }
};
