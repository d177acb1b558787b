#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "modulation/MidiModSource.h"
#include "modulation/ModulationMatrixOwner.h"
#include "modulation/ModulationSlots.h"
#include "modulation/XLFO.h"
#include "modulation/XLFOFreqController.h"
#include "plugin/parameters/FloatPluginParameter.h"
#include "plugin/parameters/GenericPluginBase.h"
#include "plugin/parameters/IndexedPluginParameter.h"
#include "plugin/parameters/ParameterSets.h"

// The parameters of the modulation sources (XY controllers, XLFOs with their steps, envelope
// generators, envelope followers, MIDI sources) and the lists that hold them. Parameters register
// in declaration order, which is part of the product's index map. Sets are built by the product's
// parameter model on both the plug-in and the processor side; `setupParameters` then writes
// ranges, defaults, curves, units, choices and help texts without notifications.

using ModulationTargetFloat = ModulationTargetParameterBase<FloatPluginParameter>;

// "XY Controller n": the two axes, each -1..1.
class XYParameterSet : public PluginParameterSet {
public:
    XYParameterSet(GenericParameterOwner* owner, const std::string& name);
    void setupParameters() override;

    FloatPluginParameter horizontal;
    FloatPluginParameter vertical;
};

// "XLFO n": rate, offset, balance, phase, glide, sync, trigger and snap, followed by its step
// list (count parameter and 16 x 4 step parameters, all registered through this set and so in
// its group).
class XLFOParameterSet : public PluginParameterSet {
public:
    // One step of the XLFO: "XLFO n Step s Value", "... Glide", "... Glide function", "... Random".
    class StepParameterSet : public PluginParameterSet {
    public:
        StepParameterSet(XLFOParameterSet* xlfo, GenericParameterOwner* base, const std::string& xlfoName,
                         const std::string& prefix);
        void setupParameters() override;

        XLFOParameterSet& xlfo;
        FloatPluginParameter value;
        FloatPluginParameter glide;
        IndexedPluginParameter<XLFO::GlideCurve> glideFunction;
        IndexedPluginParameter<bool> random;
    };

    // "Num Active XLFO n Steps", 1..16, 2 at first; the 16 step sets.
    class StepParameterSetList : public ParameterSetList<StepParameterSet> {
    public:
        StepParameterSetList(XLFOParameterSet* xlfo, GenericParameterOwner* base, const std::string& xlfoName);
    };

    // `targets` in the order Frequency, Glide, Phase Offset.
    XLFOParameterSet(GenericParameterOwner* owner, ModulationMatrixOwner* matrixOwner, const std::string& name,
                     std::int32_t frequencyTarget, std::int32_t glideTarget, std::int32_t phaseOffsetTarget);
    // Ends with the set-up of all 16 steps.
    void setupParameters() override;

    ModulationTargetFloat frequency;
    FloatPluginParameter frequencyOffset;
    FloatPluginParameter balance;
    ModulationTargetFloat phaseOffset;
    ModulationTargetFloat glide;
    IndexedPluginParameter<XLFOFreqController::SyncMode> syncMode;
    IndexedPluginParameter<bool> midiTrigger;
    IndexedPluginParameter<bool> snap;
    StepParameterSetList steps;
};

// "EG n": the envelope generator's times, threshold, trigger source and sustain.
class EGParameterSet : public PluginParameterSet {
public:
    enum class Triggering : std::int32_t { NormalInput = 0, SideChain = 1, Midi = 2 };

    // Targets in the order Hold, Delay, Attack, Decay, Sustain, Release.
    EGParameterSet(GenericParameterOwner* owner, ModulationMatrixOwner* matrixOwner, const std::string& name,
                   const std::int32_t (&targets)[6]);
    void setupParameters() override;

    ModulationTargetFloat hold;
    ModulationTargetFloat delay;
    FloatPluginParameter threshold;
    IndexedPluginParameter<Triggering> triggering;
    ModulationTargetFloat attack;
    ModulationTargetFloat decay;
    ModulationTargetFloat sustain;
    ModulationTargetFloat release;
};

// "EF n": the envelope follower's input and times. The input parameter's name has no blank
// before "Input" ("EF 1Input"); it is the key in text presets and stays so.
class EFParameterSet : public PluginParameterSet {
public:
    EFParameterSet(GenericParameterOwner* owner, ModulationMatrixOwner* matrixOwner, const std::string& name,
                   std::int32_t attackTarget, std::int32_t releaseTarget);
    void setupParameters() override;

    IndexedPluginParameter<GenericPluginBase::InputSignal> input;
    ModulationTargetFloat attack;
    ModulationTargetFloat release;
};

// "MIDI Source n" (short name "MS n"): input, controller number and response curve.
class MidiSourceParameterSet : public PluginParameterSet {
public:
    MidiSourceParameterSet(GenericParameterOwner* owner, std::int32_t index);
    void setupParameters() override;

    // What the editor's MIDI source panel shows: the controller number for Controller, else the
    // input's name, then the short name in brackets ("74 (MS 1)", "Velocity (MS 2)").
    std::string sourceLabel() const;

    std::string shortName;
    IndexedPluginParameter<MidiModSource::MidiInput> input;
    IndexedPluginParameter<int> controllerNumber;
    IndexedPluginParameter<MidiModSource::ResponseCurve> responseCurve;
};

// Removal of a set of a source list; the shared body of every SourceParameterSetList.
void removeSourceSet(AbstractParameterSetList& list, ModulationMatrixOwner* matrixOwner, std::int32_t firstSource,
                     std::int32_t sourcesPerSet, const std::function<void(int)>& removeTargets, int index);

// A list whose set k stands for the sources first + k x perSet .. + perSet - 1 (and owns the
// targets of the target part). Removing a set removes the slots that use its sources or aim at
// its targets and renumbers the slots that use later sets, so that source numbers stay dense.
// Plug-in side, on the thread that edits parameters.
template <class T>
class SourceParameterSetList : public TargetParameterSetList<T> {
public:
    SourceParameterSetList(GenericParameterOwner* owner, const std::string& name, ModulationMatrixOwner* matrixOwner,
                           std::int32_t firstTarget, std::int32_t targetsPerSet, std::int32_t first,
                           std::int32_t perSet)
        : TargetParameterSetList<T>(owner, name, matrixOwner, firstTarget, targetsPerSet), sourceOwner(matrixOwner),
          firstSource(first), sourcesPerSet(perSet) {}

    // Nothing when `index` is not a set in use.
    void removeSet(int index) override {
        removeSourceSet(*this, sourceOwner, firstSource, sourcesPerSet,
                        [this](int a) { TargetParameterSetList<T>::removeSet(a); }, index);
    }

    ModulationMatrixOwner* sourceOwner;
    std::int32_t firstSource;
    std::int32_t sourcesPerSet;
};

class XYParameterSetList : public SourceParameterSetList<XYParameterSet> {
public:
    XYParameterSetList(GenericParameterOwner* owner, ModulationMatrixOwner* matrixOwner);
};

class XLFOParameterSetList : public SourceParameterSetList<XLFOParameterSet> {
public:
    XLFOParameterSetList(GenericParameterOwner* owner, ModulationMatrixOwner* matrixOwner);
};

class EGParameterSetList : public SourceParameterSetList<EGParameterSet> {
public:
    EGParameterSetList(GenericParameterOwner* owner, ModulationMatrixOwner* matrixOwner);
};

class EFParameterSetList : public SourceParameterSetList<EFParameterSet> {
public:
    EFParameterSetList(GenericParameterOwner* owner, ModulationMatrixOwner* matrixOwner);
};

class MidiSourceParameterSetList : public SourceParameterSetList<MidiSourceParameterSet> {
public:
    MidiSourceParameterSetList(GenericParameterOwner* owner, ModulationMatrixOwner* matrixOwner);
};
