#pragma once

#include <cstdint>

// The clip kernels of VectorClipKernels.h compiled for AVX2 + FMA (eight floats per register,
// fused multiply-add). Call them only on a CPU that has both (dsp::useAvx2Fma()); the
// VectorClipKernels.h functions choose by themselves. Same contracts as those functions; the
// results differ from the SSE2 forms by the rounding of the fused steps.

void vectorClipArcTanAvx2(const float* in, float* out, std::int32_t n);
void vectorClipArcTanBAvx2(const float* in, float* out, std::int32_t n, float negativeScale);
void vectorClipArcTanPBAvx2(const float* in, float* out, std::int32_t n, float exponent, float negativeScale);
void vectorClipArcTanFourFifthsBAvx2(const float* in, float* out, std::int32_t n, float negativeScale);
void vectorClipDivAbsAvx2(const float* in, float* out, std::int32_t n);
void vectorClipDivAbsBAvx2(const float* in, float* out, std::int32_t n, float negativeScale);
void vectorClipDivAbsPBAvx2(const float* in, float* out, std::int32_t n, float exponent, float negativeScale);
void vectorClipDivAbsFourFifthsBAvx2(const float* in, float* out, std::int32_t n, float negativeScale);
void vectorClipSineAvx2(const float* in, float* out, std::int32_t n);
void vectorClipPolynomeOrder2Avx2(const float* in, float* out, std::int32_t n);
void vectorClipPolynomeOrder3Avx2(const float* in, float* out, std::int32_t n);
void vectorClipPolynomeOrder3PBAvx2(const float* in, float* out, std::int32_t n, float exponent,
                                    float negativeScale);
void vectorClipTubeAvx2(const float* in, float* out, std::int32_t n);
void vectorClipTubePBAvx2(const float* in, float* out, std::int32_t n, float exponent, float negativeScale);
void vectorClipTriodeAvx2(const float* in, float* out, std::int32_t n);
void vectorClipTriodePBAvx2(const float* in, float* out, std::int32_t n, float exponent, float negativeScale);
void vectorClipRectifyAvx2(const float* in, float* out, std::int32_t n);
void vectorClipTanHyperbolicLLAvx2(const float* in, const float* level, float* out, std::int32_t n);
void vectorClipTanHyperbolicLLPBAvx2(const float* in, const float* level, float* out, std::int32_t n,
                                     float exponent, float negativeScale);
