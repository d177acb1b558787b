#pragma once

#include <cstdint>

#include "dsp/AnalogFilterPrototype.h"
#include "dsp/BiquadFilter.h"
#include "dsp/FloatParameter.h"
#include "foundation/Property.h"

// One band of a parametric equaliser: a biquad cascade designed from an analog prototype of
// one of thirteen shapes. Frequency (log2 Hz), gain (dB) and Q arrive as smoothed blocks and
// may move inside a block; coefficients are redesigned at most every 4 samples for fast
// frequency moves and every 32 samples for slow ones. Butterworth-family sections are turned
// into digital sections by matching magnitudes, so the analog curve keeps its shape up to the
// Nyquist frequency; elliptic and all-pass designs use the bilinear transform. A gain within
// 0.05 dB of 0 fades the band out, and at 0 dB the band costs nothing. With sample-accurate
// gain, gain modulation interpolates between sets designed one decibel apart instead of
// redesigning every sample. Audio thread only, apart from construction and reading the
// prototype (the owner's display copies it between blocks). Nothing here allocates.
class EQFilter : public BiquadFilter {
public:
    // How the match frequencies are chosen: 0 the plain rules with a tight flatness test,
    // 1 the refined rules, 2 the refined rules with the bandwidth of band shapes prewarped.
    enum CoefficientCalculation : std::int32_t { Plain = 0, Refined = 1, RefinedPrewarped = 2 };

    static constexpr int maxSections = AnalogFilterPrototype::maxSections;
    static constexpr int setSize = maxSections * 5;

    // What the magnitude match of one analog section works with. Frequencies are digital
    // angular frequencies in radians per sample (0..pi); the section's frequency has been set
    // to the design frequency in the same unit, so its squared magnitude at w is the target.
    struct MatchContext {
        MatchContext(const AnalogFilterPrototype::BiquadPrototype& analog, int shapeClass, int split,
                     double sectionOmega, double bandwidth, int calculation);

        double magnitudeSquared(double omega) const { return section.magnitudeSquared(omega); }
        // Drops extrema outside the bound b (none when b <= 0) or, with a tolerance a != 0,
        // those that hardly differ from the magnitude at DC or at the reference.
        void pruneExtrema(double a, double b);
        // Picks the match frequencies and the reference by the section's shape.
        void chooseFrequencies();

        const AnalogFilterPrototype::BiquadPrototype& section;
        int shape;
        int splitIndex;
        bool refined;
        double omegaC;
        double bandwidth;
        double dc = 0.0, infinity = 0.0;
        double omega1 = 0.0, omega2 = 0.0, omega3 = 0.0;
        double omegaN = 0.0;
        int count = 0, firstCount = 0;
        double m1 = 0.0, m2 = 0.0;
        double tolerance;
        double limit1, limit2, limit3;
        float nearness = 0.0f;
        float damping = 0.0f;
        bool twoPoint = false;
        bool null = false;
        bool symmetric = false;
        bool bandLike = false;

    private:
        void lowPassRule();
        void highPassRule();
        void shelfRule();
        void bellRule();
        void plainBellRule();
        void refinedBellRule();
        void plainBandPassRule();
        void refinedBandPassRule();
        void plainNotchRule();
        void refinedNotchRule();
        void notchWithoutNull();
    };

    EQFilter(wave::Environment* env, int sectionCapacity);

    void computeCoefficients(std::int32_t n, Cascade& cascade) override;
    void propertyChanged(AbstractProperty* property) override;
    void reset() override;
    void unlink() override;

    // Solves for the digital section whose squared magnitude equals the analog one at DC, at
    // the reference and at the match frequencies; writes five coefficients in direct form or
    // state-variable form.
    static void solveMatchedSection(const MatchContext& context, double* out, bool stateVariable);
    // The section with DC amplitude t, Nyquist amplitude v, E = g², X = (2Rg)², Y = (c_bp g)².
    static void matchedCoefficients(double t, double v, double e, double x, double y, double* out,
                                    bool stateVariable);

    // The analog design in use, its frequency in radians per sample.
    const AnalogFilterPrototype& getPrototype() const { return prototype; }
    // Designs the coefficient set of every section at a gain (dB) from the last frequency and Q.
    void designAt(float gainDb, double* target);

    // Declared in the order a block reads them: the fields every block reads, the parameter
    // buses, the set in use, then what only a redesign touches, so that a filter whose
    // parameters rest costs few cache lines per block.
    Property<CoefficientCalculation> coefficientCalculation{this, Plain};
    Property<bool> sampleAccurateGain{this, false};
    Property<AnalogFilterPrototype::Shape> shape{this, AnalogFilterPrototype::Bell};
    // -1..9: 0, 6, 12, 18, 24, 30, 36, 48, 72, 96 dB per octave; 9 is an elliptic cut.
    LimitedProperty<float> slope{this, -1.0f, 9.0f, 1.0f};
    float lastFrequency = -1.0f;
    float lastGain = 0.0f;
    float lastQ = 1.0f;
    float mixValue = 1.0f;
    float slopeIndex = 1.0f;
    std::int32_t sectionCount = 1;
    bool interpolated = false;

private:
    // What the section count was last worked out for (a shape that exists never matches -1).
    int countedShape = -1;
    float countedSlope = 0.0f;
    std::int32_t countedSections = 0;

public:
    // Centre or cutoff frequency as log2 of hertz, 0..15.
    FloatParameterBus frequencyBus;
    // dB, -30..30 (shapes with gain only).
    FloatParameterBus gainBus;
    // 0.025..40.
    FloatParameterBus qBus;

    double currentSet[setSize] = {};
    AnalogFilterPrototype prototype;
    double lowSet[setSize] = {};
    double highSet[setSize] = {};
    float bracketLow = 0.0f;
    float bracketHigh = 0.0f;
    float designQ = 1.0f;
    float designFrequency = 1.0f;
    float tiltPivot;
    // Designs run so far: the audio-thread cost that gain interpolation saves.
    std::int64_t designCount = 0;

private:
    static bool hasGain(int shape);
    static bool isBandShape(int shape);
    float orderForSlope(int shapeValue, float index) const;
    void designPrototype(float gainDb);
    void refreshDesignInputs();
    // Applies the fade rule near 0 dB: sets the mix value and answers the gain to design at.
    float gainRule(float gainDb);
    void takeUp(float frequency, float gainDb, float q);
    void interpolateGain(float gainDb);
    void fillBracketSet(float gainDb, double* target, const double* previousLow, float previousLowGain,
                        const double* previousHigh, float previousHighGain);
    void updateSectionCount();

    bool primeOnReset = true;
    bool bracketValid = false;
    // Scratch copies of the bracket sets while a bracket moves.
    double spareLow[setSize] = {};
    double spareHigh[setSize] = {};
    // The bracket sets as blended (flat sections given the other end's poles).
    double workLow[setSize] = {};
    double workHigh[setSize] = {};
};
