/*
 * Builds and runs one channel's band splitter from the model's crossover tree. Each split owns a
 * low-pass/high-pass pair; a shared pool of all-pass filters is handed out, in wiring order, as
 * compensation behind the branches. rebuild reacts to model changes: it rewires at once when audio
 * is not running, and otherwise it starts a fade that beginChunk completes at silence. processAll
 * pulls the band outputs, applying the fade gain. linkPartner pairs the filters of two splitters
 * by index, and each splitter also prepares its partner's chunk.
 */
#include "engine/MultiBand.h"

#include <algorithm>

namespace {

// All-pass filters the subtree over `a` crossovers needs below its root: each split's
// branches carry the all-passes of the other side's splits.
std::int32_t subtreeAllPasses(std::int32_t a) {
    // A subtree of a crossovers has its root at a/2, with a/2 crossovers below and a - a/2 - 1
    // above. Its low branch needs the upper side's count and its high branch the lower side's, a -
    // 1 in all at this level; two crossovers need 1.
    if (a <= 0) return 0;
    return subtreeAllPasses(a - a / 2 - 1) + subtreeAllPasses(a / 2) + a - 1;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// MultiBand::Crossover

MultiBand::Crossover::Crossover(MultiBand* owner, std::int32_t poolSize)
    : frequency(owner->environment, 10.0f),
      frequencyForwarder(owner->environment, &frequency),
      lowPass(owner->environment),
      highPass(owner->environment),
      lowOutput(owner->environment, &lowPass),
      highOutput(owner->environment, &highPass),
      splitter(owner) {
    // The bus is in log2 hertz; the default 10 is 1024 Hz.
    frequency.setRange(0.0f, 15.0f);
    lowPass.response = CrossoverFilter::LowPass;
    highPass.response = CrossoverFilter::HighPass;
    lowPass.frequencySource = &frequencyForwarder;
    highPass.frequencySource = &frequencyForwarder;
    lowPass.slope = slope;
    highPass.slope = slope;
    // Reserving the whole pool keeps later push_back calls in wire from allocating.
    compensation.reserve(static_cast<size_t>(std::max(poolSize, 0)));
}

void MultiBand::Crossover::resetWiring() {
    lowOutput.input = &lowPass;
    highOutput.input = &highPass;
    // clear keeps the reserved capacity for the next wiring.
    compensation.clear();
}

void MultiBand::Crossover::setSlope(CrossoverFilter::Slope s) {
    if (s == slope) return;
    slope = s;
    lowPass.slope = s;
    highPass.slope = s;
    for (CrossoverFilter* f : compensation) f->slope = s;
}

// ---------------------------------------------------------------------------------------------
// MultiBand

std::int32_t MultiBand::poolSizeFor(std::int32_t bands) {
    const std::int32_t d = bands - 1;
    if (d <= 0) return 0;
    // For d crossovers the root's branches need d - 1 = bands - 2 all-passes plus those of both
    // subtrees; six bands give 4 + 1 + 1 = 6.
    return bands + subtreeAllPasses(d - d / 2 - 1) + subtreeAllPasses(d / 2) - 2;
}

CrossoverFilter::Slope MultiBand::slopeFor(float s) {
    if (s < 9.0f) return CrossoverFilter::Slope6;
    if (s < 18.0f) return CrossoverFilter::Slope12;
    if (s < 30.0f) return CrossoverFilter::Slope24;
    if (s < 42.0f) return CrossoverFilter::Slope36;
    return CrossoverFilter::Slope48;
}

MultiBand::MultiBand(wave::Environment* env, CrossoverMultiBandModel* crossoverModel)
    : wave::MultiProducer(env, maxBands), input(env), model(crossoverModel) {
    // The pool and splits are sized for six bands, so no band count needs more than was allocated
    // here.
    const std::int32_t poolSize = poolSizeFor(maxBands);
    pool.reserve(static_cast<size_t>(poolSize));
    for (std::int32_t i = 0; i < poolSize; ++i) {
        auto* f = new CrossoverFilter(env);
        f->response = CrossoverFilter::AllPass;
        pool.push_back(f);
    }
    bandOutputs.reserve(maxBands);
    for (std::int32_t j = 0; j < maxBands; ++j) bandOutputs.push_back(new wave::Forwarder(env));
    splits.reserve(maxSplits);
    for (std::int32_t k = 0; k < maxSplits; ++k) splits.push_back(new Crossover(this, poolSize));
    model->changeEvent.addHandler(this, &MultiBand::rebuild);
    rebuild(model);
}

MultiBand::~MultiBand() {
    model->changeEvent.removeHandler(this, &MultiBand::rebuild);
    for (CrossoverFilter* f : pool) delete f;
    for (Crossover* c : splits) delete c;
    for (wave::Forwarder* f : bandOutputs) delete f;
}

void MultiBand::rebuild(void*) {
    // The model allows 0 bands; the splitter always runs at least one.
    const std::int32_t n = std::clamp(model->getBandCount(), 1, maxBands);
    pendingBandCount = n;
    if (n != currentBandCount) {
        // Not running (built, reset or skipped since the last chunk): nothing to hear, wire now.
        if (expectedPosition != environment->getSamplePosition() ||
            expectedPosition == environment->getResetPosition()) {
            rewire(n);
        } else {
            fade = FadingOut;
        }
    }
    // Splits above the wired count have no filters in the tree yet; their settings are taken
    // now so that they are in place when the fade rewires.
    for (std::int32_t k = 0; k <= n - 2; ++k) {
        const CrossoverMultiBandModel::Crossover& mc = model->crossover(k);
        // The split's own value is not heard while its bus reads a modulation target.
        splits[static_cast<size_t>(k)]->frequency.setTarget(mc.frequency.get(), -1.0f);
        splits[static_cast<size_t>(k)]->setSlope(slopeFor(mc.slope.get()));
    }
}

void MultiBand::rewire(std::int32_t n) {
    currentBandCount = n;
    poolCursor = 0;
    nextBandOutput = 0;
    fade = Steady;
    fadeGain = 1.0f;
    // One band reads the input directly; the splits stay as they were and feed nothing.
    if (n == 1) {
        bandOutputs[0]->input = &input;
        return;
    }
    for (Crossover* c : splits) c->resetWiring();
    for (std::int32_t k = 0; k <= n - 2; ++k) {
        wire(k);
        const CrossoverMultiBandModel::Crossover& mc = model->crossover(k);
        // Walking splits in index order, the band below a split with an empty low side comes
        // before the band above one with an empty high side, so band outputs fill from the lowest
        // frequency up: three bands give split 0 low, split 0 high, split 1 high.
        if (mc.lowSubtreeSize == 0) bandOutputs[static_cast<size_t>(nextBandOutput++)]->input = &splits[k]->lowOutput;
        if (mc.highSubtreeSize == 0) bandOutputs[static_cast<size_t>(nextBandOutput++)]->input = &splits[k]->highOutput;
    }
    // Compensation filters take the slope of their split when wired; a slope set on the model
    // during the fade reached only the split's own pair.
    for (std::int32_t k = 0; k <= n - 2; ++k) {
        Crossover& c = *splits[static_cast<size_t>(k)];
        for (CrossoverFilter* f : c.compensation) f->slope = c.slope;
    }
}

wave::Forwarder& MultiBand::branchEnd(std::int32_t k, std::int32_t side) {
    Crossover& c = *splits[static_cast<size_t>(k)];
    return side == 0 ? c.lowOutput : c.highOutput;
}

void MultiBand::wire(std::int32_t k) {
    const CrossoverMultiBandModel::Crossover& mc = model->crossover(k);
    Crossover& c = *splits[static_cast<size_t>(k)];
    // The root reads the input; any other split reads the end of its parent's branch on its own
    // side, an output forwarder whose own input wire sets separately.
    wave::Producer* source = mc.parentIndex < 0 ? static_cast<wave::Producer*>(&input)
                                                : &branchEnd(mc.parentIndex, mc.side);
    c.lowPass.input = source;
    c.highPass.input = source;
    c.lowPass.cascade.requestReset();
    c.highPass.cascade.requestReset();

    // Each all-pass added runs at the frequency and slope of the split it compensates, and joins
    // that split's compensation list so setSlope reaches it.
    auto extend = [&](wave::Producer* branch, std::int32_t from, std::int32_t to) {
        for (std::int32_t j = from; j <= to; ++j) {
            // An exhausted pool ends the chain early instead of growing it.
            if (poolCursor >= static_cast<std::int32_t>(pool.size())) break;
            CrossoverFilter* f = pool[static_cast<size_t>(poolCursor++)];
            Crossover& other = *splits[static_cast<size_t>(j)];
            f->input = branch;
            f->cascade.requestReset();
            other.compensation.push_back(f);
            f->frequencySource = &other.frequencyForwarder;
            f->slope = other.slope;
            branch = f;
        }
        return branch;
    };
    // The low branch passes through the splits of the high subtree (indices above k) as
    // all-passes, and the high branch through those of the low subtree.
    c.lowOutput.input = extend(&c.lowPass, k + 1, k + mc.highSubtreeSize);
    c.highOutput.input = extend(&c.highPass, k - mc.lowSubtreeSize, k - 1);
}

void MultiBand::beginChunk(std::int32_t n) {
    // Running at most once per frame lets a partner call this first without the step repeating.
    if (preparedFrame == environment->getFrame()) return;
    preparedFrame = environment->getFrame();
    const std::int64_t position = environment->getSamplePosition();
    const bool running = expectedPosition == position && expectedPosition != environment->getResetPosition();
    expectedPosition = position + n;
    // A graph that is not running has nothing audible to fade, so a pending fade finishes by
    // rewiring at once.
    if (fade != Steady && !running) {
        rewire(pendingBandCount);
    } else if (fade == FadingOut && fadeGain <= 0.0f) {
        // The previous chunk ended in silence: rewire there, or turn back if the count returned.
        if (pendingBandCount != currentBandCount) rewire(pendingBandCount);
        fade = FadingIn;
        fadeGain = 0.0f;
    } else if (fade == FadingOut && pendingBandCount == currentBandCount) {
        // The count went back before silence: the fade turns around from its current gain without
        // rewiring.
        fade = FadingIn;
    }
}

void MultiBand::processAll(wave::BasicBlock<float>** blocks, std::int32_t n, std::int32_t) {
    beginChunk(n);
    // The partner is prepared in the same frame because linked filters pull each other's inputs.
    if (partner != nullptr) partner->beginChunk(n);

    if (fade == Steady) {
        for (std::int32_t j = 0; j < maxBands; ++j) {
            blocks[j] = j < currentBandCount ? bandOutputs[static_cast<size_t>(j)]->pull(n) : environment->getZeroBlock();
        }
        return;
    }

    const float rate = std::max(environment->getSampleRate(), 1.0f);
    // The gain changes by one full range over FadeMilliseconds; at 48000 Hz that is 240 samples,
    // so the step is ±1/240.
    const float step = (fade == FadingIn ? 1.0f : -1.0f) / std::max(1.0f, FadeMilliseconds * 0.001f * rate);
    const float start = fadeGain;
    for (std::int32_t j = 0; j < maxBands; ++j) {
        if (j >= currentBandCount) {
            blocks[j] = environment->getZeroBlock();
            continue;
        }
        wave::BasicBlock<float>* in = bandOutputs[static_cast<size_t>(j)]->pull(n);
        wave::BasicBlock<float>* out = blocks[j]; // this output's own block
        const float* x = in->data;
        float* y = out->data;
        // A constant input block holds only its first sample, so x[0] is used for every position.
        const bool constant = in->isConstant();
        for (std::int32_t i = 0; i < n; ++i) {
            const float g = std::clamp(start + step * static_cast<float>(i + 1), 0.0f, 1.0f);
            y[i] = g * (constant ? x[0] : x[i]);
        }
        out->setConstant(false);
    }
    // A fade-out stays at 0 until the next chunk's beginChunk rewires; a fade-in that reaches 1
    // goes back to the direct path.
    fadeGain = std::clamp(start + step * static_cast<float>(n), 0.0f, 1.0f);
    if (fade == FadingIn && fadeGain >= 1.0f) fade = Steady;
}

void MultiBand::linkPartner(MultiBand& other) {
    partner = &other;
    other.partner = this;
    auto pair = [](CrossoverFilter& mine, CrossoverFilter& theirs) {
        mine.partner = &theirs;
        theirs.partner = &mine;
        mine.link(1);
    };
    for (size_t k = 0; k < splits.size() && k < other.splits.size(); ++k) {
        pair(splits[k]->lowPass, other.splits[k]->lowPass);
        pair(splits[k]->highPass, other.splits[k]->highPass);
    }
    // Pool filters are paired by index; both splitters wire from the same model in the same order,
    // so equal indices hold the same compensation roles.
    for (size_t i = 0; i < pool.size() && i < other.pool.size(); ++i) pair(*pool[i], *other.pool[i]);
}
