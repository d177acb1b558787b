/*
 * Checks the power-of-two real FFT and the analysis-window helpers against direct reference
 * computations. Each transform test sizes a shared `RealFft`, loads samples into a `Transform`,
 * then advances it by work units until `isComplete()`, and only then reads `result()` or the
 * magnitudes. The result uses a packed layout: the real parts of bins 0 to N/2 sit in the first
 * half, and the imaginary parts of bins 1 to N/2-1 sit after them. The window tests pin the
 * closed-form values, the window sums and the result of building a Kaiser window in several
 * pieces.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

#include "dsp/AnalysisWindow.h"
#include "dsp/RealFft.h"

namespace {

// Real and imaginary parts of bins 0 to N/2, indexed by bin.
struct Dft {
    std::vector<double> re, im;
};

// Direct transform of the windowed samples, bins 0 ... N/2.
Dft directTransform(const std::vector<float>& windowed) {
    const auto n = windowed.size();
    Dft d;
    for (std::size_t k = 0; k <= n / 2; ++k) {
        double re = 0.0, im = 0.0;
        for (std::size_t i = 0; i < n; ++i) {
            // Reducing k*i modulo n keeps the angle inside one turn, so the cosine and sine stay
            // accurate for large bins. For example, k=3, i=5, n=8 gives 15 % 8 = 7.
            const double a = 2.0 * std::numbers::pi * static_cast<double>(k * i % n) / static_cast<double>(n);
            re += windowed[i] * std::cos(a);
            // Subtracting the sine gives the e^(-j·angle) sign convention, which the packed
            // imaginary parts are compared against.
            im -= windowed[i] * std::sin(a);
        }
        d.re.push_back(re);
        d.im.push_back(im);
    }
    return d;
}

// Builds a repeatable pseudo-random signal in [-1, 1) from a fixed seed, so every run and every
// size sees the same data.
std::vector<float> testSignal(std::int32_t n) {
    std::vector<float> x(static_cast<std::size_t>(n));
    std::uint32_t state = 12345;
    for (auto& v : x) {
        // This linear congruential step wraps modulo 2^32 through unsigned overflow.
        state = state * 1664525u + 1013904223u;
        // The top 24 bits divided by 2^24 give a value in [0, 1) that a float holds exactly;
        // scaling by 2 and subtracting 1 maps it to [-1, 1).
        v = static_cast<float>(state >> 8) / static_cast<float>(1u << 24) * 2.0f - 1.0f;
    }
    return x;
}

TEST(RealFft, MatchesTheDirectTransformInThePackedLayout) {
    for (const std::int32_t n : {4, 8, 16, 32, 256, 2048}) {
        SCOPED_TRACE(n);
        // The buffers are sized for 2048 once, and `setSize` then picks each smaller transform
        // inside them.
        RealFft fft(2048);
        fft.setKaiserWindow();
        fft.setSize(n);
        ASSERT_EQ(fft.size, n);
        const std::vector<float> x = testSignal(n);
        RealFft::Transform t(&fft);
        t.load(0, x.data(), n);
        t.advance(fft.totalWork);
        ASSERT_TRUE(t.isComplete());

        std::vector<float> windowed(x.size());
        // The sum of |windowed| bounds the size of any bin, so the tolerance grows with the signal
        // and with the log2(n) butterfly stages. At n=2048 the tolerance is 2e-6 · scale · 11.
        double scale = 0.0;
        for (std::int32_t i = 0; i < n; ++i) {
            windowed[static_cast<std::size_t>(i)] = fft.window[i] * x[static_cast<std::size_t>(i)];
            scale += std::fabs(windowed[static_cast<std::size_t>(i)]);
        }
        const Dft d = directTransform(windowed);
        const double tolerance = 2e-6 * scale * std::log2(n);
        const float* r = t.result();
        const std::int32_t h = n / 2;
        // DC and Nyquist have no imaginary part, so their real values take slots 0 and h. For
        // 0<k<h, slot k holds Re and slot h+k holds Im.
        EXPECT_NEAR(r[0], d.re[0], tolerance);
        EXPECT_NEAR(r[h], d.re[static_cast<std::size_t>(h)], tolerance);
        for (std::int32_t k = 1; k < h; ++k) {
            EXPECT_NEAR(r[k], d.re[static_cast<std::size_t>(k)], tolerance) << k;
            EXPECT_NEAR(r[h + k], d.im[static_cast<std::size_t>(k)], tolerance) << k;
        }

        // Prefilled with -1 so that any entry the call fails to write would show up.
        std::vector<float> mags(static_cast<std::size_t>(n), -1.0f);
        t.writeMagnitudes(mags.data(), n);
        for (std::int32_t k = 0; k <= h; ++k) {
            const double expected =
                std::hypot(d.re[static_cast<std::size_t>(k)], d.im[static_cast<std::size_t>(k)]) *
                fft.magnitudeScale;
            EXPECT_NEAR(mags[static_cast<std::size_t>(k)], expected, tolerance * fft.magnitudeScale * 2) << k;
        }
        // The upper half mirrors the lower half exactly. With n=8, mags[5] equals mags[3] and
        // mags[7] equals mags[1].
        for (std::int32_t k = h + 1; k < n; ++k)
            EXPECT_EQ(mags[static_cast<std::size_t>(k)], mags[static_cast<std::size_t>(n - k)]);
    }
}

TEST(RealFft, TransformSpreadOverManyCallsGivesTheSameResult) {
    RealFft fft(2048);
    fft.setKaiserWindow();
    fft.setSize(2048);
    const std::vector<float> x = testSignal(2048);
    RealFft::Transform whole(&fft);
    whole.load(0, x.data(), 2048);
    whole.advance(fft.totalWork);

    // When a step is at least totalWork (4096 here), the loop below never runs and one advance
    // does all the work.
    for (const std::int64_t step : {1, 7, 1000, 4096}) {
        SCOPED_TRACE(step);
        RealFft::Transform stepped(&fft);
        stepped.load(0, x.data(), 2048);
        std::int64_t spent = 0;
        // The strict comparison guarantees that every partial advance leaves the transform
        // incomplete, until the final call spends exactly the remainder.
        while (spent + step < fft.totalWork) {
            stepped.advance(step);
            spent += step;
            ASSERT_FALSE(stepped.isComplete());
        }
        stepped.advance(fft.totalWork - spent);
        ASSERT_TRUE(stepped.isComplete());
        // Exact equality is expected: the way the work is split must not change the arithmetic.
        for (std::int32_t i = 0; i < 2048; ++i) ASSERT_EQ(stepped.result()[i], whole.result()[i]) << i;
    }
}

// No window is set here, so the test reads whatever `fft.window` holds by default rather than
// assuming its values.
TEST(RealFft, MagnitudesWaitForACompleteTransformAndMaxKeepsTheLarger) {
    RealFft fft(64);
    fft.setSize(64);
    RealFft::Transform t(&fft);
    std::vector<float> x(64, 0.0f);
    x[10] = 1.0f; // an impulse: a flat magnitude of window[10] * scale
    t.load(0, x.data(), 64);
    std::vector<float> out(33, 5.0f);
    t.writeMagnitudes(out.data(), 33);
    // Magnitudes written before the transform completes leave the output untouched.
    EXPECT_EQ(out[3], 5.0f);
    t.advance(fft.totalWork);
    std::vector<float> kept(33, 0.0f);
    kept[7] = 100.0f;
    t.maxMagnitudes(kept.data(), 33);
    const float level = fft.window[10] * fft.magnitudeScale;
    for (std::int32_t k = 0; k <= 32; ++k)
        EXPECT_NEAR(kept[static_cast<std::size_t>(k)], k == 7 ? 100.0f : level, 1e-6f);
}

TEST(RealFft, SizeIsAPowerOfTwoWithinTheBuffers) {
    RealFft fft(1500);
    EXPECT_EQ(fft.bufferLength, 2048);
    const struct {
        std::int32_t requested, used, stages;
    } cases[] = {{1000, 1024, 10}, {1024, 1024, 10}, {5000, 2048, 11}, {0, 4, 2}, {-7, 4, 2}, {5, 8, 3}};
    for (const auto& c : cases) {
        fft.setSize(c.requested);
        EXPECT_EQ(fft.size, c.used) << c.requested;
        EXPECT_EQ(fft.stageCount, c.stages) << c.requested;
    }
}

TEST(AnalysisWindow, ClosedFormWindowsAndTheirSums) {
    float w[9];
    double sum = 0.0;
    // Arguments are window type, destination, first index, count, full length, attenuation and a
    // sum. For Hann with length 9, w[i]=0.5-0.5·cos(2πi/8) gives 0, .146, .5, .854, 1, … and sums
    // to 4.
    makeAnalysisWindow(HannWindow, w, 0, 9, 9, 0.0f, &sum);
    EXPECT_NEAR(w[0], 0.0f, 1e-7f);
    EXPECT_NEAR(w[2], 0.5f, 1e-6f);
    EXPECT_NEAR(w[4], 1.0f, 1e-7f);
    EXPECT_NEAR(w[8], 0.0f, 1e-6f);
    EXPECT_DOUBLE_EQ(sum, 4.0);

    // The sum still holds 4.0 but must read 4.4 afterwards, so a call that starts at index 0
    // restarts the sum instead of adding to it.
    makeAnalysisWindow(HammingWindow, w, 0, 9, 9, 0.0f, &sum);
    EXPECT_NEAR(w[0], 0.08f, 1e-6f);
    EXPECT_NEAR(w[4], 1.0f, 1e-6f);
    EXPECT_NEAR(w[8], 0.08f, 1e-6f);
    EXPECT_DOUBLE_EQ(sum, 8 * 0.54 + 0.08);

    // Type 0 gives a rectangular window of ones, here for 5 of the 9 points.
    makeAnalysisWindow(0, w, 0, 5, 9, 0.0f, &sum);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(w[i], 1.0f);
    EXPECT_DOUBLE_EQ(sum, 5.0);
}

TEST(AnalysisWindow, KaiserWindowFromItsAttenuation) {
    EXPECT_NEAR(kaiserBeta(72.0), 9.738954, 1e-6);
    EXPECT_NEAR(kaiserBeta(50.0), 6.85145, 1e-4);
    EXPECT_EQ(kaiserBeta(13.0), 0.0);
    EXPECT_DOUBLE_EQ(besselI0(0.0), 1.0);
    EXPECT_NEAR(besselI0(1.0), 1.2660658777520082, 1e-8);
    EXPECT_NEAR(besselI0(5.0), 27.239871823604442, 1e-7);

    constexpr int kLength = 33;
    float whole[kLength];
    double wholeSum = 0.0;
    makeAnalysisWindow(KaiserWindow, whole, 0, kLength, kLength, 72.0f, &wholeSum);
    EXPECT_NEAR(whole[16], 1.0f, 1e-6f);
    // The edge value is I0(0)/I0(beta), which is 1/I0(beta).
    EXPECT_NEAR(whole[0], 1.0 / besselI0(kaiserBeta(72.0)), 1e-9);
    for (int i = 0; i < kLength; ++i) EXPECT_NEAR(whole[i], whole[kLength - 1 - i], 1e-6f);

    // Made in two calls: the same values, and the sum carried over.
    float parts[kLength];
    double partSum = 0.0;
    makeAnalysisWindow(KaiserWindow, parts, 0, 10, kLength, 72.0f, &partSum);
    // The second call starts at index 10 and adds to partSum, which already holds the first 10
    // values.
    makeAnalysisWindow(KaiserWindow, parts + 10, 10, kLength - 10, kLength, 72.0f, &partSum);
    for (int i = 0; i < kLength; ++i) EXPECT_EQ(parts[i], whole[i]);
    EXPECT_NEAR(partSum, wholeSum, 1e-9);
}

} // namespace
