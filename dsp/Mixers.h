#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "dsp/FloatParameter.h"
#include "dsp/wave/Producer.h"
#include "foundation/Property.h"

// Sources that combine several producers into one block. They avoid work where they can: an
// input whose gain is a constant 0 is not pulled, a single input at constant gain 1 is
// published without copying, and constant results stay flagged constant. All `process` calls
// run on the audio thread and allocate nothing; inputs and properties change only between chunks.

// N inputs, each with its own smoothed gain, combined by a selectable operation.
class Mixer : public wave::Source, public PropertyOwner {
public:
    enum Operation : std::int32_t {
        Add = 0,
        Subtract = 1,
        MaxMagnitude = 2,
        Multiply = 3,
        LimitedRatio = 4,
        Divide = 5,
        HoldRatio = 6,
        Maximum = 7,
        Minimum = 8,
    };

    // One input: its gain (initial 1) and the producer (null = not connected).
    class Input {
    public:
        Input(Mixer* owner, float minimumGain, float maximumGain);
        FloatParameterBus gain;
        wave::Producer* input = nullptr;
        Mixer* mixer;
    };

    static constexpr std::int32_t MaxFastSumInputs = 16;

    Mixer(wave::Environment* env, std::int32_t numberOfInputs);
    ~Mixer() override;

    void propertyChanged(AbstractProperty* property) override;
    void process(wave::BasicBlock<float>* block, std::int32_t n, std::int32_t flags) override;

    // Stores the producer and re-decides the fast-sum path. A plain store into
    // `inputs[i]->input` works as well; it only keeps the path chosen at the last change.
    void connect(std::int32_t index, wave::Producer* producer);
    Input* getInput(std::int32_t index) { return inputs[static_cast<std::size_t>(index)]; }

    Property<std::int32_t> inputCount{this, 0};
    Property<Operation> operation{this, Add};
    std::vector<Input*> inputs;
    float holdValue = 1.0f;
    float maximumGain = 1.0f;
    float minimumGain = 0.0f;
    bool fastSum = false;

private:
    struct FastSumEntry {
        wave::BasicBlock<float>* block;
        const float* samples;
        const float* gains; // null when the gain is the constant `gain`
        float gain;
        bool constant;
    };

    void updateFastSum();
    void processFastSum(wave::BasicBlock<float>* block, std::int32_t n);
    void processGeneral(wave::BasicBlock<float>* block, std::int32_t n);

    FastSumEntry fastEntries[MaxFastSumInputs];
    std::int32_t fastEntryCount = 0;
};

// N inputs with fixed gains, summed. All-constant inputs are summed once and broadcast.
class StaticMixer : public wave::Source {
public:
    struct Entry {
        float gain;
        wave::Producer* input; // null entries are skipped
    };

    explicit StaticMixer(wave::Environment* env, std::vector<Entry> entries = {})
        : wave::Source(env), inputs(std::move(entries)) {}
    void process(wave::BasicBlock<float>* block, std::int32_t n, std::int32_t flags) override;

    std::vector<Entry> inputs;
};

// Dry/wet crossfade driven by a smoothed mix value: -1 only dry, +1 only wet.
class EffectMixer : public wave::Source {
public:
    enum PanningLaw : std::int32_t { Overlap = 0, Linear = 1, EqualPower = 2 };

    EffectMixer(wave::Environment* env, wave::Producer* dryInput, wave::Producer* wetInput);
    void process(wave::BasicBlock<float>* block, std::int32_t n, std::int32_t flags) override;

    // (dry gain, wet gain) of a law at mix value m.
    static void gains(PanningLaw law, float m, float& dryGain, float& wetGain);

    FloatParameterBus mix;
    Property<PanningLaw> panningLaw{nullptr, Overlap};
    wave::Producer* dry;
    wave::Producer* wet;
};

// Selects one of N inputs, crossfading over `rampTime` ms; once the crossfade has finished
// the selected input is passed through without rendering the gains.
class Router : public wave::Source, public PropertyOwner {
public:
    struct Route {
        explicit Route(wave::Environment* env) : gain(env, 1.0f) {}
        FloatParameter gain;
        wave::Producer* input = nullptr;
    };

    Router(wave::Environment* env, std::int32_t numberOfInputs);
    ~Router() override;

    void propertyChanged(AbstractProperty* property) override;
    void process(wave::BasicBlock<float>* block, std::int32_t n, std::int32_t flags) override;

    Route* getRoute(std::int32_t index) { return routes[static_cast<std::size_t>(index)]; }

    Property<std::int32_t> selectedInput{this, 0};
    Property<float> rampTime{this, 20.0f};
    std::vector<Route*> routes;
    wave::Producer* settledInput = nullptr;
};
