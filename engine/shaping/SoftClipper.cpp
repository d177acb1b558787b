#include "engine/shaping/SoftClipper.h"

#include <emmintrin.h>

#include <algorithm>
#include <cmath>

namespace {

// Runs at the oversampled rate, four samples per register. Each lane gives what the scalar
// form gives: min(max(v, -1), 1) (a NaN passes, as with std::clamp), then (1.5 - 0.5·c²)·c with
// the same operations in the same order.
void cubicClip(float* v, std::int32_t n) {
    const __m128 lo = _mm_set1_ps(-1.0f);
    const __m128 hi = _mm_set1_ps(1.0f);
    const __m128 half = _mm_set1_ps(0.5f);
    const __m128 oneAndHalf = _mm_set1_ps(1.5f);
    std::int32_t i = 0;
    for (; i + 4 <= n; i += 4) {
        // The register form returns its second operand when either is NaN.
        const __m128 c = _mm_min_ps(hi, _mm_max_ps(lo, _mm_loadu_ps(v + i)));
        _mm_storeu_ps(v + i, _mm_mul_ps(_mm_sub_ps(oneAndHalf, _mm_mul_ps(_mm_mul_ps(half, c), c)), c));
    }
    for (; i < n; ++i) {
        const float c = std::clamp(v[i], -1.0f, 1.0f);
        v[i] = (1.5f - 0.5f * c * c) * c;
    }
}

} // namespace

SoftClipper::SoftClipper(wave::Environment* env, sr::IIRConverterStyle* style)
    : wave::Filter(env), converterStyle(style) {
    if (converterStyle != nullptr) {
        interpolator.reset(converterStyle->createInterpolator());
        decimator.reset(converterStyle->createDecimator());
        factor = converterStyle->getFactor();
    }
    updateGains();
    setStateful();
}

SoftClipper::~SoftClipper() = default;

void SoftClipper::propertyChanged(AbstractProperty* property) {
    if (property == &ceiling) updateGains();
}

void SoftClipper::updateGains() {
    ceilingGain = static_cast<float>(std::pow(10.0, ceiling.get() / 20.0));
    const float g = ceilingGain;
    preGain = (1.0f / (12.0f * g * g) + 2.0f / 3.0f) / g;
}

void SoftClipper::reset() {
    if (interpolator) interpolator->reset();
    if (decimator) decimator->reset();
}

void SoftClipper::filter(wave::BasicBlock<float>* inputBlock, wave::BasicBlock<float>* outputBlock, std::int32_t n,
                         std::int32_t) {
    const float* in = inputBlock->data;
    float* y = outputBlock->data;
    for (std::int32_t i = 0; i < n; ++i) y[i] = preGain * in[i];
    outputBlock->setConstant(false);

    if (converterStyle != nullptr) {
        const std::int32_t current = converterStyle->getFactor();
        if (current != factor) {
            // Filter memories of another design would only add a click: start from silence.
            factor = current;
            reset();
        }
    }
    if (converterStyle != nullptr && factor > 1) {
        float* oversampled = converterStyle->oversampledScratch(0);
        interpolator->process(y, oversampled, n);
        cubicClip(oversampled, n * factor);
        decimator->process(oversampled, y, n);
    } else {
        cubicClip(y, n);
    }
    if (std::fabs(ceilingGain - 1.0f) > DspEpsilon) {
        for (std::int32_t i = 0; i < n; ++i) y[i] *= ceilingGain;
    }
}
