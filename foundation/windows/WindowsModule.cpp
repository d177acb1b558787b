// The module handle of the library that holds this code (the DLL, or the executable for code
// linked into one), found from the address of one of its functions.

#include <windows.h>

#include <vector>

#include "foundation/Module.h"
#include "foundation/windows/WideText.h"

namespace {

HMODULE thisModule() {
    HMODULE module = nullptr;
    if (!::GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                              reinterpret_cast<LPCWSTR>(&thisModule), &module))
        return ::GetModuleHandleW(nullptr);
    return module;
}

// The module's file path in a buffer of 261 characters, doubled while the system reports
// that it was too small.
std::wstring modulePathWide() {
    std::vector<wchar_t> buffer(261);
    for (;;) {
        const DWORD length = ::GetModuleFileNameW(thisModule(), buffer.data(), static_cast<DWORD>(buffer.size()));
        if (length == 0) return {};
        if (length < buffer.size()) return std::wstring(buffer.data(), length);
        if (buffer.size() > 32768) return {};
        buffer.resize(buffer.size() * 2);
    }
}

} // namespace

const void* currentModuleHandle() {
    return thisModule();
}

std::string currentModulePath() {
    return fromWide(modulePathWide());
}

void* pinCurrentModule() {
    const std::wstring path = modulePathWide();
    if (path.empty()) return nullptr;
    return ::LoadLibraryW(path.c_str());
}

void releaseModuleHandle(void* handle) {
    if (handle != nullptr) ::FreeLibrary(static_cast<HMODULE>(handle));
}
