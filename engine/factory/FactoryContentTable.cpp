// The factory-content archive ("WindowsSetupDocs") in a resource table of its own. The archive
// is packed from presets that the product's own code converts at build time, so it cannot be
// part of the libraries that code lives in; the binaries that carry the product link this
// object, which adds the table while the binary loads.

#include <cstddef>

#include "foundation/ResourceTable.h"
#include "foundation/Resources.h"

extern const EmbeddedResource torvexFactoryResources[];
extern const std::size_t torvexFactoryResourceCount;

namespace {

[[maybe_unused]] const bool kFactoryTableAdded = (addResourceTable(torvexFactoryResources, torvexFactoryResourceCount), true);

} // namespace
