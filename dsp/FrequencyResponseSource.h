#pragma once

#include <complex>
#include <cstdint>
#include <vector>

#include "foundation/NotifyEvent.h"
#include "foundation/Property.h"

// Complex response of whatever a curve display draws (a filter, a band split), asked for by
// frequency in hertz. Displays call it on the editor's thread; nothing here touches audio
// state, so implementations read their own copies of filter designs.
class FrequencyResponseSource {
public:
    virtual ~FrequencyResponseSource() = default;
    // Unity unless overridden.
    virtual std::complex<float> response(float frequency);
    // Called by owners before a display reads a sweep; does nothing unless overridden.
    virtual void refresh() {}
};

// A source tied to a frequency grid shared with other sources, so a display can sweep indices.
class DiscreteFrequencyResponseSource : public FrequencyResponseSource {
public:
    // A linear or logarithmic grid of intervals + 1 frequencies from minimum to maximum. The
    // table is sized and emptied here; what fills it is up to the code that reads it.
    class Mapping : public PropertyOwner {
    public:
        Mapping();
        Mapping(const Mapping&) = delete;
        Mapping& operator=(const Mapping&) = delete;

        void propertyChanged(AbstractProperty* property) override;

        // Index of the grid point nearest to a frequency, limited to 0..intervals. Frequencies
        // at or below 0 (and NaN) on a logarithmic grid give index 0.
        std::int32_t indexOf(float frequency) const;
        // Number of grid points (intervals + 1, at least 1).
        std::int32_t pointCount() const;

        Property<bool> logarithmic{this, true};
        Property<float> maximum{this, 20000.0f};
        Property<int> intervals{this, 255};
        Property<float> minimum{this, 20.0f};
        // Fired with the mapping as sender after every recomputation.
        NotifyEvent changed;
        float step = 0.0f;
        std::int32_t tableCount = 0;
        std::vector<float> table;

    private:
        void recompute();
    };

    explicit DiscreteFrequencyResponseSource(Mapping* gridMapping = nullptr) : mapping(gridMapping) {}

    // The response at the grid point nearest to the frequency.
    std::complex<float> response(float frequency) override;
    // Unity unless overridden.
    virtual std::complex<float> responseAt(std::int32_t index);
    virtual void responsesAt(std::int32_t first, std::complex<float>* out, std::int32_t count);
    virtual float magnitudeSquaredAt(std::int32_t index);
    virtual void magnitudesSquaredAt(std::int32_t first, float* out, std::int32_t count);

    // Not owned; several sources share one mapping.
    Mapping* mapping;
};

// Computes each grid point once and keeps it until clearCache. The cache fills in index order,
// the way a display sweeps the grid from 0 upwards; points asked for out of order are
// computed without being kept.
class CachedDiscreteFrequencyResponseSource : public DiscreteFrequencyResponseSource {
public:
    explicit CachedDiscreteFrequencyResponseSource(Mapping* gridMapping);

    std::complex<float> responseAt(std::int32_t index) override;
    virtual std::complex<float> computeResponseAt(std::int32_t index) = 0;

    // Sizes the cache for the mapping's grid and forgets every entry. Owners call it whenever
    // the response they describe or the grid changes.
    void clearCache();

    std::vector<std::complex<float>> cache;
    std::int32_t validCount = 0;
};
