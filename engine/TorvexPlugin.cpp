/*
 * Implements the controller-side plug-in object. The constructor initialises the generic object,
 * fills the component-preset collections from the band and modulation-source sets, finishes
 * parameter setup, computes the latency and loads the startup preset, in that order. Editor sizes
 * come from the product settings, falling back to the normal width and compact height when no
 * settings object exists. The latency is recomputed when High Quality or the sample rate changes,
 * and a new value is handed to the host binding on the UI thread.
 */
#include "engine/TorvexPlugin.h"

#include <algorithm>
#include <thread>

#include "foundation/SettingSerializer.h"
#include "plugin/presets/PresetParameterCollection.h"

// The object is both the parameter base and the modulation owner. initialize() runs before the
// collections are filled, and setupParameters runs before the latency and the startup preset, so
// the preset loads into parameters with their final ranges.
TorvexPlugin::TorvexPlugin() : TorvexParameters(this, this) {
    initialize();

    // Component presets: a band without its crossover frequency (a band preset must not move
    // the split points), every parameter of a modulation source set.
    const auto fill = [this](ComponentKind kind, const AbstractParameterSetArray& list, bool dropLast) {
        createComponentCollections(kind, kComponentKinds[kind].instances);
        auto& row = componentCollections[static_cast<std::size_t>(kind)];
        // Stops at whichever is smaller, the kind's instance count or the created row. A missing
        // set is skipped, and with dropLast the set's last parameter is left out.
        for (int i = 0; i < kComponentKinds[kind].instances && i < static_cast<int>(row.size()); ++i) {
            const PluginParameterSet* set = list.getSet(i);
            if (set == nullptr) continue;
            std::size_t count = set->parameters.size();
            if (dropLast && count > 0) --count;
            for (std::size_t p = 0; p < count; ++p) row[static_cast<std::size_t>(i)]->addParameter(set->parameters[p]);
        }
    };
    fill(ComponentBand, bands, true);
    fill(ComponentXLFO, xlfos, false);
    fill(ComponentEG, egs, false);
    fill(ComponentEF, efs, false);
    fill(ComponentMidi, midiSources, false);

    setupParameters();
    updateLatency();
    loadStartupPreset();
}

TorvexPlugin::~TorvexPlugin() {
    shutdown();
}

TorvexPlugin::TorvexSettings* TorvexPlugin::productSettings() const {
    return static_cast<TorvexSettings*>(settings);
}

int TorvexPlugin::getDefaultEditorWidth() const {
    const TorvexSettings* s = productSettings();
    // Without a settings object the normal width is used; the height below likewise falls back to
    // the compact height.
    return s != nullptr && s->layout.get() == LayoutWide ? kWideWidth : kNormalWidth;
}

int TorvexPlugin::getDefaultEditorHeight() const {
    const TorvexSettings* s = productSettings();
    return s != nullptr && s->showModulation.get() ? kModulationHeight : kCompactHeight;
}

GenericPlugin::Settings* TorvexPlugin::createSettings() {
    return new TorvexSettings(this);
}

void TorvexPlugin::initSharedObjects() {
    GenericPlugin::initSharedObjects();
    processState().presetVersion[0] = kPresetVersion;
    for (const ComponentKindInfo& kind : kComponentKinds) addComponentPresetManager(kind.name, kind.extension);
}

void TorvexPlugin::parameterChangedHook(int index) {
    // An index of -1 counts as a change to every parameter, as in the processor's
    // updateParameters.
    if (index == -1 || index == highQuality.index) updateLatency();
}

void TorvexPlugin::sampleRateChanged() {
    updateLatency();
}

void TorvexPlugin::updateLatency() {
    const std::int32_t samples = getHighQualityLatency(sampleRate);
    // An unchanged latency is not announced again.
    if (samples == latency.load()) return;
    latency.store(samples);
    if (adapter == nullptr) return;
    // Off the UI thread the announcement is deferred through the async queue. Without a queue the
    // new value is stored but not announced.
    if (std::this_thread::get_id() == uiThreadId.load()) {
        adapter->latencyChanged();
    } else if (AsyncEventQueue* queue = getAsyncQueue()) {
        queue->post(AsyncLatencyChanged, 0);
    }
}

void TorvexPlugin::TorvexSettings::serialize(SettingSerializer& serializer) {
    UpdateGuard guard(this);
    GenericPlugin::Settings::serialize(serializer);
    const std::int32_t storedLayout = serializer.serializeInt("InterfaceLayout", layout.get(), layout.get());
    // A stored layout outside LayoutNormal..LayoutWide is clamped; for example, 5 becomes
    // LayoutWide.
    layout = std::clamp<std::int32_t>(storedLayout, LayoutNormal, LayoutWide);
    showModulation = serializer.serializeBool("ShowModulation", showModulation.get(), showModulation.get());
}
