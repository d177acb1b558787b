/*
 * Tests the process-wide plugin instance list: ids handed out and claimed, the order and lookup of
 * instance names, removal, and publishing one list to other libraries through a named shared
 * memory region. The helpers reach the current list through GenericPlugin::processState(), read
 * the names by index, and open the shared region by its name and size. Constructing a TestPlugin
 * adds it to the list, as the counts show, and each test leaves its plugins to scope so that they
 * are removed again.
 */
#include <gtest/gtest.h>

#include <memory>

#include "foundation/SharedMemory.h"
#include "plugin/GenericPluginInstanceList.h"
#include "tests/plugin/PluginTestDoubles.h"

namespace {

IGenericPluginInstanceList* list() {
    return GenericPlugin::processState().instanceList;
}

// Walks indices 0 to count-1, so the vector shows the list's sort order.
std::vector<std::string> namesInOrder() {
    std::vector<std::string> names;
    for (int i = 0; i < list()->getNumInstances(); ++i)
        names.push_back(list()->getInstance(i)->getInstanceName());
    return names;
}

// Opens the region again on each call and casts the raw mapping, so callers check it for null
// before reading fields.
GenericPluginInstanceList::SharedRegion* region() {
    return static_cast<GenericPluginInstanceList::SharedRegion*>(openSharedMemory(
        GenericPluginInstanceList::sharedRegionName, sizeof(GenericPluginInstanceList::SharedRegion)));
}

} // namespace

TEST(InstanceList, PrivateListHandsOutIdsInTurn) {
    TestPlugin a;
    TestPlugin b;
    EXPECT_EQ(list()->getNumInstances(), 2);
    EXPECT_EQ(list()->newInstanceId(), 0);
    EXPECT_EQ(list()->newInstanceId(), 1);
    ASSERT_NE(region(), nullptr);
    // Without the shared-list feature nothing is published, so the address stays 0.
    EXPECT_EQ(region()->listAddress, 0u);
}

TEST(InstanceList, ClaimedIdsMoveTheNextIdAndAreNotHandedOutTwice) {
    TestPlugin a;
    EXPECT_TRUE(list()->claimInstanceId(7));
    // Claiming 7 moves the next id past it, so the next fresh id is 8.
    EXPECT_EQ(list()->newInstanceId(), 8);
    a.instanceId = 7;
    // Plugin a now holds 7, so a second claim of it fails.
    EXPECT_FALSE(list()->claimInstanceId(7));
    EXPECT_TRUE(list()->claimInstanceId(3));
    // Claiming 3, which lies below the next id, succeeds without moving the counter; 8 was already
    // given out, so 9 follows.
    EXPECT_EQ(list()->newInstanceId(), 9);
}

TEST(InstanceList, NamesSortNaturallyThenByBytes) {
    // Natural order ties here, and byte order then puts 'B' before 'b'; the second line shows that
    // case is ignored first, since "band 2" sorts before "Band 10" because 2 is less than 10.
    EXPECT_LT(GenericPluginInstanceList::compareNames("Band 2", "band 2"), 0);
    EXPECT_LT(GenericPluginInstanceList::compareNames("band 2", "Band 10"), 0);

    TestPlugin a;
    TestPlugin b;
    TestPlugin c;
    a.setInstanceName("Band 10");
    b.setInstanceName("band 2");
    c.setInstanceName("Band 2");
    EXPECT_EQ(namesInOrder(), (std::vector<std::string>{"Band 2", "band 2", "Band 10"}));
    EXPECT_EQ(list()->findInstance("band 2"), static_cast<IGenericPlugin*>(&b));
    EXPECT_EQ(list()->findInstance("Band 10"), static_cast<IGenericPlugin*>(&a));
    // Lookup is exact: "BAND 10" finds nothing even though it ties with "Band 10" in natural
    // order.
    EXPECT_EQ(list()->findInstance("BAND 10"), nullptr);
    EXPECT_EQ(list()->findInstance("Band 3"), nullptr);
}

TEST(InstanceList, RemovingAStrangerChangesNothingAndTheLastRemovalDeletesTheList) {
    TestPlugin a(1);
    TestPlugin b(1);
    TestPlugin stranger(1);
    auto* own = new GenericPluginInstanceList(nullptr, &a);
    own->addInstance(&b);
    // The added instance b sorts ahead of a and takes index 0.
    EXPECT_EQ(own->getInstance(0), static_cast<IGenericPlugin*>(&b));
    // Removing an instance that is not in the list returns null and leaves the count at 2.
    EXPECT_EQ(own->removeInstance(&stranger), nullptr);
    EXPECT_EQ(own->getNumInstances(), 2);
    EXPECT_EQ(own->removeInstance(&a), nullptr);
    EXPECT_EQ(own->getNumInstances(), 1);
    // The list deletes itself here; the leak checker would see it otherwise.
    EXPECT_EQ(own->removeInstance(&b), nullptr);
}

TEST(InstanceList, SharedListIsPublishedUsedByLaterInstancesAndUnpublished) {
    GenericPluginInstanceList::SharedRegion* shared = region();
    ASSERT_NE(shared, nullptr);
    // Precondition: no earlier test left a list published.
    ASSERT_EQ(shared->listAddress, 0u);
    {
        TestPlugin first(1, GenericPlugin::FeatureSharedInstanceList);
        ASSERT_NE(list(), nullptr);
        // Publishing stores the list's address as an integer in the region.
        EXPECT_EQ(shared->listAddress, reinterpret_cast<std::uintptr_t>(list()));
        // The spin lock is back at 0 once publishing is done.
        EXPECT_EQ(shared->spinLock, 0);
        // Another library's first instance finds the published list.
        TestPlugin other(1, GenericPlugin::FeatureSharedInstanceList);
        IGenericPluginInstanceList* found = GenericPluginInstanceList::getSharedInstanceList(&other);
        // The second instance gets the same list object rather than a new one.
        EXPECT_EQ(found, list());
        EXPECT_EQ(found->getNumInstances(), 3);
        EXPECT_EQ(found->removeInstance(&other), nullptr);
    }
    // Once the last instance leaves scope, the address is cleared to 0.
    EXPECT_EQ(shared->listAddress, 0u);
    TestPlugin next(1, GenericPlugin::FeatureSharedInstanceList);
    // A new first instance publishes again.
    EXPECT_EQ(shared->listAddress, reinterpret_cast<std::uintptr_t>(list()));
}
