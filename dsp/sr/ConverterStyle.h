#pragma once

#include <cstdint>

#include "dsp/wave/Environment.h"

namespace sr {

// A sample-rate converter (interpolating or decimating by its style's factor). Runs on the
// audio thread inside the component that oversamples; allocates nothing after construction.
class ConverterBase : public wave::Component {
public:
    ~ConverterBase() override = default;
    // Host-rate count n; the oversampled side holds n times the style's factor samples.
    // Answers false, writing nothing, when there is nothing to convert.
    virtual bool process(const float* in, float* out, std::int32_t n) = 0;
    virtual void reset() {}
};

// The design shared by the converters of one oversampling component: which factor, and the
// filters that get there. Factor changes arrive from the parameter side; the design follows
// lazily so the converters never see a half-built one.
class ConverterStyleBase : public wave::Component {
public:
    ConverterStyleBase(wave::Environment* env, std::int32_t factor)
        : environment(env), requestedFactor(factor) {}
    ~ConverterStyleBase() override = default;

    // New converters owned by the caller.
    virtual ConverterBase* createDecimator() = 0;
    virtual ConverterBase* createInterpolator() = 0;
    // Latency in host-rate samples of oversampling at `factor` at the current host rate.
    virtual std::int32_t getLatency(std::int32_t factor) = 0;
    virtual std::int32_t getMaxFactor() = 0;
    virtual std::int32_t getFactor() { return requestedFactor; }
    virtual void setFactor(std::int32_t factor) { requestedFactor = factor; }

    wave::Environment* environment;
    std::int32_t requestedFactor;
};

} // namespace sr
