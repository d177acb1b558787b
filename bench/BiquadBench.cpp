/*
 * Times the biquad kernels, direct form against state variable and one channel against a linked
 * pair, on cascades of 1 to 8 Butterworth low-pass sections. It also times a cascade decaying
 * after an impulse and a crossover filter whose frequency keeps ramping. Coefficients sit five per
 * section and state four per section in flat arrays, so section k starts at 5 * k and 4 * k. Items
 * are processed samples, counted once per channel.
 */
#include <benchmark/benchmark.h>

#include <cmath>
#include <numbers>
#include <random>
#include <vector>

#include "dsp/AnalogFilterPrototype.h"
#include "dsp/BiquadKernels.h"
#include "dsp/CrossoverFilter.h"
#include "dsp/wave/Environment.h"

namespace {

constexpr int benchBlock = 256;

// Each call restarts the generator with seed 17, so the pair benchmark's inA and inB hold
// identical samples.
std::vector<float> benchNoise(int n) {
    std::mt19937 rng(17);
    std::uniform_real_distribution<float> d(-1.0f, 1.0f);
    std::vector<float> v(n);
    for (auto& x : v) x = d(rng);
    return v;
}

// Sections of a Butterworth low pass of twice the section count at 1 kHz, 48 kHz.
std::vector<double> benchSections(int sections, bool stateVariable) {
    // The design order is twice the section count, for example order 6 for 3 sections. The vector
    // is sized from p.sectionCount(), and callers index it up to their own section count.
    AnalogFilterPrototype p;
    p.design(AnalogFilterPrototype::Butterworth, AnalogFilterPrototype::LowPass, 2.0f * sections, defaultQ,
             1.0f);
    p.setFrequency(1000.0, 1e-3);
    std::vector<double> c(5 * p.sectionCount());
    // This is the prewarped frequency ratio for 1 kHz at 48 kHz, tan(pi / 48), about 0.0655.
    const double x = std::tan(std::numbers::pi * 1000.0 / 48000.0);
    for (int i = 0; i < p.sectionCount(); ++i) p.section(i).toDigital(&c[5 * i], x, stateVariable);
    return c;
}

// One channel, one block of 256 samples through 1..8 sections.
template <bool StateVariable>
void BM_BiquadOneChannel(benchmark::State& state) {
    const int sections = static_cast<int>(state.range(0));
    const auto c = benchSections(sections, StateVariable);
    const auto in = benchNoise(benchBlock);
    std::vector<float> out(benchBlock);
    std::vector<double> s(4 * sections, 0.0);
    for (auto _ : state) {
        // Section 0 reads the input and every later section runs in place on out, so out carries
        // each stage's result into the next.
        for (int k = 0; k < sections; ++k) {
            const float* src = k == 0 ? in.data() : out.data();
            if (StateVariable) {
                biquad::runStateVariable(&c[5 * k], &s[4 * k], src, out.data(), benchBlock);
            } else {
                biquad::runDirectForm(&c[5 * k], &s[4 * k], src, out.data(), benchBlock);
            }
        }
        // Flushing runs once per block over all sections and is part of the timed cost.
        biquad::flushTinyState(s.data(), sections);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * benchBlock);
}

// Two linked channels in one pass.
template <bool StateVariable>
void BM_BiquadTwoChannels(benchmark::State& state) {
    const int sections = static_cast<int>(state.range(0));
    const auto c = benchSections(sections, StateVariable);
    const auto inA = benchNoise(benchBlock), inB = benchNoise(benchBlock);
    std::vector<float> outA(benchBlock), outB(benchBlock);
    std::vector<double> sA(4 * sections, 0.0), sB(4 * sections, 0.0);
    for (auto _ : state) {
        for (int k = 0; k < sections; ++k) {
            const float* a = k == 0 ? inA.data() : outA.data();
            const float* b = k == 0 ? inB.data() : outB.data();
            if (StateVariable) {
                biquad::runStateVariable2(&c[5 * k], &sA[4 * k], &sB[4 * k], a, b, outA.data(), outB.data(),
                                          benchBlock);
            } else {
                biquad::runDirectForm2(&c[5 * k], &sA[4 * k], &sB[4 * k], a, b, outA.data(), outB.data(),
                                       benchBlock);
            }
        }
        benchmark::DoNotOptimize(outA.data());
        benchmark::DoNotOptimize(outB.data());
    }
    // Each iteration produces 256 samples on each of the two channels.
    state.SetItemsProcessed(state.iterations() * benchBlock * 2);
}

// DenseRange(1, 8) registers every section count from 1 to 8 under each name.
BENCHMARK(BM_BiquadOneChannel<false>)->Name("BiquadDirectForm/sections")->DenseRange(1, 8);
BENCHMARK(BM_BiquadOneChannel<true>)->Name("BiquadStateVariable/sections")->DenseRange(1, 8);
BENCHMARK(BM_BiquadTwoChannels<false>)->Name("BiquadDirectFormPair/sections")->DenseRange(1, 8);
BENCHMARK(BM_BiquadTwoChannels<true>)->Name("BiquadStateVariablePair/sections")->DenseRange(1, 8);

// A decaying tail must not cost more than signal: the same cascade fed silence after an impulse.
void BM_BiquadDecayingTail(benchmark::State& state) {
    // Four sections give an order-8 low pass, with 16 state values.
    const auto c = benchSections(4, false);
    std::vector<float> block(benchBlock, 0.0f);
    std::vector<double> s(16, 0.0);
    int count = 0;
    for (auto _ : state) {
        // An impulse enters only on iterations 0, 4096, 8192 and so on. In between, the cascade is
        // fed zeros so its state decays toward tiny values, and the timing shows whether that tail
        // slows the kernel.
        if (count++ % 4096 == 0) block[0] = 1.0f;
        for (int k = 0; k < 4; ++k)
            biquad::runDirectForm(&c[5 * k], &s[4 * k], block.data(), block.data(), benchBlock);
        biquad::flushTinyState(s.data(), 4);
        // Clearing the block after filtering throws the output away, so the next block's input is
        // silence again.
        std::fill(block.begin(), block.end(), 0.0f);
    }
    state.SetItemsProcessed(state.iterations() * benchBlock);
}
BENCHMARK(BM_BiquadDecayingTail);

// A 48 dB/oct crossover filter with its frequency ramping through every block (segments of
// 32 samples), as a band splitter pulls it.
void BM_CrossoverRampingFrequency(benchmark::State& state) {
    wave::Environment env;
    env.setSampleRate(48000.0f);
    CrossoverFilter filter(&env);
    filter.slope = CrossoverFilter::Slope48;
    const auto in = benchNoise(benchBlock);
    struct Input : wave::Source {
        Input(wave::Environment* e, const std::vector<float>& s) : wave::Source(e), samples(s) {}
        void process(wave::BasicBlock<float>* block, std::int32_t n, std::int32_t) override {
            std::copy(samples.begin(), samples.begin() + n, block->data);
            block->setConstant(false);
        }
        const std::vector<float>& samples;
    } source(&env, in);
    filter.input = &source;
    // When no ramp is running, the target flips to 14 from 6 or to 6 from 14. The first ramp
    // therefore goes to 14, and each ramp lasts 200 by the bus's own units.
    float target = 6.0f;
    for (auto _ : state) {
        if (!filter.frequencyBus.parameter().isRamping()) {
            target = target > 10.0f ? 6.0f : 14.0f;
            filter.frequencyBus.setTarget(target, 200.0f);
        }
        // Each block follows the same order: advance the frame, pull the result, then let the
        // environment process the chunk.
        env.advanceFrame();
        benchmark::DoNotOptimize(filter.pull(benchBlock)->data);
        env.process(benchBlock, 0);
    }
    state.SetItemsProcessed(state.iterations() * benchBlock);
}
BENCHMARK(BM_CrossoverRampingFrequency);

} // namespace
