/*
 * Derives two channel gains from a level target and a pan target of a modulation matrix. The
 * object hooks itself onto both targets as their secondary target, so every base change calls
 * targetChanged, which retargets two smoothed ramps. Per block, the voice controller then picks
 * one of three outputs: the level block alone, those ramps, or gains computed sample by sample
 * from the two target producers.
 */
#include "modulation/LevelPanTarget.h"

#include <algorithm>
#include <cmath>

LevelPanTarget::LevelPanTarget(ModulationMatrix& matrix, std::int32_t levelTarget, std::int32_t panTarget)
    : environment(matrix.environment), channel0(matrix.environment, 0.0f), channel1(matrix.environment, 0.0f),
      level(matrix.getTarget(levelTarget)), levelIndex(levelTarget), pan(matrix.getTarget(panTarget)),
      panIndex(panTarget) {
    level.secondaryTarget = this;
    pan.secondaryTarget = this;
    if (const ModulationTargetDescriptor* d = level.descriptor) {
        // A span of zero or less falls back to the full width of the level's range, e.g. minimum
        // 0, maximum 1 and span 0 give 1.
        const float span = d->span > 0.0f ? d->span : d->maximum - d->minimum;
        for (FloatParameter* ramp : {&channel0.parameter, &channel1.parameter}) {
            // setRange moves a value outside the new limits to the nearest one at once.
            ramp->setRange(d->minimum, d->maximum);
            ramp->range = span;
        }
    }
    targetChanged();
}

LevelPanTarget::~LevelPanTarget() {
    // The matrix may outlive this object; it must not call back into it.
    if (level.secondaryTarget == this) level.secondaryTarget = nullptr;
    if (pan.secondaryTarget == this) pan.secondaryTarget = nullptr;
}

void LevelPanTarget::targetChanged() {
    const float l = level.base;
    const float p = pan.base;
    // A negative time lets the ramp pick it from the jump. E.g. level 0.8 with pan 0.5 gives 0.4
    // and 0.8, and pan -0.5 gives 0.8 and 0.4.
    channel0.parameter.setTarget(channel0Gain(l, p), -1.0f);
    channel1.parameter.setTarget(channel1Gain(l, p), -1.0f);
}

bool LevelPanTarget::hasNoConnections() const {
    return level.connections.empty() && pan.connections.empty();
}

LevelPanTarget::VoiceController::VoiceController(AbstractModulationMatrix& matrix, LevelPanTarget& owner)
    : wave::MultiProducer(owner.environment, 2), levelProducer(matrix.getTargetProducer(owner.levelIndex)),
      panProducer(matrix.getTargetProducer(owner.panIndex)), target(owner) {}

void LevelPanTarget::VoiceController::processAll(wave::BasicBlock<float>** blocks, std::int32_t n, std::int32_t) {
    wave::BasicBlock<float>* l = levelProducer->pull(n);
    wave::BasicBlock<float>* p = panProducer->pull(n);
    // A centre pan changes neither gain, so both outputs share the level block itself without
    // copying.
    if (p->isConstant() && std::fabs(p->data[0]) <= DspEpsilon) {
        blocks[0] = l;
        blocks[1] = l;
        return;
    }
    // With no slot on either target, both inputs follow their bases only, which targetChanged has
    // already turned into ramped gains.
    if (target.hasNoConnections()) {
        blocks[0] = target.channel0.pull(n);
        blocks[1] = target.channel1.pull(n);
        return;
    }
    float* out0 = blocks[0]->data;
    float* out1 = blocks[1]->data;
    // The loop runs over whole groups of four (n = 5 gives 8), so it reads and writes the blocks'
    // padding.
    const std::int32_t padded = (n + 3) & ~3;
    for (std::int32_t i = 0; i < padded; ++i) {
        out0[i] = channel0Gain(l->data[i], p->data[i]);
        out1[i] = channel1Gain(l->data[i], p->data[i]);
    }
    blocks[0]->setConstant(false);
    blocks[1]->setConstant(false);
}
