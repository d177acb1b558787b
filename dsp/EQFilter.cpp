/*
 * Designs the coefficient sets of one equaliser band and hands them to the biquad cascade in
 * segments. computeCoefficients pulls the frequency, Q and gain blocks and finds the samples where
 * the design must change. It pushes the set in use up to each such sample, then either redesigns
 * (takeUp runs refreshDesignInputs, gainRule and designAt) or, for gain-only moves under
 * sample-accurate gain, blends two sets designed at the ends of a one-decibel bracket
 * (interpolateGain). designAt builds the analog prototype and converts each section, bilinearly
 * for elliptic and all-pass designs and by magnitude matching otherwise. Property changes, unlink
 * and reset set lastFrequency to -1, which no frequency in 0..15 equals, so the next block
 * redesigns.
 */
#include "dsp/EQFilter.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "dsp/wave/Environment.h"

namespace {

using Prototype = AnalogFilterPrototype;

// The single-precision machine epsilon: parameter moves and prototype coordinates no larger than
// this count as no move and as zero.
constexpr float epsilon = 1.1920929e-7f;
// Just below the Nyquist angle, so that tan(w/2) stays finite.
constexpr float maximumOmega = 3.1315928f;
// Divided by the sample rate this gives tiltPivot in radians per sample, the unit of
// designFrequency, so the two can be compared in octaves.
constexpr double twoPi640 = 4021.238596594935;

// Encodes a pole-zero group's layout for designAt. It starts from the pole count; for four-pole
// groups only, it also sets one bit, from bit 4 up to bit 19, for each of the sixteen pole and
// zero coordinates that is zero within epsilon. Groups with other pole counts differ only by their
// count.
int groupSignature(const Prototype::PoleZeroGroup& group) {
    int signature = group.poleCount;
    if (group.poleCount == 4) {
        int bit = 4;
        for (int k = 0; k < 4; ++k) {
            const double coordinates[4] = {group.poles[k].real(), group.poles[k].imag(),
                                           group.zeros[k].real(), group.zeros[k].imag()};
            for (double c : coordinates) {
                if (std::fabs(c) <= epsilon) signature |= 1 << bit;
                ++bit;
            }
        }
    }
    return signature;
}

// Writes a unity section. Direct form puts 1 in out[0] and zeros elsewhere. State-variable form
// keeps out[0] at 0, which marks a flat section, and puts unit DC and Nyquist amplitudes in out[2]
// and out[4], the layout matchedCoefficients uses.
void identitySection(double* out, bool stateVariable) {
    out[0] = stateVariable ? 0.0 : 1.0;
    out[1] = 0.0;
    out[2] = stateVariable ? 1.0 : 0.0;
    out[3] = 0.0;
    out[4] = stateVariable ? 1.0 : 0.0;
}

} // namespace

// The section capacity is clamped to 1..maxSections; the default frequency 10 is 1024 Hz on the
// log2 scale.
EQFilter::EQFilter(wave::Environment* env, int sectionCapacity)
    : BiquadFilter(env, std::clamp(sectionCapacity, 1, maxSections), 4), frequencyBus(env, 10.0f),
      gainBus(env, 0.0f), qBus(env, 1.0f), tiltPivot(static_cast<float>(twoPi640 / env->getSampleRate())) {
    frequencyBus.setRange(0.0f, 15.0f);
    gainBus.setRange(-30.0f, 30.0f);
    qBus.setRange(0.025f, 40.0f);
    // Every slot up to maxSections, not only the capacity, starts as a direct-form unity section
    // before any design.
    for (int s = 0; s < maxSections; ++s) identitySection(currentSet + 5 * s, false);
    reset();
}

// The shapes whose response depends on gain. For all other shapes computeCoefficients reads the
// environment's zero block instead of pulling gainBus, and gainRule leaves the mix at 1.
bool EQFilter::hasGain(int s) {
    return s == Prototype::LowShelf || s == Prototype::LowShelfCentred || s == Prototype::HighShelf ||
           s == Prototype::HighShelfCentred || s == Prototype::TiltShelf || s == Prototype::Bell ||
           s == Prototype::Tilt;
}

// A range test over the Shape values from Bell to Notch: the shapes whose band refreshDesignInputs
// prewarps and whose pole-zero layout designAt watches.
bool EQFilter::isBandShape(int s) {
    return s >= Prototype::Bell && s <= Prototype::Notch;
}

// Setting sectionCount back to 1 makes updateSectionCount work the count out again unless it was
// last worked out as 1. tiltPivot is recomputed from the current sample rate.
void EQFilter::reset() {
    BiquadFilter::reset();
    lastFrequency = -1.0f;
    lastGain = 0.0f;
    bracketLow = 0.0f;
    bracketHigh = 0.0f;
    bracketValid = false;
    interpolated = false;
    sectionCount = 1;
    lastQ = 1.0f;
    designFrequency = 1.0f;
    tiltPivot = static_cast<float>(twoPi640 / environment->getSampleRate());
}

void EQFilter::unlink() {
    BiquadFilter::unlink();
    lastFrequency = -1.0f;
}

// Maps a slope index to an analog order. Indices up to 5 give 6(i+1) dB per octave, 5..6 adds 12
// dB per step and above 6 adds 24 dB per step; the order is dB per octave over 6. For example
// index 1 gives 12 dB and order 2, index 7 gives 72 dB and order 12, and index 8 gives 96 dB and
// order 16. On a cut, an index above 8.01 is the elliptic case and answers order 12.
float EQFilter::orderForSlope(int s, float index) const {
    if ((s == Prototype::LowPass || s == Prototype::HighPass) && index > 8.01f) return 12.0f;
    index = std::min(index, 8.0f);
    float perOctave;
    if (index <= -1.0f) {
        perOctave = 0.0f;
    } else if (index <= 5.0f) {
        perOctave = (index + 1.0f) * 6.0f;
    } else if (index <= 6.0f) {
        perOctave = 36.0f + (index - 5.0f) * 12.0f;
    } else {
        perOctave = 48.0f + (index - 6.0f) * 24.0f;
    }
    float order = perOctave / 6.0f;
    // Lower bounds per shape: cuts and band-pass may reach order 0, bell, skirt band-pass and
    // notch need 2, and all others 1; so index -1 yields 0, 2 or 1.
    float minimum = 1.0f;
    if (s == Prototype::LowPass || s == Prototype::HighPass || s == Prototype::BandPass) {
        minimum = 0.0f;
    } else if (s == Prototype::Bell || s == Prototype::BandPassSkirt || s == Prototype::Notch) {
        minimum = 2.0f;
    }
    order = std::max(order, minimum);
    // Snaps float error from the piecewise arithmetic back to a whole order; otherwise a value
    // such as 2.0001 would make the ceil in updateSectionCount count one order too many.
    if (std::fabs(order - std::round(order)) < 0.001f) order = std::round(order);
    return order;
}

void EQFilter::propertyChanged(AbstractProperty* property) {
    if (property == &enabled) {
        BiquadFilter::propertyChanged(property);
        if (enabled.get()) lastFrequency = -1.0f;
        return;
    }
    if (property == &coefficientCalculation) {
        lastFrequency = -1.0f;
        return;
    }
    const int s = shape.get();
    if (property == &shape || property == &slope) {
        lastFrequency = -1.0f;
        slopeIndex = std::round(slope.get());
        // Slope -1 (order 0) and slope 9 (elliptic) are the only indices for which a cut gets
        // primeOnReset false; index 0 already gives order 1.
        const bool cut = s == Prototype::LowPass || s == Prototype::HighPass;
        // Elliptic and gentle-slope cuts start from silence; everything else from its input.
        primeOnReset = !(cut && (slopeIndex > 8.01f || orderForSlope(s, slopeIndex) < 1.0f));
        // The cascade state is reset on every shape or slope change, before slope returns early; a
        // shape change goes on to pick the structure.
        cascade.requestReset(primeOnReset);
        if (property == &slope) return;
    }
    if (property == &shape || property == &sampleAccurateGain) {
        // State-variable form only when gain is sample-accurate and the shape has gain;
        // interpolateGain's flat-section blending depends on that form.
        const std::int32_t structure = sampleAccurateGain.get() && hasGain(s) ? StateVariable : DirectForm;
        setStructure(structure, currentSet);
        lastFrequency = -1.0f;
    }
}

void EQFilter::updateSectionCount() {
    const int s = shape.get();
    // The count follows the shape and the slope alone: worked out again only when one of them
    // (or the count, which a reset sets back to 1) is not what it was worked out for.
    if (s == countedShape && slopeIndex == countedSlope && sectionCount == countedSections) {
        // The cascade is told the count every block, even when nothing is recomputed.
        cascade.setSectionCount(sectionCount);
        return;
    }
    // Cuts at slope -1 and tilt get three sections and band-pass below index 1 gets six. Otherwise
    // the count is ceil(order) halved and rounded up: order 6 gives 3 sections, order 3 gives 2
    // and order 12 gives 6.
    int count;
    const float order = orderForSlope(s, slopeIndex);
    if (s == Prototype::Tilt) {
        count = 3;
    } else if ((s == Prototype::LowPass || s == Prototype::HighPass) && order < 1.0f) {
        count = 3;
    } else if (s == Prototype::BandPass && slopeIndex < 1.0f) {
        count = 6;
    } else {
        const int c = static_cast<int>(std::ceil(order));
        count = c / 2 + (c & 1);
    }
    // Clamped so that no set array of setSize doubles is written past its end.
    sectionCount = std::clamp(count, 1, maxSections);
    cascade.setSectionCount(sectionCount);
    countedShape = s;
    countedSlope = slopeIndex;
    countedSections = sectionCount;
}

void EQFilter::refreshDesignInputs() {
    // Frequency is log2 Hz capped at 20 and at least 1 Hz, turned into a digital angle; for
    // example 10 at 48 kHz gives 2π·1024/48000 ≈ 0.134 rad per sample.
    const float fc = std::max(std::exp2(std::min(lastFrequency, 20.0f)), 1.0f);
    designFrequency = 2.0f * std::numbers::pi_v<float> * fc / environment->getSampleRate();
    designQ = lastQ;
    // The prewarped Q is Q·(w/2)/tan(w/2) and stays at or below Q for w in 0..pi. At w = π/2 it is
    // about 0.785·Q; near maximumOmega it falls below 0.01·Q.
    if (coefficientCalculation.get() == RefinedPrewarped && isBandShape(shape.get())) {
        // Band edges move towards Nyquist under the frequency warping; widen the band to match.
        designQ = lastQ * (designFrequency / 2.0f) / std::tan(std::min(designFrequency, maximumOmega) / 2.0f);
    }
}

void EQFilter::designPrototype(float gainDb) {
    const int s = shape.get();
    int family = Prototype::Butterworth;
    float q = designQ;
    // Slope 9 on a cut selects the elliptic family at a fixed Q of 1; every other design is
    // Butterworth with designQ.
    if ((s == Prototype::LowPass || s == Prototype::HighPass) && slopeIndex > 8.01f) {
        family = Prototype::Elliptic;
        q = 1.0f;
    }
    const float order = orderForSlope(s, slopeIndex);
    const float omega = designFrequency;
    const float pivot = tiltPivot;

    float db = gainDb;
    if (hasGain(s)) db = std::clamp(db, -30.0f, 30.0f);
    // octaves is the distance of the design frequency from the tilt pivot, negative below it.
    const float octaves = std::log2(omega / pivot);
    // The reach limit acts only where the tilt raises gain away from the pivot. For example 24 dB
    // four octaves below gives 4·4.8+24 = 43.2, so the gain scales by 30/43.2 to about 16.7 dB. 12
    // dB three octaves below gives 19.2, under 30, and stays as it is.
    if (s == Prototype::Tilt && ((db > 0.0f && omega < pivot) || (db < 0.0f && omega > pivot))) {
        // Far from the pivot a steep tilt would pile up gain at the extremes; limit its reach.
        db *= 30.0f / std::max(std::fabs(octaves) * std::fabs(0.2f * db) + std::fabs(db), 30.0f);
    }
    const float linear = std::pow(10.0f, db / 20.0f);

    float sectionQ;
    if (s == Prototype::LowShelf || s == Prototype::LowShelfCentred || s == Prototype::HighShelf ||
        s == Prototype::HighShelfCentred || s == Prototype::TiltShelf || s == Prototype::Tilt) {
        // Shelf-type shapes map the user Q through a power curve that gives 0.125·√32 ≈ 0.707 at Q
        // 1; bells, cuts and the rest scale Q by defaultQ.
        sectionQ = 0.125f * std::pow(32.0f, 0.13554251f * std::log(q) + 0.5f);
    } else {
        sectionQ = q * defaultQ;
    }
    prototype.design(family, s, order, sectionQ, linear);
    if (s == Prototype::Tilt) {
        // A tilt is designed at the pivot; the user frequency acts only through this level offset
        // of -0.2·db·octaves dB. For example 6 dB one octave above the pivot lowers the level by
        // 1.2 dB.
        prototype.setFrequency(pivot, 1.0 / pivot);
        prototype.scaleGain(std::pow(10.0f, -0.2f * db * octaves / 20.0f));
    } else {
        prototype.setFrequency(omega, 1.0 / omega);
    }
}

void EQFilter::designAt(float gainDb, double* target) {
    const int oldShape = prototype.shape();
    const int oldGroups = prototype.groupCount();
    int oldSignatures[Prototype::maxGroups];
    // Signatures of the previous design are taken before designPrototype replaces it, for the
    // layout comparison below.
    for (int i = 0; i < oldGroups; ++i) oldSignatures[i] = groupSignature(prototype.group(i));

    designPrototype(gainDb);
    // Counts every call, bracket designs included.
    ++designCount;
    const int s = shape.get();
    const double omega = prototype.frequency();

    if (s == Prototype::HighPass && prototype.family() == Prototype::Butterworth &&
        prototype.order() < 1.0f) {
        // Sections that would act below 1.25 Hz only add rounding noise.
        const double floor = 2.5 * std::numbers::pi / environment->getSampleRate();
        // The floor 2.5π/fs is 1.25 Hz as a digital angle, and section 0 is always kept. A dropped
        // section gets fixed coefficients, centre 1 and splitIndex -1, so the matching rules treat
        // it as unsplit.
        for (int i = 1; i < prototype.sectionCount(); ++i) {
            Prototype::BiquadPrototype& section = prototype.section(i);
            if (section.centre * omega < floor) {
                section.setCoefficients(0.0, 1.0, 1.0, 0.0, 1.0, 1.0);
                section.centre = 1.0;
                section.splitIndex = -1;
            }
        }
    }

    // Only the set in use carries filter state, so designs into lowSet or highSet never request a
    // reset. Only the groups that both designs have are compared.
    if (target == currentSet && isBandShape(oldShape) && isBandShape(s)) {
        // A different pole-zero layout makes the old states meaningless for the new sections.
        const int groups = std::min(oldGroups, prototype.groupCount());
        for (int i = 0; i < groups; ++i) {
            if (groupSignature(prototype.group(i)) != oldSignatures[i]) {
                cascade.requestReset(primeOnReset);
                break;
            }
        }
    }

    const bool stateVariable = cascade.structure == StateVariable;
    // Elliptic and all-pass sections use the bilinear transform, with x = tan(w/2) as the prewarp
    // factor; maximumOmega keeps x finite.
    const bool bilinear = prototype.family() == Prototype::Elliptic || s == Prototype::AllPass;
    const double x = std::tan(std::min(static_cast<float>(omega), maximumOmega) / 2.0f);
    // A tilt's sections are matched as a centred low shelf, then a tilt shelf, then centred high
    // shelves for the third and every later section.
    static const int tiltClasses[3] = {Prototype::LowShelfCentred, Prototype::TiltShelf,
                                       Prototype::HighShelfCentred};
    for (int i = 0; i < sectionCount; ++i) {
        double* out = target + 5 * i;
        // Slots past the prototype's sections are filled with unity sections in the cascade's
        // structure, so all sectionCount slots hold a usable set.
        if (i >= prototype.sectionCount()) {
            identitySection(out, stateVariable);
            continue;
        }
        const Prototype::BiquadPrototype& section = prototype.section(i);
        if (bilinear) {
            section.toDigital(out, x, stateVariable);
            continue;
        }
        const double sectionOmega = section.centre * omega;
        const bool tilt = s == Prototype::Tilt;
        const int shapeClass = tilt ? tiltClasses[std::min(i, 2)] : s;
        // bandwidth is the section's own frequency for a tilt and 1/Q of the prototype otherwise.
        const double bandwidth = tilt ? sectionOmega : 1.0 / prototype.q();
        MatchContext context(section, shapeClass, section.splitIndex, sectionOmega, bandwidth,
                             coefficientCalculation.get());
        context.chooseFrequencies();
        solveMatchedSection(context, out, stateVariable);
    }
}

// Examples: 0.03 dB gives mix 0.6 and a design at 0.03 dB; 0.005 dB gives mix 0.1 and a design at
// 0.01 dB. Exactly 0 gives mix 0 and a design at +0.01 dB, so no design is made at 0 dB.
float EQFilter::gainRule(float gainDb) {
    mixValue = 1.0f;
    if (!hasGain(shape.get())) return gainDb;
    const float magnitude = std::fabs(gainDb);
    // Close to 0 dB the band fades out instead of designing ever flatter sections.
    if (magnitude < 0.05f) mixValue = magnitude * 20.0f;
    if (magnitude < 0.01f) return gainDb < 0.0f ? -0.01f : 0.01f;
    return gainDb;
}

// Redesigns the set in use at exactly these parameters and drops any gain bracket. The bracket
// collapses onto the designed gain, so a following interpolateGain can reuse this set as one end.
void EQFilter::takeUp(float frequency, float gainDb, float q) {
    lastFrequency = frequency;
    lastQ = q;
    lastGain = gainDb;
    refreshDesignInputs();
    const float x = gainRule(gainDb);
    designAt(x, currentSet);
    interpolated = false;
    bracketValid = false;
    bracketLow = bracketHigh = x;
}

// Reuses a set already designed at exactly this gain at either end of the previous bracket, the
// high end winning when both match; otherwise designs one. The caller passes copies, because
// target may be lowSet or highSet itself.
void EQFilter::fillBracketSet(float gainDb, double* target, const double* previousLow, float previousLowGain,
                              const double* previousHigh, float previousHighGain) {
    const double* source = nullptr;
    if (previousLow != nullptr && previousLowGain == gainDb) source = previousLow;
    if (previousHigh != nullptr && previousHighGain == gainDb) source = previousHigh;
    if (source != nullptr) {
        std::copy(source, source + 5 * sectionCount, target);
    } else {
        designAt(gainDb, target);
    }
}

void EQFilter::interpolateGain(float gainDb) {
    lastGain = gainDb;
    const float x = gainRule(gainDb);
    // Inside a valid bracket only the blend below runs, with no design.
    if (!(bracketValid && bracketLow <= x && x <= bracketHigh)) {
        float low, high;
        // The bracket moves one decibel towards x from its nearer end, pinned to [29, 30] or [-30,
        // -29] at the range limits. For example bracket [2, 3] with x = 3.4 becomes [3, 4] and
        // reuses the set at 3.
        if (x > bracketHigh) {
            low = bracketHigh;
            high = bracketHigh + 1.0f;
            if (high > 30.0f) {
                low = 29.0f;
                high = 30.0f;
            }
        } else {
            low = bracketLow - 1.0f;
            high = bracketLow;
            if (low < -30.0f) {
                low = -30.0f;
                high = -29.0f;
            }
        }
        // A bracket crossing 0 dB becomes [0.01, 1.01] or [-1.01, -0.01], so neither end sits in
        // the fade region. For example a collapsed bracket at -0.5 with x = 0.3 would give [-0.5,
        // 0.5] and becomes [0.01, 1.01].
        if (low <= 0.0f && high >= 0.0f) {
            low = x >= 0.0f ? 0.01f : -1.01f;
            high = x >= 0.0f ? 1.01f : -0.01f;
        }
        // A jump past the next decibel, say from bracket [2, 3] to x = 5.5, is designed exactly
        // instead, and the bracket collapses onto it.
        if (x < low || x > high) {
            designAt(x, currentSet);
            interpolated = false;
            bracketValid = false;
            bracketLow = bracketHigh = x;
            return;
        }
        // Sets already designed at an end of the new bracket are reused: the previous bracket's
        // ends, or the exact design in use.
        const int used = 5 * sectionCount;
        const double* oldLow = nullptr;
        const double* oldHigh = nullptr;
        if (bracketValid) {
            // Copies are needed because fillBracketSet overwrites lowSet and highSet while the old
            // ends may still be read.
            std::copy(lowSet, lowSet + used, spareLow);
            std::copy(highSet, highSet + used, spareHigh);
            oldLow = spareLow;
            oldHigh = spareHigh;
        } else if (!interpolated) {
            // After takeUp the exact set in use becomes a reusable end, tagged with bracketLow,
            // which equals the gain it was designed at.
            std::copy(currentSet, currentSet + used, spareLow);
            oldLow = spareLow;
        }
        fillBracketSet(low, lowSet, oldLow, bracketLow, oldHigh, bracketHigh);
        fillBracketSet(high, highSet, oldLow, bracketLow, oldHigh, bracketHigh);
        bracketLow = low;
        bracketHigh = high;
        bracketValid = true;
        // The blend works on copies, so lowSet and highSet keep the exact designs for reuse by the
        // next bracket.
        std::copy(lowSet, lowSet + used, workLow);
        std::copy(highSet, highSet + used, workHigh);
        if (cascade.structure == StateVariable) {
            // A flat section has no poles to blend from: give it the other end's poles and a
            // numerator that cancels them, so the blend moves only the response, not the state.
            for (int i = 0; i < sectionCount; ++i) {
                double* a = workLow + 5 * i;
                double* b = workHigh + 5 * i;
                // Two passes with a swap, so either end can be the flat one; when both ends are
                // flat, neither changes.
                for (int pass = 0; pass < 2; ++pass) {
                    if (a[0] == 0.0 && b[0] != 0.0) {
                        // A flat section (out[0] of 0) keeps its level L as both amplitudes and
                        // gets a[3] = (b1 - b0)·L = √x/γ·L. That equals √y/γ for y = L²·x, for
                        // which matchedCoefficients' direct form gives a numerator L times its
                        // denominator, with the other end's poles.
                        const double level = a[2];
                        a[0] = b[0];
                        a[1] = b[1];
                        a[2] = level;
                        a[4] = level;
                        a[3] = (b[1] - b[0]) * level;
                    }
                    std::swap(a, b);
                }
            }
        }
    }
    // Brackets are one decibel wide, so fraction runs 0..1. For example x = 3.4 in [3, 4] blends
    // 60% of the low set with 40% of the high set, coefficient by coefficient.
    const double fraction = x - bracketLow;
    for (int i = 0; i < 5 * sectionCount; ++i) {
        currentSet[i] = workLow[i] + (workHigh[i] - workLow[i]) * fraction;
    }
    interpolated = true;
}

void EQFilter::computeCoefficients(std::int32_t n, Cascade& target) {
    // Runs first so that every design in this block fills the right number of slots.
    updateSectionCount();
    const bool gainShape = hasGain(shape.get());
    const wave::BasicBlock<float>* frequencyBlock = frequencyBus.pull(n);
    const wave::BasicBlock<float>* qBlock = qBus.pull(n);
    const wave::BasicBlock<float>* gainBlock = gainShape ? gainBus.pull(n) : environment->getZeroBlock();
    const float* f = frequencyBlock->data;
    const float* q = qBlock->data;
    const float* g = gainBlock->data;

    auto moved = [&](std::int32_t i) {
        return std::fabs(f[i] - lastFrequency) > epsilon || std::fabs(g[i] - lastGain) > epsilon ||
               std::fabs(q[i] - lastQ) > epsilon;
    };

    // With all three blocks constant there is at most one design per block. A set left
    // interpolated by an earlier block is replaced by an exact design even when nothing moved.
    if (frequencyBlock->isConstant() && qBlock->isConstant() && gainBlock->isConstant()) {
        if (interpolated || moved(0)) takeUp(f[0], g[0], q[0]);
        target.pushSegment(n, currentSet, mixValue);
        return;
    }

    std::int32_t pushed = 0;
    // Without sample-accurate gain, gain moves are taken only at the 32-sample checks, like slow
    // frequency and Q moves. A frequency jump above 0.1 (about 7% in Hz) is taken at any fourth
    // sample.
    if (!sampleAccurateGain.get() || gainBlock->isConstant()) {
        for (std::int32_t i = 0; i < n; i += 4) {
            bool take = std::fabs(f[i] - lastFrequency) > 0.1f;
            if (!take && (i % 32) == 0) take = interpolated || moved(i);
            if (!take) continue;
            // The set in use is pushed for the samples before i before it is replaced, so each
            // segment carries the design that held over it.
            if (i > pushed) {
                target.pushSegment(i - pushed, currentSet, mixValue);
                pushed = i;
            }
            takeUp(f[i], g[i], q[i]);
        }
    } else {
        // Gain moves are taken up at most once per `stride` samples, so that the segments of
        // a block always fit the cascade's timeline (which keeps a limited number per block and
        // would otherwise hold the last gain until the block ends, then jump). The stride is 1
        // for blocks no longer than the timeline and a power of two up to 4 otherwise, so the
        // frequency checks at every fourth sample fall on it too.
        const std::int32_t capacity = std::max(target.coefficients.capacity(), 1);
        std::int32_t stride = 1;
        while (stride < 4 && stride * capacity < n) stride *= 2;
        for (std::int32_t j = 0; j < n; j += stride) {
            bool frequencyOrQ = false;
            if ((j % 4) == 0) {
                const float df = std::fabs(f[j] - lastFrequency);
                // Frequency and Q are checked only on multiples of 4, slow moves only on multiples
                // of 32. A gain-only move at any stride sample goes to interpolateGain instead of
                // a redesign.
                frequencyOrQ =
                    df > 0.1f || ((j % 32) == 0 && (df > epsilon || std::fabs(q[j] - lastQ) > epsilon));
            }
            if (!frequencyOrQ && !(std::fabs(g[j] - lastGain) > epsilon)) continue;
            if (j > pushed) {
                target.pushSegment(j - pushed, currentSet, mixValue);
                pushed = j;
            }
            if (frequencyOrQ) {
                takeUp(f[j], g[j], q[j]);
            } else {
                interpolateGain(g[j]);
            }
        }
    }
    // The rest of the block keeps the last set.
    if (n > pushed) target.pushSegment(n - pushed, currentSet, mixValue);
}
