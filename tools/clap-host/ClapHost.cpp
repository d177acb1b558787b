/*
 * Hosts CLAP plug-ins without an audio device. ClapLibrary loads a shared library and initialises
 * its clap_entry, and Instance creates a plug-in through that entry's factory. Instance drives the
 * plug-in through init, activate, start_processing and process, using buffers and event lists
 * built here. OfflineHost stands in for the host side: it answers extension queries according to
 * HostOptions and records every callback in counters and lists that tests read afterwards, and
 * runLoop fires its timers and watched descriptors. PresetIndexer runs preset-discovery providers
 * over the file locations they declare, describe() renders a plug-in as text, and readWav/writeWav
 * convert WAV files to and from per-channel float buffers.
 */
#include "tools/clap-host/ClapHost.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "tools/clap-host/HostPlatform.h"

namespace offline {

namespace {

// to_chars without a format gives the shortest text that reads back to the same double,
// independent of locale; for example 0.1 becomes "0.1". 64 characters hold any double.
std::string number(double value) {
    char text[64];
    const auto result = std::to_chars(text, text + sizeof text, value);
    return std::string(text, result.ptr);
}

// A CLAP fixed-size text field may fill its whole array without a terminator, so strnlen stops at
// the field's size.
std::string fixedText(const char* field, std::size_t size) {
    return std::string(field, ::strnlen(field, size));
}

} // namespace

// ---- library ----

ClapLibrary::~ClapLibrary() {
    close();
}

bool ClapLibrary::open(const std::string& path) {
    // Closing first lets open() be called again on the same object. Each failure path below calls
    // close() again, so a failed open leaves no library loaded.
    close();
    handle_ = platform::loadLibrary(path, error_);
    if (handle_ == nullptr) return false;
    entry_ = static_cast<const clap_plugin_entry*>(platform::findSymbol(handle_, "clap_entry"));
    if (entry_ == nullptr) {
        error_ = "no clap_entry";
        close();
        return false;
    }
    // The entry is rejected when its major CLAP version is below 1, when it has no init, or when
    // init refuses the path. initialised_ is set only after init succeeds.
    if (entry_->clap_version.major < 1 || entry_->init == nullptr || !entry_->init(path.c_str())) {
        error_ = "entry init failed";
        close();
        return false;
    }
    initialised_ = true;
    return true;
}

void ClapLibrary::close() {
    // deinit is guarded by initialised_ because open()'s failure paths call close() with entry_
    // set while init has not run or has failed.
    if (initialised_ && entry_ != nullptr && entry_->deinit != nullptr) entry_->deinit();
    initialised_ = false;
    entry_ = nullptr;
    platform::unloadLibrary(handle_);
    handle_ = nullptr;
}

// Both factory getters return null when no library is open. The result is cast to the factory type
// named by the id passed in.
const clap_plugin_factory* ClapLibrary::pluginFactory() const {
    if (entry_ == nullptr || entry_->get_factory == nullptr) return nullptr;
    return static_cast<const clap_plugin_factory*>(entry_->get_factory(CLAP_PLUGIN_FACTORY_ID));
}

const clap_preset_discovery_factory* ClapLibrary::presetDiscoveryFactory() const {
    if (entry_ == nullptr || entry_->get_factory == nullptr) return nullptr;
    return static_cast<const clap_preset_discovery_factory*>(entry_->get_factory(CLAP_PRESET_DISCOVERY_FACTORY_ID));
}

// ---- preset indexer ----

PresetIndexer* PresetIndexer::of(const clap_preset_discovery_indexer* indexer) {
    // The indexer and receiver structs carry this object in their data fields, set in the
    // constructor. This lets the captureless lambdas below, which serve as C function pointers,
    // get back to it.
    return static_cast<PresetIndexer*>(indexer->indexer_data);
}

PresetIndexer* PresetIndexer::of(const clap_preset_discovery_metadata_receiver* receiver) {
    return static_cast<PresetIndexer*>(receiver->receiver_data);
}

namespace {

std::string textOf(const char* text) {
    return text != nullptr ? std::string(text) : std::string();
}

} // namespace

PresetIndexer::PresetIndexer() {
    indexer_.clap_version = kClapVersion;
    indexer_.name = "Torvex offline host";
    indexer_.vendor = "";
    indexer_.url = "";
    indexer_.version = "1";
    indexer_.indexer_data = this;
    // The refuse flags make declarations fail when a test sets them. Declared file types feed
    // matchesFileType(), and declared locations feed index().
    indexer_.declare_filetype = [](const clap_preset_discovery_indexer* i, const clap_preset_discovery_filetype* t) {
        if (of(i)->refuseFileTypes || t == nullptr) return false;
        of(i)->fileTypes.push_back({textOf(t->name), textOf(t->description), textOf(t->file_extension)});
        return true;
    };
    indexer_.declare_location = [](const clap_preset_discovery_indexer* i, const clap_preset_discovery_location* l) {
        if (of(i)->refuseLocations || l == nullptr) return false;
        of(i)->locations.push_back({l->flags, textOf(l->name), l->kind, textOf(l->location)});
        return true;
    };
    // Soundpacks are accepted and not kept.
    indexer_.declare_soundpack = [](const clap_preset_discovery_indexer*, const clap_preset_discovery_soundpack*) {
        return true;
    };
    indexer_.get_extension = [](const clap_preset_discovery_indexer*, const char*) -> const void* { return nullptr; };

    receiver_.receiver_data = this;
    receiver_.on_error = [](const clap_preset_discovery_metadata_receiver*, std::int32_t, const char*) {};
    // beginCalls counts every begin_preset, accepted or not. Once acceptPresets calls have been
    // made, later ones are refused; with acceptPresets 2, the third call returns false. Each
    // accepted preset records the file being indexed, taken from currentFile_, which indexFile()
    // sets.
    receiver_.begin_preset = [](const clap_preset_discovery_metadata_receiver* r, const char* name,
                                const char* loadKey) {
        PresetIndexer* self = of(r);
        if (self->beginCalls++ >= self->acceptPresets) return false;
        IndexedPreset preset;
        preset.file = self->currentFile_;
        preset.name = textOf(name);
        preset.loadKey = textOf(loadKey);
        self->presets.push_back(preset);
        return true;
    };
    // This and the following metadata callbacks apply to the most recent preset. They are dropped
    // when no preset has begun yet.
    receiver_.add_plugin_id = [](const clap_preset_discovery_metadata_receiver* r, const clap_universal_plugin_id* id) {
        if (!of(r)->presets.empty() && id != nullptr)
            of(r)->presets.back().pluginIds.emplace_back(textOf(id->abi), textOf(id->id));
    };
    receiver_.set_soundpack_id = [](const clap_preset_discovery_metadata_receiver*, const char*) {};
    receiver_.set_flags = [](const clap_preset_discovery_metadata_receiver* r, std::uint32_t flags) {
        if (of(r)->presets.empty()) return;
        of(r)->presets.back().flagsSet = true;
        of(r)->presets.back().flags = flags;
    };
    receiver_.add_creator = [](const clap_preset_discovery_metadata_receiver* r, const char* creator) {
        if (!of(r)->presets.empty()) of(r)->presets.back().creators.push_back(textOf(creator));
    };
    receiver_.set_description = [](const clap_preset_discovery_metadata_receiver* r, const char* description) {
        if (!of(r)->presets.empty()) of(r)->presets.back().description = textOf(description);
    };
    // Timestamps, soundpack ids, errors and extra info are not kept.
    receiver_.set_timestamps = [](const clap_preset_discovery_metadata_receiver*, clap_timestamp, clap_timestamp) {};
    receiver_.add_feature = [](const clap_preset_discovery_metadata_receiver* r, const char* feature) {
        if (!of(r)->presets.empty()) of(r)->presets.back().features.push_back(textOf(feature));
    };
    receiver_.add_extra_info = [](const clap_preset_discovery_metadata_receiver*, const char*, const char*) {};
}

// A type with no extension matches every file. Otherwise the path must end in "." plus the
// extension and be longer than that suffix, so "a.fxp" matches "fxp" but ".fxp" alone does not.
// With no declared types, nothing matches.
bool PresetIndexer::matchesFileType(const std::string& path) const {
    for (const IndexedFileType& type : fileTypes) {
        if (type.extension.empty()) return true;
        const std::string suffix = "." + type.extension;
        if (path.size() > suffix.size() && path.compare(path.size() - suffix.size(), suffix.size(), suffix) == 0)
            return true;
    }
    return false;
}

// currentFile_ is set only for the duration of get_metadata, so begin_preset tags presets with
// this file. A false answer from the provider puts the file in refusedFiles.
bool PresetIndexer::indexFile(const clap_preset_discovery_provider* provider, const std::string& file) {
    currentFile_ = file;
    const bool reported = provider->get_metadata(provider, CLAP_PRESET_DISCOVERY_LOCATION_FILE, file.c_str(), &receiver_);
    currentFile_.clear();
    if (!reported) refusedFiles.push_back(file);
    return reported;
}

bool PresetIndexer::index(const ClapLibrary& library, std::string& error) {
    return index(library.presetDiscoveryFactory(), error);
}

bool PresetIndexer::index(const clap_preset_discovery_factory* factory, std::string& error) {
    if (factory == nullptr) {
        error = "no preset-discovery factory";
        return false;
    }
    // Each provider is created with this indexer, initialised (declaring its locations), walked,
    // and destroyed before the next one. A provider that cannot be created or initialised ends the
    // run with an error, and the results of earlier providers are kept.
    const std::uint32_t count = factory->count(factory);
    for (std::uint32_t p = 0; p < count; ++p) {
        const clap_preset_discovery_provider_descriptor* descriptor = factory->get_descriptor(factory, p);
        if (descriptor == nullptr) continue;
        const clap_preset_discovery_provider* provider = factory->create(factory, &indexer_, descriptor->id);
        if (provider == nullptr) {
            error = "provider " + textOf(descriptor->id) + " not created";
            return false;
        }
        // Locations from earlier providers stay in the list. Only those added from here on, during
        // this provider's init, are walked for it.
        const std::size_t firstLocation = locations.size();
        if (!provider->init(provider)) {
            provider->destroy(provider);
            error = "provider " + textOf(descriptor->id) + " refused init";
            return false;
        }
        for (std::size_t l = firstLocation; l < locations.size(); ++l) {
            // Held as a copy, so the entry stays usable even if the list grows during the provider
            // calls below.
            const IndexedLocation location = locations[l];
            if (location.kind != CLAP_PRESET_DISCOVERY_LOCATION_FILE) continue;
            std::error_code ec;
            std::vector<std::string> files;
            // A location that is a regular file is indexed as it is, whatever its extension. A
            // folder is walked and filtered by matchesFileType().
            if (std::filesystem::is_regular_file(location.location, ec)) {
                files.push_back(location.location);
            } else {
                // Links to folders are not followed, and unreadable folders are skipped.
                std::filesystem::recursive_directory_iterator walk(
                    location.location, std::filesystem::directory_options::skip_permission_denied, ec);
                // An error while walking stops the walk of this location, and the files found so
                // far are still indexed.
                for (; !ec && walk != std::filesystem::recursive_directory_iterator(); walk.increment(ec)) {
                    if (walk->is_regular_file(ec) && matchesFileType(walk->path().string()))
                        files.push_back(walk->path().string());
                }
            }
            // Sorting makes the indexing order, and so the order of presets, independent of the
            // order the folder listing returns.
            std::sort(files.begin(), files.end());
            for (const std::string& file : files) indexFile(provider, file);
        }
        provider->destroy(provider);
    }
    return true;
}

// ---- host ----

namespace {

void hostRescan(const clap_host* h, std::uint32_t) {
    ++static_cast<OfflineHost*>(h->host_data)->rescans;
}
void hostClear(const clap_host*, clap_id, std::uint32_t) {}
void hostRequestFlush(const clap_host* h) {
    ++static_cast<OfflineHost*>(h->host_data)->flushRequests;
}
// These extension tables are static and handed out by hostGetExtension. Each callback finds its
// OfflineHost through host_data and only counts or records the call.
const clap_host_params kHostParams = {hostRescan, hostClear, hostRequestFlush};

void hostMarkDirty(const clap_host* h) {
    ++static_cast<OfflineHost*>(h->host_data)->dirtyMarks;
}
const clap_host_state kHostState = {hostMarkDirty};

void hostLatencyChanged(const clap_host* h) {
    ++static_cast<OfflineHost*>(h->host_data)->latencyChanges;
}
const clap_host_latency kHostLatency = {hostLatencyChanged};

// The offline host runs everything on one thread.
bool hostIsThread(const clap_host*) {
    return true;
}
// Both the main-thread check and the audio-thread check answer true.
const clap_host_thread_check kHostThreadCheck = {hostIsThread, hostIsThread};

bool hostTrackInfo(const clap_host* h, clap_track_info* info) {
    auto* self = static_cast<OfflineHost*>(h->host_data);
    ++self->trackInfoQueries;
    if (info == nullptr) return false;
    *info = clap_track_info{};
    info->flags = CLAP_TRACK_INFO_HAS_TRACK_NAME | CLAP_TRACK_INFO_HAS_TRACK_COLOR;
    // The name is cut to leave the field's last byte, which the zeroing above keeps as the
    // terminator. A name longer than the field keeps its first sizeof name - 1 bytes.
    const std::size_t n = std::min(self->options.trackName.size(), sizeof info->name - 1);
    std::memcpy(info->name, self->options.trackName.data(), n);
    info->color = clap_color{255, 10, 20, 30};
    return true;
}
const clap_host_track_info kHostTrackInfo = {hostTrackInfo};

void hostPresetError(const clap_host* h, std::uint32_t, const char* location, const char*, std::int32_t,
                     const char* message) {
    static_cast<OfflineHost*>(h->host_data)
        ->presetErrors.push_back(std::string(location != nullptr ? location : "") + ": " +
                                 (message != nullptr ? message : ""));
}
void hostPresetLoaded(const clap_host* h, std::uint32_t, const char* location, const char* loadKey) {
    auto* host = static_cast<OfflineHost*>(h->host_data);
    host->presetsLoaded.push_back(location != nullptr ? location : "");
    // A null load key is kept as nullopt so tests can tell it apart from an empty key.
    // presetsLoaded and presetLoadKeys grow together, one entry per call.
    host->presetLoadKeys.push_back(loadKey != nullptr ? std::optional<std::string>(loadKey) : std::nullopt);
}
const clap_host_preset_load kHostPresetLoad = {hostPresetError, hostPresetLoaded};

// ---- the editor's side ----

OfflineHost& hostOf(const clap_host* h) {
    return *static_cast<OfflineHost*>(h->host_data);
}

std::int64_t nowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void hostResizeHintsChanged(const clap_host*) {}
bool hostRequestResize(const clap_host* h, std::uint32_t width, std::uint32_t height) {
    hostOf(h).resizeRequests.emplace_back(width, height);
    // Every request is recorded, and the answer is whatever acceptResize holds.
    return hostOf(h).acceptResize;
}
// Serves as both request_show and request_hide in kHostGui, and refuses both.
bool hostRequestShowHide(const clap_host*) {
    return false;
}
void hostGuiClosed(const clap_host*, bool) {}
const clap_host_gui kHostGui = {hostResizeHintsChanged, hostRequestResize, hostRequestShowHide, hostRequestShowHide,
                                hostGuiClosed};

bool hostRegisterFd(const clap_host* h, int fd, std::uint32_t flags) {
    // Registering a negative descriptor or one already registered fails. Modify and unregister
    // need a registered descriptor, and an unknown unregister is counted in
    // unknownUnregistrations, which the timer functions share.
    if (fd < 0 || hostOf(h).fds.count(fd) != 0) return false;
    hostOf(h).fds[fd] = flags;
    return true;
}
bool hostModifyFd(const clap_host* h, int fd, std::uint32_t flags) {
    auto found = hostOf(h).fds.find(fd);
    if (found == hostOf(h).fds.end()) return false;
    found->second = flags;
    return true;
}
bool hostUnregisterFd(const clap_host* h, int fd) {
    if (hostOf(h).fds.erase(fd) == 0) {
        ++hostOf(h).unknownUnregistrations;
        return false;
    }
    return true;
}
const clap_host_posix_fd_support kHostPosixFd = {hostRegisterFd, hostModifyFd, hostUnregisterFd};

bool hostRegisterTimer(const clap_host* h, std::uint32_t periodMs, clap_id* id) {
    if (id == nullptr) return false;
    OfflineHost& self = hostOf(h);
    // A period of 0 is treated as 1 ms. Ids come from nextTimerId in order, and the first due time
    // is one period from now.
    const std::uint32_t period = std::max<std::uint32_t>(periodMs, 1);
    *id = self.nextTimerId++;
    self.timers[*id] = OfflineHost::Timer{period, nowMs() + period};
    return true;
}
bool hostUnregisterTimer(const clap_host* h, clap_id id) {
    if (hostOf(h).timers.erase(id) == 0) {
        ++hostOf(h).unknownUnregistrations;
        return false;
    }
    return true;
}
const clap_host_timer_support kHostTimers = {hostRegisterTimer, hostUnregisterTimer};

bool hostMenuPopulate(const clap_host*, const clap_context_menu_target*, const clap_context_menu_builder*) {
    return false;
}
bool hostMenuPerform(const clap_host*, const clap_context_menu_target*, clap_id) {
    return false;
}
bool hostMenuCanPopup(const clap_host* h) {
    return hostOf(h).canPopup;
}
// A popup is recorded with its target and position, not shown, and reported as done. A null target
// is refused.
bool hostMenuPopup(const clap_host* h, const clap_context_menu_target* target, std::int32_t screen, std::int32_t x,
                   std::int32_t y) {
    if (target == nullptr) return false;
    hostOf(h).popups.push_back(OfflineHost::Popup{target->kind, target->id, screen, x, y});
    return true;
}
const clap_host_context_menu kHostContextMenu = {hostMenuPopulate, hostMenuPerform, hostMenuCanPopup, hostMenuPopup};

// Every non-null query is recorded before it is answered, so tests see the ids asked for even with
// noExtensions. Each extension is offered only when its HostOptions flag is set.
const void* hostGetExtension(const clap_host* h, const char* id) {
    auto* self = static_cast<OfflineHost*>(h->host_data);
    if (id == nullptr) return nullptr;
    self->extensionQueries.push_back(id);
    const HostOptions& o = self->options;
    if (o.noExtensions) return nullptr;
    if (o.params && std::strcmp(id, CLAP_EXT_PARAMS) == 0) return &kHostParams;
    if (o.state && std::strcmp(id, CLAP_EXT_STATE) == 0) return &kHostState;
    if (o.latency && std::strcmp(id, CLAP_EXT_LATENCY) == 0) return &kHostLatency;
    if (o.threadCheck && std::strcmp(id, CLAP_EXT_THREAD_CHECK) == 0) return &kHostThreadCheck;
    if (o.trackInfo && std::strcmp(id, CLAP_EXT_TRACK_INFO) == 0) return &kHostTrackInfo;
    if (o.presetLoad && std::strcmp(id, CLAP_EXT_PRESET_LOAD) == 0) return &kHostPresetLoad;
    if (o.gui && std::strcmp(id, CLAP_EXT_GUI) == 0) return &kHostGui;
    if (o.posixFd && std::strcmp(id, CLAP_EXT_POSIX_FD_SUPPORT) == 0) return &kHostPosixFd;
    if (o.timers && std::strcmp(id, CLAP_EXT_TIMER_SUPPORT) == 0) return &kHostTimers;
    if (o.contextMenu && std::strcmp(id, CLAP_EXT_CONTEXT_MENU) == 0) return &kHostContextMenu;
    return nullptr;
}
void hostRequestRestart(const clap_host* h) {
    ++static_cast<OfflineHost*>(h->host_data)->restartRequests;
}
void hostRequestProcess(const clap_host* h) {
    ++static_cast<OfflineHost*>(h->host_data)->processRequests;
}
void hostRequestCallback(const clap_host* h) {
    ++static_cast<OfflineHost*>(h->host_data)->callbackRequests;
}

} // namespace

// host_ is the clap_host handed to plug-ins, and its host_data points back to this object. The
// OfflineHost must therefore stay at one address while any plug-in holds host_.
OfflineHost::OfflineHost(HostOptions hostOptions) : options(std::move(hostOptions)) {
    host_.clap_version = kClapVersion;
    host_.host_data = this;
    host_.name = "Torvex offline host";
    host_.vendor = "Quorvanta";
    host_.url = "";
    host_.version = "1.0";
    host_.get_extension = hostGetExtension;
    host_.request_restart = hostRequestRestart;
    host_.request_process = hostRequestProcess;
    host_.request_callback = hostRequestCallback;
}

// Each pass fires due timers, then waits on the registered descriptors until the time left runs
// out or the next timer is due, and passes ready descriptors to the plug-in's on_fd. The end is
// checked only after the timers, so ms 0 still fires timers already due. A null plug-in gets no
// callbacks.
void OfflineHost::runLoop(const clap_plugin* plugin, int ms) {
    const auto* fdSupport = plugin != nullptr ? static_cast<const clap_plugin_posix_fd_support*>(
                                                    plugin->get_extension(plugin, CLAP_EXT_POSIX_FD_SUPPORT))
                                              : nullptr;
    const auto* timerSupport = plugin != nullptr ? static_cast<const clap_plugin_timer_support*>(
                                                       plugin->get_extension(plugin, CLAP_EXT_TIMER_SUPPORT))
                                                 : nullptr;
    const std::int64_t end = nowMs() + std::max(ms, 0);
    for (;;) {
        const std::int64_t now = nowMs();
        // Due timers first; a timer unregistered by a callback is not reported again.
        std::vector<clap_id> due;
        // A due timer is rescheduled from now rather than from its old due time, so a late pass
        // fires it once instead of catching up with several calls.
        for (auto& [id, timer] : timers) {
            if (timer.dueMs <= now) {
                due.push_back(id);
                timer.dueMs = now + timer.periodMs;
            }
        }
        // Ids are collected first because on_timer may register or unregister timers, which
        // changes the map. The count() check skips a timer removed by an earlier callback in this
        // pass.
        for (clap_id id : due) {
            if (timers.count(id) != 0 && timerSupport != nullptr && timerSupport->on_timer != nullptr)
                timerSupport->on_timer(plugin, id);
        }
        if (now >= end) return;
        std::int64_t wait = end - now;
        // For example, 50 ms left and a timer due in 20 ms give a wait of 20 ms; an overdue timer
        // gives 0.
        for (const auto& [id, timer] : timers) wait = std::min(wait, std::max<std::int64_t>(timer.dueMs - now, 0));
        std::vector<platform::DescriptorWait> polled;
        for (const auto& [fd, flags] : fds) polled.push_back(platform::DescriptorWait{fd, flags, 0});
        // A false answer from waitForDescriptors starts the next pass without looking at the
        // descriptors.
        if (!platform::waitForDescriptors(polled, static_cast<int>(wait))) continue;
        for (const platform::DescriptorWait& p : polled) {
            // Skips descriptors with no events, and those unregistered by an earlier on_fd in this
            // pass.
            if (p.ready == 0 || fds.count(p.fd) == 0) continue;
            if (fdSupport != nullptr && fdSupport->on_fd != nullptr) fdSupport->on_fd(plugin, p.fd, p.ready);
        }
    }
}

// ---- event lists and streams ----

InputEvents::InputEvents() {
    // Each event is kept as a copy in its own vector of 64-bit words, which keeps it 8-byte
    // aligned for the header cast in get(). The event's bytes stay at the same address when
    // events_ grows, because moving an inner vector keeps its buffer.
    list_.ctx = this;
    list_.size = [](const clap_input_events* l) {
        return static_cast<std::uint32_t>(static_cast<InputEvents*>(l->ctx)->events_.size());
    };
    list_.get = [](const clap_input_events* l, std::uint32_t i) -> const clap_event_header* {
        auto* self = static_cast<InputEvents*>(l->ctx);
        if (i >= self->events_.size()) return nullptr;
        return reinterpret_cast<const clap_event_header*>(self->events_[i].data());
    };
}

void InputEvents::add(const void* event, std::size_t size) {
    // Rounds up to whole words and zero-fills the tail; for example, 56 bytes take 7 words and 60
    // bytes take 8.
    std::vector<std::uint64_t> words((size + 7) / 8, 0);
    std::memcpy(words.data(), event, size);
    events_.push_back(std::move(words));
}

void InputEvents::paramValue(std::uint32_t time, clap_id id, double value) {
    clap_event_param_value e{};
    e.header = clap_event_header{sizeof e, time, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_PARAM_VALUE, 0};
    e.param_id = id;
    // In CLAP, -1 for note id, port, channel and key is the wildcard, so the value is not tied to
    // a note.
    e.note_id = -1;
    e.port_index = -1;
    e.channel = -1;
    e.key = -1;
    e.value = value;
    add(&e, sizeof e);
}

void InputEvents::note(std::uint16_t type, std::uint32_t time, std::int16_t channel, std::int16_t key,
                       double velocity) {
    clap_event_note e{};
    e.header = clap_event_header{sizeof e, time, CLAP_CORE_EVENT_SPACE_ID, type, 0};
    e.note_id = -1;
    // Notes go to port 0 with no note id; the channel and key are as given.
    e.port_index = 0;
    e.channel = channel;
    e.key = key;
    e.velocity = velocity;
    add(&e, sizeof e);
}

void InputEvents::noteOn(std::uint32_t time, std::int16_t channel, std::int16_t key, double velocity) {
    note(CLAP_EVENT_NOTE_ON, time, channel, key, velocity);
}

void InputEvents::noteOff(std::uint32_t time, std::int16_t channel, std::int16_t key, double velocity) {
    note(CLAP_EVENT_NOTE_OFF, time, channel, key, velocity);
}

void InputEvents::midi(std::uint32_t time, std::uint8_t status, std::uint8_t data1, std::uint8_t data2) {
    clap_event_midi e{};
    e.header = clap_event_header{sizeof e, time, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_MIDI, 0};
    e.port_index = 0;
    e.data[0] = status;
    e.data[1] = data1;
    e.data[2] = data2;
    add(&e, sizeof e);
}

OutputEvents::OutputEvents() {
    list_.ctx = this;
    list_.try_push = [](const clap_output_events* l, const clap_event_header* h) {
        auto* self = static_cast<OutputEvents*>(l->ctx);
        // A set refuse flag makes every push fail. Otherwise only the fields Event keeps are
        // copied: value data for parameter values, and the id for gestures, each read only when
        // the header's size covers the whole struct. Other event types keep just their type and
        // size.
        if (self->refuse || h == nullptr) return false;
        Event e{h->type, h->size, CLAP_INVALID_ID, 0.0, 0, 0, 0, 0};
        if (h->type == CLAP_EVENT_PARAM_VALUE && h->size >= sizeof(clap_event_param_value)) {
            const auto* v = reinterpret_cast<const clap_event_param_value*>(h);
            e.paramId = v->param_id;
            e.value = v->value;
            e.noteId = v->note_id;
            e.portIndex = v->port_index;
            e.channel = v->channel;
            e.key = v->key;
        } else if ((h->type == CLAP_EVENT_PARAM_GESTURE_BEGIN || h->type == CLAP_EVENT_PARAM_GESTURE_END) &&
                   h->size >= sizeof(clap_event_param_gesture)) {
            e.paramId = reinterpret_cast<const clap_event_param_gesture*>(h)->param_id;
        }
        self->events.push_back(e);
        return true;
    };
}

MemoryOutput::MemoryOutput() {
    stream_.ctx = this;
    stream_.write = [](const clap_ostream* s, const void* buffer, std::uint64_t size) -> std::int64_t {
        auto* self = static_cast<MemoryOutput*>(s->ctx);
        if (self->fail) return -1;
        // Each write takes at most piece bytes, so the plug-in must loop to write everything. With
        // piece 3, ten bytes arrive as writes of 3, 3, 3 and 1.
        const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(size, self->piece));
        self->bytes.append(static_cast<const char*>(buffer), n);
        return static_cast<std::int64_t>(n);
    };
}

MemoryInput::MemoryInput(std::string bytes, std::size_t pieceSize) : data(std::move(bytes)), piece(pieceSize) {
    stream_.ctx = this;
    stream_.read = [](const clap_istream* s, void* buffer, std::uint64_t size) -> std::int64_t {
        auto* self = static_cast<MemoryInput*>(s->ctx);
        // Once position reaches failAfter, every read fails. Before that, a read returns at most
        // piece bytes, and 0 at the end of the data.
        if (self->position >= self->failAfter) return -1;
        std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(std::min<std::uint64_t>(size, SIZE_MAX)),
                                              self->data.size() - self->position);
        n = std::min(n, self->piece);
        std::memcpy(buffer, self->data.data() + self->position, n);
        self->position += n;
        return static_cast<std::int64_t>(n);
    };
}

// ---- instance ----

Instance::Instance(const ClapLibrary& library, OfflineHost& host, const char* pluginId)
    : Instance(library.pluginFactory(), host, pluginId) {}

// A missing factory or create_plugin leaves plugin_ null. Every method below then does nothing or
// reports failure.
Instance::Instance(const clap_plugin_factory* factory, OfflineHost& host, const char* pluginId) {
    if (factory == nullptr || factory->create_plugin == nullptr) return;
    plugin_ = factory->create_plugin(factory, host.host(), pluginId);
}

Instance::~Instance() {
    destroy();
}

bool Instance::init() {
    return plugin_ != nullptr && plugin_->init(plugin_);
}

bool Instance::activate(double rate, std::uint32_t minFrames, std::uint32_t maxFrames) {
    // activate refuses while already active. active_ and processing_ track the plug-in's state, so
    // deactivate and destroy send only the calls that state needs.
    if (plugin_ == nullptr || active_) return false;
    active_ = plugin_->activate(plugin_, rate, minFrames, maxFrames);
    return active_;
}

void Instance::deactivate() {
    if (plugin_ == nullptr || !active_) return;
    // Processing is stopped before deactivation, the order CLAP requires.
    if (processing_) stopProcessing();
    plugin_->deactivate(plugin_);
    active_ = false;
}

bool Instance::startProcessing() {
    if (plugin_ == nullptr || !active_) return false;
    processing_ = plugin_->start_processing(plugin_);
    return processing_;
}

void Instance::stopProcessing() {
    if (plugin_ == nullptr || !processing_) return;
    plugin_->stop_processing(plugin_);
    processing_ = false;
}

void Instance::reset() {
    if (plugin_ != nullptr) plugin_->reset(plugin_);
}

void Instance::onMainThread() {
    if (plugin_ != nullptr) plugin_->on_main_thread(plugin_);
}

// deactivate() runs first, and it also stops processing, so the plug-in is destroyed only when
// inactive.
void Instance::destroy() {
    if (plugin_ == nullptr) return;
    deactivate();
    plugin_->destroy(plugin_);
    plugin_ = nullptr;
}

clap_process_status Instance::process(std::vector<std::vector<std::vector<float>>>& inputs,
                                      std::vector<std::vector<float>>& outputs, std::uint32_t frames,
                                      const InputEvents* in, OutputEvents* out,
                                      const clap_event_transport* transport) {
    if (plugin_ == nullptr) return CLAP_PROCESS_ERROR;
    std::vector<clap_audio_buffer> inputBuffers(inputs.size());
    std::vector<std::vector<float*>> inputPointers(inputs.size());
    // Each input channel is grown in place to at least frames samples, with new samples zero, so
    // the plug-in can read frames samples from every channel. The pointer vectors must outlive the
    // process call.
    for (std::size_t j = 0; j < inputs.size(); ++j) {
        for (auto& channel : inputs[j]) {
            channel.resize(std::max<std::size_t>(channel.size(), frames));
            inputPointers[j].push_back(channel.data());
        }
        inputBuffers[j] = clap_audio_buffer{inputPointers[j].data(), nullptr,
                                            static_cast<std::uint32_t>(inputPointers[j].size()), 0, 0};
    }
    // Two output channels, unless the plug-in reports its first output port; for example, a mono
    // port gives one. Output always uses one port, and outputs is resized to match and zeroed.
    std::uint32_t outputChannels = 2;
    if (const auto* ports = extension<clap_plugin_audio_ports>(CLAP_EXT_AUDIO_PORTS)) {
        clap_audio_port_info info{};
        if (ports->count(plugin_, false) > 0 && ports->get(plugin_, 0, false, &info))
            outputChannels = info.channel_count;
    }
    outputs.resize(outputChannels);
    std::vector<float*> outputPointers;
    for (auto& channel : outputs) {
        channel.assign(frames, 0.0f);
        outputPointers.push_back(channel.data());
    }
    clap_audio_buffer outputBuffer{outputPointers.data(), nullptr, outputChannels, 0, 0};
    InputEvents none;
    OutputEvents ignored;
    clap_process p{};
    p.steady_time = steadyTime_;
    p.frames_count = frames;
    p.transport = transport;
    p.audio_inputs = inputBuffers.data();
    p.audio_inputs_count = static_cast<std::uint32_t>(inputBuffers.size());
    p.audio_outputs = &outputBuffer;
    p.audio_outputs_count = 1;
    p.in_events = (in != nullptr ? in : &none)->list();
    p.out_events = (out != nullptr ? out : &ignored)->list();
    // steady_time counts frames across calls; three calls of 256 frames start at 0, 256 and 512.
    steadyTime_ += frames;
    return plugin_->process(plugin_, &p);
}

// ---- listing ----

std::string describe(const clap_plugin_descriptor* d, const Instance& instance) {
    // Writes the descriptor lines first. Then, if the instance has a plug-in, it writes one line
    // per audio port, port configuration, note port and parameter, plus latency and tail, each
    // only when that extension is offered.
    std::string text;
    auto line = [&text](const std::string& s) { text += s + "\n"; };
    auto orEmpty = [](const char* s) { return std::string(s != nullptr ? s : ""); };
    if (d != nullptr) {
        line("id: " + orEmpty(d->id));
        line("name: " + orEmpty(d->name));
        line("vendor: " + orEmpty(d->vendor));
        line("version: " + orEmpty(d->version));
        line("url: " + orEmpty(d->url));
        line("manual: " + orEmpty(d->manual_url));
        line("support: " + orEmpty(d->support_url));
        std::string features;
        // features is a null-terminated array; a null array gives an empty list.
        for (const char* const* f = d->features; f != nullptr && *f != nullptr; ++f)
            features += (features.empty() ? "" : ", ") + std::string(*f);
        line("features: " + features);
    }
    const clap_plugin* p = instance.plugin();
    if (p == nullptr) return text;
    if (const auto* ports = instance.extension<clap_plugin_audio_ports>(CLAP_EXT_AUDIO_PORTS)) {
        for (bool input : {true, false}) {
            const std::uint32_t n = ports->count(p, input);
            for (std::uint32_t i = 0; i < n; ++i) {
                clap_audio_port_info info{};
                if (!ports->get(p, i, input, &info)) continue;
                line(std::string(input ? "audio in " : "audio out ") + std::to_string(info.id) + " \"" +
                     fixedText(info.name, sizeof info.name) + "\" channels " + std::to_string(info.channel_count) +
                     " type " + orEmpty(info.port_type) + ((info.flags & CLAP_AUDIO_PORT_IS_MAIN) ? " main" : ""));
            }
        }
    }
    if (const auto* configs = instance.extension<clap_plugin_audio_ports_config>(CLAP_EXT_AUDIO_PORTS_CONFIG)) {
        const std::uint32_t n = configs->count(p);
        for (std::uint32_t i = 0; i < n; ++i) {
            clap_audio_ports_config c{};
            if (!configs->get(p, i, &c)) continue;
            line("config " + std::to_string(c.id) + " \"" + fixedText(c.name, sizeof c.name) + "\" in " +
                 std::to_string(c.input_port_count) + " out " + std::to_string(c.output_port_count) + " main " +
                 std::to_string(c.main_input_channel_count) + "/" + std::to_string(c.main_output_channel_count));
        }
    }
    if (const auto* notes = instance.extension<clap_plugin_note_ports>(CLAP_EXT_NOTE_PORTS)) {
        for (bool input : {true, false}) {
            const std::uint32_t n = notes->count(p, input);
            for (std::uint32_t i = 0; i < n; ++i) {
                clap_note_port_info info{};
                if (!notes->get(p, i, input, &info)) continue;
                line(std::string(input ? "note in " : "note out ") + std::to_string(info.id) + " \"" +
                     fixedText(info.name, sizeof info.name) + "\" dialects " +
                     std::to_string(info.supported_dialects) + " preferred " + std::to_string(info.preferred_dialect));
            }
        }
    }
    if (const auto* latency = instance.extension<clap_plugin_latency>(CLAP_EXT_LATENCY))
        line("latency: " + std::to_string(latency->get(p)));
    if (const auto* tail = instance.extension<clap_plugin_tail>(CLAP_EXT_TAIL))
        line("tail: " + std::to_string(tail->get(p)));
    if (const auto* params = instance.extension<clap_plugin_params>(CLAP_EXT_PARAMS)) {
        const std::uint32_t n = params->count(p);
        line("parameters: " + std::to_string(n));
        for (std::uint32_t i = 0; i < n; ++i) {
            clap_param_info info{};
            if (!params->get_info(p, i, &info)) continue;
            double value = 0.0;
            // Neither result is checked. A failed call leaves the value at 0 and the text empty,
            // since both start zeroed.
            params->get_value(p, info.id, &value);
            char display[128] = {};
            params->value_to_text(p, info.id, value, display, sizeof display);
            const std::string module = fixedText(info.module, sizeof info.module);
            line("param " + std::to_string(info.id) + " \"" + fixedText(info.name, sizeof info.name) + "\"" +
                 (module.empty() ? "" : " [" + module + "]") + " min " + number(info.min_value) + " max " +
                 number(info.max_value) + " default " + number(info.default_value) + " value " + number(value) +
                 " \"" + display + "\" flags " + std::to_string(info.flags));
        }
    }
    return text;
}

// ---- WAV ----

namespace {

// Little-endian readers and writers for the RIFF fields.
std::uint32_t le32(const unsigned char* p) {
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
}
std::uint16_t le16(const unsigned char* p) {
    return static_cast<std::uint16_t>(p[0] | p[1] << 8);
}
void put32(std::string& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
}
void put16(std::string& out, std::uint16_t v) {
    out += static_cast<char>(v & 0xFF);
    out += static_cast<char>(v >> 8);
}

} // namespace

bool readWav(const std::string& path, WavData& wav, std::string& error) {
    // Reads the whole file, then walks RIFF chunks from offset 12. A fmt chunk sets the format,
    // the first data chunk is decoded and returned, and other chunks are skipped.
    std::ifstream file(path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    const auto* b = reinterpret_cast<const unsigned char*>(bytes.data());
    if (bytes.size() < 12 || std::memcmp(b, "RIFF", 4) != 0 || std::memcmp(b + 8, "WAVE", 4) != 0) {
        error = "not a WAV file";
        return false;
    }
    std::uint16_t format = 0, channels = 0, bits = 0;
    std::uint32_t rate = 0;
    std::size_t at = 12;
    while (at + 8 <= bytes.size()) {
        const std::uint32_t size = le32(b + at + 4);
        const std::size_t body = at + 8;
        // Compared against the bytes remaining, rather than body + size against the total, so a
        // huge size cannot overflow the sum.
        if (size > bytes.size() - body) {
            error = "truncated chunk";
            return false;
        }
        if (std::memcmp(b + at, "fmt ", 4) == 0 && size >= 16) {
            format = le16(b + body);
            channels = le16(b + body + 2);
            rate = le32(b + body + 4);
            bits = le16(b + body + 14);
            // For WAVE_FORMAT_EXTENSIBLE (0xFFFE), the actual format code is the first two bytes
            // of the subformat GUID at offset 24 of the fmt chunk.
            if (format == 0xFFFE && size >= 26) format = le16(b + body + 24);
        } else if (std::memcmp(b + at, "data", 4) == 0) {
            // Accepts only 32-bit float (format 3) and 16- or 24-bit integer PCM (format 1), with
            // 1 to 32 channels. A data chunk before any fmt chunk fails here, since channels is
            // still 0.
            const bool ok = channels >= 1 && channels <= 32 && rate > 0 &&
                            ((format == 3 && bits == 32) || (format == 1 && (bits == 16 || bits == 24)));
            if (!ok) {
                error = "unsupported sample format";
                return false;
            }
            const std::size_t frameBytes = std::size_t(channels) * (bits / 8);
            // Trailing bytes short of a whole frame are dropped. Two channels of 16 bits make
            // 4-byte frames, so 10 bytes give 2 frames.
            const std::size_t frames = size / frameBytes;
            wav.sampleRate = rate;
            wav.channels.assign(channels, std::vector<float>(frames, 0.0f));
            for (std::size_t f = 0; f < frames; ++f) {
                for (std::size_t c = 0; c < channels; ++c) {
                    const unsigned char* s = b + body + f * frameBytes + c * (bits / 8);
                    float v = 0.0f;
                    if (format == 3) {
                        const std::uint32_t word = le32(s);
                        std::memcpy(&v, &word, 4);
                    } else if (bits == 16) {
                        v = static_cast<float>(static_cast<std::int16_t>(le16(s))) / 32768.0f;
                    } else {
                        // The three bytes fill the top of a 32-bit word, and the shift right by 8
                        // carries the sign down. Bytes 00 00 80 give 0x80000000 >> 8 = -8388608,
                        // which scales to -1.0.
                        const std::int32_t word = static_cast<std::int32_t>((std::uint32_t(s[0]) << 8) |
                                                                            (std::uint32_t(s[1]) << 16) |
                                                                            (std::uint32_t(s[2]) << 24)) >> 8;
                        v = static_cast<float>(word) / 8388608.0f;
                    }
                    wav.channels[c][f] = v;
                }
            }
            return true;
        }
        // Chunks are padded to an even length, so an odd size skips one more byte; size 5 moves at
        // to body + 6.
        at = body + size + (size & 1);
    }
    error = "no data chunk";
    return false;
}

// Writes a 32-bit float WAV with a 44-byte header. The frame count comes from the first channel,
// so shorter channels are padded with zeros and longer ones are cut.
bool writeWav(const std::string& path, const WavData& wav) {
    const auto channels = static_cast<std::uint16_t>(wav.channels.size());
    const std::size_t frames = wav.channels.empty() ? 0 : wav.channels[0].size();
    const std::uint32_t dataBytes = static_cast<std::uint32_t>(frames * channels * 4);
    std::string out;
    out += "RIFF";
    // The RIFF size counts everything after its own 8 bytes: 4 for "WAVE", 24 for the fmt chunk
    // and 8 for the data header, which is 36 plus the data.
    put32(out, 36 + dataBytes);
    out += "WAVEfmt ";
    put32(out, 16);
    put16(out, 3);
    put16(out, channels);
    put32(out, wav.sampleRate);
    // Byte rate, then block align: 48000 Hz stereo gives 384000 bytes per second and 8 bytes per
    // frame.
    put32(out, wav.sampleRate * channels * 4u);
    put16(out, static_cast<std::uint16_t>(channels * 4));
    put16(out, 32);
    out += "data";
    put32(out, dataBytes);
    for (std::size_t f = 0; f < frames; ++f) {
        for (const auto& channel : wav.channels) {
            std::uint32_t word;
            const float v = f < channel.size() ? channel[f] : 0.0f;
            std::memcpy(&word, &v, 4);
            put32(out, word);
        }
    }
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(out.data(), static_cast<std::streamsize>(out.size()));
    return static_cast<bool>(file);
}

} // namespace offline
