#pragma once

#include <cstdint>

#include "dsp/DetectorLaw.h"

namespace dynamics {

// dynamics::detectorOutputBlock for CPUs with AVX2 and FMA: eight samples per register, fused
// multiply-adds in the exp/log polynomials; within the same tolerance of the per-sample law.
// Reads every array and writes y and ratioScratch in whole groups of eight samples past n.
// Call it only where dsp::useAvx2Fma() says yes; detectorOutputBlock chooses by itself.
void detectorOutputBlockAvx2(const DetectorBlock& block, float* y, std::int32_t n, bool& gateOpen);

} // namespace dynamics
