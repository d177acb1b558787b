#include "dsp/sr/HalfbandVectorAvx2.h"

#include "dsp/sr/HalfbandDesign.h"

#include <immintrin.h>

#include <cstddef>

// AVX2+FMA forms of the halfband stages, run only on CPUs that have both (the rest of the program
// is compiled for SSE2). As in the SSE2 forms (HalfbandVector.cpp) every allpass section
// y[n] = c (x[n] - y[n-1]) + x[n-1] runs two samples ahead on vectors [A n, B n, A n+1, B n+1],
//     y[n] = c (x[n] - x[n-2]) + (1 - c²) x[n-1] + c² y[n-2],
// but on scaled signals: a section fed x' = s x gives y' = (s / c) y as
//     y'[n] = (x'[n] - x'[n-2]) + k x'[n-1] + c² y'[n-2],   k = (1 - c²) / c,
// a subtraction and two fused multiply-adds with the recursive term last (the multiplication by
// c is gone). Each branch's input is scaled once, by the product of its coefficients (and the
// decimator's 0.5), so that its last section gives the branch output at its true scale. The
// chain from a section's input to its output is one operation shorter, which is what limits the
// cascades: their steps wait on one another more than on the arithmetic units. The state holds
// the scaled signals (so it differs from the SSE2 forms' state); the results differ from the
// SSE2 and scalar forms by float rounding only. Every output sample takes the same operations
// wherever a call starts or ends, so any way of cutting a signal into calls gives the same bits.
//
// Everything here has internal linkage and no function of the rest of the program (nor any
// inline function or template of the standard library) is instantiated: the linker keeps one
// copy of such a function, and an AVX copy would crash a CPU without it.

// g++ 12 cannot follow the one-pass cascade's hand-over between neighbouring stages through the
// nested templates and reports members as maybe used uninitialized; every one is written before
// it is read (a round reads only what its neighbour made in an earlier round, and the constructor
// loads each stage's state and carry).
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

namespace sr {

namespace {

// Floats of state per stage of `count` coefficients, as vectorStateSizeFor (an inline function,
// so not called from here): per pair of sections the last two scaled inputs, then the last two
// scaled outputs, lanes [A n-1, B n-1, A n, B n].
constexpr int pairStateSize(int count) {
    return 8 * ((count + 1) / 2);
}

constexpr int maxPairs = (maxStageCoefficients + 1) / 2;

// A stage's constants in the lane order above. Branch B of an odd last pair has none (k and c²
// zero); every form takes that lane from the section before it.
struct StageConstants {
    float scale[2];         // input scale per branch: the product of its coefficients x inputScale
    float k[2 * maxPairs];  // (1 - c²) / c per section
    float c2[2 * maxPairs]; // c² per section
    __m128 entry;           // scale, lanes [A, B, A, B]
    __m128 kv[maxPairs];
    __m128 c2v[maxPairs];

    StageConstants(const float* coefficients, int count, float inputScale) {
        scale[0] = scale[1] = inputScale;
        for (int i = 0; i < 2 * maxPairs; ++i) {
            if (i < count) {
                const float c = coefficients[i];
                scale[i % 2] *= c;
                c2[i] = c * c;
                k[i] = (1.0f - c2[i]) / c;
            } else {
                c2[i] = k[i] = 0.0f;
            }
        }
        entry = _mm_setr_ps(scale[0], scale[1], scale[0], scale[1]);
        for (int p = 0; p < maxPairs; ++p) {
            kv[p] = _mm_setr_ps(k[2 * p], k[2 * p + 1], k[2 * p], k[2 * p + 1]);
            c2v[p] = _mm_setr_ps(c2[2 * p], c2[2 * p + 1], c2[2 * p], c2[2 * p + 1]);
        }
    }
};

// One section pair's step on scaled input; the recursive term is added last.
__attribute__((always_inline)) inline __m128 sectionStep(__m128 k, __m128 c2, __m128 last, __m128 in, __m128 out) {
    const __m128 before = _mm_shuffle_ps(last, in, _MM_SHUFFLE(1, 0, 3, 2));
    return _mm_fmadd_ps(c2, out, _mm_fmadd_ps(k, before, _mm_sub_ps(in, last)));
}

// A stage run on its own: two samples of both branches per step.
template <int Pairs>
struct StageSections {
    const StageConstants& constants;
    __m128 x[Pairs]; // last two inputs of each pair
    __m128 y[Pairs]; // last two outputs of each pair
    bool odd;

    StageSections(const StageConstants& k, int count, const float* state) : constants(k) {
        odd = (count % 2) != 0;
        for (int p = 0; p < Pairs; ++p) {
            x[p] = _mm_loadu_ps(state + 8 * p);
            y[p] = _mm_loadu_ps(state + 8 * p + 4);
        }
    }

    // `in`: two samples of both branches' scaled input.
    inline __m128 step(__m128 in) {
        for (int p = 0; p < Pairs; ++p) {
            __m128 out = sectionStep(constants.kv[p], constants.c2v[p], x[p], in, y[p]);
            // Branch B of an odd last pair passes its input through.
            if (p == Pairs - 1 && odd) out = _mm_blend_ps(out, in, 0b1010);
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

// One sample of both branches (scaled inputs `a` and `b`) through every section on the stored
// state, each lane with the vector lanes' operations, so a split call gives the same bits as a
// whole one.
void singleStep(const StageConstants& constants, int count, float* state, float& a, float& b) {
    for (int p = 0; p < (count + 1) / 2; ++p) {
        float* s = state + 8 * p;
        for (int lane = 0; lane < 2; ++lane) {
            float& value = lane == 0 ? a : b;
            const int index = 2 * p + lane;
            const float in = value;
            float out = in;
            if (index < count) {
                const __m128 difference = _mm_sub_ss(_mm_set_ss(in), _mm_set_ss(s[lane]));
                const __m128 inner = _mm_fmadd_ss(_mm_set_ss(constants.k[index]), _mm_set_ss(s[lane + 2]), difference);
                out = _mm_cvtss_f32(_mm_fmadd_ss(_mm_set_ss(constants.c2[index]), _mm_set_ss(s[lane + 4]), inner));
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
void interpolateStageKernel(const float* coefficients, int count, float* state, const float* in, float* out,
                            int n) {
    const StageConstants constants(coefficients, count, 1.0f);
    int j = 0;
    {
        StageSections<Pairs> sections(constants, count, state);
        const __m128 entry = constants.entry;
        // Four input samples per round, two vector steps.
        for (; j + 4 <= n; j += 4) {
            const __m128 v = _mm_loadu_ps(in + j);
            _mm_storeu_ps(out + 2 * j, sections.step(_mm_mul_ps(entry, _mm_unpacklo_ps(v, v))));
            _mm_storeu_ps(out + 2 * j + 4, sections.step(_mm_mul_ps(entry, _mm_unpackhi_ps(v, v))));
        }
        for (; j + 2 <= n; j += 2)
            _mm_storeu_ps(out + 2 * j, sections.step(_mm_mul_ps(entry, loadPairDuplicated(in + j))));
        sections.store(state);
    }
    if (j < n) {
        float a = constants.scale[0] * in[j];
        float b = constants.scale[1] * in[j];
        singleStep(constants, count, state, a, b);
        out[2 * j] = a;
        out[2 * j + 1] = b;
    }
}

// A decimation step's input [in 2j, in 2j-1, in 2j+2, in 2j+1] from four consecutive samples v
// (from in 2j on) and the four before them.
__attribute__((always_inline)) inline __m128 arrangeDecimationInput(__m128 v, __m128 previous) {
    const __m128 t = _mm_shuffle_ps(v, previous, _MM_SHUFFLE(3, 3, 0, 0));
    return _mm_shuffle_ps(t, v, _MM_SHUFFLE(1, 2, 2, 0));
}

// Decimation scales the samples as they arrive, even ones for branch A and odd ones for B, so
// the carried odd sample is kept scaled.
template <int Pairs>
void decimateStageKernel(const float* coefficients, int count, float* state, float& carry, const float* in,
                         float* out, int n) {
    const StageConstants constants(coefficients, count, 0.5f);
    int j = 0;
    {
        StageSections<Pairs> sections(constants, count, state);
        const __m128 entry = constants.entry;
        __m128 previous = _mm_set1_ps(carry);
        // Four outputs per round: reads in[2j .. 2j + 7] before writing out[j .. j + 3], so
        // `out` may be `in`.
        for (; j + 4 <= n; j += 4) {
            const __m128 v = _mm_mul_ps(entry, _mm_loadu_ps(in + 2 * j));
            const __m128 u = _mm_mul_ps(entry, _mm_loadu_ps(in + 2 * j + 4));
            const __m128 y0 = sections.step(arrangeDecimationInput(v, previous));
            const __m128 y1 = sections.step(arrangeDecimationInput(u, v));
            const __m128 a = _mm_shuffle_ps(y0, y1, _MM_SHUFFLE(2, 0, 2, 0));
            const __m128 b = _mm_shuffle_ps(y0, y1, _MM_SHUFFLE(3, 1, 3, 1));
            _mm_storeu_ps(out + j, _mm_add_ps(a, b));
            previous = u;
        }
        for (; j + 2 <= n; j += 2) {
            const __m128 v = _mm_mul_ps(entry, _mm_loadu_ps(in + 2 * j));
            const __m128 y = sections.step(arrangeDecimationInput(v, previous));
            const __m128 sums = _mm_add_ps(y, _mm_shuffle_ps(y, y, _MM_SHUFFLE(3, 3, 1, 1)));
            _mm_storel_epi64(reinterpret_cast<__m128i*>(out + j),
                             _mm_castps_si128(_mm_shuffle_ps(sums, sums, _MM_SHUFFLE(0, 0, 2, 0))));
            previous = v;
        }
        if (j > 0) carry = _mm_cvtss_f32(_mm_shuffle_ps(previous, previous, _MM_SHUFFLE(3, 3, 3, 3)));
        sections.store(state);
    }
    if (j < n) {
        float a = constants.scale[0] * in[2 * j];
        float b = carry;
        carry = constants.scale[1] * in[2 * j + 1];
        singleStep(constants, count, state, a, b);
        out[j] = a + b;
    }
}

// ---------------------------------------------------------------------------------------------
// Whole cascades in one pass.
//
// As in the SSE2 form, each round of the loop (two host samples) takes steps of every stage,
// each stage working on what its neighbour made in the round before, so the chains of
// neighbouring stages run side by side instead of one after the other. Within a stage's round
// each pair of sections takes all the round's steps before the next pair starts: the steps of
// one pair wait on one another only through the recursive term, and the next pair's inputs
// were computed a while before it in the program. The values are those of the stage kernels
// above, operation for operation, on the same state, so a cascade gives the same bits as its
// stages run one after the other and either may continue where the other stopped. Branch B of
// an odd last pair is read from the pair before it instead of being passed through.

// One stage's running state. Pair p > 0 takes pair p - 1's output, so its last input is pair
// p - 1's last output and is not kept twice.
template <int Count>
struct FusedStage {
    static_assert(Count >= 3 && Count <= maxStageCoefficients);
    static constexpr int pairs = (Count + 1) / 2;
    static constexpr bool odd = Count % 2 != 0;
    __m128 x;        // last input of the first pair
    __m128 y[pairs]; // last output of every pair (branch B of an odd last pair: not kept)
    __m128 previous; // decimation: the last four scaled input samples (lane 3: the odd one carried)

    void load(const float* state) {
        x = _mm_loadu_ps(state);
        for (int p = 0; p < pairs; ++p) y[p] = _mm_loadu_ps(state + 8 * p + 4);
    }

    // In the stage kernels' layout: branch B of an odd last pair passing its input through.
    void store(float* state) const {
        _mm_storeu_ps(state, x);
        for (int p = 0; p < pairs; ++p) {
            __m128 out = y[p];
            if (odd && p == pairs - 1) out = _mm_blend_ps(out, y[p - 1], 0b1010);
            if (p > 0) _mm_storeu_ps(state + 8 * p, y[p - 1]);
            _mm_storeu_ps(state + 8 * p + 4, out);
        }
    }

    // N steps on scaled inputs `v`, pair after pair. Branch A's outputs replace `v`; branch B's
    // are the same vectors, or those of the pair before the last in `b` if the last is odd.
    template <int N>
    __attribute__((always_inline)) inline void run(const StageConstants& k, __m128 (&v)[N], __m128 (&b)[N]) {
        __m128 lastIn = x;
        x = v[N - 1];
        for (int p = 0; p < pairs; ++p) {
            if (odd && p == pairs - 1)
                for (int j = 0; j < N; ++j) b[j] = v[j];
            const __m128 nextLastIn = y[p];
            __m128 previous = lastIn, out = y[p];
            for (int j = 0; j < N; ++j) {
                const __m128 in = v[j];
                out = sectionStep(k.kv[p], k.c2v[p], previous, in, out);
                previous = in;
                v[j] = out;
            }
            y[p] = out;
            lastIn = nextLastIn;
        }
        if (!odd)
            for (int j = 0; j < N; ++j) b[j] = v[j];
    }
};

// Stages from the host-rate one (level 0) up; each holds its constants, its state and what it
// made in the last round it ran. Stage s runs 2^s steps per round. A call ends by running the
// stages above (interpolation) or below (decimation) until they have caught up, so no sample
// stays inside between calls.
template <int Level, int... Counts>
struct FusedCascade {
    FusedCascade(const float*, float*, const float*) {}
    void store(float*, float*) const {}
};

template <int Level, int Count, int... Rest>
struct FusedCascade<Level, Count, Rest...> {
    static constexpr bool top = sizeof...(Rest) == 0;
    static constexpr unsigned bit = 1u << Level;
    static constexpr int steps = 1 << Level;
    StageConstants constants;
    FusedStage<Count> stage;
    // What this stage made in its last round for the stage next to it, scaled for that stage:
    // when interpolating, 2^(Level + 1) steps' inputs of the stage above (the top stage writes
    // to the caller instead); when decimating, 2^(Level - 1) vectors of four samples.
    __m128 made[2 << Level];
    FusedCascade<Level + 1, Rest...> above;

    // A decimating cascade (given `carries`) halves every stage's input.
    FusedCascade(const float* allCoefficients, float* state, const float* carries)
        : constants(allCoefficients, Count, carries ? 0.5f : 1.0f),
          above(allCoefficients + Count, state + pairStateSize(Count), carries ? carries + 1 : nullptr) {
        stage.load(state);
        stage.previous = _mm_set1_ps(carries ? carries[0] : 0.0f);
    }

    void store(float* state, float* carries) const {
        stage.store(state);
        if (carries)
            carries[0] = _mm_cvtss_f32(_mm_shuffle_ps(stage.previous, stage.previous, _MM_SHUFFLE(3, 3, 3, 3)));
        above.store(state + pairStateSize(Count), carries ? carries + 1 : nullptr);
    }

    template <int L>
    __attribute__((always_inline)) inline auto& level() {
        if constexpr (L == Level)
            return *this;
        else
            return above.template level<L>();
    }

    // One round of interpolation on `in` (scaled), for the stage above or for the caller.
    __attribute__((always_inline)) inline void interpolateRound(const __m128* in, float*& out) {
        __m128 a[steps], b[steps];
        for (int j = 0; j < steps; ++j) a[j] = in[j];
        stage.template run<steps>(constants, a, b);
        for (int j = 0; j < steps; ++j) {
            if constexpr (top) {
                _mm_storeu_ps(out, FusedStage<Count>::odd ? _mm_blend_ps(a[j], b[j], 0b1010) : a[j]);
                out += 4;
            } else {
                // Each output sample feeds both branches of the stage above.
                const __m128 entry = above.constants.entry;
                made[2 * j] = _mm_mul_ps(entry, _mm_shuffle_ps(a[j], b[j], _MM_SHUFFLE(1, 1, 0, 0)));
                made[2 * j + 1] = _mm_mul_ps(entry, _mm_shuffle_ps(a[j], b[j], _MM_SHUFFLE(3, 3, 2, 2)));
            }
        }
    }

    // One round of decimation on 4 x 2^Level scaled samples `in`, for the stage below (scaled
    // for it) or for the caller (two host samples).
    template <typename Below>
    __attribute__((always_inline)) inline void decimateRound(const __m128* in, const Below* below, float*& out) {
        __m128 a[steps], b[steps];
        for (int j = 0; j < steps; ++j) {
            a[j] = arrangeDecimationInput(in[j], stage.previous);
            stage.previous = in[j];
        }
        stage.template run<steps>(constants, a, b);
        if constexpr (Level == 0) {
            const __m128 sums = _mm_add_ps(a[0], _mm_shuffle_ps(b[0], b[0], _MM_SHUFFLE(3, 3, 1, 1)));
            _mm_storel_epi64(reinterpret_cast<__m128i*>(out),
                             _mm_castps_si128(_mm_shuffle_ps(sums, sums, _MM_SHUFFLE(0, 0, 2, 0))));
            out += 2;
        } else {
            for (int j = 0; j < steps / 2; ++j)
                made[j] = _mm_mul_ps(below->constants.entry,
                                     _mm_add_ps(_mm_shuffle_ps(a[2 * j], a[2 * j + 1], _MM_SHUFFLE(2, 0, 2, 0)),
                                                _mm_shuffle_ps(b[2 * j], b[2 * j + 1], _MM_SHUFFLE(3, 1, 3, 1))));
        }
    }
};

template <int... Counts>
struct FusedRound {
    using Cascade = FusedCascade<0, Counts...>;
    static constexpr int stages = sizeof...(Counts);

    // Interpolation, top stage first: each stage takes what the stage below made in the round
    // before, before the stage below replaces it. `active` has bit s set when stage s runs in
    // this round (all of them but at the start and end of a call).
    template <int L = stages - 1>
    __attribute__((always_inline)) static inline void interpolate(Cascade& c, unsigned active, const __m128* host,
                                                                  float*& out) {
        auto& stage = c.template level<L>();
        if (active & stage.bit) {
            if constexpr (L == 0)
                stage.interpolateRound(host, out);
            else
                stage.interpolateRound(c.template level<L - 1>().made, out);
        }
        if constexpr (L > 0) interpolate<L - 1>(c, active, host, out);
    }

    // Decimation, host-rate stage first, each taking what the stage above made in the round
    // before; the top stage reads the caller's samples.
    template <int L = 0>
    __attribute__((always_inline)) static inline void decimate(Cascade& c, unsigned active, const float*& in,
                                                               float*& out) {
        auto& stage = c.template level<L>();
        const auto* below = [&c]() {
            if constexpr (L > 0)
                return &c.template level<L - 1>();
            else
                return static_cast<const Cascade*>(nullptr);
        }();
        if (active & stage.bit) {
            if constexpr (L + 1 < stages) {
                stage.decimateRound(c.template level<L + 1>().made, below, out);
            } else {
                constexpr int vectors = 1 << L;
                __m128 loaded[vectors];
                for (int v = 0; v < vectors; ++v) loaded[v] = _mm_mul_ps(stage.constants.entry, _mm_loadu_ps(in + 4 * v));
                in += 4 * vectors;
                stage.decimateRound(loaded, below, out);
            }
        }
        if constexpr (L + 1 < stages) decimate<L + 1>(c, active, in, out);
    }
};

// The stages that run in iteration i of a call of `rounds` rounds, when stage s works on round
// i - lag(s).
template <int Stages, typename Lag>
unsigned activeStages(int i, int rounds, Lag lag) {
    unsigned active = 0;
    for (int s = 0; s < Stages; ++s)
        if (i >= lag(s) && i - lag(s) < rounds) active |= 1u << s;
    return active;
}

template <int... Counts>
void interpolateFused(const float* coefficients, float* state, const float* in, float* out, int rounds) {
    using Round = FusedRound<Counts...>;
    constexpr int stages = Round::stages;
    constexpr unsigned all = (1u << stages) - 1;
    typename Round::Cascade cascade(coefficients, state, nullptr);
    const __m128 entry = cascade.constants.entry;
    const auto lag = [](int s) { return s; };
    const int iterations = rounds + stages - 1;
    int i = 0;
    for (; i < stages - 1 && i < iterations; ++i) {
        const __m128 host = _mm_mul_ps(entry, i < rounds ? loadPairDuplicated(in + 2 * i) : _mm_setzero_ps());
        Round::interpolate(cascade, activeStages<stages>(i, rounds, lag), &host, out);
    }
    for (; i < rounds; ++i) {
        const __m128 host = _mm_mul_ps(entry, loadPairDuplicated(in + 2 * i));
        Round::interpolate(cascade, all, &host, out);
    }
    const __m128 none = _mm_setzero_ps();
    for (; i < iterations; ++i) Round::interpolate(cascade, activeStages<stages>(i, rounds, lag), &none, out);
    cascade.store(state, nullptr);
}

template <int... Counts>
void decimateFused(const float* coefficients, float* state, float* carries, const float* in, float* out,
                   int rounds) {
    using Round = FusedRound<Counts...>;
    constexpr int stages = Round::stages;
    constexpr unsigned all = (1u << stages) - 1;
    typename Round::Cascade cascade(coefficients, state, carries);
    const auto lag = [](int s) { return stages - 1 - s; };
    const int iterations = rounds + stages - 1;
    int i = 0;
    for (; i < stages - 1 && i < iterations; ++i)
        Round::decimate(cascade, activeStages<stages>(i, rounds, lag), in, out);
    for (; i < rounds; ++i) Round::decimate(cascade, all, in, out);
    for (; i < iterations; ++i) Round::decimate(cascade, activeStages<stages>(i, rounds, lag), in, out);
    cascade.store(state, carries);
}

} // namespace

void interpolateStageAvx2(const float* coefficients, int count, float* state, const float* in, float* out, int n) {
    if (count <= 2) return interpolateStageKernel<1>(coefficients, count, state, in, out, n);
    if (count <= 4) return interpolateStageKernel<2>(coefficients, count, state, in, out, n);
    return interpolateStageKernel<3>(coefficients, count, state, in, out, n);
}

void decimateStageAvx2(const float* coefficients, int count, float* state, float& carry, const float* in,
                       float* out, int n) {
    if (count <= 2) return decimateStageKernel<1>(coefficients, count, state, carry, in, out, n);
    if (count <= 4) return decimateStageKernel<2>(coefficients, count, state, carry, in, out, n);
    return decimateStageKernel<3>(coefficients, count, state, carry, in, out, n);
}

} // namespace sr

namespace sr {

namespace {

using InterpolateCascade = void (*)(const float*, float*, const float*, float*, int);
using DecimateCascade = void (*)(const float*, float*, float*, const float*, float*, int);

// The cascades of three or more stages the designs produce (host-rate stage first); the others
// run stage by stage. With two stages there is too little to overlap: the single pass measured
// slower than the stage kernels.
struct FusedForm {
    int stages;
    int sizes[maxHalfbandStages];
    InterpolateCascade up;
    DecimateCascade down;
};

template <int... Counts>
constexpr FusedForm fusedForm() {
    return {static_cast<int>(sizeof...(Counts)), {Counts...}, interpolateFused<Counts...>, decimateFused<Counts...>};
}

constexpr FusedForm fusedForms[] = {
    fusedForm<5, 3, 3>(), fusedForm<6, 4, 3, 3>(), fusedForm<6, 4, 3, 3, 3>(),
    fusedForm<4, 3, 3>(), fusedForm<3, 4, 3, 3>(),
};

const FusedForm* findFusedForm(const std::int32_t* sizes, int stages) {
    for (const FusedForm& form : fusedForms) {
        if (form.stages != stages) continue;
        int same = 0;
        while (same < stages && sizes[same] == form.sizes[same]) ++same;
        if (same == stages) return &form;
    }
    return nullptr;
}

} // namespace

bool interpolateCascadeAvx2(const float* coefficients, const std::int32_t* sizes, int stages, float* state,
                              const float* in, float* out, int n) {
    const FusedForm* form = findFusedForm(sizes, stages);
    if (form == nullptr) return false;
    form->up(coefficients, state, in, out, n / 2);
    if (n % 2 != 0) {
        // The last host sample climbs stage by stage through two small buffers.
        float buffers[2][maxOversamplingFactor];
        const float* source = in + n - 1;
        int length = 1;
        for (int s = 0; s < stages; ++s) {
            float* destination = s == stages - 1 ? out + static_cast<std::ptrdiff_t>(n - 1) * (1 << stages)
                                                 : buffers[s % 2];
            interpolateStageAvx2(coefficients, sizes[s], state, source, destination, length);
            coefficients += sizes[s];
            state += pairStateSize(sizes[s]);
            source = destination;
            length *= 2;
        }
    }
    return true;
}

bool decimateCascadeAvx2(const float* coefficients, const std::int32_t* sizes, int stages, float* state,
                           float* carries, const float* in, float* out, int n) {
    const FusedForm* form = findFusedForm(sizes, stages);
    if (form == nullptr) return false;
    form->down(coefficients, state, carries, in, out, n / 2);
    if (n % 2 != 0) {
        // The last host sample comes down stage by stage through a small buffer, in place.
        float buffer[maxOversamplingFactor / 2];
        int coefficientOffset = 0, stateOffset = 0;
        for (int s = 0; s < stages; ++s) {
            coefficientOffset += sizes[s];
            stateOffset += pairStateSize(sizes[s]);
        }
        const float* source = in + static_cast<std::ptrdiff_t>(n - 1) * (1 << stages);
        int length = 1 << (stages - 1);
        for (int s = stages - 1; s >= 0; --s) {
            coefficientOffset -= sizes[s];
            stateOffset -= pairStateSize(sizes[s]);
            float* destination = s == 0 ? out + n - 1 : buffer;
            decimateStageAvx2(coefficients + coefficientOffset, sizes[s], state + stateOffset, carries[s], source,
                                destination, length);
            source = destination;
            length /= 2;
        }
    }
    return true;
}

} // namespace sr
