/*
 * Looks up embedded resources by name. findEmbeddedResource strips the extension and compares
 * names with ASCII letters case-folded, and the open functions copy the bytes they find into a new
 * binary istringstream. Extra tables go into a fixed four-slot registry: addResourceTable fills
 * the next slot and then publishes the count with release ordering. findAddedResource reads that
 * count with acquire ordering and scans the filled slots in the order they were added.
 */
#include "foundation/Resources.h"

#include <atomic>
#include <iterator>
#include <sstream>

#include "foundation/Files.h"
#include "foundation/ResourceTable.h"

namespace {

// Only A to Z are folded and other bytes must match exactly; true only when both strings end
// together, so "ab" against "abc" fails in either order.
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

struct AddedTable {
    const EmbeddedResource* table = nullptr;
    std::size_t count = 0;
};

struct AddedTables {
    AddedTable tables[4];
    // Published after the slot is filled; readers only look at slots below it.
    std::atomic<std::size_t> used{0};
};

AddedTables& addedTables() {
    static AddedTables tables;
    return tables;
}

} // namespace

void addResourceTable(const EmbeddedResource* table, std::size_t count) {
    AddedTables& added = addedTables();
    const std::size_t used = added.used.load(std::memory_order_relaxed);
    // A null table or a full registry leaves the count unchanged.
    if (table == nullptr || used >= std::size(added.tables)) return;
    added.tables[used] = {table, count};
    // Release ordering makes the slot written above visible to any reader whose acquire load sees
    // the new count.
    added.used.store(used + 1, std::memory_order_release);
}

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
    return openMemoryStream(found->data, found->size);
}

std::istream* openMemoryStream(const unsigned char* data, std::size_t size) {
    return new std::istringstream(std::string(reinterpret_cast<const char*>(data), size),
                                  std::ios::in | std::ios::binary);
}

const EmbeddedResource* findAddedResource(const std::string& name) {
    AddedTables& added = addedTables();
    const std::size_t used = added.used.load(std::memory_order_acquire);
    for (std::size_t i = 0; i < used; ++i) {
        if (const EmbeddedResource* found = findEmbeddedResource(added.tables[i].table, added.tables[i].count, name))
            return found;
    }
    return nullptr;
}
