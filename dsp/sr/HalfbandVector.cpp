#include "dsp/sr/HalfbandDesign.h"

#include <emmintrin.h>

// SSE2 forms of the halfband stages (the x86-64 baseline, so no CPU check is needed).
//
// Every allpass section y[n] = c (x[n] - y[n-1]) + x[n-1] is rewritten two samples ahead:
//     y[n] = c (x[n] - x[n-2]) + (1 - c²) x[n-1] + c² y[n-2],
// which depends on the output two samples back only. A vector then holds both branches for two
// consecutive samples, lanes [A n, B n, A n+1, B n+1], and a section advances two samples per
// multiply-add round instead of one, with the two branches side by side. The formula is the
// same for every sample position, so the single-sample tail of an odd length uses it too and
// the result does not depend on how a signal is cut into calls. It differs from the scalar
// sections by float rounding only.
//
// State per pair of sections (8 floats): the last two inputs, then the last two outputs, in the
// lane order above. A stage with an odd count runs its last branch-A section with branch B
// passing its samples through unchanged.

namespace sr {

namespace {

template <int Pairs>
struct VectorSections {
    __m128 c[Pairs];  // c
    __m128 k1[Pairs]; // 1 - c²
    __m128 c2[Pairs]; // c²
    __m128 x[Pairs];  // last two inputs
    __m128 y[Pairs];  // last two outputs
    __m128 through;   // all bits set in the lanes that pass through (branch B of an odd last pair)
    bool odd;

    VectorSections(const float* coefficients, int count, const float* state) {
        odd = (count % 2) != 0;
        for (int p = 0; p < Pairs; ++p) {
            const float ca = coefficients[2 * p];
            const bool single = 2 * p + 1 >= count;
            const float cb = single ? 0.0f : coefficients[2 * p + 1];
            const float ka = 1.0f - ca * ca, kb = single ? 0.0f : 1.0f - cb * cb;
            c[p] = _mm_setr_ps(ca, cb, ca, cb);
            k1[p] = _mm_setr_ps(ka, kb, ka, kb);
            c2[p] = _mm_mul_ps(c[p], c[p]);
            x[p] = _mm_loadu_ps(state + 8 * p);
            y[p] = _mm_loadu_ps(state + 8 * p + 4);
        }
        through = _mm_castsi128_ps(_mm_setr_epi32(0, -1, 0, -1));
    }

    // Two samples of both branches through every section.
    inline __m128 step(__m128 in) {
        for (int p = 0; p < Pairs; ++p) {
            const __m128 previous = _mm_shuffle_ps(x[p], in, _MM_SHUFFLE(1, 0, 3, 2));
            __m128 out = _mm_add_ps(_mm_mul_ps(c[p], _mm_sub_ps(in, x[p])), _mm_mul_ps(k1[p], previous));
            // The pass-through lanes are added before the recursive term, which keeps the
            // feedback at one multiply and one add per two samples.
            if (p == Pairs - 1 && odd) out = _mm_add_ps(out, _mm_and_ps(through, in));
            out = _mm_add_ps(out, _mm_mul_ps(c2[p], y[p]));
            x[p] = in;
            y[p] = out;
            in = out;
        }
        return in;
    }

    void store(float* state) const {
        for (int p = 0; p < Pairs; ++p) {
            _mm_storeu_ps(state + 8 * p, x[p]);
            _mm_storeu_ps(state + 8 * p + 4, y[p]);
        }
    }
};

// One sample of both branches through every section, on the stored state, with the vector
// lanes' arithmetic in the same order (so a split call gives the same bits as a whole one).
void singleStep(const float* coefficients, int count, float* state, float& a, float& b) {
    const int pairs = (count + 1) / 2;
    for (int p = 0; p < pairs; ++p) {
        float* s = state + 8 * p;
        for (int lane = 0; lane < 2; ++lane) {
            float& value = lane == 0 ? a : b;
            const float in = value;
            const int index = 2 * p + lane;
            float out = in;
            if (index < count) {
                const float c = coefficients[index];
                const float c2 = c * c;
                out = (c * (in - s[lane]) + (1.0f - c2) * s[lane + 2]) + c2 * s[lane + 4];
            }
            s[lane] = s[lane + 2];
            s[lane + 2] = in;
            s[lane + 4] = s[lane + 6];
            s[lane + 6] = out;
            value = out;
        }
    }
}

inline __m128 loadPairDuplicated(const float* p) {
    // [p0, p0, p1, p1]; an 8-byte load, no alignment needed.
    const __m128 v = _mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)));
    return _mm_unpacklo_ps(v, v);
}

template <int Pairs>
void interpolateVector(const float* coefficients, int count, float* state, const float* in, float* out, int n) {
    int j = 0;
    {
        VectorSections<Pairs> sections(coefficients, count, state);
        // Four input samples per round, two vector steps.
        for (; j + 4 <= n; j += 4) {
            const __m128 v = _mm_loadu_ps(in + j);
            _mm_storeu_ps(out + 2 * j, sections.step(_mm_unpacklo_ps(v, v)));
            _mm_storeu_ps(out + 2 * j + 4, sections.step(_mm_unpackhi_ps(v, v)));
        }
        for (; j + 2 <= n; j += 2) _mm_storeu_ps(out + 2 * j, sections.step(loadPairDuplicated(in + j)));
        sections.store(state);
    }
    if (j < n) {
        float a = in[j];
        float b = a;
        singleStep(coefficients, count, state, a, b);
        out[2 * j] = a;
        out[2 * j + 1] = b;
    }
}

template <int Pairs>
void decimateVector(const float* coefficients, int count, float* state, float& carry, const float* in,
                    float* out, int n) {
    int j = 0;
    {
        VectorSections<Pairs> sections(coefficients, count, state);
        const __m128 half = _mm_set1_ps(0.5f);
        __m128 previous = _mm_set1_ps(carry);
        // Four outputs per round: reads in[2j .. 2j + 7] before writing out[j .. j + 3], so
        // `out` may be `in`. Branch A takes the even samples, B the odd one before each:
        // [in 2j, in 2j-1, in 2j+2, in 2j+1] per vector step.
        for (; j + 4 <= n; j += 4) {
            const __m128 v = _mm_loadu_ps(in + 2 * j);
            const __m128 u = _mm_loadu_ps(in + 2 * j + 4);
            const __m128 t = _mm_shuffle_ps(v, previous, _MM_SHUFFLE(3, 3, 0, 0));
            const __m128 y0 = sections.step(_mm_mul_ps(half, _mm_shuffle_ps(t, v, _MM_SHUFFLE(1, 2, 2, 0))));
            const __m128 s = _mm_shuffle_ps(u, v, _MM_SHUFFLE(3, 3, 0, 0));
            const __m128 y1 = sections.step(_mm_mul_ps(half, _mm_shuffle_ps(s, u, _MM_SHUFFLE(1, 2, 2, 0))));
            const __m128 a = _mm_shuffle_ps(y0, y1, _MM_SHUFFLE(2, 0, 2, 0));
            const __m128 b = _mm_shuffle_ps(y0, y1, _MM_SHUFFLE(3, 1, 3, 1));
            _mm_storeu_ps(out + j, _mm_add_ps(a, b));
            previous = u;
        }
        for (; j + 2 <= n; j += 2) {
            const __m128 v = _mm_loadu_ps(in + 2 * j);
            const __m128 t = _mm_shuffle_ps(v, previous, _MM_SHUFFLE(3, 3, 0, 0));
            const __m128 y = sections.step(_mm_mul_ps(half, _mm_shuffle_ps(t, v, _MM_SHUFFLE(1, 2, 2, 0))));
            const __m128 sums = _mm_add_ps(y, _mm_shuffle_ps(y, y, _MM_SHUFFLE(3, 3, 1, 1)));
            _mm_storel_epi64(reinterpret_cast<__m128i*>(out + j),
                             _mm_castps_si128(_mm_shuffle_ps(sums, sums, _MM_SHUFFLE(0, 0, 2, 0))));
            previous = v;
        }
        if (j > 0) carry = _mm_cvtss_f32(_mm_shuffle_ps(previous, previous, _MM_SHUFFLE(3, 3, 3, 3)));
        sections.store(state);
    }
    if (j < n) {
        float a = 0.5f * in[2 * j];
        float b = 0.5f * carry;
        carry = in[2 * j + 1];
        singleStep(coefficients, count, state, a, b);
        out[j] = a + b;
    }
}

} // namespace

void interpolateStageVector(const float* coefficients, int count, float* state, const float* in, float* out,
                            int n) {
    if (count <= 2) return interpolateVector<1>(coefficients, count, state, in, out, n);
    if (count <= 4) return interpolateVector<2>(coefficients, count, state, in, out, n);
    return interpolateVector<3>(coefficients, count, state, in, out, n);
}

void decimateStageVector(const float* coefficients, int count, float* state, float& carry, const float* in,
                         float* out, int n) {
    if (count <= 2) return decimateVector<1>(coefficients, count, state, carry, in, out, n);
    if (count <= 4) return decimateVector<2>(coefficients, count, state, carry, in, out, n);
    return decimateVector<3>(coefficients, count, state, carry, in, out, n);
}

} // namespace sr
