/*
 * Runs a cascade of second-order sections whose coefficients a subclass pushes as segments for
 * each block, with a crossfade on switching and an optional linked partner cascade processed in
 * the same pass. filter calls beginFilter, which resets state after discontinuities, links or
 * unlinks the partner and calls computeCoefficients; finishFilter then has Cascade::process run
 * the sections, apply the mix and choose the result block. pullChain walks a row of filters and
 * holds back one that runs a single linked direct-form section, so that two such neighbours share
 * one wavefront pass in runPair. Coefficient sets after the first live in a store shared per
 * environment and size.
 */
#include "dsp/BiquadFilter.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>
#include <utility>

#include "dsp/wave/Environment.h"

namespace {

using Kernel = void (*)(const double*, double*, const float*, float*, int);
using PairKernel = void (*)(const double*, double*, double*, const float*, const float*, float*, float*, int);

// The store of the segments after the first that the cascades of one environment share (see
// Timeline): one per environment and size, kept while a cascade holds it. Filters are built
// and destroyed on the main thread; the lock guards the list against instances built on other
// threads at the same time. The audio thread only uses the pointer its cascade holds.
std::shared_ptr<std::vector<double>> sharedSegmentStore(wave::Environment* env, std::size_t size) {
    static std::mutex lock;
    static std::map<std::pair<wave::Environment*, std::size_t>, std::weak_ptr<std::vector<double>>> stores;
    const std::lock_guard<std::mutex> guard(lock);
    // Drops the entries whose holders are all gone, so the map keeps only stores in use; an
    // expired entry found below would be replaced anyway.
    for (auto i = stores.begin(); i != stores.end();) i = i->second.expired() ? stores.erase(i) : std::next(i);
    // On the first request for this environment and size, operator[] creates an empty weak entry,
    // which lock() turns into a null store.
    std::weak_ptr<std::vector<double>>& entry = stores[{env, size}];
    std::shared_ptr<std::vector<double>> store = entry.lock();
    if (!store) {
        // Zero-filled and sized by the caller as (segmentCapacity - 1) times the widest stride,
        // one slot for each segment after the first.
        store = std::make_shared<std::vector<double>>(size, 0.0);
        entry = store;
    }
    return store;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Cascade

BiquadFilter::Cascade::Cascade(wave::Environment* env, int capacity, int segmentCapacity)
    : environment(env),
      coefficients(segmentCapacity, biquad::coefficientsPerSection * capacity,
                   segmentCapacity > 1
                       ? sharedSegmentStore(env, static_cast<std::size_t>(segmentCapacity - 1) *
                                                     static_cast<std::size_t>(biquad::coefficientsPerSection * capacity))
                       : nullptr),
      mixValues(segmentCapacity, 1), state(nullptr), sectionCapacity(capacity) {
    state.resize(biquad::statePerSection * capacity);
    // The stride starts at one section's width; setSectionCount widens it to the sections in use.
    coefficients.stride = biquad::coefficientsPerSection;
    mixValues.stride = 1;
    // A block that pushes no mix segment reads slot 0, so it runs at full mix.
    mixValues.values[0] = 1.0f;
    // An identity section until the first block is scheduled.
    coefficients.values[0] = 1.0;
}

void BiquadFilter::Cascade::setSectionCount(int count) {
    // With a capacity of 4, a count of 0 becomes 1 and a count of 6 becomes 4, giving a stride of
    // 4 × coefficientsPerSection.
    sectionCount = std::clamp(count, 1, sectionCapacity);
    coefficients.stride = biquad::coefficientsPerSection * sectionCount;
}

void BiquadFilter::Cascade::pushSegment(std::int32_t length, const double* coefficientSet, float mixValue) {
    // Each timeline merges repeats on its own, so the coefficient and mix timelines can end up
    // with different segment counts; runSections and applyMix each walk their own lengths.
    coefficients.push(length, coefficientSet);
    mixValues.push(length, &mixValue);
}

void BiquadFilter::Cascade::requestReset(bool prime) {
    // A pending request, including the state 2 set by reset, keeps its kind and its prime flag.
    if (resetState == 0) {
        resetState = 1;
        primeFromInput = prime;
    }
}

void BiquadFilter::Cascade::setEnabled(bool on) {
    // Returns early when nothing changes, so a repeated notification does not restart the ramp;
    // this also ends the mutual call through the linked cascade below.
    if (enabled == on) return;
    enabled = on;
    targetMix = on ? 1.0f : 0.0f;
    if (environment->getSamplePosition() == environment->getJumpPosition()) {
        // Nothing processed since the last reset or jump: no crossfade needed.
        mix = targetMix;
        rampRemaining = 0;
    } else {
        // At 48000 Hz the crossfade lasts 960 samples; switching on from a mix of 0 gives a step
        // of 1 / 960 per sample.
        rampRemaining = std::max(1, static_cast<std::int32_t>(environment->getSampleRate() * 0.02f));
        rampStep = (targetMix - mix) / static_cast<float>(rampRemaining);
    }
    if (linkMode == 1 && linkedCascade != nullptr) linkedCascade->setEnabled(on);
    // beginBlock counts the time from rampPosition as skipped, so it must not lie before the
    // moment the ramp starts.
    rampPosition = std::max(rampPosition, environment->getSamplePosition());
}

void BiquadFilter::Cascade::beginBlock(wave::BasicBlock<float>* input, wave::BasicBlock<float>* output,
                                       std::int32_t n) {
    const std::int64_t position = environment->getSamplePosition();
    // When this cascade was not processed for a while, that time advances the ramp. For example,
    // with 960 samples remaining, a rampPosition of 1000 and a position of 1512, 512 samples are
    // skipped and 448 remain. No time is counted if a jump happened after rampPosition.
    if (rampPosition > environment->getJumpPosition() && rampRemaining > 0) {
        // Time spent unprocessed counts towards the crossfade.
        const std::int64_t skipped = std::min<std::int64_t>(position - rampPosition, rampRemaining);
        if (skipped > 0) {
            rampRemaining -= static_cast<std::int32_t>(skipped);
            mix += rampStep * static_cast<float>(skipped);
            if (rampRemaining == 0) mix = targetMix;
        }
    }
    rampPosition = position + n;
    inputBlock = input;
    outputBlock = output;
    blockLength = n;
    // Until process runs the sections, the block's result is its input.
    resultBlock = input;
    blockOffset = 0;
}

void BiquadFilter::Cascade::process(std::int32_t n, Cascade* linked, bool sectionsRun) {
    const bool silentMix = mixValues.count == 1 && mixValues.values[0] == 0.0f;
    // The sections are skipped when the filter is fully off, or when the block's only mix segment
    // is 0.
    if ((mix == 0.0f && rampRemaining == 0) || silentMix) {
        passThrough(n);
        if (linked != nullptr) linked->passThrough(n);
    } else {
        // Both channels run on this cascade's coefficients, so the partner must use the same
        // number of sections.
        if (linked != nullptr) linked->setSectionCount(sectionCount);
        if (!sectionsRun) runSections(n, linked);
        applyMix(n, linked);
        // runSections has now initialised the states, so pending resets of both cascades are
        // cleared.
        resetState = 0;
        if (linked != nullptr) {
            linked->resetState = 0;
            linked->resultBlock = linked->outputBlock;
        }
        resultBlock = outputBlock;
    }
    // A later process call on the same block continues after these n samples.
    blockOffset += n;
    if (linked != nullptr) linked->blockOffset += n;
    // rewind keeps the last pushed set in slot 0 for a following block that pushes nothing.
    coefficients.rewind();
    mixValues.rewind();
}

void BiquadFilter::Cascade::passThrough(std::int32_t n) {
    // The states start afresh when processing resumes.
    requestReset();
    // If an earlier part of this block was already written to the output block, the input is
    // copied there so that one block holds the whole result; otherwise the input block itself is
    // the result.
    if (blockOffset > 0 && resultBlock == outputBlock) {
        std::memcpy(outputBlock->data + blockOffset, inputBlock->data + blockOffset,
                    static_cast<size_t>(n) * sizeof(float));
    } else {
        resultBlock = inputBlock;
    }
}

void BiquadFilter::Cascade::initialiseState(double* sectionState, float firstInput) const {
    // Priming needs a plain request (state 1, not the state 2 left by reset) and direct form.
    // Every state value of the section is then set to the first input sample; otherwise all are
    // set to zero.
    const double value = primeFromInput && resetState == 1 && structure == DirectForm ? firstInput : 0.0;
    std::fill(sectionState, sectionState + biquad::statePerSection, value);
}

void BiquadFilter::Cascade::runSections(std::int32_t n, Cascade* linked) {
    const std::int32_t offset = blockOffset;
    const bool stateVariable = structure == StateVariable;
    const Kernel kernel = stateVariable ? biquad::runStateVariable : biquad::runDirectForm;
    const PairKernel pairKernel = stateVariable ? biquad::runStateVariable2 : biquad::runDirectForm2;
    // With no pushed segment, one pass uses the set in slot 0 over the whole block.
    const int segments = std::max(coefficients.count, 1);

    // This path is only taken for direct form with a partner and at least two sections.
    if (linked != nullptr && !stateVariable && sectionCount >= 2) {
        // Two sections at a time in one pass (the kernel gives exactly what two passes give);
        // the first pair reads the input, the others work in place on the output.
        double* statesA = state.data;
        double* statesB = linked->state.data;
        for (int s = 0; s < sectionCount; ++s) {
            if (resetState != 0) initialiseState(statesA + biquad::statePerSection * s, inputBlock->data[offset]);
            if (resetState != 0 || linked->resetState != 0) {
                linked->initialiseState(statesB + biquad::statePerSection * s, linked->inputBlock->data[offset]);
            }
        }
        float* targetA = outputBlock->data + offset;
        float* targetB = linked->outputBlock->data + offset;
        for (int s = 0; s < sectionCount; s += 2) {
            const float* sourceA = s == 0 ? inputBlock->data + offset : targetA;
            const float* sourceB = s == 0 ? linked->inputBlock->data + offset : targetB;
            double* stateA = statesA + biquad::statePerSection * s;
            double* stateB = statesB + biquad::statePerSection * s;
            // With an odd section count, the last section runs alone through the two-channel
            // kernel.
            const bool pair = s + 1 < sectionCount;
            std::int32_t position = 0;
            for (int k = 0; k < segments && position < n; ++k) {
                std::int32_t length = coefficients.count == 0 ? n : coefficients.lengths[k];
                // With n = 256, two segments and lengths 100 and 100, the second segment is the
                // last one and is stretched to 156; a length that would overrun n is cut at n.
                if (k == segments - 1 || position + length > n) length = n - position;
                // Each segment's set holds the sections one after another; section s starts at
                // coefficientsPerSection × s.
                const double* set = coefficients.set(k) + biquad::coefficientsPerSection * s;
                if (pair) {
                    biquad::runDirectForm2TwoSections(set, set + biquad::coefficientsPerSection, stateA, stateB,
                                                      sourceA + position, sourceB + position, targetA + position,
                                                      targetB + position, length);
                } else {
                    biquad::runDirectForm2(set, stateA, stateB, sourceA + position, sourceB + position,
                                           targetA + position, targetB + position, length);
                }
                position += length;
            }
        }
        // Flushed once after all sections have run.
        biquad::flushTinyState(statesA, sectionCount);
        biquad::flushTinyState(statesB, sectionCount);
        return;
    }

    for (int s = 0; s < sectionCount; ++s) {
        double* stateA = state.data + biquad::statePerSection * s;
        double* stateB = linked != nullptr ? linked->state.data + biquad::statePerSection * s : nullptr;
        if (resetState != 0) initialiseState(stateA, inputBlock->data[offset]);
        // The partner's position is checked by this filter, so its reset follows this one's.
        if (linked != nullptr && (resetState != 0 || linked->resetState != 0)) {
            linked->initialiseState(stateB, linked->inputBlock->data[offset]);
        }
        // Section 0 reads the input; the others work in place on the output.
        const float* sourceA = (s == 0 ? inputBlock->data : outputBlock->data) + offset;
        float* targetA = outputBlock->data + offset;
        const float* sourceB = nullptr;
        float* targetB = nullptr;
        if (linked != nullptr) {
            sourceB = (s == 0 ? linked->inputBlock->data : linked->outputBlock->data) + offset;
            targetB = linked->outputBlock->data + offset;
        }
        std::int32_t position = 0;
        for (int k = 0; k < segments && position < n; ++k) {
            std::int32_t length = coefficients.count == 0 ? n : coefficients.lengths[k];
            // A schedule that falls short of the block is continued with its last set.
            if (k == segments - 1 || position + length > n) length = n - position;
            const double* set = coefficients.set(k) + biquad::coefficientsPerSection * s;
            if (linked != nullptr) {
                pairKernel(set, stateA, stateB, sourceA + position, sourceB + position, targetA + position,
                           targetB + position, length);
            } else {
                kernel(set, stateA, sourceA + position, targetA + position, length);
            }
            position += length;
        }
        biquad::flushTinyState(stateA, 1);
        if (stateB != nullptr) biquad::flushTinyState(stateB, 1);
    }
}

void BiquadFilter::Cascade::applyMix(std::int32_t n, Cascade* linked) {
    // If there is one mix segment at 1, full mix and no ramp, the output keeps the sections'
    // output unchanged.
    const bool unitMix = mixValues.count <= 1 && mixValues.values[0] == 1.0f;
    if (unitMix && mix == 1.0f && rampRemaining == 0) return;
    const std::int32_t offset = blockOffset;
    const int segments = std::max(mixValues.count, 1);
    std::int32_t position = 0;
    for (int k = 0; k < segments && position < n; ++k) {
        std::int32_t length = mixValues.count == 0 ? n : mixValues.lengths[k];
        if (k == segments - 1 || position + length > n) length = n - position;
        const float v = mixValues.values[k];
        for (std::int32_t i = position; i < position + length; ++i) {
            // The segment's value is scaled by the crossfade mix.
            const float w = v * mix;
            float* out = outputBlock->data + offset + i;
            const float in = inputBlock->data[offset + i];
            *out = in + (*out - in) * w;
            if (linked != nullptr) {
                float* outB = linked->outputBlock->data + offset + i;
                const float inB = linked->inputBlock->data[offset + i];
                *outB = inB + (*outB - inB) * w;
            }
            // The ramp advances once per sample; at its end the mix is set exactly to the target,
            // so rounding in the steps cannot leave it off.
            if (rampRemaining > 0) {
                mix += rampStep;
                if (--rampRemaining == 0) mix = targetMix;
            }
        }
        position += length;
    }
    // In link mode 1 the partner takes over the ramp, so both channels stay in step when they run
    // apart again.
    if (linked != nullptr && linkMode == 1) {
        linked->mix = mix;
        linked->rampRemaining = rampRemaining;
        linked->rampStep = rampStep;
        linked->targetMix = targetMix;
    }
}

// ---------------------------------------------------------------------------------------------
// BiquadFilter

BiquadFilter::BiquadFilter(wave::Environment* env, int sectionCount, int minimumSegmentLength)
    : wave::Filter(env), cascade(env, std::max(sectionCount, 1),
                                 std::max(1, env->getMaxBlockSize() / std::max(minimumSegmentLength, 1))) {
    // The cascade holds max(sectionCount, 1) sections and max block size / minimum segment length
    // segments (at least 1). For example, 1024 / 64 gives 16.
    cascade.setSectionCount(sectionCount);
    setStateful();
}

BiquadFilter::~BiquadFilter() {
    // The partner is detached only if it points back to this filter, so that it stops using this
    // cascade after destruction.
    if (partner != nullptr && partner->partner == this) {
        partner->cascade.linkedCascade = nullptr;
        partner->cascade.linkMode = 0;
        partner->partner = nullptr;
    }
}

void BiquadFilter::reset() {
    // After a reset the crossfade goes straight to its target.
    cascade.mix = cascade.targetMix;
    cascade.rampRemaining = 0;
    // A prime flag survives only from a request that was already pending; state 2 gives zero
    // states in initialiseState.
    if (cascade.resetState == 0) cascade.primeFromInput = false;
    cascade.resetState = 2;
}

void BiquadFilter::propertyChanged(AbstractProperty* property) {
    if (property == &enabled) cascade.setEnabled(enabled.get());
}

void BiquadFilter::link(std::int32_t mode) {
    if (partner == nullptr) return;
    cascade.linkedCascade = &partner->cascade;
    partner->cascade.linkedCascade = &cascade;
    cascade.linkMode = mode;
    partner->cascade.linkMode = mode;
}

void BiquadFilter::unlink() {
    cascade.linkedCascade = nullptr;
    cascade.linkMode = 0;
    // Each cascade goes back to its own enabled property; in link mode 1 setEnabled may have set
    // the partner's cascade from this filter.
    cascade.setEnabled(enabled.get());
    if (partner != nullptr) {
        partner->cascade.linkedCascade = nullptr;
        partner->cascade.linkMode = 0;
        partner->cascade.setEnabled(partner->enabled.get());
    }
}

void BiquadFilter::filter(wave::BasicBlock<float>* inputBlock, wave::BasicBlock<float>* outputBlock,
                          std::int32_t n, std::int32_t) {
    if (beginFilter(inputBlock, outputBlock, n)) finishFilter(n, false);
}

bool BiquadFilter::beginFilter(wave::BasicBlock<float>* inputBlock, wave::BasicBlock<float>* outputBlock,
                               std::int32_t n) {
    wave::Environment* env = environment;
    const std::int64_t position = env->getSamplePosition();
    // State is reset when the previous block ended at the environment's reset position, or when
    // this block does not follow on from the previous one.
    if (expectedPosition == env->getResetPosition() || expectedPosition != position) cascade.requestReset();
    expectedPosition = position + n;

    bool linked = cascade.linkMode != 0 && cascade.linkedCascade != nullptr && partner != nullptr;
    // Linked channels must switch on and off together, so the link is dropped when the two enabled
    // properties differ.
    if (linked && enabled.get() != partner->enabled.get()) {
        unlink();
        linked = false;
    }
    // The filter links by itself only when the partner has not run this frame, can hold this
    // cascade's sections, uses the same structure, and both are at full mix with no ramp.
    if (!linked && partner != nullptr && partner->lastFrame != env->getFrame() &&
        partner->cascade.getSectionCapacity() >= cascade.getSectionCount() &&
        partner->cascade.structure == cascade.structure && cascade.mix == 1.0f &&
        cascade.rampRemaining == 0 && partner->cascade.mix == 1.0f && partner->cascade.rampRemaining == 0) {
        partner->link(1);
        // link is virtual, so whether the link was made is read back from the cascade.
        linked = cascade.linkMode != 0 && cascade.linkedCascade != nullptr;
    }
    runsLinked = linked;

    if (cascade.mix != 0.0f || cascade.rampRemaining > 0) {
        cascade.beginBlock(inputBlock, outputBlock, n);
        if (linked) {
            // This filter processes the partner, so it pulls the partner's input now.
            wave::BasicBlock<float>* partnerInput = wave::pullOrZero(partner->input, env, n);
            partner->cascade.beginBlock(partnerInput, partner->ownBlock, n);
        }
        // Only this filter schedules; a linked partner runs on these coefficients.
        computeCoefficients(n, cascade);
        return true;
    }
    // When fully off, the input passes through and the partner is marked done for this frame with
    // its own input as output.
    cascade.requestReset();
    output = inputBlock;
    if (linked) {
        partner->cascade.requestReset();
        partner->output = wave::pullOrZero(partner->input, env, n);
        partner->lastFrame = env->getFrame();
        partner->expectedPosition = expectedPosition;
    }
    return false;
}

void BiquadFilter::finishFilter(std::int32_t n, bool sectionsRun) {
    cascade.process(n, runsLinked ? &partner->cascade : nullptr, sectionsRun);
    output = cascade.resultBlock;
    if (runsLinked) {
        partner->output = partner->cascade.resultBlock;
        // The partner's lastFrame and expectedPosition are set as if it had run itself, so
        // pullChain skips it and its next beginFilter sees no discontinuity.
        partner->lastFrame = environment->getFrame();
        partner->expectedPosition = expectedPosition;
    }
}

// The state of both cascades must be untouched by this block, because runPair writes the outputs
// without initialising states.
bool BiquadFilter::runsAsOneLinkedSection() const {
    if (!runsLinked) return false;
    const Cascade& c = cascade;
    const Cascade& l = partner->cascade;
    // What Cascade::process would do is run the one section over the whole block and nothing
    // else: one coefficient set, full mix without a crossfade, no fresh state to set up.
    return c.structure == DirectForm && c.getSectionCount() == 1 && c.coefficients.count <= 1 &&
           c.mixValues.count <= 1 && c.mixValues.values[0] == 1.0f && c.mix == 1.0f && c.rampRemaining == 0 &&
           c.resetState == 0 && l.resetState == 0 && c.blockOffset == 0;
}

void BiquadFilter::publishPendingRun() {
    // The output blocks are published before they are written, so the next filter in the row pulls
    // them as its input and runPair can match them.
    output = cascade.outputBlock;
    partner->output = partner->cascade.outputBlock;
    partner->lastFrame = environment->getFrame();
    partner->expectedPosition = expectedPosition;
}

void BiquadFilter::runPair(BiquadFilter& first, BiquadFilter& second, std::int32_t n) {
    Cascade& a = first.cascade;
    Cascade& aLinked = first.partner->cascade;
    Cascade& b = second.cascade;
    Cascade& bLinked = second.partner->cascade;
    // Each cascade has at most one coefficient set, so set(0) covers the whole block. The second
    // filter's inputs are the first filter's outputs, as pullChain checked, and the wavefront pass
    // writes all four outputs.
    biquad::runDirectForm2Wavefront(a.coefficients.set(0), b.coefficients.set(0), a.state.data, aLinked.state.data,
                                    b.state.data, bLinked.state.data, a.inputBlock->data, aLinked.inputBlock->data,
                                    a.outputBlock->data, aLinked.outputBlock->data, b.outputBlock->data,
                                    bLinked.outputBlock->data, n);
    biquad::flushTinyState(a.state.data, 1);
    biquad::flushTinyState(aLinked.state.data, 1);
    biquad::flushTinyState(b.state.data, 1);
    biquad::flushTinyState(bLinked.state.data, 1);
    // With sectionsRun set, finishFilter only applies the mix and does the bookkeeping.
    first.finishFilter(n, true);
    second.finishFilter(n, true);
}

wave::BasicBlock<float>* BiquadFilter::pullChain(BiquadFilter* const* chain, std::int32_t count, std::int32_t n) {
    wave::Environment* env = chain[0]->environment;
    const std::int32_t frame = env->getFrame();
    // A filter begun whose one section waits for the next filter to run with it. Its block has
    // at most one segment, whose set stays in the first slot of its own timeline, so scheduling
    // the next filter's block meanwhile touches nothing it still reads.
    BiquadFilter* waiting = nullptr;
    auto runWaiting = [&waiting, n] {
        if (waiting != nullptr) waiting->finishFilter(n, false);
        waiting = nullptr;
    };
    for (std::int32_t i = 0; i < count; ++i) {
        BiquadFilter* f = chain[i];
        // The waiting filter runs first, so the row keeps its order.
        if (f->lastFrame == frame) {
            // Already computed this frame (its partner ran it).
            runWaiting();
            continue;
        }
        // What pull and process would do, with the running of the sections held back.
        wave::BasicBlock<float>* in = wave::pullOrZero(f->input, env, n);
        // The output is set to ownBlock beforehand; beginFilter replaces it with the input when
        // the filter is off.
        f->output = f->ownBlock;
        const bool run = f->beginFilter(in, f->ownBlock, n);
        f->lastFrame = frame;
        if (run && f->runsAsOneLinkedSection()) {
            // Both channels of f must read the waiting filter's outputs for the two to run as one
            // wavefront.
            if (waiting != nullptr && f->cascade.inputBlock == waiting->cascade.outputBlock &&
                f->partner->cascade.inputBlock == waiting->partner->cascade.outputBlock) {
                runPair(*waiting, *f, n);
                waiting = nullptr;
            } else {
                runWaiting();
                f->publishPendingRun();
                waiting = f;
            }
            continue;
        }
        // Everything else reads its input's samples: the waiting filter runs first.
        runWaiting();
        if (run) f->finishFilter(n, false);
    }
    runWaiting();
    // count must be at least 1.
    return chain[count - 1]->output;
}

void BiquadFilter::convertStates(Cascade& target, std::int32_t from, const double* currentSet) {
    for (int s = 0; s < cascade.getSectionCount(); ++s) {
        const double* set = currentSet + biquad::coefficientsPerSection * s;
        double* sectionState = target.state.data + biquad::statePerSection * s;
        if (from == DirectForm) {
            // Holds the state-variable coefficients derived from the direct-form set being left.
            double stateVariable[biquad::coefficientsPerSection];
            biquad::directFormToStateVariable(set, stateVariable);
            biquad::convertStateToStateVariable(stateVariable, sectionState);
        } else {
            // Here currentSet is already a state-variable set.
            biquad::convertStateToDirectForm(set, sectionState);
        }
    }
}

void BiquadFilter::setStructure(std::int32_t structure, const double* currentSet) {
    if (cascade.structure == structure) return;
    const std::int32_t from = cascade.structure;
    cascade.structure = structure;
    // In link mode 1 the partner switches structure together with this filter.
    Cascade* linked = cascade.linkMode == 1 ? cascade.linkedCascade : nullptr;
    if (linked != nullptr) linked->structure = structure;
    // A pending reset reinitialises the states anyway, so there is nothing to convert.
    if (cascade.resetState != 0) return;
    convertStates(cascade, from, currentSet);
    // The partner runs on this cascade's coefficients, so its states are converted with the same
    // set.
    if (linked != nullptr) convertStates(*linked, from, currentSet);
}
