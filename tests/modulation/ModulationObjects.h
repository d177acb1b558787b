#pragma once

// Plug-in and processor objects with the modulation layer over the test layout of
// MatrixTestSupport.h, their "Slots" list, and (processor side) a matrix whose 34 sources are
// ValueSources and whose channels output the value of target 0 while also pulling a few more
// targets.

#include <atomic>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <memory>
#include <string>
#include <vector>

#include "MatrixTestSupport.h"
#include "foundation/IntervalTimer.h"
#include "modulation/ModulationMatrixPlugin.h"
#include "modulation/ModulationMatrixProcessor.h"
#include "modulation/ModulationSlots.h"
#include "plugin/UnifiedPluginAdapter.h"

namespace modtest {

inline std::vector<std::string> sourceNames() {
    std::vector<std::string> names;
    for (std::int32_t i = 1; i <= 6; ++i) names.push_back("XLFO " + std::to_string(i));
    for (std::int32_t i = 1; i <= 28; ++i) names.push_back("MS " + std::to_string(i));
    return names;
}

inline std::vector<std::string> targetNames() {
    std::vector<std::string> names;
    for (std::int32_t t = 0; t < FirstSlotTarget; ++t) names.push_back("Param " + std::to_string(t));
    for (std::int32_t s = 1; s <= 50; ++s) names.push_back("Slot " + std::to_string(s) + " Level");
    return names;
}

// A stopwatch the test sets by hand.
class ManualStopwatch : public IntervalTimer {
public:
    explicit ManualStopwatch(std::uint32_t* now) : clock(now), start(*now) {}
    std::uint32_t elapsed() override { return *clock - start; }
    void reset() override { start = *clock; }
    std::uint32_t* clock;
    std::uint32_t start;
};

// Outputs the block of the first of its targets after pulling all of them.
class TargetTap : public wave::Source {
public:
    TargetTap(wave::Environment* env, std::vector<wave::Producer*> pulled)
        : wave::Source(env, NoOwnBlock), targets(std::move(pulled)) {}
    void process(wave::BasicBlock<float>*, std::int32_t n, std::int32_t) override {
        for (std::size_t i = 1; i < targets.size(); ++i) targets[i]->pull(n);
        publish(targets[0]->pull(n));
    }
    std::vector<wave::Producer*> targets;
};

class ModProcessor : public ModulationMatrixProcessor {
public:
    // Targets 0, 1 and 130 are pulled every chunk.
    ModProcessor() : ModulationMatrixProcessor(1), slots(this, this, sourceNames(), targetNames()) {
        kind = 6;
        flags = 0x100A;
        code = "QTvx";
        name = "Torvex";
        fillTestLayout(layout);
        initialize();
        environment->setSampleRate(48000.0f);
        matrix = new ModulationMatrix(environment, layout);
        for (std::int32_t s = 0; s < 34; ++s) {
            sources.push_back(std::make_unique<graph_test::ValueSource>(environment, 1.0f));
            matrix->setSource(s, sources.back().get(), 0);
        }
        prepareModulationDisplay();
        displayStopwatch = std::make_unique<ManualStopwatch>(&clock);
        tap = std::make_unique<TargetTap>(
            environment, std::vector<wave::Producer*>{matrix->getTargetProducer(0), matrix->getTargetProducer(1),
                                                      matrix->getTargetProducer(ZeroFactorTarget)});
        for (std::int32_t c = 0; c < getChannelCount(); ++c) {
            channelObjects.push_back(std::make_unique<GenericPluginProcessor::Channel>(this, c));
            channelObjects.back()->output = tap.get();
        }
        // As the product does once its graph exists: every parameter's value applied once.
        for (int i = 0; i < getNumParameters(); ++i) getParameter(i)->applyValue(getParameter(i)->getValue());
    }
    ~ModProcessor() override {
        channelObjects.clear();
        tap.reset();
        delete matrix;
        matrix = nullptr;
        sources.clear();
        teardown();
    }

    // Activity read from plain audio-thread state: only the audio thread may call this.
    float sourceDisplayValue(std::int32_t source) override {
        return static_cast<float>((chunks + source) % 100) / 100.0f;
    }
    void processChunk(const float** outputs, std::int32_t count, std::int32_t frames) override {
        ++chunks;
        ModulationMatrixProcessor::processChunk(outputs, count, frames);
    }

    // Runs blocks of the given length (at most 256) through process, as the host does; the
    // host buffers are members, so this allocates nothing itself.
    void runBlocks(int count, std::int32_t frames = 256) {
        const float* inputs[2] = {silence.data(), silence.data()};
        float* outputs[2] = {left.data(), right.data()};
        for (int i = 0; i < count; ++i) process(inputs, 2, outputs, 2, frames, nullptr);
        lastOutput = left[0];
    }

    // The floats the modulation layer appended after the generic display data.
    std::vector<float> fetchModulationDisplay() {
        std::ostringstream generic;
        GenericPluginProcessor::writeDisplayData(generic);
        std::ostringstream all;
        writeDisplayData(all);
        const std::string bytes = all.str();
        const std::size_t offset = generic.str().size();
        std::vector<float> values((bytes.size() - offset) / 4);
        std::memcpy(values.data(), bytes.data() + offset, values.size() * 4);
        return values;
    }

    ModulationSlotParameterSetList slots;
    std::vector<std::unique_ptr<graph_test::ValueSource>> sources;
    std::unique_ptr<TargetTap> tap;
    std::vector<std::unique_ptr<GenericPluginProcessor::Channel>> channelObjects;
    std::vector<float> silence = std::vector<float>(256, 0.0f);
    std::vector<float> left = std::vector<float>(256, 0.0f);
    std::vector<float> right = std::vector<float>(256, 0.0f);
    std::uint32_t clock = 1000;
    int chunks = 0;
    float lastOutput = 0.0f;
};

class ModPlugin : public ModulationMatrixPlugin {
public:
    ModPlugin() : slots(this, this, sourceNames(), targetNames()) {
        kind = 6;
        flags = 0x100A;
        code = "QTvx";
        name = "Torvex";
        fillTestLayout(layout);
        initialize();
    }
    ~ModPlugin() override { shutdown(); }
    int getDefaultEditorHeight() const override { return 368; }
    int getDefaultEditorWidth() const override { return 720; }

    ModulationSlotParameterSetList slots;
};

// Binds the two as a host binding does; edits reach both objects.
class ModAdapter : public UnifiedPluginAdapter {
public:
    ModAdapter() {
        plugin = new ModPlugin();
        processor = createProcessor(1);
        bindProcessor();
    }
    ModPlugin* modPlugin() const { return static_cast<ModPlugin*>(plugin); }
    ModProcessor* modProcessor() const { return static_cast<ModProcessor*>(processor); }

    void editParameter(int index, float value) override { parameterChanged(index, value); }
    void endParameterEdit(int) override {}
    void latencyChanged() override {}
    void stateChanged(int) override {}
    void beginParameterEdit(int) override {}
    void parameterChanged(int index, float value) override {
        ILock::ScopedLock guard(getLock());
        processor->getParameter(index)->setValue(value, GenericPlugin::FromAdapter);
    }

protected:
    GenericPluginProcessor* createProcessor(int) override { return new ModProcessor(); }
};

} // namespace modtest
