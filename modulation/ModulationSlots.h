#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "modulation/ModulationMatrix.h"
#include "modulation/ModulationMatrixOwner.h"
#include "plugin/parameters/FloatPluginParameter.h"
#include "plugin/parameters/IndexedPluginParameter.h"
#include "plugin/parameters/ParameterSets.h"

// A parameter that stands for a modulation target. Besides telling its value listeners, an
// applied value sets the base of its matrix target when the owner has a matrix (processor side,
// audio thread between chunks); the target then ramps to it.
template <class P>
class ModulationTargetParameterBase : public P {
public:
    ModulationTargetParameterBase(GenericParameterOwner* owner, const std::string& name,
                                  ModulationMatrixOwner* modulationOwner, std::int32_t target)
        : P(owner, name), matrixOwner(modulationOwner), targetIndex(target) {}

    void applyValue(float value) override {
        P::applyValue(value);
        if (matrixOwner != nullptr && matrixOwner->matrix != nullptr)
            matrixOwner->matrix->getTarget(targetIndex).setBase(getModulationBase(value));
    }
    // The target's base for a stored value: its DSP value.
    virtual float getModulationBase(float value) const { return this->valueToDsp(value); }

    ModulationMatrixOwner* matrixOwner;
    std::int32_t targetIndex;
};

// The five parameters of one slot ("Slot n Source", "Slot n Level", "Slot n Bypassed", "Slot n
// Inverted", "Slot n Target"). Source and target store index + 1, so that 0 means none. On the
// processor side an applied value writes the slot's matrix record (audio thread).
class ModulationSlotParameterSet : public PluginParameterSet {
public:
    template <class T>
    class Parameter : public IndexedPluginParameter<T> {
    public:
        Parameter(ModulationSlotParameterSet* set, const std::string& shortName, ModulationMatrixOwner* owner,
                  std::int32_t slotIndex)
            : IndexedPluginParameter<T>(set, set->name + " " + shortName), matrixOwner(owner), slot(slotIndex) {}

    protected:
        // The slot's record, or null on an owner without a matrix.
        ModulationConnection* record() const {
            return matrixOwner->matrix != nullptr ? &matrixOwner->matrix->getConnection(slot) : nullptr;
        }

    public:
        ModulationMatrixOwner* matrixOwner;
        std::int32_t slot;
    };

    class SourceParameter : public Parameter<int> {
    public:
        using Parameter<int>::Parameter;
        void applyValue(float value) override;
    };
    class TargetParameter : public Parameter<int> {
    public:
        using Parameter<int>::Parameter;
        void applyValue(float value) override;
    };
    class BypassParameter : public Parameter<bool> {
    public:
        using Parameter<bool>::Parameter;
        void applyValue(float value) override;
    };
    class InvertParameter : public Parameter<bool> {
    public:
        using Parameter<bool>::Parameter;
        void applyValue(float value) override;
    };

    // `owner` is the plug-in or processor object; the slot's level is target levelTarget.
    ModulationSlotParameterSet(GenericParameterOwner* owner, ModulationMatrixOwner* matrixOwner, std::int32_t slot,
                               std::int32_t levelTarget);

    // Level range 0..1, default and value 0.5, through the envelope-time curve (0.5 -> 0.16).
    void setupParameters() override;

    SourceParameter source;
    ModulationTargetParameterBase<FloatPluginParameter> level;
    BypassParameter bypassed;
    InvertParameter inverted;
    TargetParameter target;
};

// The 50 slot sets of an owner with their shared choice lists ("< Source >" and "< Target >"
// first). Registers itself as the owner's parameter set.
class ModulationMatrixParameterSet {
public:
    static constexpr std::int32_t NumSlots = 50;
    static constexpr std::int32_t FirstSlotTarget = 145;

    ModulationMatrixParameterSet(GenericParameterOwner* owner, ModulationMatrixOwner* matrixOwner,
                                 const std::vector<std::string>& sourceNames,
                                 const std::vector<std::string>& targetNames);
    ModulationMatrixParameterSet(const ModulationMatrixParameterSet&) = delete;
    ModulationMatrixParameterSet& operator=(const ModulationMatrixParameterSet&) = delete;
    virtual ~ModulationMatrixParameterSet();

    // Null outside 0..NumSlots-1.
    ModulationSlotParameterSet* getSlot(std::int32_t slot) const;

    std::int32_t firstSlotTarget = FirstSlotTarget;
    ModulationMatrixOwner* matrixOwner;
    GenericParameterOwner* parameterOwner;
    std::vector<ModulationSlotParameterSet*> slotSets;
    std::vector<std::string> sourceChoices;
    std::vector<std::string> targetChoices;
};

// A list whose set k owns the targets first + k x perSet .. first + k x perSet + perSet - 1
// (a band, a source, a slot). Removing a set clears and removes the slots aimed at its
// targets and re-aims the slots aimed at later sets, all through the owner's slot controller
// (plug-in side, editor thread).
template <class T>
class TargetParameterSetList : public ParameterSetList<T> {
public:
    TargetParameterSetList(GenericParameterOwner* owner, const std::string& name, ModulationMatrixOwner* modulationOwner,
                           std::int32_t firstTarget, std::int32_t targetsPerSet)
        : ParameterSetList<T>(owner, name), matrixOwner(modulationOwner), firstTargetIndex(firstTarget),
          perSet(targetsPerSet) {}

    void removeSet(int index) override;

    ModulationMatrixOwner* matrixOwner;
    std::int32_t firstTargetIndex;
    std::int32_t perSet;
};

// Removal of a set of a target-owning list; the shared body of every TargetParameterSetList.
void removeTargetSet(AbstractParameterSetList& list, ModulationMatrixOwner* matrixOwner, std::int32_t firstTarget,
                     std::int32_t perSet, std::int32_t index);

template <class T>
void TargetParameterSetList<T>::removeSet(int index) {
    removeTargetSet(*this, matrixOwner, firstTargetIndex, perSet, index);
}

// The "Slots" list: its sets are the 50 slot sets (owned by the parameter-set part), one
// target (the slot's level) per set from 145, none in use at first.
class ModulationSlotParameterSetList : public TargetParameterSetList<ModulationSlotParameterSet>,
                                       public ModulationMatrixParameterSet {
public:
    ModulationSlotParameterSetList(GenericParameterOwner* owner, ModulationMatrixOwner* matrixOwner,
                                   const std::vector<std::string>& sourceNames,
                                   const std::vector<std::string>& targetNames);
    ~ModulationSlotParameterSetList() override;

    // Clears (with their chains) and removes the slots from a source and the slots aimed at
    // one of its own targets; called when a source set is removed.
    void removeSlotsOfSource(std::int32_t source);
};

// The slot controller over the slot parameters: every edit is an ordinary parameter change
// (undoable, saved, reported to the host and sent to the processor). Runs on the thread that
// edits the owner's parameters.
class ModMatrixParamController : public ModulationMatrix::Controller {
public:
    ModMatrixParamController(const ModulationMatrixLayout& layout, ModulationMatrixParameterSet* parameters,
                             ModulationMatrixOwner* owner);

    void beginUpdate() override;
    // With the "Slots" list: the next set of the list, which grows by one; -1 when full.
    std::int32_t findFreeSlot() override;
    void endUpdate() override;
    float getAmount(std::int32_t slot) override;
    std::int32_t getSource(std::int32_t slot) override;
    std::int32_t getTarget(std::int32_t slot) override;
    bool isBypassed(std::int32_t slot) override;
    bool isInverted(std::int32_t slot) override;
    void setBypassed(std::int32_t slot, bool on) override;
    void setInverted(std::int32_t slot, bool on) override;
    void setAmount(std::int32_t slot, float amount) override;
    void setSource(std::int32_t slot, std::int32_t source) override;
    void setTarget(std::int32_t slot, std::int32_t target) override;

    ModulationMatrixParameterSet* parameterSet;
    ModulationMatrixOwner* matrixOwner;

private:
    ModulationSlotParameterSet* slotSet(std::int32_t slot) const;
};
