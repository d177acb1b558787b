#pragma once

#include <functional>

#include "foundation/NotifyEvent.h"
#include "foundation/Property.h"
#include "gui/Alignment.h"
#include "gui/Animation.h"

namespace gui {

class ScrollArea;

// Mixed into a control that a bar may size: the bar gives it its base length plus a share of
// the free length by weight, within its minimum and maximum. The bar finds it by a run-time
// type check, so a child that is not a FlexibleInfo keeps its own length.
class FlexibleInfo {
public:
    Property<bool> excluded{nullptr, false};  // neither measured, moved nor resized
    Property<float> maximumLength{nullptr, 0}; // 0 or less: no limit
    Property<float> minimumLength{nullptr, 0};
    Property<float> baseLength{nullptr, 0};
    Property<float> weight{nullptr, 1};

protected:
    ~FlexibleInfo() = default;
};

// A row (horizontal) or column (vertical) of children: margins at both ends, a spacing that may
// widen up to a maximum, alignment on both axes, flexible children sharing the free length, and
// optionally a size taken from the content. Children can be inserted and removed with a short
// animation. The layout runs from the bar's deferred update, so a burst of changes under an
// update guard lays out once. UI thread.
class ControlBar : public AnimatedControl {
public:
    // Called once an animated insertion or removal ends; the sender is the inserted child, or
    // null after a removal.
    using Completion = std::function<void(void* sender)>;

    explicit ControlBar(UserInterface* ui);
    ~ControlBar() override;

    Property<Alignment> alignment{this, AlignCenter}; // 0 left, 1 centred, others right
    Property<int> animationFlags{nullptr, 3};        // bit 0 animates the length, bit 1 the alpha
    Property<bool> sizeToContent{this, false};
    Property<Layout> verticalAlignment{this, LayoutCenter}; // 0 top, 1 centred, others bottom
    Property<float> margin{this, 0};
    Property<float> maximumSpacing{this, 0};
    Property<float> minimumHeight{this, 0};
    Property<float> minimumWidth{this, 0};
    Property<Orientation> orientation{this, Horizontal};
    Property<float> spacing{this, 0};

    // Fired after each layout pass run by the bar's update.
    NotifyEvent laidOut;

    // Inserts a child at an index; with an animator it grows from length 0 and fades in. A scroll
    // area, when given, is asked at each frame to keep the child in view.
    void insertChildAnimated(int index, Control* child, ScrollArea* area);
    // Removes the child at an index: it fades out and collapses, then is deleted and the
    // completion runs. Without an animator the completion runs first and the child is deleted at
    // once. An index outside the children does nothing.
    void removeChildAnimated(int index, Completion completion);
    // One layout pass.
    void layoutChildren();

    void propertyChanged(AbstractProperty* property) override;
    void childChanged(Control* child, int code) override;
    void layout() override;

    bool relayoutPending() const { return relayoutPending_; }

protected:
    void update() override;

private:
    void requestRelayout();

    int layoutDepth_ = 0;
    bool relayoutPending_ = false;
};

// The insert or remove animation of one bar child (300 ms). Registered under the child as
// control and key, so a newer animation of the same child replaces it. It holds the child and
// the scroll area without owning them and stops touching either once it is destroyed; when the
// child was destroyed by someone else the animation ends without running its completion, since
// whatever the completion would act on may have gone with it.
class BarAnimation : public ControlAnimation {
public:
    enum Kind : int { Insert = 0, Remove = 1 };

    BarAnimation(Animator* animator, Control* child, int flags, Kind kind, Orientation orientation,
                 ScrollArea* area, ControlBar::Completion completion);

    void apply(float progress) override;
    // Ends the animation: a removal deletes its child, then the completion runs.
    void cancel() override;

private:
    void setLength(Control* child, float length);

    int flags_;
    Kind kind_;
    Orientation orientation_;
    int startAlpha_;
    float startLength_;
    ScrollArea* area_;
    Control::Watch areaWatch_;
    ControlBar::Completion completion_;
};

} // namespace gui
