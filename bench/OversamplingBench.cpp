#include "dsp/CpuFeatures.h"
#include "dsp/sr/IIRConverter.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

namespace {

// One 256-sample host chunk up or down per iteration, at 48 kHz (the steeper designs) and
// 96 kHz; the first argument is the requested factor, the second the kernels: 0 the scalar
// reference, 1 SSE2, 2 AVX2+FMA (reported as an error on a CPU without them).
struct BenchSetup {
    BenchSetup(float rate, benchmark::State& state)
        : style(&environment, static_cast<int>(state.range(0))) {
        environment.setSampleRate(rate);
        const dsp::KernelSet set = state.range(1) == 2 ? dsp::KernelSet::Avx2Fma : dsp::KernelSet::Sse2;
        if (set == dsp::KernelSet::Avx2Fma && dsp::detectedKernelSet() != set)
            state.SkipWithError("this CPU lacks AVX2 or FMA");
        // The converters take the kernel set when built and reset.
        const dsp::KernelSet previous = dsp::forceKernelSet(set);
        up.reset(static_cast<sr::IIRConverter*>(style.createInterpolator()));
        down.reset(static_cast<sr::IIRConverter*>(style.createDecimator()));
        const bool scalar = state.range(1) == 0;
        up->useScalarKernels(scalar);
        down->useScalarKernels(scalar);
        dsp::forceKernelSet(previous);
        host.resize(256);
        for (size_t i = 0; i < host.size(); ++i) host[i] = static_cast<float>(std::sin(0.05 * i));
        high.assign(256 * 32, 0.0f);
        out.resize(256);
    }
    wave::Environment environment;
    sr::IIRConverterStyle style;
    std::unique_ptr<sr::IIRConverter> up;
    std::unique_ptr<sr::IIRConverter> down;
    std::vector<float> host, high, out;
};

void interpolate(benchmark::State& state, float rate) {
    BenchSetup s(rate, state);
    for (auto _ : state) {
        s.up->process(s.host.data(), s.high.data(), 256);
        benchmark::DoNotOptimize(s.high.data());
    }
    state.SetItemsProcessed(state.iterations() * 256);
}

void decimate(benchmark::State& state, float rate) {
    BenchSetup s(rate, state);
    s.up->process(s.host.data(), s.high.data(), 256);
    for (auto _ : state) {
        s.down->process(s.high.data(), s.out.data(), 256);
        benchmark::DoNotOptimize(s.out.data());
    }
    state.SetItemsProcessed(state.iterations() * 256);
}

void roundTrip(benchmark::State& state, float rate) {
    BenchSetup s(rate, state);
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

// Scalar (vector:0), SSE2 (vector:1) and AVX2+FMA (vector:2) side by side for every factor.
BENCHMARK(BM_OversamplingUp48k)->ArgNames({"factor", "vector"})->ArgsProduct({{2, 8, 32}, {0, 1, 2}});
BENCHMARK(BM_OversamplingDown48k)->ArgNames({"factor", "vector"})->ArgsProduct({{2, 8, 32}, {0, 1, 2}});
BENCHMARK(BM_OversamplingRoundTrip48k)
    ->ArgNames({"factor", "vector"})
    ->ArgsProduct({{2, 4, 8, 16, 32}, {0, 1, 2}});
BENCHMARK(BM_OversamplingRoundTrip96k)->ArgNames({"factor", "vector"})->ArgsProduct({{2, 4, 8, 16}, {0, 1, 2}});
