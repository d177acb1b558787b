#include <benchmark/benchmark.h>

#include <memory>

#include "dsp/wave/Environment.h"
#include "modulation/MidiModSource.h"
#include "modulation/XLFO.h"

namespace {

// Publishes a slowly moving value so that the XLFO takes its per-sample path.
class MovingValue : public wave::Source {
public:
    MovingValue(wave::Environment* env, float start) : wave::Source(env), value(start) {}
    void process(wave::BasicBlock<float>* block, std::int32_t n, std::int32_t) override {
        for (std::int32_t i = 0; i < n; ++i) block->data[i] = value + 1e-6f * static_cast<float>(i);
        block->setConstant(false);
    }
    float value;
};

// One XLFO of 8 steps with sine glides at 5 Hz, 256-sample chunks at 48 kHz. Argument 0: inputs
// constant and pulled; 1: glide and phase offset per sample (modulated); 2: nobody pulls it
// (the environment runs one sample per chunk).
void BM_XLFOChunk(benchmark::State& state) {
    const int mode = static_cast<int>(state.range(0));
    wave::Environment env(256);
    env.setSampleRate(48000.0f);
    XLFO xlfo(&env);
    xlfo.stepCount = 8;
    for (std::int32_t k = 0; k < 8; ++k) {
        xlfo.steps[static_cast<std::size_t>(k)]->value = (k % 2 == 0) ? -0.7f : 0.6f;
        xlfo.steps[static_cast<std::size_t>(k)]->glide = 0.5f;
        xlfo.steps[static_cast<std::size_t>(k)]->glideCurve = XLFO::GlideCurve::Sine;
    }
    xlfo.rate.setTarget(5.0f, 0.0f);
    MovingValue glide(&env, 0.1f);
    MovingValue phase(&env, 0.2f);
    if (mode == 1) {
        xlfo.glide.setInput(&glide);
        xlfo.phaseOffset.setInput(&phase);
    }
    for (auto _ : state) {
        env.advanceFrame();
        if (mode != 2) benchmark::DoNotOptimize(xlfo.pull(256)->data[255]);
        env.process(256, 0);
    }
    state.SetItemsProcessed(state.iterations() * 256);
}
BENCHMARK(BM_XLFOChunk)->Arg(0)->Arg(1)->Arg(2);

// Ten MIDI sources on one cache, one controller message per chunk, all pulled.
void BM_MidiSourcesChunk(benchmark::State& state) {
    wave::Environment env(256);
    env.setSampleRate(48000.0f);
    MidiModSource::Cache cache;
    std::vector<std::unique_ptr<MidiModSource>> sources;
    for (int i = 0; i < 10; ++i) {
        sources.push_back(std::make_unique<MidiModSource>(&env, cache));
        sources.back()->input = MidiModSource::MidiInput::Controller;
        sources.back()->controllerNumber = i;
        sources.back()->responseCurve = MidiModSource::ResponseCurve::Exp;
    }
    int step = 0;
    for (auto _ : state) {
        cache.controlChange(step % 10, 0, static_cast<float>(step % 128) / 127.0f);
        ++step;
        env.advanceFrame();
        for (auto& s : sources) benchmark::DoNotOptimize(s->pull(256)->data[0]);
        env.process(256, 0);
    }
    state.SetItemsProcessed(state.iterations() * 256);
}
BENCHMARK(BM_MidiSourcesChunk);

} // namespace
