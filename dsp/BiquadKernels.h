#pragma once

// Second-order section kernels of the biquad filter engine, on plain buffers.
//
// Coefficients: five doubles per section, direct form (b0, b1, b2, a1, a2 with a0 = 1) or
// state-variable form (g, k, c_lp, c_bp, c_hp, with g = tan(w/2) and k = 2R + g).
// State: four doubles per section and channel: x1, x2 (last inputs), then y1, y2 (last
// outputs) in direct form or s1, s2 (integrator states) in state-variable form. Both kernels
// keep x1 and x2 current, so a section can change structure at any time.
// Input and output may be the same buffer. Nothing here allocates; safe on the audio thread.
// On a CPU with AVX2 and FMA the direct-form kernels use fused multiply-adds (BiquadKernelsAvx2.h),
// which round differently from the SSE2 forms; paired and single-channel kernels always agree.
namespace biquad {

inline constexpr int coefficientsPerSection = 5;
inline constexpr int statePerSection = 4;

void runDirectForm(const double* coefficients, double* state, const float* in, float* out, int n);
void runStateVariable(const double* coefficients, double* state, const float* in, float* out, int n);

// Two channels through the same coefficients in one pass.
void runDirectForm2(const double* coefficients, double* stateA, double* stateB, const float* inA,
                    const float* inB, float* outA, float* outB, int n);
void runStateVariable2(const double* coefficients, double* stateA, double* stateB, const float* inA,
                       const float* inB, float* outA, float* outB, int n);

// Two direct-form sections in series (coefficients `first` then `second`, states four doubles
// apart: eight per channel) on two channels in one pass: exactly what runDirectForm2 gives run
// section after section, the second reading the first's float output.
void runDirectForm2TwoSections(const double* first, const double* second, double* statesA, double* statesB,
                               const float* inA, const float* inB, float* outA, float* outB, int n);

// Two direct-form sections in series on two channels, each with its own states (four doubles
// per channel): the first reads in and writes its float outputs to mid, the second reads mid
// and writes out, exactly as two runDirectForm2 passes in a row give. With AVX2 both sections
// run in one four-lane vector, the second some samples behind the first. Any of in, mid and
// out may be the same buffer; mid always ends up holding the first section's output.
void runDirectForm2Wavefront(const double* first, const double* second, double* firstA, double* firstB,
                             double* secondA, double* secondB, const float* inA, const float* inB, float* midA,
                             float* midB, float* outA, float* outB, int n);

// State-variable coefficients of the same response as a direct-form set.
void directFormToStateVariable(const double* directForm, double* stateVariable);

// Converts one section's state in place so that the other structure, with the given
// state-variable coefficients, continues with exactly the same output.
void convertStateToStateVariable(const double* stateVariableCoefficients, double* state);
void convertStateToDirectForm(const double* stateVariableCoefficients, double* state);

// Sets feedback values far below audibility (under 1e-20) to exact zero, so a decaying
// filter reaches silence instead of running on subnormal numbers. Call once per block.
void flushTinyState(double* state, int sections);

} // namespace biquad
