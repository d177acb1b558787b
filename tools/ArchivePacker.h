#pragma once

// Packs a folder tree into the factory-content archive ("KZ/ISB/3") that the library carries as a
// resource and that SetupDocsArchive unpacks. Header-only so that the build tool and the tests
// share one writer. Runs on the build machine only.
//
// Layout (little-endian): 8-byte magic, int32 archive length - 28, 41 zero bytes, then the
// entries of the top level and a closing entry. Each entry is 76 bytes: name length, 67-byte
// name field, int32 a, int32 b. A folder (b = -1) is followed by its entries and a closing
// entry, a counting all of it; a file is followed by a bytes of zlib data that inflate to b bytes.

#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace archive_packer {

inline constexpr std::string_view kMagic = "KZ/ISB/3";
inline constexpr size_t kHeaderSize = 53;
inline constexpr size_t kLengthBase = 28;
inline constexpr size_t kEntrySize = 76;
inline constexpr size_t kMaxNameLength = 67;

inline void appendInt32(std::string& out, int32_t value) {
    const auto bits = static_cast<uint32_t>(value);
    for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<char>((bits >> shift) & 0xFF));
}

inline void putInt32(std::string& out, size_t offset, int32_t value) {
    const auto bits = static_cast<uint32_t>(value);
    for (int i = 0; i < 4; ++i) out[offset + i] = static_cast<char>((bits >> (8 * i)) & 0xFF);
}

// Writes an entry header as given, without validation (tests use it to build damaged archives).
// A name longer than the field is cut to the field; the length byte is written as given.
inline void appendEntryHeader(std::string& out, uint8_t nameLength, std::string_view name, int32_t a,
                              int32_t b) {
    out.push_back(static_cast<char>(nameLength));
    std::string field(name.substr(0, kMaxNameLength));
    field.resize(kMaxNameLength, '\0');
    out += field;
    appendInt32(out, a);
    appendInt32(out, b);
}

inline void appendEntryHeader(std::string& out, std::string_view name, int32_t a, int32_t b) {
    appendEntryHeader(out, static_cast<uint8_t>(std::min(name.size(), size_t{255})), name, a, b);
}

inline void appendClosingEntry(std::string& out) {
    appendEntryHeader(out, 0, {}, 0, -1);
}

// The archive header for a body (top-level entries and closing entry) of the given length.
inline std::string makeHeader(size_t bodyLength) {
    std::string out(kMagic);
    appendInt32(out, static_cast<int32_t>(kHeaderSize + bodyLength - kLengthBase));
    out.resize(kHeaderSize, '\0');
    return out;
}

// A zlib stream (with its RFC 1950 header) of the data; nullopt when compression fails.
inline std::optional<std::string> compress(std::string_view data) {
    uLongf size = compressBound(static_cast<uLong>(data.size()));
    std::string out(size, '\0');
    if (compress2(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(data.data()),
                  static_cast<uLong>(data.size()), Z_BEST_COMPRESSION) != Z_OK)
        return std::nullopt;
    out.resize(size);
    return out;
}

// A name the reader accepts: 1 to 67 bytes, no separators, no control characters, not "." or "..".
inline bool isValidName(std::string_view name) {
    if (name.empty() || name.size() > kMaxNameLength || name == "." || name == "..") return false;
    return std::none_of(name.begin(), name.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte < 0x20 || byte == 0x7F || c == '/' || c == '\\';
    });
}

class Packer {
public:
    // The archive of everything below the folder, entries sorted by name so that the output
    // depends only on the tree. Answers nullopt and sets error() when the tree cannot be packed.
    std::optional<std::string> packFolder(const std::filesystem::path& root) {
        error_.clear();
        std::string body;
        if (!appendFolderContent(root, body, 0)) return std::nullopt;
        if (body.size() > static_cast<size_t>(std::numeric_limits<int32_t>::max()) - kHeaderSize) {
            error_ = "archive larger than 2 GiB";
            return std::nullopt;
        }
        return makeHeader(body.size()) + body;
    }

    // An archive without any entry (no factory content).
    static std::string emptyArchive() {
        std::string body;
        appendClosingEntry(body);
        return makeHeader(body.size()) + body;
    }

    const std::string& error() const { return error_; }

private:
    static constexpr int kMaxDepth = 32;

    bool fail(const std::filesystem::path& path, const std::string& why) {
        error_ = path.string() + ": " + why;
        return false;
    }

    bool appendFolderContent(const std::filesystem::path& folder, std::string& out, int depth) {
        if (depth > kMaxDepth) return fail(folder, "folders nested too deeply");
        std::error_code ec;
        std::vector<std::filesystem::directory_entry> entries;
        for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
            entries.push_back(*it);
        if (ec) return fail(folder, ec.message());
        std::sort(entries.begin(), entries.end(),
                  [](const auto& x, const auto& y) { return x.path().filename() < y.path().filename(); });

        for (const auto& entry : entries) {
            const std::string name = entry.path().filename().string();
            if (!isValidName(name))
                return fail(entry.path(), "name not storable (1 to 67 bytes, no control characters)");
            const auto status = entry.symlink_status(ec);
            if (ec) return fail(entry.path(), ec.message());
            if (std::filesystem::is_directory(status)) {
                std::string content;
                if (!appendFolderContent(entry.path(), content, depth + 1)) return false;
                if (content.size() > static_cast<size_t>(std::numeric_limits<int32_t>::max()))
                    return fail(entry.path(), "folder larger than 2 GiB");
                appendEntryHeader(out, name, static_cast<int32_t>(content.size()), -1);
                out += content;
            } else if (std::filesystem::is_regular_file(status)) {
                std::ifstream in(entry.path(), std::ios::binary);
                std::string data;
                char buffer[65536];
                while (in.read(buffer, sizeof buffer) || in.gcount() > 0)
                    data.append(buffer, static_cast<size_t>(in.gcount()));
                if (!in.eof() || in.bad()) return fail(entry.path(), "cannot be read");
                if (data.size() > static_cast<size_t>(std::numeric_limits<int32_t>::max()))
                    return fail(entry.path(), "file larger than 2 GiB");
                // An empty file is stored without compressed data; the reader creates it from b = 0.
                std::string packed;
                if (!data.empty()) {
                    auto compressed = compress(data);
                    if (!compressed) return fail(entry.path(), "compression failed");
                    packed = std::move(*compressed);
                }
                appendEntryHeader(out, name, static_cast<int32_t>(packed.size()),
                                  static_cast<int32_t>(data.size()));
                out += packed;
            } else {
                return fail(entry.path(), "neither a folder nor a regular file (links are not packed)");
            }
            if (out.size() > static_cast<size_t>(std::numeric_limits<int32_t>::max()))
                return fail(folder, "folder larger than 2 GiB");
        }
        appendClosingEntry(out);
        return true;
    }

    std::string error_;
};

} // namespace archive_packer
