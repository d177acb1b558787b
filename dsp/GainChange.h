#pragma once

#include <cmath>
#include <cstdint>

// Whether a dynamics stage works on linear amplitudes (gain factors out) or on levels in dB
// (non-negative gain changes in dB out).
enum class GainChangeDomain : std::int32_t {
    Linear = 0,
    Decibels = 1,
};

// The output a gain computer gives for a silent input; a capacitor rests there. Read on the
// audio thread once per chunk (and per sample by a release that heads for it).
class SteadyStateSource {
public:
    virtual ~SteadyStateSource() = default;
    virtual float getSteadyStateValue() = 0;
};

namespace dynamics {

// Absolute tolerance of float comparisons in the DSP library.
inline constexpr float kEpsilon = 1.1920929e-7f;
inline constexpr double kLn10 = 2.302585092994046;
inline constexpr double kDbToLog = 0.1151292546497023; // ln(10) / 20

// 20·log10(v), floored at -180; magnitudes at or below 1e-10 (and NaN) give -180.
inline double levelToDb(double v) {
    if (!(v > 1e-10)) return -180.0;
    double db = 20.0 * std::log10(v);
    return db < -180.0 ? -180.0 : db;
}

inline double dbToGain(double db) {
    return std::exp(db * kDbToLog);
}

// Per-sample coefficient of a one-pole smoother that covers 90 % of a step in `samples`
// samples. Zero, negative or NaN lengths jump at once (coefficient 1) instead of dividing by
// zero.
inline double smoothingCoefficient(double samples) {
    if (!(samples > static_cast<double>(kEpsilon))) return 1.0;
    return 1.0 - std::exp(-kLn10 / samples);
}

} // namespace dynamics
