#include "engine/shaping/NoiseFilter.h"

#include <chrono>
#include <random>

namespace {

std::uint32_t processSeed() {
    std::uint32_t r;
    try {
        std::random_device device;
        r = device();
    } catch (...) {
        r = static_cast<std::uint32_t>(std::chrono::steady_clock::now().time_since_epoch().count());
    }
    return (r & 0xFFFFFFu) + 1u;
}

} // namespace

NoiseFilter::NoiseFilter(wave::Environment* env) : NoiseFilter(env, processSeed()) {}

NoiseFilter::NoiseFilter(wave::Environment* env, std::uint32_t seed)
    : wave::Filter(env), level(env, 0.0f), inputForwarder(env, &input), peakHold(env), detector(env), capacitor(env),
      noiseState(seed) {
    peakHold.input = &inputForwarder;
    detector.input = &peakHold;
    capacitor.input = &detector;
    capacitor.steadyStateSource = &detector;
    detector.gainChangeDomain = GainChangeDomain::Linear;
    detector.purpose = Detector::Purpose::Expander;
    detector.kneeWidth.setTarget(0.0f, -1.0f);
    capacitor.attack.setTarget(5e-4f, -1.0f);
    passSettings();
}

void NoiseFilter::propertyChanged(AbstractProperty*) { passSettings(); }

void NoiseFilter::passSettings() {
    peakHold.holdTime.setTarget(hold.get(), -1.0f);
    detector.range.setTarget(range.get(), -1.0f);
    detector.ratio.setTarget(ratio.get(), -1.0f);
    capacitor.release.setTarget(release.get(), -1.0f);
    detector.threshold.setTarget(threshold.get(), -1.0f);
}

float NoiseFilter::nextNoise() {
    const std::uint32_t x1 = 1103515245u * noiseState + 12345u;
    const std::uint32_t x2 = 1103515245u * x1 + 12345u;
    noiseState = x2;
    constexpr float scale = 1.0f / 2147483648.0f;
    return (static_cast<float>(x1 & 0x7FFFFFFFu) * scale - 0.5f) + (static_cast<float>(x2 & 0x7FFFFFFFu) * scale - 0.5f);
}

void NoiseFilter::filter(wave::BasicBlock<float>* inputBlock, wave::BasicBlock<float>* outputBlock, std::int32_t n,
                         std::int32_t) {
    const wave::BasicBlock<float>* levelBlock = level.pull(n);
    const wave::BasicBlock<float>* gainBlock = capacitor.pull(n);
    const float* in = inputBlock->data;
    float* out = outputBlock->data;
    // nextNoise's two generator steps, with the second taken straight from the state as one
    // step of the squared generator (x2 = a²·x + (a·c + c), wrapping like the steps): the next
    // state then waits on one multiply-add per sample instead of two.
    constexpr std::uint32_t a = 1103515245u;
    constexpr std::uint32_t c = 12345u;
    constexpr std::uint32_t aa = a * a;
    constexpr std::uint32_t ac = a * c + c;
    constexpr float scale = 1.0f / 2147483648.0f;
    const bool constantLevel = levelBlock->isConstant();
    const bool constantGain = gainBlock->isConstant();
    std::uint32_t state = noiseState;
    for (std::int32_t i = 0; i < n; ++i) {
        const float l = constantLevel ? levelBlock->data[0] : levelBlock->data[i];
        const float g = constantGain ? gainBlock->data[0] : gainBlock->data[i];
        const std::uint32_t x1 = a * state + c;
        const std::uint32_t x2 = aa * state + ac;
        state = x2;
        const float noise =
            (static_cast<float>(x1 & 0x7FFFFFFFu) * scale - 0.5f) + (static_cast<float>(x2 & 0x7FFFFFFFu) * scale - 0.5f);
        out[i] = in[i] + noise * (l * g);
    }
    noiseState = state;
    outputBlock->setConstant(false);
}
