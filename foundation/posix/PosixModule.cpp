/*
 * Finds the object file holding this code by calling dladdr on one of its own functions, and
 * answers that object's load base and path, or empty values when the lookup fails.
 * pinCurrentModule takes an extra dlopen reference that releaseModuleHandle drops. When the main
 * program's headers resolve to this same object, the code lives in the executable, and
 * dlopen(nullptr) is used instead of reopening by path with RTLD_NOLOAD.
 */
#include <dlfcn.h>
#include <sys/auxv.h>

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

void* pinCurrentModule() {
    Dl_info mainInfo = {};
    const void* programHeaders = reinterpret_cast<const void*>(::getauxval(AT_PHDR));
    if (programHeaders != nullptr && ::dladdr(programHeaders, &mainInfo) != 0 &&
        mainInfo.dli_fbase == currentModuleHandle()) {
        return ::dlopen(nullptr, RTLD_LAZY);
    }
    const std::string path = currentModulePath();
    if (path.empty()) return nullptr;
    return ::dlopen(path.c_str(), RTLD_LAZY | RTLD_NOLOAD);
}

void releaseModuleHandle(void* handle) {
    if (handle != nullptr) ::dlclose(handle);
}
