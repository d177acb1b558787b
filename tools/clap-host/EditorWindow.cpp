/*
 * Holds the pieces of the editor window that do not depend on the window system. createEditor
 * checks the plug-in's gui extension for the given api, creates an embedded (not floating) editor,
 * hands over the scale and asks for the size. reportOpen prints that size. Session keeps the
 * optional deadline and, on each tick, runs a block through an active instance before its
 * main-thread callback.
 */
#include "tools/clap-host/EditorWindow.h"

#include <chrono>
#include <cstdio>

namespace offline::editor_window {

namespace {

std::int64_t millisecondsNow() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

} // namespace

const clap_plugin_gui* createEditor(Instance& instance, const EditorWindowOptions& options, const char* api,
                                    const char* apiName, std::uint32_t& width, std::uint32_t& height) {
    const auto* gui = instance.extension<clap_plugin_gui>(CLAP_EXT_GUI);
    if (gui == nullptr) {
        std::fprintf(stderr, "the plug-in has no editor\n");
        return nullptr;
    }
    if (!gui->is_api_supported(instance.plugin(), api, false)) {
        std::fprintf(stderr, "the plug-in's editor cannot be embedded in an %s window\n", apiName);
        return nullptr;
    }
    if (!gui->create(instance.plugin(), api, false)) {
        std::fprintf(stderr, "the editor could not be created\n");
        return nullptr;
    }
    if (options.scale > 0.0) gui->set_scale(instance.plugin(), options.scale);
    // These are the width and height returned when get_size leaves them untouched; get_size's own
    // answer is not checked.
    width = 720;
    height = 368;
    gui->get_size(instance.plugin(), &width, &height);
    return gui;
}

void reportOpen(const EditorWindowOptions& options, std::uint32_t width, std::uint32_t height) {
    std::printf("editor open: %u x %u pixels%s\n", width, height,
                options.seconds > 0.0 ? "" : " (close the window to quit)");
    std::fflush(stdout);
}

Session::Session(Instance& instance, const EditorWindowOptions& options)
    : instance_(instance),
      options_(options),
      end_(options.seconds > 0.0 ? millisecondsNow() + static_cast<std::int64_t>(options.seconds * 1000.0) : -1) {}

bool Session::timeUp() const {
    return end_ >= 0 && millisecondsNow() >= end_;
}

void Session::tick() {
    if (instance_.isActive()) instance_.process(inputs_, outputs_, options_.block);
    instance_.onMainThread();
}

} // namespace offline::editor_window
