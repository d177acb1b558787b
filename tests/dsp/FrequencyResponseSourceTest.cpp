/*
 * Tests the frequency-response sources that share a Mapping grid. The tests check how a frequency
 * becomes a grid index on log and linear grids, that indices clamp onto the grid, and that the
 * mapping recomputes its step and table and raises its changed event on every property set. They
 * also check that the cached source stores points only in index order. The test subclasses report
 * the index they were asked for or count their evaluations, so each test can trace
 * response(frequency) through the mapping down to responseAt or computeResponseAt.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <limits>
#include <vector>

#include "dsp/FrequencyResponseSource.h"

namespace {

using Mapping = DiscreteFrequencyResponseSource::Mapping;

// Answers its index as the real component, so a test can see which grid point was asked for.
class IndexSource : public DiscreteFrequencyResponseSource {
public:
    using DiscreteFrequencyResponseSource::DiscreteFrequencyResponseSource;
    // The imaginary part of 2 makes the squared magnitude index² + 4, which
    // ArrayFormsMatchSinglePoints checks.
    std::complex<float> responseAt(std::int32_t index) override { return {static_cast<float>(index), 2.0f}; }
};

// A one-pole low-pass at 1 kHz evaluated at the grid frequencies; counts its evaluations.
class LowPassSource : public CachedDiscreteFrequencyResponseSource {
public:
    using CachedDiscreteFrequencyResponseSource::CachedDiscreteFrequencyResponseSource;
    // Counts every evaluation, so a test can tell a cache hit (the count does not change) from a
    // recomputation.
    std::complex<float> computeResponseAt(std::int32_t index) override {
        ++computations;
        return direct(index);
    }
    // Computes H(f) = 1 / (1 + j·f / (1000·scale)) without touching the cache, and serves as the
    // reference for cached values. The frequency is rebuilt as minimum·exp(step·index), which
    // matches the logarithmic grids these tests use; for example, index 0 on a 20 Hz grid gives 20
    // Hz.
    std::complex<float> direct(std::int32_t index) const {
        const double f = mapping->minimum.get() * std::exp(mapping->step * index);
        return std::complex<float>(1.0 / std::complex<double>(1.0, f / (1000.0 * scale)));
    }
    int computations = 0;
    // Changing scale moves the corner, so cache entries computed before clearCache differ
    // detectably from fresh ones.
    double scale = 1.0;
};

// Each assignment is a separate property set, so a call that changes all four values raises four
// changed notifications.
void setGrid(Mapping& m, bool logarithmic, float minimum, float maximum, int intervals) {
    m.logarithmic = logarithmic;
    m.minimum = minimum;
    m.maximum = maximum;
    m.intervals = intervals;
}

// A source with no override reports unity gain at any frequency or index, so its squared magnitude
// is 1.
TEST(FrequencyResponseSource, DefaultsAreUnity) {
    FrequencyResponseSource plain;
    EXPECT_EQ(plain.response(1000.0f), std::complex<float>(1.0f, 0.0f));
    Mapping m;
    DiscreteFrequencyResponseSource discrete(&m);
    EXPECT_EQ(discrete.response(440.0f), std::complex<float>(1.0f, 0.0f));
    EXPECT_EQ(discrete.responseAt(3), std::complex<float>(1.0f, 0.0f));
    EXPECT_FLOAT_EQ(discrete.magnitudeSquaredAt(7), 1.0f);
}

TEST(FrequencyResponseSource, GridMappings) {
    Mapping m;
    IndexSource source(&m);
    struct Case {
        bool logarithmic;
        float minimum, maximum;
        int intervals;
        float frequency;
        int index;
    };
    // On 20..20000 Hz with 255 intervals the grid spans three decades at 85 intervals per decade,
    // so 200 Hz is index 85 and 2000 Hz is index 170. On 0..1000 Hz with 100 intervals the step is
    // 10 Hz: 504 Hz gives 50.4 and becomes 50, while 506 Hz gives 50.6 and becomes 51, so indices
    // round to the nearest point. On 100..300 Hz with 4 intervals the step is 50 Hz, so 250 Hz
    // gives (250−100)/50 = 3.
    const Case cases[] = {
        {true, 20.0f, 20000.0f, 255, 20.0f, 0},     {true, 20.0f, 20000.0f, 255, 20000.0f, 255},
        {true, 20.0f, 20000.0f, 255, 2000.0f, 170}, {true, 20.0f, 20000.0f, 255, 200.0f, 85},
        {false, 0.0f, 1000.0f, 100, 0.0f, 0},       {false, 0.0f, 1000.0f, 100, 504.0f, 50},
        {false, 0.0f, 1000.0f, 100, 506.0f, 51},    {false, 100.0f, 300.0f, 4, 250.0f, 3},
    };
    for (const Case& c : cases) {
        setGrid(m, c.logarithmic, c.minimum, c.maximum, c.intervals);
        EXPECT_EQ(source.response(c.frequency).real(), static_cast<float>(c.index))
            << c.frequency << " Hz on " << (c.logarithmic ? "log" : "linear") << " grid";
    }
}

TEST(FrequencyResponseSource, IndexStaysOnTheGrid) {
    Mapping m;
    IndexSource source(&m);
    setGrid(m, true, 20.0f, 20000.0f, 255);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Zero, negative, below-minimum and NaN frequencies all land on index 0 of the log grid, where
    // a logarithm of 0 or of a negative value has no meaning.
    for (float f : {0.0f, -5.0f, 1.0f, nan}) EXPECT_EQ(source.response(f).real(), 0.0f) << f;
    // Frequencies above the maximum, including infinity, land on the last index, which equals
    // intervals.
    EXPECT_EQ(source.response(96000.0f).real(), 255.0f);
    EXPECT_EQ(source.response(std::numeric_limits<float>::infinity()).real(), 255.0f);
    setGrid(m, false, 0.0f, 1000.0f, 10);
    EXPECT_EQ(source.response(-300.0f).real(), 0.0f);
    EXPECT_EQ(source.response(5000.0f).real(), 10.0f);
    // A grid without intervals has one point.
    m.intervals = 0;
    // With zero intervals a frequency far above the maximum still reads index 0.
    EXPECT_EQ(source.response(5000.0f).real(), 0.0f);
}

TEST(FrequencyResponseSource, MappingRecomputesAndNotifies) {
    Mapping m;
    int notified = 0;
    m.changed.addHandlerFunc([&](void* sender) {
        EXPECT_EQ(sender, &m);
        ++notified;
    });
    // A nonzero tableCount lets the later check show that a grid change resets it to 0.
    m.tableCount = 12;
    setGrid(m, false, 10.0f, 110.0f, 400);
    EXPECT_EQ(notified, 4); // one per changed property
    EXPECT_EQ(m.tableCount, 0);
    // The table must hold at least intervals + 1 = 401 entries, one per grid point.
    EXPECT_GE(m.table.size(), 401u);
    // The linear step is (110 − 10) / 400 = 0.25 Hz.
    EXPECT_FLOAT_EQ(m.step, 0.25f);
    m.logarithmic = true;
    // Switching to logarithmic alone recomputes the step as log(110/10)/400.
    EXPECT_FLOAT_EQ(m.step, std::log(11.0f) / 400.0f);
}

TEST(FrequencyResponseSource, ArrayFormsMatchSinglePoints) {
    Mapping m;
    IndexSource source(&m);
    std::complex<float> values[4];
    float magnitudes[4];
    // Both array forms start at index 10 and fill 4 consecutive points.
    source.responsesAt(10, values, 4);
    source.magnitudesSquaredAt(10, magnitudes, 4);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(values[i], std::complex<float>(10.0f + i, 2.0f));
        EXPECT_FLOAT_EQ(magnitudes[i], (10.0f + i) * (10.0f + i) + 4.0f);
    }
}

TEST(FrequencyResponseSource, CacheFillsInIndexOrder) {
    Mapping m;
    // 63 intervals give 64 grid points, so the cache is sized intervals + 1.
    setGrid(m, true, 20.0f, 20000.0f, 63);
    LowPassSource source(&m);
    ASSERT_EQ(source.cache.size(), 64u);

    // Index 5 is asked for before indices 0..4 are valid, so it is computed but not stored:
    // validCount stays 0 and the repeat request computes it again.
    source.responseAt(5);
    EXPECT_EQ(source.validCount, 0);
    source.responseAt(5);
    EXPECT_EQ(source.computations, 2) << "an out-of-order point is not kept";

    // In this sweep each index equals validCount when it is requested, so each result is appended.
    // The 64 computations plus the 2 earlier ones make 66.
    for (int i = 0; i < 64; ++i) {
        const std::complex<float> h = source.responseAt(i);
        const std::complex<float> expected = source.direct(i);
        EXPECT_NEAR(h.real(), expected.real(), 1e-6f);
        EXPECT_NEAR(h.imag(), expected.imag(), 1e-6f);
    }
    EXPECT_EQ(source.validCount, 64);
    EXPECT_EQ(source.computations, 66);
    // A second sweep, by index or by frequency, reads the cache.
    std::vector<std::complex<float>> sweep(64);
    source.responsesAt(0, sweep.data(), 64);
    // response(2000) goes through indexOf and reads the cached point, so the computation count
    // stays at 66.
    EXPECT_EQ(source.response(2000.0f), sweep[static_cast<size_t>(m.indexOf(2000.0f))]);
    EXPECT_EQ(source.computations, 66);
    // Past the end of the grid nothing is stored.
    source.responseAt(64);
    EXPECT_EQ(source.validCount, 64);

    // clearCache sets validCount to 0 so the refilled points use scale 2. Exact equality holds
    // because each cached value comes from the same direct computation.
    source.scale = 2.0;
    source.clearCache();
    EXPECT_EQ(source.validCount, 0);
    for (int i = 0; i < 64; ++i) EXPECT_EQ(source.responseAt(i), source.direct(i));
    EXPECT_EQ(source.computations, 67 + 64);
}

// clearCache resizes the cache to the mapping's current intervals + 1.
TEST(FrequencyResponseSource, ClearCacheFollowsAGrowingGrid) {
    Mapping m;
    setGrid(m, true, 20.0f, 20000.0f, 15);
    LowPassSource source(&m);
    EXPECT_EQ(source.cache.size(), 16u);
    m.intervals = 99;
    source.clearCache();
    EXPECT_EQ(source.cache.size(), 100u);
    for (int i = 0; i < 100; ++i) source.responseAt(i);
    EXPECT_EQ(source.validCount, 100);
}

} // namespace
