#pragma once

#include <string>

#include "foundation/Property.h"
#include "foundation/UpdatedObject.h"
#include "plugin/GenericPlugin.h"

class VersionInfo;

// Common base of the per-instance and the shared settings. Nothing is written while `active`
// is false: the plug-in object sets it at the end of initialize, after the start-up reads.
class GenericPlugin::SettingsBase : public PropertyOwner, public UpdatedObject {
public:
    explicit SettingsBase(VersionInfo* versionRecord) : versionRecord(versionRecord) {}
    void propertyChanged(AbstractProperty* /*property*/) override {}
    ~SettingsBase() override = default;

    Property<bool> active{nullptr, false};
    VersionInfo* versionRecord;
};

// The editor's per-instance values; they live as long as the plug-in object.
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

// The values every instance of the process shares.
class GenericPlugin::SharedSettings : public GenericPlugin::SettingsBase {
public:
    explicit SharedSettings(VersionInfo* versionRecord) : SettingsBase(versionRecord) {}

    Property<bool> presetBrowserTypeToSearch{this, true};
    Property<bool> enableMidiProgramChanges{this, false};
    Property<int> graphicsAcceleration{this, 1};
    LimitedProperty<int> retinaEnabled{this, 0, 300, 1};
    Property<bool> showComponentDisplays{this, true};
    Property<bool> showInteractiveHelp{this, true};
    Property<bool> showWelcomeHint{this, false};
};
