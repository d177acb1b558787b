/*
 * Tests how FloatPluginParameter turns stored values into display text and typed text back into
 * stored values. getText builds the text from the number format, optional prefix, separator and
 * unit text, or from a registered unit's own formatter. parseText reads a number with an optional
 * unit, SI prefix, percent sign or note name, converts it to the stored scale and clamps it to
 * minimum and maximum, except for note names. It writes its out value only on success. The last
 * two tests run a table of units through plain, normalised and text round trips.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "ParameterTestOwner.h"
#include "plugin/parameters/FloatPluginParameter.h"
#include "plugin/parameters/ParameterUnits.h"
#include "plugin/parameters/ValueCurves.h"

namespace {

// Sentinel placed in the out value before parsing; any failed parse must leave it there.
constexpr float kUnwritten = -12345.0f;

struct ParseCase {
    const char* text;
    bool ok;
    float expected; // stored value; ignored when !ok
};

void expectParses(const FloatPluginParameter& p, const ParseCase& c, float tolerance) {
    SCOPED_TRACE(std::string("text \"") + c.text + "\"");
    float out = kUnwritten;
    ASSERT_EQ(p.parseText(c.text, out), c.ok);
    if (c.ok) {
        EXPECT_NEAR(out, c.expected, tolerance);
    } else {
        EXPECT_EQ(out, kUnwritten) << "a failed parse leaves the out value unwritten";
    }
}

// A linear frequency parameter stored as 20..20000 Hz.
struct LinearFrequency {
    // Range 20..20000 with value 1000 and a linear Hz unit, so stored values are plain hertz.
    FloatPluginParameter p{nullptr, "Frequency"};
    LinearFrequency() {
        p.minimum = 20.0f;
        p.maximum = 20000.0f;
        p.value = 1000.0f;
        p.setUnit(&units::hz());
    }
};

} // namespace

TEST(FloatParameterTextTest, FormatsWithTheNumberFormatAndTheUnitText) {
    FloatPluginParameter p(nullptr, "Plain");
    // Without a unit, the number has three decimals and nothing follows it.
    EXPECT_EQ(p.getText(0.5f), "0.500");
    p.setUnit("dB"); // the registered unit brings its own formatter
    EXPECT_EQ(p.getText(0.5f), "+0.50 dB");

    FloatPluginParameter q(nullptr, "Unregistered");
    q.setUnit("dB/step");
    // An unregistered name sets no unit object, and the name is kept as the unit text after a
    // space.
    EXPECT_EQ(q.display.unit, nullptr);
    EXPECT_EQ(q.getText(0.5f), "0.500 dB/step");
    q.display.unitText = "dB";
    EXPECT_EQ(q.getText(0.5f), "0.500 dB");
    q.display.separator = std::string("_");
    q.display.formatter = [](float v) { return std::to_string(static_cast<int>(v * 10.0f)); };
    // Both separator and formatter can be replaced; 0.5 × 10 truncates to 5.
    EXPECT_EQ(q.getText(0.5f), "5_dB");
}

TEST(FloatParameterTextTest, FrequencyParsingExamples) {
    LinearFrequency f;
    // Plain numbers are hertz clamped to 20..20000, so "5" gives 20 and "50000" gives 20000. "50
    // %" is 20 + 0.5 × 19980 = 10010. The k prefix is read in any case but M is refused, and text
    // after a valid reading is ignored.
    const ParseCase cases[] = {
        {"5 kHz", true, 5000.0f},  {"5k", true, 5000.0f},         {"5 KHZ", true, 5000.0f},
        {"5", true, 20.0f},        {"5 Hz", true, 20.0f},         {"50000", true, 20000.0f},
        {"5 MHz", false, 0.0f},    {"   2,5 kHz", true, 2500.0f}, {"2.5 kHz trailing", true, 2500.0f},
        {"A4", true, 440.0f},      {"xyz", false, 0.0f},          {"", false, 0.0f},
        {"-inf", true, 20.0f},     {"nan", false, 0.0f},          {"50 %", true, 10010.0f},
        {"150 %", true, 20000.0f}, {"1e3", true, 1000.0f},        {"inf", true, 20000.0f},
        {"1e40", true, 20000.0f},  {"-1e40 kHz", true, 20.0f},    {"-nan Hz", false, 0.0f},
    };
    for (const ParseCase& c : cases) expectParses(f.p, c, 0.01f);
}

TEST(FloatParameterTextTest, NoteNamesBypassTheClamp) {
    LinearFrequency f;
    float out = 0.0f;
    ASSERT_TRUE(f.p.parseText("abc", out)) << "A flat 4; the rest is not read";
    EXPECT_NEAR(out, 415.305f, 1e-2f);
    ASSERT_TRUE(f.p.parseText("C0", out));
    EXPECT_NEAR(out, 16.3516f, 1e-3f) << "below the range, left for setValue to clamp";
    f.p.setValue(out, 0);
    EXPECT_EQ(f.p.getValue(), 20.0f);
}

TEST(FloatParameterTextTest, CommaIsADecimalMarkNotAThousandsSeparator) {
    FloatPluginParameter p(nullptr, "Amount");
    p.maximum = 2000.0f;
    const ParseCase cases[] = {
        {"1,5", true, 1.5f}, {"1.5", true, 1.5f}, {"1,000", true, 1.0f}, {"+7", true, 7.0f}};
    for (const ParseCase& c : cases) expectParses(p, c, 1e-6f);
}

TEST(FloatParameterTextTest, WithoutUnitOnlyTheUnitTextIsAccepted) {
    FloatPluginParameter p(nullptr, "Plain");
    p.minimum = -100.0f;
    p.maximum = 100.0f;
    // With neither unit nor unit text, any letters around the number make the parse fail.
    expectParses(p, {"abc", false, 0}, 0);
    expectParses(p, {"12 apples", false, 0}, 0);
    expectParses(p, {"L 30", false, 0}, 0);
    p.display.unitText = "steps";
    // The unit text is matched without regard to case.
    expectParses(p, {"12 STEPS", true, 12.0f}, 1e-6f);
    expectParses(p, {"12 apples", false, 0}, 0);

    p.display.prefix = std::string("L");
    // The prefix is accepted with or without a space and after leading spaces, but no other letter
    // takes its place.
    expectParses(p, {"L 30", true, 30.0f}, 1e-6f);
    expectParses(p, {"  L30", true, 30.0f}, 1e-6f);
    expectParses(p, {"R 30", false, 0}, 0);
}

TEST(FloatParameterTextTest, NegativeOnlyRangesReadMagnitudesAsNegative) {
    FloatPluginParameter p(nullptr, "Reduction");
    p.minimum = -60.0f;
    p.maximum = 0.0f;
    p.setUnit(&units::dB());
    // In a -60..0 range, a typed magnitude is read as negative: 12 gives -12, and 99 gives -99
    // clamped to -60. "2 x" is 20 × log10(2) ≈ 6.02 dB negated, and "0 x" clamps to -60.
    const ParseCase cases[] = {
        {"12", true, -12.0f}, {"-12", true, -12.0f},   {"12 dB", true, -12.0f}, {"99", true, -60.0f},
        {"0", true, 0.0f},    {"2 x", true, -6.0206f}, {"0 x", true, -60.0f},   {"-INF dB", true, -60.0f},
    };
    for (const ParseCase& c : cases) expectParses(p, c, 1e-3f);
}

TEST(FloatParameterTextTest, PercentOfTheStoredRangeForCurvedParameters) {
    // Stored as log2 Hz, shown in Hz: 50 % is the middle of the stored range, not of 20..20000 Hz.
    FloatPluginParameter p(nullptr, "Cutoff");
    p.minimum = 4.321928f;
    p.maximum = 14.287712f;
    p.value = 10.0f;
    p.setUnit(&units::expFreq());
    float out = 0.0f;
    // Half of this stored range is 9.30482, about 632 Hz, the geometric middle of 20 and 20000,
    // far from the 10010 Hz a linear range would give.
    ASSERT_TRUE(p.parseText("50 %", out));
    EXPECT_NEAR(out, 0.5f * (4.321928f + 14.287712f), 1e-5f);
    ASSERT_TRUE(p.parseText("5 kHz", out));
    // Hz and note input are converted through the unit into the stored log scale.
    EXPECT_NEAR(p.valueToPlain(out), 5000.0f, 0.5f);
    ASSERT_TRUE(p.parseText("A4", out));
    EXPECT_NEAR(p.valueToPlain(out), 440.0f, 0.01f);
}

TEST(FloatParameterTextTest, PercentUnitReadsTheNumberWithOrWithoutTheSign) {
    FloatPluginParameter p(nullptr, "Mix");
    p.setDisplayRange(0.0f, 100.0f);
    p.setUnit(&units::percent());
    // The display range shows stored 0..1 as 0..100.
    EXPECT_EQ(p.getText(0.5f), "50.0%");
    expectParses(p, {"50 %", true, 0.5f}, 1e-6f);
    expectParses(p, {"50%", true, 0.5f}, 1e-6f);
    expectParses(p, {"50", true, 0.5f}, 1e-6f);
}

namespace {

// One parameter per unit, each calibrated onto a typical display range.
struct UnitSetup {
    const char* name;
    // minimum and maximum are the stored range; low and high are the display range passed to
    // setDisplayRange.
    float minimum, maximum, low, high;
    const FloatPluginParameterUnit* unit;
};

std::vector<UnitSetup> unitSetups() {
    return {
        {"plain", -1.0f, 1.0f, -1.0f, 1.0f, nullptr},
        {"Hz", 20.0f, 20000.0f, 20.0f, 20000.0f, &units::hz()},
        {"exp Hz", 0.0f, 1.0f, 4.321928f, 14.287712f, &units::expFreq()},
        {"exp Hz with zero", 0.0f, 1.0f, -5.643856f, 14.287712f, &units::expFreqWithZero()},
        {"ms", 0.0f, 1.0f, 0.1f, 5000.0f, &units::ms()},
        {"sec", 0.0f, 1.0f, 0.001f, 30.0f, &units::sec()},
        {"dB", -1.0f, 1.0f, -36.0f, 36.0f, &units::dB()},
        {"dBTP", -1.0f, 1.0f, -20.0f, 0.0f, &units::dBTP()},
        {"dB range", 0.0f, 1.0f, -180.0f, 0.0f, &units::dBRange()},
        {"semitones", -1.0f, 1.0f, -2.0f, 2.0f, &units::semitones()},
        {"%", 0.0f, 1.0f, 0.0f, 100.0f, &units::percent()},
        {"ratio", 0.0f, 1.0f, 1.0f, 20.0f, &units::ratio()},
        {"slope", 0.0f, 1.0f, 6.0f, 48.0f, &units::slope()},
    };
}

void configure(FloatPluginParameter& p, const UnitSetup& s) {
    p.minimum = s.minimum;
    p.maximum = s.maximum;
    p.setUnit(s.unit);
    p.setDisplayRange(s.low, s.high);
}

} // namespace

TEST(FloatParameterTextTest, PlainNormalisedPlainRoundTripForEveryUnit) {
    for (const UnitSetup& s : unitSetups()) {
        SCOPED_TRACE(s.name);
        FloatPluginParameter p(nullptr, s.name);
        configure(p, s);
        const float lowPlain = p.valueToPlain(s.minimum);
        const float highPlain = p.valueToPlain(s.maximum);
        for (int i = 0; i <= 100; ++i) {
            const float t = static_cast<float>(i) / 100.0f;
            // Evenly spaced in display terms, ends included.
            const float plain = i == 100 ? highPlain : lowPlain + (highPlain - lowPlain) * t;
            const float normalised = p.toNormalized(p.plainToValue(plain));
            EXPECT_GE(normalised, -1e-6f);
            EXPECT_LE(normalised, 1.0f + 1e-6f);
            const float back = p.valueToPlain(p.fromNormalized(normalised));
            // Tolerance is relative above magnitude 1 and absolute below it.
            EXPECT_NEAR(back, plain, 1e-4f * std::max(1.0f, std::fabs(plain))) << "at " << plain;
        }
        EXPECT_NEAR(p.toNormalized(p.plainToValue(lowPlain)), 0.0f, 1e-6f);
        EXPECT_NEAR(p.toNormalized(p.plainToValue(highPlain)), 1.0f, 1e-6f);
    }
}

TEST(FloatParameterTextTest, ValueToTextToValueIsStableAfterOneRound) {
    for (const UnitSetup& s : unitSetups()) {
        SCOPED_TRACE(s.name);
        FloatPluginParameter p(nullptr, s.name);
        configure(p, s);
        for (int i = 0; i <= 100; ++i) {
            const float v = s.minimum + (s.maximum - s.minimum) * static_cast<float>(i) / 100.0f;
            // The parser's magnitude rules look at the current display value; let it show v.
            p.value = v;
            // The first text may round v; the test only requires the text to stay stable from then
            // on.
            const std::string first = p.getText(v);
            float v1 = kUnwritten;
            ASSERT_TRUE(p.parseText(first, v1)) << first;
            EXPECT_GE(v1, s.minimum);
            EXPECT_LE(v1, s.maximum);
            const std::string second = p.getText(v1);
            EXPECT_EQ(second, first) << "at " << v;
            float v2 = kUnwritten;
            p.value = v1;
            ASSERT_TRUE(p.parseText(second, v2)) << second;
            EXPECT_EQ(p.getText(v2), second);
            // A second parse may differ from v1 only by a millionth of the stored range.
            EXPECT_NEAR(v2, v1, 1e-6f * (s.maximum - s.minimum)) << second;
        }
    }
}
