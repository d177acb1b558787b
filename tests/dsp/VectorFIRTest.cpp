/*
 * Checks `vectorFIR` against a direct double-precision convolution y[i] = Σ c[k]·in[i-k]. The
 * input pointer sits at the block start, and the filter reads the taps-1 history samples before
 * it.
 */
#include "dsp/VectorFIR.h"

#include <random>
#include <vector>

#include <gtest/gtest.h>

namespace {

TEST(VectorFIR, MatchesDirectConvolutionForAnyTapCount) {
    std::mt19937 random(3);
    std::uniform_real_distribution<float> value(-1.0f, 1.0f);
    // Tap counts on and around 8 and 16, and block counts from 1 to 33, cover both full and
    // leftover chunks of work.
    const int tapCounts[] = {1, 2, 7, 8, 9, 16, 17, 31};
    const int counts[] = {1, 5, 33};
    for (int taps : tapCounts) {
        for (int count : counts) {
            std::vector<float> c(taps);
            for (float& v : c) v = value(random);
            // taps - 1 history samples in front, then the block, then a guard zone.
            std::vector<float> x(taps - 1 + count);
            for (float& v : x) v = value(random);
            // The 8 extra outputs prefilled with 1234 must stay unchanged, which shows nothing is
            // written past count.
            std::vector<float> y(count + 8, 1234.0f);
            const float* block = x.data() + (taps - 1);
            vectorFIR(block, y.data(), count, c.data(), taps);
            for (int i = 0; i < count; ++i) {
                double direct = 0.0;
                for (int k = 0; k < taps; ++k) direct += double(c[k]) * block[i - k];
                EXPECT_NEAR(y[i], direct, 1e-5) << "taps " << taps << " count " << count << " i " << i;
            }
            for (int i = count; i < count + 8; ++i) EXPECT_EQ(y[i], 1234.0f);
        }
    }
}

TEST(VectorFIR, OneTapScalesTheInput) {
    const float x[] = {1.0f, -2.0f, 0.5f};
    float y[3] = {};
    const float c = -3.0f;
    // With a single tap there is no history, so each output is just -3 times its input.
    vectorFIR(x, y, 3, &c, 1);
    EXPECT_EQ(y[0], -3.0f);
    EXPECT_EQ(y[1], 6.0f);
    EXPECT_EQ(y[2], -1.5f);
}

} // namespace
