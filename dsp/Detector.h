#pragma once

#include <cstdint>
#include <limits>

#include "dsp/DetectorLaw.h"
#include "dsp/FloatParameter.h"
#include "dsp/GainChange.h"
#include "dsp/wave/Producer.h"
#include "foundation/Property.h"

// Static gain computer of a dynamics stage: from a level (linear amplitude or dB) it computes
// per sample the gain change of a compressor, expander (gate) or upward expander. It has no
// time behaviour apart from the gate's memory; a Capacitor behind it adds attack and release
// and rests at getSteadyStateValue. Audio thread: filter, reset. Buses may be assigned from
// any thread through their ramps; the properties are set outside the chunk.
class Detector : public wave::Filter, public PropertyOwner, public SteadyStateSource {
public:
    using Purpose = DetectorPurpose;
    using KneeStyle = DetectorKneeStyle;

    explicit Detector(wave::Environment* env);

    void reset() override;
    void filter(wave::BasicBlock<float>* inputBlock, wave::BasicBlock<float>* outputBlock, std::int32_t n,
                std::int32_t flags) override;
    void propertyChanged(AbstractProperty* property) override;
    float getSteadyStateValue() override { return steadyStateValue; }

    Property<GainChangeDomain> gainChangeDomain{this, GainChangeDomain::Decibels};
    Property<bool> constantInput{nullptr, false};
    FloatParameterBus hysteresis;
    FloatParameterBus kneeWidth;
    Property<KneeStyle> kneeStyle{this, KneeStyle::Quadratic};
    FloatParameterBus rangeKneeWidth;
    FloatParameterBus range;
    Property<Purpose> purpose{this, Purpose::Compressor};
    FloatParameterBus ratio;
    FloatParameterBus threshold;
    bool gateOpen = false;
    float steadyStateValue = 0.0f;
    // True runs the per-sample law for every block. Otherwise blocks without a range knee and
    // without `constantInput` take the vector path (four samples at a time); the per-sample
    // law is the reference it is checked against.
    bool perSampleLaw = false;

private:
    // True when the linear expander's gate is open on every sample of x with room to spare:
    // then its gain is exactly 1 throughout and neither the levels nor the law need computing.
    bool gateFullyOpen(const DetectorSettings& s, const float* x, std::int32_t n);

    wave::BasicBlock<float> ratioScratch; // the expander's per-sample ratio after the gate
    float openingThreshold = std::numeric_limits<float>::quiet_NaN();
    float openingAmplitude = 0.0f;
};

// Turns audio into a slow control signal: the level over the top 60 dB (0 at -60 dBFS, 1 at
// 0 dBFS) smoothed with separate attack and release times, times `amount`. Runs every frame
// whether pulled or not, so the level keeps moving while nobody reads it. Audio thread only.
class EnvelopeFollower : public wave::Filter {
public:
    // The input levels of one block, shared by followers that often read the same input (the
    // product's followers all read the input peak unless one selects the side chain): the
    // first follower to read a block in a frame computes the levels, the others reuse them.
    // Built on the main thread with the environment; used on the audio thread only.
    // It also keeps the first follower's smoothed levels of the frame (before its amount) with
    // the state and times they started from: a follower that starts from the same state with
    // the same constant times (the followers nobody has set apart) takes them instead of
    // running the same smoothing again.
    class LevelCache {
    public:
        explicit LevelCache(wave::Environment* env) : levels(env), smoothed(env) {}
        wave::BasicBlock<float> levels;
        const wave::BasicBlock<float>* source = nullptr;
        std::int32_t frame = -1;
        std::int32_t length = 0;

        wave::BasicBlock<float> smoothed;
        std::int32_t smoothedFrame = -1;
        const wave::BasicBlock<float>* smoothedSource = nullptr;
        std::int32_t smoothedLength = 0;
        float attack = 0.0f, release = 0.0f;
        // The state before the block and after it.
        float before[5] = {};
        float after[5] = {};
    };

    explicit EnvelopeFollower(wave::Environment* env);

    void filter(wave::BasicBlock<float>* inputBlock, wave::BasicBlock<float>* outputBlock, std::int32_t n,
                std::int32_t flags) override;
    // Back to the level it starts from; environment resets call it.
    void reset() override;

    FloatParameterBus attack;
    FloatParameterBus amount;
    FloatParameterBus release;
    // Optional; without it each follower computes its own levels.
    LevelCache* levelCache = nullptr;
    static constexpr float InitialLevel = -180.0f;
    float level = InitialLevel;
    float attackCoefficient = 0.0f;
    float attackSamples = 0.0f;
    float releaseCoefficient = 0.0f;
    float releaseSamples = 0.0f;
};
