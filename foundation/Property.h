#pragma once

#include <cmath>
#include <concepts>
#include <cstdint>
#include <functional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "foundation/GuiTypes.h"

// Receives a value together with the object that passes it on (parameters pass
// themselves; properties ignore the sender).
template <class T>
class ValueAssignable {
public:
    virtual ~ValueAssignable() = default;
    virtual void assign(T value, void* sender) = 0;
};

class AbstractProperty;

class PropertyOwner {
public:
    virtual ~PropertyOwner() = default;
    // Told after a property of this owner took a new value; owners compare the address
    // with their members to tell properties apart.
    virtual void propertyChanged(AbstractProperty* property) = 0;
};

class AbstractProperty {
public:
    explicit AbstractProperty(PropertyOwner* owner = nullptr) : owner_(owner) {}
    PropertyOwner* owner() const { return owner_; }
    void setOwner(PropertyOwner* owner) { owner_ = owner; }

protected:
    ~AbstractProperty() = default;
    void notifyOwner() {
        if (owner_ != nullptr) owner_->propertyChanged(this);
    }

private:
    PropertyOwner* owner_;
};

class ManagedObject {
public:
    virtual ~ManagedObject() = default;
};

// The change rule of each property value type: answers whether `next` replaces `current`.
namespace property_detail {

inline bool differs(float current, float next) {
    // A NaN on either side is unordered and counts as no change.
    return current < next || current > next;
}
inline bool differs(double current, double next) { return current < next || current > next; }
inline bool differs(bool current, bool next) {
    return static_cast<std::uint8_t>(current) != static_cast<std::uint8_t>(next);
}
inline bool differs(const std::string& current, const std::string& next) {
    return current.size() != next.size() || current != next;
}
inline bool differs(const gui::Color& current, const gui::Color& next) { return !(current == next); }
inline bool differs(const gui::BasicPoint<float>& current, const gui::BasicPoint<float>& next) {
    return std::fabs(current.x - next.x) > 0.001f || std::fabs(current.y - next.y) > 0.001f;
}
inline bool differs(const gui::BasicRect<float>& current, const gui::BasicRect<float>& next) {
    return std::fabs(current.left - next.left) > 0.001f || std::fabs(current.top - next.top) > 0.001f ||
           std::fabs(current.right - next.right) > 0.001f ||
           std::fabs(current.bottom - next.bottom) > 0.001f;
}
template <class T>
    requires(std::is_integral_v<T> || std::is_enum_v<T>)
bool differs(T current, T next) {
    return current != next;
}
// Other value types (gradients, for instance) compare with their own equality.
template <class T>
    requires(std::is_class_v<T> && requires(const T& a, const T& b) {
        { a == b } -> std::convertible_to<bool>;
    })
bool differs(const T& current, const T& next) {
    return !(current == next);
}

} // namespace property_detail

// A value that, when assigned a different value, stores it and tells its owner.
// Not deleted through its bases.
template <class T>
class Property : public ValueAssignable<T>, public AbstractProperty {
public:
    explicit Property(PropertyOwner* owner = nullptr, T initial = T{})
        : AbstractProperty(owner), value_(std::move(initial)) {}
    Property(const Property&) = delete;

    void assign(T value, void* /*sender*/) override { store(std::move(value)); }

    // Assigns and returns the argument.
    T set(T value) {
        store(value);
        return value;
    }
    Property& operator=(T value) {
        store(std::move(value));
        return *this;
    }
    // Takes the other property's value by the same rule; the owner is not copied.
    Property& operator=(const Property& other) {
        store(other.value_);
        return *this;
    }

    const T& get() const { return value_; }
    operator const T&() const { return value_; }

protected:
    // Stores without comparison or notification (initialisation by owners).
    void setSilently(T value) { value_ = std::move(value); }

    void store(T value) {
        if (!property_detail::differs(value_, value)) return;
        value_ = std::move(value);
        notifyOwner();
    }

    T value_;
};

// A property clamped to [minimum, maximum] on assignment. A float NaN becomes the minimum.
template <class T>
class LimitedProperty : public Property<T> {
public:
    LimitedProperty(PropertyOwner* owner, T minimum, T maximum, T initial)
        : Property<T>(owner, clamp(initial, minimum, maximum)), maximum_(maximum), minimum_(minimum) {}
    explicit LimitedProperty(PropertyOwner* owner = nullptr)
        : LimitedProperty(owner, T{}, T{1}, T{}) {}

    void assign(T value, void* /*sender*/) override { this->store(clamp(value, minimum_, maximum_)); }
    LimitedProperty& operator=(T value) {
        assign(value, nullptr);
        return *this;
    }
    T set(T value) {
        assign(value, nullptr);
        return value;
    }

    // Stores the limits, then moves the value inside them through assign (so the owner hears
    // of a change); a value already inside is left alone.
    void setRange(T minimum, T maximum) {
        minimum_ = minimum;
        maximum_ = maximum;
        if (this->value_ < minimum_) {
            assign(minimum_, nullptr);
        } else if (this->value_ > maximum_) {
            assign(maximum_, nullptr);
        }
    }

    T minimum() const { return minimum_; }
    T maximum() const { return maximum_; }

private:
    static T clamp(T value, T minimum, T maximum) {
        if constexpr (std::is_floating_point_v<T>) {
            if (std::isnan(value)) return minimum;
        }
        if (value < minimum) return minimum;
        if (value > maximum) return maximum;
        return value;
    }

    T maximum_;
    T minimum_;
};

// A property with no value of its own: reads call the getter, assignments the setter.
// An empty function object raises std::bad_function_call.
template <class T>
class DelegatingProperty : public ValueAssignable<T> {
public:
    DelegatingProperty() = default;
    DelegatingProperty(std::function<T()> getter, std::function<void(T)> setter)
        : getter_(std::move(getter)), setter_(std::move(setter)) {}

    void bind(std::function<T()> getter, std::function<void(T)> setter) {
        getter_ = std::move(getter);
        setter_ = std::move(setter);
    }
    void assign(T value, void* /*sender*/) override { setter_(std::move(value)); }
    DelegatingProperty& operator=(T value) {
        setter_(std::move(value));
        return *this;
    }
    T get() const { return getter_(); }
    operator T() const { return getter_(); }

private:
    std::function<T()> getter_;
    std::function<void(T)> setter_;
};

// A value listener that an owner keeps in a list of managed objects and deletes.
template <class T>
class ValueAssignableAdapter : public ManagedObject, public ValueAssignable<T> {};

// Passes a value on to a target of another type: bool becomes 0 or 1, an enumeration
// its int value. The sender is passed on unchanged.
template <class Source, class Target>
class ValueAssignableConverter : public ValueAssignableAdapter<Source> {
public:
    explicit ValueAssignableConverter(ValueAssignable<Target>* target) : target_(target) {}
    void assign(Source value, void* sender) override {
        if (target_ != nullptr) target_->assign(static_cast<Target>(value), sender);
    }
    ValueAssignable<Target>* target() const { return target_; }

private:
    ValueAssignable<Target>* target_;
};

// Deletes every non-null element in list order through its virtual destructor, then
// empties the list.
template <class P>
void deleteOwnedPointers(std::vector<P*>& list) {
    for (P* p : list) delete p;
    list.clear();
    list.shrink_to_fit();
}
