/*
 * Shows a plug-in's editor inside a plain X11 top-level window sized to the editor's own size, and
 * keeps it open until the user closes the window or the session's time is up. Each turn of the
 * loop calls the host's runLoop, drains the window's X events, then ticks the session; teardown
 * goes editor, window, display.
 */
#include "tools/clap-host/EditorWindow.h"

#include <cstdio>

// Xlib's macros last, after every header they could clash with.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace offline {

int runEditorWindow(Instance& instance, OfflineHost& host, const EditorWindowOptions& options) {
    std::uint32_t width = 0, height = 0;
    const clap_plugin_gui* gui = editor_window::createEditor(instance, options, CLAP_WINDOW_API_X11, "X11", width, height);
    if (gui == nullptr) return 1;
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        std::fprintf(stderr, "cannot open the X display (is DISPLAY set?)\n");
        gui->destroy(instance.plugin());
        return 1;
    }
    int status = 1;
    {
        const int screen = DefaultScreen(display);
        const Window window = XCreateSimpleWindow(display, RootWindow(display, screen), 0, 0, width, height, 0,
                                                  BlackPixel(display, screen), BlackPixel(display, screen));
        XStoreName(display, window, options.title.c_str());
        Atom deleteWindow = XInternAtom(display, "WM_DELETE_WINDOW", False);
        XSetWMProtocols(display, window, &deleteWindow, 1);
        XSelectInput(display, window, StructureNotifyMask);
        XMapWindow(display, window);
        // XSync makes the server create and map the window before its id is handed to the plug-in,
        // which may reparent into it at once.
        XSync(display, False);
        clap_window parent{};
        parent.api = CLAP_WINDOW_API_X11;
        parent.x11 = window;
        if (gui->set_parent(instance.plugin(), &parent) && gui->show(instance.plugin())) {
            editor_window::reportOpen(options, width, height);
            editor_window::Session session(instance, options);
            bool open = true;
            while (open && !session.timeUp()) {
                host.runLoop(instance.plugin(), 10);
                // The host's own window: closed by the user, or resized.
                while (XPending(display) > 0) {
                    XEvent event;
                    XNextEvent(display, &event);
                    // The window manager's close request arrives as a ClientMessage carrying the
                    // WM_DELETE_WINDOW atom registered above; it ends the loop after this drain.
                    if (event.type == ClientMessage && static_cast<Atom>(event.xclient.data.l[0]) == deleteWindow)
                        open = false;
                    if (event.type == ConfigureNotify && gui->can_resize(instance.plugin()))
                        gui->set_size(instance.plugin(), static_cast<std::uint32_t>(event.xconfigure.width),
                                      static_cast<std::uint32_t>(event.xconfigure.height));
                }
                session.tick();
            }
            status = 0;
        } else {
            std::fprintf(stderr, "the editor did not open in the window\n");
        }
        // Both the success and the failure path reach here, so the editor is always destroyed
        // before the window it was parented into.
        gui->destroy(instance.plugin());
        XDestroyWindow(display, window);
    }
    XCloseDisplay(display);
    return status;
}

} // namespace offline
