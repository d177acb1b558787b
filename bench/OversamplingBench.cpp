#include "dsp/sr/IIRConverter.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

namespace {

// One 256-sample host chunk up or down per iteration, at 48 kHz (the steeper designs) and
// 96 kHz; the argument is the requested factor.
struct BenchSetup {
    BenchSetup(float rate, int factor) : style(&environment, factor) {
        environment.setSampleRate(rate);
        up.reset(style.createInterpolator());
        down.reset(style.createDecimator());
        host.resize(256);
        for (size_t i = 0; i < host.size(); ++i) host[i] = static_cast<float>(std::sin(0.05 * i));
        high.assign(256 * 32, 0.0f);
        out.resize(256);
    }
    wave::Environment environment;
    sr::IIRConverterStyle style;
    std::unique_ptr<sr::ConverterBase> up;
    std::unique_ptr<sr::ConverterBase> down;
    std::vector<float> host, high, out;
};

void interpolate(benchmark::State& state, float rate) {
    BenchSetup s(rate, static_cast<int>(state.range(0)));
    for (auto _ : state) {
        s.up->process(s.host.data(), s.high.data(), 256);
        benchmark::DoNotOptimize(s.high.data());
    }
    state.SetItemsProcessed(state.iterations() * 256);
}

void decimate(benchmark::State& state, float rate) {
    BenchSetup s(rate, static_cast<int>(state.range(0)));
    s.up->process(s.host.data(), s.high.data(), 256);
    for (auto _ : state) {
        s.down->process(s.high.data(), s.out.data(), 256);
        benchmark::DoNotOptimize(s.out.data());
    }
    state.SetItemsProcessed(state.iterations() * 256);
}

void roundTrip(benchmark::State& state, float rate) {
    BenchSetup s(rate, static_cast<int>(state.range(0)));
    for (auto _ : state) {
        s.up->process(s.host.data(), s.high.data(), 256);
        s.down->process(s.high.data(), s.out.data(), 256);
        benchmark::DoNotOptimize(s.out.data());
    }
    state.SetItemsProcessed(state.iterations() * 256);
}

void BM_OversamplingUp48k(benchmark::State& state) {
    interpolate(state, 48000.0f);
}
void BM_OversamplingDown48k(benchmark::State& state) {
    decimate(state, 48000.0f);
}
void BM_OversamplingRoundTrip48k(benchmark::State& state) {
    roundTrip(state, 48000.0f);
}
void BM_OversamplingRoundTrip96k(benchmark::State& state) {
    roundTrip(state, 96000.0f);
}

} // namespace

BENCHMARK(BM_OversamplingUp48k)->RangeMultiplier(2)->Range(2, 32);
BENCHMARK(BM_OversamplingDown48k)->RangeMultiplier(2)->Range(2, 32);
BENCHMARK(BM_OversamplingRoundTrip48k)->RangeMultiplier(2)->Range(2, 32);
BENCHMARK(BM_OversamplingRoundTrip96k)->RangeMultiplier(2)->Range(2, 16);
