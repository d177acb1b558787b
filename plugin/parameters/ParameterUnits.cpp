/*
 * Builds every display unit once in one function-local static table, then serves them by name
 * through the registry or directly through the units accessors. A unit is a suffix list plus
 * overrides. The base constructor seeds the unit's own text as the first suffix, and subclasses
 * add more suffixes. The formatting, special-text, display set-up and magnitude hooks default to
 * doing nothing or answering false. The registry's pointers refer to members of the same table
 * object, which is only ever handed out by reference.
 */
#include "plugin/parameters/ParameterUnits.h"

#include "foundation/TextUtils.h"
#include "plugin/parameters/FloatPluginParameter.h"

namespace {

// Every unit instance, built together on first use in the order of the registry, so that the
// registry and the instances never exist without each other.
struct UnitTable {
    HzParameterUnit hz;
    ExpFreqParameterUnit expFreq;
    ExpFreqWithZeroParameterUnit expFreqWithZero;
    MsParameterUnit ms;
    SecParameterUnit sec;
    DBParameterUnit dB{"dB"};
    DBParameterUnit dBTP{"dBTP"};
    DBRangeParameterUnit dBRange;
    OctavesParameterUnit semitones;
    PercentParameterUnit percent;
    RatioParameterUnit ratio;
    SlopeParameterUnit slope;
    // Seven of the twelve members are listed. Since hz comes first and the other Hz-texted units
    // are absent, find("hz") answers hz. dBRange, also texted "dB", is reached only through
    // units::dBRange.
    std::vector<const FloatPluginParameterUnit*> registry{&hz, &ms, &sec, &dB, &dBTP, &semitones, &percent};
};

const UnitTable& unitTable() {
    // A function-local static is built on the first call, once even if threads race. So lookups
    // from other files' static initialisers still find a finished table.
    static const UnitTable table;
    return table;
}

} // namespace

FloatPluginParameterUnit::FloatPluginParameterUnit(const std::string& text) {
    addSuffix(text, 1.0f);
}

void FloatPluginParameterUnit::addSuffix(const std::string& text, float multiplier, ValueCurve function) {
    suffixes.push_back(SuffixEntry{text, multiplier, function});
}

bool FloatPluginParameterUnit::formatText(float /*displayValue*/, std::string& /*text*/) const {
    return false;
}

bool FloatPluginParameterUnit::parseSpecialText(const std::string& /*text*/, float& /*log2Value*/) const {
    return false;
}

void FloatPluginParameterUnit::applyTo(FloatParameterDisplay& /*display*/) const {}

void FloatPluginParameterUnit::adjustMagnitude(float& /*number*/, float /*currentDisplayValue*/,
                                               float /*lowDisplayValue*/, float /*highDisplayValue*/) const {}

// Scans in registry order and the first case-insensitive match wins, so "MS" answers the ms unit.
const FloatPluginParameterUnit* FloatPluginParameterUnit::find(const std::string& text) {
    for (const FloatPluginParameterUnit* unit : registry()) {
        if (compareNoCase(unit->getText(), text) == 0) return unit;
    }
    return nullptr;
}

const std::vector<const FloatPluginParameterUnit*>& FloatPluginParameterUnit::registry() {
    return unitTable().registry;
}

// Suffixes end up as Hz, kHz, k, so getText answers "Hz" and "2k" reads as 2 * 1000 = 2000.
FreqParameterUnit::FreqParameterUnit() : FloatPluginParameterUnit("Hz") {
    addSuffix("kHz", 1000.0f);
    addSuffix("k", 1000.0f);
}

bool FreqParameterUnit::parseSpecialText(const std::string& text, float& log2Value) const {
    return parseNoteName(text, log2Value);
}

void HzParameterUnit::applyTo(FloatParameterDisplay& display) const {
    display.formatter = [](float value) { return formatAutoPrecision(value); };
}

void ExpFreqParameterUnit::applyTo(FloatParameterDisplay& display) const {
    display.formatter = [](float value) { return formatAutoPrecision(value); };
    display.outerCurve = exp2Curve;
    display.outerCurveInverse = log2Curve;
}

void ExpFreqWithZeroParameterUnit::applyTo(FloatParameterDisplay& display) const {
    display.formatter = [](float value) { return formatAutoPrecision(value); };
    display.outerCurve = expFreqWithZeroCurve;
    display.outerCurveInverse = expFreqWithZeroCurveInverse;
}

MsParameterUnit::MsParameterUnit() : FloatPluginParameterUnit("ms") {
    addSuffix("sec", 1000.0f);
    addSuffix("s", 1000.0f);
}

bool MsParameterUnit::formatText(float displayValue, std::string& text) const {
    text = formatMilliseconds(displayValue);
    return true;
}

// Example with a displayable range of 1..5000 ms: 0.5 is below 1 and becomes 500. With 2000 ms
// showing, 2 becomes 2000 because 2000 is under 5000. With 800 ms showing, 2 stays 2.
void MsParameterUnit::adjustMagnitude(float& number, float currentDisplayValue, float lowDisplayValue,
                                      float highDisplayValue) const {
    if (number < lowDisplayValue) {
        number *= 1000.0f;
    } else if (currentDisplayValue > 1000.0f && number * 1000.0f < highDisplayValue) {
        number *= 1000.0f;
    }
}

SecParameterUnit::SecParameterUnit() : FloatPluginParameterUnit("sec") {
    addSuffix("s", 1.0f);
    addSuffix("ms", 0.001f);
}

// Scales seconds to milliseconds so both time units share one formatter.
bool SecParameterUnit::formatText(float displayValue, std::string& text) const {
    text = formatMilliseconds(displayValue * 1000.0f);
    return true;
}

// Example with a range of 0.001..10 s: 250 exceeds 10 and becomes 0.25. With 2 s showing, 3 stays
// 3 seconds. With 0.3 s showing, 50 becomes 0.05, since that exceeds 0.001.
void SecParameterUnit::adjustMagnitude(float& number, float currentDisplayValue, float lowDisplayValue,
                                       float highDisplayValue) const {
    if (number > highDisplayValue) {
        number *= 0.001f;
    } else if (currentDisplayValue >= 1.0f) {
        // Shows seconds: a bare number means seconds.
    } else if (number * 0.001f > lowDisplayValue) {
        number *= 0.001f;
    }
}

DBParameterUnitBase::DBParameterUnitBase(const std::string& text) : FloatPluginParameterUnit(text) {
    // The number passes through gainToDb after its multiplier, so "2x" reads as about 6.02 dB and
    // "0x" as -180.
    addSuffix("x", 1.0f, gainToDb);
    addSuffix("*", 1.0f, gainToDb);
}

void DBParameterUnit::applyTo(FloatParameterDisplay& display) const {
    display.formatter = [](float value) { return formatSignedTwoDecimals(value); };
}

void DBRangeParameterUnit::applyTo(FloatParameterDisplay& display) const {
    display.format = "%.2f";
}

// Multipliers count semitones: "1 oct" reads as 12, "50 cents" as 0.5.
OctavesParameterUnit::OctavesParameterUnit() : FloatPluginParameterUnit("semitones") {
    addSuffix("semitone", 1.0f);
    addSuffix("octaves", 12.0f);
    addSuffix("octave", 12.0f);
    addSuffix("oct", 12.0f);
    addSuffix("notes", 1.0f);
    addSuffix("note", 1.0f);
    addSuffix("cents", 0.01f);
    addSuffix("cent", 0.01f);
}

void OctavesParameterUnit::applyTo(FloatParameterDisplay& display) const {
    display.outerCurve = octavesToSemitones;
    display.outerCurveInverse = semitonesToOctaves;
}

void PercentParameterUnit::applyTo(FloatParameterDisplay& display) const {
    display.format = "*2f";
    // An empty separator puts the unit text right after the number.
    display.separator = std::string();
}

void RatioParameterUnit::applyTo(FloatParameterDisplay& display) const {
    display.format = "%.2f";
    display.separator = std::string();
}

void SlopeParameterUnit::applyTo(FloatParameterDisplay& display) const {
    display.format = "%.1f";
}

namespace units {
// Each accessor returns a member of the one shared table. The first call to any of them, or to
// registry, builds all twelve.
const HzParameterUnit& hz() {
    return unitTable().hz;
}
const ExpFreqParameterUnit& expFreq() {
    return unitTable().expFreq;
}
const ExpFreqWithZeroParameterUnit& expFreqWithZero() {
    return unitTable().expFreqWithZero;
}
const MsParameterUnit& ms() {
    return unitTable().ms;
}
const SecParameterUnit& sec() {
    return unitTable().sec;
}
const DBParameterUnit& dB() {
    return unitTable().dB;
}
const DBParameterUnit& dBTP() {
    return unitTable().dBTP;
}
const DBRangeParameterUnit& dBRange() {
    return unitTable().dBRange;
}
const OctavesParameterUnit& semitones() {
    return unitTable().semitones;
}
const PercentParameterUnit& percent() {
    return unitTable().percent;
}
const RatioParameterUnit& ratio() {
    return unitTable().ratio;
}
const SlopeParameterUnit& slope() {
    return unitTable().slope;
}
} // namespace units
