/*
 * Turns MIDI events into smoothed modulation values. The cache, fed by the MIDI listener calls,
 * stores the latest value under one code per input and pushes each change to every registered
 * source. Each source keeps only the code that its input and controller number select, shapes it
 * with the chosen response curve and sends the result to its ramp. process renders that ramp and
 * scales it by the gain.
 */
#include "modulation/MidiModSource.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

float signOf(float x) {
    return x < 0.0f ? -1.0f : 1.0f;
}

} // namespace

float midiResponseLinear(float x) {
    return x;
}

float midiResponseExp(float x) {
    const float a = std::fabs(x);
    // 10^(1.8 (|x| - 1)): a 36 dB span, continued linearly below 0.1 so that 0 maps to 0.
    if (a > 0.1f) return signOf(x) * static_cast<float>(std::exp(static_cast<float>((a - 1.0f) * 36.0f) * 0.11512925464970231));
    return x * 0.23988324f;
}

float midiResponseLog(float x) {
    return signOf(x) * static_cast<float>(std::log(10.0f * std::fabs(x) + 1.0f) * 0.417032390832901);
}

float midiResponseSqr(float x) {
    return x * std::fabs(x);
}

float midiResponseSqrt(float x) {
    return signOf(x) * std::sqrt(std::fabs(x));
}

// Even in x, then given x's sign: 0 gives 0, 0.5 gives 0.5, 1 gives 1 and -1 gives -1.
float midiResponseSine(float x) {
    return signOf(x) * static_cast<float>((std::sin((x - 0.5) * std::numbers::pi) + 1.0) * 0.5);
}

void MidiModSource::Cache::store(std::int32_t code, float value) {
    values[static_cast<std::size_t>(code)] = value;
    // Every registered source hears every code; onMidiValue drops the ones it does not follow.
    for (MidiModSource* source : sources) source->onMidiValue(code, value);
}

void MidiModSource::Cache::channelAftertouch(float value) {
    store(AftertouchCode, value);
}

// Pressure of any key lands on the single aftertouch code, so the latest event wins whatever its
// key.
void MidiModSource::Cache::polyAftertouch(std::int32_t, float value) {
    store(AftertouchCode, value);
}

void MidiModSource::Cache::controlChange(std::int32_t controller, std::int32_t, float value) {
    if (controller < 0 || controller > 127) return;
    store(controller, value);
}

void MidiModSource::Cache::modWheel(float value) {
    store(ModWheelCode, value);
}

// Note off stores nothing, so velocity and key keep the values of the last note on.
void MidiModSource::Cache::noteOff(std::int32_t, float) {}

void MidiModSource::Cache::noteOn(std::int32_t key, float velocity) {
    store(VelocityCode, velocity);
    store(KeyCode, static_cast<float>(key));
}

void MidiModSource::Cache::pitchBend(float value) {
    store(PitchBendCode, value);
}

void MidiModSource::Cache::addSource(MidiModSource* source) {
    sources.push_back(source);
}

void MidiModSource::Cache::removeSource(MidiModSource* source) {
    sources.erase(std::remove(sources.begin(), sources.end(), source), sources.end());
}

MidiModSource::MidiModSource(wave::Environment* env, Cache& sharedCache)
    : wave::Source(env), gain(env, 1.0f), cache(sharedCache), ramp(env, 0.0f) {
    ramp.setRange(-1.0f, 1.0f);
    // Jumps of more than 0.15 take the shortest ramp.
    ramp.range = 0.5f;
    cache.addSource(this);
    setStateful();
}

MidiModSource::~MidiModSource() {
    cache.removeSource(this);
}

std::int32_t MidiModSource::selectedCode() const {
    const std::int32_t i = static_cast<std::int32_t>(input.get());
    // A chosen controller maps to its own code 0..127. Every other input maps to 128 plus its enum
    // value, e.g. Velocity (2) to 130.
    if (i == static_cast<std::int32_t>(MidiInput::Controller)) return std::clamp(controllerNumber.get(), 0, 127);
    return ModWheelCode + std::clamp(i, 0, 4);
}

void MidiModSource::propertyChanged(AbstractProperty* property) {
    if (property == &responseCurve) {
        switch (responseCurve.get()) {
        case ResponseCurve::Exp:
            curve = &midiResponseExp;
            break;
        case ResponseCurve::Log:
            curve = &midiResponseLog;
            break;
        case ResponseCurve::Sqr:
            curve = &midiResponseSqr;
            break;
        case ResponseCurve::Sqrt:
            curve = &midiResponseSqrt;
            break;
        case ResponseCurve::Sine:
            curve = &midiResponseSine;
            break;
        // Linear, and any value outside the enum, fall back to the identity curve.
        default:
            curve = &midiResponseLinear;
            break;
        }
    }
    // Switching input, controller or curve takes effect at once from the cached value.
    const std::int32_t code = selectedCode();
    onMidiValue(code, cache.values[static_cast<std::size_t>(code)]);
}

void MidiModSource::onMidiValue(std::int32_t code, float value) {
    // Codes below 128 are controllers; codes from 128 up give back the MidiInput value, e.g. 131
    // gives 3 (Aftertouch).
    const std::int32_t kind = code < 128 ? static_cast<std::int32_t>(MidiInput::Controller) : code - 128;
    if (kind != static_cast<std::int32_t>(input.get())) return;
    if (kind == static_cast<std::int32_t>(MidiInput::Controller) && code != controllerNumber.get()) return;

    float y;
    float rampTime = -1.0f;
    switch (code) {
    case PitchBendCode:
        // Doubling turns the cached -0.5..0.5 bend into -1..1 before the curve.
        y = curve(2.0f * value);
        break;
    case VelocityCode:
        // Velocity 0..1 comes out in -1..1; with the linear curve 0 gives -1, 0.5 gives 0 and 1
        // gives 1.
        y = 2.0f * curve(value) - 1.0f;
        rampTime = noteRampTime;
        break;
    case KeyCode:
        // The offset makes key 48 yield 0: 48 * 0.008333334 is 0.4, and curve(0.4) - curve(0.4) is
        // 0. With the linear curve, key 108 gives 0.9 - 0.4 = 0.5.
        y = curve(std::trunc(value) * 0.008333334f) - curve(0.4f);
        rampTime = noteRampTime;
        break;
    default:
        y = curve(value);
        break;
    }
    ramp.setTarget(y, rampTime);
}

void MidiModSource::process(wave::BasicBlock<float>* block, std::int32_t n, std::int32_t) {
    wave::BasicBlock<float>* r = ramp.render(n);
    // When multiplyBlock reports that it wrote the product, the block is constant only if both the
    // ramp and the gain input are. Otherwise the ramp's own block is published unchanged.
    if (gain.multiplyBlock(r->data, block->data, n)) {
        block->setConstant(r->isConstant() && gain.getInput()->output->isConstant());
    } else {
        publish(r);
    }
}

float MidiModSource::getCurrentValue() {
    return gain.getInput()->getCurrentValue() * ramp.getTarget();
}
