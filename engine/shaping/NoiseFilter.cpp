#include "engine/shaping/NoiseFilter.h"

#include <chrono>
#include <random>

#include <emmintrin.h>

#include "dsp/CpuFeatures.h"
#include "engine/shaping/NoiseFilterAvx2.h"

namespace {

std::uint32_t processSeed() {
    std::uint32_t r;
    try {
        std::random_device device;
        r = device();
    } catch (...) {
        r = static_cast<std::uint32_t>(std::chrono::steady_clock::now().time_since_epoch().count());
    }
    return (r & 0xFFFFFFu) + 1u;
}

// Lane-wise product modulo 2^32 of four unsigned integers and a constant (SSE2 has no 32-bit
// low multiply): the even and the odd lanes through 64-bit products.
inline __m128i multiply32(__m128i x, std::uint32_t factor) {
    const __m128i f = _mm_set1_epi32(static_cast<int>(factor));
    const __m128i even = _mm_mul_epu32(x, f);
    const __m128i odd = _mm_mul_epu32(_mm_srli_epi64(x, 32), f);
    return _mm_unpacklo_epi32(_mm_shuffle_epi32(even, _MM_SHUFFLE(0, 0, 2, 0)), _mm_shuffle_epi32(odd, _MM_SHUFFLE(0, 0, 2, 0)));
}

} // namespace

NoiseFilter::NoiseFilter(wave::Environment* env) : NoiseFilter(env, processSeed()) {}

NoiseFilter::NoiseFilter(wave::Environment* env, std::uint32_t seed)
    : wave::Filter(env), level(env, 0.0f), inputForwarder(env, &input), peakHold(env), detector(env), capacitor(env),
      noiseState(seed) {
    peakHold.input = &inputForwarder;
    detector.input = &peakHold;
    capacitor.input = &detector;
    capacitor.steadyStateSource = &detector;
    detector.gainChangeDomain = GainChangeDomain::Linear;
    detector.purpose = Detector::Purpose::Expander;
    detector.kneeWidth.setTarget(0.0f, -1.0f);
    capacitor.attack.setTarget(5e-4f, -1.0f);
    passSettings();
}

void NoiseFilter::propertyChanged(AbstractProperty*) { passSettings(); }

void NoiseFilter::passSettings() {
    peakHold.holdTime.setTarget(hold.get(), -1.0f);
    detector.range.setTarget(range.get(), -1.0f);
    detector.ratio.setTarget(ratio.get(), -1.0f);
    capacitor.release.setTarget(release.get(), -1.0f);
    detector.threshold.setTarget(threshold.get(), -1.0f);
}

float NoiseFilter::nextNoise() {
    const std::uint32_t x1 = 1103515245u * noiseState + 12345u;
    const std::uint32_t x2 = 1103515245u * x1 + 12345u;
    noiseState = x2;
    constexpr float scale = 1.0f / 2147483648.0f;
    return (static_cast<float>(x1 & 0x7FFFFFFFu) * scale - 0.5f) + (static_cast<float>(x2 & 0x7FFFFFFFu) * scale - 0.5f);
}

void NoiseFilter::filter(wave::BasicBlock<float>* inputBlock, wave::BasicBlock<float>* outputBlock, std::int32_t n,
                         std::int32_t) {
    const wave::BasicBlock<float>* levelBlock = level.pull(n);
    const wave::BasicBlock<float>* gainBlock = capacitor.pull(n);
    const float* in = inputBlock->data;
    float* out = outputBlock->data;
    // nextNoise's two generator steps, with the second taken straight from the state as one
    // step of the squared generator (x2 = a²·x + (a·c + c), wrapping like the steps): the next
    // state then waits on one multiply-add per sample instead of two.
    constexpr std::uint32_t a = 1103515245u;
    constexpr std::uint32_t c = 12345u;
    constexpr std::uint32_t aa = a * a;
    constexpr std::uint32_t ac = a * c + c;
    constexpr float scale = 1.0f / 2147483648.0f;
    const bool constantLevel = levelBlock->isConstant();
    const bool constantGain = gainBlock->isConstant();
    std::uint32_t state = noiseState;
    std::int32_t i = 0;
    if (dsp::useAvx2Fma()) {
        i = noiseMixAvx2(in, out, n, levelBlock->data, constantLevel, gainBlock->data, constantGain, state);
    } else if (n >= 8) {
        // Four samples at a time: lane j holds the state before sample j of its group and steps
        // four samples on with the generator's fourth power (every step is an affine map
        // modulo 2^32, so composing them gives the same states). The float arithmetic is the
        // per-sample loop's, operation for operation.
        constexpr std::uint32_t a2 = aa * aa;
        constexpr std::uint32_t c2 = aa * ac + ac;
        constexpr std::uint32_t a4 = a2 * a2;
        constexpr std::uint32_t c4 = a2 * c2 + c2;
        const std::uint32_t s1 = aa * state + ac;
        const std::uint32_t s2 = aa * s1 + ac;
        const std::uint32_t s3 = aa * s2 + ac;
        __m128i previous = _mm_setr_epi32(static_cast<int>(state), static_cast<int>(s1), static_cast<int>(s2),
                                          static_cast<int>(s3));
        const __m128i mask = _mm_set1_epi32(0x7FFFFFFF);
        const __m128 vscale = _mm_set1_ps(scale);
        const __m128 half = _mm_set1_ps(0.5f);
        for (; i + 4 <= n; i += 4) {
            const __m128i x1 = _mm_add_epi32(multiply32(previous, a), _mm_set1_epi32(static_cast<int>(c)));
            const __m128i next = _mm_add_epi32(multiply32(previous, a4), _mm_set1_epi32(static_cast<int>(c4)));
            // A sample's second value is the state before the sample after it: the next lane,
            // and for the last lane the first state of the next group. Moving lanes costs less
            // than a fourth product.
            const __m128i x2 = _mm_or_si128(_mm_srli_si128(previous, 4), _mm_slli_si128(next, 12));
            const __m128 f1 = _mm_sub_ps(_mm_mul_ps(_mm_cvtepi32_ps(_mm_and_si128(x1, mask)), vscale), half);
            const __m128 f2 = _mm_sub_ps(_mm_mul_ps(_mm_cvtepi32_ps(_mm_and_si128(x2, mask)), vscale), half);
            const __m128 noise = _mm_add_ps(f1, f2);
            const __m128 l = constantLevel ? _mm_set1_ps(levelBlock->data[0]) : _mm_loadu_ps(levelBlock->data + i);
            const __m128 g = constantGain ? _mm_set1_ps(gainBlock->data[0]) : _mm_loadu_ps(gainBlock->data + i);
            _mm_storeu_ps(out + i, _mm_add_ps(_mm_loadu_ps(in + i), _mm_mul_ps(noise, _mm_mul_ps(l, g))));
            previous = next;
        }
        state = static_cast<std::uint32_t>(_mm_cvtsi128_si32(previous));
    }
    for (; i < n; ++i) {
        const float l = constantLevel ? levelBlock->data[0] : levelBlock->data[i];
        const float g = constantGain ? gainBlock->data[0] : gainBlock->data[i];
        const std::uint32_t x1 = a * state + c;
        const std::uint32_t x2 = aa * state + ac;
        state = x2;
        const float noise =
            (static_cast<float>(x1 & 0x7FFFFFFFu) * scale - 0.5f) + (static_cast<float>(x2 & 0x7FFFFFFFu) * scale - 0.5f);
        out[i] = in[i] + noise * (l * g);
    }
    noiseState = state;
    outputBlock->setConstant(false);
}
