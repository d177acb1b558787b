/*
 * Ties modulation slots to ordinary plug-in parameters. Each slot's source, target, bypass and
 * invert parameters write the slot's matrix connection when they are applied on an owner that has
 * a matrix. ModulationMatrixParameterSet builds the 50 slot sets with shared choice lists and
 * registers with the owner. ModulationSlotParameterSetList offers those same sets as the growable
 * "Slots" list. ModMatrixParamController reads and edits slots only through these parameters, and
 * removeTargetSet uses it to clear, remove and re-aim slots when a target-owning set is removed.
 */
#include "modulation/ModulationSlots.h"

#include <algorithm>
#include <functional>
#include <iostream>

#include "plugin/parameters/ValueCurves.h"

// ---- slot parameters ----

void ModulationSlotParameterSet::SourceParameter::applyValue(float value) {
    IndexedPluginParameter<int>::applyValue(value);
    // Stored values are index + 1, so DSP 0 ("< Source >") sets source -1, meaning none, and DSP 3
    // sets source 2.
    if (ModulationConnection* c = record()) c->setSource(static_cast<std::int32_t>(valueToDsp(value)) - 1);
}

void ModulationSlotParameterSet::TargetParameter::applyValue(float value) {
    IndexedPluginParameter<int>::applyValue(value);
    if (ModulationConnection* c = record()) c->setTarget(static_cast<std::int32_t>(valueToDsp(value)) - 1);
}

void ModulationSlotParameterSet::BypassParameter::applyValue(float value) {
    IndexedPluginParameter<bool>::applyValue(value);
    // Any non-zero DSP value counts as on.
    if (ModulationConnection* c = record()) c->setBypassed(valueToDsp(value) != 0.0f);
}

void ModulationSlotParameterSet::InvertParameter::applyValue(float value) {
    IndexedPluginParameter<bool>::applyValue(value);
    if (ModulationConnection* c = record()) c->setInverted(valueToDsp(value) != 0.0f);
}

// The base sets name before the members are built, so level can take "Slot n Level" from it; slot
// 0 gives "Slot 1".
ModulationSlotParameterSet::ModulationSlotParameterSet(GenericParameterOwner* owner,
                                                       ModulationMatrixOwner* matrixOwner, std::int32_t slot,
                                                       std::int32_t levelTarget)
    : PluginParameterSet(owner, "Slot " + std::to_string(slot + 1)), source(this, "Source", matrixOwner, slot),
      level(this, name + " Level", matrixOwner, levelTarget), bypassed(this, "Bypassed", matrixOwner, slot),
      inverted(this, "Inverted", matrixOwner, slot), target(this, "Target", matrixOwner, slot) {
    bypassed.setChoices("Normal,Bypassed");
    inverted.setChoices("Normal,Inverted");
}

void ModulationSlotParameterSet::setupParameters() {
    level.minimum = 0.0f;
    level.maximum = 1.0f;
    level.defaultValue = 0.5f;
    // The value is set along with the default, so a new slot starts at level 0.5.
    level.value = 0.5f;
    level.display.innerCurve = envelopeTimeCurve;
    level.display.innerCurveInverse = envelopeTimeCurveInverse;
    level.display.innerScale = 1.0f;
    level.display.innerOffset = 0.0f;
}

// ---- the 50 slot sets ----

ModulationMatrixParameterSet::ModulationMatrixParameterSet(GenericParameterOwner* owner,
                                                           ModulationMatrixOwner* modulationOwner,
                                                           const std::vector<std::string>& sourceNames,
                                                           const std::vector<std::string>& targetNames)
    : matrixOwner(modulationOwner), parameterOwner(owner) {
    sourceChoices.reserve(sourceNames.size() + 1);
    // Entry 0 is the none entry, so choice k + 1 names source k, matching the - 1 in applyValue.
    sourceChoices.push_back("< Source >");
    sourceChoices.insert(sourceChoices.end(), sourceNames.begin(), sourceNames.end());
    targetChoices.reserve(targetNames.size() + 1);
    targetChoices.push_back("< Target >");
    targetChoices.insert(targetChoices.end(), targetNames.begin(), targetNames.end());

    slotSets.reserve(NumSlots);
    for (std::int32_t s = 0; s < NumSlots; ++s) {
        // Slot s gets level target firstSlotTarget + s; for example, slot 3 gets 148.
        auto* set = new ModulationSlotParameterSet(owner, matrixOwner, s, firstSlotTarget + s);
        set->source.setSharedChoices(&sourceChoices);
        // The maximum is the last choice index; for example, 4 source names make 5 choices and a
        // maximum of 4.
        set->source.maximum = static_cast<int>(sourceChoices.size()) - 1;
        set->target.setSharedChoices(&targetChoices);
        set->target.maximum = static_cast<int>(targetChoices.size()) - 1;
        set->setupParameters();
        slotSets.push_back(set);
    }
    // Registering lets the owner's getParamController find the slots.
    if (matrixOwner != nullptr) matrixOwner->parameterSet = this;
}

ModulationMatrixParameterSet::~ModulationMatrixParameterSet() {
    // It unhooks only itself, so a set registered later stays in place.
    if (matrixOwner != nullptr && matrixOwner->parameterSet == this) matrixOwner->parameterSet = nullptr;
    // The slot sets are owned here and are deleted with this part.
    deleteOwnedPointers(slotSets);
}

ModulationSlotParameterSet* ModulationMatrixParameterSet::getSlot(std::int32_t slot) const {
    if (slot < 0 || slot >= static_cast<std::int32_t>(slotSets.size())) return nullptr;
    return slotSets[static_cast<std::size_t>(slot)];
}

// ---- target-owning lists ----

namespace {

// Removes the collected slots from the "Slots" list, highest index first, so the lower
// indices stay valid while the list shrinks.
void removeSlotSets(ModulationMatrixOwner* owner, std::vector<std::int32_t> slots) {
    if (owner == nullptr || owner->slotList == nullptr) return;
    // After the descending sort, unique drops repeats, so {4, 9, 4} becomes {9, 4} and no slot is
    // removed twice.
    std::sort(slots.begin(), slots.end(), std::greater<>());
    slots.erase(std::unique(slots.begin(), slots.end()), slots.end());
    for (std::int32_t s : slots) owner->slotList->removeSet(s);
}

} // namespace

void removeTargetSet(AbstractParameterSetList& list, ModulationMatrixOwner* matrixOwner, std::int32_t firstTarget,
                     std::int32_t perSet, std::int32_t index) {
    const int inUse = list.getNumActiveSets();
    // A list at its minimum count loses nothing; for example, the "Slots" list with 0 sets in use.
    if (inUse == list.countParameter.minimum) return;
    // A set that is not in use owns no slots: clearing or re-aiming for it would hit slots of
    // sets that stay.
    if (index < 0 || index >= inUse) return;
    GenericParameterOwner* owner = list.owner;
    // No return lies between here and endUpdate, so the two calls always pair.
    if (owner != nullptr) owner->beginUpdate();
    ModMatrixParamController* controller = matrixOwner != nullptr ? matrixOwner->getParamController() : nullptr;
    // When the list is the "Slots" list itself, removing collected slots shifts the index of the
    // set being removed.
    const bool isSlotList = matrixOwner != nullptr && static_cast<AbstractParameterSetList*>(matrixOwner->slotList) == &list;

    std::int32_t a = index;
    if (controller != nullptr) {
        for (std::int32_t i = 0; i < perSet; ++i) {
            const std::int32_t t = firstTarget + a * perSet + i;
            std::vector<std::int32_t> collected;
            controller->clearSlotsTargeting(t, &collected);
            removeSlotSets(matrixOwner, collected);
            if (isSlotList) {
                // Example on the "Slots" list (first 145, perSet 1): removing set 5 looks at
                // target 150. If slots 2 and 7 aim at it, both are cleared and removed, 7 first.
                // Because slot 2 lay below, set 5 now sits at index 4.
                a -= static_cast<std::int32_t>(
                    std::count_if(collected.begin(), collected.end(), [a](std::int32_t s) { return s < a; }));
            }
        }
    }

    // The qualified call skips the virtual removeSet, which would run this function again.
    list.AbstractParameterSetList::removeSet(a);

    if (controller != nullptr) {
        // Sets after the removed one now sit perSet targets lower, so slots aimed at them are
        // moved down; the removed set's own targets were already cleared above.
        const std::int64_t low = static_cast<std::int64_t>(firstTarget) + static_cast<std::int64_t>(a + 1) * perSet;
        // Example: first 100, perSet 4, removed index 2 and maximum 8 give low 112 and high 132,
        // so a slot aimed at 117 moves to 113. int64 keeps the products from overflowing.
        const std::int64_t high =
            static_cast<std::int64_t>(firstTarget) + static_cast<std::int64_t>(list.countParameter.maximum) * perSet;
        for (std::int32_t s = 0; s < ModulationMatrixParameterSet::NumSlots; ++s) {
            const std::int32_t t = controller->getTarget(s);
            if (t >= low && t < high) controller->setTarget(s, t - perSet);
        }
    }
    if (owner != nullptr) owner->endUpdate();
}

ModulationSlotParameterSetList::ModulationSlotParameterSetList(GenericParameterOwner* owner,
                                                               ModulationMatrixOwner* matrixOwner,
                                                               const std::vector<std::string>& sourceNames,
                                                               const std::vector<std::string>& targetNames)
    : TargetParameterSetList<ModulationSlotParameterSet>(owner, "Slots", matrixOwner, FirstSlotTarget, 1),
      ModulationMatrixParameterSet(owner, matrixOwner, sourceNames, targetNames) {
    // Both bases are built before this body runs, so slotSets already holds the 50 sets; the list
    // shares those pointers, which the parameter-set part owns.
    sets = slotSets;
    countParameter.minimum = 0;
    countParameter.maximum = NumSlots;
    // The count is 0 by default and at start, so no slot is in use until findFreeSlot grows the
    // list.
    countParameter.defaultRawValue = 0;
    countParameter.rawValue = 0;
    if (matrixOwner != nullptr) matrixOwner->slotList = this;
}

ModulationSlotParameterSetList::~ModulationSlotParameterSetList() {
    // matrixOwner exists in both bases, so the list base's copy is named; both were given the same
    // owner.
    ModulationMatrixOwner* owner = TargetParameterSetList<ModulationSlotParameterSet>::matrixOwner;
    if (owner != nullptr && owner->slotList == this) owner->slotList = nullptr;
    // The sets belong to the parameter-set part.
    sets.clear();
}

void ModulationSlotParameterSetList::removeSlotsOfSource(std::int32_t source) {
    ModulationMatrixOwner* owner = TargetParameterSetList<ModulationSlotParameterSet>::matrixOwner;
    if (owner == nullptr) return;
    // Makes the controller if none exists yet, so the slot checks below always have one.
    ModMatrixParamController* controller = owner->getParamController();
    std::vector<std::int32_t> collected;
    // beginUpdate and endUpdate go to the parameter owner and bracket every clear and removal
    // below.
    controller->beginUpdate();
    std::vector<std::int32_t> fromSource;
    controller->getSlotsWithSource(source, fromSource);
    for (std::int32_t s : fromSource) {
        // An earlier chain may have cleared it already.
        if (controller->getSource(s) == source) controller->clearSlotChain(s, &collected);
    }
    if (source >= 0 && source < owner->layout.numSources()) {
        for (std::int32_t t : owner->layout.sources[static_cast<std::size_t>(source)].ownTargets) {
            if (t != -1) controller->clearSlotsTargeting(t, &collected);
        }
    }
    // Slots found in both passes are removed once each, highest first.
    removeSlotSets(owner, collected);
    controller->endUpdate();
}

// ---- controller over the slot parameters ----

ModMatrixParamController::ModMatrixParamController(const ModulationMatrixLayout& layoutRef,
                                                   ModulationMatrixParameterSet* parameters,
                                                   ModulationMatrixOwner* owner)
    : ModulationMatrix::Controller(layoutRef), parameterSet(parameters), matrixOwner(owner) {}

ModulationSlotParameterSet* ModMatrixParamController::slotSet(std::int32_t slot) const {
    // Returns null for a missing parameter set or an out-of-range slot; each accessor below then
    // falls back to 0, -1 or false, or does nothing.
    return parameterSet != nullptr ? parameterSet->getSlot(slot) : nullptr;
}

void ModMatrixParamController::beginUpdate() {
    if (parameterSet != nullptr && parameterSet->parameterOwner != nullptr) parameterSet->parameterOwner->beginUpdate();
}

void ModMatrixParamController::endUpdate() {
    if (parameterSet != nullptr && parameterSet->parameterOwner != nullptr) parameterSet->parameterOwner->endUpdate();
}

std::int32_t ModMatrixParamController::findFreeSlot() {
    ModulationSlotParameterSetList* list = matrixOwner != nullptr ? matrixOwner->slotList : nullptr;
    // Without a "Slots" list, the base class search picks the slot.
    if (list == nullptr) return ModulationMatrix::Controller::findFreeSlot();
    const std::int32_t n = list->getNumActiveSets();
    // The list is full when as many sets are in use as the layout has slots or the list has sets;
    // for example, 50 in use gives -1.
    if (n >= layout.numSlots || n >= list->getNumSets()) return -1;
    // Raising the count by one brings set n into use, and n becomes the new slot.
    list->countParameter.setValue(static_cast<float>(n + 1), 0);
    return n;
}

float ModMatrixParamController::getAmount(std::int32_t slot) {
    const ModulationSlotParameterSet* set = slotSet(slot);
    // Returns the DSP form of the stored level, which setAmount turns back with dspToValue.
    return set != nullptr ? set->level.valueToDsp(set->level.getValue()) : 0.0f;
}

std::int32_t ModMatrixParamController::getSource(std::int32_t slot) {
    const ModulationSlotParameterSet* set = slotSet(slot);
    // Undoes the stored + 1: a stored 0 gives -1, meaning none.
    return set != nullptr ? static_cast<std::int32_t>(set->source.getValue()) - 1 : -1;
}

std::int32_t ModMatrixParamController::getTarget(std::int32_t slot) {
    const ModulationSlotParameterSet* set = slotSet(slot);
    return set != nullptr ? static_cast<std::int32_t>(set->target.getValue()) - 1 : -1;
}

bool ModMatrixParamController::isBypassed(std::int32_t slot) {
    const ModulationSlotParameterSet* set = slotSet(slot);
    return set != nullptr && set->bypassed.getValue() != 0.0f;
}

bool ModMatrixParamController::isInverted(std::int32_t slot) {
    const ModulationSlotParameterSet* set = slotSet(slot);
    return set != nullptr && set->inverted.getValue() != 0.0f;
}

void ModMatrixParamController::setBypassed(std::int32_t slot, bool on) {
    if (ModulationSlotParameterSet* set = slotSet(slot)) set->bypassed.setRawValue(on);
}

void ModMatrixParamController::setInverted(std::int32_t slot, bool on) {
    if (ModulationSlotParameterSet* set = slotSet(slot)) set->inverted.setRawValue(on);
}

void ModMatrixParamController::setAmount(std::int32_t slot, float amount) {
    // The amount is a DSP value, so it is turned back into a stored level before it is set.
    if (ModulationSlotParameterSet* set = slotSet(slot)) set->level.setValue(set->level.dspToValue(amount), 0);
}

void ModMatrixParamController::setSource(std::int32_t slot, std::int32_t source) {
    if (ModulationSlotParameterSet* set = slotSet(slot)) set->source.setByItemValue(source + 1);
}

void ModMatrixParamController::setTarget(std::int32_t slot, std::int32_t target) {
    if (ModulationSlotParameterSet* set = slotSet(slot)) set->target.setByItemValue(target + 1);
}
