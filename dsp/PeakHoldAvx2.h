#pragma once

#include <cstdint>

// The peak hold's steady-hold loops on a CPU with AVX2 (call them only where
// dsp::useAvx2Fma() says yes): the same maxima as the SSE2 loops, bit for bit, sixteen
// samples per round. The values are magnitudes without NaN.

// One run inside a segment: for k < length, out[k] = the larger of the running maximum of
// `prefix` and in[0..k] and the previous segment's slot[k + 1] (read before it is overwritten),
// and slot[k] = in[k]. Returns the running maximum at the end.
float peakHoldSegmentRunAvx2(const float* in, float* slot, float* out, std::int32_t length, float prefix);

// v[j] = the largest of v[j..w-1].
void peakHoldSuffixMaximaAvx2(float* v, std::int32_t w);
