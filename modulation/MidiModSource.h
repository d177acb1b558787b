#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "dsp/FloatParameter.h"
#include "dsp/wave/Producer.h"
#include "foundation/Property.h"
#include "plugin/MidiInput.h"

// Response curves of MIDI sources: odd functions mapping 0 to 0 and 1 to 1.
float midiResponseLinear(float x);
float midiResponseExp(float x);
float midiResponseLog(float x);
float midiResponseSqr(float x);
float midiResponseSqrt(float x);
float midiResponseSine(float x);

// One MIDI input (mod wheel, pitch bend, velocity, aftertouch, keyboard position or a chosen
// controller) as a modulation signal in -1..1, shaped by a response curve and smoothed by a
// ramp. Runs when pulled; everything here happens on the audio thread (MIDI is decoded and
// parameters are applied between chunks).
class MidiModSource : public wave::Source, public PropertyOwner {
public:
    enum class MidiInput : std::int32_t {
        ModWheel = 0,
        PitchBend = 1,
        Velocity = 2,
        Aftertouch = 3,
        KBTrack = 4,
        Controller = 5
    };
    enum class Range : std::int32_t { Unipolar = 0, Bipolar = 1 };
    enum class ResponseCurve : std::int32_t { Linear = 0, Exp = 1, Log = 2, Sqr = 3, Sqrt = 4, Sine = 5 };
    enum class KeyHandlingMode : std::int32_t { Immediate = 0 };

    // Value codes shared by the cache and the sources.
    static constexpr std::int32_t ModWheelCode = 128;
    static constexpr std::int32_t PitchBendCode = 129;
    static constexpr std::int32_t VelocityCode = 130;
    static constexpr std::int32_t AftertouchCode = 131;
    static constexpr std::int32_t KeyCode = 132;
    static constexpr std::int32_t CodeCount = 133;

    // The latest value of every MIDI input of one processor, pushed to its sources as it
    // changes. Sources register at construction (main thread, before processing).
    class Cache : public MidiListener {
    public:
        void channelAftertouch(float value) override;
        void polyAftertouch(std::int32_t key, float value) override;
        void controlChange(std::int32_t controller, std::int32_t raw, float value) override;
        void modWheel(float value) override;
        void noteOff(std::int32_t key, float velocity) override;
        void noteOn(std::int32_t key, float velocity) override;
        void pitchBend(float value) override;

        void addSource(MidiModSource* source);
        void removeSource(MidiModSource* source);

        Property<KeyHandlingMode> keyHandlingMode{nullptr, KeyHandlingMode::Immediate};
        // 0..127 controllers (0..1), then mod wheel, pitch bend (-0.5..0.5), velocity,
        // aftertouch and the key number.
        std::array<float, CodeCount> values{};
        std::vector<MidiModSource*> sources;

    private:
        void store(std::int32_t code, float value);
    };

    MidiModSource(wave::Environment* env, Cache& cache);
    ~MidiModSource() override;
    MidiModSource(const MidiModSource&) = delete;
    MidiModSource& operator=(const MidiModSource&) = delete;

    void propertyChanged(AbstractProperty* property) override;
    void process(wave::BasicBlock<float>* block, std::int32_t n, std::int32_t flags) override;
    // Gain times the value the ramp heads for (the editor's activity display).
    float getCurrentValue() override;
    // The value is kept across environment resets.
    void reset() override {}

    void onMidiValue(std::int32_t code, float value);

    Property<std::int32_t> controllerNumber{this, 0};
    Property<MidiInput> input{this, MidiInput::ModWheel};
    FloatParameterBus gain;
    Property<Range> range{this, Range::Bipolar};
    Property<ResponseCurve> responseCurve{this, ResponseCurve::Linear};
    Cache& cache;
    // Ramp time of velocity and key values in ms; negative picks it from the jump.
    float noteRampTime = -1.0f;
    float (*curve)(float) = &midiResponseLinear;
    FloatParameter ramp;

private:
    std::int32_t selectedCode() const;
};
