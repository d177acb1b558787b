#pragma once

#include <cstdint>
#include <string>

#include "tools/clap-host/ClapHost.h"

namespace offline {

struct EditorWindowOptions {
    // 0: until the user closes the window.
    double seconds = 0.0;
    // The scale handed to the editor through set_scale; 0: none (the editor picks its own).
    double scale = 0.0;
    std::uint32_t block = 256;
    std::string title = "Torvex editor";
};

// Opens the instance's editor as a child of a top-level window of our own on the display named
// by DISPLAY and runs the host's loop (the editor's descriptor and timer, the window's events,
// silent audio through an active instance) until the window is closed or the time is up.
// Answers the process status: 0 after the editor was shown, 1 when it could not be.
int runEditorWindow(Instance& instance, OfflineHost& host, const EditorWindowOptions& options);

} // namespace offline
