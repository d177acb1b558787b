/*
 * Tests the names and ids of TestPlugin instances. A new instance follows its track and has an
 * empty name. An instance that follows the track gets the product name, with a numeric suffix that
 * keeps it unique among live instances. A name chosen by the user is kept even when another
 * instance already uses it. Renames report to the adapter and to the interface listener only when
 * the name really changes, and ids are fixed per instance and unique.
 */
#include <gtest/gtest.h>

#include "plugin/GenericPluginInstanceList.h"
#include "tests/plugin/PluginTestDoubles.h"

using Strings = std::vector<std::string>;

TEST(InstanceIdentity, NewInstanceFollowsTheTrackWithoutAName) {
    TestPlugin plugin;
    EXPECT_TRUE(plugin.nameFollowsTrack);
    EXPECT_EQ(plugin.getInstanceName(), "");
    EXPECT_EQ(plugin.getDisplayName(), "");
    EXPECT_EQ(plugin.getTrackContext()->getTrackName(), "");
    ITrackContext::Location location{};
    plugin.getTrackContext()->getLocation(location);
    EXPECT_EQ(location.indices, nullptr);
    EXPECT_EQ(location.count, 0);
    // With no track context, the location holds no indices and the track position is -1.
    EXPECT_EQ(location.trackPosition, -1);
}

TEST(InstanceIdentity, InstancesFollowingTheTrackGetUniqueProductNames) {
    RecordingAdapter adapter;
    RecordingListener listener;
    TestPlugin a;
    TestPlugin b;
    TestPlugin c;
    for (TestPlugin* plugin : {&a, &b, &c})
        plugin->setInstanceName("Own " + std::to_string(plugin->getInstanceId()));
    // Only a reports, and only for its clear, which gives one state call and one name
    // notification.
    a.setAdapter(&adapter);
    a.setInterfaceListener(&listener);
    for (TestPlugin* plugin : {&a, &b, &c}) plugin->setInstanceName("");
    EXPECT_EQ(a.getInstanceName(), "Torvex");
    // Later instances take the next free suffix: (2), then (3).
    EXPECT_EQ(b.getInstanceName(), "Torvex (2)");
    EXPECT_EQ(c.getInstanceName(), "Torvex (3)");
    EXPECT_EQ(a.getDisplayName(), "Torvex");
    EXPECT_EQ(adapter.calls(), (Strings{"state 1"}));
    EXPECT_EQ(listener.count(GenericPlugin::NotifyInstanceName), 1);

    a.setInstanceName("");
    // Clearing a name that already follows the track changes nothing and reports nothing.
    EXPECT_EQ(a.getInstanceName(), "Torvex");
    EXPECT_EQ(adapter.calls(), (Strings{"state 1"}));
    a.setInterfaceListener(nullptr);
}

TEST(InstanceIdentity, OwnNamesAreKeptEvenWhenTaken) {
    TestPlugin a;
    TestPlugin b;
    a.setInstanceName("Drums");
    b.setInstanceName("Drums");
    EXPECT_EQ(b.getInstanceName(), "Drums");
    EXPECT_FALSE(b.nameFollowsTrack);
    // Renaming to the same name is no change.
    RecordingAdapter adapter;
    b.setAdapter(&adapter);
    b.setInstanceName("Drums");
    EXPECT_TRUE(adapter.calls().empty());
}

TEST(InstanceIdentity, IdsAreTakenOnceAndNeverMatchMinusOne) {
    TestPlugin a;
    TestPlugin b;
    EXPECT_FALSE(a.isInstanceId(-1));
    const int id = a.getInstanceId();
    // The id stays the same on repeated calls.
    EXPECT_EQ(a.getInstanceId(), id);
    EXPECT_TRUE(a.isInstanceId(id));
    EXPECT_NE(b.getInstanceId(), id);
    EXPECT_FALSE(a.isInstanceId(-1));
}
