#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "dsp/SpectrumSource.h"
#include "editor/product/SpectrumPresenter.h"

namespace {

// A measurement that changes on every read, as the analyser's does while audio plays.
class ChangingSpectrum : public SpectrumSource {
public:
    explicit ChangingSpectrum(int size) : bins(static_cast<std::size_t>(size / 2 + 1)), size(size) {
        std::mt19937 rng(5);
        std::uniform_real_distribution<float> d(0.0f, 1.0f);
        for (float& b : bins) b = d(rng);
    }
    void lock() override {}
    void unlock() override {}
    const float* getSpectrum() override { return bins.data(); }
    std::int32_t getSize() override { return size; }
    std::int32_t getUpdateCount() override { return ++frames; }
    std::vector<float> bins;
    int size;
    int frames = 0;
};

// One animation tick of the band display's presenter: a new measurement, rise and fall, the
// cubic curve across the columns and the cross-column filters. Columns: 59 for the normal
// editor width, 77 for the wide one, 200 for a dense display.
void BM_SpectrumPresenterTick(benchmark::State& state) {
    ChangingSpectrum source(2048);
    SpectrumPresenter presenter(&source);
    presenter.riseTime = 0.1f;
    presenter.fallTime = 3.0f;
    presenter.smoothingWidth = static_cast<int>(state.range(1));
    presenter.columnCount = static_cast<int>(state.range(0));
    presenter.update(40);
    for (auto _ : state) {
        presenter.update(40);
        benchmark::DoNotOptimize(presenter.output());
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SpectrumPresenterTick)->Args({59, 1})->Args({77, 1})->Args({200, 1})->Args({200, 5});

} // namespace
