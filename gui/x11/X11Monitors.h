#pragma once

#include <string_view>
#include <vector>

#include "foundation/GuiTypes.h"

namespace gui {

class X11Connection;

// One monitor as the server reports it: its whole rectangle on the root window (pixels) and
// its density in dots per inch (the larger of the two axes; 0 when its size is unknown).
struct X11Monitor {
    IntRect rect;
    float dpi = 0.0f;
};

// The monitors of the connection's screen (RandR 1.5 monitors); the whole screen as one
// monitor when the server reports none.
std::vector<X11Monitor> x11Monitors(X11Connection& connection);

// The user's font density setting "Xft.dpi" from the server's resource database (what
// desktops set for their scale); 0 when it is absent or unreadable.
float x11ResourceDpi(X11Connection& connection);
// The value of "Xft.dpi" in a resource text ("Xft.dpi:\t144\n..."); 0 when missing or invalid.
float resourceDpiFromText(std::string_view resources);

// The scale step of a density: quantizeScale(dpi / 96), 1 for a density that is not positive.
float scaleForDpi(float dpi);
// A monitor's scale step: the user's Xft.dpi when set (it applies to every monitor), else
// the monitor's own density, else the screen's.
float monitorScale(X11Connection& connection, const X11Monitor& monitor);
// The smallest scale over all monitors, starting from 3; 1 when there are none.
float smallestMonitorScale(X11Connection& connection);
// The index of the monitor sharing the most area with the rectangle, or, when none overlaps,
// the one whose rectangle is closest; -1 for an empty list.
int nearestMonitor(const std::vector<X11Monitor>& monitors, const IntRect& rect);

} // namespace gui
