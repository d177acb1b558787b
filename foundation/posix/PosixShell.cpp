// Opening web addresses and files through xdg-open.

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>

#include "foundation/Shell.h"

extern char** environ;

namespace {

std::string locateProgram(const char* name) {
    const char* path = std::getenv("PATH");
    if (path == nullptr) return std::string();
    std::string list(path);
    std::size_t start = 0;
    while (start <= list.size()) {
        const std::size_t end = std::min(list.find(':', start), list.size());
        const std::string dir = list.substr(start, end - start);
        if (!dir.empty()) {
            const std::string candidate = dir + "/" + name;
            if (::access(candidate.c_str(), X_OK) == 0) return candidate;
        }
        start = end + 1;
    }
    return std::string();
}

} // namespace

DesktopOpen openWithDesktop(const std::string& target) {
    if (target.empty()) return DesktopOpen::Failed;
    // Everything the children need is prepared here: between fork and exec only
    // async-signal-safe calls are allowed in a threaded process.
    const std::string program = locateProgram("xdg-open");
    if (program.empty()) return DesktopOpen::ProgramMissing;
    char* argv[] = {const_cast<char*>(program.c_str()), const_cast<char*>(target.c_str()), nullptr};
    const pid_t child = ::fork();
    if (child < 0) return DesktopOpen::Failed;
    if (child == 0) {
        // The intermediate child exits at once, so the opener is re-parented to init and
        // nobody has to wait for it.
        const pid_t grandchild = ::fork();
        if (grandchild == 0) {
            ::execve(program.c_str(), argv, environ);
            ::_exit(127);
        }
        ::_exit(grandchild < 0 ? 1 : 0);
    }
    int status = 0;
    while (::waitpid(child, &status, 0) < 0) {
        if (errno != EINTR) return DesktopOpen::Failed;
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? DesktopOpen::Opened : DesktopOpen::Failed;
}
