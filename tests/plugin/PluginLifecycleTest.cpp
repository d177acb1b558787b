/*
 * Tests the process-wide state that plug-in instances share. The first TestPlugin creates the
 * version info, main preset manager, shared settings and instance list. Later instances reuse
 * them, and the last one to go deletes them and brings the count back to zero, also when instances
 * come and go on several threads. The remaining tests check fixed identity answers, the fixed
 * editor size, group registration, the host's random sequence, parameter aliases and component
 * collections. These are plain tests without the scratch home fixture.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <thread>

#include "foundation/VersionInfo.h"
#include "plugin/GenericPluginInstanceList.h"
#include "plugin/PluginSettings.h"
#include "plugin/UndoHistory.h"
#include "tests/plugin/PluginTestDoubles.h"

TEST(PluginLifecycle, FirstInstanceCreatesTheSharedObjectsAndTheLastFreesThem) {
    GenericPlugin::ProcessState& process = GenericPlugin::processState();
    // This test requires that no instance is left over from an earlier test, because otherwise the
    // shared objects would already exist.
    ASSERT_EQ(process.instanceCount, 0);

    auto first = std::make_unique<TestPlugin>();
    ASSERT_NE(process.versionInfo, nullptr);
    ASSERT_NE(process.mainPresetManager, nullptr);
    ASSERT_NE(process.sharedSettings, nullptr);
    ASSERT_NE(process.instanceList, nullptr);
    EXPECT_EQ(process.frameworkFlags, 2);
    EXPECT_EQ(process.presetVersion[0], 1);
    EXPECT_EQ(process.presetVersion[1], 0);
    EXPECT_TRUE(process.sharedSettings->active.get());
    EXPECT_TRUE(first->settings->active.get());
    // The undo history holds one snapshot more than its maximum number of steps: 101 for 100.
    EXPECT_EQ(first->undoHistory->snapshots->size(), 101);
    EXPECT_EQ(first->undoHistory->maximumSteps(), 100);
    EXPECT_EQ(first->compareStates->snapshots->size(), 2);
    EXPECT_EQ(process.instanceList->getNumInstances(), 1);
    // The pointer is kept so later checks can confirm that the second instance reuses the same
    // object, not a new one.
    const VersionInfo* version = process.versionInfo;

    auto second = std::make_unique<TestPlugin>();
    EXPECT_EQ(process.instanceCount, 2);
    EXPECT_EQ(process.versionInfo, version);
    EXPECT_EQ(process.instanceList->getNumInstances(), 2);
    EXPECT_NE(second->settings, first->settings);

    // Destroying the first instance keeps the shared objects, and the second instance moves to
    // index 0 of the list.
    first.reset();
    EXPECT_EQ(process.versionInfo, version);
    EXPECT_EQ(process.instanceList->getNumInstances(), 1);
    EXPECT_EQ(process.instanceList->getInstance(0), static_cast<IGenericPlugin*>(second.get()));

    second.reset();
    EXPECT_EQ(process.instanceCount, 0);
    EXPECT_EQ(process.versionInfo, nullptr);
    EXPECT_EQ(process.mainPresetManager, nullptr);
    EXPECT_EQ(process.sharedSettings, nullptr);
    EXPECT_EQ(process.instanceList, nullptr);

    // Once everything has been freed, a new instance creates the shared objects again.
    TestPlugin again;
    EXPECT_NE(process.versionInfo, nullptr);
    EXPECT_EQ(process.instanceList->getNumInstances(), 1);
}

TEST(PluginLifecycle, ConcurrentInstancesShareOneSetOfSharedObjects) {
    GenericPlugin::ProcessState& process = GenericPlugin::processState();
    // The keeper holds the count at one or more throughout, so the threads' instances must reuse
    // the keeper's shared objects instead of replacing them.
    TestPlugin keeper(2);
    const VersionInfo* version = process.versionInfo;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([] {
            for (int round = 0; round < 10; ++round) {
                TestPlugin a(2);
                TestPlugin b(2);
                b.getInstanceId();
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(process.instanceCount, 1);
    EXPECT_EQ(process.versionInfo, version);
    EXPECT_EQ(process.instanceList->getNumInstances(), 1);
}

// With no keeper, the count can drop to zero and rise again from any thread. At the end, nothing
// may remain.
TEST(PluginLifecycle, StressCreateAndDestroyFromSeveralThreadsLeavesNothingBehind) {
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([] {
            for (int round = 0; round < 10; ++round) TestPlugin plugin(2);
        });
    }
    for (std::thread& thread : threads) thread.join();
    GenericPlugin::ProcessState& process = GenericPlugin::processState();
    EXPECT_EQ(process.instanceCount, 0);
    EXPECT_EQ(process.versionInfo, nullptr);
    EXPECT_EQ(process.instanceList, nullptr);
}

TEST(PluginLifecycle, IdentityAnswers) {
    TestPlugin plugin;
    EXPECT_EQ(static_cast<std::uint32_t>(plugin.getPluginCode()),
              (std::uint32_t{'Q'} << 24) | (std::uint32_t{'T'} << 16) | (std::uint32_t{'v'} << 8) | 'x');
    EXPECT_EQ(plugin.getInterfaceVersion(), 16);
    EXPECT_EQ(plugin.getDefaultPresetName(), "Default Setting");
    EXPECT_EQ(plugin.getPresetExtension(), ".qvp");
    EXPECT_EQ(plugin.getChannelLayout(), 1);
    EXPECT_EQ(plugin.getFullProductName(),
              "Quorvanta Torvex" + GenericPlugin::processState().versionInfo->majorVersionSuffix());
    EXPECT_EQ(plugin.getPresetManager(-1), GenericPlugin::processState().mainPresetManager);
    // In this plug-in, index 0 gives no component preset manager.
    EXPECT_EQ(plugin.getPresetManager(0), nullptr);
}

TEST(PluginLifecycle, EditorSizeIsFixed) {
    TestPlugin plugin;
    // The size cannot be changed. getEditorSize sets width to 0 and leaves height at the 300
    // passed in.
    EXPECT_FALSE(plugin.setEditorSize(1000, 800));
    int width = -5;
    int height = 300;
    plugin.getEditorSize(width, height);
    EXPECT_EQ(width, 0);
    EXPECT_EQ(height, 300);
    EXPECT_EQ(plugin.getMaximumEditorWidth(), 720);
    EXPECT_EQ(plugin.getMaximumEditorHeight(), 368);
}

TEST(PluginLifecycle, GroupsAreRegisteredOnce) {
    TestPlugin plugin;
    // The empty name gets 0, each new name gets the next index, and a repeated name returns its
    // first index.
    EXPECT_EQ(plugin.registerGroup(""), 0);
    EXPECT_EQ(plugin.registerGroup("Bands"), 1);
    EXPECT_EQ(plugin.registerGroup("Modulation"), 2);
    EXPECT_EQ(plugin.registerGroup("Bands"), 1);
}

// The host's seeded sequence must give the same next value after construction. Any draw or reseed
// during construction would change it.
TEST(PluginLifecycle, ConstructionLeavesTheHostsRandomGeneratorAlone) {
    std::srand(1234);
    const int expected = std::rand();
    std::srand(1234);
    TestPlugin plugin;
    EXPECT_EQ(std::rand(), expected);
}

TEST(PluginLifecycle, CollectionsAndAliases) {
    TestPlugin plugin(3);
    EXPECT_EQ(plugin.interfaceSettings.sectionName.get(), "InterfaceSettings");
    // An alias resolves to the same index as the parameter's own name.
    plugin.addParameterAlias(plugin.getParameter(2), "Old Name");
    EXPECT_EQ(plugin.parameters.indexOf("Old Name"), 2);
    EXPECT_EQ(plugin.parameters.indexOf("Param 1"), 1);

    plugin.createComponentCollections(1, 4);
    ASSERT_GE(plugin.componentCollections.size(), 2u);
    EXPECT_EQ(plugin.componentCollections[1].size(), 4u);
    plugin.componentCollections[1][0]->addParameter(plugin.getParameter(0));
    EXPECT_EQ(plugin.componentCollections[1][0]->size(), 1);
    // Calling it again with 2 replaces the four collections with two empty ones, so the parameter
    // added above is gone.
    plugin.createComponentCollections(1, 2);
    EXPECT_EQ(plugin.componentCollections[1].size(), 2u);
    EXPECT_EQ(plugin.componentCollections[1][0]->size(), 0);
}
