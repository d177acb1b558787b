#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "dsp/CpuFeatures.h"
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

    // Six bands of six different styles, or of one style when `only` is 0..15.
    void sixBands(int only = -1) {
        set(processor->bands.countParameter, 6.0f);
        const float crossovers[5] = {100.0f, 400.0f, 1500.0f, 5000.0f, 12000.0f};
        int styles[6] = {1, 4, 8, 11, 13, 15};
        if (only >= 0) std::fill(std::begin(styles), std::end(styles), only);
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

// Six bands with High Quality on, every band in the same style, on each kernel set the CPU
// has: a producer who puts one of the costlier styles on every band gets this speed.
void sixBandsOneStyle(benchmark::State& state, int style, dsp::KernelSet kernels) {
    const dsp::KernelSet previous = dsp::forceKernelSet(kernels);
    {
        // Built under the forced set: the oversampling converters take it when made and reset.
        ProcessorBench bench;
        bench.sixBands(style);
        for (int i = 0; i < 200; ++i) bench.run(false);
        for (auto _ : state) bench.run(false);
        report(state);
    }
    dsp::forceKernelSet(previous);
}

int registerStyles() {
    ProcessorBench names;
    const AbstractPluginParameter& style = names.processor->bands.sets[0]->style;
    std::vector<dsp::KernelSet> sets = {dsp::KernelSet::Sse2};
    if (dsp::detectedKernelSet() == dsp::KernelSet::Avx2Fma) sets.push_back(dsp::KernelSet::Avx2Fma);
    for (dsp::KernelSet kernels : sets) {
        for (int s = 0; s < 16; ++s) {
            const std::string name = "BM_TorvexSixBandsHighQualityStyle/" +
                                     std::string(kernels == dsp::KernelSet::Avx2Fma ? "Avx2Fma/" : "Sse2/") +
                                     style.getText(static_cast<float>(s));
            benchmark::RegisterBenchmark(name.c_str(), [s, kernels](benchmark::State& state) {
                sixBandsOneStyle(state, s, kernels);
            });
        }
    }
    return 0;
}

const int stylesRegistered = registerStyles();

// The worst single process call a host sees: one-frame blocks at 96 kHz, and before the timed
// call a burst of every parameter (a preset load or a state restore: each value moved between
// its minimum and maximum alternately), applied on the audio thread at the start of that call.
// The counter "us" is the mean cost of such a call.
void BM_TorvexParameterBurst96k(benchmark::State& state) {
    TorvexProcessor processor(1);
    processor.getEnvironment()->setSampleRate(96000.0f);
    processor.reset();
    float inL = 0.1f, inR = -0.1f, outL = 0.0f, outR = 0.0f;
    const float* in[2] = {&inL, &inR};
    float* out[2] = {&outL, &outR};
    auto one = [&] {
        std::int32_t flags = 0;
        processor.process(in, 2, out, 2, 1, &flags);
    };
    for (int i = 0; i < 1000; ++i) one();
    const int count = processor.getNumParameters();
    bool high = false;
    double seconds = 0.0;
    for (auto _ : state) {
        state.PauseTiming();
        high = !high;
        for (int i = 0; i < count; ++i) {
            if (AbstractPluginParameter* p = processor.getParameter(i)) p->setValue(high ? p->getMaximum() : p->getMinimum(), 1);
        }
        state.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();
        one();
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    state.counters["us"] = 1e6 * seconds / static_cast<double>(state.iterations());
}
BENCHMARK(BM_TorvexParameterBurst96k)->Iterations(50);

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
