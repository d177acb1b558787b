/*
 * Produces the modulation display data on the processor side. The audio thread, through
 * processModulation and refreshDisplay, publishes source values each chunk and target amounts once
 * enough samples have passed, then stamps lastRefreshPosition. writeDisplayData compares that
 * stamp with lastWrittenPosition to spot fresh data and restart its stopwatch, zeroes everything
 * after 250 ms without a refresh, and always writes numTargets + numSources floats.
 * prepareModulationDisplay must size the lists before processing begins.
 */
#include "modulation/ModulationMatrixProcessor.h"

#include <algorithm>

#include "foundation/BinaryData.h"
#include "modulation/ModulationSlots.h"
#include "modulation/ModulationMatrix.h"

namespace {
// Amounts are refreshed at most 60 times a second of audio.
constexpr float RefreshInterval = 0.016666668f;
// Without a new refresh for this long the display side sends zeros.
constexpr std::uint32_t StaleMilliseconds = 250;
} // namespace

ModulationMatrixProcessor::ModulationMatrixProcessor(int channelLayout)
    : GenericPluginProcessor(channelLayout), displayStopwatch(IntervalTimer::create()) {}

ModulationMatrixProcessor::~ModulationMatrixProcessor() {
    displayStopwatch.reset();
    paramController.reset();
    layout.clear();
}

void ModulationMatrixProcessor::prepareModulationDisplay() {
    const auto sources = static_cast<std::size_t>(std::max(layout.numSources(), 0));
    const auto targets = static_cast<std::size_t>(std::max(layout.numTargets, 0));
    sourceValues.assign(sources, 0.0f);
    collectedSourceValues.assign(sources, 0.0f);
    // std::atomic can be neither copied nor moved, so the atomic lists are replaced whole rather
    // than resized; the new elements start at 0.
    publishedSourceValues = std::vector<std::atomic<float>>(sources);
    displayAmounts = std::vector<std::atomic<float>>(targets);
}

float ModulationMatrixProcessor::sourceDisplayValue(std::int32_t) {
    return 0.0f;
}

void ModulationMatrixProcessor::collectSourceValues(std::vector<float>& values) {
    for (std::size_t s = 0; s < values.size(); ++s) values[s] = sourceDisplayValue(static_cast<std::int32_t>(s));
}

void ModulationMatrixProcessor::processModulation(const float** outputPointers, std::int32_t count,
                                                  std::int32_t frames) {
    GenericPluginProcessor::processChunk(outputPointers, count, frames);
    // Nothing is published while the environment reports no active display, which lets the 250 ms
    // rule in writeDisplayData zero the values.
    if (environment->isDisplayActive()) refreshDisplay();
}

void ModulationMatrixProcessor::refreshDisplay() {
    if (matrix == nullptr) return;
    // The two lists are sized together in prepareModulationDisplay; if their sizes differ, source
    // values are not collected, so no index runs past either list.
    if (collectedSourceValues.size() == publishedSourceValues.size()) {
        collectSourceValues(collectedSourceValues);
        for (std::size_t s = 0; s < publishedSourceValues.size(); ++s)
            publishedSourceValues[s].store(collectedSourceValues[s], std::memory_order_relaxed);
    }

    const std::int64_t position = environment->getSamplePosition();
    // Going through uint64 turns a position behind the last refresh, as after a jump back, into a
    // huge count, so the refresh happens at once.
    const auto elapsed = static_cast<float>(
        static_cast<std::uint64_t>(position - lastRefreshPosition.load(std::memory_order_relaxed)));
    // At 48000 Hz the threshold is 48000 × 0.016666668 ≈ 800 samples; the negated test also
    // returns on NaN.
    if (!(elapsed >= environment->getSampleRate() * RefreshInterval)) return;

    const std::int32_t frame = environment->getFrame();
    const std::int32_t targets = std::min(static_cast<std::int32_t>(displayAmounts.size()), matrix->getNumTargets());
    for (std::int32_t t = 0; t < targets; ++t) {
        ModulationMatrix::Target& target = matrix->getTarget(t);
        const float base = target.baseRamp.getTarget();
        float current = base;
        const wave::Producer* producer = matrix->getTargetProducer(t);
        // Only a producer run in this frame has current output; otherwise current stays at base
        // and the amount is 0.
        if (producer->lastFrame == frame) {
            current = producer->output != nullptr && producer->output->data != nullptr ? producer->output->data[0] : 0.0f;
        }
        // A depth of 0 (a factor of 0) moves nothing; it must not divide.
        const float amount = target.depth != 0.0f ? (current - base) / target.depth : 0.0f;
        // The amount is the move in depth units; for example, base 0.2, output 0.5 and depth 0.6
        // give 0.5.
        displayAmounts[static_cast<std::size_t>(t)].store(amount, std::memory_order_relaxed);
    }
    // writeDisplayData compares this stamp with lastWrittenPosition to tell a new refresh from an
    // old one.
    lastRefreshPosition.store(position, std::memory_order_relaxed);
}

void ModulationMatrixProcessor::writeDisplayData(std::ostream& stream) {
    GenericPluginProcessor::writeDisplayData(stream);

    const std::int64_t refreshed = lastRefreshPosition.load(std::memory_order_relaxed);
    std::int64_t written = lastWrittenPosition.load(std::memory_order_relaxed);
    if (refreshed != written) {
        written = refreshed;
        lastWrittenPosition.store(written, std::memory_order_relaxed);
        displayStopwatch->reset();
    } else if (written != 0 && displayStopwatch->elapsed() > StaleMilliseconds) {
        written = 0;
        lastRefreshPosition.store(0, std::memory_order_relaxed);
        lastWrittenPosition.store(0, std::memory_order_relaxed);
        for (auto& a : displayAmounts) a.store(0.0f, std::memory_order_relaxed);
        std::fill(sourceValues.begin(), sourceValues.end(), 0.0f);
    }
    // Source values are copied only while refreshes keep coming; after a stale reset they stay at
    // the zeros set above.
    if (written != 0) {
        for (std::size_t s = 0; s < sourceValues.size() && s < publishedSourceValues.size(); ++s)
            sourceValues[s] = publishedSourceValues[s].load(std::memory_order_relaxed);
    }

    // Exactly numTargets + numSources values, whatever was sized, so the reader stays in step.
    BinaryDataWriter writer(&stream);
    const auto targets = static_cast<std::size_t>(std::max(layout.numTargets, 0));
    const auto sources = static_cast<std::size_t>(std::max(layout.numSources(), 0));
    for (std::size_t t = 0; t < targets; ++t)
        writer.write(t < displayAmounts.size() ? displayAmounts[t].load(std::memory_order_relaxed) : 0.0f);
    for (std::size_t s = 0; s < sources; ++s) writer.write(s < sourceValues.size() ? sourceValues[s] : 0.0f);
}
