#include "dsp/Detector.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include <emmintrin.h>

Detector::Detector(wave::Environment* env)
    : wave::Filter(env), hysteresis(env, 0.0f), kneeWidth(env, 0.0f), rangeKneeWidth(env, 0.0f),
      range(env, 180.0f), ratio(env, 1.0f), threshold(env, 0.0f), ratioScratch(env) {
    hysteresis.setRange(0.0f, 30.0f);
    kneeWidth.setRange(0.0f, 30.0f);
    rangeKneeWidth.setRange(0.0f, 30.0f);
    range.setRange(0.0f, 180.0f);
    ratio.setRange(1.0f, 100.0f);
    threshold.setRange(-180.0f, 180.0f);
    setStateful();
}

void Detector::reset() {
    gateOpen = false;
}

void Detector::propertyChanged(AbstractProperty* property) {
    if (property == &purpose || property == &gainChangeDomain) reset();
}

void Detector::filter(wave::BasicBlock<float>* inputBlock, wave::BasicBlock<float>* outputBlock,
                      std::int32_t n, std::int32_t) {
    const wave::BasicBlock<float>* r = ratio.pull(n);
    const Purpose configured = purpose.get();
    const GainChangeDomain domain = gainChangeDomain.get();
    if (r->isConstant() && std::fabs(r->data[0] - 1.0f) <= dynamics::kEpsilon &&
        kneeStyle.get() == KneeStyle::Quadratic) {
        // Ratio 1 changes nothing: a gain of exactly 1, or no change at all (zeros, unwritten).
        if (configured != Purpose::Compressor && domain == GainChangeDomain::Linear) {
            std::fill(outputBlock->data, outputBlock->data + n, 1.0f);
            steadyStateValue = 1.0f;
        } else {
            publish(environment->getZeroBlock());
            steadyStateValue = 0.0f;
        }
        return;
    }

    const wave::BasicBlock<float>* thresholdBlock = threshold.pull(n);
    const wave::BasicBlock<float>* kneeBlock = kneeWidth.pull(n);
    const wave::BasicBlock<float>* rangeKnee = rangeKneeWidth.pull(n);
    const wave::BasicBlock<float>* rangeBlock = range.pull(n);
    const wave::BasicBlock<float>* hysteresisBlock = hysteresis.pull(n);
    const float* t = thresholdBlock->data;
    const float* w = kneeBlock->data;
    const float* v = rangeKnee->data;
    const float* g = rangeBlock->data;
    const float* h = hysteresisBlock->data;
    const float* rr = r->data;

    DetectorSettings s;
    s.purpose = configured;
    s.kneeStyle = kneeStyle.get();
    s.domain = domain;
    s.constantInput = constantInput.get();
    s.threshold = t[0];
    s.ratio = rr[0];
    s.kneeWidth = w[0];
    s.range = g[0];
    s.rangeKneeWidth = v[0];
    s.hysteresis = h[0];
    steadyStateValue = dynamics::detectorSteadyState(s);

    const float* x = inputBlock->data;
    float* y = outputBlock->data;
    if (!perSampleLaw && !s.constantInput && rangeKnee->isConstant() && std::fabs(v[0]) <= dynamics::kEpsilon) {
        if (thresholdBlock->isConstant() && kneeBlock->isConstant() && rangeBlock->isConstant() &&
            hysteresisBlock->isConstant() && gateFullyOpen(s, x, n)) {
            // What the vector law gives such a block, bit for bit: the gate opens (or stays
            // open) on every sample, the ratio there is 1, the change -0 and its gain exp(+0).
            outputBlock->fillConstant(1.0f, n);
            gateOpen = true;
            return;
        }
        const dynamics::DetectorBlock block{s.purpose, s.kneeStyle, domain, x, t, rr, w, g, h, ratioScratch.data};
        dynamics::detectorOutputBlock(block, y, n, gateOpen);
        outputBlock->setConstant(false);
        return;
    }
    bool gate = gateOpen;
    for (std::int32_t i = 0; i < n; ++i) {
        s.threshold = t[i];
        s.ratio = rr[i];
        s.kneeWidth = w[i];
        s.range = g[i];
        s.rangeKneeWidth = v[i];
        s.hysteresis = h[i];
        y[i] = dynamics::detectorOutput(s, x[i], gate);
    }
    gateOpen = gate;
    outputBlock->setConstant(false);
}

bool Detector::gateFullyOpen(const DetectorSettings& s, const float* x, std::int32_t n) {
    // Only the linear expander's gain is exactly 1 above the threshold; the others would need
    // their law. Values that would make the law's arithmetic NaN or keep the gate shut are left
    // to it as well.
    if (s.purpose != Purpose::Expander || s.kneeStyle != KneeStyle::Quadratic ||
        s.domain != GainChangeDomain::Linear || n <= 0 || !(s.threshold >= -150.0f && s.threshold <= 150.0f) ||
        !(s.kneeWidth >= 0.0f && s.kneeWidth <= 1e6f) || !(s.range >= 0.0f) || !(s.hysteresis >= 0.0f))
        return false;
    if (s.threshold != openingThreshold) {
        // 0.1 % (0.0087 dB) above the threshold's amplitude: far more than the error of the
        // vector law's level in dB (a few ulps of the log), so every amplitude above this has
        // a level above the threshold there too. Once per threshold value, not per block.
        openingThreshold = s.threshold;
        openingAmplitude = static_cast<float>(std::pow(10.0, static_cast<double>(s.threshold) / 20.0) * 1.001);
    }
    // Infinite amplitudes would make the law's change NaN; NaN fails the comparison by itself.
    const float lower = openingAmplitude;
    const float upper = std::numeric_limits<float>::max();
    const __m128 magnitude = _mm_castsi128_ps(_mm_set1_epi32(0x7fffffff));
    const __m128 low = _mm_set1_ps(lower);
    const __m128 high = _mm_set1_ps(upper);
    __m128 inside = _mm_castsi128_ps(_mm_set1_epi32(-1));
    std::int32_t i = 0;
    for (; i + 4 <= n; i += 4) {
        const __m128 a = _mm_and_ps(_mm_loadu_ps(x + i), magnitude);
        inside = _mm_and_ps(inside, _mm_and_ps(_mm_cmpgt_ps(a, low), _mm_cmple_ps(a, high)));
    }
    bool above = _mm_movemask_ps(inside) == 0xf;
    for (; i < n; ++i) {
        const float a = std::fabs(x[i]);
        above = above && a > lower && a <= upper;
    }
    return above;
}

EnvelopeFollower::EnvelopeFollower(wave::Environment* env)
    : wave::Filter(env), attack(env, 0.0005f), amount(env, 1.0f), release(env, 0.1f) {
    attack.setRange(0.0005f, 10.0f);
    amount.setRange(-2.0f, 2.0f);
    release.setRange(0.0005f, 10.0f);
    setProcessingMode(1);
    setStateful();
}

void EnvelopeFollower::reset() {
    level = InitialLevel;
}

void EnvelopeFollower::filter(wave::BasicBlock<float>* inputBlock, wave::BasicBlock<float>* outputBlock,
                              std::int32_t n, std::int32_t) {
    const wave::BasicBlock<float>* attackBlock = attack.pull(n);
    const wave::BasicBlock<float>* releaseBlock = release.pull(n);
    const float* a = attackBlock->data;
    const float* r = releaseBlock->data;
    const float rate = environment->getSampleRate();
    const float* x = inputBlock->data;
    float* y = outputBlock->data;
    // Levels over the top 60 dB, computed once per input block and frame when a cache is shared.
    const float* levels = nullptr;
    if (levelCache != nullptr) {
        LevelCache& cache = *levelCache;
        if (cache.source != inputBlock || cache.frame != environment->getFrame() || cache.length != n) {
            dynamics::followerLevels(x, cache.levels.data, n);
            cache.source = inputBlock;
            cache.frame = environment->getFrame();
            cache.length = n;
        }
        levels = cache.levels.data;
    }
    const bool constantTimes = attackBlock->isConstant() && releaseBlock->isConstant();
    const float start[5] = {level, attackSamples, attackCoefficient, releaseSamples, releaseCoefficient};
    if (levels != nullptr && constantTimes) {
        LevelCache& cache = *levelCache;
        if (cache.smoothedFrame == environment->getFrame() && cache.smoothedSource == inputBlock &&
            cache.smoothedLength == n && cache.attack == a[0] && cache.release == r[0] &&
            std::equal(start, start + 5, cache.before)) {
            // The same smoothing from the same state: the same levels.
            std::copy(cache.smoothed.data, cache.smoothed.data + n, y);
            level = cache.after[0];
            attackSamples = cache.after[1];
            attackCoefficient = cache.after[2];
            releaseSamples = cache.after[3];
            releaseCoefficient = cache.after[4];
            amount.multiplyBlock(y, y, n);
            return;
        }
    }
    // The state lives in locals for the loop: the stores to y might alias the members, which
    // would put a store and a reload of `level` on the sample-to-sample chain.
    float state = level;
    float upSamples = attackSamples, up = attackCoefficient;
    float downSamples = releaseSamples, down = releaseCoefficient;
    for (std::int32_t i = 0; i < n; ++i) {
        const float e = levels != nullptr ? levels[i]
                                          : std::max(static_cast<float>(dynamics::levelToDb(std::fabs(x[i]))) + 60.0f, 0.0f);
        const float d = e - state;
        float coefficient;
        if (d > 0.0f) {
            const float samples = a[i] * rate;
            if (std::fabs(samples - upSamples) > dynamics::kEpsilon) {
                upSamples = samples;
                up = static_cast<float>(dynamics::smoothingCoefficient(samples));
            }
            coefficient = up;
        } else {
            const float samples = r[i] * rate;
            if (std::fabs(samples - downSamples) > dynamics::kEpsilon) {
                downSamples = samples;
                down = static_cast<float>(dynamics::smoothingCoefficient(samples));
            }
            coefficient = down;
        }
        state = coefficient * d + state;
        y[i] = state * 0.016666668f;
    }
    level = state;
    attackSamples = upSamples;
    attackCoefficient = up;
    releaseSamples = downSamples;
    releaseCoefficient = down;
    if (levels != nullptr && constantTimes && levelCache->smoothedFrame != environment->getFrame()) {
        LevelCache& cache = *levelCache;
        std::copy(y, y + n, cache.smoothed.data);
        cache.smoothedFrame = environment->getFrame();
        cache.smoothedSource = inputBlock;
        cache.smoothedLength = n;
        cache.attack = a[0];
        cache.release = r[0];
        std::copy(start, start + 5, cache.before);
        const float end[5] = {level, attackSamples, attackCoefficient, releaseSamples, releaseCoefficient};
        std::copy(end, end + 5, cache.after);
    }
    amount.multiplyBlock(y, y, n);
}
