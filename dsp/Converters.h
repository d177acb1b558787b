#pragma once

#include <cstdint>

#include "dsp/FloatParameter.h"
#include "dsp/wave/MuteController.h"
#include "dsp/wave/Producer.h"
#include "foundation/Property.h"

// Per-block converters from control values to gains and between signal representations.
// Constant inputs are converted once and broadcast. Audio thread; no allocation.

// Magnitude to decibels and back: dB = 20·log10|x| with a -180 dB floor.
inline constexpr float DecibelFactor = 0.1151292546497023f; // ln(10) / 20
inline constexpr float MinimumDecibels = -180.0f;
float gainToDecibels(float gain);
float decibelsToGain(float decibels);

// A level and a pan position as two channel gains (outputs 0 left, 1 right).
class LevelPanConverter : public wave::MultiProducer {
public:
    explicit LevelPanConverter(wave::Environment* env);
    void processAll(wave::BasicBlock<float>** blocks, std::int32_t n, std::int32_t flags) override;

    Property<bool> invertPhase{nullptr, false};
    FloatParameterBus level;
    FloatParameterBus pan; // -1 left, +1 right
};

class DBConverter : public wave::Filter {
public:
    enum Conversion : std::int32_t {
        GainToDecibels = 0,      // 20·log10|x|, at least -180
        DecibelsToGain = 1,      // 10^(x/20)
        ReductionToDecibels = 2, // -20·log10|1 - x|, at most 180
        DecibelsToReduction = 3, // 1 - 10^(-x/20)
    };

    explicit DBConverter(wave::Environment* env, wave::Producer* in = nullptr) : wave::Filter(env, in) {}
    void filter(wave::BasicBlock<float>* inputBlock, wave::BasicBlock<float>* outputBlock, std::int32_t n,
                std::int32_t flags) override;
    static float convert(Conversion conversion, float x);
    // The block forms: four samples at a time on SSE vectors, and the sample-by-sample
    // reference they are checked against (the same polynomials, bit for bit). Neither reads or
    // writes past n.
    static void convertBlock(Conversion conversion, const float* x, float* y, std::int32_t n);
    static void convertBlockScalar(Conversion conversion, const float* x, float* y, std::int32_t n);

    Property<Conversion> conversion{nullptr, GainToDecibels};
};

// Normalised level values as gains along fixed curves.
class GainLevelConverter : public wave::Filter {
public:
    enum TransformFunction : std::int32_t {
        SignedLevel = 0, // 36 dB per unit, 0 dB at 0, quadratic to silence at -1
        UnitLevel = 1,   // 0 dB at 1, -32.4 dB at 0.1, linear to 0 below
        Square = 2,      // x²
    };

    explicit GainLevelConverter(wave::Environment* env, wave::Producer* in = nullptr)
        : wave::Filter(env, in) {}
    void filter(wave::BasicBlock<float>* inputBlock, wave::BasicBlock<float>* outputBlock, std::int32_t n,
                std::int32_t flags) override;
    static float convert(TransformFunction function, float x);
    // Block forms as for DBConverter.
    static void convertBlock(TransformFunction function, const float* x, float* y, std::int32_t n);
    static void convertBlockScalar(TransformFunction function, const float* x, float* y, std::int32_t n);

    Property<TransformFunction> transformFunction{nullptr, SignedLevel};
};

// Left/right to mid/side and back; inputs 0 and 1, outputs 0 and 1.
class MidSideConverter : public wave::MultiFilter {
public:
    enum Conversion : std::int32_t { PassThrough = 0, Encode = 1, Decode = 2 };

    explicit MidSideConverter(wave::Environment* env) : wave::MultiFilter(env, 2, 2) {}
    void filterAll(wave::BasicBlock<float>** inputBlocks, wave::BasicBlock<float>** outputBlocks,
                   std::int32_t n, std::int32_t flags) override;

    Property<Conversion> conversion{nullptr, PassThrough};
};

// A smoothed gain, an optional second gain block and an optional mute. While muted it
// outputs exact silence and does not pull its input.
class VolumeFilter : public wave::Filter {
public:
    explicit VolumeFilter(wave::Environment* env, wave::Producer* in = nullptr);
    void process(wave::BasicBlock<float>* block, std::int32_t n, std::int32_t flags) override;
    void filter(wave::BasicBlock<float>* inputBlock, wave::BasicBlock<float>* outputBlock, std::int32_t n,
                std::int32_t flags) override;

    FloatParameterBus gain;
    wave::Producer* extraGain = nullptr;
    wave::MuteController* muteController = nullptr;
};
