/*
 * Checks every shaping curve against stored golden outputs. Each row is tested through the scalar
 * `shape` of a directly built `WaveShaper`, then through both `process` and `shape` of the shaper
 * that `WaveShaper::create` returns for the same settings. Further tests cover zero in and zero
 * out, saturation at 1, the symmetry of Rectify, the exponent bend of DivAbs, the linear region
 * below a threshold and continuity of Tube at its joins. The last test pins which concrete shaper
 * type `create` builds for each combination of curve, exponent, negative scale and level link.
 */
#include "engine/shaping/WaveShaper.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <typeinfo>
#include <vector>

namespace {

// Set TORVEX_PRINT_GOLDEN=1 to print fresh tables after an intended change of a curve.
bool printGolden() { return std::getenv("TORVEX_PRINT_GOLDEN") != nullptr; }

// Spans both signs, exact zero, small values near the origin and values past 1, so each row
// exercises the near-linear region, the knee and saturation.
constexpr float goldenInputs[] = {-3.0f, -1.0f, -0.5f, -0.25f, -0.05f, 0.0f, 0.1f, 0.25f, 0.5f, 0.9f, 2.0f};
// Element count of goldenInputs, 11; every expected array and every output buffer below has this
// length.
constexpr int goldenCount = sizeof(goldenInputs) / sizeof(goldenInputs[0]);

// One golden case: a curve index, its exponent, its negative-side scale and the threshold passed
// to `shape`, plus the expected output for each goldenInputs entry.
struct GoldenRow {
    int curve;
    float exponent;
    float negativeScale;
    float threshold;
    // A zero threshold means no level link. In the row for curve 4 with threshold 0.5, every input
    // of magnitude 0.5 or less comes out unchanged and only larger ones are shaped.
    float expected[goldenCount];
};

// Computed independently of this code from the curve definitions in double precision.
const GoldenRow goldenRows[] = {
    {0, 1.0f, 1.0f, 0.0f, {-0.866879821f, -0.639092922f, -0.423844725f, -0.238221005f, -0.0498975702f, 0.0f, 0.0991894975f, 0.238221005f, 0.423844725f, 0.608067989f, 0.803813457f}},
    {1, 1.0f, 1.0f, 0.0f, {-0.905148268f, -0.462117165f, -0.244918659f, -0.124352999f, -0.0249947924f, 0.0f, 0.0499583744f, 0.124352999f, 0.244918659f, 0.421898991f, 0.761594176f}},
    {2, 1.0f, 1.0f, 0.0f, {-0.75f, -0.5f, -0.333333343f, -0.200000003f, -0.0476190485f, 0.0f, 0.0909090936f, 0.200000003f, 0.333333343f, 0.473684222f, 0.666666687f}},
    {3, 1.0f, 1.0f, 0.0f, {-0.948683321f, -0.707106769f, -0.44721359f, -0.242535621f, -0.049937617f, 0.0f, 0.0995037183f, 0.242535621f, 0.44721359f, 0.668964744f, 0.89442718f}},
    {4, 1.0f, 1.0f, 0.0f, {-0.995054781f, -0.761594176f, -0.462117165f, -0.244918659f, -0.0499583744f, 0.0f, 0.0996679962f, 0.244918659f, 0.462117165f, 0.716297865f, 0.964027584f}},
    {5, 1.0f, 1.0f, 0.0f, {-3.0f, -1.0f, -0.5f, -0.25f, -0.0500000007f, 0.0f, 0.100000001f, 0.25f, 0.5f, 0.899999976f, 2.0f}},
    {6, 1.0f, 1.0f, 0.0f, {-1.0f, -1.0f, -0.707106829f, -0.382683456f, -0.0784590989f, 0.0f, 0.156434476f, 0.382683456f, 0.707106829f, 0.987688363f, 1.0f}},
    {7, 1.0f, 1.0f, 0.0f, {-1.0f, -1.0f, -0.75f, -0.4375f, -0.0974999964f, 0.0f, 0.189999998f, 0.4375f, 0.75f, 0.99000001f, 1.0f}},
    {8, 1.0f, 1.0f, 0.0f, {-1.0f, -1.0f, -0.6875f, -0.3671875f, -0.0749375001f, 0.0f, 0.149499997f, 0.3671875f, 0.6875f, 0.985500038f, 1.0f}},
    {9, 1.0f, 1.0f, 0.0f, {-1.0f, -1.0f, -0.645833373f, -0.33203125f, -0.066664584f, 0.0f, 0.133300006f, 0.33203125f, 0.645833373f, 0.981300056f, 1.0f}},
    {10, 1.0f, 1.0f, 0.0f, {-1.0f, -1.0f, -0.6171875f, -0.312255859f, -0.0624999218f, 0.0f, 0.124997504f, 0.312255859f, 0.6171875f, 0.977377534f, 1.0f}},
    {11, 1.0f, 1.0f, 0.0f, {-1.17545128f, -1.00178838f, -0.876395524f, -0.774552405f, -0.212257534f, 0.0f, 0.332220048f, 0.599812627f, 0.62993288f, 0.62993288f, 0.62993288f}},
    {12, 1.0f, 1.0f, 0.0f, {-3.7259059f, -1.38068283f, -0.706207871f, -0.356903791f, -0.0719706044f, 0.0f, 0.144803196f, 0.364111155f, 0.734987319f, 1.34120464f, 3.07058954f}},
    {13, 1.0f, 1.0f, 0.0f, {1.0f, 1.0f, 0.75f, 0.4375f, 0.0974999964f, 0.0f, 0.189999998f, 0.4375f, 0.75f, 0.99000001f, 1.0f}},
    {2, 0.8f, 0.5f, 0.0f, {-1.01316297f, -0.56705302f, -0.350110948f, -0.201256827f, -0.0469142571f, 0.0f, 0.083202228f, 0.175055474f, 0.28352651f, 0.398429781f, 0.56705302f}},
    {0, 1.0f, 0.2f, 0.0f, {-2.40576696f, -0.9689219f, -0.49594748f, -0.249487847f, -0.049995888f, 0.0f, 0.0991894975f, 0.238221005f, 0.423844725f, 0.608067989f, 0.803813457f}},
    {0, 0.8f, 0.75f, 0.0f, {-1.00169432f, -0.660241485f, -0.418697f, -0.234055862f, -0.0497333929f, 0.0f, 0.0975157768f, 0.226059556f, 0.386354506f, 0.54392314f, 0.729312062f}},
    {11, 0.8f, 0.5f, 0.0f, {-2.24684668f, -1.74179637f, -1.56856f, -1.28519762f, -0.305934876f, 0.0f, 0.388632566f, 0.561200261f, 0.561200261f, 0.561200261f, 0.561200261f}},
    {12, 1.0f, 0.5f, 0.0f, {-4.04238749f, -1.41241574f, -0.713807583f, -0.358756959f, -0.0720431358f, 0.0f, 0.144803196f, 0.364111155f, 0.734987319f, 1.34120464f, 3.07058954f}},
    {4, 1.0f, 1.0f, 0.5f, {-0.999954581f, -0.880797088f, -0.5f, -0.25f, -0.0500000007f, 0.0f, 0.100000001f, 0.25f, 0.5f, 0.832018375f, 0.997527361f}},
    {6, 1.0f, 1.0f, 1.5f, {-2.25f, -1.5f, -0.75f, -0.375f, -0.075000003f, 0.0f, 0.150000006f, 0.375f, 0.75f, 1.35000002f, 2.25f}},
    {4, 0.8f, 0.5f, 0.25f, {-1.82734859f, -0.959221959f, -0.499430448f, -0.25f, -0.0500000007f, 0.0f, 0.100000001f, 0.249715224f, 0.47961098f, 0.73815757f, 0.965600908f}},
};

// Mixed absolute and relative bound for the block kernels, for example 1.8e-6 when y is 0.8. It is
// looser than the 2e-7 bound that the scalar path is held to.
double kernelTolerance(double y) { return 1e-6 + 1e-6 * std::fabs(y); }

TEST(WaveShaperCurves, GoldenTablesOfEveryCurve) {
    for (const GoldenRow& row : goldenRows) {
        // Built directly rather than through create, so this checks the scalar curve that the
        // golden values describe.
        WaveShaper shaper(row.curve, row.exponent, row.negativeScale);
        if (printGolden()) {
            // Prints in the same initializer layout as goldenRows, so the output can be pasted
            // back as a new table.
            std::printf("    {%d, %.9gf, %.9gf, %.9gf, {", row.curve, row.exponent, row.negativeScale, row.threshold);
            for (int i = 0; i < goldenCount; ++i)
                std::printf("%s%.9gf", i ? ", " : "", shaper.shape(goldenInputs[i], row.threshold));
            std::printf("}},\n");
        }
        for (int i = 0; i < goldenCount; ++i) {
            // SCOPED_TRACE attaches the row settings and input to any failure inside this
            // iteration.
            SCOPED_TRACE(testing::Message() << "curve " << row.curve << " p " << row.exponent << " b "
                                            << row.negativeScale << " t " << row.threshold << " x " << goldenInputs[i]);
            const float expected = row.expected[i];
            // The bound is absolute 2e-7 while the expected value has magnitude 1 or less, and
            // grows with it above that, for example 6e-7 at an output of -3.
            EXPECT_NEAR(shaper.shape(goldenInputs[i], row.threshold), expected, 2e-7 * std::max(1.0f, std::fabs(expected)));
        }
        // The block operation of the shaper `create` picks computes the same curve.
        const bool levelLinked = row.threshold != 0.0f;
        // A nonzero threshold selects the level-linked variant. Those shapers get a per-sample
        // level buffer filled with the threshold, and the others get nullptr in its place.
        auto created = WaveShaper::create(row.curve, row.exponent, row.negativeScale, levelLinked);
        float out[goldenCount];
        float level[goldenCount];
        std::fill(level, level + goldenCount, row.threshold);
        // Runs all inputs as one block, so the vector kernel is compared against the same golden
        // table.
        created->process(goldenInputs, levelLinked ? level : nullptr, out, goldenCount);
        for (int i = 0; i < goldenCount; ++i) {
            SCOPED_TRACE(testing::Message() << "block, curve " << row.curve << " x " << goldenInputs[i]);
            EXPECT_NEAR(out[i], row.expected[i], kernelTolerance(row.expected[i]));
            // The scalar path of the created object must also match, not only its block path.
            EXPECT_NEAR(created->shape(goldenInputs[i], row.threshold), row.expected[i], kernelTolerance(row.expected[i]));
        }
    }
}

// Every curve index up to CurveCount must map 0 to exactly 0, for a non-unit exponent and for both
// negative scales, through both the constructor and create.
TEST(WaveShaperCurves, ZeroMapsToZeroAndSaturatingCurvesHoldAtOne) {
    for (int c = 0; c < WaveShaper::CurveCount; ++c) {
        for (float b : {1.0f, 0.5f}) {
            WaveShaper shaper(c, 0.8f, b);
            EXPECT_EQ(shaper.shape(0.0f, 0.0f), 0.0f) << "curve " << c;
            EXPECT_EQ(WaveShaper::create(c, 1.0f, b, false)->shape(0.0f, 0.0f), 0.0f) << "curve " << c;
        }
    }
    // Sine, the polynomials and Rectify flatten at 1 once the magnitude reaches 1.
    for (int c : {6, 7, 8, 9, 10, 13}) {
        // Curves 6, 7, 8, 9, 10 and 13 are checked from magnitude 1 up to 1e6. On the negative
        // side only the magnitude is compared, because curve 13 returns +1 there.
        WaveShaper shaper(c, 1.0f, 1.0f);
        for (float x : {1.0f, 1.5f, 7.0f, 1e6f}) {
            EXPECT_NEAR(shaper.shape(x, 0.0f), 1.0f, 1e-7) << "curve " << c << " x " << x;
            EXPECT_NEAR(std::fabs(shaper.shape(-x, 0.0f)), 1.0f, 1e-7) << "curve " << c << " x " << -x;
        }
    }
}

TEST(WaveShaperCurves, RectifyDropsTheSign) {
    auto shaper = WaveShaper::create(WaveShaper::Rectify, 1.0f, 1.0f, false);
    // An even function: x and -x must give bit-identical results.
    for (float x : {0.25f, 0.5f, 0.9f, 3.0f}) EXPECT_EQ(shaper->shape(-x, 0.0f), shaper->shape(x, 0.0f));
    const float in[] = {-0.25f, 0.25f, -0.5f, 0.5f};
    float out[4];
    // A null level pointer is the non-level-linked form of process.
    shaper->process(in, nullptr, out, 4);
    // 0.4375 is the golden value for curve 13 at both -0.25 and 0.25.
    EXPECT_NEAR(out[0], 0.4375f, 1e-7);
    EXPECT_NEAR(out[1], 0.4375f, 1e-7);
    EXPECT_EQ(out[2], out[3]);
    EXPECT_GT(out[2], 0.0f);
}

// With exponent p, the test expects the output to be (h/(h+1))^(1/p) with h = |x|^p. For example,
// x = 1 gives h = 1 and 0.5^1.25.
TEST(WaveShaperCurves, ExponentBendsTheKneeOfDivAbs) {
    WaveShaper bent(WaveShaper::DivAbs, 0.8f, 1.0f);
    for (double x : {0.05, 0.3, 1.0, 4.0, 50.0}) {
        const double h = std::pow(x, 0.8);
        // 1.25 is 1/0.8. The sign of the input carries through to the output, since negative scale
        // here is 1.
        EXPECT_NEAR(bent.shape(float(x), 0.0f), std::pow(h / (h + 1.0), 1.25), 2e-7);
        EXPECT_NEAR(bent.shape(float(-x), 0.0f), -std::pow(h / (h + 1.0), 1.25), 2e-7);
    }
    // The same limit as the plain curve.
    EXPECT_NEAR(bent.shape(1e7f, 0.0f), 1.0f, 1e-4);
    // At 1e7 the bent curve must still be within 1e-4 of -1 and +1.
    EXPECT_NEAR(bent.shape(-1e7f, 0.0f), -1.0f, 1e-4);
}

TEST(WaveShaperCurves, ThresholdKeepsTheSignalLinearBelowIt) {
    // (Curves whose B is 1; the others scale the linear part by B.)
    for (int c : {0, 2, 4}) {
        // For curves 0, 2 and 4 with B of 1, inputs up to the threshold of 0.5 in magnitude,
        // including 0.5 itself, must come out as given.
        WaveShaper shaper(c, 1.0f, 1.0f);
        for (float x : {-0.5f, -0.3f, 0.1f, 0.49f, 0.5f}) EXPECT_FLOAT_EQ(shaper.shape(x, 0.5f), x) << "curve " << c;
        // Above it only the excess is shaped, so the output keeps rising but stays below 1.
        EXPECT_GT(shaper.shape(0.6f, 0.5f), 0.5f);
        EXPECT_LT(shaper.shape(0.6f, 0.5f), 0.6f);
    }
    // A threshold of 1 or more: linear up to it (times B), flat above it.
    WaveShaper sine(WaveShaper::Sine, 1.0f, 1.0f);
    // Taken together with the golden row for curve 6 at threshold 1.5, the expected slope is 1.5
    // and the output stops growing once the input passes the threshold. Here 3.0 gives 1.5, the
    // same as an input of 1.0.
    EXPECT_FLOAT_EQ(sine.shape(0.4f, 1.0f), 0.4f * 1.5f);
    EXPECT_FLOAT_EQ(sine.shape(3.0f, 1.0f), 1.0f * 1.5f);
}

TEST(WaveShaperCurves, TubeIsContinuousAtItsJoins) {
    WaveShaper scalar(WaveShaper::Tube, 1.0f, 1.0f);
    for (float join : {-1.754818f, -0.08905f, 0.320018f}) {
        // The largest float below the join, so any jump between formulas at the join shows up as a
        // difference above 1e-4.
        const float below = std::nextafter(join, -10.0f);
        EXPECT_NEAR(scalar.shape(below, 0.0f), scalar.shape(join, 0.0f), 1e-4) << "join " << join;
        float in[2] = {below, join};
        float out[2];
        // The free vector kernel is checked at the same points as the scalar curve.
        vectorClipTubeFast(in, out, 2);
        EXPECT_NEAR(out[0], out[1], 1e-4) << "kernel, join " << join;
    }
}

// Each row gives create's arguments and the exact dynamic type it must return.
TEST(WaveShaperCreate, PicksTheKernelForEachCombination) {
    struct Case {
        int curve;
        float p;
        float b;
        bool levelLinked;
        const std::type_info& type;
    };
    // 1 + 1e-7 rounds to the float one step above 1, so it is not exactly 1, yet create must still
    // treat it as 1.
    const float nearOne = 1.0f + 1e-7f; // within the tolerance: counts as 1
    // The smallest float above 0.8. The table expects the general exponent kernel for it rather
    // than the four-fifths one.
    const float nearFourFifths = std::nextafter(0.8f, 1.0f);
    // The rows show that level linking takes priority, and that curve 0 with level link and p = b
    // = 1 falls back to plain WaveShaper. They also show that p = 0.8 gets dedicated kernels for
    // curves 0 and 2 only, and that curves 1 and 9, and curve 6 with p other than 1, get no vector
    // kernel at all.
    const Case cases[] = {
        {4, 1.0f, 1.0f, true, typeid(WaveShaperVecLL<vectorClipTanHyperbolicLLFast>)},
        {4, 0.8f, 1.0f, true, typeid(WaveShaperVecLLPB<vectorClipTanHyperbolicLLPBFast>)},
        {4, 1.0f, 0.5f, true, typeid(WaveShaperVecLLPB<vectorClipTanHyperbolicLLPBFast>)},
        {0, 1.0f, 1.0f, true, typeid(WaveShaper)},
        {0, 0.8f, 0.5f, false, typeid(WaveShaperVecB<vectorClipArcTanFourFifthsBFast>)},
        {0, 0.7f, 0.5f, false, typeid(WaveShaperVecPB<vectorClipArcTanPBFast>)},
        {0, 1.0f, 0.2f, false, typeid(WaveShaperVecB<vectorClipArcTanBFast>)},
        {2, 0.8f, 1.0f, false, typeid(WaveShaperVecB<vectorClipDivAbsFourFifthsBFast>)},
        // Only 0.8 itself has the square-root form of the power 1.25.
        {2, nearFourFifths, 1.0f, false, typeid(WaveShaperVecPB<vectorClipDivAbsPBFast>)},
        {2, 1.0f, 0.5f, false, typeid(WaveShaperVecB<vectorClipDivAbsBFast>)},
        {8, 1.0f, 0.5f, false, typeid(WaveShaperVecPB<vectorClipPolynomeOrder3PBFast>)},
        {11, 0.8f, 1.0f, false, typeid(WaveShaperVecPB<vectorClipTubePBFast>)},
        {12, 1.0f, 0.7f, false, typeid(WaveShaperVecPB<vectorClipTriodePBFast>)},
        {6, 0.8f, 1.0f, false, typeid(WaveShaper)},
        {0, 1.0f, 1.0f, false, typeid(WaveShaperVec<vectorClipArcTanFast>)},
        {2, nearOne, 1.0f, false, typeid(WaveShaperVec<vectorClipDivAbsFast>)},
        {6, 1.0f, 1.0f, false, typeid(WaveShaperVec<vectorClipSineFast>)},
        {7, 1.0f, 1.0f, false, typeid(WaveShaperVec<vectorClipPolynomeOrder2Fast>)},
        {8, 1.0f, 1.0f, false, typeid(WaveShaperVec<vectorClipPolynomeOrder3Fast>)},
        {11, 1.0f, 1.0f, false, typeid(WaveShaperVec<vectorClipTubeFast>)},
        {12, 1.0f, 1.0f, false, typeid(WaveShaperVec<vectorClipTriodeFast>)},
        {13, 1.0f, 1.0f, false, typeid(WaveShaperVec<vectorClipRectifyFast>)},
        {4, 1.0f, 1.0f, false, typeid(WaveShaperScalar<hyperbolicTangent>)},
        {1, 1.0f, 1.0f, false, typeid(WaveShaper)},
        {9, 1.0f, 1.0f, false, typeid(WaveShaper)},
    };
    for (const Case& c : cases) {
        auto shaper = WaveShaper::create(c.curve, c.p, c.b, c.levelLinked);
        // typeid of a reference to a polymorphic object yields its dynamic type, which is what the
        // expected types describe.
        const WaveShaper& ref = *shaper;
        EXPECT_EQ(typeid(ref), c.type) << "curve " << c.curve << " p " << c.p << " b " << c.b << " ll " << c.levelLinked;
        // The curve index passed to create is stored unchanged in every case.
        EXPECT_EQ(shaper->curve, c.curve);
    }
    // Vector shapers for p = b = 1 store exactly 1, so their scalar curve is the kernel's.
    auto plain = WaveShaper::create(2, nearOne, 1.0f, false);
    // The near-1 exponent is stored as exactly 1, so scalar shape matches the plain kernel.
    EXPECT_EQ(plain->exponent, 1.0f);
    auto pb = WaveShaper::create(0, 0.8f, 0.75f, false);
    // Values that select an exponent-and-scale kernel are stored exactly as passed.
    EXPECT_EQ(pb->exponent, 0.8f);
    EXPECT_EQ(pb->negativeScale, 0.75f);
}

} // namespace
