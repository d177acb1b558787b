#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

#include "dsp/wave/Producer.h"

namespace graph_test {

// Outputs one value, flagged constant unless told otherwise; counts its computations.
class ValueSource : public wave::Source {
public:
    ValueSource(wave::Environment* env, float v, bool flagConstant = true)
        : wave::Source(env), value(v), constant(flagConstant) {}
    void process(wave::BasicBlock<float>* block, std::int32_t n, std::int32_t) override {
        ++calls;
        for (std::int32_t i = 0; i < n; ++i) block->data[i] = value;
        block->setConstant(constant);
    }
    float value;
    bool constant;
    int calls = 0;
};

// A deterministic signal indexed by the environment's sample position, so the same samples
// come out whatever the chunking.
class SignalSource : public wave::Source {
public:
    SignalSource(wave::Environment* env, float frequency, float amplitude = 1.0f, float offset = 0.0f)
        : wave::Source(env), step(frequency), gain(amplitude), bias(offset) {}
    void process(wave::BasicBlock<float>* block, std::int32_t n, std::int32_t) override {
        const std::int64_t start = environment->getSamplePosition();
        for (std::int32_t i = 0; i < n; ++i) {
            block->data[i] =
                bias + gain * static_cast<float>(std::sin(step * static_cast<double>(start + i)));
        }
        block->setConstant(false);
    }
    double step;
    float gain;
    float bias;
};

// Runs one chunk as the processor does and returns the pulled block.
inline wave::BasicBlock<float>* runChunk(wave::Environment& env, wave::Producer& p, std::int32_t n) {
    env.advanceFrame();
    wave::BasicBlock<float>* b = p.pull(n);
    env.process(n, 0);
    return b;
}

// Pulls `total` samples in chunks of `size`; `between` runs before each chunk with the
// position at which it starts (for parameter changes at fixed positions).
template <class F>
std::vector<float> render(wave::Environment& env, wave::Producer& p, std::int32_t total, std::int32_t size,
                          F between) {
    std::vector<float> out;
    std::int32_t done = 0;
    while (done < total) {
        const std::int32_t n = std::min(size, total - done);
        between(done, n);
        wave::BasicBlock<float>* b = runChunk(env, p, n);
        out.insert(out.end(), b->data, b->data + n);
        done += n;
    }
    return out;
}

} // namespace graph_test
