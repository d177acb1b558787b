/*
 * Tests the CLAP process call and the parameter flush of a test instance by handing it raw host
 * structures. RawBlock builds one clap_process over buffers it owns. Its main and side-chain
 * inputs are filled with 0.5 and 0.25, and its outputs are prefilled with a marker value and
 * padded with guard frames. It also holds the input and output event lists. The ClapProcess
 * fixture activates and starts an instance and reads the processor's log of chunk sizes, so tests
 * can see where a block was split. The cases cover sample-accurate parameter changes, blocks
 * longer than the activated maximum, malformed buffers, note-to-MIDI conversion, event ordering,
 * bad parameter events, edits echoed to the host, transport, the constant mask, and automation
 * running alongside main-thread reads.
 */
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <limits>
#include <thread>

#include "plugin/presets/PresetManager.h"
#include "tests/clap/ClapTestSupport.h"

namespace {

// A process call whose buffers and lists the test shapes freely, as an untrusted host would.
struct RawBlock {
    // Extra frames past the block in each output channel; a marker lost here shows the plug-in
    // wrote past frames_count.
    static constexpr std::uint32_t kGuard = 16;
    // Marks output frames that have not been written; the checks treat any frame still holding it
    // as untouched.
    static constexpr float kUntouched = -7.0f;

    RawBlock(std::uint32_t frames, std::uint32_t inChannels, std::uint32_t sideChannels, std::uint32_t outChannels)
        : frames(frames) {
        for (std::uint32_t c = 0; c < inChannels; ++c) main.emplace_back(frames, 0.5f);
        for (std::uint32_t c = 0; c < sideChannels; ++c) side.emplace_back(frames, 0.25f);
        for (std::uint32_t c = 0; c < outChannels; ++c) out.emplace_back(frames + kGuard, kUntouched);
        // Pointers are taken only after all channels exist, because emplace_back into main, side
        // or out can move the channel vectors.
        for (auto& v : main) mainPointers.push_back(v.data());
        for (auto& v : side) sidePointers.push_back(v.data());
        for (auto& v : out) outPointers.push_back(v.data());
        inputs[0] = clap_audio_buffer{mainPointers.data(), nullptr, inChannels, 0, 0};
        inputs[1] = clap_audio_buffer{sidePointers.data(), nullptr, sideChannels, 0, 0};
        output = clap_audio_buffer{outPointers.data(), nullptr, outChannels, 0, 0};
        // A steady_time of -1 tells the plug-in that no steady time is known.
        process.steady_time = -1;
        process.frames_count = frames;
        process.audio_inputs = inputs;
        // Two input buffers: index 0 is the main input and index 1 the side-chain.
        process.audio_inputs_count = 2;
        process.audio_outputs = &output;
        process.audio_outputs_count = 1;
        process.in_events = events.list();
        process.out_events = sent.list();
    }
    clap_process_status run(const offline::Instance& instance) {
        return instance.plugin()->process(instance.plugin(), &process);
    }
    // Every output channel the host gave is written for the whole block and not beyond.
    void expectWrittenExactly() const {
        for (const auto& channel : out) {
            for (std::uint32_t i = 0; i < frames; ++i) {
                ASSERT_NE(channel[i], kUntouched) << "frame " << i;
                ASSERT_TRUE(std::isfinite(channel[i]));
            }
            // Every guard frame must still hold the marker.
            for (std::uint32_t i = frames; i < frames + kGuard; ++i) ASSERT_EQ(channel[i], kUntouched);
        }
    }

    std::uint32_t frames;
    std::vector<std::vector<float>> main, side, out;
    std::vector<float*> mainPointers, sidePointers, outPointers;
    clap_audio_buffer inputs[2]{};
    clap_audio_buffer output{};
    offline::InputEvents events;
    offline::OutputEvents sent;
    clap_process process{};
};

class ClapProcess : public ClapInstanceTest {
protected:
    // Activates at 48000 Hz with maxFrames as the largest block, then starts processing; CLAP
    // requires activation before startProcessing.
    offline::Instance& active(std::uint32_t maxFrames = 4096, offline::HostOptions options = {}) {
        offline::Instance& instance = make(options);
        EXPECT_TRUE(instance.activate(48000, 1, maxFrames));
        EXPECT_TRUE(instance.startProcessing());
        return instance;
    }
    // Each Chunk log entry holds in a the frame count of one processor run, so the list shows how
    // a block was cut.
    static std::vector<std::int32_t> chunks(const offline::Instance& instance) {
        std::vector<std::int32_t> sizes;
        for (const auto& e : processorOf(instance)->logOf(testproc::Kind::Chunk)) sizes.push_back(e.a);
        return sizes;
    }
};

TEST_F(ClapProcess, ParameterEventsSplitTheBlockSampleAccurately) {
    offline::Instance& instance = active();
    processorOf(instance)->clearLog();
    RawBlock block(256, 2, 2, 2);
    // Events at frames 0 and 100 split the 256-frame block in two, 100 frames then 156, and the
    // two events at 100 take effect together.
    block.events.paramValue(0, ClapTestPlugin::GainIndex, 0.5);
    block.events.paramValue(100, ClapTestPlugin::GainIndex, 0.25);
    block.events.paramValue(100, ClapTestPlugin::DriveIndex, 3.0);
    EXPECT_EQ(block.run(instance), CLAP_PROCESS_CONTINUE);
    EXPECT_EQ(chunks(instance), (std::vector<std::int32_t>{100, 156}));
    // The output is the 0.5 input times gain: 0.5 × 0.5 = 0.25 before frame 100, and 0.5 × 0.25 =
    // 0.125 from it on.
    EXPECT_FLOAT_EQ(block.out[0][99], 0.25f);
    EXPECT_FLOAT_EQ(block.out[0][100], 0.125f);
    EXPECT_FLOAT_EQ(block.out[1][255], 0.125f);
    EXPECT_EQ(processorOf(instance)->driveParameter.getValue(), 3.0f);
    block.expectWrittenExactly();
}

TEST_F(ClapProcess, BlocksLongerThanTheActivatedMaximumRunInPieces) {
    // The maximum block is 64 frames, so the 1000-frame block runs in pieces of at most 64 that
    // add up to 1000, and the gain change at 900 still lands on its exact frame.
    offline::Instance& instance = active(64);
    processorOf(instance)->clearLog();
    RawBlock block(1000, 2, 2, 2);
    block.events.paramValue(900, ClapTestPlugin::GainIndex, 0.5);
    block.events.noteOn(950, 0, 60, 0.5);
    EXPECT_EQ(block.run(instance), CLAP_PROCESS_CONTINUE);
    std::int32_t total = 0;
    for (std::int32_t n : chunks(instance)) {
        EXPECT_LE(n, 64);
        total += n;
    }
    EXPECT_EQ(total, 1000);
    EXPECT_FLOAT_EQ(block.out[0][899], 0.5f);
    EXPECT_FLOAT_EQ(block.out[0][900], 0.25f);
    block.expectWrittenExactly();
    const auto notes = processorOf(instance)->logOf(testproc::Kind::NoteOn);
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0].a, 60);
    // The zero buffer is sized to the activated maximum of 64 frames.
    EXPECT_EQ(adapterOf(instance)->getZeroBuffer().size(), 64u);
}

TEST_F(ClapProcess, UntrustedBuffersNeverReachPastWhatTheHostGave) {
    struct Case {
        const char* what;
        std::uint32_t inputPorts;   // buffers the host passes
        std::uint32_t mainChannels; // channels of the main input buffer
        std::uint32_t sideChannels;
        bool nullMainData;
        std::uint32_t outputPorts;
        std::uint32_t outChannels;
        bool nullOutData;
        bool sideChainConnected;
    };
    // The side-chain counts as connected only when both input buffers arrive with a usable main
    // input: more channels than declared keeps it connected, while no side buffer, one main
    // channel or null main data do not.
    const Case cases[] = {
        {"everything", 2, 2, 2, false, 1, 2, false, true},
        {"no input buffers", 0, 2, 2, false, 1, 2, false, false},
        {"no side-chain buffer", 1, 2, 2, false, 1, 2, false, false},
        {"one main channel", 2, 1, 2, false, 1, 2, false, false},
        {"null main data", 2, 2, 2, true, 1, 2, false, false},
        {"more channels than declared", 2, 5, 7, false, 1, 2, false, true},
        {"one output channel", 2, 2, 2, false, 1, 1, false, true},
        {"no output buffer", 2, 2, 2, false, 0, 2, false, true},
        {"null output data", 2, 2, 2, false, 1, 2, true, true},
        {"eighteen output channels", 2, 2, 2, false, 1, 18, false, true},
    };
    // One instance runs every case, so state left dirty by one case, such as the zero buffer,
    // would show in the later ones.
    offline::Instance& instance = active(128);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RawBlock block(100, c.mainChannels, c.sideChannels, c.outChannels);
        block.process.audio_inputs_count = c.inputPorts;
        // A zero count is paired with a null array, as a host giving no buffers might send.
        if (c.inputPorts == 0) block.process.audio_inputs = nullptr;
        if (c.nullMainData) block.inputs[0].data32 = nullptr;
        block.process.audio_outputs_count = c.outputPorts;
        if (c.outputPorts == 0) block.process.audio_outputs = nullptr;
        if (c.nullOutData) block.output.data32 = nullptr;
        EXPECT_EQ(block.run(instance), CLAP_PROCESS_CONTINUE);
        EXPECT_EQ(processorOf(instance)->sideChainConnected.load(), c.sideChainConnected);
        if (!c.nullOutData && c.outputPorts > 0) {
            // The product writes its own channels; extra host channels are not its to write.
            for (std::uint32_t k = 0; k < std::min(c.outChannels, 2u); ++k) {
                for (std::uint32_t i = 0; i < 100; ++i) ASSERT_NE(block.out[k][i], RawBlock::kUntouched);
                for (std::uint32_t i = 100; i < 100 + RawBlock::kGuard; ++i)
                    ASSERT_EQ(block.out[k][i], RawBlock::kUntouched);
            }
            // The 0.5 main input comes through at the default gain, while with no input buffers or
            // null main data the output is 0.
            const float expected = c.inputPorts == 0 || c.nullMainData ? 0.0f : 0.5f;
            EXPECT_FLOAT_EQ(block.out[0][50], expected);
        }
        // The adapter's zero buffer must still be all zeros after each case, whatever the host
        // passed.
        for (float z : adapterOf(instance)->getZeroBuffer()) ASSERT_EQ(z, 0.0f);
    }
}

TEST_F(ClapProcess, NotesBecomeMidiBytesAndMidiPassesRaw) {
    struct Case {
        const char* what;
        std::uint16_t type;
        std::int16_t channel;
        std::int16_t key;
        double velocity;
        std::vector<MidiMessage> expected;
        // Of the one record a wildcard note-off becomes; the processor expands it when it
        // delivers it.
        std::uint8_t wildcard = 0;
    };
    auto msg = [](int s, int d1, int d2) {
        return MidiMessage{static_cast<std::uint8_t>(s), static_cast<std::uint8_t>(d1), static_cast<std::uint8_t>(d2)};
    };
    // Velocity scales to 0..127 with the fraction dropped, so 0.5 gives 63 and 1.0 gives 127; a
    // note-on at velocity 0 or NaN sends 1. Status is 0x90 or 0x80 plus the channel, so channel 40
    // clamps to 15 and gives 0x8F. A wildcard key or channel on a note-off becomes 0 in the
    // message and sets the wildcard bits instead.
    const Case cases[] = {
        {"note-on velocity 0 sends 1", CLAP_EVENT_NOTE_ON, 0, 60, 0.0, {msg(0x90, 60, 1)}},
        {"note-on velocity 1", CLAP_EVENT_NOTE_ON, 0, 60, 1.0, {msg(0x90, 60, 127)}},
        {"channel 5 key 60", CLAP_EVENT_NOTE_ON, 5, 60, 0.5, {msg(0x95, 60, 63)}},
        {"note-off velocity 0", CLAP_EVENT_NOTE_OFF, 0, 61, 0.0, {msg(0x80, 61, 0)}},
        {"key above 127 clamps", CLAP_EVENT_NOTE_ON, 0, 300, 0.5, {msg(0x90, 127, 63)}},
        {"velocity above 1 clamps", CLAP_EVENT_NOTE_ON, 0, 10, 9.0, {msg(0x90, 10, 127)}},
        {"NaN velocity", CLAP_EVENT_NOTE_ON, 0, 10, std::nan(""), {msg(0x90, 10, 1)}},
        {"channel above 15 clamps", CLAP_EVENT_NOTE_OFF, 40, 10, 0.0, {msg(0x8F, 10, 0)}},
        {"note-on for any key plays nothing", CLAP_EVENT_NOTE_ON, 0, -1, 0.5, {}},
        {"note-off for any key", CLAP_EVENT_NOTE_OFF, 3, -1, 0.5, {msg(0x83, 0, 63)}, MidiEvent::EveryKey},
        {"note-off on any channel", CLAP_EVENT_NOTE_OFF, -1, 60, 0.5, {msg(0x80, 60, 63)}, MidiEvent::EveryChannel},
        {"note-off for any key on any channel", CLAP_EVENT_NOTE_OFF, -1, -1, 0.0, {msg(0x80, 0, 0)},
         MidiEvent::EveryKey | MidiEvent::EveryChannel},
    };
    offline::Instance& instance = active(256);
    auto* processor = static_cast<ClapTestProcessor*>(processorOf(instance));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // rawCount is reset so rawEvents returns only this block's messages.
        processor->rawCount = 0;
        RawBlock block(64, 2, 2, 2);
        if (c.type == CLAP_EVENT_NOTE_ON)
            block.events.noteOn(7, c.channel, c.key, c.velocity);
        else
            block.events.noteOff(7, c.channel, c.key, c.velocity);
        // Every note sits at frame 7 so each delivered offset can be checked against it.
        block.run(instance);
        const auto raw = processor->rawEvents();
        ASSERT_EQ(raw.size(), c.expected.size());
        for (std::size_t i = 0; i < raw.size(); ++i) {
            EXPECT_EQ(raw[i].message.status, c.expected[i].status);
            EXPECT_EQ(raw[i].message.data1, c.expected[i].data1);
            EXPECT_EQ(raw[i].message.data2, c.expected[i].data2);
            EXPECT_EQ(raw[i].offset, 7);
            EXPECT_EQ(raw[i].wildcard, c.wildcard);
        }
    }
    processor->rawCount = 0;
    RawBlock block(64, 2, 2, 2);
    // Raw MIDI keeps its bytes: a control change on channel 2 and a one-byte clock message, each
    // at its own offset.
    block.events.midi(3, 0xB2, 74, 100);
    block.events.midi(5, 0xF8, 0, 0);
    block.run(instance);
    const auto raw = processor->rawEvents();
    ASSERT_EQ(raw.size(), 2u);
    EXPECT_EQ(raw[0].message.status, 0xB2);
    EXPECT_EQ(raw[0].message.data1, 74);
    EXPECT_EQ(raw[0].message.data2, 100);
    EXPECT_EQ(raw[0].offset, 3);
    EXPECT_EQ(raw[1].message.status, 0xF8);
}

TEST_F(ClapProcess, MidiReceptionSwitchedOffLetsNothingThrough) {
    offline::Instance& instance = active(256);
    auto* processor = static_cast<ClapTestProcessor*>(processorOf(instance));
    RawBlock first(64, 2, 2, 2);
    // After a block sets Receive Midi to 1, neither the note nor the raw MIDI message of the next
    // block reaches the processor.
    first.events.paramValue(0, ClapTestPlugin::MidiIndex, 1.0);
    first.run(instance);
    processor->rawCount = 0;
    RawBlock block(64, 2, 2, 2);
    block.events.noteOn(1, 0, 60, 1.0);
    block.events.midi(2, 0x90, 61, 100);
    block.run(instance);
    EXPECT_TRUE(processor->rawEvents().empty());
}

TEST_F(ClapProcess, EventTimesAreClampedAndLateListedEventsAreNotLost) {
    offline::Instance& instance = active(256);
    auto* processor = static_cast<ClapTestProcessor*>(processorOf(instance));
    processor->rawCount = 0;
    processor->clearLog();
    RawBlock block(64, 2, 2, 2);
    block.events.paramValue(40, ClapTestPlugin::GainIndex, 0.5);
    block.events.paramValue(10, ClapTestPlugin::GainIndex, 0.75); // out of order: applied at 40
    block.events.noteOn(20, 0, 50, 1.0);                          // out of order: offset 0 of the run at 40
    block.events.noteOn(5000, 0, 51, 1.0);                        // past the block: its last frame
    block.run(instance);
    // Chunks are 40 frames up to the gain change, 23 up to the note clamped to frame 63, and 1 for
    // that last frame, which adds up to 64.
    EXPECT_EQ(chunks(instance), (std::vector<std::int32_t>{40, 23, 1})) << "cut at the two notes";
    EXPECT_FLOAT_EQ(block.out[0][39], 0.5f);
    // 0.375 is 0.5 × 0.75: the gain listed second, though timed at 10, replaces the 0.5 at frame
    // 40.
    EXPECT_FLOAT_EQ(block.out[0][40], 0.375f) << "the later-listed value wins";
    const auto raw = processor->rawEvents();
    ASSERT_EQ(raw.size(), 2u);
    EXPECT_EQ(raw[0].offset, 0);
    EXPECT_EQ(raw[1].offset, 23);
    block.expectWrittenExactly();
}

TEST_F(ClapProcess, ParameterEventsAreCheckedBeforeUse) {
    offline::Instance& instance = active(256);
    struct Case {
        clap_id id;
        double value;
        float gain; // processor gain afterwards
    };
    const double inf = std::numeric_limits<double>::infinity();
    // Gain is first set to 0.5, and the following rows must leave it there unless they are valid:
    // unknown ids and non-finite values are dropped, while finite values past the range clamp,
    // 1e300 to 1 and -1e300 to 0.
    const Case cases[] = {
        {0, 0.5, 0.5f},         {4, 0.1, 0.5f},   {CLAP_INVALID_ID, 0.1, 0.5f}, {0, std::nan(""), 0.5f},
        {0, inf, 0.5f},         {0, -inf, 0.5f},  {0, 1e300, 1.0f},             {0, -1e300, 0.0f},
    };
    for (const Case& c : cases) {
        RawBlock block(32, 2, 2, 2);
        block.events.paramValue(0, c.id, c.value);
        // A record shorter than its type, and one of another event space, are skipped.
        clap_event_param_value shortRecord{};
        // Its declared size, 20, is below sizeof(clap_event_param_value), so its value of 0.9 must
        // not be read.
        shortRecord.header = clap_event_header{20, 0, 0, CLAP_EVENT_PARAM_VALUE, 0};
        shortRecord.value = 0.9;
        block.events.add(&shortRecord, sizeof shortRecord);
        clap_event_param_value otherSpace{};
        // Space id 7 is not the core event space, so this event is skipped even though its type
        // matches.
        otherSpace.header = clap_event_header{sizeof otherSpace, 0, 7, CLAP_EVENT_PARAM_VALUE, 0};
        otherSpace.value = 0.9;
        block.events.add(&otherSpace, sizeof otherSpace);
        block.run(instance);
        EXPECT_EQ(processorOf(instance)->gainParameter.getValue(), c.gain) << c.id << " " << c.value;
    }
}

TEST_F(ClapProcess, FlushAppliesEveryParameterEventWhateverItsTime) {
    // The instance is never activated, so this flush runs while it is inactive.
    offline::Instance& instance = make();
    const auto& params = ext<clap_plugin_params>(instance, CLAP_EXT_PARAMS);
    offline::InputEvents events;
    events.paramValue(0, ClapTestPlugin::GainIndex, 0.5);
    // Times 500 and 9999 are far past any block, yet flush applies them all.
    events.paramValue(500, ClapTestPlugin::DriveIndex, 2.0);
    events.paramValue(9999, ClapTestPlugin::BypassIndex, 1.0);
    offline::OutputEvents out;
    params.flush(instance.plugin(), events.list(), out.list());
    // Inactive: the main thread sets both objects at once.
    EXPECT_EQ(pluginOf(instance)->gain.getValue(), 0.5f);
    EXPECT_EQ(pluginOf(instance)->drive.getValue(), 2.0f);
    EXPECT_EQ(pluginOf(instance)->bypass.getValue(), 1.0f);
    EXPECT_EQ(processorOf(instance)->driveParameter.getValue(), 2.0f);
    EXPECT_TRUE(out.events.empty()) << "host changes are not echoed";

    // Active: on the audio thread; the plug-in object follows on the main thread.
    ASSERT_TRUE(instance.activate(48000, 1, 256));
    offline::InputEvents later;
    later.paramValue(300, ClapTestPlugin::DriveIndex, 6.0);
    params.flush(instance.plugin(), later.list(), out.list());
    EXPECT_EQ(processorOf(instance)->driveParameter.getValue(), 6.0f);
    double value = 0.0;
    // get_value already reports 6 after the flush, before onMainThread has run.
    ASSERT_TRUE(params.get_value(instance.plugin(), ClapTestPlugin::DriveIndex, &value));
    EXPECT_EQ(value, 6.0);
    EXPECT_TRUE(out.events.empty());
}

TEST_F(ClapProcess, HostAutomationReachesThePluginObjectOnTheMainThread) {
    offline::Instance& instance = active(256);
    ClapTestPlugin* plugin = pluginOf(instance);
    // Baselines are taken before the block so that only requests made by this block are counted.
    const int callbacks = hostOf().callbackRequests;
    const int hooksOffThread = plugin->hookThreads.load();
    RawBlock block(64, 2, 2, 2);
    block.events.paramValue(0, ClapTestPlugin::DriveIndex, 1.0);
    block.events.paramValue(10, ClapTestPlugin::GainIndex, 0.5);
    block.run(instance);
    EXPECT_EQ(processorOf(instance)->driveParameter.getValue(), 1.0f) << "the processor takes it at once";
    EXPECT_EQ(plugin->drive.getValue(), 0.0f) << "the plug-in object waits for the main thread";
    // A single main-thread callback request covers both automation events.
    EXPECT_EQ(hostOf().callbackRequests, callbacks + 1);
    instance.onMainThread();
    EXPECT_EQ(plugin->drive.getValue(), 1.0f);
    EXPECT_EQ(plugin->gain.getValue(), 0.5f);
    // hookThreads counts hooks run off the main thread, so an unchanged count shows onMainThread
    // ran them.
    EXPECT_EQ(plugin->hookThreads.load(), hooksOffThread) << "hooks ran on the main thread";
    // Host automation also marks the current preset as modified.
    EXPECT_TRUE(plugin->getCurrentPreset()->modified.get());
    EXPECT_TRUE(block.sent.events.empty()) << "host changes are not echoed";
}

TEST_F(ClapProcess, EditsReachTheHostInOrderWithWildcardFields) {
    offline::Instance& instance = active(256);
    ClapTestPlugin* plugin = pluginOf(instance);
    const int flushes = hostOf().flushRequests;
    plugin->beginParameterEdit(ClapTestPlugin::GainIndex);
    plugin->editParameter(ClapTestPlugin::GainIndex, 0.3f);
    plugin->editParameter(ClapTestPlugin::GainIndex, 0.4f);
    plugin->endParameterEdit(ClapTestPlugin::GainIndex);
    // The four edit calls raise flushRequests by only 2.
    EXPECT_EQ(hostOf().flushRequests, flushes + 2);
    RawBlock block(64, 2, 2, 2);
    block.run(instance);
    const auto& sent = block.sent.events;
    ASSERT_EQ(sent.size(), 4u);
    const std::uint16_t types[] = {CLAP_EVENT_PARAM_GESTURE_BEGIN, CLAP_EVENT_PARAM_VALUE, CLAP_EVENT_PARAM_VALUE,
                                   CLAP_EVENT_PARAM_GESTURE_END};
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(sent[i].type, types[i]);
        EXPECT_EQ(sent[i].paramId, 0u);
        // Each event's size field must match its type: 56 for a value event and 20 for a gesture
        // event.
        EXPECT_EQ(sent[i].size, types[i] == CLAP_EVENT_PARAM_VALUE ? 56u : 20u);
    }
    EXPECT_FLOAT_EQ(static_cast<float>(sent[2].value), 0.4f);
    // The value event targets every note, port, channel and key, each marked by -1.
    EXPECT_EQ(sent[1].noteId, -1);
    EXPECT_EQ(sent[1].portIndex, -1);
    EXPECT_EQ(sent[1].channel, -1);
    EXPECT_EQ(sent[1].key, -1);
    // The 0.5 input times the edited gain of 0.4 gives 0.2.
    EXPECT_FLOAT_EQ(block.out[0][63], 0.2f) << "the processor has the edited value";

    // A host that refuses output events loses them; nothing is sent twice.
    plugin->editParameter(ClapTestPlugin::DriveIndex, 1.0f);
    RawBlock refused(64, 2, 2, 2);
    refused.sent.refuse = true;
    refused.run(instance);
    RawBlock next(64, 2, 2, 2);
    next.run(instance);
    // The Drive edit offered to the refusing host is dropped and not queued again for the next
    // block.
    EXPECT_TRUE(next.sent.events.empty());
}

TEST_F(ClapProcess, TransportIsOptional) {
    offline::Instance& instance = active(256);
    RawBlock block(32, 2, 2, 2);
    block.run(instance);
    // Without transport, the processor keeps a tempo of 120.
    EXPECT_EQ(processorOf(instance)->getTempo(), 120.0f);
    clap_event_transport transport{};
    transport.header = clap_event_header{sizeof transport, 0, 0, CLAP_EVENT_TRANSPORT, 0};
    transport.flags = CLAP_TRANSPORT_HAS_TEMPO | CLAP_TRANSPORT_HAS_BEATS_TIMELINE | CLAP_TRANSPORT_IS_PLAYING;
    transport.tempo = 90.0;
    // Beat positions are fixed point scaled by CLAP_BEATTIME_FACTOR, so 3 times the factor reads
    // back as beat 3.0.
    transport.song_pos_beats = 3 * CLAP_BEATTIME_FACTOR;
    RawBlock moving(32, 2, 2, 2);
    moving.process.transport = &transport;
    moving.run(instance);
    EXPECT_EQ(processorOf(instance)->getTempo(), 90.0f);
    EXPECT_DOUBLE_EQ(processorOf(instance)->getBeatPosition(), 3.0);
    EXPECT_TRUE(processorOf(instance)->isPlaying());
}

TEST_F(ClapProcess, SilentOutputIsReportedThroughTheConstantMask) {
    offline::Instance& instance = active(256);
    RawBlock loud(64, 2, 2, 2);
    // The mask is prefilled with all bits set, and the non-silent block must clear it to 0.
    loud.output.constant_mask = 0xFF;
    loud.run(instance);
    EXPECT_EQ(loud.output.constant_mask, 0u);
}

// Host automation on an audio thread while the main thread reads values, edits and pumps. The
// audio thread goes on past its 300 blocks until the main thread has done 100 rounds, so the two
// run side by side however the threads are scheduled.
TEST_F(ClapProcess, ConcurrentAutomationWhileTheMainThreadReads) {
    offline::Instance& instance = active(256);
    const auto& params = ext<clap_plugin_params>(instance, CLAP_EXT_PARAMS);
    constexpr int kBlocks = 300;
    constexpr int kRounds = 100;
    std::atomic<int> reads{0};
    std::atomic<bool> done{false};
    int blocks = 0;
    std::thread audio([&] {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        // Runs at least 300 blocks, then keeps going until the main thread has finished 100 rounds
        // or 60 seconds have passed.
        for (; blocks < kBlocks || (reads.load() < kRounds && std::chrono::steady_clock::now() < deadline); ++blocks) {
            RawBlock block(64, 2, 2, 2);
            // Gain cycles from 0.0 to 0.9 and Drive from 0 to 6, all in range, so every Gain value
            // the main thread reads must lie in [0, 1].
            block.events.paramValue(0, ClapTestPlugin::GainIndex, (blocks % 10) / 10.0);
            block.events.paramValue(32, ClapTestPlugin::DriveIndex, (blocks % 7) * 1.0);
            block.run(instance);
        }
        done.store(true);
    });
    double value = 0.0;
    while (!done.load()) {
        EXPECT_TRUE(params.get_value(instance.plugin(), ClapTestPlugin::GainIndex, &value));
        EXPECT_GE(value, 0.0);
        EXPECT_LE(value, 1.0);
        // Bypass edits alternate between 0 and 1, so the main thread also sends edits while the
        // audio thread runs.
        pluginOf(instance)->editParameter(ClapTestPlugin::BypassIndex, static_cast<float>(reads.load() % 2));
        instance.onMainThread();
        reads.fetch_add(1);
    }
    audio.join();
    // A last pump after join brings the plug-in object up to the audio thread's final values.
    instance.onMainThread();
    ASSERT_TRUE(params.get_value(instance.plugin(), ClapTestPlugin::DriveIndex, &value));
    // blocks ends one past the last block run, so the last Drive value sent was (blocks - 1) % 7.
    EXPECT_EQ(value, (blocks - 1) % 7);
    EXPECT_GE(reads.load(), kRounds);
}

} // namespace
