#pragma once

#include <atomic>

#include <functional>
#include <string>

#include "foundation/Property.h"
#include "plugin/parameters/AbstractPluginParameter.h"
#include "plugin/parameters/ValueCurves.h"

class FloatPluginParameter;
class FloatPluginParameterUnit;

// The mapping and text part of a continuous parameter. Conversions, all in single precision and
// never clamping:
//   processing = innerCurve(value) * innerScale + innerOffset
//   display    = outerCurve(processing * outerScale + outerOffset)
// and back through the inverse curves. Each inverse must undo its curve over the parameter's range.
class FloatParameterDisplay {
public:
    explicit FloatParameterDisplay(FloatPluginParameter* parameter) : parameter(parameter) {}
    FloatParameterDisplay(const FloatParameterDisplay&) = delete;
    FloatParameterDisplay& operator=(const FloatParameterDisplay&) = delete;

    float valueToDsp(float value) const { return innerCurve(value) * innerScale + innerOffset; }
    float dspToValue(float dsp) const { return innerCurveInverse((dsp - innerOffset) / innerScale); }
    float valueToPlain(float value) const { return outerCurve(valueToDsp(value) * outerScale + outerOffset); }
    float plainToValue(float plain) const {
        return innerCurveInverse(((outerCurveInverse(plain) - outerOffset) / outerScale - innerOffset) /
                                 innerScale);
    }

    // Unit's own text when it formats, else the formatter or the number format, then the separator
    // and unit text.
    std::string valueToText(float value) const;
    // Reads typed text: comma or point as decimal mark, optional prefix, unit words with
    // multipliers, "%" of the stored range, note names for frequency units. Clamps what it reads
    // (except note names); on failure answers false and leaves `value` unwritten.
    bool textToValue(const std::string& text, float& value) const;

    // Stores the unit, copies its text into unitText and lets it install its formatting and curves.
    void setUnit(const FloatPluginParameterUnit* newUnit);
    // Attaches the registered unit of that text; when the registry has none, only the unit text is
    // set and the parser accepts exactly that word.
    void setUnit(const std::string& text);

    Property<std::string> separator{nullptr, " "};
    // A word the parser skips at the start of a typed text; never written by the formatter.
    Property<std::string> prefix{nullptr, ""};
    std::string format = "%.3f";
    ValueCurve outerCurve = identityCurve;
    ValueCurve outerCurveInverse = identityCurve;
    float outerOffset = 0.0f;
    float outerScale = 1.0f;
    std::string unitText;
    // Replaces the number format when set.
    std::function<std::string(float)> formatter;
    ValueCurve innerCurve = identityCurve;
    ValueCurve innerCurveInverse = identityCurve;
    float innerOffset = 0.0f;
    FloatPluginParameter* parameter;
    float innerScale = 1.0f;
    const FloatPluginParameterUnit* unit = nullptr;
};

// The continuous parameter: a float stored in [minimum, maximum]. The product's set-up writes
// minimum, maximum, defaultValue and value directly (without notifications), then the curves, the
// calibration and the unit.
class FloatPluginParameter : public TypedPluginParameter<float> {
public:
    FloatPluginParameter(GenericParameterOwner* owner, const std::string& name);
    ~FloatPluginParameter() override;

    float plainToValue(float plain) const override { return display.plainToValue(plain); }
    float dspToValue(float dsp) const override { return display.dspToValue(dsp); }
    float valueToPlain(float value) const override { return display.valueToPlain(value); }
    float valueToDsp(float value) const override { return display.valueToDsp(value); }
    // Neither clamps; a zero-width range normalises to 0.
    float toNormalized(float value) const override;
    float fromNormalized(float normalized) const override;
    bool parseText(const std::string& text, float& value) const override;
    std::string getText(float value) const override;
    float getDefaultValue() const override { return defaultValue; }
    float getMaximum() const override { return maximum; }
    float getMinimum() const override { return minimum; }
    // The stored value is read and written as one atomic word: the processor's copy is written on
    // the main thread while the audio thread may re-read it (the parameter queue's overflow path).
    float getValue() const override {
        return std::atomic_ref<float>(const_cast<float&>(value)).load(std::memory_order_relaxed);
    }
    // Clamps (NaN becomes the minimum); a change of at most 2^-23 is no change.
    void setValue(float newValue, int flags) override;
    bool isNumeric() const override { return true; }
    void applyValue(float newValue) override;

    // Calibrates the inner stage so that the stored range maps linearly onto [low, high] (the inner
    // curve is not consulted) and resets the outer stage. Has no effect on a zero-width stored range.
    void setDisplayRange(float low, float high);
    // Calibrates the outer stage so that the processing values of minimum and maximum map onto
    // [low, high] before the outer curve; the processing values stay as they were. Has no effect
    // when both ends have the same processing value.
    void setCurvedDisplayRange(float low, float high);

    void setUnit(const FloatPluginParameterUnit* unit) { display.setUnit(unit); }
    void setUnit(const std::string& text) { display.setUnit(text); }

    FloatParameterDisplay display{this};
    float defaultValue = 0.0f;
    float maximum = 1.0f;
    float minimum = 0.0f;
    float value = 0.0f;
};
