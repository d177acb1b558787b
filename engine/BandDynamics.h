#pragma once

#include <cstdint>

#include "dsp/Capacitor.h"
#include "dsp/Converters.h"
#include "dsp/Detector.h"
#include "dsp/FloatParameter.h"
#include "dsp/wave/Producer.h"
#include "foundation/Property.h"

// A band's Dynamics stage: a gain from the level of the plug-in's input (the peak over the
// channels), scaled by the band's Dynamics value. While the input is quieter than -6 dB the
// gain change builds up slowly (0.5 s) along a 12 dB quadratic knee, up to 36 dB; it vanishes
// within a fraction of a millisecond once the input gets louder. Positive amounts raise the
// band while the input is quiet (less dynamics), negative ones lower it (expansion). One per
// band, shared by both channels. Audio thread only.
class TorvexCompander : public wave::Filter {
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

    explicit TorvexCompander(wave::Environment* env, wave::Producer* in = nullptr);

    // Publishes the gain block without copying.
    void filter(wave::BasicBlock<float>* inputBlock, wave::BasicBlock<float>* outputBlock, std::int32_t n,
                std::int32_t flags) override;

    // Dynamics, -1..1; the processor points it at the band's Dynamics target.
    FloatParameterBus amount;
    FloatParameterBusForwarder amountForwarder;
    wave::InputForwarder inputForwarder;
    DBConverter levelConverter;
    Detector detector;
    GainSmoother smoother;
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
