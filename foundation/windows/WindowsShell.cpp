// Opening web addresses and files with the shell.

#include <windows.h>
#include <shellapi.h>

#include "foundation/Shell.h"
#include "foundation/windows/WideText.h"

DesktopOpen openWithDesktop(const std::string& target) {
    const std::wstring wide = toWide(target);
    if (wide.empty()) return DesktopOpen::Failed;
    // Values above 32 mean success.
    const auto result = reinterpret_cast<INT_PTR>(::ShellExecuteW(nullptr, L"open", wide.c_str(), nullptr, nullptr, SW_SHOWNORMAL));
    return result > 32 ? DesktopOpen::Opened : DesktopOpen::Failed;
}
