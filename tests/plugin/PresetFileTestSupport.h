#pragma once

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "tests/foundation/ScratchFolder.h"

// Builders of binary presets and a scratch folder that also stands in for HOME and the XDG
// folders, for tests of files in preset folders.
namespace presettest {

inline void appendInt32(std::string& out, std::int32_t value) {
    for (int i = 0; i < 4; ++i)
        out += static_cast<char>((static_cast<std::uint32_t>(value) >> (8 * i)) & 0xFF);
}

inline void appendString(std::string& out, const std::string& text) {
    appendInt32(out, static_cast<std::int32_t>(text.size()));
    out += text;
}

inline std::string customBlock(const std::vector<std::pair<std::string, std::string>>& pairs) {
    std::string out = "CuSV";
    appendInt32(out, 1);
    appendInt32(out, static_cast<std::int32_t>(pairs.size()));
    for (const auto& [key, value] : pairs) {
        appendString(out, key);
        appendString(out, value);
    }
    return out;
}

// "QTvx", version 4, the raw 32-bit patterns of the values, then `tail` (usually a block).
inline std::string binaryPreset(const std::vector<std::uint32_t>& valueBits, const std::string& tail = {}) {
    std::string out = "QTvx";
    appendInt32(out, 4);
    appendInt32(out, static_cast<std::int32_t>(valueBits.size()));
    for (const std::uint32_t bits : valueBits) appendInt32(out, static_cast<std::int32_t>(bits));
    return out + tail;
}

class Folder : public ScratchFolder {
public:
    Folder() { makeHome(); }
    void write(const std::string& relative, const std::string& bytes) const {
        std::filesystem::create_directories(std::filesystem::path(*this / relative).parent_path());
        std::ofstream(*this / relative, std::ios::binary) << bytes;
    }
    std::string read(const std::string& relative) const {
        std::ifstream in(*this / relative, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    bool exists(const std::string& relative) const { return std::filesystem::exists(*this / relative); }
};

} // namespace presettest
