/*
 * Checks the dB and gain helpers and the fast exp and log against the standard library, then the
 * converter nodes on a 48 kHz environment. DBConverter and GainLevelConverter are compared across
 * three forms: the scalar convert, the per-sample block loop and the vector block form.
 * LevelPanConverter, MidSideConverter and VolumeFilter are checked for their gains, for when they
 * hand back an input or shared block instead of computing one, and for the constant flag on their
 * outputs. Every graph test calls advanceFrame before pulling and env.process after, so each pull
 * belongs to one frame.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <random>
#include <vector>

#include "GraphTestSources.h"
#include "dsp/Converters.h"
#include "dsp/FastMath.h"

namespace converters_test {

using graph_test::runChunk;
using graph_test::SignalSource;
using graph_test::ValueSource;

class ConvertersTest : public ::testing::Test {
protected:
    // Smoothed parameters and sources are timed against this rate, so every fixture test runs at
    // 48 kHz.
    void SetUp() override { env.setSampleRate(48000.0f); }
    wave::Environment env;
};

TEST(DecibelTest, LevelConventions) {
    // Gains at or below 1e-10 map to the -180 dB floor; 2e-10 would be about 20 × log10(2e-10) ≈
    // -194 dB, which is also floored.
    EXPECT_EQ(-180.0f, gainToDecibels(0.0f));
    EXPECT_EQ(-180.0f, gainToDecibels(1e-10f));
    EXPECT_EQ(-180.0f, gainToDecibels(2e-10f)); // -194 dB is floored
    EXPECT_FLOAT_EQ(0.0f, gainToDecibels(1.0f));
    EXPECT_NEAR(-6.0206f, gainToDecibels(0.5f), 1e-4f);
    // Only the magnitude counts, so -0.5 gives the same -6.02 dB as 0.5.
    EXPECT_NEAR(-6.0206f, gainToDecibels(-0.5f), 1e-4f);
    // 10^(-6 / 20) ≈ 0.501187.
    EXPECT_NEAR(0.501187f, decibelsToGain(-6.0f), 1e-6f);
    for (float db : {-120.0f, -30.0f, 0.0f, 12.0f})
        EXPECT_NEAR(db, gainToDecibels(decibelsToGain(db)), 1e-3f);
}

TEST(FastMathTest, AgreesWithLibraryFunctions) {
    // Fixed seed so the 20000 sampled inputs are the same on every run.
    std::mt19937 rng(7);
    // This exponent range stays inside normal float results, so a relative tolerance of 3e-7
    // applies throughout.
    std::uniform_real_distribution<float> exponent(-87.0f, 88.0f);
    std::uniform_real_distribution<float> logDomain(-30.0f, 30.0f);
    for (int i = 0; i < 20000; ++i) {
        const float x = exponent(rng);
        const float expected = std::exp(x);
        ASSERT_NEAR(expected, fastmath::exp(x), expected * 3e-7f) << x;
        const float y = std::exp(logDomain(rng));
        // Inputs run from e^-30 to e^30; the tolerance is absolute near zero and relative to |log
        // y| above 1.
        ASSERT_NEAR(std::log(y), fastmath::log(y), 3e-7f * std::max(1.0f, std::fabs(std::log(y)))) << y;
    }
    // Near the top of the float range fast exp must still exceed 2e38; far outside it the result
    // must stay finite and non-negative.
    EXPECT_GT(fastmath::exp(88.37626f), 2e38f);
    EXPECT_TRUE(std::isfinite(fastmath::exp(1000.0f)));
    EXPECT_GE(fastmath::exp(-1000.0f), 0.0f);
}

struct ConversionCase {
    // Index cast to the converter's enum in the test loop.
    int function;
    float input;
    float expected;
};

TEST_F(ConvertersTest, DBConverterTableInScalarAndBlockForms) {
    const ConversionCase cases[] = {
        {0, 0.0f, -180.0f},    {0, 1.0f, 0.0f}, {0, 0.5f, -6.0206f}, {0, -2.0f, 6.0206f},
        {1, -6.0f, 0.501187f}, {1, 0.0f, 1.0f}, {1, 20.0f, 10.0f},   {2, 1.0f, 180.0f},
        {2, 0.5f, 6.0206f},    {2, 0.0f, 0.0f}, {3, 6.0206f, 0.5f},  {3, 0.0f, 0.0f},
    };
    for (const ConversionCase& c : cases) {
        const auto conversion = static_cast<DBConverter::Conversion>(c.function);
        // Absolute 1e-4 or relative 1e-5, whichever is larger: an expected 180 allows 1.8e-3.
        const float tolerance = std::max(1e-4f, std::fabs(c.expected) * 1e-5f);
        EXPECT_NEAR(c.expected, DBConverter::convert(conversion, c.input), tolerance)
            << c.function << " " << c.input;

        // Constant input: converted once, flagged constant. Varying: the block kernel.
        ValueSource constant(&env, c.input);
        // The false argument makes the source's block non-constant, so converter b must take the
        // block path while a converts the constant value once.
        ValueSource varying(&env, c.input, false);
        DBConverter a(&env, &constant);
        DBConverter b(&env, &varying);
        a.conversion = conversion;
        b.conversion = conversion;
        env.advanceFrame();
        // 13 samples, an odd length, so the block kernel also handles a leftover tail.
        wave::BasicBlock<float>* ca = a.pull(13);
        wave::BasicBlock<float>* cb = b.pull(13);
        env.process(13, 0);
        EXPECT_TRUE(ca->isConstant());
        EXPECT_FALSE(cb->isConstant());
        for (int i = 0; i < 13; ++i) {
            ASSERT_NEAR(c.expected, ca->data[i], tolerance) << c.function << " " << c.input;
            ASSERT_NEAR(c.expected, cb->data[i], tolerance) << c.function << " " << c.input;
        }
    }
}

// The SSE block forms against the per-sample reference (the same polynomials: identical bits)
// and against the library-function form (float precision) over each conversion's input range,
// on an unaligned odd-length buffer whose guard zones must stay untouched.
struct BlockFormCase {
    const char* name;
    // Vector block form under test; scalar is the per-sample block loop and reference the
    // single-value convert.
    std::function<void(const float*, float*, int)> vector;
    std::function<void(const float*, float*, int)> scalar;
    std::function<float(float)> reference;
    float low, high; // swept range
};

TEST(ConverterBlockForms, VectorFollowsScalarOverTheInputRange) {
    using DB = DBConverter;
    using GL = GainLevelConverter;
    // Builds a case with an empty name and range; add fills those in.
    auto db = [](DB::Conversion c) {
        return BlockFormCase{"", [c](const float* x, float* y, int n) { DB::convertBlock(c, x, y, n); },
                             [c](const float* x, float* y, int n) { DB::convertBlockScalar(c, x, y, n); },
                             [c](float x) { return DB::convert(c, x); }, 0, 0};
    };
    auto gl = [](GL::TransformFunction f) {
        return BlockFormCase{"", [f](const float* x, float* y, int n) { GL::convertBlock(f, x, y, n); },
                             [f](const float* x, float* y, int n) { GL::convertBlockScalar(f, x, y, n); },
                             [f](float x) { return GL::convert(f, x); }, 0, 0};
    };
    std::vector<BlockFormCase> cases;
    auto add = [&](BlockFormCase c, const char* name, float low, float high) {
        c.name = name;
        c.low = low;
        c.high = high;
        cases.push_back(c);
    };
    add(db(DB::GainToDecibels), "gain to dB", -1e6f, 1e6f);
    add(db(DB::DecibelsToGain), "dB to gain", -200.0f, 200.0f);
    add(db(DB::ReductionToDecibels), "reduction to dB", -3.0f, 3.0f);
    add(db(DB::DecibelsToReduction), "dB to reduction", -200.0f, 200.0f);
    add(gl(GL::SignedLevel), "signed level", -2.0f, 2.0f);
    add(gl(GL::UnitLevel), "unit level", -1.0f, 2.0f);
    add(gl(GL::Square), "square", -4.0f, 4.0f);

    constexpr int n = 4001;
    constexpr float guard = 4321.0f;
    // Signed zeros, values just on either side of the 1e-10 dB floor, a denormal-range value,
    // infinities, NaN and large magnitudes.
    const float specials[] = {0.0f, -0.0f, 1.0f, -1.0f, 1e-10f, 1.0001e-10f, 1e-30f, 0.1f, -0.6f,
                              HUGE_VALF, -HUGE_VALF, std::nanf(""), 1000.0f, -1000.0f};
    for (const BlockFormCase& c : cases) {
        SCOPED_TRACE(c.name);
        // One extra leading slot so the input starts at in.data() + 1, one float past the vector's
        // start, which keeps the vector form from relying on alignment.
        std::vector<float> in(n + 1);
        for (int i = 0; i < n; ++i) {
            // Linear across the range, and also logarithmic for gains spanning many decades.
            const double t = static_cast<double>(i) / (n - 1);
            // Even indices sweep the case's range linearly; odd indices sweep ±10^(-12 + 18t), the
            // sign alternating every two odd indices, covering 18 decades.
            in[i + 1] = i % 2 == 0 ? static_cast<float>(c.low + (c.high - c.low) * t)
                                   : static_cast<float>((i % 4 == 1 ? 1 : -1) * std::pow(10.0, -12.0 + 18.0 * t));
        }
        // Specials go at input samples 0, 7, 14 and so on, so short lengths still meet a few of
        // them.
        for (size_t k = 0; k < std::size(specials); ++k) in[1 + 7 * k] = specials[k];
        // Output written from slot 3 leaves three guard slots before and five after the longest
        // run.
        std::vector<float> vector(n + 8, guard), scalar(n);
        // Short lengths test tails with no full vector and with one vector plus a remainder.
        for (int length : {n, 1, 2, 3, 6, 7}) {
            std::fill(vector.begin(), vector.end(), guard);
            c.vector(in.data() + 1, vector.data() + 3, length);
            c.scalar(in.data() + 1, scalar.data(), length);
            for (int i = 0; i < 3; ++i) ASSERT_EQ(vector[i], guard);
            for (int i = length + 3; i < n + 8; ++i) ASSERT_EQ(vector[i], guard) << "wrote past " << length;
            for (int i = 0; i < length; ++i) {
                const float x = in[i + 1], v = vector[i + 3];
                // NaN never compares equal, so a NaN from the scalar form only requires a NaN from
                // the vector form.
                if (std::isnan(scalar[i])) {
                    ASSERT_TRUE(std::isnan(v)) << x;
                    continue;
                }
                // Same polynomials, so vector and scalar must agree exactly, not just within
                // tolerance.
                ASSERT_EQ(v, scalar[i]) << x;
                const float expected = c.reference(x);
                // The reference check is skipped for infinite results and NaN input, where the
                // library form and the polynomials need not agree.
                if (!std::isfinite(expected) || std::isnan(x)) continue;
                ASSERT_NEAR(v, expected, 2e-6f * std::max(1.0f, std::fabs(expected))) << x;
            }
        }
    }
}

TEST_F(ConvertersTest, GainLevelCurves) {
    const ConversionCase cases[] = {
        {0, 0.0f, 1.0f},        {0, -0.6f, 0.0831764f},
        {0, -1.0f, 0.0f},       {0, 1.0f, 1.0f * 1584.8932f / 25.118864f},
        {0, -0.8f, 0.0207941f}, {0, -1.5f, 0.0f},
        {1, 1.0f, 1.0f},        {1, 0.1f, 0.0239883f},
        {1, 0.05f, 0.0119942f}, {1, 0.5f, 0.125893f},
        {2, -0.5f, 0.25f},      {2, 3.0f, 9.0f},
    };
    for (const ConversionCase& c : cases) {
        const auto function = static_cast<GainLevelConverter::TransformFunction>(c.function);
        // Relative 1e-5 with an absolute floor of 1e-6 for values near zero.
        const float tolerance = std::max(1e-6f, c.expected * 1e-5f);
        EXPECT_NEAR(c.expected, GainLevelConverter::convert(function, c.input), tolerance)
            << c.function << " " << c.input;
        ValueSource varying(&env, c.input, false);
        GainLevelConverter g(&env, &varying);
        g.transformFunction = function;
        // Runs one chunk of five samples and reads the last one, past any start-up of the block.
        wave::BasicBlock<float>* out = runChunk(env, g, 5);
        EXPECT_NEAR(c.expected, out->data[4], tolerance) << c.function << " " << c.input;
    }
    // Both sides of each knee meet.
    EXPECT_NEAR(GainLevelConverter::convert(GainLevelConverter::SignedLevel, -0.6f),
                GainLevelConverter::convert(GainLevelConverter::SignedLevel, -0.6000001f), 1e-6f);
    EXPECT_NEAR(GainLevelConverter::convert(GainLevelConverter::UnitLevel, 0.1f),
                GainLevelConverter::convert(GainLevelConverter::UnitLevel, 0.1000001f), 1e-6f);
}

TEST_F(ConvertersTest, LevelPanGainsAndSharedBlocks) {
    LevelPanConverter lp(&env);
    struct Case {
        float level, pan;
        bool invert;
        float left, right;
    };
    // From the table: the side the pan moves away from is scaled by 1 − |pan| (level 2, pan 0.25
    // gives left 1.5), the other keeps the level, and inverting negates both.
    const Case cases[] = {
        {1.0f, 1.0f, false, 0.0f, 1.0f},   {1.0f, -0.5f, false, 1.0f, 0.5f}, {2.0f, 0.25f, false, 1.5f, 2.0f},
        {2.0f, 0.25f, true, -1.5f, -2.0f}, {0.5f, 0.0f, true, -0.5f, -0.5f}, {0.5f, 0.0f, false, 0.5f, 0.5f},
    };
    for (const Case& c : cases) {
        lp.level.setTarget(c.level, 0.0f);
        lp.pan.setTarget(c.pan, 0.0f);
        lp.invertPhase = c.invert;
        env.advanceFrame();
        wave::BasicBlock<float>* left = lp.getOutput(0)->pull(16);
        wave::BasicBlock<float>* right = lp.getOutput(1)->pull(16);
        env.process(16, 0);
        EXPECT_FLOAT_EQ(c.left, left->data[15]) << c.level << " " << c.pan << " " << c.invert;
        EXPECT_FLOAT_EQ(c.right, right->data[15]) << c.level << " " << c.pan << " " << c.invert;
        EXPECT_TRUE(left->isConstant());
        EXPECT_TRUE(right->isConstant());
        // At centre pan both outputs are one shared block, and with no inversion that block is the
        // level parameter's own value block.
        if (c.pan == 0.0f) {
            EXPECT_EQ(left, right);
            if (!c.invert) {
                EXPECT_EQ(&lp.level.parameter().valueBlock, left);
            }
        }
    }
    // A moving pan: per-sample gains, not constant.
    lp.invertPhase = false;
    // Pan moves from the previous 0.0 toward 1.0, so the left gain falls across the 48 samples
    // while the right stays at the 0.5 level.
    lp.pan.setTarget(1.0f, 1.0f);
    env.advanceFrame();
    wave::BasicBlock<float>* left = lp.getOutput(0)->pull(48);
    wave::BasicBlock<float>* right = lp.getOutput(1)->pull(48);
    env.process(48, 0);
    EXPECT_FALSE(left->isConstant());
    EXPECT_GT(left->data[0], left->data[47]);
    EXPECT_FLOAT_EQ(0.5f, right->data[47]);
}

TEST_F(ConvertersTest, MidSideEncodeThenDecodeRestoresInput) {
    SignalSource l(&env, 0.05, 0.9f);
    SignalSource r(&env, 0.031, 0.7f, 0.1f);
    MidSideConverter encode(&env);
    encode.conversion = MidSideConverter::Encode;
    encode.inputs[0] = &l;
    encode.inputs[1] = &r;
    MidSideConverter decode(&env);
    decode.conversion = MidSideConverter::Decode;
    decode.inputs[0] = encode.getOutput(0);
    decode.inputs[1] = encode.getOutput(1);
    env.advanceFrame();
    wave::BasicBlock<float>* left = decode.getOutput(0)->pull(100);
    wave::BasicBlock<float>* right = decode.getOutput(1)->pull(100);
    // The encoder's output was computed when decode pulled it, so its block already holds mid =
    // (left + right) / 2.
    wave::BasicBlock<float>* mid = encode.getOutput(0)->output;
    for (int i = 0; i < 100; ++i) {
        ASSERT_NEAR(l.ownBlock->data[i], left->data[i], 1e-6f);
        ASSERT_NEAR(r.ownBlock->data[i], right->data[i], 1e-6f);
        ASSERT_FLOAT_EQ((l.ownBlock->data[i] + r.ownBlock->data[i]) * 0.5f, mid->data[i]);
    }
    env.process(100, 0);

    // The conversion is left unset, and the test expects the inputs' own blocks back unchanged.
    MidSideConverter through(&env);
    through.inputs[0] = &l;
    through.inputs[1] = &r;
    env.advanceFrame();
    EXPECT_EQ(l.ownBlock, through.getOutput(0)->pull(8));
    EXPECT_EQ(r.ownBlock, through.getOutput(1)->pull(8));
}

class FixedMute : public wave::MuteController {
public:
    // Starts muted, so the first pull meets a muted filter.
    bool isMuted() override { return muted; }
    bool muted = true;
};

TEST_F(ConvertersTest, VolumeFilterMutesScalesAndPassesThrough) {
    SignalSource s(&env, 0.1);
    ValueSource extra(&env, 0.5f);
    FixedMute mute;
    VolumeFilter volume(&env, &s);
    volume.muteController = &mute;

    // Muted: exact silence, input untouched.
    env.advanceFrame();
    wave::BasicBlock<float>* out = volume.pull(32);
    // Muted output is the environment's zero block, and the input is never pulled, so its
    // lastFrame is not stamped with this frame.
    EXPECT_EQ(env.getZeroBlock(), out);
    EXPECT_NE(env.getFrame(), s.lastFrame);
    env.process(32, 0);

    mute.muted = false;
    // Unity gain with no extra gain hands back the source's own block.
    EXPECT_EQ(s.ownBlock, runChunk(env, volume, 32)); // gain 1, no extra gain: pass-through

    volume.extraGain = &extra;
    out = runChunk(env, volume, 32);
    for (int i = 0; i < 32; ++i) ASSERT_FLOAT_EQ(0.5f * s.ownBlock->data[i], out->data[i]);

    volume.gain.setTarget(0.5f, 0.0f);
    // Gain 0.5 times the extra gain 0.5 scales by 0.25; the output follows the varying input, so
    // it is not constant.
    out = runChunk(env, volume, 32);
    for (int i = 0; i < 32; ++i) ASSERT_FLOAT_EQ(0.25f * s.ownBlock->data[i], out->data[i]);
    EXPECT_FALSE(out->isConstant());

    volume.gain.setTarget(0.0f, 0.0f);
    // Zero gain yields the shared zero block rather than a block of computed zeros.
    EXPECT_EQ(env.getZeroBlock(), runChunk(env, volume, 32));
}

} // namespace converters_test
