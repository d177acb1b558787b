// The registry serializers over the settings store that stands in for the registry here.

#include "foundation/SettingSerializer.h"
#include "foundation/posix/PosixSettingsStore.h"

void RegistryReader::serializeBinary(const std::string& name, std::vector<std::uint8_t>& bytes) {
    // Cleared first, so a missing or non-binary entry leaves the bytes empty.
    bytes.clear();
    // Each call builds a store for keyPath_ and rereads the whole settings file.
    PosixSettingsStore::Value stored = PosixSettingsStore(keyPath_).read(name);
    if (stored.type == PosixSettingsStore::Type::Binary) bytes = std::move(stored.bytes);
}

// The second argument is the writer's value and is ignored here. A missing entry, or one of
// another type, answers fallback.
std::int32_t RegistryReader::serializeInt(const std::string& name, std::int32_t, std::int32_t fallback) {
    PosixSettingsStore::Value stored = PosixSettingsStore(keyPath_).read(name);
    return stored.type == PosixSettingsStore::Type::Dword ? static_cast<std::int32_t>(stored.dword)
                                                          : fallback;
}

std::string RegistryReader::serializeString(const std::string& name, const std::string&,
                                            const std::string& fallback) {
    PosixSettingsStore::Value stored = PosixSettingsStore(keyPath_).read(name);
    if (stored.type != PosixSettingsStore::Type::String) return fallback;
    // A stored text ends at its first NUL, as a terminated string would.
    std::size_t nul = stored.text.find('\0');
    if (nul != std::string::npos) stored.text.resize(nul);
    return stored.text;
}

void RegistryWriter::serializeBinary(const std::string& name, std::vector<std::uint8_t>& bytes) {
    // Each writer call is one locked read-modify-write of the whole settings file.
    PosixSettingsStore::Value value;
    value.type = PosixSettingsStore::Type::Binary;
    value.bytes = bytes;
    PosixSettingsStore(keyPath_).write(name, value);
}

std::int32_t RegistryWriter::serializeInt(const std::string& name, std::int32_t value, std::int32_t) {
    PosixSettingsStore::Value stored;
    stored.type = PosixSettingsStore::Type::Dword;
    // A negative number is stored as its 32-bit pattern, so -1 is stored as 4294967295, and the
    // reader's cast turns it back into -1.
    stored.dword = static_cast<std::uint32_t>(value);
    PosixSettingsStore(keyPath_).write(name, stored);
    return value;
}

std::string RegistryWriter::serializeString(const std::string& name, const std::string& value,
                                            const std::string&) {
    PosixSettingsStore::Value stored;
    stored.type = PosixSettingsStore::Type::String;
    // Stored up to its first NUL, as the terminated form it stands for.
    stored.text = value.substr(0, value.find('\0'));
    PosixSettingsStore(keyPath_).write(name, stored);
    // The caller gets its own value back, NUL included, not the shortened stored text.
    return value;
}
