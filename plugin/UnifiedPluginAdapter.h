#pragma once

#include <cstdint>
#include <istream>
#include <memory>
#include <ostream>
#include <sstream>

#include "foundation/Locks.h"
#include "plugin/GenericPlugin.h"
#include "plugin/GenericPluginProcessor.h"

// The host-neutral base of every host binding. Owns one plug-in object and one processor,
// serialises every call it forwards to them with one re-entrant lock, keeps the two objects'
// parameter values and controller maps in step and pumps display data from the processor to
// the plug-in. The host-specific operations of GenericPlugin::Adapter are left to the derived
// class.
//
// Threads: the forwarding operations run on the host's main thread or the UI thread under the
// lock; the ProcessorAdapter operations run on the audio thread and take no lock.
class UnifiedPluginAdapter : public GenericPlugin::Adapter, public GenericPluginProcessor::ProcessorAdapter {
public:
    UnifiedPluginAdapter();
    UnifiedPluginAdapter(const UnifiedPluginAdapter&) = delete;
    UnifiedPluginAdapter& operator=(const UnifiedPluginAdapter&) = delete;
    ~UnifiedPluginAdapter() override;

    // GenericPlugin::Adapter
    void controllerMappingChanged() override;
    // Reaches the processor only while its MIDI-state parameter rounds to 0 (or when it has
    // none); its MIDI display queue gets every message.
    void sendMidiToProcessor(const MidiMessage& message) override;
    void syncParameter(int index) override;
    void transferDisplayData(std::uint32_t elapsedMilliseconds) override;
    void sendProcessorCommand(int code, int value) override;

    // GenericPluginProcessor::ProcessorAdapter, audio thread.
    void programChange(std::int32_t bank, std::int32_t program) override;
    void controllerReceived(std::int32_t controller) override;
    void processorParameterChanged(std::int32_t index) override;

    // Connects the current processor: adapter pointer, sample rate, controller map and every
    // parameter value; then tells the plug-in.
    void bindProcessor();
    // Every plug-in value onto the processor in one batch; -2 adds a jump request, -3 a reset.
    void copyParametersToProcessor(int mode);
    // The shared controller map into the processor's own copy.
    void copyControllerMapping();
    // Main thread, never while the processor is processing: replaces the processor by one
    // built for the layout unless the processor already has it. The plug-in object takes the
    // layout too, and its listener hears of it when that changed.
    void setChannelLayout(int layout);

    // The host's saved state: the plain-values block and the state chunk.
    bool saveState(std::ostream& stream);
    // Loads the host's saved state into the plug-in and then copies every value to the
    // processor; a state that fails to load changes neither object.
    bool loadState(std::istream& stream);

    GenericPlugin* getPlugin() const { return plugin; }
    GenericPluginProcessor* getProcessor() const { return processor; }
    CriticalSection* getLock() const { return lock; }

protected:
    // The product's processor for a channel layout.
    virtual GenericPluginProcessor* createProcessor(int layout) = 0;

    GenericPlugin* plugin = nullptr;
    GenericPluginProcessor* processor = nullptr;
    // Lock order: an editor window's tree lock (gui::RootControl) is taken before this one,
    // never after it (an accelerated window's render thread paints under the tree lock and
    // controls read plug-in data under this lock).
    CriticalSection* lock;
    std::stringstream displayStream;
};
