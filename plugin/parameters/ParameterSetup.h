#pragma once

#include <string>

#include "plugin/parameters/FloatPluginParameter.h"
#include "plugin/parameters/IndexedPluginParameter.h"

// Set-up helpers for the second construction stage of parameter sets: they write ranges,
// defaults and current values directly, so nothing is notified while a model is being built.

// Range, default and current value together.
inline void setRange(FloatPluginParameter& p, float minimum, float maximum, float initial) {
    p.minimum = minimum;
    p.maximum = maximum;
    p.defaultValue = initial;
    p.value = initial;
}

// Choice range 0..maximum with its default and current index; empty choices keep the texts.
template <class T>
void setChoiceRange(IndexedPluginParameter<T>& p, int maximum, int initial, const std::string& choices) {
    p.minimum = 0;
    p.maximum = maximum;
    p.defaultRawValue = initial;
    p.rawValue = static_cast<T>(initial);
    if (!choices.empty()) p.setChoices(choices);
}
