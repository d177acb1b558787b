/*
 * Turns the sync mode into the rate the XLFO reads. Free running, it republishes the frequency
 * target's block. Synchronised, it multiplies a tempo-derived sync rate by the frequency offset
 * sample by sample. setTransport only stores tempo and song position and marks a resync. The next
 * synchronised process then sets the sync rate's target and moves the XLFO's total and position to
 * the phase the song position implies, and hands it the counter and beats per sample that
 * XLFO::process advances.
 */
#include "modulation/XLFOFreqController.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr float RateEpsilon = 1.1920929e-7f;

double fractionalPart(double x) {
    return x - std::floor(x);
}

} // namespace

XLFOFreqController::XLFOFreqController(XLFO* owner, wave::Producer* freqTargetProducer)
    : wave::Producer(owner->environment), frequencyOffset(owner->environment, 1.0f), freqTarget(freqTargetProducer),
      syncRate(owner->environment, 0.0f), xlfo(owner) {
    frequencyOffset.setRange(0.5f, 2.0f);
    frequencyOffset.parameter().range = 1.5f;
    syncRate.parameter.setRange(0.0f, 1000.0f);
}

void XLFOFreqController::setTransport(float newTempo, float newSongPosition) {
    tempo = newTempo;
    songPosition = newSongPosition;
    resyncPending = true;
}

void XLFOFreqController::process(wave::BasicBlock<float>* block, std::int32_t n, std::int32_t) {
    const std::int32_t mode = static_cast<std::int32_t>(syncMode.get());
    if (mode <= 0 || mode >= SyncModeCount) {
        publish(wave::pullOrZero(freqTarget, environment, n));
        lastSongPosition = NoSongPosition;
        return;
    }
    const float bars = syncBars[mode];
    // tempo / (240 * bars) cycles per second: 120 BPM over one bar gives 0.5.
    if (resyncPending) syncRate.parameter.setTarget(0.004166667f / bars * tempo, -1.0f);

    const wave::BasicBlock<float>* r = syncRate.pull(n);
    const wave::BasicBlock<float>* o = frequencyOffset.pull(n);
    float* out = block->data;
    // Rounded up to a multiple of four (n = 5 writes 8), so the blocks must hold that many floats.
    const std::int32_t padded = (n + 3) & ~3;
    for (std::int32_t i = 0; i < padded; ++i) out[i] = r->data[i] * o->data[i];
    block->setConstant(false);

    if (resyncPending) resynchronise(bars, o->data[0]);
}

void XLFOFreqController::resynchronise(float bars, float offsetNow) {
    float reference = songPosition;
    float offset = offsetNow;
    // Turning the offset knob while the host stands (or creeps) keeps the old reference, so the
    // wave does not jump to the position the new offset would give.
    const bool offsetMoved = std::fabs(offsetNow - lastOffset) > RateEpsilon;
    const bool positionHeld = std::fabs(songPosition - lastSongPosition) < 0.5f;
    const bool afterReset = environment->getSamplePosition() == environment->getResetPosition();
    if (offsetMoved && positionHeld && !afterReset) {
        reference = lastSongPosition;
        offset = lastOffset;
    } else {
        lastSongPosition = songPosition;
        lastOffset = offsetNow;
    }

    const double cycleBars = static_cast<double>(bars) / offset;
    if (std::fabs(reference - xlfo->lastSyncedSongPosition) > RateEpsilon) {
        float origin = xlfo->syncOrigin;
        if (origin == XLFO::UnsetSongPosition) {
            origin = reference;
            xlfo->syncOrigin = reference;
        }
        // Quarter notes since the origin, times 0.25 as bars, divided by the bars per cycle:
        // origin 0, reference 6 and one bar per cycle give 1.5, so phase 0.5.
        const double newTotal = fractionalPart((static_cast<double>(reference) - origin) * 0.25 / cycleBars);
        // The phase-offset part, position minus total, is kept across the jump.
        xlfo->position = fractionalPart(newTotal + xlfo->position - xlfo->total);
        xlfo->total = newTotal;
    }
    xlfo->lastSyncedSongPosition = reference;
    xlfo->songPositionCounter = reference;
    // Beats per sample, tempo / 60 / sample rate, by which XLFO::process moves songPositionCounter
    // each block.
    xlfo->beatsPerSample = 0.016666668f / environment->getSampleRate() * tempo;
    resyncPending = false;
}
