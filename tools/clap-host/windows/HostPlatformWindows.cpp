// The offline host on Windows: LoadLibraryW and GetProcAddress. A Windows plug-in registers no
// POSIX descriptors, so the host's loop only sleeps until its next timer.

#include "tools/clap-host/HostPlatform.h"

#include <windows.h>

#include <chrono>
#include <thread>

namespace offline::platform {

namespace {

// UTF-8 to UTF-16 with "\" separators (LoadLibraryW wants backslashes in a path).
std::wstring widePath(const std::string& path) {
    // An empty result is the failure signal loadLibrary checks, so empty input and invalid UTF-8
    // both end up empty.
    if (path.empty()) return {};
    // The first call, with no buffer, returns the count of UTF-16 units needed;
    // MB_ERR_INVALID_CHARS makes it return 0 on invalid UTF-8 instead of substituting characters.
    const int length = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path.data(), static_cast<int>(path.size()), nullptr, 0);
    if (length <= 0) return {};
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path.data(), static_cast<int>(path.size()), wide.data(), length);
    // For example "C:/plugins/a.clap" becomes "C:\plugins\a.clap".
    for (wchar_t& c : wide)
        if (c == L'/') c = L'\\';
    return wide;
}

std::string systemMessage(DWORD code) {
    char* text = nullptr;
    // With FORMAT_MESSAGE_ALLOCATE_BUFFER the system allocates the text and stores its address
    // through the pointer passed, which is why text's address is cast to char*.
    const DWORD length = FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                        nullptr, code, 0, reinterpret_cast<char*>(&text), 0, nullptr);
    // A code with no system text falls back to "error <code>"; trailing CR, LF and spaces are then
    // trimmed so the message fits on one line.
    std::string message = length > 0 && text != nullptr ? std::string(text, length) : "error " + std::to_string(code);
    if (text != nullptr) LocalFree(text);
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r' || message.back() == ' ')) message.pop_back();
    return message;
}

} // namespace

void* loadLibrary(const std::string& path, std::string& error) {
    const std::wstring wide = widePath(path);
    if (wide.empty()) {
        error = "cannot load: the path is empty or not UTF-8";
        return nullptr;
    }
    HMODULE library = LoadLibraryW(wide.c_str());
    // GetLastError is read straight after the failed call, before anything else can overwrite it.
    if (library == nullptr) error = systemMessage(GetLastError());
    return library;
}

void* findSymbol(void* library, const char* name) {
    if (library == nullptr) return nullptr;
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(library), name));
}

void unloadLibrary(void* library) {
    if (library != nullptr) FreeLibrary(static_cast<HMODULE>(library));
}

bool waitForDescriptors(std::vector<DescriptorWait>& /*descriptors*/, int ms) {
    // No descriptors can be ready here, so the wait only sleeps the timeout away and reports
    // nothing ready; a timeout of zero or less returns at once.
    if (ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    return false;
}

} // namespace offline::platform
