/*
 * Converts control and audio signals between decibels, gains, reduction amounts, level curves,
 * left/right levels from level and pan, and mid/side pairs. The converters follow a shared scheme:
 * a constant input block goes through an exact scalar formula once and fills the output constant,
 * while a varying block runs a four-lane SSE kernel. A per-sample fast scalar variant is also kept
 * for each. Blocks that need no work are passed on by pointer instead of being copied, and each
 * output's constant flag is recomputed from its inputs.
 */
#include "dsp/Converters.h"

#include <algorithm>
#include <cmath>

#include "dsp/FastMath.h"

namespace {

constexpr float TinyMagnitude = 1e-10f;
constexpr float DecibelsPerNeper = 8.685889638065037f; // 20 / ln(10)
constexpr float Ln10 = 2.302585092994046f;
constexpr float SignedLevelKnee = -0.6f;
constexpr float SignedLevelLowScale = 0.08317637711026709f; // 10^-1.08
constexpr float UnitLevelKnee = 0.1f;
constexpr float UnitLevelSlope = 0.23988324f; // 10^(1.8 × -0.9) / 0.1
constexpr float LevelExponentScale = 1.8f * Ln10;

// 20·log10 of a magnitude through the block kernel's log.
inline float fastDecibels(float magnitude) {
    // Magnitudes at or below 1e-10, and NaN (whose comparison fails), map to MinimumDecibels.
    if (!(magnitude > TinyMagnitude)) return MinimumDecibels;
    // Infinite magnitudes bypass the fast log and take the exact one, giving +infinity.
    if (!std::isfinite(magnitude)) return std::max(20.0f * std::log10(magnitude), MinimumDecibels);
    return std::max(DecibelsPerNeper * fastmath::log(magnitude), MinimumDecibels);
}

inline float dbSample(DBConverter::Conversion c, float x) {
    switch (c) {
    case DBConverter::DecibelsToGain:
        return fastmath::exp(x * DecibelFactor);
    case DBConverter::ReductionToDecibels:
        // A reduction r becomes -dB of |1 - r|: a reduction of 0.5 is a gain of 0.5, so the result
        // is about +6.02.
        return -fastDecibels(std::fabs(1.0f - x));
    case DBConverter::DecibelsToReduction:
        return 1.0f - fastmath::exp(-x * DecibelFactor);
    case DBConverter::GainToDecibels:
    default:
        return fastDecibels(std::fabs(x));
    }
}

inline float levelSample(GainLevelConverter::TransformFunction f, float x, bool fast) {
    switch (f) {
    case GainLevelConverter::UnitLevel:
        // Above the knee the curve is 10^(1.8·(x - 1)), so x = 1 gives 1. Below it the line
        // x·slope meets the curve at 0.1, as the slope constant is defined.
        if (x > UnitLevelKnee) {
            const float e = LevelExponentScale * (x - 1.0f);
            return fast ? fastmath::exp(e) : std::exp(e);
        }
        return x * UnitLevelSlope;
    case GainLevelConverter::Square:
        return x * x;
    case GainLevelConverter::SignedLevel:
    default:
        // From -0.6 up the curve is 10^(1.8·x). Below it, t runs from 1 at -0.6 to 0 at -1, so the
        // parabola starts at 10^-1.08, the curve's value at the knee, and reaches 0 at -1.
        if (x >= SignedLevelKnee) {
            const float e = LevelExponentScale * x;
            return fast ? fastmath::exp(e) : std::exp(e);
        }
        {
            // Below -1 the curve would rise again; it stays silent instead.
            const float t = 2.5f * (std::max(x, -1.0f) + 1.0f);
            return SignedLevelLowScale * t * t;
        }
    }
}

inline __m128 select4(__m128 mask, __m128 a, __m128 b) {
    // Mask lanes are all ones or all zeros, as produced by the SSE comparisons, so each lane takes
    // a or b whole.
    return _mm_or_ps(_mm_and_ps(mask, a), _mm_andnot_ps(mask, b));
}

inline __m128 absolute4(__m128 x) {
    // Clearing the sign bit gives |x| for every value, NaN included.
    return _mm_and_ps(x, _mm_castsi128_ps(_mm_set1_epi32(0x7fffffff)));
}

inline __m128 dbVector(DBConverter::Conversion c, __m128 x) {
    const __m128 factor = _mm_set1_ps(DecibelFactor);
    const __m128 one = _mm_set1_ps(1.0f);
    switch (c) {
    case DBConverter::DecibelsToGain:
        return fastmath::exp4(_mm_mul_ps(x, factor));
    case DBConverter::ReductionToDecibels:
        // XOR with -0.0 flips the sign bit, the vector form of negation.
        return _mm_xor_ps(fastmath::decibels4(absolute4(_mm_sub_ps(one, x))), _mm_set1_ps(-0.0f));
    case DBConverter::DecibelsToReduction:
        return _mm_sub_ps(one, fastmath::exp4(_mm_mul_ps(_mm_xor_ps(x, _mm_set1_ps(-0.0f)), factor)));
    case DBConverter::GainToDecibels:
    default:
        return fastmath::decibels4(absolute4(x));
    }
}

inline __m128 levelVector(GainLevelConverter::TransformFunction f, __m128 x) {
    switch (f) {
    case GainLevelConverter::UnitLevel: {
        // Both branches are computed for all four lanes and the comparison picks one per lane. A
        // NaN lane fails the comparison and takes the linear branch.
        const __m128 curve =
            fastmath::exp4(_mm_mul_ps(_mm_set1_ps(LevelExponentScale), _mm_sub_ps(x, _mm_set1_ps(1.0f))));
        return select4(_mm_cmpgt_ps(x, _mm_set1_ps(UnitLevelKnee)), curve,
                       _mm_mul_ps(x, _mm_set1_ps(UnitLevelSlope)));
    }
    case GainLevelConverter::Square:
        return _mm_mul_ps(x, x);
    case GainLevelConverter::SignedLevel:
    default: {
        const __m128 curve = fastmath::exp4(_mm_mul_ps(_mm_set1_ps(LevelExponentScale), x));
        // max(-1, x) keeps a NaN, like std::max(x, -1.0f).
        const __m128 t = _mm_mul_ps(_mm_set1_ps(2.5f), _mm_add_ps(_mm_max_ps(_mm_set1_ps(-1.0f), x), _mm_set1_ps(1.0f)));
        const __m128 low = _mm_mul_ps(_mm_mul_ps(_mm_set1_ps(SignedLevelLowScale), t), t);
        return select4(_mm_cmpge_ps(x, _mm_set1_ps(SignedLevelKnee)), curve, low);
    }
    }
}

// Runs a four-lane kernel over n samples; the last partial group goes through a small
// buffer so that nothing past n is read or written.
template <typename Kernel>
inline void forEachGroup(const float* x, float* y, std::int32_t n, Kernel kernel) {
    // For example, n = 6 runs one full group, then two samples through the buffer. Its two zero
    // lanes are computed and thrown away.
    std::int32_t i = 0;
    for (; i + 4 <= n; i += 4) _mm_storeu_ps(y + i, kernel(_mm_loadu_ps(x + i)));
    if (i < n) {
        float buffer[4] = {0.0f, 0.0f, 0.0f, 0.0f};
        for (std::int32_t k = 0; k < n - i; ++k) buffer[k] = x[i + k];
        _mm_storeu_ps(buffer, kernel(_mm_loadu_ps(buffer)));
        for (std::int32_t k = 0; k < n - i; ++k) y[i + k] = buffer[k];
    }
}

} // namespace

float gainToDecibels(float gain) {
    const float magnitude = std::fabs(gain);
    // This is the exact scalar form of fastDecibels' floor, without the infinity branch;
    // std::log10 already returns +infinity there.
    if (!(magnitude > TinyMagnitude)) return MinimumDecibels;
    return std::max(20.0f * std::log10(magnitude), MinimumDecibels);
}

float decibelsToGain(float decibels) {
    return std::exp(decibels * DecibelFactor);
}

// ---------------------------------------------------------------------------------------------

LevelPanConverter::LevelPanConverter(wave::Environment* env)
    : wave::MultiProducer(env, 2), level(env, 1.0f), pan(env, 0.0f) {
    level.setRange(0.0f, 100000.0f);
    pan.setRange(-1.0f, 1.0f);
}

void LevelPanConverter::processAll(wave::BasicBlock<float>** blocks, std::int32_t n, std::int32_t) {
    wave::BasicBlock<float>* l = level.pull(n);
    wave::BasicBlock<float>* p = pan.pull(n);
    const bool invert = invertPhase.get();
    // The shared-block path below is taken only when pan is constant and within DspEpsilon of
    // centre; any other pan computes both channels.
    if (!(p->isConstant() && std::fabs(p->data[0]) <= DspEpsilon)) {
        const float sign = invert ? -1.0f : 1.0f;
        float* left = blocks[0]->data;
        float* right = blocks[1]->data;
        const float* ls = l->data;
        const float* ps = p->data;
        if (l->isConstant() && p->isConstant()) {
            const float lv = ls[0] * sign;
            const float pv = ps[0];
            // The pan law attenuates only the side away from the pan. Pan 0.5 gives left 0.5·level
            // and right level; pan -1 gives left level and right 0.
            std::fill(left, left + n, lv * (1.0f - std::max(pv, 0.0f)));
            std::fill(right, right + n, lv * (1.0f + std::min(pv, 0.0f)));
        } else {
            for (std::int32_t i = 0; i < n; ++i) {
                const float lv = ls[i] * sign;
                left[i] = lv * (1.0f - std::max(ps[i], 0.0f));
                right[i] = lv * (1.0f + std::min(ps[i], 0.0f));
            }
        }
        const bool constant = l->isConstant() && p->isConstant();
        blocks[0]->setConstant(constant);
        blocks[1]->setConstant(constant);
        return;
    }
    if (!invert) {
        // At centre without inversion, both outputs point at the level block itself, with no copy.
        blocks[0] = l;
        blocks[1] = l;
        return;
    }
    float* left = blocks[0]->data;
    // With inversion, the negated level is written once to the left block, and the right output
    // aliases it.
    for (std::int32_t i = 0; i < n; ++i) left[i] = -l->data[i];
    blocks[0]->setConstant(l->isConstant());
    blocks[1] = blocks[0];
}

// ---------------------------------------------------------------------------------------------

float DBConverter::convert(Conversion c, float x) {
    switch (c) {
    case DecibelsToGain:
        return std::exp(x * DecibelFactor);
    case ReductionToDecibels:
        // The exact path clamps |1 - x| to the floor before the log.
        return -gainToDecibels(std::max(std::fabs(1.0f - x), TinyMagnitude));
    case DecibelsToReduction:
        return 1.0f - std::exp(-x * DecibelFactor);
    case GainToDecibels:
    default:
        return gainToDecibels(x);
    }
}

void DBConverter::filter(wave::BasicBlock<float>* in, wave::BasicBlock<float>* out, std::int32_t n,
                         std::int32_t) {
    const Conversion c = conversion.get();
    if (in->isConstant()) {
        // A constant input takes the exact scalar conversion once; varying blocks use the vector
        // kernels.
        out->fillConstant(convert(c, in->data[0]), n);
        return;
    }
    convertBlock(c, in->data, out->data, n);
    out->setConstant(false);
}

void DBConverter::convertBlock(Conversion c, const float* x, float* y, std::int32_t n) {
    // One loop per conversion, so the lambda's switch folds away.
    switch (c) {
    case DecibelsToGain:
        return forEachGroup(x, y, n, [](__m128 v) { return dbVector(DecibelsToGain, v); });
    case ReductionToDecibels:
        return forEachGroup(x, y, n, [](__m128 v) { return dbVector(ReductionToDecibels, v); });
    case DecibelsToReduction:
        return forEachGroup(x, y, n, [](__m128 v) { return dbVector(DecibelsToReduction, v); });
    case GainToDecibels:
    default:
        return forEachGroup(x, y, n, [](__m128 v) { return dbVector(GainToDecibels, v); });
    }
}

void DBConverter::convertBlockScalar(Conversion c, const float* x, float* y, std::int32_t n) {
    // This variant uses the fast log and exp per sample, rounding like the vector path's formulas,
    // not the exact convert.
    for (std::int32_t i = 0; i < n; ++i) y[i] = dbSample(c, x[i]);
}

float GainLevelConverter::convert(TransformFunction f, float x) {
    // GainLevelConverter::convert uses std::exp, so constant blocks get exact values.
    return levelSample(f, x, false);
}

void GainLevelConverter::filter(wave::BasicBlock<float>* in, wave::BasicBlock<float>* out, std::int32_t n,
                                std::int32_t) {
    const TransformFunction f = transformFunction.get();
    if (in->isConstant()) {
        out->fillConstant(convert(f, in->data[0]), n);
        return;
    }
    convertBlock(f, in->data, out->data, n);
    out->setConstant(false);
}

void GainLevelConverter::convertBlock(TransformFunction f, const float* x, float* y, std::int32_t n) {
    switch (f) {
    case UnitLevel:
        return forEachGroup(x, y, n, [](__m128 v) { return levelVector(UnitLevel, v); });
    case Square:
        return forEachGroup(x, y, n, [](__m128 v) { return levelVector(Square, v); });
    case SignedLevel:
    default:
        return forEachGroup(x, y, n, [](__m128 v) { return levelVector(SignedLevel, v); });
    }
}

void GainLevelConverter::convertBlockScalar(TransformFunction f, const float* x, float* y, std::int32_t n) {
    // This variant passes true, so both curves use the fast exponential.
    for (std::int32_t i = 0; i < n; ++i) y[i] = levelSample(f, x[i], true);
}

// ---------------------------------------------------------------------------------------------

void MidSideConverter::filterAll(wave::BasicBlock<float>** in, wave::BasicBlock<float>** out, std::int32_t n,
                                 std::int32_t) {
    const Conversion c = conversion.get();
    // Any conversion other than Encode or Decode passes both blocks on by pointer.
    if (c != Encode && c != Decode) {
        out[0] = in[0];
        out[1] = in[1];
        return;
    }
    const float* a = in[0]->data;
    const float* b = in[1]->data;
    float* first = out[0]->data;
    float* second = out[1]->data;
    if (c == Encode) {
        for (std::int32_t i = 0; i < n; ++i) {
            // Encode halves both terms. For a = 1 and b = 3 it gives first 2 and second 1. Decode
            // then returns 2 - 1 = 1 and 2 + 1 = 3, recovering the pair.
            first[i] = (a[i] + b[i]) * 0.5f;
            second[i] = (b[i] - a[i]) * 0.5f;
        }
    } else {
        for (std::int32_t i = 0; i < n; ++i) {
            first[i] = a[i] - b[i];
            second[i] = a[i] + b[i];
        }
    }
    const bool constant = in[0]->isConstant() && in[1]->isConstant();
    out[0]->setConstant(constant);
    out[1]->setConstant(constant);
}

// ---------------------------------------------------------------------------------------------

VolumeFilter::VolumeFilter(wave::Environment* env, wave::Producer* in)
    : wave::Filter(env, in), gain(env, 1.0f) {}

void VolumeFilter::process(wave::BasicBlock<float>* block, std::int32_t n, std::int32_t flags) {
    // When muted, the output is the shared zero block, and the base processing, and with it
    // filter, is skipped.
    if (muteController != nullptr && muteController->isMuted()) {
        output = environment->getZeroBlock();
        return;
    }
    wave::Filter::process(block, n, flags);
}

void VolumeFilter::filter(wave::BasicBlock<float>* in, wave::BasicBlock<float>* out, std::int32_t n,
                          std::int32_t) {
    wave::BasicBlock<float>* g = gain.pull(n);
    // A gain constant at zero yields the zero block, without pulling the extra gain.
    if (g->isConstant() && std::fabs(g->data[0]) <= DspEpsilon) {
        output = environment->getZeroBlock();
        return;
    }
    wave::BasicBlock<float>* e = extraGain != nullptr ? extraGain->pull(n) : nullptr;
    const float* x = in->data;
    float* y = out->data;
    const bool unity = g->isConstant() && std::fabs(g->data[0] - 1.0f) <= DspEpsilon;
    // At unity gain with no extra gain, the input block is passed on unchanged.
    if (unity && e == nullptr) {
        output = in;
        return;
    }
    const float* es = e != nullptr ? e->data : nullptr;
    if (unity) {
        // es is non-null here, because the unity case without extra gain has already returned.
        for (std::int32_t i = 0; i < n; ++i) y[i] = x[i] * es[i];
    } else if (g->isConstant()) {
        const float gv = g->data[0];
        if (es != nullptr) {
            for (std::int32_t i = 0; i < n; ++i) y[i] = x[i] * gv * es[i];
        } else {
            for (std::int32_t i = 0; i < n; ++i) y[i] = x[i] * gv;
        }
    } else {
        const float* gs = g->data;
        if (es != nullptr) {
            for (std::int32_t i = 0; i < n; ++i) y[i] = x[i] * gs[i] * es[i];
        } else {
            for (std::int32_t i = 0; i < n; ++i) y[i] = x[i] * gs[i];
        }
    }
    // The output is constant only when the input, the gain and any extra gain are all constant.
    out->setConstant(in->isConstant() && g->isConstant() && (e == nullptr || e->isConstant()));
}
