/*
 * Checks the CLAP entry code built into this test binary. buildClapDescriptors turns the product's
 * plugin info and a version into one block that holds both the plugin descriptor and the preset
 * provider descriptor. clapEntryInit and clapEntryDeinit count nested calls around that block, so
 * it exists only while the count is above zero. The fixture tests drive the plugin and
 * preset-discovery factories that clapEntryGetFactory returns: lookup by exact id, answers after
 * the last deinit, and which create_plugin arguments are refused. TearDown brings the shared count
 * back to zero, so no test starts with the block already built.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "clap/ClapEntry.h"
#include "clap/ClapPluginAdapter.h"
#include "engine/TorvexParameters.h"
#include "foundation/VersionInfo.h"

namespace {

// Walks the descriptor's nullptr-terminated features array into strings, so a whole list compares
// in one EXPECT_EQ; an array whose first entry is nullptr gives an empty vector.
std::vector<std::string> features(const clap_plugin_descriptor& d) {
    std::vector<std::string> list;
    for (const char* const* f = d.features; *f != nullptr; ++f) list.emplace_back(*f);
    return list;
}

// The product's info as TorvexParameters fills it; the table test copies it and overrides only
// kind and flags.
GenericPluginInfo productInfo() {
    GenericPluginInfo info;
    TorvexParameters::getPluginInfo(info);
    return info;
}

// Every test leaves the entry at count 0.
class ClapEntry : public ::testing::Test {
protected:
    // Eight deinits close up to eight open inits; the extra ones at count 0 are ignored, as
    // InitAndDeinitAreCounted shows.
    void TearDown() override {
        for (int i = 0; i < 8; ++i) clapEntryDeinit();
    }
    static const clap_plugin_factory* pluginFactory() {
        return static_cast<const clap_plugin_factory*>(clapEntryGetFactory(CLAP_PLUGIN_FACTORY_ID));
    }
    // Only clap_version is set to a real value; every string is a placeholder and every callback
    // is null, which create_plugin accepts.
    clap_host host{kClapVersion, nullptr, "test", "test", "", "1", nullptr, nullptr, nullptr, nullptr};
};

TEST(ClapDescriptors, ProductDescriptorFields) {
    VersionNumber version;
    version.major = 1;
    version.minor = 3;
    version.sub = 1;
    // With major 1, minor 3 and sub 1, the version string is expected as "1.31". The descriptor's
    // clap_version stays 1.2.5 whatever the product version is.
    const auto block = buildClapDescriptors(productInfo(), version);
    const clap_plugin_descriptor& d = block->plugin;
    EXPECT_EQ(d.clap_version.major, 1u);
    EXPECT_EQ(d.clap_version.minor, 2u);
    EXPECT_EQ(d.clap_version.revision, 5u);
    EXPECT_STREQ(d.id, "com.Quorvanta.preset-discovery.Torvex.1");
    EXPECT_STREQ(d.name, "Torvex");
    EXPECT_STREQ(d.vendor, "Quorvanta");
    EXPECT_STREQ(d.version, "1.31");
    // Both URLs are built on the descriptor's url, so only their suffixes are fixed here.
    EXPECT_EQ(std::string(d.manual_url), std::string(d.url) + "/help/torvex");
    EXPECT_EQ(std::string(d.support_url), std::string(d.url) + "/support/");
    EXPECT_EQ(d.description, nullptr);
    EXPECT_EQ(features(d), (std::vector<std::string>{"audio-effect", "distortion"}));
    EXPECT_STREQ(block->provider.id, d.id);
    EXPECT_STREQ(block->provider.name, "Torvex Preset Indexer");
    EXPECT_STREQ(block->provider.vendor, "Quorvanta");
}

TEST(ClapDescriptors, MajorVersionKindAndFlagsShapeNamesIdsAndFeatures) {
    struct Case {
        int kind;
        int flags;
        int major;
        const char* name;
        const char* id;
        const char* provider;
        std::vector<std::string> features;
    };
    // Read pairwise: the first two cases differ only by 0x1000 in flags, and clearing it drops
    // "preset-discovery." from the plugin id. A major above 1 adds " 2" or " 3" to the names. Kind
    // 99 keeps only "audio-effect".
    const Case cases[] = {
        {6, 0x100A, 2, "Torvex 2", "com.Quorvanta.preset-discovery.Torvex.2", "Torvex 2 Preset Indexer",
         {"audio-effect", "distortion"}},
        {6, 0x000A, 1, "Torvex", "com.Quorvanta.Torvex.1", "Torvex Preset Indexer", {"audio-effect", "distortion"}},
        {1, 0x1000, 1, "Torvex", "com.Quorvanta.preset-discovery.Torvex.1", "Torvex Preset Indexer", {"instrument"}},
        {4, 0, 3, "Torvex 3", "com.Quorvanta.Torvex.3", "Torvex 3 Preset Indexer", {"audio-effect", "compressor"}},
        {99, 0, 1, "Torvex", "com.Quorvanta.Torvex.1", "Torvex Preset Indexer", {"audio-effect"}},
    };
    for (const Case& c : cases) {
        GenericPluginInfo info = productInfo();
        info.kind = c.kind;
        info.flags = c.flags;
        VersionNumber version;
        version.major = c.major;
        const auto block = buildClapDescriptors(info, version);
        SCOPED_TRACE(c.name);
        EXPECT_STREQ(block->plugin.name, c.name);
        EXPECT_STREQ(block->plugin.id, c.id);
        EXPECT_STREQ(block->provider.name, c.provider);
        // 33 characters is the whole "com.Quorvanta.preset-discovery.To", so the provider id keeps
        // that prefix whatever the flags say.
        EXPECT_EQ(std::string(block->provider.id).substr(0, 33), "com.Quorvanta.preset-discovery.To");
        EXPECT_EQ(features(block->plugin), c.features);
    }
}

TEST_F(ClapEntry, InitAndDeinitAreCounted) {
    EXPECT_EQ(clapPluginDescriptor(), nullptr);
    // The path is not used to find anything: a wrong path, nullptr and "" all succeed.
    ASSERT_TRUE(clapEntryInit("/not/the/library/path"));
    const clap_plugin_descriptor* first = clapPluginDescriptor();
    ASSERT_NE(first, nullptr);
    EXPECT_NE(clapModuleHandle(), nullptr);
    ASSERT_TRUE(clapEntryInit(nullptr));
    EXPECT_EQ(clapPluginDescriptor(), first) << "a second init only counts";
    clapEntryDeinit();
    EXPECT_EQ(clapPluginDescriptor(), first) << "the block stays until the last deinit";
    clapEntryDeinit();
    EXPECT_EQ(clapPluginDescriptor(), nullptr);
    EXPECT_EQ(clapModuleHandle(), nullptr);
    // A deinit at count 0 is ignored: the next init builds the block again and one deinit ends it.
    clapEntryDeinit();
    ASSERT_TRUE(clapEntryInit(""));
    EXPECT_NE(clapPluginDescriptor(), nullptr);
    clapEntryDeinit();
    EXPECT_EQ(clapPluginDescriptor(), nullptr);
}

// Ids must match exactly; "draft-2" is an alias that returns the same preset factory pointer as
// "/2".
TEST_F(ClapEntry, FactoriesByExactId) {
    EXPECT_EQ(clapEntryGetFactory(CLAP_PLUGIN_FACTORY_ID), nullptr) << "before init";
    ASSERT_TRUE(clapEntryInit("x"));
    const void* plugins = clapEntryGetFactory("clap.plugin-factory");
    const void* presets = clapEntryGetFactory("clap.preset-discovery-factory/2");
    ASSERT_NE(plugins, nullptr);
    ASSERT_NE(presets, nullptr);
    EXPECT_NE(plugins, presets);
    EXPECT_EQ(clapEntryGetFactory("clap.preset-discovery-factory/draft-2"), presets);
    for (const char* id : {"clap.plugin-factory ", "clap.plugin-factor", "CLAP.plugin-factory",
                           "clap.preset-discovery-factory/1", "", "clap.preset-discovery-factory/draft-1"})
        EXPECT_EQ(clapEntryGetFactory(id), nullptr) << id;
    EXPECT_EQ(clapEntryGetFactory(nullptr), nullptr);

    const auto* discovery = static_cast<const clap_preset_discovery_factory*>(presets);
    // Exactly one provider, so index 1 is already out of range.
    EXPECT_EQ(discovery->count(discovery), 1u);
    ASSERT_NE(discovery->get_descriptor(discovery, 0), nullptr);
    EXPECT_STREQ(discovery->get_descriptor(discovery, 0)->name, "Torvex Preset Indexer");
    EXPECT_EQ(discovery->get_descriptor(discovery, 1), nullptr);
    clapEntryDeinit();
    EXPECT_EQ(clapEntryGetFactory(CLAP_PLUGIN_FACTORY_ID), nullptr) << "after the last deinit";
}

TEST_F(ClapEntry, PluginFactoryBeforeInitAndAfterDeinit) {
    ASSERT_TRUE(clapEntryInit("x"));
    const clap_plugin_factory* factory = pluginFactory();
    ASSERT_NE(factory, nullptr);
    // Copied now, because after the deinit the factory hands out no descriptor to read the id
    // from.
    const std::string id = factory->get_plugin_descriptor(factory, 0)->id;
    clapEntryDeinit();
    // The records stay reachable (a host may keep the pointer); they answer as uninitialised.
    EXPECT_EQ(factory->get_plugin_count(factory), 1u);
    EXPECT_EQ(factory->get_plugin_descriptor(factory, 0), nullptr);
    EXPECT_EQ(factory->create_plugin(factory, &host, id.c_str()), nullptr);
}

TEST_F(ClapEntry, CreatePluginAcceptsOnlyTheExactId) {
    ASSERT_TRUE(clapEntryInit("x"));
    const clap_plugin_factory* factory = pluginFactory();
    EXPECT_EQ(factory->get_plugin_count(factory), 1u);
    EXPECT_EQ(factory->get_plugin_descriptor(factory, 1), nullptr);
    const clap_plugin_descriptor* d = factory->get_plugin_descriptor(factory, 0);
    ASSERT_NE(d, nullptr);
    // Each wrong id differs from the right one only by prefix, a missing or extra digit, letter
    // case, or being empty.
    for (const char* wrong : {"com.Quorvanta.Torvex.1", "com.Quorvanta.preset-discovery.Torvex.",
                              "com.Quorvanta.preset-discovery.Torvex.10", "com.quorvanta.preset-discovery.torvex.1", ""})
        EXPECT_EQ(factory->create_plugin(factory, &host, wrong), nullptr) << wrong;
    EXPECT_EQ(factory->create_plugin(factory, &host, nullptr), nullptr);
    EXPECT_EQ(factory->create_plugin(factory, nullptr, d->id), nullptr);
    clap_host old = host;
    old.clap_version.major = 0;
    // A host reporting CLAP major version 0 is refused even with the right id.
    EXPECT_EQ(factory->create_plugin(factory, &old, d->id), nullptr);

    const clap_plugin* plugin = factory->create_plugin(factory, &host, "com.Quorvanta.preset-discovery.Torvex.1");
    ASSERT_NE(plugin, nullptr);
    // The plugin points at the very descriptor the factory returns, not a copy.
    EXPECT_EQ(plugin->desc, d);
    // Not initialised yet: no extensions.
    EXPECT_EQ(plugin->get_extension(plugin, CLAP_EXT_PARAMS), nullptr);
    // Destroy is valid without init; the test leaves the instance in that state.
    plugin->destroy(plugin);
}

} // namespace
