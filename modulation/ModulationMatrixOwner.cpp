/*
 * Makes the owner's slot controller lazily, on the first request.
 */
#include "modulation/ModulationMatrixOwner.h"

#include "modulation/ModulationSlots.h"

ModulationMatrixOwner::ModulationMatrixOwner() = default;

ModulationMatrixOwner::~ModulationMatrixOwner() {
    paramController.reset();
    layout.clear();
}

ModMatrixParamController* ModulationMatrixOwner::getParamController() {
    if (!paramController) {
        // The controller captures parameterSet as it is now, so only a set registered before the
        // first request is used, and only then is the default amount set.
        paramController = std::make_unique<ModMatrixParamController>(layout, parameterSet, this);
        if (parameterSet != nullptr) {
            if (const ModulationSlotParameterSet* first = parameterSet->getSlot(0))
                paramController->defaultAmount = first->level.valueToDsp(0.5f);
        }
    }
    return paramController.get();
}
