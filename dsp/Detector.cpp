#include "dsp/Detector.h"

#include <algorithm>
#include <cmath>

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

    const float* t = threshold.pull(n)->data;
    const float* w = kneeWidth.pull(n)->data;
    const wave::BasicBlock<float>* rangeKnee = rangeKneeWidth.pull(n);
    const float* v = rangeKnee->data;
    const float* g = range.pull(n)->data;
    const float* h = hysteresis.pull(n)->data;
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
        const dynamics::DetectorBlock block{s.purpose, s.kneeStyle, domain, x, t, rr, w, g, h, ratioScratch.data};
        dynamics::detectorOutputBlock(block, y, n, gateOpen);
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
            float* e = cache.levels.data;
            for (std::int32_t i = 0; i < n; ++i)
                e[i] = std::max(static_cast<float>(dynamics::levelToDb(std::fabs(x[i]))) + 60.0f, 0.0f);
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
