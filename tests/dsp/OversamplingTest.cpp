#include "dsp/CpuFeatures.h"
#include "dsp/sr/HalfbandDesign.h"
#include "dsp/sr/HalfbandVectorAvx2.h"
#include "dsp/sr/IIRConverter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include "KernelSetScope.h"

namespace {

constexpr double pi = std::numbers::pi;

// One oversampling setup as an owner builds it: a style on an environment at a host rate, and
// an interpolator/decimator pair on that style.
struct Oversampler {
    Oversampler(float rate, int requestedFactor, int maxBlock = 256)
        : environment(maxBlock), style(&environment, requestedFactor) {
        environment.setSampleRate(rate);
        factor = style.getFactor();
        up.reset(style.createInterpolator());
        down.reset(style.createDecimator());
    }

    // Host rate -> oversampled -> host rate, in chunks of `chunk` samples.
    std::vector<float> roundTrip(const std::vector<float>& in, int chunk = 256) {
        std::vector<float> high(static_cast<size_t>(chunk) * factor), out(in.size());
        for (size_t done = 0; done < in.size(); done += chunk) {
            const int n = static_cast<int>(std::min<size_t>(chunk, in.size() - done));
            EXPECT_TRUE(up->process(in.data() + done, high.data(), n));
            EXPECT_TRUE(down->process(high.data(), out.data() + done, n));
        }
        return out;
    }

    // Oversampled signal -> host rate, in chunks of `chunk` host samples.
    std::vector<float> decimate(const std::vector<float>& high, int chunk = 256) {
        std::vector<float> out(high.size() / factor);
        for (size_t done = 0; done < out.size(); done += chunk) {
            const int n = static_cast<int>(std::min<size_t>(chunk, out.size() - done));
            down->process(high.data() + done * factor, out.data() + done, n);
        }
        return out;
    }

    wave::Environment environment;
    sr::IIRConverterStyle style;
    int factor = 1;
    std::unique_ptr<sr::ConverterBase> up;
    std::unique_ptr<sr::ConverterBase> down;
};

std::vector<float> sine(size_t length, double cyclesPerSample, double amplitude) {
    std::vector<float> s(length);
    for (size_t i = 0; i < length; ++i)
        s[i] = static_cast<float>(amplitude * std::sin(2 * pi * cyclesPerSample * i));
    return s;
}

// Least-squares fit of a sinusoid of known frequency (plus offset) from sample `skip` on;
// returns the fitted amplitude and the ratio of fitted to residual energy in dB.
struct SineFit {
    double amplitude;
    double snrDb;
};

SineFit fitSine(const std::vector<float>& y, double cyclesPerSample, size_t skip) {
    const double w = 2 * pi * cyclesPerSample;
    double s[3][3] = {}, r[3] = {};
    for (size_t i = skip; i < y.size(); ++i) {
        const double v[3] = {std::cos(w * i), std::sin(w * i), 1.0};
        for (int a = 0; a < 3; ++a) {
            r[a] += v[a] * y[i];
            for (int b = 0; b < 3; ++b) s[a][b] += v[a] * v[b];
        }
    }
    auto det = [](const double m[3][3]) {
        return m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) -
               m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
               m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
    };
    double x[3];
    for (int k = 0; k < 3; ++k) {
        double m[3][3];
        for (int a = 0; a < 3; ++a)
            for (int b = 0; b < 3; ++b) m[a][b] = b == k ? r[a] : s[a][b];
        x[k] = det(m) / det(s);
    }
    double signal = 0, error = 0;
    for (size_t i = skip; i < y.size(); ++i) {
        const double f = x[0] * std::cos(w * i) + x[1] * std::sin(w * i) + x[2];
        signal += f * f;
        error += (y[i] - f) * (y[i] - f);
    }
    return {std::hypot(x[0], x[1]), 10 * std::log10(signal / std::max(error, 1e-300))};
}

size_t peakIndex(const std::vector<float>& y) {
    size_t peak = 0;
    for (size_t i = 1; i < y.size(); ++i)
        if (std::fabs(y[i]) > std::fabs(y[peak])) peak = i;
    return peak;
}

// The vector kernel sets: SSE2 runs everywhere, AVX2+FMA only on a CPU that has both (its rows
// are skipped elsewhere). The SSE2 decimator carries the last odd sample as it is; the AVX2+FMA
// one carries it scaled for its branch, so only the SSE2 carry can be compared with the scalar
// kernels' directly.
struct KernelForms {
    dsp::KernelSet set;
    const char* name;
    void (*interpolateStage)(const float*, int, float*, const float*, float*, int);
    void (*decimateStage)(const float*, int, float*, float&, const float*, float*, int);
    bool (*interpolateCascade)(const float*, const int32_t*, int, float*, const float*, float*, int);
    bool (*decimateCascade)(const float*, const int32_t*, int, float*, float*, const float*, float*, int);
    int (*stateSize)(int count);
    bool carriesTheOddSampleUnscaled;
};

const KernelForms kernelForms[] = {
    {dsp::KernelSet::Sse2, "SSE2", sr::interpolateStageVector, sr::decimateStageVector, sr::interpolateCascadeVector,
     sr::decimateCascadeVector, [](int count) { return sr::vectorStateSizeFor(count); }, true},
    {dsp::KernelSet::Avx2Fma, "AVX2+FMA", sr::interpolateStageAvx2, sr::decimateStageAvx2, sr::interpolateCascadeAvx2,
     sr::decimateCascadeAvx2, [](int count) { return sr::avx2StateSizeFor(count); }, false},
};

bool runsHere(const KernelForms& forms) {
    return forms.set == dsp::KernelSet::Sse2 || dsp::detectedKernelSet() == dsp::KernelSet::Avx2Fma;
}

// ---------------------------------------------------------------------------------------------
// Factor and latency rules.

struct FactorCase {
    float rate;
    int requested;
    int factor;
    int latency;
};

constexpr FactorCase factorTable[] = {
    {48000, 0, 1, 0},   {48000, 1, 1, 0},   {48000, 2, 2, 3},   {48000, 3, 2, 3},   {48000, 6, 4, 4},
    {48000, 8, 8, 4},   {48000, 16, 16, 5}, {48000, 64, 32, 5}, {44100, 2, 2, 3},   {44100, 16, 16, 5},
    {44100, 32, 32, 5}, {88200, 32, 16, 4}, {96000, 2, 2, 2},   {96000, 4, 4, 3},   {96000, 8, 8, 4},
    {96000, 16, 16, 4}, {96000, 32, 16, 4}, {192000, 4, 4, 3},  {192000, 32, 8, 4}, {48001, 4, 4, 4},
    {48002, 4, 4, 3},   {384000, 32, 4, 3}, {1536001, 2, 1, 0}, {768000, 2, 2, 2},
};

TEST(OversamplingRules, EffectiveFactorAndLatency) {
    for (const FactorCase& c : factorTable) {
        SCOPED_TRACE(std::to_string(c.rate) + " Hz, requested " + std::to_string(c.requested));
        wave::Environment environment;
        environment.setSampleRate(c.rate);
        sr::IIRConverterStyle style(&environment, c.requested);
        EXPECT_EQ(style.getFactor(), c.factor);
        EXPECT_EQ(style.getLatency(c.requested), c.latency);
        EXPECT_EQ(style.getMaxFactor(), 32);
        EXPECT_EQ(sr::stageCountFor(c.requested, c.rate), static_cast<int>(std::log2(c.factor)));
    }
}

TEST(OversamplingRules, DesignFollowsFactorAndRateLazily) {
    wave::Environment environment;
    environment.setSampleRate(44100);
    sr::IIRConverterStyle style(&environment, 2);
    EXPECT_EQ(style.getFactor(), 2);
    EXPECT_EQ(style.getStageSizes(), (std::vector<int32_t>{6})); // order 13
    environment.setSampleRate(96000);
    EXPECT_EQ(style.getStageSizes(), (std::vector<int32_t>{6})); // not yet re-designed
    EXPECT_EQ(style.getFactor(), 2);
    EXPECT_EQ(style.getStageSizes(), (std::vector<int32_t>{3})); // order 7
    style.setFactor(6);
    EXPECT_EQ(style.getFactor(), 4);
    EXPECT_EQ(style.getStageSizes(), (std::vector<int32_t>{3, 3}));
    style.setFactor(1);
    EXPECT_EQ(style.getFactor(), 1);
    EXPECT_TRUE(style.getCoefficients().empty());
    EXPECT_TRUE(style.getStageSizes().empty());
}

// A style built for at most 8x keeps no room for more, runs larger requests at 8x, and its
// converters give what an unbounded style's give over a whole block (the stage-by-stage
// reference runs through the converters' working memory, which now holds only 4 blocks).
TEST(OversamplingRules, AStyleBoundedToAFactorRunsAtMostThatFactor) {
    wave::Environment environment;
    environment.setSampleRate(48000);
    sr::IIRConverterStyle bounded(&environment, 32, 8);
    sr::IIRConverterStyle unbounded(&environment, 8);
    EXPECT_EQ(bounded.getMaxFactor(), 8);
    EXPECT_EQ(bounded.getFactor(), 8);
    EXPECT_EQ(bounded.getLatency(32), unbounded.getLatency(8));
    EXPECT_EQ(sr::IIRConverterStyle(&environment, 1, 6).getMaxFactor(), 4);

    const int n = environment.getMaxBlockSize();
    std::vector<float> in(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) in[static_cast<size_t>(i)] = static_cast<float>(std::sin(0.05 * i));
    std::vector<float> highA(static_cast<size_t>(8 * n)), highB(highA.size()), outA(in.size()), outB(in.size());
    for (bool scalar : {true, false}) {
        std::unique_ptr<sr::IIRConverter> upA(static_cast<sr::IIRConverter*>(bounded.createInterpolator()));
        std::unique_ptr<sr::IIRConverter> downA(static_cast<sr::IIRConverter*>(bounded.createDecimator()));
        std::unique_ptr<sr::IIRConverter> upB(static_cast<sr::IIRConverter*>(unbounded.createInterpolator()));
        std::unique_ptr<sr::IIRConverter> downB(static_cast<sr::IIRConverter*>(unbounded.createDecimator()));
        for (sr::IIRConverter* c : {upA.get(), downA.get(), upB.get(), downB.get()}) c->useScalarKernels(scalar);
        ASSERT_TRUE(upA->process(in.data(), highA.data(), n));
        ASSERT_TRUE(upB->process(in.data(), highB.data(), n));
        EXPECT_EQ(highA, highB);
        ASSERT_TRUE(downA->process(highA.data(), outA.data(), n));
        ASSERT_TRUE(downB->process(highB.data(), outB.data(), n));
        EXPECT_EQ(outA, outB);
    }
}

struct CascadeCase {
    float rate;
    int factor;
    std::vector<int32_t> sizes;
};

TEST(OversamplingRules, CascadeStageOrders) {
    const CascadeCase cases[] = {
        {44100, 2, {6}},           {44100, 4, {6, 3}},           {44100, 8, {5, 3, 3}},
        {44100, 16, {6, 4, 3, 3}}, {44100, 32, {6, 4, 3, 3, 3}}, {96000, 2, {3}},
        {96000, 4, {3, 3}},        {96000, 8, {4, 3, 3}},        {96000, 16, {3, 4, 3, 3}},
    };
    for (const CascadeCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.rate) + " Hz x" + std::to_string(c.factor));
        wave::Environment environment;
        environment.setSampleRate(c.rate);
        sr::IIRConverterStyle style(&environment, c.factor);
        EXPECT_EQ(style.getFactor(), c.factor);
        EXPECT_EQ(style.getStageSizes(), c.sizes);
        const std::vector<float>& coefficients = style.getCoefficients();
        size_t offset = 0;
        for (int32_t size : c.sizes) {
            for (int32_t i = 0; i < size; ++i) {
                const float v = coefficients[offset + i];
                EXPECT_GT(v, 0.0f);
                EXPECT_LT(v, 1.0f);
                if (i > 0) {
                    EXPECT_GT(v, coefficients[offset + i - 1]);
                }
            }
            offset += size;
        }
        EXPECT_EQ(offset, coefficients.size());
    }
}

// Magnitude of one halfband stage, 0.5 |A(z^2) + z^-1 B(z^2)|, from its coefficients.
double stageMagnitude(const float* coefficients, int count, double w) {
    using C = std::complex<double>;
    const C zInverse = std::polar(1.0, -w);
    const C z2Inverse = zInverse * zInverse;
    C a = 1.0, b = 1.0;
    for (int i = 0; i < count; ++i) {
        const C section = (double(coefficients[i]) + z2Inverse) / (1.0 + double(coefficients[i]) * z2Inverse);
        (i % 2 == 0 ? a : b) *= section;
    }
    return std::abs(0.5 * (a + zInverse * b));
}

TEST(OversamplingRules, HalfbandStagesAreEquiripple) {
    // Every stage the cascades use. An elliptic design has all its stopband peaks at the same
    // height, reached again at the stopband edge pi - edge; a wrong pole formula breaks that.
    struct StageCase {
        int order;
        float edge;
        double minAttenuationDb;
    };
    const StageCase cases[] = {
        {13, 1.3823007f, 85.0}, {11, 1.3948672f, 69.0}, {9, 1.0838494f, 86.0},
        {9, 1.2566371f, 69.5},  {7, 1.0367255f, 69.0},
    };
    for (const StageCase& c : cases) {
        SCOPED_TRACE(c.order);
        float coefficients[sr::maxStageCoefficients];
        const int count = sr::designHalfbandStage(c.order, c.edge, coefficients);
        ASSERT_EQ(count, (c.order - 1) / 2);
        const double edgeAttenuation = -20 * std::log10(stageMagnitude(coefficients, count, pi - c.edge));
        EXPECT_GT(edgeAttenuation, c.minAttenuationDb);
        int peaks = 0;
        const int steps = 20000;
        double previous = 0, beforePrevious = 0;
        for (int i = 0; i <= steps; ++i) {
            const double w = (pi - c.edge) + c.edge * i / steps;
            const double m = stageMagnitude(coefficients, count, w);
            if (i >= 2 && previous > beforePrevious && previous > m) {
                ++peaks;
                EXPECT_NEAR(-20 * std::log10(previous), edgeAttenuation, 0.05);
            }
            beforePrevious = previous;
            previous = m;
        }
        // One ripple peak between each pair of stopband zeros (the last zero sits at pi).
        EXPECT_EQ(peaks, (c.order - 1) / 2);
        // Passband flat within 1e-5 dB up to the edge.
        for (int i = 0; i <= 100; ++i) {
            const double m = stageMagnitude(coefficients, count, c.edge * i / 100);
            EXPECT_NEAR(20 * std::log10(m), 0.0, 1e-5);
        }
    }
}

// One stage of every size the kernels accept: each vector form against the scalar one over odd
// lengths and unaligned buffers, decimating in place as the converters do.
TEST(OversamplingKernels, VectorStagesFollowTheScalarStages) {
    const float coefficients[sr::maxStageCoefficients] = {0.0412f, 0.1586f, 0.3282f,
                                                          0.5289f, 0.7326f, 0.9148f};
    constexpr float guard = -777.0f;
    for (const KernelForms& forms : kernelForms) {
        if (!runsHere(forms)) continue;
        for (int count = 1; count <= sr::maxStageCoefficients; ++count) {
            for (int n : {1, 2, 3, 5, 8, 33, 64}) {
                SCOPED_TRACE(std::string(forms.name) + ", count " + std::to_string(count) + ", length " +
                             std::to_string(n));
                float scalarState[32] = {}, vectorState[128] = {};
                float scalarCarry = 0, vectorCarry = 0;
                double worst = 0;
                for (int round = 0; round < 3; ++round) {
                    std::vector<float> in(static_cast<size_t>(2 * n) + 1);
                    for (size_t i = 0; i < in.size(); ++i)
                        in[i] =
                            static_cast<float>(std::sin(0.9 * (i + round * 17.0)) + 0.2 * std::cos(2.1 * i));
                    std::vector<float> upS(2 * n), upV(2 * n + 2, guard);
                    sr::interpolateStage(coefficients, count, scalarState, in.data() + 1, upS.data(), n);
                    forms.interpolateStage(coefficients, count, vectorState, in.data() + 1, upV.data() + 1,
                                           n);
                    EXPECT_EQ(upV.front(), guard);
                    EXPECT_EQ(upV.back(), guard);
                    for (int i = 0; i < 2 * n; ++i)
                        worst = std::max(worst, std::fabs(double(upV[i + 1]) - upS[i]));

                    std::vector<float> downS(n), inPlace(in.begin(), in.end());
                    inPlace.push_back(guard);
                    sr::decimateStage(coefficients, count, scalarState + 16, scalarCarry, in.data() + 1,
                                      downS.data(), n);
                    forms.decimateStage(coefficients, count, vectorState + 64, vectorCarry,
                                        inPlace.data() + 1, inPlace.data() + 1, n);
                    EXPECT_EQ(inPlace.back(), guard);
                    if (forms.carriesTheOddSampleUnscaled) {
                        EXPECT_EQ(vectorCarry, scalarCarry);
                    }
                    for (int i = 0; i < n; ++i)
                        worst = std::max(worst, std::fabs(double(inPlace[i + 1]) - downS[i]));
                }
                EXPECT_LE(worst, 1e-6);
            }
        }
    }
}

// Whole cascades in one pass against the same cascades stage by stage through the stage kernels
// of the same set: the same bits, the same state and carries afterwards (so the two may take
// turns), for every design cascade and for lengths with and without the single-sample tail.
TEST(OversamplingKernels, CascadePassEqualsStageByStage) {
    for (const KernelForms& forms : kernelForms) {
        if (!runsHere(forms)) continue;
        for (float rate : {44100.0f, 96000.0f, 192000.0f}) {
            for (int factor = 2; factor <= 32; factor *= 2) {
                wave::Environment environment;
                environment.setSampleRate(rate);
                sr::IIRConverterStyle style(&environment, factor);
                if (style.getFactor() != factor) continue;
                const float* coefficients = style.getCoefficients().data();
                const std::vector<int32_t>& sizes = style.getStageSizes();
                const int stages = style.getStageCount();
                int stateFloats = 0;
                for (int32_t size : sizes) stateFloats += forms.stateSize(size);
                std::vector<float> cascadeState(stateFloats), stagesState(stateFloats);
                float cascadeCarries[sr::maxHalfbandStages] = {}, stagesCarries[sr::maxHalfbandStages] = {};
                for (int n : {5, 64, 1, 2, 33, 7, 10}) {
                    SCOPED_TRACE(std::string(forms.name) + ", " + std::to_string(static_cast<int>(rate)) +
                                 " Hz, x" + std::to_string(factor) + ", length " + std::to_string(n));
                    std::vector<float> host(n);
                    for (int i = 0; i < n; ++i)
                        host[i] = static_cast<float>(std::sin(0.7 * i + n) + 0.3 * std::cos(2.6 * i));
                    // Stage by stage, the way the converters ran before: ping-pong through two buffers.
                    std::vector<float> a(static_cast<size_t>(n) * factor), b(a.size());
                    const float* source = host.data();
                    int length = n, coefficientOffset = 0, stateOffset = 0;
                    for (int s = 0; s < stages; ++s) {
                        float* destination = s % 2 == 0 ? a.data() : b.data();
                        forms.interpolateStage(coefficients + coefficientOffset, sizes[s],
                                               stagesState.data() + stateOffset, source, destination, length);
                        source = destination;
                        length *= 2;
                        coefficientOffset += sizes[s];
                        stateOffset += forms.stateSize(sizes[s]);
                    }
                    const std::vector<float> high(source, source + static_cast<size_t>(n) * factor);
                    std::vector<float> up(high.size());
                    const bool fused = forms.interpolateCascade(
                        coefficients, sizes.data(), stages, cascadeState.data(), host.data(), up.data(), n);
                    if (!fused) {
                        // Nothing touched: the caller runs the stages itself.
                        EXPECT_EQ(cascadeState, std::vector<float>(stateFloats));
                        EXPECT_EQ(up, std::vector<float>(up.size()));
                        break;
                    }
                    EXPECT_EQ(up, high);
                    EXPECT_EQ(cascadeState, stagesState);

                    std::vector<float> work(high);
                    for (int s = stages - 1; s >= 0; --s) {
                        length /= 2;
                        coefficientOffset -= sizes[s];
                        stateOffset -= forms.stateSize(sizes[s]);
                        forms.decimateStage(coefficients + coefficientOffset, sizes[s],
                                            stagesState.data() + stateOffset, stagesCarries[s], work.data(),
                                            work.data(), length);
                    }
                    std::vector<float> down(n, -5.0f);
                    ASSERT_TRUE(forms.decimateCascade(coefficients, sizes.data(), stages, cascadeState.data(),
                                                      cascadeCarries, high.data(), down.data(), n));
                    EXPECT_EQ(down, std::vector<float>(work.begin(), work.begin() + n));
                    EXPECT_EQ(cascadeState, stagesState);
                    for (int s = 0; s < stages; ++s) EXPECT_EQ(cascadeCarries[s], stagesCarries[s]);
                }
            }
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Measurements on signals, for every supported factor at the common host rates.

struct RateFactor {
    float rate;
    int factor;
};

std::vector<RateFactor> supportedConfigurations() {
    std::vector<RateFactor> list;
    for (float rate : {44100.0f, 48000.0f, 96000.0f, 192000.0f})
        for (int factor = 2; factor <= 32; factor *= 2)
            if ((1 << sr::stageCountFor(factor, rate)) == factor) list.push_back({rate, factor});
    return list;
}

class OversamplingSignal : public ::testing::TestWithParam<RateFactor> {};

TEST_P(OversamplingSignal, ImpulsePeakAtReportedLatency) {
    const RateFactor p = GetParam();
    Oversampler os(p.rate, p.factor);
    ASSERT_EQ(os.factor, p.factor);
    const int latency = os.style.getLatency(p.factor);
    // A band-limited impulse (Hann-windowed sinc, cutoff a quarter of the host rate, centred on
    // t0). A full-band unit impulse would be smeared by the rising group delay near the band edge
    // of these steep designs, so its largest sample can fall one sample late; the reported
    // latency is the delay of the audible band.
    const int t0 = 64, half = 24;
    std::vector<float> in(512, 0.0f);
    for (int i = -half; i <= half; ++i) {
        const double s = i == 0 ? 0.5 : std::sin(0.5 * pi * i) / (pi * i);
        in[t0 + i] = static_cast<float>(s * (0.5 + 0.5 * std::cos(pi * i / (half + 1))));
    }
    const std::vector<float> out = os.roundTrip(in, 100);
    EXPECT_EQ(static_cast<int>(peakIndex(out)), t0 + latency);

    // The centre of gravity of the unit-impulse response (its group delay at DC) rounds to the
    // latency as well.
    Oversampler fresh(p.rate, p.factor);
    std::vector<float> impulse(512, 0.0f);
    impulse[0] = 1.0f;
    const std::vector<float> h = fresh.roundTrip(impulse);
    double sum = 0, moment = 0;
    for (size_t i = 0; i < h.size(); ++i) {
        sum += h[i];
        moment += i * h[i];
    }
    EXPECT_NEAR(sum, 1.0, 1e-4);
    EXPECT_NEAR(moment / sum, latency, 0.25);
}

TEST_P(OversamplingSignal, PassbandSineComesBackClean) {
    const RateFactor p = GetParam();
    // Thresholds: the cascades are flat to far below 0.001 dB in the passband, and what remains
    // after fitting the sine is float rounding, measured at 124 dB or more.
    for (double frequency : {1000.0, 0.2 * p.rate}) {
        SCOPED_TRACE(frequency);
        Oversampler os(p.rate, p.factor);
        const double cycles = frequency / p.rate;
        const SineFit fit = fitSine(os.roundTrip(sine(2048, cycles, 0.5), 64), cycles, 256);
        EXPECT_NEAR(20 * std::log10(fit.amplitude / 0.5), 0.0, 0.001);
        EXPECT_GT(fit.snrDb, 110.0);
    }
}

TEST_P(OversamplingSignal, DecimatorRejectsTonesAboveHostNyquist) {
    const RateFactor p = GetParam();
    // Tones at the oversampled rate from 0.7 of the host rate (past every first stage's stopband
    // edge, 0.56 or 0.67 of the host rate) up to the oversampled Nyquist, and in particular the
    // tones next to multiples of the host rate, which fold back to low frequencies. Every stage
    // stops at least 69.4 dB (85 dB for the 13th-order stage alone at 2x up to 48 kHz).
    const double margin = p.rate <= 48001.0f && p.factor == 2 ? 84.0 : 68.0;
    std::vector<double> tones = {0.7, 0.8, 0.93};
    for (int k = 1; k <= p.factor / 2; ++k) {
        tones.push_back(k + 0.31);
        tones.push_back(k + 0.37);
        tones.push_back(k - 0.31);
    }
    double worst = 1e9;
    for (double tone : tones) {
        if (tone < 0.7 || tone >= 0.49 * p.factor) continue;
        Oversampler os(p.rate, p.factor);
        const size_t hostLength = 640, skip = 128;
        const std::vector<float> out = os.decimate(sine(hostLength * p.factor, tone / p.factor, 1.0));
        double energy = 0;
        for (size_t i = skip; i < out.size(); ++i) energy += double(out[i]) * out[i];
        const double rejection = 10 * std::log10(0.5 / std::max(energy / (out.size() - skip), 1e-300));
        worst = std::min(worst, rejection);
        EXPECT_GT(rejection, margin) << "tone at " << tone << " x host rate";
    }
    RecordProperty("worstRejectionDb", std::to_string(worst));
}

TEST_P(OversamplingSignal, PhaseCompensatedDryNullsAgainstOversampledPath) {
    const RateFactor p = GetParam();
    Oversampler os(p.rate, p.factor);
    sr::IIRPhaseCompensator compensator(&os.style);
    wave::Input input(&os.environment);
    compensator.input = &input;

    // Broadband material: two sines and a decaying burst of noise-like content.
    std::vector<float> dry(1500);
    unsigned seed = 12345;
    for (size_t i = 0; i < dry.size(); ++i) {
        seed = seed * 1664525u + 1013904223u;
        const double noise = (static_cast<double>(seed >> 8) / 16777216.0 - 0.5) * std::exp(-double(i) / 400);
        dry[i] = static_cast<float>(0.3 * std::sin(0.05 * i) + 0.2 * std::sin(1.9 * i) + noise);
    }

    // Processed path: oversampled, a linear gain at the high rate, back down, in chunks of 97.
    std::vector<float> wet = os.roundTrip(dry, 97);

    // Dry path through the compensator in the graph, in chunks of 128.
    std::vector<float> compensated(dry.size());
    double residual = 0, level = 0, delayResidual = 0;
    const int latency = os.style.getLatency(p.factor);
    for (size_t done = 0; done < dry.size(); done += 128) {
        const int n = static_cast<int>(std::min<size_t>(128, dry.size() - done));
        input.setHostSamples(dry.data() + done, n);
        os.environment.advanceFrame();
        const wave::BasicBlock<float>* block = compensator.pull(n);
        std::copy(block->data, block->data + n, compensated.begin() + done);
        os.environment.process(n, 0);
    }
    for (size_t i = 0; i < dry.size(); ++i) {
        residual += std::pow(double(compensated[i]) - wet[i], 2);
        level += double(wet[i]) * wet[i];
        if (i >= static_cast<size_t>(latency))
            delayResidual += std::pow(double(dry[i - latency]) - wet[i], 2);
    }
    // Within float rounding: the null is at least 120 dB deep...
    EXPECT_LT(10 * std::log10(std::max(residual, 1e-300) / level), -120.0);
    // ...whereas a plain delay by the latency leaves the phase error of the allpass filters.
    EXPECT_GT(10 * std::log10(delayResidual / level), -40.0);
}

TEST_P(OversamplingSignal, ChunkingDoesNotChangeTheResult) {
    const RateFactor p = GetParam();
    std::vector<float> in(1000);
    for (size_t i = 0; i < in.size(); ++i)
        in[i] = static_cast<float>(std::sin(0.37 * i) + 0.25 * std::cos(2.3 * i));
    for (const KernelForms& forms : kernelForms) {
        if (!runsHere(forms)) continue;
        SCOPED_TRACE(forms.name);
        KernelSetScope scope(forms.set);
        Oversampler whole(p.rate, p.factor);
        ASSERT_EQ(static_cast<sr::IIRConverter*>(whole.down.get())->vectorKernelSet(), forms.set);
        const std::vector<float> reference = whole.roundTrip(in, 256);
        // Odd chunk lengths exercise the odd-sample carry of every decimation stage. An environment
        // with 64-sample blocks makes the converters split 200-sample calls into internal rounds.
        Oversampler odd(p.rate, p.factor);
        EXPECT_EQ(odd.roundTrip(in, 7), reference);
        Oversampler small(p.rate, p.factor, 64);
        EXPECT_EQ(small.roundTrip(in, 200), reference);
    }
}

// Each vector kernel set against the scalar reference over a whole cascade: odd chunk lengths
// (the single-sample tails), buffers that start one float past a vector boundary, and guard
// zones around every output that must stay untouched.
TEST_P(OversamplingSignal, VectorKernelsFollowTheScalarReference) {
    const RateFactor p = GetParam();
    for (const KernelForms& forms : kernelForms) {
        if (!runsHere(forms)) continue;
        SCOPED_TRACE(forms.name);
        KernelSetScope scope(forms.set);
        Oversampler vector(p.rate, p.factor);
        Oversampler scalar(p.rate, p.factor);
        static_cast<sr::IIRConverter*>(scalar.up.get())->useScalarKernels(true);
        static_cast<sr::IIRConverter*>(scalar.down.get())->useScalarKernels(true);
        ASSERT_FALSE(static_cast<sr::IIRConverter*>(vector.up.get())->usesScalarKernels());
        ASSERT_EQ(static_cast<sr::IIRConverter*>(vector.up.get())->vectorKernelSet(), forms.set);

        constexpr float guard = 1234.5f;
        constexpr int margin = 5; // one float off alignment plus a guard zone of four
        std::vector<float> in(1200);
        unsigned noise = 12345;
        for (size_t i = 0; i < in.size(); ++i) {
            noise = noise * 1664525u + 1013904223u;
            in[i] = static_cast<float>(0.6 * std::sin(0.37 * i) + 0.3 * std::cos(2.9 * i)) +
                    0.1f * (static_cast<float>(noise >> 8) / 16777216.0f - 0.5f);
        }
        const int chunks[] = {1, 7, 64, 3, 256, 255, 2, 131};
        std::vector<float> highV(256 * p.factor + 2 * margin), highS(256 * p.factor);
        std::vector<float> outV(256 + 2 * margin), outS(256);
        double worstUp = 0, worstDown = 0;
        size_t done = 0;
        for (int k = 0; done < in.size(); ++k) {
            const int n = static_cast<int>(std::min<size_t>(chunks[k % 8], in.size() - done));
            const int high = n * p.factor;
            std::fill(highV.begin(), highV.end(), guard);
            std::fill(outV.begin(), outV.end(), guard);
            ASSERT_TRUE(vector.up->process(in.data() + done, highV.data() + margin, n));
            ASSERT_TRUE(scalar.up->process(in.data() + done, highS.data(), n));
            for (int i = 0; i < high; ++i)
                worstUp = std::max(worstUp, std::fabs(double(highV[margin + i]) - highS[i]));
            ASSERT_TRUE(vector.down->process(highV.data() + margin, outV.data() + margin, n));
            ASSERT_TRUE(scalar.down->process(highS.data(), outS.data(), n));
            for (int i = 0; i < n; ++i)
                worstDown = std::max(worstDown, std::fabs(double(outV[margin + i]) - outS[i]));
            for (int i = 0; i < margin; ++i) {
                EXPECT_EQ(highV[i], guard);
                EXPECT_EQ(highV[margin + high + i], guard) << "interpolator wrote past " << n << " samples";
                EXPECT_EQ(outV[i], guard);
                EXPECT_EQ(outV[margin + n + i], guard) << "decimator wrote past " << n << " samples";
            }
            done += static_cast<size_t>(n);
        }
        // The signal peaks near 1: the kernels agree to about float rounding.
        EXPECT_LE(worstUp, 1e-6);
        EXPECT_LE(worstDown, 1e-6);
    }
}

std::string configurationName(const ::testing::TestParamInfo<RateFactor>& info) {
    return std::to_string(static_cast<int>(info.param.rate)) + "Hz_x" + std::to_string(info.param.factor);
}

INSTANTIATE_TEST_SUITE_P(Rates, OversamplingSignal, ::testing::ValuesIn(supportedConfigurations()),
                         configurationName);

// ---------------------------------------------------------------------------------------------
// Lifecycle.

TEST(Oversampling, FactorOneDoesNothing) {
    wave::Environment environment;
    environment.setSampleRate(48000);
    sr::IIRConverterStyle style(&environment, 1);
    std::unique_ptr<sr::ConverterBase> up(style.createInterpolator());
    std::unique_ptr<sr::ConverterBase> down(style.createDecimator());
    float in[4] = {1, 2, 3, 4};
    float out[4] = {9, 9, 9, 9};
    EXPECT_FALSE(up->process(in, out, 4));
    EXPECT_FALSE(down->process(in, out, 4));
    EXPECT_EQ(out[0], 9.0f);
    EXPECT_EQ(style.getLatency(1), 0);

    sr::IIRPhaseCompensator compensator(&style);
    wave::Input input(&environment);
    compensator.input = &input;
    input.setHostSamples(in, 4);
    environment.advanceFrame();
    EXPECT_EQ(compensator.pull(4), input.output); // the input's block, published unchanged
}

// A converter keeps the kernel set it was built with until it is reset (its state is laid out for
// that set), and then takes the set in force: the signal continues as a fresh converter's would.
TEST(Oversampling, ConvertersTakeTheKernelSetWhenBuiltOrReset) {
    const dsp::KernelSet detected = dsp::detectedKernelSet();
    std::vector<float> in(300);
    for (size_t i = 0; i < in.size(); ++i) in[i] = static_cast<float>(std::sin(0.3 * i));
    auto kernelSet = [](const Oversampler& os) {
        return static_cast<sr::IIRConverter*>(os.up.get())->vectorKernelSet();
    };
    std::unique_ptr<Oversampler> built;
    std::vector<float> sse2Output;
    {
        KernelSetScope sse2(dsp::KernelSet::Sse2);
        built = std::make_unique<Oversampler>(48000.0f, 8);
        sse2Output = Oversampler(48000.0f, 8).roundTrip(in);
    }
    Oversampler fresh(48000, 8);
    EXPECT_EQ(kernelSet(fresh), detected);
    // Still the SSE2 kernels after the set in force changed.
    EXPECT_EQ(kernelSet(*built), dsp::KernelSet::Sse2);
    EXPECT_EQ(built->roundTrip(in), sse2Output);

    built->up->reset();
    built->down->reset();
    EXPECT_EQ(kernelSet(*built), detected);
    EXPECT_EQ(built->roundTrip(in), fresh.roundTrip(in));
}

TEST(Oversampling, ResetRestoresAFreshStateAndFollowsANewFactor) {
    std::vector<float> in(300);
    for (size_t i = 0; i < in.size(); ++i) in[i] = static_cast<float>(std::sin(0.2 * i));
    Oversampler used(48000, 4);
    used.roundTrip(in);
    used.up->reset();
    used.down->reset();
    Oversampler fresh(48000, 4);
    EXPECT_EQ(used.roundTrip(in), fresh.roundTrip(in));

    // After a factor change the owner resets; the converters then run the new design.
    used.style.setFactor(16);
    used.up->reset();
    used.down->reset();
    used.factor = used.style.getFactor();
    ASSERT_EQ(used.factor, 16);
    Oversampler sixteen(48000, 16);
    EXPECT_EQ(used.roundTrip(in), sixteen.roundTrip(in));
}

} // namespace
