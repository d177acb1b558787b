/*
 * Starts an Xvfb child process and learns its display through a pipe. start() forks, the child
 * execs Xvfb with the pipe's write end as -displayfd, and the parent polls the read end until a
 * newline-terminated number arrives or the timeout passes. On success display_ becomes ":N". On
 * any failure error_ holds the reason and stop() ends and reaps the child. stop() sends SIGTERM,
 * waits up to five seconds, then sends SIGKILL. shared() keeps one default-options server until
 * static destruction.
 */
#include "support/XvfbServer.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace testsupport {

namespace {

// Xvfb usually answers within a few hundred milliseconds; a loaded CI machine may need more.
constexpr int kStartTimeoutMs = 15000;

} // namespace

XvfbServer::XvfbServer() : XvfbServer(Options{}) {}

// Failures do not throw; they show only through running() and error().
XvfbServer::XvfbServer(Options options) : options_(std::move(options)) {
    start();
}

XvfbServer::~XvfbServer() {
    stop();
}

XvfbServer& XvfbServer::shared() {
    // Never destroyed before exit handlers of other statics that may still hold connections;
    // the server dies with the process through PR_SET_PDEATHSIG at the latest.
    static XvfbServer* server = new XvfbServer();
    // The Stopper's destructor runs during static destruction and ends the child, even though the
    // XvfbServer object itself is never deleted.
    static struct Stopper {
        ~Stopper() { server->stop(); }
    } stopper;
    return *server;
}

void XvfbServer::start() {
    int fds[2];
    // O_CLOEXEC keeps both pipe ends out of any program this process execs. The child clears the
    // flag on the write end only.
    if (pipe2(fds, O_CLOEXEC) != 0) {
        error_ = std::string("pipe: ") + std::strerror(errno);
        return;
    }
    const std::string screen = std::to_string(options_.width) + "x" + std::to_string(options_.height) + "x" +
                               std::to_string(options_.depth);
    // argv is built before fork so the child needs no allocation. Its char pointers point into
    // args, which lives until exec.
    std::vector<std::string> args = {"Xvfb",  "-displayfd", std::to_string(fds[1]), "-screen", "0",
                                     screen,  "-dpi",       std::to_string(options_.dpi), "-nolisten", "tcp",
                                     "-noreset"};
    args.insert(args.end(), options_.extraArguments.begin(), options_.extraArguments.end());
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);

    // The parent's pid is taken before fork. If the parent died before prctl took effect, getppid
    // no longer matches it and the child exits at once.
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid < 0) {
        error_ = std::string("fork: ") + std::strerror(errno);
        close(fds[0]);
        close(fds[1]);
        return;
    }
    if (pid == 0) {
        // Child: only async-signal-safe calls until exec.
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (getppid() != parent) _exit(127);
        // The write end must survive exec; everything else is close-on-exec already or harmless.
        fcntl(fds[1], F_SETFD, 0);
        const int null = open("/dev/null", O_RDWR);
        if (null >= 0) {
            dup2(null, STDIN_FILENO);
            dup2(null, STDOUT_FILENO);
            dup2(null, STDERR_FILENO);
        }
        execvp("Xvfb", argv.data());
        _exit(127);
    }
    // The parent closes its copy of the write end, so read() returns 0 once Xvfb exits or closes
    // its end. This is how an early exit is told apart from a slow start.
    close(fds[1]);
    pid_ = pid;

    std::string number;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kStartTimeoutMs);
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            error_ = "Xvfb did not report a display in time";
            break;
        }
        pollfd p{fds[0], POLLIN, 0};
        const int r = poll(&p, 1, static_cast<int>(left.count()));
        if (r < 0 && errno == EINTR) continue;
        // A return of 0 is a poll timeout. The loop goes round and the deadline check above
        // reports it.
        if (r <= 0) continue;
        char buffer[32];
        const ssize_t n = read(fds[0], buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            error_ = "Xvfb ended before reporting a display (is the xvfb package installed?)";
            break;
        }
        number.append(buffer, static_cast<std::size_t>(n));
        // The number may arrive in pieces, so reading continues until a newline; for example
        // "99\n" later gives ":99".
        if (number.find('\n') != std::string::npos) break;
    }
    close(fds[0]);
    const std::size_t end = number.find('\n');
    // end > 0 rejects an empty first line.
    if (error_.empty() && end != std::string::npos && end > 0) {
        display_ = ":" + number.substr(0, end);
    } else {
        if (error_.empty()) error_ = "Xvfb reported no display number";
        stop();
    }
}

void XvfbServer::stop() {
    // pid_ <= 0 means there is no child, so a second call does nothing. This happens, for example,
    // in the destructor after start() already stopped a failed server.
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    int status = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    // Polls every 2 ms with WNOHANG. Either a reaped child or a waitpid error (-1) ends the loop.
    while (waitpid(pid_, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            kill(pid_, SIGKILL);
            waitpid(pid_, &status, 0);
            break;
        }
        usleep(2000);
    }
    pid_ = -1;
    display_.clear();
}

} // namespace testsupport
