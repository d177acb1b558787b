#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "foundation/SettingSerializer.h"
#include "foundation/VersionInfo.h"
#include "plugin/GenericPlugin.h"
#include "plugin/parameters/FloatPluginParameter.h"
#include "tests/foundation/ScratchFolder.h"
#include "tests/plugin/PluginTestDoubles.h"

// Every test gets a fresh home: HOME, XDG_CONFIG_HOME (the settings store) and XDG_DATA_HOME
// (the maker's data folder) point into a new temporary folder, restored and removed afterwards.
// Without a documents folder the default preset folder lies directly in that home (on Windows
// a user registry of the test's own names the same folders).
class PluginHomeTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(home.path().empty());
        ASSERT_TRUE(home.makeHome());
    }

    static std::string productKey() { return registryKeyPath("Torvex", 1); }
    static std::string makerKey() { return "Software\\Quorvanta"; }
    static std::string runningVersion() { return VersionInfo("Torvex").version().toString(); }

    std::string settingsFile() const { return home / "config/Quorvanta/Torvex 1.settings"; }
    // The maker data folder of the product, with its closing separator.
    std::string dataFolder() const { return home / "data/Quorvanta/Torvex/"; }
    std::string presetFolder() const { return home / "Quorvanta/Presets/Torvex/"; }

    static std::string readFile(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    static bool exists(const std::string& path) { return std::filesystem::exists(path); }

    static std::int32_t readInt(const std::string& key, const std::string& name,
                                std::int32_t fallback = -99) {
        return RegistryReader(key).serializeInt(name, fallback, fallback);
    }
    static std::string readString(const std::string& key, const std::string& name) {
        return RegistryReader(key).serializeString(name, "<none>", "<none>");
    }

    ScratchFolder home;
};

// A plug-in object with the product's identity and float parameters in [-10, 10] whose defaults
// are 0.5 apart. Unlike a product it does not start itself: a test derives from it to override
// hooks and then calls start(), so the overrides take part in initialize.
class FilePlugin : public GenericPlugin {
public:
    explicit FilePlugin(int parameterCount = 8) {
        addTestParameters(*this, owned, parameterCount, 0);
    }
    ~FilePlugin() override { shutdown(); }

    virtual void start() { initialize(); }

    int getDefaultEditorHeight() const override { return 368; }
    int getDefaultEditorWidth() const override { return 720; }

    float valueAt(int index) const { return getParameter(index)->getValue(); }
    void setValueAt(int index, float value) { getParameter(index)->setValue(value, 0); }

    std::vector<std::unique_ptr<FloatPluginParameter>> owned;
};

template <class Plugin = FilePlugin>
std::unique_ptr<Plugin> startPlugin() {
    auto plugin = std::make_unique<Plugin>();
    plugin->start();
    return plugin;
}
