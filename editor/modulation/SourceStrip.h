#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "foundation/Property.h"
#include "gui/Animation.h"
#include "gui/widgets/Button.h"
#include "gui/widgets/ScrollStrip.h"

class ModulationMatrixPluginInterface;
class SlotInterface;
class SourceController;
class SourceInterface;

namespace gui {
class Image;
class MultiLabel;
class Shape;
class Text;
} // namespace gui

// The section's horizontally scrolling strip of source containers; paints the section's hint
// when there is nothing to show. Its scroll buttons are drop targets, so that a dragged source
// hovering over one scrolls the strip.
class ModulationScrollStrip : public gui::ScrollStrip {
public:
    ModulationScrollStrip(ModulationMatrixPluginInterface* editor, gui::Button::Style* startStyle,
                          gui::Button::Style* endStyle);
    ~ModulationScrollStrip() override;

    Property<gui::Point> hintOffset{this, gui::Point()};

    void showHint(const std::string& text, gui::Point offset);
    void hideHint();
    bool isHintVisible() const { return hintVisible; }
    const std::string& hint() const;
    // The hint's text object (its colour is the product's); null without a platform.
    gui::Text* hintTextObject() const { return hintText.get(); }

    void paint(gui::Canvas& canvas) override;
    // A scroll button deleted with the tree leaves the editor's registry.
    void componentDeleted(gui::Component* component) override;

private:
    ModulationMatrixPluginInterface* editor;
    // The buttons registered as drop targets, until they go.
    gui::Control* registered[2];
    bool hintVisible = false;
    std::unique_ptr<gui::Text> hintText;
};

// One source panel at the bottom and, above it, the slot panels of each of its outputs in
// blocks of columns, with an Add Slot button after each output's last column and connector
// lines down to the panel.
class SourceContainer : public gui::Control {
public:
    static const char* const kAddSlotHelp;

    // Takes the panel as its child.
    SourceContainer(SourceController* section, SourceInterface* panel);
    ~SourceContainer() override;

    // Creates a slot with the clicked output's source and no target, as one undo step.
    void addSlotClicked(void* sender);
    // The panel width or the slot area's, whichever is larger, plus the separator.
    float containerWidth() const;
    // Places an output's slot panels (taking them as children), rowsPerColumn to a column.
    void placeSlotPanels(int output, const std::vector<SlotInterface*>& panels);

    void childChanged(gui::Control* child, int code) override;
    void paint(gui::Canvas& canvas) override;
    void layout() override;

    SourceInterface* getPanel() const { return panel; }
    const std::vector<gui::Button*>& getAddSlotButtons() const { return addSlotButtons; }
    int getRowsPerColumn() const { return rowsPerColumn; }
    float getRowPitch() const { return rowPitch; }
    int slotCount(int output) const;

    std::vector<gui::Button*> addSlotButtons;
    std::int32_t rowsPerColumn = 1;
    std::vector<gui::Button*> extraButtons;
    std::int32_t displayState = 0;
    float slotAreaHeight = 0;
    float contentWidth = 0;
    float rowPitch = 0;

private:
    SourceController* section;
    SourceInterface* panel;
    std::vector<float> addSlotX;
    std::vector<std::int32_t> slotCounts;
    // Top of each output's first row and the x where its last column starts.
    std::vector<float> blockTop;
    // The width last set by placement (-1 before the first).
    float placedWidth = -1.0f;
};

// A map of the whole strip above it: one button per container with a live level, the frame of
// the visible part (dragging it scrolls the strip), the Add Source button and its label.
class SourceSelectionBar : public gui::Control {
public:
    static const char* const kHelp;

    class SourceButton : public gui::Button, public gui::AnimatedObject {
    public:
        SourceButton(SourceSelectionBar* bar, Style* style, int index);
        ~SourceButton() override;
        // The largest display value of its sources, as 0..255.
        void step() override;
        void cancel() override {}
        void clicked() override;
        void paint(gui::Canvas& canvas) override;
        // Over a drag stage it looks as it does in the bar.
        void paintInOverlay(gui::Canvas& canvas, int /*state*/) override { paint(canvas); }

        SourceSelectionBar* bar;
        std::int32_t containerState = 0;
        std::int32_t index;
        std::int32_t firstSource = 0;
        std::int32_t sourceCount = 0;
        std::int32_t level = 0;
    };

    class SourceSelector : public gui::Button {
    public:
        SourceSelector(SourceSelectionBar* bar, Style* style);
        void mouseDown(int button, gui::Point point, int flags) override;
        void mouseMoved(gui::Point point, int flags) override;
        void mouseUp(int button, gui::Point point, int flags) override;

        SourceSelectionBar* bar;
        bool pressed = false;
        bool moving = false;
        gui::Point pressPoint;
        float pressScroll = 0;
        std::int32_t mapWidth = 0;
    };

    explicit SourceSelectionBar(SourceController* section);
    ~SourceSelectionBar() override;

    Property<int> buttonGap{this, 0};
    Property<int> alignment{this, 1};
    Property<gui::Color> frameColor{this, gui::Color(0, 0, 0, 0)};
    Property<float> bottomMargin{this, 0};
    Property<float> topMargin{this, 0};
    Property<int> selectorInset{this, 0};

    // Lays the map out again from the strip.
    void refresh();
    void setAddSourceButton(gui::Button* button);
    void setSelectorImages(const std::string& normal, const std::string& active, const std::string& background);

    void clicked() override;
    // A source button deleted by someone else (the editor deletes its drop targets when it
    // closes) leaves the list.
    void componentDeleted(gui::Component* component) override;

    SourceController* getSection() const { return section; }
    const std::vector<SourceButton*>& getButtons() const { return buttons; }
    SourceSelector* getSelector() const { return selector; }
    gui::MultiLabel* getAddSourceLabel() const { return addSourceLabel; }
    gui::Shape* dimShape(int side) const { return side == 0 ? leftShape : rightShape; }
    gui::Button* getAddSourceButton() const { return addSourceButton; }
    // The style of the map buttons, for the product to give its images.
    gui::Button::Style* getButtonStyle() const { return buttonStyle; }

private:
    SourceController* section;
    gui::Button* addSourceButton = nullptr;
    gui::Image* background = nullptr;
    std::vector<SourceButton*> buttons;
    // Registered with the interface, which deletes them.
    gui::Button::Style* buttonStyle;
    gui::Button::Style* selectorStyle;
    gui::Shape* leftShape = nullptr;
    gui::Shape* rightShape = nullptr;
    gui::MultiLabel* addSourceLabel = nullptr;
    SourceSelector* selector = nullptr;
};
