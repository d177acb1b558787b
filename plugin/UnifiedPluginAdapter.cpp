/*
 * Connects the host, the plug-in object and its processor. Forwarding calls take the lock and then
 * copy plug-in values and the shared controller map onto the processor, or report values back
 * through parameterChanged. bindProcessor must run for each new processor before it is used, and
 * setChannelLayout binds a replacement before deleting the old one. Display traffic shares one
 * reused string stream: first the level requests go from the plug-in to the processor, then the
 * display data comes back from the processor.
 */
#include "plugin/UnifiedPluginAdapter.h"

#include <cmath>

#include "foundation/BinaryData.h"
#include "plugin/ControllerMapping.h"
#include "plugin/PluginSettings.h"
#include "plugin/parameters/AbstractPluginParameter.h"
#include "plugin/parameters/IndexedPluginParameter.h"

UnifiedPluginAdapter::UnifiedPluginAdapter() : lock(CriticalSection::create()) {}

// beginShutdown runs before either object is deleted. The lock is deleted last, after both of the
// objects it guards.
UnifiedPluginAdapter::~UnifiedPluginAdapter() {
    // Producers destroyed with the processor skip the graph's list maintenance.
    if (processor != nullptr && processor->getEnvironment() != nullptr)
        processor->getEnvironment()->beginShutdown();
    delete plugin;
    delete processor;
    delete lock;
}

void UnifiedPluginAdapter::controllerMappingChanged() {
    ILock::ScopedLock guard(lock);
    copyControllerMapping();
}

void UnifiedPluginAdapter::sendMidiToProcessor(const MidiMessage& message) {
    ILock::ScopedLock guard(lock);
    if (processor == nullptr) return;
    const MidiEvent event{message, 0};
    // With no MIDI-state parameter every message is received. Otherwise the value is rounded
    // first, so 0.4 still receives and 0.6 blocks.
    bool receive = true;
    if (processor->midiStateParameter != nullptr) {
        receive = std::round(processor->midiStateParameter->getValue()) == 0.0f;
    }
    if (receive) processor->getMidiEventQueue().push(event);
    // The display queue gets each message whether or not it was received.
    if (LockFreeQueue<MidiEvent>* display = processor->getMidiDisplayQueue()) display->push(event);
}

void UnifiedPluginAdapter::syncParameter(int index) {
    ILock::ScopedLock guard(lock);
    if (plugin == nullptr) return;
    // A negative index means all parameters. The index is passed on as the copy mode, so -2 and -3
    // also jump or reset the processor, and then every plug-in value is reported.
    if (index < 0) {
        copyParametersToProcessor(index);
        for (int i = 0; i < plugin->getNumParameters(); ++i)
            parameterChanged(i, plugin->getParameter(i)->getValue());
    } else if (AbstractPluginParameter* parameter = plugin->getParameter(index)) {
        parameterChanged(index, parameter->getValue());
    }
}

void UnifiedPluginAdapter::transferDisplayData(std::uint32_t /*elapsedMilliseconds*/) {
    ILock::ScopedLock guard(lock);
    if (plugin == nullptr || processor == nullptr) return;
    // The level meters' requests travel the other way first.
    displayStream.clear();
    displayStream.str(std::string());
    plugin->writeLevelRequests(displayStream);
    displayStream.seekg(0);
    processor->readLevelRequests(displayStream);
    displayStream.clear();
    displayStream.str(std::string());
    processor->writeDisplayData(displayStream);
    displayStream.seekg(0);
    // The listener guard keeps the editor from detaching while it reads; its display lock keeps
    // it from drawing half-updated proxies.
    std::atomic<int>& guardCount = plugin->listenerGuard();
    // The counter is raised before the listener is fetched and lowered only after either branch
    // has finished reading.
    guardCount.fetch_add(1);
    if (GenericPlugin::Listener* listener = plugin->getListener()) {
        ILock::ScopedLock displayGuard(listener->getInterfaceLock());
        plugin->readDisplayData(displayStream);
    } else {
        plugin->readDisplayData(displayStream);
    }
    guardCount.fetch_sub(1);
}

void UnifiedPluginAdapter::sendProcessorCommand(int code, int value) {
    ILock::ScopedLock guard(lock);
    if (processor != nullptr) processor->command(code, value);
}

// This runs on the audio thread and takes no lock.
void UnifiedPluginAdapter::programChange(std::int32_t bank, std::int32_t program) {
    const GenericPlugin::SharedSettings* shared = GenericPlugin::processState().sharedSettings;
    if (plugin == nullptr || shared == nullptr || !shared->enableMidiProgramChanges.get()) return;
    // The bank goes above the program's low 8 bits. Bank 2 with program 5 gives (2 << 8) | 5 =
    // 517, and program 261 is masked to 5.
    const std::uint64_t value = (static_cast<std::uint64_t>(static_cast<std::uint32_t>(bank)) << 8) |
                                static_cast<std::uint32_t>(program & 0xFF);
    // With an async queue the change is posted to it; without one the program is selected directly
    // on this thread.
    if (AsyncEventQueue* queue = plugin->getAsyncQueue()) {
        queue->post(GenericPlugin::AsyncProgramChange, value);
    } else {
        plugin->selectProgram(bank, program);
    }
}

void UnifiedPluginAdapter::controllerReceived(std::int32_t controller) {
    if (plugin != nullptr) plugin->notifyListener(GenericPlugin::NotifyControllerReceived, controller);
}

void UnifiedPluginAdapter::processorParameterChanged(std::int32_t index) {
    if (processor == nullptr) return;
    // The value reported is the processor copy's, not the plug-in's.
    if (AbstractPluginParameter* parameter = processor->getParameter(index))
        parameterChanged(index, parameter->getValue());
}

void UnifiedPluginAdapter::bindProcessor() {
    if (plugin == nullptr || processor == nullptr) return;
    // Both objects learn about this adapter before anything is copied.
    plugin->setAdapter(this);
    processor->processorAdapter = this;
    processor->getEnvironment()->setSampleRate(plugin->sampleRate);
    copyControllerMapping();
    copyParametersToProcessor(-1);
    // processorBound runs last, when the processor already holds the map and every value.
    plugin->processorBound();
}

void UnifiedPluginAdapter::copyParametersToProcessor(int mode) {
    if (plugin == nullptr || processor == nullptr) return;
    // The values arrive inside one beginUpdate/endUpdate batch and are flagged FromAdapter. The
    // loop runs over the plug-in's count and skips indices the processor has no parameter for.
    processor->beginUpdate();
    for (int i = 0; i < plugin->getNumParameters(); ++i) {
        AbstractPluginParameter* target = processor->getParameter(i);
        if (target != nullptr)
            target->setValue(plugin->getParameter(i)->getValue(), GenericPlugin::FromAdapter);
    }
    // Mode -1 copies the values only.
    if (mode == -2) processor->jumpToParameterValues();
    if (mode == -3) processor->resetProcessing();
    processor->endUpdate();
}

void UnifiedPluginAdapter::copyControllerMapping() {
    const ControllerMapping* shared = GenericPlugin::processState().controllerMap;
    if (shared == nullptr || processor == nullptr || processor->getControllerMapping() == nullptr) return;
    // The shared map is written into a local stream and read back by the processor's map, so the
    // processor gets its own copy. Nothing happens when either map is absent.
    std::stringstream chunk;
    BinaryDataWriter writer(&chunk);
    shared->write(writer);
    BinaryDataReader reader(&chunk);
    processor->getControllerMapping()->read(reader);
}

void UnifiedPluginAdapter::setChannelLayout(int layout) {
    if (plugin == nullptr) return;
    ILock::ScopedLock guard(lock);
    // The plug-in's side, and its listener, change only when the layout differs.
    if (plugin->channelLayout != layout) {
        plugin->channelLayout = layout;
        plugin->refreshLevelGroups();
        plugin->notifyListener(GenericPlugin::NotifyChannelLayout, 0);
    }
    // The processor is what runs the audio: the plug-in object may be built with another layout
    // than the processor, so only the processor's layout tells whether a rebuild is due.
    if (processor != nullptr && processor->channelLayout == layout) return;
    // The new processor is created and bound before the old one is deleted, so `processor` never
    // points at a deleted object.
    GenericPluginProcessor* old = processor;
    processor = createProcessor(layout);
    bindProcessor();
    if (old != nullptr) {
        if (old->getEnvironment() != nullptr) old->getEnvironment()->beginShutdown();
        delete old;
    }
}

bool UnifiedPluginAdapter::saveState(std::ostream& stream) {
    ILock::ScopedLock guard(lock);
    return plugin != nullptr && plugin->saveState(stream);
}

bool UnifiedPluginAdapter::loadState(std::istream& stream) {
    ILock::ScopedLock guard(lock);
    // The processor is updated only after the plug-in has loaded. Mode -1 adds no jump and no
    // reset.
    if (plugin == nullptr || !plugin->loadState(stream)) return false;
    copyParametersToProcessor(-1);
    return true;
}
