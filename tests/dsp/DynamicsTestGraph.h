#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "dsp/wave/Environment.h"
#include "dsp/wave/Producer.h"

namespace dynamics_test {

// Plays a prepared signal into the graph; past its end it repeats the last sample. A signal
// marked constant flags its blocks constant (all samples must then be equal).
class SignalSource : public wave::Source {
public:
    explicit SignalSource(wave::Environment* env, std::vector<float> s = {}, bool flagConstant = false)
        : wave::Source(env), samples(std::move(s)), constant(flagConstant) {}

    void process(wave::BasicBlock<float>* block, std::int32_t n, std::int32_t) override {
        for (std::int32_t i = 0; i < n; ++i) {
            const std::size_t at = position + static_cast<std::size_t>(i);
            block->data[i] = samples.empty() ? 0.0f : samples[std::min(at, samples.size() - 1)];
        }
        position += static_cast<std::size_t>(n);
        block->setConstant(constant);
    }

    std::vector<float> samples;
    bool constant;
    std::size_t position = 0;
};

// Runs `total` samples in chunks of `chunk` through the graph the way the processor does
// (advance frame, pull, post-pull phase) and collects what `output` published.
inline std::vector<float> run(wave::Environment& env, wave::Producer& output, std::int32_t total,
                              std::int32_t chunk = 64) {
    std::vector<float> result;
    result.reserve(static_cast<std::size_t>(total));
    for (std::int32_t done = 0; done < total;) {
        const std::int32_t n = std::min(chunk, total - done);
        env.advanceFrame();
        const wave::BasicBlock<float>* block = output.pull(n);
        result.insert(result.end(), block->data, block->data + n);
        env.process(n, 0);
        done += n;
    }
    return result;
}

inline std::vector<float> steps(std::initializer_list<std::pair<float, std::int32_t>> parts) {
    std::vector<float> v;
    for (const auto& [value, count] : parts) v.insert(v.end(), static_cast<std::size_t>(count), value);
    return v;
}

} // namespace dynamics_test
