#include "gui/x11/ZenityDialogs.h"

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "gui/Component.h"
#include "gui/Timer.h"
#include "gui/UserInterface.h"

extern char** environ;

namespace gui {

namespace {

constexpr int kPollIntervalMs = 50;

std::vector<std::string> split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    std::string current;
    for (char c : text) {
        if (c == separator) {
            parts.push_back(current);
            current.clear();
        } else {
            current += c;
        }
    }
    parts.push_back(current);
    return parts;
}

// "*.qvp;*.txt" becomes "*.qvp *.txt"; "*.*" (every file) becomes "*".
std::string zenityPatterns(const std::string& patterns) {
    std::string out;
    for (const std::string& p : split(patterns, ';')) {
        if (p.empty()) continue;
        if (!out.empty()) out += ' ';
        out += p == "*.*" ? "*" : p;
    }
    return out;
}

std::string withTrailingSlash(std::string folder) {
    if (!folder.empty() && folder.back() != '/') folder += '/';
    return folder;
}

// zenity's dialogs go over the editor's window (its X window id).
void attachTo(UserInterface* ui, std::vector<std::string>& args) {
    const void* window = ui != nullptr ? ui->nativeWindow() : nullptr;
    if (window != nullptr) args.push_back("--attach=" + std::to_string(reinterpret_cast<std::uintptr_t>(window)));
}

// Without zenity a chooser cannot be shown at all: the user is told what is missing in the
// editor's own message box (the command then ends as cancelled).
void reportChooserUnavailable(UserInterface* ui) {
    UserInterface::PlatformDelegate* delegate = ui != nullptr ? ui->platformDelegate() : nullptr;
    if (delegate == nullptr) return;
    const std::string text =
        ZenityProcess::locate().empty()
            ? "The file chooser cannot be shown: the program zenity was not found.\n\nPlease install zenity."
            : "The file chooser cannot be shown: the program zenity could not be started.";
    delegate->showMessage(text, 1, nullptr);
}

// zenity's texts are markup.
std::string escapeMarkup(const std::string& text) {
    std::string out;
    for (char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        default: out += c; break;
        }
    }
    return out;
}

} // namespace

// ---- Process ----

ZenityProcess::~ZenityProcess() {
    stop();
}

std::string ZenityProcess::locate() {
    const char* path = std::getenv("PATH");
    if (path == nullptr) return std::string();
    for (const std::string& dir : split(path, ':')) {
        if (dir.empty()) continue;
        const std::string candidate = dir + "/zenity";
        if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return std::string();
}

bool ZenityProcess::start(const std::vector<std::string>& arguments) {
    stop();
    output_.clear();
    status_ = -1;
    const std::string program = locate();
    if (program.empty()) return false;
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    const int rc = ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    if (rc != 0) {
        ::close(fds[0]);
        return false;
    }
    ::fcntl(fds[0], F_SETFL, ::fcntl(fds[0], F_GETFL) | O_NONBLOCK);
    pid_ = pid;
    pipe_ = fds[0];
    return true;
}

bool ZenityProcess::poll() {
    if (pid_ <= 0) return true;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(pipe_, buffer, sizeof buffer);
        if (n > 0) {
            // A path is short; anything beyond a sane length is not one.
            if (output_.size() < 65536) output_.append(buffer, static_cast<std::size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        break;
    }
    int status = 0;
    const pid_t done = ::waitpid(pid_, &status, WNOHANG);
    if (done == 0) return false;
    // Whatever the process wrote before it ended is still in the pipe.
    for (;;) {
        const ssize_t n = ::read(pipe_, buffer, sizeof buffer);
        if (n > 0 && output_.size() < 65536) {
            output_.append(buffer, static_cast<std::size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        break;
    }
    status_ = done == pid_ && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    ::close(pipe_);
    pipe_ = -1;
    pid_ = -1;
    return true;
}

std::string ZenityProcess::result() const {
    if (status_ != 0) return std::string();
    const std::size_t end = output_.find('\n');
    return end == std::string::npos ? output_ : output_.substr(0, end);
}

void ZenityProcess::stop() {
    if (pid_ > 0) {
        ::kill(pid_, SIGTERM);
        int status = 0;
        ::waitpid(pid_, &status, 0);
        pid_ = -1;
    }
    if (pipe_ >= 0) {
        ::close(pipe_);
        pipe_ = -1;
    }
}

// ---- Open and save ----

// Polls a dialog's running zenity from a timer of the interface; the dialog holds it in
// `handle`. A component, so that an interface destroyed first takes it (and the timer) away
// and the dialog learns of it. Each time the process has ended `ended` answers whether it
// started another run (polling goes on); otherwise the poller goes away, clearing the handle,
// and then `finished` runs.
class ZenityPoller : public Component {
public:
    ZenityPoller(UserInterface* ui, ZenityProcess& process, ZenityPoller*& handle, std::function<bool()> ended,
                 std::function<void()> finished)
        : Component(ui), process_(process), handle_(&handle), ended_(std::move(ended)), finished_(std::move(finished)) {
        timer_ = ui->createTimer();
        watch(timer_);
        timer_->interval = kPollIntervalMs;
        timer_->firedEvent.setHandlerFunc([this](void*) { tick(); });
        timer_->start();
    }
    ~ZenityPoller() override {
        if (handle_ != nullptr) *handle_ = nullptr;
        Timer* timer = timer_;
        timer_ = nullptr;
        delete timer;
    }
    // The dialog is going away and deletes the poller itself.
    void release() { handle_ = nullptr; }
    void componentDeleted(Component* other) override {
        if (other == timer_) timer_ = nullptr;
    }

private:
    void tick() {
        if (handle_ == nullptr || !process_.poll() || ended_()) return;
        // Deleting the poller also deletes the timer whose handler is running; the event
        // returns without touching either (see NotifyEvent::notify).
        std::function<void()> finished = std::move(finished_);
        delete this;
        finished();
    }

    ZenityProcess& process_;
    ZenityPoller** handle_;
    std::function<bool()> ended_;
    std::function<void()> finished_;
    Timer* timer_ = nullptr;
};

X11OpenSaveDialog::X11OpenSaveDialog(UserInterface* ui) : ui_(ui) {}

X11OpenSaveDialog::~X11OpenSaveDialog() {
    if (poller_ != nullptr) {
        poller_->release();
        delete poller_;
    }
}

bool X11OpenSaveDialog::showing() const {
    return poller_ != nullptr;
}

std::vector<std::string> X11OpenSaveDialog::arguments(bool save) const {
    std::vector<std::string> args = {"--file-selection"};
    if (save) {
        args.push_back("--save");
        args.push_back("--confirm-overwrite");
    }
    if (!title.get().empty()) args.push_back("--title=" + title.get());
    // A proposed name is only taken without a folder part, so it cannot point the dialog
    // elsewhere.
    const std::string proposed = save && fileName.get().find('/') == std::string::npos ? fileName.get() : std::string();
    if (!initialFolder.get().empty())
        args.push_back("--filename=" + withTrailingSlash(initialFolder.get()) + proposed);
    else if (!proposed.empty())
        args.push_back("--filename=" + proposed);
    const std::vector<std::string> parts = split(filter.get(), '|');
    for (std::size_t i = 0; i + 1 < parts.size(); i += 2) {
        const std::string patterns = zenityPatterns(parts[i + 1]);
        if (patterns.empty()) continue;
        args.push_back("--file-filter=" + parts[i] + " | " + patterns);
    }
    attachTo(ui_, args);
    return args;
}

std::vector<std::string> X11OpenSaveDialog::replaceArguments(const std::string& file) const {
    const std::size_t slash = file.rfind('/');
    const std::string name = slash == std::string::npos ? file : file.substr(slash + 1);
    std::vector<std::string> args = {"--question"};
    if (!title.get().empty()) args.push_back("--title=" + title.get());
    args.push_back("--text=" + escapeMarkup(name) + " already exists.\nDo you want to replace it?");
    attachTo(ui_, args);
    return args;
}

void X11OpenSaveDialog::show(bool save) {
    if (showing()) return;
    save_ = save;
    confirming_ = false;
    if (!process_.start(arguments(save))) {
        reportChooserUnavailable(ui_);
        finish(std::string());
        return;
    }
    poller_ = new ZenityPoller(
        ui_, process_, poller_, [this] { return nextStep(chosen_); }, [this] { finish(chosen_); });
}

bool X11OpenSaveDialog::nextStep(std::string& path) {
    if (confirming_) {
        confirming_ = false;
        // Yes: the file is replaced.
        if (process_.status() == 0) {
            path = replacing_;
            return false;
        }
        // No: the user chooses again, as the chooser's own question would let them.
        path.clear();
        return process_.start(arguments(true));
    }
    const std::string chosen = process_.result();
    path = chosen;
    if (chosen.empty()) return false;
    const std::size_t slash = chosen.rfind('/');
    const std::string name = slash == std::string::npos ? chosen : chosen.substr(slash + 1);
    if (!save_ || defaultExtension.get().empty() || name.find('.') != std::string::npos) return false;
    path = chosen + "." + defaultExtension.get();
    struct stat existing {};
    if (::stat(path.c_str(), &existing) != 0) return false;
    // The file really written exists: nothing is replaced without asking.
    replacing_ = path;
    path.clear();
    confirming_ = process_.start(replaceArguments(replacing_));
    return confirming_;
}

void X11OpenSaveDialog::finish(const std::string& chosen) {
    if (chosen.empty()) {
        succeeded = false;
    } else {
        path = chosen;
        succeeded = true;
    }
    finishedEvent.notify(this);
}

// ---- Folder ----

X11SelectFolderDialog::X11SelectFolderDialog(UserInterface* ui) : ui_(ui) {}

X11SelectFolderDialog::~X11SelectFolderDialog() {
    if (poller_ != nullptr) {
        poller_->release();
        delete poller_;
    }
}

bool X11SelectFolderDialog::showing() const {
    return poller_ != nullptr;
}

std::vector<std::string> X11SelectFolderDialog::arguments() const {
    std::vector<std::string> args = {"--file-selection", "--directory"};
    std::string shown = prompt.get();
    if (!shown.empty() && shown.back() != ':') shown += ':';
    if (!shown.empty()) args.push_back("--title=" + shown);
    if (!folder.get().empty()) args.push_back("--filename=" + withTrailingSlash(folder.get()));
    attachTo(ui_, args);
    return args;
}

void X11SelectFolderDialog::show() {
    if (showing()) return;
    if (!process_.start(arguments())) {
        reportChooserUnavailable(ui_);
        finish(std::string());
        return;
    }
    poller_ = new ZenityPoller(
        ui_, process_, poller_, [] { return false; }, [this] { finish(process_.result()); });
}

void X11SelectFolderDialog::finish(const std::string& chosen) {
    if (chosen.empty()) {
        succeeded = false;
    } else {
        folder = withTrailingSlash(chosen);
        succeeded = true;
    }
    finishedEvent.notify(this);
}

} // namespace gui
