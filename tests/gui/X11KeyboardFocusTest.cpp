// The keyboard of an editor window as a host sees it, under the tests' Xvfb: the host keeps
// the keyboard focus unless a text field is open, keys typed into a field carry their
// modifiers, focus loss and closing commit, and mouse input carries the modifiers held while
// another window has the keyboard. All input goes through the X server (XTEST).

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "TestImages.h"
#include "gui/Animation.h"
#include "gui/Text.h"
#include "gui/TextEditor.h"
#include "gui/widgets/Knob.h"
#include "gui/x11/X11Connection.h"
#include "gui/x11/X11Control.h"
#include "gui/x11/X11Interface.h"
#include "gui/x11/X11TextEditor.h"
#include "X11TestSupport.h"
#include "XRequestCounter.h"

#include <X11/keysym.h>

namespace {

using gui::Point;
using gui::Rect;

// A knob of solid images, 41 units square.
struct KnobParts {
    guitest::TestImages images;
    gui::Knob::Style* style = nullptr;
    gui::Animator* animator = nullptr;

    // The style is a component of the interface, which deletes it; the animator goes after
    // the interface, with the knobs that use it.
    explicit KnobParts(gui::UserInterface* ui) {
        images.add("Body.png", guitest::solidImage(41, 41, 60, 60, 60));
        images.add("Pointer.png", guitest::solidImage(41, 41, 250, 250, 250, 0));
        style = new gui::Knob::Style(ui);
        style->images[gui::Knob::Style::BodyNormal].load("Body.png", images);
        style->images[gui::Knob::Style::BodyHover].load("Body.png", images);
        style->images[gui::Knob::Style::PointerNormal].load("Pointer.png", images);
        style->images[gui::Knob::Style::PointerHovered].load("Pointer.png", images);
        style->images[gui::Knob::Style::PointerTipHovered].load("Pointer.png", images);
        style->images[gui::Knob::Style::PointerDragging].load("Pointer.png", images);
        style->innerRadius = 6;
        style->outerRadius = 19;
        animator = new gui::Animator(ui);
    }
    ~KnobParts() { delete animator; }
    KnobParts(const KnobParts&) = delete;
    KnobParts& operator=(const KnobParts&) = delete;
    gui::Knob* knob(gui::UserInterface* ui, gui::Control* parent, Rect frame) {
        auto* k = new gui::Knob(ui, style);
        k->animator = animator;
        k->velocity = false;
        k->maximum = 4096;
        k->defaultValue = 2048;
        k->value = 1000;
        k->frame = frame;
        k->setParent(parent);
        return k;
    }
};

struct X11KeyboardFocusTest : ::testing::Test {
    testsupport::XvfbServer& server = testsupport::XvfbServer::shared();
    std::unique_ptr<x11test::Host> host;
    std::unique_ptr<gui::X11Interface> ui;
    std::unique_ptr<KnobParts> knobs;
    // Key presses the host's window received.
    std::vector<KeySym> hostKeys;

    void SetUp() override {
        ASSERT_TRUE(server.running()) << server.error();
        host = std::make_unique<x11test::Host>(server.displayName());
        ASSERT_NE(host->display, nullptr);
        XSelectInput(host->display, host->window, KeyPressMask | KeyReleaseMask);
        // The host holds the keyboard, as a focused host window does.
        XSetInputFocus(host->display, host->window, RevertToParent, CurrentTime);
        XSync(host->display, False);
        host->moveTo(700, 500);
        gui::X11Interface::Setup setup;
        setup.hostWindow = host->window;
        setup.rect = Rect(10, 20, 310, 220);
        setup.hostScale = 1.0f;
        ui = std::make_unique<gui::X11Interface>(setup, gui::X11Connection::open(server.displayName()));
        ASSERT_TRUE(ui->isValid());
        ui->runFor(30);
    }
    void TearDown() override {
        ui.reset();
        knobs.reset();
        if (host == nullptr || host->display == nullptr) return;
        XSetInputFocus(host->display, PointerRoot, RevertToPointerRoot, CurrentTime);
        XSync(host->display, False);
    }

    // One turn of the host's loop: its own window's events and the editor's.
    void turn() {
        while (XPending(host->display) > 0) {
            XEvent e{};
            XNextEvent(host->display, &e);
            if (e.type == KeyPress && e.xkey.window == host->window) hostKeys.push_back(XLookupKeysym(&e.xkey, 0));
        }
        ui->runFor(5);
    }
    bool turnUntil(const std::function<bool()>& done, int ms = 3000) {
        return x11test::pumpUntil([&] { turn(); }, done, ms);
    }
    void settle() {
        for (int i = 0; i < 6; ++i) turn();
    }
    Window focus() const {
        Window w = 0;
        int revert = 0;
        XGetInputFocus(host->display, &w, &revert);
        return w;
    }
    Window editorWindow() const { return ui->windowControl()->window(); }
    // Screen point of a point of the editor (window at 10, 20; scale 1).
    void moveToEditor(Point p) { host->moveTo(10 + static_cast<int>(p.x), 20 + static_cast<int>(p.y)); }
    void chord(KeySym modifier, KeySym key) {
        host->key(modifier, true);
        host->tap(key);
        host->key(modifier, false);
    }
};

// ---- Focus ----

// A plain click on a knob leaves the keyboard with the host: a key pressed then, with the
// pointer over the host's window or over the editor, reaches the host's window.
TEST_F(X11KeyboardFocusTest, AClickOnAKnobLeavesTheKeyboardWithTheHost) {
    knobs = std::make_unique<KnobParts>(ui.get());
    knobs->knob(ui.get(), ui->rootControl(), Rect(50, 50, 91, 91));
    settle();
    moveToEditor(Point(70, 70));
    host->click();
    settle();
    EXPECT_EQ(focus(), host->window) << "the click took the keyboard";
    host->moveTo(600, 400); // over the host's window
    host->tap(XK_space);
    EXPECT_TRUE(turnUntil([&] { return hostKeys.size() == 1; }, 1000));
    moveToEditor(Point(200, 150)); // over the editor, where no control takes the key
    host->tap(XK_space);
    EXPECT_TRUE(turnUntil([&] { return hostKeys.size() == 2; }, 1000));
    EXPECT_EQ(hostKeys, (std::vector<KeySym>{XK_space, XK_space}));
}

// ---- Text fields ----

// Two single-line fields, each logging its commits and tabs.
struct X11TextFieldTest : X11KeyboardFocusTest {
    std::vector<std::string> log;
    std::unique_ptr<gui::TextEditor> first;
    std::unique_ptr<gui::TextEditor> second;

    std::unique_ptr<gui::TextEditor> field(const std::string& name, Rect frame, const std::string& text) {
        std::unique_ptr<gui::TextEditor> e(ui->platformDelegate()->createTextEditor());
        e->frame = frame;
        e->textObject()->text = text;
        gui::TextEditor* raw = e.get();
        e->textChangedEvent.addHandlerFunc(
            [this, name, raw](void*) { log.push_back(name + " commit " + raw->textObject()->text.get()); });
        e->tabEvent.addHandlerFunc([this, name, raw](void*) {
            log.push_back(name + (raw->tabAction.get() == gui::TextEditor::TabBackward ? " tab back" : " tab"));
        });
        e->closedEvent.addHandlerFunc([this, name](void*) { log.push_back(name + " closed"); });
        return e;
    }
    void makeFields() {
        first = field("first", Rect(20, 20, 140, 40), "0.50");
        second = field("second", Rect(20, 60, 140, 80), "1.25");
        settle();
    }
    void TearDown() override {
        first.reset();
        second.reset();
        X11KeyboardFocusTest::TearDown();
    }
    // Opens a field; it holds the keyboard once the server has made the change.
    void edit(gui::TextEditor& e) {
        e.beginEditing();
        ASSERT_TRUE(turnUntil([&] { return focus() == editorWindow(); }, 1000)) << "the open field holds the keyboard";
    }
    bool logHas(const std::string& entry) const { return std::find(log.begin(), log.end(), entry) != log.end(); }
    bool closedAndBack(const std::string& name) {
        return turnUntil([&] { return logHas(name + " closed") && focus() == host->window; }, 2000);
    }
};

// Typed keys with their modifiers: every case ends with the field closed (the keyboard back
// with the host) and logs what was committed.
TEST_F(X11TextFieldTest, KeysWithModifiersEditTheField) {
    struct Case {
        const char* what;
        std::function<void()> keys;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {"type, Ctrl+A, type again, Enter: the second value",
         [&] {
             host->tap(XK_1);
             host->tap(XK_2);
             chord(XK_Control_L, XK_a);
             host->tap(XK_7);
             host->tap(XK_Return);
         },
         {"first commit 7", "first closed"}},
        {"Shift+Left selects to the left",
         [&] {
             host->tap(XK_End);
             host->key(XK_Shift_L, true);
             host->tap(XK_Left);
             host->tap(XK_Left);
             host->key(XK_Shift_L, false);
             host->tap(XK_9);
             host->tap(XK_Return);
         },
         {"first commit 0.9", "first closed"}},
        {"Ctrl+Left moves by words",
         [&] {
             host->tap(XK_End);
             host->tap(XK_space);
             host->tap(XK_d);
             host->tap(XK_b);
             chord(XK_Control_L, XK_Left);
             host->tap(XK_minus);
             host->tap(XK_Return);
         },
         {"first commit 0.50 -db", "first closed"}},
        {"Ctrl+Z undoes the typing",
         [&] {
             host->tap(XK_4);
             chord(XK_Control_L, XK_z);
             host->tap(XK_Return);
         },
         {"first closed"}},
        {"Ctrl+I is no Tab: nothing commits until Enter",
         [&] {
             host->tap(XK_3);
             chord(XK_Control_L, XK_i);
             host->tap(XK_Return);
         },
         {"first commit 3", "first closed"}},
        {"Shift+Tab tabs backward", [&] { host->tap(XK_5); chord(XK_Shift_L, XK_Tab); },
         {"first commit 5", "first tab back", "first closed"}},
        {"Tab tabs forward", [&] { host->tap(XK_6); host->tap(XK_Tab); },
         {"first commit 6", "first tab", "first closed"}},
        {"Escape cancels", [&] { host->tap(XK_8); host->tap(XK_Escape); }, {"first closed"}},
    };
    makeFields();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        first->textObject()->text = "0.50";
        log.clear();
        edit(*first);
        c.keys();
        EXPECT_TRUE(closedAndBack("first")) << "the field closed and the host has the keyboard again";
        EXPECT_EQ(log, c.expected);
    }
}

// Ctrl+C in one field and Ctrl+V in the other go through the clipboard.
TEST_F(X11TextFieldTest, CopyInOneFieldPasteInAnother) {
    makeFields();
    edit(*first);
    host->tap(XK_Home);
    host->key(XK_Shift_L, true);
    host->tap(XK_Right);
    host->tap(XK_Right);
    host->tap(XK_Right);
    host->key(XK_Shift_L, false);
    chord(XK_Control_L, XK_c); // "0.5"
    host->tap(XK_Escape);
    ASSERT_TRUE(closedAndBack("first"));
    edit(*second);
    host->tap(XK_End);
    chord(XK_Control_L, XK_v);
    host->tap(XK_Return);
    ASSERT_TRUE(closedAndBack("second"));
    EXPECT_EQ(log, (std::vector<std::string>{"first closed", "second commit 1.250.5", "second closed"}));
}

// The keyboard put elsewhere (the host's window takes it back, as a click into the host
// does) commits the typed value once and closes the field.
TEST_F(X11TextFieldTest, FocusLeavingTheFieldCommitsOnce) {
    makeFields();
    edit(*first);
    host->tap(XK_4);
    host->tap(XK_2);
    ASSERT_TRUE(turnUntil([&] { return static_cast<gui::X11TextEditor*>(first.get())->fieldText() == "42"; }));
    XSetInputFocus(host->display, host->window, RevertToParent, CurrentTime);
    XSync(host->display, False);
    EXPECT_TRUE(turnUntil([&] { return logHas("first closed"); }));
    settle();
    EXPECT_EQ(log, (std::vector<std::string>{"first commit 42", "first closed"}));
    EXPECT_EQ(focus(), host->window);
}

// The host's window that had the keyboard goes while a field is open: when the field closes
// the keyboard goes to the host's top-level window, not left with the editor (where the host's
// shortcuts would be dead until the user clicks).
TEST_F(X11TextFieldTest, ClosingAfterTheHostsFocusedWindowWentGivesTheKeyboardToTheHost) {
    const Window hostField = XCreateSimpleWindow(host->display, host->window, 400, 300, 100, 20, 0, 0, 0);
    XMapWindow(host->display, hostField);
    XSync(host->display, False);
    XSetInputFocus(host->display, hostField, RevertToParent, CurrentTime);
    XSync(host->display, False);
    makeFields();
    edit(*first);
    XDestroyWindow(host->display, hostField);
    XSync(host->display, False);
    host->tap(XK_7);
    host->tap(XK_Return);
    EXPECT_TRUE(closedAndBack("first")) << "the keyboard is with " << focus();
    EXPECT_EQ(log, (std::vector<std::string>{"first commit 7", "first closed"}));
}

// The editor closing with a field open (the host closes the window) commits the value.
TEST_F(X11TextFieldTest, ClosingTheEditorCommitsTheOpenField) {
    makeFields();
    edit(*first);
    host->tap(XK_9);
    ASSERT_TRUE(turnUntil([&] { return static_cast<gui::X11TextEditor*>(first.get())->fieldText() == "9"; }));
    ui->rootControl()->shutdown(); // what the host's closing of the editor runs first
    EXPECT_EQ(log, (std::vector<std::string>{"first commit 9", "first closed"}));
    EXPECT_FALSE(first->isEditing());
    XSync(host->display, False);
    EXPECT_EQ(focus(), host->window);
}

// ---- Mouse with modifiers ----

// The host's keyboard focus is on a window of its own outside the editor's branch, so the
// modifier keys' own events never reach the editor: what the controls see comes from the
// pointer's state.
struct X11ModifiedMouseTest : X11KeyboardFocusTest {
    Window other = 0;
    void SetUp() override {
        X11KeyboardFocusTest::SetUp();
        XSetWindowAttributes attributes{};
        attributes.override_redirect = True;
        other = XCreateWindow(host->display, DefaultRootWindow(host->display), 900, 700, 100, 100, 0, CopyFromParent,
                              InputOutput, CopyFromParent, CWOverrideRedirect, &attributes);
        XMapWindow(host->display, other);
        XSync(host->display, False);
        XSetInputFocus(host->display, other, RevertToParent, CurrentTime);
        XSync(host->display, False);
    }
    // Drags from (x, 85) on the knob straight up by `pixels`, in small moves. Presses at
    // different places, so that no two make a double click.
    void dragUp(float x, int pixels) {
        moveToEditor(Point(x, 85));
        turn();
        host->button(1, true);
        turn();
        for (int moved = 2; moved <= pixels; moved += 2) {
            moveToEditor(Point(x, static_cast<float>(85 - moved)));
            turn();
        }
        host->button(1, false);
        settle();
    }
};

TEST_F(X11ModifiedMouseTest, CtrlClickResetsShiftDragIsFineAltDragMovesTheGroup) {
    knobs = std::make_unique<KnobParts>(ui.get());
    gui::Knob* knob = knobs->knob(ui.get(), ui->rootControl(), Rect(50, 50, 91, 91));
    gui::Knob* partner = knobs->knob(ui.get(), ui->rootControl(), Rect(150, 50, 191, 91));
    settle();

    // Ctrl-click: the default value.
    moveToEditor(Point(56, 56));
    host->key(XK_Control_L, true);
    host->click();
    host->key(XK_Control_L, false);
    EXPECT_TRUE(turnUntil([&] { return knob->value.get() == 2048; }, 1000)) << knob->value.get();

    // A plain drag, then the same drag with Shift held: a tenth of the change.
    knob->value = 1000;
    dragUp(62, 40);
    const int plain = knob->value.get() - 1000;
    EXPECT_GT(plain, 200);
    knob->value = 1000;
    host->key(XK_Shift_L, true);
    dragUp(70, 40);
    host->key(XK_Shift_L, false);
    const int fine = knob->value.get() - 1000;
    EXPECT_NEAR(fine, plain * 0.1, 3.0) << "plain " << plain;
    EXPECT_EQ(partner->value.get(), 1000) << "no group without Alt";

    // Alt-drag moves the linked partner by the same step.
    gui::ValueControl::link(knob, partner);
    knob->value = 1000;
    host->key(XK_Alt_L, true);
    dragUp(78, 20);
    host->key(XK_Alt_L, false);
    EXPECT_GT(knob->value.get(), 1000);
    EXPECT_EQ(partner->value.get() - 1000, knob->value.get() - 1000);
}

// A modifier pressed while the pointer rests on a control reaches it without a move, though
// its key event went to the host's window; the editor learns of it from the server's keyboard
// state notifications, without asking the server for the pointer's state over and over.
TEST_F(X11ModifiedMouseTest, ModifiersPressedWithoutAMoveReachTheHoveredControl) {
    struct Hovered : gui::Control {
        using Control::Control;
        std::vector<int> flags;
        void mouseMoved(Point p, int f) override {
            flags.push_back(f);
            Control::mouseMoved(p, f);
        }
    };
    auto* hovered = new Hovered(ui.get());
    hovered->frame = Rect(50, 50, 150, 150);
    hovered->setParent(ui->rootControl());
    settle();
    x11test::countQueryPointer(ui->connection()->display());
    moveToEditor(Point(70, 80));
    ASSERT_TRUE(turnUntil([&] { return !hovered->flags.empty(); }));
    struct Case {
        KeySym key;
        int flag;
    } cases[] = {{XK_Control_L, gui::InputFlags::Ctrl}, {XK_Shift_L, gui::InputFlags::Shift}};
    for (const Case& c : cases) {
        hovered->flags.clear();
        host->key(c.key, true);
        EXPECT_TRUE(turnUntil([&] { return !hovered->flags.empty() && hovered->flags.back() == c.flag; }, 1000)) << c.flag;
        host->key(c.key, false);
        EXPECT_TRUE(turnUntil([&] { return !hovered->flags.empty() && hovered->flags.back() == 0; }, 1000)) << c.flag;
    }
    // Resting over the editor a while longer asks nothing either.
    for (int i = 0; i < 10; ++i) turn();
    EXPECT_EQ(focus(), other) << "the keyboard stayed with the host";
    EXPECT_EQ(x11test::queryPointerCalls(), 0) << "pointer state asked of the server";
    x11test::countQueryPointer(nullptr);
}

} // namespace
