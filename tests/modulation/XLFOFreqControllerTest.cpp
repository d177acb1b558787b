/*
 * Tests XLFOFreqController as the source of an XLFO's rate. In free mode it hands the frequency
 * target's block straight through. In synchronised modes it computes hertz from tempo, note value
 * and frequency offset, ramps when the tempo changes, realigns the cycle when the song position
 * jumps, and counts from the trigger after restart. The fixture wires a 48 kHz XLFO, a 3 Hz
 * constant value as the frequency target, and the controller as the rate input. Tests call
 * setTransport before a chunk, as a host does for each block.
 */
#include "modulation/XLFOFreqController.h"

#include <cmath>
#include <memory>

#include <gtest/gtest.h>

#include "dsp/GraphTestSources.h"
#include "modulation/XLFO.h"

namespace {

// An XLFO whose rate comes from its frequency controller, with a stand-in for the modulated
// frequency target.
struct FreqFixture : ::testing::Test {
    FreqFixture() {
        env.setSampleRate(48000.0f);
        xlfo = std::make_unique<XLFO>(&env);
        freqTarget = std::make_unique<graph_test::ValueSource>(&env, 3.0f);
        controller = std::make_unique<XLFOFreqController>(xlfo.get(), freqTarget.get());
        // The controller is built on the XLFO and the frequency target and must be set as the
        // XLFO's rate input, or the XLFO would not read it.
        xlfo->rate.setInput(controller.get());
    }
    // One chunk as the processor runs it; answers the rate block.
    const wave::BasicBlock<float>* chunk(std::int32_t n = 256) {
        // Runs n samples of the XLFO graph; the returned block is the rate the XLFO used for that
        // chunk.
        graph_test::runChunk(env, *xlfo, n);
        return controller->output;
    }
    void sync(XLFOFreqController::SyncMode mode, float offset = 1.0f) {
        controller->syncMode = mode;
        // The offset multiplies the synchronised rate. Its default of 1 is neutral: Bars1 at 120
        // BPM gives 0.5 Hz, and offset 2 gives 1 Hz.
        controller->frequencyOffset.setTarget(offset, 0.0f);
    }

    wave::Environment env;
    std::unique_ptr<XLFO> xlfo;
    std::unique_ptr<graph_test::ValueSource> freqTarget;
    std::unique_ptr<XLFOFreqController> controller;
};

TEST_F(FreqFixture, FreeModePassesTheFrequencyTargetThrough) {
    controller->frequencyOffset.setTarget(2.0f, 0.0f); // no effect when free
    controller->setTransport(120.0f, 0.0f);
    const wave::BasicBlock<float>* rate = chunk();
    // The controller hands on the target's own block pointer.
    EXPECT_EQ(rate, freqTarget->output); // published, not copied
    freqTarget->value = 5.5f;
    rate = chunk(100);
    EXPECT_EQ(rate->data[0], 5.5f);
    // The XLFO's cycle count grows by rate × samples / 48000: 256 samples at 3 Hz, then 100 at 5.5
    // Hz.
    EXPECT_NEAR(xlfo->total, 3.0 * 256 / 48000.0 + 5.5 * 100 / 48000.0, 1e-9);
}

TEST_F(FreqFixture, SynchronisedRateFromTempoNoteValueAndOffset) {
    struct Case {
        XLFOFreqController::SyncMode mode;
        float tempo, offset, hertz;
    };
    using M = XLFOFreqController::SyncMode;
    // At 120 BPM a bar is 4 beats or 2 s, so Bars1 is 0.5 Hz, Quarter 2 Hz and Bars16 1/32 Hz; the
    // offset scales these, for example ×2 gives 1 Hz. At 90 BPM, 1.5 beats a second × 16 gives 24
    // Hz for SixtyFourth. At 60 BPM, Bars2 lasts 8 s, giving 0.125 × 1.5 = 0.1875 Hz.
    const Case cases[] = {
        {M::Bars1, 120.0f, 1.0f, 0.5f},          {M::Quarter, 120.0f, 1.0f, 2.0f},
        {M::Bars16, 120.0f, 1.0f, 1.0f / 32.0f}, {M::Bars1, 120.0f, 2.0f, 1.0f},
        {M::Bars1, 120.0f, 0.5f, 0.25f},         {M::SixtyFourth, 90.0f, 1.0f, 24.0f},
        {M::Bars2, 60.0f, 1.5f, 0.1875f},
    };
    for (const Case& c : cases) {
        // A fresh controller per case, so no ramp state carries over from the previous tempo or
        // mode.
        auto fresh = std::make_unique<XLFOFreqController>(xlfo.get(), freqTarget.get());
        controller.swap(fresh);
        xlfo->rate.setInput(controller.get());
        sync(c.mode, c.offset);
        controller->setTransport(c.tempo, 0.0f);
        const wave::BasicBlock<float>* rate = chunk();
        // A synchronised rate is written sample by sample and is never a constant block, even at a
        // steady tempo.
        EXPECT_FALSE(rate->isConstant());
        for (int i = 0; i < 256; i += 51) EXPECT_NEAR(rate->data[i], c.hertz, 1e-5f * c.hertz) << static_cast<int>(c.mode);
    }
}

TEST_F(FreqFixture, TempoChangesRampTheRate) {
    sync(XLFOFreqController::SyncMode::Bars1);
    controller->setTransport(120.0f, 0.0f);
    chunk();
    // Doubling the tempo ramps the rate over chunks instead of stepping: the first sample stays
    // near the old 0.5 Hz and rises across the chunk. After 40 more chunks it has reached 1 Hz.
    controller->setTransport(240.0f, 0.5f);
    const wave::BasicBlock<float>* rate = chunk();
    EXPECT_GT(rate->data[255], rate->data[0]);
    EXPECT_LT(rate->data[0], 0.6f);
    for (int k = 0; k < 40; ++k) chunk();
    EXPECT_NEAR(controller->output->data[0], 1.0f, 1e-5f);
}

TEST_F(FreqFixture, SongPositionJumpsRealignTheCycle) {
    sync(XLFOFreqController::SyncMode::Bars1);
    xlfo->phaseOffset.setTarget(0.25f, 0.0f);
    controller->setTransport(120.0f, 0.0f);
    for (int k = 0; k < 30; ++k) chunk();
    struct Case {
        float songPosition;
        double total;
    };
    // One bar (four quarter notes) per cycle, counted from the origin at 0.
    const Case cases[] = {{8.0f, 0.0}, {6.0f, 0.5}, {9.0f, 0.25}, {13.5f, 0.375}};
    // With four quarter notes per cycle the cycle fraction is position / 4 modulo 1: 8 gives 0, 6
    // gives 0.5, 9 gives 0.25, and 13.5 gives 3.375, which is 0.375. position adds the 0.25 phase
    // offset to total.
    for (const Case& c : cases) {
        controller->setTransport(120.0f, c.songPosition);
        chunk(1);
        // After one sample at 0.5 Hz.
        EXPECT_NEAR(xlfo->total, c.total + 0.5 / 48000.0, 1e-6) << c.songPosition;
        EXPECT_NEAR(xlfo->position, c.total + 0.25 + 0.5 / 48000.0, 1e-6) << c.songPosition;
    }
    // The counter runs on in quarter notes: 120 BPM is 2 beats a second.
    for (int k = 0; k < 100; ++k) chunk(240);
    // 100 chunks of 240 samples is 0.5 s, which is one beat at 2 beats a second, counted on from
    // 13.5 plus the single sample of the last case.
    EXPECT_NEAR(xlfo->songPositionCounter, 13.5f + 1.0f + 2.0f / 48000.0f, 1e-3f);
}

TEST_F(FreqFixture, TurningTheOffsetWhileStoppedDoesNotJump) {
    sync(XLFOFreqController::SyncMode::Bars1);
    controller->setTransport(120.0f, 4.0f);
    chunk();
    // Repeating the same song position for each chunk is the host standing still, which leaves the
    // cycle unchanged.
    for (int k = 0; k < 20; ++k) {
        controller->setTransport(120.0f, 4.0f); // the host stands still
        chunk();
    }
    const double before = xlfo->total;
    controller->frequencyOffset.setTarget(1.5f, 0.0f);
    controller->setTransport(120.0f, 4.2f);
    chunk(1);
    // Had the new offset been taken as the reference the cycle would sit at 4.2 / 4 x 1.5.
    EXPECT_NEAR(xlfo->total, before + 0.75 / 48000.0, 1e-6);
    EXPECT_NEAR(controller->lastOffset, 1.0f, 1e-6f);
}

TEST_F(FreqFixture, RestartCountsTheCycleFromTheTrigger) {
    sync(XLFOFreqController::SyncMode::Bars1);
    controller->setTransport(120.0f, 2.0f);
    for (int k = 0; k < 10; ++k) chunk();
    xlfo->restart();
    // restart() clears the origin; it is taken from the song position at the next chunk.
    EXPECT_EQ(xlfo->syncOrigin, XLFO::UnsetSongPosition);
    chunk(1);
    const float origin = xlfo->syncOrigin;
    // That position is the starting 2.0 plus 10 chunks × 256 samples at 2 beats a second.
    EXPECT_NEAR(origin, 2.0f + 2560.0f * 2.0f / 48000.0f, 1e-3f);
    // A later jump counts whole cycles from the trigger.
    controller->setTransport(120.0f, origin + 4.0f);
    // A jump of exactly four quarter notes from the origin is one whole cycle, so total holds only
    // the one sample at 0.5 Hz.
    chunk(1);
    EXPECT_NEAR(xlfo->total, 0.5 / 48000.0, 1e-5);
}

} // namespace
