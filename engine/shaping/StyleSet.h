#pragma once

#include <cstdint>

#include "engine/shaping/CabinetProcessor.h"
#include "engine/shaping/DistortionStyle.h"

// The process-wide style objects: the sixteen distortion styles (in DistortionStyleType order)
// and the four cabinet styles. The first processor of the process creates them and the last
// one deletes them; the count is kept under a process-wide mutex, so processors may be created
// and destroyed on any threads. Building the set computes every clip style's tables (main
// thread, a few milliseconds).
class StyleSet {
public:
    static constexpr std::int32_t CabinetCount = 4;

    // Counts one more user, creating the set for the first; returns the set.
    static const StyleSet& acquire();
    // Counts one user less, deleting the set after the last. Unbalanced calls do nothing.
    static void release();
    // Users counted now (for tests and diagnostics).
    static std::int32_t userCount();

    const DistortionStyle* style(std::int32_t type) const { return styles[type]; }
    const CabinetStyle* cabinet(std::int32_t speaker) const { return cabinets[speaker]; }
    // The cabinet a style uses, or null: Smooth Amp and Lead Amp speaker 1, Crunchy Amp 2,
    // Screaming Amp 3, Power Amp 4.
    const CabinetStyle* cabinetOf(std::int32_t type) const;

    // Registers the sixteen styles with their cabinets, in order, with a band's controller.
    template <class Controller>
    void registerWith(Controller& controller) const {
        for (std::int32_t i = 0; i < DistortionStyleTypeCount; ++i) controller.addStyle(styles[i], cabinetOf(i));
    }

    ~StyleSet();

private:
    StyleSet();

    const DistortionStyle* styles[DistortionStyleTypeCount];
    const CabinetStyle* cabinets[CabinetCount];
};

// Holds the style set for the lifetime of its owner (one per processor).
class StyleSetReference {
public:
    StyleSetReference() : set(&StyleSet::acquire()) {}
    ~StyleSetReference() { StyleSet::release(); }
    StyleSetReference(const StyleSetReference&) = delete;
    StyleSetReference& operator=(const StyleSetReference&) = delete;

    const StyleSet& get() const { return *set; }

private:
    const StyleSet* set;
};
