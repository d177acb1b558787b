#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/GuiTypes.h"

namespace gui {

class Bitmap;
class DeviceBacking;
class X11Interface;
class X11Text;

enum class MessageBoxAnswer : int { NoAnswer = 0, Ok = 1, Cancel = 2 };

// A message box as the toolkit draws it: the text, wrapped, above a strip with the buttons
// (OK, and Cancel when kind bit 1 is set) at the right, OK focused. Layout in logical units;
// input in the box's logical coordinates. A click is a press and a release on the same
// button; Enter or the space bar answers with the focused button, Tab and the arrow keys move
// the focus, Escape (or closing the window) answers Cancel, or OK when OK is the only button.
class MessageBoxPanel {
public:
    MessageBoxPanel(const std::string& text, int kind, DeviceBacking* backing);
    ~MessageBoxPanel();
    MessageBoxPanel(const MessageBoxPanel&) = delete;
    MessageBoxPanel& operator=(const MessageBoxPanel&) = delete;

    // "Confirmation" for kinds with bits 0 and 1 set, "Information" otherwise.
    static std::string caption(int kind);

    float width() const { return width_; }
    float height() const { return height_; }
    int buttonCount() const { return static_cast<int>(buttons_.size()); }
    Rect buttonRect(int index) const;
    MessageBoxAnswer buttonAnswer(int index) const;
    int focusedButton() const { return focused_; }

    void pointerMoved(Point point);
    void pointerPressed(Point point);
    void pointerReleased(Point point);
    // Keys as the toolkit numbers them (gui::Key); Enter arrives as character 13, Tab as 9.
    void keyDown(int key, int character);
    // The window was closed.
    void close();

    bool finished() const { return answer_ != MessageBoxAnswer::NoAnswer; }
    MessageBoxAnswer answer() const { return answer_; }
    // Moves whenever something shown changed.
    int revision() const { return revision_; }

    // Paints the box into the bitmap, which takes the box's size.
    void paint(Bitmap& target);

    static constexpr float kMargin = 20.0f;
    static constexpr float kTextWidth = 360.0f;
    static constexpr float kMinimumWidth = 200.0f;
    static constexpr float kButtonWidth = 75.0f;
    static constexpr float kButtonHeight = 23.0f;
    static constexpr float kButtonGap = 8.0f;
    static constexpr float kStripHeight = 43.0f;

private:
    struct Button {
        MessageBoxAnswer answer;
        std::unique_ptr<X11Text> label;
    };
    int buttonAt(Point point) const;
    void finish(MessageBoxAnswer answer);
    void setState(int& field, int value);

    DeviceBacking* backing_;
    std::unique_ptr<X11Text> text_;
    std::vector<Button> buttons_;
    float width_ = 0.0f;
    float height_ = 0.0f;
    int focused_ = 0;
    int hovered_ = -1;
    int pressed_ = -1;
    MessageBoxAnswer answer_ = MessageBoxAnswer::NoAnswer;
    int revision_ = 0;
};

// Shows a message box of the panel above in a window of its own, a dialog transient for the
// editor's top-level window, titled with the caption and centred on the editor window (kept
// on its monitor), and returns at once: the host's loop goes on while the box waits. While it
// is open the editors of the thread take no pointer or key input; `answered` gets the answer
// from the interface's event handling once the user has answered (not when the interface goes
// first). False, and no answer, when the window cannot be made. UI thread only.
bool openMessageBox(X11Interface& ui, const std::string& text, int kind, std::function<void(MessageBoxAnswer)> answered);

} // namespace gui
