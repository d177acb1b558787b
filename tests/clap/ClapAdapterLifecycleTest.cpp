/*
 * Runs the CLAP adapter through an offline host and checks its lifecycle. The areas covered are
 * init and extension lookup, activation and sample rates, start, process and stop, latency
 * reporting, MIDI program changes, project location and track info, and preset loading. Most tests
 * make an instance through the fixture's make and reach the adapter, plug-in object and processor
 * through adapterOf, pluginOf and processorOf. They read what the host saw from the counters of
 * hostOf. Main-thread work that the audio thread asks for runs only when a test calls
 * onMainThread, so tests check the host's counters both before and after that call.
 */
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "foundation/BinaryData.h"
#include "plugin/PluginSettings.h"
#include "plugin/presets/PresetManager.h"
#include "tests/clap/ClapTestSupport.h"

namespace {

using ClapAdapterLifecycle = ClapInstanceTest;

// The instance is built by hand rather than through make, so init has not run yet. Its host goes
// into the fixture's hosts list, which outlives the local instance.
TEST_F(ClapAdapterLifecycle, ExtensionTableAnswersExactIdsOnlyAfterInit) {
    hosts.push_back(std::make_unique<offline::OfflineHost>());
    offline::Instance raw(factory(), *hosts.back(), kPluginId);
    ASSERT_TRUE(raw.created());
    // Before init the extension table answers nothing, even for an id it supports once
    // initialised.
    EXPECT_EQ(raw.extension<void>(CLAP_EXT_PARAMS), nullptr) << "before init";
    // Calls that need an initialised instance refuse.
    EXPECT_FALSE(raw.activate(48000, 1, 256));
    // init succeeds only once on an instance.
    ASSERT_TRUE(raw.init());
    EXPECT_FALSE(raw.init()) << "a second init";

    // Every id listed here must be answered after init, including the draft spellings of track
    // info and preset load.
    for (const char* id : {"clap.note-ports", "clap.audio-ports", "clap.audio-ports-config", "clap.params",
                           "clap.state", "clap.latency", "clap.tail", "clap.track-info/1", "clap.track-info.draft/1",
                           "clap.preset-load/2", "clap.preset-load.draft/2", "clap.project-location/2",
                           "clap.gui", "clap.posix-fd-support", "clap.timer-support"})
        EXPECT_NE(raw.extension<void>(id), nullptr) << id;
    // The draft and final ids are compared by pointer: both return the same table.
    EXPECT_EQ(raw.extension<void>("clap.track-info/1"), raw.extension<void>("clap.track-info.draft/1"));
    EXPECT_EQ(raw.extension<void>("clap.preset-load/2"), raw.extension<void>("clap.preset-load.draft/2"));
    // Matching is exact. A trailing space, a prefix, an id without its version suffix, the empty
    // string and unsupported ids all give null.
    for (const char* id : {"clap.gui ", "clap.gain-adjustment-metering/0", "clap.params ", "clap.param", "",
                           "clap.track-info", "clap.audio-ports-config-info/1", "clap.render"})
        EXPECT_EQ(raw.extension<void>(id), nullptr) << id;
    // A null id gives null.
    EXPECT_EQ(raw.extension<void>(nullptr), nullptr);
    // 2147483647 is INT32_MAX, which CLAP's tail extension reads as an infinite tail.
    EXPECT_EQ(ext<clap_plugin_tail>(raw, CLAP_EXT_TAIL).get(raw.plugin()), 2147483647u);
}

// This host offers no extension at all. Parameter edits, state changes and processing must still
// go through without one.
TEST_F(ClapAdapterLifecycle, HostWithoutAnyExtensionStillRuns) {
    offline::HostOptions options;
    options.noExtensions = true;
    offline::Instance& instance = make(options);
    ClapTestPlugin* plugin = pluginOf(instance);
    // Edits, preset changes and latency changes find no host extension to call.
    plugin->beginParameterEdit(ClapTestPlugin::DriveIndex);
    plugin->editParameter(ClapTestPlugin::DriveIndex, 2.0f);
    plugin->endParameterEdit(ClapTestPlugin::DriveIndex);
    adapterOf(instance)->stateChanged(0);
    plugin->gain.setValue(0.25f, 0); // a value set by code syncs the processor without a host
    ASSERT_TRUE(instance.activate(44100, 1, 128));
    ASSERT_TRUE(instance.startProcessing());
    auto inputs = stereoInputs(128, 1.0f);
    std::vector<std::vector<float>> outputs;
    EXPECT_EQ(instance.process(inputs, outputs, 128), CLAP_PROCESS_CONTINUE);
    // An input level of 1.0 times gain 0.25 gives 0.25 on the last sample of the block.
    EXPECT_FLOAT_EQ(outputs[0][127], 0.25f);
    // The host has no latency extension, so no latency change is counted.
    EXPECT_EQ(hostOf().latencyChanges, 0);
    // The adapter still asked the host for extensions and got none back.
    EXPECT_GT(hostOf().extensionQueries.size(), 5u);
}

// Each case activates, checks the plug-in object and the processor's environment, then
// deactivates. The next case therefore starts from an inactive instance.
TEST_F(ClapAdapterLifecycle, ActivationSetsTheSampleRateOnBothObjects) {
    offline::Instance& instance = make();
    ClapTestPlugin* plugin = pluginOf(instance);
    struct Case {
        double rate;
        bool accepted;
        float expected;
        int changes; // sampleRateChanged calls so far
    };
    // Worked trace: the first 48000 counts one change, and the second 48000 adds none. 8000 makes
    // two and 768000 makes three. Rates of 0, -44100 and NaN are refused, leave 768000 in place
    // and add no change. 44100 makes four.
    const Case cases[] = {
        {48000.0, true, 48000.0f, 1},  {48000.0, true, 48000.0f, 1}, {8000.0, true, 8000.0f, 2},
        {768000.0, true, 768000.0f, 3}, {0.0, false, 768000.0f, 3},  {-44100.0, false, 768000.0f, 3},
        {std::nan(""), false, 768000.0f, 3}, {44100.0, true, 44100.0f, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rate);
        EXPECT_EQ(instance.activate(c.rate, 1, 512), c.accepted);
        EXPECT_EQ(plugin->sampleRate, c.expected);
        EXPECT_EQ(processorOf(instance)->getEnvironment()->getSampleRate(), c.expected);
        EXPECT_EQ(plugin->sampleRateChanges, c.changes);
        instance.deactivate();
    }
    // A maximum block of zero frames is refused even at a valid rate.
    EXPECT_FALSE(instance.activate(44100, 1, 0)) << "a maximum block of 0 frames";
}

TEST_F(ClapAdapterLifecycle, StartResetAndStopDriveTheProcessor) {
    offline::Instance& instance = make();
    // Before activation, startProcessing is refused and process returns CLAP_PROCESS_ERROR.
    EXPECT_FALSE(instance.startProcessing()) << "inactive";
    auto inputs = stereoInputs(64);
    std::vector<std::vector<float>> outputs;
    EXPECT_EQ(instance.process(inputs, outputs, 64), CLAP_PROCESS_ERROR) << "inactive";
    ASSERT_TRUE(instance.activate(48000, 1, 64));
    ASSERT_TRUE(instance.startProcessing());
    EXPECT_EQ(instance.process(inputs, outputs, 64), CLAP_PROCESS_CONTINUE);
    // The default gain of 1.0 passes the input straight through, so the right channel's last
    // sample keeps the input level of 0.5.
    EXPECT_FLOAT_EQ(outputs[1][63], 0.5f);
    instance.reset();
    instance.stopProcessing();
    instance.deactivate();
    EXPECT_FALSE(adapterOf(instance)->isActive());
    instance.destroy();
    // destroy reaches the plug-in object: no ClapTestPlugin instance remains alive.
    EXPECT_EQ(ClapTestPlugin::alive.load(), 0);
}

// While inactive, a latency change is visible at once through the latency extension and needs no
// restart. The host's latency_changed is called at the next activation and only at that one.
TEST_F(ClapAdapterLifecycle, LatencyChangeWhileInactiveIsReportedAtActivation) {
    offline::Instance& instance = make();
    const auto& latency = ext<clap_plugin_latency>(instance, CLAP_EXT_LATENCY);
    pluginOf(instance)->editParameter(ClapTestPlugin::DriveIndex, 2.0f);
    // Drive 2 gives 32 samples of latency.
    EXPECT_EQ(latency.get(instance.plugin()), 32u);
    EXPECT_EQ(hostOf().restartRequests, 0);
    EXPECT_EQ(hostOf().latencyChanges, 0);
    ASSERT_TRUE(instance.activate(48000, 1, 256));
    EXPECT_EQ(hostOf().latencyChanges, 1);
    instance.deactivate();
    ASSERT_TRUE(instance.activate(48000, 1, 256));
    EXPECT_EQ(hostOf().latencyChanges, 1) << "reported once";
}

// The same change while active cannot take effect until the host restarts the plug-in. The adapter
// therefore asks for a restart and keeps reporting the running activation's latency.
TEST_F(ClapAdapterLifecycle, LatencyChangeWhileActiveAsksForARestart) {
    offline::Instance& instance = make();
    ASSERT_TRUE(instance.activate(48000, 1, 256));
    ASSERT_TRUE(instance.startProcessing());
    // From the editor, on the main thread.
    pluginOf(instance)->editParameter(ClapTestPlugin::DriveIndex, 3.0f);
    // An edit made on the main thread requests the restart at once.
    EXPECT_EQ(hostOf().restartRequests, 1);
    // From host automation on the audio thread: the plug-in object reacts on the main thread.
    offline::InputEvents events;
    events.paramValue(0, ClapTestPlugin::DriveIndex, 5.0);
    auto inputs = stereoInputs(256);
    std::vector<std::vector<float>> outputs;
    instance.process(inputs, outputs, 256, &events);
    // Automation arrives on the audio thread, where no restart is requested. Instead the adapter
    // asks for a main-thread callback, and the restart request comes from onMainThread.
    EXPECT_EQ(hostOf().restartRequests, 1);
    EXPECT_GE(hostOf().callbackRequests, 1);
    instance.onMainThread();
    EXPECT_EQ(hostOf().restartRequests, 2);
    // Until the restart the host hears the figure of the running activation.
    EXPECT_EQ(ext<clap_plugin_latency>(instance, CLAP_EXT_LATENCY).get(instance.plugin()), 0u);
    instance.deactivate();
    ASSERT_TRUE(instance.activate(48000, 1, 256));
    EXPECT_EQ(hostOf().latencyChanges, 1) << "the pending change reaches the next activation";
    // Drive 5, the last value set, gives 80 samples, against 32 for drive 2 in the previous test.
    EXPECT_EQ(ext<clap_plugin_latency>(instance, CLAP_EXT_LATENCY).get(instance.plugin()), 80u);
}

// A program change arriving as MIDI on the audio thread loads its preset on the main thread.
TEST_F(ClapAdapterLifecycle, MidiProgramChangeLoadsItsPresetOnTheMainThread) {
    // Writes a preset by hand: the four-byte tag, version 1, a value count of 4, then four floats.
    // The first two floats come back below as gain 0.125 and drive 7.
    std::filesystem::create_directories(presetFolder());
    {
        std::ofstream file(presetFolder() + "Crunch.qvp", std::ios::binary);
        std::ostringstream out;
        BinaryDataWriter writer(&out);
        out.write("QTvx", 4);
        writer.write(std::int32_t(1)); // preset version
        writer.write(std::int32_t(4)); // values
        for (float v : {0.125f, 7.0f, 0.0f, 0.0f}) writer.write(v);
        file << out.str();
    }
    offline::Instance& instance = make();
    ClapTestPlugin* plugin = pluginOf(instance);
    // Program changes from MIDI are switched on in the process-wide shared settings before
    // activation.
    GenericPlugin::processState().sharedSettings->enableMidiProgramChanges = true;
    ASSERT_TRUE(instance.activate(48000, 1, 256));
    ASSERT_TRUE(instance.startProcessing());
    const int callbacks = hostOf().callbackRequests;
    offline::InputEvents events;
    // 0xC0 is a MIDI program change on channel 1, at frame 10, for program 0. Here program 0
    // selects Crunch.
    events.midi(10, 0xC0, 0, 0);
    auto inputs = stereoInputs(256);
    std::vector<std::vector<float>> outputs;
    instance.process(inputs, outputs, 256, &events);
    // Gain still holds its default of 1.0 after the block, because loading waits for the main
    // thread.
    EXPECT_EQ(plugin->gain.getValue(), 1.0f) << "nothing loads on the audio thread";
    EXPECT_GT(hostOf().callbackRequests, callbacks);
    instance.onMainThread();
    EXPECT_EQ(plugin->gain.getValue(), 0.125f);
    EXPECT_EQ(plugin->drive.getValue(), 7.0f);
    EXPECT_EQ(plugin->getCurrentPreset()->name.get(), "Crunch");
    ASSERT_EQ(hostOf().presetsLoaded.size(), 1u);
    EXPECT_EQ(hostOf().presetsLoaded[0], presetFolder() + "Crunch.qvp");
    // The processor follows.
    instance.process(inputs, outputs, 256);
    EXPECT_FLOAT_EQ(outputs[0][255], 0.5f * 0.125f);
}

// Builds one path element for the project-location extension. Copying at most size minus one bytes
// into the value-initialised fields keeps a terminating zero. Every element gets the same id and
// the colour alpha 0x80, red 1, green 2, blue 3.
clap_project_location_element element(std::uint32_t kind, std::uint64_t flags, std::uint32_t index,
                                      const char* name) {
    clap_project_location_element e{};
    e.kind = kind;
    e.flags = flags;
    e.index = index;
    std::strncpy(e.name, name, sizeof e.name - 1);
    std::strncpy(e.id, "project-42", sizeof e.id - 1);
    e.color = clap_color{0x80, 1, 2, 3};
    return e;
}

// The track element supplies the name and colour, and the shared id becomes the project name.
// locationIndices holds one entry each for the group, track and device; the project element adds
// none.
TEST_F(ClapAdapterLifecycle, ProjectLocationFillsTheTrackContextAndWinsOverTrackInfo) {
    offline::Instance& instance = make();
    const auto& location = ext<clap_plugin_project_location>(instance, CLAP_EXT_PROJECT_LOCATION);
    const std::uint64_t both = CLAP_PROJECT_LOCATION_HAS_INDEX | CLAP_PROJECT_LOCATION_HAS_COLOR;
    const clap_project_location_element path[] = {
        element(CLAP_PROJECT_LOCATION_PROJECT, 0, 9, "Song"),
        element(CLAP_PROJECT_LOCATION_TRACK_GROUP, CLAP_PROJECT_LOCATION_HAS_INDEX, 4, "Drums"),
        element(CLAP_PROJECT_LOCATION_TRACK, both, 7, "Snare"),
        element(CLAP_PROJECT_LOCATION_DEVICE, 0, 3, "Chain"),
    };
    location.set(instance.plugin(), path, 4);
    const ClapPluginAdapter* adapter = adapterOf(instance);
    const GenericPlugin::TrackContext& context = adapter->getTrackContext();
    EXPECT_EQ(adapter->getTrackInfoSource(), 1);
    EXPECT_EQ(context.trackPosition, 1);
    EXPECT_EQ(context.name, "Snare");
    // clap_color packs alpha, red, green, blue from the high byte down, giving 0x80010203.
    EXPECT_EQ(static_cast<std::uint32_t>(context.colour), 0x80010203u);
    EXPECT_EQ(context.projectName, "project-42");
    // The device carries no index flag: its place is kept without reading its index.
    EXPECT_EQ(context.locationIndices, (std::vector<std::int32_t>{4, 7, -1}));
    // This product does not follow the track: the plug-in object keeps its empty context.
    EXPECT_EQ(pluginOf(instance)->getTrackContext()->getTrackName(), "");

    // Once a project location has been set, a track-info change does not query the host.
    ext<clap_plugin_track_info>(instance, CLAP_EXT_TRACK_INFO).changed(instance.plugin());
    EXPECT_EQ(hostOf().trackInfoQueries, 0) << "the project location wins";
    // The earlier context stays in place, name included.
    location.set(instance.plugin(), nullptr, 3); // a null path with a count is ignored
    EXPECT_EQ(adapter->getTrackContext().name, "Snare");
}

// A track element with no flags and a name without a terminating zero.
TEST_F(ClapAdapterLifecycle, ProjectLocationReadsOnlyWhatItsFlagsAndBoundsAllow) {
    offline::Instance& instance = make();
    clap_project_location_element track = element(CLAP_PROJECT_LOCATION_TRACK, 0, 5, "");
    std::memset(track.name, 'n', sizeof track.name); // no terminating zero
    ext<clap_plugin_project_location>(instance, CLAP_EXT_PROJECT_LOCATION).set(instance.plugin(), &track, 1);
    const GenericPlugin::TrackContext& context = adapterOf(instance)->getTrackContext();
    // The name is read no further than its 256-byte field.
    EXPECT_EQ(context.name, std::string(256, 'n'));
    // Colour and index are ignored without their flags, even though element sets colour 0x80010203
    // and index 5.
    EXPECT_EQ(context.colour, 0) << "no colour flag";
    EXPECT_EQ(context.locationIndices, (std::vector<std::int32_t>{-1})) << "no index flag";
}

// A track-info change is ignored until the plug-in object carries FollowsTrack. After that, the
// host's name and colour reach the plug-in's track context and display name.
TEST_F(ClapAdapterLifecycle, TrackInfoReachesAPluginThatFollowsTheTrack) {
    offline::HostOptions options;
    options.trackName = "Lead Vocal";
    offline::Instance& instance = make(options);
    const auto& trackInfo = ext<clap_plugin_track_info>(instance, CLAP_EXT_TRACK_INFO);
    trackInfo.changed(instance.plugin());
    EXPECT_EQ(hostOf().trackInfoQueries, 0) << "identity without track following";

    ClapTestPlugin* plugin = pluginOf(instance);
    plugin->flags |= GenericPluginInfo::FollowsTrack;
    RecordingListener listener;
    plugin->setInterfaceListener(&listener);
    trackInfo.changed(instance.plugin());
    EXPECT_EQ(hostOf().trackInfoQueries, 1);
    EXPECT_EQ(adapterOf(instance)->getTrackInfoSource(), 2);
    EXPECT_EQ(plugin->getTrackContext()->getTrackName(), "Lead Vocal");
    EXPECT_EQ(static_cast<std::uint32_t>(plugin->getTrackContext()->getColour()), 0xFF0A141Eu);
    EXPECT_EQ(plugin->getDisplayName(), "Lead Vocal");
    // The listener hears one NotifyTrackInfo per change that actually alters the context.
    EXPECT_EQ(listener.count(GenericPlugin::NotifyTrackInfo), 1);
    trackInfo.changed(instance.plugin());
    EXPECT_EQ(listener.count(GenericPlugin::NotifyTrackInfo), 1) << "nothing changed";
    // Detached before the local listener is destroyed at the end of the test.
    plugin->setInterfaceListener(nullptr);
}

TEST_F(ClapAdapterLifecycle, PresetLoadReportsSuccessOnceAndFailureThroughOnError) {
    offline::Instance& instance = make();
    const auto& presets = ext<clap_plugin_preset_load>(instance, CLAP_EXT_PRESET_LOAD);
    const std::string good = presetFolder() + "Good.qvp";
    std::filesystem::create_directories(presetFolder());
    // Saves the preset with drive 4, then moves drive to 1, so that a successful load is visible
    // as drive returning to 4.
    pluginOf(instance)->editParameter(ClapTestPlugin::DriveIndex, 4.0f);
    ASSERT_TRUE(pluginOf(instance)->savePreset(PresetEntry(good)));
    pluginOf(instance)->editParameter(ClapTestPlugin::DriveIndex, 1.0f);
    // Cleared so that the list holds only what the load reports.
    hostOf().presetsLoaded.clear();
    const int dirty = hostOf().dirtyMarks;

    EXPECT_TRUE(presets.from_location(instance.plugin(), CLAP_PRESET_DISCOVERY_LOCATION_FILE, good.c_str(), "key"));
    EXPECT_EQ(pluginOf(instance)->drive.getValue(), 4.0f);
    EXPECT_EQ(hostOf().presetsLoaded, (std::vector<std::string>{good}));
    EXPECT_GT(hostOf().dirtyMarks, dirty);
    EXPECT_TRUE(hostOf().presetErrors.empty());

    const std::string bad = home / "bad.qvp";
    std::ofstream(bad) << "not a preset";
    // A file that is not a preset fails and reports exactly one error to the host, with no load
    // recorded.
    EXPECT_FALSE(presets.from_location(instance.plugin(), CLAP_PRESET_DISCOVERY_LOCATION_FILE, bad.c_str(), nullptr));
    EXPECT_EQ(hostOf().presetErrors.size(), 1u);
    EXPECT_EQ(hostOf().presetsLoaded.size(), 1u);
    // A location kind other than a file is refused, and so is a null location. Neither adds a
    // second error.
    EXPECT_FALSE(presets.from_location(instance.plugin(), CLAP_PRESET_DISCOVERY_LOCATION_PLUGIN, good.c_str(), nullptr));
    EXPECT_FALSE(presets.from_location(instance.plugin(), CLAP_PRESET_DISCOVERY_LOCATION_FILE, nullptr, nullptr));
    EXPECT_EQ(hostOf().presetErrors.size(), 1u);
}

// A host without the params extension hears of no preset load and gets no flush request. Its state
// is still marked dirty once.
TEST_F(ClapAdapterLifecycle, HostWithoutParamsHearsNothingOfPresetChanges) {
    offline::HostOptions options;
    options.params = false;
    offline::Instance& instance = make(options);
    adapterOf(instance)->stateChanged(0);
    EXPECT_TRUE(hostOf().presetsLoaded.empty());
    EXPECT_EQ(hostOf().flushRequests, 0);
    EXPECT_EQ(hostOf().dirtyMarks, 1) << "the state is still marked dirty";
}

} // namespace
