// Named shared memory as named file mappings backed by the paging file. The mapping handle is
// never closed: the block lives as long as the process, so that every module of the process
// that opens the name sees the same bytes. The process id in the name keeps processes apart.

#include <windows.h>

#include <cstdint>
#include <map>
#include <mutex>
#include <string>

#include "foundation/SharedMemory.h"
#include "foundation/windows/WideText.h"

namespace {

struct View {
    void* address;
    std::size_t size;
};

std::mutex& viewsMutex() {
    static std::mutex mutex;
    return mutex;
}

// One view per name in this module, so that repeated opens do not map the block again.
std::map<std::string, View>& views() {
    static std::map<std::string, View> map;
    return map;
}

} // namespace

void* openSharedMemory(const std::string& name, std::size_t size) {
    // A "\" would name a kernel namespace instead of a block of ours.
    if (name.empty() || name.find('\\') != std::string::npos || name.find('\0') != std::string::npos) return nullptr;
    if (size == 0 || static_cast<std::uint64_t>(size) > static_cast<std::uint64_t>(INT64_MAX)) return nullptr;
    const std::string fullName = name + "." + std::to_string(::GetCurrentProcessId());

    std::lock_guard<std::mutex> guard(viewsMutex());
    auto found = views().find(fullName);
    if (found != views().end()) return found->second.size >= size ? found->second.address : nullptr;

    const std::wstring wideName = toWide(fullName);
    if (wideName.empty()) return nullptr;
    const std::uint64_t size64 = size;
    // A new mapping of the paging file is zero-filled; an existing one keeps its size.
    HANDLE mapping = ::CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE,
                                          static_cast<DWORD>(size64 >> 32), static_cast<DWORD>(size64),
                                          wideName.c_str());
    if (mapping == nullptr) return nullptr;
    // Fails when an existing block of that name is smaller than asked for.
    void* address = ::MapViewOfFile(mapping, FILE_MAP_READ | FILE_MAP_WRITE, 0, 0, size);
    if (address == nullptr) {
        ::CloseHandle(mapping);
        return nullptr;
    }
    views().emplace(fullName, View{address, size});
    return address;
}
