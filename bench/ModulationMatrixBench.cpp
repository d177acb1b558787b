#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "dsp/wave/Environment.h"
#include "modulation/ModulationMatrix.h"

namespace {

// A source whose cost stays negligible: it copies a precomputed waveform, or publishes a
// constant when asked to (the scalar path).
class TableSource : public wave::Source {
public:
    TableSource(wave::Environment* env, float phase, bool constantValue)
        : wave::Source(env), table(256), constant(constantValue) {
        for (std::size_t i = 0; i < table.size(); ++i)
            table[i] = std::sin(phase + 0.05f * static_cast<float>(i));
    }
    void process(wave::BasicBlock<float>* block, std::int32_t n, std::int32_t) override {
        if (constant) {
            block->fillConstant(table[0], n);
            return;
        }
        std::memcpy(block->data, table.data(), static_cast<std::size_t>(n) * sizeof(float));
        block->setConstant(false);
    }
    std::vector<float> table;
    bool constant;
};

// The product's counts: 145 parameter targets, 50 slot levels, 34 sources in two rows. Every
// one of the 195 target producers is pulled per 256-sample chunk at 48 kHz, as the engine and
// the sources do. Argument 0: no slot; 1: 50 active slots from changing sources spread over the
// parameter targets, five of them on other slots' levels; 2: the same from constant sources.
void BM_ModulationMatrixChunk(benchmark::State& state) {
    const int mode = static_cast<int>(state.range(0));
    wave::Environment env(256);
    env.setSampleRate(48000.0f);
    ModulationMatrixLayout layout;
    layout.setDefaults();
    layout.firstSlotTarget = 145;
    for (std::int32_t s = 0; s < 34; ++s) layout.sources[static_cast<std::size_t>(s)].kind = s < 6 ? 1 : 4;
    for (std::int32_t t = 0; t < 195; ++t) layout.targets[static_cast<std::size_t>(t)] = t < 145 ? t % 18 : 18;
    ModulationMatrix matrix(&env, layout);
    std::vector<std::unique_ptr<TableSource>> sources;
    for (std::int32_t s = 0; s < 34; ++s) {
        sources.push_back(std::make_unique<TableSource>(&env, 0.3f * static_cast<float>(s), mode == 2));
        matrix.setSource(s, sources.back().get(), 0);
    }
    for (std::int32_t t = 0; t < 195; ++t) matrix.getTarget(t).setBase(0.5f);
    if (mode != 0) {
        ModulationMatrix::Controller& c = matrix.getInternalController();
        for (std::int32_t s = 0; s < 50; ++s) {
            c.setAmount(s, 0.1f);
            c.setSource(s, s % 34);
            c.setTarget(s, s < 45 ? (s * 3) % 145 : 145 + (s - 45));
        }
    }
    std::vector<wave::Producer*> producers;
    for (std::int32_t t = 0; t < 195; ++t) producers.push_back(matrix.getTargetProducer(t));

    float sink = 0.0f;
    for (auto _ : state) {
        env.advanceFrame();
        for (wave::Producer* p : producers) sink += p->pull(256)->data[0];
        env.process(256, 0);
    }
    benchmark::DoNotOptimize(sink);
    state.SetItemsProcessed(state.iterations() * 256);
}

} // namespace

BENCHMARK(BM_ModulationMatrixChunk)->Arg(0)->Arg(1)->Arg(2);
