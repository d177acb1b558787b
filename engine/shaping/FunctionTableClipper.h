#pragma once

#include <cstdint>
#include <memory>

#include "dsp/EQFilter.h"
#include "dsp/FloatParameter.h"
#include "dsp/FunctionTable.h"
#include "dsp/sr/IIRConverter.h"
#include "dsp/wave/Producer.h"
#include "engine/shaping/WaveShaper.h"
#include "foundation/Property.h"

// A source that publishes whatever block its owner hands it for the current chunk, so that a
// block computed inside one component can feed a sub-graph (filters) of that component.
class HandedBlockInput : public wave::Source {
public:
    explicit HandedBlockInput(wave::Environment* env) : wave::Source(env, NoOwnBlock) {}
    void hand(wave::BasicBlock<float>* block) { handed = block; }
    void process(wave::BasicBlock<float>*, std::int32_t, std::int32_t) override {
        publish(handed != nullptr ? handed : environment->getZeroBlock());
    }

private:
    wave::BasicBlock<float>* handed = nullptr;
};

// Maps a band-passed copy of the signal to the shaper's per-sample threshold: loud passages
// lower the linear zone. level = depth · 0.5 - depth · 0.49 · p, with p the PolynomeOrder2
// curve of v / 4; a depth of (almost) 0 gives level 0.
void levelMap(const float* in, float* out, std::int32_t n, float depth);

// The band-passed (70 Hz .. 5 kHz) and mapped signal that drives the threshold of a
// level-linked shaper. Audio thread; allocates nothing after construction.
class WaveShaper::LinearLevelOscillator : public wave::Filter {
public:
    explicit LinearLevelOscillator(wave::Environment* env);
    void filter(wave::BasicBlock<float>* inputBlock, wave::BasicBlock<float>* outputBlock, std::int32_t n,
                std::int32_t flags) override;

    Property<bool> enabled{nullptr, true};
    FloatParameterBus level;
    Property<float> depth{nullptr, 1.0f};

private:
    HandedBlockInput internalInput;
    EQFilter highPass;
    EQFilter lowPass;
};

// The drive-dependent clipping stage of a band's distortion chain: input gain from the drive,
// the clip style's wave shaper (oversampled when the converter style's factor is 2 or more),
// make-up gain from the drive. The gains come from two 256-point tables of the clip style, so
// the audio path makes two table lookups per block at a constant drive. Latency: that of the
// converter style's factor (the band's delay compensation accounts for it). Audio thread; no
// allocation after construction.
class FunctionTableClipper : public wave::Filter {
public:
    // A clip style: drive range, reference level, output trim, its shaper and the two gain
    // tables built from them. Built once on the main thread, then read-only and shared by the
    // clippers of every instance.
    class Style {
    public:
        // Input gain: minimumDb .. maximumDb, linear in dB over the drive 0..1.
        class PreScaleFunction : public FunctionTableFunction {
        public:
            explicit PreScaleFunction(const Style* s) : style(s) {}
            float value(double x) const override;
            const Style* style;
        };
        // Make-up gain: a sine at the reference level leaves at the reference level plus the
        // trim for symmetric curves; for the others the output swing maps to twice the
        // reference level.
        class PostScaleFunction : public FunctionTableFunction {
        public:
            explicit PostScaleFunction(const Style* s) : style(s) {}
            float value(double x) const override;
            const Style* style;
        };

        static constexpr std::int32_t TableSize = 256;

        Style(std::int32_t type, float exponent, float negativeScale, float minimumDb, float maximumDb,
              float referenceDb, float trimDb, std::int32_t levelLinked);
        Style(const Style&) = delete;
        Style& operator=(const Style&) = delete;

        float minimumDb;
        float maximumDb;
        std::int32_t levelLinked;
        float referenceDb;
        float trimDb;
        FunctionTable postScale;
        FunctionTable preScale;
        std::unique_ptr<WaveShaper> shaper;
    };

    // Joins the converter style's environment and creates its converters.
    explicit FunctionTableClipper(sr::IIRConverterStyle* converterStyle);
    ~FunctionTableClipper() override;

    void filter(wave::BasicBlock<float>* inputBlock, wave::BasicBlock<float>* outputBlock, std::int32_t n,
                std::int32_t flags) override;
    // Clears the oversampling converters.
    void reset() override;

    // The clip style in use (none at construction: the clipper then passes its input). Set by
    // the distortion styles, which reset the clipper when it changes.
    const Style* getStyle() const { return style; }
    void setStyle(const Style* s) { style = s; }

    // The drive 0..1; the owner points its input at the chain's drive.
    FloatParameterBus control;
    // Scales the level-linked threshold (level-linked styles only).
    Property<float> depth{nullptr, 1.0f};

private:
    void applyGain(const FunctionTable& table, const wave::BasicBlock<float>* controlBlock, const float* in,
                   float* out, std::int32_t n);

    sr::IIRConverterStyle* converterStyle;
    std::int32_t factor = 0;
    std::unique_ptr<sr::ConverterBase> interpolators[2];
    std::unique_ptr<sr::ConverterBase> decimator;
    wave::BasicBlock<float> preGain;
    wave::BasicBlock<float> postGain;
    wave::BasicBlock<float> levelBlock;
    HandedBlockInput internalInput;
    WaveShaper::LinearLevelOscillator levelOscillator;
    const Style* style = nullptr;
};
