#pragma once

// An X server of the tests' own: Xvfb on a free display, so that window tests need no running
// server. Xvfb picks the display number itself (-displayfd) and writes it to a pipe once it
// accepts connections; the server is ended (SIGTERM, then reaped) when the object dies, and
// also when the test process dies first.

#include <string>
#include <sys/types.h>
#include <vector>

namespace testsupport {

class XvfbServer {
public:
    struct Options {
        int width = 1280;
        int height = 1024;
        int depth = 24;
        // Reported as the screen's density (its size in millimetres follows from it).
        int dpi = 96;
        // Further command-line arguments, e.g. {"-extension", "MIT-SHM"}.
        std::vector<std::string> extraArguments;
    };

    XvfbServer();
    explicit XvfbServer(Options options);
    XvfbServer(const XvfbServer&) = delete;
    XvfbServer& operator=(const XvfbServer&) = delete;
    ~XvfbServer();

    // One server per test binary with the default options, started on first use and ended
    // at exit. Tests that need other options make their own.
    static XvfbServer& shared();

    bool running() const { return pid_ > 0 && !display_.empty(); }
    // ":N", for XOpenDisplay or the DISPLAY variable.
    const std::string& displayName() const { return display_; }
    // Why the server is not running (empty when it is).
    const std::string& error() const { return error_; }
    const Options& options() const { return options_; }
    pid_t pid() const { return pid_; }

private:
    void start();
    void stop();

    Options options_;
    pid_t pid_ = -1;
    std::string display_;
    std::string error_;
};

} // namespace testsupport
