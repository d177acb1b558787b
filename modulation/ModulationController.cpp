/*
 * Implements the slot operations of the matrix controller on top of its per-slot getters and
 * setters: finding, listing, copying, swapping, sorting and clearing slots, plus the loop check
 * that decides whether a slot may be active. The loop check walks from a slot's level and its
 * source's own targets through every slot aimed at what it reaches, recording visited targets in a
 * set that clears in constant time. InternalController supplies the getters and setters from the
 * matrix's connections. Where slots are looked up by target, it reads each target's connection
 * list instead of scanning all slots.
 */
#include <algorithm>

#include "modulation/ModulationMatrix.h"

// ---- Controller: shared operations ----

ModulationMatrix::Controller::Controller(const ModulationMatrixLayout& layoutRef) : layout(layoutRef) {
    const auto count = static_cast<std::size_t>(layout.targetCount());
    // visitedPosition holds, per target, an index into visited; together they form a set whose
    // entries never need clearing.
    visitedPosition.assign(count, 0);
    // The loop check appends at most one entry per target: it never allocates once built.
    visited.reserve(count);
}

ModulationMatrix::Controller::~Controller() = default;

std::int32_t ModulationMatrix::Controller::findFreeSlot() {
    // First choice is a slot with neither source nor target.
    for (std::int32_t s = 0; s < slotCount(); ++s) {
        if (getSource(s) == -1 && getTarget(s) == -1) return s;
    }
    // Only when no slot is empty is a filled but inactive slot returned (bypassed, half set or
    // looping). The result is -1 when every slot is active.
    for (std::int32_t s = 0; s < slotCount(); ++s) {
        if (!isSlotActive(s)) return s;
    }
    return -1;
}

void ModulationMatrix::Controller::getSlotsWithSourceIn(std::int32_t first, std::int32_t count,
                                                        std::vector<std::int32_t>& out) {
    out.clear();
    // Computed in 64 bits so that first + count - 1 cannot overflow. A count of 0 gives last =
    // first - 1 and matches nothing.
    const std::int64_t last = static_cast<std::int64_t>(first) + count - 1;
    for (std::int32_t s = 0; s < slotCount(); ++s) {
        const std::int32_t source = getSource(s);
        if (source >= first && source <= last) out.push_back(s);
    }
}

void ModulationMatrix::Controller::getSlotsWithSource(std::int32_t source, std::vector<std::int32_t>& out) {
    getSlotsWithSourceIn(source, 1, out);
}

void ModulationMatrix::Controller::getSlotsBySourceKindAndTargetKind(std::int32_t sourceKind, std::int32_t targetKind,
                                                                     std::vector<std::int32_t>& out) {
    out.clear();
    for (std::int32_t s = 0; s < slotCount(); ++s) {
        const std::int32_t source = getSource(s);
        const std::int32_t target = getTarget(s);
        // Half-set slots never match; a kind of -1 matches any kind.
        if (source == -1 || target == -1) continue;
        if (targetKind != -1 && layout.targetKindOf(target) != targetKind) continue;
        if (sourceKind != -1 && layout.sourceKind(source) != sourceKind) continue;
        out.push_back(s);
    }
}

void ModulationMatrix::Controller::getSlotsTargetingAny(const std::vector<std::int32_t>& targets,
                                                        std::vector<std::int32_t>& out) {
    out.clear();
    for (std::int32_t s = 0; s < slotCount(); ++s) {
        if (std::find(targets.begin(), targets.end(), getTarget(s)) != targets.end()) out.push_back(s);
    }
}

void ModulationMatrix::Controller::getSlotsWithTargetIn(std::int32_t first, std::int32_t count,
                                                        std::vector<std::int32_t>& out) {
    out.clear();
    const std::int64_t last = static_cast<std::int64_t>(first) + count - 1;
    for (std::int32_t s = 0; s < slotCount(); ++s) {
        const std::int32_t target = getTarget(s);
        if (target >= first && target <= last) out.push_back(s);
    }
}

void ModulationMatrix::Controller::getSlotsWithTarget(std::int32_t target, std::vector<std::int32_t>& out) {
    getSlotsWithTargetIn(target, 1, out);
}

void ModulationMatrix::Controller::markVisited(std::int32_t target) {
    // Depth-first walk in which each target is expanded once, so cycles among slots end.
    if (!markOnce(target)) return;
    for (std::int32_t s = 0; s < slotCount(); ++s) {
        if (getTarget(s) == target) visitSlot(s);
    }
}

bool ModulationMatrix::Controller::isSlotActive(std::int32_t slot) {
    const std::int32_t target = getTarget(slot);
    if (getSource(slot) == -1 || target == -1 || isBypassed(slot)) return false;
    // The walk collects every target this slot's output depends on: its level, its source's own
    // targets, and recursively the levels and source targets of every slot aimed at one of those.
    // If the slot's own target is among them, the slot would feed back into itself and counts as
    // inactive. E.g. when slot A aims at B's level and B aims at A's level, the walk from A marks
    // A's level, reaches B through it and marks B's level, which is A's target.
    visited.clear();
    visitSlot(slot);
    const auto p = static_cast<std::size_t>(visitedPosition[static_cast<std::size_t>(target)]);
    return !(p < visited.size() && visited[p] == target);
}

void ModulationMatrix::Controller::visitSlot(std::int32_t slot) {
    markVisited(layout.firstSlotTarget + slot);
    const std::int32_t source = getSource(slot);
    // Sources outside the layout contribute no own targets, and -1 entries in ownTargets are
    // skipped.
    if (source < 0 || source >= layout.numSources()) return;
    for (std::int32_t t : layout.sources[static_cast<std::size_t>(source)].ownTargets) {
        if (t != -1) markVisited(t);
    }
}

bool ModulationMatrix::Controller::markOnce(std::int32_t target) {
    // Targets outside the table, -1 included, are never marked, so the walk stops at them.
    if (target < 0 || target >= static_cast<std::int32_t>(visitedPosition.size())) return false;
    std::int32_t& position = visitedPosition[static_cast<std::size_t>(target)];
    const auto p = static_cast<std::size_t>(position);
    // An entry counts only if its position points inside visited at that same target. Stale
    // positions left from earlier walks fail this test, which is why visited.clear() alone empties
    // the set.
    if (p < visited.size() && visited[p] == target) return false;
    position = static_cast<std::int32_t>(visited.size());
    visited.push_back(target);
    return true;
}

void ModulationMatrix::Controller::copySlot(std::int32_t from, std::int32_t to) {
    setSource(to, getSource(from));
    setTarget(to, getTarget(from));
    setInverted(to, isInverted(from));
    setBypassed(to, isBypassed(from));
    setAmount(to, getAmount(from));
}

void ModulationMatrix::Controller::swapSlots(std::int32_t a, std::int32_t b) {
    if (a == b) return;
    const std::int32_t source = getSource(a);
    const std::int32_t target = getTarget(a);
    const bool inverted = isInverted(a);
    const bool bypassed = isBypassed(a);
    const float amount = getAmount(a);
    // a is saved first because copySlot overwrites it with b.
    copySlot(b, a);
    setSource(b, source);
    setTarget(b, target);
    setInverted(b, inverted);
    setBypassed(b, bypassed);
    setAmount(b, amount);

    // Both lists are taken before re-aiming, so no slot is moved twice.
    const std::int32_t levelA = layout.firstSlotTarget + a;
    const std::int32_t levelB = layout.firstSlotTarget + b;
    std::vector<std::int32_t> onA;
    std::vector<std::int32_t> onB;
    // Slots modulating a's amount aim at a's level target. The contents now sit in b, so those
    // slots are re-aimed at b's level and keep modulating the same contents, and the reverse for
    // b.
    getSlotsWithTarget(levelA, onA);
    getSlotsWithTarget(levelB, onB);
    for (std::int32_t s : onA) setTarget(s, levelB);
    for (std::int32_t s : onB) setTarget(s, levelA);
}

void ModulationMatrix::Controller::sortSlots(std::int32_t count, std::int32_t* selection) {
    if (count < 2) return;
    // Source ascending, then target ascending; "none" sorts after every index.
    auto before = [this](std::int32_t x, std::int32_t y) {
        const std::int32_t sx = getSource(x);
        const std::int32_t sy = getSource(y);
        if ((sx == -1) != (sy == -1)) return sx != -1;
        if (sx != sy) return sx < sy;
        const std::int32_t tx = getTarget(x);
        const std::int32_t ty = getTarget(y);
        if ((tx == -1) != (ty == -1)) return tx != -1;
        return tx < ty;
    };
    bool swapped = false;
    for (std::int32_t i = 1; i < count; ++i) {
        // Insertion sort by adjacent swaps over the first count slots. E.g. sources 3, none, 1 end
        // as 1, 3, none.
        for (std::int32_t j = i; j > 0 && before(j, j - 1); --j) {
            // beginUpdate is called only on the first swap, so an already sorted range produces no
            // update bracket.
            if (!swapped) beginUpdate();
            swapped = true;
            swapSlots(j, j - 1);
            // The selection index follows, through each swap, the slot contents it pointed at.
            if (selection != nullptr) {
                if (*selection == j) {
                    *selection = j - 1;
                } else if (*selection == j - 1) {
                    *selection = j;
                }
            }
        }
    }
    if (swapped) endUpdate();
}

void ModulationMatrix::Controller::clearSlotChain(std::int32_t slot, std::vector<std::int32_t>* collected) {
    beginUpdate();
    std::vector<std::int32_t> work{slot};
    std::vector<std::int32_t> modulators;
    // work grows while it is walked: each cleared slot adds the slots that modulate its level, so
    // whole chains of level modulation are cleared.
    for (std::size_t i = 0; i < work.size(); ++i) {
        const std::int32_t s = work[i];
        beginUpdate();
        setSource(s, -1);
        setTarget(s, -1);
        setBypassed(s, false);
        setInverted(s, false);
        setAmount(s, 0.0f);
        endUpdate();
        if (collected != nullptr) collected->push_back(s);
        // Each slot is cleared before its modulators are looked up. In a cycle of slots modulating
        // each other's levels, the last one finds no slot still aimed at it, and the walk ends.
        getSlotsWithTarget(layout.firstSlotTarget + s, modulators);
        work.insert(work.end(), modulators.begin(), modulators.end());
    }
    endUpdate();
}

void ModulationMatrix::Controller::clearSlotsTargeting(std::int32_t target, std::vector<std::int32_t>* collected) {
    beginUpdate();
    std::vector<std::int32_t> aimed;
    getSlotsWithTarget(target, aimed);
    // Each aimed slot is cleared together with its chain; collected receives every cleared slot
    // index in the order of clearing.
    for (std::int32_t s : aimed) clearSlotChain(s, collected);
    endUpdate();
}

// ---- InternalController ----

InternalController::InternalController(ModulationMatrix* owner)
    : ModulationMatrix::Controller(owner->layout), matrix(owner) {}

float InternalController::getAmount(std::int32_t slot) {
    // A slot's amount is the unscaled base of its level target.
    return matrix->getTarget(matrix->getConnection(slot).levelTarget).base;
}

std::int32_t InternalController::getSource(std::int32_t slot) {
    return matrix->getConnection(slot).source;
}

std::int32_t InternalController::getTarget(std::int32_t slot) {
    return matrix->getConnection(slot).target;
}

void InternalController::getSlotsTargetingAny(const std::vector<std::int32_t>& targets,
                                              std::vector<std::int32_t>& out) {
    out.clear();
    // Reads each target's own connection list instead of scanning all slots. Out-of-range targets
    // are skipped, and a slot listed twice is added once. The order follows the targets given, not
    // slot order.
    for (std::int32_t t : targets) {
        if (t < 0 || t >= matrix->getNumTargets()) continue;
        for (const ModulationConnection* c : matrix->getTarget(t).connections) {
            if (std::find(out.begin(), out.end(), c->slot) == out.end()) out.push_back(c->slot);
        }
    }
}

void InternalController::getSlotsWithTarget(std::int32_t target, std::vector<std::int32_t>& out) {
    out.clear();
    // Out-of-range targets, -1 included, give an empty list.
    if (target < 0 || target >= matrix->getNumTargets()) return;
    for (const ModulationConnection* c : matrix->getTarget(target).connections) out.push_back(c->slot);
}

bool InternalController::isBypassed(std::int32_t slot) {
    return matrix->getConnection(slot).bypassed;
}

bool InternalController::isInverted(std::int32_t slot) {
    return matrix->getConnection(slot).inverted;
}

void InternalController::setBypassed(std::int32_t slot, bool on) {
    matrix->getConnection(slot).setBypassed(on);
}

void InternalController::setInverted(std::int32_t slot, bool on) {
    matrix->getConnection(slot).setInverted(on);
}

void InternalController::setAmount(std::int32_t slot, float amount) {
    // Goes through the matrix, so the level target's base is updated and, with it, the scaled
    // ramp.
    matrix->setSlotLevel(slot, amount);
}

void InternalController::setSource(std::int32_t slot, std::int32_t source) {
    matrix->getConnection(slot).setSource(source);
}

void InternalController::setTarget(std::int32_t slot, std::int32_t target) {
    matrix->getConnection(slot).setTarget(target);
}

void InternalController::markVisited(std::int32_t target) {
    // Same walk as the shared version, but reads the target's connection list. markOnce has
    // already rejected out-of-range targets, so getTarget is only reached with a valid index.
    if (!markOnce(target)) return;
    for (const ModulationConnection* c : matrix->getTarget(target).connections) visitSlot(c->slot);
}
