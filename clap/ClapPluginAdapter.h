#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "clap/ClapProduct.h"
#include "clap/abi/ClapAbi.h"
#include "editor/GenericPluginInterface.h"
#include "foundation/LockFreeQueue.h"
#include "plugin/GenericPluginProcessor.h"
#include "plugin/UnifiedPluginAdapter.h"

// One plug-in instance as a CLAP host sees it. The host holds a pointer to the embedded
// clap_plugin record; every callback reaches this object through its plugin_data.
//
// Threads: everything runs on the host's main thread except `process` (and `flush` while
// active), which run on the audio thread, take no lock and allocate nothing, and
// `getExtension`, which only reads. Host parameter events on the audio thread reach the
// processor at once and the plug-in object through a lock-free queue that the main thread
// drains (on_main_thread, and before main-thread calls that read values).
class ClapPluginEditor;
class GenericPluginInterface;
namespace gui {
class UserInterface;
}

class ClapPluginAdapter : public UnifiedPluginAdapter {
public:
    // At most two input ports of 16 channels, one output port of 16.
    static constexpr std::int32_t kMaxInputChannels = 32;
    static constexpr std::int32_t kMaxOutputChannels = 16;
    // Longest run handed to the processor in one call, whatever the host activated with; longer
    // host blocks are processed in pieces.
    static constexpr std::uint32_t kMaxPieceFrames = 8192;
    // A saved state larger than this is not one of ours; load refuses it.
    static constexpr std::uint64_t kMaxStateBytes = 8u << 20;
    static constexpr std::int32_t kStateReadPiece = 2048;

    ClapPluginAdapter(const clap_host* host, const clap_plugin_descriptor* descriptor, const ClapProduct& product);
    ~ClapPluginAdapter() override;

    const clap_plugin* clapPlugin() const { return &pluginRecord; }
    // The adapter behind a record, or null for a record that is not one of ours.
    static ClapPluginAdapter* fromPlugin(const clap_plugin* plugin);

    // ---- lifecycle ----
    bool init();
    bool activate(double sampleRate, std::uint32_t minFrames, std::uint32_t maxFrames);
    void deactivate();
    bool startProcessing();
    void stopProcessing();
    void resetProcessor();
    clap_process_status process(const clap_process* process);
    const void* getExtension(const char* id) const;
    void onMainThread();

    // ---- GenericPlugin::Adapter ----
    void editParameter(int index, float value) override;
    void endParameterEdit(int index) override;
    void latencyChanged() override;
    void syncParameter(int index) override;
    void stateChanged(int flag) override;
    void beginParameterEdit(int index) override;
    void parameterChanged(int index, float value) override;

    // ---- simple extensions ----
    // The latency in samples the host should compensate; fixed while active.
    std::uint32_t getLatency() const;
    std::uint32_t getTail() const;
    void trackInfoChanged();
    void setProjectLocation(const clap_project_location_element* path, std::uint32_t count);
    bool loadPresetFromLocation(std::uint32_t kind, const char* location, const char* loadKey);

    // ---- ports ----
    void buildAudioPorts();
    std::uint32_t getAudioPortCount(bool isInput) const;
    bool getAudioPortInfo(std::uint32_t index, bool isInput, clap_audio_port_info* info) const;
    std::uint32_t getPortConfigCount() const;
    bool getPortConfig(std::uint32_t index, clap_audio_ports_config* config) const;
    bool selectPortConfig(clap_id configId);
    std::uint32_t getNotePortCount(bool isInput) const;
    bool getNotePortInfo(std::uint32_t index, bool isInput, clap_note_port_info* info) const;

    // ---- parameters and state ----
    std::uint32_t getParamCount() const;
    bool getParamInfo(std::uint32_t index, clap_param_info* info) const;
    bool getParamValue(clap_id id, double* value);
    bool paramValueToText(clap_id id, double value, char* display, std::uint32_t size) const;
    bool paramTextToValue(clap_id id, const char* display, double* value) const;
    void flushParams(const clap_input_events* in, const clap_output_events* out);
    bool writeState(const clap_ostream* stream);
    bool readState(const clap_istream* stream);

    // ---- editor (gui extension) ----
    // A new editor without a window; a previous one is deleted first. False without a plug-in
    // object or when the product has no editor.
    bool createEditor(bool floating);
    void destroyEditor();
    ClapPluginEditor* getEditor() const { return editor.get(); }
    // The editor's scale factor, also before create (then from the settings and monitors).
    float editorScaleFactor();
    // The product's editor in `ui` for the plug-in object, or null when the product has none.
    GenericPluginInterface* makeProductEditor(gui::UserInterface* ui, GenericPluginInterface::InterfaceListener* listener);
    // The host offers what an embedded editor needs to run in its loop (timer-support).
    bool hostCanRunEditor() const { return hostTimer != nullptr; }
    const clap_host* clapHost() const { return host; }
    const clap_host_gui* hostGuiExtension() const { return hostGui; }
    const clap_host_context_menu* hostContextMenuExtension() const { return hostContextMenu; }
    const clap_host_posix_fd_support* hostPosixFdExtension() const { return hostPosixFd; }
    const clap_host_timer_support* hostTimerExtension() const { return hostTimer; }

    bool isInitialized() const { return plugin != nullptr; }
    bool isActive() const { return active; }
    std::int32_t getTrackInfoSource() const { return trackInfoSource; }
    const GenericPlugin::TrackContext& getTrackContext() const { return trackContext; }
    // The first frames of the zero buffer; tests check that nothing wrote into it.
    const std::vector<float>& getZeroBuffer() const { return zeroBuffer; }

protected:
    GenericPluginProcessor* createProcessor(int layout) override;

private:
    // A preset load the host asked for, while it runs: its answer names what was asked.
    struct RequestedLoad {
        std::string location;
        std::string key;
        bool hasKey = false;
    };

    // A gesture of the editor on one parameter, as the host hears of it: its begin is held back
    // until the first value that differs from the one at the begin, and a gesture that changed
    // nothing is never sent (a click on a knob would otherwise give the host an empty gesture,
    // which it may record as an undo step or an automation point). Main thread only.
    struct HeldGesture {
        enum State : std::uint8_t { Idle, BeginHeld, BeginSent };
        State state = Idle;
        float valueAtBegin = 0.0f;
    };

    // A host parameter value on its way to the plug-in object.
    struct PluginBoundChange {
        std::int32_t index;
        float value;
    };

    // Block: events in time order within a block's runs. AllAtStart: every event now, notes
    // included (a process call without frames). Flush: every parameter event now, nothing else.
    enum EventMode { Block, AllAtStart, Flush };
    // Converts host events from eventIndex on, up to frame `end` of the block; answers where the
    // next run of the processor must end (a parameter change later than the run's start, or end).
    std::int32_t processInputEvents(const clap_input_events* in, std::int32_t end, std::int32_t lastFrame,
                                    EventMode mode);
    void flushOutputEvents(const clap_output_events* out);
    // A host parameter event: the processor takes it now, the plug-in object on the main thread.
    void applyHostParameter(clap_id id, double value);
    void pushMidi(std::uint8_t status, std::uint8_t data1, std::uint8_t data2, std::int32_t offset,
                  std::uint8_t wildcard = 0);
    void convertNote(const clap_event_note& note, bool on, std::int32_t offset);
    void runProcessor(std::int32_t start, std::int32_t frames, std::int32_t& silenceFlags);
    void drainPluginBoundChanges();
    void pushHostEvent(const clap_event_param_value& event);
    void pushGesture(int index, std::uint16_t type);
    bool isParameterId(std::int64_t id) const;
    // The plug-in object's latency as it is now.
    std::uint32_t latencyNow() const;
    void requestCallback() const;
    static void wakeMainThread(void* context);
    int firstLayout() const;
    int lastLayout() const;

    // Frame offset of the current run within the host block.
    std::int32_t subBlockStart = 0;
    clap_plugin pluginRecord{};
    std::int32_t trackInfoSource = 0;
    const clap_host* host;
    const ClapProduct& product;
    const clap_host_params* hostParams = nullptr;
    const clap_host_thread_check* hostThreadCheck = nullptr;
    const clap_host_context_menu* hostContextMenu = nullptr;
    const clap_host_state* hostState = nullptr;
    const clap_host_latency* hostLatency = nullptr;
    const clap_host_gui* hostGui = nullptr;
    const clap_host_posix_fd_support* hostPosixFd = nullptr;
    const clap_host_timer_support* hostTimer = nullptr;
    // The open editor; deleted with the adapter when the host never destroyed it.
    std::unique_ptr<ClapPluginEditor> editor;
    const clap_host_track_info* hostTrackInfo = nullptr;
    const clap_host_preset_load* hostPresetLoad = nullptr;
    std::vector<clap_audio_port_info> inputPorts;
    bool active = false;
    bool processing = false;
    bool latencyChangePending = false;
    std::uint32_t activeLatency = 0;
    const RequestedLoad* hostRequestedLoad = nullptr;
    std::int32_t eventIndex = 0;
    std::int32_t inputChannelTotal = 0;
    std::int32_t outputChannelCount = 0;
    // Item: one host-bound event in the slot of the largest one we send.
    LockFreeQueue<clap_event_param_value> hostBoundEventQueue{1024, 65536};
    LockFreeQueue<PluginBoundChange> pluginBoundQueue{8192, 65536};
    // Set when a change did not fit pluginBoundQueue: the main thread then copies every
    // processor value to the plug-in object.
    std::atomic<bool> pluginResyncPending{false};
    // The thread inside `process` or an active `flush`; changes made there for the plug-in
    // object go through pluginBoundQueue.
    std::atomic<std::thread::id> audioThread{};
    std::atomic<bool> callbackRequested{false};
    std::int32_t tailLength = -1;
    GenericPlugin::TrackContext trackContext;
    std::vector<float> zeroBuffer;
    std::uint32_t pieceFrames = 0;
    // Host channel pointers of the current block; null where the host gave none (inputs then
    // read the zero buffer, outputs are skipped).
    const float* inputBase[kMaxInputChannels] = {};
    float* outputBase[kMaxOutputChannels] = {};
    bool pluginChangesQueued = false;
    // By parameter index; sized when the plug-in object is made.
    std::vector<HeldGesture> gestures;
};
