#pragma once

#include <cstdint>
#include <memory>

#include "modulation/ModulationMatrixLayout.h"

class ModMatrixParamController;
class ModulationMatrix;
class ModulationMatrixParameterSet;
class ModulationSlotParameterSetList;

// The modulation part shared by the plug-in object and the processor object: the layout, the
// slot parameters and a controller over them. Only the processor's owner has a matrix; slot
// parameters of an owner without one only store values.
class ModulationMatrixOwner {
public:
    ModulationMatrixOwner();
    ModulationMatrixOwner(const ModulationMatrixOwner&) = delete;
    ModulationMatrixOwner& operator=(const ModulationMatrixOwner&) = delete;
    virtual ~ModulationMatrixOwner();
    // Told by a source set list after it removed source sets; nothing to do here.
    virtual void sourcesRemoved(std::int32_t /*first*/, std::int32_t /*count*/, std::int32_t /*end*/) {}

    // The controller over this owner's slot parameters, made on first request (thread that
    // edits the owner's parameters). Its default amount is the DSP value of a slot level of 0.5.
    ModMatrixParamController* getParamController();

    // Set by the product's processor to the matrix it builds; null on the plug-in side.
    ModulationMatrix* matrix = nullptr;
    ModulationMatrixLayout layout;
    std::unique_ptr<ModMatrixParamController> paramController;
    // Registered by the parameter set itself.
    ModulationMatrixParameterSet* parameterSet = nullptr;
    // The "Slots" list; registered by the list itself.
    ModulationSlotParameterSetList* slotList = nullptr;
};
