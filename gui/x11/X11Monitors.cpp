/*
 * Finds the monitors of an X11 screen with their densities, and turns a density into a scale step.
 * x11Monitors asks RandR 1.5 for the monitors and falls back to the whole screen, so its result is
 * never empty. monitorScale prefers the Xft.dpi resource over the monitor's and the screen's
 * physical density. nearestMonitor picks the monitor for a window rectangle by overlap first, then
 * by distance.
 */
#include "gui/x11/X11Monitors.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <cmath>
#include <string>

#include <X11/Xlib.h>
#include <X11/Xresource.h>
#include <X11/extensions/Xrandr.h>

#include "gui/draw/DeviceBacking.h"
#include "gui/x11/X11Connection.h"

namespace gui {

namespace {

constexpr float kMillimetresPerInch = 25.4f;

// Dots per inch along one axis. Gives 0 when either size is unknown or zero, and callers treat 0
// as missing. Example: 1920 pixels over 508 mm give 96.
float densityOf(int pixels, int millimetres) {
    if (pixels <= 0 || millimetres <= 0) return 0.0f;
    return static_cast<float>(pixels) * kMillimetresPerInch / static_cast<float>(millimetres);
}

float screenDpi(X11Connection& connection) {
    Display* display = connection.display();
    const int s = connection.screen();
    return std::max(densityOf(DisplayWidth(display, s), DisplayWidthMM(display, s)),
                    densityOf(DisplayHeight(display, s), DisplayHeightMM(display, s)));
}

} // namespace

std::vector<X11Monitor> x11Monitors(X11Connection& connection) {
    Display* display = connection.display();
    std::vector<X11Monitor> result;
    if (connection.hasRandr()) {
        int major = 0;
        int minor = 0;
        // RRGetMonitors exists from RandR 1.5 on.
        if (XRRQueryVersion(display, &major, &minor) && (major > 1 || (major == 1 && minor >= 5))) {
            int count = 0;
            // True asks only for the active monitors. A null list is handled as no monitors.
            XRRMonitorInfo* monitors = XRRGetMonitors(display, connection.rootWindow(), True, &count);
            for (int i = 0; monitors != nullptr && i < count; ++i) {
                const XRRMonitorInfo& m = monitors[i];
                // Monitors that report no size are skipped. If every one is skipped, the
                // whole-screen fallback below applies.
                if (m.width <= 0 || m.height <= 0) continue;
                X11Monitor monitor;
                monitor.rect = IntRect(m.x, m.y, m.x + m.width, m.y + m.height);
                monitor.dpi = std::max(densityOf(m.width, m.mwidth), densityOf(m.height, m.mheight));
                result.push_back(monitor);
            }
            if (monitors != nullptr) XRRFreeMonitors(monitors);
        }
    }
    if (result.empty()) {
        const int s = connection.screen();
        X11Monitor whole;
        whole.rect = IntRect(0, 0, DisplayWidth(display, s), DisplayHeight(display, s));
        whole.dpi = screenDpi(connection);
        result.push_back(whole);
    }
    return result;
}

float resourceDpiFromText(std::string_view resources) {
    constexpr std::string_view key = "Xft.dpi:";
    std::size_t at = 0;
    // Skips matches that sit inside another line, such as a longer resource name ending in the
    // key. It stops at the first match that starts a line, or when no match is left.
    while ((at = resources.find(key, at)) != std::string_view::npos) {
        // Only at the start of a line.
        if (at == 0 || resources[at - 1] == '\n') break;
        at += key.size();
    }
    if (at == std::string_view::npos) return 0.0f;
    // Example: "Xft.dpi:\t144\n" leaves p on the '1' after the tab and parses 144. A value of 0, a
    // negative value, or text that is not a number gives 0.
    std::size_t p = at + key.size();
    while (p < resources.size() && (resources[p] == ' ' || resources[p] == '\t')) ++p;
    float value = 0.0f;
    const char* begin = resources.data() + p;
    const char* end = resources.data() + resources.size();
    // from_chars ignores the process locale (a host's decimal comma).
    const auto parsed = std::from_chars(begin, end, value);
    if (parsed.ec != std::errc() || parsed.ptr == begin || !std::isfinite(value) || value <= 0.0f) return 0.0f;
    return value;
}

float x11ResourceDpi(X11Connection& connection) {
    const char* resources = XResourceManagerString(connection.display());
    if (resources == nullptr) return 0.0f;
    return resourceDpiFromText(resources);
}

float scaleForDpi(float dpi) {
    if (!(dpi > 0.0f)) return 1.0f;
    // Multiplies by 1/96, so 144 dpi passes 1.5 to quantizeScale and 96 dpi passes 1. NaN fails
    // the test above and gives 1.
    return quantizeScale(dpi * 0.010416667f);
}

float monitorScale(X11Connection& connection, const X11Monitor& monitor) {
    float dpi = x11ResourceDpi(connection);
    if (dpi <= 0.0f) dpi = monitor.dpi;
    if (dpi <= 0.0f) dpi = screenDpi(connection);
    return scaleForDpi(dpi);
}

float smallestMonitorScale(X11Connection& connection) {
    const std::vector<X11Monitor> monitors = x11Monitors(connection);
    if (monitors.empty()) return 1.0f;
    // Starting from 3 caps the result, so a monitor with a larger step still yields 3. The empty
    // check cannot fire after x11Monitors' fallback, but it keeps 1 for an empty list.
    float smallest = 3.0f;
    for (const X11Monitor& m : monitors) smallest = std::min(smallest, monitorScale(connection, m));
    return smallest;
}

int nearestMonitor(const std::vector<X11Monitor>& monitors, const IntRect& rect) {
    int best = -1;
    long long bestArea = 0;
    for (std::size_t i = 0; i < monitors.size(); ++i) {
        IntRect common = monitors[i].rect;
        common.intersect(rect);
        if (common.isEmpty()) continue;
        // The overlap is computed in long long so large rectangles cannot overflow int. On a tie
        // the earlier monitor is kept.
        const long long area = static_cast<long long>(common.width()) * common.height();
        if (area > bestArea) {
            bestArea = area;
            best = static_cast<int>(i);
        }
    }
    if (best >= 0) return best;
    // Used only when nothing overlaps. The gap along each axis is 0 where the ranges overlap, and
    // the squared distance is compared. Example: a window starting at x 2000 next to a monitor
    // ending at x 1920 has dx 80.
    long long bestDistance = LLONG_MAX;
    for (std::size_t i = 0; i < monitors.size(); ++i) {
        const IntRect& m = monitors[i].rect;
        const long long dx = std::max({0, m.left - rect.right, rect.left - m.right});
        const long long dy = std::max({0, m.top - rect.bottom, rect.top - m.bottom});
        const long long distance = dx * dx + dy * dy;
        if (distance < bestDistance) {
            bestDistance = distance;
            best = static_cast<int>(i);
        }
    }
    return best;
}

} // namespace gui
