/*
 * Tests the audio-port, port-configuration and note-port extensions of the CLAP test instance.
 * audioPorts reads every port of one direction into comparable PortView records. Along the way it
 * checks that no port claims an in-place pair, and that an index past the end or a null info
 * pointer is refused. The tests compare these lists with the stereo default and with the mono
 * layout after select. They also compare the layouts buildAudioPorts gives when the processor's
 * side-chain and kind change, and then check the single note input.
 */
#include <string>

#include "tests/clap/ClapTestSupport.h"

namespace {

using ClapPorts = ClapInstanceTest;

// Copies the names and type out of clap_audio_port_info so whole port lists can be compared with
// == once the info structs are gone.
struct PortView {
    clap_id id;
    std::string name;
    std::uint32_t flags;
    std::uint32_t channels;
    std::string type;
    bool operator==(const PortView&) const = default;
};

std::vector<PortView> audioPorts(const offline::Instance& instance, bool input) {
    const auto* ports = instance.extension<clap_plugin_audio_ports>(CLAP_EXT_AUDIO_PORTS);
    std::vector<PortView> list;
    // The count decides how many indices are read, and index n is then probed to check that the
    // list ends exactly there.
    const std::uint32_t n = ports->count(instance.plugin(), input);
    for (std::uint32_t i = 0; i < n; ++i) {
        clap_audio_port_info info{};
        EXPECT_TRUE(ports->get(instance.plugin(), i, input, &info));
        EXPECT_EQ(info.in_place_pair, CLAP_INVALID_ID);
        list.push_back(PortView{info.id, info.name, info.flags, info.channel_count, info.port_type});
    }
    clap_audio_port_info past{};
    EXPECT_FALSE(ports->get(instance.plugin(), n, input, &past));
    EXPECT_FALSE(ports->get(instance.plugin(), 0, input, nullptr));
    return list;
}

TEST_F(ClapPorts, StereoProductDeclaresMainSideChainAndOutput) {
    offline::Instance& instance = make();
    // The side-chain input keeps id 1 and carries no main flag.
    EXPECT_EQ(audioPorts(instance, true), (std::vector<PortView>{{0, "Main In", CLAP_AUDIO_PORT_IS_MAIN, 2, "stereo"},
                                                                 {1, "Sidechain In", 0, 2, "stereo"}}));
    EXPECT_EQ(audioPorts(instance, false),
              (std::vector<PortView>{{0, "Main Out", CLAP_AUDIO_PORT_IS_MAIN, 2, "stereo"}}));
}

TEST_F(ClapPorts, ConfigurationsAreMonoAndStereo) {
    offline::Instance& instance = make();
    const auto& configs = ext<clap_plugin_audio_ports_config>(instance, CLAP_EXT_AUDIO_PORTS_CONFIG);
    // Both configurations keep two inputs and one output; only the channel count and port type
    // change between them.
    ASSERT_EQ(configs.count(instance.plugin()), 2u);
    struct Expected {
        clap_id id;
        const char* name;
        std::uint32_t channels;
        const char* type;
    };
    const Expected expected[] = {{0, "Mono", 1, "mono"}, {1, "Stereo", 2, "stereo"}};
    for (std::uint32_t i = 0; i < 2; ++i) {
        clap_audio_ports_config c{};
        ASSERT_TRUE(configs.get(instance.plugin(), i, &c));
        EXPECT_EQ(c.id, expected[i].id);
        EXPECT_STREQ(c.name, expected[i].name);
        EXPECT_EQ(c.input_port_count, 2u);
        EXPECT_EQ(c.output_port_count, 1u);
        EXPECT_TRUE(c.has_main_input);
        EXPECT_TRUE(c.has_main_output);
        EXPECT_EQ(c.main_input_channel_count, expected[i].channels);
        EXPECT_EQ(c.main_output_channel_count, expected[i].channels);
        EXPECT_STREQ(c.main_input_port_type, expected[i].type);
        EXPECT_STREQ(c.main_output_port_type, expected[i].type);
    }
    clap_audio_ports_config past{};
    EXPECT_FALSE(configs.get(instance.plugin(), 2, &past));
}

TEST_F(ClapPorts, SelectRebuildsTheProcessorOnlyWhileInactive) {
    offline::Instance& instance = make();
    const auto& configs = ext<clap_plugin_audio_ports_config>(instance, CLAP_EXT_AUDIO_PORTS_CONFIG);
    GenericPluginProcessor* stereo = adapterOf(instance)->getProcessor();
    // Ids 2 and 28 are past the two configurations, and CLAP_INVALID_ID is refused too; the
    // processor pointer is compared afterward to show that a refused select builds nothing.
    for (clap_id id : {2u, 28u, CLAP_INVALID_ID}) EXPECT_FALSE(configs.select(instance.plugin(), id)) << id;
    EXPECT_EQ(adapterOf(instance)->getProcessor(), stereo);

    ASSERT_TRUE(instance.activate(48000, 1, 64));
    EXPECT_FALSE(configs.select(instance.plugin(), 0)) << "refused while active";
    EXPECT_EQ(adapterOf(instance)->getProcessor(), stereo);
    instance.deactivate();

    // Once the instance is inactive, selecting configuration 0 builds a new processor with channel
    // layout 0, and the plug-in object gets the same layout.
    ASSERT_TRUE(configs.select(instance.plugin(), 0));
    EXPECT_EQ(adapterOf(instance)->getProcessor()->channelLayout, 0);
    EXPECT_EQ(pluginOf(instance)->channelLayout, 0);
    EXPECT_EQ(audioPorts(instance, true), (std::vector<PortView>{{0, "Main In", CLAP_AUDIO_PORT_IS_MAIN, 1, "mono"},
                                                                 {1, "Sidechain In", 0, 1, "mono"}}));
    EXPECT_EQ(audioPorts(instance, false),
              (std::vector<PortView>{{0, "Main Out", CLAP_AUDIO_PORT_IS_MAIN, 1, "mono"}}));
    // The mono processor runs with one channel in and out.
    ASSERT_TRUE(instance.activate(48000, 1, 64));
    // Inputs are given per port, then per channel: one mono main channel at 0.5 and one silent
    // side-chain channel.
    std::vector<std::vector<std::vector<float>>> inputs{{std::vector<float>(64, 0.5f)}, {std::vector<float>(64, 0.0f)}};
    std::vector<std::vector<float>> outputs;
    instance.process(inputs, outputs, 64);
    ASSERT_EQ(outputs.size(), 1u);
    // An output of 0.5 at the last frame shows that the mono processor carried the main input
    // through on its one output channel.
    EXPECT_FLOAT_EQ(outputs[0][63], 0.5f);
}

TEST_F(ClapPorts, SideChainAndInstrumentKindShapeTheInputs) {
    offline::Instance& instance = make();
    ClapPluginAdapter* adapter = adapterOf(instance);
    GenericPluginProcessor* processor = adapter->getProcessor();
    // buildAudioPorts is called by hand after each change so the port list is rebuilt from the
    // processor's fields.
    processor->sideChainEnabled = false;
    adapter->buildAudioPorts();
    EXPECT_EQ(audioPorts(instance, true),
              (std::vector<PortView>{{0, "Main In", CLAP_AUDIO_PORT_IS_MAIN, 2, "stereo"}}));
    processor->sideChainEnabled = true;
    processor->kind = GenericPluginInfo::KindInstrument;
    adapter->buildAudioPorts();
    // With the instrument kind there is no main input, so only the side-chain remains, and it
    // keeps its id 1.
    EXPECT_EQ(audioPorts(instance, true), (std::vector<PortView>{{1, "Sidechain In", 0, 2, "stereo"}}));
    // 2147483647 is the largest signed 32-bit value, and here it stands for an infinite tail.
    EXPECT_EQ(adapter->getTail(), 2147483647u) << "an instrument's tail is infinite too";
}

TEST_F(ClapPorts, OneNoteInputPreferringMidi) {
    offline::Instance& instance = make();
    const auto& notes = ext<clap_plugin_note_ports>(instance, CLAP_EXT_NOTE_PORTS);
    EXPECT_EQ(notes.count(instance.plugin(), true), 1u);
    EXPECT_EQ(notes.count(instance.plugin(), false), 0u);
    clap_note_port_info info{};
    ASSERT_TRUE(notes.get(instance.plugin(), 0, true, &info));
    EXPECT_EQ(info.id, 0u);
    EXPECT_STREQ(info.name, "Note Port");
    // Both dialects are accepted, with MIDI preferred.
    EXPECT_EQ(info.supported_dialects, CLAP_NOTE_DIALECT_CLAP | CLAP_NOTE_DIALECT_MIDI);
    EXPECT_EQ(info.preferred_dialect, CLAP_NOTE_DIALECT_MIDI);
    // Index 1 on input, any output index, and a null info pointer are all refused.
    EXPECT_FALSE(notes.get(instance.plugin(), 1, true, &info));
    EXPECT_FALSE(notes.get(instance.plugin(), 0, false, &info));
    EXPECT_FALSE(notes.get(instance.plugin(), 0, true, nullptr));
}

} // namespace
