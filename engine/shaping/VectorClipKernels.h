#pragma once

#include <cstdint>

// Block forms of the wave-shaper curves, four samples per SSE2 register or, on a CPU with AVX2
// and FMA, eight per AVX register with fused multiply-adds, with short polynomials
// in place of the library's atan, sin, exp and log so that the clipping stage (which may run
// at eight times the host rate) makes no library calls. Each kernel agrees with the scalar
// curve of `WaveShaper::shape` (threshold 0, or the per-sample level for the level-linked
// kernels) to about 1e-6.
//
// Every kernel writes exactly n samples: whole registers run straight from the buffers
// (which need no alignment), a remainder runs through a one-register scratch, so nothing past
// out[n - 1] is touched. `in` and `out` may be the same buffer. Audio thread; no allocation.
//
// Variants: plain (in, out, n); B with a negative-half scale b (negative samples are driven b
// times harder and their result divided by b); PB with an exponent p as well (the magnitude is
// raised to p before the curve and the result to 1/p after it); LL with a per-sample level
// below which the signal passes unchanged and above which tanh shapes the excess. FourFifthsB:
// the PB form at the exponent 0.8 of the amp and tube styles, where the power 1.25 after the
// curve takes two square roots instead of a log and an exp.

void vectorClipArcTanFast(const float* in, float* out, std::int32_t n);
void vectorClipArcTanBFast(const float* in, float* out, std::int32_t n, float negativeScale);
void vectorClipArcTanPBFast(const float* in, float* out, std::int32_t n, float exponent, float negativeScale);
void vectorClipArcTanFourFifthsBFast(const float* in, float* out, std::int32_t n, float negativeScale);
void vectorClipDivAbsFast(const float* in, float* out, std::int32_t n);
void vectorClipDivAbsBFast(const float* in, float* out, std::int32_t n, float negativeScale);
void vectorClipDivAbsPBFast(const float* in, float* out, std::int32_t n, float exponent, float negativeScale);
void vectorClipDivAbsFourFifthsBFast(const float* in, float* out, std::int32_t n, float negativeScale);
void vectorClipSineFast(const float* in, float* out, std::int32_t n);
void vectorClipPolynomeOrder2Fast(const float* in, float* out, std::int32_t n);
void vectorClipPolynomeOrder3Fast(const float* in, float* out, std::int32_t n);
void vectorClipPolynomeOrder3PBFast(const float* in, float* out, std::int32_t n, float exponent,
                                    float negativeScale);
void vectorClipTubeFast(const float* in, float* out, std::int32_t n);
void vectorClipTubePBFast(const float* in, float* out, std::int32_t n, float exponent, float negativeScale);
void vectorClipTriodeFast(const float* in, float* out, std::int32_t n);
void vectorClipTriodePBFast(const float* in, float* out, std::int32_t n, float exponent, float negativeScale);
void vectorClipRectifyFast(const float* in, float* out, std::int32_t n);
void vectorClipTanHyperbolicLLFast(const float* in, const float* level, float* out, std::int32_t n);
void vectorClipTanHyperbolicLLPBFast(const float* in, const float* level, float* out, std::int32_t n,
                                     float exponent, float negativeScale);

// Linear interpolation in a sampled function (N points plus a guard point equal to the last).
// The samples are processed in runs: run k covers runLengths[k] samples with scale[k] and
// gain[k]; the runs end at n or at the first run length that is not positive.
// For each sample: position = x · scale · inverseStep - fractionalOffset, held inside the table
// (integerOffset .. integerOffset + indexMask) so that inputs outside the function's range read
// the nearest end instead of wrapping round; j = floor(position);
// index = (j - integerOffset) & indexMask; out = (samples[index] + (position - j) ·
// (samples[index + 1] - samples[index])) · gain. A NaN input reads the first point.
void vectorTableLookup(const float* samples, float fractionalOffset, std::int32_t integerOffset, float inverseStep,
                       std::int32_t indexMask, const float* x, const float* scale, const float* gain,
                       const std::int32_t* runLengths, float* out, std::int32_t n);
