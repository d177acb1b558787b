#pragma once

#include "dsp/CpuFeatures.h"

#include <gtest/gtest.h>

#include <string>

// Runs a test's body on one kernel set and restores the previous one afterwards.
class KernelSetScope {
public:
    explicit KernelSetScope(dsp::KernelSet set) : previous(dsp::forceKernelSet(set)) {}
    ~KernelSetScope() { dsp::forceKernelSet(previous); }
    KernelSetScope(const KernelSetScope&) = delete;
    KernelSetScope& operator=(const KernelSetScope&) = delete;

private:
    dsp::KernelSet previous;
};

// Test names of a suite run once per kernel set.
inline std::string kernelSetTestName(const testing::TestParamInfo<dsp::KernelSet>& info) {
    return info.param == dsp::KernelSet::Sse2 ? "Sse2" : "Avx2Fma";
}

// Runs every test of a suite parameterised by kernel set on the SSE2 and the AVX2 + FMA kernels.
#define TORVEX_INSTANTIATE_FOR_KERNEL_SETS(suite)                                                                    \
    INSTANTIATE_TEST_SUITE_P(KernelSets, suite, testing::Values(dsp::KernelSet::Sse2, dsp::KernelSet::Avx2Fma),   \
                             kernelSetTestName)
