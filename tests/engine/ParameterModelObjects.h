#pragma once

// The product's parameter model over the two kinds of owner it meets: a plug-in object (with
// the modulation layer, no matrix) and a bare parameter base standing in for the processor side.

#include <string>

#include "engine/TorvexParameters.h"
#include "modulation/ModulationMatrixOwner.h"
#include "modulation/ModulationMatrixPlugin.h"
#include "tests/plugin/ParameterTestOwner.h"

namespace paramtest {

class ModelPlugin : public ModulationMatrixPlugin, public TorvexParameters {
public:
    ModelPlugin() : TorvexParameters(this, this) {
        initialize();
        setupParameters();
    }
    ~ModelPlugin() override { shutdown(); }
    int getDefaultEditorHeight() const override { return 368; }
    int getDefaultEditorWidth() const override { return 720; }

    // The group (module) name of a parameter as the host sees it.
    std::string groupOf(int index) const {
        const int group = getParameter(index)->owner->getGroupIndex();
        return group >= 0 && group < static_cast<int>(groupNames.size()) ? groupNames[static_cast<std::size_t>(group)]
                                                                          : "?";
    }
};

struct ModelBase : public RecordingPluginBase, public ModulationMatrixOwner, public TorvexParameters {
    ModelBase() : TorvexParameters(this, this) { setupParameters(); }
};

} // namespace paramtest
