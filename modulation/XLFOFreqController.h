#pragma once

#include <cstdint>

#include "dsp/FloatParameter.h"
#include "dsp/wave/Producer.h"
#include "foundation/Property.h"
#include "modulation/XLFO.h"

class XLFO;

// The rate of one XLFO (whole patterns per second). Free running it passes the XLFO's
// modulated frequency target through; synchronised it derives the rate from the host tempo
// and a note value in bars, times a frequency offset of 0.5..2, and keeps the XLFO's cycle
// aligned with the song position. Audio thread: process and setTransport (between chunks).
class XLFOFreqController : public wave::Producer {
public:
    // Bars per cycle: Free, 16, 8, 4, 2, 1, 1/2 ... 1/64.
    enum class SyncMode : std::int32_t {
        Free = 0,
        Bars16,
        Bars8,
        Bars4,
        Bars2,
        Bars1,
        Half,
        Quarter,
        Eighth,
        Sixteenth,
        ThirtySecond,
        SixtyFourth
    };
    static constexpr std::int32_t SyncModeCount = 12;
    static constexpr float syncBars[SyncModeCount] = {1.0f,   16.0f,   8.0f,     4.0f,      2.0f,     1.0f,
                                                      0.5f,   0.25f,   0.125f,   0.0625f,   0.03125f, 0.015625f};
    static constexpr float NoSongPosition = -1000.0f;

    XLFOFreqController(XLFO* xlfo, wave::Producer* freqTargetProducer);

    // Once per host block with transport information: tempo in BPM, song position in quarter
    // notes. The next process resynchronises.
    void setTransport(float newTempo, float newSongPosition);
    void process(wave::BasicBlock<float>* block, std::int32_t n, std::int32_t flags) override;

    FloatParameterBus frequencyOffset;
    Property<SyncMode> syncMode{nullptr, SyncMode::Free};
    wave::Producer* freqTarget;
    float songPosition = 0.0f;
    float tempo = 120.0f;
    float lastOffset = 1.0f;
    float lastSongPosition = NoSongPosition;
    bool resyncPending = false;
    FloatParameterSource syncRate;
    XLFO* xlfo;

private:
    void resynchronise(float bars, float offsetNow);
};
