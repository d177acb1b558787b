#include "dsp/DetectorLaw.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

namespace {

using dynamics::detectorOutput;
using dynamics::detectorSteadyState;

struct CurvePoint {
    float input;
    float expected;
};

// Runs the law over independent levels (a fresh gate for each).
void expectCurve(const DetectorSettings& s, std::initializer_list<CurvePoint> points,
                 float tolerance = 1e-4f) {
    for (const CurvePoint& p : points) {
        bool gate = false;
        EXPECT_NEAR(detectorOutput(s, p.input, gate), p.expected, tolerance) << "input " << p.input;
    }
}

DetectorSettings compressor(float threshold, float ratio, float knee = 0.0f) {
    DetectorSettings s;
    s.threshold = threshold;
    s.ratio = ratio;
    s.kneeWidth = knee;
    return s;
}

TEST(DetectorLaw, CompressorStaticCurvesInDecibels) {
    // Threshold -20 dB, ratio 4: a level 10 dB over takes away 7.5 dB.
    expectCurve(compressor(-20, 4), {{-60, 0}, {-20, 0}, {-10, 7.5f}, {0, 15}, {20, 30}});
    // A 10 dB knee centred on the threshold: at the threshold (5)^2/20 × 0.75, joining the
    // straight law at its upper edge.
    expectCurve(compressor(-20, 4, 10), {{-30, 0}, {-25, 0}, {-20, 0.9375f}, {-15, 3.75f}, {-10, 7.5f}});
    // Ratio 100 is a limiter: the whole excess.
    expectCurve(compressor(-20, 100), {{-30, 0}, {-10, 10}, {6, 26}});
}

TEST(DetectorLaw, CompressorInLinearOutputsTheFractionToTakeAway) {
    DetectorSettings s = compressor(-20, 4);
    s.domain = GainChangeDomain::Linear;
    // 0.316228 is -10 dB: 7.5 dB reduction leaves 10^(-7.5/20) = 0.421697 of the signal.
    expectCurve(s, {{0.0f, 0.0f},
                    {0.05f, 0.0f},
                    {0.316228f, 0.578303f},
                    {-0.316228f, 0.578303f},
                    {1.0f, 1.0f - 0.177828f}});
}

TEST(DetectorLaw, RangeCapsTheChangeWithOptionalKnee) {
    DetectorSettings s = compressor(-20, 4);
    s.range = 12;
    expectCurve(s, {{-30, 0}, {-10, 7.5f}, {0, 12}, {40, 12}});
    s.rangeKneeWidth = 6;
    // The knee bends the last 3 dB below and above the range into a parabola.
    expectCurve(s, {{-10, 7.5f}, {-4, 11.25f}, {0, 12}, {40, 12}});
}

TEST(DetectorLaw, ExpanderCurveWithKneeBelowTheThreshold) {
    DetectorSettings s;
    s.purpose = DetectorPurpose::Expander;
    s.threshold = -40;
    s.ratio = 3;
    s.kneeWidth = 10;
    // The knee runs from the threshold to 10 dB below it: (F/W)^2 × W/2 × (r - 1).
    expectCurve(s, {{-45, 2.5f}, {-50, 10}, {-60, 30}, {-180, 180}}); // capped by the default range
    s.range = 20;
    expectCurve(s, {{-45, 2.5f}, {-60, 20}});
    s.domain = GainChangeDomain::Linear;
    // -60 dB is 0.001: a 20 dB cut leaves a gain of 0.1.
    expectCurve(s, {{0.001f, 0.1f}, {0.0f, 0.1f}});
}

TEST(DetectorLaw, ExpanderHysteresisKeepsTheGateOpen) {
    DetectorSettings s;
    s.purpose = DetectorPurpose::Expander;
    s.threshold = -40;
    s.ratio = 2;
    s.hysteresis = 6;
    // One gate carried through a falling and rising level.
    const CurvePoint sequence[] = {{-50, 10}, {-30, 0}, {-44, 0}, {-46, 0}, {-46.5f, 6.5f},
                                   {-44, 4},  {-41, 1}, {-40, 0}, {-39, 0}, {-45, 0}};
    bool gate = false;
    for (const CurvePoint& p : sequence) {
        EXPECT_NEAR(detectorOutput(s, p.input, gate), p.expected, 1e-4f) << "level " << p.input;
    }
    EXPECT_TRUE(gate);
}

TEST(DetectorLaw, UpwardExpanderRaisesAboveTheThreshold) {
    DetectorSettings s;
    s.purpose = DetectorPurpose::UpwardExpander;
    s.threshold = -20;
    s.ratio = 2;
    expectCurve(s, {{-40, 0}, {-20, 0}, {-10, 10}, {0, 20}});
    s.domain = GainChangeDomain::Linear;
    expectCurve(s, {{0.01f, 1.0f}, {0.316228f, 3.162278f}});
}

TEST(DetectorLaw, SmoothKneeAlwaysCompresses) {
    DetectorSettings s;
    s.kneeStyle = DetectorKneeStyle::Smooth;
    s.purpose = DetectorPurpose::UpwardExpander; // ignored by the smooth law
    s.threshold = -20;                           // k = 10^(20/20) - 1 = 9
    expectCurve(s, {{0, 20}, {-180, 0}, {-37.35634f, 1.0f}});
    s.domain = GainChangeDomain::Linear;
    expectCurve(s, {{0.0f, 0.0f}, {1.0f, 0.9f}, {-1.0f, 0.9f}});
    s.threshold = 0; // no reduction at or above 0 dB
    expectCurve(s, {{1.0f, 0.0f}});
}

TEST(DetectorLaw, ConstantInputReadsOne) {
    DetectorSettings s = compressor(-20, 4);
    s.constantInput = true;
    // 1.0 taken as a level in dB: 21 dB over the threshold.
    expectCurve(s, {{-100, 15.75f}, {50, 15.75f}});
}

TEST(DetectorLaw, SteadyStateIsTheOutputForSilence) {
    struct Case {
        DetectorPurpose purpose;
        GainChangeDomain domain;
        float threshold;
        float knee;
        float range;
        float expected;
    };
    const Case cases[] = {
        {DetectorPurpose::Compressor, GainChangeDomain::Decibels, -20, 0, 180, 0},
        {DetectorPurpose::Compressor, GainChangeDomain::Linear, -20, 0, 180, 0},
        {DetectorPurpose::UpwardExpander, GainChangeDomain::Linear, -20, 0, 180, 1},
        {DetectorPurpose::Expander, GainChangeDomain::Decibels, -40, 0, 180, 140},
        {DetectorPurpose::Expander, GainChangeDomain::Decibels, -40, 10, 180, 135},
        {DetectorPurpose::Expander, GainChangeDomain::Decibels, -40, 0, 12, 12},
        {DetectorPurpose::Expander, GainChangeDomain::Linear, -40, 0, 12, 0.251189f},
        // Half a knee below the floor: no negative reduction (which would be a boost).
        {DetectorPurpose::Expander, GainChangeDomain::Decibels, -180, 20, 180, 0},
        {DetectorPurpose::Expander, GainChangeDomain::Linear, -180, 20, 180, 1},
    };
    for (const Case& c : cases) {
        DetectorSettings s;
        s.purpose = c.purpose;
        s.domain = c.domain;
        s.threshold = c.threshold;
        s.ratio = 2;
        s.kneeWidth = c.knee;
        s.range = c.range;
        EXPECT_NEAR(detectorSteadyState(s), c.expected, 1e-5f)
            << "purpose " << int(c.purpose) << " threshold " << c.threshold;
        // Where the silent input lies below the knee, the law agrees.
        if (c.threshold + 180 > c.knee) {
            bool gate = false;
            float silent = c.domain == GainChangeDomain::Linear ? 0.0f : -180.0f;
            EXPECT_NEAR(detectorOutput(s, silent, gate), c.expected, 1e-4f);
        }
    }
    DetectorSettings smooth;
    smooth.kneeStyle = DetectorKneeStyle::Smooth;
    smooth.purpose = DetectorPurpose::Expander;
    EXPECT_EQ(detectorSteadyState(smooth), 0.0f);
}

TEST(DetectorLaw, NonFiniteInputGivesAFiniteLinearOutput) {
    DetectorSettings s = compressor(-20, 4);
    s.domain = GainChangeDomain::Linear;
    bool gate = false;
    EXPECT_TRUE(std::isfinite(detectorOutput(s, std::nanf(""), gate)));
}

// The follower's levels over the top 60 dB against the library's log10, bit for bit: a sweep
// over every 1021st float from below 1e-10 to far above full scale (both signs, every mantissa
// region the table covers), then the edges: zeros, subnormals, the -60 dB corner, values
// next to 1 (tiny levels, where a float's step is smallest), the table's upper end, infinities
// and NaN. Block lengths vary so both the sample order and the end of a block are covered.
TEST(DetectorLaw, FollowerLevelsAreTheLibraryLevelsBitForBit) {
    std::vector<float> x;
    const std::uint32_t from = std::bit_cast<std::uint32_t>(1e-11f), to = std::bit_cast<std::uint32_t>(1e20f);
    for (std::uint32_t b = from; b < to; b += 1021) x.push_back((b & 1 ? -1.0f : 1.0f) * std::bit_cast<float>(b));
    const float edges[] = {0.0f, -0.0f, std::numeric_limits<float>::denorm_min(), 1e-10f, 0.000999f, 0.001f,
                           1.0f, 1e18f, std::numeric_limits<float>::max(), std::numeric_limits<float>::infinity(),
                           -std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN()};
    for (float e : edges) {
        float up = e, down = e;
        for (int k = 0; k < 40; ++k, up = std::nextafter(up, 1e30f), down = std::nextafter(down, -1e30f)) {
            x.push_back(up);
            x.push_back(down);
        }
    }
    std::vector<float> levels(x.size());
    for (std::size_t i = 0, k = 0; i < x.size(); ++k) {
        const std::size_t n = std::min<std::size_t>(x.size() - i, 1 + (k * 37) % 300);
        dynamics::followerLevels(x.data() + i, levels.data() + i, static_cast<std::int32_t>(n));
        i += n;
    }
    for (std::size_t i = 0; i < x.size(); ++i) {
        const float expected =
            std::max(static_cast<float>(dynamics::levelToDb(std::fabs(static_cast<double>(x[i])))) + 60.0f, 0.0f);
        ASSERT_EQ(std::bit_cast<std::uint32_t>(levels[i]), std::bit_cast<std::uint32_t>(expected))
            << "input " << x[i] << ": " << levels[i] << " against " << expected;
    }
}

} // namespace
