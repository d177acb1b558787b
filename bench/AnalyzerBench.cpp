/*
 * Measures the spectrum analyzer two ways: one channel's frame alone (window, real FFT and
 * magnitude fold) at three transform sizes, and a whole measurement update fed by a stub stereo
 * source. Both benchmarks count one item per iteration, so items per second read as frames or
 * updates per second.
 */
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "dsp/RealFft.h"
#include "dsp/RealTimeFrequencyAnalyzer.h"

namespace {

// The fixed seed gives every run and every size the same noise.
std::vector<float> analyzerNoise(int n) {
    std::mt19937 rng(23);
    std::uniform_real_distribution<float> d(-1.0f, 1.0f);
    std::vector<float> v(static_cast<std::size_t>(n));
    for (auto& x : v) x = d(rng);
    return v;
}

// One analysis frame of one channel: window the history, transform, fold into the spectrum.
void BM_AnalyzerFrame(benchmark::State& state) {
    const auto n = static_cast<std::int32_t>(state.range(0));
    RealFft fft(n);
    fft.setKaiserWindow();
    fft.setSize(n);
    RealFft::Transform t(&fft);
    const std::vector<float> x = analyzerNoise(n);
    std::vector<float> spectrum(static_cast<std::size_t>(n), 0.0f);
    // Each frame loads the whole history from offset 0 and advances by fft.totalWork in one call
    // before reading magnitudes. It keeps n / 2 + 1 bins, for example 1025 for n = 2048.
    for (auto _ : state) {
        t.load(0, x.data(), n);
        t.advance(fft.totalWork);
        t.maxMagnitudes(spectrum.data(), n / 2 + 1);
        benchmark::DoNotOptimize(spectrum.data());
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_AnalyzerFrame)->Arg(512)->Arg(2048)->Arg(8192);

// A display update with one hop of new stereo audio: copy into the history, two transforms.
class HopSource : public IAudioSource {
public:
    // getBlock ignores its arguments, so both channels and the single block return the same 512
    // noise samples. The empty lock and unlock cost nothing inside the timed loop.
    HopSource() : samples(analyzerNoise(512)) {}
    void lock() override {}
    void unlock() override {}
    std::int32_t getBlockLength() override { return 512; }
    const float* getBlock(std::int32_t, std::int32_t) override { return samples.data(); }
    std::int32_t getBlockCount() override { return 1; }
    std::int32_t getChannelCount() override { return 2; }
    std::vector<float> samples;
};

void BM_AnalyzerUpdateOneHop(benchmark::State& state) {
    RealTimeFrequencyAnalyzer analyzer;
    HopSource source;
    auto* m = analyzer.getMeasurement(0);
    m->source = &source;
    for (auto _ : state) {
        // The spectrum is read between the measurement's lock and unlock. Keeping bin 10 alive
        // stops the compiler from dropping the update.
        m->lock();
        benchmark::DoNotOptimize(m->getSpectrum()[10]);
        m->unlock();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_AnalyzerUpdateOneHop);

} // namespace
