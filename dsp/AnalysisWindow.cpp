/*
 * Fills a float buffer with a slice of a Hann, Hamming, Kaiser or rectangular window, and can
 * report a normalising sum. Hann and Hamming take their phase from the index divided by length -
 * 1. Kaiser evaluates besselI0 at each point and divides by besselI0(beta), with beta from
 * kaiserBeta. Its running sum can be carried across calls through *sum.
 */
#include "dsp/AnalysisWindow.h"

#include <algorithm>
#include <cmath>

double kaiserBeta(double attenuation) {
    if (attenuation >= 60.0) return 0.12438 * attenuation + 0.783594;
    if (attenuation >= 13.26)
        return 0.76609 * std::pow(attenuation - 13.26, 0.4) + 0.09834 * (attenuation - 13.26);
    // Below 13.26 dB beta is 0, and a Kaiser window with beta 0 is flat: every point is I0(0) /
    // I0(0) = 1.
    return 0.0;
}

double besselI0(double x) {
    // Sum of ((x/2)^k / k!)^2 until a term no longer matters at 1e-9 of the sum.
    const double half = 0.5 * x;
    double sum = 1.0;
    double root = 1.0; // (x/2)^k / k!
    for (int k = 1; k < 500; ++k) {
        root *= half / k;
        const double term = root * root;
        sum += term;
        if (term <= sum * 1e-9) break;
    }
    return sum;
}

void makeAnalysisWindow(std::int32_t type, float* out, std::int32_t first, std::int32_t count,
                        std::int32_t length, float parameter, double* sum) {
    if (count < 0) count = 0;
    // A window of fewer than two points has no shape.
    if (length < 2 && (type == HannWindow || type == HammingWindow || type == KaiserWindow)) type = 0;
    const std::int32_t span = length - 1;
    switch (type) {
    case HannWindow:
        for (std::int32_t i = 0; i < count; ++i) {
            const float phase = 6.2831855f * static_cast<float>(first + i) / static_cast<float>(span);
            out[i] = 0.5f - 0.5f * std::cos(phase);
        }
        if (sum != nullptr) *sum = span * 0.5;
        break;
    case HammingWindow:
        for (std::int32_t i = 0; i < count; ++i) {
            const float phase = 6.2831855f * static_cast<float>(first + i) / static_cast<float>(span);
            out[i] = 0.54f - 0.46f * std::cos(phase);
        }
        if (sum != nullptr) *sum = span * 0.54 + 0.08;
        break;
    case KaiserWindow: {
        const double beta = kaiserBeta(parameter);
        const double scale = 1.0 / besselI0(beta);
        double total = (sum != nullptr && first != 0) ? *sum : 0.0;
        for (std::int32_t i = 0; i < count; ++i) {
            const double n = first + i;
            // For n = span / 2 the argument is beta, which gives 1 at the centre; n = 0 or n =
            // span gives 1 / I0(beta). The max keeps the square root real for indices outside 0 ..
            // span.
            const double inside = std::max((span - n) * n, 0.0);
            const double w = besselI0(beta * 2.0 * std::sqrt(inside) / span) * scale;
            out[i] = static_cast<float>(w);
            total += out[i];
        }
        if (sum != nullptr) *sum = total;
        break;
    }
    default:
        for (std::int32_t i = 0; i < count; ++i) out[i] = 1.0f;
        if (sum != nullptr) *sum = count;
        break;
    }
}
