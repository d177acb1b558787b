/*
 * Chooses and builds the editor's root control and its scale. When the low four bits of the
 * acceleration mode are set and OpenGL comes up, the accelerated control is used; otherwise the
 * software control is. When no window could be made, the interface keeps no root and isValid
 * reports false. The remaining methods forward to the root and check that it still exists.
 */
#include "gui/windows/WindowsInterface.h"

#include <shellapi.h>

#include <cmath>

#include "gui/windows/AcceleratedWindowsControl.h"
#include "gui/windows/WindowsControl.h"
#include "gui/windows/WindowsPlatformDelegate.h"
#include "gui/windows/WindowsWindow.h"

namespace gui {

WindowsInterface::WindowsInterface(const Setup& setup, PlatformDelegate* delegate)
    : UserInterface(std::this_thread::get_id(), delegate != nullptr ? delegate : new WindowsPlatformDelegate(this)),
      forcedScale_(setup.forcedScale) {
    loadDpiFunctions();
    // The mask drops the 0x10 vendor bit, so 0x12 asks for mode 2 and 0x10 alone paints in
    // software.
    if ((setup.accelerationMode & 0xF) != 0) {
        auto* accelerated = new AcceleratedWindowsControl(this, setup.hostWindow, &setup.rect, setup.accelerationMode);
        if (accelerated->glReady()) {
            root_ = accelerated;
            frameSyncAvailable = true;
        } else {
            delete accelerated;
        }
    }
    if (root_ == nullptr) root_ = new NativeWindowsControl(this, setup.hostWindow, &setup.rect);
    if (!root_->windowCreated()) {
        delete root_;
        root_ = nullptr;
        // This returns before the scale mapping and the system scale are set.
        return;
    }
    deviceBacking().parseMapping(setup.scaleMapping);
    float scale = 1.0f;
    // A forced scale outranks the host's. The host's counts only when it is not zero within float
    // precision, and only then is it kept on the root.
    if (std::fabs(setup.hostScale) > 1.1920929e-07f && forcedScale_ == 0.0f) {
        root_->hostScale = setup.hostScale;
        scale = setup.hostScale;
    } else if (forcedScale_ != 0.0f) {
        scale = forcedScale_;
    } else {
        scale = smallestMonitorScale();
    }
    deviceBacking().setSystemScale(scale);
}

WindowsInterface::~WindowsInterface() {
    // The root goes first: its windows and timers are this form's; the base then deletes the
    // other components.
    delete root_;
    root_ = nullptr;
}

void WindowsInterface::controlDestroyed(WindowsControl* control) {
    // The control calls this from its destruction, so later calls here see null instead of a
    // deleted root.
    if (control == root_) root_ = nullptr;
}

void WindowsInterface::propertyChanged(AbstractProperty* property) {
    if (property == &acceptDroppedFiles && root_ != nullptr && root_->window() != nullptr)
        DragAcceptFiles(root_->window(), acceptDroppedFiles.get() ? TRUE : FALSE);
}

Timer* WindowsInterface::createTimer() {
    return new WindowsTimer(this, root_);
}

void* WindowsInterface::nativeWindow() {
    return root_ != nullptr ? root_->window() : nullptr;
}

RootControl* WindowsInterface::rootControl() {
    return root_;
}

bool WindowsInterface::isActive() {
    if (root_ == nullptr || root_->window() == nullptr) return false;
    // The editor's window is a child, so its top-level ancestor is what the system activates.
    return GetAncestor(root_->window(), GA_ROOT) == GetActiveWindow();
}

} // namespace gui
