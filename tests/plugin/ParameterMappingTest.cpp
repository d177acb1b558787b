/*
 * Tests the defaults of the parameter base class and the behaviour of the float parameter:
 * clamping and the change tolerance in setValue, reports to the owner, value listeners,
 * normalisation, and the two-stage display mapping. A stored value passes through an inner stage
 * to the processing value and through an outer stage on top of that to the plain value shown to
 * users. setDisplayRange calibrates the inner stage linearly and resets the outer one to scale 1
 * and offset 0, while setCurvedDisplayRange calibrates only the outer stage, so processing values
 * keep what they were. The last test traces every mapping both ways over 201 points of each range.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "ParameterTestOwner.h"
#include "plugin/parameters/FloatPluginParameter.h"
#include "plugin/parameters/ValueCurves.h"

namespace {

// The smallest concrete parameter: everything the base leaves open, nothing more, so the base
// behaviour shows through.
class BareParameter : public AbstractPluginParameter {
public:
    BareParameter(GenericParameterOwner* owner, const std::string& name)
        : AbstractPluginParameter(owner, 0, name) {}
    float toNormalized(float v) const override { return v; }
    float fromNormalized(float n) const override { return n; }
    // The long text above 0.5 lets the getShortText checks show truncation.
    std::string getText(float v) const override { return v > 0.5f ? "Louder than loud" : "Quiet"; }
    float getDefaultValue() const override { return 0.0f; }
    float getMaximum() const override { return 1.0f; }
    float getMinimum() const override { return 0.0f; }
    float getValue() const override { return stored; }
    void setValue(float v, int /*flags*/) override { stored = v; }
    bool isNumeric() const override { return true; }
    // Starts nonzero, so a failed parse that copies the current value into the out value can be
    // seen.
    float stored = 0.75f;
};

struct ReceivedValue {
    float value;
    void* sender;
};

class RecordingListener : public ValueAssignable<float> {
public:
    // Keeps each value with its sender in call order, so the test can check both the order and the
    // sender.
    void assign(float value, void* sender) override { received.push_back({value, sender}); }
    std::vector<ReceivedValue> received;
};

// Writes the fields directly without calling setValue, so no clamping happens and nothing is
// reported to the owner.
void configure(FloatPluginParameter& p, float minimum, float maximum, float value) {
    p.minimum = minimum;
    p.maximum = maximum;
    p.value = value;
    p.defaultValue = value;
}

} // namespace

TEST(AbstractPluginParameterTest, BaseOperationsKeepTheirDocumentedDefaults) {
    BareParameter p(nullptr, "Drive");
    EXPECT_EQ(p.index, -1);
    EXPECT_EQ(p.key, "Drive");
    EXPECT_TRUE(p.automatable);
    EXPECT_TRUE(p.helpText.empty());
    EXPECT_EQ(p.valueToDsp(3.5f), 3.5f);
    EXPECT_EQ(p.plainToValue(-2.0f), -2.0f);
    EXPECT_EQ(p.getMaximumForVersion(2), -1);
    EXPECT_FALSE(p.hasChoiceNames());
    // The version argument is ignored here, and the mapping stays the identity in both directions.
    EXPECT_FLOAT_EQ(p.toNormalizedForVersion(0.25f, 7), 0.25f);
    float out = -1.0f;
    EXPECT_TRUE(p.fromNormalizedForVersion(0.4f, 3, out));
    EXPECT_FLOAT_EQ(out, 0.4f);

    out = -1.0f;
    EXPECT_FALSE(p.parseText("0.3", out));
    EXPECT_EQ(out, 0.75f) << "a failed parse leaves the current value in the out value";

    // "Louder than loud" cut to 5 characters gives "Loude"; a limit of 0 or below gives an empty
    // string.
    EXPECT_EQ(p.getShortText(1.0f, 5), "Loude");
    EXPECT_EQ(p.getShortText(0.0f, 10), "Quiet");
    EXPECT_EQ(p.getShortText(1.0f, 0), "");
    EXPECT_EQ(p.getShortText(1.0f, -3), "");
}

TEST(AbstractPluginParameterTest, RegistrationGivesConsecutiveIndicesAndParametersReportToTheirOwner) {
    RecordingPluginBase owner;
    FloatPluginParameter a(&owner, "A");
    FloatPluginParameter b(&owner, "B");
    EXPECT_EQ(a.index, 0);
    EXPECT_EQ(b.index, 1);
    EXPECT_EQ(owner.getNumParameters(), 2);
    EXPECT_EQ(owner.getParameter(1), &b);
    // An index past the end and a negative index both give null.
    EXPECT_EQ(owner.getParameter(2), nullptr);
    EXPECT_EQ(owner.getParameter(-1), nullptr);

    // The owner gets the index, the value and the flags exactly as passed.
    b.setValue(0.5f, 3);
    ASSERT_EQ(owner.changes.size(), 1u);
    EXPECT_EQ(owner.changes[0].index, 1);
    EXPECT_EQ(owner.changes[0].value, 0.5f);
    EXPECT_EQ(owner.changes[0].flags, 3) << "flags pass through untouched";
}

TEST(FloatPluginParameterTest, SetValueClampsAndIgnoresChangesBelowTheTolerance) {
    RecordingPluginBase owner;
    FloatPluginParameter p(&owner, "Gain");
    configure(p, -10.0f, 10.0f, 0.0f);

    // The difference of 1e-7 is below 2^-23 (about 1.19e-7), so it is ignored; 1e-6 is above it
    // and is stored.
    p.setValue(1.0e-7f, 0);
    EXPECT_EQ(p.getValue(), 0.0f);
    EXPECT_TRUE(owner.changes.empty()) << "a change of at most 2^-23 is no change";

    p.setValue(1.0e-6f, 0);
    EXPECT_EQ(p.getValue(), 1.0e-6f);
    EXPECT_EQ(owner.changes.size(), 1u);

    p.setValue(25.0f, 0);
    EXPECT_EQ(p.getValue(), 10.0f);
    p.setValue(-25.0f, 0);
    EXPECT_EQ(p.getValue(), -10.0f);
    p.setValue(4.0f, 0);
    // The reported changes are 1e-6, 10, -10, 4 and then NaN stored as -10, five in all.
    p.setValue(std::numeric_limits<float>::quiet_NaN(), 0);
    EXPECT_EQ(p.getValue(), -10.0f) << "NaN stores the minimum";
    EXPECT_EQ(owner.changes.size(), 5u);

    p.setValue(-10.0f, 0);
    EXPECT_EQ(owner.changes.size(), 5u) << "setting the stored value again tells nobody";
}

TEST(FloatPluginParameterTest, ParameterWithoutOwnerKeepsValuesSilently) {
    FloatPluginParameter p(nullptr, "Loose");
    // With no owner the index stays -1, and setValue still stores the value.
    EXPECT_EQ(p.index, -1);
    p.setValue(0.5f, 0);
    EXPECT_EQ(p.getValue(), 0.5f);
}

TEST(FloatPluginParameterTest, ApplyValueHandsTheProcessingValueToEveryListenerInOrder) {
    FloatPluginParameter p(nullptr, "Mix");
    p.setDisplayRange(0.0f, 100.0f);
    RecordingListener first;
    RecordingListener second;
    p.addValueListener(&first);
    // A null listener is accepted; applyValue must pass over it, since both real listeners each
    // receive exactly one call.
    p.addValueListener(nullptr);
    p.addValueListener(&second);

    p.setValue(0.8f, 0);
    EXPECT_TRUE(first.received.empty()) << "setValue never applies";

    // Listeners get the processing value (0.25 mapped over 0..100 gives 25), with the parameter
    // itself as the sender.
    p.applyValue(0.25f);
    ASSERT_EQ(first.received.size(), 1u);
    ASSERT_EQ(second.received.size(), 1u);
    EXPECT_FLOAT_EQ(first.received[0].value, 25.0f);
    EXPECT_EQ(first.received[0].sender, static_cast<AbstractPluginParameter*>(&p));
    EXPECT_EQ(second.received[0].sender, static_cast<AbstractPluginParameter*>(&p));
}

TEST(FloatPluginParameterTest, NormalisationNeitherClampsNorDividesByAZeroWidth) {
    FloatPluginParameter p(nullptr, "Freq");
    configure(p, 20.0f, 120.0f, 20.0f);
    // Width 100: (70 - 20) / 100 = 0.5, 170 gives 1.5 and 0 gives -0.2, so out-of-range values are
    // not clamped.
    EXPECT_FLOAT_EQ(p.toNormalized(70.0f), 0.5f);
    EXPECT_FLOAT_EQ(p.toNormalized(170.0f), 1.5f);
    EXPECT_FLOAT_EQ(p.toNormalized(0.0f), -0.2f);
    EXPECT_FLOAT_EQ(p.fromNormalized(1.5f), 170.0f);

    // With zero width, toNormalized answers 0 and fromNormalized answers the minimum instead of
    // dividing by zero.
    configure(p, 3.0f, 3.0f, 3.0f);
    EXPECT_EQ(p.toNormalized(3.0f), 0.0f);
    EXPECT_EQ(p.toNormalized(5.0f), 0.0f);
    EXPECT_EQ(p.fromNormalized(0.7f), 3.0f);
}

TEST(FloatPluginParameterTest, DisplayRangeMapsTheStoredRangeLinearly) {
    FloatPluginParameter p(nullptr, "Amount");
    p.setDisplayRange(0.0f, 100.0f);
    // Without an outer curve, the processing value and the plain value agree: 0.25 maps to 25 in
    // both.
    EXPECT_FLOAT_EQ(p.valueToDsp(0.25f), 25.0f);
    EXPECT_FLOAT_EQ(p.valueToPlain(0.25f), 25.0f);
    EXPECT_FLOAT_EQ(p.plainToValue(25.0f), 0.25f);
    EXPECT_FLOAT_EQ(p.dspToValue(25.0f), 0.25f);

    // Recalibrating resets the outer stage.
    p.setCurvedDisplayRange(-1.0f, 1.0f);
    p.setDisplayRange(-50.0f, 50.0f);
    EXPECT_FLOAT_EQ(p.valueToPlain(1.0f), 50.0f);
    EXPECT_EQ(p.display.outerScale, 1.0f);
    EXPECT_EQ(p.display.outerOffset, 0.0f);
}

TEST(FloatPluginParameterTest, CurvedDisplayRangeLeavesTheProcessingValueAlone) {
    // Stored in dB, processed as a gain, shown on a log2 frequency-like scale.
    FloatPluginParameter p(nullptr, "Cutoff");
    // The range is -24..0 dB; the inner stage turns dB into gain and the outer stage is exp2, with
    // log2 as its inverse.
    configure(p, -24.0f, 0.0f, -12.0f);
    p.display.innerCurve = dbToGain;
    p.display.innerCurveInverse = gainToDb;
    p.display.outerCurve = exp2Curve;
    p.display.outerCurveInverse = log2Curve;

    const std::vector<float> samples{-24.0f, -12.0f, -3.0f, 0.0f};
    std::vector<float> before;
    for (float v : samples) before.push_back(p.valueToDsp(v));

    p.setCurvedDisplayRange(4.321928f, 14.287712f); // log2 of 20 Hz and 20 kHz
    // Exact equality: calibrating the outer stage changed no processing value.
    for (std::size_t i = 0; i < samples.size(); ++i) EXPECT_EQ(p.valueToDsp(samples[i]), before[i]);
    // The ends of the stored range map to exp2 of the two calibration points.
    EXPECT_FLOAT_EQ(p.valueToPlain(p.minimum), exp2Curve(4.321928f));
    EXPECT_FLOAT_EQ(p.valueToPlain(p.maximum), exp2Curve(14.287712f));
    for (float v : samples) EXPECT_NEAR(p.plainToValue(p.valueToPlain(v)), v, 1e-3f);
}

TEST(FloatPluginParameterTest, DegenerateCalibrationsKeepTheMappingFinite) {
    FloatPluginParameter p(nullptr, "Fixed");
    // A zero-width range is calibrated on purpose, to check that no scale becomes infinite.
    configure(p, 2.0f, 2.0f, 2.0f);
    p.setDisplayRange(0.0f, 10.0f);
    EXPECT_TRUE(std::isfinite(p.display.innerScale));
    EXPECT_TRUE(std::isfinite(p.valueToPlain(2.0f)));
    p.setCurvedDisplayRange(0.0f, 10.0f);
    EXPECT_TRUE(std::isfinite(p.display.outerScale));
    EXPECT_TRUE(std::isfinite(p.plainToValue(3.0f)));
    EXPECT_EQ(p.toNormalized(2.0f), 0.0f);
}

// The arguments are the stored value, then the reference before and after the move; the display
// range 0..100 makes stored 0.2 show as 20.
TEST(FloatPluginParameterTest, MoveRelativeFollowsTheRatioOrTheDifference) {
    FloatPluginParameter p(nullptr, "Follower");
    configure(p, 0.0f, 1.0f, 0.0f);
    p.setDisplayRange(0.0f, 100.0f);
    // Display 20 with a reference going from 40 to 60: by the same ratio, 30.
    EXPECT_FLOAT_EQ(p.moveRelative(0.2f, 0.4f, 0.6f), 0.3f);
    // Reference display 0: by the plain difference.
    EXPECT_FLOAT_EQ(p.moveRelative(0.2f, 0.0f, 0.3f), 0.5f);
    // Not clamped.
    EXPECT_FLOAT_EQ(p.moveRelative(0.8f, 0.4f, 0.8f), 1.6f);
}

TEST(FloatPluginParameterTest, PlainAndNormalisedRoundTripsOverTheWholeRange) {
    struct Case {
        const char* name;
        float minimum, maximum, low, high;
        ValueCurve inner, innerInverse, outer, outerInverse;
        bool curved;
    };
    const Case cases[] = {
        {"linear", 0.0f, 1.0f, 0.0f, 100.0f, identityCurve, identityCurve, identityCurve, identityCurve,
         false},
        {"negative", -60.0f, 0.0f, -60.0f, 0.0f, identityCurve, identityCurve, identityCurve, identityCurve,
         false},
        {"exp frequency", 0.0f, 1.0f, 4.321928f, 14.287712f, identityCurve, identityCurve, exp2Curve,
         log2Curve, false},
        {"gain", -60.0f, 0.0f, 0.0f, 100.0f, dbToGain, gainToDb, identityCurve, identityCurve, true},
        {"envelope", -1.0f, 1.0f, -1.0f, 1.0f, envelopeTimeCurve, envelopeTimeCurveInverse, identityCurve,
         identityCurve, true},
        {"lfo", 0.0f, 0.98f, 0.0f, 50.0f, lfoFrequencyCurve, lfoFrequencyCurveInverse, identityCurve,
         identityCurve, true},
        {"follower", 0.0f, 1.0f, 0.1f, 2000.0f, followerTimeCurve, followerTimeCurveInverse, identityCurve,
         identityCurve, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FloatPluginParameter p(nullptr, c.name);
        configure(p, c.minimum, c.maximum, c.minimum);
        p.display.innerCurve = c.inner;
        p.display.innerCurveInverse = c.innerInverse;
        p.display.outerCurve = c.outer;
        p.display.outerCurveInverse = c.outerInverse;
        if (c.curved) {
            p.setCurvedDisplayRange(c.low, c.high);
        } else {
            p.setDisplayRange(c.low, c.high);
        }
        const float width = c.maximum - c.minimum;
        for (int i = 0; i <= 200; ++i) {
            // i runs from 0 to 200, so both ends of the range are sampled exactly.
            const float v = c.minimum + width * static_cast<float>(i) / 200.0f;
            // The normalisation round trip must hold to a relative error of about 1e-6.
            EXPECT_NEAR(p.fromNormalized(p.toNormalized(v)), v, 1e-6f * (1.0f + std::fabs(v)));
            const float plain = p.valueToPlain(v);
            // The plain round trip may err by 2e-4 of the width, for example 0.012 over -60..0.
            EXPECT_NEAR(p.plainToValue(plain), v, 2e-4f * width) << "at " << v;
            // Runs the whole chain plain, stored, normalised, stored, plain, and compares it in
            // plain units.
            const float plainAgain = p.valueToPlain(p.fromNormalized(p.toNormalized(p.plainToValue(plain))));
            EXPECT_NEAR(plainAgain, plain, 1e-3f * std::max(1.0f, std::fabs(plain))) << "at " << v;
            EXPECT_NEAR(p.dspToValue(p.valueToDsp(v)), v, 2e-4f * width) << "at " << v;
        }
        // The minimum and maximum must map to exactly 0 and 1.
        EXPECT_FLOAT_EQ(p.toNormalized(c.minimum), 0.0f);
        EXPECT_FLOAT_EQ(p.toNormalized(c.maximum), 1.0f);
    }
}
