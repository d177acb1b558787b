#pragma once

#include <array>
#include <cstdint>

#include "dsp/FloatParameter.h"
#include "dsp/FunctionTable.h"
#include "dsp/wave/Producer.h"
#include "foundation/Property.h"

// (sin((x - 0.5) pi) + 1) / 2: an S-curve from 0 to 1 over [0, 1].
float glideSine(double x);

class GlideSineFunction : public FunctionTableFunction {
public:
    float value(double x) const override { return glideSine(x); }
};

// 2048 points of the glide sine over [0, 1], built when the library loads so that no audio
// thread ever builds it.
extern const FunctionTable glideSineTable;

// The step LFO: up to 16 steps, each a fixed value in -1..1 or a random value, gliding into the
// next step with one of four curves. The balance stretches the first half of the pattern
// against the second, the phase offset shifts the wave (it is itself a modulation target) and
// snapping quantises values to 25 levels. The rate (whole patterns per second) comes from
// whatever the rate bus points at, normally the XLFO's frequency controller.
//
// Audio thread: process, reset, restart, and every property change (parameters are applied
// there between chunks). Nothing here allocates after construction.
class XLFO : public wave::Source, public PropertyOwner {
public:
    enum class GlideCurve : std::int32_t { Linear = 0, Sqr = 1, Sqrt = 2, Sine = 3 };
    // Bipolar draws random values in -1..1; any other value draws in 0..1.
    enum class RandomRange : std::int32_t { Bipolar = 0, Unipolar = 1 };

    static constexpr std::int32_t MaxSteps = 16;
    // Output flag: the wave moves too fast to show sample values; displays use the mid-range.
    static constexpr std::int32_t fastFlag = 2;
    static constexpr float UnsetSongPosition = -10000.0f;

    class Step : public PropertyOwner {
    public:
        Step(XLFO* owner, std::int32_t stepIndex) : xlfo(owner), index(stepIndex) {}
        void propertyChanged(AbstractProperty* property) override;

        LimitedProperty<float> glide{this, 0.0f, 1.0f, 0.0f};
        Property<GlideCurve> glideCurve{this, GlideCurve::Linear};
        Property<bool> random{this, false};
        Property<bool> snap{this, false};
        LimitedProperty<float> value{this, -1.0f, 1.0f, 0.0f};

        float cachedValue = 0.0f;
        bool cacheValid = false;
        XLFO* xlfo;
        std::int32_t index;
        // The odd middle step that spans the balance point.
        bool middle = false;
        double start = 0.0;
        double end = 1.0;
        double inverseLength = 1.0;
        // With a single step, the value it glides into and takes next.
        float nextRandomValue = 0.0f;
    };

    explicit XLFO(wave::Environment* env);
    ~XLFO() override;
    XLFO(const XLFO&) = delete;
    XLFO& operator=(const XLFO&) = delete;

    void process(wave::BasicBlock<float>* block, std::int32_t n, std::int32_t flags) override;
    void reset() override;
    void propertyChanged(AbstractProperty* property) override;

    // Back to the start of the pattern (at the phase offset); random steps draw anew.
    void restart();
    // Recomputes the step boundaries when the balance or the step count changed, keeping the
    // wave at the same place relative to the steps.
    void updateStepTimes(float balanceValue);
    // The source activity shown by the editor: the output scaled into the steps' range.
    float displayValue();

    // Next value of the 24-bit shift register, kept at least 0.2 away from `previous`.
    float nextRandom(float previous);
    // Replaces the generator state (the low 24 bits; 0, where the register would stick,
    // becomes 1), so tests can reproduce random steps.
    void setRandomSeed(std::uint32_t seed);
    float stepValue(std::int32_t k);
    std::int32_t stepsInUse() const;

    Property<std::int32_t> stepCount{this, MaxSteps};
    FloatParameterBus balance;
    // Rate, glide and phase offset read their own values until the processor points them at
    // the frequency controller and the matrix's Glide and Phase Offset targets.
    FloatParameterBus rate;
    FloatParameterBus glide;
    FloatParameterBus phaseOffset;
    Property<RandomRange> randomRange{this, RandomRange::Bipolar};
    std::int32_t randomState = 0;
    std::array<Step*, MaxSteps> steps{};

    double position = 0.0;
    double total = 0.0;
    float lastPhaseOffset = 0.0f;
    float lastBalance = 0.5f;
    std::int32_t lastStepCount = 0;
    std::int32_t currentStep = 0;

    // Tempo synchronisation, driven by the frequency controller.
    float songPositionCounter = 0.0f;
    float beatsPerSample = 0.0f;
    float syncOrigin = 0.0f;
    float lastSyncedSongPosition = UnsetSongPosition;

private:
    struct Inputs {
        const float* rate;
        const float* glide;
        const float* phase;
    };

    std::int32_t findStep();
    // Renders samples 0..n-1 step by step; never spins when a pass cannot move on.
    void renderRange(float* out, std::int32_t n, const Inputs& in, bool constantInputs);
    // Renders step k from sample i on; answers how many samples it wrote.
    std::int32_t renderSteps(std::int32_t k, float* out, std::int32_t i, std::int32_t n, const Inputs& in,
                             bool constantInputs);
    template <GlideCurve curve, bool constantInputs>
    std::int32_t renderStep(Step& step, float* out, std::int32_t i, std::int32_t n, const Inputs& in);
};

// The glide from `value` towards value + difference over the last `glide` part of a step,
// at stepPosition 0..1 within the step. Shared with the step display.
float xlfoGlideValue(float value, float difference, float glide, XLFO::GlideCurve curve, float stepPosition);
