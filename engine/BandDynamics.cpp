/*
 * Implements the band processing's control filters. A shared chain turns the input level into a
 * gain change in dB, and a per-band stage scales it by Dynamics and converts it to a gain. The
 * file also holds the Feedback Frequency to delay conversion and the feedback gain. Each filter
 * builds its result in filter by pulling its wired producer for n samples, then either publishes
 * that block or writes into the output block.
 */
#include "engine/BandDynamics.h"

#include <cmath>

// ---------------------------------------------------------------------------------------------
// CompanderGainChange

CompanderGainChange::CompanderGainChange(wave::Environment* env, wave::Producer* in)
    : wave::Filter(env, in, NoOwnBlock),
      inputForwarder(env, &input),
      levelConverter(env),
      detector(env),
      smoother(env) {
    // Wires the chain inputForwarder → levelConverter (gain to dB) → detector (an expander working
    // in dB) → smoother, so pulling the smoother pulls the whole chain.
    levelConverter.conversion = DBConverter::GainToDecibels;
    levelConverter.input = &inputForwarder;
    detector.purpose = Detector::Purpose::Expander;
    detector.gainChangeDomain = GainChangeDomain::Decibels;
    detector.threshold.setTarget(-6.0f, 0.0f);
    detector.ratio.setTarget(2.0f, 0.0f);
    detector.kneeWidth.setTarget(12.0f, 0.0f);
    detector.range.setTarget(36.0f, 0.0f);
    detector.input = &levelConverter;
    smoother.attack.setTarget(0.5f, 0.0f);
    smoother.release.setTarget(0.0002f, 0.0f);
    smoother.input = &detector;
}

// The filter's own input blocks are ignored; the data comes in through inputForwarder.
void CompanderGainChange::filter(wave::BasicBlock<float>*, wave::BasicBlock<float>*, std::int32_t n, std::int32_t) {
    publish(smoother.pull(n));
}

// ---------------------------------------------------------------------------------------------
// TorvexCompander

TorvexCompander::TorvexCompander(wave::Environment* env, wave::Producer* in)
    : TorvexCompander(env, static_cast<CompanderGainChange*>(nullptr)) {
    // The delegated constructor has already wired scaler to a null gain change; this body creates
    // the owned one and points gainChange and scaler at it.
    ownGainChange = std::make_unique<CompanderGainChange>(env, in);
    gainChange = ownGainChange.get();
    scaler.input = gainChange;
}

TorvexCompander::TorvexCompander(wave::Environment* env, CompanderGainChange* shared)
    : wave::Filter(env, nullptr, NoOwnBlock),
      amount(env, 0.0f),
      amountForwarder(env, &amount),
      gainChange(shared),
      scaler(env, shared),
      gainConverter(env) {
    // amount feeds scaler.gain through the forwarder, and the scaler's dB result goes to
    // gainConverter. For example, 12 dB of gain change at an amount of 0.5 gives 6 dB, about a
    // factor of 2.
    amount.setRange(-1.0f, 1.0f);
    scaler.gain.setRange(-1.0f, 1.0f);
    scaler.gain.setInput(&amountForwarder);
    gainConverter.conversion = DBConverter::DecibelsToGain;
    gainConverter.input = &scaler;
}

void TorvexCompander::filter(wave::BasicBlock<float>*, wave::BasicBlock<float>*, std::int32_t n, std::int32_t) {
    // The scaler pulls the shared gain change every chunk whatever the amount (a Dynamics that
    // moves away from 0 finds it where it would have been) and publishes a constant 0 dB for an
    // amount of 0, which the converter turns into a constant gain of 1.
    publish(gainConverter.pull(n));
}

// ---------------------------------------------------------------------------------------------
// FreqToDelayConverter

FreqToDelayConverter::FreqToDelayConverter(wave::Environment* env, wave::Producer* in) : wave::Filter(env, in) {}

void FreqToDelayConverter::filter(wave::BasicBlock<float>* in, wave::BasicBlock<float>* out, std::int32_t n,
                                  std::int32_t) {
    // Converts latency from samples to ms: 8 samples at 48000 Hz is about 0.167 ms. An input of
    // log2(250) gives 1000 / 250 = 4 ms, so the delay is then about 3.83 ms.
    const float latencyMs = static_cast<float>(latency.get()) * 1000.0f / environment->getSampleRate();
    // A constant input is converted once, and the block stays marked constant.
    if (in->isConstant()) {
        const float d = 1000.0f / std::exp2(in->data[0]) - latencyMs;
        for (std::int32_t i = 0; i < n; ++i) out->data[i] = d;
        out->setConstant(true);
        return;
    }
    for (std::int32_t i = 0; i < n; ++i) out->data[i] = 1000.0f / std::exp2(in->data[i]) - latencyMs;
    out->setConstant(false);
}

// ---------------------------------------------------------------------------------------------
// FeedbackGainController

FeedbackGainController::FeedbackGainController(wave::Environment* env, wave::Producer* amountInput,
                                               wave::Producer* levelAnalyser)
    : wave::Filter(env, amountInput), analyser(levelAnalyser) {}

void FeedbackGainController::filter(wave::BasicBlock<float>* a, wave::BasicBlock<float>* out, std::int32_t n,
                                    std::int32_t) {
    constexpr float silentAmount = 1.1920929e-7f; // 2^-23
    // The amount passes through unchanged, and the analyser is not pulled, when Auto Mute is off,
    // when there is no analyser, or when the amount is a constant that is practically zero.
    if (!autoMute.get() || analyser == nullptr || (a->isConstant() && std::fabs(a->data[0]) <= silentAmount)) {
        publish(a);
        return;
    }
    wave::BasicBlock<float>* g = analyser->pull(n);
    // The output is constant only when both the analyser's block and the amount's block are.
    if (g->isConstant()) {
        const float factor = g->data[0];
        if (a->isConstant()) {
            for (std::int32_t i = 0; i < n; ++i) out->data[i] = factor * a->data[0];
        } else {
            for (std::int32_t i = 0; i < n; ++i) out->data[i] = factor * a->data[i];
        }
        out->setConstant(a->isConstant());
        return;
    }
    if (a->isConstant()) {
        for (std::int32_t i = 0; i < n; ++i) out->data[i] = a->data[0] * g->data[i];
    } else {
        for (std::int32_t i = 0; i < n; ++i) out->data[i] = a->data[i] * g->data[i];
    }
    out->setConstant(false);
}
