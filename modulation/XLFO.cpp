#include "modulation/XLFO.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>
#include <numbers>
#include <random>

namespace {

constexpr float Epsilon = 1.1920929e-7f;

double fraction(double x) {
    return x - std::floor(x);
}

FunctionTable makeGlideSineTable() {
    FunctionTable table;
    FunctionTable::build(table, 2048, GlideSineFunction(), 0.0, 1.0);
    return table;
}

// 0..32767 for each new XLFO, so that instances do not share their random steps. Only
// constructors (main thread) ask, so a lock costs nothing that matters.
std::int32_t nextSeedValue() {
    static std::mutex mutex;
    static std::minstd_rand generator(std::random_device{}());
    std::lock_guard<std::mutex> lock(mutex);
    return static_cast<std::int32_t>(generator() % 32768u);
}

template <XLFO::GlideCurve curve>
inline float glideShape(float e) {
    if constexpr (curve == XLFO::GlideCurve::Linear) {
        return e;
    } else if constexpr (curve == XLFO::GlideCurve::Sqr) {
        return e * e;
    } else if constexpr (curve == XLFO::GlideCurve::Sqrt) {
        return e >= 0.0f ? std::sqrt(e) : -std::sqrt(-e);
    } else {
        return glideSineTable.lookup(e);
    }
}

} // namespace

float glideSine(double x) {
    return static_cast<float>((std::sin((x - 0.5) * std::numbers::pi) + 1.0) / 2.0);
}

const FunctionTable glideSineTable = makeGlideSineTable();

float xlfoGlideValue(float value, float difference, float glide, XLFO::GlideCurve curve, float stepPosition) {
    if (stepPosition <= 1.0f - glide) return value;
    const float e = (stepPosition - (1.0f - glide)) / glide;
    switch (curve) {
    case XLFO::GlideCurve::Sqr:
        return value + difference * glideShape<XLFO::GlideCurve::Sqr>(e);
    case XLFO::GlideCurve::Sqrt:
        return value + difference * glideShape<XLFO::GlideCurve::Sqrt>(e);
    case XLFO::GlideCurve::Sine:
        return value + difference * glideShape<XLFO::GlideCurve::Sine>(e);
    case XLFO::GlideCurve::Linear:
        break;
    }
    return value + difference * e;
}

void XLFO::Step::propertyChanged(AbstractProperty* property) {
    // Glide and curve are read while rendering; the value itself is cached.
    if (property == &value || property == &random || property == &snap) cacheValid = false;
}

XLFO::XLFO(wave::Environment* env)
    : wave::Source(env), balance(env, 0.5f), rate(env, 1.0f), glide(env, 0.0f), phaseOffset(env, 0.0f) {
    balance.setRange(0.0001f, 0.9999f);
    balance.parameter().longestRampTime = 0.0f;
    balance.parameter().shortestRampTime = 0.0f;
    rate.setRange(0.0f, 1000.0f);
    glide.setRange(-1.0f, 1.0f);
    phaseOffset.setRange(-100.0f, 100.0f);
    phaseOffset.parameter().cyclePeriod = 1.0f;
    for (std::int32_t k = 0; k < MaxSteps; ++k) steps[static_cast<std::size_t>(k)] = new Step(this, k);
    randomState = (1 << 23) + nextSeedValue();
    reset();
    setProcessingMode(1);
    setStateful();
}

XLFO::~XLFO() {
    for (Step* step : steps) delete step;
}

std::int32_t XLFO::stepsInUse() const {
    return std::clamp(stepCount.get(), 1, MaxSteps);
}

void XLFO::setRandomSeed(std::uint32_t seed) {
    randomState = static_cast<std::int32_t>(seed & 0xffffffu);
    if (randomState == 0) randomState = 1;
}

float XLFO::nextRandom(float previous) {
    randomState <<= 1;
    if ((randomState & (1 << 24)) != 0) randomState ^= 0x11d872b;
    float v = static_cast<float>(randomState - (1 << 23)) * 5.9604645e-8f + 0.5f;
    if (randomRange.get() == RandomRange::Bipolar) v = 2.0f * v - 1.0f;
    if (std::fabs(v - previous) >= 0.2f) return v;
    return previous >= 0.5f ? previous - 0.2f : previous + 0.2f;
}

float XLFO::stepValue(std::int32_t k) {
    Step& step = *steps[static_cast<std::size_t>(k)];
    if (step.cacheValid) return step.cachedValue;
    const std::int32_t count = stepsInUse();
    float v;
    if (step.random.get()) {
        if (count == 1) {
            v = step.nextRandomValue;
            step.nextRandomValue = nextRandom(v);
        } else {
            v = nextRandom(steps[static_cast<std::size_t>((k - 1 + count) % count)]->cachedValue);
        }
    } else {
        v = step.value.get();
    }
    if (step.snap.get()) {
        const std::int32_t j = std::clamp(static_cast<std::int32_t>((v + 1.0f) * 12.0f + 0.5f), 0, 24);
        v = static_cast<float>(j) * 0.041666668f * 2.0f - 1.0f;
    }
    step.cachedValue = v;
    step.cacheValid = true;
    return v;
}

void XLFO::updateStepTimes(float x) {
    const std::int32_t count = stepsInUse();
    if (!(x < lastBalance || x > lastBalance) && count == lastStepCount) return;

    const double b = x;
    const double first = 2.0 * b / count;
    const double second = 2.0 * (1.0 - b) / count;
    double start = 0.0;
    for (std::int32_t k = 0; k < count; ++k) {
        Step& step = *steps[static_cast<std::size_t>(k)];
        double end;
        if (k + 1 == count) {
            end = 1.0;
        } else if (2 * (k + 1) < count) {
            end = first * (k + 1);
        } else {
            end = second * (k + 1 - count / 2.0) + b;
        }
        step.start = start;
        step.end = end;
        step.inverseLength = end > start ? 1.0 / (end - start) : 0.0;
        step.middle = (count % 2 == 1) && k == count / 2;
        start = end;
    }

    // Keep the wave where it was relative to the steps.
    const double c = position;
    const double d = lastBalance;
    double moved = c;
    if (c >= d) {
        if (std::fabs(d - 1.0) > Epsilon)
            moved = fraction(static_cast<float>((c - d) / (1.0 - d)) * (1.0 - b) + b);
    } else if (std::fabs(d) > Epsilon) {
        moved = fraction(c * b / d);
    }
    total = fraction(moved - (c - total));
    position = moved;
    lastBalance = x;
    lastStepCount = count;
}

void XLFO::propertyChanged(AbstractProperty* property) {
    if (property == &stepCount) {
        updateStepTimes(lastBalance);
        if (currentStep >= stepsInUse()) currentStep = 0;
    }
}

void XLFO::restart() {
    const double offset = fraction(position - total);
    total = 0.0;
    position = offset;
    syncOrigin = UnsetSongPosition;
    const std::int32_t count = stepsInUse();
    for (std::int32_t k = 0; k < count; ++k) {
        Step& step = *steps[static_cast<std::size_t>(k)];
        step.cachedValue = step.value.get();
        step.cacheValid = false;
        step.nextRandomValue = nextRandom(0.0f);
    }
}

void XLFO::reset() {
    lastStepCount = 0;
    lastPhaseOffset = 0.0f;
    beatsPerSample = 0.0f;
    position = 0.0;
    total = 0.0;
    lastBalance = 0.5f;
    lastSyncedSongPosition = UnsetSongPosition;
    updateStepTimes(balance.parameter().getTarget());
    restart();
    syncOrigin = 0.0f;
}

std::int32_t XLFO::findStep() {
    // A position of exactly 1 (rounding in the fraction) or NaN would match no step.
    if (!(position >= 0.0 && position < 1.0)) {
        position = std::isfinite(position) ? fraction(position) : 0.0;
        if (position >= 1.0) position = 0.0;
    }
    if (!std::isfinite(total)) total = 0.0;
    const std::int32_t count = stepsInUse();
    for (std::int32_t t = 0; t < count; ++t) {
        const std::int32_t k = (currentStep + t) % count;
        const Step& step = *steps[static_cast<std::size_t>(k)];
        if (position >= step.start && position < step.end) {
            currentStep = k;
            return k;
        }
    }
    currentStep = 0;
    return 0;
}

template <XLFO::GlideCurve curve, bool constantInputs>
std::int32_t XLFO::renderStep(Step& step, float* out, std::int32_t i, std::int32_t n, const Inputs& in) {
    const std::int32_t count = stepsInUse();
    const float v = stepValue(step.index);
    const float w = count < 2 ? step.nextRandomValue : stepValue((step.index + 1) % count);
    const float difference = w - v;

    double lo = step.start;
    double hi = step.end;
    double origin = step.start;
    double scale = step.inverseLength;
    if (step.middle) {
        const double x = lastBalance;
        if (position < x) {
            hi = x;
            scale = 0.5 / (x - step.start);
        } else {
            lo = x;
            origin = x - (step.end - x);
            scale = 0.5 / (step.end - x);
        }
    }

    const bool plain = count == 1 && !step.random.get();
    const float stepGlide = step.glide.get();
    auto glideAmount = [&](float r, float g) {
        if (plain) return 0.0f;
        const float d = stepGlide + g;
        const float m = (r * 0.0002f) * (r * 0.0002f);
        return d >= m ? std::min(d, 1.0f) : m;
    };

    const double sampleRate = environment->getSampleRate();
    float amount = glideAmount(in.rate[0], in.glide[0]);
    double increment = in.rate[0] / sampleRate;
    // One sample at k: moves the wave by the phase offset's change (skipped when `steadyPhase`
    // says that change is exactly zero), answers false once the wave is outside the step,
    // otherwise writes the sample and advances the wave.
    // The wave's state in locals through the loop, so the compiler keeps it in registers
    // instead of storing it back after every sample.
    double wave = position;
    double sum = total;
    float lastPhase = lastPhaseOffset;
    auto renderSample = [&](std::int32_t k, bool steadyPhase) {
        if constexpr (!constantInputs) {
            amount = glideAmount(in.rate[k], in.glide[k]);
            increment = in.rate[k] / sampleRate;
        }
        if (!steadyPhase) {
            const float phase = constantInputs ? in.phase[0] : in.phase[k];
            wave += phase - lastPhase;
            lastPhase = phase;
        }
        if (!(wave >= lo && wave < hi)) return false;
        // In double, and the glide fraction kept at most 1: a position a rounding error short of
        // the step's end would otherwise overshoot the next value.
        const double p = (wave - origin) * scale;
        const double glideStart = 1.0 - static_cast<double>(amount);
        out[k] = p > glideStart
                     ? v + difference * glideShape<curve>(static_cast<float>(std::min((p - glideStart) / amount, 1.0)))
                     : v;
        wave += increment;
        sum += increment;
        return true;
    };
    std::int32_t j = i;
    if constexpr (constantInputs) {
        // A constant phase offset can move the wave on the first sample only; after it the change
        // is exactly zero (for a finite offset), so the remaining samples leave that addition
        // out, which halves the chain of dependent additions the position runs through.
        if (j < n && renderSample(j, false)) {
            ++j;
            const bool steady = in.phase[0] - lastPhase == 0.0f;
            if (steady) {
                while (j < n && renderSample(j, true)) ++j;
            } else {
                while (j < n && renderSample(j, false)) ++j;
            }
        }
    } else {
        while (j < n && renderSample(j, false)) ++j;
    }
    // A random step whose position reached its end draws anew next time. Checked here rather
    // than only when a sample finds the wave outside the step, so that a cycle ending exactly
    // with the block (the wrap below hides the crossing) does not repeat the value.
    if (step.random.get() && wave >= step.end) step.cacheValid = false;
    lastPhaseOffset = lastPhase;
    total = fraction(sum);
    position = fraction(lastPhaseOffset + total);
    return j - i;
}

std::int32_t XLFO::renderSteps(std::int32_t k, float* out, std::int32_t i, std::int32_t n, const Inputs& in,
                               bool constantInputs) {
    Step& step = *steps[static_cast<std::size_t>(k)];
    switch (step.glideCurve.get()) {
    case GlideCurve::Sqr:
        return constantInputs ? renderStep<GlideCurve::Sqr, true>(step, out, i, n, in)
                              : renderStep<GlideCurve::Sqr, false>(step, out, i, n, in);
    case GlideCurve::Sqrt:
        return constantInputs ? renderStep<GlideCurve::Sqrt, true>(step, out, i, n, in)
                              : renderStep<GlideCurve::Sqrt, false>(step, out, i, n, in);
    case GlideCurve::Sine:
        return constantInputs ? renderStep<GlideCurve::Sine, true>(step, out, i, n, in)
                              : renderStep<GlideCurve::Sine, false>(step, out, i, n, in);
    case GlideCurve::Linear:
        break;
    }
    return constantInputs ? renderStep<GlideCurve::Linear, true>(step, out, i, n, in)
                          : renderStep<GlideCurve::Linear, false>(step, out, i, n, in);
}

void XLFO::renderRange(float* out, std::int32_t n, const Inputs& in, bool constantInputs) {
    std::int32_t i = 0;
    std::int32_t idlePasses = 0;
    while (i < n) {
        const std::int32_t written = renderSteps(findStep(), out, i, n, in, constantInputs);
        if (written > 0) {
            i += written;
            idlePasses = 0;
            continue;
        }
        // A pass may legitimately write nothing once: a phase-offset jump on its first sample
        // moves the wave out of the step it found. A second one in a row cannot make
        // progress, so the rest of the block holds the last value.
        if (++idlePasses >= 2) {
            const float hold = i > 0 ? out[i - 1] : stepValue(currentStep);
            std::fill(out + i, out + n, hold);
            return;
        }
    }
}

void XLFO::process(wave::BasicBlock<float>* block, std::int32_t n, std::int32_t flags) {
    wave::BasicBlock<float>* rateBlock = rate.pull(n);
    wave::BasicBlock<float>* balanceBlock = balance.pull(n);
    wave::BasicBlock<float>* glideBlock = glide.pull(n);
    wave::BasicBlock<float>* phaseBlock = phaseOffset.pull(n);
    updateStepTimes(balanceBlock->data[0]);

    const Inputs in{rateBlock->data, glideBlock->data, phaseBlock->data};
    const bool constantInputs = rateBlock->isConstant() && glideBlock->isConstant() && phaseBlock->isConstant();
    float* out = block->data;
    bool constantBlock = false;

    if ((flags & wave::Unpulled) != 0 && rateBlock->isConstant() && phaseBlock->isConstant()) {
        // Nobody reads this block: keep the phase moving and only the first sample current.
        if (n > 0) {
            renderRange(out, 1, in, constantInputs);
            total += fraction(static_cast<double>(n - 1) * in.rate[0] / environment->getSampleRate());
            position = fraction(in.phase[0] + total);
        }
    } else {
        renderRange(out, n, in, constantInputs);
        // Between step changes and outside glides the wave holds one value for many blocks.
        // Flagged constant, everything the slots feed (sums, clamps, conversions, mixers)
        // takes its one-value path for the block. Compared bit for bit, so that a block of -0
        // and +0 is not taken for one value.
        if (n > 0) constantBlock = wave::holdsOneValue(out, n);
    }

    const float fastness = static_cast<float>(stepsInUse()) * in.rate[0] * 0.5f;
    block->flags = (fastness > 15.0f ? fastFlag : 0) | (constantBlock ? wave::BasicBlock<float>::ConstantFlag : 0);

    if (syncOrigin == UnsetSongPosition) syncOrigin = songPositionCounter;
    songPositionCounter += static_cast<float>(n) * beatsPerSample;
}

float XLFO::displayValue() {
    const std::int32_t count = stepsInUse();
    float lo = 1.0f;
    float hi = -1.0f;
    for (std::int32_t k = 0; k < count; ++k) {
        const float v = steps[static_cast<std::size_t>(k)]->value.get();
        lo = std::min(lo, v);
        hi = std::max(hi, v);
    }
    float h = 0.0f;
    if (output != nullptr && output->data != nullptr) {
        h = (output->flags & fastFlag) != 0 ? (lo + hi) * 0.5f : output->data[0];
    }
    if (lo >= -Epsilon || hi <= Epsilon) return std::fabs(h);
    return std::max(-lo, hi) * (h - lo) / (hi - lo);
}
