#pragma once

#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

#include "dsp/GraphTestSources.h"
#include "dsp/wave/Producer.h"

namespace engine_test {

using graph_test::render;
using graph_test::runChunk;

// Plays a fixed list of samples by the environment's sample position (zeros past the end), so
// the same samples come out whatever the chunking.
class VectorSource : public wave::Source {
public:
    VectorSource(wave::Environment* env, std::vector<float> s) : wave::Source(env), samples(std::move(s)) {}
    void process(wave::BasicBlock<float>* block, std::int32_t n, std::int32_t) override {
        const std::int64_t start = environment->getSamplePosition();
        for (std::int32_t i = 0; i < n; ++i) {
            const std::int64_t at = start + i;
            block->data[i] = at < static_cast<std::int64_t>(samples.size()) ? samples[static_cast<size_t>(at)] : 0.0f;
        }
        block->setConstant(false);
    }
    std::vector<float> samples;
};

inline std::vector<float> sine(int n, double frequency, double rate, double amplitude, double phase = 0.0) {
    std::vector<float> v(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i)
        v[static_cast<size_t>(i)] = static_cast<float>(amplitude * std::sin(2.0 * std::numbers::pi * frequency * i / rate + phase));
    return v;
}

// Renders `total` samples in chunks of `size` with nothing changing in between.
inline std::vector<float> renderPlain(wave::Environment& env, wave::Producer& p, std::int32_t total, std::int32_t size) {
    return render(env, p, total, size, [](std::int32_t, std::int32_t) {});
}

inline double dB(double gain) { return 20.0 * std::log10(gain); }

} // namespace engine_test
