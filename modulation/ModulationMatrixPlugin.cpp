/*
 * Reads the modulation display values the processor sends after the generic display data: one
 * float per target, then one per source.
 */
#include "modulation/ModulationMatrixPlugin.h"

#include <algorithm>

#include "foundation/BinaryData.h"
#include "modulation/ModulationSlots.h"

ModulationMatrixPlugin::ModulationMatrixPlugin() = default;

ModulationMatrixPlugin::~ModulationMatrixPlugin() {
    modulationDisplayValues.clear();
    paramController.reset();
    layout.clear();
}

void ModulationMatrixPlugin::readDisplayData(std::istream& stream) {
    GenericPlugin::readDisplayData(stream);
    const auto count = static_cast<std::size_t>(std::max(layout.numTargets, 0) + layout.numSources());
    modulationDisplayValues.resize(count);
    BinaryDataReader reader(&stream);
    for (float& v : modulationDisplayValues) {
        const float read = reader.readFloat();
        // A failed read yields 0, so a stream that is 3 source values short leaves those 3 at 0.
        v = reader.ok() ? read : 0.0f;
    }
}
