#pragma once

#include <string>

#include "foundation/Files.h"

// UTF-16 text for the wide Windows calls. wchar_t is 16 bits wide on Windows, so the shared
// converters' results are the system's wide strings. Invalid UTF-8 gives an empty text, which
// names no file.
inline std::wstring toWide(const std::string& text) {
    const std::u16string wide = utf8ToWide(text);
    return std::wstring(wide.begin(), wide.end());
}

inline std::string fromWide(const wchar_t* text, std::size_t length) {
    return wideToUtf8(std::u16string(text, text + length));
}

inline std::string fromWide(const std::wstring& text) {
    return fromWide(text.data(), text.size());
}
