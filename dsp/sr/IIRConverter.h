#pragma once

#include <cstdint>
#include <vector>

#include "dsp/CpuFeatures.h"
#include "dsp/sr/ConverterStyle.h"
#include "dsp/sr/HalfbandDesign.h"
#include "dsp/sr/HalfbandVectorAvx2.h"
#include "dsp/wave/Block.h"
#include "dsp/wave/Producer.h"

namespace sr {

// Cascade of 2x polyphase allpass halfband stages. The effective factor is a power of two (at
// most 32, and the oversampled rate at most 1.536 MHz). The design is rebuilt on the first
// `getFactor`, converter creation or converter reset after the host rate or the requested factor
// changed; converters must be reset by their owner after such a change.
class IIRConverterStyle : public ConverterStyleBase {
public:
    // `maximumFactor` (a power of two, 1..32) bounds every factor this style will run, and so the
    // working memory of its converters and of the components that oversample through it: a
    // style that never goes past 8x keeps no room for 32x. Larger requests run at the maximum.
    IIRConverterStyle(wave::Environment* env, std::int32_t factor, std::int32_t maximumFactor = maxOversamplingFactor);

    ConverterBase* createDecimator() override;
    ConverterBase* createInterpolator() override;
    std::int32_t getLatency(std::int32_t factor) override;
    std::int32_t getMaxFactor() override { return maxFactor; }
    std::int32_t getFactor() override;

    // Rebuilds the coefficients when the host rate or the requested factor changed. Never
    // allocates (the vectors keep their reserved room), so it may run on the audio thread.
    void updateDesign();

    std::int32_t getStageCount() const { return stageCount; }
    const std::vector<float>& getCoefficients() const { return coefficients; }
    const std::vector<std::int32_t>& getStageSizes() const { return stageSizes; }

    // Working memory shared by the converters of this style and by every component that
    // oversamples through it. They all run on the audio thread one after another and keep
    // nothing there from one call to the next, so one copy serves the whole graph: less memory
    // per instance, and memory the cache still holds from the component before. Signals 0 and 1
    // hold the largest factor times the environment's largest block each (a component's
    // oversampled signal and, for level-linked clipping, its level); the stage buffer half that
    // (the converters' stage-by-stage paths), so it never overlaps what a converter reads or
    // writes for its caller.
    float* oversampledScratch(std::int32_t index) { return scratch[index].data; }
    float* stageScratch() { return scratch[2].data; }

private:
    AlignedBuffer<float> scratch[3];
    std::vector<float> coefficients;
    std::int32_t maxFactor;
    std::int32_t stageCount = 0;
    std::int32_t designedFactor = -1;
    float designedSampleRate = 0.0f;
    std::vector<std::int32_t> stageSizes;
};

// Common storage of the IIR interpolator and decimator: the allpass memories, and the style's
// stage buffer for working samples.
class IIRConverter : public ConverterBase {
public:
    IIRConverter(wave::Environment* env, IIRConverterStyle* converterStyle);
    void reset() override;

    // The converters run the vector kernels of the set dsp::activeKernelSet() named when they
    // were built or last reset (AVX2+FMA or SSE2), so a signal's bits never depend on when the
    // set was asked. The scalar kernels they are checked against can be chosen instead (tests
    // and benchmarks compare them); switching resets the state, since the two keep their
    // memories in different layouts.
    void useScalarKernels(bool scalar);
    bool usesScalarKernels() const { return scalarKernels; }
    dsp::KernelSet vectorKernelSet() const { return kernelSet; }

protected:
    std::int32_t stateSize(std::int32_t count) const {
        if (scalarKernels) return stateSizeFor(count);
        return kernelSet == dsp::KernelSet::Avx2Fma ? avx2StateSizeFor(count) : vectorStateSizeFor(count);
    }

    // Host-rate samples converted per internal round, so `work` always suffices: the style sized
    // it for its own environment's largest block.
    std::int32_t roundLength() const { return style->environment->getMaxBlockSize(); }

    wave::Environment* environment;
    IIRConverterStyle* style;
    wave::BasicBlock<float> state;
    // The style's stage buffer.
    float* work;
    bool scalarKernels = false;
    dsp::KernelSet kernelSet;

    // The vector kernels of `kernelSet`.
    void (*interpolateStageKernel)(const float*, int, float*, const float*, float*, int);
    void (*decimateStageKernel)(const float*, int, float*, float&, const float*, float*, int);
    bool (*interpolateCascadeKernel)(const float*, const std::int32_t*, int, float*, const float*, float*, int);
    bool (*decimateCascadeKernel)(const float*, const std::int32_t*, int, float*, float*, const float*, float*,
                                  int);

private:
    void chooseKernels();
};

// Raises n host-rate samples to n x factor samples. `out` must not overlap `in`, and neither
// may be the style's stage buffer.
class IIRInterpolator : public IIRConverter {
public:
    using IIRConverter::IIRConverter;
    bool process(const float* in, float* out, std::int32_t n) override;
};

// Lowers n x factor samples to n host-rate samples (neither buffer the style's stage buffer).
class IIRDecimator : public IIRConverter {
public:
    IIRDecimator(wave::Environment* env, IIRConverterStyle* converterStyle);
    bool process(const float* in, float* out, std::int32_t n) override;
    void reset() override;

private:
    float oddCarry[maxHalfbandStages];
};

// Gives a path that is not oversampled the delay and phase of one that is: runs the signal up
// and down through the style's converters. Passes its input through when the style has no stage.
// Its owner resets it after a factor or rate change.
class IIRPhaseCompensator : public wave::Filter {
public:
    explicit IIRPhaseCompensator(IIRConverterStyle* converterStyle);
    void filter(wave::BasicBlock<float>* inputBlock, wave::BasicBlock<float>* outputBlock, std::int32_t n,
                std::int32_t flags) override;
    void reset() override;

private:
    IIRConverterStyle* style;
    IIRDecimator decimator;
    IIRInterpolator interpolator;
};

} // namespace sr
