/*
 * Designs and runs the scalar 2x polyphase halfband stages. stageCountFor and latencyFor derive
 * how many stages a factor and host rate allow; designCascade picks each stage's order and
 * passband edge through cascadeHead and turns each into ascending allpass coefficients with
 * designHalfbandStage, appending them stage after stage. interpolateStage and decimateStage then
 * filter one block through one stage, sending counts 3 to 6 to fixed-size templates that copy
 * state in and write it back, and any other count to an in-place general loop. Both paths share
 * one state layout, so the two may continue each other's work.
 */
#include "dsp/sr/HalfbandDesign.h"

#include "dsp/sr/EllipticFunctions.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace sr {

namespace {

// Passband edges in radians; the stopband edge of each stage mirrors it around pi / 2.
constexpr float edge044 = 1.3823007f;  // 0.44 pi
constexpr float edge033 = 1.0367255f;  // 0.33 pi
constexpr float edge0444 = 1.3948672f; // 0.444 pi
constexpr float edge0345 = 1.0838494f; // 0.345 pi
constexpr float edge040 = 1.2566371f;  // 0.4 pi

struct StageDesign {
    int order;
    float edge;
};

// The first one or two stages per factor; every further stage is (7, 0.33 pi).
struct CascadeHead {
    StageDesign first;
    StageDesign second;
};

// stageCount is at most maxHalfbandStages after designCascade's clamp; one and two stages share a
// head, and five stages take the default branch.
CascadeHead cascadeHead(int stageCount, bool lowRate) {
    const StageDesign plain{7, edge033};
    switch (stageCount) {
    case 1:
    case 2:
        return lowRate ? CascadeHead{{13, edge044}, plain} : CascadeHead{plain, plain};
    case 3:
        return lowRate ? CascadeHead{{11, edge0444}, plain} : CascadeHead{{9, edge0345}, plain};
    case 4:
        return lowRate ? CascadeHead{{13, edge044}, {9, edge0345}} : CascadeHead{plain, {9, edge0345}};
    default:
        return lowRate ? CascadeHead{{13, edge044}, {9, edge040}} : CascadeHead{plain, {9, edge040}};
    }
}

// The two polyphase branches of a halfband stage: Count first-order allpass sections, the
// even ones on branch a, the odd ones on branch b. Coefficients and state are copied into
// locals for the length of one call so that the inner loop runs on registers.
template <int Count>
struct AllpassBranches {
    // Rounds up: Count 5 gives 3 pairs whose last has no branch-B section, so cb is 0 there and
    // step leaves b unchanged.
    static constexpr int pairs = (Count + 1) / 2;
    float ca[pairs], cb[pairs], xa[pairs], ya[pairs], xb[pairs], yb[pairs];

    AllpassBranches(const float* coefficients, const float* state) {
        for (int p = 0; p < pairs; ++p) {
            ca[p] = coefficients[2 * p];
            cb[p] = 2 * p + 1 < Count ? coefficients[2 * p + 1] : 0.0f;
            // State is read for every pair, the unused branch-B slots too, so the layout matches
            // stateSizeFor.
            xa[p] = state[4 * p];
            ya[p] = state[4 * p + 1];
            xb[p] = state[4 * p + 2];
            yb[p] = state[4 * p + 3];
        }
    }
    // Runs one sample through each branch, in place.
    void step(float& a, float& b) {
        for (int p = 0; p < pairs; ++p) {
            // First-order allpass y[n] = c (x[n] - y[n-1]) + x[n-1].
            const float y = ca[p] * (a - ya[p]) + xa[p];
            xa[p] = a;
            ya[p] = y;
            a = y;
            if (2 * p + 1 < Count) {
                const float z = cb[p] * (b - yb[p]) + xb[p];
                xb[p] = b;
                yb[p] = z;
                b = z;
            }
        }
    }
    void store(float* state) const {
        for (int p = 0; p < pairs; ++p) {
            state[4 * p] = xa[p];
            state[4 * p + 1] = ya[p];
            state[4 * p + 2] = xb[p];
            state[4 * p + 3] = yb[p];
        }
    }
};

template <int Count>
void interpolateFixed(const float* coefficients, float* state, const float* in, float* out, int n) {
    AllpassBranches<Count> branches(coefficients, state);
    for (int j = 0; j < n; ++j) {
        float a = in[j];
        // Both branches filter the same sample; their outputs interleave as A then B, doubling the
        // rate.
        float b = a;
        branches.step(a, b);
        out[2 * j] = a;
        out[2 * j + 1] = b;
    }
    branches.store(state);
}

template <int Count>
void decimateFixed(const float* coefficients, float* state, float& carry, const float* in, float* out,
                   int n) {
    AllpassBranches<Count> branches(coefficients, state);
    // Branch B takes in[2j - 1], the odd sample before each even one; for j = 0 that is the carry
    // left by the previous call.
    float previousOdd = carry;
    for (int j = 0; j < n; ++j) {
        float a = 0.5f * in[2 * j];
        float b = 0.5f * previousOdd;
        previousOdd = in[2 * j + 1];
        branches.step(a, b);
        out[j] = a + b;
    }
    carry = previousOdd;
    branches.store(state);
}

} // namespace

int stageCountFor(int factor, float sampleRate) {
    // The rate is truncated to whole Hz. Example: factor 8 at 48000 allows c = 2, 4, 8 (384000 Hz)
    // and stops at c = 16 > 8, giving 3; factor 32 at 192000 stops at c = 16 because 3072000 Hz is
    // too high, also 3.
    const int64_t rate = static_cast<int64_t>(sampleRate);
    int stages = 0;
    for (int64_t c = 2; c <= maxOversamplingFactor && rate * c <= maxOversampledRate && factor >= c; c *= 2)
        ++stages;
    return stages;
}

int latencyFor(int factor, float sampleRate) {
    const int stages = stageCountFor(factor, sampleRate);
    if (stages == 0) return 0;
    // Example: 2 stages at 44100 give min(3, 4) = 3, plus one for the low rate, 4; 3 stages never
    // get the extra sample.
    int latency = std::min(stages + 1, 4);
    if (sampleRate <= lowRateLimit && stages != 3) ++latency;
    return latency;
}

double halfbandCompleteIntegral(double m) {
    double a = 1.0;
    double b = std::sqrt(1.0 - m);
    double g = 1.0 - b;
    double mean = a;
    // Quadratic convergence: a handful of rounds reach double precision; the cap only guards
    // against a difference term that keeps flickering in the last bit.
    for (int round = 0; round < 64; ++round) {
        mean = (a + b) * 0.5;
        const double difference = (a - b) * 0.5;
        b = std::sqrt(a * b);
        // g is the previous round's difference term, so the loop ends once it stops shrinking;
        // mean is then the arithmetic-geometric mean and the result is pi / (2 mean).
        if (g <= difference) break;
        g = difference;
        a = mean;
    }
    return std::numbers::pi / (2.0 * mean);
}

int designHalfbandStage(int order, float passbandEdge, float* coefficients) {
    // Orders 7, 9, 11 and 13 give 3, 4, 5 and 6 coefficients, the sizes the fixed kernels cover.
    const int count = std::clamp((order - 1) / 2, 0, maxStageCoefficients);
    const double t = std::tan(static_cast<double>(passbandEdge) * 0.5);
    // With an edge below pi / 2, t < 1 and so k < 1; 1 / k² then exceeds 1, which bounds w, so the
    // root below stays real.
    const double k = t * t;
    const double inverseK = 1.0 / k;
    const double inverseK2 = inverseK * inverseK;
    const double m = k * k;
    const double quarterPeriod = halfbandCompleteIntegral(m);
    for (int i = 0; i < count; ++i) {
        // The points sit past the quarter period: for order 7, i = 0, 1, 2 gives u = 8/7, 10/7 and
        // 12/7 of it.
        const double u = ((2.0 * i + 1.0) / order + 1.0) * quarterPeriod;
        const double sn = std::sin(jacobiAmplitude(u, m));
        const double w = sn * sn;
        const double root = std::sqrt((inverseK2 - w) * (1.0 - w));
        coefficients[i] = static_cast<float>((w + inverseK - root) / (w + inverseK + root));
    }
    // Sorting fixes which coefficients alternate onto branches A and B by index.
    std::sort(coefficients, coefficients + count);
    return count;
}

void designCascade(int stageCount, float sampleRate, std::vector<float>& coefficients,
                   std::vector<int32_t>& stageSizes) {
    coefficients.clear();
    stageSizes.clear();
    stageCount = std::min(stageCount, maxHalfbandStages);
    // A zero or negative count leaves both vectors empty.
    if (stageCount <= 0) return;
    const CascadeHead head = cascadeHead(stageCount, sampleRate <= lowRateLimit);
    for (int stage = 0; stage < stageCount; ++stage) {
        const StageDesign design = stage == 0   ? head.first
                                   : stage == 1 ? head.second
                                                : StageDesign{7, edge033};
        // A stack array, so the only growth is the inserts into capacity the caller reserved.
        float stageCoefficients[maxStageCoefficients];
        const int count = designHalfbandStage(design.order, design.edge, stageCoefficients);
        coefficients.insert(coefficients.end(), stageCoefficients, stageCoefficients + count);
        stageSizes.push_back(count);
    }
}

void interpolateStage(const float* coefficients, int count, float* state, const float* in, float* out,
                      int n) {
    switch (count) {
    case 3:
        return interpolateFixed<3>(coefficients, state, in, out, n);
    case 4:
        return interpolateFixed<4>(coefficients, state, in, out, n);
    case 5:
        return interpolateFixed<5>(coefficients, state, in, out, n);
    case 6:
        return interpolateFixed<6>(coefficients, state, in, out, n);
    default:
        break;
    }
    // Sizes the designs never produce take this general, slower path.
    for (int j = 0; j < n; ++j) {
        float a = in[j];
        float b = a;
        for (int i = 0; i < count; ++i) {
            // Section i uses pair i / 2, with branch B two floats in; s[0] is its last input and
            // s[1] its last output, as in AllpassBranches.
            float* s = state + 4 * (i / 2) + 2 * (i % 2);
            float& v = i % 2 == 0 ? a : b;
            const float y = coefficients[i] * (v - s[1]) + s[0];
            s[0] = v;
            s[1] = y;
            v = y;
        }
        out[2 * j] = a;
        out[2 * j + 1] = b;
    }
}

void decimateStage(const float* coefficients, int count, float* state, float& carry, const float* in,
                   float* out, int n) {
    switch (count) {
    case 3:
        return decimateFixed<3>(coefficients, state, carry, in, out, n);
    case 4:
        return decimateFixed<4>(coefficients, state, carry, in, out, n);
    case 5:
        return decimateFixed<5>(coefficients, state, carry, in, out, n);
    case 6:
        return decimateFixed<6>(coefficients, state, carry, in, out, n);
    default:
        break;
    }
    // Same halving and carry handling as decimateFixed, with state updated in memory on every
    // section.
    float previousOdd = carry;
    for (int j = 0; j < n; ++j) {
        float a = 0.5f * in[2 * j];
        float b = 0.5f * previousOdd;
        previousOdd = in[2 * j + 1];
        for (int i = 0; i < count; ++i) {
            float* s = state + 4 * (i / 2) + 2 * (i % 2);
            float& v = i % 2 == 0 ? a : b;
            const float y = coefficients[i] * (v - s[1]) + s[0];
            s[0] = v;
            s[1] = y;
            v = y;
        }
        out[j] = a + b;
    }
    carry = previousOdd;
}

} // namespace sr
