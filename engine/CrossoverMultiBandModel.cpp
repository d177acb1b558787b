/*
 * Computes the crossover tree's layout and the per-band frequency responses a display reads.
 * buildTree runs on a band count change: it links each crossover to its parent and side, and it
 * hands the bands out in frequency order to the leaves of a balanced tree. A band's response is
 * the product of low-pass responses, or their complements, from its crossover up to the root. Each
 * crossover caches its low-pass values per grid point; computeCoefficients and slope changes clear
 * that cache. Crossover and band property changes raise the change record that the splitters
 * listen to.
 */
#include "engine/CrossoverMultiBandModel.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

// Just below the Nyquist angle (pi - 0.01), so that tan(w/2) stays finite.
constexpr float maximumOmega = 3.1315928f;
// tan(w/2) at or above this is treated as the Nyquist frequency itself: the low pass is 0.
constexpr float nyquistTangent = 199.0f;

// Any infinite or NaN part turns both parts into NaN, so an unusable point always reads the same
// way.
std::complex<float> finiteOrNaN(std::complex<float> h) {
    if (!std::isfinite(h.real()) || !std::isfinite(h.imag())) {
        const float nan = std::numeric_limits<float>::quiet_NaN();
        return {nan, nan};
    }
    return h;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// CrossoverResponseSource

CrossoverMultiBandModel::CrossoverResponseSource::CrossoverResponseSource(CrossoverMultiBandModel* model,
                                                                          Crossover* c)
    : CachedDiscreteFrequencyResponseSource(&model->grid), owner(model), crossover(c) {}

std::complex<float> CrossoverMultiBandModel::CrossoverResponseSource::computeResponseAt(std::int32_t index) {
    return crossover->lowPassResponse(owner->gridFrequency(index));
}

// ---------------------------------------------------------------------------------------------
// Crossover

CrossoverMultiBandModel::Crossover::Crossover(CrossoverMultiBandModel* owner, std::int32_t position)
    : index(position), responseSource(owner, this), model(owner) {
    computeCoefficients();
}

void CrossoverMultiBandModel::Crossover::propertyChanged(AbstractProperty* property) {
    // A frequency change needs new coefficients, which also clear the cache; a slope change alters
    // only the law, so the cached values are dropped alone.
    if (property == &frequency) computeCoefficients();
    if (property == &slope) responseSource.clearCache();
    model->changeRecord.raise();
}

void CrossoverMultiBandModel::Crossover::computeCoefficients() {
    // frequency is in log2 hertz: the default 9.965784 gives about 1000 Hz, and at 44100 Hz omega
    // ≈ 0.1425 and warp ≈ 14.0.
    x = frequency.get();
    const float hz = std::exp2(x);
    inverseFrequency = 1.0f / hz;
    const float omega = std::min(2.0f * std::numbers::pi_v<float> * hz / model->sampleRate.get(), maximumOmega);
    warp = 1.0f / std::tan(omega * 0.5f);
    responseSource.clearCache();
}

std::complex<float> CrossoverMultiBandModel::Crossover::lowPassResponse(float phi) const {
    const float s = slope.get();
    if (model->processingMode.get() == Analog) {
        // Analogue law 1 / ((f/fc)^(s/6) + 1): at 24 dB per octave the exponent is 4, so h is 0.5
        // at the crossover and 1/17 one octave above.
        const float h = 1.0f / (std::pow(phi * inverseFrequency, s / 6.0f) + 1.0f);
        return finiteOrNaN({h, 0.0f});
    }
    // Frequencies under 1 Hz are read as 1 Hz, and w = tan(omega/2) · warp is 1 exactly at the
    // crossover frequency.
    const float omega =
        std::min(2.0f * std::numbers::pi_v<float> * std::max(phi, 1.0f) / model->sampleRate.get(), maximumOmega);
    const float t = std::tan(omega * 0.5f);
    if (t >= nyquistTangent) return {0.0f, 0.0f};
    const float w = t * warp;
    if (s >= 9.0f) {
        // From 9 dB per octave up the magnitude is the real 1/(w^q + 1); for example 24 gives q =
        // 4. The thresholds are the ones MultiBand::slopeFor uses.
        const int q = s < 18.0f ? 2 : s < 30.0f ? 4 : s < 42.0f ? 6 : 8;
        return finiteOrNaN({1.0f / (std::pow(w, static_cast<float>(q)) + 1.0f), 0.0f});
    }
    // First order: 1 / (1 + jw), written so that neither part overflows for large w.
    if (std::fabs(w) < 1.0f) {
        const float d = 1.0f / (1.0f + w * w);
        return finiteOrNaN({d, -w * d});
    }
    // Here |w| ≥ 1: with f = w + 1/w, 1/(f·w) equals 1/(1+w²) and -1/f equals -w/(1+w²), so w² is
    // never formed; at w = 2 the result is 0.2 - 0.4j.
    const float f = 1.0f / w + w;
    return finiteOrNaN({(1.0f / f) * (1.0f / w), -1.0f / f});
}

std::complex<float> CrossoverMultiBandModel::Crossover::pathResponseAt(std::int32_t gridIndex, std::int32_t pathSide) {
    const std::complex<float> low = responseSource.responseAt(gridIndex);
    // Side 1 takes the complement 1 - low. The product continues through each ancestor on the side
    // this crossover hangs from, and it ends at the root, whose parent is null.
    std::complex<float> h = pathSide == 0 ? low : std::complex<float>(1.0f, 0.0f) - low;
    if (parent != nullptr) h *= parent->pathResponseAt(gridIndex, side);
    return h;
}

// ---------------------------------------------------------------------------------------------
// Band

CrossoverMultiBandModel::Band::Band(CrossoverMultiBandModel* owner, std::int32_t position)
    : DiscreteFrequencyResponseSource(&owner->grid), index(position), model(owner) {}

void CrossoverMultiBandModel::Band::propertyChanged(AbstractProperty*) { model->changeRecord.raise(); }

std::complex<float> CrossoverMultiBandModel::Band::responseAt(std::int32_t gridIndex) {
    // A band without a crossover reads 1: either the one band of a one-band layout, or a band the
    // current count leaves unassigned.
    if (crossover == nullptr) return {1.0f, 0.0f};
    return crossover->pathResponseAt(gridIndex, side);
}

// ---------------------------------------------------------------------------------------------
// CrossoverMultiBandModel

CrossoverMultiBandModel::CrossoverMultiBandModel() {
    grid.logarithmic = false;
    grid.minimum = 20.0f;
    grid.maximum = 20000.0f;
    grid.intervals = 254; // 255 points
    // A grid change recomputes every crossover, which also clears every response cache.
    grid.changed.addHandler(this, &CrossoverMultiBandModel::onGridChanged);
    for (std::int32_t i = 0; i < maxBands; ++i) {
        bands[i] = new Band(this, i);
        if (i < maxCrossovers) crossovers[i] = new Crossover(this, i);
    }
    // Moves the count off its default of 0 to a single band.
    bandCount = 1;
}

CrossoverMultiBandModel::~CrossoverMultiBandModel() {
    for (Band* b : bands) delete b;
    for (Crossover* c : crossovers) delete c;
}

void CrossoverMultiBandModel::propertyChanged(AbstractProperty* property) {
    if (property == &bandCount) {
        buildTree();
    } else if (property == &sampleRate || property == &processingMode) {
        recomputeAll();
    }
}

void CrossoverMultiBandModel::onGridChanged(void*) { recomputeAll(); }

void CrossoverMultiBandModel::recomputeAll() {
    for (Crossover* c : crossovers) c->computeCoefficients();
}

float CrossoverMultiBandModel::gridFrequency(std::int32_t i) {
    const std::int32_t points = grid.pointCount();
    if (i < 0) i = 0;
    if (i >= points) i = points - 1;
    // The table fills in index order, the way a display sweeps the grid.
    while (grid.tableCount <= i && grid.tableCount < static_cast<std::int32_t>(grid.table.size())) {
        const float k = static_cast<float>(grid.tableCount);
        grid.table[static_cast<size_t>(grid.tableCount)] = grid.logarithmic.get()
                                                               ? grid.minimum.get() * std::exp(k * grid.step)
                                                               : grid.minimum.get() + k * grid.step;
        ++grid.tableCount;
    }
    // Points beyond the table's capacity are computed without being stored.
    if (i < grid.tableCount) return grid.table[static_cast<size_t>(i)];
    const float k = static_cast<float>(i);
    return grid.logarithmic.get() ? grid.minimum.get() * std::exp(k * grid.step) : grid.minimum.get() + k * grid.step;
}

void CrossoverMultiBandModel::buildTree() {
    const std::int32_t n = bandCount.get();
    // Every link is cleared first, so crossovers and bands the new count does not use are left
    // unlinked.
    rootIndex = -1;
    assignedBands = 0;
    for (Crossover* c : crossovers) {
        c->parent = nullptr;
        c->parentIndex = -1;
        c->side = 0;
        c->lowSubtreeSize = 0;
        c->highSubtreeSize = 0;
    }
    for (Band* b : bands) {
        b->crossover = nullptr;
        b->side = 0;
    }
    if (n <= 1) {
        assignedBands = 1;
    } else {
        // The root is crossover r = (n-1)/2, with r crossovers below it and n-2-r above; six bands
        // give r = 2, with crossovers 0-1 below and 3-4 above.
        const std::int32_t r = (n - 1) / 2;
        rootIndex = r;
        build(0, r, crossovers[r]);
        build(r + 1, n - 2 - r, crossovers[r]);
    }
    changeRecord.raise();
}

void CrossoverMultiBandModel::build(std::int32_t first, std::int32_t count, Crossover* parent) {
    for (;;) {
        std::int32_t side = 0;
        if (parent != nullptr) {
            // A range above the parent's index lies on its high side; the stored size counts
            // crossovers in that subtree, and 0 means a band sits directly on that side.
            side = parent->index < first ? 1 : 0;
            (side == 1 ? parent->highSubtreeSize : parent->lowSubtreeSize) = count;
        }
        if (count <= 0) {
            // Leaves are reached in index order, so bands are assigned from the lowest upward. For
            // six bands, bands 0 and 1 take crossover 0's low and high sides and band 2 takes
            // crossover 1's high side.
            if (assignedBands < maxBands) {
                Band* b = bands[assignedBands];
                b->crossover = parent;
                b->side = side;
            }
            ++assignedBands;
            return;
        }
        // The middle crossover of the range becomes the child. Its low half recurses, and its high
        // half continues in this loop with the child as parent.
        const std::int32_t half = count / 2;
        const std::int32_t m = first + half;
        Crossover* child = crossovers[m];
        child->parent = parent;
        child->parentIndex = parent != nullptr ? parent->index : -1;
        child->side = parent != nullptr && m >= parent->index ? 1 : 0;
        if (parent == nullptr) rootIndex = m;
        build(first, half, child);
        first = m + 1;
        count = count - half - 1;
        parent = child;
    }
}
