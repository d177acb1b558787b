/*
 * Tests the About dialog and its GenericDialog base inside a test editor: date formatting, the
 * lines and layout of the About box, how it covers and follows the root, closing by a click, and
 * buttons added with a style. DialogFixture builds a DialogEditor on a 720 by 368
 * EditorTestInterface with an EditorTestPlugin. SetUp gives every test a dialog style whose
 * content starts at (124, 29) and whose buttons take their size from a loaded image. The helpers
 * read label texts out of the dialog's image, click in root coordinates and search the root's
 * children, so each test drives the dialog only through the editor's interface.
 */
#include <gtest/gtest.h>

#include <ctime>
#include <string>
#include <vector>

#include "editor/Dialogs.h"
#include "editor/GenericPluginInterfaceBase.h"
#include "foundation/VersionInfo.h"
#include "gui/Animation.h"
#include "gui/Text.h"
#include "gui/draw/Bitmap.h"
#include "gui/widgets/MultiLabel.h"
#include "gui/widgets/Shape.h"
#include "tests/editor/EditorTestInterface.h"
#include "tests/editor/EditorTestPlugin.h"

namespace {

// The month goes straight into the zero-based tm_mon, so date(2024, 2, 5) is March 5, 2024; months
// outside 0 to 11 are passed through unchanged for formatDate to handle.
std::tm date(int year, int month, int day) {
    std::tm t{};
    t.tm_year = year - 1900;
    t.tm_mon = month;
    t.tm_mday = day;
    return t;
}

TEST(AboutDate, EnglishMonthDayAndYear) {
    struct Case { std::tm date; const char* text; };
    // The last two cases hold months outside 0 to 11; the expected texts show -1 coming out as
    // January and 12 as December.
    for (const Case& c : {Case{date(2024, 2, 5), "March 5, 2024"}, Case{date(1999, 11, 31), "December 31, 1999"},
                          Case{date(2026, -1, 1), "January 1, 2026"}, Case{date(2026, 12, 1), "December 1, 2026"}}) {
        EXPECT_EQ(AboutDialog::formatDate(c.date), c.text);
    }
    // The library's own date is a real one.
    const std::tm built = AboutDialog::libraryBuildDate();
    // Only bounds are checked, since the library's build date is not fixed.
    EXPECT_GE(built.tm_year + 1900, 2024);
    EXPECT_GE(built.tm_mday, 1);
    EXPECT_LE(built.tm_mday, 31);
}

// A generic plug-in interface with an animator of its own, so the controls made under it can share
// it (ButtonsTakeTheStyleAndAFixedWidth compares a button's animator with getAnimator()); it keeps
// the interface as EditorTestInterface for typed access to its root and message queue.
class DialogEditor : public GenericPluginInterfaceBase {
public:
    DialogEditor(EditorTestInterface* ui, GenericPlugin* plugin) : GenericPluginInterfaceBase(ui, plugin), ui(ui) {
        setAnimator(new gui::Animator(ui));
    }
    EditorTestInterface* ui;
};

struct DialogFixture : ::testing::Test {
    EditorTestPlugin plugin;
    // Built in the member initializer, before SetUp, because SetUp needs editor->ui; TearDown
    // deletes it.
    DialogEditor* editor = new DialogEditor(new EditorTestInterface(720, 368), &plugin);
    GenericDialog::Style* style = nullptr;
    gui::Button::Style* buttonStyle = nullptr;

    void SetUp() override {
        style = new GenericDialog::Style(editor->ui);
        buttonStyle = new gui::Button::Style(editor->ui);
        // fitToImages sizes the button style from this image, which gives the height that
        // ButtonsTakeTheStyleAndAFixedWidth expects.
        buttonStyle->images[gui::Button::Style::NormalBackground].load("ButtonDialogNormal.png");
        buttonStyle->fitToImages();
        style->backgroundImage = "DialogGeneric.png";
        style->buttonStyle = buttonStyle;
        // Positions in the tests are measured from this origin: both the date line's left edge and
        // the OK button's left edge are 124.
        style->contentOrigin = gui::Point(124, 29);
    }
    void TearDown() override { delete editor; }

    // The build date is fixed at March 5, 2024, so the date line does not depend on the build; an
    // empty format leaves the dialog's own format line.
    AboutContent content(const std::string& version, const std::string& format = "") {
        AboutContent c = AboutContent::fromVersion(VersionInfo("Torvex", version, "Copyright (c) Quorvanta"));
        c.buildDate = date(2024, 2, 5);
        c.formatText = format;
        return c;
    }
    // Walks the image's children in their order and keeps the first line of each label, skipping
    // children that are not labels, so the result lists the label texts in the order the dialog
    // added them.
    std::vector<std::string> texts(const GenericDialog* dialog) const {
        std::vector<std::string> out;
        for (gui::Control* child : dialog->image->children())
            if (auto* label = dynamic_cast<gui::Label*>(child)) out.push_back(label->line(0)->text.get());
        return out;
    }
    // Presses and releases the left button at one point in root coordinates; the release passes no
    // input flags, since no button is held any more.
    void click(gui::Point at) {
        editor->ui->root->mouseDownFromWindow(gui::LeftButton, at, gui::InputFlags::LeftButton);
        editor->ui->root->mouseUpFromWindow(gui::LeftButton, at, 0);
    }
    bool isChildOfRoot(const gui::Control* c) const {
        for (gui::Control* child : editor->ui->root->children())
            if (child == c) return true;
        return false;
    }
};

TEST_F(DialogFixture, AboutBoxShowsTheVersionRecordsLines) {
    auto* about = new AboutDialog(editor, style, content("1.31"));
    const std::vector<std::string> expected = {"Torvex", "version 1.31", "(64-bit)", "support@quorvanta.com",
                                               "www.quorvanta.com", "March 5, 2024", "Copyright (c) Quorvanta",
                                               "CLAP plug-in format"};
    EXPECT_EQ(texts(about), expected);
    // The name line is bold, the bit width dimmed beside the version.
    auto labels = about->image->children();
    // Children 0, 1 and 2 are the name, version and bit-width labels, in the order of the expected
    // texts; the bit-width label sits 6 to the right of the version.
    EXPECT_TRUE(static_cast<gui::Label*>(labels[0])->line(0)->bold.get());
    EXPECT_EQ(labels[2]->alpha.get(), 160);
    EXPECT_FLOAT_EQ(labels[2]->frame.get().left, labels[1]->frame.get().right + 6);
    // Child 5 is the date line, sixth in the expected texts; it starts at the style's content
    // origin x.
    EXPECT_FLOAT_EQ(labels[5]->frame.get().left, 124);
    EXPECT_FLOAT_EQ(labels[5]->frame.get().top, 29 + 84);
}

TEST_F(DialogFixture, MajorVersionSuffixAndFormatLine) {
    struct Case { const char* version; const char* format; const char* name; const char* last; };
    for (const Case& c : {Case{"1.0", "", "Torvex", "CLAP plug-in format"}, Case{"3.1", "", "Torvex 3", "CLAP plug-in format"},
                          Case{"2.0", "VST3 plug-in format", "Torvex 2", "VST3 plug-in format"}}) {
        // A fresh dialog per case, deleted at the end of the loop so the next case starts with no
        // dialog open.
        auto* about = new AboutDialog(editor, style, content(c.version, c.format));
        const auto lines = texts(about);
        // In these cases version 1.0 keeps the bare name while 2.0 and 3.1 append their major
        // number; a non-empty format replaces the last line.
        EXPECT_EQ(lines.front(), c.name) << c.version;
        EXPECT_EQ(lines.back(), c.last) << c.version;
        delete about;
    }
}

// The dialog covers the root and stays over it when the root grows; its image, anchored on
// no side, stays centred and keeps its size.
TEST_F(DialogFixture, CoversTheRootWithTheImageCentred) {
    auto* about = new AboutDialog(editor, style, content("1.0"));
    EXPECT_EQ(about->frame.get(), editor->ui->root->localRect());
    const gui::Rect image = about->image->frame.get();
    // With the image 420 wide and 220 high, on the 720 by 368 root it sits at (150, 74), and after
    // the root grows to 926 by 560 it sits at (253, 170).
    EXPECT_FLOAT_EQ(image.width(), 420);
    EXPECT_FLOAT_EQ(image.left, (720 - 420) / 2.0f);
    EXPECT_FLOAT_EQ(image.top, (368 - 220) / 2.0f);
    editor->ui->root->setBounds(0, 0, 926, 560);
    EXPECT_EQ(about->frame.get(), editor->ui->root->localRect());
    const gui::Rect moved = about->image->frame.get();
    EXPECT_FLOAT_EQ(moved.left, (926 - 420) / 2.0f);
    EXPECT_FLOAT_EQ(moved.top, (560 - 220) / 2.0f);
    EXPECT_FLOAT_EQ(moved.width(), image.width());
    EXPECT_FLOAT_EQ(moved.height(), image.height());
}

// A click on a label closes the box like a click elsewhere on its image: the labels let the
// pointer through, and the dialog is deleted by the editor's close message, not in the click.
TEST_F(DialogFixture, ClickOnTheImageOrALabelCloses) {
    for (bool onLabel : {false, true}) {
        auto* about = new AboutDialog(editor, style, content("1.0"));
        const gui::Rect image = about->image->frame.get();
        const gui::Rect label = about->image->children()[0]->frame.get();
        // The label point is 2 right of and 4 below the first label's corner, moved into root
        // coordinates by adding the image's origin; the other point is (30, 180) inside the image.
        const gui::Point at = onLabel ? gui::Point(image.left + label.left + 2, image.top + label.top + 4)
                                      : gui::Point(image.left + 30, image.top + 180);
        click(at);
        // Right after the click the dialog is still open and still under the root; only draining
        // the UI queue runs the close.
        EXPECT_EQ(editor->openDialog, about) << onLabel;
        EXPECT_TRUE(isChildOfRoot(about));
        editor->ui->drainMessages(gui::UserInterface::UIQueue);
        EXPECT_EQ(editor->openDialog, nullptr);
        EXPECT_FALSE(isChildOfRoot(about)) << onLabel;
    }
}

TEST_F(DialogFixture, ButtonsTakeTheStyleAndAFixedWidth) {
    GenericDialog dialog(editor, style);
    // Takes the fixed width 140 and the title; the button gets the style's look and the editor's
    // animator.
    gui::Button* ok = dialog.addButton(140, "OK");
    EXPECT_EQ(ok->textLine(0)->text.get(), "OK");
    EXPECT_EQ(ok->animator, editor->getAnimator());
    EXPECT_EQ(ok->frame.get(), gui::Rect(124, 169, 234, 169 + buttonStyle->height.get()));
    // The constructor puts the dialog under the root, as the About tests show; detaching this
    // stack object first keeps the root from holding it once it goes out of scope.
    dialog.setParent(nullptr);
}

} // namespace
