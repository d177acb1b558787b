/*
 * Defines the parameters of the modulation sources (XY controllers, XLFOs and their steps,
 * envelope generators, envelope followers and MIDI sources) and the lists that hold them. Each
 * constructor names its parameters from the set name, and hands modulatable ones a matrix owner
 * and a target number. Each setupParameters then writes ranges, defaults, display curves, units,
 * choices and help texts. Each list constructor builds every set up to its maximum at once and
 * sets the count range, so only the count says how many are in use. Removing a set goes through
 * removeSourceSet, which deletes, removes and renumbers slots so the source numbers stay dense.
 */
#include "modulation/SourceParameterSets.h"

#include <iostream>
#include <vector>

#include "plugin/parameters/ParameterSetup.h"
#include "plugin/parameters/ParameterUnits.h"
#include "plugin/parameters/ValueCurves.h"

namespace {

// Two newlines, which put an empty line between the paragraphs of the help texts built below.
const char* const BlankLine = "\n\n";

namespace help {

// Shared by both axes of every XY controller. The space added before the first BlankLine ends up
// in front of the empty line.
const std::string xy = std::string(
                           "The XY controller gives you a way to easily control multiple parameters with just one "
                           "mouse movement. You can hook up the X and Y axis to almost all parameters, simply by "
                           "dragging the X and Y source drag buttons to any modulation target.") +
                       " " + BlankLine +
                       "The 'target' icon in the XY controller visualizes the current value. However, you can click "
                       "and drag anywhere, not just on the icon." +
                       BlankLine +
                       "Ctrl-click the XY controller to reset the current value. Hold down Shift while dragging for "
                       "fine-tuning." +
                       BlankLine +
                       "Tip: You can also associate an XY controller with your external MIDI Controller using MIDI "
                       "Learn.";

const std::string stepValue =
    std::string("The Value knob in the step interface sets the value of the selected steps. This sets all selected "
                "steps to the same value. In contrast, if you select multiple steps and drag one of them, the "
                "relative differences between the steps are preserved.") +
    BlankLine + "Tip: To reset the value, Ctrl-click the knob.";

// The per-step 0..1 range described here is the range given to each step's glide in
// StepParameterSet::setupParameters.
const std::string stepGlide =
    std::string("The Glide knob in the step interface sets an additional glide amount for each step. The glide "
                "amount controls from which part of the step the XLFO glides to the next step.") +
    BlankLine +
    "This per-step glide value is added to the global XLFO Glide value, and limited to a 0..1 range, where 0 means "
    "no interpolation and 1 means full interpolation.";

const std::string stepGlideFunction =
    std::string("The Glide Curve setting selects the curve type that is used to glide from this step to the next "
                "step. The amount of gliding is set by the global and per-step Glide settings.") +
    BlankLine + "Tip: You can set the curve for multiple steps by selecting them with Shift-click or Ctrl-click.";

const std::string stepRandom = "The Random switch toggles random mode for this step. If enabled, the step value is "
                               "chosen randomly every time the step is used.";

const std::string xlfoFrequency =
    "The Frequency knob sets the speed of the wave form that is produced by the XLFO. When synchronized to the "
    "host's tempo and position (with the sync button), this knob turns into the Frequency Offset knob. The XLFO "
    "frequency setting is a modulation target.";

const std::string xlfoFrequencyOffset =
    std::string("The Frequency Offset knob adjusts the synchronized frequency (based on the host's tempo). If you "
                "turn the knob all the way to the right, the frequency is multiplied by two, while turning the knob "
                "all the way to the left results in half of the host frequency. Using this knob, you can easily "
                "create dotted or triplets synchronization effects.") +
    BlankLine + "Click on the small dots around the knob to quickly go to various useful offset values.";

const std::string xlfoBalance =
    std::string("The Balance ring adjusts the balance between the first and the last half of the wave form. If "
                "Balance is not at zero, the XLFO will run more quickly through one half of the wave form than the "
                "other. For example, when you have a simple triangle wave, and you turn the Balance ring to the "
                "left, the wave form will become more sawtooth-like.") +
    BlankLine + "Tip: To reset the balance, Ctrl-click the ring.";

const std::string xlfoPhaseOffset =
    std::string("With the Phase Offset slider, you can specify the point in the curve that is treated as the "
                "starting point. When you trigger the XLFO using MIDI, it will start running from here.") +
    BlankLine +
    "The phase offset is also a modulation target. This allows you to drive the XLFO using a secondary modulation "
    "source if you set the XLFO frequency to 0. You can even 'flip through' the XLFO multiple times by increasing "
    "the slot level (for example, try modulating it with an XY controller and slot level at maximum).";

// Matches the -1..1 range with default 0 that XLFOParameterSet::setupParameters gives the global
// glide, so the centre value is the default.
const std::string xlfoGlide =
    std::string("The Glide knob controls which part of the step is used to glide from the current step's value to "
                "the next step's value. If set to the maximum (1), step values are interpolating constantly. When "
                "set to the minimum (-1), no interpolation/glide takes place at all.") +
    BlankLine +
    "This is a 'global' glide setting that is added to the per-step glide settings. The result is limited to a "
    "0..1 range, where 0 means no interpolation and 1 means full interpolation. Setting the global glide to a "
    "negative value cancels the per-step glide settings. With the global glide at 0 (the center value), only the "
    "per-step glide settings matter. Because you can modulate the global glide, you can achieve cool effects with "
    "this." +
    BlankLine + "Tip: To reset the glide setting, Ctrl-click the knob.";

// The range "16 bars to 1/64 bar" matches the choice list of syncMode, which puts Free before the
// bar lengths.
const std::string xlfoSyncMode =
    "The Sync setting chooses between arbitrary frequency settings and synchronizing with the tempo and song "
    "position of the plug-in host. You can choose a setting in bars, between 16 bars and 1/64 bar. When you "
    "synchronize the frequency, the frequency knob can be used to introduce an offset. In this way, you can "
    "accomplish dotted or triplet synchronization, for example.";

const std::string xlfoMidiTrigger =
    std::string("The MIDI Trigger toggle button is used to enable the triggering of the LFO by MIDI note-on "
                "messages. When a MIDI note on event is received, the XLFO will reset its position to the first "
                "step.") +
    BlankLine +
    "Note: If MIDI triggering is combined with frequency synchronization, the LFO will still synchronize the "
    "frequency and song position with the host, but the relative position is changed when triggered.";

const std::string xlfoSnap =
    "With the XLFO Snap button, you make the XLFO values snap to the keyboard grid that is shown when you enable "
    "it. This way, you can create melodies when modulating the frequency parameters with the slot level at maximum "
    "(this works best with high peak values).";

const std::string egHold =
    "The Hold parameter sets the extra time that a key appears to be held down after you have released it. After "
    "releasing a key, the envelope generator pretends it is still down for the duration of the hold time. This "
    "enables you to press new keys while the previous note is still playing.";

const std::string egDelay = "The Delay parameter delays the start of the envelope after a key has been pressed.";

const std::string egThreshold =
    "The Threshold knob determines the audio threshold level at which the envelope generator will start a new "
    "envelope. You need to adjust the threshold level depending on the type of the incoming signal. The top part of "
    "the source button for the EG will show the current EG level, which will change when the EG is triggered.";

const std::string egTriggering =
    "The Trigger setting determines the source that triggers the envelope generator, which can be either audio "
    "(from the normal or side chain input) or MIDI (note on events).";

const std::string egAttack =
    "The Attack parameter sets the attack time, which controls how long it takes for the signal to increase when "
    "you press a key. The signal always increases from zero to the maximum value.";

const std::string egDecay =
    std::string("The Decay parameter controls how long it takes for the signal to decrease to sustain level, after "
                "the maximum value has been reached at the end of the attack stage.") +
    BlankLine +
    "The effect of the decay setting depends on the sustain level. With a low sustain level and short attack and "
    "decay times, the envelope generator produces a sharp tick whenever you press a key. With the sustain level at "
    "its maximum, the volume does not decrease at all, so the decay setting has no effect.";

const std::string egSustain = "The Sustain parameter sets the level that is produced when both the attack and decay "
                              "stages are over, but the key is still held down.";

const std::string egRelease =
    "The Release parameter controls how long it takes for the signal to decrease from the current level to zero "
    "when you release a key and the hold time has elapsed.";

const std::string efInput = "The Input setting determines the input audio source which is used to generate the "
                            "envelope. It can be either the normal input or the side chain input.";

const std::string efAttack = "The Attack knob sets the attack time, which controls how long it takes for the "
                             "envelope follower to react to peaks in the audio signal.";

const std::string efRelease = "The Release knob controls how long it takes for the envelope follower to decrease "
                              "its output level after a peak in the signal.";

const std::string midiInput =
    "The Input setting selects the type of MIDI signal that is used to generate a modulation signal.";

const std::string midiControllerNumber =
    "The Controller setting specifies the controller number which is used to generate a modulation signal. This is "
    "used only if the Input setting is set to Controller.";

const std::string midiResponseCurve = "The Response Curve setting lets you choose a curve that is applied to the "
                                      "incoming MIDI signal when converting it to a modulation signal.";

} // namespace help

// Convenience overload that forwards to the four-argument setChoiceRange with 0 in its third
// position. Each caller in this file passes as maximum one less than the number of names in its
// list.
template <class T>
void setChoiceRange(IndexedPluginParameter<T>& p, int maximum, const std::string& choices) {
    setChoiceRange(p, maximum, 0, choices);
}

// Computed defaults are expected inside the stored range; a miss is reported and set-up goes on.
void checkDefault(float value) {
    // The negated test also reports NaN, since NaN fails both comparisons. Set-up is not stopped,
    // so the value is still used as the default.
    if (!(value >= 0.0f && value <= 1.0f)) std::cerr << "release_assert failed" << std::endl;
}

// Writes the count parameter's limits and its default and current raw value directly, so a new
// list starts with `initial` sets in use.
void setCountRange(AbstractParameterSetList& list, int minimum, int maximum, int initial) {
    list.countParameter.minimum = minimum;
    list.countParameter.maximum = maximum;
    list.countParameter.defaultRawValue = initial;
    list.countParameter.rawValue = initial;
}

} // namespace

// ---- XY ----

XYParameterSet::XYParameterSet(GenericParameterOwner* owner, const std::string& setName)
    : PluginParameterSet(owner, setName), horizontal(this, setName + " Hor"), vertical(this, setName + " Ver") {}

// Both axes get the same -1..1 range, default 0 and help text, so either can be dragged to a
// target with identical scaling.
void XYParameterSet::setupParameters() {
    for (FloatPluginParameter* axis : {&horizontal, &vertical}) {
        setRange(*axis, -1.0f, 1.0f, 0.0f);
        axis->helpText = help::xy;
    }
}

// ---- XLFO ----

XLFOParameterSet::StepParameterSet::StepParameterSet(XLFOParameterSet* owner, GenericParameterOwner*,
                                                     const std::string& xlfoName, const std::string& prefix)
    : PluginParameterSet(owner, xlfoName), xlfo(*owner), value(this, prefix + " Value"), glide(this, prefix + " Glide"),
      glideFunction(this, prefix + " Glide function"), random(this, prefix + " Random") {}

// The glide function has maximum 3 for four curve names, and random has maximum 1 for its two
// states. The value and glide ranges match the help texts' -1..1 and 0..1.
void XLFOParameterSet::StepParameterSet::setupParameters() {
    setRange(value, -1.0f, 1.0f, 0.0f);
    value.helpText = help::stepValue;
    setRange(glide, 0.0f, 1.0f, 0.0f);
    glide.helpText = help::stepGlide;
    setChoiceRange(glideFunction, 3, "Linear,Sqr,Sqrt,Sine");
    glideFunction.helpText = help::stepGlideFunction;
    setChoiceRange(random, 1, "Fixed,Random");
    random.helpText = help::stepRandom;
}

// Builds all XLFO::MaxSteps step sets up front and numbers them from 1. The count parameter
// (1..MaxSteps, starting at 2) decides how many of them play. The XLFO is passed as each step's
// owner, so step parameters register through it.
XLFOParameterSet::StepParameterSetList::StepParameterSetList(XLFOParameterSet* owner, GenericParameterOwner* base,
                                                             const std::string& xlfoName)
    : ParameterSetList<StepParameterSet>(owner, xlfoName + " Steps") {
    // A minimum of 1 keeps at least one step in use.
    setCountRange(*this, 1, XLFO::MaxSteps, 2);
    for (int s = 1; s <= XLFO::MaxSteps; ++s)
        sets.push_back(new StepParameterSet(owner, base, xlfoName, xlfoName + " Step " + std::to_string(s)));
}

XLFOParameterSet::XLFOParameterSet(GenericParameterOwner* owner, ModulationMatrixOwner* matrixOwner,
                                   const std::string& setName, std::int32_t frequencyTarget, std::int32_t glideTarget,
                                   std::int32_t phaseOffsetTarget)
    : PluginParameterSet(owner, setName), frequency(this, setName + " Frequency", matrixOwner, frequencyTarget),
      frequencyOffset(this, setName + " Frequency Offset"), balance(this, setName + " Balance"),
      phaseOffset(this, setName + " Phase Offset", matrixOwner, phaseOffsetTarget),
      glide(this, setName + " Glide", matrixOwner, glideTarget), syncMode(this, setName + " Sync Mode"),
      midiTrigger(this, setName + " MIDI Trigger"), snap(this, setName + " Snap"), steps(this, owner, setName) {}

// Sets up the XLFO's own parameters first and its steps last. Frequency, glide and phase offset
// carry matrix target numbers from the constructor.
void XLFOParameterSet::setupParameters() {
    // The stored value whose processing value is 0.02 + 0.98 = 1 Hz.
    const float oneHertz = lfoFrequencyCurveInverse(0.98f / 499.98f);
    // The curve inverse is computed at run time, so a result outside 0..1 is reported rather than
    // silently stored as a default.
    checkDefault(oneHertz);
    setRange(frequency, 0.0f, 1.0f, oneHertz);
    frequency.display.innerCurve = lfoFrequencyCurve;
    frequency.display.innerCurveInverse = lfoFrequencyCurveInverse;
    // The display range is 0.02 to 500 Hz, a width of 499.98, which is the denominator used to
    // derive the 1 Hz default above.
    frequency.setDisplayRange(0.02f, 500.0f);
    frequency.setUnit(&units::hz());
    frequency.helpText = help::xlfoFrequency;

    setRange(frequencyOffset, -1.0f, 1.0f, 0.0f);
    // The offset's inner curve pair gives the halving at -1 and the doubling at +1 described in
    // its help text. Default 0 leaves the synchronised frequency unchanged.
    frequencyOffset.display.innerCurve = exp2Curve;
    frequencyOffset.display.innerCurveInverse = log2Curve;
    frequencyOffset.helpText = help::xlfoFrequencyOffset;

    // A default of 0.5, the middle of 0..1, is the neutral balance between the two halves of the
    // wave.
    setRange(balance, 0.0f, 1.0f, 0.5f);
    balance.helpText = help::xlfoBalance;
    setRange(phaseOffset, 0.0f, 1.0f, 0.0f);
    phaseOffset.helpText = help::xlfoPhaseOffset;
    setRange(glide, -1.0f, 1.0f, 0.0f);
    glide.helpText = help::xlfoGlide;

    // Maximum 11 selects among twelve names; index 0 is Free and 1..11 are bar lengths.
    setChoiceRange(syncMode, 11, "Free,16,8,4,2,1,1/2,1/4,1/8,1/16,1/32,1/64");
    syncMode.helpText = help::xlfoSyncMode;
    setChoiceRange(midiTrigger, 1, "Off,On");
    midiTrigger.helpText = help::xlfoMidiTrigger;
    setChoiceRange(snap, 1, "No Snap,Snap");
    snap.helpText = help::xlfoSnap;

    // Runs over every constructed step set, not just the active count, so inactive steps already
    // have their ranges when the count is raised.
    for (StepParameterSet* step : steps.sets) step->setupParameters();
}

// ---- EG ----

EGParameterSet::EGParameterSet(GenericParameterOwner* owner, ModulationMatrixOwner* matrixOwner,
                               const std::string& setName, const std::int32_t (&targets)[6])
    : PluginParameterSet(owner, setName), hold(this, setName + " Hold", matrixOwner, targets[0]),
      delay(this, setName + " Delay", matrixOwner, targets[1]), threshold(this, setName + " Threshold"),
      triggering(this, setName + " Triggering"), attack(this, setName + " Attack", matrixOwner, targets[2]),
      decay(this, setName + " Decay", matrixOwner, targets[3]),
      sustain(this, setName + " Sustain", matrixOwner, targets[4]),
      release(this, setName + " Release", matrixOwner, targets[5]) {}

// Five time parameters share one table-driven set-up; threshold, triggering and sustain follow
// separately because they use different units or curves.
void EGParameterSet::setupParameters() {
    struct Time {
        ModulationTargetFloat* parameter;
        float seconds;
        const std::string* help;
    };
    // Only the displayed maximum in seconds and the help text differ per time parameter. Sustain
    // is left out because it is a level, not a time.
    const Time times[] = {{&hold, 19.0f, &help::egHold},
                          {&delay, 5.0f, &help::egDelay},
                          {&attack, 3.0f, &help::egAttack},
                          {&decay, 5.0f, &help::egDecay},
                          {&release, 5.0f, &help::egRelease}};
    // Each time stores 0..1 with default 0, shown through the envelope time curve over 0 to the
    // row's seconds.
    for (const Time& t : times) {
        setRange(*t.parameter, 0.0f, 1.0f, 0.0f);
        t.parameter->display.innerCurve = envelopeTimeCurve;
        t.parameter->display.innerCurveInverse = envelopeTimeCurveInverse;
        t.parameter->setDisplayRange(0.0f, t.seconds);
        t.parameter->setUnit(&units::sec());
        t.parameter->helpText = *t.help;
    }

    // The gain of -24 dB.
    const float minus24dB = envelopeTimeCurveInverse(0.0630957f);
    // Same run-time check as for the XLFO's 1 Hz default, since this default also comes from a
    // curve inverse.
    checkDefault(minus24dB);
    setRange(threshold, 0.0f, 1.0f, minus24dB);
    threshold.display.innerCurve = envelopeTimeCurve;
    threshold.display.innerCurveInverse = envelopeTimeCurveInverse;
    // Threshold combines the envelope time curve as its inner curve with gain-to-dB as its outer
    // curve and is shown in dB. The default above was derived through the same inner curve.
    threshold.display.outerCurve = gainToDb;
    threshold.display.outerCurveInverse = dbToGain;
    threshold.setUnit(&units::dB());
    threshold.helpText = help::egThreshold;

    // The choice order Normal Input, Side Chain, MIDI matches the Triggering enum values 0, 1 and
    // 2 in the header.
    setChoiceRange(triggering, 2, "Normal Input,Side Chain,MIDI");
    triggering.helpText = help::egTriggering;

    // Sustain has only the gain-to-dB outer curve and no inner curve. Its default of 1 is the top
    // of its range.
    setRange(sustain, 0.0f, 1.0f, 1.0f);
    sustain.display.outerCurve = gainToDb;
    sustain.display.outerCurveInverse = dbToGain;
    sustain.setUnit(&units::dB());
    sustain.helpText = help::egSustain;
}

// ---- EF ----

EFParameterSet::EFParameterSet(GenericParameterOwner* owner, ModulationMatrixOwner* matrixOwner,
                               const std::string& setName, std::int32_t attackTarget, std::int32_t releaseTarget)
    : PluginParameterSet(owner, setName), input(this, setName + "Input"),
      attack(this, setName + " Attack", matrixOwner, attackTarget),
      release(this, setName + " Release", matrixOwner, releaseTarget) {}

void EFParameterSet::setupParameters() {
    // Maximum 1 for two names: the normal and the side chain input.
    setChoiceRange(input, 1, "Normal Input,Side Chain");
    input.helpText = help::efInput;
    struct Time {
        ModulationTargetFloat* parameter;
        float low, high;
        const std::string* help;
    };
    // Attack is displayed from 1 ms to 1 s and release from 50 ms to 5 s. Both use the follower
    // time curve and store 0..1 with default 0.
    const Time times[] = {{&attack, 0.001f, 1.0f, &help::efAttack}, {&release, 0.05f, 5.0f, &help::efRelease}};
    for (const Time& t : times) {
        setRange(*t.parameter, 0.0f, 1.0f, 0.0f);
        t.parameter->display.innerCurve = followerTimeCurve;
        t.parameter->display.innerCurveInverse = followerTimeCurveInverse;
        t.parameter->setDisplayRange(t.low, t.high);
        t.parameter->setUnit(&units::sec());
        t.parameter->helpText = *t.help;
    }
}

// ---- MIDI ----

MidiSourceParameterSet::MidiSourceParameterSet(GenericParameterOwner* owner, std::int32_t index)
    : PluginParameterSet(owner, "MIDI Source " + std::to_string(index + 1)),
      shortName("MS " + std::to_string(index + 1)), input(this, name + " Input"),
      controllerNumber(this, name + " Controller Number"), responseCurve(this, name + " Response Curve") {}

void MidiSourceParameterSet::setupParameters() {
    // Controller is the sixth name, index 5, and it is the only choice for which controllerNumber
    // is used, per its help text and sourceLabel.
    setChoiceRange(input, 5, "Mod Wheel,Pitch Bend,Velocity,Aftertouch,KB Track,Controller");
    input.helpText = help::midiInput;
    // Maximum 127 is the highest controller number.
    setChoiceRange(controllerNumber, 127, "");
    controllerNumber.helpText = help::midiControllerNumber;
    setChoiceRange(responseCurve, 5, "Linear,Exp,Log,Sqr,Sqrt,Sine");
    responseCurve.helpText = help::midiResponseCurve;
}

// Compares the raw value with the Controller enum, then builds the text from either the controller
// number, truncated to an int, or the input's choice name for its current value.
std::string MidiSourceParameterSet::sourceLabel() const {
    const bool controller = input.rawValue == MidiModSource::MidiInput::Controller;
    const std::string what = controller ? std::to_string(static_cast<int>(controllerNumber.getValue()))
                                        : input.getText(input.getValue());
    return what + " (" + shortName + ")";
}

// ---- lists ----

void removeSourceSet(AbstractParameterSetList& list, ModulationMatrixOwner* matrixOwner, std::int32_t firstSource,
                     std::int32_t sourcesPerSet, const std::function<void(int)>& removeTargets, int index) {
    // A set that is not in use stands for no slot's source: clearing or renumbering for it would
    // touch slots of sets that stay.
    const int inUse = list.getNumActiveSets();
    // Also refuses to remove when the active count is already at or below the count parameter's
    // minimum. For example, with minimum 0 and one set in use, index 0 can still be removed.
    if (index < 0 || index >= inUse || inUse <= list.countParameter.minimum) return;

    GenericParameterOwner* owner = list.owner;
    // Slot removal, target removal and renumbering are bracketed by beginUpdate and endUpdate. A
    // null owner skips the bracketing but not the work.
    if (owner != nullptr) owner->beginUpdate();
    // Source number of the set's first source. In the XY list (first source 0, two per set), index
    // 1 gives 2, so sources 2 and 3 are affected.
    const std::int32_t first = index * sourcesPerSet + firstSource;
    // Slots using the removed sources are deleted before renumbering. Otherwise they would keep
    // numbers that, after the shift below, belong to the following set.
    if (matrixOwner != nullptr && matrixOwner->slotList != nullptr) {
        for (std::int32_t s = first; s < first + sourcesPerSet; ++s) matrixOwner->slotList->removeSlotsOfSource(s);
    }

    // Removes the set itself and the slots aiming at its targets, through the base list's
    // removeSet passed in as a lambda.
    removeTargets(index);

    if (matrixOwner != nullptr) {
        // Only matrixOwner is checked for null here; the controller it returns is used directly.
        ModMatrixParamController* controller = matrixOwner->getParamController();
        // Computed in 64 bits so the product of maximum and sources per set cannot overflow int32.
        // The renumber range ends at this list's last possible source, so other lists' sources are
        // never shifted.
        const std::int64_t limit = static_cast<std::int64_t>(list.countParameter.maximum) * sourcesPerSet;
        for (std::int32_t slot = 0; slot < ModulationMatrixParameterSet::NumSlots; ++slot) {
            const std::int32_t s = controller->getSource(slot);
            // Moves later sets' sources down by one set. In the XLFO list (first source 8, one per
            // set, maximum 6), removing index 1 deletes source 9's slots and moves sources 10..13
            // to 9..12.
            if (s >= first + sourcesPerSet && s < firstSource + limit) controller->setSource(slot, s - sourcesPerSet);
        }
    }
    if (owner != nullptr) owner->endUpdate();

    if (matrixOwner != nullptr) {
        // Called after endUpdate. The third argument reads the active count again after the base
        // removal, so it reflects the count that removal left.
        matrixOwner->sourcesRemoved(first, sourcesPerSet, sourcesPerSet * list.getNumActiveSets() + firstSource);
    }
}

XYParameterSetList::XYParameterSetList(GenericParameterOwner* owner, ModulationMatrixOwner* matrixOwner)
    : SourceParameterSetList<XYParameterSet>(owner, "XY Controllers", matrixOwner, 0, 0, 0, 2) {
    // All four sets exist, but none is in use until the count is raised.
    setCountRange(*this, 0, 4, 0);
    for (int n = 1; n <= 4; ++n) sets.push_back(new XYParameterSet(owner, "XY Controller " + std::to_string(n)));
}

XLFOParameterSetList::XLFOParameterSetList(GenericParameterOwner* owner, ModulationMatrixOwner* matrixOwner)
    : SourceParameterSetList<XLFOParameterSet>(owner, "XLFOs", matrixOwner, 83, 3, 8, 1) {
    setCountRange(*this, 0, 6, 0);
    for (int n = 1; n <= 6; ++n) {
        // Each XLFO gets a block of consecutive targets in the order frequency, glide, phase
        // offset. With base 83 and three per set, XLFO 2 would get 86, 87 and 88.
        const std::int32_t t = firstTargetIndex + (n - 1) * perSet;
        sets.push_back(new XLFOParameterSet(owner, matrixOwner, "XLFO " + std::to_string(n), t, t + 1, t + 2));
    }
}

EGParameterSetList::EGParameterSetList(GenericParameterOwner* owner, ModulationMatrixOwner* matrixOwner)
    : SourceParameterSetList<EGParameterSet>(owner, "EGs", matrixOwner, 101, 6, 14, 1) {
    setCountRange(*this, 0, 6, 0);
    for (int n = 1; n <= 6; ++n) {
        const std::int32_t t = firstTargetIndex + (n - 1) * perSet;
        // Six consecutive targets, in the constructor's order Hold, Delay, Attack, Decay, Sustain,
        // Release.
        const std::int32_t targets[6] = {t, t + 1, t + 2, t + 3, t + 4, t + 5};
        sets.push_back(new EGParameterSet(owner, matrixOwner, "EG " + std::to_string(n), targets));
    }
}

EFParameterSetList::EFParameterSetList(GenericParameterOwner* owner, ModulationMatrixOwner* matrixOwner)
    : SourceParameterSetList<EFParameterSet>(owner, "EFs", matrixOwner, 137, 2, 20, 1) {
    setCountRange(*this, 0, 4, 0);
    for (int n = 1; n <= 4; ++n) {
        const std::int32_t t = firstTargetIndex + (n - 1) * perSet;
        // Two consecutive targets per follower: attack, then release.
        sets.push_back(new EFParameterSet(owner, matrixOwner, "EF " + std::to_string(n), t, t + 1));
    }
}

MidiSourceParameterSetList::MidiSourceParameterSetList(GenericParameterOwner* owner,
                                                       ModulationMatrixOwner* matrixOwner)
    : SourceParameterSetList<MidiSourceParameterSet>(owner, "MIDI Sources", matrixOwner, 0, 0, 24, 1) {
    setCountRange(*this, 0, 10, 0);
    // The index passed here is 0-based; the set's name and short name number it from 1.
    for (int i = 0; i < 10; ++i) sets.push_back(new MidiSourceParameterSet(owner, i));
}
