/*
 * Creates three extra bitmaps on the interface's device backing, empty until loadExtraImages fills
 * them from resources. The destructor deletes all three alongside the base switch style.
 */
#include "editor/modulation/XLFOStepSliderStyle.h"

#include "gui/UserInterface.h"
#include "gui/draw/Bitmap.h"

XLFOStepSliderStyle::XLFOStepSliderStyle(gui::UserInterface* ui) : gui::Switch::Style(ui) {
    gui::DeviceBacking* backing = &ui->deviceBacking();
    selectedHandleHover = new gui::Bitmap(backing);
    selectedHandle = new gui::Bitmap(backing);
    randomIndicator = new gui::Bitmap(backing);
}

XLFOStepSliderStyle::~XLFOStepSliderStyle() {
    delete selectedHandleHover;
    delete selectedHandle;
    delete randomIndicator;
}

void XLFOStepSliderStyle::loadExtraImages(const std::string& selectedHandleName,
                                          const std::string& selectedHandleHoverName,
                                          const std::string& randomIndicatorName,
                                          const gui::ImageResources& resources) {
    // The images load in sequence, so when one throws, the ones before it stay loaded.
    selectedHandle->loadResource(selectedHandleName, resources);
    selectedHandleHover->loadResource(selectedHandleHoverName, resources);
    randomIndicator->loadResource(randomIndicatorName, resources);
}
