#pragma once

// The direct-form section kernels of BiquadKernels.h compiled for AVX2 + FMA: each output is
// one multiply and four fused multiply-adds, the previous output's term last, so a sample
// waits on one fused step of the one before instead of a multiply and a subtract. Call them
// only on a CPU that has both (dsp::useAvx2Fma()); the BiquadKernels.h functions choose by
// themselves. The paired kernel gives exactly the single-channel kernel's results.
namespace biquad {

void runDirectFormAvx2(const double* coefficients, double* state, const float* in, float* out, int n);
void runDirectForm2Avx2(const double* coefficients, double* stateA, double* stateB, const float* inA,
                        const float* inB, float* outA, float* outB, int n);

void runDirectForm2WavefrontAvx2(const double* first, const double* second, double* firstA, double* firstB,
                                 double* secondA, double* secondB, const float* inA, const float* inB, float* midA,
                                 float* midB, float* outA, float* outB, int n);

void runDirectForm2TwoSectionsAvx2(const double* first, const double* second, double* statesA, double* statesB,
                                   const float* inA, const float* inB, float* outA, float* outB, int n);

} // namespace biquad
