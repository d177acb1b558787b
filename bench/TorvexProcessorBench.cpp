#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/TorvexProcessor.h"

// The product processor as a host runs it: stereo at 48 kHz in 256-frame blocks. The counter
// "xRealtime" is seconds of audio processed per second of wall time.

namespace {

constexpr float Rate = 48000.0f;
constexpr std::int32_t Block = 256;

class ProcessorBench {
public:
    ProcessorBench() : processor(std::make_unique<TorvexProcessor>(1)) {
        processor->getEnvironment()->setSampleRate(Rate);
        processor->reset();
        for (int c = 0; c < 2; ++c) {
            input[c].resize(Block * 64);
            output[c].resize(Block);
            for (std::size_t i = 0; i < input[c].size(); ++i) {
                const double t = static_cast<double>(i) / Rate;
                input[c][i] = static_cast<float>(0.3 * std::sin(2.0 * 3.141592653589793 * (110.0 + 50.0 * c) * t) +
                                                 0.1 * std::sin(2.0 * 3.141592653589793 * 2345.0 * t));
            }
        }
    }

    void set(AbstractPluginParameter& p, float value) { p.setValue(value, 1); }

    void sixBands() {
        set(processor->bands.countParameter, 6.0f);
        const float crossovers[5] = {100.0f, 400.0f, 1500.0f, 5000.0f, 12000.0f};
        const int styles[6] = {1, 4, 8, 11, 13, 15};
        for (int b = 0; b < 6; ++b) {
            BandParameterSet& band = *processor->bands.sets[static_cast<std::size_t>(b)];
            if (b < 5) set(band.crossoverFrequency, std::log2(crossovers[b]));
            set(band.style, static_cast<float>(styles[b]));
            set(band.drive, 0.6f);
        }
        set(processor->highQuality, 1.0f);
    }

    // 50 slots from every kind of source to band targets.
    void fiftySlots() {
        for (int s = 0; s < 50; ++s) {
            ModulationSlotParameterSet& slot = *processor->slots.getSlot(s);
            const int band = s % 6;
            const int offsets[5] = {1, 2, 5, 6, 12};
            set(slot.source, static_cast<float>((s * 7) % 34 + 1));
            set(slot.target, static_cast<float>(5 + 13 * band + offsets[(s / 6) % 5] + 1));
            set(slot.level, 0.2f);
        }
    }

    // One block; `silent` flags the input as constant zero.
    void run(bool silent) {
        const float* in[2] = {silent ? zeros.data() : input[0].data() + position,
                              silent ? zeros.data() : input[1].data() + position};
        float* out[2] = {output[0].data(), output[1].data()};
        std::int32_t flags = silent ? GenericPluginProcessor::SilentInput | GenericPluginProcessor::SilentOutput : 0;
        processor->process(in, 2, out, 2, Block, &flags);
        position = (position + Block) % (input[0].size() - Block);
    }

    std::unique_ptr<TorvexProcessor> processor;
    std::vector<float> input[2];
    std::vector<float> output[2];
    std::vector<float> zeros = std::vector<float>(Block, 0.0f);
    std::size_t position = 0;
};

void report(benchmark::State& state) {
    state.counters["xRealtime"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * Block / Rate, benchmark::Counter::kIsRate);
}

void BM_TorvexDefaultSetting(benchmark::State& state) {
    ProcessorBench bench;
    for (int i = 0; i < 200; ++i) bench.run(false);
    for (auto _ : state) bench.run(false);
    report(state);
}
BENCHMARK(BM_TorvexDefaultSetting);

void BM_TorvexSixBandsHighQuality(benchmark::State& state) {
    ProcessorBench bench;
    bench.sixBands();
    for (int i = 0; i < 200; ++i) bench.run(false);
    for (auto _ : state) bench.run(false);
    report(state);
}
BENCHMARK(BM_TorvexSixBandsHighQuality);

void BM_TorvexSixBandsHighQualityFiftySlots(benchmark::State& state) {
    ProcessorBench bench;
    bench.sixBands();
    bench.fiftySlots();
    for (int i = 0; i < 200; ++i) bench.run(false);
    for (auto _ : state) bench.run(false);
    report(state);
}
BENCHMARK(BM_TorvexSixBandsHighQualityFiftySlots);

// Silent input once the tail has run out: the bypass stage skips the graph.
void BM_TorvexSilentInput(benchmark::State& state) {
    ProcessorBench bench;
    for (int i = 0; i < 200; ++i) bench.run(false);
    for (int i = 0; i < static_cast<int>(12 * Rate / Block); ++i) bench.run(true);
    for (auto _ : state) bench.run(true);
    report(state);
}
BENCHMARK(BM_TorvexSilentInput);

} // namespace
