/*
 * Smooths a control signal block by block. Each block takes the cheapest path that still applies:
 * a block resting at the resting value passes its input on, and fixed attack and release times run
 * a tight loop. That loop is the AVX2 kernel, a held-input shortcut, or a two-lane loop shared
 * with the channel partner. Times that vary per sample look up cached coefficients inside the
 * loop, and the shaped law covers shaping, small-step weights, scaled release and release toward
 * rest. A pending reset first restarts the state at the resting value. A partner that has not run
 * this frame is pulled and advanced here, and its output is published from its own block.
 */
#include "dsp/Capacitor.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>

#include <emmintrin.h>

#include "dsp/CapacitorAvx2.h"
#include "dsp/CpuFeatures.h"

namespace {

// A block counts as at a value only when it is flagged constant and its first sample lies within
// kEpsilon of it; a varying block that happens to hold the value still counts as active.
bool isConstantAt(const wave::BasicBlock<float>* block, float value) {
    return block->isConstant() && std::fabs(block->data[0] - value) <= dynamics::kEpsilon;
}

// exp(w) for the pair path: 2^(k/2048) assembled from a table of mantissas, times a first-order
// correction for the rest of w. The table is built while the library loads, never on the audio
// thread.
class FastExp {
public:
    // Each entry keeps only the 52 mantissa bits of 2^(i/2048), with ln 2 written out, so the call
    // can attach any exponent to it.
    FastExp() {
        for (int i = 0; i < 2048; ++i) {
            const double v = std::exp(static_cast<double>(i) * 0.6931471805599453 / 2048.0);
            std::uint64_t bits;
            std::memcpy(&bits, &v, sizeof(bits));
            mantissas_[i] = bits & ((std::uint64_t(1) << 52) - 1);
        }
    }

    double operator()(float w) const {
        // The clamp keeps the integer part of k within what a double's biased exponent field can
        // hold.
        w = std::clamp(w, -88.0f, 88.0f);
        // k is the truncated count of ln2/2048 steps in w, as the correction term below subtracts
        // exactly k of those steps. Truncation goes toward zero, so for negative w the leftover is
        // slightly negative.
        const std::int32_t k = static_cast<std::int32_t>(w * 2954.6394f);
        // The arithmetic shift floors even for negative k. For k = -1 the exponent is -1 and the
        // table index is 2047, which gives 2^(-1 + 2047/2048).
        const std::int32_t exponent = (k >> 11) + 1023; // floor(k / 2048)
        const std::uint64_t bits = (static_cast<std::uint64_t>(exponent) << 52) | mantissas_[k & 2047];
        double power;
        std::memcpy(&power, &bits, sizeof(power));
        // The leftover w - k·ln2/2048 is smaller than one step, so 1 + leftover stands in for its
        // exponential.
        return power *
               (1.0 + static_cast<double>(w) - static_cast<double>(k) * (0.6931471805599453 / 2048.0));
    }

private:
    std::uint64_t mantissas_[2048];
};

const FastExp fastExp;

float pairCoefficient(float samples) {
    // The floor on samples keeps the divisor positive, so zero or negative times still give a
    // finite negative w. The result is 1 - 10^(-1/samples) in fast form.
    const float w = static_cast<float>(-dynamics::kLn10) / std::max(samples, 0.0261658f);
    return static_cast<float>(1.0 - fastExp(w));
}

} // namespace

Capacitor::Capacitor(wave::Environment* env)
    : wave::Filter(env), attack(env, 0.0005f), attackShaping(env, 1.0f), attackSmallStepWeight(env, 0.0f),
      release(env, 0.1f), releaseShaping(env, 1.0f), releaseSmallStepWeight(env, 0.0f) {
    // Times are in seconds; the filter multiplies them by the sample rate to get sample counts.
    attack.setRange(0.0f, 10.0f);
    attackShaping.setRange(0.0f, 1.0f);
    attackSmallStepWeight.setRange(-1.0f, 1.0f);
    release.setRange(0.0f, 10.0f);
    releaseShaping.setRange(0.0f, 1.0f);
    releaseSmallStepWeight.setRange(-1.0f, 1.0f);
    setStateful();
}

bool Capacitor::isSettled() {
    // A pending reset counts as settled. Otherwise the state, rounded to float, must be within
    // 1e-6 of the value the last restart set.
    return resetPending || std::fabs(static_cast<float>(state) - settleTarget) <= 1e-6f;
}

void Capacitor::startFromRest() {
    resetPending = false;
    state = restingValue();
    settleTarget = static_cast<float>(state);
}

double Capacitor::attackCoefficientFor(float samples) {
    // The coefficient is recomputed only when the sample count changes. The header's initial -1
    // makes the first call always compute it.
    if (samples != attackSamples) {
        attackSamples = samples;
        attackCoefficient = dynamics::smoothingCoefficient(samples);
    }
    return attackCoefficient;
}

double Capacitor::releaseCoefficientFor(float samples) {
    if (samples != releaseSamples) {
        releaseSamples = samples;
        releaseCoefficient = dynamics::smoothingCoefficient(samples);
    }
    return releaseCoefficient;
}

namespace {

// True when every sample of x holds the same bits and the fixed-times step from state s
// towards that value leaves s unchanged.
bool heldAndSettled(const float* x, std::int32_t n, double s, double up, double down) {
    // An empty block never counts as held, so callers fall through to their normal loops.
    if (n <= 0) return false;
    // Samples are compared as bits, so 0.0 and -0.0 differ, while a repeated NaN pattern still
    // counts as held.
    const std::uint32_t first = std::bit_cast<std::uint32_t>(x[0]);
    // Four samples per comparison: a held block is scanned to its end before it is filled.
    const __m128i held = _mm_set1_epi32(static_cast<int>(first));
    std::int32_t i = 0;
    for (; i + 4 <= n; i += 4)
        if (_mm_movemask_epi8(_mm_cmpeq_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(x + i)), held)) != 0xffff)
            return false;
    for (; i < n; ++i)
        if (std::bit_cast<std::uint32_t>(x[i]) != first) return false;
    const double delta = static_cast<double>(x[0]) - s;
    // The step is settled only if adding it rounds back to exactly s. This is the same expression
    // the scalar loop would evaluate for every sample.
    return s + (delta > 0.0 ? up : down) * delta == s;
}

} // namespace

bool Capacitor::runsPlainLaw(std::int32_t n) {
    // The flags are tested before the buses, so the shaping buses are pulled only when both flags
    // already allow the plain law.
    return !scaledRelease.get() && releaseBehavior.get() == ReleaseBehavior::TowardInput &&
           isConstantAt(attackShaping.pull(n), 1.0f) && isConstantAt(attackSmallStepWeight.pull(n), 0.0f) &&
           isConstantAt(releaseShaping.pull(n), 1.0f) && isConstantAt(releaseSmallStepWeight.pull(n), 0.0f);
}

bool Capacitor::restsOn(const float* x, std::int32_t n) {
    const double rest = restingValue();
    // The state is compared after rounding to float, the precision the output would carry.
    if (!(std::fabs(static_cast<double>(static_cast<float>(state)) - rest) <= 1e-9)) return false;
    for (std::int32_t i = 0; i < n; ++i)
        if (!(std::fabs(x[i] - rest) <= 1e-9)) return false;
    return true;
}

void Capacitor::filter(wave::BasicBlock<float>* inputBlock, wave::BasicBlock<float>* outputBlock,
                       std::int32_t n, std::int32_t) {
    const float* x = inputBlock->data;
    float* y = outputBlock->data;

    // This is checked before any pull or reset handling, so a resting block neither pulls the time
    // buses nor clears resetPending.
    if (restsOn(x, n)) {
        publish(inputBlock);
        return;
    }

    const wave::BasicBlock<float>* attackBlock = attack.pull(n);
    const wave::BasicBlock<float>* releaseBlock = release.pull(n);
    const float* a = attackBlock->data;
    const float* r = releaseBlock->data;

    // The restart also restarts a partner whose reset is pending, because a pair run below
    // advances the partner's state without going through its own filter.
    if (resetPending) {
        startFromRest();
        if (partner != nullptr && partner->resetPending) partner->startFromRest();
    }

    const float rate = environment->getSampleRate();

    // The plain law uses a single coefficient per sample, chosen by whether the input lies above
    // the state.
    if (runsPlainLaw(n)) {
        double s = state;
        if (attackBlock->isConstant() && releaseBlock->isConstant()) {
            // Fixed times: both coefficients once per block, and a choice between them that
            // compiles to a select rather than a branch the signal's wiggles would mispredict.
            const double up = attackCoefficientFor(a[0] * rate);
            const double down = releaseCoefficientFor(r[0] * rate);
            // On AVX2 the kernel does its own held-input check, and channel partners are paired
            // only on the SSE2 path below.
            if (dsp::useAvx2Fma()) {
                state = capacitorFixedTimesAvx2(x, y, n, s, up, down);
                return;
            }
            if (heldAndSettled(x, n, s, up, down)) {
                // Every sample would repeat a step that leaves the state where it is.
                std::fill(y, y + n, static_cast<float>(s));
                return;
            }
            // When the partner qualifies, this call advances both capacitors and stores both
            // states, so nothing after it may touch state.
            double otherUp = 0.0, otherDown = 0.0;
            const float* ox = nullptr;
            if (Capacitor* other = fixedTimesPartner(n, otherUp, otherDown, ox)) {
                filterFixedPair(*other, x, y, ox, n, up, down, otherUp, otherDown);
                return;
            }
            for (std::int32_t i = 0; i < n; ++i) {
                const double delta = static_cast<double>(x[i]) - s;
                s += (delta > 0.0 ? up : down) * delta;
                y[i] = static_cast<float>(s);
            }
            state = s;
            return;
        }
        // With varying times, the cached lookups recompute only when a sample's time times the
        // rate differs from the previous value in the same direction.
        for (std::int32_t i = 0; i < n; ++i) {
            const double delta = static_cast<double>(x[i]) - s;
            const double c =
                delta > 0.0 ? attackCoefficientFor(a[i] * rate) : releaseCoefficientFor(r[i] * rate);
            s += c * delta;
            y[i] = static_cast<float>(s);
        }
        state = s;
        return;
    }

    // The shaped law, on this frame's blocks of the shaping buses.
    const wave::BasicBlock<float>* aShape = attackShaping.pull(n);
    const wave::BasicBlock<float>* aWeight = attackSmallStepWeight.pull(n);
    const wave::BasicBlock<float>* rShape = releaseShaping.pull(n);
    const wave::BasicBlock<float>* rWeight = releaseSmallStepWeight.pull(n);
    // A bus counts as inactive only when it is constant at its neutral value: shaping at 1, weight
    // at 0.
    const bool attackShapingActive = !isConstantAt(aShape, 1.0f);
    const bool attackWeightActive = !isConstantAt(aWeight, 0.0f);
    const bool releaseShapingActive = !isConstantAt(rShape, 1.0f);
    const bool releaseWeightActive = !isConstantAt(rWeight, 0.0f);
    const bool towardInput = releaseBehavior.get() == ReleaseBehavior::TowardInput;

    // The pair path needs a partner other than this one that has not run this frame, with plain
    // release toward the input. A partner's lastFrame equal to this frame means it has already
    // advanced this frame and must not be stepped again.
    if (partner != nullptr && partner != this && partner->lastFrame != environment->getFrame() &&
        !scaledRelease.get() && towardInput) {
        // The partner's shaping must match ours and be constant; its own buses are pulled here.
        const wave::BasicBlock<float>* pa = partner->attackShaping.pull(n);
        const wave::BasicBlock<float>* pr = partner->releaseShaping.pull(n);
        if (aShape->isConstant() && rShape->isConstant() && pa->isConstant() && pr->isConstant() &&
            pa->data[0] == aShape->data[0] && pr->data[0] == rShape->data[0]) {
            filterPair(x, y, n);
            return;
        }
    }

    const float* as = aShape->data;
    const float* aw = aWeight->data;
    const float* rs = rShape->data;
    const float* rw = rWeight->data;
    const bool toRest = !towardInput;
    const bool scaled = scaledRelease.get();
    const float scaledTime = scaledReleaseTime.get();
    double s = state;
    for (std::int32_t i = 0; i < n; ++i) {
        const double delta = static_cast<double>(x[i]) - s;
        double step;
        // Deltas down to minus one float epsilon count as attack, so a state that sits just above
        // its input by rounding does not switch to release.
        if (delta > -1.1920928955078125e-7) {
            double t = a[i];
            if (attackShapingActive) {
                // Shaping blends the time with v = t·delta·0.1 by the shape factor. At shape 1 t
                // is kept; at 0 it becomes v. For example, t = 0.01, delta = 20 and shape 0.5 give
                // v = 0.02 and t = (0.01 - 0.02)·0.5 + 0.02 = 0.015.
                const double v = t * delta * 0.1;
                t = (t - v) * as[i] + v;
            }
            // The weight adds aw·e^(-delta) seconds: a zero step gets the full weight, a step of 5
            // gets e^-5 of it, and steps of 10 or more get none.
            if (attackWeightActive && delta < 10.0) t += std::exp(std::max(-delta, -25.0)) * aw[i];
            step = delta * attackCoefficientFor(static_cast<float>(t * rate));
        } else {
            // A negative state has no square root; it counts as a state of 0 (the option is
            // meant for gain changes in dB, which never go below 0).
            double t = scaled ? scaledTime / (std::sqrt(std::max(s, 0.0)) + 1.0) : static_cast<double>(r[i]);
            // Toward rest, the release steps toward restingValue(), yet delta still decides attack
            // or release.
            const double towards = toRest ? restingValue() - s : delta;
            if (releaseShapingActive) {
                const double v = t * towards * -0.1;
                t = (t - v) * rs[i] + v;
            }
            if (releaseWeightActive && towards > -10.0) {
                const float d = static_cast<float>(towards);
                const float d2 = d * d;
                // e^d is recomputed on every 16th sample, or when d drifts beyond a tolerance that
                // widens with d^4. Between those points the cached value is reused, so
                // neighbouring samples may share one exponential.
                if (i % 16 == 0 || std::fabs(smallStepDelta - d) > 1e-5f * d2 * d2 + 4e-5f) {
                    smallStepDelta = d;
                    smallStepValue = std::exp(std::max(d, -25.0f));
                }
                t += static_cast<double>(smallStepValue) * rw[i];
            }
            step = towards * releaseCoefficientFor(static_cast<float>(t * rate));
            // A release toward rest never steps past the input: a step more negative than delta is
            // replaced by delta.
            if (toRest && step < delta) step = delta;
        }
        s += step;
        y[i] = static_cast<float>(s);
    }
    state = s;
}

void Capacitor::filterPair(const float* x, float* y, std::int32_t n) {
    Capacitor& other = *partner;
    wave::BasicBlock<float>* otherBlock = other.ownBlock;
    // The partner's input and buses are pulled here because its own filter is not expected to run
    // this frame.
    const float* ox = wave::pullOrZero(other.input, environment, n)->data;
    const float* oa = other.attack.pull(n)->data;
    const float* orl = other.release.pull(n)->data;
    const float* oaw = other.attackSmallStepWeight.pull(n)->data;
    const float* orw = other.releaseSmallStepWeight.pull(n)->data;
    // Both blocks were pulled this frame already; these pulls return the same blocks.
    const float* a = attack.pull(n)->data;
    const float* r = release.pull(n)->data;
    const float* aw = attackSmallStepWeight.pull(n)->data;
    const float* rw = releaseSmallStepWeight.pull(n)->data;
    const float attackShape = attackShaping.pull(n)->data[0];
    const float releaseShape = releaseShaping.pull(n)->data[0];
    const float rate = environment->getSampleRate();
    float* oy = otherBlock->data;

    // The pair law runs in float with the table exponential. Its small-step term is e^(-|delta|)
    // for both directions, with no 10-unit cutoff. It is the same form as the shaped loop, but
    // rounds differently.
    auto advance = [&](double& s, float in, float attackTime, float releaseTime, float attackWeight,
                       float releaseWeight) {
        const float delta = in - static_cast<float>(s);
        const float small = static_cast<float>(std::exp(-std::fabs(static_cast<double>(delta))));
        float t;
        if (delta > -1.1920929e-7f) {
            const float v = attackTime * delta * 0.1f;
            t = (attackTime - v) * attackShape + v + small * attackWeight;
        } else {
            const float v = releaseTime * delta * -0.1f;
            t = (releaseTime - v) * releaseShape + v + small * releaseWeight;
        }
        // Only the product is widened to double; the state itself stays double across samples and
        // blocks.
        s += static_cast<double>(delta * pairCoefficient(t * rate));
        return static_cast<float>(s);
    };

    double s = state;
    double so = other.state;
    for (std::int32_t i = 0; i < n; ++i) {
        y[i] = advance(s, x[i], a[i], r[i], aw[i], rw[i]);
        oy[i] = advance(so, ox[i], oa[i], orl[i], oaw[i], orw[i]);
    }
    state = s;
    other.state = so;
    // The partner's output is written into its own block and published from there, flagged as
    // varying.
    otherBlock->setConstant(false);
    other.publish(otherBlock);
}

Capacitor* Capacitor::fixedTimesPartner(std::int32_t n, double& up, double& down, const float*& x) {
    // There is no pairing without a distinct partner, or if the partner has already run this
    // frame.
    if (channelPartner == nullptr || channelPartner == this || channelPartner->lastFrame == environment->getFrame())
        return nullptr;
    Capacitor& other = *channelPartner;
    // The checks repeat, in the same order, the conditions under which the partner's own filter
    // would take the fixed-times loop.
    if (!other.runsPlainLaw(n)) return nullptr;
    const wave::BasicBlock<float>* a = other.attack.pull(n);
    const wave::BasicBlock<float>* r = other.release.pull(n);
    if (!a->isConstant() || !r->isConstant()) return nullptr;
    const float* in = wave::pullOrZero(other.input, environment, n)->data;
    // What the partner's own filter would do first: pass a resting input on, or hold a
    // settled state. Those it keeps doing by itself.
    if (other.restsOn(in, n)) return nullptr;
    if (other.resetPending) return nullptr;
    const float rate = environment->getSampleRate();
    // The partner's coefficient caches are updated here, just as its own run would update them.
    up = other.attackCoefficientFor(a->data[0] * rate);
    down = other.releaseCoefficientFor(r->data[0] * rate);
    if (heldAndSettled(in, n, other.state, up, down)) return nullptr;
    x = in;
    return &other;
}

void Capacitor::filterFixedPair(Capacitor& other, const float* x, float* y, const float* ox, std::int32_t n,
                                double up, double down, double otherUp, double otherDown) {
    // Lane 0 this capacitor, lane 1 the partner: each lane takes the single loop's steps,
    // s += c·(x - s) with c the attack coefficient while x lies above s. Both products are
    // formed and one is chosen, so the next state waits on a subtraction, a product and a sum
    // rather than on the comparison as well.
    wave::BasicBlock<float>* otherBlock = other.ownBlock;
    float* oy = otherBlock->data;
    // _mm_set_pd takes the high lane first, so lane 0 holds this capacitor and lane 1 the partner.
    const __m128d upBoth = _mm_set_pd(otherUp, up);
    const __m128d downBoth = _mm_set_pd(otherDown, down);
    const __m128d zero = _mm_setzero_pd();
    __m128d s = _mm_set_pd(other.state, state);
    for (std::int32_t i = 0; i < n; ++i) {
        // The two input samples are packed into the low two float lanes, then widened to a double
        // pair.
        const __m128d in = _mm_cvtps_pd(_mm_unpacklo_ps(_mm_load_ss(x + i), _mm_load_ss(ox + i)));
        const __m128d delta = _mm_sub_pd(in, s);
        // The comparison mask is all ones where delta > 0, matching the scalar loop's choice of
        // the attack coefficient.
        const __m128d rising = _mm_cmpgt_pd(delta, zero);
        const __m128d step =
            _mm_or_pd(_mm_and_pd(rising, _mm_mul_pd(upBoth, delta)), _mm_andnot_pd(rising, _mm_mul_pd(downBoth, delta)));
        s = _mm_add_pd(s, step);
        const __m128 out = _mm_cvtpd_ps(s);
        _mm_store_ss(y + i, out);
        // Lane 1 of the converted pair is moved into lane 0, so a single-float store writes the
        // partner's sample.
        _mm_store_ss(oy + i, _mm_shuffle_ps(out, out, _MM_SHUFFLE(1, 1, 1, 1)));
    }
    state = _mm_cvtsd_f64(s);
    other.state = _mm_cvtsd_f64(_mm_unpackhi_pd(s, s));
    otherBlock->setConstant(false);
    other.publish(otherBlock);
}
