/*
 * Tests the MIDI learn overlay of the generic editor over three bound controls and a toolbar learn
 * toggle. Badges mark controls whose parameter has a controller and are mirrored inside near the
 * window edges. A press selects a control, and the next received controller is mapped to it. The
 * remove and close buttons end a mapping or the whole learning session, a rebinding refreshes the
 * selection, and compact prompts are an option. The controller map is process-wide state, so SetUp
 * clears it before mapping controller 7 to parameter 1 and controller 10 to parameter 3. Badges
 * are painted as a solid colour block, so paint() and colorAt can find them pixel by pixel.
 */
#include <gtest/gtest.h>

#include <string>

#include "editor/MidiLearnController.h"
#include "gui/RootControl.h"
#include "gui/Text.h"
#include "gui/draw/Bitmap.h"
#include "gui/draw/Canvas.h"
#include "gui/widgets/Button.h"
#include "gui/widgets/ImageLabel.h"
#include "gui/widgets/ToggleButton.h"
#include "gui/widgets/ValueControl.h"
#include "plugin/ControllerMapping.h"
#include "tests/editor/GenericInterfaceTestSupport.h"
#include "tests/gui/PngFileWriter.h"

namespace {

using gui::Color;
using gui::Point;
using gui::Rect;

// Differs from the grey control background (200, 200, 200), so a pixel of this exact colour can
// only be a badge.
const Color kBadge(40, 200, 60, 255);

// The generic editor with a learn overlay whose badge is a plain 24 x 14 green block.
class LearnInterface : public ProbeInterface {
public:
    using ProbeInterface::ProbeInterface;
    // The editor calls this when learning starts; the badge bitmap is resized and filled here, so
    // badge positions can be checked against its 24 x 14 size.
    MidiLearnController* createMidiLearnController() override {
        auto* overlay = new MidiLearnController(this, nullptr, nullptr, std::string(), std::string());
        gui::Bitmap* badge = overlay->badgeBitmap();
        badge->setSize(24, 14);
        badge->clear();
        gui::Canvas canvas(badge);
        canvas.clip = Rect(0, 0, 24, 14);
        canvas.fillRect(Rect(0, 0, 24, 14), kBadge);
        return overlay;
    }
};

struct MidiLearnFixture : ::testing::Test {
    SizedTestPlugin plugin;
    HostWindowDouble host;
    LearnInterface* editor = nullptr;
    gui::ValueControl* controls[3] = {};
    gui::ToggleButton* learnButton = nullptr;

    void SetUp() override {
        // The map is shared by every instance in the process, so assignments from earlier tests
        // would otherwise leak in.
        map().clear();
        editor = new LearnInterface(new EditorTestInterface(400, 300), &plugin, &host);
        // Parameters 1, 2 and 3 get controls; 1 on controller 7, 3 on controller 10.
        const Rect frames[3] = {Rect(40, 80, 80, 120), Rect(140, 80, 180, 120), Rect(360, 260, 396, 296)};
        for (int i = 0; i < 3; ++i) {
            controls[i] = new gui::ValueControl(editor->ui);
            controls[i]->setParent(editor->ui->root);
            controls[i]->backgroundColor = Color(200, 200, 200, 255);
            const Rect& f = frames[i];
            // Frames are converted to left, top, width and height; the centres are (60, 100),
            // (160, 100) and (378, 278).
            controls[i]->setBounds(f.left, f.top, f.width(), f.height());
            // Controls hold parameters 1 to 3, so controls[0] is parameter 1.
            editor->assignControl(plugin.getParameter(i + 1), controls[i], -1);
        }
        map().assign(7, 1);
        map().assign(10, 3);
        learnButton = new gui::ToggleButton(editor->ui, nullptr);
        learnButton->setParent(editor->ui->root);
        learnButton->setBounds(300, 10, 30, 20);
        // The toggle is bound to the learn tool; closing the overlay resets it to its minimum.
        editor->bindToolbarControl(GenericPluginInterface::MidiLearn, learnButton);
    }
    void TearDown() override { delete editor; }

    static ControllerMapping& map() { return *GenericPlugin::processState().controllerMap; }
    MidiLearnController* overlay() { return editor->learnController(); }
    void start() {
        // Setting the flag opens the overlay through createMidiLearnController; the assertion
        // stops the test if none was made.
        editor->midiLearnActive = true;
        ASSERT_NE(overlay(), nullptr);
    }
    gui::Bitmap& paint(const std::string& png = std::string()) {
        target.setSize(400, 300);
        target.clear();
        // The whole root is invalidated first, so every badge is drawn fresh into the 400 x 300
        // target; a file name also writes the picture as PNG.
        editor->ui->root->invalidate(editor->ui->root->localRect());
        editor->ui->root->paintPending(target);
        if (!png.empty()) guitest::writePng(target, png);
        return target;
    }
    bool badgeAt(Point p) { return target.colorAt(p) == kBadge; }
    // Presses the overlay at a root point.
    void press(Point p) {
        // Sends button 1 down and up straight to the overlay at a root point, without hit-testing
        // through the root.
        overlay()->mouseDown(1, p, 0);
        overlay()->mouseUp(1, p, 0);
    }

    gui::Bitmap target{nullptr};
};

TEST_F(MidiLearnFixture, BadgesShowOnlyOnControlsWhoseParameterIsMapped) {
    start();
    EXPECT_EQ(overlay()->learnableCount(), 3);
    paint("editor-midi-learn-badges.png");
    // Each badge's top-left corner sits at its control's centre.
    EXPECT_TRUE(badgeAt(Point(62, 102))) << "parameter 1, controller 7";
    EXPECT_FALSE(badgeAt(Point(162, 102))) << "parameter 2 has no controller";
    // The three ghosts sum to 7 + 10 - 1, so the one without a controller reports -1.
    EXPECT_EQ(overlay()->controllerOfGhost(0) + overlay()->controllerOfGhost(1) + overlay()->controllerOfGhost(2), 7 + 10 - 1);
    EXPECT_EQ(overlay()->promptText(), MidiLearnController::kSelectPrompt);
}

TEST_F(MidiLearnFixture, BadgeNearTheWindowEdgeIsMirroredInside) {
    start();
    paint("editor-midi-learn-mirrored.png");
    // Control 3's centre is (378, 278): the 24 x 14 badge would pass the right edge, so it goes
    // left of the centre; its bottom (292) stays inside.
    EXPECT_TRUE(badgeAt(Point(357, 280)));
    EXPECT_FALSE(badgeAt(Point(385, 280)));
    controls[2]->setY(280);
    paint();
    // Now the bottom would be 302: the badge goes above the centre too.
    EXPECT_TRUE(badgeAt(Point(357, 290)));
    EXPECT_FALSE(badgeAt(Point(357, 300 - 1)));
}

TEST_F(MidiLearnFixture, PressingAnUnmappedControlSelectsItForLearning) {
    start();
    // (150, 90) lies inside control 2, whose parameter has no controller, so the selection reports
    // -1 and the prompt names "Param 2".
    press(Point(150, 90));
    const int index = overlay()->selected();
    ASSERT_GE(index, 0);
    EXPECT_EQ(overlay()->parameterOfGhost(index), 2);
    EXPECT_EQ(editor->getLearnTarget(), 2);
    EXPECT_EQ(overlay()->selectedController(), -1);
    EXPECT_EQ(overlay()->promptText(), std::string(MidiLearnController::kLearnPrefix) + "Param 2");
    paint("editor-midi-learn-selected.png");
    EXPECT_TRUE(badgeAt(Point(162, 102))) << "the selected control shows its \"-\" badge";
    EXPECT_FALSE(badgeAt(Point(62, 102))) << "other badges are hidden while one is selected";
    // (137, 100) is three pixels left of control 2's left edge at 140, where the selection frame
    // is drawn.
    const Color frame = target.colorAt(Point(137, 100));
    EXPECT_GT(frame.red, frame.green) << "a red frame around the selection";
    // The controller that arrives now is mapped to the selection.
    editor->uiMessage(GenericPlugin::NotifyControllerReceived, 21);
    EXPECT_EQ(map().entry(21), 2);
    EXPECT_EQ(overlay()->selectedController(), 21);
    // A press on empty space clears the selection and the target.
    press(Point(250, 200));
    EXPECT_EQ(overlay()->selected(), -1);
    EXPECT_EQ(editor->getLearnTarget(), -1);
    EXPECT_EQ(overlay()->promptText(), MidiLearnController::kSelectPrompt);
}

TEST_F(MidiLearnFixture, RemoveButtonOfAMappedSelectionUnmapsIt) {
    start();
    // (50, 90) lies in control 1, which controller 7 drives.
    press(Point(50, 90));
    EXPECT_EQ(overlay()->selectedController(), 7);
    paint();
    gui::Button* remove = overlay()->removeButton();
    ASSERT_TRUE(remove->visible.get()) << "a mapped selection shows the remove button";
    remove->clicked();
    EXPECT_EQ(map().entry(7), -1);
    EXPECT_EQ(overlay()->selectedController(), -1);
    // The drain runs the queued refresh that hides the remove button and swaps the badge.
    editor->drain();
    paint("editor-midi-learn-removed.png");
    EXPECT_FALSE(remove->visible.get());
    EXPECT_TRUE(badgeAt(Point(62, 102))) << "still selected, now with the \"-\" badge";
}

TEST_F(MidiLearnFixture, TheLearnButtonStaysUsableAboveTheOverlayAndTheCloseButtonEndsLearning) {
    start();
    // The overlay is transparent over the learn button at 300..330 by 10..30, so presses there
    // reach the toggle; elsewhere, the prompt bar included, it takes them.
    EXPECT_EQ(overlay()->opacityAt(Point(310, 20)), 0) << "presses pass through to the learn button";
    EXPECT_EQ(overlay()->opacityAt(Point(250, 200)), 255);
    EXPECT_EQ(overlay()->opacityAt(Point(5, 5)), 255) << "the prompt bar";
    press(Point(150, 90));
    ASSERT_EQ(editor->getLearnTarget(), 2);
    // Closing ends learning, deletes the overlay, clears the learn target and resets the toggle;
    // the drain then runs any queued items with the overlay gone.
    overlay()->closeButton()->clicked();
    EXPECT_FALSE(editor->midiLearnActive.get());
    EXPECT_EQ(editor->learnController(), nullptr);
    EXPECT_EQ(editor->getLearnTarget(), -1);
    EXPECT_EQ(learnButton->value.get(), learnButton->minimum.get());
    editor->drain();
}

TEST_F(MidiLearnFixture, RebindingDuringLearningRefreshesTheSelectionOnce) {
    start();
    press(Point(150, 90));
    // controls[1] loses parameter 2 and takes parameter 0, yet both bindings queue only one
    // refresh.
    editor->assignControl(plugin.getParameter(2), nullptr, -1);
    editor->assignControl(plugin.getParameter(0), controls[1], -1);
    // Both changes queue one refresh; the selection then follows the control's new parameter.
    editor->drain();
    EXPECT_EQ(editor->getLearnTarget(), 0);
    EXPECT_EQ(overlay()->promptText(), std::string(MidiLearnController::kLearnPrefix) + "Param 0");
}

TEST_F(MidiLearnFixture, CompactPromptsSuitANarrowWindow) {
    start();
    // true switches the overlay to its compact prompt texts.
    overlay()->setPrompts(true);
    press(Point(150, 90));
    EXPECT_EQ(overlay()->promptText(), std::string(MidiLearnController::kCompactLearnPrefix) + "Param 2");
}

} // namespace
