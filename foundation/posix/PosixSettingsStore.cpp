/*
 * Maps a registry-style key path to a text file under the configuration folder, holding one typed
 * entry per line as tag:name=data. A read parses the whole file and takes the last entry whose
 * name matches without regard to case. A write takes an exclusive flock on the folder, rebuilds
 * the content with the entry replaced or appended, and renames a synced temporary file over the
 * old one. Every other non-empty line is carried over as its raw text.
 */
#include "foundation/posix/PosixSettingsStore.h"

#include <cerrno>
#include <charconv>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "foundation/Files.h"
#include "foundation/TextUtils.h"

namespace {

const char* typeTag(PosixSettingsStore::Type type) {
    switch (type) {
    case PosixSettingsStore::Type::Dword:
        return "dword";
    case PosixSettingsStore::Type::String:
        return "string";
    case PosixSettingsStore::Type::Binary:
        return "binary";
    default:
        return nullptr;
    }
}

// Accepts upper- and lower-case hex digits on read; writing always uses lower case.
int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

const char kHex[] = "0123456789abcdef";

std::string escape(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        auto byte = static_cast<unsigned char>(c);
        // Control bytes, DEL, "%" and "=" become %hh. A value therefore never holds a line break,
        // and the first "=" after the tag always ends the name: "a=b\n" becomes "a%3db%0a".
        if (byte < 0x20 || byte == 0x7F || c == '%' || c == '=') {
            out += '%';
            out += kHex[byte >> 4];
            out += kHex[byte & 15];
        } else {
            out += c;
        }
    }
    return out;
}

bool unescape(const std::string& text, std::string& out) {
    out.clear();
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        // A "%" needs two more characters, so "%4" at the end fails the whole field.
        if (i + 2 >= text.size()) return false;
        int high = hexDigit(text[i + 1]), low = hexDigit(text[i + 2]);
        if (high < 0 || low < 0) return false;
        out += static_cast<char>(high * 16 + low);
        i += 2;
    }
    return true;
}

// One non-empty file line. A write re-emits raw for every line except the matched entry, which it
// formats afresh from name and value.
struct Line {
    std::string raw;  // kept verbatim for lines that do not parse
    std::string name; // unescaped; empty type means "unparsed"
    PosixSettingsStore::Value value;
};

bool parseValue(const std::string& tag, const std::string& data, PosixSettingsStore::Value& value) {
    using Type = PosixSettingsStore::Type;
    if (tag == "dword") {
        std::uint32_t number = 0;
        auto result = std::from_chars(data.data(), data.data() + data.size(), number);
        // The whole text must be a decimal number that fits in 32 bits: "", "12x", "-1" and
        // "4294967296" all fail.
        if (data.empty() || result.ec != std::errc() || result.ptr != data.data() + data.size()) return false;
        value.type = Type::Dword;
        value.dword = number;
        return true;
    }
    if (tag == "string") {
        if (!unescape(data, value.text)) return false;
        value.type = Type::String;
        return true;
    }
    if (tag == "binary") {
        // Two hex digits per byte; an odd length or any non-hex digit rejects the line.
        if (data.size() % 2 != 0) return false;
        value.bytes.clear();
        value.bytes.reserve(data.size() / 2);
        for (std::size_t i = 0; i < data.size(); i += 2) {
            int high = hexDigit(data[i]), low = hexDigit(data[i + 1]);
            if (high < 0 || low < 0) return false;
            value.bytes.push_back(static_cast<std::uint8_t>(high * 16 + low));
        }
        value.type = Type::Binary;
        return true;
    }
    return false;
}

Line parseLine(const std::string& raw) {
    Line line;
    line.raw = raw;
    std::size_t colon = raw.find(':');
    // The "=" is searched from the colon onward, so the name ends at the first "=" after the tag.
    // For example, "dword:Width=640" gives the tag "dword", the name "Width" and the data "640".
    std::size_t equals = raw.find('=', colon == std::string::npos ? 0 : colon);
    if (colon == std::string::npos || equals == std::string::npos) return line;
    std::string name;
    PosixSettingsStore::Value value;
    // An empty or badly escaped name, an unknown tag or bad data leaves the line unparsed, known
    // only by its raw text.
    if (!unescape(raw.substr(colon + 1, equals - colon - 1), name) || name.empty()) return line;
    if (!parseValue(raw.substr(0, colon), raw.substr(equals + 1), value)) return line;
    line.name = std::move(name);
    line.value = std::move(value);
    return line;
}

std::string formatLine(const std::string& name, const PosixSettingsStore::Value& value) {
    std::string line = typeTag(value.type);
    line += ':';
    line += escape(name);
    line += '=';
    switch (value.type) {
    case PosixSettingsStore::Type::Dword:
        line += std::to_string(value.dword);
        break;
    case PosixSettingsStore::Type::String:
        line += escape(value.text);
        break;
    default:
        // Each binary byte becomes two lower-case hex digits, so {0x1F, 0xA0} gives "1fa0".
        for (std::uint8_t byte : value.bytes) {
            line += kHex[byte >> 4];
            line += kHex[byte & 15];
        }
        break;
    }
    return line;
}

// Whole file, or false when it cannot be read (missing, too large, an error).
bool readWholeFile(const std::string& path, std::string& content) {
    content.clear();
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat info {};
    bool ok = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) &&
              static_cast<std::uint64_t>(info.st_size) <= PosixSettingsStore::kMaxFileSize;
    char buffer[8192];
    while (ok) {
        ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) {
            // Zero bytes means end of file, which is a success; a negative result other than EINTR
            // is an error.
            ok = got == 0;
            break;
        }
        content.append(buffer, static_cast<std::size_t>(got));
        ok = content.size() <= PosixSettingsStore::kMaxFileSize;
    }
    ::close(fd);
    return ok;
}

std::vector<Line> parseFile(const std::string& content) {
    std::vector<Line> lines;
    std::size_t start = 0;
    while (start < content.size()) {
        std::size_t end = content.find('\n', start);
        if (end == std::string::npos) end = content.size();
        std::string raw = content.substr(start, end - start);
        // CRLF line ends are accepted; the \r never reaches the parser.
        if (!raw.empty() && raw.back() == '\r') raw.pop_back();
        if (!raw.empty()) lines.push_back(parseLine(raw));
        start = end + 1;
    }
    return lines;
}

bool sameName(const std::string& a, const std::string& b) {
    // Names compare through compareNoCase, so "Width" and "WIDTH" are the same entry.
    return compareNoCase(a, b) == 0;
}

bool writeAll(int fd, const std::string& content) {
    std::size_t done = 0;
    while (done < content.size()) {
        ssize_t put = ::write(fd, content.data() + done, content.size() - done);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) return false;
        done += static_cast<std::size_t>(put);
    }
    return true;
}

bool isMajorVersionComponent(const std::string& component) {
    // "1.0", "12.0": digits, then ".0".
    if (component.size() < 3 || component.compare(component.size() - 2, 2, ".0") != 0) return false;
    for (std::size_t i = 0; i + 2 < component.size(); ++i) {
        if (!isTextDigit(component[i])) return false;
    }
    return true;
}

} // namespace

PosixSettingsStore::PosixSettingsStore(const std::string& keyPath) {
    std::vector<std::string> components;
    std::string current;
    // Both "\\" and "/" separate components, and empty and "." components are dropped, so
    // "A//B\\.\\C" gives A, B and C.
    for (std::size_t i = 0; i <= keyPath.size(); ++i) {
        if (i == keyPath.size() || keyPath[i] == '\\' || keyPath[i] == '/') {
            if (!current.empty() && current != ".") components.push_back(current);
            current.clear();
        } else {
            current += keyPath[i];
        }
    }
    // "Software\\Tools\\Editor\\3.0" becomes Tools and "Editor 3", so the file is Tools/Editor
    // 3.settings under the configuration folder.
    if (!components.empty() && compareNoCase(components.front(), "Software") == 0)
        components.erase(components.begin());
    // At least two components are needed, so that the version has a component to join. A path that
    // is only "2.0" stays as it is.
    if (components.size() >= 2 && isMajorVersionComponent(components.back())) {
        std::string version = components.back();
        components.pop_back();
        components.back() += ' ';
        components.back().append(version, 0, version.size() - 2);
    }
    for (const std::string& component : components) {
        if (component == "..") return; // would leave the configuration folder
    }
    // Any ".." or an empty path leaves filePath_ empty, and read and write then fail at once.
    if (components.empty()) return;

    std::string base = configFolder();
    folder_ = base;
    for (std::size_t i = 0; i + 1 < components.size(); ++i) folder_ += kPathSeparatorString + components[i];
    filePath_ = folder_ + kPathSeparatorString + components.back() + ".settings";
}

PosixSettingsStore::Value PosixSettingsStore::read(const std::string& name) const {
    Value result;
    std::string content;
    // A missing or unreadable file answers the same empty Value as a missing name.
    if (filePath_.empty() || name.empty() || !readWholeFile(filePath_, content)) return result;
    for (Line& line : parseFile(content)) {
        // The last entry wins should a file hold a name twice.
        if (line.value.type != Type::None && sameName(line.name, name)) result = std::move(line.value);
    }
    return result;
}

bool PosixSettingsStore::write(const std::string& name, const Value& value) const {
    if (filePath_.empty() || name.empty() || typeTag(value.type) == nullptr) return false;
    if (!createDirectories(folder_)) return false;

    // Serialises read-modify-write cycles of all processes on this folder.
    int folderFd = ::open(folder_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folderFd < 0) return false;
    // Blocks until the lock is free, and retries when a signal interrupts the wait.
    while (::flock(folderFd, LOCK_EX) != 0 && errno == EINTR) {
    }

    bool ok = false;
    std::string content;
    std::vector<Line> lines;
    if (readWholeFile(filePath_, content)) {
        lines = parseFile(content);
    } else if (::access(filePath_.c_str(), F_OK) == 0) {
        // Present but unreadable (too large, no permission): do not replace what we cannot keep.
        ::close(folderFd);
        return false;
    }

    std::string updated;
    bool replaced = false;
    for (const Line& line : lines) {
        if (line.value.type != Type::None && sameName(line.name, name)) {
            // Only the first match is replaced, in place and under the new spelling of the name.
            // Later matches are removed, so the file ends up agreeing with read's last-wins rule.
            if (replaced) continue; // drop duplicates
            updated += formatLine(name, value);
            replaced = true;
        } else {
            updated += line.raw;
        }
        updated += '\n';
    }
    if (!replaced) updated += formatLine(name, value) + "\n";

    std::string temporary = filePath_ + ".XXXXXX";
    int fd = ::mkstemp(temporary.data());
    if (fd >= 0) {
        // fsync runs before the rename, so the new content is on disk before it replaces the old
        // file.
        ok = writeAll(fd, updated) && ::fsync(fd) == 0;
        ok = ::close(fd) == 0 && ok;
        // rename replaces filePath_ in one step, so a reader that takes no lock sees either the
        // old file or the new one, never a partial one.
        ok = ok && ::rename(temporary.c_str(), filePath_.c_str()) == 0;
        if (!ok) ::unlink(temporary.c_str());
    }
    ::close(folderFd); // releases the lock
    return ok;
}
