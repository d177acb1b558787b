/*
 * Times one EQFilter bell band fed by fresh white noise at 48 kHz, one 256-sample block per
 * iteration. The argument selects a static band, a frequency sweep or a sample-accurate gain
 * sweep.
 */
#include <benchmark/benchmark.h>

#include <cmath>
#include <random>

#include "dsp/EQFilter.h"
#include "dsp/wave/Environment.h"

namespace {

constexpr int eqBlock = 256;

class EQNoise : public wave::Source {
public:
    using wave::Source::Source;
    // The generator keeps running across calls, so every block is new noise.
    void process(wave::BasicBlock<float>* block, std::int32_t n, std::int32_t) override {
        std::uniform_real_distribution<float> d(-1.0f, 1.0f);
        for (std::int32_t i = 0; i < n; ++i) block->data[i] = d(rng);
        block->setConstant(false);
    }
    std::mt19937 rng{5};
};

// One bell band at 48 kHz per block of 256 samples: 0 static, 1 frequency sweep (a redesign
// every 4 samples), 2 sample-accurate gain sweep (interpolation, a redesign per decibel).
void BM_EQBell(benchmark::State& state) {
    const int mode = static_cast<int>(state.range(0));
    wave::Environment env;
    env.setSampleRate(48000.0f);
    EQNoise noise(&env);
    EQFilter band(&env, 8);
    band.input = &noise;
    band.sampleAccurateGain = mode == 2;
    band.frequencyBus.setTarget(10.0f, 0.0f);
    band.gainBus.setTarget(6.0f, 0.0f);
    float direction = 1.0f;
    for (auto _ : state) {
        // A new ramp starts only when both buses are idle, and direction flips each time. Mode 1
        // sweeps frequency between 7 and 13, while mode 2 sweeps gain between -12 and 12, starting
        // toward -12.
        if (mode != 0 && !band.frequencyBus.parameter().isRamping() &&
            !band.gainBus.parameter().isRamping()) {
            direction = -direction;
            if (mode == 1) band.frequencyBus.setTarget(10.0f + 3.0f * direction, 50.0f);
            if (mode == 2) band.gainBus.setTarget(12.0f * direction, 50.0f);
        }
        env.advanceFrame();
        benchmark::DoNotOptimize(band.pull(eqBlock)->data);
        env.process(eqBlock, 0);
    }
    state.SetItemsProcessed(state.iterations() * eqBlock);
}

} // namespace

BENCHMARK(BM_EQBell)->Arg(0)->Arg(1)->Arg(2);
