#include "plugin/PluginSettings.h"

GenericPlugin::Settings::Settings(GenericPlugin* plugin)
    : SettingsBase(GenericPlugin::processState().versionInfo), plugin(plugin) {}
