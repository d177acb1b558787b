/*
 * Tests the parameter collection, the identity defaults and side-chain switch of the plugin base,
 * and the deletion of objects handed to the base as listeners. ThreeParameters builds one owner
 * with three float parameters registered in order as 0, 1 and 2, each widened to 0..10 so that the
 * values the tests set are not clamped. CountedObject logs its id when it is destroyed, which
 * shows the order in which the owner deletes what it was given.
 */
#include <gtest/gtest.h>

#include <vector>

#include "ParameterTestOwner.h"
#include "plugin/parameters/FloatPluginParameter.h"
#include "plugin/parameters/IndexedPluginParameter.h"

namespace {

class CountedObject : public ManagedObject {
public:
    CountedObject(std::vector<int>& log, int id) : log_(log), id_(id) {}
    ~CountedObject() override { log_.push_back(id_); }

private:
    // This is a reference to the caller's log, which must outlive the object.
    std::vector<int>& log_;
    int id_;
};

// Three float parameters on one owner, ranges 0..10.
struct ThreeParameters {
    RecordingPluginBase owner;
    FloatPluginParameter a{&owner, "A"};
    FloatPluginParameter b{&owner, "B"};
    FloatPluginParameter c{&owner, "C"};
    ThreeParameters() {
        for (FloatPluginParameter* p : {&a, &b, &c}) p->maximum = 10.0f;
    }
};

} // namespace

TEST(ParameterCollectionTest, AddParameterAnswersConsecutivePositions) {
    ParameterCollection collection;
    FloatPluginParameter x(nullptr, "X");
    FloatPluginParameter y(nullptr, "Y");
    EXPECT_EQ(collection.addParameter(&x), 0);
    EXPECT_EQ(collection.addParameter(&y), 1);
    // Duplicates are not rejected: adding x again takes position 2.
    EXPECT_EQ(collection.addParameter(&x), 2);
    EXPECT_EQ(collection.size(), 3);
    EXPECT_EQ(collection.get(1), &y);
    EXPECT_EQ(collection.get(3), nullptr);
}

TEST(ParameterCollectionTest, SetAllValuesTouchesOnlyTheParametersThatHaveAValue) {
    ThreeParameters fewer;
    // Two values for three parameters: c keeps 0, and only two changes are reported, each with
    // flags 0.
    fewer.owner.collection->setAllValues({1.0f, 2.0f});
    EXPECT_EQ(fewer.a.getValue(), 1.0f);
    EXPECT_EQ(fewer.b.getValue(), 2.0f);
    EXPECT_EQ(fewer.c.getValue(), 0.0f);
    ASSERT_EQ(fewer.owner.changes.size(), 2u);
    EXPECT_EQ(fewer.owner.changes[1].flags, 0);

    ThreeParameters more;
    more.owner.collection->setAllValues({4.0f, 5.0f, 6.0f, 7.0f, 8.0f});
    std::vector<float> values{99.0f};
    // getAllValues resizes the vector to the parameter count, from 1 up to 3 here and from 17 down
    // to 3 below.
    more.owner.collection->getAllValues(values);
    EXPECT_EQ(values, (std::vector<float>{4.0f, 5.0f, 6.0f}));

    std::vector<float> many(17, 1.0f);
    fewer.owner.collection->getAllValues(many);
    EXPECT_EQ(many.size(), 3u);
}

TEST(GenericPluginBaseTest, UsesSideChainNeedsTheFlagAndTheSwitch) {
    RecordingPluginBase base;
    EXPECT_TRUE(base.sideChainEnabled);
    EXPECT_FALSE(base.usesSideChain());
    // Both the flag and the switch are needed; 0x2 alone does not count as the side-chain flag.
    base.flags = 0x100A;
    EXPECT_TRUE(base.usesSideChain());
    base.sideChainEnabled = false;
    EXPECT_FALSE(base.usesSideChain());
    base.flags = 0x2;
    base.sideChainEnabled = true;
    EXPECT_FALSE(base.usesSideChain());
}

TEST(GenericPluginBaseTest, StartsWithAnEmptyIdentity) {
    RecordingPluginBase base;
    EXPECT_EQ(base.kind, 0);
    EXPECT_EQ(base.flags, 0);
    EXPECT_TRUE(base.code.empty());
    EXPECT_TRUE(base.name.empty());
    EXPECT_EQ(base.channelLayout, 1);
    EXPECT_EQ(base.gainMeterIndex, -1);
    EXPECT_EQ(base.midiStateParameter, nullptr);

    // The MIDI switch is an enumeration parameter the product registers like any other.
    IndexedPluginParameter<GenericPluginBase::MidiState> receive(&base, "Receive Midi");
    receive.setChoices("Disabled,Enabled");
    base.midiStateParameter = &receive;
    // Setting the raw enumerator MidiIgnore reads back as the value 1.0.
    receive.setRawValue(GenericPluginBase::MidiIgnore);
    EXPECT_EQ(receive.getValue(), 1.0f);
    // It is the first parameter registered on the base, so it takes index 0.
    EXPECT_EQ(base.getParameter(0), &receive);
}

TEST(GenericParameterResponderTest, DestroyingTheOwnerDeletesHandedObjectsInOrder) {
    std::vector<int> log;
    {
        RecordingPluginBase base;
        base.addListener(new CountedObject(log, 1));
        // A null entry is accepted, and the owner's destructor must pass over it.
        base.addListener(nullptr);
        base.addListener(new CountedObject(log, 2));
        base.addListener(new CountedObject(log, 3));
        EXPECT_TRUE(log.empty());
    }
    // Leaving the scope deletes the objects in the order they were added.
    EXPECT_EQ(log, (std::vector<int>{1, 2, 3}));
}
