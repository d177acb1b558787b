#include <memory>

#include "foundation/SettingSerializer.h"
#include "plugin/GenericPlugin.h"

void GenericPlugin::firstInstanceStartup() {
    loadSettings();
    ProcessState& process = processState();
    const bool firstRun = process.firstRunOfVersion;
    if (firstRun) {
        // Everything at once, with the new version text, so the next start is not a first run.
        RegistryWriter writer(settingsKeyPath());
        serializeSettings(writer);
    }
}
