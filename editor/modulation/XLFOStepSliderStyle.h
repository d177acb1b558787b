#pragma once

#include <string>

#include "gui/widgets/Switch.h"

namespace gui {
class ImageResources;
} // namespace gui

// The look of the XLFO step sliders: a slider style with three more images, for the handle of
// a selected step (plain and hovered) and for the indicator drawn on a random step. The
// images are bitmaps of the style's own on the interface's backing, so they follow scale
// changes. UI thread only.
class XLFOStepSliderStyle : public gui::Switch::Style {
public:
    explicit XLFOStepSliderStyle(gui::UserInterface* ui);
    ~XLFOStepSliderStyle() override;

    // Loads the three added images; a missing or undecodable image throws as
    // gui::Bitmap::loadResource does.
    void loadExtraImages(const std::string& selectedHandle, const std::string& selectedHandleHover,
                         const std::string& randomIndicator, const gui::ImageResources& resources);

    // Owned, in this order.
    gui::Bitmap* selectedHandleHover = nullptr;
    gui::Bitmap* selectedHandle = nullptr;
    gui::Bitmap* randomIndicator = nullptr;
};
