/*
 * Tests how float parameters show and read values through units, and checks the value curves they
 * convert with. Units are looked up by name in a registry. A parameter gets a range, a value and a
 * unit, and then getText and parseText translate between stored values and user text. That covers
 * suffixes, multipliers, note names and bare numbers whose unit depends on what the parameter
 * currently shows. Curve tests pin golden values, check that each inverse undoes its curve over a
 * sampled domain, and check that not-a-number input never yields a non-finite result.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "plugin/parameters/FloatPluginParameter.h"
#include "plugin/parameters/ParameterUnits.h"
#include "plugin/parameters/ValueCurves.h"

namespace {

// A parameter stored directly in display units over [low, high] with the given unit.
void setUp(FloatPluginParameter& p, const FloatPluginParameterUnit& unit, float low, float high,
           float value) {
    // Writes range and value as plain fields, with no setValue call, then attaches the unit.
    p.minimum = low;
    p.maximum = high;
    p.value = value;
    p.setUnit(&unit);
}

float parsed(const FloatPluginParameter& p, const std::string& text) {
    // Starting from NaN makes a parse that fails without writing the output show up as NaN,
    // besides the failed expectation naming the text.
    float out = std::numeric_limits<float>::quiet_NaN();
    EXPECT_TRUE(p.parseText(text, out)) << text;
    return out;
}

} // namespace

TEST(ParameterUnitRegistryTest, LooksUpRegisteredUnitsWithoutRegardToCase) {
    const auto& registry = FloatPluginParameterUnit::registry();
    // Seven units are registered, in this order. dBRange, ratio and slope are outside the
    // registry, so lookups by their texts fail or find dB instead.
    ASSERT_EQ(registry.size(), 7u);
    const char* order[] = {"Hz", "ms", "sec", "dB", "dBTP", "semitones", "%"};
    for (std::size_t i = 0; i < registry.size(); ++i) EXPECT_EQ(registry[i]->getText(), order[i]);

    EXPECT_EQ(FloatPluginParameterUnit::find("dB"), &units::dB());
    // Lookup ignores case: DB finds dB and hz finds Hz.
    EXPECT_EQ(FloatPluginParameterUnit::find("DB"), &units::dB());
    EXPECT_NE(FloatPluginParameterUnit::find("dB"),
              static_cast<const FloatPluginParameterUnit*>(&units::dBRange()));
    EXPECT_EQ(FloatPluginParameterUnit::find("hz"), &units::hz());
    EXPECT_EQ(FloatPluginParameterUnit::find("kHz"), nullptr);
    EXPECT_EQ(FloatPluginParameterUnit::find(":1"), nullptr);
    EXPECT_EQ(FloatPluginParameterUnit::find("dB/oct"), nullptr);
}

TEST(ParameterUnitTest, TextsUsersSee) {
    struct Case {
        const FloatPluginParameterUnit* unit;
        float value;
        const char* text;
    };
    // Hz shows five significant digits, and dB adds a sign and shows -180 as -INF while dBRange
    // prints the number. ms switches to seconds from 1000 and sec to milliseconds below 1, and
    // percent keeps three significant digits.
    const Case cases[] = {
        {&units::hz(), 440.0f, "440.00 Hz"},     {&units::hz(), 1000.0f, "1000.0 Hz"},
        {&units::hz(), 12000.0f, "12000 Hz"},    {&units::dB(), 3.0f, "+3.00 dB"},
        {&units::dB(), -180.0f, "-INF dB"},      {&units::dBRange(), -180.0f, "-180.00 dB"},
        {&units::dBTP(), -1.0f, "-1.00 dBTP"},   {&units::ms(), 5.0f, "5.000 ms"},
        {&units::ms(), 2500.0f, "2.500 sec"},    {&units::sec(), 0.25f, "250.0 ms"},
        {&units::sec(), 1.5f, "1.500 sec"},      {&units::percent(), 50.0f, "50.0%"},
        {&units::percent(), 5.0f, "5.00%"},      {&units::ratio(), 4.0f, "4.00:1"},
        {&units::slope(), 12.0f, "12.0 dB/oct"},
    };
    for (const Case& c : cases) {
        FloatPluginParameter p(nullptr, "P");
        // The range from -1000 to 100000 keeps every case value unclamped.
        setUp(p, *c.unit, -1000.0f, 100000.0f, c.value);
        EXPECT_EQ(p.getText(c.value), c.text);
    }
}

TEST(ParameterUnitTest, SuffixesAndMultipliers) {
    FloatPluginParameter hz(nullptr, "Hz");
    setUp(hz, units::hz(), 20.0f, 20000.0f, 1000.0f);
    // k scales by 1000, with or without Hz and in any case; an unknown multiplier such as M makes
    // the parse fail.
    EXPECT_FLOAT_EQ(parsed(hz, "2 kHz"), 2000.0f);
    EXPECT_FLOAT_EQ(parsed(hz, "2 k"), 2000.0f);
    EXPECT_FLOAT_EQ(parsed(hz, "2 KHZ"), 2000.0f);
    float out = 0.0f;
    EXPECT_FALSE(hz.parseText("2 MHz", out));

    FloatPluginParameter ms(nullptr, "ms");
    setUp(ms, units::ms(), 1.0f, 5000.0f, 10.0f);
    // Time units accept each other's suffixes: 2 s in a ms parameter is 2000.
    EXPECT_FLOAT_EQ(parsed(ms, "2 s"), 2000.0f);
    EXPECT_FLOAT_EQ(parsed(ms, "0.5 sec"), 500.0f);

    FloatPluginParameter sec(nullptr, "sec");
    setUp(sec, units::sec(), 0.001f, 10.0f, 1.0f);
    EXPECT_FLOAT_EQ(parsed(sec, "500 ms"), 0.5f);

    FloatPluginParameter db(nullptr, "dB");
    setUp(db, units::dB(), -200.0f, 24.0f, 0.0f);
    // x or * reads a gain factor and converts it to dB, so 2 gives 20·log10(2) ≈ 6.0206 and 0
    // gives the -180 floor.
    EXPECT_NEAR(parsed(db, "2 x"), 6.0206f, 1e-4f);
    EXPECT_NEAR(parsed(db, "2 *"), 6.0206f, 1e-4f);
    EXPECT_FLOAT_EQ(parsed(db, "0 x"), -180.0f);

    FloatPluginParameter semis(nullptr, "Pitch");
    // Stored in octaves but shown in semitones, so 1.0 shows as 12 semitones. valueToPlain turns
    // parsed octaves back into semitones, so 50 cents is 0.5 and -1 oct is -12.
    setUp(semis, units::semitones(), -2.0f, 2.0f, 0.0f); // stored in octaves, shown in semitones
    EXPECT_EQ(semis.getText(1.0f), "12.000 semitones");
    EXPECT_NEAR(parsed(semis, "1 octave"), 1.0f, 1e-6f);
    EXPECT_NEAR(semis.valueToPlain(parsed(semis, "50 cents")), 0.5f, 1e-5f);
    EXPECT_NEAR(semis.valueToPlain(parsed(semis, "3 notes")), 3.0f, 1e-5f);
    EXPECT_NEAR(semis.valueToPlain(parsed(semis, "-1 oct")), -12.0f, 1e-4f);
}

TEST(ParameterUnitTest, MillisecondsRuleForBareNumbers) {
    FloatPluginParameter ms(nullptr, "Release");
    // A bare number is first read in the unit now shown, and in the other unit if that reading
    // falls outside the range.
    setUp(ms, units::ms(), 1.0f, 5000.0f, 1500.0f); // shows 1.500 sec
    // At 1500 ms the display is in seconds, so 2 means 2 s = 2000 ms, inside the 5000 maximum; 6 s
    // would be 6000, so 6 is taken as 6 ms.
    EXPECT_FLOAT_EQ(parsed(ms, "2"), 2000.0f) << "2000 ms is below the highest time";
    EXPECT_FLOAT_EQ(parsed(ms, "6"), 6.0f) << "6000 ms is beyond the range: milliseconds";
    ms.value = 20.0f; // shows 20.00 ms
    // Now shown in ms, 2 stays 2 ms, while 0.5 ms is below the minimum of 1 and becomes 0.5 s =
    // 500 ms.
    EXPECT_FLOAT_EQ(parsed(ms, "2"), 2.0f);
    EXPECT_FLOAT_EQ(parsed(ms, "0.5"), 500.0f) << "below the smallest time: seconds";
}

TEST(ParameterUnitTest, SecondsRuleForBareNumbers) {
    FloatPluginParameter sec(nullptr, "Hold");
    setUp(sec, units::sec(), 0.01f, 10.0f, 0.25f); // shows 250.0 ms
    // Shown in ms, 300 ms = 0.3 s fits a range starting at 0.01, while 5 ms = 0.005 s does not, so
    // 5 means seconds. Shown in seconds, 300 s passes the maximum of 10 and is read as 300 ms.
    EXPECT_FLOAT_EQ(parsed(sec, "300"), 0.3f) << "0.3 s is above the lowest time";
    EXPECT_FLOAT_EQ(parsed(sec, "5"), 5.0f) << "0.005 s is not: read as seconds";
    sec.value = 2.0f; // shows seconds
    EXPECT_FLOAT_EQ(parsed(sec, "5"), 5.0f);
    EXPECT_FLOAT_EQ(parsed(sec, "300"), 0.3f) << "above the highest time: milliseconds";
}

TEST(ParameterUnitTest, FrequencyUnitsReadNoteNames) {
    for (const FloatPluginParameterUnit* unit :
         {static_cast<const FloatPluginParameterUnit*>(&units::hz()),
          static_cast<const FloatPluginParameterUnit*>(&units::expFreq()),
          static_cast<const FloatPluginParameterUnit*>(&units::expFreqWithZero())}) {
        float log2Value = 0.0f;
        // Note names come back as log2 of the frequency, so A4 gives 440 Hz after exp2, while H4
        // is refused.
        ASSERT_TRUE(unit->parseSpecialText("A4", log2Value));
        EXPECT_NEAR(std::exp2(log2Value), 440.0f, 0.01f);
        EXPECT_FALSE(unit->parseSpecialText("H4", log2Value));
    }
    float unused = 0.0f;
    // Time units read no note names.
    EXPECT_FALSE(units::ms().parseSpecialText("A4", unused));
}

TEST(ValueCurveTest, GoldenValues) {
    struct Case {
        const char* name;
        ValueCurve curve;
        float x;
        float y;
    };
    // Beside exact points, the table pins clamping. expFreqWithZero is 0 at and below -5.643856.
    // gainToDb uses the magnitude of a negative gain and floors at -180 for gains of 1e-9 and
    // less. The envelope, follower and lfo curves hold their end values outside their domains.
    const Case cases[] = {
        {"expFreqWithZero", expFreqWithZeroCurve, -10.0f, 0.0f},
        {"expFreqWithZero", expFreqWithZeroCurve, -3.0f, 0.125f},
        {"expFreqWithZero", expFreqWithZeroCurve, 0.0f, 1.0f},
        {"expFreqWithZero", expFreqWithZeroCurve, -5.643856f, 0.0f},
        {"expFreqWithZeroInverse", expFreqWithZeroCurveInverse, 0.0f, -5.643856f},
        {"expFreqWithZeroInverse", expFreqWithZeroCurveInverse, -1.0f, -5.643856f},
        {"expFreqWithZeroInverse", expFreqWithZeroCurveInverse, 0.125f, -3.0f},
        {"expFreqWithZeroInverse", expFreqWithZeroCurveInverse, 8.0f, 3.0f},
        {"exp2", exp2Curve, 10.0f, 1024.0f},
        {"pow2", pow2Curve, -2.0f, 0.25f},
        {"log2", log2Curve, 440.0f, 8.78136f},
        {"dbToGain", dbToGain, -20.0f, 0.1f},
        {"dbToGain", dbToGain, 6.0206f, 2.0f},
        {"gainToDb", gainToDb, -0.5f, -6.0206f},
        {"gainToDb", gainToDb, 1e-10f, -180.0f},
        {"gainToDb", gainToDb, 1e-9f, -180.0f},
        {"gainToDb", gainToDb, 0.0f, -180.0f},
        {"percentToBipolar", percentToBipolar, 75.0f, 0.5f},
        {"bipolarToPercent", bipolarToPercent, -1.0f, 0.0f},
        {"octavesToSemitones", octavesToSemitones, -1.5f, -18.0f},
        {"semitonesToOctaves", semitonesToOctaves, 12.0f, 1.0f},
        {"levelKnob", levelKnobToGain, 1.0f, 63.0957f},
        {"levelKnob", levelKnobToGain, -1.0f, 0.0f},
        {"levelKnob", levelKnobToGain, -0.6f, 0.0831764f},
        {"levelKnob", levelKnobToGain, -0.8f, 0.0207941f},
        {"envelope", envelopeTimeCurve, -0.5f, -0.16f},
        {"envelope", envelopeTimeCurve, 0.8f, 0.635f},
        {"envelope", envelopeTimeCurve, 2.0f, 1.0f},
        {"envelope", envelopeTimeCurve, -2.0f, -1.0f},
        {"envelopeInverse", envelopeTimeCurveInverse, -0.16f, -0.5f},
        {"envelopeInverse", envelopeTimeCurveInverse, 0.001f, 0.05f},
        {"follower", followerTimeCurve, 0.5f, 0.1f},
        {"follower", followerTimeCurve, -0.1f, 0.0f},
        {"follower", followerTimeCurve, 1.5f, 1.0f},
        {"followerInverse", followerTimeCurveInverse, 0.91f, 0.99f},
        {"followerInverse", followerTimeCurveInverse, 2.0f, 1.0f},
        {"lfo", lfoFrequencyCurve, 0.99f, 1.0f},
        {"lfo", lfoFrequencyCurve, 0.85f, 0.2f},
        {"lfo", lfoFrequencyCurve, 0.0f, 0.0f},
        {"lfoInverse", lfoFrequencyCurveInverse, 1.0f, 0.98f},
        {"lfoInverse", lfoFrequencyCurveInverse, 1.5f, 0.98f},
        {"lfoInverse", lfoFrequencyCurveInverse, 0.2f, 0.85f},
    };
    for (const Case& c : cases) {
        // The tolerance grows with |y|: 1e-4 near zero, about 0.0064 at 63.1.
        EXPECT_NEAR(c.curve(c.x), c.y, 1e-4f * (1.0f + std::fabs(c.y))) << c.name << " of " << c.x;
    }
}

TEST(ValueCurveTest, InversesUndoTheirCurvesOverTheirDomains) {
    struct Pair {
        const char* name;
        ValueCurve curve, inverse;
        float from, to;
    };
    const Pair pairs[] = {
        {"exp2/log2", exp2Curve, log2Curve, -10.0f, 15.0f},
        {"pow2/log2", pow2Curve, log2Curve, -10.0f, 15.0f},
        {"expFreqWithZero", expFreqWithZeroCurve, expFreqWithZeroCurveInverse, -5.643856f, 15.0f},
        {"dB", dbToGain, gainToDb, -179.0f, 40.0f},
        {"percent", percentToBipolar, bipolarToPercent, 0.0f, 100.0f},
        {"octaves", octavesToSemitones, semitonesToOctaves, -4.0f, 4.0f},
        {"envelope", envelopeTimeCurve, envelopeTimeCurveInverse, -1.0f, 1.0f},
        {"follower", followerTimeCurve, followerTimeCurveInverse, 0.0f, 1.0f},
        {"lfo", lfoFrequencyCurve, lfoFrequencyCurveInverse, 0.0f, 0.98f},
    };
    for (const Pair& p : pairs) {
        SCOPED_TRACE(p.name);
        for (int i = 0; i <= 400; ++i) {
            // Takes 401 evenly spaced samples from `from` to `to` inclusive, each checked within a
            // tolerance of 2e-4 scaled by 1 + |x|.
            const float x = p.from + (p.to - p.from) * static_cast<float>(i) / 400.0f;
            EXPECT_NEAR(p.inverse(p.curve(x)), x, 2e-4f * (1.0f + std::fabs(x))) << "at " << x;
        }
    }
}

TEST(ValueCurveTest, TableCurvesAnswerNotANumberWithAnEnd) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    for (ValueCurve curve :
         {envelopeTimeCurve, envelopeTimeCurveInverse, followerTimeCurve, followerTimeCurveInverse,
          lfoFrequencyCurve, lfoFrequencyCurveInverse, expFreqWithZeroCurve, expFreqWithZeroCurveInverse}) {
        // Each listed curve must map NaN to a finite number.
        EXPECT_TRUE(std::isfinite(curve(nan)));
    }
}
