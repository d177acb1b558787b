#pragma once

#include <string>

// What became of a request to open a file or web address in the desktop's default handler.
enum class DesktopOpen { Opened, ProgramMissing, Failed };

// Opens `target` (a web address or a file path) with the desktop's handler for it (the
// shell on Windows, xdg-open elsewhere), detached: the call returns at once. The target is
// one argument, never passed through a command interpreter. ProgramMissing when the opener
// program itself is not installed (xdg-open), so the editor can tell the user what to install.
DesktopOpen openWithDesktop(const std::string& target);
