#include "engine/shaping/VectorClipKernels.h"
#include "engine/shaping/WaveShaper.h"
#include "tests/dsp/KernelSetScope.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace {

// One kernel with the curve settings under which the scalar curve is its reference.
struct KernelCase {
    const char* name;
    int curve;
    float p;
    float b;
    bool levelLinked;
    void (*run)(const float* in, const float* level, float* out, int n, float p, float b);
};

const KernelCase kernels[] = {
    {"ArcTan", 0, 1.0f, 1.0f, false, [](const float* i, const float*, float* o, int n, float, float) { vectorClipArcTanFast(i, o, n); }},
    {"ArcTanB", 0, 1.0f, 0.2f, false, [](const float* i, const float*, float* o, int n, float, float b) { vectorClipArcTanBFast(i, o, n, b); }},
    {"ArcTanB b0.5", 0, 1.0f, 0.5f, false, [](const float* i, const float*, float* o, int n, float, float b) { vectorClipArcTanBFast(i, o, n, b); }},
    {"ArcTanPB", 0, 0.8f, 0.75f, false, [](const float* i, const float*, float* o, int n, float p, float b) { vectorClipArcTanPBFast(i, o, n, p, b); }},
    {"ArcTanPB p1", 0, 1.0f, 1.0f, false, [](const float* i, const float*, float* o, int n, float p, float b) { vectorClipArcTanPBFast(i, o, n, p, b); }},
    {"ArcTanFourFifthsB", 0, 0.8f, 0.75f, false, [](const float* i, const float*, float* o, int n, float, float b) { vectorClipArcTanFourFifthsBFast(i, o, n, b); }},
    {"ArcTanFourFifthsB b0.5", 0, 0.8f, 0.5f, false, [](const float* i, const float*, float* o, int n, float, float b) { vectorClipArcTanFourFifthsBFast(i, o, n, b); }},
    {"ArcTanFourFifthsB b1", 0, 0.8f, 1.0f, false, [](const float* i, const float*, float* o, int n, float, float b) { vectorClipArcTanFourFifthsBFast(i, o, n, b); }},
    {"DivAbs", 2, 1.0f, 1.0f, false, [](const float* i, const float*, float* o, int n, float, float) { vectorClipDivAbsFast(i, o, n); }},
    {"DivAbsB", 2, 1.0f, 0.5f, false, [](const float* i, const float*, float* o, int n, float, float b) { vectorClipDivAbsBFast(i, o, n, b); }},
    {"DivAbsPB", 2, 0.8f, 0.5f, false, [](const float* i, const float*, float* o, int n, float p, float b) { vectorClipDivAbsPBFast(i, o, n, p, b); }},
    {"DivAbsPB p1.5", 2, 1.5f, 2.0f, false, [](const float* i, const float*, float* o, int n, float p, float b) { vectorClipDivAbsPBFast(i, o, n, p, b); }},
    {"DivAbsFourFifthsB", 2, 0.8f, 0.5f, false, [](const float* i, const float*, float* o, int n, float, float b) { vectorClipDivAbsFourFifthsBFast(i, o, n, b); }},
    {"DivAbsFourFifthsB b1", 2, 0.8f, 1.0f, false, [](const float* i, const float*, float* o, int n, float, float b) { vectorClipDivAbsFourFifthsBFast(i, o, n, b); }},
    {"Sine", 6, 1.0f, 1.0f, false, [](const float* i, const float*, float* o, int n, float, float) { vectorClipSineFast(i, o, n); }},
    {"PolynomeOrder2", 7, 1.0f, 1.0f, false, [](const float* i, const float*, float* o, int n, float, float) { vectorClipPolynomeOrder2Fast(i, o, n); }},
    {"PolynomeOrder3", 8, 1.0f, 1.0f, false, [](const float* i, const float*, float* o, int n, float, float) { vectorClipPolynomeOrder3Fast(i, o, n); }},
    {"PolynomeOrder3PB", 8, 0.8f, 0.6f, false, [](const float* i, const float*, float* o, int n, float p, float b) { vectorClipPolynomeOrder3PBFast(i, o, n, p, b); }},
    {"Tube", 11, 1.0f, 1.0f, false, [](const float* i, const float*, float* o, int n, float, float) { vectorClipTubeFast(i, o, n); }},
    {"TubePB", 11, 0.8f, 0.5f, false, [](const float* i, const float*, float* o, int n, float p, float b) { vectorClipTubePBFast(i, o, n, p, b); }},
    {"Triode", 12, 1.0f, 1.0f, false, [](const float* i, const float*, float* o, int n, float, float) { vectorClipTriodeFast(i, o, n); }},
    {"TriodePB", 12, 0.9f, 0.7f, false, [](const float* i, const float*, float* o, int n, float p, float b) { vectorClipTriodePBFast(i, o, n, p, b); }},
    {"Rectify", 13, 1.0f, 1.0f, false, [](const float* i, const float*, float* o, int n, float, float) { vectorClipRectifyFast(i, o, n); }},
    {"TanHyperbolicLL", 4, 1.0f, 1.0f, true, [](const float* i, const float* l, float* o, int n, float, float) { vectorClipTanHyperbolicLLFast(i, l, o, n); }},
    {"TanHyperbolicLLPB", 4, 0.8f, 0.5f, true, [](const float* i, const float* l, float* o, int n, float p, float b) { vectorClipTanHyperbolicLLPBFast(i, l, o, n, p, b); }},
};

// The inputs at which the Tube changes branch, for a shaper's exponent and negative scale.
bool nearTubeJoin(const KernelCase& k, float x) {
    if (k.curve != WaveShaper::Tube) return false;
    const double joins[] = {0.320018, -0.08905, -1.754818};
    for (double j : joins) {
        const double at = j > 0 ? std::pow(j, 1.0 / k.p) : -std::pow(-j, 1.0 / k.p) / k.b;
        if (std::fabs(x - at) < 1e-3) return true;
    }
    return false;
}

// Every kernel test runs on both kernel sets, so the SSE2 forms stay tested on a CPU that
// would pick the AVX2 ones.
class VectorClipKernels : public testing::TestWithParam<dsp::KernelSet> {
protected:
    KernelSetScope kernelSet{GetParam()};
};

TORVEX_INSTANTIATE_FOR_KERNEL_SETS(VectorClipKernels);

TEST_P(VectorClipKernels, FollowTheScalarCurveFromMinus20To20) {
    // Steps of 1/1024 hit exact values such as +-1 and +-0.5 as well as everything between.
    std::vector<float> in;
    for (int i = -20 * 1024; i <= 20 * 1024; ++i) in.push_back(float(i) / 1024.0f);
    for (int i = 0; i < 4000; ++i) in.push_back(-20.0f + 40.0f * float(i) / 3999.0f + 1e-3f * float(i % 7));
    const float levels[] = {0.0f, 0.3f, 0.7f, 0.99f, 1.0f, 1.5f};
    std::vector<float> out(in.size());
    std::vector<float> level(in.size());
    for (const KernelCase& k : kernels) {
        WaveShaper reference(k.curve, k.p, k.b);
        for (float l : levels) {
            if (!k.levelLinked && l != 0.0f) continue;
            std::fill(level.begin(), level.end(), l);
            k.run(in.data(), level.data(), out.data(), int(in.size()), k.p, k.b);
            int failures = 0;
            double worst = 0.0;
            for (size_t i = 0; i < in.size(); ++i) {
                const double expected = reference.shape(in[i], l);
                const double tolerance = nearTubeJoin(k, in[i]) ? 1e-4 : 1e-6 + 1e-6 * std::fabs(expected);
                const double error = std::fabs(out[i] - expected);
                worst = std::max(worst, error / tolerance);
                if (error > tolerance && ++failures <= 3)
                    ADD_FAILURE() << k.name << " level " << l << " x " << in[i] << ": " << out[i] << " vs " << expected;
            }
            EXPECT_EQ(failures, 0) << k.name << " level " << l << ", worst error / tolerance " << worst;
        }
    }
}

// A band's drive reaches +87 dB, and a silent band feeds values down to denormals: the kernels
// with an exponent, whose powers run through log and exp, follow the scalar curve over every
// magnitude a float holds, on both sides.
TEST_P(VectorClipKernels, ExponentKernelsFollowTheScalarCurveFromDenormalsToTheLargestFloat) {
    std::vector<float> in = {0.0f, -0.0f, std::numeric_limits<float>::max(), -std::numeric_limits<float>::max()};
    // Four mantissas in every binade, from the smallest denormal up.
    for (int e = -149; e <= 127; ++e) {
        for (float mantissa : {1.0f, 1.2f, 1.5f, 1.9f}) {
            const float x = std::ldexp(mantissa, e);
            in.push_back(x);
            in.push_back(-x);
        }
    }
    std::vector<float> out(in.size());
    for (const KernelCase& k : kernels) {
        if (k.p == 1.0f || k.levelLinked) continue;
        WaveShaper reference(k.curve, k.p, k.b);
        k.run(in.data(), nullptr, out.data(), int(in.size()), k.p, k.b);
        int failures = 0;
        for (size_t i = 0; i < in.size(); ++i) {
            const double expected = reference.shape(in[i], 0.0f);
            const double tolerance = nearTubeJoin(k, in[i]) ? 1e-4 : 1e-6 + 1e-6 * std::fabs(expected);
            if (!(std::fabs(out[i] - expected) <= tolerance) && ++failures <= 3)
                ADD_FAILURE() << k.name << " x " << in[i] << ": " << out[i] << " vs " << expected;
        }
        EXPECT_EQ(failures, 0) << k.name;
    }
}

// The exponent-0.8 kernels keep what the general exponent kernels do with samples that are not
// numbers or are infinite: a NaN leaves as 0 (nothing downstream turns into NaN), an infinity
// as the curve's limit.
TEST_P(VectorClipKernels, FourFifthsKernelsTreatNaNAndInfinityAsTheGeneralForm) {
    const float inf = std::numeric_limits<float>::infinity();
    const float in[] = {std::nanf(""), -std::nanf(""), inf, -inf, 1.0f};
    constexpr int n = 5;
    for (float b : {1.0f, 0.5f}) {
        float general[n], special[n];
        vectorClipDivAbsPBFast(in, general, n, 0.8f, b);
        vectorClipDivAbsFourFifthsBFast(in, special, n, b);
        for (int i = 0; i < n; ++i) EXPECT_NEAR(special[i], general[i], 1e-6) << "DivAbs b " << b << " x " << in[i];
        vectorClipArcTanPBFast(in, general, n, 0.8f, b);
        vectorClipArcTanFourFifthsBFast(in, special, n, b);
        for (int i = 0; i < n; ++i) EXPECT_NEAR(special[i], general[i], 1e-6) << "ArcTan b " << b << " x " << in[i];
        EXPECT_EQ(special[0], 0.0f);
        EXPECT_NEAR(special[2], 1.0f, 1e-6);
        EXPECT_NEAR(special[3], -1.0f / b, 1e-6);
    }
}

TEST_P(VectorClipKernels, WriteExactlyTheirSamplesAtAnyLengthAndAlignment) {
    constexpr float guard = -12345.0f;
    constexpr int guardLength = 8;
    // Remainders, single registers and packs of both sets (32 and 64 samples) in every mix.
    const int lengths[] = {1, 2, 3, 4, 5, 7, 8, 9, 13, 31, 45, 64, 71, 100, 139};
    for (const KernelCase& k : kernels) {
        WaveShaper reference(k.curve, k.p, k.b);
        for (int n : lengths) {
            for (int offset = 0; offset < 8; ++offset) {
                // Buffers start `offset` floats past a 32-byte boundary; guards on both sides.
                alignas(32) float inStore[guardLength + 8 + 139 + guardLength];
                alignas(32) float levelStore[guardLength + 8 + 139 + guardLength];
                alignas(32) float outStore[guardLength + 8 + 139 + guardLength];
                std::fill(std::begin(outStore), std::end(outStore), guard);
                for (size_t i = 0; i < std::size(inStore); ++i) {
                    inStore[i] = 3.0f * std::sin(0.7f * float(i)) + 0.1f;
                    levelStore[i] = 0.4f + 0.3f * std::cos(0.3f * float(i));
                }
                float* in = inStore + guardLength + offset;
                float* level = levelStore + guardLength + offset;
                float* out = outStore + guardLength + offset;
                k.run(in, level, out, n, k.p, k.b);
                for (int i = 0; i < int(std::size(outStore)); ++i) {
                    const int at = i - guardLength - offset;
                    if (at >= 0 && at < n) {
                        const double expected = reference.shape(in[at], k.levelLinked ? level[at] : 0.0f);
                        EXPECT_NEAR(out[at], expected, nearTubeJoin(k, in[at]) ? 1e-4 : 1e-6 + 1e-6 * std::fabs(expected))
                            << k.name << " n " << n << " offset " << offset << " i " << at;
                    } else {
                        ASSERT_EQ(outStore[i], guard) << k.name << " wrote outside, n " << n << " offset " << offset
                                                      << " index " << at;
                    }
                }
                // In place gives the same samples.
                std::vector<float> expected(out, out + n);
                k.run(in, level, in, n, k.p, k.b);
                for (int i = 0; i < n; ++i) EXPECT_EQ(in[i], expected[size_t(i)]) << k.name << " in place, i " << i;
            }
        }
    }
}

// A silent band feeds exact zeros: they leave as exact zeros, not as tiny values that would keep
// every stage after the curve busy on near-silence (or on denormals), whichever way a kernel
// reaches its powers. Long enough for the packs of both sets and a remainder.
TEST_P(VectorClipKernels, SilenceLeavesAsExactZeros) {
    constexpr int n = 75;
    std::vector<float> in(n), level(n, 0.5f), out(n);
    for (int i = 0; i < n; ++i) in[size_t(i)] = i % 2 == 0 ? 0.0f : -0.0f;
    for (const KernelCase& k : kernels) {
        std::fill(out.begin(), out.end(), 1.0f);
        k.run(in.data(), level.data(), out.data(), n, k.p, k.b);
        for (int i = 0; i < n; ++i) ASSERT_EQ(out[size_t(i)], 0.0f) << k.name << " sample " << i << " in " << in[size_t(i)];
    }
}

// Long blocks run several registers at once, short ones one register or a scratch group: a
// sample's result is the same bits whichever way it went, so chunking never changes the output.
TEST_P(VectorClipKernels, ResultsDoNotDependOnHowTheBlockIsGrouped) {
    constexpr int n = 75;
    std::vector<float> in(n), level(n);
    for (int i = 0; i < n; ++i) {
        in[size_t(i)] = 2.5f * std::sin(0.37f * float(i)) - 0.05f;
        level[size_t(i)] = 0.35f + 0.3f * std::sin(0.11f * float(i));
    }
    for (const KernelCase& k : kernels) {
        std::vector<float> whole(n);
        k.run(in.data(), level.data(), whole.data(), n, k.p, k.b);
        for (int i = 0; i < n; ++i) {
            float single = 0.0f;
            k.run(in.data() + i, level.data() + i, &single, 1, k.p, k.b);
            ASSERT_EQ(single, whole[size_t(i)]) << k.name << " sample " << i;
        }
    }
}

TEST_P(VectorClipKernels, EdgeValues) {
    // Sine reaches exactly +-1 from |x| = 1 on.
    const float big[] = {1.0f, -1.0f, 2.5f, -40.0f, 1e9f};
    float out[5];
    vectorClipSineFast(big, out, 5);
    for (int i = 0; i < 5; ++i) EXPECT_NEAR(out[i], big[i] > 0 ? 1.0f : -1.0f, 6e-8f) << big[i];

    // Level-linked tanh: level 0 is tanh, level 1 passes min(|x|, 1) with the sign.
    const float x[] = {-3.0f, -0.7f, -0.2f, 0.0f, 0.05f, 0.6f, 1.2f, 9.0f};
    const int n = 8;
    float zeros[n] = {};
    float ones[n];
    std::fill(ones, ones + n, 1.0f);
    float y[n];
    vectorClipTanHyperbolicLLFast(x, zeros, y, n);
    for (int i = 0; i < n; ++i) EXPECT_NEAR(y[i], std::tanh(x[i]), 1e-6) << x[i];
    vectorClipTanHyperbolicLLFast(x, ones, y, n);
    for (int i = 0; i < n; ++i) EXPECT_FLOAT_EQ(y[i], std::copysign(std::min(std::fabs(x[i]), 1.0f), x[i])) << x[i];

    // The PB form at p = 1, b = 1 is the plain kernel within the approximation error.
    std::vector<float> sweep;
    for (int i = -400; i <= 400; ++i) sweep.push_back(float(i) * 0.05f);
    std::vector<float> plain(sweep.size()), pb(sweep.size());
    const int count = int(sweep.size());
    vectorClipDivAbsFast(sweep.data(), plain.data(), count);
    vectorClipDivAbsPBFast(sweep.data(), pb.data(), count, 1.0f, 1.0f);
    for (int i = 0; i < count; ++i) EXPECT_NEAR(pb[size_t(i)], plain[size_t(i)], 1e-6 + 1e-6 * std::fabs(plain[size_t(i)]));
    vectorClipTubeFast(sweep.data(), plain.data(), count);
    vectorClipTubePBFast(sweep.data(), pb.data(), count, 1.0f, 1.0f);
    for (int i = 0; i < count; ++i) EXPECT_NEAR(pb[size_t(i)], plain[size_t(i)], 1e-6 + 1e-6 * std::fabs(plain[size_t(i)]));
}

struct Table {
    // f(x) = x^2 over 0..1 in 8 points plus the guard point.
    Table() {
        for (int i = 0; i < 8; ++i) samples[i] = float(i * i) / 49.0f;
        samples[8] = samples[7];
    }
    float lookup(float x, float scale = 1.0f, float gain = 1.0f) {
        float out = -1.0f;
        const std::int32_t run = 1;
        vectorTableLookup(samples, 0.0f, 0, 7.0f, 7, &x, &scale, &gain, &run, &out, 1);
        return out;
    }
    float samples[9];
};

TEST(VectorTableLookup, InterpolatesAndHoldsInputsOutsideTheTableAtItsEnds) {
    Table t;
    struct Case {
        float x;
        float expected;
    };
    const Case cases[] = {
        {0.0f, 0.0f},
        {1.0f / 7.0f, 1.0f / 49.0f},
        {1.5f / 7.0f, 2.5f / 49.0f}, // halfway between points 1 and 2
        {1.0f, 1.0f},                // last point, fraction 0
        {-1e-7f, 0.0f},              // a hair below the range reads the first point, not the last
        {-3.0f, 0.0f},
        {1.0f + 1e-6f, 1.0f},
        {25.0f, 1.0f},
        {std::nanf(""), 0.0f},
    };
    for (const Case& c : cases) EXPECT_NEAR(t.lookup(c.x), c.expected, 1e-6) << "x " << c.x;
    // Scale and gain of a run.
    EXPECT_NEAR(t.lookup(0.5f, 2.0f), 1.0f, 1e-6);
    EXPECT_NEAR(t.lookup(4.0f / 7.0f, 1.0f, 3.0f), 3.0f * 16.0f / 49.0f, 1e-6);
}

TEST(VectorTableLookup, RunsUseTheirOwnScaleAndGainAndStopAtN) {
    Table t;
    float x[11];
    for (int i = 0; i < 11; ++i) x[i] = float(i % 8) / 7.0f;
    const float scale[] = {1.0f, 0.5f, 1.0f};
    const float gain[] = {1.0f, 2.0f, -1.0f};
    const std::int32_t runs[] = {3, 5, 100};
    float out[12];
    std::fill(out, out + 12, 99.0f);
    vectorTableLookup(t.samples, 0.0f, 0, 7.0f, 7, x, scale, gain, runs, out, 11);
    for (int i = 0; i < 11; ++i) {
        const int run = i < 3 ? 0 : (i < 8 ? 1 : 2);
        const double position = x[i] * scale[run] * 7.0;
        EXPECT_NEAR(out[i], gain[run] * position * position / 49.0, 0.011) << i; // chords of x^2
        if (run == 1 && (i % 8) % 2 == 0) {
            EXPECT_NEAR(out[i], gain[run] * position * position / 49.0, 1e-6) << i;
        }
    }
    EXPECT_EQ(out[11], 99.0f);
}

} // namespace
