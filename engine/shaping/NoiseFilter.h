#pragma once

#include <cstdint>

#include "dsp/Capacitor.h"
#include "dsp/Detector.h"
#include "dsp/FloatParameter.h"
#include "dsp/PeakHold.h"
#include "dsp/wave/Producer.h"
#include "foundation/Property.h"

// Adds triangular noise whose level follows the signal: a peak hold, an expander (below -48 dB
// the noise gain falls at ratio 1.5, by at most 60 dB) and a smoother give a gain that is
// multiplied by the level bus. Audio thread; the settings are passed on between chunks.
class NoiseFilter : public wave::Filter, public PropertyOwner {
public:
    // Seeds the noise from the process's random source (1 .. 2^24).
    explicit NoiseFilter(wave::Environment* env);
    // Seeds the noise with a given state, for reproducible output.
    NoiseFilter(wave::Environment* env, std::uint32_t seed);

    void filter(wave::BasicBlock<float>* inputBlock, wave::BasicBlock<float>* outputBlock, std::int32_t n,
                std::int32_t flags) override;
    void propertyChanged(AbstractProperty* property) override;

    void setSeed(std::uint32_t seed) { noiseState = seed; }
    // The noise stage of the other channel: the two gain smoothers may then run in one loop.
    void pairWith(NoiseFilter& other) {
        capacitor.channelPartner = &other.capacitor;
        other.capacitor.channelPartner = &capacitor;
    }
    // The next triangular noise value in -1..1 (advances the state twice).
    float nextNoise();

    // Peak-hold time, ms.
    LimitedProperty<float> hold{this, 0.0f, 20.0f, 5.0f};
    // Largest gain reduction, dB.
    LimitedProperty<float> range{this, 0.0f, 180.0f, 60.0f};
    LimitedProperty<float> ratio{this, 0.0f, 100.0f, 1.5f};
    // Release of the smoother, s.
    Property<float> release{this, 1.0f};
    // Expander threshold, dB.
    Property<float> threshold{this, -48.0f};
    // Linear noise gain.
    FloatParameterBus level;

private:
    void passSettings();

    wave::InputForwarder inputForwarder;
    PeakHold peakHold;
    Detector detector;
    Capacitor capacitor;
    std::uint32_t noiseState;
};
