#include "dsp/FunctionTable.h"

#include <algorithm>
#include <cmath>

void FunctionTable::build(FunctionTable& table, std::int32_t n, const FunctionTableFunction& function,
                          double minimum, double maximum) {
    // Tables are a few thousand points at most; the bound only keeps the doubling finite.
    constexpr std::int32_t largest = 1 << 24;
    std::int32_t count = 2;
    if (n >= 3) {
        while (count < n && count < largest) count *= 2;
    }
    table.pointCount = count;
    table.samples.assign(static_cast<std::size_t>(count) + 1, 0.0f);

    const double lo = std::min(minimum, maximum);
    const double hi = std::max(minimum, maximum);
    table.minimum = static_cast<float>(lo);
    const double step = (hi - lo) / static_cast<double>(count - 1);
    table.inverseStep = step != 0.0 ? static_cast<float>(1.0 / step) : 0.0f;

    table.samples[0] = function.value(lo);
    double x = lo;
    for (std::int32_t i = 1; i <= count - 2; ++i) {
        x += step;
        table.samples[static_cast<std::size_t>(i)] = function.value(x);
    }

    // An empty range would divide by zero here; it reads point 0 instead.
    const double offset = hi > lo ? static_cast<double>(count - 1) * lo / (hi - lo) : 0.0;
    table.offset = static_cast<float>(offset);
    // Offsets beyond the int range (a narrow range far from 0) keep everything in the fraction.
    table.offsetInteger = std::fabs(offset) < 1.0e9 ? static_cast<std::int32_t>(offset) : 0;
    table.offsetFraction = static_cast<float>(offset - static_cast<double>(table.offsetInteger));

    const float last = function.value(hi);
    table.samples[static_cast<std::size_t>(count - 1)] = last;
    table.samples[static_cast<std::size_t>(count)] = last;
}

void FunctionTable::lookup(const float* in, float* out, std::int32_t n) const {
    const float* s = samples.data();
    const float integerOffset = static_cast<float>(offsetInteger);
    for (std::int32_t k = 0; k < n; ++k) {
        const float position = clampPosition((in[k] * inverseStep - offsetFraction) - integerOffset);
        const std::int32_t i = static_cast<std::int32_t>(position);
        out[k] = s[i] + (position - static_cast<float>(i)) * (s[i + 1] - s[i]);
    }
}
