#pragma once

#include <optional>
#include <string_view>

#include "gui/x11/X11Interface.h"

namespace gui {

class X11Connection;

// The integer setting `name` ("Net/DoubleClickTime") of an XSETTINGS blob, the value of the
// _XSETTINGS_SETTINGS property that the desktop's settings manager publishes; nothing when the
// blob lacks it or is malformed (every length in it is checked against the blob's size).
std::optional<int> xsettingsInteger(std::string_view blob, std::string_view name);
// An integer resource meant for every program in a resource text ("*multiClickTime: 400" or
// "*.multiClickTime: 400"; the last such line counts); nothing when absent or not a whole
// number. The number is read without regard to the process locale.
std::optional<int> resourceInteger(std::string_view resources, std::string_view name);
// The double-click time and distance: from the XSETTINGS manager of the connection's screen
// (Net/DoubleClickTime, Net/DoubleClickDistance), the time otherwise from the resource
// "multiClickTime"; values out of reason (a time outside 1..5000 ms, a distance outside
// 0..200 pixels) count as absent; 500 ms and 4 pixels when nothing says otherwise.
DoubleClickSettings readDoubleClickSettings(X11Connection& connection);

} // namespace gui
