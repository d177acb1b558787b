#pragma once

// A product processor driven the way a host drives it: sample rate, reset, parameter changes
// through the processor's own queue and whole blocks through `process`.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <numbers>
#include <random>
#include <vector>

#include "engine/TorvexProcessor.h"

namespace rig {

using Signal = std::vector<float>;

// Hann-windowed sinc at a quarter of the rate, centred on sample `centre` of a signal of
// `length` samples.
inline Signal bandLimitedImpulse(std::int32_t length, std::int32_t centre, float amplitude) {
    Signal s(static_cast<std::size_t>(length), 0.0f);
    for (std::int32_t i = centre - 32; i <= centre + 32; ++i) {
        if (i < 0 || i >= length) continue;
        const double t = i - centre;
        const double sinc = t == 0.0 ? 1.0 : std::sin(std::numbers::pi * t / 2.0) / (std::numbers::pi * t / 2.0);
        const double window = 0.5 * (1.0 + std::cos(std::numbers::pi * t / 32.0));
        s[static_cast<std::size_t>(i)] = static_cast<float>(amplitude * sinc * window);
    }
    return s;
}

inline Signal sine(std::int32_t length, double frequency, double rate, double amplitude) {
    Signal s(static_cast<std::size_t>(length));
    for (std::int32_t i = 0; i < length; ++i)
        s[static_cast<std::size_t>(i)] =
            static_cast<float>(amplitude * std::sin(2.0 * std::numbers::pi * frequency * i / rate));
    return s;
}

// Uniform white noise in [-amplitude, amplitude], the same for the same seed.
inline Signal noise(std::int32_t length, float amplitude, std::uint32_t seed) {
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> u(-amplitude, amplitude);
    Signal s(static_cast<std::size_t>(length));
    for (float& x : s) x = u(random);
    return s;
}

inline float peak(const Signal& s, std::size_t from = 0, std::size_t to = SIZE_MAX) {
    float m = 0.0f;
    for (std::size_t i = from; i < std::min(to, s.size()); ++i) m = std::max(m, std::fabs(s[i]));
    return m;
}

inline std::size_t peakIndex(const Signal& s, std::size_t from = 0, std::size_t to = SIZE_MAX) {
    std::size_t best = from;
    for (std::size_t i = from; i < std::min(to, s.size()); ++i)
        if (std::fabs(s[i]) > std::fabs(s[best])) best = i;
    return best;
}

class ProcessorRig {
public:
    explicit ProcessorRig(int layout = 1, float rate = 48000.0f)
        : processor(std::make_unique<TorvexProcessor>(layout)), sampleRate(rate) {
        processor->getEnvironment()->setSampleRate(rate);
        processor->reset();
    }

    TorvexProcessor& operator*() { return *processor; }
    TorvexProcessor* operator->() { return processor.get(); }

    // A stored value, as the host or the editor sets it; it reaches the graph with the next block.
    void set(AbstractPluginParameter& parameter, float value) { parameter.setValue(value, 1); }

    // Runs `inputs` (one signal per channel, equal lengths) in blocks of `block` frames and
    // returns the outputs. `silentFlag` marks every block as constant-zero input.
    std::vector<Signal> run(const std::vector<Signal>& inputs, std::int32_t block = 256, bool silentFlag = false) {
        const std::int32_t channels = processor->getChannelCount();
        const std::size_t length = inputs.empty() ? 0 : inputs[0].size();
        std::vector<Signal> outputs(static_cast<std::size_t>(channels), Signal(length, 0.0f));
        for (std::size_t p = 0; p < length; p += static_cast<std::size_t>(block)) {
            const auto n = static_cast<std::int32_t>(std::min<std::size_t>(static_cast<std::size_t>(block), length - p));
            const float* in[2] = {};
            float* out[2] = {};
            for (std::int32_t c = 0; c < channels; ++c) {
                in[c] = inputs[static_cast<std::size_t>(std::min<std::int32_t>(c, static_cast<std::int32_t>(inputs.size()) - 1))]
                            .data() + p;
                out[c] = outputs[static_cast<std::size_t>(c)].data() + p;
            }
            flags = silentFlag ? GenericPluginProcessor::SilentInput | GenericPluginProcessor::SilentOutput : 0;
            processor->process(in, channels, out, channels, n, &flags);
        }
        return outputs;
    }

    // The same signal on every channel, into outputs sized beforehand (one per channel, each
    // as long as the input): allocates nothing.
    void processInto(const Signal& input, std::vector<Signal>& outputs, std::int32_t block = 256) {
        const std::int32_t channels = processor->getChannelCount();
        for (std::size_t p = 0; p < input.size(); p += static_cast<std::size_t>(block)) {
            const auto n = static_cast<std::int32_t>(std::min<std::size_t>(static_cast<std::size_t>(block), input.size() - p));
            const float* in[2] = {input.data() + p, input.data() + p};
            float* out[2] = {};
            for (std::int32_t c = 0; c < channels; ++c) out[c] = outputs[static_cast<std::size_t>(c)].data() + p;
            flags = 0;
            processor->process(in, channels, out, channels, n, &flags);
        }
    }

    // The same signal on every channel.
    std::vector<Signal> runMono(const Signal& input, std::int32_t block = 256, bool silentFlag = false) {
        return run(std::vector<Signal>(static_cast<std::size_t>(processor->getChannelCount()), input), block,
                   silentFlag);
    }

    std::unique_ptr<TorvexProcessor> processor;
    float sampleRate;
    std::int32_t flags = 0;
};

} // namespace rig
