#pragma once

#include <memory>
#include <string>
#include <vector>

#include "plugin/GenericPlugin.h"
#include "plugin/parameters/FloatPluginParameter.h"
#include "plugin/parameters/IndexedPluginParameter.h"
#include "tests/plugin/PluginTestDoubles.h"

// The host side of the editor tests: records every call like RecordingAdapter and, like a
// host binding, applies the edited value to the plug-in's parameter.
class ApplyingAdapter : public RecordingAdapter {
public:
    explicit ApplyingAdapter(GenericPlugin* plugin) : plugin(plugin) {}
    void editParameter(int index, float value) override {
        RecordingAdapter::editParameter(index, value);
        if (AbstractPluginParameter* p = plugin->getParameter(index)) p->setValue(value, GenericPlugin::FromAdapter);
    }
    GenericPlugin* plugin;
};

// A plug-in object with eight float parameters in [-10, 10] (defaults 0, 0.5, ... 3.5) and,
// at index 8, a choice parameter "Mode" of six entries (default 2), attached to an adapter
// that applies edits.
class EditorTestPlugin : public GenericPlugin {
public:
    static constexpr int kFloatCount = 8;
    static constexpr int kModeIndex = 8;

    EditorTestPlugin() : adapterDouble(this) {
        addTestParameters(*this, owned, kFloatCount, 0);
        mode = std::make_unique<IndexedPluginParameter<int>>(this, "Mode");
        mode->minimum = 0;
        mode->maximum = 5;
        mode->defaultRawValue = 2;
        mode->setValue(2.0f, 0);
        initialize();
        setAdapter(&adapterDouble);
    }
    ~EditorTestPlugin() override {
        setAdapter(nullptr);
        shutdown();
    }

    int getDefaultEditorHeight() const override { return 300; }
    int getDefaultEditorWidth() const override { return 400; }

    float valueAt(int index) const { return getParameter(index)->getValue(); }
    void set(int index, float value) { getParameter(index)->setValue(value, FromAdapter); }

    std::vector<std::unique_ptr<FloatPluginParameter>> owned;
    std::unique_ptr<IndexedPluginParameter<int>> mode;
    ApplyingAdapter adapterDouble;
};
