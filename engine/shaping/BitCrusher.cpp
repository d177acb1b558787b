/*
 * Holds the input sample by sample under a per-sample drive read from the control bus. Each new
 * sample is quantised, optionally limited, and then repeated until the counter reaches the hold
 * length. The counter and the held value carry across blocks, and reset() makes the next sample be
 * taken at once.
 */
#include "engine/shaping/BitCrusher.h"

#include <algorithm>
#include <cmath>

BitCrusher::BitCrusher(wave::Environment* env) : wave::Filter(env), control(env, 0.0f) { setStateful(); }

void BitCrusher::reset() {
    counter = -1;
    held = 0.0f;
}

void BitCrusher::filter(wave::BasicBlock<float>* inputBlock, wave::BasicBlock<float>* outputBlock, std::int32_t n,
                        std::int32_t) {
    const wave::BasicBlock<float>* c = control.pull(n);
    const bool constant = c->isConstant();
    const float* in = inputBlock->data;
    float* out = outputBlock->data;
    const float holdRate = std::max(rate.get(), 0.0f);
    const float depth = bits.get();
    for (std::int32_t i = 0; i < n; ++i) {
        const float raw = constant ? c->data[0] : c->data[i];
        // NaN and out-of-range drives are held inside 0..1 (the hold length stays an int).
        const float drive = raw > 0.0f ? std::min(raw, 1.0f) : 0.0f;
        // For example, drive 0.5 and rate 500 give 0.25 · 500 = 125 samples per value, while drive
        // 0 gives hold 0 and a new value every sample.
        const std::int32_t hold = static_cast<std::int32_t>(std::min(drive * drive * holdRate, 1.0e9f));
        if (counter >= hold || counter == -1) {
            // In double: q · x stays finite for every float input.
            const double q = std::exp2(23.0 - std::sqrt(static_cast<double>(drive)) * (24.0 - depth));
            float v = static_cast<float>(std::floor(q * in[i] + 0.5) / q);
            if (limit.get()) v = std::copysign(std::min(std::fabs(v), 1.0f - 0.75f * drive), v);
            held = v;
            counter = 0;
        }
        ++counter;
        out[i] = held;
    }
    outputBlock->setConstant(false);
}
