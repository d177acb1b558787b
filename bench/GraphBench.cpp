#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

#include "dsp/Converters.h"
#include "dsp/Mixers.h"
#include "dsp/wave/Producer.h"

namespace {

// A varying signal; its cost is one sine per sample, the same for every chunk size.
class BenchSignal : public wave::Source {
public:
    BenchSignal(wave::Environment* env, float frequency) : wave::Source(env), step(frequency) {}
    void process(wave::BasicBlock<float>* block, std::int32_t n, std::int32_t) override {
        for (std::int32_t i = 0; i < n; ++i) {
            block->data[i] = std::sin(phase);
            phase = std::fmod(phase + step, 6.2831853f);
        }
        block->setConstant(false);
    }
    float step;
    float phase = 0.0f;
};

// Per channel: a mixer of two signals, a volume stage, a dry/wet mix, a router and an output
// volume whose extra gain comes from a level/pan converter shared by the channels. Pulled chunk
// by chunk at 48 kHz as the processor does.
struct SmallGraph {
    struct Strip {
        Strip(wave::Environment* env, float f)
            : a(env, f), b(env, f * 1.7f), mixer(env, 2), volume(env, &mixer), fx(env, &mixer, &volume),
              router(env, 2), out(env, &router) {
            mixer.connect(0, &a);
            mixer.connect(1, &b);
            router.getRoute(0)->input = &fx;
            router.getRoute(1)->input = &mixer;
        }
        BenchSignal a, b;
        Mixer mixer;
        VolumeFilter volume;
        EffectMixer fx;
        Router router;
        VolumeFilter out;
    };

    explicit SmallGraph(int channels) {
        env.setSampleRate(48000.0f);
        pan.pan.setTarget(0.25f, 0.0f);
        for (int c = 0; c < channels; ++c) {
            auto strip = std::make_unique<Strip>(&env, 0.01f * static_cast<float>(c + 1));
            strip->mixer.getInput(1)->gain.setTarget(0.5f, 0.0f);
            strip->volume.gain.setTarget(0.8f, 0.0f);
            strip->fx.mix.setTarget(0.3f, 0.0f);
            strip->out.extraGain = pan.getOutput(c % 2);
            strips.push_back(std::move(strip));
        }
    }

    void chunk(int n) {
        env.advanceFrame();
        for (auto& strip : strips) benchmark::DoNotOptimize(strip->out.pull(n)->data[0]);
        env.process(n, 0);
    }

    wave::Environment env;
    LevelPanConverter pan{&env};
    std::vector<std::unique_ptr<Strip>> strips;
};

// Items are samples per channel; the gap between chunk sizes is the per-producer overhead.
void BM_SmallGraphPull(benchmark::State& state) {
    SmallGraph graph(2);
    const int n = static_cast<int>(state.range(0));
    for (auto _ : state) graph.chunk(n);
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_SmallGraphPull)->Arg(16)->Arg(64)->Arg(256);

// A chain of 32 volume stages on a constant parameter: no signal work, only the graph
// machinery (pull bookkeeping and the constant-block shortcuts). Items are producers.
void BM_ConstantChainPull(benchmark::State& state) {
    wave::Environment env;
    env.setSampleRate(48000.0f);
    FloatParameterSource level(&env, 0.5f);
    std::vector<std::unique_ptr<VolumeFilter>> chain;
    wave::Producer* last = &level;
    for (int i = 0; i < 32; ++i) {
        chain.push_back(std::make_unique<VolumeFilter>(&env, last));
        chain.back()->gain.setTarget(0.99f, 0.0f);
        last = chain.back().get();
    }
    const int n = static_cast<int>(state.range(0));
    for (auto _ : state) {
        env.advanceFrame();
        benchmark::DoNotOptimize(last->pull(n)->data[0]);
        env.process(n, 0);
    }
    state.SetItemsProcessed(state.iterations() * 32);
}
BENCHMARK(BM_ConstantChainPull)->Arg(64);

// Host samples into the graph (the copy that also turns infinite and NaN samples into 0), one
// channel per pull. Items are samples.
void BM_HostInputCopy(benchmark::State& state) {
    wave::Environment env;
    env.setSampleRate(48000.0f);
    wave::Input input(&env);
    const int n = static_cast<int>(state.range(0));
    std::vector<float> host(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) host[static_cast<std::size_t>(i)] = std::sin(0.01f * static_cast<float>(i));
    for (auto _ : state) {
        env.advanceFrame();
        input.setHostSamples(host.data(), n);
        benchmark::DoNotOptimize(input.pull(n)->data[0]);
        env.process(n, 0);
    }
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_HostInputCopy)->Arg(256);

} // namespace
