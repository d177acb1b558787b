#pragma once

#include <cstdint>

// Window types of makeAnalysisWindow; any other value gives a rectangular window.
enum AnalysisWindowType : std::int32_t {
    HannWindow = 1,
    HammingWindow = 2,
    KaiserWindow = 3, // parameter: sidelobe attenuation in dB
};

// Writes the `count` values with indices first ... first + count - 1 of a window of `length`
// points into `out`. When `sum` is given it receives the normalising sum: for Hann and Hamming
// a closed form of the whole window, for Kaiser the sum of the values written (added to the
// value already there when `first` is not 0, so a window may be made in several calls), for the
// rectangular window `count`. A periodic window of N points is made with length N + 1.
void makeAnalysisWindow(std::int32_t type, float* out, std::int32_t first, std::int32_t count,
                        std::int32_t length, float parameter, double* sum);

// Kaiser's beta for a sidelobe attenuation in dB (Kaiser and Schafer's rule).
double kaiserBeta(double attenuation);
// The modified Bessel function of the first kind of order 0.
double besselI0(double x);
