#pragma once

#include <cstdint>

#include "dsp/BiquadFilter.h"
#include "dsp/FloatParameter.h"

// Low-pass, high-pass or all-pass filter of one split point of a band splitter: a Butterworth
// filter of half the order applied twice (Linkwitz-Riley), so that the low and high pass of a
// split add up to an all-pass, which the all-pass response reproduces for bands that do not
// pass through the split. Frequencies arrive as log2 of hertz and may move inside a block;
// coefficients are recomputed at most every 4 samples, for small moves every 32, and a jump of
// the frequency is followed at 2 octaves per millisecond at most. While the frequency moves the
// sections run in state-variable form: unlike the direct form (whose states at a low frequency
// are large and meant for the old coefficients) it stays bounded whatever the jumps; a still
// frequency runs in the cheaper direct form.
class CrossoverFilter : public BiquadFilter {
public:
    enum Response : std::int32_t { LowPass = 0, HighPass = 1, AllPass = 2 };
    // 6, 12, 24, 36 and 48 dB per octave.
    enum Slope : std::int32_t { Slope6 = 0, Slope12 = 1, Slope24 = 2, Slope36 = 3, Slope48 = 4 };

    static constexpr int maxSections = 4;

    explicit CrossoverFilter(wave::Environment* env);

    void computeCoefficients(std::int32_t n, Cascade& cascade) override;
    void propertyChanged(AbstractProperty* property) override;
    void reset() override;

    // Crossover frequency as log2 of hertz, 0..15 (10 = 1024 Hz).
    FloatParameterBus frequencyBus;
    // Where the frequency block is pulled from; an owner may point it at a shared producer.
    wave::Producer* frequencySource;
    Property<Response> response{this, LowPass};
    Property<Slope> slope{this, Slope24};

    // Configuration of the current slope and response.
    bool doubled = false;
    bool invertCopy = false;
    std::int32_t order = 0;
    std::int32_t sectionCount = 0; // sections of one application
    std::int32_t sectionOrders[maxSections] = {};
    float sectionQs[maxSections] = {};
    bool configured = false;
    float lastFrequency = -1.0f;
    // Direct-form sets of all sections in use.
    double coefficientSet[maxSections * 5] = {};
    // The same sections in state-variable form, as the cascade runs them while the frequency moves.
    double stateVariableSet[maxSections * 5] = {};

private:
    void configure();
    void computeSet(float log2Frequency);
};
