/*
 * Tests the MIDI modulation source: six response curves as plain functions, then sources that
 * register with a shared cache. Each source retargets its ramp as soon as the cache receives a
 * note, bend, aftertouch, wheel or controller message. The ramp target is checked right after each
 * message, and the rendered output is checked after forty 256-sample chunks at 48 kHz. The fixture
 * destroys its sources before the cache, and the cache drops every source that goes away.
 */
#include "modulation/MidiModSource.h"

#include <cmath>
#include <memory>

#include <gtest/gtest.h>

#include "dsp/GraphTestSources.h"

namespace {

using Input = MidiModSource::MidiInput;
using Curve = MidiModSource::ResponseCurve;

TEST(MidiResponseCurves, ValuesOfEachCurve) {
    struct Case {
        float (*curve)(float);
        float x, y;
    };
    // Signs are kept: exp maps −0.5 to the negative of its value at 0.5, sqr maps −0.5 to −0.25,
    // and sqrt maps −0.25 to −0.5.
    const Case cases[] = {
        {midiResponseLinear, -0.3f, -0.3f},  {midiResponseExp, 0.5f, 0.12589254f},
        {midiResponseExp, 0.05f, 0.011994162f}, {midiResponseExp, -0.5f, -0.12589254f},
        {midiResponseExp, 0.1f, 0.023988324f}, {midiResponseLog, 0.5f, 0.74722f},
        {midiResponseSqr, -0.5f, -0.25f},     {midiResponseSqr, 0.9f, 0.81f},
        {midiResponseSqrt, 0.25f, 0.5f},      {midiResponseSqrt, -0.25f, -0.5f},
        {midiResponseSine, 0.5f, 0.5f},       {midiResponseSine, 0.25f, 0.14644661f},
        {midiResponseSine, -0.25f, -0.14644661f},
    };
    for (const Case& c : cases) EXPECT_NEAR(c.curve(c.x), c.y, 2e-5f) << c.x;
    // Every curve keeps the sign and maps 0, 1 and -1 onto themselves.
    for (auto curve : {midiResponseLinear, midiResponseExp, midiResponseLog, midiResponseSqr, midiResponseSqrt,
                       midiResponseSine}) {
        EXPECT_EQ(curve(0.0f), 0.0f);
        EXPECT_NEAR(curve(1.0f), 1.0f, 1e-6f);
        EXPECT_NEAR(curve(-1.0f), -1.0f, 1e-6f);
    }
}

struct MidiFixture : ::testing::Test {
    MidiFixture() { env.setSampleRate(48000.0f); }
    MidiModSource& add(Input input, Curve curve = Curve::Linear, std::int32_t controller = 0) {
        sources.push_back(std::make_unique<MidiModSource>(&env, cache));
        MidiModSource& s = *sources.back();
        s.controllerNumber = controller;
        s.input = input;
        s.responseCurve = curve;
        return s;
    }
    // Renders until every ramp has settled and answers the source's last sample.
    float settled(MidiModSource& s) {
        float v = 0.0f;
        // Only each chunk's last sample is kept, so after forty chunks it is the settled value.
        for (int k = 0; k < 40; ++k) v = graph_test::runChunk(env, s, 256)->data[255];
        return v;
    }

    wave::Environment env;
    MidiModSource::Cache cache;
    std::vector<std::unique_ptr<MidiModSource>> sources;
};

TEST_F(MidiFixture, EachInputMapsItsMessages) {
    struct Case {
        Input input;
        Curve curve;
        void (*send)(MidiModSource::Cache&);
        float expected;
    };
    // Velocity maps 0..1 onto −1..1, so 0.5 gives 0. Key tracking counts from note 48 in 120ths,
    // so note 60 gives 12/120 = 0.1 and note 108 gives 0.5. Pitch bend doubles, so −0.25 gives
    // −0.5, which Sqr turns into −0.25. Channel and poly aftertouch pass straight through.
    const Case cases[] = {
        {Input::Velocity, Curve::Linear, [](MidiModSource::Cache& c) { c.noteOn(60, 1.0f); }, 1.0f},
        {Input::Velocity, Curve::Linear, [](MidiModSource::Cache& c) { c.noteOn(60, 0.5f); }, 0.0f},
        {Input::Velocity, Curve::Linear, [](MidiModSource::Cache& c) { c.noteOn(60, 0.0f); }, -1.0f},
        {Input::KBTrack, Curve::Linear, [](MidiModSource::Cache& c) { c.noteOn(48, 0.7f); }, 0.0f},
        {Input::KBTrack, Curve::Linear, [](MidiModSource::Cache& c) { c.noteOn(60, 0.7f); }, 0.1f},
        {Input::KBTrack, Curve::Linear, [](MidiModSource::Cache& c) { c.noteOn(108, 0.7f); }, 0.5f},
        {Input::KBTrack, Curve::Sqr, [](MidiModSource::Cache& c) { c.noteOn(108, 0.7f); }, 0.65f},
        {Input::PitchBend, Curve::Linear, [](MidiModSource::Cache& c) { c.pitchBend(0.5f); }, 1.0f},
        {Input::PitchBend, Curve::Linear, [](MidiModSource::Cache& c) { c.pitchBend(-0.5f); }, -1.0f},
        {Input::PitchBend, Curve::Sqr, [](MidiModSource::Cache& c) { c.pitchBend(-0.25f); }, -0.25f},
        {Input::Aftertouch, Curve::Linear, [](MidiModSource::Cache& c) { c.channelAftertouch(0.7f); }, 0.7f},
        {Input::Aftertouch, Curve::Linear, [](MidiModSource::Cache& c) { c.polyAftertouch(40, 0.3f); }, 0.3f},
        {Input::ModWheel, Curve::Exp, [](MidiModSource::Cache& c) { c.modWheel(0.5f); }, 0.12589254f},
        {Input::Controller, Curve::Linear, [](MidiModSource::Cache& c) { c.controlChange(7, 64, 0.5f); }, 0.5f},
    };
    for (const Case& c : cases) {
        MidiModSource& s = add(c.input, c.curve, 7);
        c.send(cache);
        // The ramp target changes inside the cache call, before any chunk is rendered.
        EXPECT_NEAR(s.ramp.getTarget(), c.expected, 1e-5f) << static_cast<int>(c.input);
        EXPECT_NEAR(settled(s), c.expected, 1e-5f) << static_cast<int>(c.input);
        EXPECT_NEAR(s.getCurrentValue(), c.expected, 1e-5f);
        // Clearing the sources between cases removes them from the cache, while the cache keeps
        // its values.
        sources.clear();
    }
}

TEST_F(MidiFixture, ControllerSourceHearsOnlyItsNumberAndSwitchesToTheCachedValue) {
    MidiModSource& s = add(Input::Controller, Curve::Linear, 7);
    cache.controlChange(7, 50, 0.4f);
    cache.controlChange(11, 100, 0.8f);
    // Controller 1 is also sent as a mod wheel message, and a controller source on 7 must ignore
    // it.
    cache.controlChange(1, 10, 0.1f); // also a mod wheel message
    cache.modWheel(0.1f);
    EXPECT_NEAR(s.ramp.getTarget(), 0.4f, 1e-6f);
    // Changing controllerNumber alone retargets the ramp to the value cached for controller 11,
    // with no new message.
    s.controllerNumber = 11;
    EXPECT_NEAR(s.ramp.getTarget(), 0.8f, 1e-6f);
    s.responseCurve = Curve::Sqr;
    // Sqr of 0.8 is 0.64. Switching the input to ModWheel then reads the cached wheel value 0.1,
    // which squares to 0.01.
    EXPECT_NEAR(s.ramp.getTarget(), 0.64f, 1e-6f);
    s.input = Input::ModWheel;
    EXPECT_NEAR(s.ramp.getTarget(), 0.01f, 1e-6f);
    // Out-of-range controller numbers from a caller touch nothing outside the table.
    cache.controlChange(300, 0, 1.0f);
    cache.controlChange(-1, 0, 1.0f);
    EXPECT_NEAR(s.ramp.getTarget(), 0.01f, 1e-6f);
}

TEST_F(MidiFixture, RowOneSourcesJumpToNotesWhileRowZeroRamps) {
    MidiModSource& ramped = add(Input::Velocity);
    MidiModSource& jumping = add(Input::Velocity);
    // With a zero note ramp time, a note's velocity already shows in the first sample of the next
    // chunk.
    jumping.noteRampTime = 0.0f;
    // Four chunks before the note bring both sources to the same running state.
    for (int k = 0; k < 4; ++k) { // both run every chunk, as in the processor's graph
        env.advanceFrame();
        ramped.pull(256);
        jumping.pull(256);
        env.process(256, 0);
    }
    cache.noteOn(60, 1.0f);
    env.advanceFrame();
    const float rampedFirst = ramped.pull(256)->data[0];
    const float jumpingFirst = jumping.pull(256)->data[0];
    env.process(256, 0);
    EXPECT_EQ(jumpingFirst, 1.0f);
    EXPECT_LT(rampedFirst, 0.1f); // still on its way up from 0
    // Pitch bend ramps on both, whatever the note ramp time.
    MidiModSource& bend = add(Input::PitchBend);
    bend.noteRampTime = 0.0f;
    settled(bend);
    cache.pitchBend(0.5f);
    // Bend 0.5 maps to 1, so a first sample under 0.5 shows the bend still ramping even with
    // noteRampTime at zero.
    EXPECT_LT(graph_test::runChunk(env, bend, 256)->data[0], 0.5f);
}

TEST_F(MidiFixture, GainScalesTheOutputAndValueSurvivesResets) {
    MidiModSource& s = add(Input::ModWheel);
    cache.modWheel(0.8f);
    settled(s);
    // With this gain target the next chunk is already constant at 0.8 × 0.5 = 0.4.
    s.gain.setTarget(0.5f, 0.0f);
    const wave::BasicBlock<float>* b = graph_test::runChunk(env, s, 64);
    EXPECT_NEAR(b->data[10], 0.4f, 1e-6f);
    EXPECT_TRUE(b->isConstant());
    EXPECT_NEAR(s.getCurrentValue(), 0.4f, 1e-6f);
    // After the environment reset the source still outputs 0.4 instead of starting over.
    env.reset(1);
    EXPECT_NEAR(graph_test::runChunk(env, s, 64)->data[0], 0.4f, 1e-6f);
}

TEST_F(MidiFixture, NotesReachEverySourceAndTheCacheKeepsTheLatestValues) {
    MidiModSource& velocity = add(Input::Velocity);
    MidiModSource& key = add(Input::KBTrack);
    cache.noteOn(72, 0.75f);
    cache.noteOff(72, 0.0f); // changes nothing
    // Velocity 0.75 maps to 0.5, and note 72 maps to (72 − 48) / 120 = 0.2.
    EXPECT_NEAR(velocity.ramp.getTarget(), 0.5f, 1e-6f);
    EXPECT_NEAR(key.ramp.getTarget(), 0.2f, 1e-6f);
    // The cache stores the raw key number and velocity, not the mapped values.
    EXPECT_EQ(cache.values[MidiModSource::KeyCode], 72.0f);
    EXPECT_EQ(cache.values[MidiModSource::VelocityCode], 0.75f);
    // A source destroyed before the cache no longer hears it.
    sources.erase(sources.begin());
    cache.noteOn(60, 1.0f);
    EXPECT_EQ(cache.sources.size(), 1u);
}

} // namespace
