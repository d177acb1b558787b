/*
 * Times the halfband interpolation and decimation kernels of an 8x IIR converter design at 48 kHz
 * with 256 host samples per call, comparing three single-stage calls chained by hand with one call
 * that runs the whole cascade, on SSE2 or AVX2+FMA kernels. KernelSetup builds the design, fills
 * the host signal and zeroes the buffers and filter state, and every benchmark then reads the
 * design's coefficients and stage sizes. The staged variants walk the coefficient and state arrays
 * themselves, advancing one offset by each stage's coefficient count and another by that stage's
 * state size for the chosen kernel set.
 */
#include "dsp/CpuFeatures.h"
#include "dsp/sr/HalfbandDesign.h"
#include "dsp/sr/HalfbandVectorAvx2.h"
#include "dsp/sr/IIRConverter.h"
#include "dsp/wave/Environment.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

namespace {

// The 8x cascade at 48 kHz, 256 host samples per call: the one-pass cascade kernels against the
// same stages run one after the other (argument 0: SSE2, 1: AVX2+FMA).
struct KernelSetup {
    // environment is declared before style, so it is constructed when style takes its address.
    explicit KernelSetup(benchmark::State& state) : style(&environment, 8) {
        environment.setSampleRate(48000.0f);
        // Runs after setSampleRate so the design is made for 48 kHz.
        style.updateDesign();
        avx2 = state.range(0) == 1;
        // Once skipped, the timed loop runs no iterations, so the AVX2 kernels are never called on
        // a CPU without them.
        if (avx2 && dsp::detectedKernelSet() != dsp::KernelSet::Avx2Fma) state.SkipWithError("no AVX2+FMA");
        host.resize(256);
        for (size_t i = 0; i < host.size(); ++i) host[i] = static_cast<float>(std::sin(0.05 * i));
        // 256 * 8 = 2048 samples, the 8x output; a and b get the same size though the middle
        // stages only need 512 and 1024.
        high.assign(256 * 8, 0.0f);
        a.assign(256 * 8, 0.0f);
        b.assign(256 * 8, 0.0f);
        out.assign(256, 0.0f);
        stateFloats.assign(256, 0.0f);
    }
    wave::Environment environment;
    sr::IIRConverterStyle style;
    bool avx2 = false;
    std::vector<float> host, high, a, b, out, stateFloats;
    // One decimation carry per stage, indexed by stage number.
    float carries[sr::maxHalfbandStages] = {};
};

void BM_HalfbandStagesUp(benchmark::State& state) {
    KernelSetup s(state);
    const float* c = s.style.getCoefficients().data();
    const auto& sizes = s.style.getStageSizes();
    for (auto _ : state) {
        const float* source = s.host.data();
        int length = 256, co = 0, so = 0;
        // Three halfband stages make the 8x factor, 2 * 2 * 2.
        for (int st = 0; st < 3; ++st) {
            // Stage 0 writes a, stage 1 reads a and writes b, stage 2 reads b and writes high, so
            // no stage reads the buffer it writes.
            float* d = st == 2 ? s.high.data() : (st == 0 ? s.a.data() : s.b.data());
            if (s.avx2)
                sr::interpolateStageAvx2(c + co, sizes[st], s.stateFloats.data() + so, source, d, length);
            else
                sr::interpolateStageVector(c + co, sizes[st], s.stateFloats.data() + so, source, d, length);
            source = d;
            // length is each stage's input count: 256, then 512, then 1024, giving 2048 samples in
            // high.
            length *= 2;
            co += sizes[st];
            // The two kernel sets have their own state-size functions, so the offset must follow
            // the set in use.
            so += s.avx2 ? sr::avx2StateSizeFor(sizes[st]) : sr::vectorStateSizeFor(sizes[st]);
        }
        benchmark::DoNotOptimize(s.high.data());
    }
}

void BM_HalfbandCascadeUp(benchmark::State& state) {
    KernelSetup s(state);
    const float* c = s.style.getCoefficients().data();
    const auto& sizes = s.style.getStageSizes();
    for (auto _ : state) {
        if (s.avx2)
            sr::interpolateCascadeAvx2(c, sizes.data(), 3, s.stateFloats.data(), s.host.data(), s.high.data(),
                                       256);
        else
            sr::interpolateCascadeVector(c, sizes.data(), 3, s.stateFloats.data(), s.host.data(),
                                         s.high.data(), 256);
        benchmark::DoNotOptimize(s.high.data());
    }
}

void BM_HalfbandStagesDown(benchmark::State& state) {
    KernelSetup s(state);
    const float* c = s.style.getCoefficients().data();
    const auto& sizes = s.style.getStageSizes();
    // A slower sine, filled once, serves as the 2048-sample high-rate input.
    for (size_t i = 0; i < s.high.size(); ++i) s.high[i] = static_cast<float>(std::sin(0.01 * i));
    for (auto _ : state) {
        const float* source = s.high.data();
        // Here length is each stage's output count: stage 2 turns 2048 samples into 1024, stage 1
        // into 512, stage 0 into the 256 of out.
        int length = 1024;
        // Starts from the total written as 5 + 3 + 3 = 11; subtracting sizes[2], then sizes[1],
        // then sizes[0] gives each stage's starting offset.
        int co = 5 + 3 + 3, so = 0;
        // Sums the state of all three stages first so the reverse walk below can subtract each
        // stage's share.
        for (int st = 0; st < 3; ++st)
            so += s.avx2 ? sr::avx2StateSizeFor(sizes[st]) : sr::vectorStateSizeFor(sizes[st]);
        // Decimation runs the stages in reverse, highest-rate stage first.
        for (int st = 2; st >= 0; --st) {
            co -= sizes[st];
            so -= s.avx2 ? sr::avx2StateSizeFor(sizes[st]) : sr::vectorStateSizeFor(sizes[st]);
            // Only the last stage, 0, writes the host-rate output.
            float* d = st == 0 ? s.out.data() : s.a.data();
            if (s.avx2)
                sr::decimateStageAvx2(c + co, sizes[st], s.stateFloats.data() + so, s.carries[st], source, d,
                                      length);
            else
                sr::decimateStageVector(c + co, sizes[st], s.stateFloats.data() + so, s.carries[st], source,
                                        d, length);
            source = d;
            length /= 2;
        }
        benchmark::DoNotOptimize(s.out.data());
    }
}

void BM_HalfbandCascadeDown(benchmark::State& state) {
    KernelSetup s(state);
    const float* c = s.style.getCoefficients().data();
    const auto& sizes = s.style.getStageSizes();
    for (size_t i = 0; i < s.high.size(); ++i) s.high[i] = static_cast<float>(std::sin(0.01 * i));
    for (auto _ : state) {
        if (s.avx2)
            sr::decimateCascadeAvx2(c, sizes.data(), 3, s.stateFloats.data(), s.carries, s.high.data(),
                                    s.out.data(), 256);
        else
            sr::decimateCascadeVector(c, sizes.data(), 3, s.stateFloats.data(), s.carries, s.high.data(),
                                      s.out.data(), 256);
        benchmark::DoNotOptimize(s.out.data());
    }
}

} // namespace

BENCHMARK(BM_HalfbandStagesUp)->Arg(0)->Arg(1);
BENCHMARK(BM_HalfbandCascadeUp)->Arg(0)->Arg(1);
BENCHMARK(BM_HalfbandStagesDown)->Arg(0)->Arg(1);
BENCHMARK(BM_HalfbandCascadeDown)->Arg(0)->Arg(1);
