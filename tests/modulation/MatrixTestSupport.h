#pragma once

// A matrix over the product's counts (145 parameter targets, 50 slot levels, 34 sources, two
// source rows) with a small, readable layout:
//   sources 0..5 are XLFOs whose own targets are their rates (targets 100..105), sources 6..33
//   MIDI sources; every source is fed by a ValueSource of the fixture (constant 1 unless told).
//   target kind 0 (targets 0..99): range 0..1, factor 1;
//   target kind 1 (targets 100..105, the XLFO rates): range 0..1, XLFO factor 2;
//   target kind 2 (slot levels 145..194): range 0..1, factor 1;
//   target kind 3 (target 110): an audio target;
//   target kind 4 (target 120): reads row 1 of the source table;
//   target kind 5 (target 130): factor 0 for every source.
// Chunks run as the processor runs them: advance the frame, pull, then the post-pull phase.

#include <memory>
#include <vector>

#include "dsp/wave/Environment.h"
#include "modulation/ModulationMatrix.h"
#include "tests/dsp/GraphTestSources.h"

namespace modtest {

constexpr std::int32_t FirstSlotTarget = 145;
constexpr std::int32_t XlfoRate0 = 100;
constexpr std::int32_t AudioTarget = 110;
constexpr std::int32_t RowOneTarget = 120;
constexpr std::int32_t ZeroFactorTarget = 130;
constexpr float XlfoFactor = 2.0f;

inline void fillTestLayout(ModulationMatrixLayout& layout) {
    layout.setDefaults();
    layout.firstSlotTarget = FirstSlotTarget;
    for (std::int32_t s = 0; s < 34; ++s) {
        ModulationSourceEntry& e = layout.sources[static_cast<std::size_t>(s)];
        e.kind = s < 6 ? ModulationSourceEntry::XLFO : ModulationSourceEntry::MidiSource;
        if (s < 6) e.ownTargets = {-1, XlfoRate0 + s};
    }
    layout.targetKinds[1].factorOverrides = {{ModulationSourceEntry::MidiSource, 1.0f},
                                             {ModulationSourceEntry::XLFO, XlfoFactor},
                                             {ModulationSourceEntry::XLFO, 7.0f}};
    layout.targetKinds[3].kind = ModulationTargetDescriptor::Audio;
    layout.targetKinds[4].row = 1;
    layout.targetKinds[5].defaultFactor = 0.0f;
    for (std::int32_t t = 0; t < 195; ++t) {
        std::int32_t kind = 0;
        if (t >= XlfoRate0 && t < XlfoRate0 + 6) kind = 1;
        if (t >= FirstSlotTarget) kind = 2;
        if (t == AudioTarget) kind = 3;
        if (t == RowOneTarget) kind = 4;
        if (t == ZeroFactorTarget) kind = 5;
        layout.targets[static_cast<std::size_t>(t)] = kind;
    }
}

class MatrixRig {
public:
    MatrixRig() {
        fillTestLayout(layout);
        matrix = std::make_unique<ModulationMatrix>(&environment, layout);
        for (std::int32_t s = 0; s < 34; ++s) {
            sources.push_back(std::make_unique<graph_test::ValueSource>(&environment, 1.0f));
            matrix->setSource(s, sources.back().get(), 0);
        }
    }

    // One chunk; answers the pulled block of the target.
    wave::BasicBlock<float>* run(std::int32_t target, std::int32_t n = 64) {
        environment.advanceFrame();
        wave::BasicBlock<float>* b = matrix->getTargetProducer(target)->pull(n);
        environment.process(n, 0);
        return b;
    }
    // Enough chunks for every ramp to end (the longest ramp is 150 ms).
    wave::BasicBlock<float>* settle(std::int32_t target, std::int32_t n = 256) {
        wave::BasicBlock<float>* b = nullptr;
        for (int i = 0; i < 40; ++i) b = run(target, n);
        return b;
    }

    // A slot from source to target at a level (DSP units), through the matrix's own controller.
    void connect(std::int32_t slot, std::int32_t source, std::int32_t target, float level) {
        ModulationMatrix::Controller& c = matrix->getInternalController();
        c.setAmount(slot, level);
        c.setSource(slot, source);
        c.setTarget(slot, target);
    }
    std::int32_t stateOf(std::int32_t slot) { return matrix->getConnection(slot).state; }
    ModulationMatrix::Controller& controller() { return matrix->getInternalController(); }

    wave::Environment environment{256};
    ModulationMatrixLayout layout;
    std::unique_ptr<ModulationMatrix> matrix;
    std::vector<std::unique_ptr<graph_test::ValueSource>> sources;
};

} // namespace modtest
