#pragma once

// What the offline host asks of the operating system: loading a library and finding its entry,
// and waiting on the descriptors a plug-in registered. One form per platform
// (tools/clap-host/posix/, tools/clap-host/windows/).

#include <cstdint>
#include <string>
#include <vector>

namespace offline::platform {

// Loads the library at `path` (UTF-8) with its symbols resolved now and kept to itself. Null
// on failure, with the system's reason in `error`.
void* loadLibrary(const std::string& path, std::string& error);
// The address of an exported symbol, or null.
void* findSymbol(void* library, const char* name);
void unloadLibrary(void* library);

// A descriptor registered through posix-fd-support: `flags` are the CLAP_POSIX_FD_* it waits
// for, `ready` the ones that came (set by waitForDescriptors).
struct DescriptorWait {
    int fd;
    std::uint32_t flags;
    std::uint32_t ready;
};

// Waits up to `ms` milliseconds for any of the descriptors; true when some are ready.
bool waitForDescriptors(std::vector<DescriptorWait>& descriptors, int ms);

} // namespace offline::platform
