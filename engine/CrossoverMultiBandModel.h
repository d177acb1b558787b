#pragma once

#include <complex>
#include <cstdint>

#include "dsp/FrequencyResponseSource.h"
#include "foundation/NotifyEvent.h"
#include "foundation/Property.h"
#include "foundation/UpdatedObject.h"

// Up to six bands separated by up to five crossovers, arranged as a balanced binary tree of
// splits. The processor keeps one model; every channel's band splitter listens to its change
// event and rebuilds its filter paths from the tree. The model also answers per-band
// frequency responses on a grid for a display, computed from the same tree.
//
// Threads: the band count is assigned by a parameter binding on the audio thread, and the
// change event reaches the splitters on that thread. Nothing here allocates after
// construction except the grid tables when the grid itself is resized.
class CrossoverMultiBandModel : public PropertyOwner, public UpdatedObject {
public:
    static constexpr int maxBands = 6;
    static constexpr int maxCrossovers = maxBands - 1;

    // 0: the analogue magnitude law; otherwise the digital response of the processing filters.
    enum ProcessingMode : std::int32_t { Analog = 0, Digital = 1 };

    class Crossover;

    // Low-pass response of one crossover on the model's grid, cached per grid point.
    class CrossoverResponseSource : public CachedDiscreteFrequencyResponseSource {
    public:
        CrossoverResponseSource(CrossoverMultiBandModel* model, Crossover* crossover);
        std::complex<float> computeResponseAt(std::int32_t index) override;

        CrossoverMultiBandModel* owner;
        Crossover* crossover;
    };

    class Crossover : public PropertyOwner {
    public:
        Crossover(CrossoverMultiBandModel* model, std::int32_t position);
        Crossover(const Crossover&) = delete;
        Crossover& operator=(const Crossover&) = delete;

        void propertyChanged(AbstractProperty* property) override;
        // Derives x, 1/2^x and the warp factor and forgets the cached responses.
        void computeCoefficients();
        // Low-pass response at a frequency in hertz, by the model's processing mode.
        std::complex<float> lowPassResponse(float hz) const;
        // Response of the path from the root down to this crossover's given side.
        std::complex<float> pathResponseAt(std::int32_t gridIndex, std::int32_t side);

        Property<float> frequency{this, 9.965784f}; // log2 Hz
        Property<float> slope{this, 24.0f};         // dB per octave
        std::int32_t index;
        float x = 9.965784f;
        float inverseFrequency = 0.0f;
        float warp = 0.0f;
        CrossoverResponseSource responseSource;
        Crossover* parent = nullptr;
        std::int32_t parentIndex = -1;
        std::int32_t side = 0; // 0 low, 1 high side of the parent
        std::int32_t lowSubtreeSize = 0;
        std::int32_t highSubtreeSize = 0;

    private:
        CrossoverMultiBandModel* model;
    };

    class Band : public DiscreteFrequencyResponseSource, public PropertyOwner {
    public:
        Band(CrossoverMultiBandModel* model, std::int32_t position);
        Band(const Band&) = delete;
        Band& operator=(const Band&) = delete;

        void propertyChanged(AbstractProperty* property) override;
        // 1 for a band with no crossover above it, else the path response of its side.
        std::complex<float> responseAt(std::int32_t index) override;

        std::int32_t index;
        Property<bool> flag{this, true};
        Crossover* crossover = nullptr;
        std::int32_t side = 0;

    private:
        CrossoverMultiBandModel* model;
    };

    CrossoverMultiBandModel();
    ~CrossoverMultiBandModel() override;
    CrossoverMultiBandModel(const CrossoverMultiBandModel&) = delete;
    CrossoverMultiBandModel& operator=(const CrossoverMultiBandModel&) = delete;

    void propertyChanged(AbstractProperty* property) override;

    std::int32_t getBandCount() const { return bandCount.get(); }
    Crossover& crossover(std::int32_t i) { return *crossovers[i]; }
    Band& band(std::int32_t i) { return *bands[i]; }
    std::int32_t getRootIndex() const { return rootIndex; }
    // Frequency in hertz of grid point i (filled into the grid's table in index order).
    float gridFrequency(std::int32_t i);

    Property<float> sampleRate{this, 44100.0f};
    // Limited to 0..6 so that a bad value can never index past the bands.
    LimitedProperty<std::int32_t> bandCount{this, 0, maxBands, 0};
    Property<ProcessingMode> processingMode{this, Analog};
    NotifyEvent changeEvent;
    DiscreteFrequencyResponseSource::Mapping grid;

private:
    friend class Crossover;
    friend class Band;

    void buildTree();
    void build(std::int32_t first, std::int32_t count, Crossover* parent);
    void recomputeAll();
    void onGridChanged(void* sender);

    PendingEvent changeRecord{this, &changeEvent, this};
    Band* bands[maxBands] = {};
    Crossover* crossovers[maxCrossovers] = {};
    std::int32_t rootIndex = -1;
    std::int32_t assignedBands = 0;
};
