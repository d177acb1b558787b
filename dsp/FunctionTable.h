#pragma once

#include <cstdint>
#include <vector>

// A function of one variable worth tabulating: something too costly per sample (exponentials,
// a shaper evaluated twice, a sine) that a table of points read by linear interpolation
// replaces on the audio path.
class FunctionTableFunction {
public:
    virtual ~FunctionTableFunction() = default;
    virtual float value(double x) const = 0;
};

// A function sampled at a power-of-two number of points N over [minimum, maximum], plus one
// guard point equal to the last sample so that interpolation at the top reads no further.
// Built once (it allocates); lookups are read-only, allocate nothing and may run on any
// number of audio threads at once.
class FunctionTable {
public:
    // A default table has one point, 0, and reads 0 everywhere.
    FunctionTable() = default;

    // Samples `function` at N points, N the smallest power of two >= n (at least 2), from the
    // smaller to the larger of minimum and maximum. The interior abscissas accumulate the step
    // so the points sit where the tables always sat.
    static void build(FunctionTable& table, std::int32_t n, const FunctionTableFunction& function,
                      double minimum, double maximum);

    // Linear interpolation at x. The input is clamped to the table's range (NaN reads as its
    // minimum), so a value a hair outside it reads the end point, never the far end.
    float lookup(float x) const {
        float position = x * inverseStep - offset;
        position = clampPosition(position);
        const std::int32_t i = static_cast<std::int32_t>(position);
        const float* s = samples.data();
        return s[i] + (position - static_cast<float>(i)) * (s[i + 1] - s[i]);
    }

    // Block form: out[k] = lookup(in[k]) for k < n; in and out may be the same buffer. The
    // offset is taken in two parts (fraction, then integer) to keep the position exact to
    // float precision over long tables.
    void lookup(const float* in, float* out, std::int32_t n) const;

    std::int32_t getPointCount() const { return pointCount; }
    float getMinimum() const { return minimum; }
    float getInverseStep() const { return inverseStep; }
    float getOffset() const { return offset; }
    // The two parts of the offset the block form subtracts, and the N + 1 points, for block
    // kernels that do the same interpolation themselves.
    float getOffsetFraction() const { return offsetFraction; }
    std::int32_t getOffsetInteger() const { return offsetInteger; }
    const float* getSamples() const { return samples.data(); }
    // Point i for 0 <= i <= N (N is the guard point).
    float getSample(std::int32_t i) const { return samples[static_cast<std::size_t>(i)]; }

private:
    float clampPosition(float position) const {
        const float top = static_cast<float>(pointCount - 1);
        // Written so that NaN fails the first test and lands on 0.
        if (!(position > 0.0f)) return 0.0f;
        return position < top ? position : top;
    }

    float inverseStep = 0.0f;
    float offsetFraction = 0.0f;
    std::int32_t offsetInteger = 0;
    float minimum = 0.0f;
    float offset = 0.0f;
    std::int32_t pointCount = 1;
    // One point and its guard.
    std::vector<float> samples = std::vector<float>(2, 0.0f);
};
