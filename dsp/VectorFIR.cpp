#include "dsp/VectorFIR.h"

void vectorFIR(const float* x, float* y, int count, const float* c, int taps) {
    if (count <= 0) return;
    if (taps <= 0) {
        for (int i = 0; i < count; ++i) y[i] = 0.0f;
        return;
    }
    // Tap 0, then taps 1..8m in groups of eight (eight independent sums the compiler can keep
    // in one vector register), then the remaining taps one by one.
    const int groupedEnd = 1 + ((taps - 1) / 8) * 8;
    for (int i = 0; i < count; ++i) {
        const float* xi = x + i;
        float lanes[8] = {};
        for (int k = 1; k < groupedEnd; k += 8) {
            for (int j = 0; j < 8; ++j) lanes[j] += c[k + j] * xi[-(k + j)];
        }
        float sum = c[0] * xi[0];
        for (int j = 0; j < 8; ++j) sum += lanes[j];
        for (int k = groupedEnd; k < taps; ++k) sum += c[k] * xi[-k];
        y[i] = sum;
    }
}
