#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include "foundation/GuiTypes.h"
#include "gui/TextEditor.h"

namespace gui {

class Canvas;
class Control;
class X11Text;

// The text field of this platform, drawn by the toolkit: a control laid over the tree (above
// the catcher) that takes the keyboard focus path while editing, and the window the X
// keyboard focus (given back when the field closes; losing it to another window commits). Editing follows the desktop's
// single-line and multi-line fields: the caret moves by characters (never inside a UTF-8
// sequence), Shift extends the selection, Ctrl moves by words, Home and End go to the line's
// ends, Ctrl+A selects all, Ctrl+C, Ctrl+X and Ctrl+V use the platform clipboard, Ctrl+Z undoes
// the last edit (and again redoes it); the pointer places the caret, Shift+press and drags
// select, a double click selects a word. A single-line field scrolls sideways to keep the
// caret in view; a multi-line field (text object line style 2) wraps at its width and
// scrolls down. Keys arrive with their modifier flags (InputFlags) as keyDown's third argument.
class X11TextEditor : public TextEditor {
public:
    // Enter, Tab and Backspace arrive as typed characters.
    static constexpr int kEnter = 13;
    static constexpr int kTab = 9;
    static constexpr int kBackspace = 8;

    explicit X11TextEditor(UserInterface* ui);
    ~X11TextEditor() override;

    void openField() override;
    void closeField() override;
    void setFieldText(const std::string& text) override;
    void selectAll() override;
    void updateFieldBounds() override;
    void fetchFieldText() override;

    // The window lost the keyboard focus (or the field lost the focus path): commits and
    // closes unless a close is already under way.
    void focusLost();
    // The window is closing: commits once and ends editing at once.
    void windowClosing();

    // Field state, while open.
    Control* field() const { return field_; }
    const std::string& fieldText() const { return fieldText_; }
    std::size_t caret() const { return caret_; }
    std::size_t selectionStart() const { return caret_ < anchor_ ? caret_ : anchor_; }
    std::size_t selectionEnd() const { return caret_ < anchor_ ? anchor_ : caret_; }
    // The colour found under the field when it opened without the system's colours.
    Color colorUnderField() const { return underColor_; }
    // Sets caret and anchor (byte offsets, moved back to character starts).
    void select(std::size_t anchor, std::size_t caret);

    // Input of the field control, local coordinates of the field.
    bool fieldKey(int key, int character, int flags);
    void fieldPress(Point point, int flags);
    void fieldDrag(Point point);
    void paintField(Canvas& canvas);

    void componentDeleted(Component* other) override;

private:
    class Field;
    struct Snapshot {
        std::string text;
        std::size_t caret = 0;
        std::size_t anchor = 0;
    };

    bool multiLine() const;
    float scale() const;
    void relayout();
    void replaceSelection(const std::string& insert, bool typing);
    void deleteRange(std::size_t from, std::size_t to);
    void moveCaret(std::size_t to, bool extend);
    void fieldChanged();
    void enterPressed();
    std::size_t wordLeft(std::size_t from) const;
    std::size_t wordRight(std::size_t from) const;
    int lineOf(std::size_t offset) const;
    // Device pixels from the field's left edge / top edge.
    int lineLeft(int line) const;
    int caretX(std::size_t offset) const;
    std::size_t offsetAt(Point local) const;
    void scrollToCaret();
    void findColorUnderField();

    Control* field_ = nullptr; // a Field
    std::unique_ptr<X11Text> display_;  // the field's text in its ink
    std::unique_ptr<X11Text> selected_; // the same in the selection's ink
    std::string fieldText_;
    std::size_t caret_ = 0;
    std::size_t anchor_ = 0;
    Snapshot undo_;
    bool haveUndo_ = false;
    bool typingRun_ = false;
    int scrollX_ = 0; // device pixels
    int scrollY_ = 0;
    int lineHeight_ = 0;
    int preferredX_ = -1; // kept over Up and Down
    Color underColor_;
    bool inFieldChange_ = false;
};

} // namespace gui
