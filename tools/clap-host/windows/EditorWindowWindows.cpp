// The offline host's editor window exists for X11 only so far: on Windows the command says so
// and fails.

#include <cstdio>

#include "tools/clap-host/EditorWindow.h"

namespace offline {

int runEditorWindow(Instance& /*instance*/, OfflineHost& /*host*/, const EditorWindowOptions& /*options*/) {
    std::fprintf(stderr, "this build of the host has no editor window\n");
    return 1;
}

} // namespace offline
