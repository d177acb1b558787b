/*
 * Implements the plug-in object whose instances share one process-wide ProcessState, built at
 * library load, holding the lock, instance count, instance list, controller map, preset managers
 * and shared settings. The first initialize creates those objects and the last shutdown destroys
 * them. Parameter changes pass through parameterChanged, which notifies the adapter and listener
 * at once or leaves that to the outermost endUpdate. Off the UI thread, adapter syncs go through
 * an async queue to handleAsyncEvent. The saved state is a plain-values block followed by a tagged
 * block with preset name, instance identity, modified flag and custom key/value pairs, and both
 * are parsed in full before either is applied.
 */
#include "plugin/GenericPlugin.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <sstream>

#include "foundation/BinaryData.h"
#include "foundation/Files.h"
#include "foundation/VersionInfo.h"
#include "plugin/ControllerMapping.h"
#include "plugin/GenericPluginInstanceList.h"
#include "plugin/PluginSettings.h"
#include "plugin/UndoHistory.h"
#include "plugin/parameters/AbstractPluginParameter.h"
#include "plugin/GenericPluginProcessor.h"
#include "plugin/presets/PresetCache.h"
#include "plugin/presets/PresetManager.h"

namespace {

// Built when the library loads, so that the plug-in lock exists before any instance.
GenericPlugin::ProcessState processStateInstance;

const char* const kPlainValuesTag = "QVBS";
const char* const kCustomValuesTag = "CuSV";
const char* const kPerTrackIndexKey = "_PerTrackIndex";
// Version 2 added the modified flag and version 3 the custom block; parseState still reads the
// older forms.
constexpr std::int32_t kStateVersion = 3;

// Bytes between the read position and the end, or -1 when the stream cannot tell.
std::int64_t remainingBytes(std::istream& stream) {
    // A stream that has already failed is reported as unknown rather than measured.
    if (stream.fail()) return -1;
    const std::streampos position = stream.tellg();
    if (position == std::streampos(-1)) return -1;
    stream.seekg(0, std::ios::end);
    const std::streampos end = stream.tellg();
    stream.seekg(position);
    // A stream that cannot seek to its end has its error cleared and its position restored, so the
    // caller can go on reading.
    if (end == std::streampos(-1) || stream.fail()) {
        stream.clear();
        stream.seekg(position);
        return -1;
    }
    return static_cast<std::int64_t>(end - position);
}

// Whether `count` records of at least `recordSize` bytes can still follow.
bool countFits(std::istream& stream, std::int64_t count, std::int64_t recordSize) {
    const std::int64_t remaining = remainingBytes(stream);
    // An unknown length lets the count through; only a stream known to be too short is rejected.
    // Dividing avoids overflow: 100 bytes left with 8-byte records allows at most 12.
    return remaining < 0 || count <= remaining / recordSize;
}

// "%d" on the text: a leading decimal number (after blanks), -1 when there is none.
std::int32_t parseDecimal(const std::string& text) {
    const char* begin = text.c_str();
    char* end = nullptr;
    const long long value = std::strtoll(begin, &end, 10);
    // Text without digits, such as "abc", gives -1.
    if (end == begin) return -1;
    // Out-of-range numbers clamp, e.g. "99999999999" gives 2147483647.
    return static_cast<std::int32_t>(std::clamp<long long>(value, std::numeric_limits<std::int32_t>::min(),
                                                           std::numeric_limits<std::int32_t>::max()));
}

} // namespace

// Named, not anonymous: GenericPlugin::ParsedState holds one, and a member whose type has
// internal linkage is an error wherever this file is compiled as part of a larger unit.
namespace generic_plugin_state {

// `present` says the tag was found. The per-track index is held apart from `values`, so it never
// appears among the custom values.
struct CustomBlock {
    bool present = false;
    std::map<std::string, std::string> values;
    bool hasPerTrackIndex = false;
    std::int32_t perTrackIndex = -1;
};

} // namespace generic_plugin_state

namespace {

using generic_plugin_state::CustomBlock;

// Reads a custom key/value block into `block`. A missing block rewinds the stream to where it
// would have begun and answers true; a malformed one answers false.
bool parseCustomBlock(BinaryDataReader& reader, CustomBlock& block) {
    std::istream* stream = reader.stream();
    if (stream == nullptr) return false;
    // The start position is recorded only on a healthy stream, so there is something to rewind to.
    const bool hadFailed = stream->fail();
    const std::streampos start = hadFailed ? std::streampos(-1) : stream->tellg();
    // Without the tag, the error state is cleared and, when a start was known, the stream rewinds
    // so the following data reads from where the block would have begun.
    if (!reader.readHeader(kCustomValuesTag)) {
        stream->clear();
        if (start != std::streampos(-1)) stream->seekg(start);
        return true;
    }
    block.present = true;
    const std::int32_t count = reader.readInt32();
    if (!reader.ok() || count < 0) return false;
    // A pair is at least two string lengths.
    if (!countFits(*stream, count, 8)) return false;
    for (std::int32_t i = 0; i < count; ++i) {
        std::string key = reader.readString();
        std::string value = reader.readString();
        if (!reader.ok()) return false;
        // The per-track key is taken out of the map, and its text goes through parseDecimal, so a
        // non-number becomes -1.
        if (key == kPerTrackIndexKey) {
            block.hasPerTrackIndex = true;
            block.perTrackIndex = parseDecimal(value);
        } else {
            block.values[std::move(key)] = std::move(value);
        }
    }
    return true;
}

} // namespace

// Wraps every 2^32 ms; callers subtract unsigned values, so a wrapped difference stays right: now
// 3 and last 4294967290 give 9.
std::uint32_t steadyMilliseconds() {
    const auto since = std::chrono::steady_clock::now().time_since_epoch();
    return static_cast<std::uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(since).count());
}

GenericPlugin::ProcessState& GenericPlugin::processState() {
    return processStateInstance;
}

std::mt19937& GenericPlugin::randomEngine() {
    // Seeded once, with wall-clock seconds, on the first call; the constructor makes that call.
    static std::mt19937 engine(static_cast<std::mt19937::result_type>(
        std::chrono::system_clock::to_time_t(std::chrono::system_clock::now())));
    return engine;
}

void GenericPlugin::TrackContext::getLocation(Location& out) const {
    // An empty index list is passed as a null pointer with count 0.
    out.indices = locationIndices.empty() ? nullptr : locationIndices.data();
    out.count = static_cast<std::int32_t>(locationIndices.size());
    out.trackPosition = trackPosition;
}

// ---- construction, start-up and shutdown ----

GenericPlugin::GenericPlugin()
    : GenericPluginBase(&parameters, 1), interfaceSettings(this), parameters(this) {
    // The constructing thread counts as the UI thread until setInterfaceListener records another.
    const std::thread::id self = std::this_thread::get_id();
    uiThreadId.store(self);
    // A thread that owns a visible window would count as a UI thread too; the framework sees
    // no windows here, so a plug-in built elsewhere gets its queue when the editor attaches.
    if (processState().uiThread.load() == self) createAsyncQueue();
    randomEngine();
    // Guarantees an empty group name is registered, so registerGroup("") finds it instead of
    // adding one.
    if (std::find(groupNames.begin(), groupNames.end(), std::string()) == groupNames.end()) {
        groupNames.emplace_back();
    }
    interfaceSettings.sectionName = "InterfaceSettings";
}

// initialize sets currentPreset and shutdown nulls it, so a non-null value means shutdown has not
// run.
GenericPlugin::~GenericPlugin() {
    // A product that forgot shutdown must not leave this object in the instance list.
    if (currentPreset != nullptr) shutdown();
}

void GenericPlugin::createAsyncQueue() {
    // Each call adds a queue. Older queues stay owned in ownedQueues, so a pointer another thread
    // loaded before the swap stays valid.
    std::unique_ptr<AsyncEventQueue> queue = AsyncEventQueue::create();
    queue->event().setHandler(this, &GenericPlugin::handleAsyncEvent);
    asyncQueue.store(queue.get());
    ownedQueues.push_back(std::move(queue));
}

IAudioSource* GenericPlugin::getAudioSource(std::int32_t index) const {
    if (index < 0 || index >= static_cast<std::int32_t>(audioSources.size())) return nullptr;
    return audioSources[static_cast<std::size_t>(index)].get();
}

ILevelSource* GenericPlugin::getLevelSource(std::int32_t channel, std::int32_t index) const {
    // Channels are bounded by the current layout, although level sources exist for 16.
    if (channel < 0 || channel >= GenericPluginProcessor::channelCountOfLayout(channelLayout)) return nullptr;
    if (index < 0 || index >= numLevelSourcesPerChannel) return nullptr;
    // Extra sources come first. With 3 per channel and 2 extras, channel 1, index 2 is source 1·3
    // + 2 + 2 = 7.
    return getLevelSourceByIndex(channel * numLevelSourcesPerChannel + numExtraLevelSources + index);
}

ILevelSource* GenericPlugin::getLevelSourceByIndex(std::int32_t index) const {
    if (index < 0 || index >= static_cast<std::int32_t>(levelSources.size())) return nullptr;
    return levelSources[static_cast<std::size_t>(index)].get();
}

void GenericPlugin::refreshLevelGroups() {
    for (std::size_t i = 0; i < levelGroups.size(); ++i) {
        if (LevelGroup* group = levelGroups[i].get()) {
            // Channels beyond the layout get null.
            for (std::int32_t c = 0; c < 16; ++c) group->channels[c] = getLevelSource(c, static_cast<std::int32_t>(i));
        }
    }
}

void GenericPlugin::setSampleRate(float rate) {
    // NaN, infinities, zero and negative rates are ignored.
    if (!std::isfinite(rate) || !(rate > 0.0f)) return;
    // Changes no larger than the float epsilon count as the same rate and skip the resize.
    if (!(std::fabs(rate - sampleRate) > 1.1920929e-07f)) return;
    sampleRate = rate;
    for (const auto& proxy : audioSources) proxy->setSampleRate(rate);
    sampleRateChanged();
}

void GenericPlugin::setTrackInfo(const TrackContext& context) {
    // Only plug-ins with the FollowsTrack flag take track information.
    if ((flags & FollowsTrack) == 0) return;
    if (context.name == trackContext.name && context.colour == trackContext.colour &&
        context.locationIndices == trackContext.locationIndices &&
        context.trackPosition == trackContext.trackPosition && context.projectName == trackContext.projectName)
        return;
    trackContext.name = context.name;
    trackContext.colour = context.colour;
    trackContext.locationIndices = context.locationIndices;
    trackContext.trackPosition = context.trackPosition;
    trackContext.projectName = context.projectName;
    notifyListener(NotifyTrackInfo, 0);
    // A name that follows the track is derived again from the new track name.
    if (nameFollowsTrack) makeUniqueInstanceName(std::string());
}

void GenericPlugin::initialize() {
    ProcessState& process = processState();
    // The process lock spans the whole start-up, so two instances cannot both run the
    // first-instance branch.
    ILock::ScopedLock guard(process.lock);
    // The count rises before any work. The catch lowers it again, so after a throw the next
    // instance is again treated as the first.
    const bool first = ++process.instanceCount == 1;
    try {
        if (first) {
            enterInstanceList(true);
            process.frameworkFlags = FrameworkNoScalingAdjustments;
            initSharedObjects();
            settings = createSettings();
            firstInstanceStartup();
        } else {
            enterInstanceList(false);
            settings = createSettings();
            loadSettings();
        }
        settings->active = true;
        if (process.sharedSettings != nullptr) process.sharedSettings->active = true;
        if (process.controllerMap != nullptr) {
            // Each instance adds its own handler; shutdown removes it.
            process.controllerMap->changedEvent.addHandler(this, &GenericPlugin::onControllerMappingChanged);
        }
        currentPreset = new CurrentPresetInfo();
        // 100 steps back: the newest state and the 100 before it.
        undoHistory = new UndoHistory(this, kUndoSteps + 1);
        compareStates = new CompareStates(this, 2);
        // One row of collections per component preset manager.
        componentCollections.resize(process.componentPresetManagers.size());
        // The audio proxies all share this lock; readDisplayData holds it while they read.
        displayLock = CriticalSection::create();
        for (int i = 0; i < numAudioSources; ++i)
            audioSources.push_back(std::make_unique<AudioSourceProxy>(displayLock, 44100.0f));
        // Level sources are made for 16 channels whatever the layout, plus the extras, matching
        // the indexing of getLevelSource.
        for (int i = 0; i < 16 * numLevelSourcesPerChannel + numExtraLevelSources; ++i)
            levelSources.push_back(std::make_unique<LevelSourceProxy>());
        for (int i = 0; i < numSpectrumSources; ++i) spectrumSources.push_back(std::make_unique<SpectrumSourceProxy>());
        levelGroups.resize(static_cast<std::size_t>(std::max(numLevelSourcesPerChannel, 0)));
    } catch (...) {
        --process.instanceCount;
        throw;
    }
}

void GenericPlugin::enterInstanceList(bool firstInstance) {
    ProcessState& process = processState();
    // The first instance, or any instance finding no list, obtains the list: the shared one with
    // FeatureSharedInstanceList, otherwise a new list starting with this instance. Later instances
    // only add themselves.
    if (firstInstance || process.instanceList == nullptr) {
        if ((flags & FeatureSharedInstanceList) != 0) {
            process.instanceList = GenericPluginInstanceList::getSharedInstanceList(this);
        } else {
            process.instanceList = new GenericPluginInstanceList(nullptr, this);
        }
    } else {
        process.instanceList->addInstance(this);
    }
}

void GenericPlugin::initSharedObjects() {
    ProcessState& process = processState();
    process.versionInfo = new VersionInfo(name);
    process.controllerMap = new ControllerMapping();
    if ((flags & FeaturePresetCache) != 0) {
        std::string folder = makerAppDataFolder(std::string());
        folder.pop_back(); // no sub-folder
        createDirectories(folder);
        process.presetCache = new PresetCache(folder + "PresetCache.dat");
    }
    // The cache is null when FeaturePresetCache is off.
    process.mainPresetManager = new PresetManager(std::string(), getPresetExtension(), process.presetCache);
    process.presetVersion[0] = 1;
    process.presetVersion[1] = 0;
    process.sharedSettings = createSharedSettings();
}

GenericPlugin::Settings* GenericPlugin::createSettings() {
    return new Settings(this);
}

GenericPlugin::SharedSettings* GenericPlugin::createSharedSettings() {
    return new SharedSettings(processState().versionInfo);
}

void GenericPlugin::shutdown() {
    ProcessState& process = processState();
    ILock::ScopedLock guard(process.lock);
    if (process.controllerMap != nullptr) {
        process.controllerMap->changedEvent.removeHandler(this, &GenericPlugin::onControllerMappingChanged);
    }
    if (process.instanceList != nullptr) {
        // The handle returned on removal is released here, still under the process lock.
        releaseModuleHandle(process.instanceList->removeInstance(this));
    }
    // The last instance tears down the shared objects; the clamp keeps an extra shutdown from
    // driving the count negative.
    if (--process.instanceCount <= 0) {
        process.instanceCount = 0;
        process.instanceList = nullptr;
        shutdownSharedObjects();
    }
    // The audio proxies hold displayLock, so they go before the lock is deleted.
    audioSources.clear();
    levelGroups.clear();
    levelSources.clear();
    spectrumSources.clear();
    delete displayLock;
    displayLock = nullptr;
    delete settings;
    settings = nullptr;
    delete compareStates;
    compareStates = nullptr;
    delete undoHistory;
    undoHistory = nullptr;
    delete currentPreset;
    currentPreset = nullptr;
    // Collections are raw pointers owned here and deleted row by row.
    for (std::vector<PresetParameterCollection*>& row : componentCollections) {
        for (PresetParameterCollection* collection : row) delete collection;
        row.clear();
    }
    componentCollections.clear();
}

void GenericPlugin::createComponentCollections(int componentKind, int count) {
    if (componentKind < 0 || count < 0) return;
    // Rows grow on demand. Asking again for a kind deletes its old collections before making new
    // ones.
    if (static_cast<std::size_t>(componentKind) >= componentCollections.size()) {
        componentCollections.resize(static_cast<std::size_t>(componentKind) + 1);
    }
    std::vector<PresetParameterCollection*>& row =
        componentCollections[static_cast<std::size_t>(componentKind)];
    for (PresetParameterCollection* collection : row) delete collection;
    row.clear();
    for (int i = 0; i < count; ++i) row.push_back(new PresetParameterCollection(this));
}

void GenericPlugin::shutdownSharedObjects() {
    ProcessState& process = processState();
    // The map is saved while it still exists, then freed.
    saveControllerMap();
    delete process.controllerMap;
    process.controllerMap = nullptr;
    delete process.mainPresetManager;
    process.mainPresetManager = nullptr;
    delete process.presetCache;
    process.presetCache = nullptr;
    delete process.versionInfo;
    process.versionInfo = nullptr;
    delete process.sharedSettings;
    process.sharedSettings = nullptr;
    for (PresetManager* manager : process.componentPresetManagers) delete manager;
    process.componentPresetManagers.clear();
}

// ---- simple answers ----

void GenericPlugin::addParameterAlias(AbstractPluginParameter* parameter, const std::string& alias) {
    if (parameter == nullptr) return;
    // Preset files that name the parameter by the alias still find it.
    parameter->aliases.push_back(alias);
    const auto& registered = parameters.parameters;
    const auto found = std::find(registered.begin(), registered.end(), parameter);
    if (found != registered.end())
        parameters.nameMap.emplace(alias, static_cast<int>(found - registered.begin()));
}

int GenericPlugin::registerGroup(const std::string& groupName) {
    auto found = std::find(groupNames.begin(), groupNames.end(), groupName);
    if (found != groupNames.end()) return static_cast<int>(found - groupNames.begin());
    groupNames.push_back(groupName);
    return static_cast<int>(groupNames.size()) - 1;
}

std::string GenericPlugin::getDefaultPresetName() const {
    // Kind 1 gets "Default Sound"; every other kind gets "Default Setting".
    return kind == 1 ? "Default Sound" : "Default Setting";
}

PresetManager* GenericPlugin::getPresetManager(int index) const {
    const ProcessState& process = processState();
    if (index == -1) return process.mainPresetManager;
    if (index < 0 || index >= static_cast<int>(process.componentPresetManagers.size())) return nullptr;
    return process.componentPresetManagers[static_cast<std::size_t>(index)];
}

// The default only clamps negative sizes to 0. setEditorSize answers false, meaning the editor was
// not resized.
void GenericPlugin::getEditorSize(int& width, int& height) const {
    width = std::max(width, 0);
    height = std::max(height, 0);
}

bool GenericPlugin::setEditorSize(int width, int height) {
    getEditorSize(width, height);
    return false;
}

std::string GenericPlugin::getFullProductName() {
    const VersionInfo* version = processState().versionInfo;
    // The text is cached in productNameText. Before versionInfo exists, the plain name is used.
    productNameText = version != nullptr ? version->fullName() + version->majorVersionSuffix() : name;
    return productNameText;
}

std::int32_t GenericPlugin::getPluginCode() const {
    // Packs up to four characters, first one highest, padding with zero bytes: "AB" becomes
    // 0x41420000.
    std::uint32_t packed = 0;
    for (std::size_t i = 0; i < 4; ++i) {
        const unsigned char c = i < code.size() ? static_cast<unsigned char>(code[i]) : 0;
        packed = (packed << 8) | c;
    }
    return static_cast<std::int32_t>(packed);
}

// ---- edits and notifications ----

void GenericPlugin::beginParameterEdit(int index) {
    if (adapter != nullptr) adapter->beginParameterEdit(index);
}

void GenericPlugin::editParameter(int index, float value) {
    if (adapter != nullptr) adapter->editParameter(index, value);
}

void GenericPlugin::endParameterEdit(int index) {
    if (adapter != nullptr) adapter->endParameterEdit(index);
}

void GenericPlugin::beginUpdate() {
    // Nesting depth; only the endUpdate that brings it back to zero notifies.
    updateDepth.fetch_add(1);
}

// The value is applied, counted and marks the preset modified. Inside an update, only the kind of
// sync owed is recorded, and notification waits for endUpdate while the depth is still positive.
void GenericPlugin::parameterChanged(int index, float value, int changeFlags) {
    if (AbstractPluginParameter* parameter = getParameter(index)) parameter->applyValue(value);
    parameterChangedHook(index);
    changeCount.fetch_add(1);
    if (currentPreset != nullptr) currentPreset->modified = true;
    if (updateDepth.load() > 0) {
        if ((changeFlags & FromAdapter) == 0) {
            pendingSync.store(SyncAdapter);
        } else {
            int expected = SyncNone;
            // Only SyncNone is replaced, so an adapter sync already owed is not weakened to a
            // listener-only one.
            pendingSync.compare_exchange_strong(expected, SyncFromAdapterOnly);
        }
        if (updateDepth.load() > 0) return;
    }
    if ((changeFlags & FromAdapter) == 0) notifyAdapter(index);
    notifyListener(NotifyParameterValues, index);
}

void GenericPlugin::endUpdate() {
    const int before = updateDepth.fetch_sub(1);
    const int sync = pendingSync.load();
    // Only the outermost endUpdate with something pending notifies. A batch made only of adapter
    // changes refreshes the listener without echoing back to the adapter.
    if (before != 1 || sync == SyncNone) return;
    if (sync != SyncFromAdapterOnly) notifyAdapter(pendingIndex.load());
    pendingIndex.store(-1);
    notifyListener(NotifyParameterValues, -1);
    pendingSync.store(SyncNone);
}

void GenericPlugin::jumpToParameterValues() {
    int expected = -1;
    // -2 asks the adapter to jump to the values. It is set only over the idle -1, so a pending
    // reset (-3) is not overwritten.
    pendingIndex.compare_exchange_strong(expected, -2);
}

void GenericPlugin::resetProcessing() {
    pendingIndex.store(-3);
}

void GenericPlugin::notifyAdapter(int index) {
    if (adapter == nullptr) return;
    AsyncEventQueue* queue = asyncQueue.load();
    // Off the UI thread with a queue, the index is posted sign-extended; handleAsyncEvent
    // truncates it back, so -2 arrives as -2.
    if (std::this_thread::get_id() != uiThreadId.load() && queue != nullptr) {
        queue->post(AsyncSyncParameter, static_cast<std::uint64_t>(static_cast<std::int64_t>(index)));
    } else {
        adapter->syncParameter(index);
    }
}

void GenericPlugin::notifyListener(int code, int value) {
    // busyCount lets setInterfaceListener wait until no call is still using the old listener.
    busyCount.fetch_add(1);
    if (Listener* current = listener.load()) current->notify(code, value);
    busyCount.fetch_sub(1);
}

void GenericPlugin::handleAsyncEvent(void* sender) {
    auto* queue = static_cast<AsyncEventQueue*>(sender);
    const std::uint64_t data = queue->data();
    switch (queue->code()) {
    case AsyncLatencyChanged:
        if (adapter != nullptr) adapter->latencyChanged();
        break;
    case AsyncProgramChange:
        // Bank in bits 8–31 and program in the low 8 bits: 0x0203 selects bank 2, program 3.
        selectProgram(static_cast<int>((data >> 8) & 0xFFFFFF), static_cast<int>(data & 0xFF));
        break;
    case AsyncSyncParameter: {
        const auto index = static_cast<std::int32_t>(data);
        // Negative marker indexes pass this check and reach syncParameter.
        if (index < getNumParameters() && adapter != nullptr) adapter->syncParameter(index);
        break;
    }
    default:
        break;
    }
}

void GenericPlugin::selectProgram(int bank, int program) {
    PresetManager* manager = processState().mainPresetManager;
    if (manager == nullptr || bank < 0 || program < 0) return;
    std::vector<PresetEntry*> presets;
    manager->getAllPresets(presets);
    // 128 programs per bank over the flat preset list: bank 2, program 3 is entry 259.
    const long long index = static_cast<long long>(bank) * 128 + program;
    if (index >= static_cast<long long>(presets.size())) return;
    // A copy: loading may rescan the folders, which frees the manager's entries.
    const PresetEntry entry = *presets[static_cast<std::size_t>(index)];
    ErrorResult result;
    loadPreset(result, entry);
}

void GenericPlugin::onControllerMappingChanged(void* /*sender*/) {
    if (adapter != nullptr) adapter->controllerMappingChanged();
    notifyListener(NotifyControllerMap, 0);
}

void GenericPlugin::receive(const MidiMessage& message) {
    if (adapter != nullptr) adapter->sendMidiToProcessor(message);
}

void GenericPlugin::setInterfaceListener(Listener* newListener) {
    const std::thread::id self = std::this_thread::get_id();
    // A listener set from another thread, or before any queue exists, makes this thread the UI
    // thread with a fresh queue.
    if (newListener != nullptr && (self != uiThreadId.load() || asyncQueue.load() == nullptr)) {
        uiThreadId.store(self);
        createAsyncQueue();
    }
    listener.store(newListener);
    // The next readDisplayData drops the MIDI activity it reads. The wait below returns only when
    // no notify or poll is still inside the old listener.
    displayRestart = true;
    while (busyCount.load() != 0) std::this_thread::sleep_for(std::chrono::milliseconds(50));
}

void GenericPlugin::pollDisplayData(IGenericPluginListener* caller) {
    Listener* current = listener.load();
    // Only the current listener may trigger a transfer.
    if (current == nullptr || caller != static_cast<IGenericPluginListener*>(current)) return;
    const std::uint32_t now = steadyMilliseconds();
    const std::uint32_t elapsed = now - lastDisplayPoll;
    // At most one transfer every 5 ms; the elapsed time goes to the adapter.
    if (elapsed < 5) return;
    lastDisplayPoll = now;
    busyCount.fetch_add(1);
    if (adapter != nullptr) adapter->transferDisplayData(elapsed);
    busyCount.fetch_sub(1);
}

// ---- state stream ----

bool GenericPlugin::writeBinaryState(std::ostream& stream) const {
    BinaryDataWriter writer(&stream);
    const int count = getNumParameters();
    // Tag, the parameter count, then one float per parameter; a missing parameter writes 0.
    writer.writeHeader(kPlainValuesTag, 1);
    writer.write(static_cast<std::int32_t>(count));
    if (writer.ok()) {
        for (int i = 0; i < count; ++i) {
            const AbstractPluginParameter* parameter = getParameter(i);
            writer.write(parameter != nullptr ? parameter->getValue() : 0.0f);
        }
    }
    return writer.ok();
}

// Holds everything the tagged block carries, so nothing is applied unless the whole block parsed.
struct GenericPlugin::ParsedState {
    std::int32_t version = 0;
    std::string programName;
    std::int32_t instanceId = -1;
    bool nameFollowsTrack = true;
    std::string instanceName;
    bool hasModified = false;
    bool modified = false;
    bool hasCustomBlock = false;
    CustomBlock custom;
};

bool GenericPlugin::parseBinaryState(std::istream& stream, std::vector<float>& values) const {
    BinaryDataReader reader(&stream);
    if (!reader.readHeader(kPlainValuesTag)) return false;
    const std::int32_t stored = reader.readInt32();
    if (!reader.ok()) return false;
    values.clear();
    if (stored > 0) {
        // The count is checked against the bytes left, 4 per value, before any loop.
        if (!countFits(stream, stored, 4)) return false;
        // The reservation is capped at 65536 so that a huge count on a stream of unknown length
        // does not allocate up front.
        values.reserve(static_cast<std::size_t>(std::min<std::int32_t>(stored, 1 << 16)));
        for (std::int32_t i = 0; i < stored; ++i) {
            // A value that is not a number (a damaged or foreign session) is kept here and clamped
            // by applyBinaryState, so one bad value does not cost the user the whole session.
            const float value = reader.readFloat();
            if (!reader.ok()) return false;
            values.push_back(value);
        }
    }
    return true;
}

void GenericPlugin::applyBinaryState(const std::vector<float>& values) {
    beginUpdate();
    const int count = getNumParameters();
    for (int i = 0; i < count; ++i) {
        AbstractPluginParameter* parameter = getParameter(i);
        if (parameter == nullptr) continue;
        // Missing trailing values take the parameter's default; extra stored values are ignored.
        float value = i < static_cast<int>(values.size()) ? values[static_cast<std::size_t>(i)]
                                                          : parameter->getDefaultValue();
        // NaN takes the minimum, an infinity the end of the range it points to.
        if (!std::isfinite(value))
            value = value > 0.0f ? parameter->getMaximum() : parameter->getMinimum();
        parameter->setValue(value, FromAdapter);
    }
    // Sets pendingIndex to -2 unless another marker is set. endUpdate passes it to notifyAdapter
    // when an adapter sync is owed, then resets it to -1.
    jumpToParameterValues();
    endUpdate();
}

bool GenericPlugin::readBinaryState(std::istream& stream) {
    std::vector<float> values;
    if (!parseBinaryState(stream, values)) return false;
    applyBinaryState(values);
    return true;
}

bool GenericPlugin::saveState(std::ostream& stream) {
    // The plain-values block comes first and the tagged block follows; a failed first write skips
    // the second.
    return writeBinaryState(stream) && writeState(stream);
}

bool GenericPlugin::loadState(std::istream& stream) {
    std::vector<float> values;
    ParsedState parsed;
    // Both blocks are parsed before either is applied, so a damaged tagged block leaves parameters
    // and identity untouched.
    if (!parseBinaryState(stream, values) || !parseState(stream, parsed)) return false;
    applyBinaryState(values);
    applyState(parsed);
    return true;
}

void GenericPlugin::writeCustomValues(BinaryDataWriter& writer, bool shortForm) const {
    writer.writeHeader(kCustomValuesTag, 1);
    // The count includes the per-track entry unless the short form is asked for.
    writer.write(static_cast<std::int32_t>(customValues.size() + (shortForm ? 0 : 1)));
    for (const auto& [key, value] : customValues) {
        writer.writeString(key);
        writer.writeString(value);
    }
    if (!shortForm) {
        writer.writeString(kPerTrackIndexKey);
        // Written as decimal text, which parseDecimal reads back.
        writer.writeString(std::to_string(perTrackIndex));
    }
}

// Consumes a custom block and discards it, with the same rewind rule when none is present.
bool GenericPlugin::skipCustomValues(BinaryDataReader& reader) {
    CustomBlock block;
    return parseCustomBlock(reader, block);
}

bool GenericPlugin::readCustomValues(BinaryDataReader& reader) {
    CustomBlock block;
    if (!parseCustomBlock(reader, block)) return false;
    customValues = std::move(block.values);
    if (block.hasPerTrackIndex) perTrackIndex = block.perTrackIndex;
    notifyListener(NotifyCustomValues, 0);
    return true;
}

bool GenericPlugin::writeState(std::ostream& stream) {
    BinaryDataWriter writer(&stream);
    // The plug-in code is the tag; parseState demands it back.
    writer.writeHeader(code, kStateVersion);
    writer.writeString(currentPreset != nullptr ? currentPreset->name.get() : std::string());
    writer.write(instanceId);
    writer.write(static_cast<std::int32_t>(nameFollowsTrack ? 1 : 0));
    writer.writeString(instanceName);
    writer.write(
        static_cast<std::int32_t>(currentPreset != nullptr && currentPreset->modified.get() ? 1 : 0));
    writeCustomValues(writer, false);
    return writer.ok();
}

bool GenericPlugin::parseState(std::istream& stream, ParsedState& parsed) const {
    BinaryDataReader reader(&stream);
    // The tag must be exactly the plug-in code; a shorter code is padded with zero bytes.
    if (!reader.readHeader(code)) return false;
    parsed.version = reader.version();
    parsed.programName = reader.readString();
    parsed.instanceId = reader.readInt32();
    parsed.nameFollowsTrack = reader.readInt32() != 0;
    parsed.instanceName = reader.readString();
    // Fields are read by version: 2 adds the modified flag and 3 the custom block.
    if (parsed.version >= 2) {
        parsed.hasModified = true;
        parsed.modified = reader.readInt32() != 0;
    }
    if (!reader.ok()) return false;
    if (parsed.version >= 3) {
        parsed.hasCustomBlock = true;
        if (!parseCustomBlock(reader, parsed.custom)) return false;
    }
    return reader.ok();
}

void GenericPlugin::applyState(ParsedState& parsed) {
    setCurrentPresetName(parsed.programName, -1);
    IGenericPluginInstanceList* list = processState().instanceList;
    {
        ILock::ScopedLock guard(list);
        nameFollowsTrack = parsed.nameFollowsTrack;
        if (instanceName != parsed.instanceName) {
            instanceName = parsed.instanceName;
            // findInstance bisects: the list must stay in name order.
            if (list != nullptr) list->sortInstances();
        }
        // A stored ID is adopted only if the list grants it; otherwise the current ID stays.
        if (parsed.instanceId != -1 && parsed.instanceId != instanceId && list != nullptr &&
            list->claimInstanceId(parsed.instanceId)) {
            instanceId = parsed.instanceId;
        }
    }
    if (parsed.hasModified && currentPreset != nullptr) currentPreset->modified = parsed.modified;
    // The custom values are replaced outright. A state without a custom block (version below 3)
    // leaves them empty.
    customValues = std::move(parsed.custom.values);
    if (parsed.custom.hasPerTrackIndex) perTrackIndex = parsed.custom.perTrackIndex;
    notifyListener(NotifyCustomValues, 0);
}

bool GenericPlugin::readState(std::istream& stream) {
    ParsedState parsed;
    if (!parseState(stream, parsed)) return false;
    applyState(parsed);
    return true;
}

// True only if the stream matches the current state. The plain-values block is compared byte for
// byte with a fresh serialization, then the tagged fields one by one.
bool GenericPlugin::compareState(std::istream& stream) {
    std::ostringstream block;
    writeBinaryState(block);
    const std::string current = block.str();
    // An unknown length (-1) also fails here, since it is below any block size.
    if (remainingBytes(stream) < static_cast<std::int64_t>(current.size())) return false;
    std::string stored(current.size(), '\0');
    stream.read(stored.data(), static_cast<std::streamsize>(stored.size()));
    if (!stream || stored != current) return false;

    BinaryDataReader reader(&stream);
    if (!reader.readHeader(code)) return false;
    const std::int32_t version = reader.version();
    const std::string programName = reader.readString();
    const std::string currentName = currentPreset != nullptr ? currentPreset->name.get() : std::string();
    if (programName != currentName) return false;
    // The instance ID is skipped and never compared.
    reader.readInt32();
    const bool follows = reader.readInt32() != 0;
    if (follows != nameFollowsTrack) return false;
    const std::string storedName = reader.readString();
    // The stored name matters only for a fixed name; a name that follows the track is derived
    // anyway.
    if (!nameFollowsTrack && storedName != instanceName) return false;
    // Version 1 has no modified flag to compare.
    if (version < 2) return true;
    const bool modified = reader.readInt32() != 0;
    return modified == (currentPreset != nullptr && currentPreset->modified.get());
}

bool GenericPlugin::setCurrentPresetName(const std::string& presetName, int mode) {
    // An unchanged name is a no-op answering false.
    if (currentPreset == nullptr || presetName == currentPreset->name.get()) return false;
    currentPreset->name = presetName;
    PresetManager* manager = processState().mainPresetManager;
    const PresetEntry* entry = manager != nullptr ? manager->findPresetByName(presetName, 0) : nullptr;
    // The path comes from the main preset manager by name, and is empty when no preset has that
    // name.
    currentPreset->path = entry != nullptr ? entry->path : std::string();
    // Only mode -2 tells the adapter that the state changed.
    if (mode == -2 && adapter != nullptr) adapter->stateChanged(0);
    notifyListener(NotifyCurrentPreset, 0);
    return true;
}

// ---- instance identity ----

std::int32_t GenericPlugin::getInstanceId() {
    IGenericPluginInstanceList* list = processState().instanceList;
    // An ID is drawn from the list on first request.
    if (instanceId == -1 && list != nullptr) instanceId = list->newInstanceId();
    return instanceId;
}

bool GenericPlugin::isInstanceId(std::int32_t id) const {
    // -1 means no ID yet and never matches.
    return instanceId != -1 && instanceId == id;
}

std::string GenericPlugin::getDisplayName() const {
    if (nameFollowsTrack && !trackContext.name.empty()) return trackContext.name;
    return instanceName;
}

void GenericPlugin::setInstanceName(const std::string& text) {
    const bool empty = text.empty();
    // Empty text means following the track. Staying in that mode, or keeping the same fixed name,
    // changes nothing.
    if (empty == nameFollowsTrack) {
        if (nameFollowsTrack || text == instanceName) return;
    }
    nameFollowsTrack = empty;
    makeUniqueInstanceName(text);
    if (adapter != nullptr) adapter->stateChanged(1);
}

void GenericPlugin::makeUniqueInstanceName(const std::string& text) {
    // A fixed name that is empty or unchanged needs no work.
    if (!nameFollowsTrack && (text.empty() || text == instanceName)) return;
    IGenericPluginInstanceList* list = processState().instanceList;
    ILock::ScopedLock guard(list);
    std::string candidate = text;
    if (nameFollowsTrack) {
        const VersionInfo* version = processState().versionInfo;
        const std::string base = !trackContext.name.empty()
                                     ? trackContext.name
                                     : (version != nullptr ? version->productName() : name);
        candidate = base;
        // Suffixes start at 2: "Bass", "Bass (2)", "Bass (3)". The search stops at a free name or
        // one this instance already holds.
        for (int n = 1; list != nullptr;) {
            IGenericPlugin* holder = list->findInstance(candidate);
            if (holder == nullptr || holder == static_cast<IGenericPlugin*>(this)) break;
            ++n;
            candidate = base + " (" + std::to_string(n) + ")";
        }
    }
    if (candidate != instanceName) {
        instanceName = candidate;
        // Renaming re-sorts the list to keep the order its lookups rely on.
        if (list != nullptr) list->sortInstances();
        notifyListener(NotifyInstanceName, 0);
    }
}

void GenericPlugin::writeLevelRequests(std::ostream& stream) {
    BinaryDataWriter writer(&stream);
    // One request byte per level proxy, all of them, each cleared as it is sent.
    for (const auto& proxy : levelSources) writer.write(proxy->takeRequests());
}

// Sections are read in a fixed order: audio sources under displayLock, level sources, spectra,
// tempo with four stamps, then MIDI records. A failed section fails the stream, so everything
// after it keeps its old values.
void GenericPlugin::readDisplayData(std::istream& stream) {
    {
        ILock::ScopedLock guard(displayLock);
        for (const auto& proxy : audioSources) proxy->readFromStream(stream);
    }
    // Only the current layout's channels plus the extras are read, not all 16 allocated.
    const std::size_t levels = static_cast<std::size_t>(std::max(
        GenericPluginProcessor::channelCountOfLayout(channelLayout) * numLevelSourcesPerChannel + numExtraLevelSources,
        0));
    for (std::size_t i = 0; i < levels && i < levelSources.size(); ++i) levelSources[i]->readFromStream(stream);
    for (const auto& proxy : spectrumSources) proxy->readFromStream(stream);

    BinaryDataReader reader(&stream);
    const float tempo = reader.readFloat();
    std::int64_t stamps[4];
    for (std::int64_t& stamp : stamps) stamp = reader.readInt64();
    // Tempo and stamps change only when all five read.
    if (reader.ok()) {
        displayTempo = tempo;
        std::copy(stamps, stamps + 4, playStamps);
    }
    if ((flags & FeatureMidiActivity) != 0) {
        // Each MIDI record starts with a byte 1; any other byte ends the list. Records read right
        // after a listener change are dropped.
        while (reader.ok() && reader.readByte() == 1) {
            MidiMessage message;
            message.status = reader.readByte();
            message.data1 = reader.readByte();
            message.data2 = reader.readByte();
            if (reader.ok() && !displayRestart) midiActivity.push_back(message);
        }
    }
    displayRestart = false;
}
