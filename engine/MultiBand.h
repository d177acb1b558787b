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
// producers and marks filters for a state reset; it never allocates. While audio runs, a band
// count change does not rewire at once: the band outputs fade out over `FadeMilliseconds`, the
// tree is rewired at silence (its filters restart from rest) and the outputs fade back in, so
// the change costs a short dip instead of a jump. No latency is added.
class MultiBand : public wave::MultiProducer {
public:
    static constexpr std::int32_t maxBands = CrossoverMultiBandModel::maxBands;
    static constexpr std::int32_t maxSplits = CrossoverMultiBandModel::maxCrossovers;
    // Length of each half of the fade around a rewire.
    static constexpr float FadeMilliseconds = 5.0f;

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

    // The count the tree is wired for; during a fade-out this is still the old count.
    std::int32_t getBandCount() const { return currentBandCount; }
    Crossover& split(std::int32_t k) { return *splits[static_cast<size_t>(k)]; }
    CrossoverFilter& poolFilter(std::int32_t i) { return *pool[static_cast<size_t>(i)]; }
    std::int32_t getPoolSize() const { return static_cast<std::int32_t>(pool.size()); }
    std::int32_t getPoolCursor() const { return poolCursor; }

    wave::Forwarder input;

private:
    enum Fade : std::int32_t { Steady, FadingOut, FadingIn };

    // Start-of-chunk step of the fade: rewires at the bottom of a fade-out. Runs once per
    // frame, for this splitter and its partner together, before either pulls a filter: linked
    // filters pull their partner's input, so both trees must change in the same frame.
    void beginChunk(std::int32_t n);
    void rewire(std::int32_t n);
    void wire(std::int32_t k);
    wave::Forwarder& branchEnd(std::int32_t k, std::int32_t side);

    CrossoverMultiBandModel* model;
    std::vector<CrossoverFilter*> pool;
    std::vector<Crossover*> splits;
    std::vector<wave::Forwarder*> bandOutputs;
    std::int32_t currentBandCount = 0;
    std::int32_t poolCursor = 0;
    std::int32_t nextBandOutput = 0;
    // The count the model asks for; wired at the bottom of the fade-out.
    std::int32_t pendingBandCount = 0;
    Fade fade = Steady;
    float fadeGain = 1.0f;
    // Sample position the next chunk must start at for the graph to be running on; anything
    // else (nothing processed yet, a reset, a skipped chunk) rewires at once.
    std::int64_t expectedPosition = -1;
    std::int32_t preparedFrame = -1;
    MultiBand* partner = nullptr;
};
