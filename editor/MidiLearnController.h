#pragma once

#include <cstdint>
#include <string>

#include "foundation/Property.h"
#include "gui/Overlay.h"
#include "gui/widgets/Button.h"

class GenericPluginInterface;

namespace gui {
class Bitmap;
class ImageLabel;
class Text;
} // namespace gui

// What the generic editor tells its learn overlay.
class AbstractMidiLearnController {
public:
    virtual ~AbstractMidiLearnController() = default;
    // Keeps every pop-up button among the ghosts open while learning.
    virtual void holdPopups() = 0;
    // The bindings changed while learning.
    virtual void refreshSelection() = 0;
    // The controller map changed.
    virtual void mappingChanged() = 0;
    // A controller was just assigned.
    virtual void controllerLearned() = 0;
    virtual void releasePopups() = 0;
};

// The MIDI-learn overlay: dims the window, repaints the learnable (bound) controls on top with
// a badge showing the controller mapped to each, and lets the user pick the control the next
// incoming controller is assigned to. Real ghosts come first: the bound controls
// (0 .. learnableCount - 1), then pass-through controls the editors add (which keep taking
// their own presses); virtual ghosts follow. UI thread.
class MidiLearnController : public gui::Overlay, public AbstractMidiLearnController {
public:
    static constexpr const char* kSelectPrompt = "Click a control to activate it for MIDI Learn mode";
    static constexpr const char* kCompactLearnPrefix = "Move a MIDI control to associate it to: ";
    static constexpr const char* kLearnPrefix = "Move a slider/knob on your MIDI controller to associate it to: ";

    MidiLearnController(GenericPluginInterface* editor, gui::Button::Style* closeButtonStyle,
                        gui::Button::Style* removeButtonStyle, const std::string& badgeImageName,
                        const std::string& promptBarImageName);
    ~MidiLearnController() override;

    Property<gui::Point> closeButtonMargin{this, gui::Point(0, 0)};
    Property<std::string> selectPrompt{this, std::string(kSelectPrompt)};
    Property<std::string> learnPromptPrefix{this, std::string()};
    Property<gui::Point> badgeTextOffset{this, gui::Point(0, 0)};
    Property<gui::Point> removeButtonOffset{this, gui::Point(0, 0)};

    // The compact prefix suits a narrow window.
    void setPrompts(bool compact);
    void select(int index);
    // A real ghost's bound parameter (-1 for a control that is not a value control), a virtual
    // ghost's own; -1 outside the ghosts.
    int parameterOfGhost(int index) const;
    // The lowest controller mapped to the ghost's parameter; -1 when the ghost is not showing,
    // has no parameter or no controller.
    int controllerOfGhost(int index) const;
    // The ghost whose badge is under the point (overlay coordinates), or -1.
    int badgeAt(gui::Point point) const;

    // AbstractMidiLearnController
    void holdPopups() override;
    void refreshSelection() override;
    void mappingChanged() override;
    void controllerLearned() override;
    void releasePopups() override;

    void propertyChanged(AbstractProperty* property) override;
    int opacityAt(gui::Point local) const override;
    void mouseDown(int button, gui::Point point, int flags) override;
    void paint(gui::Canvas& canvas) override;

    int learnableCount() const { return learnableCount_; }
    int selected() const { return selected_; }
    int selectedController() const { return selectedController_; }
    gui::Button* closeButton() const { return closeButton_; }
    gui::Button* removeButton() const { return removeButton_; }
    gui::ImageLabel* promptBar() const { return promptBar_; }
    std::string promptText() const;
    // The badge image as loaded (the product's look supplies it).
    gui::Bitmap* badgeBitmap() const { return badgeImage_; }

private:
    void placeCloseButton();
    void removeSelectedMapping();
    void paintBadge(gui::Canvas& canvas, int index);
    bool ghostShowing(int index) const;
    gui::Bitmap* mirroredBadge(int flags);
    void setPromptText(const std::string& text);
    void clearSelection();

    gui::Button* closeButton_ = nullptr;
    gui::ImageLabel* promptBar_ = nullptr;
    GenericPluginInterface* editor_;
    gui::Bitmap* badgeImage_ = nullptr;
    // Left-right, top-bottom and both-ways copies of the badge, made on first use.
    gui::Bitmap* mirrored_[3] = {nullptr, nullptr, nullptr};
    gui::Text* badgeText_ = nullptr;
    int learnableCount_ = 0;
    int selected_ = -1;
    int selectedController_ = -1;
    gui::Button* removeButton_ = nullptr;
};
