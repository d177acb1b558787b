#pragma once

// Environment variables and temporary folders for tests, the same on every platform: the C
// runtime of Windows has _putenv_s where POSIX has setenv and unsetenv, and neither mkdtemp.

#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <system_error>

#include "foundation/Files.h"

namespace testenv {

inline void set(const char* name, const char* value) {
#ifdef _WIN32
    ::_putenv_s(name, value);
#else
    ::setenv(name, value, 1);
#endif
}

inline void unset(const char* name) {
#ifdef _WIN32
    // An empty value removes the variable.
    ::_putenv_s(name, "");
#else
    ::unsetenv(name);
#endif
}

// A new, empty folder in `parent` named `prefix` and six random letters or digits; empty when
// none could be made. Creating the folder is the claim, so two processes never share one.
inline std::string makeUniqueFolder(const std::filesystem::path& parent, const std::string& prefix) {
    static constexpr char kCharacters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::random_device device;
    std::mt19937 random(device());
    std::uniform_int_distribution<int> pick(0, static_cast<int>(sizeof kCharacters) - 2);
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string name = prefix;
        for (int i = 0; i < 6; ++i) name += kCharacters[pick(random)];
        std::error_code error;
        if (std::filesystem::create_directory(parent / name, error)) return (parent / name).string();
        if (error) return {};
    }
    return {};
}

// A path written with "/" in the platform's form, the form the product builds its own paths
// in (unchanged off Windows).
inline std::string nativePath(std::string path) {
    for (char& c : path)
        if (c == '/') c = kPathSeparator;
    return path;
}

// Text written with LF line ends in the form of a text file the system writes: every LF is CR
// LF on Windows (unchanged elsewhere).
inline std::string textFileLines(const std::string& text) {
#ifdef _WIN32
    std::string lines;
    for (const char c : text) lines += c == '\n' ? std::string("\r\n") : std::string(1, c);
    return lines;
#else
    return text;
#endif
}

// A folder in the form the system's folder queries give it: absolute, with the platform's
// separator (unchanged off Windows, where the scratch folders are already absolute).
inline std::string nativeFolder(const std::string& folder) {
#ifdef _WIN32
    std::error_code error;
    const std::filesystem::path absolute = std::filesystem::absolute(folder, error);
    return error ? nativePath(folder) : absolute.lexically_normal().make_preferred().string();
#else
    return folder;
#endif
}

} // namespace testenv
