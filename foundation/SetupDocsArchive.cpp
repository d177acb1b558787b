#include "foundation/SetupDocsArchive.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <istream>
#include <memory>
#include <vector>

#include "foundation/ConfinedFolder.h"
#include "foundation/Files.h"
#include "foundation/Resources.h"
#include "foundation/TextUtils.h"

namespace {

constexpr char kMagic[8] = {'K', 'Z', '/', 'I', 'S', 'B', '/', '3'};
constexpr int64_t kFixedHeaderSize = 28;
constexpr int64_t kHeaderPadding = 25;
constexpr int64_t kEntrySize = 76;
constexpr size_t kNameFieldSize = 67;
constexpr size_t kChunkSize = 64 * 1024;

int32_t readInt32(const unsigned char* bytes) {
    return static_cast<int32_t>(static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
                                static_cast<uint32_t>(bytes[2]) << 16 |
                                static_cast<uint32_t>(bytes[3]) << 24);
}

// Names come from the archive: only a plain file or folder name of 1 to 67
// bytes is written.
bool isAcceptableName(const std::string& name) {
    if (name.empty() || name.size() > kNameFieldSize || name == "." || name == "..") return false;
    return std::none_of(name.begin(), name.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte < 0x20 || byte == 0x7F || c == '/' || c == '\\';
    });
}

} // namespace

struct SetupDocsArchive::Entry {
    int nameLength = 0;
    std::string name;
    int32_t a = 0; // folder: length of its content; file: length of its compressed data
    int32_t b = 0; // folder: -1; file: length after inflation
    bool isClosing() const { return nameLength == 0; }
    bool isFolder() const { return b == -1; }
};

SetupDocsArchive::SetupDocsArchive() : overwrite(nullptr, false) {}

SetupDocsArchive::SetupDocsArchive(std::istream* stream) : overwrite(nullptr, false), stream_(stream) {
    if (stream_ != nullptr) start_ = std::max<int64_t>(0, static_cast<int64_t>(stream_->tellg()));
}

SetupDocsArchive::~SetupDocsArchive() = default;

bool SetupDocsArchive::installSetupDocs(const std::string& folderName, const std::string& destination,
                                        bool overwriteFiles) {
    static const std::string kResourceName = "WindowsSetupDocs";
    if (!resourceExists(kResourceName)) return false;
    std::unique_ptr<std::istream> resource;
    try {
        resource.reset(openResourceStream(kResourceName));
    } catch (const EResource&) {
        return false;
    }
    std::istream* const previousStream = stream_;
    const int64_t previousStart = start_;
    stream_ = resource.get();
    start_ = 0;
    overwrite = overwriteFiles;
    const bool result = extractFolder(folderName, destination);
    stream_ = previousStream;
    start_ = previousStart;
    return result;
}

int64_t SetupDocsArchive::streamEnd() {
    if (stream_ == nullptr || stream_->bad()) return -1;
    const auto here = stream_->tellg();
    stream_->seekg(0, std::ios::end);
    const int64_t end = static_cast<int64_t>(stream_->tellg());
    stream_->seekg(here);
    return stream_->fail() ? -1 : end;
}

bool SetupDocsArchive::seekTo(int64_t position) {
    stream_->seekg(static_cast<std::streamoff>(position));
    return !stream_->fail();
}

// Reads one entry header; false when the 76 bytes do not lie before the limit.
bool SetupDocsArchive::readEntry(Entry& entry, int64_t limit) {
    if (stream_->fail()) return false;
    const int64_t position = static_cast<int64_t>(stream_->tellg());
    if (position < 0 || limit - position < kEntrySize) return false;
    std::array<unsigned char, kEntrySize> bytes{};
    stream_->read(reinterpret_cast<char*>(bytes.data()), kEntrySize);
    if (stream_->gcount() != kEntrySize) return false;
    entry.nameLength = bytes[0];
    entry.name.assign(reinterpret_cast<const char*>(bytes.data() + 1),
                      std::min<size_t>(bytes[0], kNameFieldSize));
    entry.a = readInt32(bytes.data() + 68);
    entry.b = readInt32(bytes.data() + 72);
    return true;
}

bool SetupDocsArchive::extractFolder(const std::string& folderName, const std::string& destination) {
    if (stream_ == nullptr) return false;
    stream_->clear();
    const int64_t end = streamEnd();
    if (end < 0 || !seekTo(start_)) return false;

    char header[kFixedHeaderSize];
    stream_->read(header, kFixedHeaderSize);
    if (stream_->gcount() != kFixedHeaderSize || !std::equal(kMagic, kMagic + 8, header)) return false;
    if (end - start_ < kFixedHeaderSize + kHeaderPadding ||
        !seekTo(start_ + kFixedHeaderSize + kHeaderPadding))
        return false;

    std::string target = destination;
    if (!target.empty() && target.back() == kPathSeparator) target.pop_back();

    Entry entry;
    while (readEntry(entry, end)) {
        if (entry.isClosing()) return false;
        const int64_t contentStart = static_cast<int64_t>(stream_->tellg());
        // A size that does not fit what remains means the entries after it cannot
        // be located.
        if (entry.a < 0 || entry.a > end - contentStart) return false;
        if (entry.isFolder() && compareNoCase(entry.name, folderName) == 0) {
            if (!createDirectories(target)) return false;
            const ConfinedFolder folder = ConfinedFolder::open(target);
            return folder.isOpen() && extractEntries(folder, contentStart + entry.a, 0);
        }
        if (!seekTo(contentStart + entry.a)) return false;
    }
    return false;
}

bool SetupDocsArchive::extractTree(const std::string& destination) {
    if (stream_ == nullptr || !createDirectories(destination)) return false;
    const ConfinedFolder folder = ConfinedFolder::open(destination);
    const int64_t end = streamEnd();
    return folder.isOpen() && end >= 0 && extractEntries(folder, end, 0);
}

bool SetupDocsArchive::extractFile(const std::string& path, int32_t compressedLength, int32_t length) {
    if (stream_ == nullptr) return false;
    const size_t split = path.rfind(kPathSeparator);
    const std::string folderPath = split == std::string::npos ? std::string(".") : path.substr(0, split + 1);
    const std::string name = split == std::string::npos ? path : path.substr(split + 1);
    const int64_t end = streamEnd();
    const int64_t here = static_cast<int64_t>(stream_->tellg());
    if (end < 0 || here < 0 || compressedLength < 0 || compressedLength > end - here) return false;
    if (!isAcceptableName(name)) return false;
    const ConfinedFolder folder = ConfinedFolder::open(folderPath);
    return folder.isOpen() && writeFile(folder, name, compressedLength, length);
}

// The entries from the stream's position up to their closing entry, all within
// limit. A level that ends without its closing entry is damaged and answers
// false.
bool SetupDocsArchive::extractEntries(const ConfinedFolder& folder, int64_t limit, int depth) {
    bool result = true;
    Entry entry;
    for (;;) {
        if (!readEntry(entry, limit)) return false;
        if (entry.isClosing()) return result;
        const int64_t contentStart = static_cast<int64_t>(stream_->tellg());
        if (entry.a < 0 || entry.a > limit - contentStart) return false;
        const int64_t contentEnd = contentStart + entry.a;
        const bool ok = extractEntry(folder, entry, contentEnd, depth);
        // Whatever the entry read, the next one starts after its content.
        stream_->clear(stream_->rdstate() & std::ios::badbit);
        if (!seekTo(contentEnd)) return false;
        result = result && ok;
    }
}

bool SetupDocsArchive::extractEntry(const ConfinedFolder& folder, const Entry& entry, int64_t contentEnd,
                                    int depth) {
    if (!isAcceptableName(entry.name) || entry.nameLength != static_cast<int>(entry.name.size()))
        return false;
    if (entry.isFolder()) {
        if (depth + 1 > kMaxFolderDepth) return false;
        const ConfinedFolder subFolder = folder.openSubFolder(entry.name);
        return subFolder.isOpen() && extractEntries(subFolder, contentEnd, depth + 1);
    }
    if (entry.b < 0) return false;
    return writeFile(folder, entry.name, entry.a, entry.b);
}

// Inflates compressedLength bytes at the stream's position (the caller has
// checked that they are there) into a new file. Inflation runs in bounded
// chunks, so a stated length never decides an allocation; only a zlib stream
// that ends exactly at `length` bytes makes the file appear.
bool SetupDocsArchive::writeFile(const ConfinedFolder& folder, const std::string& name,
                                 int32_t compressedLength, int32_t length) {
    if (!overwrite.get()) {
        const ConfinedFolder::Kind kind = folder.kindOf(name);
        // Anything but a folder under that name stays as it is (a link is not
        // followed to look).
        if (kind != ConfinedFolder::Kind::missing && kind != ConfinedFolder::Kind::folder) return true;
    }
    ConfinedFolder::PendingFile file = folder.createFile(name);
    if (!file.isOpen()) return false;
    if (length < 1) return file.commit();

    z_stream zs{};
    if (inflateInit(&zs) != Z_OK) return false;
    std::vector<unsigned char> in(std::min<size_t>(kChunkSize, static_cast<size_t>(compressedLength)));
    std::vector<unsigned char> out(kChunkSize);
    int64_t remainingIn = compressedLength;
    int64_t produced = 0;
    bool ok = true;
    for (;;) {
        if (zs.avail_in == 0 && remainingIn > 0) {
            const auto count = static_cast<std::streamsize>(std::min<int64_t>(remainingIn, in.size()));
            stream_->read(reinterpret_cast<char*>(in.data()), count);
            if (stream_->gcount() != count) {
                ok = false;
                break;
            }
            remainingIn -= count;
            zs.next_in = in.data();
            zs.avail_in = static_cast<uInt>(count);
        }
        zs.next_out = out.data();
        zs.avail_out = static_cast<uInt>(out.size());
        // Z_BUF_ERROR here means no progress with all data given: the zlib stream
        // is cut short.
        const int status = inflate(&zs, Z_NO_FLUSH);
        if (status != Z_OK && status != Z_STREAM_END) {
            ok = false;
            break;
        }
        const size_t have = out.size() - zs.avail_out;
        produced += static_cast<int64_t>(have);
        if (produced > length || !file.write(out.data(), have)) {
            ok = false;
            break;
        }
        if (status == Z_STREAM_END) break;
    }
    inflateEnd(&zs);
    if (!ok || produced != length) return false; // the pending file is removed
    return file.commit();
}
