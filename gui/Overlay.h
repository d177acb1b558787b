#pragma once

#include <vector>

#include "gui/Animation.h"

namespace gui {

class Timer;

// A layer over the whole root, filled with a translucent tint, that paints chosen controls
// (its ghosts) on top of the tint and hit-tests them. Ghosts are real controls of the tree or
// virtual ghosts standing for an area without a control. A later paint-order entry paints
// over the earlier ones and wins hit tests. UI thread (painting under the tree lock).
class Overlay : public AnimatedControl {
public:
    // Stands for an area without a control behind it (one axis of an XY pad).
    class VirtualGhostControl {
    public:
        explicit VirtualGhostControl(int id = -1) : id_(id) {}
        virtual ~VirtualGhostControl() = default;
        virtual void paint(Canvas& canvas) = 0;
        // In overlay coordinates.
        virtual Rect bounds() const = 0;
        virtual void collectIds(std::vector<int>& ids) const {
            if (id_ != -1) ids.push_back(id_);
        }
        virtual int id() const { return id_; }
        // Left and top edges inside, right and bottom outside.
        virtual bool contains(Point point) const;
        virtual bool isVisible() const { return true; }
        virtual void dropNotice() {}
        // The ghost's own action when it is picked without standing for a parameter (MIDI learn).
        virtual void activate() {}

    protected:
        int id_;
    };

    // Hit modes of real ghosts.
    enum HitMode : int { HitNormal = 0, HitRectangle = 1, HitBlocking = 2 };

    explicit Overlay(UserInterface* ui);
    ~Overlay() override;

    Property<Color> tint{this, Color(0, 0, 0, 128)};
    NotifyEvent finishedEvent;

    // Lays the overlay over the root (stretched with it) and fades it in when it has an animator.
    void show();
    // Fades out (or hides at once without an animator), then fires the finished event and
    // deletes the overlay through a posted message.
    void close();
    // Order 0 inserts the paint-order entry at the end of the leading section, 1 appends it,
    // any other order gives the ghost an index but no entry (neither painted nor hit).
    void addGhost(Control* control, int hitMode, int order);
    // Takes ownership.
    void addVirtualGhost(VirtualGhostControl* ghost);
    void bringToFront(Control* control);
    // The index of the topmost ghost under a point (root coordinates), -1 for none or when a
    // blocking ghost is hit first.
    int ghostAt(Point point) const;
    // The ghost's centre in root coordinates.
    Point ghostCenter(int index) const;
    // The state a ghost paints in: 0 here.
    virtual int ghostState(int index) const;

    int realGhostCount() const { return static_cast<int>(realGhosts_.size()); }
    int virtualGhostCount() const { return static_cast<int>(virtualGhosts_.size()); }
    // Null once the control was destroyed.
    Control* realGhost(int index) const;
    VirtualGhostControl* virtualGhost(int index) const;

    void propertyChanged(AbstractProperty* property) override;
    void componentDeleted(Component* other) override;
    void handleMessage(int message, int parameter) override;
    void paint(Canvas& canvas) override;

protected:
    // Fires the finished event and has the overlay deleted after the current event.
    void finishAndDelete();
    // Whether the control was a ghost of this overlay and has been destroyed since (its
    // address is only compared, never followed).
    bool ghostDestroyed(const Control* control) const;

private:
    struct OrderEntry {
        int index;
        int kind; // 0 real, 1 virtual
    };

    std::vector<Control*> realGhosts_;
    std::vector<int> hitModes_;
    std::vector<VirtualGhostControl*> virtualGhosts_;
    std::vector<OrderEntry> paintOrder_;
    int leading_ = 0;
    std::vector<const void*> destroyedGhosts_;
};

// The payload of a drag, subclassed by its user (the dragged modulation source).
class DragObject {
public:
    virtual ~DragObject() = default;
};

class DragStage;

// The drop targets of an editor. Entries with flag 1 stay after all others.
class DragManager {
public:
    // Implemented by the editor: makes the stage that runs a drag which is about to begin.
    class Listener {
    public:
        virtual ~Listener() = default;
        virtual DragStage* createDragStage() = 0;
    };

    struct Target {
        Control* control;
        int flag;
        // Overlay::HitMode of the target's ghost.
        int hitMode = 0;
    };

    void addTarget(Control* control, int flag, int hitMode = 0);
    // Removes every entry of the control, keeping the order of the rest.
    void removeTarget(Control* control);
    const std::vector<Target>& targets() const { return targets_; }
    // The listener's new stage, or null without a listener.
    DragStage* createDragStage() { return listener != nullptr ? listener->createDragStage() : nullptr; }

    bool dragging = false;
    Listener* listener = nullptr; // not owned

private:
    std::vector<Target> targets_;
};

// An overlay that runs one drag-and-drop gesture: it takes the mouse over from the control
// where the drag began, shows the drop targets as ghosts, tells the target under the pointer
// when it is entered, left, dwelt upon (400 ms) and dropped on, and deletes itself afterwards.
class DragStage : public Overlay {
public:
    enum FinishState : int { Running = 0, Accepted = 1, NotAccepted = 2 };
    enum HoverPhase : int { Entered = 0, Left = 1, MovedOver = 2, Dropped = 3 };

    DragStage(UserInterface* ui, DragManager* manager);
    ~DragStage() override;

    // Hovered ghost 2, every other ghost 1.
    int ghostState(int index) const override;

    // Takes ownership of the drag object.
    virtual void beginDrag(Control* source, DragObject* object);
    // Answers whether a drop is accepted (phase 3).
    virtual bool hoverChanged(int phase, Point point);
    virtual void finished();
    virtual void addTargets();

    void mouseMoved(Point point, int flags) override;
    void mouseUp(int button, Point point, int flags) override;
    void componentDeleted(Component* other) override;

    int finishState() const { return finishState_; }
    int hoveredGhost() const { return hovered_; }
    Control* sourceControl() const { return source_; }
    DragObject* dragObject() const { return dragObject_; }
    DragManager* dragManager() const { return manager_; }
    Timer* hoverTimer() const { return hoverTimer_; }

private:
    void hoverTimerFired();

    DragObject* dragObject_ = nullptr;
    DragManager* manager_;
    Control* source_ = nullptr;
    int finishState_ = Running;
    int hovered_ = -1;
    Timer* hoverTimer_ = nullptr;
};

} // namespace gui
