#pragma once

#include "gui/Control.h"

class GenericPluginInterfaceBase;

// Places the controls of an editor section: parents each to the current container at an
// offset from `origin`, or into a pending cell. A value record, copied freely to build a
// section in another container; it owns nothing. UI thread.
struct ControlFactory {
    gui::Control* container = nullptr;
    gui::Point origin;
    // A pending cell: the next placed control goes into it instead (used once, then cleared).
    gui::Control* nextTo = nullptr;
    gui::Point panelOrigin;
    GenericPluginInterfaceBase* editor = nullptr;
    gui::Control* panelParent = nullptr;

    // Into the cell when one is pending: the control spans the cell across the bar's axis
    // (vertical bar: its height; otherwise its width) and the cell takes the control's size
    // along it. Otherwise into `container` at origin + (x, y).
    void place(gui::Control* control, float x, float y);
    // A plain control under `panelParent` at panelOrigin + (x, y).
    gui::Control* createPanel(float x, float y, float width, float height);

    // Disabled controls are drawn at alpha 90.
    static void setControlEnabled(gui::Control* control, bool enabled);
};
