#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// The configuration every part of the modulation system reads: slot and target counts, the
// source kinds with the targets that are their own parameters, and how sources scale, clamp and
// ramp on each target. The plug-in object and the processor object each hold an identical copy,
// filled by the product while it builds its parameters; nothing changes it afterwards except an
// XLFO's kind switching between XLFO and snapped XLFO (main thread or audio thread, between
// chunks, never while the matrix computes).
//
// Numbering: targets 0 .. firstSlotTarget - 1 are parameter targets, firstSlotTarget + s is the
// level of slot s. Slots refer to sources and targets by index, -1 meaning none.

struct ModulationSourceEntry {
    enum Kind : std::int32_t {
        Unset = -1,
        XYAxis = 0,
        XLFO = 1,
        EnvelopeGenerator = 2,
        EnvelopeFollower = 3,
        MidiSource = 4,
        SnappedXLFO = 5,
    };

    std::int32_t kind = Unset;
    // Targets that are parameters of this source (-1 entries are skipped): a slot from this
    // source may not modulate anything its own signal is computed from.
    std::vector<std::int32_t> ownTargets;
};

struct ModulationTargetDescriptor {
    enum Kind : std::int32_t { Parameter = 0, Audio = 1 };

    // Above 0: the base value is cyclic with this period and ramps the shorter way round.
    float period = 0.0f;
    float defaultFactor = 1.0f;
    // Span that times the base ramp; 0 or less means maximum - minimum.
    float span = 0.0f;
    std::int32_t kind = Parameter;
    float maximum = 1.0f;
    float minimum = 0.0f;
    // Row of the source table that targets of this kind read.
    std::int32_t row = 0;
    // (source kind, factor); the first pair of a kind wins.
    std::vector<std::pair<std::int32_t, float>> factorOverrides;

    // The factor of a source kind on targets of this kind, before the target's depth.
    float factorFor(std::int32_t sourceKind) const;
};

class ModulationMatrixLayout {
public:
    // The product's counts: 50 slots, 195 targets, 2 source rows, 34 sources and 19 target
    // kinds. Kept entries stay as they are; new ones get defaults. firstSlotTarget is left
    // for the product to set.
    void setDefaults();
    void clear();

    std::int32_t numSources() const { return static_cast<std::int32_t>(sources.size()); }
    // Unset for an index outside the source list.
    std::int32_t sourceKind(std::int32_t source) const;
    // The descriptor of a target, or null when the target has none (or is outside the list).
    const ModulationTargetDescriptor* descriptorOf(std::int32_t target) const;
    // Index of the target kind of a target, -1 when it has none.
    std::int32_t targetKindOf(std::int32_t target) const;
    // Targets of the matrix: numTargets, but never fewer than the slot levels need.
    std::int32_t targetCount() const;

    std::int32_t firstSlotTarget = 0;
    std::int32_t numSlots = 0;
    std::int32_t numRows = 0;
    std::int32_t numTargets = 0;
    std::vector<ModulationSourceEntry> sources;
    std::vector<ModulationTargetDescriptor> targetKinds;
    // Per target index: the index of its record in targetKinds, -1 for none. Targets of one kind
    // share one record.
    std::vector<std::int32_t> targets;
};

// One comma-separated text naming a family of like targets or sources: for n = 1..count and
// each item, "<name> <n> <item>" (the number left out when count is 1, the blank after the name
// left out when the name is shorter than two characters). "XLFO", 2, {Freq, Glide} gives
// "XLFO 1 Freq,XLFO 1 Glide,XLFO 2 Freq,XLFO 2 Glide".
std::string makeNumberedChoiceList(const std::string& name, std::int32_t count,
                                   const std::vector<std::string>& items);
