// The library's data resources: RCDATA resources of this module (names are matched without
// regard to case by the system), then the tables added while binaries load.

#include <windows.h>

#include "foundation/Files.h"
#include "foundation/Module.h"
#include "foundation/ResourceTable.h"
#include "foundation/Resources.h"
#include "foundation/windows/WideText.h"

namespace {

struct ResourceBytes {
    const unsigned char* data = nullptr;
    std::size_t size = 0;
};

bool findModuleResource(const std::string& name, ResourceBytes& bytes) {
    const std::wstring key = toWide(removeExtension(name));
    // "#123" would ask for a numbered resource; ours are all named.
    if (key.empty() || key[0] == L'#') return false;
    HMODULE module = static_cast<HMODULE>(const_cast<void*>(currentModuleHandle()));
    HRSRC resource = ::FindResourceW(module, key.c_str(), MAKEINTRESOURCEW(10) /* RT_RCDATA */);
    if (resource == nullptr) return false;
    HGLOBAL loaded = ::LoadResource(module, resource);
    const void* data = loaded != nullptr ? ::LockResource(loaded) : nullptr;
    if (data == nullptr) return false;
    bytes.data = static_cast<const unsigned char*>(data);
    bytes.size = ::SizeofResource(module, resource);
    return true;
}

} // namespace

std::istream* openResourceStream(const std::string& name) {
    ResourceBytes bytes;
    if (findModuleResource(name, bytes)) return openMemoryStream(bytes.data, bytes.size);
    if (const EmbeddedResource* found = findAddedResource(name)) return openMemoryStream(found->data, found->size);
    throw EResource("Resource not found");
}

bool resourceExists(const std::string& name) {
    ResourceBytes bytes;
    return findModuleResource(name, bytes) || findAddedResource(name) != nullptr;
}
