#include "dsp/FilterAnalyzer.h"

#include <cmath>

FilterAnalyzer::FilterAnalyzer(wave::Environment* env) : wave::Filter(env) {
    setStateful();
}

void FilterAnalyzer::propertyChanged(AbstractProperty*) {
    inverseThreshold = 1.0f / threshold.get();
}

void FilterAnalyzer::filter(wave::BasicBlock<float>* inputBlock, wave::BasicBlock<float>* outputBlock,
                            std::int32_t n, std::int32_t) {
    // First-order approximation of the one-pole coefficient. A time constant of 0 (or one so
    // short that the coefficient passes 1) would divide by zero or make the recursion
    // overshoot without bound (a negative one is meaningless); the state then simply jumps to the
    // input.
    float a = 1000.0f / (environment->getSampleRate() * timeConstant.get());
    if (!(a > 0.0f && a < 1.0f)) a = 1.0f;
    const float* x = inputBlock->data;
    float* y = outputBlock->data;
    const float t = threshold.get();
    const float inverse = inverseThreshold;
    float s = state;
    for (std::int32_t i = 0; i < n; ++i) {
        s += a * (x[i] - s);
        y[i] = s >= t ? 1.0f : s * inverse;
    }
    state = s;
}
