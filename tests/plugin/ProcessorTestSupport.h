/*
 * Supplies the processor, channels and host-side helpers that the plug-in framework tests drive.
 * The TestProcessor constructor sets its identity fields, registers the MIDI-state choice, calls
 * initialize() and setLatency(), then builds a SettleProbe and one TestChannel per channel. Each
 * TestChannel puts a GainDelayFilter after its input and registers it as a listener of the gain
 * parameter, so gain values reach the filter and TestProcessor's GainListener. HostBuffers hands
 * its input and output pointers to process(), and pushMidi queues events for the next block. The
 * overridden hooks count calls and append to the fixed log that logOf() and clearLog() read and
 * reset.
 */
#pragma once

// A small processor for framework tests: two float parameters ("Gain" scales the signal, "Drive"
// only records), a MIDI-state choice and a bypass switch; each channel's graph is the input,
// then an optional fixed delay, then the gain. Every hook writes into a fixed-size log, so the
// audio thread still allocates nothing.

#include <array>
#include <cstdint>
#include <vector>

#include "dsp/wave/Producer.h"
#include "foundation/Property.h"
#include "plugin/BypassProcessor.h"
#include "plugin/ControllerMapping.h"
#include "plugin/GenericPluginProcessor.h"
#include "plugin/parameters/FloatPluginParameter.h"
#include "plugin/parameters/IndexedPluginParameter.h"

namespace testproc {

enum class Kind : std::int32_t { Chunk, NoteOn, NoteOff, Applied, Transport, Command };

// One log record. `a` and `b` carry whatever the hook passes: frames for Chunk, key and velocity
// for notes, the parameter index for Applied, and beats for Transport.
struct LogEntry {
    Kind kind;
    std::int32_t a;
    float b;
};

// Scales its input by a gain that parameter values are assigned to; delays it by `delay`
// samples first when asked (the processor's latency).
class GainDelayFilter : public wave::Filter, public ValueAssignable<float> {
public:
    // The history ring has delay + 1 slots, so the slot after the write position always holds the
    // sample written `delay` samples earlier.
    GainDelayFilter(wave::Environment* env, wave::Producer* in, std::int32_t delaySamples)
        : wave::Filter(env, in), delay(delaySamples),
          history(static_cast<std::size_t>(delaySamples) + 1, 0.0f) {}
    void assign(float value, void*) override { gain = value; }
    void filter(wave::BasicBlock<float>* in, wave::BasicBlock<float>* out, std::int32_t n,
                std::int32_t) override {
        for (std::int32_t i = 0; i < n; ++i) {
            float x = in->data[i];
            // Worked case with delay 2: sample 0 is written to slot 0 and slot 1 (still 0) is
            // read; sample 1 is written to slot 1 and slot 2 is read; sample 2 is written to slot
            // 2, the position wraps to 0, and x0 comes out. The output trails the input by exactly
            // 2 samples, and the first two outputs are zero.
            if (delay > 0) {
                history[static_cast<std::size_t>(position)] = x;
                position = (position + 1) % (delay + 1);
                x = history[static_cast<std::size_t>(position)];
            }
            out->data[i] = x * gain;
        }
        // Each sample is written one at a time, so the block is flagged as non-constant even when
        // the input and gain are constant.
        out->setConstant(false);
    }

    float gain = 1.0f;
    std::int32_t delay;
    std::int32_t position = 0;
    std::vector<float> history;
};

// A stateful producer that answers isSettled as told.
class SettleProbe : public wave::Source {
public:
    // Marked stateful at construction; tests set `settled` to decide what isSettled() reports.
    explicit SettleProbe(wave::Environment* env) : wave::Source(env) { setStateful(); }
    bool isSettled() override { return settled; }
    void process(wave::BasicBlock<float>* block, std::int32_t n, std::int32_t) override {
        block->fillConstant(0, n);
    }
    bool settled = true;
};

class TestProcessor;

class TestChannel : public GenericPluginProcessor::Channel {
public:
    TestChannel(TestProcessor* owner, std::int32_t i, std::int32_t delay);
    // Each channel owns its filter and deletes it with itself.
    ~TestChannel() override { delete filter; }

    GainDelayFilter* filter;
};

class TestProcessor : public GenericPluginProcessor {
public:
    // Latency (and the graph's delay) in samples; `kindValue` is the plug-in kind.
    explicit TestProcessor(int layout = 1, std::int32_t delay = 0, int kindValue = 6, int flagValue = 0x100A)
        : GenericPluginProcessor(layout), gainParameter(this, "Gain"), driveParameter(this, "Drive"),
          midiParameter(this, "Receive Midi"), bypassSwitch(this, "Bypass") {
        // Identity values for the processor: its kind, flags, four-character code and name.
        kind = kindValue;
        flags = flagValue;
        code = "QTvx";
        name = "Torvex";
        gainParameter.value = 1.0f;
        gainParameter.defaultValue = 1.0f;
        driveParameter.maximum = 10.0f;
        midiParameter.setChoices("Disabled,Enabled");
        // Makes the two-choice parameter the processor's MIDI-state parameter.
        midiStateParameter = &midiParameter;
        initialize();
        setLatency(delay);
        settle = new SettleProbe(environment);
        // The new channel is not kept here. The destructor finds it again through `channels`, and
        // its loop ends only because each deleted channel leaves that list.
        for (std::int32_t c = 0; c < getChannelCount(); ++c) new TestChannel(this, c, delay);
        // Registered after the channels, so a gain change reaches every channel's filter as well
        // as the test's record.
        gainParameter.addValueListener(&gainListener);
    }
    ~TestProcessor() override {
        while (!channels.empty()) delete channels.back();
        delete settle;
        teardown();
    }

    // The bypass switch exists from construction but becomes the bypass parameter only when a test
    // calls this.
    void enableBypassParameter() { bypassParameter = &bypassSwitch; }

    std::int32_t getMaxChunkSize() override { return maxChunk; }
    // The default of -1 is passed to the framework as is; tests overwrite `tail` when they need a
    // specific tail length.
    std::int32_t getTailSamples() override { return tail; }
    void noteOn(std::int32_t key, float velocity) override {
        ++noteOns;
        ++heldNotes;
        log(Kind::NoteOn, key, velocity);
    }
    // Counts held notes the way a product that triggers envelopes from MIDI does.
    void noteOff(std::int32_t key, float velocity) override {
        // The count is floored at zero, so a note-off without a matching note-on does not drive it
        // negative.
        if (heldNotes > 0) --heldNotes;
        log(Kind::NoteOff, key, velocity);
    }
    void transportChanged(float t, float beats) override {
        transportTempo = t;
        log(Kind::Transport, 0, beats);
    }
    void audioParameterChanged(int index) override {
        lastApplied = index;
        log(Kind::Applied, index, 0.0f);
        // Records the index first, then forwards to the base class so the framework's own handling
        // still runs.
        GenericPluginProcessor::audioParameterChanged(index);
    }
    void processChunk(const float** outputPointers, std::int32_t count, std::int32_t frames) override {
        log(Kind::Chunk, frames, 0.0f);
        ++graphRuns;
        GenericPluginProcessor::processChunk(outputPointers, count, frames);
    }
    void playbackStarted() override { ++playbackStarts; }

    void log(Kind k, std::int32_t a, float b) {
        // Entries past the 4096th are dropped instead of growing storage, so logging from the
        // audio thread never allocates.
        if (logCount < entries.size()) entries[logCount++] = LogEntry{k, a, b};
    }
    // Builds a new vector on each call, so use it only from the test thread and outside any
    // allocation count.
    std::vector<LogEntry> logOf(Kind k) const {
        std::vector<LogEntry> out;
        for (std::size_t i = 0; i < logCount; ++i) {
            if (entries[i].kind == k) out.push_back(entries[i]);
        }
        return out;
    }
    // Only the count is reset; old entries stay in the array but are no longer read.
    void clearLog() { logCount = 0; }
    std::int32_t midiStateValue() const { return midiState; }

    // Records every processing value the gain parameter hands over.
    struct GainListener : ValueAssignable<float> {
        void assign(float value, void*) override {
            // Keeps the first 64 values and ignores later ones, for the same no-allocation reason
            // as the log.
            if (count < values.size()) values[count++] = value;
        }
        std::array<float, 64> values{};
        std::size_t count = 0;
    } gainListener;

    FloatPluginParameter gainParameter;
    FloatPluginParameter driveParameter;
    IndexedPluginParameter<MidiState> midiParameter;
    IndexedPluginParameter<bool> bypassSwitch;
    SettleProbe* settle = nullptr;
    std::int32_t maxChunk = 256;
    std::int32_t tail = -1;
    float transportTempo = 0.0f;
    int graphRuns = 0;
    int playbackStarts = 0;
    int noteOns = 0;
    int heldNotes = 0;
    int lastApplied = -1;
    std::array<LogEntry, 4096> entries{};
    std::size_t logCount = 0;
};

// The filter reads from the channel's `input` and becomes its `output`, which gives the chain
// input → delay → gain. Registering it with the gain parameter makes each gain change call
// filter->assign().
inline TestChannel::TestChannel(TestProcessor* owner, std::int32_t i, std::int32_t delay)
    : GenericPluginProcessor::Channel(owner, i),
      filter(new GainDelayFilter(owner->getEnvironment(), input, delay)) {
    output = filter;
    owner->gainParameter.addValueListener(filter);
}

// Records the processor's requests to its host binding.
struct RecordingAdapter : GenericPluginProcessor::ProcessorAdapter {
    void programChange(std::int32_t bank, std::int32_t program) override {
        programs.push_back({bank, program});
    }
    void controllerReceived(std::int32_t controller) override { controllers.push_back(controller); }
    void processorParameterChanged(std::int32_t index) override { changedIndices.push_back(index); }

    std::vector<std::pair<std::int32_t, std::int32_t>> programs;
    std::vector<std::int32_t> controllers;
    std::vector<std::int32_t> changedIndices;
};

// Host-side buffers for one block.
struct HostBuffers {
    // The pointer vectors are filled only after `in` and `out` have their final sizes. Those
    // vectors are never resized afterwards, so the stored data() pointers stay valid for the
    // buffers' whole life.
    HostBuffers(std::int32_t channels, std::int32_t frames)
        : in(static_cast<std::size_t>(channels), std::vector<float>(static_cast<std::size_t>(frames), 0.0f)),
          out(static_cast<std::size_t>(channels),
              std::vector<float>(static_cast<std::size_t>(frames), 0.0f)) {
        for (auto& v : in) inPointers.push_back(v.data());
        for (auto& v : out) outPointers.push_back(v.data());
    }
    // Channel counts come from the pointer vectors. `silence` is passed through unchanged and may
    // be null.
    void run(GenericPluginProcessor& p, std::int32_t frames, std::int32_t* silence = nullptr) {
        p.process(inPointers.data(), static_cast<std::int32_t>(inPointers.size()), outPointers.data(),
                  static_cast<std::int32_t>(outPointers.size()), frames, silence);
    }
    std::vector<std::vector<float>> in;
    std::vector<std::vector<float>> out;
    std::vector<const float*> inPointers;
    std::vector<float*> outPointers;
};

// `offset` is the frame within the next processed block at which the event takes effect.
inline void pushMidi(GenericPluginProcessor& p, std::uint8_t status, std::uint8_t d1, std::uint8_t d2,
                     std::int32_t offset) {
    p.getMidiEventQueue().push(MidiEvent{MidiMessage{status, d1, d2}, offset});
}

} // namespace testproc
