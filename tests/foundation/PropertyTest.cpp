/*
 * Tests the property types. Property stores a value and tells its owner, by the property's
 * address, only when an assignment changes it, using per-type comparison rules. LimitedProperty
 * clamps into a range before that rule applies, and DelegatingProperty routes reads and writes
 * through two functions. Value converters forward converted values along with the sender, and
 * deleteOwnedPointers deletes a list of objects. RecordingOwner logs each propertyChanged call so
 * tests can count and order the notifications.
 */
#include "foundation/Property.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace {

const float kNaN = std::numeric_limits<float>::quiet_NaN();
const float kInf = std::numeric_limits<float>::infinity();

// Records which of its properties changed, by address.
class RecordingOwner : public PropertyOwner {
public:
    void propertyChanged(AbstractProperty* property) override { changes.push_back(property); }
    std::vector<AbstractProperty*> changes;
};

enum class Mode { First, Second, Third };

// Assigning `same` leaves the property untouched and silent; assigning `other` stores it and
// tells the owner once.
template <class T>
void expectChangeRule(const T& initial, const T& same, const T& other, const char* what) {
    // The owner must see no call for `same` and exactly one call, naming this property, for
    // `other`.
    RecordingOwner owner;
    Property<T> property(&owner, initial);
    property.assign(same, nullptr);
    EXPECT_TRUE(owner.changes.empty()) << what << ": the stored value again";
    property.assign(other, nullptr);
    ASSERT_EQ(owner.changes.size(), 1u) << what;
    EXPECT_EQ(owner.changes[0], static_cast<AbstractProperty*>(&property)) << what;
    EXPECT_TRUE(property.get() == other) << what;
}

TEST(PropertyRules, EveryValueTypeNotifiesOnlyOnChange) {
    expectChangeRule<int>(3, 3, 4, "int");
    expectChangeRule<Mode>(Mode::First, Mode::First, Mode::Third, "enum");
    expectChangeRule<bool>(true, true, false, "bool");
    // 1.0000001f is one representable step above 1.0f, so plain floats compare exactly.
    expectChangeRule<float>(1.0f, 1.0f, 1.0000001f, "float");
    expectChangeRule<std::string>("abc", "abc", "abd", "string");
    expectChangeRule<std::string>("abc", "abc", "abcd", "string length");
    expectChangeRule<gui::Color>({1, 2, 3, 4}, {1, 2, 3, 4}, {1, 2, 3, 5}, "colour alpha");
    expectChangeRule<gui::Color>({1, 2, 3, 4}, {1, 2, 3, 4}, {0, 2, 3, 4}, "colour red");
    // Points and rects compare within a tolerance: offsets of 0.0005 and 0.0009 count as
    // unchanged, while 0.002 and 0.01 count as changes.
    expectChangeRule<gui::BasicPoint<float>>({10, 10}, {10.0005f, 10}, {10.002f, 10}, "point x");
    expectChangeRule<gui::BasicPoint<float>>({10, 10}, {10, 9.9995f}, {10, 9.998f}, "point y");
    expectChangeRule<gui::BasicRect<float>>({0, 0, 5, 5}, {0.0009f, 0, 5, 5.0009f}, {0, 0, 5, 5.01f}, "rect");
}

TEST(PropertyRules, FloatNaNNeverCountsAsAChange) {
    struct Case {
        float stored;
        float assigned;
        bool changes;
    };
    // NaN on either side never notifies and keeps the stored value; 0 and -0 compare equal;
    // infinity behaves like any other value.
    const Case cases[] = {
        {1.0f, kNaN, false}, {kNaN, 1.0f, false}, {kNaN, kNaN, false}, {0.0f, -0.0f, false},
        {1.0f, kInf, true},  {kInf, kInf, false}, {-1.0f, 1.0f, true},
    };
    for (const auto& c : cases) {
        RecordingOwner owner;
        Property<float> property(&owner, c.stored);
        property.assign(c.assigned, nullptr);
        EXPECT_EQ(owner.changes.size(), c.changes ? 1u : 0u) << c.stored << " <- " << c.assigned;
        // The stored value becomes the assigned one only when a change was reported.
        const float expected = c.changes ? c.assigned : c.stored;
        // NaN never equals itself, so NaN results are checked with isnan instead.
        if (std::isnan(expected))
            EXPECT_TRUE(std::isnan(property.get()));
        else
            EXPECT_EQ(property.get(), expected) << c.stored << " <- " << c.assigned;
    }
}

TEST(PropertyRules, OwnersTellPropertiesApartAndOwnerlessPropertiesOnlyStore) {
    RecordingOwner owner;
    Property<int> first(&owner, 0), second(&owner, 0);
    // Plain assignment follows the same change rule as assign, so this notifies the owner too.
    second = 5;
    first.assign(1, nullptr);
    ASSERT_EQ(owner.changes.size(), 2u);
    EXPECT_EQ(owner.changes[0], static_cast<AbstractProperty*>(&second));
    EXPECT_EQ(owner.changes[1], static_cast<AbstractProperty*>(&first));

    Property<int> lonely;
    lonely = 7;
    EXPECT_EQ(lonely.get(), 7);

    // Assigning from another property takes its value, not its owner.
    RecordingOwner otherOwner;
    Property<int> source(&otherOwner, 9);
    // first keeps its own owner, and 9 differs from 1, so the owner receives a third notification.
    first = source;
    EXPECT_EQ(first.get(), 9);
    EXPECT_EQ(first.owner(), &owner);
    EXPECT_EQ(owner.changes.size(), 3u);

    Property<std::string> text(&owner);
    // set returns the value now held.
    EXPECT_EQ(text.set("Warm"), "Warm");
    EXPECT_EQ(text.get(), "Warm");
    EXPECT_EQ(owner.changes.size(), 4u);
}

TEST(LimitedPropertyRules, ClampsBeforeTheChangeRule) {
    struct Case {
        float stored;
        float assigned;
        float expected;
        bool notifies;
    };
    // NaN clamps to the minimum, 0, and notifies only if that differs from the stored value; the
    // infinities clamp to the two ends.
    const Case cases[] = {
        {0.5f, kNaN, 0.0f, true},  {0.0f, kNaN, 0.0f, false}, {0.5f, 2.0f, 1.0f, true},
        {1.0f, 2.0f, 1.0f, false}, {0.5f, -1.0f, 0.0f, true}, {0.5f, 0.5f, 0.5f, false},
        {0.5f, 0.7f, 0.7f, true},  {0.5f, kInf, 1.0f, true},  {0.5f, -kInf, 0.0f, true},
    };
    for (const auto& c : cases) {
        RecordingOwner owner;
        LimitedProperty<float> property(&owner, 0.0f, 1.0f, c.stored);
        property.assign(c.assigned, nullptr);
        EXPECT_EQ(property.get(), c.expected) << c.stored << " <- " << c.assigned;
        EXPECT_EQ(owner.changes.size(), c.notifies ? 1u : 0u) << c.stored << " <- " << c.assigned;
    }

    RecordingOwner owner;
    LimitedProperty<int> steps(&owner, -2, 2, 0);
    // 5 clamps to 2 and -9 clamps to -2, each a change; -3 clamps to -2 again, equal to the stored
    // value, so only two notifications arrive.
    steps = 5;
    EXPECT_EQ(steps.get(), 2);
    steps.set(-9);
    EXPECT_EQ(steps.get(), -2);
    steps = -3;
    EXPECT_EQ(owner.changes.size(), 2u);
    // A NaN initial value is clamped to the minimum as well.
    LimitedProperty<float> fromNaN(nullptr, 0.0f, 1.0f, kNaN);
    EXPECT_EQ(fromNaN.get(), 0.0f);
}

TEST(LimitedPropertyRules, SetRangeMovesOnlyAValueOutside) {
    struct Case {
        float minimum;
        float maximum;
        float expected;
        bool notifies;
    };
    // Range 0.6..1 moves 0.5 up to 0.6 and 0..0.4 moves it down, each notifying; ranges that still
    // contain 0.5 leave it alone and stay silent.
    const Case cases[] = {
        {0.0f, 2.0f, 0.5f, false}, {0.6f, 1.0f, 0.6f, true},   {0.0f, 0.4f, 0.4f, true},
        {0.5f, 0.5f, 0.5f, false}, {-1.0f, 0.5f, 0.5f, false},
    };
    for (const auto& c : cases) {
        RecordingOwner owner;
        LimitedProperty<float> property(&owner, 0.0f, 1.0f, 0.5f);
        property.setRange(c.minimum, c.maximum);
        EXPECT_EQ(property.minimum(), c.minimum);
        EXPECT_EQ(property.maximum(), c.maximum);
        EXPECT_EQ(property.get(), c.expected) << c.minimum << ".." << c.maximum;
        EXPECT_EQ(owner.changes.size(), c.notifies ? 1u : 0u) << c.minimum << ".." << c.maximum;
    }
}

TEST(DelegatingPropertyRules, ReadsAndWritesGoThroughTheFunctions) {
    float backing = 1.0f;
    // The getter doubles the backing value, so writing 4 reads back as 8.
    DelegatingProperty<float> property([&backing] { return backing * 2.0f; },
                                       [&backing](float v) { backing = v; });
    EXPECT_EQ(property.get(), 2.0f);
    property = 3.0f;
    EXPECT_EQ(backing, 3.0f);
    property.assign(4.0f, nullptr);
    EXPECT_EQ(static_cast<float>(property), 8.0f);

    // With no functions bound, both reading and writing throw std::bad_function_call.
    DelegatingProperty<float> unbound;
    EXPECT_THROW(unbound.get(), std::bad_function_call);
    EXPECT_THROW(unbound = 1.0f, std::bad_function_call);
}

class IntSink : public ValueAssignable<int> {
public:
    void assign(int value, void* sender) override {
        values.push_back(value);
        senders.push_back(sender);
    }
    std::vector<int> values;
    std::vector<void*> senders;
};

TEST(ValueConverters, PassConvertedValuesAndTheSender) {
    IntSink sink;
    int senderTag = 0;
    // bool becomes 0 or 1 and the enum its underlying value (Third gives 2), while the sender
    // passes through unchanged.
    ValueAssignableConverter<bool, int> fromBool(&sink);
    ValueAssignableConverter<Mode, int> fromEnum(&sink);
    fromBool.assign(true, &senderTag);
    fromBool.assign(false, nullptr);
    fromEnum.assign(Mode::Third, &senderTag);
    EXPECT_EQ(sink.values, (std::vector<int>{1, 0, 2}));
    EXPECT_EQ(sink.senders, (std::vector<void*>{&senderTag, nullptr, &senderTag}));
    ValueAssignableConverter<bool, int> detached(nullptr);
    detached.assign(true, nullptr); // no target: nothing happens
}

class LoggedObject : public ManagedObject {
public:
    LoggedObject(int id, std::vector<int>* log) : id_(id), log_(log) {}
    ~LoggedObject() override { log_->push_back(id_); }

private:
    int id_;
    std::vector<int>* log_;
};

TEST(OwnedPointers, DeletedInListOrderSkippingNull) {
    std::vector<int> log;
    std::vector<ManagedObject*> list = {new LoggedObject(1, &log), nullptr, new LoggedObject(2, &log),
                                        new LoggedObject(3, &log)};
    // Null entries are skipped, the rest are deleted front to back, and the list is left empty.
    deleteOwnedPointers(list);
    EXPECT_EQ(log, (std::vector<int>{1, 2, 3}));
    EXPECT_TRUE(list.empty());
}

} // namespace
