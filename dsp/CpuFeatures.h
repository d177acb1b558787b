#pragma once

// Which instruction set the DSP kernels run on. Every x86-64 CPU has SSE2, the baseline the
// whole program is compiled for; kernels compiled for AVX2 and FMA (files ending in "Avx2.cpp",
// and nothing else in the program) are chosen at run time, only on a CPU that has both.
namespace dsp {

enum class KernelSet { Sse2, Avx2Fma };

// What this CPU supports (asked once).
KernelSet detectedKernelSet();

// The set the kernels use: the detected one unless a test or benchmark forced another, or the
// environment variable TORVEX_KERNELS is "sse2" when first asked. Cheap
// (one relaxed atomic load), so a kernel may ask per call; safe on the audio thread.
KernelSet activeKernelSet();
inline bool useAvx2Fma() { return activeKernelSet() == KernelSet::Avx2Fma; }

// Tests and benchmarks compare the two forms. Forcing Avx2Fma on a CPU without it is ignored
// (it would crash); the previous setting is returned so it can be restored.
KernelSet forceKernelSet(KernelSet set);

} // namespace dsp
