#pragma once

// Environment variables and temporary folders for tests, the same on every platform: the C
// runtime of Windows has _putenv_s where POSIX has setenv and unsetenv, and neither mkdtemp.

#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <system_error>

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

} // namespace testenv
