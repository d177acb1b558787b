// Version strings from a module's version resource, through the version API.

#include <windows.h>

#include <cstdio>
#include <vector>

#include "foundation/Module.h"
#include "foundation/VersionInfo.h"
#include "foundation/windows/WideText.h"

namespace {

// Indexed by readVersionString's index: 0 is CompanyName and 6 is Comments, and any other index
// yields an empty string.
const wchar_t* const kVersionStringNames[] = {
    L"CompanyName", L"FileDescription", L"FileVersion", L"LegalCopyright", L"ProductName", L"ProductVersion", L"Comments",
};

// The string of the version data under "\StringFileInfo\<block>\<name>"; false when missing.
bool queryString(const std::vector<BYTE>& data, const wchar_t* block, const wchar_t* name, std::string& result) {
    const std::wstring query = std::wstring(L"\\StringFileInfo\\") + block + L"\\" + name;
    void* value = nullptr;
    UINT length = 0;
    if (!::VerQueryValueW(data.data(), query.c_str(), &value, &length) || value == nullptr) return false;
    // The length counts the terminating character when there is one.
    const auto* text = static_cast<const wchar_t*>(value);
    // wcsnlen stops at the terminator or at the reported length, so a value stored without a
    // terminator is still bounded.
    result = fromWide(text, ::wcsnlen(text, length));
    return true;
}

} // namespace

std::string readVersionString(std::int32_t index, const std::string& fileName) {
    // Out-of-range indices return empty before any file is read.
    if (index < 0 || index >= static_cast<std::int32_t>(std::size(kVersionStringNames))) return {};
    // An empty file name means the file of the module holding this code.
    const std::wstring path = toWide(fileName.empty() ? currentModulePath() : fileName);
    if (path.empty()) return {};
    DWORD handle = 0;
    const DWORD size = ::GetFileVersionInfoSizeW(path.c_str(), &handle);
    if (size == 0) return {};
    std::vector<BYTE> data(size);
    if (!::GetFileVersionInfoW(path.c_str(), 0, size, data.data())) return {};

    void* translation = nullptr;
    UINT translationLength = 0;
    // Needs at least one language and code-page pair (two WORDs, four bytes), and only the first
    // pair is used.
    if (!::VerQueryValueW(data.data(), L"\\VarFileInfo\\Translation", &translation, &translationLength) ||
        translation == nullptr || translationLength < 4)
        return {};
    const auto* pair = static_cast<const WORD*>(translation);
    wchar_t block[16];
    // Each WORD becomes four lower-case hex digits, so 0x0409 and 0x04B0 give "040904b0".
    std::swprintf(block, std::size(block), L"%.4hx%.4hx", pair[0], pair[1]);

    const wchar_t* name = kVersionStringNames[index];
    std::string result;
    // When the translation's block lacks the string, the fixed block "040904E4" is tried next, and
    // a string missing from both gives an empty result.
    if (queryString(data, block, name, result) || queryString(data, L"040904E4", name, result)) return result;
    return {};
}
