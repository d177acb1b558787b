#pragma once

#include <string>
#include <vector>

#include "foundation/Property.h"

class GenericParameterOwner;

// One automatable setting. The same parameter class exists twice per instance (plug-in object and
// processor object); each copy registers with its own owner at construction and reports every
// change of its stored value to it. No locking inside: the owners decide on which thread a copy is
// read and written.
//
// Value domains: the stored value (getValue / setValue, saved in states and presets), the
// normalised value (0..1 for hosts), the processing value (valueToDsp, what value listeners get)
// and the display value (valueToPlain, what the text shows).
class AbstractPluginParameter {
public:
    enum Kind : int { Continuous = 0, Choice = 1 };

    // Registers with the owner (when given) before the derived part exists: the owner may read
    // `key` and `aliases` then, but must not call virtual operations.
    AbstractPluginParameter(GenericParameterOwner* owner, int kind, const std::string& name);
    AbstractPluginParameter(const AbstractPluginParameter&) = delete;
    AbstractPluginParameter& operator=(const AbstractPluginParameter&) = delete;

    virtual ~AbstractPluginParameter();
    virtual float plainToValue(float plain) const;
    virtual float dspToValue(float dsp) const;
    virtual float valueToPlain(float value) const;
    virtual float valueToDsp(float value) const;
    virtual float toNormalized(float value) const = 0;
    virtual float toNormalizedForVersion(float value, int version) const;
    virtual float fromNormalized(float normalized) const = 0;
    // On failure writes the current value to `value` and answers false.
    virtual bool parseText(const std::string& text, float& value) const;
    virtual bool fromNormalizedForVersion(float normalized, int version, float& value) const;
    virtual std::string getShortText(float value, int maximumLength) const;
    virtual std::string getText(float value) const = 0;
    virtual float getDefaultValue() const = 0;
    // -1: no per-version limit.
    virtual int getMaximumForVersion(int version) const;
    virtual float getMaximum() const = 0;
    virtual float getMinimum() const = 0;
    // Moves `value` along with a reference that changes from oldReference to newReference: by the
    // same ratio of display values, or by the plain difference when the old display value is 0.
    // Not clamped; the caller passes the result to setValue.
    virtual float moveRelative(float value, float oldReference, float newReference) const;
    virtual float getValue() const = 0;
    virtual bool hasChoiceNames() const;
    // Brings the value into range and stores it; only a real change reaches the owner's
    // parameterChanged. Never calls applyValue.
    virtual void setValue(float value, int flags) = 0;
    virtual bool isNumeric() const = 0;
    // Hands the processing value of `value` to the value listeners, on the calling thread.
    virtual void applyValue(float value);

    std::vector<std::string> aliases;
    bool automatable = true;
    std::string name;
    int index = -1;
    std::string key;
    std::string helpText;
    GenericParameterOwner* owner;
    int kind;
};

// A parameter whose processing value has type T (float, int, bool or an enumeration). The value
// listeners are not owned; whoever adds one keeps it alive as long as the parameter.
template <class T>
class TypedPluginParameter : public AbstractPluginParameter {
public:
    TypedPluginParameter(GenericParameterOwner* owner, int kind, const std::string& name)
        : AbstractPluginParameter(owner, kind, name) {}

    void addValueListener(ValueAssignable<T>* listener) {
        if (listener != nullptr) valueListeners.push_back(listener);
    }

    std::vector<ValueAssignable<T>*> valueListeners;

protected:
    // Each listener in order of addition, with the parameter as sender.
    void assignToListeners(T processingValue) {
        for (ValueAssignable<T>* listener : valueListeners) {
            listener->assign(processingValue, static_cast<AbstractPluginParameter*>(this));
        }
    }
};
