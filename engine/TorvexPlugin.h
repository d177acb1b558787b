#pragma once

#include <cstdint>

#include "engine/TorvexParameters.h"
#include "foundation/Property.h"
#include "modulation/ModulationMatrixPlugin.h"
#include "plugin/PluginSettings.h"

// The product's plug-in (controller) object: the generic plug-in object with the modulation
// layer and the product's 899 parameters, its component-preset kinds, its interface settings
// and editor sizes, and the latency that follows "High Quality" and the sample rate.
//
// Threads: built, set up and destroyed on the host's main thread; the editor sizes and settings
// are read there and on the UI thread. parameterChangedHook runs on whichever thread changed a
// value, the audio thread included (host automation), so the latency notification is handed to
// the UI thread from anywhere else.
class TorvexPlugin : public ModulationMatrixPlugin, public TorvexParameters {
public:
    class TorvexSettings;

    enum InterfaceLayout : std::int32_t { LayoutNormal = 0, LayoutWide = 1 };

    // Rows of the component collections and the process-wide component-preset managers.
    enum ComponentKind : int { ComponentBand = 0, ComponentXLFO, ComponentEG, ComponentEF, ComponentMidi,
                               NumComponentKinds };
    struct ComponentKindInfo {
        const char* name;
        const char* extension;
        int instances;
    };
    static constexpr ComponentKindInfo kComponentKinds[NumComponentKinds] = {
        {"Band", ".band", 6}, {"XLFO", ".xlfo", 6}, {"EG", ".eg", 6}, {"EF", ".ef", 4}, {"MIDI", ".midi", 10}};

    // Written into and expected from the product's preset files; older versions are remapped.
    static constexpr std::int32_t kPresetVersion = 4;
    // Factory presets carry the values before the band states, which then keep their defaults.
    static constexpr int kFactoryPresetValues = 893;

    static constexpr int kNormalWidth = 720;
    static constexpr int kWideWidth = 926;
    static constexpr int kCompactHeight = 368;
    static constexpr int kModulationHeight = 560;

    // Builds, initialises and sets up the object, then loads "Default Setting" from the main
    // preset folder (or, without it, only the interface defaults).
    TorvexPlugin();
    ~TorvexPlugin() override;

    bool hasEditor() const override { return true; }
    int getDefaultEditorWidth() const override;
    int getDefaultEditorHeight() const override;
    int getMaximumEditorWidth() const override { return kWideWidth; }
    int getMaximumEditorHeight() const override { return kModulationHeight; }
    Settings* createSettings() override;
    void initSharedObjects() override;
    void parameterChangedHook(int index) override;
    void sampleRateChanged() override;

    // Recomputes the High Quality latency for the current rate; a change is stored and the
    // host binding told of it (directly on the UI thread, through the asynchronous queue from
    // any other thread, not at all without a binding).
    void updateLatency();

    TorvexSettings* productSettings() const;
};

// The product's interface settings on top of the generic ones, kept in the user's settings
// store: the layout (normal or wide) and whether the modulation section is shown.
class TorvexPlugin::TorvexSettings : public GenericPlugin::Settings {
public:
    explicit TorvexSettings(TorvexPlugin* plugin) : GenericPlugin::Settings(plugin) {}

    // The generic values first, then "InterfaceLayout" (clamped to 0..1; the key is shared with
    // the generic layout number) and "ShowModulation".
    void serialize(SettingSerializer& serializer) override;

    LimitedProperty<std::int32_t> layout{this, LayoutNormal, LayoutWide, LayoutNormal};
    Property<bool> showModulation{this, false};
};
