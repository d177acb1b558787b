#pragma once

#include <atomic>
#include <cstdint>
#include <istream>
#include <ostream>
#include <vector>

#include "dsp/wave/Environment.h"
#include "dsp/wave/Producer.h"
#include "foundation/LockFreeQueue.h"
#include "foundation/Property.h"
#include "plugin/MidiInput.h"
#include "plugin/parameters/GenericPluginBase.h"

class AbstractPluginParameter;
class ControllerMapping;
class IAudioSource;
class ILevelSource;
class SpectrumSource;

// One requested change on the way to the audio thread: a parameter index and its new stored
// value, or JumpRequest / ResetRequest (value 0).
struct ParameterChange {
    std::int32_t index = 0;
    float value = 0.0f;
};

// The audio side of a plug-in instance: a copy of every parameter, the block graph and the two
// lock-free queues through which parameter changes and MIDI reach the audio thread.
//
// Threads: `process`, `reset`, `updateTransport` and everything they call run on the audio
// thread and never allocate or lock. Everything else runs on the host's main thread or the UI
// thread and reaches the audio thread only through the queues (and the atomic update depth).
class GenericPluginProcessor : public GenericPluginBase {
public:
    static constexpr std::int32_t JumpRequest = -1;
    static constexpr std::int32_t ResetRequest = -2;
    static constexpr std::int32_t MaxChannels = 16;
    // Frames since the editor last fetched display data stop counting here.
    static constexpr std::int32_t MaxFramesSinceFetch = 12288000;
    // Feature flag: keep a queue of received MIDI for the editor's activity display.
    static constexpr int MidiDisplayFlag = 0x40;
    // Silence flags of `process`: bit 0 in, all input zero; bit 1 out, all output zero.
    static constexpr std::int32_t SilentInput = 1;
    static constexpr std::int32_t SilentOutput = 2;

    // What the processor needs from its host binding. Called on the audio thread.
    class ProcessorAdapter {
    public:
        virtual ~ProcessorAdapter() = default;
        virtual void programChange(std::int32_t bank, std::int32_t program) = 0;
        // The last controller number of a block that carried MIDI, or -1 when none of its
        // events was a controller change.
        virtual void controllerReceived(std::int32_t controller) = 0;
        // A processor parameter changed on the processor side (a mapped MIDI controller).
        virtual void processorParameterChanged(std::int32_t index) = 0;
    };

    class BypassProcessor;

    // One audio channel. The product derives its channel class from it and builds its graph on
    // the processor's environment; construction appends the channel to the processor's list
    // (main thread, after `initialize`). The product deletes its channels before `teardown`.
    class Channel {
    public:
        // Copies host side-chain samples into the graph; reads as the zero block unless the
        // processor uses its side chain and the host connected it for this block.
        class ConnectedSideChainInput : public wave::Input {
        public:
            ConnectedSideChainInput(wave::Environment* env, GenericPluginProcessor* owner)
                : wave::Input(env), processor(owner) {}
            void process(wave::BasicBlock<float>* block, std::int32_t n, std::int32_t flags) override;

            GenericPluginProcessor* processor;
        };

        Channel(GenericPluginProcessor* owner, std::int32_t channelIndex);
        Channel(const Channel&) = delete;
        Channel& operator=(const Channel&) = delete;
        virtual ~Channel();
        // Audio thread, after the parameter's value was applied.
        virtual void parameterChanged(std::int32_t /*parameterIndex*/) {}
        virtual void sampleRateChanged() {}

        std::int32_t speakerCode;
        ConnectedSideChainInput* connectedSideChainInput;
        std::int32_t index;
        wave::Input* input;
        wave::Input* sideChainInput;
        // Set by the product; the bypass stage pulls it once per chunk.
        wave::Producer* output = nullptr;
        GenericPluginProcessor* processor;
    };

    explicit GenericPluginProcessor(int channelLayout);
    ~GenericPluginProcessor() override;

    // Parameter-owner operations.
    void beginUpdate() override;
    void endUpdate() override;
    int getGroupIndex() const override { return 0; }
    std::string getName() const override { return std::string(); }
    // Thread of the caller: the hook, then the queue, then (unless flags bit 0) the adapter.
    void parameterChanged(int index, float value, int flags) override;
    void addParameterAlias(AbstractPluginParameter*, const std::string&) override {}
    int registerGroup(const std::string&) override { return 0; }
    void jumpToParameterValues() override;
    void resetProcessing() override;

    // -1 undetermined, -2 infinite, n >= 0 samples of tail after the input fell silent.
    virtual std::int32_t getTailSamples() { return getDefaultTailSamples(); }
    // UI thread, under the adapter lock: the audio, level and spectrum sections, the tempo and
    // the play-start stamps (and the MIDI activity when the display queue exists). Marks the
    // display data as fetched.
    virtual void writeDisplayData(std::ostream& stream);
    // UI thread: one request byte per level source, written by the plug-in object's proxies.
    void readLevelRequests(std::istream& stream);
    virtual std::int32_t getDefaultTailSamples() { return kind == 1 ? -2 : -1; }
    virtual void noteOff(std::int32_t /*key*/, float /*velocity*/) {}
    virtual void noteOn(std::int32_t /*key*/, float /*velocity*/) {}
    // Audio thread. `inputs` holds inputCount channel pointers (main channels first, then the
    // side chain); missing or null inputs read as silence and null outputs are skipped.
    virtual void process(const float* const* inputs, std::int32_t inputCount, float* const* outputs,
                         std::int32_t outputCount, std::int32_t frames, std::int32_t* silenceFlags);
    virtual void command(std::int32_t /*code*/, std::int32_t /*value*/) {}
    // Audio thread: a reset of the whole processing state.
    virtual void reset();
    virtual void transportChanged(float /*tempo*/, float /*beatPosition*/) {}
    virtual LockFreeQueue<MidiEvent>* prepareEvents(LockFreeQueue<MidiEvent>* queue, std::int32_t frames);
    virtual void setInputBuffers(const float* const* inputs, std::int32_t inputCount, std::int32_t frames);
    virtual AbstractMusicEventReceiver* createEventReceiver();
    // Once for the first processor of the process, under the process-wide processor lock.
    virtual void initSharedObjects() {}
    virtual std::int32_t getMaxChunkSize() { return environment->getMaxBlockSize(); }
    virtual void playbackStarted() {}
    // True when no sample of the first `frames` of any buffer has a magnitude above 1e-7.
    virtual bool isSilent(const float* const* buffers, std::int32_t count, std::int32_t frames);
    // Thread of the caller of setValue.
    virtual void parameterChangedHook(int /*index*/, float /*value*/, int /*flags*/) {}
    virtual void audioParameterChanged(int index);
    virtual void applyQueuedParameterChanges();
    // Pulls each channel's output for the current frame; outputs beyond the channels read the
    // zero block.
    virtual void processChunk(const float** outputPointers, std::int32_t count, std::int32_t frames);
    // Once for the last processor of the process, under the process-wide processor lock.
    virtual void shutdownSharedObjects() {}
    // Main thread, after a real change of the environment's sample rate.
    virtual void sampleRateChanged();

    // Called by the product's constructor once its parameters exist and before its channels.
    void initialize();
    // Releases what `initialize` created; the product calls it from its destructor after
    // deleting its channels. Runs at most once.
    void teardown();
    // Audio thread, before `process`. The steady time is not used.
    void updateTransport(float tempo, double beatPosition, double steadyTime, bool playing);
    // Lock-free. A change that finds the queue full is not lost: the next block re-applies every
    // parameter's value instead. Answers false in that case.
    bool pushParameterChange(std::int32_t index, float value);

    // Main thread. The latency in samples that the dry path of the bypass stage matches. Any
    // delay memory it needs is prepared here, so the audio thread never allocates for it.
    void setLatency(std::int32_t samples);
    std::int32_t getLatency() const { return latency.load(std::memory_order_relaxed); }

    std::int32_t getChannelCount() const { return channelCountOfLayout(channelLayout); }
    static std::int32_t channelCountOfLayout(int layout);
    static std::int32_t speakerCodeOf(int layout, std::int32_t channel);

    wave::Environment* getEnvironment() const { return environment; }
    BypassProcessor* getBypassProcessor() const { return bypassProcessor; }
    ControllerMapping* getControllerMapping() const { return controllerMapping; }
    MidiDecoder* getMidiDecoder() const { return midiDecoder; }
    AbstractMusicEventReceiver* getEventReceiver() const { return eventReceiver; }
    LockFreeQueue<MidiEvent>& getMidiEventQueue() { return midiEventQueue; }
    LockFreeQueue<MidiEvent>* getMidiDisplayQueue() const { return midiDisplayQueue; }
    std::int32_t getUpdateDepth() const { return updateDepth.load(); }
    std::int64_t getPlayStartStamp(std::int32_t i) const { return playStartStamps[i].load(); }
    double getBeatPosition() const { return beatPosition; }
    float getTempo() const { return tempo; }
    bool isPlaying() const { return playing; }
    std::int32_t getFramesSinceFetch() const { return framesSinceFetch.load(); }
    // Stands in for the play-start counter when the shared block cannot be opened.
    static std::int32_t* getPlayStartCounter();

    ProcessorAdapter* processorAdapter = nullptr;
    // Optional; null unless the product registers a bypass parameter.
    AbstractPluginParameter* bypassParameter = nullptr;
    // Value-assignable items a controller map entry of AdditionalTargetBase + k drives; not owned.
    std::vector<ValueAssignable<float>*> additionalMidiTargets;
    // Set by the host adapter on every block: the host supplied every input, side chain included.
    std::atomic<bool> sideChainConnected{false};
    // Last MIDI controller number received in the current `process` call.
    std::int32_t lastController = -1;
    std::vector<Channel*> channels;
    // Display sources, filled by the product.
    std::vector<IAudioSource*> audioSources;
    std::vector<ILevelSource*> levelSources;
    std::vector<SpectrumSource*> spectrumSources;
    ParameterCollection parameterCollection;

protected:
    BypassProcessor* bypassProcessor = nullptr;
    bool bypassState = false;
    ControllerMapping* controllerMapping = nullptr;
    wave::Environment* environment = nullptr;
    float lastHostPosition = 0.0f;
    float tempo = 120.0f;
    bool playing = false;
    bool transportUpdated = false;
    std::atomic<std::int32_t> latency{0};
    MidiDecoder* midiDecoder = nullptr;
    std::int32_t midiState = 0;
    LockFreeQueue<MidiEvent> midiEventQueue{1024, 65536};
    AbstractMusicEventReceiver* eventReceiver = nullptr;
    std::int32_t samplesSinceUpdate = 0;
    LockFreeQueue<ParameterChange> parameterQueue{8192, 65536};
    std::atomic<std::int32_t> updateDepth{0};
    std::atomic<std::int64_t> playStartStamps[4] = {-1, -1, -1, -1};
    LockFreeQueue<MidiEvent>* midiDisplayQueue = nullptr;
    std::atomic<std::int32_t> framesSinceFetch{MaxFramesSinceFetch};
    double beatPosition = 0.0;

private:
    // Hands one queued event to the MIDI decoder, expanding a wildcard note-off there.
    void deliverMidi(const MidiEvent& event);
    void onSampleRateChanged(void* sender);
    void applyResyncRequests();
    // The value a change record carried while it is being applied, else the parameter's stored
    // value: the stored value may already have moved on on the main thread.
    float audioValueOf(int index, const AbstractPluginParameter* parameter) const;

    // Requests whose record did not fit the full queue; the audio thread honours them after
    // draining it.
    std::atomic<bool> resyncPending{false};
    std::atomic<bool> jumpPending{false};
    std::atomic<bool> resetPending{false};
    std::int32_t applyingIndex = -1;
    float applyingValue = 0.0f;
    bool initialized = false;
    bool tornDown = false;
    // Host input pointers of the current block, one per main channel, null when absent.
    const float* currentInputs[MaxChannels] = {};
    friend class BypassProcessor;
};
