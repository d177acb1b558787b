#pragma once

#include <windows.h>

#include <string>

#include "gui/UserInterface.h"

namespace gui {

class WindowsControl;

// The user interface of one editor window placed inside a window of the host. The thread that
// constructs it is the UI thread: the host's message loop on that thread drives the window,
// its timers and its painting.
class WindowsInterface : public UserInterface {
public:
    struct Setup {
        // The host's window that the editor window goes into.
        HWND hostWindow = nullptr;
        // In interface units; the window is created with these numbers as pixels and takes the
        // root's device size on its first layout.
        Rect rect;
        // The user's scale mapping ("125:150,F150:200").
        std::string scaleMapping;
        // The host's scale for the editor; 0 when it gives none.
        float hostScale = 0.0f;
        // A process-wide fixed scale from the user's settings; 0 when none.
        float forcedScale = 0.0f;
        // The user's "GraphicsAcceleration" setting: low four bits 0 paint in software, 1, 2
        // or 3 draw through OpenGL on a render thread at about 60, 30 or 20 frames per second
        // (in software when OpenGL cannot be set up); bit 0x10 accepts every OpenGL vendor.
        int accelerationMode = 1;
    };

    // `delegate` null: the interface makes its own WindowsPlatformDelegate.
    explicit WindowsInterface(const Setup& setup, PlatformDelegate* delegate = nullptr);
    ~WindowsInterface() override;

    // Whether a window exists.
    bool isValid() const { return root_ != nullptr; }
    WindowsControl* windowControl() const { return root_; }
    float forcedScale() const { return forcedScale_; }

    void propertyChanged(AbstractProperty* property) override;
    Timer* createTimer() override;
    void* nativeWindow() override;
    RootControl* rootControl() override;
    // True when the top-level ancestor of the window is the active window.
    bool isActive() override;

private:
    friend class WindowsControl;
    // The root control tells of its destruction.
    void controlDestroyed(WindowsControl* control);

    WindowsControl* root_ = nullptr;
    float forcedScale_ = 0.0f;
};

} // namespace gui
