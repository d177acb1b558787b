#include "dsp/sr/HalfbandDesign.h"

#include <emmintrin.h>

#include <algorithm>
#include <cstddef>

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

// g++ 12 cannot follow the one-pass cascade's hand-over between neighbouring stages through the
// nested templates and reports members as maybe used uninitialized; every one is written before
// it is read (a round reads only what its neighbour made in an earlier round, and the constructor
// loads each stage's state and carry).
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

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

// ---------------------------------------------------------------------------------------------
// Whole cascades in one pass.
//
// Run stage by stage, each stage's loop is one chain of steps (a section waits on its own
// output two samples back), with little else nearby to fill the gaps. Here each round of the
// loop takes steps of every stage, so independent chains sit side by side; with rounds of two
// host samples it measured about a tenth faster than the stage kernels for three stages and
// more, and slower for two (with rounds of four, two stages gain too). The steps
// compute what the stage kernels above compute, on the same state layout, so for finite input
// in the normal range a cascade gives the same bits as its stages run one after the other (a
// zero's sign aside) and either may continue where the other stopped. Two pieces of arithmetic
// are saved: the decimator's halving is folded into the first pair's coefficients (exact, being
// a power of two), and branch B of an odd last pair is read from the pair before it instead of
// being passed through. Up to three stages, a round of four host samples rather than two halves
// the sections' state that goes to memory and back between rounds (about a tenth faster again
// when decimating, and 5-9 % faster than the stage kernels for two stages); the longer cascades
// keep rounds of two, which unroll into less code.

// Host-rate steps (two host samples each) per round of a cascade of `stages` stages.
constexpr int roundStepsFor(int stages) {
    return stages <= 3 ? 2 : 1;
}
constexpr int maxRoundSamples = 2 * 2;

// One stage's coefficient vectors, kept in memory: the sections' state takes the registers.
template <int Count>
struct alignas(16) FusedCoefficients {
    static constexpr int pairs = (Count + 1) / 2;
    __m128 c[pairs], k1[pairs], c2[pairs];

    // `inputScale` multiplies the first pair's input terms.
    FusedCoefficients(const float* coefficients, float inputScale) {
        for (int p = 0; p < pairs; ++p) {
            const float ca = coefficients[2 * p];
            const bool single = 2 * p + 1 >= Count;
            const float cb = single ? 0.0f : coefficients[2 * p + 1];
            const float ka = 1.0f - ca * ca, kb = single ? 0.0f : 1.0f - cb * cb;
            const __m128 scale = _mm_set1_ps(p == 0 ? inputScale : 1.0f);
            const __m128 plain = _mm_setr_ps(ca, cb, ca, cb);
            c[p] = _mm_mul_ps(scale, plain);
            k1[p] = _mm_mul_ps(scale, _mm_setr_ps(ka, kb, ka, kb));
            c2[p] = _mm_mul_ps(plain, plain);
        }
    }
};

// A stage step's result: branch A in lanes 0 and 2 of `a`, branch B in lanes 1 and 3 of `b`.
struct BranchOutputs {
    __m128 a, b;
};

// One stage's running state. Pair p > 0 takes pair p - 1's output, so its last input is pair
// p - 1's last output and is not kept twice.
template <int Count>
struct FusedStage {
    static_assert(Count >= 3 && Count <= maxStageCoefficients);
    static constexpr int pairs = (Count + 1) / 2;
    static constexpr bool odd = Count % 2 != 0;
    __m128 x;        // last input of the first pair, unscaled
    __m128 y[pairs]; // last output of every pair (branch B of an odd last pair: not kept)
    __m128 previous; // decimation: the last four input samples (lane 3 is the odd one carried)

    void load(const float* state, float inputScale) {
        x = _mm_mul_ps(_mm_set1_ps(1.0f / inputScale), _mm_loadu_ps(state));
        for (int p = 0; p < pairs; ++p) y[p] = _mm_loadu_ps(state + 8 * p + 4);
    }

    // In the stage kernels' layout: the first input scaled, and branch B of an odd last pair
    // passing its input through.
    void store(float* state, float inputScale) const {
        _mm_storeu_ps(state, _mm_mul_ps(_mm_set1_ps(inputScale), x));
        for (int p = 0; p < pairs; ++p) {
            __m128 out = y[p];
            if (odd && p == pairs - 1) {
                const __m128 t = _mm_shuffle_ps(y[p], y[p - 1], _MM_SHUFFLE(3, 1, 2, 0));
                out = _mm_shuffle_ps(t, t, _MM_SHUFFLE(3, 1, 2, 0));
            }
            if (p > 0) _mm_storeu_ps(state + 8 * p, y[p - 1]);
            _mm_storeu_ps(state + 8 * p + 4, out);
        }
    }

    __attribute__((always_inline)) inline BranchOutputs step(const FusedCoefficients<Count>& k, __m128 in) {
        __m128 last = x;
        x = in;
        for (int p = 0; p < pairs; ++p) {
            const __m128 before = _mm_shuffle_ps(last, in, _MM_SHUFFLE(1, 0, 3, 2));
            const __m128 out = _mm_add_ps(
                _mm_add_ps(_mm_mul_ps(k.c[p], _mm_sub_ps(in, last)), _mm_mul_ps(k.k1[p], before)),
                _mm_mul_ps(k.c2[p], y[p]));
            last = y[p];
            y[p] = out;
            in = out;
        }
        return {y[pairs - 1], y[odd ? pairs - 2 : pairs - 1]};
    }

    // A decimation step's input from four consecutive samples: [in 2j, in 2j-1, in 2j+2, in 2j+1].
    __attribute__((always_inline)) inline __m128 decimationInput(__m128 v) {
        const __m128 t = _mm_shuffle_ps(v, previous, _MM_SHUFFLE(3, 3, 0, 0));
        previous = v;
        return _mm_shuffle_ps(t, v, _MM_SHUFFLE(1, 2, 2, 0));
    }
};

// Stages from the host-rate one (level 0) up; each holds its coefficients, its state and what it
// made in the last round it ran. A round takes 2 x roundSteps host samples; stage s runs
// roundSteps x 2^s steps in it.
// Every stage works on what its neighbour made in the previous round, so the steps of one round
// do not wait on one another and the chain of a round's samples through all stages is spread
// over several rounds; the steps of the lower stages are spread between those of the top stage
// so that independent work sits close together. A call ends by running the stages above
// (interpolation) or below (decimation) until they have caught up, so no sample stays inside
// between calls.
template <int Level, int... Counts>
struct FusedCascade {
    FusedCascade(const float*, float*, const float*) {}
    void store(float*, float*) const {}
};

template <int Level, int Count, int... Rest>
struct FusedCascade<Level, Count, Rest...> {
    static constexpr bool top = sizeof...(Rest) == 0;
    static constexpr int roundSteps = roundStepsFor(Level + 1 + static_cast<int>(sizeof...(Rest)));
    static constexpr int levels = Level + 1 + static_cast<int>(sizeof...(Rest));
    static constexpr unsigned bit = 1u << Level;
    FusedCoefficients<Count> coefficients;
    FusedStage<Count> stage;
    // What this stage made in its last round for the stage next to it: when interpolating,
    // twice its steps' inputs of the stage above (the top stage writes to the caller instead);
    // when decimating, half its steps' count of vectors of four samples.
    __m128 made[(2 * roundSteps) << Level];
    // This round's inputs, taken from the neighbour's `made` before the round starts.
    __m128 input[roundSteps << Level];
    FusedCascade<Level + 1, Rest...> above;

    // A decimating cascade (given `carries`) halves every stage's input.
    FusedCascade(const float* allCoefficients, float* state, const float* carries)
        : coefficients(allCoefficients, carries ? 0.5f : 1.0f),
          above(allCoefficients + Count, state + vectorStateSizeFor(Count), carries ? carries + 1 : nullptr) {
        stage.load(state, carries ? 0.5f : 1.0f);
        stage.previous = _mm_set1_ps(carries ? carries[0] : 0.0f);
    }

    void store(float* state, float* carries) const {
        stage.store(state, carries ? 0.5f : 1.0f);
        if (carries)
            carries[0] = _mm_cvtss_f32(_mm_shuffle_ps(stage.previous, stage.previous, _MM_SHUFFLE(3, 3, 3, 3)));
        above.store(state + vectorStateSizeFor(Count), carries ? carries + 1 : nullptr);
    }

    template <int L>
    __attribute__((always_inline)) inline auto& level() {
        if constexpr (L == Level)
            return *this;
        else
            return above.template level<L>();
    }

    // Interpolation step j of this stage's round on input[j]: four samples for the stage above
    // as two duplicated pairs, or for the caller in order.
    __attribute__((always_inline)) inline void interpolateStep(int j, float*& out) {
        const BranchOutputs o = stage.step(coefficients, input[j]);
        if constexpr (top) {
            const __m128 t = _mm_shuffle_ps(o.a, o.b, _MM_SHUFFLE(3, 1, 2, 0));
            _mm_storeu_ps(out, _mm_shuffle_ps(t, t, _MM_SHUFFLE(3, 1, 2, 0)));
            out += 4;
        } else {
            made[2 * j] = _mm_shuffle_ps(o.a, o.b, _MM_SHUFFLE(1, 1, 0, 0));
            made[2 * j + 1] = _mm_shuffle_ps(o.a, o.b, _MM_SHUFFLE(3, 3, 2, 2));
        }
    }

    // Decimation steps 2j and 2j + 1 of this stage's round (level 0: step j alone, writing two
    // host samples).
    __attribute__((always_inline)) inline void decimateSteps(int j, float*& out) {
        if constexpr (Level == 0) {
            const BranchOutputs y = stage.step(coefficients, stage.decimationInput(input[j]));
            const __m128 sums = _mm_add_ps(y.a, _mm_shuffle_ps(y.b, y.b, _MM_SHUFFLE(3, 3, 1, 1)));
            _mm_storel_epi64(reinterpret_cast<__m128i*>(out),
                             _mm_castps_si128(_mm_shuffle_ps(sums, sums, _MM_SHUFFLE(0, 0, 2, 0))));
            out += 2;
        } else {
            const BranchOutputs y0 = stage.step(coefficients, stage.decimationInput(input[2 * j]));
            const BranchOutputs y1 = stage.step(coefficients, stage.decimationInput(input[2 * j + 1]));
            made[j] = _mm_add_ps(_mm_shuffle_ps(y0.a, y1.a, _MM_SHUFFLE(2, 0, 2, 0)),
                                 _mm_shuffle_ps(y0.b, y1.b, _MM_SHUFFLE(3, 1, 3, 1)));
        }
    }
};

// One round over a whole cascade. `active` has bit s set when stage s runs in this round (all
// of them but at the start and end of a call).
template <int... Counts>
struct FusedRound {
    using Cascade = FusedCascade<0, Counts...>;
    static constexpr int stages = sizeof...(Counts);
    static constexpr int roundSteps = Cascade::roundSteps;
    static constexpr int topSteps = roundSteps << (stages - 1);
    static_assert(stages >= 2);

    // Interpolation: the top stage runs roundSteps x 2^(stages-1) steps; stage s runs one after
    // every 2^(stages-1-s) of them.
    template <int K = 0, int L = 0>
    __attribute__((always_inline)) static inline void interpolateSteps(Cascade& c, unsigned active, float*& out) {
        constexpr int period = 1 << (stages - 1 - L);
        if constexpr (K % period == 0) {
            auto& stage = c.template level<L>();
            if (active & stage.bit) stage.interpolateStep(K / period, out);
        }
        if constexpr (L + 1 < stages)
            interpolateSteps<K, L + 1>(c, active, out);
        else if constexpr (K + 1 < topSteps)
            interpolateSteps<K + 1, 0>(c, active, out);
    }

    template <int L = 1>
    __attribute__((always_inline)) static inline void takeInterpolationInputs(Cascade& c) {
        if constexpr (L < stages) {
            auto& stage = c.template level<L>();
            auto& below = c.template level<L - 1>();
            for (int v = 0; v < (roundSteps << L); ++v) stage.input[v] = below.made[v];
            takeInterpolationInputs<L + 1>(c);
        }
    }

    __attribute__((always_inline)) static inline void interpolate(Cascade& c, unsigned active, const __m128* host,
                                                                  float*& out) {
        takeInterpolationInputs(c);
        for (int r = 0; r < roundSteps; ++r) c.input[r] = host[r];
        interpolateSteps(c, active, out);
    }

    // Decimation: the same spread, two steps at a time (level 0: one).
    template <int K = 0, int L = 0>
    __attribute__((always_inline)) static inline void decimateSteps(Cascade& c, unsigned active, float*& out) {
        constexpr int pairsOfSteps = topSteps / 2;
        constexpr int period = L == 0 ? pairsOfSteps / roundSteps : (1 << (stages - 1 - L));
        if constexpr (K % period == 0) {
            auto& stage = c.template level<L>();
            if (active & stage.bit) stage.decimateSteps(K / period, out);
        }
        if constexpr (L + 1 < stages)
            decimateSteps<K, L + 1>(c, active, out);
        else if constexpr (K + 1 < pairsOfSteps)
            decimateSteps<K + 1, 0>(c, active, out);
    }

    template <int L = 0>
    __attribute__((always_inline)) static inline void takeDecimationInputs(Cascade& c, const float*& in,
                                                                           unsigned active) {
        auto& stage = c.template level<L>();
        if constexpr (L + 1 < stages) {
            auto& aboveStage = c.template level<L + 1>();
            for (int v = 0; v < (roundSteps << L); ++v) stage.input[v] = aboveStage.made[v];
            takeDecimationInputs<L + 1>(c, in, active);
        } else if (active & stage.bit) {
            for (int v = 0; v < (roundSteps << L); ++v) stage.input[v] = _mm_loadu_ps(in + 4 * v);
            in += (4 * roundSteps) << L;
        }
    }

    __attribute__((always_inline)) static inline void decimate(Cascade& c, unsigned active, const float*& in,
                                                               float*& out) {
        takeDecimationInputs(c, in, active);
        decimateSteps(c, active, out);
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
    const auto lag = [](int s) { return s; };
    const int iterations = rounds + stages - 1;
    int i = 0;
    constexpr int roundSteps = Round::roundSteps;
    __m128 host[roundSteps] = {};
    const auto hostInput = [in, &host](int round) {
        for (int r = 0; r < roundSteps; ++r) host[r] = loadPairDuplicated(in + 2 * (roundSteps * round + r));
    };
    for (; i < stages - 1 && i < iterations; ++i) {
        if (i < rounds) hostInput(i);
        Round::interpolate(cascade, activeStages<stages>(i, rounds, lag), host, out);
    }
    for (; i < rounds; ++i) {
        hostInput(i);
        Round::interpolate(cascade, all, host, out);
    }
    for (; i < iterations; ++i) Round::interpolate(cascade, activeStages<stages>(i, rounds, lag), host, out);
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

namespace sr {

namespace {

using InterpolateCascade = void (*)(const float*, float*, const float*, float*, int);
using DecimateCascade = void (*)(const float*, float*, float*, const float*, float*, int);

// The cascades of two or more stages the designs produce (host-rate stage first); a single stage
// runs through the stage kernels.
struct FusedForm {
    int stages;
    int sizes[maxHalfbandStages];
    int roundSamples;
    InterpolateCascade up;
    DecimateCascade down;
};

template <int... Counts>
constexpr FusedForm fusedForm() {
    constexpr int stages = static_cast<int>(sizeof...(Counts));
    return {stages, {Counts...}, 2 * roundStepsFor(stages), interpolateFused<Counts...>, decimateFused<Counts...>};
}

constexpr FusedForm fusedForms[] = {
    fusedForm<6, 3>(),          fusedForm<3, 3>(),    fusedForm<5, 3, 3>(),    fusedForm<6, 4, 3, 3>(),
    fusedForm<6, 4, 3, 3, 3>(), fusedForm<4, 3, 3>(), fusedForm<3, 4, 3, 3>(),
};

const FusedForm* findFusedForm(const std::int32_t* sizes, int stages) {
    for (const FusedForm& form : fusedForms) {
        if (form.stages != stages) continue;
        if (std::equal(sizes, sizes + stages, form.sizes)) return &form;
    }
    return nullptr;
}

} // namespace

bool interpolateCascadeVector(const float* coefficients, const std::int32_t* sizes, int stages, float* state,
                              const float* in, float* out, int n) {
    const FusedForm* form = findFusedForm(sizes, stages);
    if (form == nullptr) return false;
    const int roundSamples = form->roundSamples;
    const int rounds = n / roundSamples;
    form->up(coefficients, state, in, out, rounds);
    if (roundSamples * rounds < n) {
        // The last host samples climb stage by stage through two small buffers.
        float buffers[2][(maxRoundSamples - 1) * maxOversamplingFactor];
        const float* source = in + roundSamples * rounds;
        int length = n - roundSamples * rounds;
        for (int s = 0; s < stages; ++s) {
            float* destination =
                s == stages - 1 ? out + static_cast<std::ptrdiff_t>(roundSamples * rounds) * (1 << stages)
                                : buffers[s % 2];
            interpolateStageVector(coefficients, sizes[s], state, source, destination, length);
            coefficients += sizes[s];
            state += vectorStateSizeFor(sizes[s]);
            source = destination;
            length *= 2;
        }
    }
    return true;
}

bool decimateCascadeVector(const float* coefficients, const std::int32_t* sizes, int stages, float* state,
                           float* carries, const float* in, float* out, int n) {
    const FusedForm* form = findFusedForm(sizes, stages);
    if (form == nullptr) return false;
    const int roundSamples = form->roundSamples;
    const int rounds = n / roundSamples;
    form->down(coefficients, state, carries, in, out, rounds);
    if (roundSamples * rounds < n) {
        // The last host samples come down stage by stage through a small buffer, in place.
        float buffer[(maxRoundSamples - 1) * maxOversamplingFactor / 2];
        int coefficientOffset = 0, stateOffset = 0;
        for (int s = 0; s < stages; ++s) {
            coefficientOffset += sizes[s];
            stateOffset += vectorStateSizeFor(sizes[s]);
        }
        const float* source = in + static_cast<std::ptrdiff_t>(roundSamples * rounds) * (1 << stages);
        int length = (n - roundSamples * rounds) << (stages - 1);
        for (int s = stages - 1; s >= 0; --s) {
            coefficientOffset -= sizes[s];
            stateOffset -= vectorStateSizeFor(sizes[s]);
            float* destination = s == 0 ? out + roundSamples * rounds : buffer;
            decimateStageVector(coefficients + coefficientOffset, sizes[s], state + stateOffset, carries[s], source,
                                destination, length);
            source = destination;
            length /= 2;
        }
    }
    return true;
}

} // namespace sr
