#pragma once

#include <cstdint>
#include <string>
#include <vector>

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

// Opens the instance's editor as a child of a top-level window of our own and runs the host's
// loop (the editor's timers and descriptor, the window's events, silent audio through an active
// instance) until the window is closed or the time is up. X11: a window on the display named by
// DISPLAY; Windows: a top-level window served by a GetMessage/DispatchMessage loop.
// Answers the process status: 0 after the editor was shown, 1 when it could not be.
int runEditorWindow(Instance& instance, OfflineHost& host, const EditorWindowOptions& options);

// What both window systems' forms of runEditorWindow share.
namespace editor_window {

// The plug-in's gui extension when it embeds editors of `api`, with the editor created, the
// options' scale handed over and the editor's size asked; null (with the reason on stderr)
// otherwise. `apiName` names the window system in the message.
const clap_plugin_gui* createEditor(Instance& instance, const EditorWindowOptions& options, const char* api,
                                    const char* apiName, std::uint32_t& width, std::uint32_t& height);
// Reports on stdout that the editor is open at that size.
void reportOpen(const EditorWindowOptions& options, std::uint32_t width, std::uint32_t height);

// The loop's clock and its share of work that is not the window system's.
class Session {
public:
    Session(Instance& instance, const EditorWindowOptions& options);
    // The time given by the options has passed (never without a time).
    bool timeUp() const;
    // Silence through an active plug-in keeps its processor and display data moving; then the
    // main-thread callback the plug-in may have asked for.
    void tick();

private:
    Instance& instance_;
    EditorWindowOptions options_;
    std::int64_t end_;
    std::vector<std::vector<std::vector<float>>> inputs_;
    std::vector<std::vector<float>> outputs_;
};

} // namespace editor_window

} // namespace offline
