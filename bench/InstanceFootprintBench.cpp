// What a project with many instances of the product costs before it plays a note: twenty
// instances of Torvex.clap created, activated at 48 kHz for blocks of up to 512 frames and run
// for a few blocks, as a host opening a project does. Reported per instance: the heap it holds
// ("heapBytes", from the allocator's own count, so untouched pages count too) and the time to
// create, initialise and activate it ("createMs"). The library's own shared objects (style
// set, factory content) are made by a first instance that is not counted.

#include <benchmark/benchmark.h>
#include <malloc.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bench/ScratchHome.h"
#include "tools/clap-host/ClapHost.h"

namespace {

std::size_t heapInUse() {
    const struct mallinfo2 info = ::mallinfo2();
    return info.uordblks + info.hblkhd;
}

void run(offline::Instance& instance) {
    std::vector<std::vector<std::vector<float>>> inputs(1, std::vector<std::vector<float>>(2, std::vector<float>(512)));
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 512; ++i) inputs[0][c][static_cast<std::size_t>(i)] = 0.1f * static_cast<float>((i * (c + 3)) % 17) / 17.0f;
    std::vector<std::vector<float>> outputs;
    instance.startProcessing();
    for (int b = 0; b < 8; ++b) instance.process(inputs, outputs, 512);
}

void BM_TorvexTwentyInstances(benchmark::State& state) {
    constexpr int Count = 20;
    ScratchHome home;
    offline::ClapLibrary library;
    if (!library.open(TORVEX_PRODUCT_CLAP)) {
        state.SkipWithError(library.error().c_str());
        return;
    }
    offline::OfflineHost host;
    const clap_plugin_factory* factory = library.pluginFactory();
    const char* id = factory->get_plugin_descriptor(factory, 0)->id;
    offline::Instance first(library, host, id);
    if (!first.init() || !first.activate(48000, 1, 512)) {
        state.SkipWithError("first instance failed");
        return;
    }
    run(first);
    double bytes = 0.0;
    double seconds = 0.0;
    for (auto _ : state) {
        std::vector<std::unique_ptr<offline::Instance>> instances;
        const std::size_t before = heapInUse();
        for (int i = 0; i < Count; ++i) {
            const auto start = std::chrono::steady_clock::now();
            instances.push_back(std::make_unique<offline::Instance>(library, host, id));
            if (!instances.back()->init() || !instances.back()->activate(48000, 1, 512)) {
                state.SkipWithError("instance failed");
                return;
            }
            seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            run(*instances.back());
        }
        bytes += static_cast<double>(heapInUse() - before);
        for (auto& instance : instances) instance->destroy();
    }
    const double made = static_cast<double>(state.iterations()) * Count;
    state.counters["heapBytes"] = bytes / made;
    state.counters["createMs"] = 1000.0 * seconds / made;
}
BENCHMARK(BM_TorvexTwentyInstances)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
