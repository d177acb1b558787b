#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Typed settings values kept in one text file per key path below the user's configuration
// folder ($XDG_CONFIG_HOME, else ~/.config). The key path "Software\Quorvanta\Torvex\1.0"
// lives in "<config>/Quorvanta/Torvex 1.settings": a leading "Software" is dropped, "\" and
// "/" both separate folders, and a final major-version component "N.0" joins the name before
// it as " N". Nothing is cached: every call reads the file again, so that all processes
// agree, and every write replaces the whole file atomically (temporary file, then rename)
// under an advisory lock on its folder, so that concurrent writers do not lose each other's
// values. Value names are matched without regard to ASCII case.
//
// File format, one value per line: "<type>:<name>=<data>" with type "dword" (decimal 32-bit
// pattern), "string" (UTF-8) or "binary" (hexadecimal bytes); in names and strings the bytes
// below 0x20, "%", "=" and 0x7F are written as "%HH". Lines that cannot be read are kept as
// they are when the file is rewritten.
class PosixSettingsStore {
public:
    enum class Type { None, Dword, String, Binary };

    struct Value {
        Type type = Type::None;
        std::uint32_t dword = 0;
        std::string text;
        std::vector<std::uint8_t> bytes;
    };

    explicit PosixSettingsStore(const std::string& keyPath);

    // The settings file; empty when the key path is unusable (for example it names "..").
    const std::string& filePath() const { return filePath_; }

    // The stored value, or a value of type None when the file or the name is missing or
    // the stored data is malformed.
    Value read(const std::string& name) const;
    // Creates the folder when missing; answers false (and leaves the file alone) on failure.
    bool write(const std::string& name, const Value& value) const;

    // Files larger than this are not read: settings are small, and a huge file is damage.
    static constexpr std::size_t kMaxFileSize = 16 * 1024 * 1024;

private:
    std::string folder_;
    std::string filePath_;
};
