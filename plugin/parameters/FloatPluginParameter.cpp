#include "plugin/parameters/FloatPluginParameter.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cmath>
#include <cstdlib>

#include "foundation/NeutralNumbers.h"
#include "foundation/TextUtils.h"
#include "plugin/parameters/GenericParameterOwner.h"
#include "plugin/parameters/ParameterUnits.h"

namespace {

constexpr float kNoChange = 1.1920929e-7f;
constexpr double kLargestFloat = 3.4028234663852886e38;

// Only the space character counts as blank for typed values.
void skipBlanks(const std::string& text, std::size_t& position) {
    while (position < text.size() && text[position] == ' ') ++position;
}

// The C library's double reader in the neutral locale, so a user locale with a decimal comma does
// not change what a typed value means. Answers the end of the number, or `start` when none.
std::size_t readNumber(const std::string& text, std::size_t start, double& number) {
    if (start >= text.size() || std::isspace(static_cast<unsigned char>(text[start])) != 0) return start;
    const NeutralNumbers neutral;
    const char* begin = text.c_str() + start;
    char* end = nullptr;
    number = std::strtod(begin, &end);
    return start + static_cast<std::size_t>(end - begin);
}

} // namespace

std::string FloatParameterDisplay::valueToText(float value) const {
    const float plain = valueToPlain(value);
    std::string text;
    if (unit != nullptr && unit->formatText(plain, text)) return text;
    text = formatter ? formatter(plain) : formatNumber(plain, format);
    if (!unitText.empty()) {
        text += separator.get();
        text += unitText;
    }
    return text;
}

bool FloatParameterDisplay::textToValue(const std::string& typed, float& value) const {
    const std::string text = replaceAll(typed, ",", ".");
    std::size_t position = 0;
    skipBlanks(text, position);
    const std::string& prefixText = prefix.get();
    if (!prefixText.empty() && text.compare(position, prefixText.size(), prefixText) == 0) {
        position += prefixText.size();
        skipBlanks(text, position);
    }

    const float atMinimum = valueToPlain(parameter->minimum);
    const float atMaximum = valueToPlain(parameter->maximum);
    const float lowD = std::min(atMaximum, atMinimum);
    const float highD = std::max(atMaximum, atMinimum);

    double number = 0.0;
    const std::size_t numberEnd = readNumber(text, position, number);
    if (numberEnd == position) {
        if (unit == nullptr) return false;
        float log2Value = 0.0f;
        if (!unit->parseSpecialText(text.substr(position), log2Value)) return false;
        // Deliberately unclamped: a note name may lie outside the range until setValue clamps it.
        // The frequency itself stays a float (an octave far out of reach reads as infinity);
        // a result that is not a number would mean nothing to setValue and is refused.
        const double frequency = std::min(std::exp2(static_cast<double>(log2Value)), kLargestFloat);
        const float result = plainToValue(static_cast<float>(frequency));
        if (std::isnan(result)) return false;
        value = result;
        return true;
    }

    // "nan" reads as a number to the C library but names no value: nothing to apply. Numbers
    // beyond the float range clamp like any other out-of-range number.
    if (std::isnan(number)) return false;
    float x = static_cast<float>(std::clamp(number, -kLargestFloat, kLargestFloat));
    position = numberEnd;
    skipBlanks(text, position);
    const std::size_t wordEnd = std::min(text.find(' ', position), text.size());
    const std::string word = text.substr(position, wordEnd - position);

    float result = 0.0f;
    if (word == "%" && unitText != "%") {
        result = parameter->fromNormalized(x * 0.01f);
    } else {
        if (word.empty()) {
            if (unit != nullptr) unit->adjustMagnitude(x, valueToPlain(parameter->value), lowD, highD);
        } else if (unit != nullptr) {
            const auto entry =
                std::find_if(unit->suffixes.begin(), unit->suffixes.end(),
                             [&](const auto& suffix) { return compareNoCase(word, suffix.text) == 0; });
            if (entry == unit->suffixes.end()) return false;
            x = entry->function(x * entry->multiplier);
        } else if (compareNoCase(word, unitText) != 0) {
            return false;
        }
        // Parameters that only show values at or below zero read a typed magnitude as negative.
        if (!(highD > 0.0f)) x = -std::fabs(x);
        x = x >= lowD ? std::min(highD, x) : lowD;
        result = plainToValue(x);
    }
    // A curve inverse may answer NaN at the edge of its domain; that reads as the minimum too.
    value = result >= parameter->minimum ? std::min(parameter->maximum, result) : parameter->minimum;
    return true;
}

void FloatParameterDisplay::setUnit(const FloatPluginParameterUnit* newUnit) {
    unit = newUnit;
    if (newUnit == nullptr) return;
    unitText = newUnit->getText();
    newUnit->applyTo(*this);
}

void FloatParameterDisplay::setUnit(const std::string& text) {
    if (const FloatPluginParameterUnit* registered = FloatPluginParameterUnit::find(text)) {
        setUnit(registered);
    } else {
        unit = nullptr;
        unitText = text;
    }
}

FloatPluginParameter::FloatPluginParameter(GenericParameterOwner* owner, const std::string& name)
    : TypedPluginParameter<float>(owner, Continuous, name) {}

FloatPluginParameter::~FloatPluginParameter() = default;

float FloatPluginParameter::toNormalized(float v) const {
    const float width = maximum - minimum;
    if (width == 0.0f) return 0.0f;
    return (v - minimum) / width;
}

float FloatPluginParameter::fromNormalized(float normalized) const {
    return minimum + normalized * (maximum - minimum);
}

bool FloatPluginParameter::parseText(const std::string& text, float& out) const {
    return display.textToValue(text, out);
}

std::string FloatPluginParameter::getText(float v) const {
    return display.valueToText(v);
}

void FloatPluginParameter::setValue(float newValue, int flags) {
    const float c = newValue >= minimum ? std::min(maximum, newValue) : minimum;
    std::atomic_ref<float> stored(value);
    if (!(std::fabs(c - stored.load(std::memory_order_relaxed)) > kNoChange)) return;
    stored.store(c, std::memory_order_relaxed);
    if (owner != nullptr) owner->parameterChanged(index, c, flags);
}

void FloatPluginParameter::applyValue(float v) {
    assignToListeners(valueToDsp(v));
}

void FloatPluginParameter::setDisplayRange(float low, float high) {
    const float width = maximum - minimum;
    if (!(std::fabs(width) > 0.0f)) return;
    display.innerScale = (high - low) / width;
    display.innerOffset = low - minimum * display.innerScale;
    display.outerScale = 1.0f;
    display.outerOffset = 0.0f;
}

void FloatPluginParameter::setCurvedDisplayRange(float low, float high) {
    const float a = display.innerCurve(minimum) * display.innerScale + display.innerOffset;
    const float b = display.innerCurve(maximum) * display.innerScale + display.innerOffset;
    if (!(std::fabs(b - a) > 0.0f)) return;
    display.outerScale = (high - low) / (b - a);
    display.outerOffset = low - display.outerScale * a;
}
