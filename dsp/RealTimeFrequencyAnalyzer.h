#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "dsp/AudioSource.h"
#include "dsp/RealFft.h"
#include "dsp/SpectrumSource.h"
#include "foundation/IntervalTimer.h"
#include "foundation/Property.h"

// Turns captured audio into a magnitude spectrum for a spectrum display. Everything runs on the
// reader's thread inside the first lock of a measurement: the audio that arrived since the
// last lock is appended to a history ring, and every N/4 new samples one windowed N-point
// transform per channel is made; the measurement keeps, per bin, the largest magnitude over
// the channels and over every transform of that lock. Consecutive transforms overlap by 75 %.
class RealTimeFrequencyAnalyzer {
public:
    class SpectrumMeasurement : public SpectrumSource {
    public:
        explicit SpectrumMeasurement(RealTimeFrequencyAnalyzer* owner);
        ~SpectrumMeasurement() override = default;

        // Without a source these only count.
        void lock() override;
        void unlock() override;
        const float* getSpectrum() override { return spectrum.data; }
        std::int32_t getSize() override { return analyzer->fft->size; }
        std::int32_t getUpdateCount() override { return updateCount; }

        RealTimeFrequencyAnalyzer* analyzer;
        // Connected by the owner; not owned.
        IAudioSource* source = nullptr;
        AlignedBuffer<float> spectrum;
        std::int32_t updateCount = 0;
    };

    RealTimeFrequencyAnalyzer();
    // With the stopwatch that measures pauses in the audio (the platform's by default).
    explicit RealTimeFrequencyAnalyzer(std::unique_ptr<IntervalTimer> timer);
    virtual ~RealTimeFrequencyAnalyzer();

    SpectrumMeasurement* getMeasurement(std::int32_t i) {
        return measurements[static_cast<std::size_t>(i)].get();
    }

    // Requested transform size; the next power of two at or above it is used, at most the
    // history length fixed at construction.
    Property<int> fftSize{nullptr, 2048};
    std::vector<std::unique_ptr<RealFft::Transform>> transforms;
    std::unique_ptr<RealFft> fft;
    std::vector<std::unique_ptr<AlignedBuffer<float>>> history;
    bool historyWrapped = false;
    std::int32_t lockCount = 0;
    std::int32_t channelsPerMeasurement = 2;
    std::vector<std::unique_ptr<SpectrumMeasurement>> measurements;
    std::int32_t writePosition = 0;
    std::unique_ptr<IntervalTimer> staleTimer;

private:
    void update();
    void transformAll(bool firstOfUpdate);
    std::int32_t channelsOf(SpectrumMeasurement* measurement) const;
};
