#pragma once

#include <string>
#include <vector>

#include "plugin/parameters/ValueCurves.h"

class FloatParameterDisplay;

// Formatting and parsing rules of a display unit. Units are process-wide, built once on first use,
// read-only afterwards and used from any thread.
class FloatPluginParameterUnit {
public:
    // A word accepted after a typed number: the number x becomes function(x * multiplier).
    struct SuffixEntry {
        std::string text;
        float multiplier;
        ValueCurve function;
    };

    // The first suffix entry is the unit's own text.
    explicit FloatPluginParameterUnit(const std::string& text);
    FloatPluginParameterUnit(const FloatPluginParameterUnit&) = delete;
    FloatPluginParameterUnit& operator=(const FloatPluginParameterUnit&) = delete;
    virtual ~FloatPluginParameterUnit() = default;

    // When true, `text` is the parameter's whole text (no separator or unit text follows).
    virtual bool formatText(float displayValue, std::string& text) const;
    // Reads a text that holds no number; answers log2 of the display value.
    virtual bool parseSpecialText(const std::string& text, float& log2Value) const;
    // Installs formatter, format, separator or outer curves.
    virtual void applyTo(FloatParameterDisplay& display) const;
    // Reinterprets a bare typed number (no word after it).
    virtual void adjustMagnitude(float& number, float currentDisplayValue, float lowDisplayValue,
                                 float highDisplayValue) const;

    const std::string& getText() const { return suffixes.front().text; }

    // The first registered unit whose text equals `text` without regard to letter case; null when
    // none. Registered, in order: "Hz", "ms", "sec", "dB", "dBTP", "semitones", "%".
    static const FloatPluginParameterUnit* find(const std::string& text);
    static const std::vector<const FloatPluginParameterUnit*>& registry();

    std::vector<SuffixEntry> suffixes;

protected:
    void addSuffix(const std::string& text, float multiplier, ValueCurve function = identityCurve);
};

// Frequencies: "kHz" and "k" suffixes, note names ("A4" is 440 Hz).
class FreqParameterUnit : public FloatPluginParameterUnit {
public:
    FreqParameterUnit();
    bool parseSpecialText(const std::string& text, float& log2Value) const override;
};

class HzParameterUnit : public FreqParameterUnit {
public:
    void applyTo(FloatParameterDisplay& display) const override;
};

// For parameters whose processing value is log2 of the frequency.
class ExpFreqParameterUnit : public FreqParameterUnit {
public:
    void applyTo(FloatParameterDisplay& display) const override;
};

// As above, with a linear stretch down to exactly 0 Hz.
class ExpFreqWithZeroParameterUnit : public ExpFreqParameterUnit {
public:
    void applyTo(FloatParameterDisplay& display) const override;
};

class MsParameterUnit : public FloatPluginParameterUnit {
public:
    MsParameterUnit();
    bool formatText(float displayValue, std::string& text) const override;
    // A number below the displayable range is read as seconds; so is one typed while the parameter
    // shows seconds, when it fits.
    void adjustMagnitude(float& number, float currentDisplayValue, float lowDisplayValue,
                         float highDisplayValue) const override;
};

class SecParameterUnit : public FloatPluginParameterUnit {
public:
    SecParameterUnit();
    bool formatText(float displayValue, std::string& text) const override;
    // A number above the displayable range is read as milliseconds; so is one typed while the
    // parameter shows milliseconds, when it fits.
    void adjustMagnitude(float& number, float currentDisplayValue, float lowDisplayValue,
                         float highDisplayValue) const override;
};

// "x" and "*" suffixes read a gain factor.
class DBParameterUnitBase : public FloatPluginParameterUnit {
public:
    explicit DBParameterUnitBase(const std::string& text);
};

// Signed, two decimals, "-INF" at the bottom.
class DBParameterUnit : public DBParameterUnitBase {
public:
    explicit DBParameterUnit(const std::string& text) : DBParameterUnitBase(text) {}
    void applyTo(FloatParameterDisplay& display) const override;
};

// Plain two decimals, so -180 shows as a number.
class DBRangeParameterUnit : public DBParameterUnitBase {
public:
    DBRangeParameterUnit() : DBParameterUnitBase("dB") {}
    void applyTo(FloatParameterDisplay& display) const override;
};

// Shows semitones of a processing value in octaves.
class OctavesParameterUnit : public FloatPluginParameterUnit {
public:
    OctavesParameterUnit();
    void applyTo(FloatParameterDisplay& display) const override;
};

class PercentParameterUnit : public FloatPluginParameterUnit {
public:
    PercentParameterUnit() : FloatPluginParameterUnit("%") {}
    void applyTo(FloatParameterDisplay& display) const override;
};

class RatioParameterUnit : public FloatPluginParameterUnit {
public:
    RatioParameterUnit() : FloatPluginParameterUnit(":1") {}
    void applyTo(FloatParameterDisplay& display) const override;
};

class SlopeParameterUnit : public FloatPluginParameterUnit {
public:
    SlopeParameterUnit() : FloatPluginParameterUnit("dB/oct") {}
    void applyTo(FloatParameterDisplay& display) const override;
};

// The unit instances. Those not in the registry are reached only through these.
namespace units {
const HzParameterUnit& hz();
const ExpFreqParameterUnit& expFreq();
const ExpFreqWithZeroParameterUnit& expFreqWithZero();
const MsParameterUnit& ms();
const SecParameterUnit& sec();
const DBParameterUnit& dB();
const DBParameterUnit& dBTP();
const DBRangeParameterUnit& dBRange();
const OctavesParameterUnit& semitones();
const PercentParameterUnit& percent();
const RatioParameterUnit& ratio();
const SlopeParameterUnit& slope();
} // namespace units
