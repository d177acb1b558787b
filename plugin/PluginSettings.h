#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "foundation/Property.h"
#include "foundation/UpdatedObject.h"
#include "plugin/GenericPlugin.h"

class SettingSerializer;
class VersionInfo;

// Common base of the per-instance and the shared settings. Once `active`, every change of a
// value rewrites all values of the object in the user's settings store at once, or once when
// the outermost update guard is released. Nothing is written while `active` is false: the
// plug-in object sets it at the end of initialize, after the start-up reads. Main or UI
// thread: writing does file I/O.
class GenericPlugin::SettingsBase : public PropertyOwner, public UpdatedObject {
public:
    explicit SettingsBase(VersionInfo* versionRecord) : versionRecord(versionRecord) {}
    void propertyChanged(AbstractProperty* property) override;
    ~SettingsBase() override = default;
    // Transfers the object's values in both directions; this class has none.
    virtual void serialize(SettingSerializer& /*serializer*/) {}

    // Writes every value under the product's key of the current user.
    void writeToRegistry();

    Property<bool> active{nullptr, false};
    VersionInfo* versionRecord;

protected:
    void update() override;
};

// The editor's per-instance values. None of them is persisted: they live as long as the
// plug-in object. A product's settings class derives from this one to persist values of its
// own, calling this serialize first.
class GenericPlugin::Settings : public GenericPlugin::SettingsBase {
public:
    explicit Settings(GenericPlugin* plugin);

    LimitedProperty<int> interfaceLayout{this, 0, 0, 0};
    LimitedProperty<int> interfaceHeight{this, 0, 12000, 0};
    LimitedProperty<int> interfacePanels{this, 0, 1, 0};
    LimitedProperty<int> interfaceWidth{this, 0, 16000, 0};
    Property<std::string> scalingAdjustments{this, std::string()};
    GenericPlugin* plugin;
};

// The values every instance of the process shares: a change made through one instance is
// seen by all of them at once.
class GenericPlugin::SharedSettings : public GenericPlugin::SettingsBase {
public:
    explicit SharedSettings(VersionInfo* versionRecord) : SettingsBase(versionRecord) {}

    // Each value is passed as its own fallback, so reading keeps what the store lacks.
    void serialize(SettingSerializer& serializer) override;

    Property<bool> presetBrowserTypeToSearch{this, true};
    Property<bool> enableMidiProgramChanges{this, false};
    Property<int> graphicsAcceleration{this, 1};
    LimitedProperty<int> retinaEnabled{this, 0, 300, 1};
    Property<bool> showComponentDisplays{this, true};
    Property<bool> showInteractiveHelp{this, true};
    Property<bool> showWelcomeHint{this, false};
};

// Process-wide display values derived from the settings, read by the editor and the GUI
// toolkit from any thread.
struct PluginDisplaySettings {
    // The editor draws with OpenGL when this is not 0.
    static std::atomic<std::int32_t> graphicsAcceleration;
    // 0: the editor follows the host and the monitor; otherwise the fixed scale factor.
    static std::atomic<float> displayScaleOverride;

    // The scale override a "RetinaEnabled" value stands for: 1 means none (0), any other
    // value below 100 means 1.0, 100 and above the value / 100.
    static float scaleOverrideFor(std::int32_t retinaEnabled);
};
