/*
 * Builds and runs a cascade of 2x allpass halfband stages. The style picks a power-of-two factor,
 * designs the coefficients on demand and owns the scratch buffers. Each converter keeps its own
 * allpass state and picks kernel function pointers when it is built or reset. Interpolation runs
 * the stages from host rate upward, and decimation runs them from the highest rate downward, so
 * their coefficient and state offsets walk in opposite directions. The vector cascade kernel is
 * tried first; if it declines, or scalar kernels are chosen, a stage-by-stage loop runs in rounds
 * of the largest block.
 */
#include "dsp/sr/IIRConverter.h"

#include "dsp/sr/HalfbandVectorAvx2.h"

#include <algorithm>

namespace sr {

namespace {
// The largest layout (AVX2+FMA): at most 11 pairs of sections (32x at 44.1 kHz) of 16 floats.
constexpr std::int32_t stateFloats = 176;
// Room for every design: at most 5 stages of at most 6 coefficients.
constexpr std::size_t reservedEntries = 30;
} // namespace

IIRConverterStyle::IIRConverterStyle(wave::Environment* env, std::int32_t factor, std::int32_t maximumFactor)
    : ConverterStyleBase(env, factor) {
    // The largest power of two within 1..32 not above the request.
    maxFactor = 1;
    while (maxFactor * 2 <= std::min(maximumFactor, maxOversamplingFactor)) maxFactor *= 2;
    const std::int32_t block = env->getMaxBlockSize();
    scratch[0].resize(maxFactor * block);
    scratch[1].resize(maxFactor * block);
    // Half the largest factor suffices: the interpolator's last stage writes into `out`, and the
    // decimator's top stage emits at most factor/2 samples per host sample into `work`. The max
    // keeps one block of room when maxFactor is 1.
    scratch[2].resize(std::max(maxFactor / 2, 1) * block);
    coefficients.reserve(reservedEntries);
    stageSizes.reserve(reservedEntries);
}

void IIRConverterStyle::updateDesign() {
    const float rate = environment->getSampleRate();
    // designedFactor starts at -1, so the first call always designs; later calls return at once
    // unless the request or rate moved.
    if (designedFactor == requestedFactor && designedSampleRate == rate) return;
    designedFactor = requestedFactor;
    designedSampleRate = rate;
    // The stage count comes from the clamped factor and the rate, so getFactor reports 1 <<
    // stageCount rather than the raw request.
    stageCount = stageCountFor(std::min(requestedFactor, maxFactor), rate);
    designCascade(stageCount, rate, coefficients, stageSizes);
}

std::int32_t IIRConverterStyle::getFactor() {
    updateDesign();
    // Three stages give 1 << 3 = 8.
    return std::int32_t(1) << stageCount;
}

std::int32_t IIRConverterStyle::getLatency(std::int32_t factor) {
    return latencyFor(std::min(factor, maxFactor), environment->getSampleRate());
}

ConverterBase* IIRConverterStyle::createDecimator() {
    updateDesign();
    return new IIRDecimator(environment, this);
}

ConverterBase* IIRConverterStyle::createInterpolator() {
    updateDesign();
    return new IIRInterpolator(environment, this);
}

IIRConverter::IIRConverter(wave::Environment* env, IIRConverterStyle* converterStyle)
    : environment(env), style(converterStyle), state(nullptr), work(converterStyle->stageScratch()) {
    // Sized for the largest layout whatever the design or kernel set, so later resets and switches
    // never allocate.
    state.resize(stateFloats);
    chooseKernels();
}

void IIRConverter::reset() {
    // State is cleared before the kernels are chosen again, because scalar, SSE2 and AVX2 keep
    // their memories in different layouts.
    std::fill(state.data, state.data + state.size, 0.0f);
    style->updateDesign();
    chooseKernels();
}

void IIRConverter::chooseKernels() {
    kernelSet = dsp::activeKernelSet();
    if (kernelSet == dsp::KernelSet::Avx2Fma) {
        interpolateStageKernel = interpolateStageAvx2;
        decimateStageKernel = decimateStageAvx2;
        interpolateCascadeKernel = interpolateCascadeAvx2;
        decimateCascadeKernel = decimateCascadeAvx2;
    } else {
        interpolateStageKernel = interpolateStageVector;
        decimateStageKernel = decimateStageVector;
        interpolateCascadeKernel = interpolateCascadeVector;
        decimateCascadeKernel = decimateCascadeVector;
    }
}

void IIRConverter::useScalarKernels(bool scalar) {
    scalarKernels = scalar;
    reset();
}

bool IIRInterpolator::process(const float* in, float* out, std::int32_t n) {
    const std::int32_t stages = style->getStageCount();
    if (stages == 0) return false;
    const float* coefficients = style->getCoefficients().data();
    const std::int32_t* sizes = style->getStageSizes().data();
    // A true return means the cascade kernel converted all n samples; false falls through to the
    // stage loop below.
    if (!scalarKernels && interpolateCascadeKernel(coefficients, sizes, stages, state.data, in, out, n)) return true;
    const std::int32_t factor = std::int32_t(1) << stages;
    const std::int32_t round = roundLength();
    for (std::int32_t done = 0; done < n; done += round) {
        const std::int32_t length = std::min(round, n - done);
        // Ping-pong between `out` and `work` so that the last stage lands in `out`.
        const float* source = in + done;
        float* target = out + static_cast<std::ptrdiff_t>(done) * factor;
        std::int32_t stageLength = length;
        std::int32_t coefficientOffset = 0;
        std::int32_t stateOffset = 0;
        for (std::int32_t s = 0; s < stages; ++s) {
            // With three stages, s=0 writes `target`, s=1 writes `work`, and s=2 writes `target`
            // again, so the highest-rate output always lands in `out`.
            float* destination = (stages - 1 - s) % 2 == 0 ? target : work;
            if (scalarKernels)
                interpolateStage(coefficients + coefficientOffset, sizes[s], state.data + stateOffset, source,
                                 destination, stageLength);
            else
                interpolateStageKernel(coefficients + coefficientOffset, sizes[s], state.data + stateOffset,
                                       source, destination, stageLength);
            source = destination;
            stageLength *= 2;
            coefficientOffset += sizes[s];
            // The offset step depends on the active layout (scalar, SSE2 or AVX2), matching how
            // the state was cleared and sized.
            stateOffset += stateSize(sizes[s]);
        }
    }
    return true;
}

IIRDecimator::IIRDecimator(wave::Environment* env, IIRConverterStyle* converterStyle)
    : IIRConverter(env, converterStyle) {
    // Only the first `stages` carries are used; all start at zero so a fresh decimator matches a
    // reset one.
    std::fill(oddCarry, oddCarry + maxHalfbandStages, 0.0f);
}

void IIRDecimator::reset() {
    IIRConverter::reset();
    std::fill(oddCarry, oddCarry + maxHalfbandStages, 0.0f);
}

bool IIRDecimator::process(const float* in, float* out, std::int32_t n) {
    const std::int32_t stages = style->getStageCount();
    if (stages == 0) return false;
    const float* coefficients = style->getCoefficients().data();
    const std::int32_t* sizes = style->getStageSizes().data();
    if (!scalarKernels && decimateCascadeKernel(coefficients, sizes, stages, state.data, oddCarry, in, out, n))
        return true;
    std::int32_t stateEnd = 0;
    // The total is needed because the loop starts at the highest-rate stage, whose coefficients
    // and state sit last.
    for (std::int32_t s = 0; s < stages; ++s) stateEnd += stateSize(sizes[s]);
    const std::int32_t coefficientEnd = static_cast<std::int32_t>(style->getCoefficients().size());
    const std::int32_t factor = std::int32_t(1) << stages;
    const std::int32_t round = roundLength();
    for (std::int32_t done = 0; done < n; done += round) {
        const std::int32_t length = std::min(round, n - done);
        // The highest-rate stage reads the caller's samples; the rest run in place in `work`,
        // and the host-rate stage writes the caller's output.
        const float* source = in + static_cast<std::ptrdiff_t>(done) * factor;
        std::int32_t coefficientOffset = coefficientEnd;
        std::int32_t stateOffset = stateEnd;
        // For length 64 and factor 8, the stages emit 256, then 128, then 64 samples into `out`.
        std::int32_t outputLength = length * factor / 2;
        for (std::int32_t s = stages - 1; s >= 0; --s) {
            coefficientOffset -= sizes[s];
            stateOffset -= stateSize(sizes[s]);
            float* destination = s == 0 ? out + done : work;
            if (scalarKernels)
                decimateStage(coefficients + coefficientOffset, sizes[s], state.data + stateOffset, oddCarry[s],
                              source, destination, outputLength);
            else
                decimateStageKernel(coefficients + coefficientOffset, sizes[s], state.data + stateOffset,
                                    oddCarry[s], source, destination, outputLength);
            source = destination;
            outputLength /= 2;
        }
    }
    return true;
}

IIRPhaseCompensator::IIRPhaseCompensator(IIRConverterStyle* converterStyle)
    : wave::Filter(converterStyle->environment), style(converterStyle),
      decimator(converterStyle->environment, converterStyle), interpolator(converterStyle->environment, converterStyle) {
    converterStyle->updateDesign();
}

void IIRPhaseCompensator::filter(wave::BasicBlock<float>* inputBlock, wave::BasicBlock<float>* outputBlock,
                                 std::int32_t n, std::int32_t) {
    float* oversampled = style->oversampledScratch(0);
    // process returns false only when the style has no stage; the input block is then passed on
    // unchanged.
    if (!interpolator.process(inputBlock->data, oversampled, n)) {
        publish(inputBlock);
        return;
    }
    // The decimator reads the oversampled scratch rather than the stage buffer, which both
    // converters use internally.
    decimator.process(oversampled, outputBlock->data, n);
    outputBlock->setConstant(false);
}

void IIRPhaseCompensator::reset() {
    decimator.reset();
    interpolator.reset();
}

} // namespace sr
