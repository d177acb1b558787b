/*
 * Checks the standard editor that QuorvantaPluginInterface builds over a test user interface and a
 * sized test plugin. Each test gets a fresh editor of 720 by 368, and open() can rebuild it at
 * another size. The tests cover the styles taken from the artwork, the final opening step in
 * setUpHelpHint(), the placement of the help hint beside the Help button, the one-time welcome
 * text kept in process-wide shared settings, and the MIDI-learn overlay. They also cover the About
 * dialog, a gradient background and a rendering at system scale 2. Hint timing is driven by
 * advancing the UI clock.
 */
#include <gtest/gtest.h>

#include <string>

#include "editor/MidiLearnController.h"
#include "editor/ParameterValueDisplay.h"
#include "editor/QuorvantaPluginInterface.h"
#include "gui/Animation.h"
#include "gui/BitmapResourceList.h"
#include "gui/Text.h"
#include "gui/draw/Bitmap.h"
#include "gui/draw/Canvas.h"
#include "gui/widgets/ImageLabel.h"
#include "gui/widgets/Light.h"
#include "gui/widgets/Shape.h"
#include "gui/PngFileWriter.h"
#include "tests/editor/EditorTestInterface.h"
#include "tests/editor/GenericInterfaceTestSupport.h"

namespace {

using gui::Button;

// Treats a missing bitmap and one with empty pixel bounds alike.
bool isEmpty(const gui::Bitmap* b) { return b == nullptr || b->pixelBounds().isEmpty(); }

struct StandardFixture : ::testing::Test {
    SizedTestPlugin plugin;
    HostWindowDouble host;
    QuorvantaPluginInterface* editor = nullptr;
    EditorTestInterface* ui = nullptr;

    void SetUp() override { open(720, 368); }
    void TearDown() override { delete editor; }
    // Deletes any previous editor before building a new interface and editor, so a test can reopen
    // at a different size.
    void open(float width, float height) {
        delete editor;
        ui = new EditorTestInterface(width, height);
        editor = new QuorvantaPluginInterface(ui, &plugin, &host);
    }
    // The settings are process-wide, so a change made by one editor is seen by the next.
    GenericPlugin::SharedSettings& shared() { return *GenericPlugin::processState().sharedSettings; }
    gui::ImageLabel* hint() { return editor->hintLabel; }
    // Returns an empty string when the label is missing or hidden, which lets tests compare
    // against "".
    std::string shownHint() { return hint() != nullptr && hint()->visible.get() ? hint()->text()->text.get() : ""; }
    // Returns the first GenericDialog among the root's children, or null when none is open.
    GenericDialog* openDialogChild() {
        for (gui::Control* c : ui->root->children())
            if (auto* d = dynamic_cast<GenericDialog*>(c)) return d;
        return nullptr;
    }
};

TEST_F(StandardFixture, ArtworkGivesTheStandardStyles) {
    ASSERT_NE(editor->getAnimator(), nullptr);
    // The animator runs at 15 frames per second from the start.
    EXPECT_EQ(editor->getAnimator()->frameRate.get(), 15);
    EXPECT_TRUE(editor->getAnimator()->running.get());

    Button::Style* dialog = editor->dialogButtonStyle;
    // The dialog button is as wide as its normal background image.
    EXPECT_FLOAT_EQ(dialog->width.get(), dialog->image(Button::Style::NormalBackground)->width.get());
    EXPECT_FALSE(isEmpty(dialog->image(Button::Style::PressedBackground)));
    EXPECT_EQ(dialog->textColor.get(), gui::Color(0, 0, 0, 255));

    Button::Style* remove = editor->removeIconStyle;
    EXPECT_FALSE(isEmpty(remove->image(Button::Style::IconOff)));
    EXPECT_FLOAT_EQ(remove->width.get(), 12);
    EXPECT_FLOAT_EQ(remove->height.get(), 12);
    EXPECT_EQ(remove->iconAlpha.get(), 128);

    // The library has ButtonBarNormal, so the bar style takes its images and grey text.
    Button::Style* bar = editor->barButtonStyle;
    EXPECT_FALSE(isEmpty(bar->image(Button::Style::IconOn)));
    EXPECT_GT(bar->width.get(), 0);
    EXPECT_EQ(bar->textColor.get(), gui::Color(200, 200, 200, 255));

    EXPECT_FALSE(isEmpty(editor->lightStyle->offImage));
    EXPECT_FALSE(isEmpty(editor->lightStyle->onImage));
    EXPECT_EQ(editor->dialogStyle->backgroundImage.get(), "DialogGeneric.png");
    EXPECT_EQ(editor->dialogStyle->buttonStyle.get(), dialog);
    EXPECT_EQ(editor->dialogStyle->contentOrigin.get(), gui::Point(124, 29));
    EXPECT_EQ(editor->dialogStyle->value.get(), 192);
    EXPECT_EQ(editor->backgroundImageName, "Background.png");
}

// The last step of building an editor: the value display's look, the help-hint label, the
// shared images marked loaded, dropped presets accepted, the background loaded.
TEST_F(StandardFixture, SetUpHelpHintFinishesOpening) {
    // Switched off so that the welcome text does not show in this test.
    shared().showWelcomeHint = false;
    editor->setUpHelpHint();
    ParameterValueDisplay* display = editor->getValueDisplay();
    ASSERT_NE(display, nullptr);
    EXPECT_FALSE(display->background.empty());
    EXPECT_FLOAT_EQ(display->minimumWidth.get(), 48);
    EXPECT_EQ(display->hitThreshold.get(), 255);
    EXPECT_FALSE(display->visible.get());
    EXPECT_EQ(display->line(1)->color.get(), gui::Color(0, 0, 0, 210));
    // The value display is added as the root's last child.
    EXPECT_EQ(ui->root->children().back(), display);

    ASSERT_NE(hint(), nullptr);
    EXPECT_EQ(hint()->parent.get(), ui->root);
    EXPECT_FLOAT_EQ(hint()->frame.get().top, 3);
    EXPECT_EQ(hint()->margins.get(), gui::Rect(15, 10, 35, 15));
    EXPECT_FALSE(hint()->visible.get());
    // Without a Help menu button the hint's right edge is the root's.
    EXPECT_FLOAT_EQ(hint()->frame.get().right, 720);

    EXPECT_TRUE(ui->bitmapResourceList()->setUp);
    EXPECT_TRUE(ui->acceptDroppedFiles.get());
    EXPECT_FALSE(isEmpty(ui->backgroundBitmap()));
}

TEST_F(StandardFixture, HintSitsLeftOfTheHelpMenuButton) {
    auto* panel = new gui::Control(ui);
    panel->setParent(ui->root);
    panel->setBounds(300, 0, 420, 40);
    auto* help = new Button(ui, editor->barButtonStyle);
    help->setParent(panel);
    help->setBounds(356, 9, 50, 20);
    // Binding the button as HelpMenu tells the hint where to place its right edge.
    editor->bindToolbarControl(GenericPluginInterface::HelpMenu, help);
    editor->setUpHelpHint();
    // Centre of the button in root coordinates is 300 + 356 + 25 = 681.
    EXPECT_FLOAT_EQ(hint()->frame.get().right, 671);
    const float width = hint()->frame.get().width();
    help->setX(300);
    // Moving the button to x 300 puts its centre at 300 + 300 + 25 = 625, so the edge moves to 615
    // while the width stays the same.
    editor->layoutChanged();
    EXPECT_FLOAT_EQ(hint()->frame.get().right, 615);
    EXPECT_FLOAT_EQ(hint()->frame.get().width(), width);
}

// The welcome text comes once: the first editor to finish opening switches the shared
// setting off and shows the text after the hover delay, until it is clicked.
TEST_F(StandardFixture, WelcomeHintOnFirstOpeningOnly) {
    shared().showWelcomeHint = true;
    editor->setUpHelpHint();
    // The first editor to finish opening clears the shared flag.
    EXPECT_FALSE(shared().showWelcomeHint.get());
    // 1500 ms covers the hover delay before the hint shows.
    ui->clock->advance(1500);
    EXPECT_EQ(shownHint().rfind("Welcome to Quorvanta ", 0), 0u);
    // The $plugin placeholder is replaced in the shown text.
    EXPECT_EQ(shownHint().find("$plugin"), std::string::npos);

    // A second editor finds the flag already off, so no welcome text appears.
    open(720, 368);
    editor->setUpHelpHint();
    ui->clock->advance(1500);
    EXPECT_EQ(shownHint(), "");
}

TEST_F(StandardFixture, MidiLearnOverlayLook) {
    struct Case { float width; bool compact; };
    // A width of 699 gives the compact prompt and 700 the full one, so the switch lies at 700.
    for (const Case& c : {Case{699, true}, Case{700, false}}) {
        open(c.width, 368);
        editor->midiLearnActive = true;
        MidiLearnController* overlay = editor->learnController();
        ASSERT_NE(overlay, nullptr) << c.width;
        EXPECT_EQ(overlay->learnPromptPrefix.get() == MidiLearnController::kCompactLearnPrefix, c.compact) << c.width;
        EXPECT_EQ(overlay->tint.get(), gui::Color(0, 0, 0, 80));
        EXPECT_EQ(overlay->badgeTextOffset.get(), gui::Point(7, 7));
        EXPECT_EQ(overlay->removeButtonOffset.get(), gui::Point(-20, 6));
        EXPECT_EQ(overlay->promptBar()->margins.get(), gui::Rect(8, 11, 35, 10));
        editor->midiLearnActive = false;
    }
}

// The About box covers the root; a click on it closes it through the close message, and a
// welcome text still pending then follows.
TEST_F(StandardFixture, AboutBoxOpensAndClosesWithAClick) {
    shared().showWelcomeHint = false;
    editor->setUpHelpHint();
    editor->showAboutDialog();
    GenericDialog* about = openDialogChild();
    ASSERT_NE(about, nullptr);
    EXPECT_EQ(about->frame.get(), ui->root->localRect());
    EXPECT_FALSE(isEmpty(about->image->bitmap()));
    // Set while the dialog is open, so the welcome text is pending when the box closes.
    shared().showWelcomeHint = true;
    const gui::Rect image = about->image->frame.get();
    const gui::Point at(image.left + 20, image.bottom - 20);
    // A click inside the image, 20 in from its lower left corner, closes the box.
    ui->root->mouseDownFromWindow(gui::LeftButton, at, gui::InputFlags::LeftButton);
    ui->root->mouseUpFromWindow(gui::LeftButton, at, 0);
    // The close goes through a message on the UI queue, so the dialog is gone only after draining.
    ui->drainMessages(gui::UserInterface::UIQueue);
    EXPECT_EQ(openDialogChild(), nullptr);
    // Closing the box also consumes the pending welcome flag.
    EXPECT_FALSE(shared().showWelcomeHint.get());
    ui->clock->advance(1500);
    EXPECT_EQ(shownHint().rfind("Welcome to Quorvanta ", 0), 0u);
}

TEST_F(StandardFixture, GradientReplacesTheBackgroundImage) {
    editor->backgroundGradient.addStop(gui::Color(10, 20, 30, 255), 0.0f);
    editor->backgroundGradient.addStop(gui::Color(200, 100, 50, 255), 1.0f);
    // With gradient stops present, loadBackground fills the window with the gradient instead of
    // the image.
    editor->loadBackground();
    gui::Bitmap* background = ui->backgroundBitmap();
    EXPECT_FLOAT_EQ(background->width.get(), 720);
    EXPECT_FLOAT_EQ(background->height.get(), 368);
    // The top and bottom pixels differ, because the gradient runs down the window.
    EXPECT_NE(background->pixelAt(0, 0), background->pixelAt(0, background->pixelHeight() - 1));
}

// The standard interface as a user sees it at scale 2: background, a bar button and its on
// look, the MIDI light, the help hint with a text; written to the tests' scratch folder.
TEST_F(StandardFixture, StandardInterfaceRenders) {
    shared().showWelcomeHint = false;
    // Scale 2 makes the bitmap twice as dense in pixels as the 720 by 368 layout.
    ui->deviceBacking().setSystemScale(2.0f);
    auto* help = new Button(ui, editor->barButtonStyle);
    help->setParent(ui->root);
    help->setBounds(666, 9, 50, 20);
    help->textLine(0)->text = "Help";
    editor->bindToolbarControl(GenericPluginInterface::HelpMenu, help);
    auto* on = new Button(ui, editor->barButtonStyle);
    on->setParent(ui->root);
    on->setBounds(600, 9, 50, 20);
    on->textLine(0)->text = "A/B";
    on->on = true;
    auto* light = new gui::Light(ui, editor->lightStyle);
    light->setParent(ui->root);
    light->setBounds(5, 347, 8, 8);
    editor->setUpHelpHint();
    // ShowAlways shows the text at once, without the hover delay.
    editor->showHelpHint("Hovering a control shows what it does.", HelpHints::ShowAlways);
    gui::Bitmap target(&ui->deviceBacking());
    target.setSize(720, 368);
    target.clear();
    gui::Canvas canvas(&target);
    canvas.clip = ui->root->localRect();
    ui->root->paintTree(canvas);
    guitest::writePng(target, "StandardInterface.png");
    // The background covers the whole window (stored alpha is inverted: 0 is opaque).
    for (int y = 0; y < target.pixelHeight(); y += 37)
        for (int x = 0; x < target.pixelWidth(); x += 41) ASSERT_EQ(target.pixelAt(x, y) >> 24, 0u) << x << "," << y;
}

} // namespace
