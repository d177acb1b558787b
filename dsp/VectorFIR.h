#pragma once

// y[i] = sum over k < taps of c[k] × x[i - k], for i in [0, count). x must be preceded by
// taps - 1 readable samples: the first outputs read back that far. Allocates nothing.
void vectorFIR(const float* x, float* y, int count, const float* c, int taps);
