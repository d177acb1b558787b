/*
 * Tests the generic plugin processor through TestProcessor and HostBuffers. The areas covered are
 * how host blocks are cut into chunks at the chunk maximum and at MIDI offsets, when queued
 * parameter changes are applied, jump and reset marks, transport and play-start stamps, the
 * display timeout, edge cases on inputs and outputs, the float control mode, the lifetime of
 * shared objects, and a concurrent stress run. Most tests queue work with pushMidi, setValue or
 * updateTransport, call host.run, and then read the entry log that TestProcessor records for each
 * chunk, note, applied change and transport update.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <cmath>
#include <sstream>
#include <string>
#include <thread>

#if defined(__x86_64__)
#include <xmmintrin.h>
#endif

#include "ProcessorTestSupport.h"
#include "foundation/BinaryData.h"
#include "foundation/SharedMemory.h"
#include "plugin/ControllerMapping.h"

using namespace testproc;

namespace {

// Collects field a of every Chunk entry in log order, which the tests compare with the expected
// chunk lengths.
std::vector<std::int32_t> chunkSizes(const TestProcessor& p) {
    std::vector<std::int32_t> out;
    for (const LogEntry& e : p.logOf(Kind::Chunk)) out.push_back(e.a);
    return out;
}

// The kinds of the log in order, as letters: C chunk, N note on, F note off.
std::string sequence(const TestProcessor& p) {
    // Kinds other than chunk and note entries, such as Applied or Transport, are skipped, so the
    // string shows only how audio and notes interleave.
    std::string s;
    for (std::size_t i = 0; i < p.logCount; ++i) {
        switch (p.entries[i].kind) {
        case Kind::Chunk:
            s += 'C';
            break;
        case Kind::NoteOn:
            s += 'N';
            break;
        case Kind::NoteOff:
            s += 'F';
            break;
        default:
            break;
        }
    }
    return s;
}

} // namespace

TEST(GenericProcessorTest, BlocksAreCutIntoChunksNoLongerThanTheMaximum) {
    struct Case {
        std::int32_t maxChunk;
        std::int32_t frames;
        std::vector<std::int32_t> chunks;
    };
    // Traced: 200 frames at a maximum of 64 gives three full chunks and 200 - 192 = 8. A maximum
    // of 1000 is capped at the graph's 256, so 300 frames give 256 and 44. A maximum of 0 falls
    // back to one-frame chunks.
    const Case cases[] = {
        {64, 200, {64, 64, 64, 8}}, {64, 64, {64}}, {100, 50, {50}},
        {1000, 300, {256, 44}}, // never beyond the graph's block size
        {0, 3, {1, 1, 1}},      // a useless maximum still makes progress
    };
    for (const Case& c : cases) {
        TestProcessor p;
        p.maxChunk = c.maxChunk;
        // Two channels, each holding c.frames frames.
        HostBuffers host(2, c.frames);
        host.run(p, c.frames);
        EXPECT_EQ(chunkSizes(p), c.chunks) << c.maxChunk << " " << c.frames;
    }
}

TEST(GenericProcessorTest, MidiEventsAreDeliveredAtTheirOffsets) {
    TestProcessor p;
    p.maxChunk = 64;
    HostBuffers host(2, 200);
    // 0x90 and 0x80 are the MIDI note-on and note-off status bytes, and the last argument is the
    // frame offset inside the block.
    pushMidi(p, 0x90, 60, 100, 0);   // before any audio
    pushMidi(p, 0x90, 61, 100, 100); // cuts the block at 100
    pushMidi(p, 0x80, 61, 0, 100);   // same offset: no chunk between
    pushMidi(p, 0x80, 60, 0, 500);   // beyond the block: after its audio
    host.run(p, 200);
    // Traced: the note at 0 comes first, then chunks of 64 and 36 reach offset 100, then both
    // events at 100 arrive with no chunk between them, then 64 and 36 reach 200, and the event at
    // 500 is delivered after the block's audio.
    EXPECT_EQ(sequence(p), "NCCNFCCF");
    EXPECT_EQ(chunkSizes(p), (std::vector<std::int32_t>{64, 36, 64, 36}));
}

TEST(GenericProcessorTest, ZeroFrameBlockStillAppliesChangesAndDeliversMidi) {
    TestProcessor p;
    RecordingAdapter adapter;
    p.processorAdapter = &adapter;
    p.gainParameter.setValue(0.5f, 1);
    pushMidi(p, 0x90, 60, 100, 0);
    pushMidi(p, 0x90, 62, 100, 10);
    // Runs two zero-frame blocks. The silence flags sent in as 1 must come back as 3, and flags
    // sent in as 0 must stay 0.
    for (std::int32_t flagsIn : {1, 0}) {
        std::int32_t silence = flagsIn;
        HostBuffers host(2, 0);
        host.run(p, 0, &silence);
        EXPECT_EQ(silence, flagsIn == 1 ? 3 : 0);
    }
    // Both queued notes arrive during the zero-frame calls, even the one at offset 10, and no
    // chunk of audio is rendered.
    EXPECT_EQ(p.logOf(Kind::NoteOn).size(), 2u);
    EXPECT_TRUE(p.logOf(Kind::Chunk).empty());
    ASSERT_EQ(p.gainListener.count, 1u);
    EXPECT_FLOAT_EQ(p.gainListener.values[0], 0.5f);
    ASSERT_EQ(adapter.controllers.size(), 1u); // only the call that delivered MIDI reports
    // The single report from the call that delivered MIDI carries -1.
    EXPECT_EQ(adapter.controllers[0], -1);
}

TEST(GenericProcessorTest, ChangesInsideAnUpdateBracketWaitForItsEnd) {
    TestProcessor p;
    HostBuffers host(2, 32);
    // Between beginUpdate and endUpdate the changes stay queued, through whole blocks and through
    // MIDI cuts alike.
    p.beginUpdate();
    p.gainParameter.setValue(0.25f, 1);
    p.driveParameter.setValue(3.0f, 1);
    host.run(p, 32);
    EXPECT_TRUE(p.logOf(Kind::Applied).empty());
    pushMidi(p, 0x90, 60, 1, 5); // a MIDI cut does not apply them either
    host.run(p, 32);
    EXPECT_TRUE(p.logOf(Kind::Applied).empty());
    p.endUpdate();
    EXPECT_TRUE(p.logOf(Kind::Applied).empty()); // endUpdate itself applies nothing
    host.run(p, 32);
    // Changes are applied at the next block after endUpdate, in the order they were set: gain
    // first, then drive.
    const auto applied = p.logOf(Kind::Applied);
    ASSERT_EQ(applied.size(), 2u);
    EXPECT_EQ(applied[0].a, p.gainParameter.index);
    EXPECT_EQ(applied[1].a, p.driveParameter.index);
}

TEST(GenericProcessorTest, JumpAndResetRequestsMarkTheEnvironmentAndNeverReachParameters) {
    TestProcessor p;
    HostBuffers host(2, 64);
    host.run(p, 64);
    p.jumpToParameterValues();
    host.run(p, 64);
    // The jump request is marked at the frame position of the block that follows it: 64 frames had
    // already run, so the mark is 64. The reset mark stays 0 until resetProcessing is called.
    EXPECT_EQ(p.getEnvironment()->getJumpPosition(), 64);
    EXPECT_EQ(p.getEnvironment()->getResetPosition(), 0);
    p.resetProcessing();
    host.run(p, 64);
    // Two more 64-frame blocks have run by then, so the reset lands at 128.
    EXPECT_EQ(p.getEnvironment()->getResetPosition(), 128);
    EXPECT_TRUE(p.logOf(Kind::Applied).empty());
    EXPECT_EQ(p.gainListener.count, 0u);
}

TEST(GenericProcessorTest, ChangesReachTheAdapterUnlessTheyCameFromIt) {
    TestProcessor p;
    RecordingAdapter adapter;
    p.processorAdapter = &adapter;
    // A change set with flag 1 is not echoed to the adapter, while a change set with flag 0 is.
    p.gainParameter.setValue(0.5f, 1);
    EXPECT_TRUE(adapter.changedIndices.empty());
    p.driveParameter.setValue(2.0f, 0);
    EXPECT_EQ(adapter.changedIndices, (std::vector<std::int32_t>{p.driveParameter.index}));
}

TEST(GenericProcessorTest, FullParameterQueueFallsBackToAFullCopy) {
    TestProcessor p;
    HostBuffers host(2, 16);
    host.run(p, 16);
    // Fill the change queue to its last node.
    while (p.pushParameterChange(p.driveParameter.index, 1.0f)) {
    }
    EXPECT_FALSE(p.pushParameterChange(p.driveParameter.index, 1.0f));
    p.gainParameter.setValue(0.125f, 1); // does not fit: must not be lost
    p.jumpToParameterValues();           // nor this request
    host.run(p, 16);
    ASSERT_GE(p.gainListener.count, 1u);
    EXPECT_FLOAT_EQ(p.gainListener.values[p.gainListener.count - 1], 0.125f);
    EXPECT_EQ(p.getEnvironment()->getJumpPosition(), 16); // marked before the block's audio
    // Channel 0 exists once a block has run; its filter gain must hold the value that was carried
    // over by the full copy.
    EXPECT_FLOAT_EQ(p.channels[0] != nullptr ? static_cast<TestChannel*>(p.channels[0])->filter->gain : 0.0f,
                    0.125f);
    // The queue is usable again afterwards.
    EXPECT_TRUE(p.pushParameterChange(p.gainParameter.index, 0.5f));
}

TEST(GenericProcessorTest, MidiStateIgnoreEndsHeldNotesOnce) {
    TestProcessor p;
    HostBuffers host(2, 16);
    // Key 0 is a real note here. Note 61 is released again, so 60 and 0 stay held.
    pushMidi(p, 0x90, 60, 127, 0);
    pushMidi(p, 0x90, 0, 127, 0);
    pushMidi(p, 0x90, 61, 127, 0);
    pushMidi(p, 0x80, 61, 0, 0);
    host.run(p, 16);
    ASSERT_EQ(p.heldNotes, 2);
    // Switching the MIDI state parameter to 1 ends every note still held.
    p.midiParameter.setValue(1.0f, 1);
    host.run(p, 16);
    EXPECT_EQ(p.midiStateValue(), 1);
    EXPECT_EQ(p.heldNotes, 0);
    auto offs = p.logOf(Kind::NoteOff);
    // The first note-off is the explicit release of 61. The generated ones follow in ascending key
    // order, 0 and then 60.
    ASSERT_EQ(offs.size(), 3u);
    EXPECT_EQ(offs[1].a, 0); // keys in order, each note still down once
    EXPECT_EQ(offs[2].a, 60);
    // A jump that reapplies the same MIDI state must not send the note-offs a second time.
    p.jumpToParameterValues();
    host.run(p, 16);
    EXPECT_EQ(p.logOf(Kind::NoteOff).size(), 3u);
}

TEST(GenericProcessorTest, TransportTempoZeroReadsAs120AndFreeRunningWraps) {
    TestProcessor p;
    p.getEnvironment()->setSampleRate(48000.0f);
    HostBuffers host(2, 256);
    p.updateTransport(0.0f, 0.0, 0.0, false);
    host.run(p, 256);
    // A host tempo of 0 is read as 120 bpm, and the transport log entry reports the same tempo.
    EXPECT_FLOAT_EQ(p.getTempo(), 120.0f);
    ASSERT_EQ(p.logOf(Kind::Transport).size(), 1u);
    EXPECT_FLOAT_EQ(p.transportTempo, 120.0f);

    // Host stopped and not moving: the processor's own clock runs at tempo/60 beats a second.
    p.updateTransport(0.0f, 0.0, 0.0, false);
    // 256 frames at 48000 Hz and 2 beats per second give 0.0106667 beats.
    EXPECT_NEAR(p.getBeatPosition(), 256.0 / 48000.0 * 2.0, 1e-9);
    p.updateTransport(240.0f, 0.0, 0.0, false); // no samples since: stays
    EXPECT_NEAR(p.getBeatPosition(), 256.0 / 48000.0 * 2.0, 1e-9);
    // 130 s at 120 bpm = 260 beats: wraps to 4.
    for (int i = 0; i < 130; ++i) {
        // Each outer pass runs 187 blocks of 256 frames plus one block of 128 frames, which is
        // 48000 frames or one second.
        for (int b = 0; b < 48000 / 256; ++b) host.run(p, 256);
        host.run(p, 48000 % 256);
        p.updateTransport(120.0f, 0.0, 0.0, false);
    }
    EXPECT_NEAR(p.getBeatPosition(), std::fmod(256.0 / 48000.0 * 2.0 + 4.0, 256.0), 1e-6);

    // A moving host position is taken as is.
    p.updateTransport(90.0f, 17.5, 0.0, true);
    EXPECT_DOUBLE_EQ(p.getBeatPosition(), 17.5);
    // The move to playing counts as one playback start.
    EXPECT_EQ(p.playbackStarts, 1);
}

TEST(GenericProcessorTest, PlayStartStampsCountInTheSharedBlock) {
    TestProcessor p;
    // Opens the same named 32-byte block that the processor class uses as its process-wide
    // play-start counter.
    auto* shared = static_cast<std::int32_t*>(openSharedMemory("QuorvantaProcess2", 32));
    ASSERT_NE(shared, nullptr);
    ASSERT_EQ(GenericPluginProcessor::getPlayStartCounter(), shared);
    // No stamp is set before playback starts.
    for (int i = 0; i < 4; ++i) EXPECT_EQ(p.getPlayStartStamp(i), -1);

    const std::int32_t before = std::atomic_ref<std::int32_t>(*shared).load();
    p.updateTransport(120.0f, 0.0, 0.0, true);
    // A start from stopped to playing raises the shared counter by exactly one.
    const std::int32_t c = before + 1;
    EXPECT_EQ(std::atomic_ref<std::int32_t>(*shared).load(), c);
    // The expected stamp holds the counter value in its upper 32 bits and a constant in its lower
    // 32 bits.
    const std::int64_t expected = static_cast<std::int64_t>(
        (static_cast<std::uint64_t>(static_cast<std::uint32_t>(c)) << 32) | 0xFFFFFFFEull);
    EXPECT_EQ(p.getPlayStartStamp(0), expected);
    EXPECT_EQ(p.getPlayStartStamp(1), -1);

    // Another processor of the process advances the same counter.
    TestProcessor other;
    other.updateTransport(120.0f, 0.0, 0.0, false);
    p.updateTransport(120.0f, 1.0, 0.0, true);
    // The counter has moved by two since c: one step from the other processor and one from p's own
    // new start, which fills stamp slot 1.
    EXPECT_EQ(static_cast<std::int32_t>(p.getPlayStartStamp(1) >> 32), c + 2);
    p.updateTransport(120.0f, 1.0, 0.0, false);
    // Stopping playback clears all four stamp slots back to -1.
    for (int i = 0; i < 4; ++i) EXPECT_EQ(p.getPlayStartStamp(i), -1);
}

TEST(GenericProcessorTest, DisplayWorkStopsAfterASecondWithoutFetch) {
    TestProcessor p;
    p.getEnvironment()->setSampleRate(1000.0f);
    HostBuffers host(2, 256);
    // A new processor starts at the cap, so display work stays off until the first fetch, even
    // after audio has run.
    EXPECT_EQ(p.getFramesSinceFetch(), GenericPluginProcessor::MaxFramesSinceFetch);
    host.run(p, 256);
    EXPECT_EQ(p.getFramesSinceFetch(), GenericPluginProcessor::MaxFramesSinceFetch);
    EXPECT_FALSE(p.getEnvironment()->isDisplayActive());
    std::ostringstream sink;
    // Fetching display data resets the frame count, and the next block turns display work on.
    p.writeDisplayData(sink);
    host.run(p, 256);
    EXPECT_TRUE(p.getEnvironment()->isDisplayActive());
    for (int i = 0; i < 3; ++i) host.run(p, 256);
    // Four blocks of 256 frames have run since the fetch, which is at least one second at 1000 Hz.
    EXPECT_FALSE(p.getEnvironment()->isDisplayActive()); // 1024 frames >= 1000 Hz
}

TEST(GenericProcessorTest, MissingInputsReadAsSilenceAndOutputsAreBounded) {
    TestProcessor p(1, 0);
    HostBuffers host(2, 64);
    for (auto& v : host.in) std::fill(v.begin(), v.end(), 0.5f);
    // The outputs are prefilled with 9.0 so the checks prove that each channel is overwritten.
    for (auto& v : host.out) std::fill(v.begin(), v.end(), 9.0f);
    // One input for a stereo processor; the second channel reads silence.
    p.process(host.inPointers.data(), 1, host.outPointers.data(), 2, 64, nullptr);
    EXPECT_FLOAT_EQ(host.out[0][10], 0.5f);
    EXPECT_FLOAT_EQ(host.out[1][10], 0.0f);
    // Null input array and a null channel pointer.
    p.process(nullptr, 2, host.outPointers.data(), 2, 64, nullptr);
    // A null input array reads as silence on every channel.
    EXPECT_FLOAT_EQ(host.out[0][10], 0.0f);
    const float* partial[2] = {host.in[0].data(), nullptr};
    p.process(partial, 2, host.outPointers.data(), 2, 64, nullptr);
    EXPECT_FLOAT_EQ(host.out[0][10], 0.5f);
    EXPECT_FLOAT_EQ(host.out[1][10], 0.0f);
    // More outputs than channels: the extra ones are left alone; a null output is skipped.
    HostBuffers wide(4, 64);
    std::fill(wide.out[3].begin(), wide.out[3].end(), 7.0f);
    // Output 1 is made null and must be skipped. Output 3 has no channel behind it and must keep
    // its 7.0.
    wide.outPointers[1] = nullptr;
    wide.run(p, 64);
    EXPECT_FLOAT_EQ(wide.out[3][0], 7.0f);
}

TEST(GenericProcessorTest, SideChainInputsFollowTheConnection) {
    TestProcessor p(1, 0);
    HostBuffers host(4, 32);
    // Input c is filled with 0.1 * (c + 1), so input 3 reads 0.4.
    for (int c = 0; c < 4; ++c) std::fill(host.in[c].begin(), host.in[c].end(), 0.1f * (c + 1));
    p.setInputBuffers(host.inPointers.data(), 4, 32);
    wave::Environment* env = p.getEnvironment();
    env->advanceFrame();
    auto* ch = p.channels[1];
    EXPECT_FLOAT_EQ(ch->sideChainInput->pull(32)->data[0], 0.4f);          // flag 0x8 and enabled
    EXPECT_EQ(ch->connectedSideChainInput->pull(32), env->getZeroBlock()); // host did not connect it
    p.sideChainConnected = true;
    p.setInputBuffers(host.inPointers.data(), 4, 32);
    env->advanceFrame();
    EXPECT_FLOAT_EQ(ch->connectedSideChainInput->pull(32)->data[0], 0.4f);
    // Without the side chain both read the main input; absent channels read silence.
    p.sideChainEnabled = false;
    p.setInputBuffers(host.inPointers.data(), 1, 32);
    env->advanceFrame();
    EXPECT_FLOAT_EQ(p.channels[0]->sideChainInput->pull(32)->data[0], 0.1f);
    EXPECT_FLOAT_EQ(ch->input->pull(32)->data[0], 0.0f);
}

TEST(GenericProcessorTest, KindOneIgnoresInputsAndHasAnInfiniteTail) {
    TestProcessor p(1, 0, 1);
    // Kind 1 reports a default tail of -2.
    EXPECT_EQ(p.getDefaultTailSamples(), -2);
    HostBuffers host(2, 64);
    std::fill(host.in[0].begin(), host.in[0].end(), 0.5f);
    host.run(p, 64);
    // Output is 0 even though input 0 carries 0.5, because this kind does not read its inputs.
    EXPECT_FLOAT_EQ(host.out[0][3], 0.0f);
}

TEST(GenericProcessorTest, FlushToZeroHoldsDuringProcessAndHostModeComesBack) {
#if defined(__x86_64__)
    // Records the control register as it stands inside processChunk, so its value during
    // processing can be compared with the host's value afterwards.
    struct ModeProbe : TestProcessor {
        void processChunk(const float** out, std::int32_t count, std::int32_t frames) override {
            seen = _mm_getcsr();
            TestProcessor::processChunk(out, count, frames);
        }
        unsigned int seen = 0;
    } p;
    const unsigned int host = _mm_getcsr();
    HostBuffers buffers(2, 16);
    std::fill(buffers.in[0].begin(), buffers.in[0].end(), 0.5f);
    buffers.run(p, 16);
    EXPECT_EQ(p.seen, 0x9FC0u);
    // The host's control register value must be restored when process returns.
    EXPECT_EQ(_mm_getcsr(), host);
#else
    GTEST_SKIP() << "x86 control register only";
#endif
}

TEST(GenericProcessorTest, SharedObjectsFollowTheFirstAndLastProcessor) {
    // Static counters let the checks see calls made across separate instances.
    static int inits = 0;
    static int shutdowns = 0;
    struct Manual : GenericPluginProcessor {
        Manual() : GenericPluginProcessor(1) { initialize(); }
        ~Manual() override { teardown(); }
        void initSharedObjects() override { ++inits; }
        void shutdownSharedObjects() override { ++shutdowns; }
    };
    {
        auto* a = new Manual();
        auto* b = new Manual();
        // Only the first live instance initialises the shared objects.
        EXPECT_EQ(inits, 1);
        delete a;
        // The shared objects survive while b is still alive, and are shut down only when the last
        // instance goes.
        EXPECT_EQ(shutdowns, 0);
        delete b;
        EXPECT_EQ(shutdowns, 1);
    }
}

TEST(GenericProcessorTest, ConcurrentChangesMidiAndMapUpdatesReachTheAudioThread) {
    TestProcessor p(1, 8);
    p.maxChunk = 32;
    // Of the 3000 changes, every 10th also sends a note (300 in all), every 50th toggles the MIDI
    // state, and every 100th replaces the controller mapping. At multiples of 300 the latency is
    // also set to 2000.
    const int changes = 3000;
    std::atomic<bool> done{false};
    // The audio thread keeps restarting playback and running 128-frame blocks until the main
    // thread sets done.
    std::thread audio([&] {
        HostBuffers host(2, 128);
        for (auto& v : host.in) std::fill(v.begin(), v.end(), 0.25f);
        while (!done.load()) {
            p.updateTransport(120.0f, 0.0, 0.0, true);
            host.run(p, 128);
        }
        host.run(p, 128); // whatever was queued last
    });
    ControllerMapping source;
    for (int i = 1; i <= changes; ++i) {
        p.driveParameter.setValue(static_cast<float>(i % 10) + 0.5f, 1);
        if (i % 10 == 0) pushMidi(p, 0x90, static_cast<std::uint8_t>(i % 128), 100, i % 200);
        if (i % 50 == 0) p.midiParameter.setValue(static_cast<float>((i / 50) % 2), 1);
        if (i % 100 == 0) {
            // Mapping entry i / 100 points to the gain parameter. The map is written to a byte
            // stream and read back into the processor while audio runs.
            source.assign(i / 100, p.gainParameter.index);
            std::stringstream bytes;
            BinaryDataWriter writer(&bytes);
            source.write(writer);
            BinaryDataReader reader(&bytes);
            p.getControllerMapping()->read(reader);
            p.setLatency(i % 300 == 0 ? 2000 : 8);
        }
    }
    // The final change is to drive, so the last applied index must be drive's.
    p.driveParameter.setValue(7.0f, 1);
    done = true;
    audio.join();
    EXPECT_EQ(p.noteOns, changes / 10);
    EXPECT_EQ(p.lastApplied, p.driveParameter.index);
    // Entry 30, written by the last map update at i = 3000, must have reached the processor.
    EXPECT_EQ(p.getControllerMapping()->entry(changes / 100), p.gainParameter.index);
}
