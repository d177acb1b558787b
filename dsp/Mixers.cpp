/*
 * Combines several producers' blocks into one output block. A shared Accumulator lets StaticMixer
 * and Router pass a lone unity input through and compute all-constant sums from sample 0 only.
 * Mixer picks its fast additive path or its general per-operation path from the fastSum flag,
 * which updateFastSum re-decides on every property change and in connect. EffectMixer crossfades
 * two producers by a panning law. Router ramps route gains and, once they settle, forwards the
 * selected producer directly. Each process sets output either to the block it filled or to a
 * borrowed block (the zero block or an input's own block), and flags whether the result is
 * constant.
 */
#include "dsp/Mixers.h"

#include <algorithm>
#include <cmath>

namespace {

// Floor for Divide's numerator and divisor, and the level below which HoldRatio treats a divisor
// as zero.
constexpr float Tiny = 1e-9f;

bool isConstantZero(const wave::BasicBlock<float>* b) {
    // A constant block carries its value in data[0]; a gain within DspEpsilon of 0 counts as zero.
    return b->isConstant() && std::fabs(b->data[0]) <= DspEpsilon;
}
bool isConstantOne(const wave::BasicBlock<float>* b) {
    return b->isConstant() && std::fabs(b->data[0] - 1.0f) <= DspEpsilon;
}

// Gain of a block at sample i: the constant is read once, a varying gain per sample.
struct GainReader {
    explicit GainReader(const wave::BasicBlock<float>* b)
        : samples(b->isConstant() ? nullptr : b->data), value(b->data[0]) {}
    explicit GainReader(float constant) : samples(nullptr), value(constant) {}
    float operator[](std::int32_t i) const { return samples != nullptr ? samples[i] : value; }
    const float* samples;
    float value;
};

// Sums inputs into a block in the way the static mixer and the router share: a single input at
// gain 1 is held by pointer ("pending") until a second one arrives; everything else accumulates.
// While every input so far was constant only sample 0 is computed, and broadcast at the end.
class Accumulator {
public:
    // length starts at 1: while every input and gain so far was constant, only sample 0 is worked
    // on.
    Accumulator(wave::BasicBlock<float>* own, std::int32_t n) : out(own), n(n) {}

    void add(wave::BasicBlock<float>* in, const GainReader& gain, bool gainConstant) {
        // The first varying input or gain switches to the full length. A sum already held in
        // sample 0 is first copied to samples 1 .. n-1, so later per-sample adds start from the
        // right values.
        if (length == 1 && !(in->isConstant() && gainConstant)) {
            length = n;
            if (state == Accumulated) std::fill(out->data + 1, out->data + n, out->data[0]);
        }
        const bool unity = gainConstant && std::fabs(gain.value - 1.0f) <= DspEpsilon;
        // The first unity input is kept by pointer, not copied; if no other input follows, finish
        // returns its block unchanged.
        if (unity && state == None) {
            pending = in;
            state = Pending;
            return;
        }
        float* o = out->data;
        const float* x = in->data;
        if (state == Pending) {
            const float* p = pending->data;
            // A constant pending block holds its value in every sample, so reading it per sample
            // is right whatever the working length.
            if (unity) {
                for (std::int32_t i = 0; i < length; ++i) o[i] = p[i] + x[i];
            } else {
                for (std::int32_t i = 0; i < length; ++i) o[i] = p[i] + gain[i] * x[i];
            }
            pending = nullptr;
        } else if (state == Accumulated) {
            if (unity) {
                for (std::int32_t i = 0; i < length; ++i) o[i] += x[i];
            } else {
                for (std::int32_t i = 0; i < length; ++i) o[i] += gain[i] * x[i];
            }
        } else {
            // The first input at a gain other than 1 overwrites out, so out never needs clearing
            // first.
            for (std::int32_t i = 0; i < length; ++i) o[i] = gain[i] * x[i];
        }
        state = Accumulated;
    }

    // The block to publish: the zero block, the pending input's block or the sum.
    wave::BasicBlock<float>* finish(wave::BasicBlock<float>* zero) {
        if (state == None) return zero;
        if (state == Pending) return pending;
        // All inputs were constant: sample 0 is copied across the block so it reads correctly
        // either way, and it is flagged constant.
        if (length == 1) std::fill(out->data + 1, out->data + n, out->data[0]);
        out->setConstant(length == 1);
        return out;
    }

    // True only while exactly one input has been added and it was at unity gain.
    bool isPendingOnly() const { return state == Pending; }

private:
    enum State { None, Pending, Accumulated };
    wave::BasicBlock<float>* out;
    std::int32_t n;
    std::int32_t length = 1;
    State state = None;
    wave::BasicBlock<float>* pending = nullptr;
};

} // namespace

// ---------------------------------------------------------------------------------------------

Mixer::Input::Input(Mixer* owner, float minimumGain, float maximumGain)
    : gain(owner->environment, 1.0f), mixer(owner) {
    gain.setRange(minimumGain, maximumGain);
}

Mixer::Mixer(wave::Environment* env, std::int32_t numberOfInputs) : wave::Source(env) {
    // A count of 0 skips the assignment, leaving inputCount at its default.
    if (numberOfInputs != 0) inputCount = numberOfInputs;
}

Mixer::~Mixer() {
    // The mixer owns its Input objects.
    for (Input* in : inputs) delete in;
}

void Mixer::propertyChanged(AbstractProperty* property) {
    if (property == &inputCount) {
        // Negative counts act as 0. Surplus inputs are deleted from the back, and new ones take
        // their gain range from the current minimumGain and maximumGain.
        const auto count = static_cast<std::size_t>(std::max<std::int32_t>(inputCount.get(), 0));
        while (inputs.size() > count) {
            delete inputs.back();
            inputs.pop_back();
        }
        while (inputs.size() < count) inputs.push_back(new Input(this, minimumGain, maximumGain));
    }
    // Runs for every property, so a change of operation also re-decides the path.
    updateFastSum();
}

void Mixer::connect(std::int32_t index, wave::Producer* producer) {
    // Out-of-range indices are ignored.
    if (index < 0 || index >= static_cast<std::int32_t>(inputs.size())) return;
    inputs[static_cast<std::size_t>(index)]->input = producer;
    updateFastSum();
}

void Mixer::updateFastSum() {
    // The fast path needs Add, at most MaxFastSumInputs inputs (the size of fastEntries) and every
    // input connected.
    fastSum = operation.get() == Add && inputCount.get() <= MaxFastSumInputs &&
              std::all_of(inputs.begin(), inputs.end(), [](const Input* in) { return in->input != nullptr; });
}

void Mixer::process(wave::BasicBlock<float>* block, std::int32_t n, std::int32_t) {
    if (fastSum) {
        processFastSum(block, n);
    } else {
        processGeneral(block, n);
    }
}

void Mixer::processFastSum(wave::BasicBlock<float>* block, std::int32_t n) {
    fastEntryCount = 0;
    bool allConstant = true;
    for (Input* in : inputs) {
        wave::BasicBlock<float>* g = in->gain.pull(n);
        // A disconnected input (stored after the path was chosen) contributes nothing.
        if (isConstantZero(g) || in->input == nullptr) continue;
        // Guards fastEntries if inputs grew past the limit after the path was chosen.
        if (fastEntryCount == MaxFastSumInputs) break;
        wave::BasicBlock<float>* x = in->input->pull(n);
        FastSumEntry& e = fastEntries[fastEntryCount++];
        e.block = x;
        e.samples = x->data;
        e.constant = g->isConstant();
        e.gains = e.constant ? nullptr : g->data;
        // Gains within epsilon of 1 are snapped to exactly 1, so the pass-through test below can
        // compare with ==.
        e.gain = isConstantOne(g) ? 1.0f : g->data[0];
        allConstant = allConstant && e.constant && x->isConstant();
    }

    if (fastEntryCount == 0) {
        output = environment->getZeroBlock();
        return;
    }
    const FastSumEntry& first = fastEntries[0];
    // A single input at constant gain 1 publishes its producer's own block without copying.
    if (fastEntryCount == 1 && first.constant && first.gain == 1.0f) {
        output = first.block;
        return;
    }

    float* out = block->data;
    auto term = [](const FastSumEntry& e, std::int32_t i) {
        return (e.gains != nullptr ? e.gains[i] : e.gain) * e.samples[i];
    };
    if (fastEntryCount == 1) {
        if (first.gains == nullptr) {
            const float g = first.gain;
            for (std::int32_t i = 0; i < n; ++i) out[i] = g * first.samples[i];
        } else {
            for (std::int32_t i = 0; i < n; ++i) out[i] = first.gains[i] * first.samples[i];
        }
    } else if (std::all_of(fastEntries, fastEntries + fastEntryCount, [](const FastSumEntry& e) { return e.gains == nullptr; })) {
        // Constant gains (the usual case): the same sums in the same order as below, with the
        // gains in registers, so the passes vectorise.
        const std::int32_t head = std::min<std::int32_t>(fastEntryCount, 3);
        // fastEntryCount is at least 2 here, so entries 0 and 1 exist.
        const float g0 = fastEntries[0].gain, g1 = fastEntries[1].gain;
        const float* x0 = fastEntries[0].samples;
        const float* x1 = fastEntries[1].samples;
        if (head == 3) {
            const float g2 = fastEntries[2].gain;
            const float* x2 = fastEntries[2].samples;
            for (std::int32_t i = 0; i < n; ++i) out[i] = (g0 * x0[i] + g1 * x1[i]) + g2 * x2[i];
        } else {
            for (std::int32_t i = 0; i < n; ++i) out[i] = g0 * x0[i] + g1 * x1[i];
        }
        // The remaining inputs are added one per pass, in entry order.
        for (std::int32_t k = head; k < fastEntryCount; ++k) {
            const float g = fastEntries[k].gain;
            const float* x = fastEntries[k].samples;
            for (std::int32_t i = 0; i < n; ++i) out[i] = out[i] + g * x[i];
        }
    } else {
        // Weighted sums of up to three inputs per pass keep the passes over the block few.
        const std::int32_t head = std::min<std::int32_t>(fastEntryCount, 3);
        // Same grouping as the constant-gain branch: the first two or three terms per sample, then
        // groups of three.
        for (std::int32_t i = 0; i < n; ++i) {
            float sum = term(fastEntries[0], i) + term(fastEntries[1], i);
            if (head == 3) sum += term(fastEntries[2], i);
            out[i] = sum;
        }
        // For example, 8 entries give a head of 3, then groups 3..5 and 6..7.
        for (std::int32_t k = head; k < fastEntryCount; k += 3) {
            const std::int32_t groupEnd = std::min(k + 3, fastEntryCount);
            for (std::int32_t i = 0; i < n; ++i) {
                float sum = out[i];
                for (std::int32_t j = k; j < groupEnd; ++j) sum += term(fastEntries[j], i);
                out[i] = sum;
            }
        }
    }
    // The buffer is filled per sample either way; it is flagged constant only if every gain and
    // every contributing input was constant.
    block->setConstant(allConstant);
}

void Mixer::processGeneral(wave::BasicBlock<float>* block, std::int32_t n) {
    float* out = block->data;
    bool first = true;
    const Operation op = operation.get();
    for (Input* in : inputs) {
        if (in->input == nullptr) continue;
        const float* x = in->input->pull(n)->data;
        const GainReader g(in->gain.pull(n));
        if (first) {
            first = false;
            switch (op) {
            case MaxMagnitude:
            case LimitedRatio:
            case Divide:
            case HoldRatio:
                // The ratio and magnitude operations start from the magnitude of the first
                // connected input; Add, Subtract, Multiply, Maximum and Minimum start from the
                // signed product.
                for (std::int32_t i = 0; i < n; ++i) out[i] = g[i] * std::fabs(x[i]);
                break;
            default:
                for (std::int32_t i = 0; i < n; ++i) out[i] = g[i] * x[i];
                break;
            }
            continue;
        }
        switch (op) {
        case Add:
            for (std::int32_t i = 0; i < n; ++i) out[i] += g[i] * x[i];
            break;
        case Subtract:
            for (std::int32_t i = 0; i < n; ++i) out[i] -= g[i] * x[i];
            break;
        case MaxMagnitude:
            for (std::int32_t i = 0; i < n; ++i) out[i] = std::max(g[i] * std::fabs(x[i]), out[i]);
            break;
        case Multiply:
            for (std::int32_t i = 0; i < n; ++i) out[i] *= g[i] * x[i];
            break;
        case LimitedRatio:
            for (std::int32_t i = 0; i < n; ++i) {
                const float f = g[i] * x[i];
                // The ratio of the running value to |f|, clipped to [0, 1]; a zero divisor or a
                // negative or NaN ratio gives 0. For example, 0.5 against f = -2 gives 0.25.
                const float ratio = f != 0.0f ? out[i] / std::fabs(f) : -1.0f;
                out[i] = ratio >= 0.0f ? std::min(ratio, 1.0f) : 0.0f;
            }
            break;
        case Divide:
            for (std::int32_t i = 0; i < n; ++i) {
                // Both parts are floored at Tiny, so silence over silence gives 1 and a zero
                // divisor gives the numerator divided by 1e-9.
                const float num = out[i] > Tiny ? out[i] : Tiny;
                const float d = std::fabs(g[i] * x[i]);
                out[i] = num / (d > Tiny ? d : Tiny);
            }
            break;
        case HoldRatio: {
            // Where the divisor vanishes the ratio of four samples earlier is held; across
            // chunks `holdValue` carries it.
            float held[4] = {holdValue, holdValue, holdValue, holdValue};
            // All four slots start from holdValue, so a vanishing divisor early in a chunk reads
            // the carried ratio.
            for (std::int32_t i = 0; i < n; ++i) {
                const float d = std::fabs(g[i] * x[i]);
                const float r = d > Tiny ? out[i] / d : held[i & 3];
                out[i] = r;
                held[i & 3] = r;
            }
            // Carries the ratio at the last index that is a multiple of four; for n = 64 that is
            // out[60].
            if (n > 0) holdValue = out[(n - 1) & ~3];
            break;
        }
        case Maximum:
            for (std::int32_t i = 0; i < n; ++i) out[i] = std::max(out[i], g[i] * x[i]);
            break;
        case Minimum:
            for (std::int32_t i = 0; i < n; ++i) out[i] = std::min(out[i], g[i] * x[i]);
            break;
        }
    }
    // No connected input: the zero block is published and block is left as it was.
    if (first) {
        output = environment->getZeroBlock();
        return;
    }
    // The general path never flags its result constant.
    block->setConstant(false);
}

// ---------------------------------------------------------------------------------------------

void StaticMixer::process(wave::BasicBlock<float>* block, std::int32_t n, std::int32_t) {
    // Fixed gains are constant, so unity entries can pass through and all-constant inputs are
    // summed once.
    Accumulator sum(block, n);
    for (const Entry& e : inputs) {
        if (e.input != nullptr) sum.add(e.input->pull(n), GainReader(e.gain), true);
    }
    output = sum.finish(environment->getZeroBlock());
}

// ---------------------------------------------------------------------------------------------

EffectMixer::EffectMixer(wave::Environment* env, wave::Producer* dryInput, wave::Producer* wetInput)
    : wave::Source(env), mix(env, 0.0f), dry(dryInput), wet(wetInput) {
    // The mix runs from -1 (dry only) to +1 (wet only).
    mix.setRange(-1.0f, 1.0f);
}

void EffectMixer::gains(PanningLaw law, float m, float& dryGain, float& wetGain) {
    switch (law) {
    case Linear:
        // At m = -1: wet 0, dry 1; at m = 0: both 0.5.
        wetGain = (m + 1.0f) * 0.5f;
        dryGain = 1.0f - wetGain;
        break;
    case EqualPower:
        // The angle runs from 0 to π/2, so at m = 0 both gains are about 0.707. Dry comes from the
        // power sum and is floored at 0 against rounding.
        wetGain = std::sin((m + 1.0f) * 0.25f * 3.14159265358979f);
        dryGain = std::sqrt(std::max(0.0f, 1.0f - wetGain * wetGain));
        break;
    case Overlap:
    default:
        // Both gains are 1 at m = 0. Dry falls only for m > 0 and wet only for m < 0; m = 0.5
        // gives dry 0.5 and wet 1.
        wetGain = std::min(m, 0.0f) + 1.0f;
        dryGain = 1.0f - std::max(m, 0.0f);
        break;
    }
}

void EffectMixer::process(wave::BasicBlock<float>* block, std::int32_t n, std::int32_t) {
    wave::BasicBlock<float>* m = mix.pull(n);
    if (m->isConstant()) {
        // Every law gives gains 1 and 0 at m = ±1, so a constant mix at either end forwards that
        // producer's block without pulling the other.
        if (std::fabs(m->data[0] + 1.0f) <= DspEpsilon) {
            output = wave::pullOrZero(dry, environment, n);
            return;
        }
        if (std::fabs(m->data[0] - 1.0f) <= DspEpsilon) {
            output = wave::pullOrZero(wet, environment, n);
            return;
        }
    }
    wave::BasicBlock<float>* d = wave::pullOrZero(dry, environment, n);
    wave::BasicBlock<float>* w = wave::pullOrZero(wet, environment, n);
    const float* ds = d->data;
    const float* ws = w->data;
    float* out = block->data;
    const PanningLaw law = panningLaw.get();
    if (m->isConstant()) {
        float dg, wg;
        // The mix is constant across the chunk, so the gains are computed once.
        gains(law, m->data[0], dg, wg);
        for (std::int32_t i = 0; i < n; ++i) out[i] = dg * ds[i] + wg * ws[i];
    } else {
        for (std::int32_t i = 0; i < n; ++i) {
            float dg, wg;
            gains(law, m->data[i], dg, wg);
            out[i] = dg * ds[i] + wg * ws[i];
        }
    }
    block->setConstant(m->isConstant() && d->isConstant() && w->isConstant());
}

// ---------------------------------------------------------------------------------------------

Router::Router(wave::Environment* env, std::int32_t numberOfInputs) : wave::Source(env) {
    // Negative counts act as 0; the router owns its Route objects.
    const auto count = static_cast<std::size_t>(std::max<std::int32_t>(numberOfInputs, 0));
    routes.reserve(count);
    for (std::size_t i = 0; i < count; ++i) routes.push_back(new Route(env));
}

Router::~Router() {
    for (Route* r : routes) delete r;
}

void Router::propertyChanged(AbstractProperty*) {
    const std::int32_t selected = selectedInput.get();
    for (std::size_t i = 0; i < routes.size(); ++i) {
        // An explicit time: the gains were not rendered while settled, and an automatic time
        // would make such a stale ramp jump.
        routes[i]->gain.setTarget(static_cast<std::int32_t>(i) == selected ? 1.0f : 0.0f, rampTime.get());
    }
    // Clearing settledInput makes the next process render the gains again.
    settledInput = nullptr;
}

void Router::process(wave::BasicBlock<float>* block, std::int32_t n, std::int32_t) {
    // Settled: the selected input's block is forwarded and no gain is rendered.
    if (settledInput != nullptr) {
        output = settledInput->pull(n);
        return;
    }
    Accumulator sum(block, n);
    wave::Producer* pendingProducer = nullptr;
    bool settled = true;
    for (Route* r : routes) {
        wave::BasicBlock<float>* g = r->gain.render(n);
        // A route at constant gain 0 is neither pulled nor counted against settling.
        if (isConstantZero(g)) continue;
        if (r->input == nullptr) {
            // Contributes silence, but its gain is still moving.
            settled = false;
            continue;
        }
        if (!isConstantOne(g)) settled = false;
        sum.add(r->input->pull(n), GainReader(g), g->isConstant());
        // Remembers which producer the pending block came from, for settling below.
        if (sum.isPendingOnly()) pendingProducer = r->input;
    }
    output = sum.finish(environment->getZeroBlock());
    // Settles only when every rendered route had gain 0 or 1 within epsilon, every nonzero route
    // was connected, and exactly one unity input was added. From then on, gains are not rendered
    // until a property change.
    if (settled && sum.isPendingOnly()) settledInput = pendingProducer;
}
