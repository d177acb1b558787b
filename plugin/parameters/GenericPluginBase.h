#pragma once

#include <string>
#include <vector>

#include "plugin/parameters/GenericParameterOwner.h"

class AbstractPluginParameter;
class GenericPluginBase;
template <class T>
class IndexedPluginParameter;

// The ordered parameters of one side (plug-in object or processor object). A parameter's global
// index is its position here; both sides build their models in the same order, so an index means
// the same parameter on both. The parameters are not owned.
class ParameterCollection {
public:
    explicit ParameterCollection(GenericPluginBase* owner = nullptr) : owner(owner) {}
    ParameterCollection(const ParameterCollection&) = delete;
    ParameterCollection& operator=(const ParameterCollection&) = delete;

    virtual ~ParameterCollection() = default;
    // Appends and answers the position.
    virtual int addParameter(AbstractPluginParameter* parameter);

    int size() const { return static_cast<int>(parameters.size()); }
    // Null outside the collection.
    AbstractPluginParameter* get(int index) const;

    // setValue (flags 0) on the first min(values, parameters) parameters; the rest keep theirs.
    void setAllValues(const std::vector<float>& values);
    // One stored value per parameter, in order.
    void getAllValues(std::vector<float>& values) const;

    GenericPluginBase* owner;
    std::vector<AbstractPluginParameter*> parameters;
};

// Identity of a plug-in. Feature flags used here: 0x8 side-chain input; the other bits belong to the
// code that tests them.
struct GenericPluginInfo {
    enum Flags : int { HasSideChain = 0x8 };

    int kind = 0;
    int flags = 0;
    std::string code;
    std::string name;
};

// Common base of the plug-in object and the processor object: registers parameters in its
// collection and carries the identity and channel layout. The collection is usually a member of
// the derived object, built after this base; nothing registers before it exists.
class GenericPluginBase : public GenericParameterResponder, public GenericPluginInfo {
public:
    // Values of the MIDI-state parameter: only the first lets MIDI reach the processor.
    enum MidiState : int { MidiReceive = 0, MidiIgnore = 1 };
    // Which audio input a detector listens to: "Normal Input" or "Side Chain".
    enum InputSignal : int { NormalInput = 0, SideChainInput = 1 };

    GenericPluginBase(ParameterCollection* collection, int channelLayout)
        : channelLayout(channelLayout), collection(collection) {}

    int getNumParameters() const override;
    AbstractPluginParameter* getParameter(int index) const override;
    int registerParameter(AbstractPluginParameter* parameter) override;

    // Apply the next parameter values without smoothing.
    virtual void jumpToParameterValues() = 0;
    // Reset the processing state.
    virtual void resetProcessing() = 0;

    bool usesSideChain() const { return (flags & HasSideChain) != 0 && sideChainEnabled; }

    int channelLayout;
    // Display sources the product declares (the processor's sources, the plug-in's proxies).
    int numAudioSources = 0;
    int numLevelSourcesPerChannel = 0;
    int numExtraLevelSources = 0;
    int numSpectrumSources = 0;
    int gainMeterIndex = -1;
    IndexedPluginParameter<MidiState>* midiStateParameter = nullptr;
    bool sideChainEnabled = true;
    ParameterCollection* collection;
};
