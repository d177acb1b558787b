/*
 * Wires one distortion chain in its constructor. Drive is fanned out through a forwarder to the
 * Smudger, the bit crusher and the clipper, and each router chooses between an effect and its
 * bypass. resetStyle returns the chain to neutral without touching the graph. process pulls the
 * tone stage, which pulls everything before it.
 */
#include "engine/shaping/DistortionProcessor.h"

namespace {

struct ToneSetting {
    float log2Frequency;
    float q;
    AnalogFilterPrototype::Shape shape;
};

// Bass 120 Hz low shelf, Mid 600 Hz bell, Treble 2.5 kHz and Presence 7 kHz high shelves.
constexpr ToneSetting toneSettings[EQStage::FilterCount] = {
    {6.90689087f, 0.41585413f, AnalogFilterPrototype::LowShelfCentred},
    {9.22881889f, 0.47140452f, AnalogFilterPrototype::Bell},
    {11.2877121f, 0.60341764f, AnalogFilterPrototype::HighShelfCentred},
    {12.773139f, 1.0f, AnalogFilterPrototype::HighShelfCentred},
};

// Targets gain 1 on the selected route and 0 on every other route.
void selectAtOnce(Router& router, std::int32_t selected) {
    for (std::int32_t i = 0; i < static_cast<std::int32_t>(router.routes.size()); ++i)
        router.getRoute(i)->gain.setTarget(i == selected ? 1.0f : 0.0f, 0.0f);
}

} // namespace

DistortionProcessor::DistortionProcessor(sr::IIRConverterStyle* converterStyle)
    : wave::FilterBase(converterStyle->environment, nullptr, NoOwnBlock), drive(environment, 0.0f),
      driveForwarder(environment, &drive), chainInput(environment, &input), preEQ(environment), routerA(environment, 2),
      smudger(environment), bitCrusher(environment), routerB(environment, 2), noiseFilter(environment),
      clipper(converterStyle), routerC(environment, 2), postEQ(environment), toneStage(environment) {
    drive.setRange(0.0f, 1.0f);
    preEQ.input = &chainInput;
    smudger.input = &preEQ;
    smudger.control.setInput(&driveForwarder);
    routerA.getRoute(0)->input = &preEQ;
    routerA.getRoute(1)->input = &smudger;
    bitCrusher.input = &routerA;
    // With 24 bits, q = 2^(23 - sqrt(c) · 0) = 2^23 at every drive, so unless a style changes bits
    // the crusher only holds samples.
    bitCrusher.bits = 24.0f;
    bitCrusher.control.setInput(&driveForwarder);
    routerB.getRoute(0)->input = &routerA;
    routerB.getRoute(1)->input = &bitCrusher;
    noiseFilter.input = &routerB;
    clipper.input = &noiseFilter;
    clipper.control.setInput(&driveForwarder);
    routerC.getRoute(0)->input = &routerB;
    routerC.getRoute(1)->input = &clipper;
    postEQ.input = &routerC;
    toneStage.input = &postEQ;
    for (std::int32_t i = 0; i < EQStage::FilterCount; ++i)
        toneStage.addFilter(1000.0f, 0.0f, 1.0f, AnalogFilterPrototype::LowShelfCentred, 1.0f);
    selectAtOnce(routerA, 0);
    selectAtOnce(routerB, 0);
    selectAtOnce(routerC, 0);
    resetStyle();
}

DistortionProcessor::~DistortionProcessor() = default;

void DistortionProcessor::resetStyle() {
    // A count of 0 empties the style pre-EQ and post-EQ.
    preEQ.setCount(0);
    postEQ.setCount(0);
    for (std::int32_t i = 0; i < EQStage::FilterCount; ++i) {
        EQFilter& f = toneStage.filterAt(i);
        f.frequencyBus.setTarget(toneSettings[i].log2Frequency, 0.0f);
        f.qBus.setTarget(toneSettings[i].q, 0.0f);
        f.shape = toneSettings[i].shape;
    }
    routerA.selectedInput = 0;
    routerB.selectedInput = 0;
    routerC.selectedInput = 1;
    noiseFilter.level.setTarget(3.1622776e-6f, -1.0f);
}

void DistortionProcessor::process(wave::BasicBlock<float>*, std::int32_t n, std::int32_t) {
    // The tone stage's block is published without a copy, and pulling it runs the whole chain.
    publish(toneStage.pull(n));
}
