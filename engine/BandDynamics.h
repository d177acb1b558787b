#pragma once

#include <cstdint>
#include <memory>

#include "dsp/Capacitor.h"
#include "dsp/Converters.h"
#include "dsp/Detector.h"
#include "dsp/FloatParameter.h"
#include "dsp/wave/Producer.h"
#include "foundation/Property.h"

// The gain change behind every band's Dynamics stage, in dB, from the level of the plug-in's
// input (the peak over the channels): while the input is quieter than -6 dB the gain change
// builds up slowly (0.5 s) along a 12 dB quadratic knee, up to 36 dB; it vanishes within a
// fraction of a millisecond once the input gets louder. It depends on the input alone, so the
// processor computes it once per chunk for all six bands. Audio thread only.
class CompanderGainChange : public wave::Filter {
public:
    // The smoother of the gain change. While the input is silent it holds the full 36 dB,
    // away from the state a reset leaves it in, so as a plain capacitor it would never report
    // settled and the processor's tail would never end. The gain only scales band signals that
    // are silent whenever the input is, so it never holds the tail.
    class GainSmoother : public Capacitor {
    public:
        using Capacitor::Capacitor;
        bool isSettled() override { return true; }
    };

    explicit CompanderGainChange(wave::Environment* env, wave::Producer* in = nullptr);

    // Publishes the smoother's block without copying.
    void filter(wave::BasicBlock<float>* inputBlock, wave::BasicBlock<float>* outputBlock, std::int32_t n,
                std::int32_t flags) override;

    wave::InputForwarder inputForwarder;
    DBConverter levelConverter;
    Detector detector;
    GainSmoother smoother;
};

// A band's Dynamics stage: the gain change scaled by the band's Dynamics value, as a gain.
// Positive amounts raise the band while the input is quiet (less dynamics), negative ones
// lower it (expansion). One per band, shared by both channels. With a Dynamics of 0 the gain
// is 1 and only the shared gain change runs (it keeps its state for when the value moves).
// Audio thread only.
class TorvexCompander : public wave::Filter {
public:
    using GainSmoother = CompanderGainChange::GainSmoother;

    // With a gain change of its own, computed from the level `in`.
    explicit TorvexCompander(wave::Environment* env, wave::Producer* in = nullptr);
    // Scaling a gain change that other bands read too.
    TorvexCompander(wave::Environment* env, CompanderGainChange* shared);

    // Publishes the gain block without copying.
    void filter(wave::BasicBlock<float>* inputBlock, wave::BasicBlock<float>* outputBlock, std::int32_t n,
                std::int32_t flags) override;

    // Dynamics, -1..1; the processor points it at the band's Dynamics target.
    FloatParameterBus amount;
    FloatParameterBusForwarder amountForwarder;
    std::unique_ptr<CompanderGainChange> ownGainChange;
    CompanderGainChange* gainChange;
    VolumeFilter scaler;
    DBConverter gainConverter;
};

// Feedback Frequency (log2 Hz) to the feedback delay in milliseconds: one period, shortened
// by the oversampling latency that the loop already holds. Keeps constant blocks constant.
class FreqToDelayConverter : public wave::Filter {
public:
    explicit FreqToDelayConverter(wave::Environment* env, wave::Producer* in = nullptr);

    void filter(wave::BasicBlock<float>* inputBlock, wave::BasicBlock<float>* outputBlock, std::int32_t n,
                std::int32_t flags) override;

    // Oversampling latency inside the loop, in samples at the base rate.
    Property<std::int32_t> latency{nullptr, 0};
};

// Feedback gain of one band in one channel: the Feedback Amount, and while Auto Mute is on,
// that amount times the input level analyser's activity (1 above -60 dB, falling linearly
// with the level below), so a band cannot ring on through its loop once the input stops.
// The processor nests it as its feedback controller. Audio thread only.
class FeedbackGainController : public wave::Filter {
public:
    FeedbackGainController(wave::Environment* env, wave::Producer* amountInput, wave::Producer* levelAnalyser);

    void filter(wave::BasicBlock<float>* inputBlock, wave::BasicBlock<float>* outputBlock, std::int32_t n,
                std::int32_t flags) override;

    // Follows "Auto Mute Feedback".
    Property<bool> autoMute{nullptr, true};
    // The processor's input level analyser; pulled at most once per frame by all controllers.
    wave::Producer* analyser;
};
