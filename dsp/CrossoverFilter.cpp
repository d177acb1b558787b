#include "dsp/CrossoverFilter.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "dsp/wave/Environment.h"

namespace {

constexpr float splitEpsilon = 1.1920929e-7f;
// Just below the Nyquist angle, so that tan(w/2) stays finite.
constexpr float maximumOmega = 3.1315927f;
// The fastest the split follows its frequency. A modulation source that steps (an XLFO without
// glide) would otherwise move the split across the whole range between two samples; spread
// over a few milliseconds the jump no longer rings, while the sweeps of any LFO stay below it.
constexpr float maximumOctavesPerSecond = 2000.0f;

} // namespace

CrossoverFilter::CrossoverFilter(wave::Environment* env)
    : BiquadFilter(env, maxSections, 4), frequencyBus(env, 10.0f), frequencySource(frequencyBus.source) {
    frequencyBus.setRange(0.0f, 15.0f);
}

void CrossoverFilter::propertyChanged(AbstractProperty* property) {
    if (property == &response || property == &slope) {
        configured = false;
        return;
    }
    BiquadFilter::propertyChanged(property);
}

void CrossoverFilter::reset() {
    lastFrequency = -1.0f;
    BiquadFilter::reset();
}

void CrossoverFilter::configure() {
    static const std::int32_t orders[5] = {1, 2, 4, 6, 8};
    const std::int32_t slopeIndex = std::clamp<std::int32_t>(slope.get(), 0, 4);
    const std::int32_t d = orders[slopeIndex];
    order = d;
    doubled = (d % 2) == 0;
    const std::int32_t e = doubled ? d / 2 : d;
    std::int32_t f = e;
    invertCopy = response.get() == HighPass && (e % 2) != 0 && d != 1;
    if (!invertCopy && response.get() == AllPass) {
        if ((d % 2) != 0) {
            f = e / 2;
        } else {
            doubled = false;
        }
    }

    sectionCount = 0;
    for (std::int32_t i = 0; i < f / 2; ++i) {
        const float angle =
            (0.5f - static_cast<float>(2 * i + 1) / static_cast<float>(2 * f)) * std::numbers::pi_v<float>;
        sectionOrders[sectionCount] = 2;
        sectionQs[sectionCount] = 0.5f / std::cos(angle);
        ++sectionCount;
    }
    if ((f % 2) != 0) {
        sectionOrders[sectionCount] = 1;
        sectionQs[sectionCount] = 0.0f;
        ++sectionCount;
    }

    cascade.setSectionCount(std::max(1, sectionCount * (doubled ? 2 : 1)));
    cascade.requestReset();
    configured = true;
    lastFrequency = -1.0f;
}

void CrossoverFilter::computeSet(float log2Frequency) {
    const float fc = std::max(std::exp2(log2Frequency), 1.0f);
    const float omega =
        std::min(2.0f * std::numbers::pi_v<float> * fc / environment->getSampleRate(), maximumOmega);
    const float k = std::tan(omega * 0.5f);
    const Response shape = response.get();

    if (sectionCount == 0) {
        std::fill(coefficientSet, coefficientSet + 5, 0.0);
        coefficientSet[0] = 1.0;
        biquad::directFormToStateVariable(coefficientSet, stateVariableSet);
        return;
    }
    for (std::int32_t s = 0; s < sectionCount; ++s) {
        double* c = coefficientSet + 5 * s;
        if (sectionOrders[s] == 1) {
            const float h = 1.0f / (k + 1.0f);
            const float a1 = (k - 1.0f) * h;
            float b0, b1;
            if (shape == LowPass) {
                b0 = b1 = k * h;
            } else if (shape == HighPass) {
                b0 = h;
                b1 = -h;
            } else {
                b0 = a1;
                b1 = 1.0f;
            }
            c[0] = b0;
            c[1] = b1;
            c[2] = 0.0;
            c[3] = a1;
            c[4] = 0.0;
        } else {
            const float f = shape == HighPass ? k : 1.0f / k;
            const float f2 = f * f;
            const float fq = f / sectionQs[s];
            const double m = 1.0 / (static_cast<double>(fq) + 1.0 + static_cast<double>(f2));
            const double a2 = (1.0 - static_cast<double>(fq) + static_cast<double>(f2)) * m;
            if (shape == HighPass) {
                c[0] = m;
                c[1] = -2.0 * m;
                c[2] = m;
                c[3] = static_cast<double>(2.0f * f2 - 2.0f) * m;
            } else {
                const double a1 = static_cast<double>(2.0f - 2.0f * f2) * m;
                if (shape == LowPass) {
                    c[0] = m;
                    c[1] = 2.0 * m;
                    c[2] = m;
                } else {
                    c[0] = a2;
                    c[1] = a1;
                    c[2] = 1.0;
                }
                c[3] = a1;
            }
            c[4] = a2;
        }
    }
    if (doubled) {
        std::copy(coefficientSet, coefficientSet + 5 * sectionCount, coefficientSet + 5 * sectionCount);
        if (invertCopy) {
            double* last = coefficientSet + 5 * (2 * sectionCount - 1);
            for (int i = 0; i < 3; ++i) last[i] = -last[i];
        }
    }
    const int used = sectionCount * (doubled ? 2 : 1);
    for (int s = 0; s < used; ++s)
        biquad::directFormToStateVariable(coefficientSet + 5 * s, stateVariableSet + 5 * s);
}

void CrossoverFilter::computeCoefficients(std::int32_t n, Cascade& target) {
    if (!configured) configure();
    wave::BasicBlock<float>* block = wave::pullOrZero(frequencySource, environment, n);
    const float* values = block->data;
    const bool constant = block->isConstant();
    // The largest move per 4 samples. A filter that starts from rest (reset, rewired, or not run
    // in the last chunk) has no state to disturb and takes the first value as is.
    const float step = maximumOctavesPerSecond * 4.0f / environment->getSampleRate();
    if (target.resetState != 0) lastFrequency = -1.0f;
    const bool fresh = lastFrequency < 0.0f;
    // A block with one set for all of it runs in the cheaper direct form; one whose coefficients
    // change runs in state-variable form. The cascade converts the states at each switch, so
    // the output goes on seamlessly.
    const bool still = constant && (fresh || std::fabs(values[0] - lastFrequency) <= splitEpsilon);
    if (still && target.structure != DirectForm) setStructure(DirectForm, stateVariableSet);
    if (!still && target.structure != StateVariable) setStructure(StateVariable, coefficientSet);
    const double* const set = still ? coefficientSet : stateVariableSet;
    if (constant && (fresh || std::fabs(values[0] - lastFrequency) <= step)) {
        if (std::fabs(values[0] - lastFrequency) > splitEpsilon) {
            computeSet(values[0]);
            lastFrequency = values[0];
        }
        target.pushSegment(n, set, 1.0f);
        return;
    }
    std::int32_t pushed = 0;
    for (std::int32_t i = 0; i < n; i += 4) {
        // Small moves wait for the next multiple of 32 samples; a tenth of an octave is
        // followed within 4 samples.
        const float value = constant ? values[0] : values[i];
        const float threshold = (i % 32) == 0 ? splitEpsilon : 0.1f;
        if (std::fabs(value - lastFrequency) > threshold) {
            if (i > pushed) {
                target.pushSegment(i - pushed, set, 1.0f);
                pushed = i;
            }
            const float next = fresh && i == 0 ? value : lastFrequency + std::clamp(value - lastFrequency, -step, step);
            computeSet(next);
            lastFrequency = next;
        }
    }
    if (n > pushed) target.pushSegment(n - pushed, set, 1.0f);
}
