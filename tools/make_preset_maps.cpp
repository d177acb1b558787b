// Build-time tool: turns the readable preset-map table (resources/presetmaps/<code>.presetmaps)
// into one binary "PMap" file per format version, "PresetMap_<code>_<version>.qvpresetmap" in
// the output folder. Any inconsistency in the table (an old index moved twice or not at all, a
// new index reached twice or never) fails the build with the offending line.
//
// Binary layout (little-endian): char[4] "PMap", int32 1, int32 new count, int32 old count,
// old count x int32 new index (-1 dropped), then int32 indices of the new parameters that take
// their defaults (dropped + new count - old count of them, ascending).
//
// Usage: make_preset_maps <table file> <code> <output folder>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace {

// One map section of the table, filled while its lines are read and checked by finish before the
// next section begins or before any file is written.
struct Map {
    int version = 0;
    int oldCount = 0;
    int newCount = 0;
    std::vector<std::int32_t> oldToNew; // -2 not yet given
    // Counts how often each new index was reached by a move or a default; reach fails on any count
    // above one, and finish on any zero.
    std::vector<int> newReached;
    std::vector<std::int32_t> defaults;
    // Number of the section's latest line, so errors that finish reports point at where the
    // section ended.
    int line = 0;
};

[[noreturn]] void fail(const std::string& file, int line, const std::string& message) {
    std::cerr << file << ":" << line << ": " << message << std::endl;
    std::exit(1);
}

// "a" or "a-b"; false when malformed or reversed.
bool parseRange(const std::string& text, int& first, int& last) {
    std::size_t used = 0;
    try {
        // std::stoi skips leading spaces and accepts a sign, so "-3" parses as -3 and is rejected
        // below by first >= 0; "3-" leaves an empty rest that throws.
        first = std::stoi(text, &used);
        if (used == text.size()) {
            last = first;
        } else {
            if (text[used] != '-') return false;
            const std::string rest = text.substr(used + 1);
            std::size_t usedLast = 0;
            last = std::stoi(rest, &usedLast);
            if (usedLast != rest.size()) return false;
        }
    } catch (const std::exception&) {
        return false;
    }
    // Example: "4-7" gives 4 and 7; "7-4" and "-1" give false.
    return first >= 0 && last >= first;
}

void putInt32(std::ostream& out, std::int32_t value) {
    // Shifting the unsigned copy makes -1 come out as four 0xFF bytes, lowest byte first, whatever
    // the host's byte order.
    const auto u = static_cast<std::uint32_t>(value);
    const char bytes[4] = {static_cast<char>(u & 0xFF), static_cast<char>((u >> 8) & 0xFF),
                           static_cast<char>((u >> 16) & 0xFF), static_cast<char>((u >> 24) & 0xFF)};
    out.write(bytes, 4);
}

void finish(const std::string& file, Map& map) {
    for (int i = 0; i < map.oldCount; ++i) {
        if (map.oldToNew[static_cast<std::size_t>(i)] == -2)
            fail(file, map.line, "map " + std::to_string(map.version) + ": old index " + std::to_string(i) +
                                     " is neither moved nor dropped");
    }
    for (int i = 0; i < map.newCount; ++i) {
        if (map.newReached[static_cast<std::size_t>(i)] == 0)
            fail(file, map.line, "map " + std::to_string(map.version) + ": new index " + std::to_string(i) +
                                     " is neither moved to nor defaulted");
    }
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::cerr << "usage: make_preset_maps <table file> <code> <output folder>" << std::endl;
        return 2;
    }
    const std::string file = argv[1];
    const std::string code = argv[2];
    const std::string folder = argv[3];
    std::ifstream in(file);
    if (!in) fail(file, 0, "cannot open");

    std::vector<Map> maps;
    std::string text;
    int lineNumber = 0;
    while (std::getline(in, text)) {
        ++lineNumber;
        std::istringstream line(text);
        std::string first;
        if (!(line >> first) || first[0] == '#') continue;
        std::vector<std::string> words{first};
        for (std::string w; line >> w;) words.push_back(w);

        if (words[0] == "map") {
            // Closes the previous section before starting a new one, so its errors report its last
            // line rather than this one.
            if (!maps.empty()) finish(file, maps.back());
            Map map;
            try {
                if (words.size() != 4) throw std::invalid_argument("words");
                map.version = std::stoi(words[1]);
                map.oldCount = std::stoi(words[2]);
                map.newCount = std::stoi(words[3]);
            } catch (const std::exception&) {
                fail(file, lineNumber, "expected: map <version> <old count> <new count>");
            }
            // The 1 << 20 cap (1048576) bounds the two vectors assigned below.
            if (map.version <= 0 || map.oldCount <= 0 || map.newCount <= 0 || map.oldCount > 1 << 20 ||
                map.newCount > 1 << 20)
                fail(file, lineNumber, "version and counts must be positive");
            // Versions must be unique because each one names its own output file.
            for (const Map& other : maps) {
                if (other.version == map.version) fail(file, lineNumber, "version given twice");
            }
            map.oldToNew.assign(static_cast<std::size_t>(map.oldCount), -2);
            map.newReached.assign(static_cast<std::size_t>(map.newCount), 0);
            map.line = lineNumber;
            maps.push_back(std::move(map));
            continue;
        }
        if (maps.empty()) fail(file, lineNumber, "entry before the first map line");
        Map& map = maps.back();
        map.line = lineNumber;
        // Checks only the upper bound; each caller passes indices already known to be
        // non-negative.
        const auto reach = [&](int index) {
            if (index >= map.newCount) fail(file, lineNumber, "new index beyond the new count");
            // The post-increment tests the old count, so a second reach of the same index fails.
            if (map.newReached[static_cast<std::size_t>(index)]++ != 0)
                fail(file, lineNumber, "new index " + std::to_string(index) + " reached twice");
        };
        int low = 0;
        int high = 0;
        if (words[0] == "default") {
            if (words.size() != 2 || !parseRange(words[1], low, high)) fail(file, lineNumber, "bad default range");
            for (int i = low; i <= high; ++i) {
                reach(i);
                map.defaults.push_back(i);
            }
            continue;
        }
        // parseRange already ensures 0 <= low <= high; this adds that high fits in the old count.
        if (!parseRange(words[0], low, high) || high >= map.oldCount) fail(file, lineNumber, "bad old range");
        int target = -1;
        if (words.size() == 2 && words[1] == "drop") {
            target = -1;
        } else if (words.size() == 3 && words[1] == "->") {
            int targetLast = 0;
            // The target must be a single index; old indices low..high move to consecutive new
            // indices starting there.
            if (!parseRange(words[2], target, targetLast) || targetLast != target)
                fail(file, lineNumber, "bad new index");
        } else {
            fail(file, lineNumber, "expected: <old range> -> <new first> or <old range> drop");
        }
        for (int i = low; i <= high; ++i) {
            std::int32_t& slot = map.oldToNew[static_cast<std::size_t>(i)];
            if (slot != -2) fail(file, lineNumber, "old index " + std::to_string(i) + " given twice");
            if (target < 0) {
                slot = -1;
            } else {
                // Example: in "map 2 10 12", the line "6-9 -> 7" maps old 6..9 to new 7..10; with
                // "0-4 -> 0" and "5 drop", new 5, 6 and 11 must be defaulted, which is 1 dropped +
                // 12 - 10 = 3 defaults.
                slot = target + (i - low);
                reach(slot);
            }
        }
    }
    // An empty table is reported at its final line number.
    if (maps.empty()) fail(file, lineNumber, "no maps");
    finish(file, maps.back());

    for (const Map& map : maps) {
        const std::string path =
            folder + "/PresetMap_" + code + "_" + std::to_string(map.version) + ".qvpresetmap";
        // Truncation replaces any file left by an earlier run; files already written for earlier
        // versions stay if a later one fails.
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write("PMap", 4);
        putInt32(out, 1);
        putInt32(out, map.newCount);
        putInt32(out, map.oldCount);
        for (const std::int32_t index : map.oldToNew) putInt32(out, index);
        std::vector<std::int32_t> defaults = map.defaults;
        // Default lines may come in any order, but the layout stores the defaulted indices in
        // ascending order.
        std::sort(defaults.begin(), defaults.end());
        for (const std::int32_t index : defaults) putInt32(out, index);
        out.close();
        // Checking after close catches a failed open as well as a failed write.
        if (!out) fail(path, 0, "cannot write");
    }
    return 0;
}
