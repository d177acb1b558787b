#pragma once

#include <complex>
#include <cstdint>

// Butterworth quality factor: the default section damping and the reference of Q scaling.
inline constexpr float defaultQ = 0.70710677f;
// Smallest damping coefficient that Q scaling may produce (limits a section's Q to about 28).
inline constexpr float minimumCoefficient = 0.05f * defaultQ;

// A continuous-time transfer function evaluated at real frequencies (same unit as the cutoff,
// hertz in practice). Designs are normalised to a cutoff of 1 and moved by setFrequency
// without redesign. Not safe for concurrent use; the array forms do not allocate.
class AnalogFilterPrototypeBase {
public:
    virtual std::complex<double> response(double frequency) const = 0;
    virtual void magnitudesSquared(const float* frequencies, float* out, int count) const;
    virtual double magnitudeSquared(double frequency) const;
    virtual void phases(const float* frequencies, float* out, int count) const;
    // Callers pass f and 1/f; the cutoff is kept at or below 1e6, its inverse at or above 1e-6.
    virtual void setFrequency(double frequency, double inverseFrequency);

    double frequency() const { return frequency_; }
    double inverseFrequency() const { return inverseFrequency_; }

protected:
    AnalogFilterPrototypeBase() = default;
    AnalogFilterPrototypeBase(const AnalogFilterPrototypeBase&) = default;
    AnalogFilterPrototypeBase& operator=(const AnalogFilterPrototypeBase&) = default;
    // Prototypes live by value inside their owners and are never deleted through a base pointer.
    ~AnalogFilterPrototypeBase() = default;

    double inverseFrequency_ = 0.0;
    double frequency_ = 0.0;
};

// Cascade of up to eight analog second-order sections designed for one of thirteen shapes.
class AnalogFilterPrototype final : public AnalogFilterPrototypeBase {
public:
    enum Family : std::int32_t { Butterworth = 0, Elliptic = 3 };

    enum Shape : std::int32_t {
        LowPass = 0,
        LowShelf = 1,
        LowShelfCentred = 2,
        HighPass = 3,
        HighShelf = 4,
        HighShelfCentred = 5,
        TiltShelf = 6,
        Bell = 7,
        BandPass = 8,
        BandPassSkirt = 9,
        Notch = 10,
        AllPass = 11,
        Tilt = 12,
    };

    static constexpr int maxSections = 8;
    static constexpr int maxGroups = 8;

    // One analog section H(s) = (b2 s² + b1 s + b0) / (a2 s² + a1 s + a0) at s = j f / cutoff.
    class BiquadPrototype final : public AnalogFilterPrototypeBase {
    public:
        BiquadPrototype() = default;

        std::complex<double> response(double frequency) const override;
        void magnitudesSquared(const float* frequencies, float* out, int count) const override;
        double magnitudeSquared(double frequency) const override;
        void setFrequency(double frequency, double inverseFrequency) override;
        // Adds the section's phase at each frequency to out (single precision, polynomial arctangent).
        virtual void addPhases(const float* frequencies, float* out, int count) const;
        // Multiplies out by the squared magnitude at each frequency (single precision).
        void multiplyMagnitudesSquared(const float* frequencies, float* out, int count) const;

        // Frequencies (the unit of setFrequency) where the squared magnitude is stationary,
        // ascending; answers how many (0..2). First-order sections have none.
        int findExtrema(double& first, double& second) const;
        // Bilinear transform with x = tan of half the section's normalised digital angle; writes
        // five doubles in direct form (b0, b1, b2, a1, a2) or state-variable form
        // (g, k, c_lp, c_bp, c_hp).
        void toDigital(double* out, double x, bool stateVariable) const;

        bool isSecondOrder() const;

        void setCoefficients(double b2, double b1, double b0, double a2, double a1, double a0);
        double b2() const { return b2_; }
        double b1() const { return b1_; }
        double b0() const { return b0_; }
        double a2() const { return a2_; }
        double a1() const { return a1_; }
        double a0() const { return a0_; }
        // The squared magnitude as polynomials in f² (numerator num4·y² + num2·y + num0 over the
        // denominator likewise), scaled by the section's frequency; built on demand.
        double num4() const { return buildCache(), num4_; }
        double num2() const { return buildCache(), num2_; }
        double num0() const { return buildCache(), num0_; }
        double den4() const { return buildCache(), den4_; }
        double den2() const { return buildCache(), den2_; }
        double den0() const { return buildCache(), den0_; }
        void scaleNumerator(double factor);
        void scaleQ(float factor);

        double centre = 1.0;          // relative characteristic frequency of the section
        std::int32_t splitIndex = -1; // 0 / 1 when a four-pole group was split into two sections
        float damping = defaultQ;     // sin of the Butterworth pole angle, scaled by Q

    private:
        void buildCache() const;

        mutable bool cacheValid_ = false;
        mutable double num4_ = 0, num2_ = 0, num0_ = 0, den4_ = 0, den2_ = 0, den0_ = 0;
        double b2_ = 0, b1_ = 0, b0_ = 0;
        double a2_ = 0, a1_ = 0, a0_ = 0;
    };

    // One first- or second-order factor of the low-pass design. A zero at infinity is stored
    // as (+inf, 0).
    struct PoleZeroGroup {
        std::complex<double> poles[4];
        std::complex<double> zeros[4];
        std::int32_t poleCount = 0;
        double gain = 1.0;
        double centre = 1.0;
        double damping = 1.0;
    };

    AnalogFilterPrototype() = default;
    AnalogFilterPrototype(const AnalogFilterPrototype&) = default;
    AnalogFilterPrototype& operator=(const AnalogFilterPrototype&) = default;

    // Replaces the groups and sections in use; the frequency is kept. Gain is linear.
    void design(int family, int shape, float order, float q, float gain);
    // Multiplies the cascade by factor, spread evenly over the sections' numerators.
    void scaleGain(float factor);

    std::complex<double> response(double frequency) const override;
    void magnitudesSquared(const float* frequencies, float* out, int count) const override;
    double magnitudeSquared(double frequency) const override;
    void phases(const float* frequencies, float* out, int count) const override;
    void setFrequency(double frequency, double inverseFrequency) override;

    int sectionCount() const { return sectionCount_; }
    int groupCount() const { return groupCount_; }
    const BiquadPrototype& section(int index) const { return sections_[index]; }
    BiquadPrototype& section(int index) { return sections_[index]; }
    const PoleZeroGroup& group(int index) const { return groups_[index]; }
    int family() const { return family_; }
    int shape() const { return shape_; }
    float gain() const { return gain_; }
    float order() const { return order_; }
    float q() const { return q_; }

private:
    void designButterworth(double order, float gain);
    void designFixedThreeSections(double order, float gain);
    void designElliptic(int order);
    void applyGainRule(PoleZeroGroup& group, double x) const;
    void invertGroup(PoleZeroGroup& group) const;
    void bandTransformGroup(PoleZeroGroup& group, double bandwidth) const;
    void allPassGroup(PoleZeroGroup& group) const;
    void buildSections();
    void applySectionQ(float sectionQ, bool fixedDesign);
    bool isCentredShape() const;
    bool isGainShape() const;
    bool isBandShape() const;

    BiquadPrototype sections_[maxSections];
    std::int32_t family_ = Butterworth;
    float gain_ = 1.0f;
    std::int32_t sectionCount_ = 0;
    std::int32_t groupCount_ = 0;
    float order_ = 0.0f;
    PoleZeroGroup groups_[maxGroups];
    float q_ = defaultQ;
    std::int32_t shape_ = LowPass;
};
