#pragma once

#include <cstdint>

#include "dsp/FloatParameter.h"
#include "dsp/wave/Block.h"
#include "dsp/wave/Producer.h"
#include "foundation/Property.h"

namespace wave {

// Reading a delayed block out of a ring. Delays are in samples, counted back from the sample
// that corresponds to the first output sample of the chunk.
class AbstractDelay {
public:
    // Whole-sample delay, copying.
    virtual void read(std::int32_t delay, float* out, std::int32_t n) = 0;
    // Per-sample delays, linear interpolation.
    virtual void readFractional(const float* delays, float* out, std::int32_t n) = 0;
    // Per-sample delays, first-order allpass interpolation; `state` holds the previous output
    // and is updated with the last output of the chunk.
    virtual void readWithKernel(const float* delays, float* out, float* state, std::int32_t n) = 0;
    virtual ~AbstractDelay() = default;
};

// Power-of-two ring buffer, sized for the largest delay plus one block, so every index is
// masked. Audio thread: write and the reads; they never allocate. Positions not written since
// the last clear read as `fillValue` (or the 0 kept one past the newest sample).
class Delay : public Component, public AbstractDelay, public DynamicMaxBlockSizeListener {
public:
    Delay(Environment* env, std::int32_t maxDelaySamples);
    ~Delay() override;

    // Re-sizes (allocates) and clears when the maximum changed; main thread or between chunks.
    void setMaxDelay(std::int32_t samples);
    void clear();
    void write(const float* samples, std::int32_t n);

    void read(std::int32_t delay, float* out, std::int32_t n) override;
    // What read would copy, in place: the ring's own samples when they lie in one run and were
    // all written since the last clear, otherwise null (then read copies). Valid until the
    // next write.
    const float* readInPlace(std::int32_t delay, std::int32_t n) const;
    void readFractional(const float* delays, float* out, std::int32_t n) override;
    void readWithKernel(const float* delays, float* out, float* state, std::int32_t n) override;
    void onMaxBlockSizeChanged() override;

    std::int32_t ringSize() const { return ring.size; }

    Environment* environment;
    BasicBlock<float> ring;
    float fillValue = 0.0f;
    std::int32_t mask = 0;
    std::int32_t maxDelay = 0;
    std::int32_t validCount = 0;
    // Added to writeIndex by the reads: the ring size, plus n while a deferred write is pending.
    std::int32_t readBase = 0;
    std::int32_t writeIndex = 0;
};

// A delay as a filter of the block graph. With the deferred write (writeMode 1) the input of a
// chunk is written only in the environment's post-pull run, after the whole graph was pulled:
// that is what lets the delay sit inside a feedback loop. It then reads correctly only while
// the delay is at least the chunk length; the owner keeps chunks that short.
class DelayFilterBase : public FilterBase {
public:
    DelayFilterBase(Environment* env, std::int32_t maxDelaySamples);
    void process(BasicBlock<float>* block, std::int32_t n, std::int32_t flags) override;
    virtual void readOutput(float* out, std::int32_t n) = 0;

    Delay delay;
    // 1 = write after the pull; anything else = write before reading.
    std::int32_t writeMode = 0;
    std::int64_t positionStamp = 0;
};

} // namespace wave

// A delay filter with a maximum delay time in milliseconds; its ring follows the sample rate.
class DelayLineBase : public wave::DelayFilterBase, public wave::AbstractDelay {
public:
    DelayLineBase(wave::Environment* env, std::int32_t maxDelaySamples);

    void read(std::int32_t d, float* out, std::int32_t n) override { delay.read(d, out, n); }
    void readFractional(const float* delays, float* out, std::int32_t n) override {
        delay.readFractional(delays, out, n);
    }
    void readWithKernel(const float* delays, float* out, float* state, std::int32_t n) override {
        delay.readWithKernel(delays, out, state, n);
    }

    // Re-sizes the ring for the maximum at the current rate (allocates only when it changed).
    void reset() override;
    void setMaxDelayTime(float ms);

    float maxDelayTime = 100.0f;
    wave::BasicBlock<float> delayBlock;
    std::int32_t previousDelay = 0;
    std::int32_t currentDelay = 0;
    std::int32_t fadePosition = 0;
    std::int32_t fadeLength = 0;
    bool firstRead = true;
};

// A delay line of the graph with a delay time that may change per sample, optionally smoothed,
// read in one of four ways. Registered as a front-mode producer (its input is written after the
// pull) and as stateful (environment resets clear it).
class DelayLine : public DelayLineBase, public PropertyOwner {
public:
    enum DelayInterpretation : std::int32_t { Milliseconds = 0, Samples = 1 };
    enum ReadType : std::int32_t {
        Interpolated = 0,
        SteppedCrossfade = 1,
        CrossfadeOnChange = 2,
        Allpass = 3
    };

    explicit DelayLine(wave::Environment* env);

    void reset() override;
    void readOutput(float* out, std::int32_t n) override;
    void propertyChanged(AbstractProperty* property) override;

    FloatParameterBus delayTime;
    // What the delay time is read from: the bus's source unless the owner re-points it.
    wave::Producer* delayTimeProducer;
    Property<DelayInterpretation> delayInterpretation{this, Milliseconds};
    Property<ReadType> readType{this, Interpolated};
    Property<bool> smoothing{nullptr, true};

    // Delay smoother: a state-variable low-pass over the delay in samples.
    Property<float> cutoff{this, 5.0f};
    float damping = 2.0f;
    float coefficient = 0.0f;
    bool smootherFresh = true;
    double low = 0.0;
    double band = 0.0;

    // Stepped crossfader (read type 1).
    float allpassState = 0.0f;
    float crossfadeStep = 0.0f;
    // 10^(-1.8 × crossfadeStep): the playing voice's gain falls by this factor per sample over
    // the logarithmic part of a fade, so the curve needs one pow per chunk, not per sample.
    double crossfadeRatio = 1.0;
    std::int32_t crossfadeLength = 0;
    std::int32_t crossfadeCount = 0;
    std::int32_t currentVoice = -1;
    std::int32_t voiceDelay[2] = {-1, -1};

private:
    void tuneSmoother();
    void resetCrossfader();
    // Whole-sample delay for a delay-time value, clamped to [0, maxDelay].
    std::int32_t wholeDelay(float value) const;
    void fillDelays(const wave::BasicBlock<float>* times, std::int32_t n);
    void readCrossfadeOnChange(std::int32_t d, float* out, std::int32_t n);
    void readStepped(float* out, std::int32_t n);
};
