#include "dsp/CpuFeatures.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

namespace dsp {

namespace {

KernelSet detect() {
    __builtin_cpu_init();
    const bool avx2 = __builtin_cpu_supports("avx2") != 0;
    const bool fma = __builtin_cpu_supports("fma") != 0;
    return avx2 && fma ? KernelSet::Avx2Fma : KernelSet::Sse2;
}

// The set used until a test or benchmark forces one: the detected set, unless the environment
// variable TORVEX_KERNELS is "sse2", which lets a host measure the SSE2 kernels on a CPU with
// AVX2 and FMA. getenv neither allocates nor locks, so the audio thread may ask first.
KernelSet initial() {
    const char* requested = std::getenv("TORVEX_KERNELS");
    if (requested != nullptr && std::strcmp(requested, "sse2") == 0) return KernelSet::Sse2;
    return detect();
}

// -1 until first asked. Constant-initialised, so no static guard (and no lock) is taken the
// first time the audio thread asks.
std::atomic<int> activeSet{-1};

} // namespace

KernelSet detectedKernelSet() { return detect(); }

KernelSet activeKernelSet() {
    int set = activeSet.load(std::memory_order_relaxed);
    if (set < 0) {
        int unknown = -1;
        activeSet.compare_exchange_strong(unknown, static_cast<int>(initial()), std::memory_order_relaxed);
        set = activeSet.load(std::memory_order_relaxed);
    }
    return static_cast<KernelSet>(set);
}

KernelSet forceKernelSet(KernelSet set) {
    const KernelSet previous = activeKernelSet();
    if (set == KernelSet::Avx2Fma && detect() != KernelSet::Avx2Fma) set = KernelSet::Sse2;
    activeSet.store(static_cast<int>(set), std::memory_order_relaxed);
    return previous;
}

} // namespace dsp
