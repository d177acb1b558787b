#pragma once

#include <cstdint>

#include "dsp/VectorFIR.h"
#include "dsp/wave/Producer.h"
#include "foundation/Property.h"

// Activity measure between 0 and 1: the input smoothed by a one-pole lowpass, relative to a
// threshold and saturating at 1. Audio thread: filter, reset; the properties are set outside
// the chunk.
class FilterAnalyzer : public wave::Filter, public PropertyOwner {
public:
    explicit FilterAnalyzer(wave::Environment* env);

    void reset() override { state = 0.0f; }
    void filter(wave::BasicBlock<float>* inputBlock, wave::BasicBlock<float>* outputBlock, std::int32_t n,
                std::int32_t flags) override;
    void propertyChanged(AbstractProperty* property) override;

    Property<float> timeConstant{nullptr, 20.0f}; // ms
    Property<float> threshold{this, 0.005f};
    float state = 0.0f;
    float inverseThreshold = 1.0f / 0.005f;
};
