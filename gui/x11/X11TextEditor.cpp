/*
 * Edits a text object in place through a Field control laid over the editor's frame as the root's
 * child. The edited UTF-8 lives in fieldText_, with caret_ and anchor_ as byte offsets into it.
 * Two X11Text copies of it are kept: display_ in the normal ink and selected_ in the selection
 * text colour. Every edit runs replaceSelection or deleteRange, then fieldChanged, which
 * relayouts, writes the text object and notifies editedEvent. Scrolling and layout positions are
 * device pixels; painting converts them back to logical units. A single undo snapshot is swapped
 * with the current state on Ctrl+Z.
 */
#include "gui/x11/X11TextEditor.h"

#include <algorithm>
#include <cmath>

#include "foundation/TextUtils.h"
#include "gui/Control.h"
#include "gui/RootControl.h"
#include "gui/Text.h"
#include "gui/UserInterface.h"
#include "gui/Utf8.h"
#include "gui/draw/Bitmap.h"
#include "gui/draw/Canvas.h"
#include "gui/x11/X11Control.h"
#include "gui/x11/X11Text.h"

namespace gui {

namespace {

// Colours used instead of the text object's when systemColors is set, plus the selection band and
// the ink of selected text.
const Color kSystemBackground(255, 255, 255);
const Color kSystemText(0, 0, 0);
const Color kSelection(0, 120, 215);
const Color kSelectionText(255, 255, 255);

// Every code point from 0x80 up counts as a word character, so any non-ASCII character joins a
// word for word moves and double-click selection.
bool isWordCharacter(char32_t c) {
    return c == U'_' || (c >= U'0' && c <= U'9') || (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z') || c >= 0x80;
}

// Decodes the code point starting at byte `at`; the decoded length is not used.
char32_t codeAt(const std::string& text, std::size_t at) {
    std::size_t length = 1;
    return utf8::decode(text, at, length);
}

// A character start at or before `at`.
std::size_t characterStart(const std::string& text, std::size_t at) {
    // Offsets at or past the end give the text size; otherwise it walks from 0, e.g. in "a"
    // followed by a two-byte character, offset 2 gives 1.
    if (at >= text.size()) return text.size();
    std::size_t start = 0;
    while (start < at) {
        const std::size_t next = utf8::next(text, start);
        if (next > at) break;
        start = next;
    }
    return start;
}

} // namespace

// The field as a control: topmost child of the root while editing.
class X11TextEditor::Field : public Control {
public:
    // Painting, keys and presses are all passed to the owning editor, which holds the field's
    // state.
    Field(UserInterface* ui, X11TextEditor* editor) : Control(ui), editor_(editor) {}

    void paint(Canvas& canvas) override { editor_->paintField(canvas); }
    bool keyDown(int key, int character, int flags) override { return editor_->fieldKey(key, character, flags); }
    void mouseDown(int button, Point point, int flags) override {
        // The watch lets the base press handling run only if the field still exists after the
        // editor handled the press.
        Watch self(this);
        if (button == LeftButton) editor_->fieldPress(point, flags);
        if (self.alive()) Control::mouseDown(button, point, flags);
    }
    void mouseMoved(Point point, int flags) override {
        // Drags extend the selection only while the left button is held and captureState() is 1.
        if ((flags & InputFlags::LeftButton) != 0 && captureState() == 1) editor_->fieldDrag(point);
        Control::mouseMoved(point, flags);
    }

private:
    X11TextEditor* editor_;
};

X11TextEditor::X11TextEditor(UserInterface* ui) : TextEditor(ui) {}

// endEditing may leave the field open; the closeField call below deletes it in that case.
X11TextEditor::~X11TextEditor() {
    endEditing();
    // A field left by an editing that could not end (off the UI thread) goes with the editor.
    if (field_ != nullptr) closeField();
}

// Only the WordWrap line style edits as multi-line; every other style gives a single-line field.
bool X11TextEditor::multiLine() const {
    return textObject() != nullptr && textObject()->lineStyle.get() == Text::WordWrap;
}

float X11TextEditor::scale() const {
    UserInterface* ui = userInterface();
    return ui != nullptr ? ui->deviceBacking().scale() : 1.0f;
}

void X11TextEditor::componentDeleted(Component* other) {
    // Forgets the field when it is deleted elsewhere, so that closeField never deletes it a second
    // time.
    if (field_ != nullptr && other == static_cast<Component*>(field_)) field_ = nullptr;
    TextEditor::componentDeleted(other);
}

// ---- Field operations ----

void X11TextEditor::openField() {
    // Needs a root control and a text object. Any previous field is closed first, and the colour
    // under the frame is read before the new field is parented.
    UserInterface* ui = userInterface();
    RootControl* root = ui != nullptr ? ui->rootControl() : nullptr;
    if (root == nullptr || textObject() == nullptr) return;
    if (field_ != nullptr) closeField();
    if (!systemColors.get()) findColorUnderField();
    display_ = std::make_unique<X11Text>(&ui->deviceBacking());
    selected_ = std::make_unique<X11Text>(&ui->deviceBacking());
    fieldText_ = textObject()->text.get();
    // Every opening starts with no undo step, no typing run, no scroll and no remembered column.
    haveUndo_ = false;
    typingRun_ = false;
    scrollX_ = 0;
    scrollY_ = 0;
    preferredX_ = -1;
    field_ = new Field(ui, this);
    field_->frame = frame.get();
    field_->setParent(root);
    // Watching the field makes componentDeleted report its deletion.
    watch(field_);
    // Layout is built before selectAll, which needs it to scroll to the caret.
    relayout();
    // Focused, with its whole text selected; the window holds the keyboard while it is open.
    field_->setFocusChild(nullptr);
    if (auto* window = dynamic_cast<X11Control*>(root)) window->textFieldOpened(this);
    selectAll();
}

void X11TextEditor::closeField() {
    // field_ is cleared before the delete, so deletion callbacks already see no field.
    Control* f = field_;
    field_ = nullptr;
    delete f;
    display_.reset();
    selected_.reset();
    UserInterface* ui = userInterface();
    if (auto* window = ui != nullptr ? dynamic_cast<X11Control*>(ui->rootControl()) : nullptr)
        window->textFieldClosed(this);
}

// Puts the caret at the end and relayouts without taking an undo step or notifying editedEvent.
void X11TextEditor::setFieldText(const std::string& text) {
    fieldText_ = text;
    caret_ = anchor_ = fieldText_.size();
    typingRun_ = false;
    relayout();
}

void X11TextEditor::selectAll() {
    anchor_ = 0;
    caret_ = fieldText_.size();
    preferredX_ = -1;
    scrollToCaret();
    if (field_ != nullptr) field_->invalidate(field_->localRect());
}

void X11TextEditor::updateFieldBounds() {
    if (field_ == nullptr) return;
    field_->frame = frame.get();
    relayout();
}

void X11TextEditor::fetchFieldText() {
    // Writes back only when the texts differ after both are put in CR-LF form, so "a\nb" and
    // "a\r\nb" count as the same text.
    Text* t = textObject();
    if (t == nullptr || field_ == nullptr) return;
    // Line breaks compare in one form, so text read back unchanged is no change.
    if (toCrLf(fieldText_) != toCrLf(t->text.get())) t->text = fieldText_;
}

void X11TextEditor::focusLost() {
    // Ignored when not editing, when already closing or off the UI thread; commits at once and
    // closes later through a posted close.
    if (!editing_ || closing_ || !onUIThread()) return;
    commit();
    postClose();
}

void X11TextEditor::windowClosing() {
    if (!editing_ || closing_ || !onUIThread()) return;
    commit();
    // The posted close would never be delivered: the window goes now.
    endEditing();
}

void X11TextEditor::findColorUnderField() {
    underColor_ = colorUnderRect(*userInterface(), frame.get());
}

// ---- Layout ----

void X11TextEditor::relayout() {
    if (display_ == nullptr || textObject() == nullptr) return;
    // Both texts get the same styled text; the wrap width applies only to multi-line fields and is
    // at least 1.
    const Color ink = systemColors.get() ? kSystemText : textObject()->color.get();
    const float width = frame.get().width();
    for (X11Text* t : {display_.get(), selected_.get()}) {
        UpdatedObject::UpdateGuard guard(t);
        t->setStyledText(*textObject(), fieldText_);
        t->lineStyle = multiLine() ? Text::WordWrap : Text::SingleLine;
        t->maxWidth = multiLine() ? std::max(width, 1.0f) : 0.0f;
        t->color = t == display_.get() ? ink : kSelectionText;
    }
    // Row height comes from a single "X" line in the same style, so even an empty field has a row
    // height of at least 1 device pixel.
    X11Text probe(&userInterface()->deviceBacking());
    probe.setStyledText(*textObject(), "X");
    probe.lineStyle = Text::SingleLine;
    probe.maxWidth = 0.0f;
    lineHeight_ = std::max(1, probe.layout().lineHeight);
    // Caret and anchor are clamped because the text may have become shorter.
    caret_ = std::min(caret_, fieldText_.size());
    anchor_ = std::min(anchor_, fieldText_.size());
    scrollToCaret();
    if (field_ != nullptr) field_->invalidate(field_->localRect());
}

// Gives the last line whose begin is at or before the offset, else 0; an offset exactly at a wrap
// point belongs to the next line.
int X11TextEditor::lineOf(std::size_t offset) const {
    const TextLayout& layout = display_->layout();
    int line = 0;
    for (std::size_t i = 0; i < layout.lines.size(); ++i) {
        if (layout.lines[i].begin <= offset) line = static_cast<int>(i);
    }
    return line;
}

// Gives the alignment offset in device pixels. With a 100 px field and a 60 px line, centring
// gives 20; any alignment other than left or centre gives 40. A line wider than the field gives 0.
int X11TextEditor::lineLeft(int line) const {
    const TextLayout& layout = display_->layout();
    const int fieldWidth = toDevicePixel(frame.get().width(), scale());
    const int width = line < static_cast<int>(layout.lines.size()) ? layout.lines[static_cast<std::size_t>(line)].width : 0;
    const int room = fieldWidth - width;
    if (room <= 0) return 0;
    switch (alignment.get()) {
    case AlignLeft:
        return 0;
    case AlignCenter:
        return room / 2;
    default:
        return room;
    }
}

// The caret sits at the x of the first glyph at or after the offset, or at the line's end when
// there is none; scrolling is not subtracted.
int X11TextEditor::caretX(std::size_t offset) const {
    const TextLayout& layout = display_->layout();
    const int line = lineOf(offset);
    if (layout.lines.empty()) return lineLeft(0);
    const LaidOutLine& l = layout.lines[static_cast<std::size_t>(line)];
    int x = l.width;
    for (const PlacedGlyph& g : l.glyphs) {
        if (g.byteOffset >= offset) {
            x = g.x;
            break;
        }
    }
    return lineLeft(line) + x;
}

// The logical point is scaled and scrolled into device pixels, and its row is clamped to the
// existing lines. A glyph at x 10 with advance 8 takes hits below 14 before it; hits past the last
// glyph give the line's end.
std::size_t X11TextEditor::offsetAt(Point local) const {
    const float s = scale();
    const TextLayout& layout = display_->layout();
    if (layout.lines.empty()) return 0;
    const int y = static_cast<int>(std::floor(local.y * s)) + scrollY_;
    const int line = std::clamp(y / std::max(lineHeight_, 1), 0, static_cast<int>(layout.lines.size()) - 1);
    const LaidOutLine& l = layout.lines[static_cast<std::size_t>(line)];
    const int x = static_cast<int>(std::floor(local.x * s)) + scrollX_ - lineLeft(line);
    for (const PlacedGlyph& g : l.glyphs) {
        if (x < g.x + g.advance / 2) return g.byteOffset;
    }
    return l.end;
}

// Multi-line fields scroll only vertically to keep the caret's row in view. Single-line fields
// scroll only horizontally. Example: field 100, text 250, caret at 180 and scroll 0 give scroll
// 81, which keeps the one-pixel caret inside.
void X11TextEditor::scrollToCaret() {
    if (display_ == nullptr) return;
    const float s = scale();
    const int fieldWidth = toDevicePixel(frame.get().width(), s);
    const int fieldHeight = toDevicePixel(frame.get().height(), s);
    if (multiLine()) {
        scrollX_ = 0;
        const int top = lineOf(caret_) * lineHeight_;
        if (top < scrollY_) scrollY_ = top;
        if (top + lineHeight_ > scrollY_ + fieldHeight) scrollY_ = top + lineHeight_ - fieldHeight;
        scrollY_ = std::max(scrollY_, 0);
    } else {
        scrollY_ = 0;
        const int x = caretX(caret_);
        const int textWidth = display_->layout().width;
        // A text that fits with its one-pixel caret is never scrolled.
        if (textWidth + 1 <= fieldWidth) {
            scrollX_ = 0;
        } else {
            if (x < scrollX_) scrollX_ = x;
            if (x + 1 > scrollX_ + fieldWidth) scrollX_ = x + 1 - fieldWidth;
            scrollX_ = std::clamp(scrollX_, 0, textWidth + 1 - fieldWidth);
        }
    }
}

// ---- Editing ----

void X11TextEditor::select(std::size_t anchor, std::size_t caret) {
    // Both ends are clamped and snapped to character starts, so a selection never splits a UTF-8
    // sequence.
    anchor_ = characterStart(fieldText_, std::min(anchor, fieldText_.size()));
    caret_ = characterStart(fieldText_, std::min(caret, fieldText_.size()));
    preferredX_ = -1;
    typingRun_ = false;
    scrollToCaret();
    if (field_ != nullptr) field_->invalidate(field_->localRect());
}

void X11TextEditor::moveCaret(std::size_t to, bool extend) {
    // Clamped to the text size only; callers pass offsets from the UTF-8 helpers or from glyph
    // offsets.
    caret_ = std::min(to, fieldText_.size());
    if (!extend) anchor_ = caret_;
    typingRun_ = false;
    scrollToCaret();
    if (field_ != nullptr) field_->invalidate(field_->localRect());
}

void X11TextEditor::replaceSelection(const std::string& insert, bool typing) {
    // The inserted text is sanitized as UTF-8 first.
    std::string text = utf8::sanitize(insert);
    if (!multiLine()) {
        // A single line takes what comes before the first line break.
        const std::size_t cut = text.find_first_of("\r\n");
        if (cut != std::string::npos) text.resize(cut);
    }
    const std::size_t from = selectionStart();
    const std::size_t to = selectionEnd();
    // An empty insert over an empty selection changes nothing and takes no undo step.
    if (text.empty() && from == to) return;
    // Consecutive typing is one step of undo; anything else starts a new one.
    if (!(typing && typingRun_ && from == to)) {
        // Typing "ab" takes a snapshot before "a" only, so one Ctrl+Z removes both letters.
        undo_ = {fieldText_, caret_, anchor_};
        haveUndo_ = true;
    }
    fieldText_.replace(from, to - from, text);
    caret_ = anchor_ = from + text.size();
    typingRun_ = typing;
    preferredX_ = -1;
    fieldChanged();
}

void X11TextEditor::deleteRange(std::size_t from, std::size_t to) {
    // An empty or reversed range is ignored; any real deletion takes a fresh undo step.
    if (from >= to) return;
    undo_ = {fieldText_, caret_, anchor_};
    haveUndo_ = true;
    fieldText_.erase(from, to - from);
    caret_ = anchor_ = from;
    typingRun_ = false;
    preferredX_ = -1;
    fieldChanged();
}

// The field's text changed: the text object follows it, then editedEvent.
void X11TextEditor::fieldChanged() {
    // Relayout comes first, so caret and layout match the new text before the text object changes
    // and listeners run.
    relayout();
    fetchFieldText();
    editedEvent.notify(this);
}

std::size_t X11TextEditor::wordLeft(std::size_t from) const {
    // Skips blanks backwards, then the word, e.g. from the end of "foo  bar" it stops at the start
    // of "bar".
    std::size_t at = from;
    while (at > 0 && !isWordCharacter(codeAt(fieldText_, utf8::previous(fieldText_, at)))) at = utf8::previous(fieldText_, at);
    while (at > 0 && isWordCharacter(codeAt(fieldText_, utf8::previous(fieldText_, at)))) at = utf8::previous(fieldText_, at);
    return at;
}

std::size_t X11TextEditor::wordRight(std::size_t from) const {
    // Skips the rest of the word, then the blanks after it, so it stops at the next word's start.
    std::size_t at = from;
    while (at < fieldText_.size() && isWordCharacter(codeAt(fieldText_, at))) at = utf8::next(fieldText_, at);
    while (at < fieldText_.size() && !isWordCharacter(codeAt(fieldText_, at))) at = utf8::next(fieldText_, at);
    return at;
}

void X11TextEditor::enterPressed() {
    // Without endsOnCommit editing goes on. An accepted value moves forward as by Tab and
    // continues or closes. A rejected value is selected whole again.
    commit();
    if (!endsOnCommit.get()) return;
    if (accepted.get()) {
        if (tabAction.get() != TabForward) tabAction = TabForward;
        continueOrClose();
    } else {
        selectAll();
    }
}

bool X11TextEditor::fieldKey(int key, int character, int flags) {
    if (field_ == nullptr) return false;
    const bool shift = (flags & InputFlags::Shift) != 0;
    const bool ctrl = (flags & InputFlags::Ctrl) != 0;
    // Ctrl with Alt is how AltGr arrives on some layouts: it types, it is no shortcut.
    const bool shortcut = ctrl && (flags & InputFlags::Alt) == 0;
    // Navigation keys are reported first; if a listener sets keyHandled or closes the field, the
    // key counts as used.
    if (reportNavigationKeys.get()) {
        int code = 0;
        switch (key) {
        case KeyEscape:
        case KeyLeft:
        case KeyUp:
        case KeyRight:
        case KeyDown:
            code = key;
            break;
        default:
            break;
        }
        exitKey = code;
        keyHandled = false;
        if (code != 0) {
            navigationKeyEvent.notify(this);
            if (keyHandled.get() || field_ == nullptr) return true;
        }
    }
    // Ctrl+letter may arrive as the letter or as its control character (1 to 26); Ctrl+I and
    // Ctrl+M are shortcuts then, not Tab and Enter.
    const int letter = key == KeyCharacter && shortcut && character >= 1 && character <= 26 ? 'a' + character - 1
                       : key == KeyCharacter && shortcut && character < 0x80 ? (character | 0x20)
                                                                            : 0;
    // Tab with Ctrl arrives as control character 9, i.e. letter 'i', and so skips this branch.
    if (key == KeyCharacter && character == kTab && letter == 0) {
        platformNotice(shift ? ShiftTabNotice : TabNotice);
        return true;
    }
    if (key == KeyCharacter && (character == kEnter || character == '\n') && letter == 0) {
        if (multiLine()) {
            replaceSelection("\n", false);
        } else {
            enterPressed();
        }
        return true;
    }
    if (key == KeyEscape) {
        platformNotice(EscapeNotice);
        return true;
    }
    const bool hasSelection = caret_ != anchor_;
    switch (key) {
    case KeyLeft:
        if (!shift && hasSelection && !ctrl) {
            moveCaret(selectionStart(), false);
        } else {
            moveCaret(ctrl ? wordLeft(caret_) : utf8::previous(fieldText_, caret_), shift);
        }
        preferredX_ = -1;
        return true;
    case KeyRight:
        if (!shift && hasSelection && !ctrl) {
            moveCaret(selectionEnd(), false);
        } else {
            moveCaret(ctrl ? wordRight(caret_) : utf8::next(fieldText_, caret_), shift);
        }
        preferredX_ = -1;
        return true;
    case KeyUp:
    case KeyDown: {
        // A single line treats Up and Down as Left and Right without Ctrl, so they never jump by
        // words.
        if (!multiLine()) return fieldKey(key == KeyUp ? KeyLeft : KeyRight, 0, flags & ~InputFlags::Ctrl);
        const int line = lineOf(caret_);
        const int target = line + (key == KeyUp ? -1 : 1);
        // preferredX_ keeps the column over repeated Up and Down, since it is set after moveCaret.
        // A target past the first or last line goes to the text's start or end.
        const int x = preferredX_ >= 0 ? preferredX_ : caretX(caret_);
        const int lines = static_cast<int>(display_->layout().lines.size());
        std::size_t to = key == KeyUp ? 0 : fieldText_.size();
        if (target >= 0 && target < lines) {
            const float s = scale();
            // The middle of the target row is turned back into logical, unscrolled coordinates,
            // because offsetAt adds the scroll and scale again.
            to = offsetAt(Point(static_cast<float>(x - scrollX_) / s,
                                static_cast<float>(target * lineHeight_ - scrollY_ + lineHeight_ / 2) / s));
        }
        moveCaret(to, shift);
        preferredX_ = x;
        return true;
    }
    case KeyHome:
    case KeyEnd: {
        // Without Ctrl, a multi-line field goes to the caret line's begin or end; otherwise to the
        // whole text's.
        std::size_t to = key == KeyHome ? 0 : fieldText_.size();
        const TextLayout& layout = display_->layout();
        if (!ctrl && multiLine() && !layout.lines.empty()) {
            const LaidOutLine& l = layout.lines[static_cast<std::size_t>(lineOf(caret_))];
            to = key == KeyHome ? l.begin : l.end;
        }
        moveCaret(to, shift);
        preferredX_ = -1;
        return true;
    }
    case KeyDelete:
        // Shift+Delete on a selection copies it first, so it cuts; Ctrl+Delete deletes up to the
        // next word start.
        if (shift && hasSelection) {
            if (UserInterface* ui = userInterface()) {
                ui->platformDelegate()->setClipboardText(fieldText_.substr(selectionStart(), selectionEnd() - selectionStart()));
            }
        }
        if (hasSelection) {
            deleteRange(selectionStart(), selectionEnd());
        } else {
            deleteRange(caret_, ctrl ? wordRight(caret_) : utf8::next(fieldText_, caret_));
        }
        return true;
    case KeyCharacter:
        break;
    default:
        // Every other key is used without doing anything.
        return true;
    }
    if (letter != 0) {
        UserInterface* ui = userInterface();
        switch (letter) {
        case 'a':
            selectAll();
            return true;
        case 'c':
        case 'x':
            if (hasSelection && ui != nullptr) {
                ui->platformDelegate()->setClipboardText(fieldText_.substr(selectionStart(), selectionEnd() - selectionStart()));
                if (letter == 'x') deleteRange(selectionStart(), selectionEnd());
            }
            return true;
        case 'v':
            if (ui != nullptr) replaceSelection(ui->platformDelegate()->clipboardText(), false);
            return true;
        // The snapshot and the current state are swapped, so a second Ctrl+Z redoes the change.
        case 'z':
            if (haveUndo_) {
                Snapshot now{fieldText_, caret_, anchor_};
                fieldText_ = undo_.text;
                caret_ = undo_.caret;
                anchor_ = undo_.anchor;
                undo_ = std::move(now);
                typingRun_ = false;
                fieldChanged();
            }
            return true;
        default:
            // Other Ctrl letters are used up, so they never type.
            return true;
        }
    }
    if (character == kBackspace) {
        if (hasSelection) {
            deleteRange(selectionStart(), selectionEnd());
        } else {
            // Ctrl+Backspace deletes back to the start of the previous word.
            deleteRange(ctrl ? wordLeft(caret_) : utf8::previous(fieldText_, caret_), caret_);
        }
        return true;
    }
    // The DEL character is handled as the Delete key.
    if (character == 0x7F) return fieldKey(KeyDelete, 0, flags);
    // Other control characters and values above the Unicode range type nothing but still count as
    // used.
    if (character >= 0x20 && character <= 0x10FFFF) {
        std::string typed;
        utf8::append(typed, static_cast<char32_t>(character));
        replaceSelection(typed, true);
    }
    return true;
}

void X11TextEditor::fieldPress(Point point, int flags) {
    if (display_ == nullptr) return;
    // The point is field-local and logical, as offsetAt expects.
    const std::size_t at = offsetAt(point);
    if ((flags & InputFlags::DoubleClick) != 0) {
        // A word and the blanks after it, as the desktop's fields select.
        std::size_t from = at;
        // A double click walks back to the word's start; wordRight then includes the blanks after
        // the word.
        while (from > 0 && isWordCharacter(codeAt(fieldText_, utf8::previous(fieldText_, from))))
            from = utf8::previous(fieldText_, from);
        select(from, wordRight(at));
        return;
    }
    moveCaret(at, (flags & InputFlags::Shift) != 0);
    preferredX_ = -1;
}

void X11TextEditor::fieldDrag(Point point) {
    if (display_ == nullptr) return;
    // Dragging moves only the caret, so the anchor of the press stays.
    moveCaret(offsetAt(point), true);
}

// ---- Painting ----

void X11TextEditor::paintField(Canvas& canvas) {
    // Paints the background, then each visible line from the display bitmap, then the selection
    // and, with no selection, the caret.
    if (field_ == nullptr || display_ == nullptr) return;
    const float s = scale();
    const Rect local = field_->localRect();
    canvas.fillRect(local, systemColors.get() ? kSystemBackground : underColor_);
    const TextLayout& layout = display_->layout();
    Bitmap* ink = display_->bitmap();
    Bitmap* lit = selected_->bitmap();
    const std::size_t from = selectionStart();
    const std::size_t to = selectionEnd();
    const float lineHeight = static_cast<float>(lineHeight_) / s;
    for (std::size_t i = 0; i < layout.lines.size(); ++i) {
        const LaidOutLine& l = layout.lines[i];
        const int line = static_cast<int>(i);
        const float left = static_cast<float>(lineLeft(line) - scrollX_) / s;
        const float top = static_cast<float>(line * lineHeight_ - scrollY_) / s;
        if (top >= local.bottom || top + lineHeight <= 0) continue;
        // The source row uses the layout's own line pitch, while the target row uses the probe's
        // row height.
        const float sourceTop = static_cast<float>(line * layout.lineHeight) / s;
        const float width = static_cast<float>(l.width) / s;
        canvas.drawBitmap(ink, Rect(left, top, left + width, top + lineHeight), Point(0, sourceTop), 255);
        if (from == to || to <= l.begin || from > l.end) continue;
        // The selected part of this line, on the selection colour in its own ink; a line
        // break inside the selection shows as a little extra highlight.
        const int x1 = caretX(std::max(from, l.begin)) - lineLeft(line);
        // With lineHeight_ 16, a selection running past the line's end adds max(1, 16 / 4) = 4
        // pixels; the last line gets none.
        int x2 = to > l.end ? l.width + std::max(1, lineHeight_ / 4) : caretX(to) - lineLeft(line);
        if (to > l.end && i + 1 == layout.lines.size()) x2 = l.width;
        if (x2 <= x1) continue;
        const Rect band(left + static_cast<float>(x1) / s, top, left + static_cast<float>(x2) / s, top + lineHeight);
        canvas.fillRect(band, kSelection);
        // Selected ink is drawn only where the line has glyphs, not over the extra highlight.
        const float litRight = std::min(band.right, left + width);
        if (litRight > band.left) {
            canvas.drawBitmap(lit, Rect(band.left, top, litRight, top + lineHeight),
                              Point(band.left - left, sourceTop), 255);
        }
    }
    if (from == to) {
        // The caret is one device pixel wide, i.e. 1 / s in logical units.
        const float x = static_cast<float>(caretX(caret_) - scrollX_) / s;
        const float y = static_cast<float>(lineOf(caret_) * lineHeight_ - scrollY_) / s;
        canvas.fillRect(Rect(x, y, x + 1.0f / s, y + lineHeight), systemColors.get() ? kSystemText : textObject()->color.get());
    }
}

} // namespace gui
