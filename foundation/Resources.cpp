#include "foundation/Resources.h"

#include <sstream>

#include "foundation/Files.h"
#include "foundation/ResourceTable.h"

// Written by the resource embedder at build time.
extern const EmbeddedResource torvexEmbeddedResources[];
extern const std::size_t torvexEmbeddedResourceCount;

namespace {

bool equalNoCase(const char* a, const std::string& b) {
    std::size_t i = 0;
    for (; a[i] != '\0'; ++i) {
        if (i >= b.size()) return false;
        char ca = a[i], cb = b[i];
        if (ca >= 'A' && ca <= 'Z') ca = static_cast<char>(ca - 'A' + 'a');
        if (cb >= 'A' && cb <= 'Z') cb = static_cast<char>(cb - 'A' + 'a');
        if (ca != cb) return false;
    }
    return i == b.size();
}

} // namespace

const EmbeddedResource* findEmbeddedResource(const EmbeddedResource* table, std::size_t count,
                                             const std::string& name) {
    const std::string key = removeExtension(name);
    for (std::size_t i = 0; i < count; ++i)
        if (table[i].name != nullptr && equalNoCase(table[i].name, key)) return &table[i];
    return nullptr;
}

std::istream* openEmbeddedResourceStream(const EmbeddedResource* table, std::size_t count,
                                         const std::string& name) {
    const EmbeddedResource* found = findEmbeddedResource(table, count, name);
    if (found == nullptr) throw EResource("Resource not found");
    return new std::istringstream(std::string(reinterpret_cast<const char*>(found->data), found->size),
                                  std::ios::in | std::ios::binary);
}

std::istream* openResourceStream(const std::string& name) {
    return openEmbeddedResourceStream(torvexEmbeddedResources, torvexEmbeddedResourceCount, name);
}

bool resourceExists(const std::string& name) {
    return findEmbeddedResource(torvexEmbeddedResources, torvexEmbeddedResourceCount, name) != nullptr;
}
