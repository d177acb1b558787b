/*
 * Tests the modulation source panels for envelope followers, MIDI sources and XY controllers. Each
 * test sets how many parameter sets the plug-in has and builds a panel for one set through make.
 * It then checks the panel's bindings, names, enabled state and positions against that set. The
 * drag-button tests render the whole root into off-screen bitmaps, one per combination of in-use
 * ring and live value, and compare those frames pixel by pixel. setSourceValue writes the live
 * value the buttons glow with, and advance or step lets them pick it up before a frame is painted.
 */
#include <gtest/gtest.h>

#include <string>

#include "editor/modulation/ParameterButton.h"
#include "editor/modulation/TorvexSourcePanels.h"
#include "editor/product/TorvexStyles.h"
#include "gui/Text.h"
#include "gui/draw/Bitmap.h"
#include "gui/widgets/Knob.h"
#include "gui/widgets/MultiLabel.h"
#include "gui/widgets/SelectButton.h"
#include "gui/widgets/ToggleButton.h"
#include "gui/widgets/ValueButtons.h"
#include "modulation/SourceParameterSets.h"
#include "tests/editor/ModulationEditorFixture.h"
#include "tests/gui/PngFileWriter.h"

namespace {

using namespace modtest;

// Adds the product styles and a 14 by 14 remove-button style to the section fixture. The 14 is the
// width the remove-button position checks subtract.
class SourcePanelFixture : public SectionFixture {
protected:
    void SetUp() override {
        SectionFixture::SetUp();
        // The styles are built with the editor's animator, which is what later drives the drag
        // buttons' glow when the tests call advance.
        styles.build(ui, editor->getAnimator());
        removeStyle = new gui::Button::Style(ui);
        removeStyle->width = 14;
        removeStyle->height = 14;
    }
    template <class Panel>
    Panel* make(int set) {
        // The panel is parented to the root so it paints and takes mouse input. setSetIndex and
        // layout run before the panel is returned, so bindings, labels and positions are in place
        // when a test inspects them.
        auto* p = new Panel(section, styles, set, removeStyle);
        p->setParent(ui->root);
        p->setSetIndex(set);
        p->layout();
        return p;
    }
    // Reads the first text line of the panel's name label, the visible counterpart of getName.
    std::string label(TorvexSourceInterface* p) { return p->getNameLabel()->line(0)->text.get(); }

    // The whole interface as it paints now.
    std::unique_ptr<gui::Bitmap> render() const {
        // 720 by 560 is large enough to hold the panels that the glow tests place at y 300 with a
        // height of 118.
        auto target = std::make_unique<gui::Bitmap>(&ui->deviceBacking());
        target->setSize(720, 560);
        target->clear();
        // Invalidating the root's whole rectangle makes paintPending redraw every control, so each
        // returned frame is a complete picture that can be compared with the others.
        ui->root->invalidate(ui->root->localRect());
        ui->root->paintPending(*target);
        return target;
    }
    // Source s's live value as the plug-in's display transfer leaves it.
    void setSourceValue(int source, float value) {
        std::vector<float>& values = plugin->modulationDisplayValues;
        // The value for source s sits after the first numTargets entries. For example, with 10
        // targets source 3 is at index 13, and a shorter vector grows to 14 entries padded with
        // zeros.
        const std::size_t k = static_cast<std::size_t>(plugin->layout.numTargets + source);
        if (values.size() <= k) values.resize(k + 1, 0.0f);
        values[k] = value;
    }
    // Converts a control's position and size into root coordinates, which is the space render
    // paints in.
    static gui::Rect absoluteRect(const gui::Control* c) {
        const gui::Point o = c->absolutePosition();
        return gui::Rect(o.x, o.y, o.x + c->width.get(), o.y + c->height.get());
    }
    // Pixels of `a` and `b` that differ, counted inside `inside` and elsewhere within `area`
    // (pixels in `ignored` not counted).
    struct Differences { int inside = 0, outside = 0; };
    // Rows and columns run over the half-open range of `area`. A differing pixel inside `inside`
    // is always counted there, even if it also lies in an ignored rectangle, so `ignored` only
    // removes differences outside the button under test.
    static Differences compare(const gui::Bitmap& a, const gui::Bitmap& b, const gui::Rect& inside, const gui::Rect& area,
                               const std::vector<gui::Rect>& ignored = {}) {
        const auto contains = [](const gui::Rect& r, int x, int y) { return x >= r.left && x < r.right && y >= r.top && y < r.bottom; };
        Differences d;
        for (int y = static_cast<int>(area.top); y < static_cast<int>(area.bottom); ++y)
            for (int x = static_cast<int>(area.left); x < static_cast<int>(area.right); ++x) {
                if (a.pixelAt(x, y) == b.pixelAt(x, y)) continue;
                if (contains(inside, x, y)) {
                    ++d.inside;
                    continue;
                }
                bool skip = false;
                for (const gui::Rect& r : ignored) skip = skip || contains(r, x, y);
                if (!skip) ++d.outside;
            }
        return d;
    }

    TorvexStyles styles;
    gui::Button::Style* removeStyle = nullptr;
};

// With one envelope follower and a side chain, both input choices are enabled, and the input
// button leads a radio group of two bound to the set's input parameter.
TEST_F(SourcePanelFixture, EnvelopeFollowerWithSideChainOffersBothInputs) {
    setCount(plugin->efs, 1);
    ASSERT_TRUE(plugin->usesSideChain());
    auto* panel = make<EFSourceInterface>(0);
    EXPECT_TRUE(panel->input->enabled.get());
    EXPECT_TRUE(panel->sideChain->enabled.get());
    ASSERT_EQ(panel->input->radioMembers().size(), 2u);
    EXPECT_EQ(panel->input->parameterIndex.get(), plugin->efs.sets[0]->input.index);
    delete panel;
}

TEST_F(SourcePanelFixture, EnvelopeFollowerWithoutSideChainKeepsItsInputFixed) {
    // Three sets with the side chain switched off: the panel for set index 1 must show a fixed
    // input.
    setCount(plugin->efs, 3);
    plugin->sideChainEnabled = false;
    ASSERT_FALSE(plugin->usesSideChain());
    auto* panel = make<EFSourceInterface>(1);
    EXPECT_FALSE(panel->input->enabled.get());
    EXPECT_FALSE(panel->sideChain->enabled.get());
    // A disabled side-chain button is dimmed to half alpha rather than hidden.
    EXPECT_EQ(panel->sideChain->alpha.get(), 128);
    EXPECT_TRUE(panel->input->on.get());
    EFParameterSet* set = plugin->efs.sets[1];
    EXPECT_EQ(editor->binding(set->input.index)->control, nullptr) << "Input stays unbound";
    // The attack and release targets move by two for each set index: 137 + 2 here, and 137 + 4
    // after renumbering to set 2.
    EXPECT_EQ(editor->targetOfControl(panel->attack), 137 + 2);
    EXPECT_EQ(editor->targetOfControl(panel->release), 138 + 2);
    // Names are one-based, so set index 1 is labelled EF 2.
    EXPECT_EQ(label(panel), "EF 2");
    EXPECT_EQ(panel->getName(), "EF 2");
    EXPECT_EQ(panel->firstSource, 21);
    ASSERT_NE(panel->getPresetButton(), nullptr);
    // Renumbering renames it and rebinds the knobs.
    panel->setSetIndex(2);
    EXPECT_EQ(label(panel), "EF 3");
    EXPECT_EQ(panel->getName(), "EF 3");
    EXPECT_EQ(editor->targetOfControl(panel->attack), 137 + 4);
    EXPECT_EQ(panel->attack->parameterIndex.get(), plugin->efs.sets[2]->attack.index);
    // The remove button sits 11 units inside the right edge, the preset button left of it.
    EXPECT_FLOAT_EQ(panel->getRemoveButton()->x.get(), 123 - 14 - 11);
    // The preset button's right edge plus a gap of 2 meets the remove button's left edge.
    EXPECT_FLOAT_EQ(panel->getPresetButton()->x.get() + panel->getPresetButton()->width.get() + 2, panel->getRemoveButton()->x.get());
    delete panel;
}

// The controller-number control follows the input choice: it is disabled at input 2 and enabled at
// input 5, where the panel's name also starts with the controller number.
TEST_F(SourcePanelFixture, MidiControllerNumberOnlyForControllerInput) {
    setCount(plugin->midiSources, 1);
    auto* panel = make<MidiSourceInterface>(0);
    MidiSourceParameterSet* set = plugin->midiSources.sets[0];
    EXPECT_EQ(panel->controllerNumber->parameterIndex.get(), set->controllerNumber.index);
    EXPECT_EQ(panel->inputSelect->parameterIndex.get(), set->input.index);
    set->input.setValue(2.0f, 0);
    panel->updateFromParameters();
    EXPECT_FALSE(panel->controllerNumber->enabled.get());
    // A disabled controller number is dimmed to alpha 128, the same as the side-chain button of
    // the envelope follower.
    EXPECT_EQ(panel->controllerNumber->alpha.get(), 128);
    EXPECT_EQ(panel->getName(), set->sourceLabel());
    set->input.setValue(5.0f, 0);
    set->controllerNumber.setValue(74.0f, 0);
    panel->updateFromParameters();
    EXPECT_TRUE(panel->controllerNumber->enabled.get());
    // Input 5 with controller 74 gives "74 (MS 1)", the controller number followed by the
    // one-based set name in parentheses.
    EXPECT_EQ(panel->getName(), "74 (MS 1)");
    delete panel;
}

// The XY panel for set index 1 has two drag buttons and a pad bound to the set's horizontal and
// vertical parameters.
TEST_F(SourcePanelFixture, XYPanelHasItsPadAndNoPresetButton) {
    setCount(plugin->xyControllers, 2);
    auto* panel = make<XYSourceInterface>(1);
    EXPECT_EQ(panel->getPresetButton(), nullptr);
    EXPECT_EQ(label(panel), "XY 2");
    EXPECT_EQ(panel->getName(), "XY 2");
    ASSERT_EQ(panel->getDragButtons().size(), 2u);
    EXPECT_EQ(panel->getDragButtons()[1]->position.get(), gui::Point(25, 7));
    EXPECT_EQ(panel->getPad()->parameter(0), &plugin->xyControllers.sets[1]->horizontal);
    EXPECT_EQ(panel->getPad()->parameter(1), &plugin->xyControllers.sets[1]->vertical);
    // Being the first child, the pad paints before, and so under, the panel's other controls.
    EXPECT_EQ(panel->children().front(), panel->getPad()) << "the pad lies behind the other controls";
    EXPECT_EQ(panel->slotColumnX.get(), 19);
    delete panel;
}

// The drag buttons of the product's panels light up with their source's live value (the
// animator drives them) and show a ring while a slot uses the source. Both stay inside the
// button, and the XY panel's X and Y labels stay readable at full glow. The looks are written
// as PNG files for a person to look at.
TEST_F(SourcePanelFixture, DragButtonGlowsAndShowsItsRingWhileInUse) {
    setCount(plugin->efs, 1);
    setCount(plugin->xyControllers, 1);
    auto* ef = make<EFSourceInterface>(0);
    auto* xy = make<XYSourceInterface>(0);
    // (The test section has no background image to give the panels their height.)
    ef->setBounds(20, 300, ef->width.get(), 118);
    xy->setBounds(200, 300, xy->width.get(), 118);
    // The envelope follower's single drag button and the XY panel's two buttons, X and Y, are
    // checked together.
    const std::vector<SourceDragButton*> buttons = {ef->getDragButtons()[0], xy->getDragButtons()[0], xy->getDragButtons()[1]};

    struct Look { bool inUse; float value; const char* name; };
    // The order of these looks must match the enum declared below, because the enum's values index
    // both this array and the rendered frames.
    const Look looks[] = {{false, 0.0f, "idle"}, {true, 0.0f, "in-use"}, {false, 1.0f, "glowing"}, {true, 1.0f, "glowing-in-use"}};
    std::vector<std::unique_ptr<gui::Bitmap>> frames;
    for (const Look& look : looks) {
        for (SourceDragButton* b : buttons) {
            b->inUse = look.inUse;
            setSourceValue(b->sourceIndex(), look.value);
        }
        // 100 ms of animation is enough for each button's level to settle at 0 or 255, which the
        // next line asserts before any frame is painted.
        advance(100);
        for (SourceDragButton* b : buttons) ASSERT_EQ(b->level, look.value > 0.0f ? 255 : 0) << look.name;
        frames.push_back(render());
        // The PNG files are only for viewing; the assertions below work on the frames kept in
        // memory.
        guitest::writePng(*frames.back(), std::string("source-drag-") + look.name + ".png");
    }
    enum { Idle, InUse, Glowing, GlowingInUse };
    for (SourceDragButton* b : buttons) {
        SCOPED_TRACE(b->sourceIndex());
        const gui::Rect button = absoluteRect(b);
        // The button's panel bounds the area searched, so differences elsewhere in the interface
        // are not counted.
        const gui::Rect panel = absoluteRect(b->panel);
        std::vector<gui::Rect> siblings;
        for (SourceDragButton* other : buttons)
            if (other != b) siblings.push_back(absoluteRect(other));
        // The ring shows over the plain and over the lit button; the glow shows with and
        // without the ring; nothing spills out of the button.
        struct Pair { int a, b; };
        // The first two pairs differ only by the ring, at no glow and at full glow. The last two
        // differ only by the glow, without and with the ring.
        for (const Pair& p : {Pair{Idle, InUse}, Pair{Glowing, GlowingInUse}, Pair{Idle, Glowing}, Pair{InUse, GlowingInUse}}) {
            SCOPED_TRACE(std::string(looks[p.a].name) + " / " + looks[p.b].name);
            const Differences d = compare(*frames[static_cast<std::size_t>(p.a)], *frames[static_cast<std::size_t>(p.b)], button, panel, siblings);
            // More than 20 changed pixels inside the button, and none elsewhere in its panel,
            // means the change is visible and contained.
            EXPECT_GT(d.inside, 20);
            EXPECT_EQ(d.outside, 0);
        }
    }
    // Fully lit, the X and Y buttons still differ: their labels are drawn above the glow.
    const gui::Rect x = absoluteRect(buttons[1]), y = absoluteRect(buttons[2]);
    const gui::Bitmap& lit = *frames[GlowingInUse];
    int labelPixels = 0;
    for (int row = 0; row < static_cast<int>(x.height()); ++row)
        for (int col = 0; col < static_cast<int>(x.width()); ++col)
            if (lit.pixelAt(static_cast<int>(x.left) + col, static_cast<int>(x.top) + row) !=
                lit.pixelAt(static_cast<int>(y.left) + col, static_cast<int>(y.top) + row))
                ++labelPixels;
    EXPECT_GT(labelPixels, 10);
    delete xy;
    delete ef;
}

// A drag button style without a ring image (a style of four images) shows nothing extra while
// in use, and still glows.
TEST_F(SourcePanelFixture, DragButtonStyleWithoutARingDrawsNoRing) {
    // Only the ring image is missing, so being in use should change nothing, while glowing still
    // should.
    setCount(plugin->efs, 1);
    auto* ef = make<EFSourceInterface>(0);
    ef->setBounds(20, 300, ef->width.get(), 118);
    SourceDragButton* b = ef->getDragButtons()[0];
    auto* fourImages = new gui::Button::Style(ui);
    // Slots below IconOn get images: IconOff gets the drag icon and every other slot the normal
    // button image, leaving IconOn and the slots after it empty.
    for (int slot = 0; slot < gui::Button::Style::IconOn; ++slot)
        fourImages->images[slot].load(std::string(slot == gui::Button::Style::IconOff ? "IconSourceDrag.png" : "ButtonSourceDragNormal.png"));
    // fitToImages sizes the style from the loaded images in place of a fixed width and height.
    fourImages->fitToImages();
    b->setStyle(fourImages);
    const auto idle = render();
    b->inUse = true;
    const auto inUse = render();
    const gui::Rect button = absoluteRect(b), panel = absoluteRect(ef);
    // No pixel inside the button changes when it becomes in use.
    EXPECT_EQ(compare(*idle, *inUse, button, panel).inside, 0);
    setSourceValue(b->sourceIndex(), 1.0f);
    // step is called directly here instead of advancing the animator, so the glow has to follow
    // the new value within that single call.
    b->step();
    EXPECT_GT(compare(*inUse, *render(), button, panel).inside, 20);
    delete ef;
}

} // namespace
