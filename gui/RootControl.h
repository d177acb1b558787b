#pragma once

#include "foundation/Locks.h"
#include "gui/Control.h"

namespace gui {

class Bitmap;
class Timer;

// The root of one editor window's control tree. It owns the tree lock that serialises the UI
// thread and a render thread, holds the mouse capture, turns window input (root coordinates,
// InputFlags) into the dispatch calls of the tree, groups wheel events into gestures, delivers
// delayed single clicks and collects the window's pending repaint region, which paintPending
// paints into a back buffer. Platform forms add the window.
//
// Lock order: the tree lock (this object's LockedObject) first, then the plug-in adapter's
// lock; no path may hold the adapter's lock and then take the tree lock.
class RootControl : public Control, public LockedObject {
public:
    // Shared with guards that may outlive the root.
    struct LiveToken {
        bool alive = true;
        int references = 1;
    };

    // UI-thread scope hold of the tree lock; nests without locking twice and leaves a root
    // destroyed meanwhile alone.
    class LockGuard {
    public:
        explicit LockGuard(RootControl* root);
        LockGuard(const LockGuard&) = delete;
        LockGuard& operator=(const LockGuard&) = delete;
        ~LockGuard();

    private:
        RootControl* root_;
        LiveToken* token_;
    };

    // Gives the lock back at the same depth when a modal loop ends.
    class ReacquireGuard {
    public:
        explicit ReacquireGuard(RootControl* root) : root_(root), depth_(root->releaseLock()) {}
        ReacquireGuard(const ReacquireGuard&) = delete;
        ReacquireGuard& operator=(const ReacquireGuard&) = delete;
        ~ReacquireGuard() { root_->reacquireLock(depth_); }

    private:
        RootControl* root_;
        int depth_;
    };

    explicit RootControl(UserInterface* ui);
    ~RootControl() override;

    Property<bool> fullScreen{this, false};
    NotifyEvent captureChangedEvent;
    NotifyEvent fullScreenChangedEvent;
    NotifyEvent monitorChangedEvent;

    // Tree lock.
    virtual int releaseLock();
    virtual void setCapture(Control* control);
    virtual void reacquireLock(int depth);
    virtual void shutdown();
    virtual void enterFullScreen() {}
    virtual void leaveFullScreen() {}
    int lockDepth() const { return lockDepth_; }

    Control* captureControl() const { return captureControl_; }
    // Between a left press and its release.
    bool leftPressInProgress() const { return leftPressInProgress_; }
    Control* eventRoot() const { return eventRoot_; }

    // Window input; points in root coordinates.
    void mouseDownFromWindow(int button, Point point, int flags);
    void mouseMoveFromWindow(Point point, int flags);
    void mouseUpFromWindow(int button, Point point, int flags);
    bool scrollFromWindow(Point point, int flags, Point speed, Point distance, float magnification);
    // One wheel step of `notches` (positive away from the user or to the right), `dtMs` after the
    // previous one of its direction (limited to 10..500): vertical steps scroll `wheelLines`
    // lines of 10 units, or horizontally with Shift and Ctrl held (which then leave the flags);
    // horizontal steps scroll 25 units a notch.
    bool scrollFromWheel(Point point, int flags, float notches, float dtMs, bool horizontal, int wheelLines);
    // A key or typed character: the focus path first, then the root's own keyDown.
    bool deliverKey(int key, int character, int flags);
    // The system took the pointer away during a left press: the press ends with a release
    // outside (-1, -1) and no click.
    void endLeftPressOutside();
    // The window's rectangle (its parent's pixels): the frame keeps that origin in pixels and
    // takes the size in interface units; changes of 0.001 or less are ignored.
    void setFrameFromWindow(int x, int y, int width, int height, float scale);
    void endScrollGesture();

    // Single clicks waiting for the double-click time (Control::mouseUp arms them).
    void armSingleClick(Control* control);
    void cancelSingleClick();
    Control* pendingClickControl() const { return pendingClickControl_; }
    Timer* singleClickTimer() const { return singleClickTimer_; }
    Timer* scrollGestureTimer() const { return scrollGestureTimer_; }
    Control* gestureControl() const { return gestureControl_; }

    // Repainting.
    const Rect& pendingRegion() const { return pendingRegion_; }
    // Returns the pending region and clears it, for forms that paint it themselves.
    Rect takePendingRegion() {
        const Rect r = pendingRegion_;
        pendingRegion_ = Rect();
        return r;
    }
    // Paints the pending region into the bitmap and clears it; nothing when it is empty.
    void paintPending(Bitmap& target);
    // The start of a window form's layout: the layout event, then the form's back buffer at
    // the root's size. New pixels hold nothing of the tree yet (a scale change also resamples
    // the old ones, which the bitmap does on its own before this layout), so a buffer whose
    // pixel size changed has the whole tree paint again. False when the root went during the
    // event.
    bool layoutBackBuffer(Bitmap& buffer);

    bool fullScreenChanging() const { return fullScreenChanging_; }
    // Platform forms end a left press when the system takes the pointer away.
    void clearLeftPress() { leftPressInProgress_ = false; }

    void propertyChanged(AbstractProperty* property) override;
    void componentDeleted(Component* other) override;
    void paint(Canvas& canvas) override;
    void layout() override;
    void invalidateInParent(Rect rect) override;

private:
    friend class Control;

    // A root point in the coordinates of the event root.
    Point toEventRoot(Point rootPoint) const;
    void deliverPendingClick();
    void singleClickFired(void* sender);
    void forgetControl(Control* control);

    int lockDepth_ = 0;
    LiveToken* liveToken_;
    Control* captureControl_ = nullptr;
    Control* eventRoot_;
    bool fullScreenChanging_ = false;
    bool pressTurnedRight_ = false;
    bool leftPressInProgress_ = false;
    Point lastPressPosition_;
    Control* gestureControl_ = nullptr;
    Point gesturePoint_;
    int gestureKinds_ = 0; // bit 0 scroll, bit 1 magnify
    Timer* scrollGestureTimer_ = nullptr;
    Control* pendingClickControl_ = nullptr;
    Timer* singleClickTimer_ = nullptr;
    Rect pendingRegion_;
    // The back buffer's pixel size at the last layout.
    int bufferWidth_ = 0;
    int bufferHeight_ = 0;
};

} // namespace gui
