#pragma once

#include <cstdint>
#include <vector>

#include "dsp/wave/Block.h"

// Tables of a windowed real FFT of N points (a power of two, 4 <= N <= bufferLength). The
// transform itself runs in a Transform, in stages of known work units, so that a caller may
// spread one transform over several calls with a bounded amount of work per call.
//
// Method: the N real samples are packed as N/2 complex ones (even samples real, odd samples
// imaginary), transformed by a radix-2 decimation-in-time FFT and split into the spectrum of
// the real signal. Stage 1 gathers the windowed input in bit-reversed order and does the first
// butterflies, stages 2 ... stageCount - 1 the others, stage stageCount the split.
class RealFft {
public:
    // The transforms' buffers hold this many samples (rounded up to a power of two) for good.
    explicit RealFft(std::int32_t maxSize);
    RealFft(const RealFft&) = delete;
    RealFft& operator=(const RealFft&) = delete;

    // N = the next power of two at or above n, within 4 ... bufferLength. Rebuilds the tables
    // when N changes; allocates.
    void setSize(std::int32_t n);
    // Kaiser window with 72 dB sidelobe attenuation.
    void setKaiserWindow();

    // One running transform with its own buffers.
    class Transform {
    public:
        explicit Transform(RealFft* tables);

        // Puts window[offset + i] * samples[i] for i < count into the input (null samples give
        // zeros) and restarts the transform. Parts outside 0 ... N - 1 are ignored.
        void load(std::int32_t offset, const float* samples, std::int32_t count);
        // Performs at most `work` work units; fft->totalWork completes a transform.
        void advance(std::int64_t work);
        bool isComplete() const { return stage > fft->stageCount; }

        // The finished transform of the N windowed samples x: element 0 = X[0], elements
        // k = 1 ... N/2 - 1 = Re X[k], element N/2 = X[N/2], element N/2 + k = Im X[k].
        const float* result() const { return buffers[0].data; }
        // Bin magnitudes scaled so that a full-scale sine at a bin centre reads about 1; bins
        // above N/2 mirror the lower half. Nothing happens before the transform is complete.
        void writeMagnitudes(float* out, std::int32_t count) const;
        // Keeps the larger of the value in out and the new magnitude.
        void maxMagnitudes(float* out, std::int32_t count) const;

        // [0]: the windowed input, later the result; [1]: the complex work area.
        AlignedBuffer<float> buffers[2];
        std::int32_t stage = 1;
        std::int64_t stageProgress = 0;
        std::int64_t stageWork = 0;
        RealFft* fft;

    private:
        void runStage(std::int64_t from, std::int64_t to);
        float magnitude(std::int32_t bin) const;
    };

    std::vector<std::int32_t> bitReversal; // of the N/2 complex points
    float inverseSize = 0.0f;
    std::int32_t bufferLength;
    float magnitudeScale = 1.0f;
    std::int64_t totalWork = 0;
    std::vector<std::int32_t> stageCosts; // entry s - 1 for stage s
    // cos and sin of 2 pi k / N for k < N/2, interleaved.
    AlignedBuffer<float> twiddles;
    std::int32_t windowType = 1;
    float windowParameter = 60.0f;
    AlignedBuffer<float> window;
    std::int32_t size = 0;
    std::int32_t stageCount = 0; // log2 N

private:
    void makeWindow();
    // Elements a stage processes; its work units are spread evenly over them.
    std::int64_t stageElements(std::int32_t stage) const;
    friend class Transform;
};
