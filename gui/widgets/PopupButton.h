#pragma once

#include <vector>

#include "gui/widgets/Button.h"

namespace gui {

class Timer;

// A button that shows another control, its popup, in one of three behaviours: click (a click
// toggles it), hover (150 ms on the button opens it, 150 ms away from button and popup closes
// it, a click pins it open) and modal (a click opens it over a transparent background that
// covers the interface; a click anywhere else closes it and still reaches the control under
// the pointer). A press on the button can be passed on to a control inside the popup, so that
// the user presses the button and drags that control without letting go. UI thread only.
class PopupButton : public Button {
public:
    enum PopupBehavior : int { ClickPopup = 0, HoverPopup = 1, ModalPopup = 2 };

    // Covers the interface while a modal popup is open; never hit over its button.
    class ModalBackground : public Control {
    public:
        ModalBackground(UserInterface* ui, PopupButton* owner);
        ~ModalBackground() override;
        void handleMessage(int message, int parameter) override;
        int opacityAt(Point local) const override;
        void mouseDown(int button, Point point, int flags) override;
        PopupButton* owner;
    };

    // A control inside the popup that receives the presses, drags and wheel turns made on
    // the part of the button given by `area` (button coordinates; empty: all of it).
    struct PressTarget {
        Control* control;
        Rect area;
    };

    PopupButton(UserInterface* ui, Style* style);
    ~PopupButton() override;

    // Points above it are not hit.
    Property<int> topInset{nullptr, 0};
    Property<PopupBehavior> popupBehavior{this, ClickPopup};
    NotifyEvent opened;
    NotifyEvent closed;

    // 0 none, 1 pressed over a target, 2 forwarding to the target.
    int pressMode = 0;
    int targetIndex = -1;
    std::vector<PressTarget> pressTargets;
    // Holds that keep a hover popup open (the editor's value display and MIDI learn).
    int holdCount = 0;
    bool pinned = false;
    bool pinnedBeforeHold = false;
    bool doubleClickOpened = false;
    bool pointerInside = false;
    // 0 open, 1 close, 2 wait while a native menu is up.
    int timerAction = 0;

    void setPopup(Control* control);
    Control* popup() const { return popup_; }
    bool isOpen() const { return open_; }
    ModalBackground* modalBackground() const { return background_; }
    Timer* hoverTimer() const { return hoverTimer_; }
    // The control the button addresses now: the target under the last press (the first
    // entry before any press).
    Control* addressedControl() const;

    void openPopup();
    void closePopup();
    // Handlers of the button's and the popup's pointer entering and leaving.
    void hoverEntered(void* sender);
    void hoverExited(void* sender);

    void componentDeleted(Component* other) override;
    void dragNotification(int phase) override;
    int opacityAt(Point local) const override;
    void mouseDown(int button, Point point, int flags) override;
    void mouseEntered() override;
    void mouseExited() override;
    void mouseMoved(Point point, int flags) override;
    void mouseUp(int button, Point point, int flags) override;
    bool scroll(int phase, Point point, int flags, Point speed, Point distance) override;
    void constrainValue(AbstractProperty* property) override;

private:
    void timerFired();
    void startTimer(int action);
    // Forgets a "menu just closed" state older than 199 ms.
    void expireMenuState();
    int targetAt(Point local) const;
    Control* target() const;
    Point forwardedPoint(Point point) const;
    void passPressOn(int flags);
    bool hoverBehaviourApplies() const;

    Control* popup_ = nullptr;
    ModalBackground* background_ = nullptr;
    bool open_ = false;
    bool onAtDragBegin_ = false;
    Timer* hoverTimer_ = nullptr;
    Point pressPoint_;
};

} // namespace gui
