#pragma once

#include "foundation/GuiTypes.h"
#include "gui/widgets/Button.h"
#include "gui/widgets/Knob.h"
#include "gui/widgets/Switch.h"

class XLFOStepSliderStyle;

namespace gui {
class Animator;
class ImageResources;
class UserInterface;
} // namespace gui

// The product editor's colours.
namespace TorvexColours {
inline constexpr gui::Color barText{255, 255, 255, 220};       // default button text
inline constexpr gui::Color highlightText{255, 193, 61, 255};
inline constexpr gui::Color darkText{0, 0, 0, 255};
inline constexpr gui::Color slotLevelText{0, 0, 0, 230};
inline constexpr gui::Color scrollStripText{212, 225, 255, 128}; // modulation section
inline constexpr gui::Color sourceLines{92, 69, 72, 255};        // modulation section, source to slot
inline constexpr gui::Color separators{255, 255, 255, 16};       // modulation section

// Indexed by the "Audition Signal" value (0, 1, 2) and the "High Quality" value (0, 1).
inline constexpr gui::Color audition[3]{barText, highlightText, highlightText};
inline constexpr gui::Color highQuality[2]{barText, highlightText};
} // namespace TorvexColours

// The shared looks of the product editor's buttons, knobs and sliders, in fixed-index tables
// that the editor's builders, the slot panel and the source panels pick from (the indices are
// the interface between them), and the ten images preloaded into the interface's shared
// bitmap list. The styles are components of the user interface and are deleted with it; this
// record only points at them. UI thread only.
struct TorvexStyles {
    static constexpr int buttonStyleCount = 23;
    static constexpr int knobStyleCount = 11;
    static constexpr int sliderStyleCount = 3;
    static constexpr int preloadedImageCount = 10;
    // Positions in the shared bitmap list that other parts take images from.
    static constexpr int slotBackgroundImage = 1;
    static constexpr int slotActiveOverlayImage = 2;
    static constexpr int xyMaskImage = 3;
    static constexpr int xyDotImage = 4;
    static constexpr int toneBarImage = 9;

    // The preloaded names, without ".png", in list order.
    static const char* const preloadedImages[preloadedImageCount];

    gui::Button::Style* buttonStyles[buttonStyleCount]{};
    gui::Knob::Style* knobStyles[knobStyleCount]{};
    gui::Switch::Style* sliderStyles[sliderStyleCount]{};
    XLFOStepSliderStyle* stepSliderStyle = nullptr;

    // Raises the animator to 25 frames per second, preloads the shared images unless the
    // interface's bitmap list is already set up, and creates every style. An image that is
    // missing or cannot be decoded leaves its slot blank (the control draws nothing there)
    // rather than failing the editor. Call once per editor.
    void build(gui::UserInterface* ui, gui::Animator* animator);
    void build(gui::UserInterface* ui, gui::Animator* animator, const gui::ImageResources& resources);
};

// The value maps of the band tone sliders: the slider's linear position x in 0..1 to the
// parameter's normalised position, fine around the middle and coarse at the ends, and back.
float toneSliderCurve(float x);
float toneSliderCurveInverse(float y);
