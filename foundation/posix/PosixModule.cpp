#include <dlfcn.h>

#include "foundation/Module.h"

namespace {

// Any symbol of this module will do; its address tells the loader which object we are in.
Dl_info moduleInfo() {
    Dl_info info = {};
    if (::dladdr(reinterpret_cast<const void*>(&currentModuleHandle), &info) == 0) info = Dl_info{};
    return info;
}

} // namespace

const void* currentModuleHandle() {
    return moduleInfo().dli_fbase;
}

std::string currentModulePath() {
    const Dl_info info = moduleInfo();
    return info.dli_fname != nullptr ? std::string(info.dli_fname) : std::string();
}
