/*
 * Implements the smoothed parameter ramp and the producers that publish it. setTarget clamps a new
 * value and restarts a linear ramp from wherever the running one stands, render advances the ramp
 * over samples nobody pulled, and fillRamp writes the block. positionStamp ties them together: a
 * call counts as continuing only when the stamp equals the environment's current position and lies
 * after the last jump mark. The source, bus and forwarders hand these blocks to the graph without
 * copying.
 */
#include "dsp/FloatParameter.h"

#include <algorithm>
#include <cmath>

FloatParameter::FloatParameter(wave::Environment* env, float initialValue)
    : environment(env), rampStart(initialValue), target(initialValue), valueBlock(env),
      maximum(std::max(initialValue, 1.0f)), minimum(std::min(initialValue, 0.0f)), range(maximum - minimum) {}

void FloatParameter::assign(float value, void*) {
    setTarget(value, -1.0f);
}

void FloatParameter::setTarget(float value, float rampTimeMs) {
    // Out-of-range values are clamped and NaN becomes the minimum: with limits 0 and 1, 1.5 gives
    // 1.
    const float c = (value < minimum || std::isnan(value)) ? minimum : std::min(value, maximum);
    if (std::fabs(c - target) <= DspEpsilon) return;

    const std::int64_t position = environment->getSamplePosition();
    // The stamp equals the position only if the previous frame was rendered or setTarget already
    // ran in this frame.
    const bool continuing = positionStamp > environment->getJumpPosition() && positionStamp == position;
    positionStamp = position;

    // Recomputes the running ramp's current value, so a retarget continues from there without a
    // jump.
    const float start = (continuing && rampPosition < rampLength)
                            ? static_cast<float>(rampPosition) * rampIncrement + rampStart
                            : target;
    rampStart = start;
    rampPosition = 0;
    // Forces the constant path to rewrite the samples with the new target.
    valueBlock.filledCount = 0;

    const float period = cyclePeriod.get();
    if (period > 0.0f) {
        // Cyclic values take the shorter way: period 360, start 350, target 10 gives d = 0.0556,
        // so the ramp starts at 10 - 20 = -10, clamped to the limits.
        const float h = std::fmod(start / period, 1.0f);
        const float m = std::fmod(c / period, 1.0f);
        float d = std::fmod(m - h, 1.0f);
        if (d > 0.5f) d -= 1.0f;
        if (d < -0.5f) d += 1.0f;
        rampStart = std::clamp(c - d * period, minimum, maximum);
    }

    double ms;
    if (rampTimeMs >= 0.0f) {
        ms = rampTimeMs;
    } else if (!continuing) {
        ms = 0.0; // a stale ramp jumps
    } else {
        const double shortest = shortestRampTime.get();
        const double longest = longestRampTime.get();
        const double relative = range > 0.0f ? std::fabs(c - rampStart) / range : 1.0;
        const double o = std::max(0.0, 0.3 - relative);
        // The factor (o/0.3)² is 1 for no jump and 0 from 30% of the range up: a jump of 15% with
        // the default times takes 20 + 130 × 0.25 = 52.5 ms.
        ms = shortest + (longest - shortest) * o * (o * 11.111111);
    }

    const double length = ms * static_cast<double>(environment->getSampleRate()) * 0.001;
    // Saturates at the int32 maximum; a negative length becomes 0.
    rampLength = length >= 2147483647.0 ? 2147483647 : static_cast<std::int32_t>(std::max(length, 0.0));
    // A zero length makes the value jump straight to the target.
    rampIncrement = rampLength >= 1 ? (c - rampStart) / static_cast<float>(rampLength) : 0.0f;
    target = c;
}

void FloatParameter::setRange(float newMinimum, float newMaximum) {
    minimum = newMinimum;
    maximum = newMaximum;
    range = newMaximum - newMinimum;
    const float clamped = std::isnan(target) || target < minimum ? minimum : std::min(target, maximum);
    // A target still inside the new limits keeps its running ramp.
    if (clamped != target) {
        target = clamped;
        rampStart = clamped;
        rampPosition = 0;
        rampLength = 0;
        rampIncrement = 0.0f;
        valueBlock.filledCount = 0;
    }
}

wave::BasicBlock<float>* FloatParameter::render(std::int32_t n) {
    const std::int64_t position = environment->getSamplePosition();
    const std::int64_t jump = environment->getJumpPosition();
    if (positionStamp == position && positionStamp > jump) {
        positionStamp = position + n;
    } else {
        // Catch up over the samples nobody asked for; after a reset or jump mark (or a second
        // render in one frame, which leaves the stamp ahead of the position) the ramp ends.
        std::int64_t skip = rampLength - rampPosition;
        // Only a stamp behind the position skips just the missed gap; otherwise the whole
        // remaining ramp is skipped.
        if (positionStamp > jump && positionStamp <= position)
            skip = std::min(skip, position - positionStamp);
        rampPosition += static_cast<std::int32_t>(std::max<std::int64_t>(skip, 0));
        positionStamp = position + n;
    }
    return fillRamp(n);
}

wave::BasicBlock<float>* FloatParameter::fillRamp(std::int32_t n) {
    float* out = valueBlock.data;
    if (rampPosition < rampLength) {
        valueBlock.setConstant(false);
        const std::int32_t k = std::min(rampLength - rampPosition, n);
        // Starts from the same float expression setTarget uses and accumulates in double, so long
        // ramps don't drift.
        double v = static_cast<double>(static_cast<float>(rampPosition) * rampIncrement + rampStart);
        const double increment = rampIncrement;
        for (std::int32_t i = 0; i < k; ++i) {
            out[i] = static_cast<float>(v);
            v += increment;
        }
        std::fill(out + k, out + std::max(n, k), target);
        rampPosition += k;
    } else {
        valueBlock.setConstant(true);
        // Only samples not yet holding the target are written.
        if (valueBlock.filledCount < n) {
            std::fill(out + valueBlock.filledCount, out + n, target);
            valueBlock.filledCount = n;
        }
    }
    return &valueBlock;
}

FloatParameterSource::FloatParameterSource(wave::Environment* env, float initialValue)
    : wave::Source(env, NoOwnBlock), parameter(env, initialValue) {}

void FloatParameterSource::assign(float value, void*) {
    parameter.setTarget(value, -1.0f);
}

void FloatParameterSource::process(wave::BasicBlock<float>*, std::int32_t n, std::int32_t) {
    publish(parameter.render(n));
}

FloatParameterBus::FloatParameterBus(wave::Environment* env, float initialValue)
    : source(&sourceObject), sourceObject(env, initialValue) {}

void FloatParameterBus::assign(float value, void*) {
    source->parameter.setTarget(value, -1.0f);
}

bool FloatParameterBus::multiplyBlock(const float* input, float* output, std::int32_t n) {
    wave::BasicBlock<float>* gain = pull(n);
    // Rounds n up to a multiple of 4: n = 5 processes 8 samples.
    const std::int32_t padded = (n + 3) & ~3;
    if (gain->isConstant()) {
        const float g = gain->data[0];
        if (std::fabs(g - 1.0f) <= DspEpsilon) return false;
        for (std::int32_t i = 0; i < padded; ++i) output[i] = g * input[i];
    } else {
        const float* g = gain->data;
        for (std::int32_t i = 0; i < padded; ++i) output[i] = g[i] * input[i];
    }
    return true;
}

void FloatParameterForwarder::process(wave::BasicBlock<float>*, std::int32_t n, std::int32_t) {
    publish(parameter != nullptr ? parameter->render(n) : environment->getZeroBlock());
}

void FloatParameterBusForwarder::process(wave::BasicBlock<float>*, std::int32_t n, std::int32_t) {
    publish(bus != nullptr ? bus->pull(n) : environment->getZeroBlock());
}
