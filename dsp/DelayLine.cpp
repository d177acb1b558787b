/*
 * A delay ring buffer and the delay-line filters built on it. Delay keeps a power-of-two ring:
 * write appends behind writeIndex, every read masks an index counted back from writeIndex plus
 * readBase, and validCount tells written samples from unwritten ones, which read as zero or
 * fillValue. DelayFilterBase::process checks the sample position, writes the input, sets readBase
 * so reads count from before or after the current block, then calls readOutput. DelayLine turns
 * its delay-time parameter into samples and reads by whole samples, linear interpolation, an
 * allpass kernel, stepped two-voice crossfades or a crossfade on each change.
 */
#include "dsp/DelayLine.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

namespace wave {

namespace {

// Largest ring we agree to allocate (2^26 samples, over 20 minutes at 48 kHz): a maximum delay
// from a wild setting must not turn into an absurd allocation or an integer overflow.
constexpr std::int32_t maxRingSize = std::int32_t(1) << 26;

// Smallest power of two at or above samples, capped at 2^26; for example 4800 + 512 = 5312 gives
// 8192, so the mask is 8191.
std::int32_t ringSizeFor(std::int64_t samples) {
    std::int32_t size = 1;
    while (size < samples && size < maxRingSize) size *= 2;
    return size;
}

// Delays outside the ring (or not a number) would read garbage or overflow the index cast.
inline double clampDelay(float delay, std::int32_t mask) {
    // A NaN delay fails the comparison and becomes 0, and the upper limit is mask, the largest
    // index in the ring.
    return delay > 0.0f ? std::min(static_cast<double>(delay), static_cast<double>(mask)) : 0.0;
}

} // namespace

Delay::Delay(Environment* env, std::int32_t maxDelaySamples)
    : environment(env), ring(nullptr), maxDelay(std::max(maxDelaySamples, 0)) {
    // The ring holds the longest delay plus one whole block, so a block can be written before it
    // is read without overwriting samples still needed.
    ring.resize(ringSizeFor(static_cast<std::int64_t>(maxDelay) + env->getMaxBlockSize()));
    mask = ring.size - 1;
    environment->addBlockSizeListener(this);
}

Delay::~Delay() {
    environment->removeBlockSizeListener(this);
}

void Delay::setMaxDelay(std::int32_t samples) {
    samples = std::clamp(samples, 0, maxRingSize);
    if (samples == maxDelay) return;
    maxDelay = samples;
    ring.resize(ringSizeFor(static_cast<std::int64_t>(maxDelay) + environment->getMaxBlockSize()));
    mask = ring.size - 1;
    clear();
}

void Delay::clear() {
    writeIndex = 0;
    validCount = 0;
    // With validCount 0, index 0 is one past the newest sample, and reads there must give 0.
    ring.data[0] = 0.0f;
}

void Delay::write(const float* samples, std::int32_t n) {
    if (n <= 0) return;
    const std::int32_t size = ring.size;
    std::int32_t remaining = n;
    while (remaining > 0) {
        const std::int32_t length = std::min(remaining, size - writeIndex);
        std::memcpy(ring.data + writeIndex, samples, static_cast<std::size_t>(length) * sizeof(float));
        writeIndex = (writeIndex + length) & mask;
        samples += length;
        remaining -= length;
    }
    // validCount saturates at the ring size; once the ring is full, every slot holds signal.
    if (validCount < size) {
        validCount = static_cast<std::int32_t>(std::min<std::int64_t>(std::int64_t(validCount) + n, size));
        // Reading one past the newest sample yields 0 while the ring has not been filled.
        if (validCount < size) ring.data[writeIndex] = 0.0f;
    }
}

void Delay::read(std::int32_t delay, float* out, std::int32_t n) {
    if (n <= 0) return;
    const std::int32_t size = ring.size;
    // For example, with size 8192, writeIndex 100, readBase 8192, delay 50 and n 64: start = 8178,
    // the first 14 samples come from the ring end and 50 from its start.
    const std::int32_t start = (writeIndex + readBase - delay - n) & mask;
    const std::int32_t first = std::min(n, size - start);
    // Only the start of the span is checked; if it is unwritten, the whole block takes fillValue
    // before any wrapped part is copied over it.
    if (start < validCount) {
        std::memcpy(out, ring.data + start, static_cast<std::size_t>(first) * sizeof(float));
    } else {
        std::fill(out, out + n, fillValue);
    }
    // The part beyond the ring end continues at its start (only the oldest written samples).
    for (std::int32_t done = first; done < n;) {
        const std::int32_t length = std::min(n - done, size);
        std::memcpy(out + done, ring.data, static_cast<std::size_t>(length) * sizeof(float));
        done += length;
    }
}

const float* Delay::readInPlace(std::int32_t delay, std::int32_t n) const {
    if (n <= 0) return nullptr;
    const std::int32_t start = (writeIndex + readBase - delay - n) & mask;
    // The pointer is returned only when the whole span is written at its start and does not wrap;
    // otherwise the caller falls back to read.
    return start < validCount && n <= ring.size - start ? ring.data + start : nullptr;
}

void Delay::readFractional(const float* delays, float* out, std::int32_t n) {
    const std::int64_t base = std::int64_t(writeIndex) + readBase - n;
    for (std::int32_t i = 0; i < n; ++i) {
        // Each sample is placed delays[i] before its own position, so every output sample may have
        // its own fractional delay.
        const double x = static_cast<double>(base + i) - clampDelay(delays[i], mask);
        const std::int64_t k = static_cast<std::int64_t>(x);
        const double frac = x - static_cast<double>(k);
        const std::int32_t ka = static_cast<std::int32_t>(k & mask);
        const std::int32_t kb = static_cast<std::int32_t>((k + 1) & mask);
        const float a = ring.data[ka];
        const float b = ring.data[kb];
        // Interpolation runs from the older sample ka to the newer kb; when only kb is written,
        // the missing older sample counts as 0.
        if (ka < validCount) {
            out[i] = static_cast<float>(a + (b - a) * frac);
        } else if (kb < validCount) {
            out[i] = static_cast<float>(frac * b);
        } else {
            out[i] = 0.0f;
        }
    }
}

// A first-order allpass interpolator: y = eta·(x[j] − y_prev) + x[j−1], where x[j] lies whole
// samples back. Its low-frequency delay is fraction, so the total is whole + fraction. The last
// output is kept in *state, so consecutive blocks run as one filter.
void Delay::readWithKernel(const float* delays, float* out, float* state, std::int32_t n) {
    constexpr double minimumFraction = 0.618;
    const std::int64_t base = std::int64_t(writeIndex) + readBase - n;
    float previous = *state;
    for (std::int32_t i = 0; i < n; ++i) {
        double d = clampDelay(delays[i], mask);
        // A delay of 0.618 or less becomes 0. Then whole = −1 and fraction = 1, so eta = 0 and y =
        // x[j−1], the current sample itself.
        if (d <= minimumFraction) d = 0.0;
        std::int64_t whole = static_cast<std::int64_t>(d);
        double fraction = d - static_cast<double>(whole);
        // Keep the allpass fraction in [0.618, 1.618), where its delay is flat enough.
        if (fraction < minimumFraction) {
            whole -= 1;
            fraction += 1.0;
        }
        std::int32_t j = static_cast<std::int32_t>((base + i - whole) & mask);
        std::int32_t jOlder = (j - 1) & mask;
        // Unwritten positions read the 0 kept at validCount.
        if (j > validCount) j = validCount;
        if (jOlder > validCount) jOlder = validCount;
        // For example, d = 2.3 gives whole 1 and fraction 1.3, so eta = −0.3 / 2.3 ≈ −0.130.
        const double eta = (1.0 - fraction) / (1.0 + fraction);
        const float y = static_cast<float>(eta * (ring.data[j] - previous) + ring.data[jOlder]);
        out[i] = y;
        previous = y;
    }
    if (n > 0) *state = previous;
}

void Delay::onMaxBlockSizeChanged() {
    const std::int32_t oldSize = ring.size;
    const std::int32_t newSize =
        ringSizeFor(static_cast<std::int64_t>(maxDelay) + environment->getMaxBlockSize());
    if (newSize == oldSize) return;
    ring.resize(newSize);
    mask = newSize - 1;
    // readBase moves by the same amount as the ring size, so it keeps its offset from ringSize().
    readBase += newSize - oldSize;
    writeIndex &= mask;
    validCount = std::min(validCount, newSize);
}

DelayFilterBase::DelayFilterBase(Environment* env, std::int32_t maxDelaySamples)
    : FilterBase(env), delay(env, maxDelaySamples) {}

void DelayFilterBase::process(BasicBlock<float>* block, std::int32_t n, std::int32_t flags) {
    // The front run only matters for read-before-write lines (writeMode 1). It writes this block's
    // input, and reads only when the line was not pulled in this frame.
    if (flags == FrontRun) {
        if (writeMode != 1) return;
        delay.write(pullOrZero(input, environment, n)->data, n);
        if (lastFrame == environment->getFrame()) return;
        // Nobody pulled the line this frame: its input is written already, so read as a line
        // that writes before reading.
        delay.readBase = delay.ringSize();
        readOutput(block->data, n);
        block->setConstant(false);
        return;
    }
    // positionStamp holds the position where the next block is expected to start.
    const std::int64_t stamp = positionStamp;
    const std::int64_t position = environment->getSamplePosition();
    positionStamp = position + n;
    // A reset, a jump mark or a gap in the position: the ring's past is not this signal's past.
    if (stamp == environment->getResetPosition() || stamp == environment->getJumpPosition() ||
        stamp != position) {
        delay.clear();
    }
    // With writeMode 1, this block's input is not yet written, so adding n makes reads count from
    // the end of the block as if it were.
    if (writeMode == 1) {
        delay.readBase = delay.ringSize() + n;
    } else {
        delay.write(pullOrZero(input, environment, n)->data, n);
        delay.readBase = delay.ringSize();
    }
    readOutput(block->data, n);
    block->setConstant(false);
}

} // namespace wave

DelayLineBase::DelayLineBase(wave::Environment* env, std::int32_t maxDelaySamples)
    : wave::DelayFilterBase(env, maxDelaySamples), delayBlock(env) {}

void DelayLineBase::reset() {
    // For example, 2000 ms at 48 kHz gives 96000 samples. The 1e9 cap keeps the cast in range, and
    // setMaxDelay then caps the result at 2^26.
    const double samples =
        static_cast<double>(maxDelayTime) * 0.001 * static_cast<double>(environment->getSampleRate());
    delay.setMaxDelay(samples > 0.0 ? static_cast<std::int32_t>(std::min(samples, 1e9)) : 0);
    firstRead = true;
}

void DelayLineBase::setMaxDelayTime(float ms) {
    maxDelayTime = ms;
    reset();
}

DelayLine::DelayLine(wave::Environment* env)
    : DelayLineBase(env, static_cast<std::int32_t>(env->getSampleRate() * 0.1f)), delayTime(env, 0.0f),
      delayTimeProducer(delayTime.source) {
    // Mode 1 makes the normal pass read before the input is written; the input goes in during the
    // front run.
    writeMode = 1;
    setProcessingMode(0);
    setStateful();
    crossfadeLength = static_cast<std::int32_t>(env->getSampleRate() * 0.085f);
    reset();
}

void DelayLine::reset() {
    DelayLineBase::reset();
    delayTime.setRange(0.0f, delayInterpretation.get() == Milliseconds ? maxDelayTime
                                                                       : static_cast<float>(delay.maxDelay));
    tuneSmoother();
    smootherFresh = true;
    resetCrossfader();
    // setMaxDelay clears only when the size changes, so the ring is cleared here as well.
    delay.clear();
}

void DelayLine::propertyChanged(AbstractProperty* property) {
    // Switching between milliseconds and samples changes the units of the parameter range, so
    // everything is rebuilt.
    if (property == &delayInterpretation) {
        reset();
    } else if (property == &readType) {
        if (readType.get() == SteppedCrossfade) resetCrossfader();
    } else if (property == &cutoff) {
        tuneSmoother();
    }
}

void DelayLine::tuneSmoother() {
    double ratio = std::exp2(std::log2(static_cast<double>(cutoff.get())) -
                             std::log2(static_cast<double>(environment->getSampleRate())));
    if (!(ratio > 0.0)) ratio = 0.0;
    // Frequency coefficient of a state-variable lowpass, 2·sin(π·cutoff/rate), capped at 0.95. For
    // example, 10 Hz at 48 kHz gives ≈ 0.00131. A damping of 2 is a Q of 0.5.
    coefficient = static_cast<float>(std::min(2.0 * std::sin(std::numbers::pi * std::min(ratio, 1.0)), 0.95));
    damping = 2.0f;
}

void DelayLine::resetCrossfader() {
    allpassState = 0.0f;
    currentVoice = -1;
    voiceDelay[0] = -1;
    crossfadeLength = std::max(static_cast<std::int32_t>(environment->getSampleRate() * 0.085f), 1);
    crossfadeStep = 1.0f / static_cast<float>(crossfadeLength);
    // Per-sample factor: after crossfadeLength samples the curve has fallen by 10^−1.8. At 48 kHz
    // the fade is 4080 samples long.
    crossfadeRatio = std::pow(10.0, -1.8 * static_cast<double>(crossfadeStep));
    crossfadeCount = 0;
}

std::int32_t DelayLine::wholeDelay(float value) const {
    double d;
    if (delayInterpretation.get() == Milliseconds) {
        d = static_cast<double>(value) * environment->getSampleRate() * 0.001;
    } else {
        // In sample units the value is rounded to the nearest sample (2.6 gives 3), while
        // milliseconds are truncated; 10 ms at 48 kHz gives 480.
        d = static_cast<double>(value) + (value < 0.0f ? -0.5 : 0.5);
    }
    if (!(d > 0.0)) return 0;
    return static_cast<std::int32_t>(std::min(d, static_cast<double>(delay.maxDelay)));
}

void DelayLine::fillDelays(const wave::BasicBlock<float>* times, std::int32_t n) {
    const float* in = times->data;
    float* out = delayBlock.data;
    const double maximum = delay.maxDelay;
    // Smoothed delays follow each whole-sample target through the lowpass, so the output moves in
    // fractional steps. On the first sample after a reset, the filter starts at the target with no
    // motion.
    if (smoothing.get()) {
        for (std::int32_t i = 0; i < n; ++i) {
            const double target = wholeDelay(in[i]);
            if (smootherFresh) {
                low = target;
                band = 0.0;
                smootherFresh = false;
            }
            low += coefficient * band;
            out[i] = static_cast<float>(std::clamp(low, 0.0, maximum));
            band += coefficient * (target - damping * band - low);
        }
        return;
    }
    // Without smoothing, the delay stays fractional and is not rounded as in wholeDelay.
    const double scale = delayInterpretation.get() == Samples ? 1.0 : environment->getSampleRate() * 0.001;
    for (std::int32_t i = 0; i < n; ++i) {
        const double d = in[i] * scale;
        out[i] = d > 0.0 ? static_cast<float>(std::min(d, maximum)) : 0.0f;
    }
}

void DelayLine::readOutput(float* out, std::int32_t n) {
    const wave::BasicBlock<float>* times = wave::pullOrZero(delayTimeProducer, environment, n);
    const std::int32_t d0 = wholeDelay(times->data[0]);
    if (readType.get() == CrossfadeOnChange) {
        readCrossfadeOnChange(d0, out, n);
        return;
    }
    // The block is read by whole samples when nothing moves: a constant delay, a smoother within
    // 0.001 of it, and both stepped voices on the same delay.
    const bool smootherAtRest = !smoothing.get() || smootherFresh || std::fabs(low - d0) <= 0.001;
    const bool voicesAgree = readType.get() != SteppedCrossfade || voiceDelay[0] == voiceDelay[1];
    if (times->isConstant() && smootherAtRest && voicesAgree) {
        read(d0, out, n);
        // delayBlock.data[0] still records the delay in use, as it does after fillDelays.
        delayBlock.data[0] = static_cast<float>(d0);
        // The allpass reader continues from this output once the delay starts moving.
        if (n > 0) allpassState = out[n - 1];
        return;
    }
    fillDelays(times, n);
    switch (readType.get()) {
    case Allpass:
        readWithKernel(delayBlock.data, out, &allpassState, n);
        break;
    case SteppedCrossfade:
        readStepped(out, n);
        break;
    default:
        readFractional(delayBlock.data, out, n);
        break;
    }
}

void DelayLine::readStepped(float* out, std::int32_t n) {
    // Both voices are read for the whole block into scratch blocks 0 and 1, and the fade below
    // mixes them sample by sample.
    float* voices[2] = {environment->getScratchBlock(0)->data, environment->getScratchBlock(1)->data};
    const std::int32_t d = static_cast<std::int32_t>(delayBlock.data[0]);
    if (currentVoice == -1) {
        currentVoice = 0;
        crossfadeCount = 0;
        voiceDelay[0] = d;
    }
    read(voiceDelay[0], voices[0], n);
    if (voiceDelay[1] >= 0) {
        if (voiceDelay[1] == voiceDelay[0]) {
            std::copy(voices[0], voices[0] + n, voices[1]);
        } else {
            read(voiceDelay[1], voices[1], n);
        }
    }
    std::int32_t i = 0;
    while (i < n) {
        const std::int32_t playing = currentVoice;
        const std::int32_t other = 1 - currentVoice;
        // A new fade starts at the end of each fade, even when the delay has not changed; the
        // incoming voice then just copies the playing one.
        if (crossfadeCount == 0) {
            // Each fade hands over to the newest delay.
            voiceDelay[other] = d;
            if (d == voiceDelay[playing]) {
                std::copy(voices[playing], voices[playing] + n, voices[other]);
            } else {
                read(d, voices[other], n);
            }
        }
        const std::int32_t end = std::min(n, i + crossfadeLength - crossfadeCount);
        // Gain 10^(1.8 (b - 1)) with b = 1 - count × step, continued by a product in double
        // (its drift over a whole fade stays far below float precision); below b = 0.1 it is
        // the linear tail b × 0.23988324.
        double curve = std::pow(10.0, -1.8 * static_cast<double>(crossfadeCount) * crossfadeStep);
        for (; i < end; ++i) {
            const float b = 1.0f - static_cast<float>(crossfadeCount) * crossfadeStep;
            const float gain = b > 0.1f ? static_cast<float>(curve) : b * 0.23988324f;
            out[i] = (1.0f - gain) * voices[other][i] + gain * voices[playing][i];
            curve *= crossfadeRatio;
            ++crossfadeCount;
        }
        if (crossfadeCount >= crossfadeLength) {
            currentVoice = other;
            crossfadeCount = 0;
        }
    }
}

void DelayLine::readCrossfadeOnChange(std::int32_t d, float* out, std::int32_t n) {
    if (firstRead) {
        currentDelay = d;
        fadePosition = fadeLength;
        firstRead = false;
    } else if (fadePosition == fadeLength && d != currentDelay) {
        // A change while a fade runs waits until it has ended.
        previousDelay = currentDelay;
        currentDelay = d;
        fadePosition = 0;
        // At 48 kHz the fade is 9600 samples long, so it spans many blocks, and fadePosition
        // carries it across them.
        fadeLength = static_cast<std::int32_t>(environment->getSampleRate() * 0.2f);
    }
    read(currentDelay, out, n);
    if (fadePosition < fadeLength) {
        // delayBlock is not used on this path, so it holds the old delay's signal during the
        // linear fade.
        float* old = delayBlock.data;
        read(previousDelay, old, n);
        const std::int32_t k = std::min(fadeLength - fadePosition, n);
        const double step = 1.0 / fadeLength;
        double g = fadePosition * step;
        for (std::int32_t i = 0; i < k; ++i) {
            out[i] = static_cast<float>(old[i] * (1.0 - g) + out[i] * g);
            g += step;
        }
        fadePosition += k;
    }
}
