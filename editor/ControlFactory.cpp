/*
 * Creates editor controls and places them into a container or into a pending cell. Each button and
 * knob gets the editor's animator; most buttons also get a hit threshold, and knobs and the level
 * button get the editor's control handlers. The hotspot ring converts five display values of a
 * parameter into knob positions and pointer angles, then puts a button on a circle around the knob
 * at each angle. A HotspotButton writes its stored value to the knob's parameter when clicked and
 * records an undo step. A factory holds only pointers, so its container, cell and editor must
 * outlive the calls that use them.
 */
#include "editor/ControlFactory.h"

#include <cmath>
#include <numbers>

#include "editor/GenericPluginInterfaceBase.h"
#include "gui/Text.h"
#include "gui/widgets/ControlBar.h"
#include "gui/widgets/SelectButton.h"
#include "gui/widgets/ToggleButton.h"
#include "gui/widgets/ValueButtons.h"
#include "plugin/GenericPlugin.h"
#include "plugin/parameters/AbstractPluginParameter.h"

namespace {
// Given to buttons only; knobs pass false to takeEditorLook and keep their own threshold.
constexpr int kFactoryHitThreshold = 128;
} // namespace

void ControlFactory::place(gui::Control* control, float x, float y) {
    if (control == nullptr) return;
    if (nextTo == nullptr) {
        control->setParent(container);
        control->setPosition(gui::Point(origin.x + x, origin.y + y));
        return;
    }
    // The cell is cleared before use, so only this one control goes into it and the next place
    // call falls back to the container.
    gui::Control* cell = nextTo;
    nextTo = nullptr;
    control->setParent(cell);
    const auto* bar = dynamic_cast<const gui::ControlBar*>(container);
    // In a vertical bar the control takes the cell's height and the cell takes the control's
    // width. Any other container, including one that is not a ControlBar, takes the other branch:
    // the control takes the cell's width and the cell takes the control's height.
    if (bar != nullptr && bar->orientation.get() == gui::Vertical) {
        control->setSize(control->localRect().width(), cell->localRect().height());
        control->anchors = 11; // left, top, bottom
        cell->setSize(control->localRect().width(), cell->localRect().height());
    } else {
        control->setSize(cell->localRect().width(), control->localRect().height());
        control->anchors = 7; // left, top, right
        cell->setSize(cell->localRect().width(), control->localRect().height());
    }
}

gui::Control* ControlFactory::createPanel(float x, float y, float width, float height) {
    // Panels go under panelParent when it is set, else under the container; with neither, no panel
    // is made and null is returned.
    gui::Control* parent = panelParent != nullptr ? panelParent : container;
    if (parent == nullptr) return nullptr;
    auto* panel = new gui::Control(parent->userInterface());
    panel->setParent(parent);
    panel->setBounds(panelOrigin.x + x, panelOrigin.y + y, width, height);
    return panel;
}

void ControlFactory::setControlEnabled(gui::Control* control, bool enabled) {
    if (control == nullptr) return;
    control->enabled = enabled;
    control->alpha = enabled ? 255 : 90;
}

namespace {

gui::UserInterface* factoryInterface(const ControlFactory& f) {
    // Prefers the editor's user interface and falls back to the container's; with neither,
    // controls are constructed with a null interface.
    if (f.editor != nullptr && f.editor->getUserInterface() != nullptr) return f.editor->getUserInterface();
    return f.container != nullptr ? f.container->userInterface() : nullptr;
}

void takeEditorLook(const ControlFactory& f, gui::AnimatedControl* control, bool threshold) {
    control->animator = f.editor != nullptr ? f.editor->getAnimator() : nullptr;
    if (threshold) control->hitThreshold = kFactoryHitThreshold;
}

} // namespace

void ControlFactory::placeButton(gui::Button* button, float x, float y, float width) {
    if (button == nullptr) return;
    place(button, x, y);
    takeEditorLook(*this, button, true);
    // Runs after place, so the given width replaces any width that place copied from a pending
    // cell.
    button->setSize(width, button->localRect().height());
}

gui::Button* ControlFactory::createButton(float x, float y, float width, gui::Button::Style* style) {
    auto* button = new gui::Button(factoryInterface(*this), style);
    placeButton(button, x, y, width);
    return button;
}

gui::Button* ControlFactory::createIconButton(float x, float y, gui::Button::Style* style) {
    auto* button = new gui::Button(factoryInterface(*this), style);
    place(button, x, y);
    takeEditorLook(*this, button, true);
    return button;
}

gui::Knob* ControlFactory::createKnob(float x, float y, gui::Knob::Style* style) {
    auto* knob = new gui::Knob(factoryInterface(*this), style);
    place(knob, x, y);
    takeEditorLook(*this, knob, false);
    if (editor != nullptr) editor->attachControlHandlers(knob);
    return knob;
}

gui::SelectButton* ControlFactory::createSelectButton(float x, float y, gui::Button::Style* style) {
    auto* button = new gui::SelectButton(factoryInterface(*this), style);
    place(button, x, y);
    takeEditorLook(*this, button, true);
    return button;
}

gui::ToggleButton* ControlFactory::createToggleButton(float x, float y, gui::Button::Style* style) {
    auto* button = new gui::ToggleButton(factoryInterface(*this), style);
    place(button, x, y);
    takeEditorLook(*this, button, true);
    return button;
}

ABButton* ControlFactory::createABButton(gui::Button::Style* style) {
    auto* button = new ABButton(factoryInterface(*this), style);
    button->textLine(0)->text = "A/B";
    placeButton(button, 364, 9, 24);
    return button;
}

gui::LevelButton* ControlFactory::createLevelButton(gui::Button::Style* style) {
    auto* button = new gui::LevelButton(factoryInterface(*this), style);
    button->orientation = gui::Horizontal;
    place(button, 15, 1);
    takeEditorLook(*this, button, true);
    if (editor != nullptr) editor->attachControlHandlers(button);
    return button;
}

void ControlFactory::createHotspotRing(gui::Knob* knob, AbstractPluginParameter* parameter, gui::Button::Style* style,
                                       std::vector<HotspotButton*>* out) {
    if (knob == nullptr || parameter == nullptr || style == nullptr) return;
    // Half the button width, truncated to whole pixels: a style width of 15 gives 7.
    const float half = static_cast<float>(static_cast<int>(style->width.get() * 0.5f));
    const float outer = knob->style() != nullptr ? knob->style()->outerRadius.get() : 0.0f;
    const float radius = half + outer + 10.0f;
    const gui::Rect frame = knob->frame.get();
    const int minimum = knob->minimum.get();
    const int span = knob->maximum.get() - minimum;
    // Each display value becomes a plain value, then a normalized one, then a position on the
    // knob's integer range. For example, n = 0.5 on a knob from 0 to 200 gives position 100, with
    // the product truncated toward zero.
    for (float display : {0.6667f, 0.75f, 1.0f, 1.3333f, 1.5f}) {
        const float v = parameter->plainToValue(display);
        const float n = parameter->toNormalized(v);
        const int position = minimum + static_cast<int>(n * static_cast<float>(span));
        // The knob's angle is a fraction of a turn, scaled here to radians. Angle zero points
        // straight up and grows clockwise, because x adds sin and y subtracts cos while screen y
        // grows downward.
        const double theta = static_cast<double>(knob->angleForValue(position)) * 2.0 * std::numbers::pi;
        // Centre of the knob relative to origin, minus half so that the button's centre lands on
        // the ring, truncated to whole pixels.
        const float x = static_cast<float>(static_cast<int>(std::sin(theta) * radius + knob->localRect().width() / 2.0f +
                                                            (frame.left - origin.x - half)));
        const float y = static_cast<float>(static_cast<int>(frame.top - origin.y - half + knob->localRect().height() / 2.0f -
                                                            std::cos(theta) * radius));
        // The button stores the plain value v, not the display value.
        auto* button = new HotspotButton(factoryInterface(*this), style, knob, editor, v);
        place(button, x, y);
        takeEditorLook(*this, button, true);
        if (out != nullptr) out->push_back(button);
    }
}

void HotspotButton::clicked() {
    Button::clicked();
    // A knob with parameter index -1 gets only the base click.
    if (knob == nullptr || editor == nullptr || knob->parameterIndex.get() == -1) return;
    GenericPlugin* plugin = editor->getPlugin();
    AbstractPluginParameter* parameter =
        plugin != nullptr && editor->validIndex(knob->parameterIndex.get()) ? plugin->getParameter(knob->parameterIndex.get()) : nullptr;
    if (parameter == nullptr) return;
    parameter->setValue(value, 0);
    editor->pushUndoState(-1);
}
