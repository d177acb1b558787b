/*
 * Tests how shared and per-instance settings are read from and written to the settings store
 * inside a scratch home. CountingSharedSettings counts write passes through serialize,
 * ProductSettings adds one persisted flag, and SettingsPlugin supplies both through its creation
 * hooks. Reading returns a fallback of -99 when a key is absent, so -99 means the key was never
 * written. The tests cover the first run of a version, defaults from an empty store, the
 * RetinaEnabled display scale, values that override the product's own value, batched writes under
 * an UpdateGuard, sharing between instances, and the preset folder's fallback.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "plugin/PluginSettings.h"
#include "plugin/presets/PresetManager.h"
#include "tests/plugin/PluginHomeFixture.h"

namespace {

// Shared settings that count how often they are written.
class CountingSharedSettings : public GenericPlugin::SharedSettings {
public:
    using SharedSettings::SharedSettings;
    // serialize handles both reading and writing, so only the writing passes are counted.
    void serialize(SettingSerializer& serializer) override {
        if (serializer.isWriting()) ++writes;
        SharedSettings::serialize(serializer);
    }
    int writes = 0;
};

// A product's instance settings with one persisted value of its own.
class ProductSettings : public GenericPlugin::Settings {
public:
    using Settings::Settings;
    void serialize(SettingSerializer& serializer) override {
        Settings::serialize(serializer);
        // The current value is also the fallback, so a missing key leaves the flag as it was.
        showModulation =
            serializer.serializeBool("ShowModulation", showModulation.get(), showModulation.get());
    }
    Property<bool> showModulation{this, false};
};

class SettingsPlugin : public FilePlugin {
public:
    GenericPlugin::SharedSettings* createSharedSettings() override {
        return new CountingSharedSettings(processState().versionInfo);
    }
    GenericPlugin::Settings* createSettings() override { return new ProductSettings(this); }

    // The cast is valid because createSharedSettings always builds a CountingSharedSettings.
    static CountingSharedSettings& shared() {
        return *static_cast<CountingSharedSettings*>(processState().sharedSettings);
    }
    ProductSettings& own() { return *static_cast<ProductSettings*>(settings); }
};

// The keys the shared settings write. The tests check that every one of them is present after a
// write.
const char* const kSharedNames[] = {
    "EnableMIDIProgramChanges", "GraphicsAcceleration", "RetinaEnabled",
    "showInteractiveHelp",      "showWelcomeHint",      "ShowComponentDisplays",
    "PresetBrowserTypeToSearch"};

class PluginSettingsTest : public PluginHomeTest {
protected:
    // Marks the running version as seen, so that a start is not a first run.
    void storeRunningVersion() {
        RegistryWriter(productKey()).serializeString("CurrentVersion", runningVersion(), "");
    }
};

} // namespace

TEST_F(PluginSettingsTest, FirstRunOfVersionTurnsOnWelcomeHintAndWritesEverySetting) {
    {
        auto plugin = startPlugin<SettingsPlugin>();
        EXPECT_TRUE(SettingsPlugin::shared().showWelcomeHint.get());
        // A first run of a version writes every shared key and the instance flag, even though
        // nothing was changed.
        for (const char* name : kSharedNames) EXPECT_NE(readInt(productKey(), name), -99) << name;
        EXPECT_EQ(readInt(productKey(), "showWelcomeHint"), 1);
        EXPECT_EQ(readInt(productKey(), "RetinaEnabled"), 1);
        EXPECT_EQ(readInt(productKey(), "ShowModulation"), 0);
        EXPECT_EQ(readString(productKey(), "CurrentVersion"), runningVersion());
        EXPECT_EQ(readString(productKey(), "PresetFolder"), presetFolder());
        // The user dismisses the hint.
        SettingsPlugin::shared().showWelcomeHint = false;
    }
    {
        auto plugin = startPlugin<SettingsPlugin>();
        EXPECT_FALSE(SettingsPlugin::shared().showWelcomeHint.get());
    }
    // Another version ran last.
    RegistryWriter(productKey()).serializeString("CurrentVersion", "0.9", "");
    auto plugin = startPlugin<SettingsPlugin>();
    EXPECT_TRUE(SettingsPlugin::shared().showWelcomeHint.get());
    EXPECT_EQ(readString(productKey(), "CurrentVersion"), runningVersion());
    EXPECT_EQ(readInt(productKey(), "showWelcomeHint"), 1);
}

TEST_F(PluginSettingsTest, EmptyStoreKeepsEveryDefault) {
    storeRunningVersion();
    auto plugin = startPlugin<SettingsPlugin>();
    const auto& shared = SettingsPlugin::shared();
    EXPECT_TRUE(shared.presetBrowserTypeToSearch.get());
    EXPECT_FALSE(shared.enableMidiProgramChanges.get());
    EXPECT_EQ(shared.graphicsAcceleration.get(), 1);
    EXPECT_EQ(shared.retinaEnabled.get(), 1);
    EXPECT_TRUE(shared.showComponentDisplays.get());
    EXPECT_TRUE(shared.showInteractiveHelp.get());
    EXPECT_FALSE(shared.showWelcomeHint.get());
    EXPECT_EQ(PluginDisplaySettings::graphicsAcceleration.load(), 1);
    EXPECT_EQ(PluginDisplaySettings::displayScaleOverride.load(), 0.0f);
    // Reading wrote nothing.
    EXPECT_EQ(readInt(productKey(), "showInteractiveHelp"), -99);
}

TEST_F(PluginSettingsTest, DisplayScaleOverrideFollowsRetinaEnabled) {
    struct Case {
        std::int32_t product; // -1: not stored
        std::int32_t maker;   // -1: not stored
        float scale;
        std::int32_t retinaEnabled;
    };
    // A stored value of 1 gives no override (scale 0), values below 100 give 1.0, and larger
    // values are divided by 100. A product value of 400 becomes scale 3.0 and is stored back as
    // 300. A maker value, when present, decides the scale (400 gives 4.0, 1 gives 0, 0 gives 1.0),
    // while retinaEnabled keeps the product value.
    const Case cases[] = {
        {-1, -1, 0.0f, 1},    {1, -1, 0.0f, 1},     {0, -1, 1.0f, 0},   {50, -1, 1.0f, 50},
        {150, -1, 1.5f, 150}, {400, -1, 3.0f, 300}, {-1, 400, 4.0f, 1}, {1, 125, 1.25f, 1},
        {150, 1, 0.0f, 150},  {200, 0, 1.0f, 200},
    };
    for (const Case& c : cases) {
        // Each case makes its own scratch home, so values stored by one case do not reach the
        // next.
        ScratchFolder caseHome;
        ASSERT_TRUE(caseHome.makeHome());
        storeRunningVersion();
        if (c.product != -1) RegistryWriter(productKey()).serializeInt("RetinaEnabled", c.product, 0);
        if (c.maker != -1) RegistryWriter(makerKey()).serializeInt("RetinaEnabled", c.maker, 0);
        auto plugin = startPlugin<SettingsPlugin>();
        EXPECT_FLOAT_EQ(PluginDisplaySettings::displayScaleOverride.load(), c.scale)
            << "product " << c.product << " maker " << c.maker;
        EXPECT_EQ(SettingsPlugin::shared().retinaEnabled.get(), c.retinaEnabled);
        // The maker's value is never written.
        if (c.maker == -1) {
            EXPECT_EQ(readInt(makerKey(), "RetinaEnabled"), -99);
        }
    }
}

TEST_F(PluginSettingsTest, MakerGraphicsAccelerationOverridesTheProductValue) {
    storeRunningVersion();
    RegistryWriter(productKey()).serializeInt("GraphicsAcceleration", 0, 0);
    {
        auto plugin = startPlugin<SettingsPlugin>();
        EXPECT_EQ(PluginDisplaySettings::graphicsAcceleration.load(), 0);
    }
    // The maker value 2 decides the active acceleration, but the product setting still reads 0.
    RegistryWriter(makerKey()).serializeInt("GraphicsAcceleration", 2, 0);
    auto plugin = startPlugin<SettingsPlugin>();
    EXPECT_EQ(PluginDisplaySettings::graphicsAcceleration.load(), 2);
    EXPECT_EQ(SettingsPlugin::shared().graphicsAcceleration.get(), 0);
}

TEST_F(PluginSettingsTest, ChangesAreWrittenAtOnceAndOncePerUpdateGuard) {
    storeRunningVersion();
    auto plugin = startPlugin<SettingsPlugin>();
    auto& shared = SettingsPlugin::shared();
    EXPECT_EQ(shared.writes, 0); // start-up reads write nothing back

    // With the file removed, the single write after one change must recreate every shared key.
    std::filesystem::remove(settingsFile());
    shared.showInteractiveHelp = false;
    EXPECT_EQ(shared.writes, 1);
    for (const char* name : kSharedNames) EXPECT_NE(readInt(productKey(), name), -99) << name;
    EXPECT_EQ(readInt(productKey(), "showInteractiveHelp"), 0);
    // Only the shared object was written.
    EXPECT_EQ(readInt(productKey(), "ShowModulation"), -99);

    {
        // While the guard exists, changes are not written. When it ends, both changes go out in
        // one write.
        UpdatedObject::UpdateGuard guard(shared);
        shared.enableMidiProgramChanges = true;
        shared.retinaEnabled = 200;
        EXPECT_EQ(shared.writes, 1);
    }
    EXPECT_EQ(shared.writes, 2);
    EXPECT_EQ(readInt(productKey(), "EnableMIDIProgramChanges"), 1);
    EXPECT_EQ(readInt(productKey(), "RetinaEnabled"), 200);

    // Assigning the value a setting already has is no change.
    shared.retinaEnabled = 200;
    EXPECT_EQ(shared.writes, 2);

    // Instance settings go to the same product key, but through their own write.
    plugin->own().showModulation = true;
    EXPECT_EQ(readInt(productKey(), "ShowModulation"), 1);
}

TEST_F(PluginSettingsTest, SecondInstanceSharesAndRereadsTheSettings) {
    storeRunningVersion();
    auto first = startPlugin<SettingsPlugin>();
    SettingsPlugin::shared().enableMidiProgramChanges = true;
    // Another process changes a value meanwhile.
    RegistryWriter(productKey()).serializeBool("showInteractiveHelp", false, true);
    RegistryWriter(productKey()).serializeBool("ShowModulation", true, false);

    // The second instance rereads the store. It sees the other process's changes, while the first
    // instance's change was already written.
    auto second = startPlugin<SettingsPlugin>();
    auto& shared = SettingsPlugin::shared();
    EXPECT_TRUE(shared.enableMidiProgramChanges.get());
    EXPECT_FALSE(shared.showInteractiveHelp.get());
    EXPECT_TRUE(second->own().showModulation.get());
    EXPECT_FALSE(first->own().showModulation.get()); // instance values stay per instance

    shared.showComponentDisplays = false;
    second.reset();
    // The first instance still exists, so the shared object survives the second one's removal, and
    // the change was written at once.
    EXPECT_FALSE(SettingsPlugin::shared().showComponentDisplays.get());
    EXPECT_EQ(readInt(productKey(), "ShowComponentDisplays"), 0);
}

TEST_F(PluginSettingsTest, PresetFolderIsReadAndAMissingOneFallsBack) {
    storeRunningVersion();
    const std::string chosen = home / "My Presets/";
    std::filesystem::create_directories(chosen + "Bass");
    RegistryWriter(productKey()).serializeString("PresetFolder", chosen, "");
    {
        auto plugin = startPlugin<SettingsPlugin>();
        PresetManager* manager = plugin->getPresetManager(-1);
        ASSERT_NE(manager, nullptr);
        EXPECT_EQ(manager->path, chosen);
        ASSERT_EQ(manager->subfolders.size(), 1u);
        EXPECT_EQ(manager->subfolders[0]->name, "Bass");
    }
    // Once the stored folder is gone, the default preset folder is used instead.
    std::filesystem::remove_all(chosen);
    auto plugin = startPlugin<SettingsPlugin>();
    EXPECT_EQ(plugin->getPresetManager(-1)->path, presetFolder());

    // saveSettings writes the folder in use.
    plugin->saveSettings();
    EXPECT_EQ(readString(productKey(), "PresetFolder"), presetFolder());
}
