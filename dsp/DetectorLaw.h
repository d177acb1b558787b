#pragma once

#include <cstdint>

#include "dsp/GainChange.h"

// The static curve of a dynamics gain computer, free of the block graph so that it can be
// evaluated on plain values (the Detector runs it sample by sample).

enum class DetectorPurpose : std::int32_t {
    Compressor = 0,    // reduces gain above the threshold
    Expander = 1,      // reduces gain below the threshold, with hysteresis
    UpwardExpander = 2 // raises gain above the threshold
};

enum class DetectorKneeStyle : std::int32_t {
    Quadratic = 0, // ratio law with a quadratic knee
    Smooth = 1     // 20·log10(1 + k·|x|); always a compressor
};

// Values of one sample (modes, then the per-sample parameter values).
struct DetectorSettings {
    DetectorPurpose purpose = DetectorPurpose::Compressor;
    DetectorKneeStyle kneeStyle = DetectorKneeStyle::Quadratic;
    GainChangeDomain domain = GainChangeDomain::Decibels;
    bool constantInput = false;
    float threshold = 0.0f;      // dB
    float ratio = 1.0f;          // 1..100, 100 = infinite for the compressor
    float kneeWidth = 0.0f;      // dB
    float range = 180.0f;        // dB, largest gain change
    float rangeKneeWidth = 0.0f; // dB
    float hysteresis = 0.0f;     // dB, expander only
};

namespace dynamics {

// The purpose the law acts as: the smooth knee always compresses.
inline DetectorPurpose effectivePurpose(const DetectorSettings& s) {
    return s.kneeStyle == DetectorKneeStyle::Smooth ? DetectorPurpose::Compressor : s.purpose;
}

// Output for input sample x. `gateOpen` is the expander's memory; it is read and updated
// only by the expander of the quadratic law.
float detectorOutput(const DetectorSettings& s, float x, bool& gateOpen);

// Output for a silent input, from the block's first parameter values.
float detectorSteadyState(const DetectorSettings& s);

// The envelope follower's level of each sample over the top 60 dB:
// max(float(levelToDb(|x|)) + 60, 0), bit for bit. Most samples take a table of log10 over the
// mantissa's top seven bits and a short series for the rest, far more precise than a float;
// a sample whose level lies so close to a float's rounding boundary that the library's log10
// (correct to a few units of the last double place) might round the other way, or outside the
// range the table covers, goes to levelToDb itself.
void followerLevels(const float* x, float* levels, std::int32_t n);

// One block of the law for the vector paths: modes, and per-sample values of every input.
// The range knee must be 0 and `constantInput` off (the caller runs the per-sample law
// otherwise). Every array is read, and `y` and `ratioScratch` written, in whole groups of eight
// samples past n (block storage allows it). `ratioScratch` is working room for the expander.
struct DetectorBlock {
    DetectorPurpose purpose;
    DetectorKneeStyle kneeStyle;
    GainChangeDomain domain;
    const float* x;
    const float* threshold;
    const float* ratio;
    const float* kneeWidth;
    const float* range;
    const float* hysteresis;
    float* ratioScratch;
};

// Four samples at a time in single precision (eight, with fused multiply-adds, on a CPU with
// AVX2 and FMA); within 1e-5 (relative above 1) of the per-sample law, with the expander's gate
// decided sample by sample in order.
void detectorOutputBlock(const DetectorBlock& block, float* y, std::int32_t n, bool& gateOpen);

// The expander's gate in order, sample by sample with its hysteresis: writes each sample's
// ratio into the block's ratio scratch (1 while the gate is open) and leaves the gate's state
// for the next block. Plain scalar code, shared by the kernels of every instruction set.
void expanderGatePerSample(const DetectorBlock& block, const float* level, std::int32_t n, bool& gateOpen);

} // namespace dynamics
