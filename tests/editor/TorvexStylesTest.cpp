#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "editor/modulation/XLFOStepSliderStyle.h"
#include "editor/product/TorvexStyles.h"
#include "foundation/Files.h"
#include "foundation/Resources.h"
#include "gui/Animation.h"
#include "gui/BitmapResourceList.h"
#include "gui/draw/Bitmap.h"
#include "gui/draw/Canvas.h"
#include "gui/draw/ImageResources.h"
#include "gui/widgets/Button.h"
#include "gui/widgets/Knob.h"
#include "EditorTestInterface.h"
#include "gui/PngFileWriter.h"

namespace {

using gui::Bitmap;
using gui::Button;
using gui::Knob;

// The library's images, seen through a record of every name asked for; names in `hidden`
// look missing, as a resource dropped from the set would.
class RecordingResources : public gui::ImageResources {
public:
    bool exists(const std::string& name) const override {
        asked.insert(name);
        return !isHidden(name) && gui::ImageResources::library().exists(name);
    }
    std::istream* open(const std::string& name) const override {
        asked.insert(name);
        if (isHidden(name)) throw EResource("Resource not found");
        return gui::ImageResources::library().open(name);
    }
    bool isHidden(const std::string& name) const {
        for (const std::string& h : hidden)
            if (name.rfind(h, 0) == 0) return true;
        return false;
    }
    mutable std::set<std::string> asked;
    std::vector<std::string> hidden;
};

bool isEmpty(const Bitmap* b) { return b == nullptr || b->pixelBounds().isEmpty(); }

std::vector<std::uint32_t> pixels(const Bitmap* b) {
    std::vector<std::uint32_t> out;
    for (int y = 0; y < b->pixelHeight(); ++y)
        for (int x = 0; x < b->pixelWidth(); ++x) out.push_back(b->pixelAt(x, y));
    return out;
}

struct StylesFixture : ::testing::Test {
    EditorTestInterface ui{720, 539};
    std::unique_ptr<gui::Animator> owned = std::make_unique<gui::Animator>(&ui);
    gui::Animator* animator = owned.get();
    RecordingResources resources;
    TorvexStyles styles;

    void build() { styles.build(&ui, animator, resources); }
    Button::Style* button(int i) const { return styles.buttonStyles[i]; }
    Bitmap* image(int style, int slot) const { return button(style)->image(slot); }
};

// Every image name the styles ask for exists in the library and decodes with our reader:
// a missing one would be a blank control. The names are observed, not listed here.
TEST_F(StylesFixture, EveryImageTheStylesAskForExistsAndDecodes) {
    build();
    ASSERT_GE(resources.asked.size(), 60u);
    const gui::ImageResources& library = gui::ImageResources::library();
    for (const std::string& name : resources.asked) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(library.exists(name) || library.exists(hiResImageName(name)));
        Bitmap bitmap(&ui.deviceBacking());
        EXPECT_NO_THROW(bitmap.loadResource(name));
        EXPECT_FALSE(isEmpty(&bitmap));
    }
    // And every slot a style fills has pixels (a load that failed would leave it blank).
    for (int j = 0; j < TorvexStyles::knobStyleCount; ++j)
        for (int k = 0; k < Knob::Style::ImageCount; ++k)
            EXPECT_FALSE(isEmpty(styles.knobStyles[j]->image(k))) << "knob style " << j << " image " << k;
    for (int k = 0; k < TorvexStyles::sliderStyleCount; ++k) {
        EXPECT_TRUE(styles.sliderStyles[k]->handleOnlyHit.get());
        EXPECT_FALSE(isEmpty(styles.sliderStyles[k]->handle)) << k;
        EXPECT_FALSE(isEmpty(styles.sliderStyles[k]->handleHover)) << k;
        EXPECT_FALSE(isEmpty(styles.sliderStyles[k]->trackHover)) << k;
        EXPECT_TRUE(isEmpty(styles.sliderStyles[k]->track)) << k;
    }
    const XLFOStepSliderStyle* step = styles.stepSliderStyle;
    for (const Bitmap* b : {step->handle, step->handleHover, step->selectedHandle, step->selectedHandleHover,
                            step->randomIndicator})
        EXPECT_FALSE(isEmpty(b));
    EXPECT_TRUE(isEmpty(step->track));
    EXPECT_EQ(step->trackHover, nullptr);
}

// Sizes: styles without background images keep the table's size; style 5 takes its height
// from its image but is 18 wide; the others take the size of their normal image, or of the
// hover image where there is no normal one.
TEST_F(StylesFixture, ButtonStyleSizes) {
    build();
    struct Case { int style; float width, height; };
    for (const Case& c : {Case{7, 12, 12}, Case{10, 12, 12}, Case{15, 13, 17}, Case{16, 13, 17}}) {
        SCOPED_TRACE(c.style);
        EXPECT_TRUE(isEmpty(image(c.style, Button::Style::NormalBackground)));
        EXPECT_TRUE(isEmpty(image(c.style, Button::Style::HoverBackground)));
        EXPECT_FLOAT_EQ(button(c.style)->width.get(), c.width);
        EXPECT_FLOAT_EQ(button(c.style)->height.get(), c.height);
    }
    const Bitmap* addSlot = image(5, Button::Style::NormalBackground);
    EXPECT_FLOAT_EQ(button(5)->width.get(), 18.0f);
    EXPECT_FLOAT_EQ(button(5)->height.get(), addSlot->height.get());
    for (int i : {0, 3, 4, 9, 13, 19, 21}) {
        SCOPED_TRACE(i);
        const Bitmap* normal = image(i, Button::Style::NormalBackground);
        ASSERT_FALSE(isEmpty(normal));
        EXPECT_FLOAT_EQ(button(i)->width.get(), normal->width.get());
        EXPECT_FLOAT_EQ(button(i)->height.get(), normal->height.get());
    }
    for (int i : {17, 18}) {
        EXPECT_TRUE(isEmpty(image(i, Button::Style::NormalBackground)));
        EXPECT_FLOAT_EQ(button(i)->height.get(), image(i, Button::Style::HoverBackground)->height.get());
        EXPECT_GT(button(i)->width.get(), 0.0f);
    }
}

// The drag button's glow (icon off) and "in use" ring (icon on) are stretched over the button,
// so they must have the size of its background, at every scale: a glow of another size turns
// the button into a plain one that never lights up.
TEST_F(StylesFixture, DragButtonGlowAndRingHaveTheButtonsSize) {
    for (float scale : {1.0f, 2.0f}) {
        SCOPED_TRACE(scale);
        ui.deviceBacking().setSystemScale(scale);
        TorvexStyles built;
        built.build(&ui, animator, resources);
        Button::Style* drag = built.buttonStyles[13];
        const Bitmap* back = drag->image(Button::Style::NormalBackground);
        ASSERT_FALSE(isEmpty(back));
        EXPECT_FLOAT_EQ(back->width.get(), 18.0f);
        EXPECT_FLOAT_EQ(back->height.get(), 18.0f);
        for (int slot : {Button::Style::HoverBackground, Button::Style::IconOff, Button::Style::IconOn}) {
            SCOPED_TRACE(slot);
            const Bitmap* b = drag->image(slot);
            ASSERT_FALSE(isEmpty(b));
            EXPECT_FLOAT_EQ(b->width.get(), back->width.get());
            EXPECT_FLOAT_EQ(b->height.get(), back->height.get());
            EXPECT_EQ(b->pixelWidth(), back->pixelWidth());
            EXPECT_EQ(b->pixelHeight(), back->pixelHeight());
        }
        EXPECT_EQ(back->pixelWidth(), static_cast<int>(18 * scale));
        // Glow and ring are different looks.
        EXPECT_NE(pixels(drag->image(Button::Style::IconOff)), pixels(drag->image(Button::Style::IconOn)));
    }
}

// The pressed look of the scroll, drag, slot level, split, solo and mute styles is their hover
// image; the other styles have a pressed image of their own.
TEST_F(StylesFixture, PressedLookIsTheHoverImageWhereTheTableSaysSo) {
    build();
    for (int i = 0; i < TorvexStyles::buttonStyleCount; ++i) {
        SCOPED_TRACE(i);
        const Bitmap* hover = image(i, Button::Style::HoverBackground);
        const Bitmap* pressed = image(i, Button::Style::PressedBackground);
        if (isEmpty(hover)) continue;
        const bool same = pixels(hover) == pixels(pressed);
        const bool expected = (i >= 11 && i <= 14) || (i >= 20 && i <= 22);
        EXPECT_EQ(same, expected);
    }
}

TEST_F(StylesFixture, ButtonLooksFollowTheTable) {
    build();
    for (int i = 0; i < TorvexStyles::buttonStyleCount; ++i) {
        SCOPED_TRACE(i);
        gui::Color expected = TorvexColours::barText;
        if (i <= 2 || i == 6) expected = TorvexColours::darkText;
        if (i == 14) expected = TorvexColours::slotLevelText;
        EXPECT_EQ(button(i)->textColor.get(), expected);
    }
    // Icon-only styles centre a half-transparent icon; the slot's inner buttons hide theirs
    // until hovered; the band buttons draw their on look like a background.
    for (int i : {7, 10, 15, 16}) {
        EXPECT_EQ(button(i)->backgroundStyle.get(), Button::BackgroundCentred) << i;
        EXPECT_EQ(button(i)->iconAlpha.get(), 128) << i;
        EXPECT_EQ(button(i)->iconAlignment.get(), 1) << i;
    }
    EXPECT_EQ(button(17)->iconAlpha.get(), 0);
    EXPECT_EQ(button(5)->iconAlpha.get(), 160);
    EXPECT_EQ(button(1)->iconAlignment.get(), 2);
    EXPECT_FLOAT_EQ(button(1)->textOffset.get(), -4.0f);
    EXPECT_FLOAT_EQ(button(9)->hitInset.get(), 8.0f);
    EXPECT_FLOAT_EQ(button(19)->hitInset.get(), 9.0f);
    EXPECT_EQ(button(21)->overlayStyle.get(), Button::OverlayAsBackground);
    EXPECT_EQ(button(22)->overlayStyle.get(), Button::OverlayAsBackground);
    // Icons: none unless the table gives them.
    for (int i : {0, 4, 6, 8, 9, 11, 12, 19, 20}) {
        EXPECT_TRUE(isEmpty(image(i, Button::Style::IconOff))) << i;
        EXPECT_TRUE(isEmpty(image(i, Button::Style::IconOn))) << i;
    }
    for (int i : {3, 13, 14, 16, 18, 21, 22}) EXPECT_FALSE(isEmpty(image(i, Button::Style::IconOn))) << i;
    // The solo and mute buttons differ in their on look, not only in name.
    EXPECT_NE(pixels(image(21, Button::Style::IconOn)), pixels(image(22, Button::Style::IconOn)));
}

// A knob draws its body and its rotated pointer from the same corner, so a style whose two
// images differ in size would turn its pointer off centre; the body must also be big enough
// for the pointer's tip zone.
TEST_F(StylesFixture, KnobPointersMatchTheirBodies) {
    build();
    for (int j = 0; j < TorvexStyles::knobStyleCount; ++j) {
        SCOPED_TRACE(j);
        const Knob::Style* style = styles.knobStyles[j];
        const Bitmap* body = style->image(Knob::Style::BodyNormal);
        EXPECT_FLOAT_EQ(style->ringExtension.get(), 30.0f);
        for (int k = Knob::Style::BodyHover; k < Knob::Style::ImageCount; ++k) {
            EXPECT_FLOAT_EQ(style->image(k)->width.get(), body->width.get()) << k;
            EXPECT_FLOAT_EQ(style->image(k)->height.get(), body->height.get()) << k;
        }
        EXPECT_GT(style->outerRadius.get(), style->innerRadius.get());
        EXPECT_LE(2 * style->outerRadius.get(), body->width.get());
    }
    // The Drive ring and its inner knob share a centre at (299, 205) and (321, 227); the Pan
    // ring and its inner knob at (556, 232) and (564, 240).
    const auto side = [&](int j) { return styles.knobStyles[j]->image(Knob::Style::BodyNormal)->width.get(); };
    EXPECT_FLOAT_EQ(299 + side(5) / 2, 321 + side(6) / 2);
    EXPECT_FLOAT_EQ(556 + side(7) / 2, 564 + side(8) / 2);
    EXPECT_FLOAT_EQ(side(1) - side(2), 16.0f); // the In/Out pop-up: ring at (-1, -1), inner at (7, 7)
}

TEST_F(StylesFixture, AnimatorRunsAtTwentyFiveFramesPerSecond) {
    animator->frameRate = 15;
    build();
    EXPECT_EQ(animator->frameRate.get(), 25);
}

// The shared images go to the end of the interface's list once; others take them by position
// (1 the slot background, 2 the active-slot overlay, 9 the tone bar).
TEST_F(StylesFixture, SharedImagesArePreloadedInOrderUnlessTheListIsSetUp) {
    gui::BitmapResourceList* list = ui.bitmapResourceList();
    const int before = list->count();
    build();
    ASSERT_EQ(list->count(), before + TorvexStyles::preloadedImageCount);
    struct Case { int index; const char* name; };
    for (const Case& c : {Case{1, "SlotBackground.png"}, Case{2, "SlotActiveOverlay.png"}, Case{9, "ToneBar.png"}}) {
        SCOPED_TRACE(c.name);
        Bitmap expected(&ui.deviceBacking());
        expected.loadResource(c.name);
        EXPECT_EQ(pixels(list->at(before + c.index)), pixels(&expected));
    }
    for (int i = 0; i < TorvexStyles::preloadedImageCount; ++i) EXPECT_FALSE(isEmpty(list->at(before + i))) << i;

    list->setUp = true;
    TorvexStyles again;
    again.build(&ui, animator, resources);
    EXPECT_EQ(list->count(), before + TorvexStyles::preloadedImageCount);
}

// A resource missing from the library leaves only its own slot blank; the editor still opens.
TEST_F(StylesFixture, MissingImageLeavesOnlyItsSlotBlank) {
    resources.hidden = {"IconHide", "KnobDriveBackActive", "ToneSliderNormal", "SliderRandomIndicator", "XYDot"};
    ASSERT_NO_THROW(build());
    EXPECT_TRUE(isEmpty(image(7, Button::Style::IconOff)));
    EXPECT_FLOAT_EQ(button(7)->width.get(), 12.0f);
    EXPECT_FALSE(isEmpty(image(10, Button::Style::IconOff)));
    EXPECT_TRUE(isEmpty(styles.knobStyles[4]->image(Knob::Style::BodyHover)));
    EXPECT_FALSE(isEmpty(styles.knobStyles[4]->image(Knob::Style::BodyNormal)));
    EXPECT_FALSE(isEmpty(styles.knobStyles[4]->image(Knob::Style::PointerDragging)));
    EXPECT_TRUE(isEmpty(styles.stepSliderStyle->randomIndicator));
    EXPECT_FALSE(isEmpty(styles.stepSliderStyle->selectedHandle));
    EXPECT_EQ(ui.bitmapResourceList()->count(), TorvexStyles::preloadedImageCount);
}

// The tone sliders' curve: fine in the middle of the travel, coarse at the ends.
TEST(ToneSliderCurve, MapsTheTravelAndBack) {
    struct Case { float x, y; };
    for (const Case& c : {Case{0.0f, 0.0f}, Case{0.2f, 0.32f}, Case{0.25f, 0.375f}, Case{0.5f, 0.5f},
                          Case{0.75f, 0.625f}, Case{1.0f, 1.0f}}) {
        SCOPED_TRACE(c.x);
        EXPECT_NEAR(toneSliderCurve(c.x), c.y, 1e-6f);
        EXPECT_NEAR(toneSliderCurveInverse(c.y), c.x, 1e-6f);
    }
    float previous = -1.0f;
    for (int i = 0; i <= 1000; ++i) {
        const float x = static_cast<float>(i) / 1000.0f;
        const float y = toneSliderCurve(x);
        EXPECT_GT(y, previous) << x;
        previous = y;
        // Single precision: near the middle the square root magnifies the rounding of y.
        EXPECT_NEAR(toneSliderCurveInverse(y), x, 3e-5f) << x;
    }
    // Near the middle a unit of travel moves the value less than at the ends.
    EXPECT_LT(toneSliderCurve(0.51f) - toneSliderCurve(0.5f), toneSliderCurve(1.0f) - toneSliderCurve(0.99f));
}

// Renders every button style in its normal, hover, pressed and on looks and every knob style
// at its minimum and maximum, at scale 2, into PNG files in the tests' scratch folder (for a
// person to look at), and checks that the looks are told apart.
TEST_F(StylesFixture, StyleLooksRenderDistinctly) {
    ui.deviceBacking().setSystemScale(2.0f);
    build();
    for (int i = 0; i < TorvexStyles::buttonStyleCount; ++i) {
        SCOPED_TRACE(i);
        Button::Style* style = button(i);
        std::vector<std::vector<std::uint32_t>> looks;
        for (int look = 0; look < 4; ++look) {
            auto* b = new Button(&ui, style);
            b->setParent(ui.root);
            b->setBounds(0, 0, style->width.get(), style->height.get());
            Bitmap target(&ui.deviceBacking());
            target.setSize(style->width.get(), style->height.get());
            target.clear();
            gui::Canvas canvas(&target);
            canvas.clip = b->localRect();
            if (look == 2) b->drawState = 2;
            if (look == 3) b->on = true;
            if (look == 1) b->paintInOverlay(canvas, 2);
            else b->paint(canvas);
            looks.push_back(pixels(&target));
            guitest::writePng(target, "ButtonStyle" + std::to_string(i) + "_" + std::to_string(look) + ".png");
            delete b;
        }
        const bool hasHover = !isEmpty(image(i, Button::Style::HoverBackground));
        if (hasHover && !isEmpty(image(i, Button::Style::NormalBackground))) {
            EXPECT_NE(looks[0], looks[1]);
        }
        // (The slot's inner buttons show their icons only while hovered.)
        if (!isEmpty(image(i, Button::Style::IconOn)) && style->iconAlpha.get() != 0) {
            EXPECT_NE(looks[0], looks[3]);
        }
    }
    for (int j = 0; j < TorvexStyles::knobStyleCount; ++j) {
        SCOPED_TRACE(j);
        const Bitmap* body = styles.knobStyles[j]->image(Knob::Style::BodyNormal);
        std::vector<std::vector<std::uint32_t>> looks;
        for (int value : {0, 100}) {
            auto* k = new Knob(&ui, styles.knobStyles[j]);
            k->setParent(ui.root);
            k->setBounds(0, 0, body->width.get(), body->height.get());
            k->maximum = 100;
            k->value = value;
            Bitmap target(&ui.deviceBacking());
            target.setSize(body->width.get(), body->height.get());
            target.clear();
            gui::Canvas canvas(&target);
            canvas.clip = k->localRect();
            k->paint(canvas);
            looks.push_back(pixels(&target));
            guitest::writePng(target, "KnobStyle" + std::to_string(j) + "_" + std::to_string(value) + ".png");
            delete k;
        }
        EXPECT_NE(looks[0], looks[1]);
    }
}

} // namespace
