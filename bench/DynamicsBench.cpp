#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

#include "dsp/Capacitor.h"
#include "dsp/Converters.h"
#include "dsp/DelayLine.h"
#include "dsp/Detector.h"
#include "dsp/PeakHold.h"
#include "dsp/wave/Environment.h"

// Scalar reference forms against the SSE forms, side by side in one run: the converters'
// block kernels, the detector chain of one band's dynamics stage and the stepped crossfade.
// Blocks of 256 samples at 48 kHz; items are host samples.

namespace {

constexpr int benchBlock = 256;

// Plays a prepared table in a loop, so that the source itself costs only a copy.
class TableSource : public wave::Source {
public:
    TableSource(wave::Environment* env, std::vector<float> values) : wave::Source(env), table(std::move(values)) {}
    void process(wave::BasicBlock<float>* block, std::int32_t n, std::int32_t) override {
        for (std::int32_t i = 0; i < n; ++i) {
            block->data[i] = table[position];
            if (++position == table.size()) position = 0;
        }
        block->setConstant(false);
    }
    std::vector<float> table;
    size_t position = 0;
};

// Music-like levels: a swing of some 60 dB with a fast wobble, as amplitudes.
std::vector<float> programme(size_t length) {
    std::vector<float> v(length);
    for (size_t i = 0; i < length; ++i) {
        const double level = -30.0 + 28.0 * std::sin(0.0013 * i) + 6.0 * std::sin(0.05 * i);
        v[i] = static_cast<float>(std::pow(10.0, level / 20.0) * std::sin(0.21 * i));
    }
    return v;
}

// The converter as it was before its vector form: the per-sample kernel for varying blocks.
class ScalarDBConverter : public DBConverter {
public:
    using DBConverter::DBConverter;
    void filter(wave::BasicBlock<float>* in, wave::BasicBlock<float>* out, std::int32_t n, std::int32_t flags) override {
        if (in->isConstant()) return DBConverter::filter(in, out, n, flags);
        convertBlockScalar(conversion.get(), in->data, out->data, n);
        out->setConstant(false);
    }
};

// Inputs that cover each conversion's useful range.
std::vector<float> converterInput(int kind) {
    std::vector<float> v(benchBlock);
    for (int i = 0; i < benchBlock; ++i) {
        const float t = static_cast<float>(i) / benchBlock;
        switch (kind) {
        case 0: v[i] = std::pow(10.0f, -6.0f * t) * (i % 2 ? 1.0f : -1.0f); break; // gains
        case 2: v[i] = 0.999f * t; break;                                           // reductions
        default: v[i] = -90.0f + 100.0f * t; break;                                 // decibels
        }
    }
    return v;
}

void BM_DBConverterBlock(benchmark::State& state) {
    const auto conversion = static_cast<DBConverter::Conversion>(state.range(0));
    const bool vector = state.range(1) != 0;
    const std::vector<float> in = converterInput(static_cast<int>(conversion));
    std::vector<float> out(benchBlock);
    for (auto _ : state) {
        if (vector)
            DBConverter::convertBlock(conversion, in.data(), out.data(), benchBlock);
        else
            DBConverter::convertBlockScalar(conversion, in.data(), out.data(), benchBlock);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * benchBlock);
}

void BM_GainLevelConverterBlock(benchmark::State& state) {
    const auto function = static_cast<GainLevelConverter::TransformFunction>(state.range(0));
    const bool vector = state.range(1) != 0;
    std::vector<float> in(benchBlock), out(benchBlock);
    for (int i = 0; i < benchBlock; ++i) in[i] = -1.2f + 2.4f * static_cast<float>(i) / benchBlock;
    for (auto _ : state) {
        if (vector)
            GainLevelConverter::convertBlock(function, in.data(), out.data(), benchBlock);
        else
            GainLevelConverter::convertBlockScalar(function, in.data(), out.data(), benchBlock);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * benchBlock);
}

// One band's dynamics stage: level in dB, the expander's gain computer, the smoother, the
// amount and the gain back to linear. vector:0 runs the per-sample forms of the converters and
// of the detector's law.
void BM_BandDynamics(benchmark::State& state) {
    const bool vector = state.range(0) != 0;
    wave::Environment env;
    env.setSampleRate(48000.0f);
    TableSource input(&env, programme(48000));
    std::unique_ptr<DBConverter> level(vector ? new DBConverter(&env, &input) : new ScalarDBConverter(&env, &input));
    level->conversion = DBConverter::GainToDecibels;
    Detector detector(&env);
    detector.input = level.get();
    detector.perSampleLaw = !vector;
    detector.purpose = Detector::Purpose::Expander;
    detector.gainChangeDomain = GainChangeDomain::Decibels;
    detector.threshold.setTarget(-6.0f, 0.0f);
    detector.ratio.setTarget(2.0f, 0.0f);
    detector.kneeWidth.setTarget(12.0f, 0.0f);
    detector.range.setTarget(36.0f, 0.0f);
    Capacitor smoother(&env);
    smoother.input = &detector;
    smoother.steadyStateSource = &detector;
    smoother.attack.setTarget(0.5f, 0.0f);
    smoother.release.setTarget(0.0002f, 0.0f);
    VolumeFilter scaler(&env, &smoother);
    scaler.gain.setRange(-1.0f, 1.0f);
    scaler.gain.setTarget(0.5f, 0.0f);
    std::unique_ptr<DBConverter> gain(vector ? new DBConverter(&env, &scaler) : new ScalarDBConverter(&env, &scaler));
    gain->conversion = DBConverter::DecibelsToGain;
    for (auto _ : state) {
        env.advanceFrame();
        benchmark::DoNotOptimize(gain->pull(benchBlock)->data);
        env.process(benchBlock, 0);
    }
    state.SetItemsProcessed(state.iterations() * benchBlock);
}

// The stepped crossfade's mixing loop over one block of two voices, with the gain curve
// computed as before, a pow per sample (product:0), and as the delay line now computes it,
// one pow per block continued by a per-sample factor (product:1).
void BM_SteppedCrossfadeCurve(benchmark::State& state) {
    const bool product = state.range(0) != 0;
    const std::vector<float> a = programme(benchBlock), b = programme(2 * benchBlock);
    std::vector<float> out(benchBlock);
    const std::int32_t length = static_cast<std::int32_t>(48000 * 0.085f);
    const float step = 1.0f / static_cast<float>(length);
    const double ratio = std::pow(10.0, -1.8 * static_cast<double>(step));
    std::int32_t count = 0;
    for (auto _ : state) {
        double curve = std::pow(10.0, -1.8 * static_cast<double>(count) * step);
        for (int i = 0; i < benchBlock; ++i) {
            const float t = 1.0f - static_cast<float>(count) * step;
            float g;
            if (product) {
                g = t > 0.1f ? static_cast<float>(curve) : t * 0.23988324f;
                curve *= ratio;
            } else {
                g = t > 0.1f ? std::pow(10.0f, 1.8f * (t - 1.0f)) : t * 0.23988324f;
            }
            out[i] = (1.0f - g) * b[i + 7] + g * a[i];
            if (++count == length) {
                count = 0;
                curve = 1.0;
            }
        }
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * benchBlock);
}

// A whole stepped-crossfade read of a delay line whose time changes every 20 blocks, so a
// fade between two different voices is always running.
void BM_SteppedCrossfadeDelayLine(benchmark::State& state) {
    wave::Environment env;
    env.setSampleRate(48000.0f);
    TableSource input(&env, programme(48000));
    TableSource delay(&env, std::vector<float>(1, 480.0f));
    DelayLine line(&env);
    line.input = &input;
    line.delayTimeProducer = &delay;
    line.delayInterpretation = DelayLine::Samples;
    line.smoothing = false;
    line.readType = DelayLine::SteppedCrossfade;
    std::int64_t blocks = 0;
    for (auto _ : state) {
        if (++blocks % 20 == 0) delay.table[0] = delay.table[0] == 480.0f ? 960.0f : 480.0f;
        env.advanceFrame();
        benchmark::DoNotOptimize(line.pull(benchBlock)->data);
        env.process(benchBlock, 0);
    }
    state.SetItemsProcessed(state.iterations() * benchBlock);
}

// The peak hold of the noise stage at a hold that stays put (ms), on a music-like signal and on
// white noise (a local maximum every third sample or so).
void BM_PeakHoldSteady(benchmark::State& state) {
    wave::Environment env;
    env.setSampleRate(48000.0f);
    std::vector<float> signal = programme(48000);
    if (state.range(1) != 0) {
        std::uint32_t seed = 12345u;
        for (float& v : signal) {
            seed = 1664525u * seed + 1013904223u;
            v = static_cast<float>(seed >> 8) / 16777216.0f - 0.5f;
        }
    }
    TableSource input(&env, signal);
    PeakHold peak(&env);
    peak.input = &input;
    peak.holdTime.setTarget(static_cast<float>(state.range(0)), -1.0f);
    for (auto _ : state) {
        env.advanceFrame();
        benchmark::DoNotOptimize(peak.pull(benchBlock)->data);
        env.process(benchBlock, 0);
    }
    state.SetItemsProcessed(state.iterations() * benchBlock);
}

} // namespace

BENCHMARK(BM_DBConverterBlock)->ArgNames({"conversion", "vector"})->ArgsProduct({{0, 1, 2, 3}, {0, 1}});
BENCHMARK(BM_GainLevelConverterBlock)->ArgNames({"function", "vector"})->ArgsProduct({{0, 1, 2}, {0, 1}});
BENCHMARK(BM_BandDynamics)->ArgNames({"vector"})->DenseRange(0, 1);
BENCHMARK(BM_SteppedCrossfadeCurve)->ArgNames({"product"})->DenseRange(0, 1);
BENCHMARK(BM_SteppedCrossfadeDelayLine);
BENCHMARK(BM_PeakHoldSteady)->ArgNames({"ms", "noise"})->ArgsProduct({{1, 5, 20}, {0, 1}});
