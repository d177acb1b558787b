#pragma once

#include <cstdint>
#include <memory>

#include "engine/shaping/VectorClipKernels.h"

// A memoryless transfer curve. The scalar `shape` is the exact reference of each curve (it
// also feeds the clip styles' make-up gain tables); the block `process` is what the audio path
// runs, and for the common curves it runs a vector kernel instead of the scalar code. Shapers
// are built once per clip style on the main thread and then only read, by every audio thread.
class WaveShaper {
public:
    enum Curve : std::int32_t {
        ArcTan = 0,
        Logistic = 1,
        DivAbs = 2,
        Algebraic = 3,
        TanHyperbolic = 4,
        Identity = 5,
        Sine = 6,
        PolynomeOrder2 = 7,
        PolynomeOrder3 = 8,
        FourthOrder = 9,
        FifthOrder = 10,
        Tube = 11,
        Triode = 12,
        Rectify = 13,
        CurveCount = 14,
    };

    // Threshold source of level-linked shaping (defined with the clipper).
    class LinearLevelOscillator;

    WaveShaper(std::int32_t curveNumber, float exponentValue, float negativeHalfScale)
        : negativeScale(negativeHalfScale), exponent(exponentValue), curve(curveNumber) {}
    virtual ~WaveShaper() = default;

    // The curve at x with a linear zone below `threshold` (0 = none): below it the signal passes,
    // above it the curve shapes the excess in the remaining headroom 1 - threshold. The negative
    // half is driven `negativeScale` times harder and its output divided by it; the magnitude is
    // raised to `exponent` before the curve and the result to 1 / exponent after it. A curve
    // number outside 0..13 shapes like the identity.
    virtual float shape(float x, float threshold);
    // out[i] = shape(in[i], level[i]), or shape(in[i], 0) without a level block. In and out may
    // be the same block; nothing happens for n <= 0. Audio thread; no allocation.
    virtual void process(const float* in, const float* level, float* out, std::int32_t n);

    // The shaper for a curve: a vector kernel wherever one exists for the combination of exponent,
    // negative-half scale and level linking, else the scalar curve. Its scalar operation always
    // computes the same curve as its block operation.
    static std::unique_ptr<WaveShaper> create(std::int32_t curve, float exponent, float negativeScale,
                                              bool levelLinked);

    float negativeScale;
    float exponent;
    std::int32_t curve;
};

// Block operation through a plain kernel; the level is ignored.
template <void (*Kernel)(const float*, float*, std::int32_t)>
class WaveShaperVec : public WaveShaper {
public:
    explicit WaveShaperVec(std::int32_t curveNumber) : WaveShaper(curveNumber, 1.0f, 1.0f) {}
    void process(const float* in, const float*, float* out, std::int32_t n) override {
        if (n > 0) Kernel(in, out, n);
    }
};

// Block operation through a kernel with the negative-half scale; the level is ignored.
template <void (*Kernel)(const float*, float*, std::int32_t, float)>
class WaveShaperVecB : public WaveShaper {
public:
    using WaveShaper::WaveShaper;
    void process(const float* in, const float*, float* out, std::int32_t n) override {
        if (n > 0) Kernel(in, out, n, negativeScale);
    }
};

// Block operation through a kernel with exponent and negative-half scale; the level is ignored.
template <void (*Kernel)(const float*, float*, std::int32_t, float, float)>
class WaveShaperVecPB : public WaveShaper {
public:
    using WaveShaper::WaveShaper;
    void process(const float* in, const float*, float* out, std::int32_t n) override {
        if (n > 0) Kernel(in, out, n, exponent, negativeScale);
    }
};

// Block operation through a level-linked kernel; without a level block the level is 0.
template <void (*Kernel)(const float*, const float*, float*, std::int32_t)>
class WaveShaperVecLL : public WaveShaper {
public:
    explicit WaveShaperVecLL(std::int32_t curveNumber) : WaveShaper(curveNumber, 1.0f, 1.0f) {}
    void process(const float* in, const float* level, float* out, std::int32_t n) override {
        if (n <= 0) return;
        if (level != nullptr) {
            Kernel(in, level, out, n);
        } else {
            WaveShaper::process(in, nullptr, out, n);
        }
    }
};

// Level-linked kernel with exponent and negative-half scale; without a level block the level is 0.
template <void (*Kernel)(const float*, const float*, float*, std::int32_t, float, float)>
class WaveShaperVecLLPB : public WaveShaper {
public:
    using WaveShaper::WaveShaper;
    void process(const float* in, const float* level, float* out, std::int32_t n) override {
        if (n <= 0) return;
        if (level != nullptr) {
            Kernel(in, level, out, n, exponent, negativeScale);
        } else {
            WaveShaper::process(in, nullptr, out, n);
        }
    }
};

// A shaper whose scalar operation is a plain function of x (threshold ignored).
template <float (*Function)(float)>
class WaveShaperScalar : public WaveShaper {
public:
    using WaveShaper::WaveShaper;
    float shape(float x, float) override { return Function(x); }
};

float hyperbolicTangent(float x);
