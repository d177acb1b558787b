#include "editor/ControlFactory.h"

#include "gui/widgets/ControlBar.h"

void ControlFactory::place(gui::Control* control, float x, float y) {
    if (control == nullptr) return;
    if (nextTo == nullptr) {
        control->setParent(container);
        control->setPosition(gui::Point(origin.x + x, origin.y + y));
        return;
    }
    gui::Control* cell = nextTo;
    nextTo = nullptr;
    control->setParent(cell);
    const auto* bar = dynamic_cast<const gui::ControlBar*>(container);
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
