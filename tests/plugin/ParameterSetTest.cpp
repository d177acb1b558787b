/*
 * Checks parameter sets and set lists against a recording owner that logs every registration,
 * change and update bracket. BandSet groups five parameters. BandList keeps four BandSets behind a
 * count parameter, and StateArray is attached to it as an extension holding one state per band.
 * Model builds nine loose parameters, then the list, then the states, and that construction order
 * fixes every global index the tests check. The tests trace how removeSet, insertSet,
 * resetToDefaults and direct count writes move, reset or keep values, and whether each batch is
 * reported inside one begin/end bracket.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "ParameterTestOwner.h"
#include "plugin/parameters/FloatPluginParameter.h"
#include "plugin/parameters/IndexedPluginParameter.h"
#include "plugin/parameters/ParameterSets.h"

namespace {

// Five parameters of mixed kinds, like one band.
class BandSet : public PluginParameterSet {
public:
    // Only forwards to the base; the five members below register themselves in declaration order,
    // while ranges and defaults wait for setupParameters, which BandList calls after constructing
    // each set.
    BandSet(GenericParameterOwner* owner, const std::string& name) : PluginParameterSet(owner, name) {}

    // Ranges of ±100 keep every fill value (at most 42) unclamped. The defaults give the vector
    // {-1, -2, 4, 1, -3} in registration order gain, frequency, mode, enabled, q, which the reset
    // tests compare against.
    void setupParameters() override {
        for (FloatPluginParameter* p : {&gain, &frequency, &q}) {
            p->minimum = -100.0f;
            p->maximum = 100.0f;
        }
        gain.defaultValue = gain.value = -1.0f;
        frequency.defaultValue = frequency.value = -2.0f;
        q.defaultValue = q.value = -3.0f;
        mode.maximum = 5;
        mode.defaultRawValue = 4;
        mode.rawValue = 4;
        enabled.defaultRawValue = 1;
        enabled.rawValue = true;
    }

    // Writes a recognisable pattern: base, base + 1, ... (mode and switch get small numbers).
    void fill(float base) {
        gain.setValue(base, 0);
        frequency.setValue(base + 1.0f, 0);
        // Mode takes the tens of base modulo 5, so base 20 gives 2 and base 30 gives 3.
        mode.setValue(static_cast<float>(static_cast<int>(base / 10.0f) % 5), 0);
        // Enabled goes to 0 so a filled set differs from its default of 1.
        enabled.setValue(0.0f, 0);
        q.setValue(base + 2.0f, 0);
    }

    // Reads every registered parameter in registration order, so fill(10) yields {10, 11, 1, 0,
    // 12}; comparing these vectors shows whether a whole set moved.
    std::vector<float> values() const {
        std::vector<float> out;
        for (const AbstractPluginParameter* p : parameters) out.push_back(p->getValue());
        return out;
    }

    // Declaration order is registration order: gain is the set's first parameter and q its fifth,
    // which fixes offsets 0..4 inside each set.
    FloatPluginParameter gain{this, name + " Gain"};
    FloatPluginParameter frequency{this, name + " Frequency"};
    IndexedPluginParameter<int> mode{this, name + " Mode"};
    IndexedPluginParameter<bool> enabled{this, name + " Enabled"};
    FloatPluginParameter q{this, name + " Q"};
};

// Holds a single parameter, so each extension set occupies one global index; the tests expect it
// to read 0 after a reset.
class StateSet : public PluginParameterSet {
public:
    StateSet(GenericParameterOwner* owner, const std::string& name) : PluginParameterSet(owner, name) {
        state.maximum = 100.0f;
    }
    FloatPluginParameter state{this, name + " State"};
};

class BandList : public ParameterSetList<BandSet> {
public:
    // Creates count sets, each registering its five parameters with the owner, then gives the
    // count parameter the range [minimumCount, count], minimumCount as its default and active as
    // its current value. With count 4 that makes twenty set parameters after the count parameter.
    BandList(GenericParameterOwner* owner, int count, int minimumCount, int active)
        : ParameterSetList<BandSet>(owner, "Bands") {
        for (int k = 0; k < count; ++k) {
            sets.push_back(new BandSet(owner, "Band " + std::to_string(k + 1)));
            sets.back()->setupParameters();
        }
        countParameter.minimum = minimumCount;
        countParameter.maximum = count;
        countParameter.defaultRawValue = minimumCount;
        countParameter.rawValue = active;
    }
};

// Named like the bands, so through RecordingPluginBase::registerGroup each state set reuses the
// group of the band with the same name.
class StateArray : public ParameterSetArray<StateSet> {
public:
    StateArray(GenericParameterOwner* owner, int count) {
        for (int k = 0; k < count; ++k) sets.push_back(new StateSet(owner, "Band " + std::to_string(k + 1)));
    }
};

// The parameter model of a small product: nine loose parameters (indices 0..8), then the list (count
// parameter at 9, sets of five from 10), then one state per band as an extension.
struct Model {
    // With the defaults, three of four bands are active and at least one must stay.
    explicit Model(int active = 3, int minimumCount = 1)
        : bands(&owner, 4, minimumCount, active), states(&owner, 4) {
        // Linking the states makes removeSet, insertSet and resetToDefaults move and reset state k
        // together with band k, and lets the list map the state indices 30..33 to sets 0..3.
        bands.addExtension(&states);
    }

    RecordingPluginBase owner;
    // Runs in declaration order after owner and before bands, so the nine loose parameters take
    // indices 0..8 and the count parameter lands at 9.
    std::vector<std::unique_ptr<FloatPluginParameter>> loose = [this] {
        std::vector<std::unique_ptr<FloatPluginParameter>> list;
        for (int i = 0; i < 9; ++i)
            list.push_back(std::make_unique<FloatPluginParameter>(&owner, "Global " + std::to_string(i)));
        return list;
    }();
    BandList bands;
    StateArray states;

    // Reaches sets directly, without regard to the active count, so inactive sets can be filled
    // and inspected.
    BandSet& band(int k) { return *bands.sets[static_cast<std::size_t>(k)]; }
    StateSet& state(int k) { return *states.sets[static_cast<std::size_t>(k)]; }
    // Fills all four bands, active or not. Band k gets base 10(k + 1), so band 1 reads {20, 21, 2,
    // 0, 22}, and state k gets k + 1. Clearing the log afterwards leaves only the changes a test
    // causes.
    void fillAll() {
        for (int k = 0; k < 4; ++k) {
            band(k).fill(10.0f * static_cast<float>(k + 1));
            state(k).state.setValue(static_cast<float>(k + 1), 0);
        }
        owner.changes.clear();
    }
};

} // namespace

TEST(PluginParameterSetTest, RegistersThroughItsOwnerAndForwardsTheRest) {
    RecordingPluginBase owner;
    FloatPluginParameter before(&owner, "Before");
    BandSet set(&owner, "Band 1");
    // Before takes global index 0, so the set's parameters start at 1 and q, the fifth, is owner
    // index 5. The set is the first group, so its groupIndex is 0, and indices past its five
    // parameters return null.
    EXPECT_EQ(set.groupIndex, 0);
    EXPECT_EQ(owner.groups, (std::vector<std::string>{"Band 1"}));
    EXPECT_EQ(set.getName(), "Band 1");
    EXPECT_EQ(set.getNumParameters(), 5);
    EXPECT_EQ(set.getParameter(0), &set.gain);
    EXPECT_EQ(set.getParameter(5), nullptr);
    EXPECT_EQ(set.gain.index, 1);
    EXPECT_EQ(set.q.index, 5);
    EXPECT_EQ(owner.getParameter(5), &set.q);

    // The change reaches the owner under its global index, with the flags passed through
    // unchanged.
    set.q.setValue(0.5f, 2);
    ASSERT_EQ(owner.changes.size(), 1u);
    EXPECT_EQ(owner.changes[0].index, 5);
    EXPECT_EQ(owner.changes[0].flags, 2);

    // Alias, update bracket and listener calls are each handed on to the owner.
    set.addParameterAlias(&set.q, "Band 1 Width");
    EXPECT_EQ(owner.aliasesSeen, (std::vector<std::string>{"Band 1 Width"}));
    set.beginUpdate();
    set.endUpdate();
    EXPECT_EQ(owner.beginCount, 1);
    EXPECT_EQ(owner.endCount, 1);
    set.addListener(new ManagedObject);
    EXPECT_EQ(owner.listeners.size(), 1u);
}

TEST(PluginParameterSetTest, CopyValuesFromCopiesValuesOnlyAndReportsEachChange) {
    RecordingPluginBase owner;
    BandSet a(&owner, "A");
    BandSet b(&owner, "B");
    a.setupParameters();
    b.setupParameters();
    // With b's maximum at 5, copying a's 20 through b's setValue lands at 5, while b keeps its own
    // range and names.
    b.gain.maximum = 5.0f; // b's range is narrower
    a.fill(20.0f);
    owner.changes.clear();

    b.copyValuesFrom(a);
    EXPECT_EQ(b.gain.getValue(), 5.0f) << "the value goes through setValue of the target";
    EXPECT_EQ(b.gain.maximum, 5.0f);
    EXPECT_EQ(b.frequency.getValue(), 21.0f);
    EXPECT_EQ(b.q.getValue(), 22.0f);
    EXPECT_EQ(b.mode.getValue(), 2.0f);
    EXPECT_EQ(b.gain.name, "B Gain");
    // One change per parameter, each with flags 0.
    ASSERT_EQ(owner.changes.size(), 5u);
    for (const auto& change : owner.changes) EXPECT_EQ(change.flags, 0);
}

TEST(ParameterSetListTest, GlobalIndicesMapToSetsByArithmetic) {
    Model m;
    EXPECT_EQ(m.bands.countParameter.name, "Num Active Bands");
    EXPECT_EQ(m.bands.getFirstParameterIndex(), 9);
    EXPECT_EQ(m.band(0).gain.index, 10);
    EXPECT_EQ(m.bands.getLastParameterIndex(), 29);
    EXPECT_EQ(m.state(0).state.index, 30);

    // Set parameters map by (global - 10) / 5, so 14 is set 0 and 15 is set 1. The count at 9 is
    // contained but belongs to no set, loose 8 and index 34 are outside, and extension indices
    // 30..33 map to sets 0..3.
    const struct {
        int global;
        int set;
        bool contained;
    } cases[] = {{8, -1, false}, {9, -1, true}, {10, 0, true}, {14, 0, true},   {15, 1, true},
                 {29, 3, true},  {30, 0, true}, {33, 3, true}, {34, -1, false}, {-1, -1, true}};
    for (const auto& c : cases) {
        EXPECT_EQ(m.bands.getSetIndex(c.global), c.set) << c.global;
        EXPECT_EQ(m.bands.containsParameter(c.global), c.contained) << c.global;
    }

    // The array on its own starts at 30, so 32 is its set 2 and band parameter 29 is not its own.
    EXPECT_EQ(m.states.getSetIndex(9), -1) << "below the array";
    EXPECT_EQ(m.states.getSetIndex(32), 2);
    EXPECT_FALSE(m.states.containsParameter(29));
    EXPECT_EQ(m.states.getFirstParameterIndex(), 30);
}

TEST(ParameterSetListTest, EmptyArraysContainNothing) {
    ParameterSetArray<StateSet> empty;
    // Without sets, first and last indices are -1 and no index maps to a set.
    EXPECT_EQ(empty.getFirstParameterIndex(), -1);
    EXPECT_EQ(empty.getLastParameterIndex(), -1);
    EXPECT_EQ(empty.getSetIndex(0), -1);
    EXPECT_FALSE(empty.containsParameter(-1));
    EXPECT_EQ(empty.getSet(0), nullptr);
}

TEST(ParameterSetListTest, RemoveSetMovesLaterSetsDownAndResetsTheFreedSet) {
    Model m(3);
    m.fillAll();
    const auto set1 = m.band(1).values();
    const auto set2 = m.band(2).values();
    const auto set3 = m.band(3).values();

    // Removing set 0 of three moves sets 1 and 2 down, resets the freed set 2 to defaults, leaves
    // inactive set 3 alone and lowers the count to 2.
    m.bands.removeSet(0);
    EXPECT_EQ(m.bands.getNumActiveSets(), 2);
    EXPECT_EQ(m.band(0).values(), set1);
    EXPECT_EQ(m.band(1).values(), set2);
    EXPECT_EQ(m.band(2).values(), (std::vector<float>{-1.0f, -2.0f, 4.0f, 1.0f, -3.0f})) << "defaults";
    EXPECT_EQ(m.band(3).values(), set3) << "beyond the active sets nothing moves";
    // All of it happens inside one bracket, with the count change reported first at index 9.
    EXPECT_EQ(m.owner.beginCount, 1);
    EXPECT_EQ(m.owner.endCount, 1);
    ASSERT_FALSE(m.owner.changes.empty());
    EXPECT_EQ(m.owner.changes[0].index, 9) << "the count changes first";
    EXPECT_EQ(m.owner.changes[0].value, 2.0f);
    for (const auto& change : m.owner.changes) {
        EXPECT_TRUE(change.insideUpdate);
        EXPECT_EQ(change.flags, 0);
    }

    m.owner.changes.clear();
    // With count 2, index 2 and -1 both lie outside the active sets, so neither call opens a
    // bracket or reports a change.
    m.bands.removeSet(2);
    m.bands.removeSet(-1);
    EXPECT_EQ(m.bands.getNumActiveSets(), 2) << "2 is not below the count; -1 is no set";
    EXPECT_TRUE(m.owner.changes.empty());
    EXPECT_EQ(m.owner.beginCount, 1);
}

TEST(ParameterSetListTest, RemoveSetAtTheMinimumCountDoesNothing) {
    Model m(1, 1);
    m.fillAll();
    // With the count at its minimum of 1, removal is refused before any bracket opens.
    m.bands.removeSet(0);
    EXPECT_EQ(m.bands.getNumActiveSets(), 1);
    EXPECT_EQ(m.owner.beginCount, 0) << "not even the update bracket";
    EXPECT_TRUE(m.owner.changes.empty());
}

TEST(ParameterSetListTest, InsertSetMakesRoomAndCopiesNeighbours) {
    Model m(2);
    m.fillAll();
    const auto set0 = m.band(0).values();
    const auto set1 = m.band(1).values();

    // Inserting at 0 of two shifts sets 0 and 1 up to 1 and 2 and leaves set 0 holding its values,
    // so sets 0 and 1 match; states shift the same way.
    m.bands.insertSet(0);
    EXPECT_EQ(m.bands.getNumActiveSets(), 3);
    EXPECT_EQ(m.band(2).values(), set1);
    EXPECT_EQ(m.band(1).values(), set0);
    EXPECT_EQ(m.band(0).values(), set0) << "the set at the insertion point keeps its values";
    EXPECT_EQ(m.state(2).state.getValue(), 2.0f);
    EXPECT_EQ(m.state(1).state.getValue(), 1.0f);
    EXPECT_EQ(m.owner.beginCount, 1);
    EXPECT_EQ(m.owner.endCount, 1);

    // Inserting at the end copies the previous last set.
    const auto last = m.band(2).values();
    // Index 3 equals the count, so it appends, filling set 3 from set 2.
    m.bands.insertSet(3);
    EXPECT_EQ(m.bands.getNumActiveSets(), 4);
    EXPECT_EQ(m.band(3).values(), last);

    // Full: nothing.
    m.owner.changes.clear();
    // At count 4, the maximum, insertion is refused without a bracket.
    m.bands.insertSet(1);
    EXPECT_EQ(m.bands.getNumActiveSets(), 4);
    EXPECT_EQ(m.owner.beginCount, 2);
    EXPECT_TRUE(m.owner.changes.empty());
}

TEST(ParameterSetListTest, InsertSetBeyondTheActiveSetsDoesNothing) {
    Model m(2);
    m.fillAll();
    // With count 2, index 3 lies past the append position and -1 before the first set, so neither
    // call opens a bracket.
    m.bands.insertSet(3);
    m.bands.insertSet(-1);
    EXPECT_EQ(m.bands.getNumActiveSets(), 2);
    EXPECT_EQ(m.owner.beginCount, 0);
}

TEST(ParameterSetListTest, InsertIntoAnEmptyListOnlyRaisesTheCount) {
    Model m(0, 0);
    m.fillAll();
    const auto set0 = m.band(0).values();
    // With no active set there is nothing to shift or copy, so the only reported change is the
    // count at index 9, and band 0 keeps its filled values.
    m.bands.insertSet(0);
    EXPECT_EQ(m.bands.getNumActiveSets(), 1);
    EXPECT_EQ(m.band(0).values(), set0);
    ASSERT_EQ(m.owner.changes.size(), 1u);
    EXPECT_EQ(m.owner.changes[0].index, 9);
}

TEST(ParameterSetListTest, ExtensionsMoveWithTheList) {
    Model m(4);
    m.fillAll();
    // Removing band 1 of four moves states 2 and 3 to 1 and 2, resets state 3 and leaves state 0
    // as it was.
    m.bands.removeSet(1);
    EXPECT_EQ(m.state(1).state.getValue(), 3.0f);
    EXPECT_EQ(m.state(2).state.getValue(), 4.0f);
    EXPECT_EQ(m.state(3).state.getValue(), 0.0f) << "the freed extension set is reset";
    EXPECT_EQ(m.state(0).state.getValue(), 1.0f);
}

TEST(ParameterSetListTest, SettingTheCountDirectlyMovesNoValues) {
    Model m(3);
    m.fillAll();
    const auto set2 = m.band(2).values();
    // Writing the count parameter only changes the count: raising it back to 3 finds set 2
    // untouched, and each write is one reported change.
    m.bands.countParameter.setValue(1.0f, 1);
    EXPECT_EQ(m.bands.getNumActiveSets(), 1);
    m.bands.countParameter.setValue(3.0f, 1);
    EXPECT_EQ(m.band(2).values(), set2);
    EXPECT_EQ(m.owner.changes.size(), 2u);
}

TEST(ParameterSetListTest, ResetToDefaultsKeepsTheCount) {
    Model m(3);
    m.fillAll();
    // Every set, active or not, and every state returns to its defaults, but the count stays at 3.
    m.bands.resetToDefaults();
    EXPECT_EQ(m.bands.getNumActiveSets(), 3);
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(m.band(k).values(), (std::vector<float>{-1.0f, -2.0f, 4.0f, 1.0f, -3.0f}));
        EXPECT_EQ(m.state(k).state.getValue(), 0.0f);
    }
}

TEST(ParameterSetListTest, VisitListsTheCountThenEverySet) {
    Model m;
    ParameterCollection visited;
    m.bands.visitParameters(&visited);
    // The count comes first, then 4 × 5 set parameters, in the same order as owner indices 9..29.
    ASSERT_EQ(visited.size(), 21);
    for (int i = 0; i < 21; ++i) EXPECT_EQ(visited.get(i), m.owner.getParameter(9 + i));

    ParameterCollection states;
    m.states.visitParameters(&states);
    ASSERT_EQ(states.size(), 4);
    EXPECT_EQ(states.get(3), &m.state(3).state);
}

TEST(ParameterSetListTest, TwoOwnersBuiltInTheSameOrderAgreeOnEveryIndex) {
    Model pluginSide;
    Model processorSide;
    // Each model registers 9 loose, 1 count, 20 band and 4 state parameters, 34 in all, in the
    // same order on both sides.
    ASSERT_EQ(pluginSide.owner.getNumParameters(), 34);
    ASSERT_EQ(processorSide.owner.getNumParameters(), 34);
    for (int i = 0; i < 34; ++i) {
        const AbstractPluginParameter* a = pluginSide.owner.getParameter(i);
        const AbstractPluginParameter* b = processorSide.owner.getParameter(i);
        EXPECT_EQ(a->index, i);
        EXPECT_EQ(b->index, i);
        EXPECT_EQ(a->key, b->key);
        EXPECT_EQ(a->kind, b->kind);
    }
    EXPECT_EQ(pluginSide.band(2).q.index, processorSide.band(2).q.index);
    EXPECT_EQ(pluginSide.bands.getSetIndex(pluginSide.band(2).q.index), 2);

    // Changing values on one side and copying them over by index gives the same model.
    pluginSide.fillAll();
    pluginSide.bands.removeSet(1);
    std::vector<float> values;
    // Copying every value by index also carries the count at index 9, so the processor side ends
    // with two active sets without calling removeSet itself.
    pluginSide.owner.collection->getAllValues(values);
    processorSide.owner.collection->setAllValues(values);
    for (int k = 0; k < 4; ++k) EXPECT_EQ(processorSide.band(k).values(), pluginSide.band(k).values());
    EXPECT_EQ(processorSide.bands.getNumActiveSets(), 2);
}
