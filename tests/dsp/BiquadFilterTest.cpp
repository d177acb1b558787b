/*
 * Tests `BiquadFilter` inside a small `wave::Environment` graph. A `VectorSource` feeds a
 * `ScheduledFilter`, whose `computeCoefficients` override pushes a scripted coefficient schedule
 * into the filter's `Cascade` each block. Outputs are compared, mostly bit for bit, with
 * `runReference`, which runs the same bilinear-transformed sets from `designSet` through
 * `biquad::runDirectForm` sample by sample. Every block follows the order in `runChunk`:
 * `advanceFrame`, `pull`, then `process`, which moves the sample position that both the source and
 * the filter's continuity checks read. The tests cover segment timelines, structure switching,
 * enable fades, resets, linked partners, chains pulled as a row and flushing to silence.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <numbers>
#include <random>
#include <vector>

#include "dsp/AnalogFilterPrototype.h"
#include "dsp/BiquadFilter.h"
#include "dsp/wave/Environment.h"

namespace {

// Used both as the environment's sample rate and in the bilinear prewarp, so designed sets match
// what the filter runs at.
constexpr float rate = 48000.0f;
constexpr int blockSize = 256;

// Emits a fixed signal indexed by the environment's sample position (zeros past its end).
class VectorSource : public wave::Source {
public:
    VectorSource(wave::Environment* env, std::vector<float> s) : wave::Source(env), samples(std::move(s)) {}
    // Reads from the environment's sample position, not from its own counter, so a reset or a
    // skipped frame in the environment changes which samples come out.
    void process(wave::BasicBlock<float>* block, std::int32_t n, std::int32_t) override {
        const std::int64_t start = environment->getSamplePosition();
        for (std::int32_t i = 0; i < n; ++i) {
            const std::int64_t k = start + i;
            block->data[i] = k < static_cast<std::int64_t>(samples.size()) ? samples[k] : 0.0f;
        }
        // The block is marked as varying so the filter processes it sample by sample.
        block->setConstant(false);
    }
    std::vector<float> samples;
};

// One scheduled span: its length in samples, a coefficient set of 5 doubles per section and the
// wet/dry mix for that span.
struct Segment {
    int length;
    std::vector<double> set;
    float mix;
};

// Pushes a scripted schedule every block: either the plan or one segment of `fixed`.
class ScheduledFilter : public BiquadFilter {
public:
    ScheduledFilter(wave::Environment* env, int sections, std::vector<double> set)
        : BiquadFilter(env, sections, 4), fixed(std::move(set)) {}
    // Runs once per block the filter actually computes, and `calls` counts those runs. An empty
    // plan pushes one full-length segment of `fixed` at mix 1; otherwise the plan's segments are
    // pushed as given, and each test makes their lengths sum to the block length.
    void computeCoefficients(std::int32_t n, Cascade& c) override {
        ++calls;
        if (plan.empty()) {
            c.pushSegment(n, fixed.data(), 1.0f);
        } else {
            for (const auto& s : plan) c.pushSegment(s.length, s.set.data(), s.mix);
        }
    }
    std::vector<double> fixed;
    std::vector<Segment> plan;
    int calls = 0;
};

// Seeded generator, so every graph built with the same seed sees the same signal.
std::vector<float> noise(int n, unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> d(-1.0f, 1.0f);
    std::vector<float> v(n);
    for (auto& x : v) x = d(rng);
    return v;
}

// Designs a Butterworth prototype at `frequency`, then converts each section with the same prewarp
// x = tan(π·f/rate), giving 5 doubles per section. `sv` is passed through to `toDigital` to choose
// the coefficient form.
std::vector<double> designSet(int shape, float order, float q, float gain, double frequency, bool sv) {
    AnalogFilterPrototype p;
    p.design(AnalogFilterPrototype::Butterworth, shape, order, q, gain);
    p.setFrequency(frequency, 1.0 / frequency);
    std::vector<double> c(5 * p.sectionCount());
    const double x = std::tan(std::numbers::pi * frequency / rate);
    for (int i = 0; i < p.sectionCount(); ++i) p.section(i).toDigital(&c[5 * i], x, sv);
    return c;
}

// Reference: the cascade run sample by sample from a given state with one set.
void runReference(const std::vector<double>& set, std::vector<double>& state, const float* in, float* out,
                  int n) {
    // Sections run in order, in place on `out`. `state` holds 4 doubles per section and carries
    // over between calls, so consecutive calls continue the same stream.
    const int sections = static_cast<int>(set.size() / 5);
    std::copy(in, in + n, out);
    for (int s = 0; s < sections; ++s) biquad::runDirectForm(&set[5 * s], &state[4 * s], out, out, n);
}

wave::BasicBlock<float>* runChunk(wave::Environment& env, wave::Producer& p, int n) {
    // The frame advances before the pull and the sample position advances in `process` after it,
    // so the next pull reads the next stretch of the source.
    env.advanceFrame();
    wave::BasicBlock<float>* b = p.pull(n);
    env.process(n, 0);
    return b;
}

struct Graph {
    // The `sections` argument sets the room for sections; the active count comes from the size of
    // the fixed set, 5 doubles per section.
    Graph(std::vector<float> signal, std::vector<double> set, int sections = 2)
        : source(&env, std::move(signal)), filter(&env, sections, std::move(set)) {
        env.setSampleRate(rate);
        filter.input = &source;
        filter.cascade.setSectionCount(static_cast<int>(filter.fixed.size() / 5));
    }
    wave::Environment env;
    VectorSource source;
    ScheduledFilter filter;
};

TEST(BiquadFilter, SegmentsUseTheirOwnSetsWithContinuousState) {
    // Two low passes with different Q and cutoff, so a switch between them is visible in every
    // sample.
    const auto a = designSet(AnalogFilterPrototype::LowPass, 2.0f, 2.0f, 1.0f, 800.0, false);
    const auto b = designSet(AnalogFilterPrototype::LowPass, 2.0f, 0.5f, 1.0f, 6000.0, false);
    const auto in = noise(3 * blockSize, 11);
    Graph g(in, a, 1);
    // Each of the first two blocks runs 100 samples with set a, then 156 with set b. The reference
    // carries one state through both segments and both blocks, so any state reset at a segment or
    // block boundary would break the exact match.
    g.filter.plan = {{100, a, 1.0f}, {156, b, 1.0f}};
    std::vector<double> state(4, 0.0);
    std::vector<float> expected(blockSize);
    for (int block = 0; block < 3; ++block) {
        const float* x = in.data() + block * blockSize;
        if (block == 2) g.filter.plan = {{64, b, 1.0f}, {192, b, 0.5f}}; // a mix segment at half
        const auto* out = runChunk(g.env, g.filter, blockSize);
        if (block < 2) {
            runReference(a, state, x, expected.data(), 100);
            runReference(b, state, x + 100, expected.data() + 100, 156);
        } else {
            runReference(b, state, x, expected.data(), blockSize);
            for (int i = 0; i < blockSize; ++i) {
                // The mix blends dry and wet as x + (wet − x)·mix, so the wet path keeps its state
                // even while it is mixed at half.
                expected[i] = x[i] + (expected[i] - x[i]) * (i < 64 ? 1.0f : 0.5f);
            }
        }
        for (int i = 0; i < blockSize; ++i) ASSERT_EQ(out->data[i], expected[i]) << block << " " << i;
    }
}

// Pushing the same set again lengthens the current segment: 8 + 8 gives one segment of 16. A new
// mix value on the same set adds a mix entry but no coefficient segment.
TEST(BiquadFilter, PushMergesRepeatsAndExtendsTheLastSegmentWhenFull) {
    wave::Environment env;
    ScheduledFilter f(&env, 1, {1, 0, 0, 0, 0});
    auto& c = f.cascade;
    const double a[5] = {1, 0, 0, 0, 0}, b[5] = {0.5, 0, 0, 0, 0};
    c.pushSegment(8, a, 1.0f);
    c.pushSegment(8, a, 1.0f);
    EXPECT_EQ(c.coefficients.count, 1);
    EXPECT_EQ(c.coefficients.lengths[0], 16);
    c.pushSegment(4, a, 0.5f); // same coefficients, new mix value
    EXPECT_EQ(c.coefficients.count, 1);
    EXPECT_EQ(c.mixValues.count, 2);
    c.coefficients.rewind();
    c.mixValues.rewind();

    // The timeline holds maxBlockSize/4 segments. Pushing 5 more alternating sets than that fills
    // it, and the last segment then absorbs every further push: 6 pushes of 4 give length 24,
    // holding the set of the final push, i = capacity + 4.
    const int capacity = env.getMaxBlockSize() / 4;
    ASSERT_EQ(c.coefficients.capacity(), capacity);
    for (int i = 0; i < capacity + 5; ++i) c.pushSegment(4, (i % 2) != 0 ? a : b, 1.0f);
    EXPECT_EQ(c.coefficients.count, capacity);
    EXPECT_EQ(c.coefficients.lengths[capacity - 1], 4 * 6);
    EXPECT_EQ(c.coefficients.set(capacity - 1)[0], ((capacity + 4) % 2) != 0 ? 1.0 : 0.5);
    // After a rewind no segments are counted, but the first slot keeps the most recent set.
    c.coefficients.rewind();
    EXPECT_EQ(c.coefficients.count, 0);
    EXPECT_EQ(c.coefficients.values[0], ((capacity + 4) % 2) != 0 ? 1.0 : 0.5);
}

// Blocks of pushes, each ending with a rewind as Cascade::process does: whatever the previous
// blocks left in the timeline, the sets it hands the kernels are bit for bit the ones pushed
// in this block (a set that rests for many blocks, then moves, or differs only in the sign of
// a zero).
TEST(BiquadFilter, TimelineHandsOutExactlyTheSetsPushedInEachBlock) {
    const std::vector<double> a = {1.0, 0.25, -0.5, 0.125, 0.0};
    const std::vector<double> b = {0.5, 0.25, -0.5, 0.125, 0.0};
    const std::vector<double> c = {1.0, 0.25, -0.5, 0.125, 0.75};
    // Equal to a under `==`, yet different in its bits. The `memcmp` below therefore requires the
    // timeline to hand out the pushed bytes, not an earlier set that compares equal.
    const std::vector<double> negativeZero = {1.0, 0.25, -0.5, 0.125, -0.0};
    using Block = std::vector<std::vector<double>>;
    struct Case {
        const char* name;
        std::vector<Block> blocks;
    };
    const std::vector<Case> cases = {
        {"rests, then moves", {{a}, {a}, {a}, {a}, {a}, {b}, {b}, {a}}},
        {"sign of a zero", {{a}, {a}, {negativeZero}, {negativeZero}, {a}}},
        {"segments, then the first set alone", {{a, c}, {a}, {a, b, c}, {c}, {a}}},
        {"one set among several", {{a}, {b, a}, {a}, {a, a, b}, {b}}},
    };
    for (const Case& k : cases) {
        wave::Environment env;
        ScheduledFilter f(&env, 1, a);
        auto& timeline = f.cascade.coefficients;
        for (std::size_t blockIndex = 0; blockIndex < k.blocks.size(); ++blockIndex) {
            const Block& block = k.blocks[blockIndex];
            for (const auto& set : block) f.cascade.pushSegment(4, set.data(), 1.0f);
            // Repeats of the previous set lengthen its segment instead of adding one.
            std::vector<const std::vector<double>*> expected;
            for (const auto& set : block) {
                // Consecutive duplicates are collapsed with `==`, matching the merge rule shown in
                // the previous test.
                if (expected.empty() || *expected.back() != set) expected.push_back(&set);
            }
            ASSERT_EQ(timeline.count, static_cast<int>(expected.size())) << k.name << " block " << blockIndex;
            for (int s = 0; s < timeline.count; ++s) {
                EXPECT_EQ(std::memcmp(timeline.set(s), expected[static_cast<std::size_t>(s)]->data(), 5 * sizeof(double)), 0)
                    << k.name << " block " << blockIndex << " segment " << s;
            }
            // Both the coefficient and the mix timelines are rewound at the end of each block, as
            // the filter does itself.
            timeline.rewind();
            f.cascade.mixValues.rewind();
        }
    }
}

TEST(BiquadFilter, StructuresAgreeAndSwitchSeamlessly) {
    // The same bell in both coefficient forms. `stateVariable` runs the state-variable form from
    // the start, and `switched` moves to it at block 4, mid-stream.
    const auto df = designSet(AnalogFilterPrototype::Bell, 2.0f, 2.0f, 3.0f, 1500.0, false);
    const auto sv = designSet(AnalogFilterPrototype::Bell, 2.0f, 2.0f, 3.0f, 1500.0, true);
    std::vector<float> sine(8 * blockSize);
    for (size_t i = 0; i < sine.size(); ++i) sine[i] = static_cast<float>(0.5 * std::sin(0.05 * i));
    Graph reference(sine, df), stateVariable(sine, sv), switched(sine, df);
    stateVariable.filter.setStructure(BiquadFilter::StateVariable, df.data());
    double worstSv = 0.0, worstSwitch = 0.0;
    for (int block = 0; block < 8; ++block) {
        if (block == 4) {
            switched.filter.setStructure(BiquadFilter::StateVariable, df.data());
            // The structure is switched together with the fixed set, so from block 4 on the pushed
            // coefficients are in the form that structure expects.
            switched.filter.fixed = sv;
        }
        const auto* r = runChunk(reference.env, reference.filter, blockSize);
        const auto* s = runChunk(stateVariable.env, stateVariable.filter, blockSize);
        const auto* w = runChunk(switched.env, switched.filter, blockSize);
        for (int i = 0; i < blockSize; ++i) {
            worstSv = std::max(worstSv, (double)std::fabs(r->data[i] - s->data[i]));
            worstSwitch = std::max(worstSwitch, (double)std::fabs(r->data[i] - w->data[i]));
        }
    }
    // Both runs must stay within 1e-5 of the direct form throughout, which includes the block
    // where `switched` changes structure.
    EXPECT_LT(worstSv, 1e-5);
    EXPECT_LT(worstSwitch, 1e-5);
    EXPECT_EQ(switched.filter.cascade.structure, BiquadFilter::StateVariable);
}

TEST(BiquadFilter, DisablingFadesOutThenPassesTheInputThrough) {
    const auto set = designSet(AnalogFilterPrototype::LowPass, 2.0f, defaultQ, 1.0f, 500.0, false);
    const auto in = noise(20 * blockSize, 5);
    Graph g(in, set), reference(in, set);
    // The fade is 0.02 s, i.e. 960 samples at 48 kHz. The loop below therefore checks 4 blocks
    // (1024 samples), and the last 64 samples are already fully dry.
    const int fade = static_cast<int>(rate * 0.02f);
    for (int block = 0; block < 2; ++block) {
        runChunk(g.env, g.filter, blockSize);
        // The reference stays enabled, so its output is the wet signal the fading filter should
        // still be blending in.
        runChunk(reference.env, reference.filter, blockSize);
    }
    g.filter.enabled = false;
    int processed = 0;
    int block = 2;
    for (; processed < fade; ++block, processed += blockSize) {
        const auto* out = runChunk(g.env, g.filter, blockSize);
        const auto* wet = runChunk(reference.env, reference.filter, blockSize);
        for (int i = 0; i < blockSize; ++i) {
            const int k = processed + i;
            // The block counter tracks the environment's position, since every block is 256
            // samples long.
            const float x = in[block * blockSize + i];
            const float w = k < fade ? 1.0f - static_cast<float>(k) / fade : 0.0f;
            ASSERT_NEAR(out->data[i], x + (wet->data[i] - x) * w, 1e-5) << k;
        }
    }
    // Faded out: the input block itself is published, nothing is computed.
    const int callsBefore = g.filter.calls;
    runChunk(g.env, g.filter, blockSize);
    EXPECT_EQ(g.filter.output, g.source.output);
    EXPECT_EQ(g.filter.calls, callsBefore);
    // The pass-through block also consumed input, so the counter keeps indexing the same samples
    // as the source.
    ++block;

    // Switching back on ramps in from a zeroed state.
    g.filter.enabled = true;
    std::vector<double> state(8, 0.0);
    std::vector<float> fresh(blockSize);
    // The fade back in is linear over the same 960 samples, so only its first 512 samples are
    // checked here. The filter restarts from zeroed state, which the fresh reference state
    // reproduces.
    for (int k = 0; k < 2 * blockSize; k += blockSize, ++block) {
        const float* x = in.data() + block * blockSize;
        runReference(set, state, x, fresh.data(), blockSize);
        const auto* out = runChunk(g.env, g.filter, blockSize);
        for (int i = 0; i < blockSize; ++i) {
            const float w = static_cast<float>(k + i) / fade;
            ASSERT_NEAR(out->data[i], x[i] + (fresh[i] - x[i]) * w, 1e-5) << k + i;
        }
    }
}

TEST(BiquadFilter, DisabledBeforeTheFirstBlockPassesThroughAtOnce) {
    Graph g(noise(blockSize, 2),
            designSet(AnalogFilterPrototype::LowPass, 2.0f, defaultQ, 1.0f, 500.0, false));
    g.filter.enabled = false;
    runChunk(g.env, g.filter, blockSize);
    EXPECT_EQ(g.filter.output, g.source.output);
    // Disabled before any block was computed, the filter skips the fade: it publishes the source's
    // block and never computes coefficients.
    EXPECT_EQ(g.filter.calls, 0);
}

// A block that does not follow the previous one (frames without a pull, or a reset of the
// environment) starts from zeroed state.
TEST(BiquadFilter, PositionDiscontinuityResetsState) {
    const auto set = designSet(AnalogFilterPrototype::LowPass, 4.0f, defaultQ, 1.0f, 300.0, false);
    const auto in = noise(12 * blockSize, 9);
    for (int kind = 0; kind < 2; ++kind) {
        Graph g(in, set);
        for (int block = 0; block < 3; ++block) runChunk(g.env, g.filter, blockSize);
        if (kind == 0) {
            // Kind 0 advances a frame and processes a block without pulling the filter, so the
            // position jumps by 256. Kind 1 resets the position to 0. Either way the next pull
            // does not follow the previous one.
            g.env.advanceFrame();
            g.env.process(blockSize, 1); // the graph was not pulled in this chunk
        } else {
            g.env.reset(0);
        }
        const int start = static_cast<int>(g.env.getSamplePosition());
        std::vector<double> state(8, 0.0);
        std::vector<float> expected(blockSize);
        // The reference starts from zeroed state at whatever position the environment now reports.
        runReference(set, state, in.data() + start, expected.data(), blockSize);
        const auto* out = runChunk(g.env, g.filter, blockSize);
        for (int i = 0; i < blockSize; ++i) ASSERT_EQ(out->data[i], expected[i]) << kind << " " << i;
    }
}

// A primed reset starts the sections at the first input sample, so a steady input passes a
// unity-gain filter without a transient; a plain reset starts from zero.
TEST(BiquadFilter, PrimedResetStartsFromTheFirstInput) {
    const auto set = designSet(AnalogFilterPrototype::LowPass, 4.0f, defaultQ, 1.0f, 200.0, false);
    for (bool prime : {false, true}) {
        // A constant 0.5 input into a unity-gain low pass: once settled, the output equals the
        // input.
        Graph g(std::vector<float>(4 * blockSize, 0.5f), set);
        runChunk(g.env, g.filter, blockSize);
        g.filter.cascade.requestReset(prime);
        const auto* out = runChunk(g.env, g.filter, blockSize);
        if (prime) {
            for (int i = 0; i < blockSize; ++i) ASSERT_NEAR(out->data[i], 0.5f, 1e-6) << i;
        } else {
            // From zeroed state a 200 Hz fourth-order low pass starts near 0, far from the 0.5
            // input.
            EXPECT_LT(std::fabs(out->data[0]), 1e-3);
        }
    }
}

// Linked partners give what each channel gives alone, for cascades run as one pair of sections,
// as pairs, and as pairs and a single section.
TEST(BiquadFilter, LinkedPartnersMatchSeparateProcessing) {
    // Orders 3, 6 and 8 give 2, 3 and 4 sections.
    for (float order : {3.0f, 6.0f, 8.0f}) {
        const auto set = designSet(AnalogFilterPrototype::HighPass, order, defaultQ, 1.0f, 2000.0, false);
        const int sections = static_cast<int>(set.size() / 5);
        const auto left = noise(4 * blockSize, 21), right = noise(4 * blockSize, 22);
        wave::Environment env;
        env.setSampleRate(rate);
        VectorSource sourceL(&env, left), sourceR(&env, right);
        ScheduledFilter filterL(&env, sections, set), filterR(&env, sections, set);
        filterL.input = &sourceL;
        filterR.input = &sourceR;
        filterL.cascade.setSectionCount(sections);
        filterR.cascade.setSectionCount(sections);
        filterL.partner = &filterR;
        filterR.partner = &filterL;
        Graph aloneL(left, set, sections), aloneR(right, set, sections);

        for (int block = 0; block < 3; ++block) {
            env.advanceFrame();
            const auto* outL = filterL.pull(blockSize);
            // Pulling the left filter links the pair and computes both channels, so the right
            // filter's frame is already current before its own pull.
            EXPECT_EQ(filterL.cascade.linkMode, 1);
            EXPECT_EQ(filterR.lastFrame, env.getFrame()); // computed by its partner
            const auto* outR = filterR.pull(blockSize);
            env.process(blockSize, 0);
            const auto* refL = runChunk(aloneL.env, aloneL.filter, blockSize);
            const auto* refR = runChunk(aloneR.env, aloneR.filter, blockSize);
            for (int i = 0; i < blockSize; ++i) {
                ASSERT_EQ(outL->data[i], refL->data[i]) << sections << " " << block << " " << i;
                ASSERT_EQ(outR->data[i], refR->data[i]) << sections << " " << block << " " << i;
            }
        }
        // While linked, the right filter's own `computeCoefficients` is never called.
        EXPECT_EQ(filterR.calls, 0);

        // Partners that disagree about being on are unlinked before processing.
        filterR.enabled = false;
        env.advanceFrame();
        filterL.pull(blockSize);
        // Both sides drop back to link mode 0, and each cascade's `enabled` follows its own
        // filter.
        EXPECT_EQ(filterL.cascade.linkMode, 0);
        EXPECT_EQ(filterR.cascade.linkMode, 0);
        EXPECT_TRUE(filterL.cascade.enabled);
        EXPECT_FALSE(filterR.cascade.enabled);
        EXPECT_NE(filterR.lastFrame, env.getFrame());
        filterR.pull(blockSize);
        // Unlinked and disabled, the right filter now computes its own coefficients once for the
        // block in which it fades out.
        EXPECT_EQ(filterR.calls, 1); // crossfading out on its own
        env.process(blockSize, 0);
    }
}

// A row of four linked filter pairs, each reading the one before, pulled as one row or filter
// by filter. Blocks of odd lengths, coefficient changes inside a block, a mix segment, a two-
// and a three-section filter in the row, a reset with and without priming and a filter
// switched off and on again: the row gives the same samples as pulling filter by filter, at
// every filter's output.
struct FilterRow {
    static constexpr int length = 4;

    // Each channel is a chain of four filters, each reading the one before. Every left filter is
    // linked to its right partner through `link(1)`.
    FilterRow(const std::vector<float>& left, const std::vector<float>& right, const std::vector<double> (&sets)[length])
        : sourceL(&env, left), sourceR(&env, right) {
        env.setSampleRate(rate);
        for (int k = 0; k < length; ++k) {
            // Room for three sections in every filter; each starts with its set's count.
            const int sections = static_cast<int>(sets[k].size() / 5);
            filterL[k] = std::make_unique<ScheduledFilter>(&env, 3, sets[k]);
            filterR[k] = std::make_unique<ScheduledFilter>(&env, 3, sets[k]);
            filterL[k]->cascade.setSectionCount(sections);
            filterR[k]->cascade.setSectionCount(sections);
            filterL[k]->input = k == 0 ? static_cast<wave::Producer*>(&sourceL) : filterL[k - 1].get();
            filterR[k]->input = k == 0 ? static_cast<wave::Producer*>(&sourceR) : filterR[k - 1].get();
            filterL[k]->partner = filterR[k].get();
            filterR[k]->partner = filterL[k].get();
            filterL[k]->link(1);
        }
    }
    void pull(int n, bool asRow) {
        env.advanceFrame();
        if (asRow) {
            BiquadFilter* row[length];
            for (int k = 0; k < length; ++k) row[k] = filterL[k].get();
            // `pullChain` is given the four stages in order, first the left row, then the right
            // row.
            BiquadFilter::pullChain(row, length, n);
            for (int k = 0; k < length; ++k) row[k] = filterR[k].get();
            BiquadFilter::pullChain(row, length, n);
        } else {
            // Pulling only the last stage of each channel must still leave every earlier stage's
            // output current, since the test compares all four.
            filterL[length - 1]->pull(n);
            filterR[length - 1]->pull(n);
        }
        env.process(n, 0);
    }
    // Both channels' filter k.
    template <class F>
    void each(int k, F&& f) {
        f(*filterL[k]);
        f(*filterR[k]);
    }

    wave::Environment env;
    VectorSource sourceL, sourceR;
    std::unique_ptr<ScheduledFilter> filterL[length], filterR[length];
};

// Builds two identical rows fed the same signals and scripts; one is pulled as a row, the other
// filter by filter.
TEST(BiquadFilter, RowPulledAsOneMatchesFilterByFilter) {
    const auto lowPass = designSet(AnalogFilterPrototype::LowPass, 2.0f, 0.9f, 1.0f, 3000.0, false);
    const auto bell = designSet(AnalogFilterPrototype::Bell, 2.0f, 3.0f, 1.6f, 900.0, false);
    const auto shelf = designSet(AnalogFilterPrototype::LowShelf, 2.0f, defaultQ, 0.5f, 200.0, false);
    const auto highPass = designSet(AnalogFilterPrototype::HighPass, 2.0f, defaultQ, 1.0f, 80.0, false);
    const auto fourthOrder = designSet(AnalogFilterPrototype::LowPass, 4.0f, defaultQ, 1.0f, 7000.0, false);
    const auto sixthOrder = designSet(AnalogFilterPrototype::HighPass, 6.0f, defaultQ, 1.0f, 120.0, false);
    ASSERT_EQ(lowPass.size(), 5u);
    ASSERT_EQ(fourthOrder.size(), 10u);
    ASSERT_EQ(sixthOrder.size(), 15u);
    // Sixteen blocks of uneven lengths, including very short ones, so segment, reset and fade
    // boundaries fall at varied offsets.
    const int lengths[] = {256, 77, 130, 3, 256, 5, 19, 256, 64, 33, 256, 256, 100, 256, 17, 256};
    int total = 0;
    for (int n : lengths) total += n;
    const auto left = noise(total, 31), right = noise(total, 32);
    const std::vector<double> sets[FilterRow::length] = {lowPass, bell, shelf, highPass};
    FilterRow row(left, right, sets), reference(left, right, sets);

    for (std::size_t b = 0; b < std::size(lengths); ++b) {
        const int n = lengths[b];
        for (FilterRow* r : {&row, &reference}) {
            // Clearing the plans each block returns every filter to one full-length segment of its
            // fixed set unless a case below scripts otherwise.
            for (int k = 0; k < FilterRow::length; ++k) r->each(k, [](ScheduledFilter& f) { f.plan.clear(); });
            switch (b) {
            case 2: // the second filter changes its coefficients part way through the block
                // Only the left filter gets this plan, so linked partners run different schedules
                // in this block. Here n is 130, giving two segments of 65.
                r->filterL[1]->plan = {{n / 2, bell, 1.0f}, {n - n / 2, shelf, 1.0f}};
                break;
            case 4: // the third filter mixes at half for part of the block
                // This block is 256 samples long, so the two segments exactly fill it.
                r->filterL[2]->plan = {{100, shelf, 1.0f}, {156, shelf, 0.5f}};
                break;
            case 5: // the first and fourth start again from zeros, the second from its input
                r->each(0, [](ScheduledFilter& f) { f.reset(); });
                r->each(3, [](ScheduledFilter& f) { f.reset(); });
                // The second filter is reset on the left channel only, and primed, so its sections
                // start from its input rather than from zero.
                r->filterL[1]->cascade.requestReset(true);
                break;
            case 7: // the second filter becomes a two-section filter
                r->each(1, [&](ScheduledFilter& f) {
                    f.fixed = fourthOrder;
                    // Each filter has room for three sections, so raising the active count needs
                    // no new filter.
                    f.cascade.setSectionCount(2);
                });
                break;
            case 8: // the fourth filter becomes a three-section filter
                r->each(3, [&](ScheduledFilter& f) {
                    f.fixed = sixthOrder;
                    f.cascade.setSectionCount(3);
                });
                break;
            case 9: // the third filter is switched off (fades out, then passes through) ...
                // Blocks 9 to 12 hold 33 + 256 + 256 + 100 = 645 samples. That is fewer than the
                // 960-sample fade measured in the disabling test, so the filter is switched back
                // on mid-fade.
                r->each(2, [](ScheduledFilter& f) { f.enabled = false; });
                break;
            case 13: // ... and on again
                r->each(2, [](ScheduledFilter& f) { f.enabled = true; });
                break;
            default:
                break;
            }
            // Both rows receive the same script in the same order, so any difference comes only
            // from how they are pulled.
            r->pull(n, r == &row);
        }
        for (int k = 0; k < FilterRow::length; ++k) {
            const float* outL = row.filterL[k]->output->data;
            const float* outR = row.filterR[k]->output->data;
            const float* refL = reference.filterL[k]->output->data;
            const float* refR = reference.filterR[k]->output->data;
            for (int i = 0; i < n; ++i) {
                // Exact equality at every stage and on both channels.
                ASSERT_EQ(outL[i], refL[i]) << "block " << b << " filter " << k << " i " << i;
                ASSERT_EQ(outR[i], refR[i]) << "block " << b << " filter " << k << " i " << i;
            }
        }
    }
}

TEST(BiquadFilter, DecayingInputReachesExactSilence) {
    std::vector<float> impulse(1, 1.0f);
    for (bool stateVariable : {false, true}) {
        // A Q 30 low pass at 60 Hz rings for a long time after the impulse, in either coefficient
        // form.
        const auto set = designSet(AnalogFilterPrototype::LowPass, 2.0f, 30.0f, 1.0f, 60.0, stateVariable);
        Graph g(impulse, set, 1);
        if (stateVariable) g.filter.setStructure(BiquadFilter::StateVariable, set.data());
        bool silent = false;
        // 4000 blocks of 256 is about 21 s at 48 kHz. The output must reach exact zero within that
        // span and must never be subnormal along the way.
        for (int block = 0; block < 4000 && !silent; ++block) {
            const auto* out = runChunk(g.env, g.filter, blockSize);
            silent = true;
            for (int i = 0; i < blockSize; ++i) {
                ASSERT_NE(std::fpclassify(out->data[i]), FP_SUBNORMAL);
                silent = silent && out->data[i] == 0.0f;
            }
        }
        EXPECT_TRUE(silent) << stateVariable;
    }
}

} // namespace
