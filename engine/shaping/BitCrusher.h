#pragma once

#include <cstdint>

#include "dsp/FloatParameter.h"
#include "dsp/wave/Producer.h"
#include "foundation/Property.h"

// Sample-and-hold with quantisation: with drive c a value is held for c² · rate samples and
// quantised to a step of 2^-(23 - sqrt(c) · (24 - bits)). Stays in floating point, so any
// input size is safe. Audio thread.
class BitCrusher : public wave::Filter {
public:
    explicit BitCrusher(wave::Environment* env);

    void filter(wave::BasicBlock<float>* inputBlock, wave::BasicBlock<float>* outputBlock, std::int32_t n,
                std::int32_t flags) override;
    // Counter -1 (the next sample is taken at once), held value 0.
    void reset() override;

    // Limits each new value to 1 - 0.75 c in magnitude.
    Property<bool> limit{nullptr, false};
    // Longest hold in samples (at drive 1).
    Property<float> rate{nullptr, 500.0f};
    Property<float> bits{nullptr, 4.0f};
    // The drive 0..1 (values outside are held at the nearest end); the owner points its input
    // at the chain's drive.
    FloatParameterBus control;

    std::int32_t counter = -1;
    float held = 0.0f;
};
