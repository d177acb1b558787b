#pragma once

#include <cstdint>

// The capacitor's loop for fixed attack and release coefficients, on a CPU with AVX2 and FMA:
// each step is s = (1 - c)·s + c·x in one fused multiply-add (c.x is ready before s is), with
// c the attack coefficient while x lies above s and the release coefficient otherwise. The
// same law as the SSE2 loop's s += c·(x - s), rounded differently. Writes y[0 .. n - 1] as
// floats and returns the final state. Call it only where dsp::useAvx2Fma() says yes.
double capacitorFixedTimesAvx2(const float* x, float* y, std::int32_t n, double state, double attackCoefficient,
                               double releaseCoefficient);
