// The library's data resources: RCDATA resources of this module (names are matched without
// regard to case), then the tables added while binaries load.

#include <windows.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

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

std::wstring upperAscii(std::wstring name) {
    for (wchar_t& c : name)
        if (c >= L'a' && c <= L'z') c = static_cast<wchar_t>(c - L'a' + L'A');
    return name;
}

// The module's named RCDATA resources by their upper-case names, read once from its resource
// directory. FindResourceW is not asked: the system finds a name by a binary search over the
// names in the order the resource compiler sorted them, and wine's search compares in another
// case than windres sorts in. Where one name has "_" and another a letter at the same place
// ("ICONCHECK_2X" and "ICONCHECKDARK_2X"; "_" lies between the upper- and the lower-case
// letters) the two orders differ, and the search misses names that are there.
class ModuleResourceNames {
public:
    explicit ModuleResourceNames(HMODULE module) {
        const auto* base = reinterpret_cast<const unsigned char*>(module);
        if (base == nullptr) return;
        const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
        const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
        const IMAGE_DATA_DIRECTORY& directory = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_RESOURCE];
        if (directory.VirtualAddress == 0 || directory.Size == 0) return;
        const unsigned char* root = base + directory.VirtualAddress;
        // Types, then names, then languages; the first language of each name serves.
        for (const IMAGE_RESOURCE_DIRECTORY_ENTRY& type : entries(root)) {
            if (type.NameIsString || type.Id != 10 /* RT_RCDATA */ || !type.DataIsDirectory) continue;
            for (const IMAGE_RESOURCE_DIRECTORY_ENTRY& name : entries(root + type.OffsetToDirectory)) {
                if (!name.NameIsString || !name.DataIsDirectory) continue;
                const auto* text = reinterpret_cast<const IMAGE_RESOURCE_DIR_STRING_U*>(root + name.NameOffset);
                const Entries languages = entries(root + name.OffsetToDirectory);
                if (languages.begin() == languages.end() || languages.begin()->DataIsDirectory) continue;
                const auto* data = reinterpret_cast<const IMAGE_RESOURCE_DATA_ENTRY*>(root + languages.begin()->OffsetToData);
                names_.emplace_back(upperAscii(std::wstring(text->NameString, text->Length)),
                                    ResourceBytes{base + data->OffsetToData, data->Size});
            }
        }
        std::sort(names_.begin(), names_.end(), [](const Named& a, const Named& b) { return a.first < b.first; });
    }
    // False when the module has no resource of that name.
    bool find(const std::wstring& name, ResourceBytes& bytes) const {
        const std::wstring key = upperAscii(name);
        const auto found = std::lower_bound(names_.begin(), names_.end(), key,
                                            [](const Named& a, const std::wstring& k) { return a.first < k; });
        if (found == names_.end() || found->first != key) return false;
        bytes = found->second;
        return true;
    }

private:
    using Named = std::pair<std::wstring, ResourceBytes>;
    struct Entries {
        const IMAGE_RESOURCE_DIRECTORY_ENTRY* first;
        std::size_t count;
        const IMAGE_RESOURCE_DIRECTORY_ENTRY* begin() const { return first; }
        const IMAGE_RESOURCE_DIRECTORY_ENTRY* end() const { return first + count; }
    };
    // The entries of the directory at `at` (their offsets count from the tree's root).
    static Entries entries(const unsigned char* at) {
        const auto* header = reinterpret_cast<const IMAGE_RESOURCE_DIRECTORY*>(at);
        return Entries{reinterpret_cast<const IMAGE_RESOURCE_DIRECTORY_ENTRY*>(header + 1),
                       static_cast<std::size_t>(header->NumberOfNamedEntries) + header->NumberOfIdEntries};
    }

    std::vector<Named> names_;
};

bool findModuleResource(const std::string& name, ResourceBytes& bytes) {
    const std::wstring key = toWide(removeExtension(name));
    // "#123" would ask for a numbered resource; ours are all named.
    if (key.empty() || key[0] == L'#') return false;
    // The resources of the module that holds this code never change while it is loaded.
    static const ModuleResourceNames names(static_cast<HMODULE>(const_cast<void*>(currentModuleHandle())));
    return names.find(key, bytes) && bytes.data != nullptr;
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
