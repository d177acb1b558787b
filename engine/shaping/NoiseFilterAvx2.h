#pragma once

#include <cstdint>

// The noise stage's generator and mix eight samples at a time, on a CPU with AVX2 (call it
// only where dsp::useAvx2Fma() says yes). For each sample, from the generator state s:
// x1 = a·s + c, x2 = a²·s + (a·c + c), the next state x2, and out = in + noise · (level · gain)
// with noise the sum of both values scaled to -0.5..0.5, operation for operation as the SSE2
// form. Handles the first multiple of eight samples of n and returns how many it did; `state`
// is then the state before the first sample left.
std::int32_t noiseMixAvx2(const float* in, float* out, std::int32_t n, const float* level, bool constantLevel,
                          const float* gain, bool constantGain, std::uint32_t& state);
