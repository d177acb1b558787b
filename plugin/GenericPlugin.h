#pragma once

#include <atomic>
#include <cstdint>
#include <istream>
#include <map>
#include <memory>
#include <ostream>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "foundation/AsyncEventQueue.h"
#include "foundation/Locks.h"
#include "plugin/IGenericPlugin.h"
#include "plugin/DisplayData.h"
#include "plugin/MidiInput.h"
#include "plugin/parameters/GenericPluginBase.h"
#include "plugin/presets/PresetParameterCollection.h"

class BinaryDataReader;
class BinaryDataWriter;
class ControllerMapping;
class CurrentPresetInfo;
class PresetCache;
class PresetEntry;
class PresetLoader;
class PresetManager;
struct PresetEntryDeleter;
class SettingSerializer;
class VersionInfo;

// The controller side of a plug-in instance: everything the editor and the host binding talk to
// except audio. Holds the plug-in-side copy of every parameter (registered in the same order as
// on the processor, so an index means the same parameter on both), the current preset, the
// custom key/value block, the instance identity and the undo and A/B snapshots.
//
// Threads: construction, initialize, shutdown, state load and save run on the host's main
// thread; the editor's calls on the UI thread; parameterChanged on whichever thread set the
// value (the audio thread for host automation). Work for the adapter that starts off the UI
// thread is posted to the asynchronous event queue, which the UI thread pumps.
class GenericPlugin : public GenericPluginBase, public IGenericPlugin, public MidiMessageReceiver {
public:
    class SettingsBase;
    class Settings;
    class SharedSettings;
    class UndoHistory;
    class CompareStates;
    class SnapshotList;
    struct Snapshot;

    // The host binding as the plug-in object sees it (implemented by UnifiedPluginAdapter and
    // the host-specific adapter deriving from it).
    class Adapter {
    public:
        virtual void editParameter(int index, float value) = 0;
        virtual void controllerMappingChanged() = 0;
        virtual void endParameterEdit(int index) = 0;
        virtual void latencyChanged() = 0;
        virtual void sendMidiToProcessor(const MidiMessage& message) = 0;
        // Index >= 0: one parameter; -1 all values; -2 all values without ramps; -3 all values
        // and a reset of the processing.
        virtual void syncParameter(int index) = 0;
        // 0: the current preset changed; any flag: the host's saved state is out of date.
        virtual void stateChanged(int flag) = 0;
        virtual void transferDisplayData(std::uint32_t elapsedMilliseconds) = 0;
        virtual void sendProcessorCommand(int code, int value) = 0;
        virtual void beginParameterEdit(int index) = 0;
        virtual ~Adapter() = default;
        // Sets the value on both objects without echo and tells the host.
        virtual void parameterChanged(int index, float value) = 0;
    };

    // The attached editor. notify is called from any thread; the editor moves the work to its
    // UI thread.
    class Listener : public IGenericPluginListener {
    public:
        ~Listener() override = default;
        virtual ILock* getInterfaceLock() = 0;
        virtual void notify(int code, int value) = 0;
    };

    // The host's track as far as the host told it; this product keeps none of it.
    class TrackContext : public ITrackContext {
    public:
        std::int32_t getColour() const override { return colour; }
        void getLocation(Location& out) const override;
        std::string getTrackName() const override { return name; }
        std::string getProjectName() const override { return projectName; }

        std::int32_t colour = 0;
        std::string name;
        std::vector<std::int32_t> locationIndices;
        std::int32_t trackPosition = -1;
        std::string projectName;
    };

    // Listener notification codes.
    enum NotifyCode : int {
        NotifyParameterValues = -1025,
        NotifyCurrentPreset = -1026,
        NotifyControllerReceived = -1027,
        NotifyExtraState = -1028,
        NotifyControllerMap = -1029,
        NotifyChannelLayout = -1030,
        NotifyInstanceName = -1031,
        NotifyCustomValues = -1032,
        NotifyTrackInfo = -1033,
    };

    // Codes of the asynchronous event queue.
    enum AsyncCode : int { AsyncLatencyChanged = 0, AsyncProgramChange = 1, AsyncSyncParameter = 2 };

    // Values of pendingSync.
    enum PendingSync : int { SyncNone = 0, SyncAdapter = 1, SyncFromAdapterOnly = 2 };

    // Bit 0 of the flags of parameterChanged: the change comes from the host binding (or has
    // already been forwarded to it) and is never sent back.
    static constexpr int FromAdapter = 1;

    static constexpr int FeatureSharedInstanceList = 0x2000;
    // Keeps the MIDI received by the processor for the editor's activity display.
    static constexpr int FeatureMidiActivity = 0x40;
    // The main preset manager keeps a process-wide preset cache.
    static constexpr int FeaturePresetCache = 0x100;
    static constexpr int FrameworkNoScalingAdjustments = 2;

    // Process-wide state of this library, shared by every plug-in object. The shared objects
    // are created by the first instance's initialize and deleted by the last shutdown, both
    // under `lock`.
    struct ProcessState {
        LockedObject lock;
        int instanceCount = 0;
        IGenericPluginInstanceList* instanceList = nullptr;
        VersionInfo* versionInfo = nullptr;
        ControllerMapping* controllerMap = nullptr;
        PresetManager* mainPresetManager = nullptr;
        // Only with FeaturePresetCache; handed to the main preset manager.
        PresetCache* presetCache = nullptr;
        std::vector<PresetManager*> componentPresetManagers;
        SharedSettings* sharedSettings = nullptr;
        std::atomic<std::thread::id> uiThread{};
        int frameworkFlags = 0;
        // Version written into and expected from preset files, and the loader's second word.
        std::int32_t presetVersion[2] = {1, 0};
        // Set while the running version has not yet written its "CurrentVersion" setting.
        bool firstRunOfVersion = false;
    };
    static ProcessState& processState();

    // Pseudo-random numbers for the framework and the product, from an engine of this library
    // (the host's own generator is left alone).
    static std::mt19937& randomEngine();

    GenericPlugin();
    GenericPlugin(const GenericPlugin&) = delete;
    GenericPlugin& operator=(const GenericPlugin&) = delete;

    // GenericParameterOwner
    void beginUpdate() override;
    void endUpdate() override;
    int getGroupIndex() const override { return 0; }
    std::string getName() const override { return std::string(); }
    void parameterChanged(int index, float value, int flags) override;
    void addParameterAlias(AbstractPluginParameter* parameter, const std::string& alias) override;
    int registerGroup(const std::string& name) override;
    // GenericPluginBase
    void jumpToParameterValues() override;
    void resetProcessing() override;

    ~GenericPlugin() override;
    virtual bool isEditorResizable() const { return false; }
    // Whether a state held in `stream` (positioned at its start) equals the current state.
    virtual bool compareState(std::istream& stream);
    virtual void editParameter(int index, float value);
    // Raises a negative width or height to 0.
    virtual void getEditorSize(int& width, int& height) const;
    virtual void endParameterEdit(int index);
    virtual int getReservedCount() const { return 1; }
    virtual bool getReservedFlag() const { return false; }
    virtual std::string getPresetExtension() const { return ".qvp"; }
    virtual std::string getDefaultPresetName() const;
    virtual int getMaximumEditorHeight() const { return getDefaultEditorHeight(); }
    virtual int getMaximumEditorWidth() const { return getDefaultEditorWidth(); }
    virtual void* getReservedObject() const { return nullptr; }
    // -1: the main preset manager; else the component preset manager of that kind.
    virtual PresetManager* getPresetManager(int index) const;
    virtual int getDefaultEditorHeight() const = 0;
    // The interface layouts' sizes (width, height) by layout index, from small to large; empty
    // for a plug-in with one layout.
    virtual std::vector<std::pair<int, int>> getEditorLayoutSizes() const { return {}; }
    // The help file the editor's "Help Topics" opens; empty for none.
    virtual std::string getHelpFilePath() const { return std::string(); }
    // Names of the items a controller map entry of ControllerMapping::AdditionalTargetBase + k
    // drives, in k order.
    virtual std::vector<std::string> getExtraMidiItemNames() const { return {}; }
    // The version number component preset files of a kind carry.
    virtual std::int32_t getComponentPresetVersion(int /*kind*/) const { return 1; }
    virtual int getDefaultEditorWidth() const = 0;
    virtual bool hasEditor() const { return false; }
    // The state chunk; false (and nothing changed) for another plug-in's or a malformed chunk.
    virtual bool readState(std::istream& stream);
    virtual void processorBound() {}
    virtual bool writeState(std::ostream& stream);
    virtual void beginParameterEdit(int index);
    virtual Settings* createSettings();
    // First instance only, under the plug-in lock.
    virtual void initSharedObjects();
    virtual SharedSettings* createSharedSettings();
    // UI thread, during the adapter's display transfer and under the editor's display lock:
    // fills the display proxies, the tempo and the play stamps from what the processor wrote.
    virtual void readDisplayData(std::istream& stream);
    virtual void adjustEditorHeight(int& /*height*/, int /*mode*/) {}
    virtual void adjustEditorWidth(int& /*width*/, int /*mode*/) {}
    // Runs on the thread of the change, inside parameterChanged.
    virtual void parameterChangedHook(int /*index*/) {}
    // Last instance only, under the plug-in lock.
    virtual void shutdownSharedObjects();
    virtual void sampleRateChanged() {}

    // IGenericPluginVersion
    std::int32_t getInterfaceVersion() const override { return 16; }
    std::string getFullProductName() override;
    void* getVersionReserved() const override { return nullptr; }
    // IGenericPluginInstance
    std::int32_t getChannelLayout() const override { return channelLayout; }
    std::int32_t getInstanceId() override;
    std::int32_t getPluginCode() const override;
    std::string getInstanceName() const override { return instanceName; }
    std::int32_t getChangeCount() const override { return changeCount.load(); }
    // IGenericPlugin
    const ITrackContext* getTrackContext() const override { return &trackContext; }
    std::string getDisplayName() const override;
    bool isInstanceId(std::int32_t id) const override;
    void setInstanceName(const std::string& text) override;
    void instanceReserved() override {}
    std::int32_t getPerTrackIndex() const override { return perTrackIndex; }
    const std::int64_t* getPlayStamps() const override { return playStamps; }
    void setPerTrackIndex(std::int32_t index) override { perTrackIndex = index; }
    void pollDisplayData(IGenericPluginListener* listener) override;
    std::int32_t getNumAudioSources() const override { return numAudioSources; }
    std::int32_t getNumLevelSourcesPerChannel() const override { return numLevelSourcesPerChannel; }
    std::int32_t getNumExtraLevelSources() const override { return numExtraLevelSources; }
    IAudioSource* getAudioSource(std::int32_t index) const override;
    IAudioSource* getAudioSourceAt(std::int32_t index) const override { return getAudioSource(index); }
    ILevelSource* getLevelSource(std::int32_t channel, std::int32_t index) const override;
    ILevelSource* getLevelSourceByIndex(std::int32_t index) const override;
    // Points every existing level group at the proxies of the current layout; the adapter calls
    // it when the layout changes (under its lock).
    void refreshLevelGroups();
    // MidiMessageReceiver: hands the message to the processor through the adapter; dropped
    // without one.
    void receive(const MidiMessage& message) override;

    // Second-stage set-up, called once by the product's constructor after all parameters
    // exist; creates the shared objects when this is the first instance.
    void initialize();
    // Called by the product's destructor before the base destructor runs.
    void shutdown();
    // Fills the row of the component kind (its registration index) with `count` new, empty
    // collections; the product then adds one component's parameters to each.
    void createComponentCollections(int componentKind, int count);
    // Stores nothing (the editor has a fixed size) and answers false.
    bool setEditorSize(int width, int height);
    // Creates the queue on the calling thread, which becomes the one it delivers on.
    void createAsyncQueue();
    // Main thread, on activation. A rate that differs by more than 2^-23 is stored, the audio
    // display proxies resize their rings for it (dropping what they held) and sampleRateChanged
    // runs; a rate that is not a positive finite number is ignored.
    void setSampleRate(float rate);
    // Main thread. Only a plug-in that follows the host's track (identity flag 0x20) takes the
    // host's track name, colour, location and project; when anything differs the editor hears
    // of it and an instance that follows the track name is renamed.
    void setTrackInfo(const TrackContext& context);
    // One request byte per level proxy, clearing the requests; the adapter hands them to the
    // processor's level sources before each display transfer.
    void writeLevelRequests(std::ostream& stream);

    // The plain-values block: every parameter's stored value.
    bool writeBinaryState(std::ostream& stream) const;
    // All values or none: the block is parsed completely before any parameter changes.
    bool readBinaryState(std::istream& stream);
    // The host's state: the plain-values block, then the state chunk.
    bool saveState(std::ostream& stream);
    // Both blocks are parsed before anything changes, so a load that fails anywhere leaves the
    // object as it was; the caller copies the values to the processor only after success.
    bool loadState(std::istream& stream);
    // The custom key/value block; the short form (presets) leaves out the per-track index.
    void writeCustomValues(BinaryDataWriter& writer, bool shortForm) const;
    // A missing block is accepted (empty map, stream back where the block would begin); a
    // malformed one answers false and changes nothing.
    bool readCustomValues(BinaryDataReader& reader);
    // Reads past a custom key/value block (or its absence) by the same rule as readCustomValues,
    // keeping nothing: false exactly when readCustomValues would refuse the bytes. Any thread.
    static bool skipCustomValues(BinaryDataReader& reader);

    // The current preset takes `name` and the path of the main preset manager's preset of that
    // name; the editor hears of a change. Mode -2 also tells the adapter. False when the name
    // is already current.
    bool setCurrentPresetName(const std::string& name, int mode);
    void makeUniqueInstanceName(const std::string& text);

    void notifyAdapter(int index);
    void notifyListener(int code, int value);
    void setInterfaceListener(Listener* newListener);
    void selectProgram(int bank, int program);
    // Handler of the shared controller map's change event.
    void onControllerMappingChanged(void* sender);

    // Makes a stored snapshot the current state (values, preset identity, extra state, custom
    // values); a snapshot never stored leaves the values alone.
    void restoreSnapshot(const Snapshot& snapshot);

    // ---- settings ----
    // Transfers every setting in both directions, also the preset folder and the running
    // version's first-run detection; a product extends it for settings of its own.
    virtual void serializeSettings(SettingSerializer& serializer);
    // Writes every setting; the editor calls it after the user chose another preset folder.
    void saveSettings();
    // The key of this product and major version in the user's settings store.
    static std::string settingsKeyPath();

    // ---- presets and files ----
    // The product's folder in the maker's data folder ("<product><major suffix>"), with its
    // closing separator: component presets, interface defaults and the controller map.
    static std::string dataFolder();
    // Registers a component kind ("Band", ".band"): its preset folder in the data folder and
    // its preset manager. First instance, inside initSharedObjects.
    static void addComponentPresetManager(const std::string& kindName, const std::string& extension);
    virtual PresetLoader* createPresetLoader();
    // Reads a preset file into the parameters; errors end up in result.
    // Both answer whether the values were applied: true also when the preset named parameters
    // this version does not know (reported in `result`), false when the read failed.
    virtual bool readPresetFile(ErrorResult& result, const PresetEntry& entry);
    bool readPresetStream(ErrorResult& result, std::istream& stream);
    // Loads a preset and makes it current. The interface settings keep their values (the
    // start-up preset takes them from the interface defaults instead). A load that fails puts
    // every value back as it was and leaves the current preset alone.
    ErrorResult& loadPreset(ErrorResult& result, const PresetEntry& entry);
    // Loads preset data (the editor's paste) without changing the current preset's name and
    // path; the changed values mark it modified.
    ErrorResult& loadPresetFromStream(ErrorResult& result, std::istream& stream);
    // Writes every parameter to the entry's file and makes it the current preset; false, and
    // nothing changed, when the file cannot be written.
    virtual bool savePreset(const PresetEntry& entry);
    // The start-up preset ("Default Setting") of the preset folder tree, or else the interface
    // defaults; called by the product's constructor after initialize.
    void loadStartupPreset();
    // The interface defaults file as a new entry.
    std::unique_ptr<PresetEntry, PresetEntryDeleter> getInterfaceDefaultsPreset() const;
    // A missing or unreadable file leaves the interface values as they are.
    void loadInterfaceDefaults();
    // The factory controller map is empty: every controller unmapped.
    virtual void loadFactoryControllerMap();
    // Reads the user's controller map file; false when it is missing or unreadable.
    virtual bool revertControllerMap();
    virtual bool saveControllerMap();
    // Unpacks the factory content (component presets into the data folder, presets into the
    // preset folder) and rescans; answers whether the presets were installed. Existing files
    // are replaced only with `overwrite`.
    bool restoreFactoryContent(bool overwrite);
    // The factory-content archive; null when the library carries none.
    virtual std::unique_ptr<std::istream> openFactoryContent();

    void setAdapter(Adapter* newAdapter) { adapter = newAdapter; }
    Adapter* getAdapter() const { return adapter; }
    Listener* getListener() const { return listener.load(); }
    AsyncEventQueue* getAsyncQueue() const { return asyncQueue.load(); }
    CurrentPresetInfo* getCurrentPreset() const { return currentPreset; }
    int getPendingIndex() const { return pendingIndex.load(); }
    std::atomic<int>& listenerGuard() { return busyCount; }

    Adapter* adapter = nullptr;
    // Read by posting threads while the UI thread may replace it; a replaced queue stays alive
    // (in ownedQueues) until this object goes, so a late post never reaches a freed queue.
    std::atomic<AsyncEventQueue*> asyncQueue{nullptr};
    std::vector<std::unique_ptr<AsyncEventQueue>> ownedQueues;
    CompareStates* compareStates = nullptr;
    // Per registered component kind, one collection per instance of the component; owned.
    std::vector<std::vector<PresetParameterCollection*>> componentCollections;
    std::map<std::string, std::string> customValues;
    float displayTempo = 0.0f;
    std::int32_t instanceId = -1;
    std::string instanceName;
    // Parameters that keep their values across preset loads.
    PresetParameterCollection interfaceSettings;
    std::vector<std::uint8_t> extraState;
    bool displayRestart = false;
    bool nameFollowsTrack = true;
    bool loadingStartupPreset = false;
    // The latency last reported to the host. The product recomputes it from the thread of a
    // parameter change, which may be the audio thread, while the host binding reads it on the
    // main thread: hence atomic.
    std::atomic<std::int32_t> latency{0};
    std::atomic<Listener*> listener{nullptr};
    // Notifications and display transfers in progress; setInterfaceListener waits for 0.
    std::atomic<int> busyCount{0};
    std::vector<std::string> groupNames;
    PresetParameterCollection parameters;
    std::atomic<int> updateDepth{0};
    std::atomic<int> pendingSync{SyncNone};
    // Raised by every parameter change, also on the audio thread.
    std::atomic<std::int32_t> changeCount{0};
    std::int32_t perTrackIndex = -1;
    CurrentPresetInfo* currentPreset = nullptr;
    std::int64_t playStamps[4] = {-1, -1, -1, -1};
    std::string productNameText;
    CriticalSection* displayLock = nullptr;
    // Display proxies, created by initialize and guarded by displayLock (audio proxies) or read
    // on the UI thread only.
    std::vector<std::unique_ptr<AudioSourceProxy>> audioSources;
    std::vector<std::unique_ptr<LevelSourceProxy>> levelSources;
    std::vector<std::unique_ptr<SpectrumSourceProxy>> spectrumSources;
    // One level source index seen over the 16 possible channels (null for a channel the layout
    // lacks). One slot per level source index, empty until a display asks for the group.
    struct LevelGroup {
        ILevelSource* channels[16] = {};
    };
    std::vector<std::unique_ptr<LevelGroup>> levelGroups;
    // Only with FeatureMidiActivity: the messages received since the editor last took them.
    std::vector<MidiMessage> midiActivity;
    // Time of the last display transfer; touched only by the editor's thread.
    std::uint32_t lastDisplayPoll = 0;
    std::atomic<int> pendingIndex{-1};
    float sampleRate = 44100.0f;
    Settings* settings = nullptr;
    TrackContext trackContext;
    std::atomic<std::thread::id> uiThreadId;
    // How far the editor's undo reaches back.
    static constexpr int kUndoSteps = 100;
    UndoHistory* undoHistory = nullptr;

protected:
    // Handler of the asynchronous event queue, on the UI thread.
    void handleAsyncEvent(void* queue);
    // Adds this instance to the instance list (creating it for the first instance).
    void enterInstanceList(bool firstInstance);
    // The first instance's start-up after the shared objects exist (loads the settings).
    void firstInstanceStartup();
    void loadSettings();

private:
    struct ParsedState;
    bool parseBinaryState(std::istream& stream, std::vector<float>& values) const;
    void applyBinaryState(const std::vector<float>& values);
    bool parseState(std::istream& stream, ParsedState& parsed) const;
    void applyState(ParsedState& parsed);
};

// Milliseconds of a steady clock as a wrapping 32-bit count.
std::uint32_t steadyMilliseconds();
