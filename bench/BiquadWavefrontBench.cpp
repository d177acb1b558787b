#include <benchmark/benchmark.h>

#include <cmath>
#include <numbers>
#include <random>
#include <vector>

#include "dsp/AnalogFilterPrototype.h"
#include "dsp/BiquadKernels.h"

namespace {

constexpr int wavefrontBlock = 256;

std::vector<float> wavefrontNoise(unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> d(-1.0f, 1.0f);
    std::vector<float> v(wavefrontBlock);
    for (auto& x : v) x = d(rng);
    return v;
}

// Two single-section filters of a chain (a 12 dB low pass at 1 kHz and a 4 dB bell at 2.5 kHz),
// 48 kHz: the shape of two neighbouring filters of a band's EQ line.
std::vector<double> wavefrontSections() {
    std::vector<double> c(10);
    const struct {
        int shape;
        float q, gain;
        double frequency;
    } designs[2] = {{AnalogFilterPrototype::LowPass, 0.9f, 1.0f, 1000.0}, {AnalogFilterPrototype::Bell, 3.0f, 1.6f, 2500.0}};
    for (int k = 0; k < 2; ++k) {
        AnalogFilterPrototype p;
        p.design(AnalogFilterPrototype::Butterworth, designs[k].shape, 2.0f, designs[k].q, designs[k].gain);
        p.setFrequency(designs[k].frequency, 1.0 / designs[k].frequency);
        p.section(0).toDigital(&c[5 * k], std::tan(std::numbers::pi * designs[k].frequency / 48000.0), false);
    }
    return c;
}

// One block of a linked pair through two filters' sections: range 0 two paired passes (one
// section after the other), range 1 the wavefront pass.
void BM_BiquadTwoFiltersLinked(benchmark::State& state) {
    const bool wavefront = state.range(0) != 0;
    const auto c = wavefrontSections();
    const auto inA = wavefrontNoise(3), inB = wavefrontNoise(4);
    std::vector<float> midA(wavefrontBlock), midB(wavefrontBlock), outA(wavefrontBlock), outB(wavefrontBlock);
    double s[4][4] = {};
    for (auto _ : state) {
        if (wavefront) {
            biquad::runDirectForm2Wavefront(&c[0], &c[5], s[0], s[1], s[2], s[3], inA.data(), inB.data(), midA.data(),
                                            midB.data(), outA.data(), outB.data(), wavefrontBlock);
        } else {
            biquad::runDirectForm2(&c[0], s[0], s[1], inA.data(), inB.data(), midA.data(), midB.data(), wavefrontBlock);
            biquad::runDirectForm2(&c[5], s[2], s[3], midA.data(), midB.data(), outA.data(), outB.data(),
                                   wavefrontBlock);
        }
        benchmark::DoNotOptimize(outA.data());
        benchmark::DoNotOptimize(outB.data());
    }
    state.SetItemsProcessed(state.iterations() * wavefrontBlock);
}
BENCHMARK(BM_BiquadTwoFiltersLinked)->Arg(0)->Arg(1);

} // namespace
