#pragma once

// Curves that parameters use as inner or outer curve pairs (value -> processing value and
// processing value -> display value). Plain functions: stateless, usable from any thread,
// including the audio thread inside valueToDsp.
using ValueCurve = float (*)(float);

float identityCurve(float x);

// 2^x through e^(x ln 2) in double precision.
float exp2Curve(float x);
// 2^x in single precision.
float pow2Curve(float x);
// log2(x); the inverse of both curves above.
float log2Curve(float x);

// 2^x above -3, a straight line from 0 at -log2(50) to 0.125 at -3, and 0 below: frequencies that
// can reach exactly zero.
float expFreqWithZeroCurve(float x);
float expFreqWithZeroCurveInverse(float y);

// 10^(x / 20), in double precision.
float dbToGain(float x);
// 20 log10|x|, never below -180 (magnitudes at or below 1e-10 give -180).
float gainToDb(float x);

// 0..100 onto -1..1 and back.
float percentToBipolar(float x);
float bipolarToPercent(float x);

float octavesToSemitones(float x);
float semitonesToOctaves(float x);

// Level knob from -1 to 1: quadratic up to -21.6 dB at a fifth of the travel, then 72 dB linear in
// decibels up to +36 dB.
float levelKnobToGain(float x);

// Piecewise-linear table curves (and their inverses, the same points with x and y exchanged).
// Odd-symmetric; |x| above 1 gives +-1.
float envelopeTimeCurve(float x);
float envelopeTimeCurveInverse(float y);
// 0 at or below 0, 1 above 1.
float followerTimeCurve(float x);
float followerTimeCurveInverse(float y);
// 0 at or below 0, 1 above 0.98; the inverse gives 0.98 above 1.
float lfoFrequencyCurve(float x);
float lfoFrequencyCurveInverse(float y);
