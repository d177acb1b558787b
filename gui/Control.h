#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "foundation/GuiTypes.h"
#include "foundation/NotifyEvent.h"
#include "foundation/Property.h"
#include "foundation/UpdatedObject.h"
#include "gui/Component.h"

namespace gui {

class Canvas;
class Control;
class RootControl;

// What changed, told to a parent through childChanged (and to observers for codes 2 to 6).
enum ChildChange : int {
    ChildAdded = 0,
    ChildRemoved = 1, // the child is null after deleteChildren
    ParentSet = 2,
    VisibilityChanged = 3,
    FrameChanged = 4,
    AlphaChanged = 5,
    OpaqueAreaChanged = 6,
};

// Bits of the flags passed with every mouse, wheel and touch call.
namespace InputFlags {
enum : int {
    Shift = 1,
    Alt = 2,
    Ctrl = 4,
    LeftButton = 8,
    RightButton = 16,
    MiddleButton = 32,
    DoubleClick = 64,      // the second press of a double click
    SecondaryClick = 0x80, // a left press with only this modifier counts as a right press
    SystemKey = 0x100,
    SyntheticMove = 0x200, // a move sent just before a press or release
    ModifierMask = 0x187,
};
} // namespace InputFlags

enum Key : int {
    KeyCharacter = 1, // the second argument of keyDown is the character code
    KeyUp = 2,
    KeyDown = 3,
    KeyLeft = 4,
    KeyRight = 5,
    KeyDelete = 6,
    KeyHome = 7,
    KeyEnd = 8,
    KeyEscape = 9,
};

enum MouseButton : int { LeftButton = 0, RightButton = 1 };

struct TouchEvent {
    int phase = 0;   // 0 began, 1 moved, 2 ended, 3 cancelled
    int ignored = 0; // not 0: the default reaction drops the event
    int touchCount = 1;
    int kind = 0; // 1 direct touch
    double timestamp = 0.0;
};

// The parent of a control. It has no assignment: setParent writes the value and runs the
// owner's reaction, which moves the control between child lists.
class ParentProperty : public AbstractProperty {
public:
    explicit ParentProperty(PropertyOwner* owner) : AbstractProperty(owner) {}
    Control* get() const { return value; }
    operator Control*() const { return value; }
    Control* value = nullptr;
};

// A rectangular node of the control tree: geometry and look as properties, children in paint
// order (first painted first, last topmost), repaint requests travelling up to the root, the
// published opaque area and the dispatch of input. Every widget derives from it.
// UI thread only, or the render thread while it holds the root's tree lock.
class Control : public Component, public UpdatedObject {
public:
    // Answers whether a control still exists; taken before a call that may destroy it
    // (a click handler closing the panel that holds the control).
    class Watch {
    public:
        Watch() = default;
        explicit Watch(const Control* control) : alive_(control != nullptr ? control->alive_ : nullptr) {}
        bool alive() const { return alive_ != nullptr && *alive_; }

    private:
        std::shared_ptr<bool> alive_;
    };

    explicit Control(UserInterface* ui);
    ~Control() override;

    // Properties (anchors: 1 left, 2 top, 4 right, 8 bottom).
    Property<int> anchors{nullptr, 3};
    Property<bool> movable{nullptr, false};
    Property<Color> backgroundColor{this, Color(0, 0, 0, 0)};
    Property<Rect> frame{this, Rect()};
    DelegatingProperty<Point> center;
    Property<bool> enabled{this, true};
    Property<bool> doubleClickEnabled{nullptr, true};
    Property<bool> singleClickDelay{nullptr, false};
    DelegatingProperty<float> height;
    Property<std::string> helpText{this, std::string()};
    Property<bool> opaque{this, false};
    DelegatingProperty<float> x;
    DelegatingProperty<Point> position;
    Property<int> alpha{this, 255};
    Property<int> hitThreshold{nullptr, 240};
    ParentProperty parent{this};
    DelegatingProperty<Point> size;
    DelegatingProperty<float> y;
    Property<int> touchFlags{nullptr, 0};
    Property<bool> visible{this, true};
    DelegatingProperty<float> width;

    // Events, fired with the control as sender.
    NotifyEvent clickedEvent;
    NotifyEvent doubleClickedEvent;
    NotifyEvent droppedEvent;
    NotifyEvent mouseDownEvent;
    NotifyEvent mouseEnteredEvent;
    NotifyEvent mouseExitedEvent;
    NotifyEvent mouseMovedEvent;
    NotifyEvent mouseUpEvent;
    NotifyEvent singleClickedEvent;
    NotifyEvent layoutEvent;
    NotifyEvent rightClickedEvent;

    // Tree.
    // Assigns the parent property and runs its reaction: removes the control from the old
    // parent's list and inserts it into the new parent's at its insertion index.
    void setParent(Control* newParent);
    const std::vector<Control*>& children() const { return children_; }
    Control* attachedParent() const { return attachedParent_; }
    // Where a new child goes; -1 appends.
    int insertionIndex = -1;
    void moveChild(Control* child, int index);
    // Deletes every descendant, depth first, last child first.
    void deleteChildren();
    // Adds this control to the observers of each ancestor and links each pair.
    void observeAncestors();
    void addObserver(Control* observer);
    const std::vector<Control*>& observers() const { return observers_; }

    // Geometry; changes of 0.001 or less are ignored.
    void setBounds(float left, float top, float w, float h);
    void setX(float value);
    void setY(float value);
    void setPosition(Point point);
    void setSize(float w, float h);
    void setSize(Point s) { setSize(s.x, s.y); }
    const Rect& localRect() const { return localRect_; }
    // The control's top-left corner summed with those of its ancestors below the root.
    Point absolutePosition() const;

    bool isShowing() const;
    bool isPointShowing(Point local) const;
    Control* childAt(Point local) const;
    // Whether a point (local) passes this control's own hit test: inside, and opaque enough.
    bool hitTest(Point local) const;

    // Repainting.
    void invalidate(Rect local);
    void updateOpaqueArea();
    void paintTree(Canvas& canvas);
    const Rect& dirtyRect() const { return dirtyRect_; }
    const Rect& coverRect() const { return coverRect_; }
    const Rect& opaqueRect() const { return opaqueRect_; }

    // Input dispatch (the root calls these on its event root, points in local coordinates).
    void dispatchMouseDown(int button, Point point, int flags);
    void dispatchMouseMove(Point point, int flags);
    void dispatchMouseUp(int button, Point point, int flags);
    bool dispatchScroll(int kind, int phase, Point point, int flags, Point speed, Point distance,
                        float magnification);
    void dispatchTouch(const TouchEvent& event, Point point);
    // `flags` (InputFlags modifier bits) reach keyDown as its third argument.
    bool dispatchKey(int key, int character, int flags = 0);
    void setHoverTarget(Control* target);
    void handOverMouse(Control* target, Point releasePoint, Point currentPoint, int flags);

    Control* focusChild() const { return focusChild_; }
    Control* hoverChild() const { return hoverChild_; }
    int captureState() const { return captureState_; }
    void setCaptureState(int state) { captureState_ = state; }
    Point pressPoint() const { return pressPoint_; }
    // The pointer's last position seen by this control's press, move or release (local).
    Point lastMousePoint() const { return lastPoint_; }
    int dragState() const { return dragState_; }
    int clickState() const { return clickState_; }
    // Forgets an armed click, so that the release that follows clicks nothing.
    void cancelPendingClick() { clickState_ = 0; }
    // Forgets an armed click, so that the release that follows clicks nothing (a control that
    // hands its drag to a scrolling ancestor).
    void clearArmedClick() { clickState_ = 0; }

    // Virtual operations.
    void propertyChanged(AbstractProperty* property) override;
    void componentDeleted(Component* other) override;
    virtual void cancelMouseTracking();
    virtual void clicked();
    // Phases: 0 hovered, 1 left, 2 dropped, 3 drag began, 4 drag ended.
    virtual void dragNotification(int phase);
    virtual Rect localBounds() const;
    virtual void singleClicked();
    virtual void captureLost();
    // State 1: drop candidate, 2: hovered drop target.
    virtual void paintInOverlay(Canvas& canvas, int state);
    virtual void rightClicked();
    virtual void doubleClicked();
    virtual int opacityAt(Point local) const;
    virtual bool keyDown(int key, int character, int extra);
    virtual void mouseDown(int button, Point point, int flags);
    virtual void mouseEntered();
    virtual bool scrollOrMagnify(int kind, int phase, Point point, int flags, Point speed, Point distance,
                                 float magnification);
    virtual void mouseExited();
    virtual bool magnify(int phase, Point point, int flags, float magnification);
    virtual void mouseMoved(Point point, int flags);
    virtual void mouseUp(int button, Point point, int flags);
    virtual bool scroll(int phase, Point point, int flags, Point speed, Point distance);
    virtual bool scrollLines(Point point, int flags, float value, int axis);
    virtual bool scrollPixels(Point point, int flags, float value, int axis);
    virtual void backingScaleChanged();
    virtual void childChanged(Control* child, int code);
    virtual void paint(Canvas& canvas);
    virtual void layout();
    virtual void setFocusChild(Control* child);
    virtual void touch(const TouchEvent& event, Point point);
    virtual void longPress(Point point);
    virtual void invalidateInParent(Rect rect);

    // Rectangle helpers of painting: the cut of the cover out of a paint rectangle, and the
    // order of opaque rectangles (top edge, then left edge).
    static Rect subtractCover(Rect paintRect, Rect cover);
    static bool compareTopLeft(const Rect& a, const Rect& b);

protected:
    void update() override;
    // The root of this control's user interface (may be null while it is being built).
    RootControl* root() const;
    bool interfaceDestroying() const;
    // Releases the root's capture unless the interface is being destroyed.
    void releaseRootCapture();
    void takeRootCapture(int state);
    bool destroying() const { return destroying_; }

private:
    friend class RootControl;

    void frameChanged();
    void parentChanged();
    void wholeRepaint();
    void anchorChildren(float oldWidth, float oldHeight);
    void tellParentAndObservers(int code, bool parentToo);
    void clearHoverChainOf(Control* control);
    void deleteSubtree();
    void armSingleClick();

    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    Rect localRect_;
    Rect frameCopy_;
    std::vector<Control*> children_;
    Control* attachedParent_ = nullptr;
    std::vector<Control*> observers_;
    Rect dirtyRect_;
    Rect coverRect_;
    Rect opaqueRect_;
    bool anchoring_ = false;
    bool deletingChildren_ = false;
    bool destroying_ = false;

    // Input bookkeeping.
    Control* focusChild_ = nullptr;
    Control* hoverChild_ = nullptr;
    int captureState_ = 0; // 1 press or touch, 2 scroll, 3 magnify
    int dragState_ = 0;    // 1 armed, 2 moving
    int clickState_ = 0;   // 1 left armed, 2 right armed
    Point pressPoint_;
    int lastButton_ = 0;
    Point lastPoint_;
    int lastFlags_ = 0;
};

// A modal panel: deletes its children before the control part goes.
class Dialog : public Control {
public:
    using Control::Control;
    ~Dialog() override;
};

} // namespace gui
