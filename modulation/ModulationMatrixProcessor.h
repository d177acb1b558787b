#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <ostream>
#include <vector>

#include "foundation/IntervalTimer.h"
#include "modulation/ModulationMatrixOwner.h"
#include "plugin/GenericPluginProcessor.h"

// The processor object with modulation: the matrix (built by the product), and the modulation
// display data: how far each target is currently moved and how active each source is.
//
// Threads: processModulation, sourceDisplayValue and collectSourceValues run on the audio
// thread; writeDisplayData on the thread that pumps display data, under the adapter's lock but
// concurrently with the audio thread. The two share only atomics: the audio thread publishes
// the target amounts (at most 60 times a second) and the source values (every chunk) while
// display data is wanted, and the display side reads those published copies, so a source value
// it sends is at most one chunk old.
class ModulationMatrixProcessor : public GenericPluginProcessor, public ModulationMatrixOwner {
public:
    explicit ModulationMatrixProcessor(int channelLayout);
    ~ModulationMatrixProcessor() override;

    // Generic display data, then numTargets target amounts and one value per source (float32).
    void writeDisplayData(std::ostream& stream) override;
    void processChunk(const float** outputPointers, std::int32_t count, std::int32_t frames) override {
        processModulation(outputPointers, count, frames);
    }
    // Pulls the channels as the generic processor does, then refreshes the display values.
    void processModulation(const float** outputPointers, std::int32_t count, std::int32_t frames);

    // Audio thread: a source's activity in 0..1 for the editor; 0 here.
    virtual float sourceDisplayValue(std::int32_t source);
    // Audio thread: values[s] = sourceDisplayValue(s) for every source; `values` is sized.
    virtual void collectSourceValues(std::vector<float>& values);

    // Main thread, once the layout is filled and the matrix built: sizes the display lists.
    void prepareModulationDisplay();

    // Display side: what the last transfer sent (target amounts, then source values).
    std::vector<float> sourceValues;
    std::vector<std::atomic<float>> displayAmounts;
    std::atomic<std::int64_t> lastRefreshPosition{0};
    std::atomic<std::int64_t> lastWrittenPosition{0};
    // Display side only; replaceable so that the 250 ms rule can be driven by hand.
    std::unique_ptr<IntervalTimer> displayStopwatch;

private:
    void refreshDisplay();

    std::vector<std::atomic<float>> publishedSourceValues;
    // Audio side scratch for collectSourceValues; sized with the lists, never grown there.
    std::vector<float> collectedSourceValues;
};
