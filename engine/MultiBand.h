#pragma once

#include <cstdint>
#include <vector>

#include "dsp/CrossoverFilter.h"
#include "dsp/FloatParameter.h"
#include "dsp/wave/Producer.h"
#include "engine/CrossoverMultiBandModel.h"

// Splits one channel into up to six bands whose sum is an all-pass version of the input. The
// splits form the model's balanced tree: every split is a low-pass/high-pass pair, and every
// branch is followed by the all-pass filters of the splits on the other side of the tree, so
// each band passes through every active split exactly once (as low pass, high pass or all
// pass). The topology follows the model's band count; split frequencies come from each split's
// frequency bus (the channel points it at a modulation target), slopes from the model.
//
// Audio thread: processing and the rebuild on model notifications. Rewiring only repoints
// producers and marks filters for a state reset; it never allocates.
class MultiBand : public wave::MultiProducer {
public:
    static constexpr std::int32_t maxBands = CrossoverMultiBandModel::maxBands;
    static constexpr std::int32_t maxSplits = CrossoverMultiBandModel::maxCrossovers;

    class Crossover {
    public:
        Crossover(MultiBand* owner, std::int32_t poolSize);
        Crossover(const Crossover&) = delete;
        Crossover& operator=(const Crossover&) = delete;

        // Outputs back on the split's own filters, no compensation filters.
        void resetWiring();
        // Passes a changed slope to both filters and every compensation filter.
        void setSlope(CrossoverFilter::Slope s);

        // log2 Hz, 0..15.
        FloatParameterBus frequency;
        FloatParameterBusForwarder frequencyForwarder;
        CrossoverFilter::Slope slope = CrossoverFilter::Slope24;
        CrossoverFilter lowPass;
        CrossoverFilter highPass;
        wave::Forwarder lowOutput;
        wave::Forwarder highOutput;
        std::vector<CrossoverFilter*> compensation;
        MultiBand* splitter;
    };

    // Filters the tree of a given number of bands needs besides the splits' own pairs.
    static std::int32_t poolSizeFor(std::int32_t bands);
    // Slope step for a slope in dB per octave.
    static CrossoverFilter::Slope slopeFor(float dbPerOctave);

    MultiBand(wave::Environment* env, CrossoverMultiBandModel* model);
    ~MultiBand() override;

    void processAll(wave::BasicBlock<float>** blocks, std::int32_t n, std::int32_t flags) override;
    // Handler of the model's change event.
    void rebuild(void* sender);
    // Pairs every filter with the same filter of another channel's splitter (both ways), so
    // each pair runs as one two-channel filter while their settings agree.
    void linkPartner(MultiBand& other);

    std::int32_t getBandCount() const { return currentBandCount; }
    Crossover& split(std::int32_t k) { return *splits[static_cast<size_t>(k)]; }
    CrossoverFilter& poolFilter(std::int32_t i) { return *pool[static_cast<size_t>(i)]; }
    std::int32_t getPoolSize() const { return static_cast<std::int32_t>(pool.size()); }
    std::int32_t getPoolCursor() const { return poolCursor; }

    wave::Forwarder input;

private:
    void wire(std::int32_t k);
    wave::Forwarder& branchEnd(std::int32_t k, std::int32_t side);

    CrossoverMultiBandModel* model;
    std::vector<CrossoverFilter*> pool;
    std::vector<Crossover*> splits;
    std::vector<wave::Forwarder*> bandOutputs;
    std::int32_t currentBandCount = 0;
    std::int32_t poolCursor = 0;
    std::int32_t nextBandOutput = 0;
};
