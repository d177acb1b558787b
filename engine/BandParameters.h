#pragma once

#include <cstdint>
#include <string>

#include "engine/shaping/DistortionStyle.h"
#include "modulation/ModulationSlots.h"
#include "plugin/parameters/FloatPluginParameter.h"
#include "plugin/parameters/IndexedPluginParameter.h"
#include "plugin/parameters/ParameterSets.h"

// The parameters of one frequency band, the "Bands" list of six of them, and the per-band
// solo/mute state kept in a parallel array that moves with the bands. Built on both the plug-in
// and the processor side (main thread); `setupParameters` writes ranges and texts without
// notifications.

// Display of a band level knob: 20 log10 of the knob's gain, never below -180 dB.
float bandLevelToDecibels(float x);
// The knob position that shows `decibels`; below -21.6 dB it follows the knob's quadratic part.
float decibelsToBandLevel(float decibels);

enum class SoloMuteState : std::int32_t { Normal = 0, Solo = 1, Mute = 2, SoloMute = 3 };

// "Band n": fifteen parameters; all but Style and Enabled are modulation targets.
class BandParameterSet : public PluginParameterSet {
public:
    using TargetFloat = ModulationTargetParameterBase<FloatPluginParameter>;

    // Positions in the band's target block (target = first target of the band + position).
    enum TargetOffset : std::int32_t {
        CrossoverTarget = 0,
        DynamicsTarget,
        DriveTarget,
        DrivePanTarget,
        LevelTarget,
        PanTarget,
        BassTarget,
        MidTarget,
        TrebleTarget,
        PresenceTarget,
        FeedbackAmountTarget,
        FeedbackFrequencyTarget,
        MixTarget,
        TargetsPerBand
    };

    // `targets` in target order (see TargetOffset).
    BandParameterSet(GenericParameterOwner* owner, ModulationMatrixOwner* matrixOwner, const std::string& name,
                     const std::int32_t (&targets)[TargetsPerBand]);
    void setupParameters() override;

    // Registration order is the index order within the band.
    TargetFloat feedbackAmount;
    TargetFloat feedbackFrequency;
    TargetFloat dynamics;
    IndexedPluginParameter<DistortionStyleType> style;
    TargetFloat drive;
    TargetFloat drivePan;
    TargetFloat bass;
    TargetFloat mid;
    TargetFloat treble;
    TargetFloat presence;
    TargetFloat mix;
    TargetFloat level;
    TargetFloat pan;
    IndexedPluginParameter<bool> enabled;
    TargetFloat crossoverFrequency;
};

// "Bands": Num Active Bands (1..6) and the six band sets, owning targets 5 + 13 per band.
class BandParameterSetList : public TargetParameterSetList<BandParameterSet> {
public:
    static constexpr int NumBands = 6;
    static constexpr std::int32_t FirstTarget = 5;

    BandParameterSetList(GenericParameterOwner* owner, ModulationMatrixOwner* matrixOwner);
};

// "Band n" again (same group as the band): the band's "Band n State".
class BandParameterSetExtension : public PluginParameterSet {
public:
    BandParameterSetExtension(GenericParameterOwner* owner, const std::string& name);
    void setupParameters() override;

    IndexedPluginParameter<SoloMuteState> state;
};

// The six state sets; attached to the "Bands" list as an extension once set up.
class BandParameterSetListExtension : public ParameterSetArray<BandParameterSetExtension> {
public:
    explicit BandParameterSetListExtension(GenericParameterOwner* owner);
};
