/*
 * Builds the product's parameter model. The constructor registers every member parameter in
 * declaration order and fills the modulation layout. setupParameters later gives each parameter
 * its range, curves, choices and help text. The layout ties 34 source indices and 195 target
 * indices to source kinds, owned targets and 19 target descriptors, and the name lists built here
 * must follow that same order. highQualityLatency derives the latency added by High Quality from
 * the sample rate, using the oversampling stage count of each of the two clippers.
 */
#include "engine/TorvexParameters.h"

#include <utility>

#include "plugin/parameters/ParameterSetup.h"
#include "plugin/parameters/ParameterUnits.h"
#include "plugin/parameters/ValueCurves.h"

namespace {

namespace globalHelp {
// Each help text serves a pair of knobs: setupParameters gives the input text to both Input Gain
// and Input Pan, and the output text to both output knobs.
const std::string input =
    "The combined Input Level/Pan knobs control the input gain of the plug-in. You could use this to drive the "
    "saturation section of the plug-in even harder. In Mid/Side channel processing mode, the pan ring works from "
    "mid to side instead of left to right.";
const std::string output =
    "The combined Output Level/Pan knobs control the output gain of the plug-in. You can use this to compensate "
    "any unwanted gain introduced by the saturation section. In Mid/Side stereo processing mode, the pan ring "
    "works from mid to side instead of left to right.";
const std::string mix =
    "The Mix knob enables you to mix some of the unprocessed (dry) signal back into the output signal. Turned "
    "all the way to the left, the entire plug-in is essentially bypassed.";
const std::string audition =
    "The Audition button selects the signal you listen to: either the output signal (normal operation), the "
    "input signal (in effect bypassing the plug-in), or the side-chain signal. The side-chain signal can be used "
    "as a trigger signal by the EG and EF modulation sources.";
const std::string channelMode =
    "The Channel Mode button selects how the stereo channels in Torvex are used: in normal stereo mode "
    "(Left/Right) or in Mid/Side mode. Mid/Side mode lets you create a wide variety of stereo effects that are "
    "otherwise not possible.";
const std::string autoMute =
    "When Auto-Mute Feedback is enabled, the feedback amount for each band is automatically reduced when the "
    "plug-in input becomes silent. This prevents the plug-in from self-oscillating with feedback endlessly even "
    "if there's no input.";
const std::string highQuality =
    "The HQ (high quality) button controls oversampling of the internal distortion algorithms.\n\n"
    "Distortion processing introduces digital aliasing effects, especially when applying a lot of drive. "
    "Enabling HQ mode will drastically reduce aliasing artifacts by oversampling the internal saturation section "
    "8 times, at the cost of using more CPU power.";
} // namespace globalHelp

// Range -36..36 with default 0. The inner and outer curves are each set together with their
// inverse, so converting between the two scales round-trips. Used for both Input Gain and Output
// Gain.
void setupGain(FloatPluginParameter& p, const std::string& helpText) {
    setRange(p, -36.0f, 36.0f, 0.0f);
    p.display.innerCurve = dbToGain;
    p.display.innerCurveInverse = gainToDb;
    p.display.outerCurve = gainToDb;
    p.display.outerCurveInverse = dbToGain;
    p.setUnit(&units::dB());
    p.helpText = helpText;
}

// Range -1..1 centred at 0. No curves or unit are set, so the pan shows its raw value.
void setupPan(FloatPluginParameter& p, const std::string& helpText) {
    setRange(p, -1.0f, 1.0f, 0.0f);
    p.helpText = helpText;
}

// Oversampling stages of a clipper whose factor goes up to 2^maxStages at this rate: factors
// are doubled while the oversampled rate stays within 1536001 Hz.
int oversamplingStages(int rate, int maxStages) {
    // Worked example: at 44100 Hz with maxStages 3, factors 2, 4 and 8 give 88200, 176400 and
    // 352800 Hz, all within the limit, so 3 stages. At 384000 Hz, 768000 and 1536000 pass but
    // 3072000 breaks the loop, so 2 stages. The 64-bit product keeps high rates from overflowing
    // int.
    int stages = 0;
    for (int factor = 2; stages < maxStages; factor *= 2) {
        if (static_cast<std::int64_t>(rate) * factor > 1536001) break;
        ++stages;
    }
    return stages;
}

// Latency of one oversampled clipper: 0 without stages, otherwise stages + 1 capped at 4, plus one
// more at rates up to 48001 Hz unless there are exactly 3 stages. At 44100 Hz, 3 stages give 4 and
// 2 stages give 3 + 1 = 4. At 96000 Hz, 2 stages give 3.
int stageLatency(int stages, float sampleRate) {
    if (stages == 0) return 0;
    int latency = stages + 1 < 4 ? stages + 1 : 4;
    if (sampleRate <= 48001.0f && stages != 3) ++latency;
    return latency;
}

} // namespace

// The order here is the layout's source order: XY 1 Hor/Ver to XY 4 (0..7), XLFO 1..6 (8..13), EG
// 1..6 (14..19), EF 1..4 (20..23) and MIDI 1..10 (24..33). setupModulationLayout and the
// processor's source numbering rely on these positions.
std::vector<std::string> makeModulationSourceNames() {
    std::vector<std::string> names;
    for (int n = 1; n <= 4; ++n) {
        names.push_back("XY " + std::to_string(n) + " Hor");
        names.push_back("XY " + std::to_string(n) + " Ver");
    }
    for (int n = 1; n <= 6; ++n) names.push_back("XLFO " + std::to_string(n));
    for (int n = 1; n <= 6; ++n) names.push_back("EG " + std::to_string(n));
    for (int n = 1; n <= 4; ++n) names.push_back("EF " + std::to_string(n));
    for (int n = 1; n <= 10; ++n) names.push_back("MIDI " + std::to_string(n));
    return names;
}

std::vector<std::string> makeModulationTargetNames() {
    // Targets 0..4 are the global knobs, matching the processor's target(0)..target(4): input
    // gain, input pan, output gain, output pan, mix.
    std::string text = "Input Gain,Input Pan,Output Gain,Output Pan,Mix";
    // The band block adds 13 names for each of 6 bands (5..82). Then come 3 per XLFO (83..100), 6
    // per EG (101..136) and 2 per EF (137..144).
    text += "," + makeNumberedChoiceList("B", 6,
                                         {"Crossover Frequency", "Dynamics", "Drive", "Drive Pan", "Output Level",
                                          "Output Pan", "Bass", "Mid", "Treble", "Presence", "Feedback Amount",
                                          "Feedback Frequency", "Mix"});
    text += "," + makeNumberedChoiceList("XLFO", 6, {"Freq", "Glide", "Phase Offset"});
    text += "," + makeNumberedChoiceList("EG", 6, {"Hold", "Delay", "Attack", "Decay", "Sustain", "Release"});
    text += "," + makeNumberedChoiceList("EF", 4, {"Attack", "Release"});
    // Slot levels fill 145..194, so the first one lands on FirstSlotTarget and the list holds 195
    // names.
    for (int n = 1; n <= 50; ++n) text += ",Slot " + std::to_string(n) + " Level";
    return splitByComma(text);
}

// The identity is written into the base before the first parameter registers.
TorvexParameters::TorvexParameters(GenericPluginBase* base, ModulationMatrixOwner* modulationOwner)
    : pluginBase((getPluginInfo(*base), base)), matrixOwner(modulationOwner),
      inputGain(base, "Input Gain", modulationOwner, 0), inputPan(base, "Input Pan", modulationOwner, 1),
      outputGain(base, "Output Gain", modulationOwner, 2), outputPan(base, "Output Pan", modulationOwner, 3),
      mix(base, "Mix", modulationOwner, 4), bands(base, modulationOwner), xyControllers(base, modulationOwner),
      xlfos(base, modulationOwner), egs(base, modulationOwner), efs(base, modulationOwner),
      midiSources(base, modulationOwner), auditionSignal(base, "Audition Signal"),
      channelMode(base, "Channel Mode"), autoMuteFeedback(base, "Auto Mute Feedback"),
      highQuality(base, "High Quality"), receiveMidi(base, "Receive Midi"),
      slots(base, modulationOwner, makeModulationSourceNames(), makeModulationTargetNames()), bandStates(base) {
    // One audio source: the processor puts its capture buffer measurement at audioSources[0].
    base->numAudioSources = 1;
    // The base keeps a raw pointer to this member, which the destructor withdraws.
    base->midiStateParameter = &receiveMidi;
    // modulationOwner must be valid here. Its layout is filled before the processor builds its
    // matrix from it.
    setupModulationLayout(modulationOwner->layout);
}

TorvexParameters::~TorvexParameters() {
    // A pointer that was set to another parameter is left untouched.
    if (pluginBase->midiStateParameter == &receiveMidi) pluginBase->midiStateParameter = nullptr;
}

void TorvexParameters::getPluginInfo(GenericPluginInfo& info) {
    info.kind = kPluginKind;
    info.flags = kPluginFlags;
    info.code = "QTvx";
    info.name = "Torvex";
}

// Called after construction, once the base is ready. Both product objects call it before binding
// listeners or loading presets.
void TorvexParameters::setupParameters() {
    setupGain(inputGain, globalHelp::input);
    setupPan(inputPan, globalHelp::input);
    setupGain(outputGain, globalHelp::output);
    setupPan(outputPan, globalHelp::output);

    // Stored as 0..100 with default 100, the fully processed end, but displayed on a -1..1 range.
    // The outer curves map between that bipolar range and percent.
    setRange(mix, 0.0f, 100.0f, 100.0f);
    mix.setDisplayRange(-1.0f, 1.0f);
    mix.display.outerCurve = bipolarToPercent;
    mix.display.outerCurveInverse = percentToBipolar;
    mix.setUnit(&units::percent());
    mix.helpText = globalHelp::mix;

    // Every set of the band and modulation-source lists sets itself up. The lists are walked
    // through their common base class.
    for (AbstractParameterSetList* list : std::initializer_list<AbstractParameterSetList*>{
             &bands, &xyControllers, &xlfos, &egs, &efs, &midiSources}) {
        for (int s = 0; s < list->getNumSets(); ++s) list->getSet(s)->setupParameters();
    }

    // The second argument is the highest choice index (2 for three choices, 1 for two) and the
    // third is the default.
    setChoiceRange(auditionSignal, 2, AuditionOutput, "Output,Input,Side Chain");
    auditionSignal.helpText = globalHelp::audition;
    setChoiceRange(channelMode, 1, LeftRight, "Left/Right,Mid/Side");
    channelMode.helpText = globalHelp::channelMode;
    // Auto-Mute defaults to On, High Quality to Off.
    setChoiceRange(autoMuteFeedback, 1, 1, "Off,On");
    autoMuteFeedback.helpText = globalHelp::autoMute;
    setChoiceRange(highQuality, 1, 0, "Off,On");
    highQuality.helpText = globalHelp::highQuality;
    // Index 0 lets MIDI through.
    setChoiceRange(receiveMidi, 1, GenericPluginBase::MidiReceive, "Enabled,Disabled");

    // Slots and band states are set up last. bandStates is then attached to bands as an extension.
    for (int s = 0; s < slots.getNumSets(); ++s) slots.getSet(s)->setupParameters();
    for (int s = 0; s < bandStates.getNumSets(); ++s) bandStates.getSet(s)->setupParameters();
    bands.addExtension(&bandStates);
    // It changes the plug-in's latency, so it is a setting for the user, not for automation.
    highQuality.automatable = false;
}

std::int32_t TorvexParameters::getHighQualityLatency(float sampleRate) const {
    return highQualityLatency(highQuality.rawValue, sampleRate);
}

// Sums the latencies of the two oversampled clippers, each from its own stage count: 4 + 4 = 8
// samples at 44100 Hz, and 4 + 3 = 7 at 96000 Hz. The rate is truncated to an int for the stage
// count, while the float is kept for the 48001 Hz test.
std::int32_t TorvexParameters::highQualityLatency(bool highQualityOn, float sampleRate) {
    if (!highQualityOn) return 0;
    const int rate = static_cast<int>(sampleRate);
    // Band clippers oversample at most 8 times, the output soft clipper at most 4 times.
    return stageLatency(oversamplingStages(rate, 3), sampleRate) +
           stageLatency(oversamplingStages(rate, 2), sampleRate);
}

// setDefaults runs first, so only the fields set below differ from the defaults. The source kinds
// follow the name order of makeModulationSourceNames.
void TorvexParameters::setupModulationLayout(ModulationMatrixLayout& layout) {
    layout.setDefaults();
    layout.firstSlotTarget = FirstSlotTarget;
    const auto setKind = [&layout](std::int32_t first, std::int32_t count, std::int32_t kind) {
        for (std::int32_t s = first; s < first + count; ++s) layout.sources[static_cast<std::size_t>(s)].kind = kind;
    };
    setKind(0, 8, ModulationSourceEntry::XYAxis);
    setKind(8, 6, ModulationSourceEntry::XLFO);
    setKind(14, 6, ModulationSourceEntry::EnvelopeGenerator);
    setKind(20, 4, ModulationSourceEntry::EnvelopeFollower);
    setKind(24, 10, ModulationSourceEntry::MidiSource);
    // Each source in a run owns perSource consecutive targets, replacing any earlier list: source
    // firstSource + i gets the targets starting at firstTarget + i * perSource.
    const auto addOwn = [&layout](std::int32_t firstSource, std::int32_t count, std::int32_t firstTarget,
                                  std::int32_t perSource) {
        for (std::int32_t i = 0; i < count; ++i) {
            std::vector<std::int32_t>& own = layout.sources[static_cast<std::size_t>(firstSource + i)].ownTargets;
            own.clear();
            for (std::int32_t k = 0; k < perSource; ++k) own.push_back(firstTarget + i * perSource + k);
        }
    };
    // For example, XLFO source 9 owns targets 86..88, EG source 15 owns 107..112 and EF source 21
    // owns 139..140.
    addOwn(8, 6, 83, 3);
    addOwn(14, 6, 101, 6);
    addOwn(20, 4, 137, 2);
    setupModulationTargets(layout);
}

void TorvexParameters::setupModulationTargets(ModulationMatrixLayout& layout) {
    struct Kind {
        float minimum, maximum, defaultFactor;
        std::int32_t row;
        float snappedFactor; // above 0: the factor of a snapped XLFO
        bool followerOverride;
    };
    // Derived from envelopeTimeCurve, so it follows any change to that curve. It is the default
    // factor of descriptor 11.
    const float sixTwentyFive = 1.0f / envelopeTimeCurve(0.5f);
    const float minEnvelopeTime = 0.0014512f;
    // One row per descriptor index 0..18; the targets vector below picks a row for each target.
    // Every row except descriptor 8 asks for an EnvelopeFollower override of twice its default
    // factor.
    const Kind kinds[19] = {
        {0.0f, 1.0f, 1.0f, 0, 0.0f, true},
        {-1.0f, 1.0f, 2.0f, 0, 0.0f, true},
        {0.0158489f, 63.0957336f, 63.0798874f, 0, 0.0f, true},
        {5.3219281f, 14.1357098f, 10.0f, 1, 0.0f, true},
        {-1.0f, 1.0f, 2.0f, 0, 0.0f, true},
        {-1.0f, 1.0f, 2.0f, 1, 0.0f, true},
        {-24.0f, 24.0f, 48.0f, 0, 0.0f, true},
        {3.3219281f, 9.9657841f, 10.0f, 1, 1.0f, true},
        {0.0f, 1.0f, 1.0f, 0, 0.0f, false},
        {0.02f, 500.0f, 25.0f, 1, 1.0f, true},
        {-1.0f, 1.0f, 2.0f, 0, 0.0f, true},
        {-100.0f, 100.0f, sixTwentyFive, 0, 0.0f, true},
        {0.0f, 19.0f, 9.5f, 1, 0.0f, true},
        {0.0f, 5.0f, 2.5f, 1, 0.0f, true},
        {minEnvelopeTime, 3.0f, 1.5f, 1, 0.0f, true},
        {minEnvelopeTime, 5.0f, 2.5f, 1, 0.0f, true},
        {minEnvelopeTime, 5.0f, 2.5f, 1, 0.0f, true},
        {0.001f, 1.0f, 0.4995f, 1, 0.0f, true},
        {0.05f, 5.0f, 2.475f, 1, 0.0f, true},
    };
    // assign replaces any earlier descriptors with fresh ones, so a repeated call does not append
    // overrides to old lists.
    layout.targetKinds.assign(19, ModulationTargetDescriptor());
    for (std::size_t d = 0; d < 19; ++d) {
        ModulationTargetDescriptor& descriptor = layout.targetKinds[d];
        const Kind& k = kinds[d];
        // Every descriptor is a Parameter kind with zero period and span. Only the range, default
        // factor, row and overrides come from the table.
        descriptor.period = 0.0f;
        descriptor.span = 0.0f;
        descriptor.kind = ModulationTargetDescriptor::Parameter;
        descriptor.minimum = k.minimum;
        descriptor.maximum = k.maximum;
        descriptor.defaultFactor = k.defaultFactor;
        descriptor.row = k.row;
        // Only descriptors 7 and 9 have a snapped factor, so only they get a SnappedXLFO override.
        // The processor switches an XLFO source to SnappedXLFO while its snap is on.
        if (k.snappedFactor > 0.0f)
            descriptor.factorOverrides.emplace_back(ModulationSourceEntry::SnappedXLFO, k.snappedFactor);
        if (k.followerOverride)
            descriptor.factorOverrides.emplace_back(ModulationSourceEntry::EnvelopeFollower, 2.0f * k.defaultFactor);
    }

    // Descriptor of every target, in target order.
    std::vector<std::int32_t> targets = {2, 1, 2, 1, 1};
    // Descriptor indices for the 13 targets of one band, repeated for every band.
    const std::int32_t band[13] = {3, 5, 0, 1, 4, 1, 6, 6, 6, 6, 0, 7, 1};
    for (int b = 0; b < 6; ++b) targets.insert(targets.end(), band, band + 13);
    // Three per XLFO, six per EG and two per EF follow, bringing the vector to 145 entries, which
    // equals FirstSlotTarget.
    for (int l = 0; l < 6; ++l) targets.insert(targets.end(), {9, 10, 11});
    for (int e = 0; e < 6; ++e) targets.insert(targets.end(), {12, 13, 14, 15, 0, 16});
    for (int f = 0; f < 4; ++f) targets.insert(targets.end(), {17, 18});
    // The 50 slot-level targets are appended with descriptor 0. If the counts above stopped adding
    // up to FirstSlotTarget, resize would pad or cut the parameter targets instead.
    targets.resize(static_cast<std::size_t>(FirstSlotTarget) + 50, 0);
    layout.targets = std::move(targets);
    // numTargets is kept equal to targets.size(), 195.
    layout.numTargets = static_cast<std::int32_t>(layout.targets.size());
}
