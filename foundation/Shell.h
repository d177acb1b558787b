#pragma once

#include <string>

// Opens `target` (a web address or a file path) with the desktop's handler for it (the
// shell on Windows, xdg-open elsewhere), detached: the call returns at once. The target is
// one argument, never passed through a command interpreter. False when no handler could be
// started.
bool openWithDesktop(const std::string& target);
