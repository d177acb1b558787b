// The library's data resources: the table the resource embedder wrote at build time, then the
// tables added while binaries load.

#include "foundation/ResourceTable.h"
#include "foundation/Resources.h"

// Written by the resource embedder at build time.
extern const EmbeddedResource torvexEmbeddedResources[];
extern const std::size_t torvexEmbeddedResourceCount;

namespace {

const EmbeddedResource* findAnywhere(const std::string& name) {
    if (const EmbeddedResource* found = findEmbeddedResource(torvexEmbeddedResources, torvexEmbeddedResourceCount, name))
        return found;
    return findAddedResource(name);
}

} // namespace

std::istream* openResourceStream(const std::string& name) {
    const EmbeddedResource* found = findAnywhere(name);
    if (found == nullptr) throw EResource("Resource not found");
    return openMemoryStream(found->data, found->size);
}

bool resourceExists(const std::string& name) {
    return findAnywhere(name) != nullptr;
}
