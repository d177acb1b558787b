#pragma once

#include <functional>
#include <string>
#include <vector>

#include <sys/types.h>

#include "gui/FileDialogs.h"

namespace gui {

class UserInterface;

// One run of the `zenity` program (file and folder choosers on Linux desktops), started
// without waiting for it: its standard output is collected through a non-blocking pipe and
// the process is reaped when it ends. A run still going when the object dies is terminated.
class ZenityProcess {
public:
    ZenityProcess() = default;
    ZenityProcess(const ZenityProcess&) = delete;
    ZenityProcess& operator=(const ZenityProcess&) = delete;
    ~ZenityProcess();

    // The program found on PATH, or empty when it is not installed.
    static std::string locate();
    // False when zenity is missing or could not be started.
    bool start(const std::vector<std::string>& arguments);
    // Collects output; answers true once the process has ended (then result() holds).
    bool poll();
    bool running() const { return pid_ > 0; }
    // The first line printed, when the process ended with status 0; empty otherwise.
    std::string result() const;
    // The exit status of the ended process; -1 while running or when it did not exit.
    int status() const { return status_; }

private:
    void stop();

    pid_t pid_ = -1;
    int pipe_ = -1;
    std::string output_;
    int status_ = -1;
};

class ZenityPoller;

// The open and save dialog of this platform. show returns at once; while zenity runs, a
// timer of the interface polls it, so that the UI thread goes on. Without zenity the user is
// told so in a message box and the dialog answers as cancelled. Delete it before its interface.
class X11OpenSaveDialog : public OpenSaveDialog {
public:
    explicit X11OpenSaveDialog(UserInterface* ui);
    ~X11OpenSaveDialog() override;

    void show(bool save) override;
    bool showing() const override;

    // The zenity arguments for a showing (file filters from the "|" list), attached to the
    // editor's window.
    std::vector<std::string> arguments(bool save) const;
    // The question asked before a save replaces `file` (the chooser confirmed only the name
    // typed, to which the default extension was added).
    std::vector<std::string> replaceArguments(const std::string& file) const;

private:
    // The running process ended: answers true when another one was started (the question,
    // or the chooser again after "no"), else the dialog's result path (empty: cancelled).
    bool nextStep(std::string& path);
    void finish(const std::string& path);

    UserInterface* ui_;
    ZenityPoller* poller_ = nullptr;
    ZenityProcess process_;
    // The result so far of the runs (empty: cancelled).
    std::string chosen_;
    bool save_ = false;
    // Asking whether to replace `replacing_`.
    bool confirming_ = false;
    std::string replacing_;
};

// The folder dialog of this platform, attached to the editor's window. show returns at once;
// while zenity runs, a timer of the interface polls it, so that the UI thread goes on. Without
// zenity the user is told so in a message box and the dialog answers as cancelled. Delete it
// before its interface.
class X11SelectFolderDialog : public SelectFolderDialog {
public:
    explicit X11SelectFolderDialog(UserInterface* ui);
    ~X11SelectFolderDialog() override;

    void show() override;
    bool showing() const;
    std::vector<std::string> arguments() const;

private:
    void finish(const std::string& chosen);

    UserInterface* ui_;
    ZenityPoller* poller_ = nullptr;
    ZenityProcess process_;
};

} // namespace gui
