#pragma once

#include <cstdint>

#include "dsp/FloatParameter.h"
#include "dsp/GainChange.h"
#include "dsp/wave/Producer.h"
#include "foundation/Property.h"

// Smooths a control signal (usually a detector's gain change in dB) with an attack time while
// the input lies above the state and a release time while it lies below. Times may grow with
// the size of the step (shaping), small steps may get extra time, and the release may head
// for the detector's resting value instead of the input. Reports settled once the state is
// back where the last reset put it, which lets the processor end its tail. Audio thread:
// filter, reset, isSettled; the properties are plain stores read at the next chunk.
class Capacitor : public wave::Filter {
public:
    enum class ReleaseBehavior : std::int32_t {
        TowardInput = 0,
        TowardSteadyState = 1, // heads for the resting value, never below the input
    };

    explicit Capacitor(wave::Environment* env);

    bool isSettled() override;
    void reset() override { resetPending = true; }
    void filter(wave::BasicBlock<float>* inputBlock, wave::BasicBlock<float>* outputBlock, std::int32_t n,
                std::int32_t flags) override;

    FloatParameterBus attack;
    FloatParameterBus attackShaping;
    FloatParameterBus attackSmallStepWeight;
    Property<bool> scaledRelease{nullptr, false};
    Property<float> scaledReleaseTime{nullptr, 1.0f};
    FloatParameterBus release;
    Property<ReleaseBehavior> releaseBehavior{nullptr, ReleaseBehavior::TowardInput};
    FloatParameterBus releaseShaping;
    FloatParameterBus releaseSmallStepWeight;
    double attackCoefficient = 0.0;
    float attackSamples = -1.0f;
    double state = 0.0;
    // Processed in the same pass as this one (two channels of one stage).
    Capacitor* partner = nullptr;
    // The same capacitor of the other channel, run in the same loop when both take the fixed
    // times loop on the SSE2 path (its reset stays its own, unlike `partner`'s).
    Capacitor* channelPartner = nullptr;
    double releaseCoefficient = 0.0;
    float releaseSamples = -1.0f;
    float smallStepDelta = 0.0f;
    float smallStepValue = 1.0f;
    float settleTarget = 0.0f;
    bool resetPending = true;
    SteadyStateSource* steadyStateSource = nullptr;

private:
    // Whether the block runs the plain law: no shaping, no small-step weights, and a release
    // toward the input at its own time (the shaping buses are pulled only if the rest holds).
    bool runsPlainLaw(std::int32_t n);
    // Whether the state and every input sample of the block sit at the resting value: the
    // block then passes its input on unchanged.
    bool restsOn(const float* x, std::int32_t n);
    double restingValue() {
        return steadyStateSource != nullptr ? steadyStateSource->getSteadyStateValue() : 0.0;
    }
    void startFromRest();
    double attackCoefficientFor(float samples);
    double releaseCoefficientFor(float samples);
    void filterPair(const float* x, float* y, std::int32_t n);
    // The channel partner, when it has not run this frame and would take the fixed-times loop
    // itself (not held on a settled value, not resting): then both run in one loop.
    Capacitor* fixedTimesPartner(std::int32_t n, double& up, double& down, const float*& x);
    void filterFixedPair(Capacitor& other, const float* x, float* y, const float* ox, std::int32_t n, double up,
                         double down, double otherUp, double otherDown);
};
