// The registry serializers: one value per setting below HKEY_CURRENT_USER. Every call opens
// the key anew and closes it when it ends, so all instances and processes see one state.

#include <windows.h>

#include <cstring>
#include <vector>

#include "foundation/SettingSerializer.h"
#include "foundation/windows/WideText.h"

namespace {

// A registry key that is closed when it goes out of scope, if it was opened.
class ScopedRegistryKey {
public:
    ScopedRegistryKey() = default;
    ScopedRegistryKey(const ScopedRegistryKey&) = delete;
    ScopedRegistryKey& operator=(const ScopedRegistryKey&) = delete;
    ~ScopedRegistryKey() {
        if (opened_) ::RegCloseKey(key_);
    }

    bool openForReading(HKEY root, const std::string& path) {
        const std::wstring wide = toWide(path);
        opened_ = !wide.empty() && ::RegOpenKeyExW(root, wide.c_str(), 0, KEY_READ, &key_) == ERROR_SUCCESS;
        return opened_;
    }

    // Creates the key (non-volatile) when it is missing.
    bool openForWriting(HKEY root, const std::string& path) {
        const std::wstring wide = toWide(path);
        opened_ = !wide.empty() && ::RegCreateKeyExW(root, wide.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                                                     KEY_WRITE, nullptr, &key_, nullptr) == ERROR_SUCCESS;
        return opened_;
    }

    HKEY key() const { return key_; }

private:
    HKEY key_ = nullptr;
    bool opened_ = false;
};

// The value's bytes when it exists with the wanted type.
bool readValue(const std::string& keyPath, const std::string& name, DWORD wantedType, std::vector<BYTE>& data) {
    ScopedRegistryKey key;
    if (!key.openForReading(HKEY_CURRENT_USER, keyPath)) return false;
    const std::wstring valueName = toWide(name);
    if (valueName.empty() && !name.empty()) return false;
    for (int attempt = 0; attempt < 4; ++attempt) {
        DWORD type = 0;
        DWORD size = 0;
        if (::RegQueryValueExW(key.key(), valueName.c_str(), nullptr, &type, nullptr, &size) != ERROR_SUCCESS ||
            type != wantedType)
            return false;
        data.resize(size);
        const LSTATUS status =
            ::RegQueryValueExW(key.key(), valueName.c_str(), nullptr, &type, data.empty() ? nullptr : data.data(), &size);
        // Another writer may have grown the value between the two calls: ask again.
        if (status == ERROR_MORE_DATA) continue;
        if (status != ERROR_SUCCESS || type != wantedType) return false;
        data.resize(size);
        return true;
    }
    return false;
}

void writeValue(const std::string& keyPath, const std::string& name, DWORD type, const void* data, std::size_t size) {
    if (size > 0xFFFFFFFFu) return;
    ScopedRegistryKey key;
    if (!key.openForWriting(HKEY_CURRENT_USER, keyPath)) return;
    const std::wstring valueName = toWide(name);
    if (valueName.empty() && !name.empty()) return;
    ::RegSetValueExW(key.key(), valueName.c_str(), 0, type, static_cast<const BYTE*>(data), static_cast<DWORD>(size));
}

} // namespace

void RegistryReader::serializeBinary(const std::string& name, std::vector<std::uint8_t>& bytes) {
    bytes.clear();
    std::vector<BYTE> data;
    if (readValue(keyPath_, name, REG_BINARY, data)) bytes.assign(data.begin(), data.end());
}

std::int32_t RegistryReader::serializeInt(const std::string& name, std::int32_t, std::int32_t fallback) {
    std::vector<BYTE> data;
    if (!readValue(keyPath_, name, REG_DWORD, data) || data.size() != sizeof(DWORD)) return fallback;
    DWORD value = 0;
    std::memcpy(&value, data.data(), sizeof(value));
    return static_cast<std::int32_t>(value);
}

std::string RegistryReader::serializeString(const std::string& name, const std::string&, const std::string& fallback) {
    std::vector<BYTE> data;
    if (!readValue(keyPath_, name, REG_SZ, data)) return fallback;
    // The text ends at its first NUL or at the end of the stored data, whichever comes first
    // (a value written without its terminator has none).
    std::wstring text(data.size() / sizeof(wchar_t), L'\0');
    if (!text.empty()) std::memcpy(text.data(), data.data(), text.size() * sizeof(wchar_t));
    const std::size_t nul = text.find(L'\0');
    if (nul != std::wstring::npos) text.resize(nul);
    return fromWide(text);
}

void RegistryWriter::serializeBinary(const std::string& name, std::vector<std::uint8_t>& bytes) {
    writeValue(keyPath_, name, REG_BINARY, bytes.data(), bytes.size());
}

std::int32_t RegistryWriter::serializeInt(const std::string& name, std::int32_t value, std::int32_t) {
    const DWORD stored = static_cast<DWORD>(value);
    writeValue(keyPath_, name, REG_DWORD, &stored, sizeof(stored));
    return value;
}

std::string RegistryWriter::serializeString(const std::string& name, const std::string& value, const std::string&) {
    // Stored up to its first NUL, with the terminating NUL.
    const std::wstring wide = toWide(value.substr(0, value.find('\0')));
    writeValue(keyPath_, name, REG_SZ, wide.c_str(), (wide.size() + 1) * sizeof(wchar_t));
    return value;
}
