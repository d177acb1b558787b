/*
 * Defines every band's parameters and the functions that show a band's Level in dB.
 * BandParameterSetList creates one BandParameterSet per band, named "Band 1" upward, and gives
 * each a run of consecutive modulation target indices. Each set names its parameters after itself
 * and, in setupParameters, gives them ranges, units, display curves and help text. A separate
 * extension list adds each band's State parameter, which has no modulation target.
 */
#include "engine/BandParameters.h"

#include <cmath>

#include "plugin/parameters/ParameterSetup.h"
#include "plugin/parameters/ParameterUnits.h"
#include "plugin/parameters/ValueCurves.h"

// Turns the knob value into its gain with levelKnobToGain and shows the magnitude in dB, never
// below -180. Any gain of at most 1e-10, including 0, reads -180 dB.
float bandLevelToDecibels(float x) {
    const float g = std::fabs(levelKnobToGain(x));
    if (g <= 1e-10f) return -180.0f;
    const float d = 20.0f * std::log10(g);
    return d < -180.0f ? -180.0f : d;
}

// The inverse, used for display input. exp(decibels · 0.11512925) equals 10^(decibels/20), the
// linear gain. The two branches meet at -21.6 dB: the quadratic one gives 0.4 · sqrt(12.022645 ·
// 0.08317637) − 1 = −0.6, and so does the linear one.
float decibelsToBandLevel(float decibels) {
    const float g = static_cast<float>(std::exp(static_cast<double>(decibels) * 0.11512925));
    // Below -21.6 dB (the fifth of the travel) the knob's gain is quadratic.
    if (g < 0.08317637f) return 0.4f * std::sqrt(12.022645f * g) - 1.0f;
    float d = std::fabs(g) <= 1e-10f ? -180.0f : 20.0f * std::log10(std::fabs(g));
    if (d < -180.0f) d = -180.0f;
    // Above the knee the value is linear in dB, at 36 dB per unit (0.02777778 = 1/36). For
    // example, 0 dB gives 21.6 / 36 + 0.4 − 1 = 0.
    return (d + 21.6f) * 0.02777778f + 0.4f - 1.0f;
}

namespace {

namespace help {
// Help texts for the parameters. Some parameters share one: Drive and Drive Pan, Level and Pan,
// and the four tone sliders.
const std::string crossover =
    "The Crossover Frequency slider sets the frequency at which incoming audio is split into separate bands. "
    "Like most controls, you can double-click it to enter a frequency value directly.";
const std::string feedbackAmount =
    "The Feedback Amount knob controls the amount of negative feedback in this band. Feedback flows from the "
    "output of the band back into its input, with a delay set by the Feedback Frequency knob, offering crazy "
    "sonic possibilities.";
const std::string feedbackFrequency =
    "The Feedback Freq knob sets the delay for feedback in this band, which changes the audible feedback "
    "frequency. Feedback flows from the output of the band back into its input depending on the Feedback Amount "
    "knob.";
const std::string dynamics =
    "The Dynamics knob increases or decreases the dynamics of a band. Turn it left to expand the signal, which "
    "works miracles on guitar sounds when combined with heavy distortion. Turn it to the right to squash the "
    "signal and introduce heavy pumping, which is great for spicing up your drum loops or vocals.\n\n"
    "In the center position, the dynamics of the incoming signal are not changed. You can quickly set this "
    "position by Ctrl-clicking the knob.";
const std::string style =
    "The Style button selects the distortion algorithm to use for this band. The varied distortion types "
    "included in Quorvanta Torvex range from gentle saturation to heavy guitar amp distortion or weird "
    "smudging, rectifier and destruction effects.";
const std::string drive =
    "The Drive knob sets the level of distortion for this band. Effectively, it increases the input gain and "
    "corrects the output gain correspondingly.\n\n"
    "With the Pan ring around the Drive knob, you can set different drive levels for either the left and right "
    "channels or for the mid and side channels (in Mid/Side channel processing mode).";
const std::string tone =
    "With the Bass, Mid, Treble and Presence sliders, you can change the sound of this band after distortion, "
    "providing a quick way to adjust the generated harmonics.";
const std::string mix =
    "The Mix knob enables you to mix some of the unprocessed (dry) signal of a band into the output signal. "
    "Turned all the way to the left, the band is effectively bypassed.";
const std::string level =
    "The combined Output Level/Pan knobs control the output gain of this band. In Mid/Side channel processing "
    "mode, the pan ring works from mid to side instead of left to right.";
const std::string enabled =
    "The Band Enabled button lets you quickly disable a band and bypasses it. When bypassed, the input signal "
    "flows unaltered through the band.";
const std::string state =
    "The Solo and Mute buttons enable you to easily listen to specific bands only. Hold down a button to solo or "
    "mute temporarily while the mouse is down. Ctrl-click a button to solo or mute the band exclusively.";
} // namespace help

// The comma-separated names give the sixteen Style choices in value order, starting at 0.
const char* const kStyleChoices =
    "Clean Tube,Warm Tube,Broken Tube,Clean Tape,Warm Tape,Old Tape,Smooth Amp,Crunchy Amp,Lead Amp,"
    "Screaming Amp,Power Amp,Gentle Saturation,Heavy Saturation,Smudge,Rectify,Destroy";

} // namespace

// Each modulatable parameter takes its target index from t by its role, so t must hold the
// TargetsPerBand indices in that order. Style and Enabled take none.
BandParameterSet::BandParameterSet(GenericParameterOwner* owner, ModulationMatrixOwner* matrixOwner,
                                   const std::string& setName, const std::int32_t (&t)[TargetsPerBand])
    : PluginParameterSet(owner, setName),
      feedbackAmount(this, setName + " Feedback Amount", matrixOwner, t[FeedbackAmountTarget]),
      feedbackFrequency(this, setName + " Feedback Frequency", matrixOwner, t[FeedbackFrequencyTarget]),
      dynamics(this, setName + " Dynamics", matrixOwner, t[DynamicsTarget]), style(this, setName + " Style"),
      drive(this, setName + " Drive", matrixOwner, t[DriveTarget]),
      drivePan(this, setName + " Drive Pan", matrixOwner, t[DrivePanTarget]),
      bass(this, setName + " Bass", matrixOwner, t[BassTarget]),
      mid(this, setName + " Mid", matrixOwner, t[MidTarget]),
      treble(this, setName + " Treble", matrixOwner, t[TrebleTarget]),
      presence(this, setName + " Presence", matrixOwner, t[PresenceTarget]),
      mix(this, setName + " Mix", matrixOwner, t[MixTarget]), level(this, setName + " Level", matrixOwner, t[LevelTarget]),
      pan(this, setName + " Pan", matrixOwner, t[PanTarget]), enabled(this, setName + " Enabled"),
      crossoverFrequency(this, setName + " Crossover Frequency", matrixOwner, t[CrossoverTarget]) {}

void BandParameterSet::setupParameters() {
    // Feedback Amount keeps the default number format and separator: it takes the percent unit's
    // text without letting the unit install its formatting ("16.000 %").
    setRange(feedbackAmount, 0.0f, 1.0f, 0.0f);
    // Feedback Amount is shown through the envelope time curve, scaled to 0..100 on the display.
    feedbackAmount.display.innerCurve = envelopeTimeCurve;
    feedbackAmount.display.innerCurveInverse = envelopeTimeCurveInverse;
    feedbackAmount.setCurvedDisplayRange(0.0f, 100.0f);
    feedbackAmount.display.unit = FloatPluginParameterUnit::find("%");
    // One character, not the literal: g++ 12 warns falsely about a string literal assigned here.
    feedbackAmount.display.unitText.assign(1, '%');
    feedbackAmount.helpText = help::feedbackAmount;

    // Feedback Frequency is stored as log2 Hz, from 10 to 1000 Hz with 250 Hz by default; the
    // exponential frequency unit shows it in Hz.
    setRange(feedbackFrequency, std::log2(10.0f), std::log2(1000.0f), std::log2(250.0f));
    feedbackFrequency.setUnit(&units::expFreq());
    feedbackFrequency.helpText = help::feedbackFrequency;

    setRange(dynamics, -1.0f, 1.0f, 0.0f);
    dynamics.helpText = help::dynamics;

    // The highest choice is DistortionStyleTypeCount − 1, so kStyleChoices must name that many
    // styles.
    setChoiceRange(style, DistortionStyleTypeCount - 1, 0, kStyleChoices);
    style.helpText = help::style;

    setRange(drive, 0.0f, 1.0f, 0.0f);
    drive.setCurvedDisplayRange(0.0f, 100.0f);
    drive.setUnit(&units::percent());
    drive.helpText = help::drive;
    setRange(drivePan, -1.0f, 1.0f, 0.0f);
    drivePan.helpText = help::drive;

    // Bass, Mid, Treble and Presence share the range −24..24 dB, the dB unit and one help text.
    for (TargetFloat* tone : {&bass, &mid, &treble, &presence}) {
        setRange(*tone, -24.0f, 24.0f, 0.0f);
        tone->setUnit(&units::dB());
        tone->helpText = help::tone;
    }

    // Mix is stored as 0..100 with 100 as the default; its display range and curved display range
    // are set separately after that.
    setRange(mix, 0.0f, 100.0f, 100.0f);
    mix.setDisplayRange(-1.0f, 1.0f);
    mix.setCurvedDisplayRange(mix.minimum, mix.maximum);
    mix.setUnit(&units::percent());
    mix.helpText = help::mix;

    setRange(level, -1.0f, 1.0f, 0.0f);
    // Level is stored as −1..1 and shown in dB through the two functions above.
    level.display.outerCurve = bandLevelToDecibels;
    level.display.outerCurveInverse = decibelsToBandLevel;
    level.setUnit(&units::dB());
    level.helpText = help::level;
    setRange(pan, -1.0f, 1.0f, 0.0f);
    pan.helpText = help::level;

    setChoiceRange(enabled, 1, 1, "Disabled,Enabled");
    enabled.helpText = help::enabled;

    // The crossover is stored as log2 Hz, from 40 Hz to 18 kHz, with 40 Hz as the default.
    setRange(crossoverFrequency, std::log2(40.0f), std::log2(18000.0f), std::log2(40.0f));
    crossoverFrequency.setUnit(&units::expFreq());
    crossoverFrequency.helpText = help::crossover;
}

BandParameterSetList::BandParameterSetList(GenericParameterOwner* owner, ModulationMatrixOwner* matrixOwner)
    : TargetParameterSetList<BandParameterSet>(owner, "Bands", matrixOwner, FirstTarget,
                                               BandParameterSet::TargetsPerBand) {
    // The band count runs from 1 to NumBands and starts at 1.
    countParameter.minimum = 1;
    countParameter.maximum = NumBands;
    countParameter.defaultRawValue = 1;
    countParameter.rawValue = 1;
    for (int n = 1; n <= NumBands; ++n) {
        std::int32_t targets[BandParameterSet::TargetsPerBand];
        for (std::int32_t k = 0; k < BandParameterSet::TargetsPerBand; ++k)
            targets[k] = firstTargetIndex + (n - 1) * perSet + k;
        sets.push_back(new BandParameterSet(owner, matrixOwner, "Band " + std::to_string(n), targets));
    }
    // Hosts see Band 6 Crossover Frequency as not automatable.
    sets.back()->crossoverFrequency.automatable = false;
}

BandParameterSetExtension::BandParameterSetExtension(GenericParameterOwner* owner, const std::string& setName)
    : PluginParameterSet(owner, setName), state(this, setName + " State") {}

void BandParameterSetExtension::setupParameters() {
    // Four choices, values 0 to 3, in the order of the names.
    setChoiceRange(state, 3, 0, "Normal,Solo,Mute,Solo (Mute)");
    state.helpText = help::state;
}

BandParameterSetListExtension::BandParameterSetListExtension(GenericParameterOwner* owner) {
    // One extension per band, named like the bands, so each band's State parameter is "Band n
    // State".
    for (int n = 1; n <= BandParameterSetList::NumBands; ++n)
        sets.push_back(new BandParameterSetExtension(owner, "Band " + std::to_string(n)));
}
