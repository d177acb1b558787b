/*
 * Implements the toolkit's platform services for an X11 interface, forwarding each one to the
 * X11Interface it was made with. It covers factories for dialogs, text, popup menus and editors,
 * the clipboard, double-click metrics, the usable screen size and message boxes. screenSize reads
 * the monitor under the editor window and subtracts a strip that grows with the interface's
 * current scale step.
 */
#include "gui/x11/X11PlatformDelegate.h"

#include <algorithm>

#include "gui/x11/X11Clipboard.h"
#include "gui/x11/X11Control.h"
#include "gui/x11/X11Interface.h"
#include "gui/x11/X11MenuTracker.h"
#include "gui/x11/X11MessageBox.h"
#include "gui/x11/X11Monitors.h"
#include "gui/x11/X11PopupMenu.h"
#include "gui/x11/X11Text.h"
#include "gui/x11/X11TextEditor.h"
#include "gui/x11/X11Window.h"
#include "gui/x11/ZenityDialogs.h"

namespace gui {

OpenSaveDialog* X11PlatformDelegate::createOpenSaveDialog() {
    return new X11OpenSaveDialog(ui_);
}

SelectFolderDialog* X11PlatformDelegate::createSelectFolderDialog() {
    return new X11SelectFolderDialog(ui_);
}

Text* X11PlatformDelegate::createText() {
    return new X11Text(&ui_->deviceBacking());
}

PopupMenu* X11PlatformDelegate::createPopupMenu() {
    // Without a valid interface the menu gets no tracker, and its popup then returns without
    // showing anything.
    return new X11PopupMenu(ui_, ui_->isValid() ? ui_->menuTracker() : nullptr);
}

TextEditor* X11PlatformDelegate::createTextEditor() {
    return new X11TextEditor(ui_);
}

Point X11PlatformDelegate::availableSize(int w, int h, float scale, float stepValue) {
    // The host keeps its bars and the desktop its panels: the height loses 165 pixels per
    // scale step unit. A small screen gives 0, not a negative height.
    const int usable = std::max(0, h - static_cast<int>(stepValue * 165.0f));
    // Example: 1920 x 1080 at scale 1.5 with step value 1.5 loses 247 pixels (247.5 truncated),
    // giving 1280 x 555.3.
    return Point(static_cast<float>(w) / scale, static_cast<float>(usable) / scale);
}

Point X11PlatformDelegate::screenSize() {
    int w = 1024;
    int h = 768;
    X11Connection* connection = ui_->connection();
    X11Control* control = ui_->windowControl();
    // Falls back to 1024 x 768 when there is no connection, no window, or no monitor index.
    if (connection != nullptr && control != nullptr && control->window() != 0) {
        const std::vector<X11Monitor> monitors = x11Monitors(*connection);
        const int index = nearestMonitor(monitors, windowScreenRect(*connection, control->window()));
        if (index >= 0) {
            w = monitors[static_cast<std::size_t>(index)].rect.width();
            h = monitors[static_cast<std::size_t>(index)].rect.height();
        }
    }
    DeviceBacking& backing = ui_->deviceBacking();
    // The effective step is clamped into the table's range, so a step outside it uses the nearest
    // end of kScaleSteps.
    const int step = std::clamp(backing.effectiveStep(), 0, static_cast<int>(kScaleSteps.size()) - 1);
    return availableSize(w, h, backing.scale(), kScaleSteps[static_cast<std::size_t>(step)]);
}

std::string X11PlatformDelegate::clipboardText() {
    // Without a connection the clipboard reads as empty, and setClipboardText drops its text.
    if (ui_->connection() == nullptr) return std::string();
    return ui_->clipboard().text();
}

void X11PlatformDelegate::setClipboardText(const std::string& text) {
    if (ui_->connection() == nullptr) return;
    ui_->clipboard().setText(text);
}

int X11PlatformDelegate::doubleClickDistance() const {
    return ui_->doubleClickSettings().distance;
}

int X11PlatformDelegate::doubleClickTime() const {
    return ui_->doubleClickSettings().timeMs;
}

void X11PlatformDelegate::showMessage(const std::string& text, int kind, std::function<void()> onOk) {
    // A call dropped here never runs onOk.
    if (!ui_->onUIThread() || !ui_->isValid()) return;
    // Returns while the box is open; OK's action runs when the user answers.
    openMessageBox(*ui_, text, kind, [onOk = std::move(onOk)](MessageBoxAnswer answer) {
        // Only an OK answer runs onOk; Cancel runs nothing.
        if (answer == MessageBoxAnswer::Ok && onOk) onOk();
    });
}

} // namespace gui
