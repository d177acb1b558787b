/*
 * Reads the desktop's double-click time and distance from an X display. The XSETTINGS manager's
 * published blob is preferred, and for the time only the resource database text is the fallback. A
 * bounds-checked reader walks the binary blob in its declared byte order, and a line scanner picks
 * loose-binding integer resources out of the resource text. Values out of reason are dropped so
 * that the settings' own defaults stay.
 */
#include "gui/x11/X11DesktopSettings.h"

#include <charconv>
#include <cstdint>
#include <string>

#include <X11/Xlib.h>

#include "gui/x11/X11Connection.h"

namespace gui {

namespace {

constexpr int kMaxTimeMs = 5000;
constexpr int kMaxDistance = 200;
// The settings of a desktop fit in far less; a larger property is not read past this.
constexpr long kMaxBlobLongs = 64 * 1024 / 4;

// A cursor over the blob: each read first checks that enough bytes remain, and on failure it
// leaves the position and the out value untouched and returns false.
class Reader {
public:
    Reader(std::string_view blob, bool msbFirst) : blob_(blob), msb_(msbFirst) {}
    // Compares against the bytes left rather than adding n to the position, so a huge length read
    // from the blob (a u32 near 2^32) cannot wrap and pass.
    bool has(std::size_t n) const { return n <= blob_.size() - at_; }
    bool skip(std::size_t n) {
        if (!has(n)) return false;
        at_ += n;
        return true;
    }
    bool u8(std::uint32_t& v) {
        if (!has(1)) return false;
        v = static_cast<unsigned char>(blob_[at_++]);
        return true;
    }
    bool u16(std::uint32_t& v) { return unsignedOf(2, v); }
    bool u32(std::uint32_t& v) { return unsignedOf(4, v); }
    bool text(std::size_t n, std::string_view& out) {
        if (!has(n)) return false;
        out = blob_.substr(at_, n);
        at_ += n;
        return true;
    }

private:
    bool unsignedOf(int bytes, std::uint32_t& v) {
        if (!has(static_cast<std::size_t>(bytes))) return false;
        v = 0;
        for (int i = 0; i < bytes; ++i) {
            // msb_ picks big-endian or little-endian: bytes 01 02 read as 0x0102 when msb_ is set,
            // 0x0201 otherwise.
            const std::uint32_t byte = static_cast<unsigned char>(blob_[at_ + static_cast<std::size_t>(msb_ ? i : bytes - 1 - i)]);
            v = (v << 8) | byte;
        }
        at_ += static_cast<std::size_t>(bytes);
        return true;
    }

    std::string_view blob_;
    bool msb_;
    std::size_t at_ = 0;
};

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) text.remove_suffix(1);
    return text;
}

// Rounds up to the next multiple of 4, the blob's padding unit: 5 gives 8, 8 stays 8, 0 stays 0.
std::size_t padded(std::size_t n) {
    return (n + 3) & ~static_cast<std::size_t>(3);
}

std::optional<int> inRange(std::optional<int> value, int low, int high) {
    if (!value || *value < low || *value > high) return std::nullopt;
    return value;
}

} // namespace

std::optional<int> xsettingsInteger(std::string_view blob, std::string_view name) {
    if (blob.empty()) return std::nullopt;
    const char order = blob[0];
    // The first byte is the byte order: 1 means most significant byte first, 0 least; anything
    // else is not a settings blob.
    if (order != 0 && order != 1) return std::nullopt;
    Reader r(blob, order == 1);
    std::uint32_t serial = 0;
    std::uint32_t count = 0;
    // The byte order byte and three unused bytes come first, then the serial and the number of
    // settings. A count larger than the blob holds ends at the first failed read.
    if (!r.skip(4) || !r.u32(serial) || !r.u32(count)) return std::nullopt;
    for (std::uint32_t i = 0; i < count; ++i) {
        std::uint32_t type = 0;
        std::uint32_t nameLength = 0;
        std::uint32_t lastChange = 0;
        std::string_view settingName;
        // Each entry starts with a type byte, one unused byte, the 16-bit name length, the name
        // padded to 4 bytes, and the serial of its last change. Its value follows, with a size
        // that depends on the type.
        if (!r.u8(type) || !r.skip(1) || !r.u16(nameLength)) return std::nullopt;
        if (!r.text(nameLength, settingName) || !r.skip(padded(nameLength) - nameLength) || !r.u32(lastChange))
            return std::nullopt;
        switch (type) {
        case 0: { // integer
            std::uint32_t value = 0;
            if (!r.u32(value)) return std::nullopt;
            // Read as signed 32 bits, so 0xFFFFFFFF gives -1, which the caller's range check then
            // rejects.
            if (settingName == name) return static_cast<int>(static_cast<std::int32_t>(value));
            break;
        }
        case 1: { // string
            std::uint32_t length = 0;
            if (!r.u32(length) || !r.skip(length) || !r.skip(padded(length) - length)) return std::nullopt;
            // The name is found but its value is not an integer, so the search ends without a
            // value.
            if (settingName == name) return std::nullopt;
            break;
        }
        case 2: // colour: four 16-bit channels
            if (!r.skip(8)) return std::nullopt;
            if (settingName == name) return std::nullopt;
            break;
        default:
            // The size of an unknown type is unknown: nothing after it can be read.
            return std::nullopt;
        }
    }
    return std::nullopt;
}

std::optional<int> resourceInteger(std::string_view resources, std::string_view name) {
    std::optional<int> result;
    std::size_t start = 0;
    while (start < resources.size()) {
        std::size_t end = resources.find('\n', start);
        if (end == std::string_view::npos) end = resources.size();
        std::string_view line = resources.substr(start, end - start);
        start = end + 1;
        const std::size_t colon = line.find(':');
        if (colon == std::string_view::npos) continue;
        std::string_view key = trimmed(line.substr(0, colon));
        // Only the settings for every program: "*name" or "*.name" (the resource manager's
        // loose binding); a class or program named in front means another program.
        if (key.size() <= name.size() || key.substr(key.size() - name.size()) != name) continue;
        key.remove_suffix(name.size());
        if (key != "*" && key != "*.") continue;
        const std::string_view text = trimmed(line.substr(colon + 1));
        int number = 0;
        // from_chars reads digits the same under every locale.
        const auto parsed = std::from_chars(text.data(), text.data() + text.size(), number);
        // The last line naming it wins, as when the database is loaded.
        if (!text.empty() && parsed.ec == std::errc() && parsed.ptr == text.data() + text.size()) {
            result = number;
        } else {
            // A later unreadable value (such as "*multiClickTime: fast" after "*multiClickTime:
            // 400") cancels the earlier one instead of leaving it.
            result.reset();
        }
    }
    return result;
}

DoubleClickSettings readDoubleClickSettings(X11Connection& connection) {
    DoubleClickSettings settings;
    Display* display = connection.display();
    std::optional<int> time;
    std::optional<int> distance;
    // Each screen has its own manager selection, "_XSETTINGS_S" followed by the screen number.
    const std::string selectionName = "_XSETTINGS_S" + std::to_string(connection.screen());
    const Atom selection = XInternAtom(display, selectionName.c_str(), False);
    const Atom property = XInternAtom(display, "_XSETTINGS_SETTINGS", False);
    const Window owner = XGetSelectionOwner(display, selection);
    if (owner != None) {
        std::string blob;
        // The manager may go away at any moment.
        connection.trapErrors([&] {
            Atom type = 0;
            int format = 0;
            unsigned long count = 0;
            unsigned long remaining = 0;
            unsigned char* data = nullptr;
            // At most 64 KiB is asked for. A longer property arrives cut short, its entries then
            // fail to read, and the blob yields nothing.
            if (XGetWindowProperty(display, owner, property, 0, kMaxBlobLongs, False, property, &type, &format, &count,
                                   &remaining, &data) == Success &&
                data != nullptr) {
                // Only an 8-bit property of the XSETTINGS type is taken. Otherwise the blob stays
                // empty, which xsettingsInteger answers with nothing.
                if (format == 8 && type == property) blob.assign(reinterpret_cast<const char*>(data), count);
                XFree(data);
            }
        });
        time = inRange(xsettingsInteger(blob, "Net/DoubleClickTime"), 1, kMaxTimeMs);
        distance = inRange(xsettingsInteger(blob, "Net/DoubleClickDistance"), 0, kMaxDistance);
    }
    // The distance has no resource fallback; only the time is looked up in the resource database.
    if (!time) {
        const char* resources = XResourceManagerString(display);
        if (resources != nullptr) time = inRange(resourceInteger(resources, "multiClickTime"), 1, kMaxTimeMs);
    }
    if (time) settings.timeMs = *time;
    if (distance) settings.distance = *distance;
    return settings;
}

} // namespace gui
