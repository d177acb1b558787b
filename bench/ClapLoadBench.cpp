// Loading the CLAP library and creating an instance, as a host does when it scans or opens a
// project. The library is the test library over the framework's objects (the product's own
// library is measured the same way once it exists). Settings and data go to a scratch home.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "bench/ScratchHome.h"
#include "tools/clap-host/ClapHost.h"

namespace {

void ClapLoadAndUnload(benchmark::State& state) {
    ScratchHome home;
    for (auto _ : state) {
        offline::ClapLibrary library;
        if (!library.open(TORVEX_TEST_CLAP)) state.SkipWithError(library.error().c_str());
        benchmark::DoNotOptimize(library.pluginFactory());
    }
}
BENCHMARK(ClapLoadAndUnload)->Unit(benchmark::kMillisecond);

void ClapLoadAndCreateInstance(benchmark::State& state) {
    ScratchHome home;
    for (auto _ : state) {
        offline::ClapLibrary library;
        if (!library.open(TORVEX_TEST_CLAP)) state.SkipWithError(library.error().c_str());
        offline::OfflineHost host;
        const clap_plugin_factory* factory = library.pluginFactory();
        offline::Instance instance(library, host, factory->get_plugin_descriptor(factory, 0)->id);
        if (!instance.init() || !instance.activate(48000, 1, 512)) state.SkipWithError("instance failed");
        instance.destroy();
    }
}
BENCHMARK(ClapLoadAndCreateInstance)->Unit(benchmark::kMillisecond);

// A second instance while the library stays loaded: the shared objects already exist.
void ClapCreateAnotherInstance(benchmark::State& state) {
    ScratchHome home;
    offline::ClapLibrary library;
    if (!library.open(TORVEX_TEST_CLAP)) state.SkipWithError(library.error().c_str());
    offline::OfflineHost host;
    const clap_plugin_factory* factory = library.pluginFactory();
    offline::Instance first(library, host, factory->get_plugin_descriptor(factory, 0)->id);
    first.init();
    for (auto _ : state) {
        offline::Instance instance(library, host, factory->get_plugin_descriptor(factory, 0)->id);
        if (!instance.init()) state.SkipWithError("instance failed");
    }
}
BENCHMARK(ClapCreateAnotherInstance)->Unit(benchmark::kMillisecond);

} // namespace
