#pragma once

#include <istream>
#include <vector>

#include "modulation/ModulationMatrixOwner.h"
#include "plugin/GenericPlugin.h"

// The plug-in object with modulation: slot parameters and layout (no matrix), and the
// modulation display values for the editor.
class ModulationMatrixPlugin : public GenericPlugin, public ModulationMatrixOwner {
public:
    ModulationMatrixPlugin();
    ~ModulationMatrixPlugin() override;

    // UI thread, during the display transfer: the generic display data, then numTargets target
    // amounts and one activity value per source. Values the stream lacks read as 0.
    void readDisplayData(std::istream& stream) override;

    // Target t's amount at index t, source s's activity at numTargets + s. UI thread.
    std::vector<float> modulationDisplayValues;
};
