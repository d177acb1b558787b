/*
 * Builds the editor's shared look from three tables and a list of names. The named images are
 * preloaded into the interface's bitmap list. Each button row becomes a style whose image files
 * are named from "Button" plus the row's name. Each knob row becomes a style whose body and
 * pointer images come from two name prefixes, and the sliders and the step slider load fixed file
 * names. Every image load is guarded, so a failure leaves that image blank and the build goes on.
 * The file also holds the tone sliders' curve and its inverse.
 */
#include "editor/product/TorvexStyles.h"

#include <array>
#include <cmath>
#include <exception>
#include <string>

#include "editor/modulation/XLFOStepSliderStyle.h"
#include "gui/Animation.h"
#include "gui/BitmapResourceList.h"
#include "gui/UserInterface.h"
#include "gui/draw/Bitmap.h"
#include "gui/draw/ImageResources.h"

namespace {

using gui::Button;
using gui::Color;

// Which background images a button style loads from its base name.
enum class Backgrounds {
    All,            // normal, hover and pressed
    None,           // none: the style's size is the one the table gives
    NoNormal,       // hover and pressed only: the size comes from the hover image
    PressedIsHover  // normal and hover; the pressed look is the hover image
};

// Icon names beginning with '@' are appended to the style's base name.
struct ButtonRow {
    // Base name: applyRow prefixes it with "Button", then adds the background suffixes Normal,
    // Active and Down, and resolves any '@' icon name against it.
    const char* name;
    Backgrounds backgrounds = Backgrounds::All;
    const char* iconOff = nullptr;
    const char* iconOn = nullptr;
    int iconAlignment = 0;
    int iconAlpha = 255;
    float textOffset = 0.0f;
    Color textColor = TorvexColours::barText;
    float width = 0.0f;   // set before fitToImages
    float height = 0.0f;  // set before fitToImages
    // When non-zero, replaces the width after fitToImages, so it overrides the images' size;
    // AddSlot's 18 is the only use here.
    float widthAfter = 0.0f;
    int backgroundStyle = Button::BackgroundStretched;
    float hitInset = 0.0f;
    int overlayStyle = Button::OverlayNatural;
};

// A small icon button without background: centred icon at half alpha in a fixed cell.
ButtonRow iconOnly(const char* iconOff, const char* iconOn, float width, float height) {
    // An empty name gives the base "Button". With no backgrounds and plain icon names, nothing
    // that is loaded depends on it, so rows 7 and 10 renaming themselves changes no file loaded
    // here.
    ButtonRow row{""};
    row.backgrounds = Backgrounds::None;
    row.iconOff = iconOff;
    row.iconOn = iconOn;
    row.backgroundStyle = Button::BackgroundCentred;
    row.iconAlignment = 1;
    row.iconAlpha = 128;
    row.width = width;
    row.height = height;
    return row;
}

// The table is built once, on the first call, into a function-local static. Index i is the index
// of buttonStyles that build fills, so reordering rows changes which style every user of an index
// gets. Rows that copy an earlier row (1, 2, 18, 22) inherit every field and then override a few.
const std::array<ButtonRow, TorvexStyles::buttonStyleCount>& buttonRows() {
    static const std::array<ButtonRow, TorvexStyles::buttonStyleCount> rows = [] {
        std::array<ButtonRow, TorvexStyles::buttonStyleCount> r{};
        r[0] = {"Dark"};
        r[0].textColor = TorvexColours::darkText;
        r[1] = r[0];
        r[1].iconOff = "IconMenuDark.png";
        r[1].iconAlignment = 2;
        r[1].textOffset = -4.0f;
        r[2] = r[1];
        r[2].iconOff = "IconUpDownDark.png";
        r[3] = {"Bar"};
        // "@On.png" resolves against this row's base, so it loads "ButtonBarOn.png".
        r[3].iconOn = "@On.png";
        r[4] = {"Add"};
        r[5] = {"AddSlot"};
        r[5].iconOff = "IconAdd.png";
        r[5].iconAlignment = 1;
        r[5].iconAlpha = 160;
        r[5].widthAfter = 18.0f;
        r[6] = {"AddStep"};
        r[6].textColor = TorvexColours::darkText;
        r[7] = iconOnly("IconHide.png", nullptr, 12.0f, 12.0f);
        r[7].name = "Hide";
        r[8] = {"Hotspot"};
        r[9] = {"XY"};
        r[9].hitInset = 8.0f;
        r[10] = iconOnly("IconSourceSave.png", nullptr, 12.0f, 12.0f);
        r[10].name = "Save";
        r[11] = {"ScrollLeft", Backgrounds::PressedIsHover};
        r[12] = {"ScrollRight", Backgrounds::PressedIsHover};
        // The drag button's icons are the glow drawn at its source's level and the ring shown
        // while a slot uses the source, both of the button's size.
        r[13] = {"SourceDrag", Backgrounds::PressedIsHover, "IconSourceDrag.png", "IconSourceDragOn.png"};
        r[13].iconAlignment = 1;
        r[14] = {"SlotLevel", Backgrounds::PressedIsHover, "@Off.png", "@On.png"};
        r[14].textColor = TorvexColours::slotLevelText;
        r[15] = iconOnly("IconCloseSmall.png", nullptr, 13.0f, 17.0f);
        r[16] = iconOnly("IconPositive.png", "IconNegative.png", 13.0f, 17.0f);
        r[17] = {"SlotInner", Backgrounds::NoNormal, "IconSlotDrop.png"};
        r[17].iconAlignment = 1;
        r[17].iconAlpha = 0;
        // Row 18 keeps row 17's name, so both load the same SlotInner hover and pressed
        // backgrounds and differ only in their icons.
        r[18] = r[17];
        r[18].iconOff = "IconSlotBypassedOff.png";
        r[18].iconOn = "IconSlotBypassedOn.png";
        r[19] = {"Amp"};
        r[19].hitInset = 9.0f;
        r[20] = {"BandSplit", Backgrounds::PressedIsHover};
        r[21] = {"BandSolo", Backgrounds::PressedIsHover, nullptr, "@On.png"};
        r[21].overlayStyle = Button::OverlayAsBackground;
        // The copy's "@On.png" is resolved only in applyRow, with the copy's own name, so BandMute
        // loads "ButtonBandMuteOn.png" rather than Solo's icon.
        r[22] = r[21];
        r[22].name = "BandMute";
        return r;
    }();
    return rows;
}

struct KnobRow {
    const char* body;
    const char* pointer;
    float outerRadius;
    float innerRadius;
    float inset;
};

// One row per knobStyles index. The body prefix names the back images and the pointer prefix the
// overlay images, followed by the style's outer radius, inner radius and inset.
constexpr KnobRow knobRows[TorvexStyles::knobStyleCount] = {
    {"KnobSourceNormal", "KnobAmpNormal", 19, 7, 16}, {"KnobSourceOuter", "KnobAmpOuter", 30, 10, 16},
    {"KnobAmpInner", "KnobAmpNormal", 19, 7, 16},     {"KnobSourceOuter", "KnobLarge", 30, 10, 0},
    {"KnobDrive", "KnobDrive", 41, 11, 19},           {"KnobDrive", "KnobDriveOuter", 41, 11, 19},
    {"KnobDriveInner", "KnobDriveInner", 30, 10, 6},  {"KnobAmpOuter", "KnobAmpOuter", 30, 10, 16},
    {"KnobAmpInner", "KnobAmpNormal", 19, 7, 16},     {"KnobAmpNormal", "KnobAmpNormal", 19, 7, 16},
    {"KnobAmpOuter", "KnobLarge", 19, 7, 0},
};

// The envelope sliders' track hover images come from this name table; its third entry is
// empty and unused.
constexpr const char* envelopeSliderNames[3] = {"EGHorSlider", "EGVerSlider", ""};

// A missing or broken image leaves the slot as it was (blank), so one bad resource costs one
// control its look instead of the whole editor.
void loadInto(gui::ImageReference& reference, const std::string& name, const gui::ImageResources& resources) {
    try {
        reference.load(name, resources);
    } catch (const std::exception&) {
    }
}

// A null icon gives an empty name, which applyRow takes as no icon. With base "ButtonSlotLevel",
// "@Off.png" becomes "ButtonSlotLevelOff.png"; a name without '@' is used as it stands.
std::string iconName(const char* icon, const std::string& base) {
    if (icon == nullptr) return {};
    return icon[0] == '@' ? base + (icon + 1) : std::string(icon);
}

// Copies the row's plain fields first, then the table size (only when non-zero, so a zero keeps
// the style's own size), then loads the images, fits the size to them and applies widthAfter last.
// fitToImages must therefore see both the preset size and every loaded image.
void applyRow(gui::Button::Style* style, const ButtonRow& row, const gui::ImageResources& resources) {
    const std::string base = std::string("Button") + row.name;
    style->textColor = row.textColor;
    style->iconAlignment = row.iconAlignment;
    style->iconAlpha = row.iconAlpha;
    style->textOffset = row.textOffset;
    style->backgroundStyle = static_cast<Button::BackgroundStyle>(row.backgroundStyle);
    style->hitInset = row.hitInset;
    style->overlayStyle = static_cast<Button::OverlayStyle>(row.overlayStyle);
    if (row.width != 0.0f) style->width = row.width;
    if (row.height != 0.0f) style->height = row.height;

    switch (row.backgrounds) {
    case Backgrounds::All:
        loadInto(style->images[Button::Style::NormalBackground], base + "Normal.png", resources);
        loadInto(style->images[Button::Style::HoverBackground], base + "Active.png", resources);
        loadInto(style->images[Button::Style::PressedBackground], base + "Down.png", resources);
        break;
    case Backgrounds::NoNormal:
        loadInto(style->images[Button::Style::HoverBackground], base + "Active.png", resources);
        loadInto(style->images[Button::Style::PressedBackground], base + "Down.png", resources);
        break;
    case Backgrounds::PressedIsHover:
        loadInto(style->images[Button::Style::NormalBackground], base + "Normal.png", resources);
        loadInto(style->images[Button::Style::HoverBackground], base + "Active.png", resources);
        // PressedIsHover loads the Active image twice, the second time as the pressed background.
        loadInto(style->images[Button::Style::PressedBackground], base + "Active.png", resources);
        break;
    case Backgrounds::None:
        break;
    }
    const std::string off = iconName(row.iconOff, base), on = iconName(row.iconOn, base);
    if (!off.empty()) loadInto(style->images[Button::Style::IconOff], off, resources);
    if (!on.empty()) loadInto(style->images[Button::Style::IconOn], on, resources);
    style->fitToImages();
    if (row.widthAfter != 0.0f) style->width = row.widthAfter;
}

} // namespace

// The order fixes each image's position in the shared bitmap list, so it must agree with the
// header's position constants (SlotBackground at 1, ToneBar at 9 and so on).
const char* const TorvexStyles::preloadedImages[preloadedImageCount] = {
    "DragDot", "SlotBackground", "SlotActiveOverlay", "XYMask", "XYDot",
    "EGDisplay", "SliderBack", "XLFOPhaseOffset", "XLFOPhaseOffsetActive", "ToneBar"};

void TorvexStyles::build(gui::UserInterface* ui, gui::Animator* animator) {
    // Uses the library's image resources; the other overload takes them as an argument.
    build(ui, animator, gui::ImageResources::library());
}

void TorvexStyles::build(gui::UserInterface* ui, gui::Animator* animator, const gui::ImageResources& resources) {
    // Without an animator only the frame rate is skipped; the styles are built the same way.
    if (animator != nullptr) animator->frameRate = 25;

    gui::BitmapResourceList* list = ui->bitmapResourceList();
    // When the list is already set up nothing is added, so the positions that others read stay
    // those of the earlier preload.
    if (!list->setUp) {
        for (const char* name : preloadedImages) {
            // The bitmap is added before it is loaded, so a failed load still takes its position
            // and the later images keep theirs.
            gui::Bitmap* bitmap = list->addBitmap();
            try {
                bitmap->loadResource(std::string(name) + ".png", resources);
            } catch (const std::exception&) {
            }
        }
    }

    for (int i = 0; i < buttonStyleCount; ++i) {
        buttonStyles[i] = new gui::Button::Style(ui);
        applyRow(buttonStyles[i], buttonRows()[i], resources);
    }

    for (int j = 0; j < knobStyleCount; ++j) {
        const KnobRow& row = knobRows[j];
        auto* style = new gui::Knob::Style(ui);
        const std::string body = row.body, pointer = row.pointer;
        // With body "KnobDrive" the back images are "KnobDriveBackNormal.png" and
        // "KnobDriveBackActive.png". The four pointer images take the Normal, Active, Rotate and
        // Down overlays from the pointer prefix.
        loadInto(style->images[gui::Knob::Style::BodyNormal], body + "BackNormal.png", resources);
        loadInto(style->images[gui::Knob::Style::BodyHover], body + "BackActive.png", resources);
        loadInto(style->images[gui::Knob::Style::PointerNormal], pointer + "OverlayNormal.png", resources);
        loadInto(style->images[gui::Knob::Style::PointerHovered], pointer + "OverlayActive.png", resources);
        loadInto(style->images[gui::Knob::Style::PointerTipHovered], pointer + "OverlayRotate.png", resources);
        loadInto(style->images[gui::Knob::Style::PointerDragging], pointer + "OverlayDown.png", resources);
        style->ringExtension = 30.0f;
        style->outerRadius = row.outerRadius;
        style->innerRadius = row.innerRadius;
        style->inset = row.inset;
        knobStyles[j] = style;
    }

    for (int k = 0; k < sliderStyleCount; ++k) {
        auto* style = new gui::Switch::Style(ui);
        style->handleOnlyHit = true;
        // One guard covers the whole call, so a failure inside loadImages skips the rest of that
        // call, while the style is still stored.
        try {
            // Styles 0 and 1 are the envelope sliders, which take their hover track from the name
            // table; style 2 is the tone slider.
            if (k < 2) {
                style->loadImages("", std::string(envelopeSliderNames[k]) + "Active.png", "EGDotNormal.png",
                                  "EGDotActive.png", resources);
            } else {
                style->loadImages("", "ToneSliderBack.png", "ToneSliderNormal.png", "ToneSliderActive.png", resources);
            }
        } catch (const std::exception&) {
        }
        sliderStyles[k] = style;
    }

    stepSliderStyle = new XLFOStepSliderStyle(ui);
    // Both loads share one guard, so if the first throws, the extra images are not loaded.
    try {
        stepSliderStyle->loadImages("", "", "SliderNormal.png", "SliderActive.png", resources);
        stepSliderStyle->loadExtraImages("SliderSelectedNormal.png", "SliderSelectedActive.png",
                                         "SliderRandomIndicator.png", resources);
    } catch (const std::exception&) {
    }
}

// Odd around the middle. With x = 0.75, d = 0.25 and the result is 0.5 + 2 · 0.25 · 0.25 = 0.625.
// x = 0 and x = 1 map to 0 and 1, and 0.5 maps to itself.
float toneSliderCurve(float x) {
    const float d = x - 0.5f;
    return 0.5f + 2.0f * d * std::fabs(d);
}

// Solves 0.5 + 2·d·|d| = y for x by the sign of d. y = 0.625 gives d = 0.0625 and x = 0.5 + 0.25 =
// 0.75, which undoes the example above. y = 0.5 returns 0.5 without a square root.
float toneSliderCurveInverse(float y) {
    const float d = (y - 0.5f) / 2.0f;
    if (d > 0.0f) return 0.5f + std::sqrt(d);
    if (d < 0.0f) return 0.5f - std::sqrt(-d);
    return 0.5f;
}
