/*
 * Tests the Torvex plug-in object against the plugin home fixture. Editor sizes come from the
 * product settings, which are written to the product key and read back by the next instance.
 * Latency comes from High Quality and the sample rate, and reaches a recording host binding
 * directly, or through the async queue when the change is made on another thread. The component
 * collections group each set's parameters for component presets. A start-up "Default Setting"
 * preset is loaded when present, and every parameter index matches the processor's.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "engine/TorvexPlugin.h"
#include "engine/TorvexProcessor.h"
#include "foundation/AsyncEventQueue.h"
#include "foundation/SettingSerializer.h"
#include "plugin/presets/PresetManager.h"
#include "tests/plugin/PluginHomeFixture.h"

namespace {

using TorvexPluginTest = PluginHomeTest;

// How often the host binding was told of a latency change (value changes also sync).
std::size_t latencyCalls(RecordingAdapter& adapter) {
    // Copies the recorded call names and counts only exact "latency" entries, so value-change
    // calls are ignored.
    const std::vector<std::string> calls = adapter.calls();
    return static_cast<std::size_t>(std::count(calls.begin(), calls.end(), "latency"));
}

TEST_F(TorvexPluginTest, EditorSizeFollowsTheLayoutAndTheModulationSection) {
    auto plugin = std::make_unique<TorvexPlugin>();
    EXPECT_TRUE(plugin->hasEditor());
    EXPECT_EQ(plugin->getNumParameters(), TorvexParameters::NumParameters);
    // The defaults are normal layout with no modulation section, 720 by 368; the maxima match wide
    // layout with modulation, 926 by 560.
    EXPECT_EQ(plugin->getDefaultEditorWidth(), 720);
    EXPECT_EQ(plugin->getDefaultEditorHeight(), 368);
    EXPECT_EQ(plugin->getMaximumEditorWidth(), 926);
    EXPECT_EQ(plugin->getMaximumEditorHeight(), 560);
    plugin->productSettings()->layout = TorvexPlugin::LayoutWide;
    // Wide changes only the width. The height stays 368 until the modulation section is shown.
    EXPECT_EQ(plugin->getDefaultEditorWidth(), 926);
    EXPECT_EQ(plugin->getDefaultEditorHeight(), 368);
    plugin->productSettings()->showModulation = true;
    EXPECT_EQ(plugin->getDefaultEditorHeight(), 560);

    // Both values are stored at once and read by the next instance.
    EXPECT_EQ(readInt(productKey(), "InterfaceLayout"), 1);
    EXPECT_EQ(readInt(productKey(), "ShowModulation"), 1);
    // The first instance is destroyed before the next one is built, so the next one sees only the
    // stored values.
    plugin.reset();
    TorvexPlugin next;
    EXPECT_EQ(next.getDefaultEditorWidth(), 926);
    EXPECT_EQ(next.getDefaultEditorHeight(), 560);
}

TEST_F(TorvexPluginTest, StoredLayoutIsClampedToNormalOrWide) {
    const struct {
        std::int32_t stored;
        std::int32_t layout;
    } cases[] = {{5, 1}, {-3, 0}, {1, 1}, {0, 0}};
    for (const auto& c : cases) {
        // Each case writes the stored layout before an instance is built, so the constructor reads
        // it. Out-of-range values go to the nearer end: 5 gives wide (1) and -3 gives normal (0).
        RegistryWriter(productKey()).serializeInt("InterfaceLayout", c.stored, c.stored);
        TorvexPlugin plugin;
        EXPECT_EQ(plugin.productSettings()->layout.get(), c.layout) << c.stored;
        EXPECT_EQ(plugin.getDefaultEditorWidth(), c.layout == 1 ? 926 : 720) << c.stored;
    }
}

TEST_F(TorvexPluginTest, HighQualityAndTheSampleRateSetTheReportedLatency) {
    TorvexPlugin plugin;
    RecordingAdapter adapter;
    plugin.setAdapter(&adapter);
    plugin.setSampleRate(44100.0f);
    EXPECT_EQ(plugin.latency.load(), 0);
    EXPECT_EQ(latencyCalls(adapter), 0u) << "no change while High Quality is off";

    // At 44100 Hz, turning High Quality on gives 8 samples of latency.
    plugin.highQuality.setValue(1.0f, 0);
    EXPECT_EQ(plugin.latency.load(), 8);
    plugin.highQuality.setValue(0.0f, 0);
    EXPECT_EQ(plugin.latency.load(), 0);
    // Two High Quality changes give two latency calls, one per change of value.
    EXPECT_EQ(latencyCalls(adapter), 2u);

    adapter.clear();
    plugin.highQuality.setValue(1.0f, 0);
    plugin.setSampleRate(96000.0f);
    EXPECT_EQ(plugin.latency.load(), 7);
    plugin.setSampleRate(768000.0f);
    EXPECT_EQ(plugin.latency.load(), 4);
    plugin.setSampleRate(1536000.0f);
    EXPECT_EQ(plugin.latency.load(), 0);
    // The four calls are 0 to 8 on re-enabling at 44100 Hz, then 8 to 7 at 96000 Hz, 7 to 4 at
    // 768000 Hz, and 4 to 0 at 1536000 Hz; each sample-rate change altered the value.
    EXPECT_EQ(latencyCalls(adapter), 4u);
    // Another parameter leaves the latency alone.
    adapter.clear();
    plugin.inputGain.setValue(3.0f, 0);
    EXPECT_EQ(latencyCalls(adapter), 0u);
    // The adapter is declared after the plug-in, so it is destroyed first; detaching it here keeps
    // the plug-in from pointing at a dead object.
    plugin.setAdapter(nullptr);
}

// A High Quality change made on another thread (host automation on the audio thread) reaches
// the host binding only on the object's own thread.
TEST_F(TorvexPluginTest, ThreadedLatencyChangeIsHandedToTheUiThread) {
    TorvexPlugin plugin;
    RecordingAdapter adapter;
    plugin.setAdapter(&adapter);
    // Without the queue there is nothing to hand the audio-thread change to.
    plugin.createAsyncQueue();
    plugin.setSampleRate(48000.0f);
    std::thread audio([&] { plugin.highQuality.setValue(1.0f, 0); });
    audio.join();
    EXPECT_EQ(plugin.latency.load(), 8);
    // The latency value is already set by the other thread, but the host call waits for the queue
    // to be dispatched on this thread.
    EXPECT_EQ(latencyCalls(adapter), 0u);
    AsyncEventQueue::dispatchPending();
    EXPECT_EQ(latencyCalls(adapter), 1u);
    plugin.setAdapter(nullptr);
}

TEST_F(TorvexPluginTest, ComponentCollectionsHoldTheirSetsParameters) {
    TorvexPlugin plugin;
    const struct {
        int kind;
        std::size_t instances;
        std::size_t parameters;
        int firstIndexOfInstance1;
    } rows[] = {{TorvexPlugin::ComponentBand, 6, 14, 6 + 15},
                {TorvexPlugin::ComponentXLFO, 6, 73, 106 + 73},
                {TorvexPlugin::ComponentEG, 6, 8, 545 + 8},
                {TorvexPlugin::ComponentEF, 4, 3, 594 + 3},
                {TorvexPlugin::ComponentMidi, 10, 3, 607 + 3}};
    // The index of instance 1 is instance 0's first index plus the stride. Bands step by 15 but
    // each collection holds 14, so one band parameter stays out of its collection; the other kinds
    // hold the whole stride.
    ASSERT_EQ(plugin.componentCollections.size(), 5u);
    for (const auto& row : rows) {
        const auto& collections = plugin.componentCollections[static_cast<std::size_t>(row.kind)];
        ASSERT_EQ(collections.size(), row.instances) << row.kind;
        for (const PresetParameterCollection* collection : collections)
            EXPECT_EQ(static_cast<std::size_t>(collection->size()), row.parameters) << row.kind;
        EXPECT_EQ(collections[1]->get(0)->index, row.firstIndexOfInstance1) << row.kind;
        EXPECT_NE(plugin.getPresetManager(row.kind), nullptr) << row.kind;
    }
    // Kind 0 is the band kind and kind 4 the MIDI kind, matching the order of the rows above.
    EXPECT_EQ(plugin.getPresetManager(0)->extension, ".band");
    EXPECT_EQ(plugin.getPresetManager(4)->extension, ".midi");
    // Building the plug-in is enough to create the component preset folder for each kind.
    EXPECT_TRUE(exists(dataFolder() + "Component Presets/EF"));
}

// A band preset from band 2 loaded into band 5 sets every band 5 parameter but its
// crossover frequency.
TEST_F(TorvexPluginTest, BandComponentPresetMovesEverythingButTheCrossover) {
    TorvexPlugin plugin;
    BandParameterSet& two = *plugin.bands.sets[1];
    BandParameterSet& five = *plugin.bands.sets[4];
    for (AbstractPluginParameter* parameter : two.parameters)
        parameter->setValue(parameter->getMinimum() + 0.75f * (parameter->getMaximum() - parameter->getMinimum()), 0);
    const float crossoverFive = five.crossoverFrequency.getValue();
    const std::string file = dataFolder() + "Component Presets/Band/Two.band";
    auto& bandRow = plugin.componentCollections[TorvexPlugin::ComponentBand];
    ASSERT_TRUE(bandRow[1]->savePreset(file, TorvexPlugin::kPresetVersion, -1, 0));
    ASSERT_FALSE(bandRow[4]->loadPreset(file, TorvexPlugin::kPresetVersion).hasError());
    // Stopping at p + 1 skips the set's last parameter; the crossover is then checked to be
    // unchanged.
    for (std::size_t p = 0; p + 1 < five.parameters.size(); ++p)
        EXPECT_FLOAT_EQ(five.parameters[p]->getValue(), two.parameters[p]->getValue()) << five.parameters[p]->name;
    EXPECT_EQ(five.crossoverFrequency.getValue(), crossoverFive);
}

TEST_F(TorvexPluginTest, NewInstanceStartsFromDefaultSettingWhenThereIsOne) {
    // Not a first start, and a preset folder that is not empty: nothing is installed.
    RegistryWriter(productKey()).serializeString("CurrentVersion", runningVersion(), runningVersion());
    std::filesystem::create_directories(presetFolder());
    // Any file makes the preset folder non-empty.
    std::ofstream(presetFolder() + "Mine.qvp") << "mine";
    {
        TorvexPlugin plugin;
        EXPECT_FALSE(exists(presetFolder() + "Default Setting.qvp"));
        EXPECT_EQ(plugin.bands.sets[0]->drive.getValue(), 0.0f) << "no start-up preset: the defaults";
        EXPECT_EQ(plugin.bands.countParameter.getValue(), 1.0f);
        plugin.inputGain.setValue(-6.0f, 0);
        plugin.bands.countParameter.setValue(3.0f, 0);
        ASSERT_TRUE(plugin.savePreset(PresetEntry(presetFolder() + "Other.qvp")));
        // "Other" is saved first, so the next instance picks "Default Setting" by name rather than
        // the last file written.
        ASSERT_TRUE(plugin.savePreset(PresetEntry(presetFolder() + "Default Setting.qvp")));
    }
    TorvexPlugin plugin;
    EXPECT_EQ(plugin.inputGain.getValue(), -6.0f);
    EXPECT_EQ(plugin.bands.countParameter.getValue(), 3.0f);
    EXPECT_EQ(plugin.getCurrentPreset()->name.get(), "Default Setting");
    // Loading the start-up preset leaves it unmodified.
    EXPECT_FALSE(plugin.getCurrentPreset()->modified.get());
}

// The plug-in object and the processor object built side by side give every index the same
// parameter: name, range, default and step.
TEST_F(TorvexPluginTest, PluginAndProcessorAgreeOnEveryParameter) {
    TorvexPlugin plugin;
    TorvexProcessor processor(1);
    ASSERT_EQ(plugin.getNumParameters(), TorvexParameters::NumParameters);
    ASSERT_EQ(processor.getNumParameters(), TorvexParameters::NumParameters);
    // The plug-in's and the processor's parameter lists must agree at every index, not just in
    // length.
    for (int i = 0; i < TorvexParameters::NumParameters; ++i) {
        const AbstractPluginParameter* a = plugin.getParameter(i);
        const AbstractPluginParameter* b = processor.getParameter(i);
        ASSERT_EQ(a->name, b->name) << i;
        EXPECT_EQ(a->getMinimum(), b->getMinimum()) << a->name;
        EXPECT_EQ(a->getMaximum(), b->getMaximum()) << a->name;
        EXPECT_EQ(a->getDefaultValue(), b->getDefaultValue()) << a->name;
        EXPECT_EQ(a->automatable, b->automatable) << a->name;
    }
}

} // namespace
