#pragma once

#include <cstdint>
#include <memory>

#include "dsp/DelayLine.h"
#include "dsp/EQFilter.h"
#include "dsp/wave/Producer.h"

// A speaker cabinet after a band's distortion chain: a few short early reflections (a
// multi-tap delay, mostly negative gains) followed by up to six EQ filters. Off (tap count and
// filter count 0) its output is a copy of its input. Configured by a cabinet style on the
// thread that applies parameters (the audio thread); nothing allocates after construction
// except the delay lines on a sample-rate change (main thread).
class CabinetProcessor : public wave::FilterBase {
public:
    static constexpr std::int32_t MaxFilters = 6;

    // out(t) = in(t) + sum over taps of gain · in(t - time), times up to 10 ms.
    class MultiDelay : public wave::Filter {
    public:
        static constexpr std::int32_t MaxTaps = 6;

        explicit MultiDelay(wave::Environment* env);
        ~MultiDelay() override;

        void filter(wave::BasicBlock<float>* inputBlock, wave::BasicBlock<float>* outputBlock, std::int32_t n,
                    std::int32_t flags) override;
        // Sizes the line for 10 ms at the current rate and empties it.
        void reset() override;

        // Appends a tap (time in ms, gain) that hears nothing written before it; refused (false)
        // past six taps.
        bool addTap(float timeMs, float gain);
        std::int32_t getTapCount() const { return tapCount; }
        void setTapCount(std::int32_t count);
        // The longest delay the line holds, in samples.
        std::int32_t lineLength() const;

    private:
        // The input of the last 10 ms, shared by every tap.
        std::unique_ptr<wave::Delay> line;
        float times[MaxTaps] = {};
        float gains[MaxTaps] = {};
        std::int32_t tapCount = 0;
        // Samples written into the line since the last reset, and that count when each tap
        // was added: a tap reads earlier samples as zeros.
        std::int64_t written = 0;
        std::int64_t tapStart[MaxTaps] = {};
    };

    explicit CabinetProcessor(wave::Environment* env);
    ~CabinetProcessor() override;

    void process(wave::BasicBlock<float>* block, std::int32_t n, std::int32_t flags) override;

    // Configures the next free filter like an EQ stage does (frequency in Hz stored as log2,
    // gain, Q, shape, order held in -1..9, state cleared); refused (false) past six filters.
    bool addFilter(float frequencyHz, float gainDb, float q, std::int32_t shape, float order);
    // No taps and no filters: the output is the input.
    void switchOff();

    MultiDelay& getMultiDelay() { return multiDelay; }
    std::int32_t getFilterCount() const { return filterCount; }
    EQFilter& filterAt(std::int32_t i) { return *filters[i]; }

private:
    wave::InputForwarder inputForwarder;
    MultiDelay multiDelay;
    std::unique_ptr<EQFilter> filters[MaxFilters];
    std::int32_t filterCount = 0;
};

// A cabinet setting applied to the cabinets of every band that uses it. Read-only and shared
// by every instance of the process.
class CabinetStyle {
public:
    virtual ~CabinetStyle() = default;
    // Base: switches the cabinet off.
    virtual void apply(CabinetProcessor& cabinet) const { cabinet.switchOff(); }
};

class TorvexCabinetStyle : public CabinetStyle {
protected:
    static void addFilter(CabinetProcessor& cabinet, float frequencyHz, float gainDb, float q, std::int32_t shape,
                          float order) {
        cabinet.addFilter(frequencyHz, gainDb, q, shape, order);
    }
};

class CabinetSpeaker1Style : public TorvexCabinetStyle {
public:
    void apply(CabinetProcessor& cabinet) const override;
};

class CabinetSpeaker2Style : public TorvexCabinetStyle {
public:
    void apply(CabinetProcessor& cabinet) const override;
};

class CabinetSpeaker3Style : public TorvexCabinetStyle {
public:
    void apply(CabinetProcessor& cabinet) const override;
};

class CabinetSpeaker4Style : public TorvexCabinetStyle {
public:
    void apply(CabinetProcessor& cabinet) const override;
};
