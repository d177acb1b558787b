/*
 * Test doubles for the plugin adapter layer. TestAdapter owns a TestPlugin and, through its
 * createProcessor override, an AdapterTestProcessor built with the same parameter count, then
 * binds the two. Host callbacks become strings in the host vector, so tests can compare the
 * sequence of begin, value, end, latency and state reports. The processor records command calls
 * and lets tests empty its parameter and MIDI queues. Its static alive count tracks how many
 * processors exist.
 */
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "plugin/GenericPluginProcessor.h"
#include "plugin/UnifiedPluginAdapter.h"
#include "plugin/parameters/FloatPluginParameter.h"
#include "plugin/parameters/IndexedPluginParameter.h"
#include "tests/plugin/PluginTestDoubles.h"

// A processor with the same float parameters as TestPlugin and a MIDI-state switch of its own
// (not one of the shared parameters). Its queued parameter records can be drained.
class AdapterTestProcessor : public GenericPluginProcessor {
public:
    AdapterTestProcessor(int layout, int parameterCount, int extraFlags)
        : GenericPluginProcessor(layout), midiSwitch(nullptr, "Receive Midi") {
        // Float parameters are kept in owned for the processor's lifetime. initialize is called
        // last, after every test parameter and the MIDI switch are set up.
        addTestParameters(*this, owned, parameterCount, extraFlags);
        midiSwitch.setChoices("Disabled,Enabled");
        midiStateParameter = &midiSwitch;
        initialize();
        ++alive;
    }
    ~AdapterTestProcessor() override {
        // alive drops before teardown, so after deleting a processor a test can check that the
        // count is back where it was.
        --alive;
        teardown();
    }

    void command(std::int32_t code, std::int32_t value) override { commands.push_back({code, value}); }

    std::vector<ParameterChange> drain() {
        // Pops until the queue reports empty and returns the records in pop order. A second call
        // right after returns an empty vector unless new changes were queued.
        std::vector<ParameterChange> records;
        ParameterChange change;
        while (parameterQueue.pop(change)) records.push_back(change);
        return records;
    }
    std::vector<MidiEvent> drainMidi(LockFreeQueue<MidiEvent>& queue) {
        std::vector<MidiEvent> events;
        MidiEvent event;
        while (queue.pop(event)) events.push_back(event);
        return events;
    }

    static inline int alive = 0;
    IndexedPluginParameter<MidiState> midiSwitch;
    std::vector<std::unique_ptr<FloatPluginParameter>> owned;
    std::vector<std::pair<int, int>> commands;
};

// A host binding as the host-specific adapters behave: edits and processor-side changes set
// the value on both objects without echo and are reported to the host (here: recorded).
class TestAdapter : public UnifiedPluginAdapter {
public:
    explicit TestAdapter(int parameterCount = 12, int processorFlags = 0)
        : parameterCount(parameterCount), processorFlags(processorFlags) {
        // createProcessor reads parameterCount and processorFlags, which the initialiser list has
        // already set. bindProcessor is called only once both plugin and processor exist.
        plugin = new TestPlugin(parameterCount);
        processor = createProcessor(1);
        bindProcessor();
    }

    TestPlugin* testPlugin() const { return static_cast<TestPlugin*>(plugin); }
    AdapterTestProcessor* testProcessor() const { return static_cast<AdapterTestProcessor*>(processor); }

    // Edits take the same path as processor-side changes, so an edit also adds a value entry to
    // host.
    void editParameter(int index, float value) override { parameterChanged(index, value); }
    void endParameterEdit(int index) override { host.push_back("end " + std::to_string(index)); }
    void latencyChanged() override { host.push_back("latency"); }
    void stateChanged(int flag) override { host.push_back("state " + std::to_string(flag)); }
    void beginParameterEdit(int index) override { host.push_back("begin " + std::to_string(index)); }
    void parameterChanged(int index, float value) override {
        // The adapter lock is held while both objects change. With %g, index 3 set to 0.5 is
        // logged as "value 3 0.5".
        ILock::ScopedLock guard(getLock());
        plugin->getParameter(index)->setValue(value, GenericPlugin::FromAdapter);
        processor->getParameter(index)->setValue(value, GenericPlugin::FromAdapter);
        char text[48];
        std::snprintf(text, sizeof text, "value %d %g", index, static_cast<double>(value));
        host.push_back(text);
    }

    int processorsCreated = 0;
    std::vector<std::string> host;

protected:
    GenericPluginProcessor* createProcessor(int layout) override {
        // Each call is counted, including the one made by the constructor, so a fresh adapter
        // shows 1.
        ++processorsCreated;
        return new AdapterTestProcessor(layout, parameterCount, processorFlags);
    }

private:
    int parameterCount;
    int processorFlags;
};
