/*
 * Implements the drive-dependent clipping stage. The drive block picks an input gain from the
 * preScale table, and the shaper runs either at base rate or between interpolator and decimator
 * when the converter factor is 2 or more. The postScale table then applies a make-up gain. A
 * level-linked style also hands the pre-gained signal to a band-pass level oscillator, and
 * levelMap turns that into the shaper's per-sample threshold. Both tables are built once per Style
 * from its dB range and its shaper.
 */
#include "engine/shaping/FunctionTableClipper.h"

#include <algorithm>
#include <cmath>
#include <cstring>

void levelMap(const float* in, float* out, std::int32_t n, float depth) {
    // A near-zero depth writes zeros without evaluating the curve.
    if (std::fabs(depth) <= DspEpsilon) {
        std::fill(out, out + n, 0.0f);
        return;
    }
    for (std::int32_t i = 0; i < n; ++i) {
        const float s = 0.25f * in[i];
        const float c = std::min(std::fabs(s), 1.0f);
        const float p = std::copysign(c + c - c * c, s);
        // p lies in -1..1, so the output lies between 0.01·depth and 0.99·depth. For example, in =
        // 2 gives s = 0.5, c = 0.5 and p = 0.75, so the output is depth·(0.5 − 0.3675) =
        // 0.1325·depth. An input of 0 gives 0.5·depth.
        out[i] = depth * 0.5f - depth * 0.49f * p;
    }
}

// ---------------------------------------------------------------------------------------------

WaveShaper::LinearLevelOscillator::LinearLevelOscillator(wave::Environment* env)
    : wave::Filter(env), level(env, 1.0f), internalInput(env), highPass(env, 1), lowPass(env, 1) {
    highPass.coefficientCalculation = EQFilter::Refined;
    highPass.shape = AnalogFilterPrototype::HighPass;
    highPass.frequencyBus.setTarget(6.129283f, -1.0f); // 70 Hz
    highPass.input = &internalInput;
    lowPass.coefficientCalculation = EQFilter::Refined;
    lowPass.shape = AnalogFilterPrototype::LowPass;
    lowPass.frequencyBus.setTarget(12.287712f, -1.0f); // 5 kHz
    lowPass.input = &highPass;
}

void WaveShaper::LinearLevelOscillator::filter(wave::BasicBlock<float>* inputBlock,
                                               wave::BasicBlock<float>* outputBlock, std::int32_t n, std::int32_t) {
    // Returns zeros without pulling the level bus or the band filters, so their state does not
    // advance while depth is near zero.
    if (std::fabs(depth.get()) <= DspEpsilon) {
        publish(environment->getZeroBlock());
        return;
    }
    const wave::BasicBlock<float>* gain = level.pull(n);
    const float* in = inputBlock->data;
    float* x = outputBlock->data;
    if (gain->isConstant()) {
        const float g = gain->data[0];
        if (std::fabs(g - 1.0f) <= DspEpsilon) {
            // A unity gain skips the multiply. In every branch the input is held to ±2 before the
            // band filters see it.
            for (std::int32_t i = 0; i < n; ++i) x[i] = std::clamp(in[i], -2.0f, 2.0f);
        } else {
            for (std::int32_t i = 0; i < n; ++i) x[i] = std::clamp(g * in[i], -2.0f, 2.0f);
        }
    } else {
        for (std::int32_t i = 0; i < n; ++i) x[i] = std::clamp(gain->data[i] * in[i], -2.0f, 2.0f);
    }
    outputBlock->setConstant(false);
    // The band filters read the clamped copy through internalInput, so the hand must happen before
    // lowPass is pulled.
    internalInput.hand(outputBlock);
    wave::BasicBlock<float>* bandPassed = lowPass.pull(n);
    if (enabled.get()) {
        // Overwrites x, the clamped copy, only after the filters have pulled it.
        levelMap(bandPassed->data, x, n, depth.get());
    } else {
        publish(bandPassed);
    }
}

// ---------------------------------------------------------------------------------------------

float FunctionTableClipper::Style::PreScaleFunction::value(double x) const {
    // Maps drive linearly in dB. For example, a range of −10..30 dB at x = 0.5 gives 10 dB, which
    // is a gain of about 3.162.
    const double db = style->minimumDb + (style->maximumDb - style->minimumDb) * x;
    return static_cast<float>(std::exp(db * (std::log(10.0) / 20.0)));
}

float FunctionTableClipper::Style::PostScaleFunction::value(double x) const {
    const double reference = std::pow(10.0, style->referenceDb / 20.0);
    const double g = PreScaleFunction(style).value(x) * reference;
    const double high = style->shaper->shape(static_cast<float>(g), 0.0f);
    const double low = style->shaper->shape(static_cast<float>(-g), 0.0f);
    // Shapes ±g and divides trim·reference·2 by the output swing. A positive low counts as 0, so a
    // one-sided curve is measured from 0 to high. For a symmetric shaper where shape(−g) =
    // −shape(g), this reduces to trim·reference/high.
    return static_cast<float>(std::pow(10.0, style->trimDb / 20.0) * reference * 2.0 / (high - std::min(low, 0.0)));
}

FunctionTableClipper::Style::Style(std::int32_t type, float exponent, float negativeScale, float minimum,
                                   float maximum, float reference, float trim, std::int32_t linked)
    : minimumDb(minimum), maximumDb(maximum), levelLinked(linked), referenceDb(reference), trimDb(trim),
      shaper(WaveShaper::create(type, exponent, negativeScale, linked == 1)) {
    // Both tables are built in the body because PostScaleFunction calls the shaper and reads the
    // other members, all of which are constructed by this point. Each table covers drive 0..1 with
    // 256 points.
    FunctionTable::build(preScale, TableSize, PreScaleFunction(this), 0.0, 1.0);
    FunctionTable::build(postScale, TableSize, PostScaleFunction(this), 0.0, 1.0);
}

// ---------------------------------------------------------------------------------------------

FunctionTableClipper::FunctionTableClipper(sr::IIRConverterStyle* style_)
    : wave::Filter(style_->environment), control(style_->environment, 0.0f), converterStyle(style_),
      preGain(style_->environment), postGain(style_->environment), levelBlock(style_->environment),
      internalInput(style_->environment), levelOscillator(style_->environment) {
    // One interpolator carries the signal and the other the level source, so their filter memories
    // stay separate.
    interpolators[0].reset(converterStyle->createInterpolator());
    interpolators[1].reset(converterStyle->createInterpolator());
    decimator.reset(converterStyle->createDecimator());
    // With the oscillator disabled it publishes the band-passed signal unmapped. The clipper then
    // applies levelMap itself with its own depth, at the oversampled rate when oversampling.
    levelOscillator.enabled = false;
    levelOscillator.input = &internalInput;
    // Records the factor so that filter can spot a change and reset the converters.
    factor = converterStyle->getFactor();
    setStateful();
}

FunctionTableClipper::~FunctionTableClipper() = default;

void FunctionTableClipper::reset() {
    interpolators[0]->reset();
    interpolators[1]->reset();
    decimator->reset();
}

void FunctionTableClipper::applyGain(const FunctionTable& table, const wave::BasicBlock<float>* controlBlock,
                                     const float* in, float* out, std::int32_t n) {
    if (controlBlock->isConstant()) {
        // A constant drive needs only one table lookup per block.
        const float g = table.lookup(controlBlock->data[0]);
        for (std::int32_t i = 0; i < n; ++i) out[i] = g * in[i];
        return;
    }
    // Each table writes its per-sample gains to its own scratch block.
    float* gain = (&table == &style->preScale ? preGain : postGain).data;
    const float one = 1.0f;
    vectorTableLookup(table.getSamples(), table.getOffsetFraction(), table.getOffsetInteger(), table.getInverseStep(),
                      table.getPointCount() - 1, controlBlock->data, &one, &one, &n, gain, n);
    for (std::int32_t i = 0; i < n; ++i) out[i] = gain[i] * in[i];
}

void FunctionTableClipper::filter(wave::BasicBlock<float>* inputBlock, wave::BasicBlock<float>* outputBlock,
                                  std::int32_t n, std::int32_t) {
    const wave::BasicBlock<float>* controlBlock = control.pull(n);
    const std::int32_t current = converterStyle->getFactor();
    if (current != factor) {
        // The converters' state belongs to the old design: start the new one from silence
        // rather than feed it stale filter memories.
        factor = current;
        reset();
    }
    float* out = outputBlock->data;
    // With no style set, the input and its flags are copied, so a constant input stays constant.
    if (style == nullptr) {
        std::memcpy(out, inputBlock->data, static_cast<std::size_t>(n) * sizeof(float));
        outputBlock->flags = inputBlock->flags;
        return;
    }
    // Marked non-constant because every later step writes per-sample data into out.
    outputBlock->setConstant(false);
    applyGain(style->preScale, controlBlock, inputBlock->data, out, n);

    const bool levelLinked = style->levelLinked == 1;
    const float* levelSource = nullptr;
    if (levelLinked) {
        // The level oscillator follows the pre-gained signal, so the threshold tracks the driven
        // level.
        internalInput.hand(outputBlock);
        levelSource = levelOscillator.pull(n)->data;
    }
    WaveShaper& shaper = *style->shaper;
    // A factor of 0 or 1 runs the shaper in place at base rate.
    if (factor < 2) {
        if (levelLinked) {
            levelMap(levelSource, levelBlock.data, n, depth.get());
            shaper.process(out, levelBlock.data, out, n);
        } else {
            shaper.process(out, nullptr, out, n);
        }
    } else {
        // The oversampled signal and level live in the converter style's scratch, free again
        // once the decimator has read them.
        const std::int32_t oversampled = n * factor;
        float* signal = converterStyle->oversampledScratch(0);
        float* level = converterStyle->oversampledScratch(1);
        interpolators[0]->process(out, signal, n);
        if (levelLinked) {
            interpolators[1]->process(levelSource, level, n);
            // Maps the interpolated band-passed signal in place at the oversampled rate.
            levelMap(level, level, oversampled, depth.get());
        }
        shaper.process(signal, levelLinked ? level : nullptr, signal, oversampled);
        // Decimates back to n samples into out, after which the scratch can be reused.
        decimator->process(signal, out, n);
    }
    // Applies the make-up gain in place, reading the same drive block as the input gain.
    applyGain(style->postScale, controlBlock, out, out, n);
}
