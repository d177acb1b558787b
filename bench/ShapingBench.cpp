/*
 * Registers, during static initialisation, one benchmark per curve configuration and kernel path
 * for the wave shapers, plus one for the vector table lookup. Each shaper run forces a kernel set,
 * builds both a directly constructed WaveShaper and the one create returns, times whichever the
 * path asks for over a fixed 2048-sample block, then restores the previous set. The avx2 variants
 * are registered only when the CPU reports AVX2+FMA.
 */
#include "dsp/CpuFeatures.h"
#include "engine/shaping/VectorClipKernels.h"
#include "engine/shaping/WaveShaper.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

namespace {

// Each curve over one 2048-sample block (a 256-sample chunk at eight times the rate), once
// through the scalar reference and through the shaper `create` picks (the kernel where one
// exists) on each kernel set: "vector" SSE2, "avx2" AVX2 + FMA (where the CPU has it). Items are samples, so the report reads in samples per second.
struct Shape {
    const char* name;
    // Curve index passed unchanged to both WaveShaper constructors.
    int curve;
    float exponent;
    float negativeScale;
    // When true a per-sample level array is passed to process and create is told; otherwise levels
    // is null.
    bool levelLinked;
};

const Shape shapes[] = {
    {"ArcTan", 0, 1.0f, 1.0f, false},          {"ArcTanB", 0, 1.0f, 0.2f, false},
    {"ArcTanPB", 0, 0.8f, 0.5f, false},        {"DivAbs", 2, 1.0f, 1.0f, false},
    {"DivAbsB", 2, 1.0f, 0.5f, false},         {"DivAbsPB", 2, 0.8f, 0.5f, false},
    // Exponents other than 0.8 take the general form (log and exp for both powers).
    {"ArcTanPB p0.7", 0, 0.7f, 0.5f, false},   {"DivAbsPB p0.7", 2, 0.7f, 0.5f, false},
    {"Sine", 6, 1.0f, 1.0f, false},            {"PolynomeOrder2", 7, 1.0f, 1.0f, false},
    {"PolynomeOrder3", 8, 1.0f, 1.0f, false},  {"PolynomeOrder3PB", 8, 0.8f, 0.5f, false},
    {"Tube", 11, 1.0f, 1.0f, false},           {"TubePB", 11, 0.8f, 0.5f, false},
    {"Triode", 12, 1.0f, 1.0f, false},         {"TriodePB", 12, 0.8f, 0.5f, false},
    {"Rectify", 13, 1.0f, 1.0f, false},        {"TanHyperbolicLL", 4, 1.0f, 1.0f, true},
    {"TanHyperbolicLLPB", 4, 0.8f, 0.5f, true},
};

constexpr int blockLength = 2048;

void run(benchmark::State& state, const Shape& shape, bool vector, dsp::KernelSet set) {
    const dsp::KernelSet previous = dsp::forceKernelSet(set);
    std::vector<float> in(blockLength), level(blockLength), out(blockLength);
    for (int i = 0; i < blockLength; ++i) {
        // Amplitude 3 drives the curves well past plus or minus one.
        in[size_t(i)] = 3.0f * std::sin(0.013f * float(i));
        // Level swings slowly between 0.1 and 0.5.
        level[size_t(i)] = 0.3f + 0.2f * std::sin(0.001f * float(i));
    }
    WaveShaper scalar(shape.curve, shape.exponent, shape.negativeScale);
    // Built for every path, scalar included, while the forced kernel set is in effect.
    auto created = WaveShaper::create(shape.curve, shape.exponent, shape.negativeScale, shape.levelLinked);
    WaveShaper& shaper = vector ? *created : scalar;
    const float* levels = shape.levelLinked ? level.data() : nullptr;
    for (auto _ : state) {
        shaper.process(in.data(), levels, out.data(), blockLength);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * blockLength);
    // Restored only after the timed loop, so the forced set holds for the whole run.
    dsp::forceKernelSet(previous);
}

void lookup(benchmark::State& state) {
    std::vector<float> table(257), x(blockLength), out(blockLength);
    // Entry 256 repeats entry 255 because of the min: both hold exp(255 / 64).
    for (int i = 0; i < 257; ++i) table[size_t(i)] = std::exp(float(std::min(i, 255)) / 64.0f);
    // Inputs stay within 0 to 1.
    for (int i = 0; i < blockLength; ++i) x[size_t(i)] = 0.5f + 0.5f * std::sin(0.01f * float(i));
    const float one = 1.0f;
    const std::int32_t run = blockLength;
    for (auto _ : state) {
        vectorTableLookup(table.data(), 0.0f, 0, 255.0f, 255, x.data(), &one, &one, &run, out.data(), blockLength);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * blockLength);
}

int registerAll() {
    for (const Shape& shape : shapes) {
        // The lambdas refer into the namespace-scope shapes array, which lasts for the whole
        // program, so the references hold whenever a run starts.
        benchmark::RegisterBenchmark((std::string("BM_Shaper/") + shape.name + "/scalar").c_str(),
                                     [&shape](benchmark::State& s) { run(s, shape, false, dsp::KernelSet::Sse2); });
        benchmark::RegisterBenchmark((std::string("BM_Shaper/") + shape.name + "/vector").c_str(),
                                     [&shape](benchmark::State& s) { run(s, shape, true, dsp::KernelSet::Sse2); });
        // Checked at registration, so this file never needs SkipWithError for AVX2.
        if (dsp::detectedKernelSet() == dsp::KernelSet::Avx2Fma)
            benchmark::RegisterBenchmark((std::string("BM_Shaper/") + shape.name + "/avx2").c_str(),
                                         [&shape](benchmark::State& s) { run(s, shape, true, dsp::KernelSet::Avx2Fma); });
    }
    benchmark::RegisterBenchmark("BM_TableLookup/vector", lookup);
    return 0;
}

// Initialising this constant runs registerAll before main, which is how these benchmarks get
// registered without BENCHMARK macros.
const int registered = registerAll();

} // namespace
