/*
 * Shows a modal message box. MessageBoxPanel holds the layout, state and painting in interface
 * units: word-wrapped text above a strip of buttons, with OK and, when bit 2 of kind is set,
 * Cancel. It tracks hover, press, focus and the answer, and raises a revision counter on each
 * change. MessageBoxWindow shows the panel in a dialog window on the interface's connection, feeds
 * it pointer, key and close-request events, and repaints when the revision moves. openMessageBox
 * builds both, opens the window and gives it to the interface. While the box is open, input to
 * every interface of the thread is blocked and the keyboard is lent to the box. Once an answer
 * exists, the window closes, unblocks, releases itself and calls the receiver.
 */
#include "gui/x11/X11MessageBox.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

#include "gui/draw/Bitmap.h"
#include "gui/draw/Canvas.h"
#include "gui/draw/DeviceBacking.h"
#include "gui/x11/X11Control.h"
#include "gui/x11/X11Interface.h"
#include "gui/x11/X11Monitors.h"
#include "gui/x11/X11Text.h"
#include "gui/x11/X11Window.h"

namespace gui {

namespace {

// RGB colours of the text area, button strip, ink, button states and focus border.
const Color kTextArea(255, 255, 255);
const Color kStrip(240, 240, 240);
const Color kInk(0, 0, 0);
const Color kButtonFace(225, 225, 225);
const Color kButtonHover(229, 241, 251);
const Color kButtonPressed(204, 228, 247);
const Color kButtonBorder(173, 173, 173);
const Color kFocusBorder(0, 120, 215);

// The ASCII codes of Tab and carriage return, as keyDown receives them with KeyCharacter.
constexpr int kTabCharacter = 9;
constexpr int kEnterCharacter = 13;

} // namespace

// ---- MessageBoxPanel ----

MessageBoxPanel::MessageBoxPanel(const std::string& text, int kind, DeviceBacking* backing) : backing_(backing) {
    // The guard's scope ends before width() and height() are read at the end of the constructor.
    text_ = std::make_unique<X11Text>(backing);
    {
        UpdatedObject::UpdateGuard guard(text_.get());
        text_->lineStyle = Text::WordWrap;
        text_->maxWidth = kTextWidth;
        text_->text = text;
    }
    const auto addButton = [&](MessageBoxAnswer answer, const char* title) {
        Button b{answer, std::make_unique<X11Text>(backing)};
        b.label->text = title;
        buttons_.push_back(std::move(b));
    };
    addButton(MessageBoxAnswer::Ok, "OK");
    // OK always exists, so buttonCount() is at least 1 and the modulo in keyDown never divides by
    // zero.
    if ((kind & 2) != 0) addButton(MessageBoxAnswer::Cancel, "Cancel");
    // n buttons need n widths and n-1 gaps. For example, two buttons take 2 * kButtonWidth +
    // kButtonGap.
    const float buttons = static_cast<float>(buttons_.size()) * (kButtonWidth + kButtonGap) - kButtonGap;
    // The widest of the minimum, the text and the button row (each with margins), rounded up to a
    // whole unit.
    width_ = std::ceil(std::max({kMinimumWidth, text_->width() + 2 * kMargin, buttons + 2 * kMargin}));
    height_ = std::ceil(kMargin + text_->height() + kMargin + kStripHeight);
}

MessageBoxPanel::~MessageBoxPanel() = default;

// Only kind with both low bits set is a Confirmation; kind 2 alone shows Cancel under the
// Information caption.
std::string MessageBoxPanel::caption(int kind) {
    return (kind & 3) == 3 ? "Confirmation" : "Information";
}

Rect MessageBoxPanel::buttonRect(int index) const {
    // Right-aligned in the strip, in order.
    const int count = buttonCount();
    // Counted from the right: the last button's right edge is at width_ - kMargin, and each
    // earlier one moves left by one button and one gap.
    const float right = width_ - kMargin - static_cast<float>(count - 1 - index) * (kButtonWidth + kButtonGap);
    // Centred vertically in the strip, then floored so both edges fall on whole units.
    const float top = height_ - kStripHeight + (kStripHeight - kButtonHeight) * 0.5f;
    return Rect(right - kButtonWidth, std::floor(top), right, std::floor(top) + kButtonHeight);
}

MessageBoxAnswer MessageBoxPanel::buttonAnswer(int index) const {
    // Out-of-range indexes give NoAnswer, which finish ignores.
    if (index < 0 || index >= buttonCount()) return MessageBoxAnswer::NoAnswer;
    return buttons_[static_cast<std::size_t>(index)].answer;
}

int MessageBoxPanel::buttonAt(Point point) const {
    for (int i = 0; i < buttonCount(); ++i) {
        if (buttonRect(i).contains(point)) return i;
    }
    return -1;
}

// The revision moves only on a real change, so the window repaints only then.
void MessageBoxPanel::setState(int& field, int value) {
    if (field == value) return;
    field = value;
    ++revision_;
}

void MessageBoxPanel::pointerMoved(Point point) {
    if (finished()) return;
    setState(hovered_, buttonAt(point));
}

void MessageBoxPanel::pointerPressed(Point point) {
    if (finished()) return;
    const int button = buttonAt(point);
    setState(pressed_, button);
    // A press off every button clears pressed_ but leaves the focus where it was.
    if (button >= 0) setState(focused_, button);
}

void MessageBoxPanel::pointerReleased(Point point) {
    if (finished()) return;
    const int pressed = pressed_;
    setState(pressed_, -1);
    // The answer is given only when the release is over the same button that was pressed.
    // Releasing elsewhere just cancels the press.
    if (pressed >= 0 && buttonAt(point) == pressed) finish(buttonAnswer(pressed));
}

void MessageBoxPanel::keyDown(int key, int character) {
    if (finished()) return;
    const int count = buttonCount();
    switch (key) {
    case KeyEscape:
        close();
        return;
    case KeyLeft:
    case KeyUp:
        // Focus wraps around. For example, with two buttons and focus 0, (0 + 2 - 1) % 2 gives 1.
        setState(focused_, (focused_ + count - 1) % count);
        return;
    case KeyRight:
    case KeyDown:
        setState(focused_, (focused_ + 1) % count);
        return;
    case KeyCharacter:
        if (character == kTabCharacter) setState(focused_, (focused_ + 1) % count);
        // Enter and space answer with the focused button.
        if (character == kEnterCharacter || character == ' ') finish(buttonAnswer(focused_));
        return;
    default:
        return;
    }
}

void MessageBoxPanel::close() {
    // Escape and the window's close request give Cancel when there is a Cancel button, and OK
    // otherwise.
    finish(buttonCount() > 1 ? MessageBoxAnswer::Cancel : MessageBoxAnswer::Ok);
}

void MessageBoxPanel::finish(MessageBoxAnswer answer) {
    // The first answer stands; later calls change nothing.
    if (finished() || answer == MessageBoxAnswer::NoAnswer) return;
    answer_ = answer;
    ++revision_;
}

void MessageBoxPanel::paint(Bitmap& target) {
    UpdatedObject::UpdateGuard guard(&target);
    target.setSize(width_, height_);
    Canvas& canvas = target.canvas();
    canvas.clip = Rect(0, 0, width_, height_);
    canvas.origin = Point(0, 0);
    canvas.opacity = 255;
    const float strip = height_ - kStripHeight;
    canvas.fillRect(Rect(0, 0, width_, strip), kTextArea);
    canvas.fillRect(Rect(0, strip, width_, height_), kStrip);
    text_->color = kInk;
    canvas.drawText(*text_, Point(kMargin, kMargin), 255);
    const float s = backing_ != nullptr ? backing_->scale() : 1.0f;
    // Borders are measured in device pixels: one for a plain button, two for the focused one.
    const float line = 1.0f / s; // one device pixel
    for (int i = 0; i < buttonCount(); ++i) {
        const Rect r = buttonRect(i);
        const bool focused = i == focused_;
        const Color face = i == pressed_ ? kButtonPressed : (i == hovered_ ? kButtonHover : kButtonFace);
        // The border colour fills the whole button, and the face is then drawn inset over it.
        canvas.fillRect(r, focused ? kFocusBorder : kButtonBorder);
        const float inset = focused ? 2 * line : line;
        canvas.fillRect(Rect(r.left + inset, r.top + inset, r.right - inset, r.bottom - inset), face);
        X11Text& label = *buttons_[static_cast<std::size_t>(i)].label;
        label.color = kInk;
        // Snapped to whole device pixels. For example, a left edge of 40.3 at scale 1.5 gives
        // floor(60.45) / 1.5 = 40.
        const float x = std::floor(((r.left + r.right - label.width()) * 0.5f) * s) / s;
        const float y = std::floor(((r.top + r.bottom - label.height()) * 0.5f) * s) / s;
        canvas.drawText(label, Point(x, y), 255);
    }
}

// ---- The window ----

namespace {

// The box's window while it waits for the user. Every editor of the thread takes no input
// meanwhile (as disabled windows); the answer is handed over once given, then the editors take
// input again, the keyboard goes back where it was and the interface deletes the box. An
// interface destroyed first deletes the box without an answer; the keyboard goes back then too.
class MessageBoxWindow : public X11Interface::ModalWindow {
public:
    // owned_ is declared before panel_, so it is initialised first and the reference binds to a
    // live panel.
    MessageBoxWindow(X11Interface& ui, std::unique_ptr<MessageBoxPanel> panel,
                     std::function<void(MessageBoxAnswer)> answered)
        : ui_(ui), owned_(std::move(panel)), panel_(*owned_), answered_(std::move(answered)),
          keyboard_(*ui.connection()) {}
    // When the interface deletes a box that has no answer, this is what returns the keyboard and
    // unblocks the editors; answered_ is not called.
    ~MessageBoxWindow() override {
        close();
        endBlocking();
    }
    MessageBoxWindow(const MessageBoxWindow&) = delete;
    MessageBoxWindow& operator=(const MessageBoxWindow&) = delete;

    bool open(const std::string& caption);
    void close();
    bool modalEvent(XEvent& event) override;

private:
    void repaint();
    void takeFocus();
    void startBlocking();
    void endBlocking();
    void finish();

    X11Interface& ui_;
    std::unique_ptr<MessageBoxPanel> owned_;
    MessageBoxPanel& panel_;
    std::function<void(MessageBoxAnswer)> answered_;
    // The editors whose input is dropped while the box is open.
    std::vector<std::pair<X11Interface*, std::shared_ptr<bool>>> blocked_;
    // The keyboard, taken from where it was when the box opened.
    KeyboardLoan keyboard_;
    // The editor's top-level window: the keyboard goes there when the window that had it is gone.
    XWindowId owner_ = 0;
    XWindowId window_ = 0;
    GC gc_ = nullptr;
    std::unique_ptr<X11Bitmap> bitmap_;
    int revision_ = -1;
    Atom deleteWindow_ = 0;
};

bool MessageBoxWindow::open(const std::string& caption) {
    X11Connection& connection = *ui_.connection();
    X11Control* control = ui_.windowControl();
    if (control == nullptr || control->window() == 0) return false;
    Display* display = connection.display();
    const int screen = connection.screen();
    bitmap_ = std::make_unique<X11Bitmap>(&ui_.deviceBacking(), ui_.sharedConnection());
    // Painting first gives the bitmap's pixel size, which the window takes.
    panel_.paint(*bitmap_);
    revision_ = panel_.revision();
    const int w = std::max(1, bitmap_->pixelWidth());
    const int h = std::max(1, bitmap_->pixelHeight());

    // Centred on the editor window, kept on its monitor.
    const IntRect editor = windowScreenRect(connection, control->window());
    int x = editor.left + (editor.width() - w) / 2;
    int y = editor.top + (editor.height() - h) / 2;
    const std::vector<X11Monitor> monitors = x11Monitors(connection);
    const int index = nearestMonitor(monitors, editor);
    if (index >= 0) {
        const IntRect& m = monitors[static_cast<std::size_t>(index)].rect;
        // Clamped so the box stays on the monitor. For example, on 0..1920 with w 400, x 1700
        // becomes min(1700, 1520) = 1520.
        x = std::max(m.left, std::min(x, m.right - w));
        y = std::max(m.top, std::min(y, m.bottom - h));
    }

    XSetWindowAttributes attributes{};
    attributes.background_pixmap = None;
    attributes.border_pixel = 0;
    attributes.colormap = DefaultColormap(display, screen);
    attributes.event_mask = ExposureMask | ButtonPressMask | ButtonReleaseMask | PointerMotionMask | KeyPressMask |
                            KeyReleaseMask | StructureNotifyMask;
    // A creation error is trapped instead of reported. open then fails, and openMessageBox drops
    // the box.
    const int error = connection.trapErrors([&] {
        window_ = XCreateWindow(display, connection.rootWindow(), x, y, static_cast<unsigned>(w),
                                static_cast<unsigned>(h), 0, DefaultDepth(display, screen), InputOutput,
                                DefaultVisual(display, screen), CWBackPixmap | CWBorderPixel | CWColormap | CWEventMask,
                                &attributes);
    });
    if (error != 0 || window_ == 0) {
        window_ = 0;
        return false;
    }
    gc_ = XCreateGC(display, window_, 0, nullptr);

    // The window manager's part: title, fixed size and place, a modal dialog of the editor's
    // top-level window, closable.
    XStoreName(display, window_, caption.c_str());
    // _NET_WM_NAME carries the caption as UTF-8, beside the XStoreName title.
    const Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
    XChangeProperty(display, window_, XInternAtom(display, "_NET_WM_NAME", False), utf8, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(caption.data()), static_cast<int>(caption.size()));
    Atom dialog = XInternAtom(display, "_NET_WM_WINDOW_TYPE_DIALOG", False);
    XChangeProperty(display, window_, XInternAtom(display, "_NET_WM_WINDOW_TYPE", False), XA_ATOM, 32,
                    PropModeReplace, reinterpret_cast<unsigned char*>(&dialog), 1);
    Atom modal = XInternAtom(display, "_NET_WM_STATE_MODAL", False);
    XChangeProperty(display, window_, XInternAtom(display, "_NET_WM_STATE", False), XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(&modal), 1);
    owner_ = topLevelAncestor(connection, control->window());
    if (owner_ != 0) XSetTransientForHint(display, window_, owner_);
    XSizeHints hints{};
    // Equal minimum and maximum sizes fix the size, and USPosition asks the window manager to keep
    // the computed place.
    hints.flags = USPosition | PMinSize | PMaxSize;
    hints.x = x;
    hints.y = y;
    hints.min_width = hints.max_width = w;
    hints.min_height = hints.max_height = h;
    XSetWMNormalHints(display, window_, &hints);
    // With WM_DELETE_WINDOW, the window manager's close button arrives as a ClientMessage, handled
    // in modalEvent.
    deleteWindow_ = connection.atoms().wmDeleteWindow;
    XSetWMProtocols(display, window_, &deleteWindow_, 1);

    XMapRaised(display, window_);
    XSync(display, False);
    // Without a window manager the window is shown now; with one, when it tells so.
    takeFocus();
    startBlocking();
    return true;
}

// Each interface's alive flag is kept so endBlocking skips interfaces destroyed meanwhile.
// blockInput counts, so nested boxes stack.
void MessageBoxWindow::startBlocking() {
    for (X11Interface* other : X11Interface::interfacesOfThisThread()) {
        other->blockInput(true);
        blocked_.emplace_back(other, other->aliveFlag());
    }
}

void MessageBoxWindow::endBlocking() {
    for (auto& [other, alive] : blocked_) {
        if (*alive) other->blockInput(false);
    }
    blocked_.clear();
}

// Order: the window closes (returning the keyboard), the editors are unblocked, and the answer and
// receiver move into locals. Only then does releaseModal run and the receiver get called, so the
// call needs nothing of the box.
void MessageBoxWindow::finish() {
    close();
    endBlocking();
    const MessageBoxAnswer answer = panel_.answer();
    std::function<void(MessageBoxAnswer)> answered = std::move(answered_);
    answered_ = nullptr;
    // Deleted once the events being handled are done; the receiver may close the editor.
    ui_.releaseModal(this);
    if (answered) answered(answer);
}

// Called at open and again on MapNotify, because under a window manager the window may not be
// mapped yet at open. owner_ is where the keyboard goes when the window that had it is gone.
void MessageBoxWindow::takeFocus() {
    keyboard_.take(window_, owner_);
}

// The zero window_ check lets finish and the destructor both call this.
void MessageBoxWindow::close() {
    if (window_ == 0) return;
    // While the box still holds it: once its window is gone the server would hand the keyboard
    // to the root window, away from the host.
    keyboard_.giveBack();
    Display* display = ui_.connection()->display();
    XDestroyWindow(display, window_);
    if (gc_ != nullptr) XFreeGC(display, gc_);
    gc_ = nullptr;
    window_ = 0;
    XFlush(display);
}

// The panel is repainted only after a change, but the blit always runs, because Expose needs the
// pixels back.
void MessageBoxWindow::repaint() {
    if (panel_.revision() != revision_) {
        panel_.paint(*bitmap_);
        revision_ = panel_.revision();
    }
    bitmap_->blit(window_, gc_, IntRect(0, 0, bitmap_->pixelWidth(), bitmap_->pixelHeight()));
    XFlush(ui_.connection()->display());
}

// Coordinates here are window-relative, divided by the scale into interface units. Only the left
// button reaches the panel.
bool MessageBoxWindow::modalEvent(XEvent& event) {
    if (window_ == 0 || event.xany.window != window_) return false;
    const float s = ui_.deviceBacking().scale();
    switch (event.type) {
    case Expose:
        if (event.xexpose.count == 0) repaint();
        return true;
    case MapNotify:
        takeFocus();
        return true;
    case MotionNotify:
        panel_.pointerMoved(Point(static_cast<float>(event.xmotion.x) / s, static_cast<float>(event.xmotion.y) / s));
        break;
    case ButtonPress:
        if (event.xbutton.button == 1)
            panel_.pointerPressed(Point(static_cast<float>(event.xbutton.x) / s, static_cast<float>(event.xbutton.y) / s));
        break;
    case ButtonRelease:
        if (event.xbutton.button == 1)
            panel_.pointerReleased(Point(static_cast<float>(event.xbutton.x) / s, static_cast<float>(event.xbutton.y) / s));
        break;
    case KeyPress: {
        char buffer[16];
        KeySym keysym = NoSymbol;
        XLookupString(&event.xkey, buffer, sizeof buffer, &keysym, nullptr);
        if (const int key = x11KeyCode(keysym); key != 0) {
            panel_.keyDown(key, 0);
        } else if (keysym == XK_Return || keysym == XK_KP_Enter) {
            panel_.keyDown(KeyCharacter, kEnterCharacter);
        } else if (keysym == XK_Tab || keysym == XK_ISO_Left_Tab) {
            panel_.keyDown(KeyCharacter, kTabCharacter);
        } else if (const int character = x11CharacterOfKey(keysym, event.xkey.state); character != 0) {
            panel_.keyDown(KeyCharacter, character);
        }
        break;
    }
    case ClientMessage:
        // The window manager's close request closes the box as Escape does.
        if (event.xclient.format == 32 && static_cast<Atom>(event.xclient.data.l[0]) == deleteWindow_) panel_.close();
        break;
    default:
        // Other event types of the box's window are consumed without touching the panel.
        return true;
    }
    if (panel_.finished()) {
        finish();
    } else if (panel_.revision() != revision_) {
        repaint();
    }
    return true;
}

} // namespace

// Returns false when the interface has no window or the box cannot open. The box is then dropped
// and answered is never called. On success, the interface keeps the box until finish releases it.
bool openMessageBox(X11Interface& ui, const std::string& text, int kind,
                    std::function<void(MessageBoxAnswer)> answered) {
    if (!ui.isValid()) return false;
    auto panel = std::make_unique<MessageBoxPanel>(text, kind, &ui.deviceBacking());
    auto window = std::make_unique<MessageBoxWindow>(ui, std::move(panel), std::move(answered));
    if (!window->open(MessageBoxPanel::caption(kind))) return false;
    ui.adoptModal(std::move(window));
    return true;
}

} // namespace gui
