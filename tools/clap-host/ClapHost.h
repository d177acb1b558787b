#pragma once

// An offline CLAP host over our own interface declarations: loads a .clap library, creates
// instances and drives them without an audio device. Used by the command-line test host and by
// the tests that load a library. Every call runs on the calling thread, which acts as both the
// host's main thread and its audio thread; nothing here is thread-safe unless said.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "clap/abi/ClapAbi.h"

namespace offline {

// A loaded library with its entry initialised. Unloads on destruction.
class ClapLibrary {
public:
    ClapLibrary() = default;
    ClapLibrary(const ClapLibrary&) = delete;
    ClapLibrary& operator=(const ClapLibrary&) = delete;
    ~ClapLibrary();

    // dlopen (now, local), find clap_entry, call its init with `path`. False with a message
    // in error() on failure.
    bool open(const std::string& path);
    // Calls deinit (when init succeeded) and unloads.
    void close();

    const clap_plugin_entry* entry() const { return entry_; }
    const clap_plugin_factory* pluginFactory() const;
    const clap_preset_discovery_factory* presetDiscoveryFactory() const;
    const std::string& error() const { return error_; }
    void* handle() const { return handle_; }

private:
    void* handle_ = nullptr;
    const clap_plugin_entry* entry_ = nullptr;
    bool initialised_ = false;
    std::string error_;
};

// Host extensions the offline host offers; each can be left out to see how a plug-in copes.
struct HostOptions {
    bool params = true;
    bool state = true;
    bool latency = true;
    bool threadCheck = true;
    bool trackInfo = true;
    bool presetLoad = true;
    // What an embedded editor needs: the gui extension (resize requests), posix-fd-support and
    // timer-support (the editor's share of the host's loop) and the context menu.
    bool gui = true;
    bool posixFd = true;
    bool timers = true;
    bool contextMenu = true;
    // Answer null for every extension, whatever the flags above say.
    bool noExtensions = false;
    std::string trackName = "Track 1";
};

// The host side: the clap_host record and what the plug-in asked of it.
class OfflineHost {
public:
    explicit OfflineHost(HostOptions options = HostOptions());
    OfflineHost(const OfflineHost&) = delete;
    OfflineHost& operator=(const OfflineHost&) = delete;

    const clap_host* host() const { return &host_; }

    HostOptions options;
    int restartRequests = 0;
    int processRequests = 0;
    int callbackRequests = 0;
    int rescans = 0;
    int flushRequests = 0;
    int latencyChanges = 0;
    int dirtyMarks = 0;
    int trackInfoQueries = 0;
    std::vector<std::string> presetsLoaded;
    // The load key of each `loaded`, in the same order; absent for a null key.
    std::vector<std::optional<std::string>> presetLoadKeys;
    std::vector<std::string> presetErrors;
    std::vector<std::string> extensionQueries;

    // ---- the editor's side ----
    struct Popup {
        std::uint32_t kind;
        clap_id id;
        std::int32_t screen, x, y;
    };
    struct Timer {
        std::uint32_t periodMs;
        std::int64_t dueMs;
    };
    // Registered descriptors with their flags, and timers by id.
    std::map<int, std::uint32_t> fds;
    std::map<clap_id, Timer> timers;
    clap_id nextTimerId = 1;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> resizeRequests;
    bool acceptResize = true;
    std::vector<Popup> popups;
    bool canPopup = true;
    int unknownUnregistrations = 0;

    // The host's loop for `ms` milliseconds: waits on the registered descriptors and the next
    // due timer and reports them to the plug-in (posix-fd-support / timer-support). A descriptor
    // the plug-in unregisters meanwhile is not reported again.
    void runLoop(const clap_plugin* plugin, int ms);
    // The loop until `done` answers true or `ms` milliseconds passed; answers `done`'s last answer.
    template <class Done>
    bool runUntil(const clap_plugin* plugin, int ms, Done done) {
        for (int waited = 0; waited < ms; waited += 5) {
            if (done()) return true;
            runLoop(plugin, 5);
        }
        return done();
    }

private:
    static OfflineHost* of(const clap_host* host);
    clap_host host_{};
};

// A list of host events handed to process or flush, kept in the order given.
class InputEvents {
public:
    InputEvents();
    void clear() { events_.clear(); }
    void add(const void* event, std::size_t size);
    void paramValue(std::uint32_t time, clap_id id, double value);
    void noteOn(std::uint32_t time, std::int16_t channel, std::int16_t key, double velocity);
    void noteOff(std::uint32_t time, std::int16_t channel, std::int16_t key, double velocity);
    void midi(std::uint32_t time, std::uint8_t status, std::uint8_t data1, std::uint8_t data2);
    std::size_t size() const { return events_.size(); }
    const clap_input_events* list() const { return &list_; }

private:
    void note(std::uint16_t type, std::uint32_t time, std::int16_t channel, std::int16_t key, double velocity);

    // 8-byte words keep every event suitably aligned.
    std::vector<std::vector<std::uint64_t>> events_;
    clap_input_events list_{};
};

// Collects what the plug-in sends back; can refuse everything.
class OutputEvents {
public:
    OutputEvents();
    const clap_output_events* list() const { return &list_; }

    struct Event {
        std::uint16_t type;
        std::uint32_t size;
        clap_id paramId;
        double value;
        std::int32_t noteId, portIndex, channel, key;
    };
    std::vector<Event> events;
    bool refuse = false;

private:
    clap_output_events list_{};
};

// An output stream into memory, and an input stream that hands its bytes out in pieces of at
// most `piece` bytes and can fail after `failAfter` bytes.
class MemoryOutput {
public:
    MemoryOutput();
    const clap_ostream* stream() const { return &stream_; }
    std::string bytes;
    std::size_t piece = SIZE_MAX;
    bool fail = false;

private:
    clap_ostream stream_{};
};

class MemoryInput {
public:
    explicit MemoryInput(std::string data, std::size_t piece = SIZE_MAX);
    const clap_istream* stream() const { return &stream_; }
    std::string data;
    std::size_t position = 0;
    std::size_t piece;
    std::size_t failAfter = SIZE_MAX;

private:
    clap_istream stream_{};
};

// One plug-in instance created through a library's plug-in factory.
class Instance {
public:
    Instance(const ClapLibrary& library, OfflineHost& host, const char* pluginId);
    // Through a factory reached some other way (a library linked into the caller).
    Instance(const clap_plugin_factory* factory, OfflineHost& host, const char* pluginId);
    Instance(const Instance&) = delete;
    Instance& operator=(const Instance&) = delete;
    ~Instance();

    bool created() const { return plugin_ != nullptr; }
    const clap_plugin* plugin() const { return plugin_; }
    template <class T>
    const T* extension(const char* id) const {
        return plugin_ != nullptr ? static_cast<const T*>(plugin_->get_extension(plugin_, id)) : nullptr;
    }

    bool init();
    bool activate(double rate, std::uint32_t minFrames, std::uint32_t maxFrames);
    void deactivate();
    bool startProcessing();
    void stopProcessing();
    void reset();
    void onMainThread();
    // Deactivates when active, then destroys.
    void destroy();

    // Runs one block through the main ports: `inputs` per declared input port (channel-major,
    // may be fewer ports than declared), `outputs` resized to the output port's channels.
    clap_process_status process(std::vector<std::vector<std::vector<float>>>& inputs,
                                std::vector<std::vector<float>>& outputs, std::uint32_t frames,
                                const InputEvents* in = nullptr, OutputEvents* out = nullptr,
                                const clap_event_transport* transport = nullptr);

    bool isActive() const { return active_; }

private:
    const clap_plugin* plugin_ = nullptr;
    bool active_ = false;
    bool processing_ = false;
    std::int64_t steadyTime_ = 0;
};

// The host's preset indexer: asks a preset-discovery factory for its providers, records what
// each declares, walks every declared file location (symbolic links to folders are not
// entered, so a linked tree cannot loop) and asks the provider for the metadata of each file
// of a declared type.
struct IndexedLocation {
    std::uint32_t flags = 0;
    std::string name;
    std::uint32_t kind = 0;
    std::string location;
};
struct IndexedFileType {
    std::string name;
    std::string description;
    std::string extension;
};
struct IndexedPreset {
    std::string file;
    std::string name;
    std::string loadKey;
    std::vector<std::string> creators;
    std::string description;
    bool flagsSet = false;
    std::uint32_t flags = 0;
    // (abi, id) pairs.
    std::vector<std::pair<std::string, std::string>> pluginIds;
    std::vector<std::string> features;
};

class PresetIndexer {
public:
    PresetIndexer();
    PresetIndexer(const PresetIndexer&) = delete;
    PresetIndexer& operator=(const PresetIndexer&) = delete;

    const clap_preset_discovery_indexer* indexer() const { return &indexer_; }

    // Runs every provider of the library's preset-discovery factory; false with a message in
    // `error` when there is no factory or a provider cannot be made or initialised.
    bool index(const ClapLibrary& library, std::string& error);
    bool index(const clap_preset_discovery_factory* factory, std::string& error);
    // One file through a provider already initialised with this indexer; appends to presets.
    bool indexFile(const clap_preset_discovery_provider* provider, const std::string& file);

    bool refuseLocations = false;
    bool refuseFileTypes = false;
    // Stops the provider after this many begin_preset calls (none: never).
    std::size_t acceptPresets = SIZE_MAX;
    std::vector<IndexedLocation> locations;
    std::vector<IndexedFileType> fileTypes;
    std::vector<IndexedPreset> presets;
    // Files of a declared type for which the provider answered false.
    std::vector<std::string> refusedFiles;
    std::size_t beginCalls = 0;

private:
    static PresetIndexer* of(const clap_preset_discovery_indexer* indexer);
    static PresetIndexer* of(const clap_preset_discovery_metadata_receiver* receiver);
    bool matchesFileType(const std::string& path) const;

    clap_preset_discovery_indexer indexer_{};
    clap_preset_discovery_metadata_receiver receiver_{};
    // The preset the receiver is filling; null outside a get_metadata call.
    std::string currentFile_;
};

// Everything a host learns by asking: descriptor, ports, configurations, parameters.
std::string describe(const clap_plugin_descriptor* descriptor, const Instance& instance);

// 32-bit float or 16/24-bit integer PCM WAV. Channel-major samples.
struct WavData {
    std::uint32_t sampleRate = 48000;
    std::vector<std::vector<float>> channels;
};
bool readWav(const std::string& path, WavData& wav, std::string& error);
// Writes 32-bit float.
bool writeWav(const std::string& path, const WavData& wav);

} // namespace offline
