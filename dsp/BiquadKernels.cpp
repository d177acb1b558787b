#include "dsp/BiquadKernels.h"

#include <cmath>

#include "dsp/BiquadKernelsAvx2.h"
#include "dsp/CpuFeatures.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace biquad {

namespace {

typedef double Pair __attribute__((vector_size(16)));

struct StateVariableStep {
    double y;
    double s1;
    double s2;
};

inline StateVariableStep stepStateVariable(const double* c, double s1, double s2, double x) {
    const double g = c[0], k = c[1];
    const double hp = (x - k * s1 - s2) / (1.0 + g * k);
    const double bp = g * hp + s1;
    const double lp = g * bp + s2;
    return {c[4] * hp + c[3] * bp + c[2] * lp, bp + g * hp, lp + g * bp};
}

// One step of the state-variable section as linear maps: output = ys · s + yx · x,
// next state = m · s + u · x.
struct LinearStep {
    double ys[2];
    double yx;
    double m[2][2];
    double u[2];
};

LinearStep linearise(const double* c) {
    LinearStep l{};
    const StateVariableStep a = stepStateVariable(c, 1.0, 0.0, 0.0);
    const StateVariableStep b = stepStateVariable(c, 0.0, 1.0, 0.0);
    const StateVariableStep x = stepStateVariable(c, 0.0, 0.0, 1.0);
    l.ys[0] = a.y;
    l.ys[1] = b.y;
    l.yx = x.y;
    l.m[0][0] = a.s1;
    l.m[1][0] = a.s2;
    l.m[0][1] = b.s1;
    l.m[1][1] = b.s2;
    l.u[0] = x.s1;
    l.u[1] = x.s2;
    return l;
}

bool singular(double determinant, double scale) {
    return !std::isfinite(determinant) || std::fabs(determinant) <= 1e-13 * scale;
}

#if defined(__SSE2__)

// The paired direct-form step with SSE2: b0·x + b1·x1 + b2·x2 - a2·y2 - a1·y1, each product
// rounded, summed left to right on both lanes.
struct SectionSse2 {
    __m128d b0, b1, b2, a1, a2;
    __m128d x1, x2, y1, y2;

    SectionSse2(const double* c, const double* stateA, const double* stateB)
        : b0(_mm_set1_pd(c[0])), b1(_mm_set1_pd(c[1])), b2(_mm_set1_pd(c[2])), a1(_mm_set1_pd(c[3])),
          a2(_mm_set1_pd(c[4])), x1(_mm_set_pd(stateB[0], stateA[0])), x2(_mm_set_pd(stateB[1], stateA[1])),
          y1(_mm_set_pd(stateB[2], stateA[2])), y2(_mm_set_pd(stateB[3], stateA[3])) {}

    __m128d step(__m128d x, __m128d p1, __m128d p2, __m128d q1, __m128d q2) const {
        __m128d t = _mm_add_pd(_mm_mul_pd(b0, x), _mm_mul_pd(b1, p1));
        t = _mm_add_pd(t, _mm_mul_pd(b2, p2));
        t = _mm_sub_pd(t, _mm_mul_pd(a2, q2));
        return _mm_sub_pd(t, _mm_mul_pd(a1, q1));
    }

    __m128d run(__m128d x) {
        const __m128d y = step(x, x1, x2, y1, y2);
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
        return y;
    }

    void save(double* stateA, double* stateB) const {
        const __m128d values[4] = {x1, x2, y1, y2};
        for (int k = 0; k < 4; ++k) {
            _mm_storel_pd(stateA + k, values[k]);
            _mm_storeh_pd(stateB + k, values[k]);
        }
    }
};

// Samples i .. i + 3 of both channels as four (A, B) pairs: two loads and a few shuffles.
inline void loadFourSse2(const float* a, const float* b, int i, __m128d* p) {
    const __m128 a4 = _mm_loadu_ps(a + i), b4 = _mm_loadu_ps(b + i);
    const __m128 low = _mm_unpacklo_ps(a4, b4);  // a0 b0 a1 b1
    const __m128 high = _mm_unpackhi_ps(a4, b4); // a2 b2 a3 b3
    p[0] = _mm_cvtps_pd(low);
    p[1] = _mm_cvtps_pd(_mm_movehl_ps(low, low));
    p[2] = _mm_cvtps_pd(high);
    p[3] = _mm_cvtps_pd(_mm_movehl_ps(high, high));
}

// The inverse of loadFourSse2, rounding each output to float.
inline void storeFourSse2(float* a, float* b, int i, const __m128d* p) {
    const __m128 low = _mm_movelh_ps(_mm_cvtpd_ps(p[0]), _mm_cvtpd_ps(p[1]));  // A0 B0 A1 B1
    const __m128 high = _mm_movelh_ps(_mm_cvtpd_ps(p[2]), _mm_cvtpd_ps(p[3])); // A2 B2 A3 B3
    _mm_storeu_ps(a + i, _mm_shuffle_ps(low, high, _MM_SHUFFLE(2, 0, 2, 0)));
    _mm_storeu_ps(b + i, _mm_shuffle_ps(low, high, _MM_SHUFFLE(3, 1, 3, 1)));
}

inline void storePairSse2(float* a, float* b, int i, __m128d y) {
    const __m128 f = _mm_cvtpd_ps(y);
    _mm_store_ss(a + i, f);
    _mm_store_ss(b + i, _mm_shuffle_ps(f, f, _MM_SHUFFLE(1, 1, 1, 1)));
}

inline __m128d loadPairSse2(const float* a, const float* b, int i) {
    return _mm_cvtps_pd(_mm_unpacklo_ps(_mm_load_ss(a + i), _mm_load_ss(b + i)));
}

#endif

} // namespace

void runDirectForm(const double* c, double* state, const float* in, float* out, int n) {
    if (dsp::useAvx2Fma()) return runDirectFormAvx2(c, state, in, out, n);
    const double b0 = c[0], b1 = c[1], b2 = c[2], a1 = c[3], a2 = c[4];
    double x1 = state[0], x2 = state[1], y1 = state[2], y2 = state[3];
    for (int i = 0; i < n; ++i) {
        const double x = in[i];
        // The feedback of the previous output comes last: the loop waits only on its multiply
        // and subtract, every other term is ready earlier.
        const double y = b0 * x + b1 * x1 + b2 * x2 - a2 * y2 - a1 * y1;
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
        out[i] = static_cast<float>(y);
    }
    state[0] = x1;
    state[1] = x2;
    state[2] = y1;
    state[3] = y2;
}

void runStateVariable(const double* c, double* state, const float* in, float* out, int n) {
    if (n <= 0) return;
    // The inputs are taken before the loop: in and out may be the same buffer.
    if (n == 1) {
        state[1] = state[0];
        state[0] = in[0];
    } else {
        state[0] = in[n - 1];
        state[1] = in[n - 2];
    }
    const double g = c[0], k = c[1], lpGain = c[2], bpGain = c[3], hpGain = c[4];
    const double h = 1.0 / (1.0 + g * k);
    double s1 = state[2], s2 = state[3];
    for (int i = 0; i < n; ++i) {
        const double x = in[i];
        const double hp = (x - k * s1 - s2) * h;
        const double bp = g * hp + s1;
        const double lp = g * bp + s2;
        s1 = bp + g * hp;
        s2 = lp + g * bp;
        out[i] = static_cast<float>(hpGain * hp + bpGain * bp + lpGain * lp);
    }
    state[2] = s1;
    state[3] = s2;
}

void runDirectForm2(const double* c, double* stateA, double* stateB, const float* inA, const float* inB,
                    float* outA, float* outB, int n) {
    if (dsp::useAvx2Fma()) return runDirectForm2Avx2(c, stateA, stateB, inA, inB, outA, outB, n);
#if defined(__SSE2__)
    SectionSse2 s(c, stateA, stateB);
    int i = 0;
    // Four samples per step: the inputs of the step are loaded before any output is stored.
    for (; i + 4 <= n; i += 4) {
        __m128d p[4];
        loadFourSse2(inA, inB, i, p);
        // The term of the previous output comes last, so each output waits only on one
        // multiply and one subtract.
        const __m128d o0 = s.step(p[0], s.x1, s.x2, s.y1, s.y2);
        const __m128d o1 = s.step(p[1], p[0], s.x1, o0, s.y1);
        const __m128d o2 = s.step(p[2], p[1], p[0], o1, o0);
        const __m128d o3 = s.step(p[3], p[2], p[1], o2, o1);
        s.x2 = p[2];
        s.x1 = p[3];
        s.y2 = o2;
        s.y1 = o3;
        const __m128d outs[4] = {o0, o1, o2, o3};
        storeFourSse2(outA, outB, i, outs);
    }
    for (; i < n; ++i) storePairSse2(outA, outB, i, s.run(loadPairSse2(inA, inB, i)));
    s.save(stateA, stateB);
#else
    const Pair b0 = {c[0], c[0]}, b1 = {c[1], c[1]}, b2 = {c[2], c[2]};
    const Pair a1 = {c[3], c[3]}, a2 = {c[4], c[4]};
    Pair x1 = {stateA[0], stateB[0]}, x2 = {stateA[1], stateB[1]};
    Pair y1 = {stateA[2], stateB[2]}, y2 = {stateA[3], stateB[3]};
    int i = 0;
    // Four samples per step: the inputs of the step are loaded before any output is stored.
    for (; i + 4 <= n; i += 4) {
        const Pair in0 = {inA[i], inB[i]}, in1 = {inA[i + 1], inB[i + 1]};
        const Pair in2 = {inA[i + 2], inB[i + 2]}, in3 = {inA[i + 3], inB[i + 3]};
        // The same order of operations as the single-channel kernel: the term of the previous
        // output comes last, so each output waits only on one multiply and one subtract.
        const Pair o0 = b0 * in0 + b1 * x1 + b2 * x2 - a2 * y2 - a1 * y1;
        const Pair o1 = b0 * in1 + b1 * in0 + b2 * x1 - a2 * y1 - a1 * o0;
        const Pair o2 = b0 * in2 + b1 * in1 + b2 * in0 - a2 * o0 - a1 * o1;
        const Pair o3 = b0 * in3 + b1 * in2 + b2 * in1 - a2 * o1 - a1 * o2;
        x2 = in2;
        x1 = in3;
        y2 = o2;
        y1 = o3;
        outA[i] = static_cast<float>(o0[0]);
        outB[i] = static_cast<float>(o0[1]);
        outA[i + 1] = static_cast<float>(o1[0]);
        outB[i + 1] = static_cast<float>(o1[1]);
        outA[i + 2] = static_cast<float>(o2[0]);
        outB[i + 2] = static_cast<float>(o2[1]);
        outA[i + 3] = static_cast<float>(o3[0]);
        outB[i + 3] = static_cast<float>(o3[1]);
    }
    for (; i < n; ++i) {
        const Pair x = {inA[i], inB[i]};
        const Pair y = b0 * x + b1 * x1 + b2 * x2 - a2 * y2 - a1 * y1;
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
        outA[i] = static_cast<float>(y[0]);
        outB[i] = static_cast<float>(y[1]);
    }
    stateA[0] = x1[0];
    stateB[0] = x1[1];
    stateA[1] = x2[0];
    stateB[1] = x2[1];
    stateA[2] = y1[0];
    stateB[2] = y1[1];
    stateA[3] = y2[0];
    stateB[3] = y2[1];
#endif
}

void runDirectForm2TwoSections(const double* first, const double* second, double* statesA, double* statesB,
                               const float* inA, const float* inB, float* outA, float* outB, int n) {
    if (dsp::useAvx2Fma()) return runDirectForm2TwoSectionsAvx2(first, second, statesA, statesB, inA, inB, outA, outB, n);
    runDirectForm2Wavefront(first, second, statesA, statesB, statesA + statePerSection, statesB + statePerSection, inA,
                            inB, outA, outB, outA, outB, n);
}

void runDirectForm2Wavefront(const double* first, const double* second, double* firstA, double* firstB,
                             double* secondA, double* secondB, const float* inA, const float* inB, float* midA,
                             float* midB, float* outA, float* outB, int n) {
    if (dsp::useAvx2Fma()) {
        return runDirectForm2WavefrontAvx2(first, second, firstA, firstB, secondA, secondB, inA, inB, midA, midB, outA,
                                           outB, n);
    }
#if defined(__SSE2__)
    // Both sections advance in the same loop, the second one group of four samples behind the
    // first, so a round's two recursions are independent chains that the processor overlaps
    // (with the second on the same group as the first, each of its steps waited on the first's;
    // a linked pair took 0.82 us per 256 samples against 0.66 us). The second section reads the
    // first's output rounded to float, as it would from mid. A round reads its group of four
    // inputs before it writes any output, and writes out behind mid (the buffers may be the
    // same: where mid is out, out's samples come last).
    SectionSse2 s0(first, firstA, firstB);
    SectionSse2 s1(second, secondA, secondB);
    int i = 0;
    if (n >= 4) {
        // The first section's outputs of the group before, rounded to float.
        __m128d pending[4];
        {
            __m128d p[4];
            loadFourSse2(inA, inB, 0, p);
            for (int k = 0; k < 4; ++k) {
                p[k] = s0.run(p[k]);
                pending[k] = _mm_cvtps_pd(_mm_cvtpd_ps(p[k]));
            }
            storeFourSse2(midA, midB, 0, p);
        }
        for (i = 4; i + 4 <= n; i += 4) {
            __m128d p[4], q[4];
            loadFourSse2(inA, inB, i, p);
            for (int k = 0; k < 4; ++k) {
                q[k] = s1.run(pending[k]);
                p[k] = s0.run(p[k]);
                pending[k] = _mm_cvtps_pd(_mm_cvtpd_ps(p[k]));
            }
            storeFourSse2(outA, outB, i - 4, q);
            storeFourSse2(midA, midB, i, p);
        }
        __m128d q[4];
        for (int k = 0; k < 4; ++k) q[k] = s1.run(pending[k]);
        storeFourSse2(outA, outB, i - 4, q);
    }
    for (; i < n; ++i) {
        const __m128d y = s0.run(loadPairSse2(inA, inB, i));
        const __m128d z = s1.run(_mm_cvtps_pd(_mm_cvtpd_ps(y)));
        storePairSse2(midA, midB, i, y);
        storePairSse2(outA, outB, i, z);
    }
    s0.save(firstA, firstB);
    s1.save(secondA, secondB);
#else
    runDirectForm2(first, firstA, firstB, inA, inB, midA, midB, n);
    runDirectForm2(second, secondA, secondB, midA, midB, outA, outB, n);
#endif
}

void runStateVariable2(const double* c, double* stateA, double* stateB, const float* inA, const float* inB,
                       float* outA, float* outB, int n) {
    if (n <= 0) return;
    if (n == 1) {
        stateA[1] = stateA[0];
        stateA[0] = inA[0];
        stateB[1] = stateB[0];
        stateB[0] = inB[0];
    } else {
        stateA[0] = inA[n - 1];
        stateA[1] = inA[n - 2];
        stateB[0] = inB[n - 1];
        stateB[1] = inB[n - 2];
    }
    const double hs = 1.0 / (1.0 + c[0] * c[1]);
    const Pair g = {c[0], c[0]}, k = {c[1], c[1]}, h = {hs, hs};
    const Pair lpGain = {c[2], c[2]}, bpGain = {c[3], c[3]}, hpGain = {c[4], c[4]};
    Pair s1 = {stateA[2], stateB[2]}, s2 = {stateA[3], stateB[3]};
    for (int i = 0; i < n; ++i) {
        const Pair x = {inA[i], inB[i]};
        const Pair hp = (x - k * s1 - s2) * h;
        const Pair bp = g * hp + s1;
        const Pair lp = g * bp + s2;
        s1 = bp + g * hp;
        s2 = lp + g * bp;
        const Pair y = hpGain * hp + bpGain * bp + lpGain * lp;
        outA[i] = static_cast<float>(y[0]);
        outB[i] = static_cast<float>(y[1]);
    }
    stateA[2] = s1[0];
    stateB[2] = s1[1];
    stateA[3] = s2[0];
    stateB[3] = s2[1];
}

void directFormToStateVariable(const double* df, double* sv) {
    const double b0 = df[0], b1 = df[1], b2 = df[2], a1 = df[3], a2 = df[4];
    const double dn = 1.0 - a1 + a2;
    const double dd = 1.0 + a1 + a2;
    const double hp = dn != 0.0 ? (b0 - b1 + b2) / dn : 0.0;
    double g = 0.0, k = 0.0, bp = 0.0, lp = 0.0;
    if (dd * dn > 0.0) {
        const double root = std::sqrt(dd * dn);
        g = std::sqrt(dd / dn);
        bp = 2.0 * (b0 - b2) / root;
        lp = (b0 + b1 + b2) / dd;
        k = 2.0 * (1.0 - a2) / root + g;
    }
    sv[0] = g;
    sv[1] = k;
    sv[2] = lp;
    sv[3] = bp;
    sv[4] = hp;
}

void convertStateToStateVariable(const double* c, double* state) {
    const double x1 = state[0], x2 = state[1], y1 = state[2], y2 = state[3];
    const LinearStep l = linearise(c);
    // Unknown: the integrator state two samples back. Fed x2 it gives y2, then fed x1 it gives y1.
    const double e1a = l.ys[0], e1b = l.ys[1];
    const double r1 = y2 - l.yx * x2;
    const double e2a = l.ys[0] * l.m[0][0] + l.ys[1] * l.m[1][0];
    const double e2b = l.ys[0] * l.m[0][1] + l.ys[1] * l.m[1][1];
    const double r2 = y1 - l.yx * x1 - (l.ys[0] * l.u[0] + l.ys[1] * l.u[1]) * x2;
    const double determinant = e1a * e2b - e1b * e2a;
    double s1 = 0.0, s2 = 0.0;
    StateVariableStep step{};
    if (!singular(determinant, (std::fabs(e1a) + std::fabs(e1b)) * (std::fabs(e2a) + std::fabs(e2b)))) {
        s1 = (r1 * e2b - e1b * r2) / determinant;
        s2 = (e1a * r2 - r1 * e2a) / determinant;
        step = stepStateVariable(c, s1, s2, x2);
    } else {
        // One mode does not reach the output (a first-order section embedded in the
        // two-integrator form): only the observed combination of the state matters, so take
        // the smallest state one sample back that reproduces y1.
        const double norm = l.ys[0] * l.ys[0] + l.ys[1] * l.ys[1];
        const double r = y1 - l.yx * x1;
        step.s1 = norm > 0.0 ? r * l.ys[0] / norm : 0.0;
        step.s2 = norm > 0.0 ? r * l.ys[1] / norm : 0.0;
    }
    step = stepStateVariable(c, step.s1, step.s2, x1);
    state[2] = step.s1;
    state[3] = step.s2;
}

void convertStateToDirectForm(const double* c, double* state) {
    const double x1 = state[0], x2 = state[1], s1 = state[2], s2 = state[3];
    const LinearStep l = linearise(c);
    const double determinant = l.m[0][0] * l.m[1][1] - l.m[0][1] * l.m[1][0];
    const double scale =
        (std::fabs(l.m[0][0]) + std::fabs(l.m[0][1])) * (std::fabs(l.m[1][0]) + std::fabs(l.m[1][1]));
    if (singular(determinant, scale)) {
        // A pole at z = 0 (a2 = 0, e.g. a first-order section): the update loses one
        // dimension and y2 has no weight in the direct form. The smallest state that leads to
        // the present one still gives the last output.
        const double norm =
            l.m[0][0] * l.m[0][0] + l.m[0][1] * l.m[0][1] + l.m[1][0] * l.m[1][0] + l.m[1][1] * l.m[1][1];
        double y1 = 0.0;
        if (norm > 0.0 && std::isfinite(norm)) {
            const double ra = s1 - l.u[0] * x1;
            const double rb = s2 - l.u[1] * x1;
            const double pa = (l.m[0][0] * ra + l.m[1][0] * rb) / norm;
            const double pb = (l.m[0][1] * ra + l.m[1][1] * rb) / norm;
            y1 = l.ys[0] * pa + l.ys[1] * pb + l.yx * x1;
        }
        state[2] = y1;
        state[3] = 0.0;
        return;
    }
    auto back = [&](double a, double b, double x, double& pa, double& pb) {
        const double ra = a - l.u[0] * x;
        const double rb = b - l.u[1] * x;
        pa = (ra * l.m[1][1] - l.m[0][1] * rb) / determinant;
        pb = (l.m[0][0] * rb - ra * l.m[1][0]) / determinant;
    };
    double p1a, p1b, p2a, p2b;
    back(s1, s2, x1, p1a, p1b);   // state before x1 was fed
    back(p1a, p1b, x2, p2a, p2b); // state before x2 was fed
    state[2] = l.ys[0] * p1a + l.ys[1] * p1b + l.yx * x1;
    state[3] = l.ys[0] * p2a + l.ys[1] * p2b + l.yx * x2;
}

void flushTinyState(double* state, int sections) {
    for (int i = 0; i < sections * statePerSection; ++i) {
        if (std::fabs(state[i]) < 1e-20) state[i] = 0.0;
    }
}

} // namespace biquad
