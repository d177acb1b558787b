#pragma once

// A small product for the CLAP binding's tests, built both into the test binary and into a
// test .clap library: the framework's test processor (Gain scales the signal, Drive, Receive
// Midi, Bypass) and a plug-in object with the same parameters in the same order. Its latency
// is Drive rounded times 16 samples, reported the way the product reports it.

#include <array>
#include <atomic>
#include <vector>
#include <cmath>
#include <thread>

#include "clap/ClapProduct.h"
#include "editor/ControlFactory.h"
#include "editor/GenericPluginInterface.h"
#include "gui/RootControl.h"
#include "gui/UserInterface.h"
#include "gui/widgets/Knob.h"
#include "engine/TorvexParameters.h"
#include "plugin/GenericPlugin.h"
#include "plugin/parameters/FloatPluginParameter.h"
#include "plugin/parameters/IndexedPluginParameter.h"
#include "tests/plugin/ProcessorTestSupport.h"

class ClapTestPlugin : public GenericPlugin {
public:
    enum Index { GainIndex = 0, DriveIndex = 1, MidiIndex = 2, BypassIndex = 3 };

    ClapTestPlugin()
        : gain(this, "Gain"), drive(this, "Drive"), receiveMidi(this, "Receive Midi"), bypass(this, "Bypass") {
        TorvexParameters::getPluginInfo(*this);
        gain.value = 1.0f;
        gain.defaultValue = 1.0f;
        drive.maximum = 10.0f;
        receiveMidi.setChoices("Disabled,Enabled");
        midiStateParameter = &receiveMidi;
        initialize();
        ++alive;
    }
    ~ClapTestPlugin() override {
        --alive;
        shutdown();
    }

    int getDefaultEditorHeight() const override { return 368; }
    int getDefaultEditorWidth() const override { return 720; }
    // Records what the host asked for; with fixedEditorSize the editor keeps 720 x 368.
    void getEditorSize(int& width, int& height) const override {
        editorSizeQueries.emplace_back(width, height);
        GenericPlugin::getEditorSize(width, height);
        if (fixedEditorSize) {
            width = 720;
            height = 368;
        }
    }
    bool fixedEditorSize = false;
    mutable std::vector<std::pair<int, int>> editorSizeQueries;

    void parameterChangedHook(int index) override {
        hookThreads.fetch_add(std::this_thread::get_id() == uiThreadId.load() ? 0 : 1);
        if (index == -1 || index == DriveIndex) updateLatency();
    }
    void sampleRateChanged() override {
        ++sampleRateChanges;
        updateLatency();
    }

    void updateLatency() {
        const std::int32_t samples = static_cast<std::int32_t>(std::lround(drive.getValue())) * 16;
        if (samples == latency) return;
        latency = samples;
        if (adapter == nullptr) return;
        AsyncEventQueue* queue = getAsyncQueue();
        if (std::this_thread::get_id() != uiThreadId.load() && queue != nullptr)
            queue->post(AsyncLatencyChanged, 0);
        else
            adapter->latencyChanged();
    }

    FloatPluginParameter gain;
    FloatPluginParameter drive;
    IndexedPluginParameter<MidiState> receiveMidi;
    IndexedPluginParameter<bool> bypass;
    int sampleRateChanges = 0;
    // Hooks that ran off the plug-in object's own thread.
    std::atomic<int> hookThreads{0};
    static inline std::atomic<int> alive{0};
};

// The framework's test processor, also recording every MIDI item the adapter queued (status,
// data bytes, offset) before they are decoded; fixed storage, so the audio thread allocates nothing.
class ClapTestProcessor : public testproc::TestProcessor {
public:
    using testproc::TestProcessor::TestProcessor;

    LockFreeQueue<MidiEvent>* prepareEvents(LockFreeQueue<MidiEvent>* queue, std::int32_t) override {
        MidiEvent event;
        while (queue->pop(event)) {
            if (rawCount < raw.size()) raw[rawCount++] = event;
            replay.push(event);
        }
        return &replay;
    }
    std::vector<MidiEvent> rawEvents() const {
        return std::vector<MidiEvent>(raw.begin(), raw.begin() + static_cast<std::ptrdiff_t>(rawCount));
    }

    std::array<MidiEvent, 1024> raw{};
    std::size_t rawCount = 0;
    LockFreeQueue<MidiEvent> replay{1024, 65536};
};

// The test product's editor: the generic interface with one knob bound to Gain, filling a square
// of 100 units at the interface's origin, so that a click or drag there reaches the parameter.
class ClapTestEditor : public GenericPluginInterface {
public:
    ClapTestEditor(gui::UserInterface* ui, GenericPlugin* plugin, InterfaceListener* listener)
        : GenericPluginInterface(ui, plugin, listener, std::string()) {
        ControlFactory factory;
        factory.container = ui->rootControl();
        factory.editor = this;
        knobStyle = new gui::Knob::Style(ui);
        knobStyle->outerRadius = 50.0f;
        knob = factory.createKnob(0, 0, knobStyle);
        knob->setSize(100, 100);
        // The knob has no images to hit-test against: its whole square takes the pointer.
        knob->hitThreshold = -1;
        assignControl(plugin->getParameter(ClapTestPlugin::GainIndex), knob, -1);
        ++alive;
    }
    ~ClapTestEditor() override { --alive; }
    void closing() override { ++closings; }

    gui::Knob::Style* knobStyle;
    gui::Knob* knob;
    static inline int alive = 0;
    static inline int closings = 0;
};

inline const ClapProduct& clapTestProduct() {
    static const ClapProduct product = {
        TorvexParameters::getPluginInfo,
        []() -> GenericPlugin* { return new ClapTestPlugin(); },
        [](int layout) -> GenericPluginProcessor* { return new ClapTestProcessor(layout); },
        [](gui::UserInterface* ui, GenericPlugin* plugin,
           GenericPluginInterface::InterfaceListener* listener) -> GenericPluginInterface* {
            return new ClapTestEditor(ui, plugin, listener);
        },
    };
    return product;
}
