#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/BandParameters.h"
#include "modulation/ModulationMatrixOwner.h"
#include "modulation/ModulationSlots.h"
#include "modulation/SourceParameterSets.h"
#include "plugin/parameters/FloatPluginParameter.h"
#include "plugin/parameters/GenericPluginBase.h"
#include "plugin/parameters/IndexedPluginParameter.h"

// The 34 source names of the slots' "Source" choices, in source order.
std::vector<std::string> makeModulationSourceNames();
// The 195 target names of the slots' "Target" choices, in target order.
std::vector<std::string> makeModulationTargetNames();

// The product's parameter model: identity, every parameter in its fixed order (the order is the
// host's parameter ids, the state block, preset files and the MIDI controller map, so members are
// never reordered), the set lists and the modulation layout numbers. The plug-in object and the
// processor object each build one over their own base, on the host's main thread; the two stay
// equal through value copies, never by sharing.
class TorvexParameters {
public:
    // Identity feature flags of this product: mono besides stereo, a side-chain input, and a
    // CLAP plug-in id equal to the preset provider's id. No multichannel layouts, no track
    // following, no preset cache, binary presets.
    static constexpr int kPluginFlags = 0x1000 | 0x8 | 0x2;
    static constexpr int kPluginKind = 6; // distortion effect

    static constexpr int NumParameters = 899;
    // The first target of the slot levels; below it the parameter targets.
    static constexpr std::int32_t FirstSlotTarget = 145;

    enum AuditionSignal : std::int32_t { AuditionOutput = 0, AuditionInput = 1, AuditionSideChain = 2 };
    enum ChannelMode : std::int32_t { LeftRight = 0, MidSide = 1 };

    using TargetFloat = ModulationTargetParameterBase<FloatPluginParameter>;

    // Registers every parameter with `base` and fills `modulationOwner`'s layout. Ranges, curves
    // and texts are final only after setupParameters.
    TorvexParameters(GenericPluginBase* base, ModulationMatrixOwner* modulationOwner);
    TorvexParameters(const TorvexParameters&) = delete;
    TorvexParameters& operator=(const TorvexParameters&) = delete;
    virtual ~TorvexParameters();

    // Writes kind, flags, code and name into `info` and touches nothing else; any thread, no
    // instance needed.
    static void getPluginInfo(GenericPluginInfo& info);

    // Second stage, once the product object's base is initialised: ranges, defaults, curves,
    // units, choices and help texts of every parameter; values written without notifications.
    void setupParameters();

    // The latency in samples that High Quality adds at `sampleRate`; 0 while it is off.
    std::int32_t getHighQualityLatency(float sampleRate) const;
    // The same for a given High Quality state.
    static std::int32_t highQualityLatency(bool highQualityOn, float sampleRate);

    // The 19 target descriptors and the descriptor of every target 0..194.
    static void setupModulationTargets(ModulationMatrixLayout& layout);
    // The whole layout record: counts, source kinds with their own targets, descriptors.
    static void setupModulationLayout(ModulationMatrixLayout& layout);

    GenericPluginBase* pluginBase;
    ModulationMatrixOwner* matrixOwner;

    // Members in registration order.
    TargetFloat inputGain;
    TargetFloat inputPan;
    TargetFloat outputGain;
    TargetFloat outputPan;
    TargetFloat mix;
    BandParameterSetList bands;
    XYParameterSetList xyControllers;
    XLFOParameterSetList xlfos;
    EGParameterSetList egs;
    EFParameterSetList efs;
    MidiSourceParameterSetList midiSources;
    IndexedPluginParameter<AuditionSignal> auditionSignal;
    IndexedPluginParameter<ChannelMode> channelMode;
    IndexedPluginParameter<bool> autoMuteFeedback;
    IndexedPluginParameter<bool> highQuality;
    IndexedPluginParameter<GenericPluginBase::MidiState> receiveMidi;
    ModulationSlotParameterSetList slots;
    BandParameterSetListExtension bandStates;
};
