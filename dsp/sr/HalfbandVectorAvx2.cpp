#include "dsp/sr/HalfbandVectorAvx2.h"

#include "dsp/sr/HalfbandDesign.h"

#include <immintrin.h>

#include <cstddef>

// AVX2+FMA forms of the halfband stages, run only on CPUs that have both (the rest of the program
// is compiled for SSE2).
//
// Every allpass section y[n] = c (x[n] - y[n-1]) + x[n-1] is rewritten four samples ahead, so
// that eight lanes hold both branches for four consecutive samples and depend on the outputs four
// samples back only:
//     u[n] = c (x[n] - x[n-2]) + (1 - c²) x[n-1]
//     y[n] = u[n] + c² u[n-2] + c⁴ y[n-4]
// (the section's transfer function with its numerator and denominator multiplied by
// (1 - c z^-1)(1 + c² z^-2)). The sections run on scaled signals: fed x' = s x, a section gives
// y' = (s / c) y with u'[n] = (x'[n] - x'[n-2]) + k x'[n-1], k = (1 - c²) / c, so the
// multiplication by c is gone: a subtraction and three fused multiply-adds per four samples of
// both branches, the recursive term last. Each branch's input is scaled once, by the product of
// its coefficients (and the decimator's 0.5), so that its last section gives the branch output
// at its true scale.
//
// Lane order of a vector, two floats (branch A, branch B) per sample: [n, n+2 | n+1, n+3], so
// that the samples two back are one in-lane shuffle away and one cross-lane move gives those one
// back. Every output sample takes the same operations whether it is computed in a vector or
// alone (at the end of a call), so any way of cutting a signal into calls gives the same bits.
// The results differ from the SSE2 and scalar forms by float rounding only.
//
// State per pair of sections (16 floats, two per sample, branch A first): x[n-2], x[n-1],
// u[n-2], u[n-1], y[n-4] .. y[n-1], all scaled. The decimator's carried odd sample is kept scaled
// for branch B.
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

// Floats of state per stage of `count` coefficients, as quadStateSizeFor (an inline function, so
// not called from here).
constexpr int pairStateSize(int count) {
    return 16 * ((count + 1) / 2);
}

constexpr int maxPairs = (maxStageCoefficients + 1) / 2;

// A stage's constants. Branch B of an odd last pair has none (k, c², c⁴ zero); every form takes
// that lane from the section before it.
struct StageConstants {
    float scale[2];         // input scale per branch: the product of its coefficients x inputScale
    float k[2 * maxPairs];  // (1 - c²) / c per section
    float c2[2 * maxPairs]; // c²
    float c4[2 * maxPairs]; // c⁴
    __m256 entry;           // scale, [A, B] in every lane pair
    __m256 kv[maxPairs];
    __m256 c2v[maxPairs];
    __m256 c4v[maxPairs];

    StageConstants(const float* coefficients, int count, float inputScale) {
        scale[0] = scale[1] = inputScale;
        for (int i = 0; i < 2 * maxPairs; ++i) {
            if (i < count) {
                const float c = coefficients[i];
                scale[i % 2] *= c;
                c2[i] = c * c;
                c4[i] = c2[i] * c2[i];
                k[i] = (1.0f - c2[i]) / c;
            } else {
                c2[i] = c4[i] = k[i] = 0.0f;
            }
        }
        entry = pattern(scale[0], scale[1]);
        for (int p = 0; p < maxPairs; ++p) {
            kv[p] = pattern(k[2 * p], k[2 * p + 1]);
            c2v[p] = pattern(c2[2 * p], c2[2 * p + 1]);
            c4v[p] = pattern(c4[2 * p], c4[2 * p + 1]);
        }
    }

    static __m256 pattern(float a, float b) { return _mm256_setr_ps(a, b, a, b, a, b, a, b); }
};

// A section pair's running state in vectors: the last input, u and output vectors (of their
// inputs and u only the samples n-2 and n-1 are used).
struct PairState {
    __m256 x, u, y;
};

// Four samples of a section pair on scaled input `in`; returns the outputs.
__attribute__((always_inline)) inline __m256 pairStep(const StageConstants& k, int p, PairState& s, __m256 in) {
    const __m256 x2 = _mm256_shuffle_ps(s.x, in, _MM_SHUFFLE(1, 0, 3, 2));
    const __m256 x1 = _mm256_permute2f128_ps(x2, in, 0x21);
    const __m256 u = _mm256_fmadd_ps(k.kv[p], x1, _mm256_sub_ps(in, x2));
    const __m256 u2 = _mm256_shuffle_ps(s.u, u, _MM_SHUFFLE(1, 0, 3, 2));
    const __m256 y = _mm256_fmadd_ps(k.c4v[p], s.y, _mm256_fmadd_ps(k.c2v[p], u2, u));
    s.x = in;
    s.u = u;
    s.y = y;
    return y;
}

// A pair's state from and to memory (see the layout above).
inline PairState loadPair(const float* state) {
    const __m256d history = _mm256_castpd128_pd256(_mm_loadu_pd(reinterpret_cast<const double*>(state)));
    const __m256d uHistory = _mm256_castpd128_pd256(_mm_loadu_pd(reinterpret_cast<const double*>(state + 4)));
    const __m256d outputs = _mm256_loadu_pd(reinterpret_cast<const double*>(state + 8));
    return {_mm256_castpd_ps(_mm256_permute4x64_pd(history, _MM_SHUFFLE(1, 1, 0, 0))),
            _mm256_castpd_ps(_mm256_permute4x64_pd(uHistory, _MM_SHUFFLE(1, 1, 0, 0))),
            _mm256_castpd_ps(_mm256_permute4x64_pd(outputs, _MM_SHUFFLE(3, 1, 2, 0)))};
}

inline void storePair(const PairState& s, float* state) {
    const __m256d x = _mm256_permute4x64_pd(_mm256_castps_pd(s.x), _MM_SHUFFLE(3, 3, 3, 1));
    const __m256d u = _mm256_permute4x64_pd(_mm256_castps_pd(s.u), _MM_SHUFFLE(3, 3, 3, 1));
    _mm_storeu_pd(reinterpret_cast<double*>(state), _mm256_castpd256_pd128(x));
    _mm_storeu_pd(reinterpret_cast<double*>(state + 4), _mm256_castpd256_pd128(u));
    _mm256_storeu_pd(reinterpret_cast<double*>(state + 8),
                     _mm256_permute4x64_pd(_mm256_castps_pd(s.y), _MM_SHUFFLE(3, 1, 2, 0)));
}

// A vector in the lane order above back to time order (two floats per sample), and the reverse
// for a vector of four duplicated samples.
inline __m256 toTimeOrder(__m256 v) {
    return _mm256_castpd_ps(_mm256_permute4x64_pd(_mm256_castps_pd(v), _MM_SHUFFLE(3, 1, 2, 0)));
}

inline __m256i duplicateIndices() {
    return _mm256_setr_epi32(0, 0, 2, 2, 1, 1, 3, 3);
}

// A decimation step's input from eight consecutive scaled samples v (from in[2j] on) and the
// odd sample before them in every lane of `carried`: branch A takes the even samples, branch B
// the odd one before each, [2j, 2j-1, 2j+4, 2j+3 | 2j+2, 2j+1, 2j+6, 2j+5].
inline __m256 arrangeDecimationInput(__m256 v, __m256 carried) {
    const __m256 arranged = _mm256_permutevar8x32_ps(v, _mm256_setr_epi32(0, 7, 4, 3, 2, 1, 6, 5));
    return _mm256_blend_ps(arranged, carried, 0b00000010);
}

inline __m256 lastOddSample(__m256 v) {
    return _mm256_permutevar8x32_ps(v, _mm256_set1_epi32(7));
}

// Branch sums A + B of a decimation step's outputs, in lanes 0, 4, 2 and 6 for samples j .. j+3.
inline __m256 branchSums(__m256 y) {
    return _mm256_add_ps(y, _mm256_permute_ps(y, _MM_SHUFFLE(2, 3, 0, 1)));
}

inline __m128 sumsInOrder(__m256 sums) {
    return _mm256_castps256_ps128(_mm256_permutevar8x32_ps(sums, _mm256_setr_epi32(0, 4, 2, 6, 0, 4, 2, 6)));
}

// The one-pass cascade hands a decimation stage its input already arranged as above, except
// that lane 1 holds the last odd sample of the eight (what the next step needs in that lane);
// the step's input takes lane 1 from the step before. Every value is the product or sum of the
// same operands as in the stage kernels, so the bits are the same.

// in[0] .. in[7], scaled, in the order [0, 7, 4, 3 | 2, 1, 6, 5].
// Each lane takes a sample of its own parity, so scaling after the move gives the products the
// stage kernels form before it.
inline __m256 loadArranged(const float* in, __m256 entry) {
    const __m256i order = _mm256_setr_epi32(0, 7, 4, 3, 2, 1, 6, 5);
    return _mm256_mul_ps(entry, _mm256_permutevar8x32_ps(_mm256_loadu_ps(in), order));
}

// The branch sums of two consecutive steps' outputs y0 and y1 (samples 0..3 and 4..7) arranged
// for the stage below and scaled by its `entry`. A + B and B + A are the same float, so each
// sum may come from either lane of its pair: [0, 4, 2, 6 | 1, 5, 3, 7] in one addition.
inline __m256 sumsArranged(__m256 y0, __m256 y1, __m256 entry) {
    const __m256 first = _mm256_blend_ps(y0, y1, 0b10101010);
    const __m256 second = _mm256_blend_ps(y1, y0, 0b10101010);
    const __m256 sums = _mm256_add_ps(first, _mm256_permute_ps(second, _MM_SHUFFLE(2, 3, 0, 1)));
    return _mm256_mul_ps(entry, _mm256_permutevar8x32_ps(sums, _mm256_setr_epi32(0, 7, 1, 6, 2, 4, 3, 5)));
}

// A step's input from an arranged vector and the one before it (or the carry in every lane).
inline __m256 withCarriedSample(__m256 arranged, __m256 previous) {
    return _mm256_blend_ps(arranged, previous, 0b00000010);
}

// A stage run on its own, four samples per step.
template <int Pairs>
struct StageSections {
    const StageConstants& constants;
    PairState pairs[Pairs];
    bool odd;

    StageSections(const StageConstants& k, int count, const float* state) : constants(k) {
        odd = (count % 2) != 0;
        for (int p = 0; p < Pairs; ++p) pairs[p] = loadPair(state + 16 * p);
    }

    inline __m256 step(__m256 in) {
        for (int p = 0; p < Pairs; ++p) {
            __m256 out = pairStep(constants, p, pairs[p], in);
            // Branch B of an odd last pair passes its input through.
            if (p == Pairs - 1 && odd) {
                out = _mm256_blend_ps(out, in, 0b10101010);
                pairs[p].y = out;
            }
            in = out;
        }
        return in;
    }

    void store(float* state) const {
        for (int p = 0; p < Pairs; ++p) storePair(pairs[p], state + 16 * p);
    }
};

// One sample of both branches (scaled inputs `a` and `b`) through every section on the stored
// state, each lane with the vector lanes' operations.
void singleStep(const StageConstants& k, int count, float* state, float& a, float& b) {
    for (int p = 0; p < (count + 1) / 2; ++p) {
        float* s = state + 16 * p;
        for (int lane = 0; lane < 2; ++lane) {
            float& value = lane == 0 ? a : b;
            const int index = 2 * p + lane;
            const float in = value;
            const __m128 difference = _mm_sub_ss(_mm_set_ss(in), _mm_set_ss(s[lane]));
            const float u = _mm_cvtss_f32(_mm_fmadd_ss(_mm_set_ss(k.k[index]), _mm_set_ss(s[lane + 2]), difference));
            const __m128 w = _mm_fmadd_ss(_mm_set_ss(k.c2[index]), _mm_set_ss(s[lane + 4]), _mm_set_ss(u));
            float out = _mm_cvtss_f32(_mm_fmadd_ss(_mm_set_ss(k.c4[index]), _mm_set_ss(s[lane + 8]), w));
            if (index >= count) out = in;
            s[lane] = s[lane + 2];
            s[lane + 2] = in;
            s[lane + 4] = s[lane + 6];
            s[lane + 6] = u;
            for (int i = 8; i < 14; i += 2) s[lane + i] = s[lane + i + 2];
            s[lane + 14] = out;
            value = out;
        }
    }
}

template <int Pairs>
void interpolateStageKernel(const float* coefficients, int count, float* state, const float* in, float* out,
                            int n) {
    const StageConstants constants(coefficients, count, 1.0f);
    int j = 0;
    {
        StageSections<Pairs> sections(constants, count, state);
        for (; j + 4 <= n; j += 4) {
            const __m256 doubled = _mm256_permutevar8x32_ps(_mm256_castps128_ps256(_mm_loadu_ps(in + j)),
                                                            duplicateIndices());
            _mm256_storeu_ps(out + 2 * j, toTimeOrder(sections.step(_mm256_mul_ps(constants.entry, doubled))));
        }
        sections.store(state);
    }
    for (; j < n; ++j) {
        float a = constants.scale[0] * in[j];
        float b = constants.scale[1] * in[j];
        singleStep(constants, count, state, a, b);
        out[2 * j] = a;
        out[2 * j + 1] = b;
    }
}

template <int Pairs>
void decimateStageKernel(const float* coefficients, int count, float* state, float& carry, const float* in,
                         float* out, int n) {
    const StageConstants constants(coefficients, count, 0.5f);
    int j = 0;
    {
        StageSections<Pairs> sections(constants, count, state);
        __m256 carried = _mm256_set1_ps(carry);
        // Reads in[2j .. 2j + 7] before writing out[j .. j + 3], so `out` may be `in`.
        for (; j + 4 <= n; j += 4) {
            const __m256 v = _mm256_mul_ps(constants.entry, _mm256_loadu_ps(in + 2 * j));
            const __m256 y = sections.step(arrangeDecimationInput(v, carried));
            carried = lastOddSample(v);
            _mm_storeu_ps(out + j, sumsInOrder(branchSums(y)));
        }
        if (j > 0) carry = _mm256_cvtss_f32(carried);
        sections.store(state);
    }
    for (; j < n; ++j) {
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
// A section pair's four-sample step waits some sixteen cycles for its input, and a stage's
// pairs form one chain, so run stage after stage the steps mostly wait. Here every pair of
// sections of the cascade works, in each round of the loop (eight host samples), on what the pair
// before it made in the round before: the pairs of one round do not wait on one another, only on
// their own last step. A call ends by running the later pairs until they have caught up, so no
// sample stays inside between calls. The values are those of the stage kernels above, operation
// for operation, on the same state, so a cascade gives the same bits as its stages run one after
// the other and either may continue where the other stopped. Branch B of an odd last pair is
// read from the pair before it instead of being passed through.
//
// Decimating through up to three stages (8x at the common rates), a round of eight host samples
// rather than four halves the pairs' state that goes to memory and back between rounds (there
// are more vectors in flight than registers); interpolation and the longer cascades keep rounds
// of four, which measured faster there (the longer rounds unroll into much more code). A
// decimation stage takes its input from the stage above already arranged (sumsArranged), which
// saves most of the moves between stages.

// Host-rate steps of four samples per round of a cascade of `stages` stages.
constexpr int roundStepsFor(int stages, bool interpolating) {
    return !interpolating && stages <= 3 ? 2 : 1;
}
constexpr int maxRoundSamples = 4 * 2;

// A section pair's running state in the one-pass cascades: of its last input and u vectors only
// the samples n-2 and n-1 are used, so they share one vector, [x n-2, x n-1, u n-2, u n-1] per
// 128-bit half in the lane order above; fewer vectors then stay live from one round to the next.
struct FusedPair {
    __m256 history, y;
};

// A round of `steps` four-sample steps of pair p on the scaled inputs in[0 .. steps-1], which
// writes its outputs to `outputs`. The same operations as pairStep, step for step (the shuffles
// only pick the same values from other vectors).
template <int Steps, typename Input>
__attribute__((always_inline)) inline void pairSteps(const StageConstants& k, int p, FusedPair& s, Input in,
                                                     __m256* outputs) {
    __m256 previousIn = s.history, previousU = s.history, y = s.y;
    for (int j = 0; j < Steps; ++j) {
        const __m256 x = in(j);
        const __m256 x2 = j == 0 ? _mm256_shuffle_ps(previousIn, x, _MM_SHUFFLE(1, 0, 1, 0))
                                 : _mm256_shuffle_ps(previousIn, x, _MM_SHUFFLE(1, 0, 3, 2));
        const __m256 x1 = _mm256_permute2f128_ps(x2, x, 0x21);
        const __m256 u = _mm256_fmadd_ps(k.kv[p], x1, _mm256_sub_ps(x, x2));
        const __m256 u2 = _mm256_shuffle_ps(previousU, u, _MM_SHUFFLE(1, 0, 3, 2));
        y = _mm256_fmadd_ps(k.c4v[p], y, _mm256_fmadd_ps(k.c2v[p], u2, u));
        outputs[j] = y;
        previousIn = x;
        previousU = u;
    }
    s.history = _mm256_shuffle_ps(previousIn, previousU, _MM_SHUFFLE(3, 2, 3, 2));
    s.y = y;
}

inline FusedPair toFused(const PairState& s) {
    return {_mm256_shuffle_ps(s.x, s.u, _MM_SHUFFLE(3, 2, 3, 2)), s.y};
}

inline PairState fromFused(const FusedPair& s) {
    return {_mm256_shuffle_ps(s.history, s.history, _MM_SHUFFLE(1, 0, 1, 0)),
            _mm256_shuffle_ps(s.history, s.history, _MM_SHUFFLE(3, 2, 3, 2)), s.y};
}

template <int Count>
struct FusedStage {
    static_assert(Count >= 3 && Count <= maxStageCoefficients);
    static constexpr int pairs = (Count + 1) / 2;
    static constexpr bool odd = Count % 2 != 0;
    FusedPair state[pairs];
    __m256 carried; // decimation: the last odd scaled sample in lane 1

    void load(const float* memory) {
        for (int p = 0; p < pairs; ++p) state[p] = toFused(loadPair(memory + 16 * p));
    }

    // In the stage kernels' layout: branch B of an odd last pair passing its input through.
    void store(float* memory) const {
        for (int p = 0; p < pairs; ++p) {
            PairState s = fromFused(state[p]);
            if (odd && p == pairs - 1) s.y = _mm256_blend_ps(s.y, state[p - 1].y, 0b10101010);
            storePair(s, memory + 16 * p);
        }
    }
};

// Stages from the host-rate one (level 0) up. Stage s runs roundSteps x 2^s steps per round.
// `first` is the position of the stage's first pair among all pairs in the order the signal
// passes them; the pair at position q works in iteration i on round i - q.
template <int Level, int First, bool Interpolating, int... Counts>
struct FusedCascade {
    static constexpr int units = First;
    FusedCascade(const float*, float*, const float*) {}
    void store(float*, float*) const {}
};

template <int Level, int First, bool Interpolating, int Count, int... Rest>
struct FusedCascade<Level, First, Interpolating, Count, Rest...> {
    static constexpr bool top = sizeof...(Rest) == 0;
    static constexpr int roundSteps = roundStepsFor(Level + 1 + static_cast<int>(sizeof...(Rest)), Interpolating);
    static constexpr int steps = roundSteps << Level;
    static constexpr int pairs = FusedStage<Count>::pairs;
    static constexpr bool odd = FusedStage<Count>::odd;
    using Above = FusedCascade<Level + 1, Interpolating ? First + pairs : 0, Interpolating, Rest...>;
    // Decimation passes the stages from the top down: this stage's first pair comes after all
    // pairs above it.
    static constexpr int first = Interpolating ? First : Above::units;
    static constexpr int units = Interpolating ? Above::units : first + pairs;
    StageConstants constants;
    FusedStage<Count> stage;
    // What each pair but the last made in its last round, for the pair after it, but for the
    // last step's output, which is that pair's y state.
    static constexpr int betweenSteps = steps - 1;
    __m256 between[pairs > 1 ? pairs - 1 : 1][betweenSteps > 0 ? betweenSteps : 1];
    // What the last pair made in its last round for the stage next to it, scaled for that stage:
    // when interpolating, 2 x steps inputs of the stage above (the top stage writes to the
    // caller instead); when decimating, steps / 2 vectors of eight samples arranged for the
    // stage below (sumsArranged).
    __m256 made[2 * steps];
    Above above;

    // A decimating cascade (given `carries`) halves every stage's input.
    FusedCascade(const float* allCoefficients, float* state, const float* carries)
        : constants(allCoefficients, Count, carries ? 0.5f : 1.0f),
          above(allCoefficients + Count, state + pairStateSize(Count), carries ? carries + 1 : nullptr) {
        stage.load(state);
        stage.carried = _mm256_set1_ps(carries ? carries[0] : 0.0f);
    }

    void store(float* state, float* carries) const {
        stage.store(state);
        if (carries) carries[0] = _mm_cvtss_f32(_mm_movehdup_ps(_mm256_castps256_ps128(stage.carried)));
        above.store(state + pairStateSize(Count), carries ? carries + 1 : nullptr);
    }

    template <int L>
    __attribute__((always_inline)) inline auto& level() {
        if constexpr (L == Level)
            return *this;
        else
            return above.template level<L>();
    }

    // Pair P's round on its inputs; its outputs go to the next pair, or for the last pair to
    // `finish`, given the branch A outputs and the branch B ones.
    template <int P, typename Finish>
    __attribute__((always_inline)) inline void pairRound(const __m256* first, Finish finish) {
        // Runs before pair P - 1 replaces its state: its y is still the last output it made.
        const auto in = [&](int j) {
            if constexpr (P == 0)
                return first[j];
            else
                return j < betweenSteps ? between[P - 1][j] : stage.state[P - 1].y;
        };
        __m256 outputs[steps];
        __m256 inputs[steps];
        if constexpr (odd && P + 1 == pairs)
            for (int j = 0; j < steps; ++j) inputs[j] = in(j);
        pairSteps<steps>(constants, P, stage.state[P], in, outputs);
        if constexpr (P + 1 < pairs) {
            for (int j = 0; j < betweenSteps; ++j) between[P][j] = outputs[j];
        } else {
            // Branch B of an odd last pair: its input, the previous pair's output.
            for (int j = 0; j < steps; ++j)
                finish(j, odd ? _mm256_blend_ps(outputs[j], inputs[j], 0b10101010) : outputs[j]);
        }
    }

    // This stage's pairs, last first, each if it is active in this iteration; the first takes
    // `in`. `finish` takes the stage's outputs.
    template <int P, typename Finish>
    __attribute__((always_inline)) inline void pairRounds(unsigned active, const __m256* in, Finish finish) {
        if (active & (1u << (first + P))) {
            pairRound<P>(in, finish);
        }
        if constexpr (P > 0) pairRounds<P - 1>(active, in, finish);
    }

    // One iteration of interpolation, top stage first (each pair takes what the pair before it
    // made in the iteration before, before that pair replaces it); `host` feeds the first pair.
    __attribute__((always_inline)) inline void interpolate(unsigned active, const __m256* host, float*& out) {
        if constexpr (!top) above.interpolate(active, made, out);
        pairRounds<pairs - 1>(active, host, [&](int j, __m256 v) {
            if constexpr (top) {
                _mm256_storeu_ps(out, toTimeOrder(v));
                out += 8;
            } else {
                // The eight output samples, each for both branches of the stage above: samples
                // [A n, B n, A n+1, B n+1] and [A n+2, B n+2, A n+3, B n+3] in its lane order.
                const __m256 entry = above.constants.entry;
                made[2 * j] =
                    _mm256_mul_ps(entry, _mm256_permutevar8x32_ps(v, _mm256_setr_epi32(0, 0, 4, 4, 1, 1, 5, 5)));
                made[2 * j + 1] =
                    _mm256_mul_ps(entry, _mm256_permutevar8x32_ps(v, _mm256_setr_epi32(2, 2, 6, 6, 3, 3, 7, 7)));
            }
        });
    }

    // One iteration of decimation, host-rate stage first (each pair takes what the pair before
    // it made in the iteration before, before that pair replaces it); the top stage's first pair
    // reads the caller's samples. `belowEntry` is the stage below's scaling.
    __attribute__((always_inline)) inline void decimate(unsigned active, const float*& in, float*& out,
                                                        __m256 belowEntry) {
        __m256 arranged[steps];
        if (active & (1u << first)) {
            for (int j = 0; j < steps; ++j) {
                __m256 v;
                if constexpr (top)
                    v = loadArranged(in + 8 * j, constants.entry);
                else
                    v = above.made[j];
                arranged[j] = withCarriedSample(v, stage.carried);
                stage.carried = v;
            }
            if constexpr (top) in += 8 * steps;
        }
        __m256 outputs[steps];
        pairRounds<pairs - 1>(active, arranged, [&](int j, __m256 v) { outputs[j] = v; });
        if (active & (1u << (first + pairs - 1))) {
            if constexpr (Level == 0) {
                for (int j = 0; j < steps; ++j) {
                    _mm_storeu_ps(out, sumsInOrder(branchSums(outputs[j])));
                    out += 4;
                }
            } else {
                // Two steps' four samples each, arranged and scaled for the stage below.
                for (int j = 0; j < steps / 2; ++j)
                    made[j] = sumsArranged(outputs[2 * j], outputs[2 * j + 1], belowEntry);
            }
        }
        if constexpr (!top) above.decimate(active, in, out, constants.entry);
    }
};

// The pairs at positions q (in the order the signal passes them) that work in iteration i of a
// call of `rounds` rounds: those with 0 <= i - q < rounds.
inline unsigned activePairs(int i, int rounds, int units) {
    unsigned active = 0;
    for (int q = 0; q < units; ++q)
        if (i >= q && i - q < rounds) active |= 1u << q;
    return active;
}

template <int... Counts>
void interpolateFused(const float* coefficients, float* state, const float* in, float* out, int rounds) {
    using Cascade = FusedCascade<0, 0, true, Counts...>;
    constexpr int units = Cascade::units;
    constexpr int roundSteps = Cascade::roundSteps;
    constexpr unsigned all = (1u << units) - 1;
    Cascade cascade(coefficients, state, nullptr);
    const __m256 entry = cascade.constants.entry;
    __m256 host[roundSteps];
    const auto hostInput = [entry, in, &host](int round) {
        for (int r = 0; r < roundSteps; ++r)
            host[r] = _mm256_mul_ps(
                entry, _mm256_permutevar8x32_ps(_mm256_castps128_ps256(_mm_loadu_ps(in + 4 * (roundSteps * round + r))),
                                                duplicateIndices()));
    };
    const int iterations = rounds + units - 1;
    int i = 0;
    for (; i < units - 1 && i < iterations; ++i) {
        if (i < rounds) hostInput(i);
        cascade.interpolate(activePairs(i, rounds, units), host, out);
    }
    for (; i < rounds; ++i) {
        hostInput(i);
        cascade.interpolate(all, host, out);
    }
    for (; i < iterations; ++i) cascade.interpolate(activePairs(i, rounds, units), host, out);
    cascade.store(state, nullptr);
}

template <int... Counts>
void decimateFused(const float* coefficients, float* state, float* carries, const float* in, float* out,
                   int rounds) {
    using Cascade = FusedCascade<0, 0, false, Counts...>;
    constexpr int units = Cascade::units;
    constexpr unsigned all = (1u << units) - 1;
    Cascade cascade(coefficients, state, carries);
    const __m256 none = _mm256_setzero_ps();
    const int iterations = rounds + units - 1;
    int i = 0;
    for (; i < units - 1 && i < iterations; ++i) cascade.decimate(activePairs(i, rounds, units), in, out, none);
    for (; i < rounds; ++i) cascade.decimate(all, in, out, none);
    for (; i < iterations; ++i) cascade.decimate(activePairs(i, rounds, units), in, out, none);
    cascade.store(state, carries);
}

using InterpolateCascade = void (*)(const float*, float*, const float*, float*, int);
using DecimateCascade = void (*)(const float*, float*, float*, const float*, float*, int);

// Every cascade the designs produce (host-rate stage first).
struct FusedForm {
    int stages;
    int sizes[maxHalfbandStages];
    int upRoundSamples;
    int downRoundSamples;
    InterpolateCascade up;
    DecimateCascade down;
};

template <int... Counts>
constexpr FusedForm fusedForm() {
    constexpr int stages = static_cast<int>(sizeof...(Counts));
    return {stages,
            {Counts...},
            4 * roundStepsFor(stages, true),
            4 * roundStepsFor(stages, false),
            interpolateFused<Counts...>,
            decimateFused<Counts...>};
}

constexpr FusedForm fusedForms[] = {
    fusedForm<6>(),       fusedForm<3>(),          fusedForm<6, 3>(),          fusedForm<3, 3>(),
    fusedForm<5, 3, 3>(), fusedForm<6, 4, 3, 3>(), fusedForm<6, 4, 3, 3, 3>(), fusedForm<4, 3, 3>(),
    fusedForm<3, 4, 3, 3>(),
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

bool interpolateCascadeAvx2(const float* coefficients, const std::int32_t* sizes, int stages, float* state,
                            const float* in, float* out, int n) {
    const FusedForm* form = findFusedForm(sizes, stages);
    if (form == nullptr) return false;
    const int roundSamples = form->upRoundSamples;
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
    const int roundSamples = form->downRoundSamples;
    const int rounds = n / roundSamples;
    form->down(coefficients, state, carries, in, out, rounds);
    if (roundSamples * rounds < n) {
        // The last host samples come down stage by stage through a small buffer, in place.
        float buffer[(maxRoundSamples - 1) * maxOversamplingFactor / 2];
        int coefficientOffset = 0, stateOffset = 0;
        for (int s = 0; s < stages; ++s) {
            coefficientOffset += sizes[s];
            stateOffset += pairStateSize(sizes[s]);
        }
        const float* source = in + static_cast<std::ptrdiff_t>(roundSamples * rounds) * (1 << stages);
        int length = (n - roundSamples * rounds) << (stages - 1);
        for (int s = stages - 1; s >= 0; --s) {
            coefficientOffset -= sizes[s];
            stateOffset -= pairStateSize(sizes[s]);
            float* destination = s == 0 ? out + roundSamples * rounds : buffer;
            decimateStageAvx2(coefficients + coefficientOffset, sizes[s], state + stateOffset, carries[s], source,
                              destination, length);
            source = destination;
            length /= 2;
        }
    }
    return true;
}

} // namespace sr
