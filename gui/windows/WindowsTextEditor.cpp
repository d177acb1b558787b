/*
 * Implements TextEditor with a Win32 "EDIT" child window. openField creates the window and
 * subclasses it. fieldMessage filters the field's messages and turns keys, focus loss, change
 * notifications and colour queries into the base class's commit, close, event and notice calls.
 * closeField unhooks the field, destroys it and frees its font. Text moves between the text object
 * and the field as UTF-16 with CRLF line breaks. field_, font_, previousProc_ and previousFocus_
 * are set in openField and cleared again in closeField, which does nothing when no field is open.
 */
#include "gui/windows/WindowsTextEditor.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "foundation/Files.h"
#include "foundation/Module.h"
#include "foundation/TextUtils.h"
#include "gui/Control.h"
#include "gui/RootControl.h"
#include "gui/draw/Bitmap.h"
#include "gui/draw/Canvas.h"
#include "gui/windows/WindowsControl.h"
#include "gui/windows/WindowsInterface.h"
#include "gui/windows/WindowsText.h"

namespace gui {

namespace {


// Pixel edge of a coordinate in units: 10.5 at scale 1.5 gives floor(15.75 + 0.7) = 16.
int edge(float v, float s) { return static_cast<int>(std::floor(s * v + 0.7f)); }

void setWindowText(HWND window, const std::string& text) {
    // A multi-line EDIT control only breaks lines at CRLF, so the text is converted before it is
    // sent.
    const std::u16string wide = utf8ToWide(toCrLf(text));
    SendMessageW(window, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(wide.c_str()));
}

} // namespace

WindowsTextEditor::WindowsTextEditor(WindowsInterface* ui) : TextEditor(ui), windowsUi_(ui) {}

WindowsTextEditor::~WindowsTextEditor() {
    endEditing();
    // Not editing, yet a field may remain (a close under way off the UI thread): it must not
    // call back into this editor.
    closeField();
}

bool WindowsTextEditor::multiLine() const {
    // Only WordWrap texts get a multi-line field; ellipsis and plain texts get a single-line one.
    return textObject() != nullptr && textObject()->lineStyle.get() == Text::WordWrap;
}

RECT WindowsTextEditor::fieldRect() const {
    const float s = windowsUi_->deviceBacking().scale();
    const Rect f = frame.get();
    const int left = edge(f.left, s);
    const int top = edge(f.top, s);
    // Each edge is rounded separately, so the width and height are differences of rounded edges.
    return RECT{left, top, edge(f.right, s), edge(f.bottom, s)};
}

void WindowsTextEditor::openField() {
    HWND parent = static_cast<HWND>(windowsUi_->nativeWindow());
    if (parent == nullptr || textObject() == nullptr) return;
    const DWORD align = alignment.get() == AlignCenter ? ES_CENTER : alignment.get() == AlignRight ? ES_RIGHT : ES_LEFT;
    // Multi-line fields scroll vertically and keep Return as a newline; single-line fields scroll
    // horizontally.
    const DWORD style = multiLine() ? WS_CHILD | ES_MULTILINE | ES_AUTOVSCROLL | ES_WANTRETURN | align
                                    : WS_CHILD | ES_AUTOHSCROLL | align;
    const RECT r = fieldRect();
    // The field belongs to the module holding this code, or to the executable when that handle is
    // null.
    HINSTANCE module = static_cast<HINSTANCE>(const_cast<void*>(currentModuleHandle()));
    if (module == nullptr) module = GetModuleHandleW(nullptr);
    field_ = CreateWindowExW(0, L"EDIT", L"", style, r.left, r.top, r.right - r.left, r.bottom - r.top, parent, nullptr,
                             module, nullptr);
    if (field_ == nullptr) return;
    // The editor pointer goes into USERDATA before the procedure is swapped, so fieldProc finds it
    // from the very first subclassed message.
    SetWindowLongPtrW(field_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    previousProc_ = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrW(field_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&WindowsTextEditor::fieldProc)));
    if (auto* text = dynamic_cast<WindowsText*>(textObject())) font_ = text->createFont();
    // font_ keeps the font alive while the field uses it; FALSE skips a redraw, since the field is
    // not shown yet.
    if (font_ != nullptr) SendMessageW(field_, WM_SETFONT, reinterpret_cast<WPARAM>(font_), FALSE);
    // Zero left and right margins, so the field's text starts at the frame's edges.
    SendMessageW(field_, EM_SETMARGINS, EC_LEFTMARGIN | EC_RIGHTMARGIN, 0);
    setWindowText(field_, textObject()->text.get());
    if (!systemColors.get()) findColorUnderField();
    ShowWindow(field_, SW_SHOW);
    // The keyboard comes to the field for as long as it is open.
    HWND focus = GetFocus();
    if (focus != field_) previousFocus_ = focus;
    SetFocus(field_);
    // The whole text starts selected, so typing replaces it.
    SendMessageW(field_, EM_SETSEL, 0, -1);
}

void WindowsTextEditor::returnFocus() {
    HWND previous = previousFocus_;
    // Cleared first, so a later call finds nothing to restore.
    previousFocus_ = nullptr;
    // If the field has already lost the keyboard, the keyboard is left where it went.
    if (GetFocus() != field_) return;
    // The host's window, or else the editor's own: the keyboard never stays with a window
    // about to go.
    if (previous == nullptr || !IsWindow(previous)) previous = static_cast<HWND>(windowsUi_->nativeWindow());
    SetFocus(previous);
}

void WindowsTextEditor::closeField() {
    if (field_ == nullptr) return;
    HWND field = field_;
    // The field's last messages (its focus loss among them) no longer reach the editor.
    SetWindowLongPtrW(field, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(previousProc_));
    SetWindowLongPtrW(field, GWLP_USERDATA, 0);
    returnFocus();
    // field_ is cleared before DestroyWindow, so fieldProc's check turns away any message that
    // arrives during destruction.
    field_ = nullptr;
    DestroyWindow(field);
    // The font is deleted only after the window that used it is gone.
    if (font_ != nullptr) DeleteObject(font_);
    font_ = nullptr;
}

void WindowsTextEditor::setFieldText(const std::string& text) {
    if (field_ == nullptr) return;
    setWindowText(field_, text);
    const int length = GetWindowTextLengthW(field_);
    // A start at the length with an end of -1 puts the caret at the end with nothing selected; the
    // length counts each CRLF as two characters.
    SendMessageW(field_, EM_SETSEL, static_cast<WPARAM>(length), -1);
}

void WindowsTextEditor::selectAll() {
    if (field_ != nullptr) SendMessageW(field_, EM_SETSEL, 0, -1);
}

void WindowsTextEditor::updateFieldBounds() {
    if (field_ == nullptr) return;
    const RECT r = fieldRect();
    SetWindowPos(field_, nullptr, r.left, r.top, r.right - r.left, r.bottom - r.top, SWP_NOZORDER | SWP_NOACTIVATE);
}

void WindowsTextEditor::fetchFieldText() {
    Text* t = textObject();
    if (t == nullptr || field_ == nullptr) return;
    const int length = GetWindowTextLengthW(field_);
    // The buffer has one extra character for GetWindowTextW's terminating zero.
    std::u16string wide(static_cast<std::size_t>(std::max(length, 0)) + 1, u'\0');
    const int read = GetWindowTextW(field_, reinterpret_cast<LPWSTR>(wide.data()), length + 1);
    // Only what was read is kept, limited to 0..length, so the zero and any unused tail are
    // dropped.
    wide.resize(static_cast<std::size_t>(std::clamp(read, 0, length)));
    const std::string fieldText = wideToUtf8(wide);
    // Line breaks compare in one form, so text read back unchanged is no change.
    if (toCrLf(fieldText) != toCrLf(t->text.get())) t->text = fieldText;
}

void WindowsTextEditor::findColorUnderField() {
    // The colour under the frame is read once, when the field opens; the colour query below paints
    // the text background with it.
    underColor_ = colorUnderRect(*windowsUi_, frame.get());
}

void WindowsTextEditor::enterPressed() {
    // The text is committed whether or not editing ends.
    commit();
    if (!endsOnCommit.get()) return;
    if (accepted.get()) {
        // Its owner, when one is attached, may ask to go on editing.
        if (tabAction.get() != TabForward) tabAction = TabForward;
        continueOrClose();
    } else {
        // A refused text stays open with everything selected, ready for retyping.
        selectAll();
    }
}

LRESULT CALLBACK WindowsTextEditor::fieldProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* editor = reinterpret_cast<WindowsTextEditor*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    // A window whose USERDATA was cleared, or that is no longer the editor's field, gets default
    // handling only.
    if (editor == nullptr || editor->field_ != window) return DefWindowProcW(window, message, wParam, lParam);
    return editor->fieldMessage(window, message, wParam, lParam);
}

LRESULT WindowsTextEditor::fieldMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    // The tree lock is held for the whole message, including the EDIT procedure and every event
    // fired below.
    RootControl::LockGuard lock(windowsUi_->rootControl());
    // The field may be closed by a handler below; its own procedure must still see the message
    // it was given.
    const WNDPROC previous = previousProc_;
    if (message == WM_KEYDOWN && reportNavigationKeys.get()) {
        int code = 0;
        switch (wParam) {
        case VK_ESCAPE: code = KeyEscape; break;
        case VK_LEFT: code = KeyLeft; break;
        case VK_UP: code = KeyUp; break;
        case VK_RIGHT: code = KeyRight; break;
        case VK_DOWN: code = KeyDown; break;
        default: break;
        }
        // exitKey is set to 0 for other keys, and keyHandled is reset before listeners run.
        exitKey = code;
        keyHandled = false;
        if (code != 0) {
            navigationKeyEvent.notify(this);
            // A handled navigation key is swallowed: the EDIT control never sees it.
            if (keyHandled.get()) return 0;
        }
    }
    // Tab never reaches the field, Enter only a multi-line one: the system would beep.
    if (message == WM_CHAR && (wParam == '\t' || (wParam == '\r' && !multiLine()))) return 0;

    const LRESULT result = CallWindowProcW(previous, window, message, wParam, lParam);
    switch (message) {
    case WM_KILLFOCUS:
        // Focus loss commits and posts a close only while editing, not already closing, and on the
        // UI thread.
        if (editing_ && !closing_ && onUIThread()) {
            commit();
            postClose();
        }
        return result;
    case WM_GETDLGCODE:
        // Asks dialog-style hosts to pass every key, Tab, Enter and Escape included, to the field.
        return result | DLGC_WANTALLKEYS;
    case WM_KEYDOWN:
        // These branches run after the EDIT control has handled the key.
        if (wParam == VK_RETURN && !multiLine()) {
            enterPressed();
        } else if (wParam == VK_ESCAPE) {
            platformNotice(EscapeNotice);
        } else if (wParam == VK_TAB) {
            // A negative GetKeyState value, its high bit set, means Shift is down.
            platformNotice(GetKeyState(VK_SHIFT) < 0 ? ShiftTabNotice : TabNotice);
        } else if (wParam == 'A' && GetKeyState(VK_CONTROL) < 0) {
            selectAll();
        }
        return result;
    case kFieldCommand:
        // The text object is brought up to date before the listeners of editedEvent run.
        fetchFieldText();
        editedEvent.notify(this);
        return result;
    case kFieldColor: {
        // With the system's colours, or with no text object, 0 is returned and no colours are set.
        if (systemColors.get() || textObject() == nullptr) return 0;
        HDC dc = reinterpret_cast<HDC>(wParam);
        const Color ink = textObject()->color.get();
        SetTextColor(dc, RGB(ink.red, ink.green, ink.blue));
        SetBkColor(dc, RGB(underColor_.red, underColor_.green, underColor_.blue));
        // The hollow brush keeps the control's background from being filled; the text's background
        // colour is the colour found under the field.
        return reinterpret_cast<LRESULT>(GetStockObject(HOLLOW_BRUSH));
    }
    default:
        return result;
    }
}

} // namespace gui
