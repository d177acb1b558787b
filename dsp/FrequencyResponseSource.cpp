/*
 * Default responses and grid arithmetic for frequency-response curves. A plain source reports
 * unity. A discrete source maps a frequency to the nearest point of its shared Mapping and asks
 * the virtual responseAt for that index. The cached variant keeps computed points in index order.
 * Mapping recomputes its step on every property change and then fires changed; a cached source's
 * stored values are reset only by clearCache.
 */
#include "dsp/FrequencyResponseSource.h"

#include <algorithm>
#include <cmath>

std::complex<float> FrequencyResponseSource::response(float) {
    return {1.0f, 0.0f};
}

// ---------------------------------------------------------------------------------------------
// Mapping

DiscreteFrequencyResponseSource::Mapping::Mapping() {
    // Gives step a value from the default properties, so indexOf works before any property has
    // changed.
    recompute();
}

void DiscreteFrequencyResponseSource::Mapping::propertyChanged(AbstractProperty*) {
    recompute();
    changed.notify(this);
}

std::int32_t DiscreteFrequencyResponseSource::Mapping::pointCount() const {
    // Negative intervals count as 0, so there is at least one point; the default 255 intervals
    // give 256 points.
    return std::max(intervals.get(), 0) + 1;
}

void DiscreteFrequencyResponseSource::Mapping::recompute() {
    const std::int32_t points = pointCount();
    // The table only grows; a smaller grid keeps the larger storage, and tableCount 0 marks it as
    // holding nothing.
    if (static_cast<std::int32_t>(table.size()) < points) table.resize(static_cast<size_t>(points), 0.0f);
    tableCount = 0;
    // At least one interval, so intervals 0 still gives a finite step; with the defaults step =
    // ln(20000 / 20) / 255 ≈ 0.0271.
    const float count = static_cast<float>(std::max(intervals.get(), 1));
    if (logarithmic.get()) {
        step = std::log(maximum.get() / minimum.get()) / count;
    } else {
        step = (maximum.get() - minimum.get()) / count;
    }
}

std::int32_t DiscreteFrequencyResponseSource::Mapping::indexOf(float frequency) const {
    const std::int32_t last = pointCount() - 1;
    double position;
    if (logarithmic.get()) {
        // A logarithm of a non-positive ratio has no grid point: such frequencies sit below it.
        if (!(frequency > 0.0f) || !(minimum.get() > 0.0f)) return 0;
        // On the default grid 200 Hz gives ln(10) / (ln(1000) / 255) = 85, so index 85.
        position = std::log(static_cast<double>(frequency) / minimum.get()) / step;
    } else {
        position = (static_cast<double>(frequency) - minimum.get()) / step;
    }
    // Equal ends give step 0, and a frequency at minimum then gives 0 / 0; NaN reads point 0,
    // while infinities fall to the clamps below.
    if (std::isnan(position)) return 0;
    position = std::round(position);
    if (position <= 0.0) return 0;
    // Positions past the top, after rounding, clamp to the last point.
    if (position >= static_cast<double>(last)) return last;
    return static_cast<std::int32_t>(position);
}

// ---------------------------------------------------------------------------------------------
// DiscreteFrequencyResponseSource

std::complex<float> DiscreteFrequencyResponseSource::response(float frequency) {
    // Without a mapping every frequency reads grid point 0.
    return responseAt(mapping != nullptr ? mapping->indexOf(frequency) : 0);
}

std::complex<float> DiscreteFrequencyResponseSource::responseAt(std::int32_t) {
    return {1.0f, 0.0f};
}

void DiscreteFrequencyResponseSource::responsesAt(std::int32_t first, std::complex<float>* out,
                                                  std::int32_t count) {
    // Goes through the virtual responseAt, so overrides and caching apply to each point of the
    // run.
    for (std::int32_t i = 0; i < count; ++i) out[i] = responseAt(first + i);
}

float DiscreteFrequencyResponseSource::magnitudeSquaredAt(std::int32_t index) {
    const std::complex<float> h = responseAt(index);
    // Squared magnitude, which needs no square root.
    return h.real() * h.real() + h.imag() * h.imag();
}

void DiscreteFrequencyResponseSource::magnitudesSquaredAt(std::int32_t first, float* out,
                                                          std::int32_t count) {
    for (std::int32_t i = 0; i < count; ++i) out[i] = magnitudeSquaredAt(first + i);
}

// ---------------------------------------------------------------------------------------------
// CachedDiscreteFrequencyResponseSource

CachedDiscreteFrequencyResponseSource::CachedDiscreteFrequencyResponseSource(Mapping* gridMapping)
    : DiscreteFrequencyResponseSource(gridMapping) {
    // Sizes the cache from the mapping; with a null mapping the cache stays empty and no value is
    // ever kept.
    clearCache();
}

std::complex<float> CachedDiscreteFrequencyResponseSource::responseAt(std::int32_t index) {
    if (index >= 0 && index < validCount) return cache[static_cast<size_t>(index)];
    const std::complex<float> value = computeResponseAt(index);
    // Only the next index in sequence is stored, so the valid entries are always the prefix 0 ..
    // validCount - 1: a sweep 0, 1, 2 fills it, while a jump to 10 is computed but not kept.
    if (index == validCount && index < static_cast<std::int32_t>(cache.size())) {
        cache[static_cast<size_t>(index)] = value;
        ++validCount;
    }
    return value;
}

void CachedDiscreteFrequencyResponseSource::clearCache() {
    if (mapping != nullptr) {
        const size_t points = static_cast<size_t>(mapping->pointCount());
        // The cache only grows; validCount 0 hides whatever stale values remain in it.
        if (cache.size() < points) cache.resize(points, std::complex<float>(0.0f, 0.0f));
    }
    validCount = 0;
}
