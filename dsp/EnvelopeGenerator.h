#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "dsp/EnvelopeCurves.h"
#include "dsp/FloatParameter.h"
#include "dsp/GainChange.h"
#include "dsp/wave/MuteController.h"
#include "dsp/wave/Producer.h"
#include "foundation/NotifyEvent.h"
#include "foundation/Property.h"
#include "foundation/SegmentInterpolator.h"

// Threshold detector on an audio signal: reports on and off events with their sample offsets
// in the chunk. Turns on when the raw sample rises above the threshold and off only after the
// signal stayed below half the threshold for `holdTime`. Audio thread: process (once per frame,
// called by the envelope generator); the properties are set outside the chunk.
class Trigger : public PropertyOwner, public wave::Consumer {
public:
    struct Event {
        std::int32_t type; // 1 on, 0 off
        std::int32_t offset;
    };

    Trigger(wave::Environment* env, float initialThreshold);

    void propertyChanged(AbstractProperty* property) override;
    void process(std::int32_t n);

    wave::Environment* environment;
    Property<float> holdTime{this, 0.0f};
    Property<bool> active{this, true};
    FloatParameterBus threshold;
    Property<GainChangeDomain> thresholdDomain{this, GainChangeDomain::Linear};
    // Only in the decibel domain: the threshold as gains.
    std::unique_ptr<wave::BasicBlock<float>> thresholdGains;
    std::int32_t lowCount = 0;
    std::int32_t holdSamples = 1;
    std::int32_t lastFrame = 0;
    std::vector<Event> events;
    std::int32_t on = 0;

private:
    // True when no sample of a block with a constant threshold changes the state.
    bool quietBlock(const float* x, std::int32_t n, float th) const;
};

// Delay-attack-decay-sustain-release envelope with a hold time after release, curved stages,
// jump-free retriggering and an amount. Started by a Trigger, or from outside by setting
// `triggerPending` (and released by clearing `gate` and `triggerPending` and zeroing
// `updateCountdown`) between chunks on the audio thread. Runs every frame whether pulled or
// not. `stateChanged` fires on the audio thread when the gate changed, at most every 100 ms;
// its handlers must only post to other threads.
class EnvelopeGenerator : public wave::Source, public PropertyOwner, public wave::MuteController {
public:
    enum class Range : std::int32_t {
        ZeroBased = 0,   // rests at 0, peaks at 1, sustains at S
        SustainBased = 1 // moved down by S: rests at -S, peaks at 1 - S, sustains at 0
    };
    enum class RetriggerMode : std::int32_t { FromCurrentLevel = 0, FromBase = 1 };
    enum class UpdateMode : std::int32_t { FixedSamples = 0, FixedTime = 1 };

    explicit EnvelopeGenerator(wave::Environment* env);

    float getCurrentValue() override;
    void process(wave::BasicBlock<float>* block, std::int32_t n, std::int32_t flags) override;
    void reset() override;
    void propertyChanged(AbstractProperty* property) override;
    // At rest: idle and no start pending. A volume stage behind it may output silence.
    bool isMuted() override { return stage == 0 && !triggerPending; }

    FloatParameterBus attack;
    FloatParameterBus attackCurve;
    FloatParameterBus decay;
    FloatParameterBus decayCurve;
    FloatParameterBus delay;
    Property<bool> infiniteHold{nullptr, false};
    FloatParameterBus hold;
    FloatParameterBus amount;
    Property<Range> range{this, Range::ZeroBased};
    FloatParameterBus sustain;
    FloatParameterBus release;
    FloatParameterBus releaseCurve;
    Property<RetriggerMode> retriggerMode{nullptr, RetriggerMode::FromCurrentLevel};
    NotifyEvent stateChanged;
    Property<UpdateMode> updateMode{nullptr, UpdateMode::FixedSamples};
    CurveShape attackShape;
    CurveShape decayDownShape;
    CurveShape decayUpShape;
    CurveShape releaseShape;
    float cachedHold;
    float cachedDelay;
    float cachedAttack;
    float cachedDecay;
    float cachedSustain;
    float cachedRelease;
    float cachedAttackCurve;
    float cachedDecayCurve;
    float cachedReleaseCurve;
    float cachedSampleRate;
    SegmentInterpolator<CurveShape> curveKeys;
    std::int32_t stage = 0; // 0 idle, 1 running, 2 release just finished
    std::int32_t releasedSamples = 0;
    std::int32_t holdSamples = 0;
    float attackStart = 0.0f;
    float segmentEnd = 0.0f;
    float decaySpan = 0.0f;
    std::int32_t delayRemaining = 0;
    std::int32_t attackRemaining = 0;
    bool decayStarted = false;
    float attackPhase = 0.0f;
    float decayPhase = 0.0f;
    float releasePhase = 1.0f;
    float attackIncrement = 1.0f;
    float decayIncrement = 1.0f;
    float releaseIncrement = 1.0f;
    float level = 0.0f;
    float lastOutput = 0.0f;
    bool gate = false;
    float fadePosition = -1.0f;
    float fadeLevel = 0.0f;
    float fadeStep = 0.0f;
    std::int32_t samplesSinceNotification = 0;
    bool triggerPending = false;
    float top = 1.0f;
    Trigger* trigger = nullptr;
    std::int32_t updateCountdown = 0;
    bool notificationPending = false;
    std::int32_t updateInterval = 64;

private:
    // One parameter's block as the updates read it. A block flagged constant holds its value
    // in every sample, so only element 0 is read: a resting parameter then costs one cache line
    // per block instead of one per update (four in a 256-sample block), for nine parameters.
    struct ParameterReader {
        ParameterReader() = default;
        explicit ParameterReader(const wave::BasicBlock<float>* block)
            : samples(block->data), step(block->isConstant() ? 0 : 1) {}
        float operator[](std::int32_t k) const { return samples[k * step]; }
        const float* samples = nullptr;
        std::int32_t step = 1;
    };
    struct ParameterBlocks {
        ParameterReader delay;
        ParameterReader attack;
        ParameterReader attackCurve;
        ParameterReader decay;
        ParameterReader decayCurve;
        ParameterReader sustain;
        ParameterReader release;
        ParameterReader releaseCurve;
        ParameterReader hold;
    };

    float base() const { return top - cachedSustain; }
    float topFor(float s) const { return range.get() == Range::SustainBased ? 0.0f : s; }
    std::int32_t intervalFor(float rate) const;
    void start();
    void readParameters(const ParameterBlocks& p, std::int32_t k);
    void renderPieces(const ParameterBlocks& p, float* y, std::int32_t from, std::int32_t to,
                      std::int32_t flags);
    void render(float* y, std::int32_t m, std::int32_t flags);
};
