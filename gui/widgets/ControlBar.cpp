/*
 * Lays out a row or column of child controls and animates the insertion and removal of single
 * children. Layout property changes and child changes only mark a relayout as pending; the pass
 * runs later from update(), and layoutDepth_ keeps the children's own resizes and moves during a
 * pass (or during destruction) from requesting another one. layoutChildren measures the included
 * children, shares the free length among FlexibleInfo children by weight, widens the spacing,
 * aligns, then sizes and places each child. Every call that may destroy the bar or a child is
 * guarded by a watch. BarAnimation drives one child's length and alpha by progress, and its cancel
 * finishes the child, runs the completion and deletes the animation.
 */
#include "gui/widgets/ControlBar.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "gui/UserInterface.h"
#include "gui/widgets/ScrollArea.h"

namespace gui {

namespace {

// Lengths, weights and differences within this count as zero, so a non-flexible child thinner than
// 0.01 along the main axis is left out of the layout.
constexpr float kTolerance = 0.01f;
// A share loop converges in a few rounds (each round either moves a child or saturates one);
// the cap only guards against a pathological float cycle.
constexpr int kMaximumShareRounds = 64;

// Extent along the main axis: the width in a horizontal bar, the height in a vertical one;
// thicknessOf gives the other axis.
float lengthOf(const Control* c, bool horizontal) {
    return horizontal ? c->localRect().width() : c->localRect().height();
}

float thicknessOf(const Control* c, bool horizontal) {
    return horizontal ? c->localRect().height() : c->localRect().width();
}

} // namespace

ControlBar::ControlBar(UserInterface* ui) : AnimatedControl(ui) {
    // A touch drag that starts on the bar scrolls whatever holds it.
    touchFlags = 2;
}

ControlBar::~ControlBar() {
    // Raised and never lowered, so the ChildRemoved reports caused by deleting the children do not
    // request a relayout of a bar being destroyed.
    ++layoutDepth_;
    deleteChildren();
    if (animator != nullptr) animator->removeControl(this);
}

// Only sets the flag and reports a change; the pass waits for update, so several requests before
// it produce one pass.
void ControlBar::requestRelayout() {
    relayoutPending_ = true;
    changed();
}

void ControlBar::update() {
    // No pass while one is already running; the flag is cleared only after the pass completes, and
    // laidOut fires after it is cleared.
    if (relayoutPending_ && layoutDepth_ == 0) {
        Watch self(this);
        layoutChildren();
        if (!self.alive()) return;
        relayoutPending_ = false;
        laidOut.notify(this);
        if (!self.alive()) return;
    }
    Control::update();
}

void ControlBar::propertyChanged(AbstractProperty* property) {
    // Each of these nine properties requests a relayout and is not passed on to Control; any other
    // property is.
    if (property == &alignment || property == &sizeToContent || property == &margin || property == &maximumSpacing ||
        property == &minimumHeight || property == &minimumWidth || property == &spacing ||
        property == &verticalAlignment || property == &orientation) {
        requestRelayout();
        return;
    }
    Control::propertyChanged(property);
}

void ControlBar::childChanged(Control* child, int code) {
    // The opaque area is updated even during a pass; only the structural codes are ignored while
    // layoutDepth_ is raised, because the pass's own setSize and setPosition calls would otherwise
    // request it again.
    if (code == OpaqueAreaChanged) updateOpaqueArea();
    if (layoutDepth_ == 0 && (code == ChildAdded || code == ChildRemoved || code == VisibilityChanged ||
                              code == FrameChanged)) {
        (void)child;
        requestRelayout();
    }
}

void ControlBar::layout() {
    Watch self(this);
    layoutEvent.notify(this);
    if (!self.alive()) return;
    // A bar that sizes to content sets its own frame inside layoutChildren, so it does not request
    // a pass here.
    if (!sizeToContent.get()) requestRelayout();
}

void ControlBar::layoutChildren() {
    // weight is the share weight still in play (zeroed once the child stops moving), extra is the
    // length added to the base length, and included marks the children that are measured and
    // placed.
    struct Record {
        FlexibleInfo* flex = nullptr;
        float weight = 0;
        float extra = 0;
        bool included = false;
    };
    const bool horizontal = orientation.get() == Horizontal;
    const int mainAlign = horizontal ? static_cast<int>(alignment.get()) : static_cast<int>(verticalAlignment.get());
    const int crossAlign = horizontal ? static_cast<int>(verticalAlignment.get()) : static_cast<int>(alignment.get());
    const float minimumLength = horizontal ? minimumWidth.get() : minimumHeight.get();
    const bool fitting = sizeToContent.get();
    // Shares are truncated to whole device pixels at this scale; without an interface, to whole
    // units.
    const float scale = userInterface() != nullptr ? userInterface()->deviceBacking().scale() : 1.0f;

    // Main axis m and cross axis c of the measured size and of the position.
    float available = fitting ? minimumLength : lengthOf(this, horizontal);
    float measuredM = 2.0f * margin.get();
    float measuredC = 0.0f;
    float positionM = margin.get();
    float positionC = 0.0f;
    int gaps = 0;
    float totalWeight = 0.0f;

    const std::vector<Control*> kids = children();
    std::vector<Record> records(kids.size());
    for (std::size_t i = 0; i < kids.size(); ++i) {
        Control* child = kids[i];
        Record& r = records[i];
        r.flex = dynamic_cast<FlexibleInfo*>(child);
        if (!child->visible.get()) continue;
        // An excluded flexible child is skipped, even when its length is non-zero; a non-flexible
        // child is skipped when its length is about zero.
        if (r.flex != nullptr ? r.flex->excluded.get() : std::fabs(lengthOf(child, horizontal)) < kTolerance) continue;
        r.included = true;
        // A gap is counted only once something beyond the margins has been measured, so none comes
        // before the first child.
        if (measuredM > 2.0f * margin.get()) {
            measuredM += spacing.get();
            ++gaps;
        }
        if (r.flex != nullptr) {
            // A flexible child is measured by its base length, not its current length; the share
            // loop adds its extra.
            measuredM += r.flex->baseLength.get();
            r.weight = r.flex->weight.get();
            totalWeight += r.weight;
        } else {
            measuredM += lengthOf(child, horizontal);
        }
        measuredC = std::max(measuredC, thicknessOf(child, horizontal));
    }

    // Each round hands the remaining free length, positive or negative, to the weighted children.
    // Example with scale 2, weights 1 and 3, rest 100.3: the first gets trunc(50.15)/2 = 25, the
    // second trunc(150.6)/2 = 75; the next round shares 0.3, which truncates to 0 for both, so
    // both are zeroed and the loop ends.
    for (int round = 0; totalWeight > kTolerance && round < kMaximumShareRounds; ++round) {
        float rest = available - measuredM;
        if (std::fabs(rest) <= kTolerance) break;
        float weights = totalWeight;
        for (Record& r : records) {
            const float q = r.weight;
            if (!(q > 0.0f) || r.flex == nullptr) continue;
            // Each child takes its weight's part of what is still left, so the last weighted child
            // takes the whole remainder.
            float share = weights > 0.0f ? q * rest / weights : rest;
            share = std::trunc(share * scale) / scale;
            rest -= share;
            weights -= q;
            const float base = r.flex->baseLength.get();
            // The new length is clamped to the minimum, and to the maximum when that is positive;
            // a child whose length then does not move is saturated and drops out of later rounds.
            float wanted = std::max(base + r.extra + share, r.flex->minimumLength.get());
            if (r.flex->maximumLength.get() > 0.0f) wanted = std::min(wanted, r.flex->maximumLength.get());
            const float d = wanted - r.extra - base;
            if (std::fabs(d) > kTolerance) {
                r.extra += d;
                measuredM += d;
            } else {
                totalWeight -= q;
                r.weight = 0.0f;
            }
        }
    }

    // A fitting bar grows to its content when the content is longer than the minimum length.
    if (fitting) available = std::max(available, measuredM);

    float gap = spacing.get();
    // Free length is spread over the gaps, capped at maximumSpacing. Example: available 300,
    // measured 240, 3 gaps, spacing 4, maximum 30: gap = min(30, 60/3 + 4) = 24, and measuredM
    // becomes 300.
    if (maximumSpacing.get() > spacing.get() && gaps > 0) {
        gap = std::min(maximumSpacing.get(), (available - measuredM) / static_cast<float>(gaps) + spacing.get());
        measuredM += (gap - spacing.get()) * static_cast<float>(gaps);
    }

    // A fitting bar with no minimum length keeps positionM at the margin and positionC at 0; cross
    // alignment within the bar's thickness applies only when not fitting, halved for centre.
    if (!(fitting && minimumLength <= kTolerance)) {
        if (mainAlign == AlignCenter) {
            positionM = (available - measuredM) * 0.5f;
        } else if (mainAlign != AlignLeft) {
            positionM = available - measuredM;
        }
        if (!fitting && crossAlign != 0) {
            positionC = thicknessOf(this, horizontal) - measuredC;
            if (crossAlign == 1) positionC *= 0.5f;
        }
    }

    Watch self(this);
    // Raised for the whole placing loop, so the frame changes it causes do not request a relayout.
    ++layoutDepth_;
    const DeviceBacking* backing = userInterface() != nullptr ? &userInterface()->deviceBacking() : nullptr;
    auto snap = [backing](float v) { return backing != nullptr ? backing->snap(v) : v; };
    for (std::size_t i = 0; i < kids.size(); ++i) {
        const Record& r = records[i];
        if (!r.included) continue;
        Control* child = kids[i];
        Control::Watch childWatch(child);
        // Only the main-axis length is set to base plus extra; the cross size stays the child's
        // own.
        if (r.flex != nullptr) {
            const float base = r.flex->baseLength.get();
            const float length = base + r.extra;
            if (horizontal) {
                child->setSize(length, child->localRect().height());
            } else {
                child->setSize(child->localRect().width(), length);
            }
            // A destroyed bar stops the pass; a destroyed child is skipped and the rest are still
            // placed.
            if (!self.alive()) return;
            if (!childWatch.alive()) continue;
            // A child that reacts to its new length by changing its base length gets it back.
            if (property_detail::differs(r.flex->baseLength.get(), base)) r.flex->baseLength = base;
        }
        float offsetC = 0.0f;
        // Each child is aligned within the thickest measured child, not within the bar.
        if (crossAlign != 0) {
            offsetC = measuredC - thicknessOf(child, horizontal);
            if (crossAlign == 1) offsetC *= 0.5f;
        }
        const float x = horizontal ? positionM : positionC + offsetC;
        const float y = horizontal ? positionC + offsetC : positionM;
        child->setPosition(Point(snap(x), snap(y)));
        if (!self.alive()) return;
        if (!childWatch.alive()) continue;
        // Advances by the child's length as it is after resizing, which may differ from what was
        // measured.
        positionM += lengthOf(child, horizontal) + gap;
        measuredC = std::max(measuredC, thicknessOf(child, horizontal));
    }

    if (fitting) {
        // The frame keeps its top-left corner and takes the content size, main length being at
        // least the minimum.
        measuredM = available;
        const Rect& f = frame.get();
        const float w = horizontal ? measuredM : measuredC;
        const float h = horizontal ? measuredC : measuredM;
        frame = Rect(f.left, f.top, f.left + w, f.top + h);
        if (!self.alive()) return;
    }
    // Skipped on the early returns, which are taken only when the bar no longer exists.
    --layoutDepth_;
}

void ControlBar::insertChildAnimated(int index, Control* child, ScrollArea* area) {
    if (child == nullptr) return;
    Control::Watch childWatch(child);
    if (animator != nullptr) {
        // A removal of the same child still running ends first, and its end deletes the child.
        animator->cancel(child);
        if (!childWatch.alive()) return;
        // Not stored here: the animation deletes itself in its cancel.
        new BarAnimation(animator, child, animationFlags.get(), BarAnimation::Insert, orientation.get(), area, nullptr);
        if (!childWatch.alive()) return;
    }
    Watch self(this);
    // insertionIndex holds the index while setParent runs and is reset to -1 afterwards, unless
    // the bar was destroyed meanwhile.
    insertionIndex = index;
    child->setParent(this);
    if (self.alive()) insertionIndex = -1;
}

void ControlBar::removeChildAnimated(int index, Completion completion) {
    if (index < 0 || index >= static_cast<int>(children().size())) return;
    Control* child = children()[static_cast<std::size_t>(index)];
    Control::Watch childWatch(child);
    if (animator != nullptr) {
        // Ends a running insertion of the child before the removal takes its place.
        animator->cancel(child);
        if (!childWatch.alive()) return;
        // The child stays a child until the animation's cancel deletes it and runs the completion.
        new BarAnimation(animator, child, animationFlags.get(), BarAnimation::Remove, orientation.get(), nullptr,
                         std::move(completion));
        return;
    }
    // The completion sees the child still in place, and the child is deleted afterwards unless the
    // completion destroyed it.
    if (completion) completion(nullptr);
    if (childWatch.alive()) delete child;
}

// ---- BarAnimation ----

namespace {

// The ease-in motion, running from 0 to 1.
float easeIn(float t) {
    return Animation::shape(MotionEaseIn, t);
}

} // namespace

BarAnimation::BarAnimation(Animator* animator, Control* child, int flags, Kind kind, Orientation orientation,
                           ScrollArea* area, ControlBar::Completion completion)
    : ControlAnimation(animator, child, child), flags_(flags), kind_(kind), orientation_(orientation),
      startAlpha_(child->alpha.get()), startLength_(lengthOf(child, orientation == Horizontal)), area_(area),
      areaWatch_(area), completion_(std::move(completion)) {
    duration = 300;
    if (kind_ == Insert) {
        Control::Watch childWatch(child);
        if ((flags_ & 1) != 0) setLength(child, 0.0f);
        if (childWatch.alive() && (flags_ & 2) != 0 && startAlpha_ != 0) child->alpha = 0;
    }
}

void BarAnimation::setLength(Control* child, float length) {
    if (orientation_ == Horizontal) {
        child->setSize(length, child->localRect().height());
    } else {
        child->setSize(child->localRect().width(), length);
    }
}

void BarAnimation::apply(float x) {
    float a = x;
    float b = x;
    // With both bits set, progress is split into two halves: at x = 0.25, a = 0.5 and b = 0. An
    // insertion grows first and then fades in; a removal fades out first and then collapses.
    if ((flags_ & 3) == 3) {
        a = std::min(2.0f * x, 1.0f);
        b = std::max(2.0f * x - 1.0f, 0.0f);
    }
    Control* child = control();
    if (child == nullptr) return;
    Control::Watch childWatch(child);
    if (kind_ == Insert) {
        // The length runs from 0 at a = 0 to the full start length at a = 1, by the ease-in curve
        // mirrored.
        if ((flags_ & 1) != 0) setLength(child, (1.0f - easeIn(1.0f - a)) * startLength_);
        if (!childWatch.alive()) return;
        if ((flags_ & 2) != 0) {
            const int value = static_cast<int>(static_cast<float>(startAlpha_) * b);
            // Alpha is truncated toward zero and assigned only when it differs, so frames that
            // change nothing set no property.
            if (child->alpha.get() != value) child->alpha = value;
            if (!childWatch.alive()) return;
        }
        if (area_ != nullptr && areaWatch_.alive()) area_->scrollToShow(child, false);
    } else {
        if ((flags_ & 2) != 0) {
            const float start = static_cast<float>(startAlpha_);
            // Alpha falls from the start alpha to 0 as a goes from 0 to 1.
            const int value = static_cast<int>(start - start * a);
            if (child->alpha.get() != value) child->alpha = value;
            if (!childWatch.alive()) return;
        }
        if ((flags_ & 1) != 0) setLength(child, easeIn(1.0f - b) * startLength_);
    }
}

void BarAnimation::cancel() {
    Control* child = control();
    // Taken out first: the completion may start a new animation of the same child.
    ControlBar::Completion completion = std::move(completion_);
    if (child != nullptr) {
        if (kind_ == Remove) {
            // A removal deletes the child at any progress, and the completion then receives null.
            delete child;
            child = nullptr;
        } else {
            // An insertion stopped before its end (its child re-laid out, or about to be
            // removed) leaves the child whole: its full length and opacity, never half faded.
            Control::Watch childWatch(child);
            if ((flags_ & 1) != 0) setLength(child, startLength_);
            if (childWatch.alive() && (flags_ & 2) != 0 && child->alpha.get() != startAlpha_) child->alpha = startAlpha_;
            // The frames it skipped would have kept the child in view: it is brought into view
            // whole now, where the bar places it.
            if (childWatch.alive() && area_ != nullptr && areaWatch_.alive()) {
                // A pending relayout of the child's bar is run first so the child is scrolled to
                // its final place.
                if (auto* bar = dynamic_cast<ControlBar*>(child->attachedParent()); bar != nullptr && bar->relayoutPending())
                    bar->layoutChildren();
                if (childWatch.alive() && areaWatch_.alive()) area_->scrollToShow(child, false);
            }
            if (!childWatch.alive()) child = nullptr;
        }
        // Runs only when the child still existed at the start of cancel; it gets null if the child
        // was destroyed during cancel.
        if (completion) completion(child);
    }
    // The animation owns itself, and no member is touched after this.
    delete this;
}

} // namespace gui
