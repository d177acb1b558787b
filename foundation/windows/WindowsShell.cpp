// Opening web addresses and files with the shell.

#include <windows.h>
#include <shellapi.h>

#include "foundation/Shell.h"
#include "foundation/windows/WideText.h"

bool openWithDesktop(const std::string& target) {
    const std::wstring wide = toWide(target);
    if (wide.empty()) return false;
    // Values above 32 mean success.
    const auto result = reinterpret_cast<INT_PTR>(::ShellExecuteW(nullptr, L"open", wide.c_str(), nullptr, nullptr, SW_SHOWNORMAL));
    return result > 32;
}
