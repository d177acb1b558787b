#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>
#include <vector>

#include "engine/CrossoverMultiBandModel.h"

namespace {

using Model = CrossoverMultiBandModel;

struct Placement {
    int crossover; // -1: none above the band
    int side;
};

// Which crossover each band hangs under, for every band count.
TEST(CrossoverMultiBandModel, TreeShapes) {
    struct Case {
        int bands;
        int root;
        std::vector<Placement> placements;
        std::vector<int> parents; // parent index per crossover in use
    };
    const Case cases[] = {
        {1, -1, {{-1, 0}}, {}},
        {2, 0, {{0, 0}, {0, 1}}, {-1}},
        {3, 1, {{0, 0}, {0, 1}, {1, 1}}, {1, -1}},
        {4, 1, {{0, 0}, {0, 1}, {2, 0}, {2, 1}}, {1, -1, 1}},
        {5, 2, {{0, 0}, {0, 1}, {1, 1}, {3, 0}, {3, 1}}, {1, 2, -1, 2}},
        {6, 2, {{0, 0}, {0, 1}, {1, 1}, {3, 0}, {3, 1}, {4, 1}}, {1, 2, -1, 4, 2}},
    };
    Model model;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.bands << " bands");
        model.bandCount = c.bands;
        EXPECT_EQ(model.getRootIndex(), c.root);
        for (int b = 0; b < c.bands; ++b) {
            const Model::Band& band = model.band(b);
            EXPECT_EQ(band.crossover != nullptr ? band.crossover->index : -1, c.placements[b].crossover) << "band " << b;
            EXPECT_EQ(band.side, c.placements[b].side) << "band " << b;
        }
        for (int k = 0; k < c.bands - 1; ++k) {
            const Model::Crossover& x = model.crossover(k);
            EXPECT_EQ(x.parentIndex, c.parents[k]) << "crossover " << k;
            if (x.parentIndex >= 0) {
                EXPECT_EQ(x.parent, &model.crossover(x.parentIndex));
                EXPECT_EQ(x.side, k > x.parentIndex ? 1 : 0);
            }
            // Subtree sizes count the crossovers on each side.
            int low = 0, high = 0;
            for (int j = 0; j < c.bands - 1; ++j) {
                for (const Model::Crossover* p = &model.crossover(j); p->parent != nullptr; p = p->parent) {
                    if (p->parent == &x) (j < k ? low : high) += 1;
                }
            }
            EXPECT_EQ(x.lowSubtreeSize, low) << "crossover " << k;
            EXPECT_EQ(x.highSubtreeSize, high) << "crossover " << k;
        }
    }
    // Going back down leaves no band or crossover of the larger tree attached.
    model.bandCount = 2;
    for (int b = 2; b < 6; ++b) EXPECT_EQ(model.band(b).crossover, nullptr);
    for (int k = 1; k < 5; ++k) EXPECT_EQ(model.crossover(k).parent, nullptr);
}

TEST(CrossoverMultiBandModel, BandCountIsLimited) {
    Model model;
    model.bandCount = 9;
    EXPECT_EQ(model.getBandCount(), 6);
    model.bandCount = -3;
    EXPECT_EQ(model.getBandCount(), 0);
    EXPECT_EQ(model.getRootIndex(), -1);
    EXPECT_EQ(model.band(0).crossover, nullptr);
}

// The band responses of every tree sum to 1 (low and high of a real crossover response are
// complementary), and a single band is 1 everywhere.
TEST(CrossoverMultiBandModel, BandResponsesSumToOne) {
    for (int mode : {0, 1}) {
        for (float slope : {6.0f, 12.0f, 24.0f, 36.0f, 48.0f}) {
            Model model;
            model.processingMode = static_cast<Model::ProcessingMode>(mode);
            const float frequencies[] = {7.0f, 8.5f, 10.0f, 11.5f, 13.0f};
            for (int k = 0; k < 5; ++k) {
                model.crossover(k).frequency = frequencies[k];
                model.crossover(k).slope = slope;
            }
            for (int bands = 1; bands <= 6; ++bands) {
                SCOPED_TRACE(testing::Message() << "mode " << mode << " slope " << slope << " bands " << bands);
                model.bandCount = bands;
                double worst = 0.0;
                for (int i = 0; i < model.grid.pointCount(); i += 3) {
                    std::complex<float> sum(0.0f, 0.0f);
                    for (int b = 0; b < bands; ++b) sum += model.band(b).responseAt(i);
                    worst = std::max(worst, static_cast<double>(std::abs(sum - std::complex<float>(1.0f, 0.0f))));
                    if (bands == 1) {
                        EXPECT_EQ(model.band(0).responseAt(i), std::complex<float>(1.0f, 0.0f));
                    }
                }
                EXPECT_LT(worst, 1e-5);
            }
        }
    }
}

TEST(CrossoverMultiBandModel, CrossoverLowPassValues) {
    Model model;
    model.sampleRate = 48000.0f;
    Model::Crossover& x = model.crossover(0);
    // Analogue law: half at the crossover frequency whatever the slope; 24 dB/oct one octave up.
    for (float slope : {6.0f, 24.0f, 48.0f}) {
        x.slope = slope;
        EXPECT_NEAR(x.lowPassResponse(1000.0f).real(), 0.5f, 1e-4f);
    }
    x.slope = 24.0f;
    EXPECT_NEAR(x.lowPassResponse(2000.0f).real(), 1.0f / 17.0f, 1e-4f);

    model.processingMode = Model::Digital;
    // The warped response is also a half at the crossover for even orders.
    EXPECT_NEAR(x.lowPassResponse(1000.0f).real(), 0.5f, 1e-4f);
    // First order: 1 / (1 + j) at the crossover, from either side of the |w| = 1 branch.
    x.slope = 6.0f;
    const std::complex<float> h = x.lowPassResponse(1000.0f);
    EXPECT_NEAR(h.real(), 0.5f, 1e-3f);
    EXPECT_NEAR(h.imag(), -0.5f, 1e-3f);
    const std::complex<float> above = x.lowPassResponse(8000.0f);
    const float w = std::tan(std::numbers::pi_v<float> * 8000.0f / 48000.0f) /
                    std::tan(std::numbers::pi_v<float> * 1000.0f / 48000.0f);
    EXPECT_NEAR(above.real(), 1.0f / (1.0f + w * w), 1e-5f);
    EXPECT_NEAR(above.imag(), -w / (1.0f + w * w), 1e-5f);
    // Just below the Nyquist frequency the tangent passes 199: exactly 0.
    x.slope = 24.0f;
    EXPECT_EQ(x.lowPassResponse(23990.0f), std::complex<float>(0.0f, 0.0f));
    EXPECT_NE(x.lowPassResponse(23800.0f).real(), 0.0f);
}

TEST(CrossoverMultiBandModel, GridAndCache) {
    Model model;
    EXPECT_EQ(model.grid.pointCount(), 255);
    EXPECT_FLOAT_EQ(model.gridFrequency(0), 20.0f);
    EXPECT_NEAR(model.gridFrequency(254), 20000.0f, 0.01f);
    EXPECT_NEAR(model.gridFrequency(127), 20.0f + 127.0f * (19980.0f / 254.0f), 0.01f);
    model.bandCount = 2;
    const std::complex<float> before = model.band(0).responseAt(10);
    // A crossover move clears its cache: the same grid point now answers the new response.
    model.crossover(0).frequency = 12.0f;
    const std::complex<float> after = model.band(0).responseAt(10);
    EXPECT_GT(after.real(), before.real());
    // A sample-rate change reaches the digital law.
    model.processingMode = Model::Digital;
    const std::complex<float> at44 = model.crossover(0).responseSource.responseAt(200);
    model.sampleRate = 96000.0f;
    EXPECT_NE(model.crossover(0).responseSource.responseAt(200), at44);
}

TEST(CrossoverMultiBandModel, ChangeEventIsDeferredUnderAGuard) {
    Model model;
    int fired = 0;
    model.changeEvent.addHandlerFunc([&](void*) { ++fired; });
    model.bandCount = 4;
    EXPECT_EQ(fired, 1);
    model.crossover(1).slope = 36.0f;
    model.band(3).flag = false;
    EXPECT_EQ(fired, 3);
    {
        UpdatedObject::UpdateGuard guard(model);
        model.bandCount = 5;
        model.crossover(0).frequency = 8.0f;
        EXPECT_EQ(fired, 3);
    }
    EXPECT_EQ(fired, 4);
    model.bandCount = 5; // unchanged: nothing to tell
    EXPECT_EQ(fired, 4);
}

} // namespace
