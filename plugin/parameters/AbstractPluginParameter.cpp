/*
 * Supplies the parameter base class's defaults and a process-wide cache of choice lists. The
 * conversions between value domains are identities, the version-specific operations fall back to
 * the plain ones, and text parsing fails. Choice lists are split from comma-separated text.
 */
#include "plugin/parameters/AbstractPluginParameter.h"

#include <cmath>
#include <map>
#include <mutex>

#include "plugin/parameters/GenericParameterOwner.h"
#include "plugin/parameters/IndexedPluginParameter.h"

const std::vector<std::string>& indexed_parameter_detail::sharedChoiceList(const std::string& commaSeparated) {
    static std::mutex lock;
    // Nodes of a map never move, so the lists handed out stay where they are.
    static std::map<std::string, std::vector<std::string>> lists;
    // Each distinct text is split only once, and later calls get a reference to the same list. The
    // mutex makes the lookup and the insertion one step across threads.
    const std::lock_guard<std::mutex> guard(lock);
    auto found = lists.find(commaSeparated);
    if (found == lists.end()) {
        found = lists.emplace(commaSeparated, splitByComma(commaSeparated)).first;
    }
    return found->second;
}

AbstractPluginParameter::AbstractPluginParameter(GenericParameterOwner* owner, int kind,
                                                 const std::string& name)
    : name(name), key(name), owner(owner), kind(kind) {
    // Without an owner, index stays -1.
    if (owner != nullptr) index = owner->registerParameter(this);
}

AbstractPluginParameter::~AbstractPluginParameter() = default;

float AbstractPluginParameter::plainToValue(float plain) const {
    return plain;
}

float AbstractPluginParameter::dspToValue(float dsp) const {
    return dsp;
}

float AbstractPluginParameter::valueToPlain(float value) const {
    return value;
}

float AbstractPluginParameter::valueToDsp(float value) const {
    return value;
}

float AbstractPluginParameter::toNormalizedForVersion(float value, int /*version*/) const {
    return toNormalized(value);
}

bool AbstractPluginParameter::parseText(const std::string& /*text*/, float& value) const {
    value = getValue();
    return false;
}

bool AbstractPluginParameter::fromNormalizedForVersion(float normalized, int /*version*/,
                                                       float& value) const {
    value = fromNormalized(normalized);
    return true;
}

std::string AbstractPluginParameter::getShortText(float value, int maximumLength) const {
    std::string text = getText(value);
    // For example, "12.5 dB" with maximumLength 4 gives "12.5". A length of 0 or below gives the
    // empty string.
    const std::size_t length = maximumLength > 0 ? static_cast<std::size_t>(maximumLength) : 0;
    if (text.size() > length) text.resize(length);
    return text;
}

int AbstractPluginParameter::getMaximumForVersion(int /*version*/) const {
    return -1;
}

float AbstractPluginParameter::moveRelative(float value, float oldReference, float newReference) const {
    const float d = valueToPlain(oldReference);
    // With the identity conversions, value 2 following a reference from 4 to 6 becomes 2 * (6 / 4)
    // = 3. When the old display value is within float epsilon of 0, the ratio is undefined. The
    // stored difference is added instead, so value 2 following a reference from 0 to 1 becomes 3.
    if (std::fabs(d) > 1.1920929e-7f) {
        return plainToValue(valueToPlain(value) * (valueToPlain(newReference) / d));
    }
    return value + (newReference - oldReference);
}

bool AbstractPluginParameter::hasChoiceNames() const {
    return false;
}

void AbstractPluginParameter::applyValue(float /*value*/) {}
