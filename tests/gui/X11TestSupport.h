#pragma once

// Helpers of the window tests: a host stand-in on its own connection to the tests' Xvfb,
// frames read back from the server, PNG files of them, and input sent through XTEST.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XRes.h>
#include <X11/extensions/XTest.h>
#include <GL/glx.h>

#include "PngTestWriter.h"
#include "support/XvfbServer.h"

namespace x11test {

// Pixels as the server holds them: 0x00RRGGBB, row by row.
struct Frame {
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> pixels;
    std::uint32_t at(int x, int y) const { return pixels[static_cast<std::size_t>(y) * width + x]; }
};

// Reads a drawable's pixels back from the server (XGetImage).
inline Frame grab(Display* display, unsigned long drawable, int x, int y, int w, int h) {
    Frame frame;
    XImage* image = XGetImage(display, drawable, x, y, static_cast<unsigned>(w), static_cast<unsigned>(h), AllPlanes,
                              ZPixmap);
    if (image == nullptr) return frame;
    frame.width = w;
    frame.height = h;
    frame.pixels.resize(static_cast<std::size_t>(w) * h);
    // Rows of 32-bit pixels in this machine's byte order are read as they are (the window tests
    // read whole frames many times, and they are built without optimisation); any other layout
    // pixel by pixel.
    const bool direct = image->bits_per_pixel == 32 && image->byte_order == LSBFirst;
    for (int row = 0; row < h; ++row) {
        std::uint32_t* out = frame.pixels.data() + static_cast<std::size_t>(row) * w;
        if (direct) {
            std::memcpy(out, image->data + static_cast<std::ptrdiff_t>(row) * image->bytes_per_line,
                        static_cast<std::size_t>(w) * 4);
            for (int col = 0; col < w; ++col) out[col] &= 0xFFFFFF;
        } else {
            for (int col = 0; col < w; ++col) out[col] = XGetPixel(image, col, row) & 0xFFFFFF;
        }
    }
    XDestroyImage(image);
    return frame;
}

// Writes the frame as a PNG under the tests' scratch folder and answers its path.
inline std::string writePng(const Frame& frame, const std::string& name) {
    pngtest::Image image(frame.width, frame.height);
    std::uint8_t* to = image.rgba.data();
    const std::size_t count = std::min(frame.pixels.size(), image.rgba.size() / 4);
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint32_t p = frame.pixels[i];
        to[0] = static_cast<std::uint8_t>(p >> 16);
        to[1] = static_cast<std::uint8_t>(p >> 8);
        to[2] = static_cast<std::uint8_t>(p);
        to[3] = 255;
        to += 4;
    }
    const char* folder = std::getenv("TORVEX_TEST_TMP");
    const std::string path = std::string(folder != nullptr ? folder : "/tmp") + "/" + name + ".png";
    pngtest::Options options;
    options.withAlpha = false;
    const std::string file = pngtest::encode(image, options);
    std::ofstream(path, std::ios::binary).write(file.data(), static_cast<std::streamsize>(file.size()));
    return path;
}

// A client of the tests' server that plays the host: it owns a top-level window at the
// screen's origin (no window manager runs, so it stays there) and sends input through XTEST.
struct Host {
    explicit Host(const std::string& displayName, int width = 800, int height = 600) {
        display = XOpenDisplay(displayName.c_str());
        if (display == nullptr) return;
        const int screen = DefaultScreen(display);
        XSetWindowAttributes attributes{};
        attributes.background_pixel = 0x202020;
        attributes.override_redirect = True;
        window = XCreateWindow(display, RootWindow(display, screen), 0, 0, static_cast<unsigned>(width),
                               static_cast<unsigned>(height), 0, CopyFromParent, InputOutput, CopyFromParent,
                               CWBackPixel | CWOverrideRedirect, &attributes);
        XMapWindow(display, window);
        XSync(display, False);
    }
    Host(const Host&) = delete;
    Host& operator=(const Host&) = delete;
    ~Host() {
        if (display != nullptr) XCloseDisplay(display);
    }

    // Pointer to a root position.
    void moveTo(int x, int y) {
        XTestFakeMotionEvent(display, -1, x, y, CurrentTime);
        XSync(display, False);
    }
    void button(unsigned number, bool down) {
        XTestFakeButtonEvent(display, number, down ? True : False, CurrentTime);
        XSync(display, False);
    }
    void click(unsigned number = 1) {
        button(number, true);
        button(number, false);
    }
    void key(KeySym keysym, bool down) {
        const KeyCode code = XKeysymToKeycode(display, keysym);
        XTestFakeKeyEvent(display, code, down ? True : False, CurrentTime);
        XSync(display, False);
    }
    void tap(KeySym keysym) {
        key(keysym, true);
        key(keysym, false);
    }

    Display* display = nullptr;
    Window window = 0;
};

// Mesa's driver is loaded per connection and unloaded when the last connection using OpenGL
// closes, which leaves its own allocations unreachable (reported as leaks). One connection
// that is never closed keeps it loaded for the test process.
inline void keepOpenGLDriverLoaded(const std::string& displayName) {
    static Display* pinned = [&] {
        Display* d = XOpenDisplay(displayName.c_str());
        if (d != nullptr) glXQueryExtensionsString(d, DefaultScreen(d));
        return d;
    }();
    (void)pinned;
}

// Runs `step` (one pass of an event loop) until `done` holds or the time is up. The default
// allows for ThreadSanitizer on a loaded two-core machine, where a menu took over 3 s to answer;
// a passing test returns as soon as `done` holds.
inline bool pumpUntil(const std::function<void()>& step, const std::function<bool()>& done, int ms = 10000) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        step();
    }
    return true;
}

// The resources (windows, graphics contexts, cursors, fonts, pixmaps...) the server holds, by
// kind, with the number of clients under "clients"; only `client`'s when one is given.
inline std::map<std::string, int> serverResources(Display* observer, Display* client = nullptr) {
    XSync(observer, False);
    const XID someId = client != nullptr ? XAllocID(client) : 0;
    int count = 0;
    XResClient* clients = nullptr;
    std::map<std::string, int> result;
    XResQueryClients(observer, &count, &clients);
    if (client == nullptr) result["clients"] = count;
    for (int i = 0; i < count; ++i) {
        if (client != nullptr && (someId & ~clients[i].resource_mask) != clients[i].resource_base) continue;
        int kinds = 0;
        XResType* types = nullptr;
        XResQueryClientResources(observer, clients[i].resource_base, &kinds, &types);
        for (int k = 0; k < kinds; ++k) {
            char* name = XGetAtomName(observer, types[k].resource_type);
            result[name] += static_cast<int>(types[k].count);
            XFree(name);
        }
        XFree(types);
    }
    XFree(clients);
    return result;
}

} // namespace x11test
