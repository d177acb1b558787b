#pragma once

#include <cstdint>

// The halfband stages and cascades for CPUs with AVX2 and FMA (HalfbandVectorAvx2.cpp, the only
// file compiled for those instructions here). Callers check dsp::useAvx2Fma() first; on any
// other CPU these functions must not be called. Same contracts as the SSE2 forms declared in
// HalfbandDesign.h, with a state of their own (avx2StateSizeFor floats per stage; the
// decimator's carry is kept scaled); the results differ from those by float rounding only, and
// for any way of cutting a signal into calls they give the same bits.
namespace sr {

// Floats of state one stage of `count` coefficients needs in these kernels (sixteen per pair of
// sections: four samples of history of each branch's input, intermediate and output).
constexpr int avx2StateSizeFor(int count) {
    return 16 * ((count + 1) / 2);
}

void interpolateStageAvx2(const float* coefficients, int count, float* state, const float* in, float* out, int n);
void decimateStageAvx2(const float* coefficients, int count, float* state, float& carry, const float* in,
                       float* out, int n);
bool interpolateCascadeAvx2(const float* coefficients, const std::int32_t* sizes, int stages, float* state,
                            const float* in, float* out, int n);
bool decimateCascadeAvx2(const float* coefficients, const std::int32_t* sizes, int stages, float* state,
                         float* carries, const float* in, float* out, int n);

} // namespace sr
