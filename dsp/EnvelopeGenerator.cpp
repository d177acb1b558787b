/*
 * Turns an input signal into gate on and off events, and renders a delay, attack, decay or
 * sustain, and release envelope into blocks. Trigger thresholds each sample with hysteresis and
 * records events at their sample offsets. EnvelopeGenerator::process reads all parameter blocks,
 * then renderPieces walks the block in pieces: readParameters runs every updateInterval samples,
 * and render lays out the stages inside each piece. Changes within kEps are ignored. A curve
 * changed mid-stage keeps its reached level through keepLevel, and stage counts stay multiples of
 * four. stage is 0 when idle, 1 once start has run, and 2 in the block where the release ends;
 * process sets it back to 0 on the next block.
 */
#include "dsp/EnvelopeGenerator.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include <emmintrin.h>

namespace {

constexpr float kEps = dynamics::kEpsilon;
constexpr float kMinimumTime = 0.001451247f;

// Rounds up to a multiple of four: 5 gives 8, and 8 stays 8.
std::int32_t roundUp4(std::int32_t v) {
    return (v + 3) & ~3;
}
// Rounds down to a multiple of four: 9 gives 8, and -3 gives -4.
std::int32_t roundDown4(std::int32_t v) {
    return v & ~3;
}

// Changes smaller than kEps count as no change, so a control holding still does not cause curves
// or lengths to be recomputed.
bool changed(float a, float b) {
    return std::fabs(a - b) > kEps;
}

// A time below kEps ends the stage in one step. Otherwise 0.5 s at 48000 Hz gives 1/24000 per
// sample.
float incrementFor(float seconds, float rate) {
    return seconds < kEps ? 1.0f : 1.0f / (seconds * rate);
}

// True only strictly inside a stage; at its start or end there is no reached level to carry over.
bool midStage(float phase) {
    return phase > kEps && phase < envelope::kPhaseEnd;
}

// Moves `phase` so that the new curve continues from the level the old one had reached.
void keepLevel(const CurveShape& oldShape, const CurveShape& newShape, float& phase, bool clampLevel) {
    if (!midStage(phase)) return;
    float y = oldShape.evaluate(phase);
    // Attack and release keep the level within the curve's own range [0, 1]; decay passes it
    // through as is.
    if (clampLevel) y = std::clamp(y, 0.0f, 1.0f);
    phase = envelope::solvePhase(newShape, y);
}

} // namespace

// ---------------------------------------------------------------------------------------------

bool Trigger::quietBlock(const float* x, std::int32_t n, float th) const {
    // The same comparisons as the per-sample loop below, four samples at a time: off, no sample
    // rises above the threshold; on, none falls below half of it. A NaN sample never rises
    // (max keeps the other operand) and always counts as low.
    std::int32_t i = 0;
    // While off, only the block's largest sample matters. The four SSE lanes are reduced after the
    // loop, and the remaining samples are checked one by one.
    if (on == 0) {
        const float high = th + kEps;
        __m128 top = _mm_set1_ps(-std::numeric_limits<float>::infinity());
        for (; i + 4 <= n; i += 4) top = _mm_max_ps(_mm_loadu_ps(x + i), top);
        float lanes[4];
        _mm_storeu_ps(lanes, top);
        bool crossing = lanes[0] > high || lanes[1] > high || lanes[2] > high || lanes[3] > high;
        for (; i < n; ++i) crossing = crossing || x[i] > high;
        return !crossing;
    }
    const float low = th * 0.5f + kEps;
    // With a NaN threshold every per-sample comparison fails, so such a block is never called
    // quiet.
    if (!(low == low)) return false;
    __m128 bottom = _mm_set1_ps(std::numeric_limits<float>::infinity());
    __m128 unordered = _mm_setzero_ps();
    for (; i + 4 <= n; i += 4) {
        const __m128 v = _mm_loadu_ps(x + i);
        bottom = _mm_min_ps(v, bottom);
        // min alone can drop a NaN lane, so NaNs are tracked separately with an unordered compare.
        unordered = _mm_or_ps(unordered, _mm_cmpunord_ps(v, v));
    }
    float lanes[4];
    _mm_storeu_ps(lanes, bottom);
    bool crossing = _mm_movemask_ps(unordered) != 0 || lanes[0] < low || lanes[1] < low || lanes[2] < low || lanes[3] < low;
    for (; i < n; ++i) crossing = crossing || !(x[i] >= low);
    return !crossing;
}

Trigger::Trigger(wave::Environment* env, float initialThreshold)
    : wave::Consumer(nullptr), environment(env), threshold(env, initialThreshold) {
    threshold.setRange(0.0f, 1.0f);
    // Every sample can carry at most one event, so this capacity is never outgrown.
    events.reserve(static_cast<std::size_t>(std::max(1024, env->getMaxBlockSize())));
    holdTime = 15.0f;
}

void Trigger::propertyChanged(AbstractProperty* property) {
    if (property == &holdTime) {
        // Computed at the rate of this moment; a later rate change does not redo it.
        holdSamples =
            std::max(static_cast<std::int32_t>(environment->getSampleRate() * 0.001f * holdTime.get()), 1);
    } else if (property == &thresholdDomain) {
        // setRange clamps a threshold outside the new range, jumping there without a ramp.
        if (thresholdDomain.get() == GainChangeDomain::Decibels) {
            // The scratch block for converted gains is created on the first switch to decibels and
            // released on a switch back.
            if (!thresholdGains) thresholdGains = std::make_unique<wave::BasicBlock<float>>(environment);
            threshold.setRange(-180.0f, 0.0f);
        } else {
            thresholdGains.reset();
            threshold.setRange(0.0f, 1.0f);
        }
    }
}

void Trigger::process(std::int32_t n) {
    const std::int32_t frame = environment->getFrame();
    // A second call in the same frame returns at once, and events still hold the first call's
    // results.
    if (lastFrame == frame) return;
    wave::BasicBlock<float>* in = input != nullptr ? input->pull(n) : nullptr;
    events.clear();
    if (in != nullptr && in->data != nullptr && active.get()) {
        wave::BasicBlock<float>* t = threshold.pull(n);
        const float* theta = t->data;
        bool constant = t->isConstant();
        if (thresholdDomain.get() == GainChangeDomain::Decibels && thresholdGains) {
            float* g = thresholdGains->data;
            if (constant) {
                // For a constant threshold, only the first gain is converted, and only it is read
                // below.
                g[0] = static_cast<float>(dynamics::dbToGain(theta[0]));
            } else {
                for (std::int32_t i = 0; i < n; ++i) g[i] = static_cast<float>(dynamics::dbToGain(theta[i]));
            }
            theta = g;
        }
        const float* x = in->data;
        if (constant && n > 0 && quietBlock(x, n, theta[0])) {
            // Nothing crosses in this block: the state machine would only have cleared the
            // low count of a held trigger.
            if (on != 0) lowCount = 0;
            lastFrame = frame;
            return;
        }
        // Turns on above the threshold. Turns off only after more than holdSamples consecutive
        // samples below half of it: with holdSamples 3, the fourth low sample ends it. A sample at
        // or above half resets the count.
        for (std::int32_t i = 0; i < n; ++i) {
            const float th = constant ? theta[0] : theta[i];
            if (on == 0) {
                if (x[i] > th + kEps) {
                    on = 1;
                    lowCount = 0;
                    if (events.size() < events.capacity()) events.push_back(Event{1, i});
                }
            } else if (x[i] >= th * 0.5f + kEps) {
                lowCount = 0;
            } else if (++lowCount > holdSamples) {
                on = 0;
                lowCount = 0;
                if (events.size() < events.capacity()) events.push_back(Event{0, i});
            }
        }
    }
    lastFrame = frame;
}

// ---------------------------------------------------------------------------------------------

EnvelopeGenerator::EnvelopeGenerator(wave::Environment* env)
    : wave::Source(env), attack(env, kMinimumTime), attackCurve(env, 0.2f), decay(env, kMinimumTime),
      decayCurve(env, 0.6f), delay(env, 0.0f), hold(env, 0.0f), amount(env, 1.0f), sustain(env, 1.0f),
      release(env, kMinimumTime), releaseCurve(env, 0.6f), curveKeys(envelope::makeCurveKeys()) {
    attack.setRange(kMinimumTime, 100.0f);
    attackCurve.setRange(-1.0f, 1.0f);
    decay.setRange(kMinimumTime, 100.0f);
    decayCurve.setRange(-1.0f, 1.0f);
    delay.setRange(0.0f, 100.0f);
    hold.setRange(0.0f, 100.0f);
    amount.setRange(-2.0f, 2.0f);
    sustain.setRange(0.0f, 1.0f);
    release.setRange(kMinimumTime, 100.0f);
    releaseCurve.setRange(-1.0f, 1.0f);

    // The cached targets are the reference that readParameters compares against, and the
    // increments and shapes below are built from them.
    cachedHold = hold.parameter().getTarget();
    cachedDelay = delay.parameter().getTarget();
    cachedAttack = attack.parameter().getTarget();
    cachedDecay = decay.parameter().getTarget();
    cachedSustain = sustain.parameter().getTarget();
    cachedRelease = release.parameter().getTarget();
    cachedAttackCurve = attackCurve.parameter().getTarget();
    cachedDecayCurve = decayCurve.parameter().getTarget();
    cachedReleaseCurve = releaseCurve.parameter().getTarget();
    cachedSampleRate = env->getSampleRate();

    decayIncrement = incrementFor(cachedDecay, cachedSampleRate);
    releaseIncrement = incrementFor(cachedRelease, cachedSampleRate);
    holdSamples = static_cast<std::int32_t>(cachedHold * cachedSampleRate);
    attackShape = curveKeys.valueAt(cachedAttackCurve);
    decayDownShape = curveKeys.valueAt(cachedDecayCurve);
    // The rising decay uses its own shape, taken at the remapped curve value.
    decayUpShape = curveKeys.valueAt(envelope::decayUpCurveValue(cachedDecayCurve));
    releaseShape = curveKeys.valueAt(cachedReleaseCurve);
    top = topFor(cachedSustain);
    updateInterval = intervalFor(cachedSampleRate);

    setStateful();
    setProcessingMode(1);
}

std::int32_t EnvelopeGenerator::intervalFor(float rate) const {
    if (updateMode.get() == UpdateMode::FixedSamples) return 64;
    // At least one group of four, so that rendering always moves forward.
    return std::max(roundDown4(static_cast<std::int32_t>(rate * 0.0014512471f)), 4);
}

float EnvelopeGenerator::getCurrentValue() {
    // lastOutput is stored before amount is applied in process, so the amount is multiplied in
    // here.
    return amount.source->getCurrentValue() * lastOutput;
}

void EnvelopeGenerator::reset() {
    // A fadePosition of -1 disables the fade pass in process.
    fadePosition = -1.0f;
    stage = 0;
    releasedSamples = 0;
    level = 0.0f;
    lastOutput = 0.0f;
    gate = false;
    triggerPending = false;
    fadeLevel = 0.0f;
    fadeStep = 0.0f;
    // With releasePhase at 1, a gate-off block renders the release as already ended and holds at
    // the base.
    releasePhase = 1.0f;
    updateInterval = intervalFor(environment->getSampleRate());
}

void EnvelopeGenerator::propertyChanged(AbstractProperty* property) {
    if (property != &range) return;
    top = topFor(cachedSustain);
    // While muted, the output jumps straight to the base of the new range.
    if (isMuted()) level = lastOutput = base();
}

void EnvelopeGenerator::start() {
    const float rate = environment->getSampleRate();
    releasedSamples = 0;
    // FromCurrentLevel starts the attack from where the envelope stands, so a retrigger does not
    // jump back to the base.
    attackStart = retriggerMode.get() == RetriggerMode::FromCurrentLevel ? level : base();
    // A sustain of 0.4 gives 0.5999999.
    decaySpan = std::max(envelope::kPhaseEnd - cachedSustain, 0.0f);
    // Delay and attack are whole groups of four samples: 1.5 ms at 48000 Hz gives 72.
    delayRemaining = roundUp4(static_cast<std::int32_t>(cachedDelay * rate));
    attackRemaining = roundUp4(static_cast<std::int32_t>(cachedAttack * rate));
    attackIncrement = attackRemaining == 0 ? 1.0f : 1.0f / static_cast<float>(attackRemaining);
    attackPhase = decayPhase = releasePhase = 0.0f;
    stage = 1;
    gate = true;
    decayStarted = false;
}

// Reads every parameter at sample k. For each one that changed by more than kEps, or on a rate
// change, it recomputes what depends on it and adjusts a running stage so the output continues
// from the level reached.
void EnvelopeGenerator::readParameters(const ParameterBlocks& p, std::int32_t k) {
    const float rate = environment->getSampleRate();
    const bool rateChanged = changed(rate, cachedSampleRate);

    const float newDelay = p.delay[k];
    if (changed(newDelay, cachedDelay) || rateChanged) {
        // Only a delay still running is affected: it ends at its new length counted from the
        // start, or at once when that point has already passed. A delay that ran out never
        // starts again.
        if (stage == 1 && delayRemaining > 0) {
            const std::int32_t oldLength =
                roundUp4(static_cast<std::int32_t>(cachedDelay * cachedSampleRate));
            const std::int32_t elapsed = std::max(oldLength - delayRemaining, 0);
            const std::int32_t newLength = roundUp4(static_cast<std::int32_t>(newDelay * rate));
            // For example, an old length of 96 with 32 samples remaining has 64 elapsed. A new
            // length of 48 then leaves 0, and the delay ends at once.
            delayRemaining = roundUp4(std::max(newLength - elapsed, 0));
        }
        cachedDelay = newDelay;
    }

    const float newAttackCurve = p.attackCurve[k];
    const bool attackCurveChanged = changed(newAttackCurve, cachedAttackCurve);
    if (attackCurveChanged) {
        const CurveShape next = curveKeys.valueAt(newAttackCurve);
        // The phase is solved before the shape is replaced, because keepLevel reads the level from
        // the old curve.
        keepLevel(attackShape, next, attackPhase, true);
        attackShape = next;
        cachedAttackCurve = newAttackCurve;
    }
    const float newAttack = p.attack[k];
    // A curve change moves attackPhase, so the remaining attack length must be derived again.
    if (changed(newAttack, cachedAttack) || attackCurveChanged || rateChanged) {
        cachedAttack = newAttack;
        const std::int32_t length = roundUp4(static_cast<std::int32_t>(newAttack * rate));
        attackIncrement = length == 0 ? 1.0f : 1.0f / static_cast<float>(length);
        if (stage == 1 && attackRemaining > 0) {
            // The remaining samples are the unplayed fraction of the new length: phase 0.25 with
            // length 96 leaves 72.
            attackRemaining =
                roundUp4(static_cast<std::int32_t>((1.0f - attackPhase) * static_cast<float>(length)));
        }
    }

    const float newDecayCurve = p.decayCurve[k];
    if (changed(newDecayCurve, cachedDecayCurve)) {
        const CurveShape down = curveKeys.valueAt(newDecayCurve);
        const CurveShape up = curveKeys.valueAt(envelope::decayUpCurveValue(newDecayCurve));
        // The direction of the decay decides which of the two shapes currently drives decayPhase.
        if (level - top > kEps) {
            keepLevel(decayDownShape, down, decayPhase, false);
        } else {
            keepLevel(decayUpShape, up, decayPhase, false);
        }
        decayDownShape = down;
        decayUpShape = up;
        cachedDecayCurve = newDecayCurve;
    }
    const float newDecay = p.decay[k];
    if (changed(newDecay, cachedDecay) || rateChanged) {
        cachedDecay = newDecay;
        decayIncrement = incrementFor(newDecay, rate);
    }

    const float newSustain = p.sustain[k];
    if (changed(newSustain, cachedSustain)) {
        const float oldTop = top;
        cachedSustain = newSustain;
        top = topFor(newSustain);
        if (isMuted()) {
            level = lastOutput = base();
        } else if (stage == 1 && delayRemaining == 0 && attackRemaining == 0) {
            // Bend the decay so that it passes through the level reached and ends at the new top.
            float phase = (std::fabs(oldTop - level) - std::fabs(top - level)) + decayPhase;
            // The phase stays inside the curve and reaches beyond 0.95 only if it was there
            // already.
            phase = std::clamp(phase, 0.0f, std::max(decayPhase, 0.95f));
            decayPhase = phase;
            const float w =
                level <= top ? decayUpShape.evaluate(phase) - 1.0f : 1.0f - decayDownShape.evaluate(phase);
            // A zero w would divide by zero, so the decay is finished at the top instead.
            if (std::fabs(w) <= kEps) {
                decayPhase = 1.0f;
                decaySpan = 0.0f;
            } else {
                // Chosen so that top + decaySpan × w equals level at this phase, whether the decay
                // is falling or rising.
                decaySpan = (level - top) / w;
            }
        } else if (stage == 1) {
            // Before the decay has begun, only its span needs to follow the new sustain.
            decaySpan = std::max(envelope::kPhaseEnd - newSustain, 0.0f);
        }
    }

    const float newReleaseCurve = p.releaseCurve[k];
    if (changed(newReleaseCurve, cachedReleaseCurve)) {
        const CurveShape next = curveKeys.valueAt(newReleaseCurve);
        keepLevel(releaseShape, next, releasePhase, true);
        releaseShape = next;
        cachedReleaseCurve = newReleaseCurve;
    }
    const float newRelease = p.release[k];
    if (changed(newRelease, cachedRelease) || rateChanged) {
        cachedRelease = newRelease;
        releaseIncrement = incrementFor(newRelease, rate);
    }

    const float newHold = p.hold[k];
    if (changed(newHold, cachedHold) || rateChanged) {
        cachedHold = newHold;
        holdSamples = static_cast<std::int32_t>(newHold * rate);
    }

    cachedSampleRate = rate;
    // This restarts the countdown; renderPieces calls readParameters again when the countdown runs
    // out.
    updateCountdown = updateInterval;
}

void EnvelopeGenerator::render(float* y, std::int32_t m, std::int32_t flags) {
    if (m <= 0) return;
    // The block is split in stage order into delay d, attack a and the remainder e for decay or
    // sustain.
    std::int32_t d = std::min(delayRemaining, m);
    std::int32_t a = std::min(attackRemaining, m - d);
    std::int32_t e = m - d - a;
    std::int32_t r = 0;
    if (!gate) {
        // Once the release has advanced, the whole block is release.
        if (releasePhase > 0.0f) {
            d = a = e = 0;
            r = m;
        } else {
            // After gate-off, the earlier stages keep running for the hold time counted from the
            // release, in whole groups of four, or for the whole block with infiniteHold. Whatever
            // is left of the block is release.
            std::int32_t u = infiniteHold.get() ? m : roundDown4(std::max(holdSamples - releasedSamples, 0));
            d = std::min(d, u);
            u -= d;
            a = std::min(a, u);
            u -= a;
            e = std::min(e, u);
            releasedSamples += m;
            r = m - d - a - e;
        }
    }

    if ((flags & 1) != 0 && stage != 1) {
        // Nobody listens and nothing runs: the block simply rests at the base.
        level = lastOutput = base();
        std::fill(y, y + m, level);
        return;
    }

    std::int32_t pos = 0;
    if (d > 0) {
        std::fill(y, y + d, level);
        // segmentEnd is where a release would start if the gate dropped now.
        segmentEnd = level;
        delayRemaining = roundUp4(delayRemaining - d);
        pos += d;
    }
    if (a > 0) {
        const float span = (1.0f - (cachedSustain - top)) - attackStart - kEps;
        envelope::renderSegment(attackShape, y + pos, a, attackPhase, attackIncrement, attackStart, span);
        attackRemaining = roundUp4(attackRemaining - a);
        pos += a;
        // level follows the last written sample, so the decay direction test and the release both
        // start from it.
        segmentEnd = level = y[pos - 1];
    }
    if (e > 0) {
        // The first decay piece always falls from top + decaySpan. Later pieces pick their
        // direction from where level sits against top, and rest at top when within kEps of it.
        if (!decayStarted || level - top > kEps) {
            decayStarted = true;
            envelope::renderSegment(decayDownShape, y + pos, e, decayPhase, decayIncrement, top + decaySpan,
                                    -decaySpan);
        } else if (top - level > kEps) {
            envelope::renderSegment(decayUpShape, y + pos, e, decayPhase, decayIncrement, top - decaySpan,
                                    decaySpan);
        } else {
            decayPhase = 0.0f;
            std::fill(y + pos, y + pos + e, top);
        }
        pos += e;
        segmentEnd = level = y[pos - 1];
    }
    if (r > 0) {
        const bool ended = envelope::renderSegment(releaseShape, y + pos, r, releasePhase, releaseIncrement,
                                                   segmentEnd, base() - segmentEnd);
        // The end of the release marks a running envelope as stage 2.
        if (ended && stage == 1) stage = 2;
        pos += r;
        level = y[pos - 1];
    }
}

void EnvelopeGenerator::renderPieces(const ParameterBlocks& p, float* y, std::int32_t from, std::int32_t to,
                                     std::int32_t flags) {
    std::int32_t pos = from;
    while (pos < to) {
        // The countdown reaches 0 every updateInterval samples, so parameters are sampled at the
        // start of each piece.
        if (updateCountdown <= 0) readParameters(p, pos);
        const std::int32_t span = std::min(updateCountdown, to - pos);
        render(y + pos, span, flags);
        pos += span;
        // The countdown is kept a multiple of four, so pieces fall on whole groups.
        updateCountdown = roundDown4(updateCountdown - span);
    }
}

void EnvelopeGenerator::process(wave::BasicBlock<float>* block, std::int32_t n, std::int32_t flags) {
    if (stage == 2) stage = 0;
    const bool triggerActive = trigger != nullptr && trigger->active.get();
    // Idle, unheard and not triggered: only sustain is tracked so the muted level stays right, and
    // the block is not written.
    if (stage == 0 && !triggerPending && (flags & 1) != 0 && !triggerActive) {
        const float s = sustain.pull(n)->data[0];
        cachedSustain = s;
        top = topFor(s);
        if (isMuted()) level = lastOutput = base();
        return;
    }

    ParameterBlocks p;
    p.delay = ParameterReader(delay.pull(n));
    p.attack = ParameterReader(attack.pull(n));
    p.attackCurve = ParameterReader(attackCurve.pull(n));
    p.decay = ParameterReader(decay.pull(n));
    p.decayCurve = ParameterReader(decayCurve.pull(n));
    p.sustain = ParameterReader(sustain.pull(n));
    p.release = ParameterReader(release.pull(n));
    p.releaseCurve = ParameterReader(releaseCurve.pull(n));
    p.hold = ParameterReader(hold.pull(n));

    float* y = block->data;
    block->setConstant(false);

    // A pending trigger starts the envelope at the block start, with parameters read at sample 0.
    if (triggerPending) {
        readParameters(p, 0);
        start();
        triggerPending = false;
    }

    if (triggerActive) {
        const bool wasGate = gate;
        trigger->process(n);
        std::int32_t pos = 0;
        for (const Trigger::Event& event : trigger->events) {
            // An event lands at the start of its group of four and never before the previous
            // event, so pieces stay in order.
            const std::int32_t end = std::max(roundDown4(event.offset), pos);
            renderPieces(p, y, pos, end, flags);
            pos = end;
            if (event.type == 1) {
                start();
            } else {
                triggerPending = false;
                gate = false;
                // A countdown of 0 forces a parameter read at the start of the first release
                // piece.
                updateCountdown = 0;
            }
        }
        renderPieces(p, y, pos, n, flags);
        samplesSinceNotification += n;
        if (gate != wasGate || notificationPending) {
            // Gate changes are reported at most once per tenth of a second. A change in between
            // stays pending until that much time has passed.
            if (static_cast<float>(samplesSinceNotification) < 0.1f * environment->getSampleRate()) {
                notificationPending = true;
            } else {
                samplesSinceNotification = 0;
                notificationPending = false;
                stateChanged.notify(this);
            }
        }
    } else {
        renderPieces(p, y, 0, n, flags);
    }

    // While positive, fadePosition scales fadeLevel toward the base. Once it crosses zero, the
    // output blends from the base back into the rendered envelope over the next 1/fadeStep
    // samples.
    if (fadePosition > -0.9999999f) {
        const float b = base();
        for (std::int32_t i = 0; i < n; ++i) {
            fadePosition -= fadeStep;
            if (fadePosition <= 0.0f) {
                y[i] = std::min(-fadePosition, 1.0f) * (y[i] - b) + b;
            } else {
                y[i] = (fadeLevel - b) * fadePosition + b;
            }
        }
    }

    if (n > 0) lastOutput = y[n - 1];
    amount.multiplyBlock(y, y, n);
}
