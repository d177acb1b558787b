#pragma once

#include <cstdint>

#include "engine/shaping/WaveShaper.h"

// The constants of the sixteen clip styles, in the order of the distortion styles: the curve
// with its exponent and negative-half scale, the drive range in dB over drive 0..1, the level
// at which a sine leaves with the output trim added, and that trim. None is level-linked.
struct ClipStyleConstants {
    std::int32_t curve;
    float exponent;
    float negativeScale;
    float minimumDb;
    float maximumDb;
    float referenceDb;
    float trimDb;
};

inline constexpr std::int32_t ClipStyleCount = 16;

inline constexpr ClipStyleConstants clipStyleConstants[ClipStyleCount] = {
    {WaveShaper::DivAbs, 0.8f, 0.5f, -24.0f, 12.0f, -10.0f, -0.3f},         // Clean Tube
    {WaveShaper::Tube, 1.0f, 1.0f, -20.0f, 6.0f, -12.0f, -0.5f},            // Warm Tube
    {WaveShaper::Tube, 1.0f, 1.0f, -18.0f, 48.0f, -30.0f, -1.0f},           // Broken Tube
    {WaveShaper::Sine, 1.0f, 1.0f, -6.0f, 24.0f, -18.0f, 0.0f},             // Clean Tape
    {WaveShaper::PolynomeOrder3, 1.0f, 1.0f, -6.0f, 24.0f, -18.0f, 0.0f},   // Warm Tape
    {WaveShaper::PolynomeOrder2, 1.0f, 1.0f, -6.0f, 36.0f, -24.0f, 0.0f},   // Old Tape
    {WaveShaper::ArcTan, 1.0f, 0.2f, -12.0f, 24.0f, -12.0f, 3.0f},          // Smooth Amp
    {WaveShaper::ArcTan, 0.8f, 0.75f, 24.0f, 60.0f, -40.0f, 17.0f},         // Crunchy Amp
    {WaveShaper::ArcTan, 0.8f, 0.5f, 15.0f, 87.0f, -33.0f, 17.0f},          // Lead Amp
    {WaveShaper::Tube, 1.0f, 1.0f, -40.0f, 70.0f, 0.0f, -40.0f},            // Screaming Amp
    {WaveShaper::ArcTan, 1.0f, 0.5f, -12.0f, 92.0f, -12.0f, -12.0f},        // Power Amp
    {WaveShaper::PolynomeOrder3, 1.0f, 1.0f, -6.0f, 24.0f, -18.0f, 0.0f},   // Gentle Saturation
    {WaveShaper::DivAbs, 1.0f, 1.0f, -2.0f, 72.0f, -32.0f, 3.0f},           // Heavy Saturation
    {WaveShaper::PolynomeOrder3, 1.0f, 1.0f, -3.46f, 24.0f, -20.0f, 0.0f},  // Smudge
    {WaveShaper::Rectify, 1.0f, 1.0f, 0.0f, 75.0f, -32.0f, -1.5f},          // Rectify
    {WaveShaper::Sine, 1.0f, 1.0f, 0.0f, 24.0f, -24.0f, 0.0f},              // Destroy
};
