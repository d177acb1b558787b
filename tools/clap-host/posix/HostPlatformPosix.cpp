// The offline host on Linux: dlopen and poll.

#include "tools/clap-host/HostPlatform.h"

#include <dlfcn.h>
#include <poll.h>

#include "clap/abi/ClapAbi.h"

namespace offline::platform {

void* loadLibrary(const std::string& path, std::string& error) {
    // RTLD_NOW resolves every undefined symbol at once, so a plug-in with an unmet dependency
    // fails here instead of at a later call; RTLD_LOCAL keeps its symbols from resolving those of
    // libraries loaded later.
    void* library = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        const char* message = ::dlerror();
        // dlerror can return null, hence the fixed fallback; error is written only on failure.
        error = message != nullptr ? message : "cannot load";
    }
    return library;
}

void* findSymbol(void* library, const char* name) {
    return library != nullptr ? ::dlsym(library, name) : nullptr;
}

void unloadLibrary(void* library) {
    if (library != nullptr) ::dlclose(library);
}

bool waitForDescriptors(std::vector<DescriptorWait>& descriptors, int ms) {
    std::vector<pollfd> polled;
    polled.reserve(descriptors.size());
    for (const DescriptorWait& d : descriptors) {
        short events = 0;
        if ((d.flags & CLAP_POSIX_FD_READ) != 0) events |= POLLIN;
        if ((d.flags & CLAP_POSIX_FD_WRITE) != 0) events |= POLLOUT;
        polled.push_back(pollfd{d.fd, events, 0});
    }
    const int ready = ::poll(polled.data(), polled.size(), ms);
    // A timeout (0) or a poll failure (-1) returns false and leaves every ready field as it was.
    if (ready <= 0) return false;
    for (std::size_t i = 0; i < polled.size(); ++i) {
        std::uint32_t flags = 0;
        if ((polled[i].revents & POLLIN) != 0) flags |= CLAP_POSIX_FD_READ;
        if ((polled[i].revents & POLLOUT) != 0) flags |= CLAP_POSIX_FD_WRITE;
        if ((polled[i].revents & (POLLERR | POLLHUP | POLLNVAL)) != 0) flags |= CLAP_POSIX_FD_ERROR;
        // polled was filled in the order of descriptors, so index i names the same descriptor; for
        // example revents POLLIN|POLLHUP gives READ|ERROR.
        descriptors[i].ready = flags;
    }
    return true;
}

} // namespace offline::platform
