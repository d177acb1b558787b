// The platform delegate's Windows forms in a window of a host stand-in, answered with input
// sent as a user's (SendInput) while the system's own loop runs: the message box, the EDIT
// text field, native popup menus and the common dialogs; and the clipboard.

#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <thread>
#include <string>
#include <vector>

#include "ModalDriver.h"
#include "WindowsTestSupport.h"
#include "foundation/Files.h"
#include "gui/Menu.h"
#include "gui/RootControl.h"
#include "gui/Text.h"
#include "gui/TextEditor.h"
#include "gui/windows/WindowsControl.h"
#include "gui/windows/WindowsDialogs.h"
#include "gui/windows/WindowsInterface.h"
#include "gui/windows/WindowsPlatformDelegate.h"
#include "gui/windows/WindowsPopupMenu.h"
#include "gui/windows/WindowsText.h"
#include "gui/windows/WindowsTextEditor.h"

namespace {

using gui::Color;
using gui::Rect;
using wintest::Driver;
using wintest::Host;

// Converts UTF-8 to UTF-16 with the library's utf8ToWide and copies the code units into a
// std::wstring, which holds 16-bit units on Windows. This gives the form that clipboard and window
// texts are compared in.
std::wstring wide(const std::string& s) {
    const std::u16string w = utf8ToWide(s);
    return std::wstring(w.begin(), w.end());
}

struct PlatformTest : ::testing::Test {
    std::unique_ptr<Host> host;
    std::unique_ptr<gui::WindowsInterface> ui;
    DWORD thread = GetCurrentThreadId();

    void SetUp() override {
        host = std::make_unique<Host>();
        ASSERT_NE(host->window, nullptr);
    }
    // The interface goes before the host because its window lies inside the host's window. The
    // final pump lets the destroy messages of both be handled before the next test.
    void TearDown() override {
        ui.reset();
        host.reset();
        wintest::pump(10);
    }
    // Opens the interface at the given host scale with acceleration mode 0, so it paints in
    // software. The pump lets the first paint happen before any form is shown on top of it.
    void open(float scale = 1.0f) {
        gui::WindowsInterface::Setup setup;
        setup.hostWindow = host->window;
        setup.rect = Rect(10, 20, 310, 220);
        setup.hostScale = scale;
        setup.accelerationMode = 0;
        ui = std::make_unique<gui::WindowsInterface>(setup);
        ASSERT_TRUE(ui->isValid());
        gui::RootControl::LockGuard lock(ui->rootControl());
        ui->rootControl()->setBounds(10, 20, 300, 200);
        ui->rootControl()->backgroundColor = Color(192, 192, 192);
        wintest::pump(30);
        // The keyboard is the host's, as when the host shows the editor.
        SetForegroundWindow(host->window);
        SetFocus(host->window);
        wintest::pump(10);
    }
    // The delegate that shows every form in this file; it belongs to the interface, so it is valid
    // only between open() and TearDown.
    gui::UserInterface::PlatformDelegate* delegate() { return ui->platformDelegate(); }
    HWND window() { return static_cast<HWND>(ui->nativeWindow()); }
};

// ---- The message box ----

struct MessageCase {
    int kind;
    const wchar_t* caption;
    bool cancelShown;
    int answer; // the button clicked, or VK_RETURN / VK_ESCAPE pressed
    bool byKey;
    bool okRuns;
};

TEST_F(PlatformTest, MessageBoxAnswersOkAndCancel) {
    open();
    // Per the table, kinds 0 and 1 show only OK, kind 2 also shows Cancel, and kind 3 uses the
    // "Confirmation" caption. Enter counts as OK and Escape as Cancel, as the last two rows
    // expect.
    const MessageCase cases[] = {
        {0, L"Information", false, IDOK, false, true},
        {1, L"Information", false, IDOK, false, true},
        {2, L"Information", true, IDCANCEL, false, false},
        {3, L"Confirmation", true, IDOK, false, true},
        {3, L"Confirmation", true, VK_ESCAPE, true, false},
        {2, L"Information", true, VK_RETURN, true, true},
    };
    for (const MessageCase& c : cases) {
        SCOPED_TRACE("kind " + std::to_string(c.kind) + " answer " + std::to_string(c.answer));
        bool okRan = false;
        // The driver must start before showMessage, because showMessage does not return until the
        // box is gone. driver.failure() then joins it and hands over what went wrong.
        Driver driver([&](std::string& failure) {
            // The system's dialog class, which message boxes use, searched among the test thread's
            // windows only.
            HWND box = wintest::waitForThreadWindow(thread, L"#32770");
            if (box == nullptr) {
                failure = "no message box";
                return;
            }
            // Each check appends to `failure` instead of returning, so one run reports every
            // mismatch and still answers the box, letting showMessage return.
            if (wintest::windowText(box) != c.caption) failure += "caption; ";
            if ((GetDlgItem(box, IDCANCEL) != nullptr) != c.cancelShown) failure += "buttons; ";
            if (!wintest::childShows(box, L"Save the preset \"Gain & Drive\"?")) failure += "text; ";
            if (c.byKey) {
                wintest::tap(static_cast<WORD>(c.answer));
            } else {
                wintest::clickWindow(GetDlgItem(box, c.answer));
            }
            // If the box outlives the input, closeStuckWindow forces it shut so the test fails
            // instead of hanging inside the modal call.
            if (!wintest::waitUntil([&] { return !IsWindow(box); })) {
                failure += "box stays; ";
                wintest::closeStuckWindow(box);
            }
        });
        // The caller holds the tree lock, as an editor's handler does.
        gui::RootControl::LockGuard lock(ui->rootControl());
        delegate()->showMessage("Save the preset \"Gain & Drive\"?", c.kind, [&] { okRan = true; });
        EXPECT_EQ(driver.failure(), "");
        EXPECT_EQ(okRan, c.okRuns);
    }
}

TEST_F(PlatformTest, MessageBoxDisablesTheThreadsOtherWindowsMeanwhile) {
    open();
    // A second top-level window of the same thread; the box must disable it while it runs and
    // enable it again afterwards.
    Host second(200, 100);
    ASSERT_TRUE(IsWindowEnabled(second.window));
    bool disabledMeanwhile = false;
    Driver driver([&](std::string& failure) {
        HWND box = wintest::waitForThreadWindow(thread, L"#32770");
        if (box == nullptr) {
            failure = "no message box";
            return;
        }
        // Read on the driver thread while the test thread is inside showMessage, which is the only
        // time the disabled state can be seen.
        disabledMeanwhile = !IsWindowEnabled(second.window);
        wintest::clickWindow(GetDlgItem(box, IDOK));
        if (!wintest::waitUntil([&] { return !IsWindow(box); })) {
            failure = "box stays";
            wintest::closeStuckWindow(box);
        }
    });
    delegate()->showMessage("Done", 1, nullptr);
    EXPECT_EQ(driver.failure(), "");
    EXPECT_TRUE(disabledMeanwhile);
    EXPECT_TRUE(IsWindowEnabled(second.window));
    EXPECT_TRUE(IsWindowEnabled(host->window));
}

TEST_F(PlatformTest, MessageOffTheUiThreadIsIgnored) {
    open();
    bool okRan = false;
    // Called from a thread that is not the interface's: the call returns without showing a box,
    // and the callback never runs.
    std::thread other([&] { delegate()->showMessage("Elsewhere", 1, [&] { okRan = true; }); });
    other.join();
    EXPECT_FALSE(okRan);
    // A 50 ms look is enough here because the call above has already returned by the time of the
    // join.
    EXPECT_EQ(wintest::waitForThreadWindow(thread, L"#32770", 50), nullptr);
}

// ---- The clipboard ----

TEST_F(PlatformTest, ClipboardRoundTrip) {
    open();
    // Includes an ampersand, multi-byte UTF-8 sequences and a CRLF line break, so the round trip
    // checks both the encoding and that line ends are kept as given.
    const std::string text = "Gain & Drive \xC3\xBC\xE2\x9C\x93 -12.5 dB\r\nsecond line";
    delegate()->setClipboardText(text);
    EXPECT_EQ(delegate()->clipboardText(), text);

    // What another program reads of it: the same UTF-16 text.
    ASSERT_TRUE(OpenClipboard(nullptr));
    // Read straight from the system clipboard as UTF-16 text, the way another program sees it,
    // instead of through the delegate.
    HANDLE data = GetClipboardData(CF_UNICODETEXT);
    ASSERT_NE(data, nullptr);
    const std::wstring seen(static_cast<const wchar_t*>(GlobalLock(data)));
    GlobalUnlock(data);
    CloseClipboard();
    EXPECT_EQ(seen, wide(text));

    // A clipboard holding only an image has no text.
    ASSERT_TRUE(OpenClipboard(nullptr));
    // After EmptyClipboard only a bitmap is on the clipboard, so clipboardText must answer an
    // empty string rather than fail or return stale text.
    EmptyClipboard();
    HBITMAP image = CreateBitmap(4, 4, 1, 32, nullptr);
    SetClipboardData(CF_BITMAP, image);
    CloseClipboard();
    EXPECT_EQ(delegate()->clipboardText(), "");
}

// ---- Text from the delegate ----

TEST_F(PlatformTest, TextsAreGdiTextsOnTheInterfacesBacking) {
    // Opened at scale 2 so the text's scale and its measured width can be compared after the
    // backing drops to scale 1.
    open(2.0f);
    std::unique_ptr<gui::Text> text(delegate()->createText());
    auto* gdi = dynamic_cast<gui::WindowsText*>(text.get());
    ASSERT_NE(gdi, nullptr);
    text->text = "Scale";
    EXPECT_FLOAT_EQ(gdi->scale(), 2.0f);
    const int atTwo = gdi->pixelWidth();
    // The text follows the interface's scale.
    ui->deviceBacking().setSystemScale(1.0f);
    EXPECT_EQ(gdi->renderState(), gui::WindowsText::NeedsMeasuring);
    EXPECT_LT(gdi->pixelWidth(), atTwo);
}

// ---- The EDIT field ----

struct FieldTest : PlatformTest {
    std::unique_ptr<gui::TextEditor> editor;
    gui::WindowsTextEditor* field = nullptr;
    int changes = 0;
    int closes = 0;
    int edits = 0;
    int tabs = 0;

    // The editor is destroyed before the interface, because its field window is a child of the
    // interface's window.
    void TearDown() override {
        editor.reset();
        PlatformTest::TearDown();
    }
    // Creates the editor and registers the counting handlers first. Handlers that a test adds
    // later run after these, as the rejecting test relies on.
    void make(const std::string& text, Rect frame = Rect(20, 20, 140, 40)) {
        editor.reset(delegate()->createTextEditor());
        field = dynamic_cast<gui::WindowsTextEditor*>(editor.get());
        ASSERT_NE(field, nullptr);
        editor->textObject()->text = text;
        editor->frame = frame;
        editor->textChangedEvent.addHandlerFunc([this](void*) { ++changes; });
        editor->closedEvent.addHandlerFunc([this](void*) { ++closes; });
        editor->editedEvent.addHandlerFunc([this](void*) { ++edits; });
        editor->tabEvent.addHandlerFunc([this](void*) { ++tabs; });
    }
    // beginEditing runs under the tree lock, as an editor's own handler would run it; the pump
    // then lets the new field take focus and select its text.
    void begin() {
        {
            gui::RootControl::LockGuard lock(ui->rootControl());
            editor->beginEditing();
        }
        ASSERT_NE(field->fieldWindow(), nullptr);
        wintest::pump(20);
    }
    std::wstring fieldText() { return wintest::windowText(field->fieldWindow()); }
    std::pair<DWORD, DWORD> selection() {
        DWORD from = 0;
        DWORD to = 0;
        // EM_GETSEL writes the start and end character positions of the selection into the two
        // DWORDs.
        SendMessageW(field->fieldWindow(), EM_GETSEL, reinterpret_cast<WPARAM>(&from), reinterpret_cast<LPARAM>(&to));
        return {from, to};
    }
    bool hostGotKey(WPARAM virtualKey) {
        for (const auto& k : host->keys) {
            if (k.first == WM_KEYDOWN && k.second == virtualKey) return true;
        }
        return false;
    }
};

TEST_F(FieldTest, TypedTextCommitsOnEnterAndTheKeyboardGoesBack) {
    open();
    make("12.5 dB");
    begin();
    HWND f = field->fieldWindow();
    EXPECT_EQ(GetParent(f), window());
    EXPECT_EQ(GetFocus(), f) << "the field has the keyboard";
    // "12.5 dB" has 7 characters, so a selection of 0 to 7 is the whole text.
    EXPECT_EQ(selection(), std::make_pair(DWORD{0}, DWORD{7})) << "the whole text is selected";
    // End collapses the selection, and Ctrl+A then selects everything again, so the typed "42"
    // replaces the text, which checks the field's Ctrl+A handling.
    wintest::tap(VK_END);
    wintest::chord(VK_CONTROL, 'A');
    wintest::typeKeys("42");
    ASSERT_TRUE(wintest::pumpUntil([&] { return fieldText() == L"42"; })) << "typed over the selection";
    EXPECT_GT(edits, 0);
    EXPECT_EQ(editor->textObject()->text.get(), "42") << "the text follows the field while typing";
    wintest::tap(VK_RETURN);
    // Enter commits: exactly one text change, accepted, the field window destroyed, and focus
    // returned to the host window that had it before begin().
    ASSERT_TRUE(wintest::pumpUntil([&] { return closes == 1; }));
    EXPECT_EQ(changes, 1);
    EXPECT_TRUE(editor->accepted.get());
    EXPECT_FALSE(editor->isEditing());
    EXPECT_FALSE(IsWindow(f));
    EXPECT_EQ(GetFocus(), host->window) << "the host has the keyboard again";
    // The digit '4' typed into the field must not reach the host as WM_KEYDOWN.
    EXPECT_FALSE(hostGotKey('4')) << "typing went to the field only";
}

TEST_F(FieldTest, EscapeCancelsWithoutCommitting) {
    open();
    make("abc");
    begin();
    wintest::typeKeys("99");
    ASSERT_TRUE(wintest::pumpUntil([&] { return fieldText() == L"99"; }));
    // Escape closes the field with no change event, and the field window handle is cleared.
    wintest::tap(VK_ESCAPE);
    ASSERT_TRUE(wintest::pumpUntil([&] { return closes == 1; }));
    EXPECT_EQ(changes, 0);
    EXPECT_EQ(field->fieldWindow(), nullptr);
    EXPECT_EQ(GetFocus(), host->window);
}

struct TabCase {
    bool shift;
    bool continueEditing;
};

TEST_F(FieldTest, TabCommitsAndHandsOverToTheNextField) {
    open();
    // Rows: plain Tab, Shift+Tab, and Tab with a handler that keeps editing in a new place.
    const TabCase cases[] = {{false, false}, {true, false}, {false, true}};
    for (const TabCase& c : cases) {
        SCOPED_TRACE(std::string(c.shift ? "Shift+Tab" : "Tab") + (c.continueEditing ? ", continued" : ""));
        make("1");
        if (c.continueEditing) {
            // The next field: the editor moves there and goes on.
            editor->tabEvent.addHandlerFunc([this](void*) {
                editor->frame = Rect(20, 60, 140, 80);
                editor->tabAction = gui::TextEditor::ContinueEditing;
            });
        }
        begin();
        wintest::typeKeys("7");
        ASSERT_TRUE(wintest::pumpUntil([&] { return fieldText() == L"7"; }));
        if (c.shift) {
            wintest::chord(VK_SHIFT, VK_TAB);
        } else {
            wintest::tap(VK_TAB);
        }
        ASSERT_TRUE(wintest::pumpUntil([&] { return tabs == 1; }));
        // The extra pump lets any close or move that follows the tab event arrive before the
        // checks.
        wintest::pump(30);
        EXPECT_EQ(changes, 1);
        // The Tab key must commit and never be inserted into the text.
        EXPECT_EQ(fieldText().find(L'\t'), std::wstring::npos);
        if (c.continueEditing) {
            EXPECT_TRUE(editor->isEditing());
            EXPECT_EQ(closes, 0);
            // After continuing, the committed "7" becomes the new starting text, and the field
            // sits at y 60 of the interface's window at scale 1.
            EXPECT_EQ(editor->startText, "7");
            RECT r{};
            GetWindowRect(field->fieldWindow(), &r);
            MapWindowPoints(nullptr, window(), reinterpret_cast<POINT*>(&r), 2);
            EXPECT_EQ(r.top, 60);
            EXPECT_EQ(GetFocus(), field->fieldWindow());
            gui::RootControl::LockGuard lock(ui->rootControl());
            editor->endEditing();
        } else {
            // Without continuation, tabAction tells the direction of the key, and the field closes
            // and returns focus to the host.
            EXPECT_EQ(editor->tabAction.get(), c.shift ? gui::TextEditor::TabBackward : gui::TextEditor::TabForward);
            ASSERT_TRUE(wintest::pumpUntil([&] { return closes == 1; }));
            EXPECT_EQ(GetFocus(), host->window);
        }
        // The editor and counters are reset so that each row starts with a fresh field and zero
        // counts.
        editor.reset();
        changes = closes = tabs = edits = 0;
    }
}

TEST_F(FieldTest, RejectedTextKeepsTheFieldOpenWithAllSelected) {
    open();
    make("5");
    // Runs after make's counting handler: the change is counted, and then accepted is set false,
    // which rejects the text.
    editor->textChangedEvent.addHandlerFunc([this](void*) { editor->accepted = false; });
    begin();
    wintest::typeKeys("500");
    ASSERT_TRUE(wintest::pumpUntil([&] { return fieldText() == L"500"; }));
    wintest::tap(VK_RETURN);
    ASSERT_TRUE(wintest::pumpUntil([&] { return changes == 1; }));
    wintest::pump(30);
    EXPECT_TRUE(editor->isEditing());
    EXPECT_EQ(closes, 0);
    // A rejected commit keeps the field open with "500" all selected, positions 0 to 3, ready to
    // be typed over.
    EXPECT_EQ(selection(), std::make_pair(DWORD{0}, DWORD{3}));
}

TEST_F(FieldTest, EnterInAMultiLineFieldStartsANewLine) {
    open();
    make("first");
    // A maximum width with word wrap makes the editor open a multi-line EDIT, in which Enter is
    // text instead of a commit.
    editor->textObject()->maxWidth = 120.0f;
    editor->textObject()->lineStyle = gui::Text::WordWrap;
    begin();
    EXPECT_NE(GetWindowLongPtrW(field->fieldWindow(), GWL_STYLE) & ES_MULTILINE, 0);
    wintest::tap(VK_END);
    wintest::tap(VK_RETURN);
    wintest::typeKeys("x");
    // Enter inserts a CRLF, so "first" becomes "first\r\nx"; the size in the message helps when
    // the break is different.
    ASSERT_TRUE(wintest::pumpUntil([&] { return fieldText() == L"first\r\nx"; })) << fieldText().size();
    EXPECT_EQ(changes, 0);
    EXPECT_TRUE(editor->isEditing());
}

TEST_F(FieldTest, FieldLiesOnTheScaledFrameInTheTextsFont) {
    open(2.0f);
    // Fractional edges test the rounding at scale 2.
    make("Frame", Rect(20.3f, 20.0f, 140.0f, 40.2f));
    editor->textObject()->size = 9.0f;
    editor->alignment = gui::AlignRight;
    begin();
    HWND f = field->fieldWindow();
    RECT r{};
    GetWindowRect(f, &r);
    MapWindowPoints(nullptr, window(), reinterpret_cast<POINT*>(&r), 2);
    // Each edge as floor(2 * v + 0.7).
    EXPECT_EQ(r.left, 41);
    EXPECT_EQ(r.top, 40);
    EXPECT_EQ(r.right, 280);
    EXPECT_EQ(r.bottom, 81);
    EXPECT_NE(GetWindowLongPtrW(f, GWL_STYLE) & ES_RIGHT, 0);
    LOGFONTW font{};
    GetObjectW(reinterpret_cast<HFONT>(SendMessageW(f, WM_GETFONT, 0, 0)), sizeof font, &font);
    // 9 pt at 192 dots per inch is 9 * 192 / 72 = 24 pixels; the negative value asks for character
    // height, not cell height.
    EXPECT_EQ(font.lfHeight, -24); // 9 pt at 192 dots per inch
    EXPECT_EQ(SendMessageW(f, EM_GETMARGINS, 0, 0), 0);
    // A frame change moves the field.
    editor->frame = Rect(10, 10, 60, 30);
    GetWindowRect(f, &r);
    MapWindowPoints(nullptr, window(), reinterpret_cast<POINT*>(&r), 2);
    EXPECT_EQ(r.left, 20);
    EXPECT_EQ(r.bottom, 60);
}

TEST_F(FieldTest, FieldOwnColoursComeFromTheTextAndWhatLiesUnder) {
    open();
    // A swatch under the field gives a known colour for colorUnderField to report; the field's
    // colours are used because systemColors is false.
    auto* swatch = new wintest::Swatch(ui.get(), Color(30, 60, 200));
    swatch->frame = Rect(0, 0, 200, 100);
    swatch->setParent(ui->rootControl());
    make("colour");
    editor->textObject()->color = Color(250, 240, 10);
    editor->systemColors = false;
    begin();
    EXPECT_EQ(field->colorUnderField(), Color(30, 60, 200, 255));
    // The parent window's colour query, as the field asks it when painting.
    HDC dc = GetDC(field->fieldWindow());
    // Sent to the interface's window as the EDIT would send it: the answer is the hollow brush,
    // and the text and background colours are set on the DC from the text's colour and the colour
    // under the field.
    const LRESULT brush = SendMessageW(window(), WM_CTLCOLOREDIT, reinterpret_cast<WPARAM>(dc),
                                       reinterpret_cast<LPARAM>(field->fieldWindow()));
    EXPECT_EQ(brush, reinterpret_cast<LRESULT>(GetStockObject(HOLLOW_BRUSH)));
    EXPECT_EQ(GetTextColor(dc), RGB(250, 240, 10));
    EXPECT_EQ(GetBkColor(dc), RGB(30, 60, 200));
    ReleaseDC(field->fieldWindow(), dc);
}

TEST_F(FieldTest, ClipboardKeysOfTheField) {
    open();
    make("copied text");
    begin();
    // The field opens with its whole text selected, so Ctrl+C copies all of "copied text".
    wintest::chord(VK_CONTROL, 'C');
    ASSERT_TRUE(wintest::pumpUntil([&] { return delegate()->clipboardText() == "copied text"; }));
    // Paste replaces the text after Ctrl+A, which checks that the clipboard keys reach the field
    // and not the host.
    delegate()->setClipboardText("77");
    wintest::chord(VK_CONTROL, 'A');
    wintest::chord(VK_CONTROL, 'V');
    ASSERT_TRUE(wintest::pumpUntil([&] { return fieldText() == L"77"; }));
}

TEST_F(FieldTest, ClickOutsideTheFieldCommitsAndCloses) {
    open();
    make("1");
    begin();
    wintest::typeKeys("2");
    ASSERT_TRUE(wintest::pumpUntil([&] { return fieldText() == L"2"; }));
    // A point in the interface's window outside the field's frame (20..140, 20..40); clicking it
    // commits the typed "2" and closes the field.
    POINT p{200, 150};
    ClientToScreen(window(), &p);
    wintest::clickScreen(p.x, p.y);
    ASSERT_TRUE(wintest::pumpUntil([&] { return closes == 1; }));
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(editor->textObject()->text.get(), "2");
}

// ---- Native popup menus ----

struct MenuTest : PlatformTest {
    std::unique_ptr<gui::PopupMenu> menu;
    std::vector<std::string> chosen;

    // Appends an item to a menu or to a submenu; the handler captures the title by value for
    // recording.
    gui::MenuItem* add(gui::Menu* into, const std::string& title) {
        auto* item = new gui::MenuItem(title);
        item->chosenEvent.addHandlerFunc([this, title](void*) { chosen.push_back(title); });
        into->appendItem(item);
        return item;
    }
    // Gain & Drive, a separator, a checked grey item, a hidden item, a submenu of two, Last.
    void build() {
        // The check that the delegate made a WindowsPopupMenu also ends build() through ASSERT if
        // it did not.
        menu.reset(delegate()->createPopupMenu());
        ASSERT_NE(dynamic_cast<gui::WindowsPopupMenu*>(menu.get()), nullptr);
        add(menu.get(), "Gain & Drive");
        menu->addSeparator();
        gui::MenuItem* grey = add(menu.get(), "Checked grey");
        grey->checkMark = true;
        grey->enabled = false;
        add(menu.get(), "Hidden")->visible = false;
        gui::MenuItem* sub = add(menu.get(), "Sub");
        add(sub, "Sub one");
        add(sub, "Sub two");
        add(menu.get(), "Last");
    }
    void popup() {
        // popup runs under the tree lock and, like the message box, returns only after the menu
        // has closed.
        gui::RootControl::LockGuard lock(ui->rootControl());
        menu->popup(Rect(40, 30, 120, 50));
    }
};

struct NativeItem {
    std::wstring text;
    UINT type;
    UINT state;
    UINT id;
    bool submenu;
};

// Lists a native menu's items by position. cch is one less than the buffer so that the item text
// always fits with its terminating null.
std::vector<NativeItem> nativeItems(HMENU menu) {
    std::vector<NativeItem> items;
    const int count = GetMenuItemCount(menu);
    for (int i = 0; i < count; ++i) {
        wchar_t text[128] = {};
        MENUITEMINFOW info{};
        info.cbSize = sizeof info;
        info.fMask = MIIM_STATE | MIIM_ID | MIIM_SUBMENU | MIIM_FTYPE | MIIM_STRING;
        info.dwTypeData = text;
        info.cch = 127;
        GetMenuItemInfoW(menu, static_cast<UINT>(i), TRUE, &info);
        items.push_back({text, info.fType, info.fState, info.wID, info.hSubMenu != nullptr});
    }
    return items;
}

constexpr UINT kMenuGetHandle = 0x01E1; // MN_GETHMENU

TEST_F(MenuTest, ItemsShowAsBuiltAndTheMouseChoosesOne) {
    open();
    build();
    std::vector<NativeItem> items;
    std::vector<NativeItem> subItems;
    POINT topLeft{};
    Driver driver([&](std::string& failure) {
        // Popup menu windows have their own system class, distinct from the dialog class.
        HWND shown = wintest::waitForThreadWindow(thread, L"#32768");
        if (shown == nullptr) {
            failure = "no menu";
            return;
        }
        // The HMENU is asked from the shown menu window, so the items are read as the system shows
        // them while the menu is open.
        HMENU native = reinterpret_cast<HMENU>(SendMessageW(shown, kMenuGetHandle, 0, 0));
        items = nativeItems(native);
        // Native position 3 is "Sub", because the hidden item is left out of the native menu.
        if (items.size() > 3) subItems = nativeItems(GetSubMenu(native, 3));
        RECT r{};
        GetWindowRect(shown, &r);
        topLeft = {r.left, r.top};
        wintest::writePng(wintest::grab(nullptr, r.right, r.bottom), "windows-menu-screen");
        RECT item{};
        // Position 4 is "Last". The pointer first moves there and the test waits until the item
        // lights up before the click, so the click lands on an item the menu already tracks.
        if (!GetMenuItemRect(nullptr, native, 4, &item)) {
            failure = "no item rectangle";
            wintest::tap(VK_ESCAPE);
            return;
        }
        wintest::moveMouseTo((item.left + item.right) / 2, (item.top + item.bottom) / 2);
        if (!wintest::waitUntil([&] { return (GetMenuState(native, 4, MF_BYPOSITION) & MF_HILITE) != 0; })) {
            failure = "the pointer does not light the item";
            wintest::tap(VK_ESCAPE);
            return;
        }
        wintest::mouseButton(MOUSEEVENTF_LEFTDOWN);
        wintest::mouseButton(MOUSEEVENTF_LEFTUP);
    });
    popup();
    // ASSERT because the later checks read `items`, which stays empty when the driver failed
    // early.
    ASSERT_EQ(driver.failure(), "");
    EXPECT_EQ(chosen, std::vector<std::string>{"Last"});

    // Below the rectangle's bottom-left corner (the window sits at (10, 20) of the host, at
    // the screen's origin).
    EXPECT_EQ(topLeft.x, 10 + 40);
    EXPECT_EQ(topLeft.y, 20 + 50);
    ASSERT_EQ(items.size(), 5u);
    // The ampersand doubled: shown as itself, no shortcut letter.
    EXPECT_EQ(items[0].text, L"Gain && Drive");
    // Ids follow build order: Gain & Drive 1, separator 2, Checked grey 3, Hidden none, Sub 4, Sub
    // one 5, Sub two 6, Last 7.
    EXPECT_EQ(items[0].id, 1u);
    EXPECT_NE(items[1].type & MFT_SEPARATOR, 0u);
    EXPECT_EQ(items[2].text, L"Checked grey");
    EXPECT_NE(items[2].state & MFS_CHECKED, 0u);
    EXPECT_NE(items[2].state & MFS_GRAYED, 0u);
    EXPECT_EQ(items[2].id, 3u);
    // The hidden item takes no number; a submenu's items are numbered after it.
    EXPECT_EQ(items[3].text, L"Sub");
    EXPECT_TRUE(items[3].submenu);
    EXPECT_EQ(items[3].id, 4u);
    ASSERT_EQ(subItems.size(), 2u);
    EXPECT_EQ(subItems[0].id, 5u);
    EXPECT_EQ(subItems[1].text, L"Sub two");
    EXPECT_EQ(subItems[1].id, 6u);
    EXPECT_EQ(items[4].text, L"Last");
    EXPECT_EQ(items[4].id, 7u);
    EXPECT_EQ(items[4].state & (MFS_CHECKED | MFS_GRAYED), 0u);
}

TEST_F(MenuTest, KeyboardChoosesItemsAndSubItemsAndEscapeChoosesNothing) {
    open();
    build();
    struct KeyCase {
        std::vector<WORD> keys;
        std::vector<std::string> expected;
    };
    // Down then Return picks the first item. Up, Up, Right, Down, Return reaches "Sub two" through
    // the submenu. Escape closes the menu without a choice.
    const KeyCase cases[] = {
        {{VK_DOWN, VK_RETURN}, {"Gain & Drive"}},
        {{VK_UP, VK_UP, VK_RIGHT, VK_DOWN, VK_RETURN}, {"Sub two"}},
        {{VK_DOWN, VK_ESCAPE}, {}},
    };
    for (const KeyCase& c : cases) {
        SCOPED_TRACE(c.keys.size());
        chosen.clear();
        Driver driver([&](std::string& failure) {
            HWND shown = wintest::waitForThreadWindow(thread, L"#32768");
            if (shown == nullptr) {
                failure = "no menu";
                return;
            }
            for (WORD k : c.keys) wintest::tap(k);
            // The menu may be hidden or destroyed when it ends; either counts. When it stays, two
            // Escapes close the submenu and then the menu, so popup returns.
            if (!wintest::waitUntil([&] { return !IsWindowVisible(shown) || !IsWindow(shown); })) {
                failure = "menu stays";
                wintest::tap(VK_ESCAPE);
                wintest::tap(VK_ESCAPE);
            }
        });
        popup();
        EXPECT_EQ(driver.failure(), "");
        EXPECT_EQ(chosen, c.expected);
        // Checked after each run, whether an item was chosen or not.
        EXPECT_EQ(ui->popupMenuState, 1);
    }
}

TEST_F(MenuTest, PopupOffTheUiThreadShowsNothing) {
    open();
    build();
    bool opened = false;
    menu->openingEvent.addHandlerFunc([&](void*) { opened = true; });
    // A popup from another thread does nothing: not even openingEvent fires.
    std::thread other([&] { menu->popup(Rect(0, 0, 10, 10)); });
    other.join();
    EXPECT_FALSE(opened);
}

// ---- The common dialogs ----

// Reads a folder's entries once.
void listFolder(const std::wstring& folder) {
    WIN32_FIND_DATAW entry{};
    HANDLE search = FindFirstFileW((folder + L"\\*").c_str(), &entry);
    if (search == INVALID_HANDLE_VALUE) return;
    while (FindNextFileW(search, &entry)) {
    }
    FindClose(search);
}

// Makes a folder under the temp path, named with the process id so that separate runs do not share
// it; an existing folder is reused, since CreateDirectoryW's failure is ignored.
std::string scratchFolder(const std::string& name) {
    wchar_t temp[MAX_PATH] = {};
    GetTempPathW(MAX_PATH, temp);
    std::wstring parent(temp);
    std::wstring folder = parent + wide(name) + L"-" + std::to_wstring(GetCurrentProcessId());
    CreateDirectoryW(folder.c_str(), nullptr);
    // The folder and its parent were just written, so under wine on a file system that keeps
    // access times lazily (relatime) their next reading moves their access times. The folder
    // dialog reads them while it builds its tree and again when it looks up the preselected
    // path, and wine's shell matches tree items by their whole item data, access time
    // included: a time that moved in between leaves the preselection on an ancestor. Reading
    // both now settles their times before any dialog sees them.
    listFolder(folder);
    // The temp path ends in a backslash; trimming it lists the parent itself rather than a path
    // with a doubled separator.
    listFolder(parent.substr(0, parent.find_last_not_of(L'\\') + 1));
    // Widens each UTF-16 unit back to char16_t, the form wideToUtf8 takes.
    const std::u16string w(folder.begin(), folder.end());
    return wideToUtf8(w);
}

TEST(WindowsDialogTexts, FilterPromptAndPreselection) {
    // The explicit length keeps the embedded nulls, which the literal constructor would stop at:
    // "Presets (*.qvp)" is 15 characters plus a null, "*.qvp" is 5 plus a null, and the final null
    // makes 23.
    EXPECT_EQ(gui::WindowsOpenSaveDialog::nativeFilter("Presets (*.qvp)|*.qvp"),
              std::u16string(u"Presets (*.qvp)\0*.qvp\0\0", 23));
    EXPECT_EQ(gui::WindowsOpenSaveDialog::nativeFilter("A|*.a|B|*.*"), std::u16string(u"A\0*.a\0B\0*.*\0\0", 13));
    // nativePrompt adds a colon unless the prompt already ends in one, and leaves an empty prompt
    // empty.
    EXPECT_EQ(gui::WindowsSelectFolderDialog::nativePrompt("Choose a folder"), "Choose a folder:");
    EXPECT_EQ(gui::WindowsSelectFolderDialog::nativePrompt("Choose:"), "Choose:");
    EXPECT_EQ(gui::WindowsSelectFolderDialog::nativePrompt(""), "");
    // preselection drops a trailing separator but keeps it on a drive root, where "C:" alone would
    // mean something else.
    EXPECT_EQ(gui::WindowsSelectFolderDialog::preselection("C:\\Presets\\"), "C:\\Presets");
    EXPECT_EQ(gui::WindowsSelectFolderDialog::preselection("C:\\Presets"), "C:\\Presets");
    EXPECT_EQ(gui::WindowsSelectFolderDialog::preselection("C:\\"), "C:\\");
}

struct DialogTest : PlatformTest {};

TEST_F(DialogTest, SaveDialogAnsweredByAFileNameWritesThatFile) {
    open();
    const std::string folder = scratchFolder("torvex-save");
    std::unique_ptr<gui::OpenSaveDialog> dialog(delegate()->createOpenSaveDialog());
    dialog->filter = "Quorvanta Presets (*.qvp)|*.qvp|All Files (*.*)|*.*";
    // The default extension is what turns the typed "mypreset" into "mypreset.qvp".
    dialog->defaultExtension = "qvp";
    dialog->initialFolder = folder;
    int finished = 0;
    // As the editor saves a preset: the file is written when the dialog tells its path.
    dialog->finishedEvent.addHandlerFunc([&](void*) {
        ++finished;
        if (dialog->succeeded.get()) {
            const std::u16string p = utf8ToWide(dialog->path.get());
            HANDLE file = CreateFileW(reinterpret_cast<LPCWSTR>(p.c_str()), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
            DWORD written = 0;
            WriteFile(file, "preset", 6, &written, nullptr);
            CloseHandle(file);
        }
    });
    bool otherDisabled = false;
    Driver driver([&](std::string& failure) {
        HWND shown = wintest::waitForThreadWindow(thread, L"#32770");
        if (shown == nullptr) {
            failure = "no dialog";
            return;
        }
        // The host window is disabled only while the dialog's loop runs, so it is read here, on
        // the driver thread.
        otherDisabled = !IsWindowEnabled(host->window);
        // The file name field: its own edit (edt1), or the edit inside the name box (cmb13,
        // an extended combo box holding a combo box holding the edit).
        HWND name = GetDlgItem(shown, 0x480);
        if (name == nullptr) {
            if (HWND box = GetDlgItem(shown, 0x47C)) {
                EnumChildWindows(
                    box,
                    [](HWND w, LPARAM data) -> BOOL {
                        wchar_t cls[16] = {};
                        GetClassNameW(w, cls, 16);
                        if (std::wstring(cls) != L"Edit") return TRUE;
                        *reinterpret_cast<HWND*>(data) = w;
                        return FALSE;
                    },
                    reinterpret_cast<LPARAM>(&name));
            }
        }
        if (name == nullptr) {
            // Without a name field, the failure lists every child's class and id, to show which
            // layout the dialog had, and Escape then ends the dialog.
            failure = "no name field:";
            EnumChildWindows(
                shown,
                [](HWND w, LPARAM data) -> BOOL {
                    wchar_t cls[64] = {};
                    GetClassNameW(w, cls, 64);
                    char line[160];
                    std::snprintf(line, sizeof line, " %ls#%x", cls, GetDlgCtrlID(w));
                    *reinterpret_cast<std::string*>(data) += line;
                    return TRUE;
                },
                reinterpret_cast<LPARAM>(&failure));
            wintest::tap(VK_ESCAPE);
            return;
        }
        wintest::clickWindow(name);
        // Focus belongs to the test's thread, so it is read with GetGUIThreadInfo for that thread;
        // GetFocus on this thread would not see it.
        if (!wintest::waitUntil([&] {
                GUITHREADINFO info{};
                info.cbSize = sizeof info;
                return GetGUIThreadInfo(thread, &info) && info.hwndFocus == name;
            })) {
            failure = "the name field does not take the keyboard";
        }
        wintest::chord(VK_CONTROL, 'A');
        wintest::typeKeys("mypreset");
        if (!wintest::waitUntil([&] { return wintest::windowText(name) == L"mypreset"; })) failure += "typing; ";
        wintest::tap(VK_RETURN);
        if (!wintest::waitUntil([&] { return !IsWindow(shown); })) {
            failure += "dialog stays; ";
            wintest::closeStuckWindow(shown);
        }
    });
    {
        gui::RootControl::LockGuard lock(ui->rootControl());
        // Passing true, as the save dialog; the call returns once the dialog has ended.
        dialog->show(true);
    }
    ASSERT_EQ(driver.failure(), "");
    EXPECT_TRUE(otherDisabled);
    EXPECT_TRUE(IsWindowEnabled(host->window));
    EXPECT_EQ(finished, 1);
    EXPECT_TRUE(dialog->succeeded.get());
    // The dialog joins the initial folder, the typed name and the default extension.
    EXPECT_EQ(dialog->path.get(), folder + "\\mypreset.qvp");
    std::ifstream written(dialog->path.get(), std::ios::binary);
    std::stringstream content;
    content << written.rdbuf();
    EXPECT_EQ(content.str(), "preset");
    DeleteFileW(reinterpret_cast<LPCWSTR>(utf8ToWide(dialog->path.get()).c_str()));
}

TEST_F(DialogTest, CancelledOpenDialogKeepsThePath) {
    open();
    std::unique_ptr<gui::OpenSaveDialog> dialog(delegate()->createOpenSaveDialog());
    dialog->filter = "All Files (*.*)|*.*";
    dialog->path = "C:\\kept.qvp";
    int finished = 0;
    dialog->finishedEvent.addHandlerFunc([&](void*) { ++finished; });
    Driver driver([&](std::string& failure) {
        HWND shown = wintest::waitForThreadWindow(thread, L"#32770");
        if (shown == nullptr) {
            failure = "no dialog";
            return;
        }
        wintest::clickWindow(GetDlgItem(shown, IDCANCEL));
        if (!wintest::waitUntil([&] { return !IsWindow(shown); })) {
            failure = "dialog stays";
            wintest::closeStuckWindow(shown);
        }
    });
    // Passing false, the open dialog of this test; cancelling leaves the path that was set before
    // untouched.
    dialog->show(false);
    ASSERT_EQ(driver.failure(), "");
    EXPECT_EQ(finished, 1);
    EXPECT_FALSE(dialog->succeeded.get());
    EXPECT_EQ(dialog->path.get(), "C:\\kept.qvp");
}

TEST_F(DialogTest, FolderDialogAnswersThePreselectedFolderWithASeparator) {
    open();
    const std::string folder = scratchFolder("torvex-folder");
    std::unique_ptr<gui::SelectFolderDialog> dialog(delegate()->createSelectFolderDialog());
    // A trailing separator goes in, and the answer must keep it, as the last check expects.
    dialog->folder = folder + "\\";
    dialog->prompt = "Choose the preset folder";
    int finished = 0;
    dialog->finishedEvent.addHandlerFunc([&](void*) { ++finished; });
    bool promptShown = false;
    Driver driver([&](std::string& failure) {
        HWND shown = wintest::waitForThreadWindow(thread, L"#32770");
        if (shown == nullptr) {
            failure = "no dialog";
            return;
        }
        // The prompt may be placed after the dialog first shows, so the driver waits for it for up
        // to 2 s and then records whether it appeared.
        wintest::waitUntil([&] { return wintest::childShows(shown, L"Choose the preset folder:"); }, 2000);
        promptShown = wintest::childShows(shown, L"Choose the preset folder:");
        wintest::clickWindow(GetDlgItem(shown, IDOK));
        if (!wintest::waitUntil([&] { return !IsWindow(shown); })) {
            failure = "dialog stays";
            wintest::closeStuckWindow(shown);
        }
    });
    dialog->show();
    ASSERT_EQ(driver.failure(), "");
    EXPECT_TRUE(promptShown);
    EXPECT_EQ(finished, 1);
    EXPECT_TRUE(dialog->succeeded.get());
    EXPECT_EQ(dialog->folder.get(), folder + "\\");
}

} // namespace
