#pragma once

#include <cstdint>

#include "dsp/FloatParameter.h"
#include "dsp/Mixers.h"
#include "dsp/sr/IIRConverter.h"
#include "dsp/wave/Producer.h"
#include "engine/shaping/BitCrusher.h"
#include "engine/shaping/EQStage.h"
#include "engine/shaping/FunctionTableClipper.h"
#include "engine/shaping/NoiseFilter.h"
#include "engine/shaping/Smudger.h"

// The distortion chain of one band of one channel: style pre-EQ, Smudger (router A), bit
// crusher (router B), noise stage and table clipper (router C, whose other input skips both),
// style post-EQ and the four-band tone EQ. The graph is fixed at construction; a distortion
// style only changes filter settings, router selections, the noise level and the clip style.
// Its output is the tone stage's block (no copy). Latency: the clipper's oversampling.
// Built on the main thread; processed and restyled on the audio thread, without allocation.
class DistortionProcessor : public wave::FilterBase {
public:
    // Tone filters, in stage order.
    enum ToneBand : std::int32_t { Bass = 0, Mid = 1, Treble = 2, Presence = 3 };

    explicit DistortionProcessor(sr::IIRConverterStyle* converterStyle);
    ~DistortionProcessor() override;

    void process(wave::BasicBlock<float>* block, std::int32_t n, std::int32_t flags) override;

    // The neutral chain: style stages empty, tone filters at their places, no Smudger, no bit
    // crusher, noise stage and clipper in the path, noise at -110 dB. Keeps the clip style.
    void resetStyle();

    // 0..1 while fed by its own value; the band may point its input elsewhere.
    FloatParameterBus& getDriveBus() { return drive; }
    EQStage& getPreEQ() { return preEQ; }
    EQStage& getPostEQ() { return postEQ; }
    EQStage& getToneStage() { return toneStage; }
    Router& getRouterA() { return routerA; }
    Router& getRouterB() { return routerB; }
    Router& getRouterC() { return routerC; }
    FloatParameterBus& getNoiseLevel() { return noiseFilter.level; }
    NoiseFilter& getNoiseFilter() { return noiseFilter; }
    FunctionTableClipper& getClipper() { return clipper; }
    Smudger& getSmudger() { return smudger; }
    BitCrusher& getBitCrusher() { return bitCrusher; }

private:
    FloatParameterBus drive;
    FloatParameterBusForwarder driveForwarder;
    wave::InputForwarder chainInput;
    EQStage preEQ;
    Router routerA;
    Smudger smudger;
    BitCrusher bitCrusher;
    Router routerB;
    NoiseFilter noiseFilter;
    FunctionTableClipper clipper;
    Router routerC;
    EQStage postEQ;
    EQStage toneStage;
};
