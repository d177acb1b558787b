#pragma once

#include <cstdint>
#include <vector>

// Design rules of the 2x polyphase halfband cascades used for oversampling. Each stage is two
// branches of first-order allpass sections; coefficients with even index form branch A, those
// with odd index branch B. Nothing here allocates beyond the capacity its callers reserved.
namespace sr {

constexpr int maxOversamplingFactor = 32;
constexpr int maxHalfbandStages = 5;
constexpr int maxStageCoefficients = 6;
// The oversampled rate never exceeds this many Hz.
constexpr int maxOversampledRate = 1536001;
// Host rates up to this one get the steeper designs (and one more sample of latency).
constexpr float lowRateLimit = 48001.0f;

// Number of 2x stages for a requested factor at a host rate: the largest power of two not above
// the factor, at most 32 and keeping the oversampled rate within maxOversampledRate; 0 below 2.
int stageCountFor(int factor, float sampleRate);

// Latency in host-rate samples that owners report for oversampling at that factor and rate.
int latencyFor(int factor, float sampleRate);

// Complete elliptic integral K(m) by the arithmetic-geometric mean, iterated until the
// difference term stops shrinking (m is the parameter, k^2).
double halfbandCompleteIntegral(double m);

// Coefficients of one halfband stage of odd order (3 to 13) with the passband edge in radians
// (stopband edge pi - edge), in ascending order. Writes (order - 1) / 2 floats and returns
// that count.
int designHalfbandStage(int order, float passbandEdge, float* coefficients);

// Replaces coefficients and stageSizes with the cascade for 2^stageCount at the host rate, the
// host-rate stage first. The vectors must have room for maxHalfbandStages stages so that a
// re-design on the audio thread does not allocate.
void designCascade(int stageCount, float sampleRate, std::vector<float>& coefficients,
                   std::vector<int32_t>& stageSizes);

// Floats of allpass memory one stage of `count` coefficients needs in the scalar kernels (four
// per pair of sections: x and y of branch A, then of branch B).
constexpr int stateSizeFor(int count) {
    return 4 * ((count + 1) / 2);
}

// The same for the vector kernels, which keep two samples of history (eight per pair).
constexpr int vectorStateSizeFor(int count) {
    return 8 * ((count + 1) / 2);
}

// One 2x interpolation stage: both branches filter `in`; out[2j] = A(in)[j],
// out[2j + 1] = B(in)[j]. `out` holds 2n floats and must not overlap `in`.
void interpolateStage(const float* coefficients, int count, float* state, const float* in, float* out, int n);

// One 2x decimation stage: out[j] = A(0.5 in[2j])[j] + B(0.5 in[2j - 1])[j], where in[-1] is
// `carry` (the last odd sample of the previous call) and is updated. Reads 2n floats, writes n;
// `out` may be the same buffer as `in`.
void decimateStage(const float* coefficients, int count, float* state, float& carry, const float* in,
                   float* out, int n);

// SSE forms of the two stages above for 1 to 6 coefficients, with their own state layout
// (vectorStateSizeFor). They run both branches two samples at a time and agree with the scalar
// kernels to float rounding; for any way of cutting a signal into calls they give the same bits.
void interpolateStageVector(const float* coefficients, int count, float* state, const float* in, float* out,
                            int n);
void decimateStageVector(const float* coefficients, int count, float* state, float& carry, const float* in,
                         float* out, int n);

// A whole cascade (stage sizes host-rate stage first, state and carries laid out stage after
// stage as above) through the SSE kernels in one pass, which interleaves the stages' steps. For
// finite input it gives the same bits as running the stage kernels one after the other. Returns
// false, touching nothing, for a cascade it has no form for (among them every single stage);
// the caller then runs the stages.
bool interpolateCascadeVector(const float* coefficients, const int32_t* sizes, int stages, float* state,
                              const float* in, float* out, int n);
bool decimateCascadeVector(const float* coefficients, const int32_t* sizes, int stages, float* state,
                           float* carries, const float* in, float* out, int n);

} // namespace sr
