/*
 * Implements the four-filter serial EQ stage. The constructor wires the slots into a fixed chain:
 * slot 0 reads the stage input through a forwarder, and each later slot reads the filter before
 * it. addFilter fills slots from count upward. filter runs only the first count slots through
 * BiquadFilter::pullChain.
 */
#include "engine/shaping/EQStage.h"

#include <algorithm>
#include <cmath>

// gainForwarder feeds the slot's dB gain bus into the filter's gainBus, so setting the slot's gain
// is what moves the filter's gain.
EQStage::Slot::Slot(wave::Environment* env) : gain(env, 0.0f), gainForwarder(env, &gain), filter(env, 8) {
    gain.setRange(-36.0f, 36.0f);
    filter.coefficientCalculation = EQFilter::Refined;
    filter.gainBus.setInput(&gainForwarder);
}

EQStage::EQStage(wave::Environment* env) : wave::Filter(env, nullptr, NoOwnBlock), inputForwarder(env, &input) {
    for (std::int32_t i = 0; i < FilterCount; ++i) {
        slots[i] = new Slot(env);
        // The wiring never changes after this. count alone decides how far along the chain the
        // output is taken.
        slots[i]->filter.input = i == 0 ? static_cast<wave::Producer*>(&inputForwarder) : &slots[i - 1]->filter;
    }
}

EQStage::~EQStage() {
    for (Slot* slot : slots) delete slot;
}

bool EQStage::addFilter(float frequencyHz, float gainDb, float q, std::int32_t shape, float order) {
    if (count >= FilterCount) return false;
    EQFilter& f = slots[count]->filter;
    // Stores log2 of the frequency as ln(f)/ln(2). For example, 1000 Hz becomes about 9.966.
    f.frequencyBus.setTarget(static_cast<float>(std::log(static_cast<double>(frequencyHz)) * (1.0 / std::log(2.0))), 0.0f);
    slots[count]->gain.setTarget(gainDb, 0.0f);
    f.qBus.setTarget(q, 0.0f);
    f.shape = static_cast<AnalogFilterPrototype::Shape>(shape);
    // An order of 3 is kept as is, while 12 becomes 9 and -4 becomes -1.
    f.slope = std::clamp(order, -1.0f, 9.0f);
    f.reset();
    ++count;
    return true;
}

void EQStage::setCount(std::int32_t c) { count = std::clamp(c, 0, FilterCount); }

void EQStage::linkPartner(EQStage& other) {
    for (std::int32_t i = 0; i < FilterCount; ++i) {
        EQFilter& mine = slots[i]->filter;
        EQFilter& theirs = other.slots[i]->filter;
        mine.partner = &theirs;
        theirs.partner = &mine;
        // link is called on this stage's filter only, but the partner pointers are set in both
        // directions.
        mine.link(1);
    }
}

void EQStage::filter(wave::BasicBlock<float>* inputBlock, wave::BasicBlock<float>*, std::int32_t n, std::int32_t) {
    if (count == 0) {
        publish(inputBlock);
        return;
    }
    BiquadFilter* chain[FilterCount];
    // Slots at count and above keep their settings but are not pulled, so their state does not
    // advance.
    for (std::int32_t i = 0; i < count; ++i) chain[i] = &slots[i]->filter;
    publish(BiquadFilter::pullChain(chain, count, n));
}
