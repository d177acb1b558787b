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
    // Steady-hold path (a constant hold that has stayed put and seen no NaN for long enough,
    // so that the ring of peaks holds every peak of the window and the output is the plain
    // window maximum): windows are covered by fixed segments of h + 1 samples. segmentMax
    // holds the previous segment's suffix maxima, overwritten slot by slot with the current
    // segment's samples, plus one 0 past the end; segmentPrefix is the current segment's
    // running maximum. fastHold is the hold the path runs with, 0 while the ring is in use
    // (the ring is then stale until rebuilt from the history on leaving).
    std::vector<float> segmentMax;
    std::int32_t segmentPhase = 0;
    float segmentPrefix = 0.0f;
    std::int32_t fastHold = 0;
    // The hold of the latest blocks and how many samples in a row ran with it, flagged
    // constant and free of NaN; -1 when the last block broke the run.
    std::int32_t steadyHold = -1;
    std::int64_t steadySamples = 0;

private:
    void enterSteadyHold(std::int32_t h);
    void leaveSteadyHold();
    void runSteadyHold(const float* r, float* y, std::int32_t n);
    void insertPeak(std::int64_t index, float value);
    void dropExpired(std::int32_t h);
    float headValue() const { return peakCount > 0 ? peaks[static_cast<std::size_t>(peakHead)].value : 0.0f; }
};
