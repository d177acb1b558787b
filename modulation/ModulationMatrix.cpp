/*
 * Holds the modulation targets, one connection per slot, and the producers that render each target
 * per block. A connection ties a source to a target and owns a level target whose base is the
 * slot's amount. Its state is Inactive (when the controller's isSlotActive says so), Deferred or
 * Summed. Changing source, target, bypass or inversion recomputes that state, the level's depth
 * and range, and the state of inactive slots. Each target's producer adds source times level over
 * its Summed connections to the target's base ramp (audio targets sum without a base), and while
 * every input is constant it computes only four samples.
 */
#include "modulation/ModulationMatrix.h"

#include <algorithm>
#include <cmath>
#include <cstring>

// ---- Target ----

ModulationMatrix::Target::Target(ModulationMatrix* owner, std::int32_t targetIndex)
    : baseForwarder(owner->environment, &baseRamp), baseRamp(owner->environment, 0.0f), index(targetIndex),
      matrix(owner) {
    // Room for every slot, so attaching a connection on the audio thread never allocates.
    connections.reserve(static_cast<std::size_t>(std::max(owner->layout.numSlots, 0)));
}

ModulationMatrix::Target::~Target() = default;

float ModulationMatrix::Target::sourceFactor(std::int32_t source) const {
    // Without a descriptor every source kind gets the same factor, the depth alone.
    if (descriptor == nullptr) return depth;
    return descriptor->factorFor(matrix->layout.sourceKind(source)) * depth;
}

void ModulationMatrix::Target::setBase(float value) {
    // base stays unscaled while the ramp heads for it times depth, e.g. base 0.5 with depth -2
    // heads for -1.
    base = value;
    baseRamp.setTarget(value * depth, -1.0f);
    if (secondaryTarget != nullptr) secondaryTarget->targetChanged();
}

void ModulationMatrix::Target::updateRange() {
    // Clamps and ramp limits are the descriptor's limits scaled by depth. E.g. minimum 0, maximum
    // 1 and depth -0.5 give hi -0.5 and lo 0, so the clamps become -0.5..0, and with span 0 the
    // ramp's width is 0.5.
    const float d = depth;
    const float hi = d * maximum;
    const float lo = d * minimum;
    const float w = d * span;
    // setRange jumps a ramp whose target falls outside the new limits to the nearest one.
    if (d > 0.0f) {
        upperClamp = hi;
        lowerClamp = lo;
        baseRamp.setRange(lo, hi);
        baseRamp.range = w > 0.0f ? w : hi - lo;
    } else {
        // A negative depth turns the range over.
        upperClamp = lo;
        lowerClamp = hi;
        baseRamp.setRange(hi, lo);
        // A span of 0 falls back to the full width; otherwise -w is positive because depth is
        // negative. A depth of exactly 0 also lands in this branch and gives a zero-width range.
        baseRamp.range = w == 0.0f ? lo - hi : -w;
    }
    const float cycle = std::fabs(d) * period;
    // Written only when it changes, so an unchanged depth leaves the property untouched.
    if (baseRamp.cyclePeriod.get() != cycle) baseRamp.cyclePeriod = cycle;
}

void ModulationMatrix::Target::refreshConnectionFlags() {
    // An empty list counts as having no deferred connection and no summed one.
    noDeferredConnection = std::none_of(connections.begin(), connections.end(), [](const ModulationConnection* c) {
        return c->state == ModulationConnection::Deferred;
    });
    summedConnection = std::any_of(connections.begin(), connections.end(),
                                   [](const ModulationConnection* c) { return c->state == ModulationConnection::Summed; });
}

// ---- ModulationConnection ----

void ModulationConnection::setBypassed(bool on) {
    // Unchanged values return early, so repeated setter calls cause no recomputation.
    if (bypassed == on) return;
    bypassed = on;
    updateState(Amount);
}

void ModulationConnection::setInverted(bool on) {
    if (inverted == on) return;
    inverted = on;
    // Inversion does not change activity, only the sign of the level's depth.
    updateAmount();
}

void ModulationConnection::setSource(std::int32_t newSource) {
    if (source == newSource) return;
    source = newSource;
    updateState(Amount);
    // A new source can create or remove a loop for other slots, so the inactive ones are checked
    // again.
    recheckInactiveSlots();
}

void ModulationConnection::setTarget(std::int32_t newTarget) {
    if (target == newTarget) return;
    if (target != -1) {
        ModulationMatrix::Target& old = matrix->getTarget(target);
        auto& list = old.connections;
        list.erase(std::remove(list.begin(), list.end(), this), list.end());
        // The old target's flags are refreshed here because updateState only refreshes the new
        // one.
        old.refreshConnectionFlags();
    }
    target = newTarget;
    if (target != -1) matrix->getTarget(target).connections.push_back(this);
    // Refresh makes the new target's flags be recomputed even when this connection's state stays
    // the same.
    updateState(Amount | Refresh);
    recheckInactiveSlots();
}

void ModulationConnection::updateState(std::int32_t flags) {
    const std::int32_t was = state;
    // Keep reuses the current activity instead of running the loop check.
    const bool active = (flags & Keep) != 0 ? was != Inactive : matrix->getInternalController().isSlotActive(slot);
    if (active) {
        if (!matrix->isSourcePresent(source)) {
            state = Deferred;
        } else {
            const auto& list = matrix->getTarget(target).connections;
            // While any other connection on the target is Deferred, this one becomes Deferred too,
            // even with its source present.
            const bool otherDeferred = std::any_of(list.begin(), list.end(), [this](const ModulationConnection* c) {
                return c != this && c->state == Deferred;
            });
            state = otherDeferred ? Deferred : Summed;
        }
    } else {
        state = Inactive;
    }
    if (target != -1 && ((flags & Refresh) != 0 || was != state)) matrix->getTarget(target).refreshConnectionFlags();
    // A connection coming out of Inactive always gets its amount set, because updateAmount does
    // nothing while it is Inactive.
    if ((flags & Amount) != 0 || (was == Inactive && state != Inactive)) updateAmount();
}

void ModulationConnection::updateAmount() {
    if (state == Inactive) return;
    // The level's depth is the target's factor for this source, negated when inverted. E.g. factor
    // 2, inverted, with base 0.25 gives depth -2, and the ramp jumps (time 0) to -0.5.
    float x = matrix->getTarget(target).sourceFactor(source);
    if (inverted) x = -x;
    ModulationMatrix::Target& level = matrix->getTarget(levelTarget);
    level.depth = x;
    level.updateRange();
    level.baseRamp.setTarget(x * level.base, 0.0f);
    if (level.secondaryTarget != nullptr) level.secondaryTarget->targetChanged();
    // Slots on this slot's level scale with its depth. The loop check keeps this finite: an
    // active slot never (even indirectly) modulates its own level.
    for (ModulationConnection* c : level.connections) c->updateAmount();
}

void ModulationConnection::recheckInactiveSlots() {
    for (ModulationConnection& other : matrix->connections) {
        // Only inactive slots holding a source or a target are re-evaluated; active ones keep
        // their state here.
        if (&other == this || other.state != Inactive) continue;
        if (other.source != -1 || other.target != -1) other.updateState(Amount);
    }
}

// ---- producers ----

namespace {

// Whole groups of four samples; blocks are padded for that.
inline std::int32_t roundUpToFour(std::int32_t n) {
    // E.g. 5 gives 8, and 8 stays 8.
    return (n + 3) & ~3;
}

// out = s * a + r over the computed samples; constant inputs read their first sample
// everywhere.
inline void multiplyAdd(float* out, const wave::BasicBlock<float>* s, const wave::BasicBlock<float>* a,
                        const float* r, bool rConstant, std::int32_t count) {
    const float* sd = s->data;
    const float* ad = a->data;
    const bool sc = s->isConstant();
    const bool ac = a->isConstant();
    // r may be out itself for in-place sums. Every branch reads r[i], or r[0] saved beforehand,
    // before writing out[i], so each out[i] is built from the previous r[i].
    if (sc && ac && rConstant) {
        const float v = sd[0] * ad[0] + r[0];
        for (std::int32_t i = 0; i < count; ++i) out[i] = v;
    } else if (ac) {
        const float av = ad[0];
        if (sc) {
            const float sv = sd[0];
            for (std::int32_t i = 0; i < count; ++i) out[i] = sv * av + r[i];
        } else if (rConstant) {
            const float rv = r[0];
            for (std::int32_t i = 0; i < count; ++i) out[i] = sd[i] * av + rv;
        } else {
            for (std::int32_t i = 0; i < count; ++i) out[i] = sd[i] * av + r[i];
        }
    } else {
        const float rv = r[0];
        if (sc) {
            const float sv = sd[0];
            if (rConstant) {
                for (std::int32_t i = 0; i < count; ++i) out[i] = sv * ad[i] + rv;
            } else {
                for (std::int32_t i = 0; i < count; ++i) out[i] = sv * ad[i] + r[i];
            }
        } else if (rConstant) {
            for (std::int32_t i = 0; i < count; ++i) out[i] = sd[i] * ad[i] + rv;
        } else {
            for (std::int32_t i = 0; i < count; ++i) out[i] = sd[i] * ad[i] + r[i];
        }
    }
}

inline void multiplyOnly(float* out, const wave::BasicBlock<float>* s, const wave::BasicBlock<float>* a,
                         std::int32_t count) {
    const float* sd = s->data;
    const float* ad = a->data;
    const bool sc = s->isConstant();
    const bool ac = a->isConstant();
    if (sc && ac) {
        const float v = sd[0] * ad[0];
        for (std::int32_t i = 0; i < count; ++i) out[i] = v;
    } else if (ac) {
        const float av = ad[0];
        for (std::int32_t i = 0; i < count; ++i) out[i] = sd[i] * av;
    } else if (sc) {
        const float sv = sd[0];
        for (std::int32_t i = 0; i < count; ++i) out[i] = sv * ad[i];
    } else {
        for (std::int32_t i = 0; i < count; ++i) out[i] = sd[i] * ad[i];
    }
}

} // namespace

ModulationMatrix::GlobalModulationProducer::GlobalModulationProducer(ModulationMatrix* owner, std::int32_t targetIndex,
                                                                     std::int32_t offset)
    : wave::Source(owner->environment), matrix(owner), target(targetIndex), rowOffset(offset) {}

// Output is clamped only while no connection of the target is Deferred.
bool ModulationMatrix::GlobalModulationProducer::clampsOutput() const {
    return matrix->targets[static_cast<std::size_t>(target)]->noDeferredConnection;
}

void ModulationMatrix::GlobalModulationProducer::process(wave::BasicBlock<float>* block, std::int32_t n,
                                                         std::int32_t) {
    Target& t = *matrix->targets[static_cast<std::size_t>(target)];
    wave::BasicBlock<float>* b = t.baseForwarder.pull(n);
    if (!t.hasSummedConnection()) {
        // Unmodulated: the base ramp's own block, with its own constant flag.
        publish(b);
        return;
    }
    // scalar stays true while the base, the sources and the levels are all constant, and meanwhile
    // only the first four samples are computed.
    bool scalar = b->isConstant();
    const float* r = b->data;
    bool rConstant = b->isConstant();
    bool summed = false;
    float* out = block->data;
    const std::int32_t full = roundUpToFour(n);
    // The level producers and their targets sit far apart and have usually left the cache
    // since the last block: ask for all of them before the first is needed, so that the
    // fetches overlap instead of following one another.
    for (const ModulationConnection* c : t.connections) {
        const auto level = static_cast<std::size_t>(c->levelTarget);
        __builtin_prefetch(matrix->producers[level].get());
        const Target* levelTarget = matrix->targets[level].get();
        __builtin_prefetch(&levelTarget->baseForwarder);
        __builtin_prefetch(reinterpret_cast<const char*>(&levelTarget->baseForwarder) + 64);
    }
    for (ModulationConnection* c : t.connections) {
        if (c->state != ModulationConnection::Summed) continue;
        wave::BasicBlock<float>* s =
            wave::pullOrZero(matrix->sourceTable[static_cast<std::size_t>(rowOffset + c->source)], matrix->environment, n);
        wave::BasicBlock<float>* a = matrix->producers[static_cast<std::size_t>(c->levelTarget)]->pull(n);
        if (scalar && (!s->isConstant() || !a->isConstant())) {
            scalar = false;
            // The constant sum so far becomes a full block to add the per-sample terms to.
            if (summed) std::fill(out + 1, out + full, out[0]);
        }
        // After the first term the running sum becomes its own addend. E.g. base 0.2 plus source
        // 0.5 times level 0.4 puts 0.4 in out[0..3]; a later moving source first spreads that 0.4
        // over the whole block.
        multiplyAdd(out, s, a, r, rConstant, scalar ? 4 : full);
        r = out;
        rConstant = scalar;
        summed = true;
    }
    const std::int32_t computed = scalar ? 4 : full;
    if (clampsOutput()) {
        const float lower = t.lowerClamp;
        const float upper = t.upperClamp;
        // Only the computed samples are clamped; in the scalar case, out[0] is what fillConstant
        // spreads.
        for (std::int32_t i = 0; i < computed; ++i) out[i] = std::min(std::max(out[i], lower), upper);
    }
    // A sum of moving sources can still hold one value: a target held at its limit, or a source
    // that sits still (an envelope at its sustain or at rest). Flagged constant, the consumers
    // take their one-value paths (a mixer at full wet skips its dry path altogether).
    if (scalar) {
        block->fillConstant(out[0], n);
    } else {
        block->setConstant(wave::holdsOneValue(out, n));
    }
}

ModulationMatrix::GlobalAudioProducer::GlobalAudioProducer(ModulationMatrix* owner, std::int32_t targetIndex,
                                                           std::int32_t offset)
    : wave::Source(owner->environment), matrix(owner), target(targetIndex), rowOffset(offset) {}

void ModulationMatrix::GlobalAudioProducer::process(wave::BasicBlock<float>* block, std::int32_t n, std::int32_t) {
    Target& t = *matrix->targets[static_cast<std::size_t>(target)];
    // Audio targets have no base: the first product is written with multiplyOnly, and later ones
    // are added into out in place.
    bool scalar = true;
    bool summed = false;
    float* out = block->data;
    const std::int32_t full = roundUpToFour(n);
    for (ModulationConnection* c : t.connections) {
        if (c->state != ModulationConnection::Summed) continue;
        wave::BasicBlock<float>* s =
            wave::pullOrZero(matrix->sourceTable[static_cast<std::size_t>(rowOffset + c->source)], matrix->environment, n);
        wave::BasicBlock<float>* a = matrix->producers[static_cast<std::size_t>(c->levelTarget)]->pull(n);
        if (scalar && (!s->isConstant() || !a->isConstant())) {
            scalar = false;
            if (summed) std::fill(out + 1, out + full, out[0]);
        }
        if (!summed) {
            multiplyOnly(out, s, a, scalar ? 4 : full);
        } else {
            multiplyAdd(out, s, a, out, scalar, scalar ? 4 : full);
        }
        summed = true;
    }
    if (!summed) {
        publish(matrix->environment->getZeroBlock());
        return;
    }
    if (scalar) {
        block->fillConstant(out[0], n);
    } else {
        // Unlike the modulation producer, a moving sum is flagged non-constant without checking
        // whether it holds one value, and it is never clamped.
        block->setConstant(false);
    }
}

// ---- ModulationMatrix ----

ModulationMatrix::ModulationMatrix(wave::Environment* env, const ModulationMatrixLayout& layoutRef)
    : environment(env), layout(layoutRef), numSources(layoutRef.numSources()),
      numRows(std::max(layoutRef.numRows, 1)) {
    const std::int32_t targetCount = layout.targetCount();
    const std::int32_t slotCount = std::max(layout.numSlots, 0);
    // The source table is row-major, numRows rows of numSources entries, and numRows is at least
    // 1.
    sourceTable.assign(static_cast<std::size_t>(numRows * numSources), nullptr);
    sourcePresent.assign(static_cast<std::size_t>(numSources), 0);

    targets.reserve(static_cast<std::size_t>(targetCount));
    for (std::int32_t i = 0; i < targetCount; ++i) {
        auto t = std::make_unique<Target>(this, i);
        if (const ModulationTargetDescriptor* d = layout.descriptorOf(i)) {
            t->descriptor = d;
            t->maximum = d->maximum;
            t->minimum = d->minimum;
            t->span = d->span;
            t->period = d->period;
            t->kind = d->kind;
            // A row the source table does not have reads row 0.
            t->row = d->row >= 0 && d->row < numRows ? d->row : 0;
            t->updateRange();
        }
        targets.push_back(std::move(t));
    }

    connections.resize(static_cast<std::size_t>(slotCount));
    for (std::int32_t s = 0; s < slotCount; ++s) {
        ModulationConnection& c = connections[static_cast<std::size_t>(s)];
        c.slot = s;
        // Slot s's amount lives in target firstSlotTarget + s. The layout must keep that index
        // inside the target range, since it is used unchecked on the next line.
        c.levelTarget = layout.firstSlotTarget + s;
        c.matrix = this;
        targets[static_cast<std::size_t>(c.levelTarget)]->owningConnection = &c;
    }

    producers.reserve(static_cast<std::size_t>(targetCount));
    for (std::int32_t i = 0; i < targetCount; ++i) {
        const Target& t = *targets[static_cast<std::size_t>(i)];
        // Each producer reads its own row of the source table, starting at numSources times its
        // row.
        const std::int32_t offset = numSources * t.row;
        // Audio targets get the base-less summing producer; all others, including targets without
        // a descriptor, get the modulation producer.
        if (t.descriptor != nullptr && t.descriptor->kind == ModulationTargetDescriptor::Audio) {
            producers.push_back(std::make_unique<GlobalAudioProducer>(this, i, offset));
        } else {
            producers.push_back(std::make_unique<GlobalModulationProducer>(this, i, offset));
        }
    }
    internalController = std::make_unique<InternalController>(this);
}

ModulationMatrix::~ModulationMatrix() {
    internalController.reset();
    producers.clear();
    targets.clear();
}

wave::Producer* ModulationMatrix::getTargetProducer(std::int32_t target) {
    if (target < 0 || target >= getNumTargets()) return nullptr;
    return producers[static_cast<std::size_t>(target)].get();
}

void ModulationMatrix::setSource(std::int32_t source, wave::Producer* producer, std::int32_t row) {
    if (source < 0 || source >= numSources || row < 0 || row >= numRows) return;
    sourceTable[static_cast<std::size_t>(row * numSources + source)] = producer;
    // Presence is tracked per source, not per row, and follows the latest call for any row.
    sourcePresent[static_cast<std::size_t>(source)] = producer != nullptr ? 1 : 0;
    // Setting row 0 fills every other row too, so a source set only there serves all rows. Later
    // rows must be set after row 0 to keep their own producer.
    if (row == 0) {
        for (std::int32_t r = 1; r < numRows; ++r) sourceTable[static_cast<std::size_t>(r * numSources + source)] = producer;
    }
}

ModulationMatrix::Controller& ModulationMatrix::getInternalController() {
    return *internalController;
}

bool ModulationMatrix::isSourcePresent(std::int32_t source) const {
    return source >= 0 && source < numSources && sourcePresent[static_cast<std::size_t>(source)] != 0;
}

void ModulationMatrix::setSlotLevel(std::int32_t slot, float level) {
    // The amount is stored unscaled as the level's base; setBase scales its ramp by the level's
    // depth and notifies any secondary target.
    getTarget(layout.firstSlotTarget + slot).setBase(level);
}
