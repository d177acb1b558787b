/*
 * Bridges the CLAP plug-in ABI to a plug-in object and its audio processor. The host calls plain C
 * functions held in constant records; each finds its adapter through the record's plugin_data and
 * forwards to a member. init creates both objects and looks up host extensions, activate fixes the
 * rate and the run size, and process gathers port buffers, splits each block at parameter events
 * and runs the processor piece by piece. Parameter values live in both the plug-in object and the
 * processor. Audio-thread changes reach the plug-in object through a queue drained on the main
 * thread, and host-bound events through a second queue flushed into the host's output list.
 */
#include "clap/ClapPluginAdapter.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <sstream>
#include <string>

#include "clap/ClapChannelLayouts.h"
#include "clap/ClapPluginEditor.h"
#include "foundation/AsyncEventQueue.h"
#include "foundation/ErrorResult.h"
#include "plugin/parameters/AbstractPluginParameter.h"
#include "plugin/parameters/GenericParameterOwner.h"
#include "plugin/parameters/IndexedPluginParameter.h"
#include "plugin/presets/PresetManager.h"

namespace {

// Copies at most size - 1 bytes and always ends with a zero.
void copyBounded(char* target, std::size_t size, const std::string& text) {
    if (target == nullptr || size == 0) return;
    // A null target or a zero size leaves nothing written. Otherwise the text is cut to fit: for
    // example, "Main Out" into 4 bytes gives "Mai" followed by a zero.
    const std::size_t n = std::min(text.size(), size - 1);
    std::memcpy(target, text.data(), n);
    target[n] = '\0';
}

// A host text field of a fixed size that may lack its terminating zero.
std::string readBounded(const char* field, std::size_t size) {
    // strnlen stops at size when it finds no zero, so a full, unterminated field yields exactly
    // size characters and no read goes past the field.
    return std::string(field, ::strnlen(field, size));
}

// Packs alpha, red, green and blue from the top byte down. For example, alpha 255, red 16, green
// 32 and blue 48 give 0xFF102030, which is negative as a signed 32-bit value.
std::int32_t argb(const clap_color& c) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(c.alpha) << 24 |
                                     static_cast<std::uint32_t>(c.red) << 16 |
                                     static_cast<std::uint32_t>(c.green) << 8 | c.blue);
}

// Gives null for a null record or for one that fromPlugin rejects. The callbacks below then answer
// with failure, zero or null instead of calling through.
ClapPluginAdapter* self(const clap_plugin* plugin) {
    return ClapPluginAdapter::fromPlugin(plugin);
}

// ---- clap_plugin callbacks ----

bool pluginInit(const clap_plugin* p) {
    ClapPluginAdapter* a = self(p);
    return a != nullptr && a->init();
}
// The host's destroy deletes the adapter itself, so the destructor runs here and the record must
// not be used afterwards.
void pluginDestroy(const clap_plugin* p) {
    delete self(p);
}
bool pluginActivate(const clap_plugin* p, double rate, std::uint32_t minFrames, std::uint32_t maxFrames) {
    ClapPluginAdapter* a = self(p);
    return a != nullptr && a->activate(rate, minFrames, maxFrames);
}
void pluginDeactivate(const clap_plugin* p) {
    if (ClapPluginAdapter* a = self(p)) a->deactivate();
}
bool pluginStartProcessing(const clap_plugin* p) {
    ClapPluginAdapter* a = self(p);
    return a != nullptr && a->startProcessing();
}
void pluginStopProcessing(const clap_plugin* p) {
    if (ClapPluginAdapter* a = self(p)) a->stopProcessing();
}
void pluginReset(const clap_plugin* p) {
    if (ClapPluginAdapter* a = self(p)) a->resetProcessor();
}
clap_process_status pluginProcess(const clap_plugin* p, const clap_process* process) {
    ClapPluginAdapter* a = self(p);
    return a != nullptr ? a->process(process) : CLAP_PROCESS_ERROR;
}
const void* pluginGetExtension(const clap_plugin* p, const char* id) {
    ClapPluginAdapter* a = self(p);
    return a != nullptr ? a->getExtension(id) : nullptr;
}
void pluginOnMainThread(const clap_plugin* p) {
    if (ClapPluginAdapter* a = self(p)) a->onMainThread();
}

// ---- extension records ----

std::uint32_t audioPortsCount(const clap_plugin* p, bool isInput) {
    ClapPluginAdapter* a = self(p);
    return a != nullptr ? a->getAudioPortCount(isInput) : 0;
}
bool audioPortsGet(const clap_plugin* p, std::uint32_t index, bool isInput, clap_audio_port_info* info) {
    ClapPluginAdapter* a = self(p);
    return a != nullptr && a->getAudioPortInfo(index, isInput, info);
}
// These extension records are constant and shared by all instances. Their functions hold no state
// and find their instance through the plugin argument.
constexpr clap_plugin_audio_ports kAudioPorts = {audioPortsCount, audioPortsGet};

std::uint32_t configCount(const clap_plugin* p) {
    ClapPluginAdapter* a = self(p);
    return a != nullptr ? a->getPortConfigCount() : 0;
}
bool configGet(const clap_plugin* p, std::uint32_t index, clap_audio_ports_config* config) {
    ClapPluginAdapter* a = self(p);
    return a != nullptr && a->getPortConfig(index, config);
}
bool configSelect(const clap_plugin* p, clap_id id) {
    ClapPluginAdapter* a = self(p);
    return a != nullptr && a->selectPortConfig(id);
}
constexpr clap_plugin_audio_ports_config kPortConfigs = {configCount, configGet, configSelect};

std::uint32_t notePortsCount(const clap_plugin* p, bool isInput) {
    ClapPluginAdapter* a = self(p);
    return a != nullptr ? a->getNotePortCount(isInput) : 0;
}
bool notePortsGet(const clap_plugin* p, std::uint32_t index, bool isInput, clap_note_port_info* info) {
    ClapPluginAdapter* a = self(p);
    return a != nullptr && a->getNotePortInfo(index, isInput, info);
}
constexpr clap_plugin_note_ports kNotePorts = {notePortsCount, notePortsGet};

std::uint32_t paramsCount(const clap_plugin* p) {
    ClapPluginAdapter* a = self(p);
    return a != nullptr ? a->getParamCount() : 0;
}
bool paramsInfo(const clap_plugin* p, std::uint32_t index, clap_param_info* info) {
    ClapPluginAdapter* a = self(p);
    return a != nullptr && a->getParamInfo(index, info);
}
bool paramsValue(const clap_plugin* p, clap_id id, double* value) {
    ClapPluginAdapter* a = self(p);
    return a != nullptr && a->getParamValue(id, value);
}
bool paramsValueToText(const clap_plugin* p, clap_id id, double value, char* display, std::uint32_t size) {
    ClapPluginAdapter* a = self(p);
    return a != nullptr && a->paramValueToText(id, value, display, size);
}
bool paramsTextToValue(const clap_plugin* p, clap_id id, const char* display, double* value) {
    ClapPluginAdapter* a = self(p);
    return a != nullptr && a->paramTextToValue(id, display, value);
}
void paramsFlush(const clap_plugin* p, const clap_input_events* in, const clap_output_events* out) {
    if (ClapPluginAdapter* a = self(p)) a->flushParams(in, out);
}
constexpr clap_plugin_params kParams = {paramsCount,       paramsInfo,        paramsValue,
                                        paramsValueToText, paramsTextToValue, paramsFlush};

bool stateSave(const clap_plugin* p, const clap_ostream* stream) {
    ClapPluginAdapter* a = self(p);
    return a != nullptr && a->writeState(stream);
}
bool stateLoad(const clap_plugin* p, const clap_istream* stream) {
    ClapPluginAdapter* a = self(p);
    return a != nullptr && a->readState(stream);
}
constexpr clap_plugin_state kState = {stateSave, stateLoad};

std::uint32_t latencyGet(const clap_plugin* p) {
    ClapPluginAdapter* a = self(p);
    return a != nullptr ? a->getLatency() : 0;
}
constexpr clap_plugin_latency kLatency = {latencyGet};

std::uint32_t tailGet(const clap_plugin* p) {
    ClapPluginAdapter* a = self(p);
    return a != nullptr ? a->getTail() : 0;
}
constexpr clap_plugin_tail kTail = {tailGet};

void trackInfoChangedCallback(const clap_plugin* p) {
    if (ClapPluginAdapter* a = self(p)) a->trackInfoChanged();
}
constexpr clap_plugin_track_info kTrackInfo = {trackInfoChangedCallback};

bool presetFromLocation(const clap_plugin* p, std::uint32_t kind, const char* location, const char* key) {
    ClapPluginAdapter* a = self(p);
    return a != nullptr && a->loadPresetFromLocation(kind, location, key);
}
constexpr clap_plugin_preset_load kPresetLoad = {presetFromLocation};

void projectLocationSet(const clap_plugin* p, const clap_project_location_element* path, std::uint32_t count) {
    if (ClapPluginAdapter* a = self(p)) a->setProjectLocation(path, count);
}
constexpr clap_plugin_project_location kProjectLocation = {projectLocationSet};

// Yields null when the host or its lookup function is missing. Each host pointer that init keeps
// is therefore either the host's record or null.
const void* hostExtension(const clap_host* host, const char* id) {
    if (host == nullptr || host->get_extension == nullptr) return nullptr;
    return host->get_extension(host, id);
}

// ---- the editor's share of the host's loop ----

void posixFdOnFd(const clap_plugin* p, int fd, std::uint32_t flags) {
    // Events from the host's loop reach the editor only while one exists; with no editor they are
    // dropped.
    ClapPluginAdapter* a = self(p);
    if (ClapPluginEditor* editor = a != nullptr ? a->getEditor() : nullptr) editor->onFd(fd, flags);
}
constexpr clap_plugin_posix_fd_support kPosixFdSupport = {posixFdOnFd};

void timerOnTimer(const clap_plugin* p, clap_id timer) {
    ClapPluginAdapter* a = self(p);
    if (ClapPluginEditor* editor = a != nullptr ? a->getEditor() : nullptr) editor->onTimer(timer);
}
constexpr clap_plugin_timer_support kTimerSupport = {timerOnTimer};

} // namespace

// Fills the record the host calls through. plugin_data points back here so fromPlugin can recover
// the adapter. trackPosition stays -1 until a project location names a track.
ClapPluginAdapter::ClapPluginAdapter(const clap_host* host, const clap_plugin_descriptor* descriptor,
                                     const ClapProduct& product)
    : host(host), product(product) {
    pluginRecord.desc = descriptor;
    pluginRecord.plugin_data = this;
    pluginRecord.init = pluginInit;
    pluginRecord.destroy = pluginDestroy;
    pluginRecord.activate = pluginActivate;
    pluginRecord.deactivate = pluginDeactivate;
    pluginRecord.start_processing = pluginStartProcessing;
    pluginRecord.stop_processing = pluginStopProcessing;
    pluginRecord.reset = pluginReset;
    pluginRecord.process = pluginProcess;
    pluginRecord.get_extension = pluginGetExtension;
    pluginRecord.on_main_thread = pluginOnMainThread;
    trackContext.trackPosition = -1;
}

ClapPluginAdapter::~ClapPluginAdapter() {
    // An editor the host never destroyed goes first: it works on the plug-in object.
    editor.reset();
    // The plug-in object (deleted by the base) owns the asynchronous queue whose wake function
    // points here; nothing may wake this adapter any more.
    if (plugin != nullptr) {
        if (AsyncEventQueue* queue = plugin->getAsyncQueue()) queue->setWakeFunction(nullptr, nullptr);
    }
}

// plugin_data is accepted only if the adapter it names holds that very record as its pluginRecord.
// A record whose plugin_data points anywhere else yields null.
ClapPluginAdapter* ClapPluginAdapter::fromPlugin(const clap_plugin* plugin) {
    if (plugin == nullptr || plugin->plugin_data == nullptr) return nullptr;
    auto* adapter = static_cast<ClapPluginAdapter*>(plugin->plugin_data);
    return &adapter->pluginRecord == plugin ? adapter : nullptr;
}

GenericPluginProcessor* ClapPluginAdapter::createProcessor(int layout) {
    return product.createProcessor(layout);
}

// ---- editor ----

// A library built without the editor (TORVEX_CLAP_EDITOR 0) offers no gui extension, so the
// host never asks for one; the answers below keep the adapter whole all the same.
bool ClapPluginAdapter::createEditor(bool floating) {
    // Fails before init, when there is no plug-in object, and for products without an editor
    // factory.
    if (plugin == nullptr || product.createEditor == nullptr) return false;
#if TORVEX_CLAP_EDITOR
    // A second create replaces the first editor instead of leaking it.
    editor.reset();
    editor = makeClapEditor(*this, floating);
    return true;
#else
    (void)floating;
    return false;
#endif
}

void ClapPluginAdapter::destroyEditor() {
    editor.reset();
}

// With an editor open, its own factor is returned. Otherwise a temporary editor is built only to
// read the factor and is not kept. Builds without the editor report 1.
float ClapPluginAdapter::editorScaleFactor() {
#if TORVEX_CLAP_EDITOR
    if (editor) return editor->getScaleFactor();
    return makeClapEditor(*this, false)->getScaleFactor();
#else
    return 1.0f;
#endif
}

// Builds the product's interface for the plug-in object. Gives null before init or when the
// product has no editor factory.
GenericPluginInterface* ClapPluginAdapter::makeProductEditor(gui::UserInterface* ui,
                                                              GenericPluginInterface::InterfaceListener* listener) {
    if (plugin == nullptr || product.createEditor == nullptr) return nullptr;
    return product.createEditor(ui, plugin, listener);
}

// ---- lifecycle ----

bool ClapPluginAdapter::init() {
    // A second init on the same instance is refused and leaves the first objects in place.
    if (plugin != nullptr) return false;
    plugin = product.createPlugin();
    if (plugin == nullptr) return false;
    plugin->setAdapter(this);
    // The processor starts at layout 1. selectPortConfig can move it to another layout while the
    // instance is deactivated.
    processor = createProcessor(1);
    // Without a processor the half-built instance is undone, so plugin is null again and a later
    // init can start over.
    if (processor == nullptr) {
        delete plugin;
        plugin = nullptr;
        return false;
    }
    bindProcessor();
    // Creates one Idle gesture record per plug-in parameter; a negative count gives none. Indices
    // beyond the list bypass the held-gesture logic in the edit calls.
    gestures.assign(static_cast<std::size_t>(std::max(0, plugin->getNumParameters())), HeldGesture());
    // Work that other threads hand to the plug-in object (latency changes, program changes,
    // parameter syncs) is delivered on this thread when the host calls on_main_thread.
    plugin->createAsyncQueue();
    plugin->getAsyncQueue()->setWakeFunction(&ClapPluginAdapter::wakeMainThread, this);
    // Ports are built only after the processor exists, because they follow its channel layout and
    // its side-chain use.
    buildAudioPorts();
    hostThreadCheck = static_cast<const clap_host_thread_check*>(hostExtension(host, CLAP_EXT_THREAD_CHECK));
    hostContextMenu = static_cast<const clap_host_context_menu*>(hostExtension(host, CLAP_EXT_CONTEXT_MENU));
    // When the host lacks the final context-menu id, the compatible id is tried.
    if (hostContextMenu == nullptr)
        hostContextMenu = static_cast<const clap_host_context_menu*>(hostExtension(host, CLAP_EXT_CONTEXT_MENU_COMPAT));
    hostGui = static_cast<const clap_host_gui*>(hostExtension(host, CLAP_EXT_GUI));
    hostPosixFd = static_cast<const clap_host_posix_fd_support*>(hostExtension(host, CLAP_EXT_POSIX_FD_SUPPORT));
    hostTimer = static_cast<const clap_host_timer_support*>(hostExtension(host, CLAP_EXT_TIMER_SUPPORT));
    hostParams = static_cast<const clap_host_params*>(hostExtension(host, CLAP_EXT_PARAMS));
    hostState = static_cast<const clap_host_state*>(hostExtension(host, CLAP_EXT_STATE));
    hostLatency = static_cast<const clap_host_latency*>(hostExtension(host, CLAP_EXT_LATENCY));
    hostTrackInfo = static_cast<const clap_host_track_info*>(hostExtension(host, CLAP_EXT_TRACK_INFO));
    hostPresetLoad = static_cast<const clap_host_preset_load*>(hostExtension(host, CLAP_EXT_PRESET_LOAD));
    return true;
}

bool ClapPluginAdapter::activate(double sampleRate, std::uint32_t /*minFrames*/, std::uint32_t maxFrames) {
    // Refuses any activation before init and a second activation while already active.
    if (plugin == nullptr || active) return false;
    const auto rate = static_cast<float>(sampleRate);
    // NaN fails the rate > 0 test and infinity fails isfinite, so only a positive finite rate with
    // at least one frame gets through.
    if (!std::isfinite(rate) || !(rate > 0.0f) || maxFrames == 0) return false;
    // Values queued by the audio thread reach the plug-in object before the rate changes.
    drainPluginBoundChanges();
    plugin->setSampleRate(rate);
    processor->getEnvironment()->setSampleRate(rate);
    // Runs never exceed pieceFrames, so the zero buffer that stands in for missing inputs is
    // always long enough. For example, a host maximum of 64 gives runs of at most 64 frames when
    // the cap is larger.
    pieceFrames = std::min(maxFrames, kMaxPieceFrames);
    zeroBuffer.assign(pieceFrames, 0.0f);
    // A latency change noted while inactive is reported here, before activeLatency captures the
    // new figure.
    if (latencyChangePending && hostLatency != nullptr && hostLatency->changed != nullptr)
        hostLatency->changed(host);
    // The figure the host compensates for from now until its next restart of the instance.
    activeLatency = latencyNow();
    active = true;
    latencyChangePending = false;
    return true;
}

void ClapPluginAdapter::deactivate() {
    // Processing stops as well, and anything the audio thread queued is handed to the plug-in
    // object at once.
    active = false;
    processing = false;
    drainPluginBoundChanges();
}

bool ClapPluginAdapter::startProcessing() {
    if (!active) return false;
    // Each start of processing begins from a reset processor, whatever the previous run left in
    // it.
    processor->reset();
    processing = true;
    return true;
}

void ClapPluginAdapter::stopProcessing() {
    processing = false;
}

void ClapPluginAdapter::resetProcessor() {
    if (processor != nullptr) processor->reset();
}

const void* ClapPluginAdapter::getExtension(const char* id) const {
    // Nothing is offered before init.
    if (id == nullptr || plugin == nullptr) return nullptr;
    if (std::strcmp(id, CLAP_EXT_NOTE_PORTS) == 0) return &kNotePorts;
    if (std::strcmp(id, CLAP_EXT_AUDIO_PORTS) == 0) return &kAudioPorts;
    if (std::strcmp(id, CLAP_EXT_AUDIO_PORTS_CONFIG) == 0) return &kPortConfigs;
    if (std::strcmp(id, CLAP_EXT_PARAMS) == 0) return &kParams;
#if TORVEX_CLAP_EDITOR
    // The gui, fd and timer extensions are offered only when the product has an editor factory, so
    // a host never opens a gui that createEditor would refuse.
    if (product.createEditor != nullptr) {
        if (std::strcmp(id, CLAP_EXT_GUI) == 0) return &ClapPluginEditor::kGui;
        if (std::strcmp(id, CLAP_EXT_POSIX_FD_SUPPORT) == 0) return &kPosixFdSupport;
        if (std::strcmp(id, CLAP_EXT_TIMER_SUPPORT) == 0) return &kTimerSupport;
    }
#endif
    if (std::strcmp(id, CLAP_EXT_STATE) == 0) return &kState;
    if (std::strcmp(id, CLAP_EXT_LATENCY) == 0) return &kLatency;
    if (std::strcmp(id, CLAP_EXT_TAIL) == 0) return &kTail;
    if (std::strcmp(id, CLAP_EXT_TRACK_INFO) == 0 || std::strcmp(id, CLAP_EXT_TRACK_INFO_COMPAT) == 0)
        return &kTrackInfo;
    if (std::strcmp(id, CLAP_EXT_PRESET_LOAD) == 0 || std::strcmp(id, CLAP_EXT_PRESET_LOAD_COMPAT) == 0)
        return &kPresetLoad;
    if (std::strcmp(id, CLAP_EXT_PROJECT_LOCATION) == 0) return &kProjectLocation;
    // Gain-adjustment metering is offered only by processors that name a meter; none does.
    return nullptr;
}

void ClapPluginAdapter::onMainThread() {
    // The flag is cleared before draining. A wake that arrives during the drain then asks for
    // another callback instead of being swallowed.
    callbackRequested.store(false);
    if (plugin == nullptr) return;
    drainPluginBoundChanges();
    // Asynchronous work pending at this point is dispatched on this thread, after parameter
    // changes have reached the plug-in object.
    AsyncEventQueue::dispatchPending();
}

void ClapPluginAdapter::requestCallback() const {
    if (host != nullptr && host->request_callback != nullptr) host->request_callback(host);
}

// init registers this as the async queue's wake function. process and flushParams also call it
// when changes were queued. It may run on any thread, hence the atomic flag.
void ClapPluginAdapter::wakeMainThread(void* context) {
    auto* adapter = static_cast<ClapPluginAdapter*>(context);
    // One request is enough until the host has called back.
    if (!adapter->callbackRequested.exchange(true)) adapter->requestCallback();
}

// ---- GenericPlugin::Adapter ----

bool ClapPluginAdapter::isParameterId(std::int64_t id) const {
    // An id counts only if both the plug-in object and the processor have that parameter, so later
    // indexing into either stays in range. Negative ids fail.
    return plugin != nullptr && id >= 0 && id < plugin->getNumParameters() &&
           processor != nullptr && id < processor->getNumParameters();
}

void ClapPluginAdapter::editParameter(int index, float value) {
    parameterChanged(index, value);
}

// Sends a value from the plug-in side toward the host and keeps the plug-in object and the
// processor equal. Unknown indices and non-finite values are dropped.
void ClapPluginAdapter::parameterChanged(int index, float value) {
    if (!isParameterId(index) || !std::isfinite(value)) return;
    if (std::this_thread::get_id() == audioThread.load()) {
        // A mapped controller inside process: the processor has the value; the plug-in object
        // takes it on the main thread.
        processor->getParameter(index)->setValue(value, GenericPlugin::FromAdapter);
        // A full queue sets the resync flag. The next drain then copies every processor value to
        // the plug-in object instead of replaying single changes.
        if (!pluginBoundQueue.push(PluginBoundChange{index, value})) pluginResyncPending.store(true);
        // Makes process wake the main thread when it returns.
        pluginChangesQueued = true;
    } else {
        plugin->getParameter(index)->setValue(value, GenericPlugin::FromAdapter);
        processor->getParameter(index)->setValue(value, GenericPlugin::FromAdapter);
        // Example: a begin held at 0.5 followed by a change to 0.5 sends nothing. A change to 0.6
        // first sends the deferred begin, then the value.
        if (static_cast<std::size_t>(index) < gestures.size()) {
            HeldGesture& gesture = gestures[static_cast<std::size_t>(index)];
            if (gesture.state == HeldGesture::BeginHeld) {
                // Nothing changed yet: the host already has this value.
                if (value == gesture.valueAtBegin) return;
                gesture.state = HeldGesture::BeginSent;
                pushGesture(index, CLAP_EVENT_PARAM_GESTURE_BEGIN);
            }
        }
    }
    // The value event goes to the host at time 0 with every note field set to -1, because it
    // belongs to no note.
    clap_event_param_value event{};
    event.header.size = sizeof(clap_event_param_value);
    event.header.time = 0;
    event.header.space_id = CLAP_CORE_EVENT_SPACE_ID;
    event.header.type = CLAP_EVENT_PARAM_VALUE;
    event.header.flags = 0;
    event.param_id = static_cast<clap_id>(index);
    event.cookie = nullptr;
    event.note_id = -1;
    event.port_index = -1;
    event.channel = -1;
    event.key = -1;
    event.value = static_cast<double>(value);
    pushHostEvent(event);
}

void ClapPluginAdapter::pushGesture(int index, std::uint16_t type) {
    if (!isParameterId(index)) return;
    // The gesture record is 20 bytes; the rest of its slot stays zero.
    clap_event_param_value slot{};
    auto* gesture = reinterpret_cast<clap_event_param_gesture*>(&slot);
    gesture->header.size = sizeof(clap_event_param_gesture);
    gesture->header.type = type;
    gesture->header.space_id = CLAP_CORE_EVENT_SPACE_ID;
    gesture->param_id = static_cast<clap_id>(index);
    pushHostEvent(slot);
    // The flush request lets the host collect the queued event through flushParams when no process
    // call is running.
    if (hostParams != nullptr && hostParams->request_flush != nullptr) hostParams->request_flush(host);
}

// Off the audio thread, a begin for a parameter with a gesture record is only recorded, together
// with its value at that moment. On the audio thread, or for an index outside the list, the begin
// goes out at once, and pushGesture drops unknown ids.
void ClapPluginAdapter::beginParameterEdit(int index) {
    if (!isParameterId(index) || static_cast<std::size_t>(index) >= gestures.size() ||
        std::this_thread::get_id() == audioThread.load()) {
        pushGesture(index, CLAP_EVENT_PARAM_GESTURE_BEGIN);
        return;
    }
    HeldGesture& gesture = gestures[static_cast<std::size_t>(index)];
    // A second begin within a running gesture adds nothing.
    if (gesture.state != HeldGesture::Idle) return;
    gesture.state = HeldGesture::BeginHeld;
    gesture.valueAtBegin = plugin->getParameter(index)->getValue();
}

// A begin that was still held means the host never saw a begin, so no end is sent either. In every
// other case the end goes out.
void ClapPluginAdapter::endParameterEdit(int index) {
    if (isParameterId(index) && static_cast<std::size_t>(index) < gestures.size() &&
        std::this_thread::get_id() != audioThread.load()) {
        HeldGesture& gesture = gestures[static_cast<std::size_t>(index)];
        const bool held = gesture.state == HeldGesture::BeginHeld;
        gesture.state = HeldGesture::Idle;
        // A gesture that changed nothing never reached the host.
        if (held) return;
    }
    pushGesture(index, CLAP_EVENT_PARAM_GESTURE_END);
}

void ClapPluginAdapter::pushHostEvent(const clap_event_param_value& event) {
    // A host without the params extension cannot take parameter events: queueing them would
    // only fill its output lists with records it does not know (a preset change sends one per
    // parameter).
    if (hostParams == nullptr) return;
    // A full pool drops the event: the host then misses one echo of a value it can still read.
    hostBoundEventQueue.push(event);
}

// While active, the host is asked to restart the instance, because latency can change only at
// activation. The pending flag makes the next activate report the change.
void ClapPluginAdapter::latencyChanged() {
    if (active && host != nullptr && host->request_restart != nullptr) host->request_restart(host);
    latencyChangePending = true;
}

// A negative index stands for every parameter.
void ClapPluginAdapter::syncParameter(int index) {
    if (plugin == nullptr) return;
    if (hostParams == nullptr) {
        // Without a host to tell, the processor must still follow the plug-in object.
        UnifiedPluginAdapter::syncParameter(index);
        return;
    }
    // The lock is held across both branches and the flush request.
    ILock::ScopedLock guard(lock);
    if (index < 0) {
        // All values are copied to the processor, and the host is told to re-read them rather than
        // receive one event per parameter.
        copyParametersToProcessor(index);
        if (hostParams->rescan != nullptr) hostParams->rescan(host, CLAP_PARAM_RESCAN_VALUES);
    } else if (isParameterId(index)) {
        // A single parameter is re-sent as if it had just changed. That updates the processor and
        // echoes the value to the host.
        parameterChanged(index, plugin->getParameter(index)->getValue());
    }
    if (hostParams->request_flush != nullptr) hostParams->request_flush(host);
}

// Only flag 0, with the params extension present, reports a preset load and requests a flush.
// Every flag marks the host's state dirty.
void ClapPluginAdapter::stateChanged(int flag) {
    if (plugin == nullptr) return;
    if (flag == 0 && hostParams != nullptr) {
        if (hostPresetLoad != nullptr && hostPresetLoad->loaded != nullptr) {
            if (hostRequestedLoad != nullptr) {
                // The host matches its own request on location and key: hand back what it asked.
                hostPresetLoad->loaded(host, CLAP_PRESET_DISCOVERY_LOCATION_FILE, hostRequestedLoad->location.c_str(),
                                       hostRequestedLoad->hasKey ? hostRequestedLoad->key.c_str() : nullptr);
            } else {
                // Outside a load the host requested, the current preset's path is reported, or an
                // empty path when there is none.
                const std::string path = plugin->getCurrentPreset() != nullptr
                                             ? plugin->getCurrentPreset()->path.get()
                                             : std::string();
                hostPresetLoad->loaded(host, CLAP_PRESET_DISCOVERY_LOCATION_FILE, path.c_str(), nullptr);
            }
        }
        if (hostParams->request_flush != nullptr) hostParams->request_flush(host);
    }
    if (hostState != nullptr && hostState->mark_dirty != nullptr) hostState->mark_dirty(host);
}

// ---- simple extensions ----

std::uint32_t ClapPluginAdapter::latencyNow() const {
    if (plugin == nullptr) return 0;
    // A negative latency is reported as 0.
    return static_cast<std::uint32_t>(std::max(plugin->latency.load(std::memory_order_relaxed), 0));
}

std::uint32_t ClapPluginAdapter::getLatency() const {
    // A host may change what it compensates only at activation: while active it hears the
    // figure of that activation, and the restart request brings the new one.
    return active ? activeLatency : latencyNow();
}

std::uint32_t ClapPluginAdapter::getTail() const {
    // A negative tail length is reported as 2147483647 frames. For example, -1 gives 2147483647
    // and 4800 gives 4800.
    return tailLength < 0 ? 2147483647u : static_cast<std::uint32_t>(tailLength);
}

void ClapPluginAdapter::trackInfoChanged() {
    // Once a project location has supplied the track (source 1), host track info is ignored, so
    // the two sources do not overwrite each other's name and colour.
    if (plugin == nullptr || trackInfoSource == 1) return;
    if (hostTrackInfo == nullptr || hostTrackInfo->get == nullptr) return;
    // Only products flagged FollowsTrack take track details.
    if ((plugin->flags & GenericPluginInfo::FollowsTrack) == 0) return;
    clap_track_info info{};
    if (!hostTrackInfo->get(host, &info)) return;
    // Host track info becomes the source. Fields the host left out keep their earlier values.
    trackInfoSource = 2;
    const bool hasName = (info.flags & CLAP_TRACK_INFO_HAS_TRACK_NAME) != 0;
    const bool hasColour = (info.flags & CLAP_TRACK_INFO_HAS_TRACK_COLOR) != 0;
    if (hasName) trackContext.name = readBounded(info.name, sizeof info.name);
    if (hasColour) trackContext.colour = argb(info.color);
    // When the host gave neither a name nor a colour, the plug-in object is not told.
    if (!hasName && !hasColour) return;
    plugin->setTrackInfo(trackContext);
}

void ClapPluginAdapter::setProjectLocation(const clap_project_location_element* path, std::uint32_t count) {
    // A null path with count 0 is accepted and clears the location indices.
    if (plugin == nullptr || (path == nullptr && count > 0)) return;
    // Example: a path of project, group with index 3, and track with index 0 gives projectName
    // from the first element, locationIndices [3, 0] and trackPosition 1.
    trackContext.locationIndices.clear();
    for (std::uint32_t i = 0; i < count; ++i) {
        const clap_project_location_element& e = path[i];
        if (e.kind == CLAP_PROJECT_LOCATION_TRACK) {
            // The track's position is its index within locationIndices, which counts every element
            // before it except the project.
            trackContext.trackPosition = static_cast<std::int32_t>(trackContext.locationIndices.size());
            // The project location becomes the track source, so trackInfoChanged stops applying
            // host track info from now on.
            trackInfoSource = 1;
            trackContext.name = readBounded(e.name, sizeof e.name);
            // A track without a colour flag gets colour 0.
            trackContext.colour = (e.flags & CLAP_PROJECT_LOCATION_HAS_COLOR) != 0 ? argb(e.color) : 0;
        }
        if (e.kind == CLAP_PROJECT_LOCATION_PROJECT) {
            trackContext.projectName = readBounded(e.id, sizeof e.id);
        } else {
            // An element without an index keeps its place in the path.
            trackContext.locationIndices.push_back(
                (e.flags & CLAP_PROJECT_LOCATION_HAS_INDEX) != 0 ? static_cast<std::int32_t>(e.index) : -1);
        }
    }
    plugin->setTrackInfo(trackContext);
}

bool ClapPluginAdapter::loadPresetFromLocation(std::uint32_t kind, const char* location, const char* loadKey) {
    if (plugin == nullptr || kind != CLAP_PRESET_DISCOVERY_LOCATION_FILE || location == nullptr) return false;
    // The key names the preset within the location; ours are files, one preset each, so the
    // file alone is loaded and the key only travels back with the answer.
    RequestedLoad request;
    // Both host strings are read for at most 4096 characters.
    request.location = readBounded(location, 4096);
    request.hasKey = loadKey != nullptr;
    if (loadKey != nullptr) request.key = readBounded(loadKey, 4096);
    const PresetEntry entry(request.location);
    ErrorResult result;
    // The pointer names a local only for the span of loadPreset. A stateChanged called during the
    // load therefore reports the host's own location and key; afterwards the pointer is null
    // again.
    hostRequestedLoad = &request;
    plugin->loadPreset(result, entry);
    hostRequestedLoad = nullptr;
    if (!result.hasError()) return true;
    // A failed load reports the preset's message to the host, with the host's location and key,
    // and error code 0.
    if (hostPresetLoad != nullptr && hostPresetLoad->on_error != nullptr)
        hostPresetLoad->on_error(host, CLAP_PRESET_DISCOVERY_LOCATION_FILE, request.location.c_str(),
                                 request.hasKey ? request.key.c_str() : nullptr, 0, result.errorMessage().c_str());
    return false;
}

// ---- ports ----

int ClapPluginAdapter::firstLayout() const {
    // Layout 0 is offered only to plug-ins flagged OffersMono; otherwise configurations start at
    // 1.
    return plugin != nullptr && (plugin->flags & GenericPluginInfo::OffersMono) != 0 ? 0 : 1;
}

// With OffersMultichannel every layout up to kClapLayoutCount - 1 is offered; otherwise the range
// ends at 1. For example, mono without multichannel gives layouts 0 and 1, which are two
// configurations.
int ClapPluginAdapter::lastLayout() const {
    return plugin != nullptr && (plugin->flags & GenericPluginInfo::OffersMultichannel) != 0 ? kClapLayoutCount - 1
                                                                                             : 1;
}

// Rebuilds the input port list from the processor's current layout. init calls it, and so does
// each accepted configuration change.
void ClapPluginAdapter::buildAudioPorts() {
    inputPorts.clear();
    inputChannelTotal = 0;
    if (processor == nullptr) return;
    // The tail length is refreshed from the processor along with the ports.
    tailLength = processor->getDefaultTailSamples();
    const int layout = processor->channelLayout;
    const std::uint32_t channels = clapChannelLayout(layout).channels;
    // The output channel count is capped to the size of the output pointer arrays.
    outputChannelCount = static_cast<std::int32_t>(std::min<std::uint32_t>(channels, kMaxOutputChannels));
    auto addPort = [&](clap_id id, const char* name, std::uint32_t flags) {
        clap_audio_port_info info{};
        info.id = id;
        copyBounded(info.name, sizeof info.name, name);
        info.flags = flags;
        info.channel_count = channels;
        info.port_type = clapPortType(layout);
        info.in_place_pair = CLAP_INVALID_ID;
        inputPorts.push_back(info);
        inputChannelTotal += static_cast<std::int32_t>(channels);
    };
    // Instruments get no main input, and a side chain adds a second port with the same channel
    // count. For example, an effect with a side chain on a two-channel layout gets Main In and
    // Sidechain In, four input channels in all.
    if (processor->kind != GenericPluginInfo::KindInstrument) addPort(0, "Main In", CLAP_AUDIO_PORT_IS_MAIN);
    if (processor->usesSideChain()) addPort(1, "Sidechain In", 0);
    // The total is capped so that inputBase and the arrays in runProcessor stay in bounds.
    // Channels past the cap are never gathered.
    inputChannelTotal = std::min(inputChannelTotal, kMaxInputChannels);
}

std::uint32_t ClapPluginAdapter::getAudioPortCount(bool isInput) const {
    if (plugin == nullptr) return 0;
    // There is always exactly one output port once init has run.
    return isInput ? static_cast<std::uint32_t>(inputPorts.size()) : 1;
}

bool ClapPluginAdapter::getAudioPortInfo(std::uint32_t index, bool isInput, clap_audio_port_info* info) const {
    if (plugin == nullptr || info == nullptr) return false;
    if (isInput) {
        if (index >= inputPorts.size()) return false;
        *info = inputPorts[index];
        return true;
    }
    if (index != 0) return false;
    // The output port's shape is derived from the processor's layout on each call rather than
    // stored.
    const int layout = processor->channelLayout;
    *info = clap_audio_port_info{};
    info->id = 0;
    copyBounded(info->name, sizeof info->name, "Main Out");
    info->flags = CLAP_AUDIO_PORT_IS_MAIN;
    info->channel_count = clapChannelLayout(layout).channels;
    info->port_type = clapPortType(layout);
    info->in_place_pair = CLAP_INVALID_ID;
    return true;
}

std::uint32_t ClapPluginAdapter::getPortConfigCount() const {
    if (plugin == nullptr) return 0;
    // For example, layouts 0 through 1 give 2 configurations, and layout 1 alone gives 1.
    return static_cast<std::uint32_t>(lastLayout() - firstLayout() + 1);
}

bool ClapPluginAdapter::getPortConfig(std::uint32_t index, clap_audio_ports_config* config) const {
    if (plugin == nullptr || config == nullptr) return false;
    if (index >= getPortConfigCount()) return false;
    // Configurations are numbered from firstLayout, and each id is the layout number itself, which
    // selectPortConfig takes back unchanged.
    const int layout = firstLayout() + static_cast<int>(index);
    const ClapChannelLayout row = clapChannelLayout(layout);
    *config = clap_audio_ports_config{};
    config->id = static_cast<clap_id>(layout);
    copyBounded(config->name, sizeof config->name, row.name);
    config->input_port_count = (processor->kind != GenericPluginInfo::KindInstrument ? 1u : 0u) +
                               (processor->usesSideChain() ? 1u : 0u);
    config->output_port_count = 1;
    config->has_main_input = true;
    config->main_input_channel_count = row.channels;
    config->main_input_port_type = clapPortType(layout);
    config->has_main_output = true;
    config->main_output_channel_count = row.channels;
    config->main_output_port_type = clapPortType(layout);
    return true;
}

bool ClapPluginAdapter::selectPortConfig(clap_id configId) {
    // CLAP allows this only while deactivated; a host that calls it while active is refused,
    // since `process` may be reading the port list.
    if (plugin == nullptr || active) return false;
    // The accepted range is the same one getPortConfig lists.
    if (configId < static_cast<clap_id>(firstLayout()) || configId > static_cast<clap_id>(lastLayout()))
        return false;
    setChannelLayout(static_cast<int>(configId));
    // Ports are rebuilt after the layout change so that they describe the new layout.
    buildAudioPorts();
    return true;
}

std::uint32_t ClapPluginAdapter::getNotePortCount(bool isInput) const {
    // There is one note input and no note output.
    return plugin != nullptr && isInput ? 1 : 0;
}

bool ClapPluginAdapter::getNotePortInfo(std::uint32_t index, bool isInput, clap_note_port_info* info) const {
    if (plugin == nullptr || info == nullptr || !isInput || index != 0) return false;
    *info = clap_note_port_info{};
    info->id = 0;
    // Both dialects are accepted, and MIDI is preferred because notes are turned into MIDI
    // messages in convertNote.
    info->supported_dialects = CLAP_NOTE_DIALECT_CLAP | CLAP_NOTE_DIALECT_MIDI;
    info->preferred_dialect = CLAP_NOTE_DIALECT_MIDI;
    copyBounded(info->name, sizeof info->name, "Note Port");
    return true;
}

// ---- audio ----

clap_process_status ClapPluginAdapter::process(const clap_process* p) {
    if (!active || p == nullptr || processor == nullptr) return CLAP_PROCESS_ERROR;
    // Marks the calling thread as the audio thread for the duration of the call. Parameter changes
    // made meanwhile then go through pluginBoundQueue. The mark is cleared before returning.
    audioThread.store(std::this_thread::get_id());
    // A frame count above the signed 32-bit range is clamped to 0x7FFFFFFF.
    const auto frames = static_cast<std::int32_t>(std::min<std::uint32_t>(p->frames_count, 0x7FFFFFFF));

    // Inputs: every declared port's channels in order; what the host left out reads silence.
    bool allSilent = true;
    bool complete = true;
    std::int32_t gathered = 0;
    for (std::size_t j = 0; j < inputPorts.size(); ++j) {
        const clap_audio_buffer* buffer =
            p->audio_inputs != nullptr && j < p->audio_inputs_count ? &p->audio_inputs[j] : nullptr;
        for (std::uint32_t k = 0; k < inputPorts[j].channel_count && gathered < inputChannelTotal; ++k) {
            const float* channel = buffer != nullptr && buffer->data32 != nullptr && k < buffer->channel_count
                                       ? buffer->data32[k]
                                       : nullptr;
            inputBase[gathered++] = channel;
            if (channel == nullptr) {
                complete = false;
                continue;
            }
            // constant_mask has 64 bits, so later channels count as non-constant. A constant
            // channel is silent only if its first sample is zero. With no frames, any constant
            // channel counts as silent.
            const bool constant = k < 64 && ((buffer->constant_mask >> k) & 1u) != 0;
            if (!constant || (frames > 0 && channel[0] != 0.0f)) allSilent = false;
        }
    }
    // Declared channels the host gave nothing for are filled with null and mark the input as
    // incomplete.
    for (; gathered < inputChannelTotal; ++gathered) {
        inputBase[gathered] = nullptr;
        complete = false;
    }
    // The side chain counts as connected only when every declared input channel received a host
    // buffer.
    processor->sideChainConnected.store(complete);

    // Outputs: the first buffer's channels; channels the host did not give are not written.
    const clap_audio_buffer* out = p->audio_outputs != nullptr && p->audio_outputs_count > 0 ? p->audio_outputs : nullptr;
    // Output channels past the host's buffer get null and are not written.
    for (std::int32_t k = 0; k < outputChannelCount; ++k) {
        outputBase[k] = out != nullptr && out->data32 != nullptr && static_cast<std::uint32_t>(k) < out->channel_count
                            ? out->data32[k]
                            : nullptr;
    }

    const clap_event_transport* t = p->transport;
    // Without a transport, or with fields it does not flag, the defaults are 120 beats per minute,
    // position 0 and stopped.
    float tempo = 120.0f;
    double beats = 0.0;
    bool playing = false;
    if (t != nullptr) {
        if ((t->flags & CLAP_TRANSPORT_HAS_TEMPO) != 0 && std::isfinite(t->tempo) && t->tempo > 0.0)
            tempo = static_cast<float>(t->tempo);
        if ((t->flags & CLAP_TRANSPORT_HAS_BEATS_TIMELINE) != 0)
            beats = static_cast<double>(t->song_pos_beats) / static_cast<double>(CLAP_BEATTIME_FACTOR);
        playing = (t->flags & CLAP_TRANSPORT_IS_PLAYING) != 0;
    }
    processor->updateTransport(tempo, beats, static_cast<double>(p->steady_time), playing);

    // The run and event cursors start over on each call.
    subBlockStart = 0;
    eventIndex = 0;
    pluginChangesQueued = false;
    bool outputSilent = true;
    if (frames == 0) {
        // A call without audio (a host flushing, or stopping its transport) still carries
        // notes and values: all of them take effect now, and a run of no frames hands the
        // notes to the processor, so a note-off here does not leave its note held.
        processInputEvents(p->in_events, 0, 0, AllAtStart);
        std::int32_t flags = allSilent ? GenericPluginProcessor::SilentInput : 0;
        // The zero-frame run passes the notes queued above to the processor.
        runProcessor(0, 0, flags);
    }
    // Example: 1000 frames, pieceFrames 256 and one parameter event at frame 100. The first run
    // stops at 100, the event is applied, the next run covers 100 to 356, and runs of up to 256
    // frames follow.
    while (subBlockStart < frames) {
        const std::int32_t end =
            static_cast<std::int32_t>(std::min<std::int64_t>(frames, std::int64_t(subBlockStart) + pieceFrames));
        const std::int32_t split = processInputEvents(p->in_events, end, frames - 1, Block);
        std::int32_t flags = allSilent ? GenericPluginProcessor::SilentInput : 0;
        runProcessor(subBlockStart, split - subBlockStart, flags);
        // The output counts as silent only if every run reported silent output.
        outputSilent = outputSilent && (flags & GenericPluginProcessor::SilentOutput) != 0;
        subBlockStart = split;
    }
    // The mask is written only when the host's buffer has exactly the channels that were written.
    // All bits set tells the host that every channel is constant silence.
    if (out != nullptr && out->channel_count == static_cast<std::uint32_t>(outputChannelCount))
        p->audio_outputs[0].constant_mask = outputSilent && frames > 0 ? 0xFFFFFFFFu : 0u;
    flushOutputEvents(p->out_events);
    audioThread.store(std::thread::id());
    // A single wake covers every change queued during the call.
    if (pluginChangesQueued) wakeMainThread(this);
    return CLAP_PROCESS_CONTINUE;
}

// Missing input channels read the zero buffer, offset by nothing. Missing output channels reach
// the processor as null.
void ClapPluginAdapter::runProcessor(std::int32_t start, std::int32_t frames, std::int32_t& silenceFlags) {
    const float* inputs[kMaxInputChannels];
    float* outputs[kMaxOutputChannels];
    for (std::int32_t i = 0; i < inputChannelTotal; ++i)
        inputs[i] = inputBase[i] != nullptr ? inputBase[i] + start : zeroBuffer.data();
    for (std::int32_t k = 0; k < outputChannelCount; ++k)
        outputs[k] = outputBase[k] != nullptr ? outputBase[k] + start : nullptr;
    // The processor may set bits in silenceFlags, and process reads them after each run.
    processor->process(inputs, inputChannelTotal, outputs, outputChannelCount, frames, &silenceFlags);
}

// Consumes host events from eventIndex onward and returns where the current run must end. That is
// the time of the first parameter value later than subBlockStart, or end if none comes first.
// Notes and MIDI in the run are queued with their offset and do not split it.
std::int32_t ClapPluginAdapter::processInputEvents(const clap_input_events* in, std::int32_t end,
                                                   std::int32_t lastFrame, EventMode mode) {
    // Without a usable event list the run simply goes to end.
    if (in == nullptr || in->size == nullptr || in->get == nullptr) return end;
    const std::uint32_t count = in->size(in);
    while (static_cast<std::uint32_t>(eventIndex) < count) {
        const clap_event_header* h = in->get(in, static_cast<std::uint32_t>(eventIndex));
        // Events that are null, too short or outside the core space are skipped.
        if (h == nullptr || h->size < sizeof(clap_event_header) || h->space_id != CLAP_CORE_EVENT_SPACE_ID) {
            ++eventIndex;
            continue;
        }
        // Times past the block are taken as its last frame; times before the current run (events
        // out of order) as the run's first frame.
        std::int32_t time = subBlockStart;
        // Only Block mode reads event times. AllAtStart and Flush place every event at
        // subBlockStart.
        if (mode == Block) {
            // For example, with lastFrame 999 an event at 5000 counts as 999, and an event at 20
            // in a run starting at 100 counts as 100.
            time = static_cast<std::int32_t>(std::min<std::uint32_t>(h->time, static_cast<std::uint32_t>(lastFrame)));
            time = std::max(time, subBlockStart);
            if (time >= end) return end;
        }
        switch (h->type) {
        case CLAP_EVENT_PARAM_VALUE:
            if (h->size >= sizeof(clap_event_param_value)) {
                // Returning before eventIndex advances leaves the event for the next call. That
                // call starts its run at this time and applies the value at its start.
                if (time > subBlockStart) return time;
                const auto* e = reinterpret_cast<const clap_event_param_value*>(h);
                applyHostParameter(e->param_id, e->value);
            }
            break;
        case CLAP_EVENT_NOTE_ON:
        case CLAP_EVENT_NOTE_OFF:
        case CLAP_EVENT_NOTE_CHOKE:
            // A choke ends the note(s) at once: a note-off without velocity.
            if (mode != Flush && h->size >= sizeof(clap_event_note)) {
                clap_event_note note = *reinterpret_cast<const clap_event_note*>(h);
                if (h->type == CLAP_EVENT_NOTE_CHOKE) note.velocity = 0.0;
                convertNote(note, h->type == CLAP_EVENT_NOTE_ON, time - subBlockStart);
            }
            break;
        case CLAP_EVENT_MIDI:
            if (mode != Flush && h->size >= sizeof(clap_event_midi)) {
                const auto* e = reinterpret_cast<const clap_event_midi*>(h);
                // The three MIDI bytes are passed on as received.
                pushMidi(e->data[0], e->data[1], e->data[2], time - subBlockStart);
            }
            break;
        default:
            break;
        }
        ++eventIndex;
    }
    return end;
}

void ClapPluginAdapter::applyHostParameter(clap_id id, double value) {
    if (!isParameterId(id) || !std::isfinite(value)) return;
    // Clamping before narrowing keeps a very large double from becoming infinity as a float.
    const float v = static_cast<float>(std::clamp(value, -3.0e38, 3.0e38));
    const auto index = static_cast<std::int32_t>(id);
    processor->getParameter(index)->setValue(v, GenericPlugin::FromAdapter);
    // On the audio thread only the processor is set now, and the plug-in object follows on the
    // main thread.
    if (std::this_thread::get_id() == audioThread.load()) {
        if (!pluginBoundQueue.push(PluginBoundChange{index, v})) pluginResyncPending.store(true);
        pluginChangesQueued = true;
    } else {
        // Off the audio thread, for example an inactive flush, both objects are set at once.
        plugin->getParameter(index)->setValue(v, GenericPlugin::FromAdapter);
    }
}

void ClapPluginAdapter::pushMidi(std::uint8_t status, std::uint8_t data1, std::uint8_t data2, std::int32_t offset,
                                 std::uint8_t wildcard) {
    const MidiEvent event{MidiMessage{status, data1, data2}, offset, wildcard};
    bool receive = true;
    // When the product has a MIDI state parameter, events reach the processor only while it rounds
    // to 0. The display queue, when present, receives every event.
    if (processor->midiStateParameter != nullptr)
        receive = std::round(processor->midiStateParameter->getValue()) == 0.0f;
    if (receive) processor->getMidiEventQueue().push(event);
    if (LockFreeQueue<MidiEvent>* display = processor->getMidiDisplayQueue()) display->push(event);
}

void ClapPluginAdapter::convertNote(const clap_event_note& note, bool on, std::int32_t offset) {
    // Channel and key -1 are the host's wildcards: every channel, every key.
    const bool everyChannel = note.channel == -1;
    const bool everyKey = note.key == -1;
    // A channel outside 0 to 15 is clamped, and the wildcard becomes channel 0.
    const auto channel = static_cast<std::uint8_t>(everyChannel ? 0 : std::clamp<int>(note.channel, 0, 15));
    double velocity = note.velocity;
    // NaN and negative velocities become 0, and values above 1 become 1.
    if (!(velocity >= 0.0)) velocity = 0.0;
    velocity = std::min(velocity, 1.0);
    if (on) {
        // A note-on for "any key" plays nothing; one for "any channel" plays on the first.
        if (note.key < 0) return;
        // Keys above 127 play as 127.
        const auto key = static_cast<std::uint8_t>(std::min<int>(note.key, 127));
        // A note-on never carries velocity 0, which MIDI reads as a note-off. For example, 0.5
        // gives 63 and 0.001 gives 1.
        const auto byte = static_cast<std::uint8_t>(std::max(velocity * 127.0, 1.0));
        pushMidi(static_cast<std::uint8_t>(0x90 | channel), key, byte, offset);
        return;
    }
    // The note-off velocity is truncated, so 1.0 gives 127 and 0.5 gives 63.
    const auto byte = static_cast<std::uint8_t>(velocity * 127.0);
    // A wildcard key travels as key 0, with the flag telling the processor to expand it.
    const auto key = static_cast<std::uint8_t>(everyKey ? 0 : std::clamp<int>(note.key, 0, 127));
    // A wildcard travels as one record and is expanded where the processor delivers it, into
    // the notes held then: the audio thread's queues never take 128 or 2048 records for it.
    const std::uint8_t wildcard = static_cast<std::uint8_t>((everyKey ? MidiEvent::EveryKey : 0) |
                                                            (everyChannel ? MidiEvent::EveryChannel : 0));
    pushMidi(static_cast<std::uint8_t>(0x80 | channel), key, byte, offset, wildcard);
}

void ClapPluginAdapter::flushOutputEvents(const clap_output_events* out) {
    clap_event_param_value event;
    while (hostBoundEventQueue.pop(event)) {
        // A host that refuses an event, or gives no list, loses it.
        if (out != nullptr && out->try_push != nullptr) out->try_push(out, &event.header);
    }
}

// Called from activate, deactivate, onMainThread and the parameter and state calls. It applies
// audio-thread changes to the plug-in object in the order they were queued.
void ClapPluginAdapter::drainPluginBoundChanges() {
    if (plugin == nullptr) return;
    PluginBoundChange change;
    while (pluginBoundQueue.pop(change)) {
        if (AbstractPluginParameter* parameter = plugin->getParameter(change.index))
            parameter->setValue(change.value, GenericPlugin::FromAdapter);
    }
    // After an overflow the single changes are incomplete, so every processor value is copied
    // over.
    if (pluginResyncPending.exchange(false)) {
        for (int i = 0; i < plugin->getNumParameters(); ++i) {
            if (AbstractPluginParameter* source = processor->getParameter(i))
                plugin->getParameter(i)->setValue(source->getValue(), GenericPlugin::FromAdapter);
        }
    }
}

// ---- parameters ----

std::uint32_t ClapPluginAdapter::getParamCount() const {
    return plugin != nullptr ? static_cast<std::uint32_t>(plugin->getNumParameters()) : 0;
}

bool ClapPluginAdapter::getParamInfo(std::uint32_t index, clap_param_info* info) const {
    // isParameterId also guards the plug-in object's lookup below.
    if (info == nullptr || !isParameterId(index)) return false;
    const AbstractPluginParameter* parameter = plugin->getParameter(static_cast<int>(index));
    *info = clap_param_info{};
    info->id = index;
    // Choice parameters are marked stepped, and only automatable parameters are marked
    // automatable.
    info->flags = (parameter->automatable ? CLAP_PARAM_IS_AUTOMATABLE : 0u) |
                  (parameter->kind == AbstractPluginParameter::Choice ? CLAP_PARAM_IS_STEPPED : 0u);
    info->cookie = nullptr;
    copyBounded(info->name, sizeof info->name, parameter->name);
    // Group 0, or a group index beyond groupNames, gives an empty module text.
    const int group = parameter->owner != nullptr ? parameter->owner->getGroupIndex() : 0;
    const std::string module =
        group > 0 && group < static_cast<int>(plugin->groupNames.size()) ? plugin->groupNames[group] : std::string();
    copyBounded(info->module, sizeof info->module, module);
    info->min_value = parameter->getMinimum();
    info->max_value = parameter->getMaximum();
    info->default_value = parameter->getDefaultValue();
    return true;
}

bool ClapPluginAdapter::getParamValue(clap_id id, double* value) {
    if (value == nullptr || !isParameterId(id)) return false;
    // Draining first lets the host read values the audio thread has set but the plug-in object has
    // not yet taken.
    drainPluginBoundChanges();
    *value = plugin->getParameter(static_cast<int>(id))->getValue();
    return true;
}

bool ClapPluginAdapter::paramValueToText(clap_id id, double value, char* display, std::uint32_t size) const {
    // NaN is refused, and infinities clamp to the ends of the range.
    if (display == nullptr || size == 0 || !isParameterId(id) || std::isnan(value)) return false;
    const AbstractPluginParameter* parameter = plugin->getParameter(static_cast<int>(id));
    // A host may ask about any double; the text is the one of the nearest stored value, and the
    // narrowing to float happens only inside the range.
    const double clamped = std::clamp(value, static_cast<double>(parameter->getMinimum()),
                                      static_cast<double>(parameter->getMaximum()));
    copyBounded(display, size, parameter->getText(static_cast<float>(clamped)));
    return true;
}

bool ClapPluginAdapter::paramTextToValue(clap_id id, const char* display, double* value) const {
    if (display == nullptr || value == nullptr || !isParameterId(id)) return false;
    const AbstractPluginParameter* parameter = plugin->getParameter(static_cast<int>(id));
    float parsed = 0.0f;
    // The host's text is read for at most 4096 characters, and a NaN result is refused.
    if (!parameter->parseText(readBounded(display, 4096), parsed) || std::isnan(parsed)) return false;
    // The parser leaves note names unclamped; the host gets a value it can store.
    *value = std::clamp(static_cast<double>(parsed), static_cast<double>(parameter->getMinimum()),
                        static_cast<double>(parameter->getMaximum()));
    return true;
}

void ClapPluginAdapter::flushParams(const clap_input_events* in, const clap_output_events* out) {
    if (plugin == nullptr) return;
    // While active the host flushes on its audio thread, like process.
    if (active) audioThread.store(std::this_thread::get_id());
    // The event state is reset just as process resets it.
    pluginChangesQueued = false;
    eventIndex = 0;
    subBlockStart = 0;
    // Flush mode applies every parameter value at once and ignores notes. While inactive the
    // thread is not marked, so applyHostParameter sets the plug-in object directly.
    processInputEvents(in, 0, 0, Flush);
    flushOutputEvents(out);
    // Only an active flush has a mark to clear and changes to hand to the main thread.
    if (active) {
        audioThread.store(std::thread::id());
        if (pluginChangesQueued) wakeMainThread(this);
    }
}

// ---- state ----

bool ClapPluginAdapter::writeState(const clap_ostream* stream) {
    if (plugin == nullptr || stream == nullptr || stream->write == nullptr) return false;
    // Draining first makes the saved state include values the audio thread has set.
    drainPluginBoundChanges();
    std::stringstream memory;
    if (!saveState(memory)) return false;
    const std::string bytes = memory.str();
    std::size_t written = 0;
    // The host may accept fewer bytes than offered. For example, 10000 bytes with writes of 4096
    // each take three calls.
    while (written < bytes.size()) {
        const std::int64_t n = stream->write(stream, bytes.data() + written, bytes.size() - written);
        // A write of zero or fewer bytes fails the whole save.
        if (n <= 0) return false;
        // A host claiming more than it was offered advances the count only to the end of the
        // bytes.
        written += static_cast<std::size_t>(std::min<std::uint64_t>(static_cast<std::uint64_t>(n), bytes.size() - written));
    }
    return true;
}

bool ClapPluginAdapter::readState(const clap_istream* stream) {
    if (plugin == nullptr || stream == nullptr || stream->read == nullptr) return false;
    drainPluginBoundChanges();
    std::string bytes;
    char piece[kStateReadPiece];
    for (;;) {
        const std::int64_t n = stream->read(stream, piece, sizeof piece);
        // A read error fails the load, and a read of zero ends the input.
        if (n < 0) return false;
        if (n == 0) break;
        // A host answering more than it was asked for is not trusted with the rest.
        const auto taken = static_cast<std::size_t>(std::min<std::int64_t>(n, kStateReadPiece));
        // State larger than kMaxStateBytes is refused before anything is loaded.
        if (bytes.size() + taken > kMaxStateBytes) return false;
        bytes.append(piece, taken);
    }
    std::istringstream memory(bytes);
    if (!loadState(memory)) return false;
    // After a load the host is told to re-read every parameter value.
    if (hostParams != nullptr && hostParams->rescan != nullptr) hostParams->rescan(host, CLAP_PARAM_RESCAN_VALUES);
    return true;
}
