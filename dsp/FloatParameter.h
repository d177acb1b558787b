#pragma once

#include <cstdint>

#include "dsp/wave/Block.h"
#include "dsp/wave/Producer.h"
#include "foundation/Property.h"

// Absolute tolerance of float comparisons in the DSP library.
inline constexpr float DspEpsilon = 1.1920929e-7f;

// A smoothed control value. A new target is reached by a linear ramp whose length depends on
// the size of the jump (small steps glide slowly, large ones fast), restarting from wherever
// the running ramp is. After a reset or a jump mark of the environment a running ramp ends at
// once. `setTarget` runs on whichever thread applies parameter values, but only between chunks;
// `render` and `fillRamp` run on the audio thread and never allocate.
class FloatParameter : public wave::Component, public ValueAssignable<float> {
public:
    class ValueBlock : public wave::BasicBlock<float> {
    public:
        using wave::BasicBlock<float>::BasicBlock;
        void onMaxBlockSizeChanged() override {
            wave::BasicBlock<float>::onMaxBlockSizeChanged();
            filledCount = 0;
        }
        // Leading samples that already hold `target` while no ramp runs.
        std::int32_t filledCount = 0;
    };

    FloatParameter(wave::Environment* env, float initialValue);

    void assign(float value, void* sender) override;
    // A negative time picks the ramp time from the size of the jump.
    void setTarget(float value, float rampTimeMs);
    void setRange(float newMinimum, float newMaximum);
    // Advances the ramp to the environment's position, then fills n samples. Once per frame:
    // a second call in the same frame ends a running ramp.
    wave::BasicBlock<float>* render(std::int32_t n);
    // The next n samples of the ramp, without position bookkeeping.
    wave::BasicBlock<float>* fillRamp(std::int32_t n);

    float getTarget() const { return target; }
    bool isRamping() const { return rampPosition < rampLength; }

    // What `render` reads every block comes first, so that a pull touches as few cache lines as
    // possible: a graph pulls hundreds of parameters per block, most of them resting.
    wave::Environment* environment;
    std::int64_t positionStamp = 0;
    std::int32_t rampPosition = 0;
    std::int32_t rampLength = 0;
    float rampStart;
    float rampIncrement = 0.0f;
    float target;
    ValueBlock valueBlock;
    float maximum;
    float minimum;
    float range;
    // Period of a cyclic value (0 = not cyclic); ramps then take the shorter way across the wrap.
    Property<float> cyclePeriod{nullptr, 0.0f};
    Property<float> longestRampTime{nullptr, 150.0f};
    Property<float> shortestRampTime{nullptr, 20.0f};
};

// The producer that outputs one parameter's ramp; it publishes the parameter's block.
class FloatParameterSource : public wave::Source, public ValueAssignable<float> {
public:
    FloatParameterSource(wave::Environment* env, float initialValue);
    void assign(float value, void* sender) override;
    void process(wave::BasicBlock<float>* block, std::int32_t n, std::int32_t flags) override;

    FloatParameter parameter;
};

// What parameter listeners write to and graph nodes read from.
class FloatParameterBus : public ValueAssignable<float> {
public:
    FloatParameterBus(wave::Environment* env, float initialValue);
    FloatParameterBus(const FloatParameterBus&) = delete;
    FloatParameterBus& operator=(const FloatParameterBus&) = delete;

    void assign(float value, void* sender) override;
    void setTarget(float value, float rampTimeMs) { parameter().setTarget(value, rampTimeMs); }
    void setRange(float minimum, float maximum) { parameter().setRange(minimum, maximum); }
    FloatParameter& parameter() { return source->parameter; }
    // The block the bus publishes: its own value's, or that of the producer it was pointed at.
    wave::BasicBlock<float>* pull(std::int32_t n) { return input->pull(n); }

    // Points the bus at another producer (a modulation target, a drive shared by several
    // stages), whose block it then publishes; its own value, limits and ramp no longer reach
    // the readers. Null points it back at its own value. Between chunks only.
    void setInput(wave::Producer* producer) { input = producer != nullptr ? producer : source; }
    wave::Producer* getInput() const { return input; }

    // output = gain × input over n samples rounded up to a multiple of 4 (blocks are padded
    // for that). Answers false and writes nothing when the gain is a constant 1, so the caller
    // keeps using the input. Leaves the output's flags alone.
    bool multiplyBlock(const float* input, float* output, std::int32_t n);

    FloatParameterSource* source;

private:
    // Ahead of the source it usually points at: a pull reads both.
    wave::Producer* input = &sourceObject;
    FloatParameterSource sourceObject;
};

// Publishes a parameter owned elsewhere.
class FloatParameterForwarder : public wave::Source {
public:
    FloatParameterForwarder(wave::Environment* env, FloatParameter* p)
        : wave::Source(env, NoOwnBlock), parameter(p) {}
    // The value the ramp is heading for, not the first sample of the block.
    float getCurrentValue() override { return parameter != nullptr ? parameter->target : 0.0f; }
    void process(wave::BasicBlock<float>* block, std::int32_t n, std::int32_t flags) override;

    FloatParameter* parameter;
};

// Publishes a bus owned elsewhere by pulling its producer; nothing is copied.
class FloatParameterBusForwarder : public wave::Source {
public:
    FloatParameterBusForwarder(wave::Environment* env, FloatParameterBus* b)
        : wave::Source(env, NoOwnBlock), bus(b) {}
    void process(wave::BasicBlock<float>* block, std::int32_t n, std::int32_t flags) override;

    FloatParameterBus* bus;
};
