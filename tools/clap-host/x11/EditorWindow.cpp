#include "tools/clap-host/EditorWindow.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <vector>

// Xlib's macros last, after every header they could clash with.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace offline {

namespace {

std::int64_t millisecondsNow() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

} // namespace

int runEditorWindow(Instance& instance, OfflineHost& host, const EditorWindowOptions& options) {
    const auto* gui = instance.extension<clap_plugin_gui>(CLAP_EXT_GUI);
    if (gui == nullptr) {
        std::fprintf(stderr, "the plug-in has no editor\n");
        return 1;
    }
    if (!gui->is_api_supported(instance.plugin(), CLAP_WINDOW_API_X11, false)) {
        std::fprintf(stderr, "the plug-in's editor cannot be embedded in an X11 window\n");
        return 1;
    }
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        std::fprintf(stderr, "cannot open the X display (is DISPLAY set?)\n");
        return 1;
    }
    int status = 1;
    if (gui->create(instance.plugin(), CLAP_WINDOW_API_X11, false)) {
        if (options.scale > 0.0) gui->set_scale(instance.plugin(), options.scale);
        std::uint32_t width = 720, height = 368;
        gui->get_size(instance.plugin(), &width, &height);
        const int screen = DefaultScreen(display);
        const Window window = XCreateSimpleWindow(display, RootWindow(display, screen), 0, 0, width, height, 0,
                                                  BlackPixel(display, screen), BlackPixel(display, screen));
        XStoreName(display, window, options.title.c_str());
        Atom deleteWindow = XInternAtom(display, "WM_DELETE_WINDOW", False);
        XSetWMProtocols(display, window, &deleteWindow, 1);
        XSelectInput(display, window, StructureNotifyMask);
        XMapWindow(display, window);
        XSync(display, False);
        clap_window parent{};
        parent.api = CLAP_WINDOW_API_X11;
        parent.x11 = window;
        if (gui->set_parent(instance.plugin(), &parent) && gui->show(instance.plugin())) {
            std::printf("editor open: %u x %u pixels%s\n", width, height,
                        options.seconds > 0.0 ? "" : " (close the window to quit)");
            std::fflush(stdout);
            const std::int64_t end =
                options.seconds > 0.0 ? millisecondsNow() + static_cast<std::int64_t>(options.seconds * 1000.0) : -1;
            bool open = true;
            std::vector<std::vector<std::vector<float>>> inputs;
            std::vector<std::vector<float>> outputs;
            while (open && (end < 0 || millisecondsNow() < end)) {
                host.runLoop(instance.plugin(), 10);
                // The host's own window: closed by the user, or resized.
                while (XPending(display) > 0) {
                    XEvent event;
                    XNextEvent(display, &event);
                    if (event.type == ClientMessage && static_cast<Atom>(event.xclient.data.l[0]) == deleteWindow)
                        open = false;
                    if (event.type == ConfigureNotify && gui->can_resize(instance.plugin()))
                        gui->set_size(instance.plugin(), static_cast<std::uint32_t>(event.xconfigure.width),
                                      static_cast<std::uint32_t>(event.xconfigure.height));
                }
                // Silence through the plug-in keeps its processor and display data moving.
                if (instance.isActive()) instance.process(inputs, outputs, options.block);
                instance.onMainThread();
            }
            status = 0;
        } else {
            std::fprintf(stderr, "the editor did not open in the window\n");
        }
        gui->destroy(instance.plugin());
        XDestroyWindow(display, window);
    } else {
        std::fprintf(stderr, "the editor could not be created\n");
    }
    XCloseDisplay(display);
    return status;
}

} // namespace offline
