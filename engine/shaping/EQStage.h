#pragma once

#include <cstdint>

#include "dsp/EQFilter.h"
#include "dsp/FloatParameter.h"
#include "dsp/wave/Producer.h"

// A small serial equaliser: a fixed row of four EQ filters of which only the first `count`
// are in the signal path (0 passes the input block through without a copy). Filters are never
// created or destroyed after construction; a distortion style refills a stage by setting the
// count to 0 and adding filters again. Audio thread, apart from construction.
class EQStage : public wave::Filter {
public:
    static constexpr std::int32_t FilterCount = 4;

    struct Slot {
        explicit Slot(wave::Environment* env);
        // dB, -36..36; the filter reads its gain from here.
        FloatParameterBus gain;
        FloatParameterBusForwarder gainForwarder;
        EQFilter filter;
    };

    explicit EQStage(wave::Environment* env);
    ~EQStage() override;

    // Configures the next free filter: frequency in Hz (stored as log2), gain in dB and Q jump
    // to their values, the shape (AnalogFilterPrototype numbering) and the order (held in
    // -1..9) are assigned, and the filter's state is cleared. Refused (false) when all four
    // filters are in use.
    bool addFilter(float frequencyHz, float gainDb, float q, std::int32_t shape, float order);

    // Pairs each filter with the one at the same position of the band's other channel, so that
    // the pair runs as one two-channel filter while their settings agree.
    void linkPartner(EQStage& other);

    void filter(wave::BasicBlock<float>* inputBlock, wave::BasicBlock<float>* outputBlock, std::int32_t n,
                std::int32_t flags) override;

    std::int32_t getCount() const { return count; }
    // 0..4; lowering it takes filters out of the path (they keep their settings).
    void setCount(std::int32_t c);
    FloatParameterBus& gainBus(std::int32_t i) { return slots[i]->gain; }
    EQFilter& filterAt(std::int32_t i) { return slots[i]->filter; }

private:
    wave::InputForwarder inputForwarder;
    Slot* slots[FilterCount];
    std::int32_t count = 0;
};
