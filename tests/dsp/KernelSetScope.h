#pragma once

#include "dsp/CpuFeatures.h"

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
