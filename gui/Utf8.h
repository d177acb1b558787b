#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// UTF-8 stepping for text layout and the text field's caret. Malformed bytes (stray
// continuation bytes, overlong forms, surrogates, values past U+10FFFF, cut sequences) each
// count as one character U+FFFD, so every byte belongs to exactly one character and
// stepping forward and back always moves.
namespace gui::utf8 {

inline constexpr char32_t kReplacement = 0xFFFD;

// Decodes the character starting at `at` (< text.size()) and stores the byte count it takes.
inline char32_t decode(std::string_view text, std::size_t at, std::size_t& length) {
    const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(text[i]); };
    const std::uint8_t lead = byte(at);
    length = 1;
    if (lead < 0x80) return lead;
    int extra = 0;
    char32_t value = 0;
    char32_t minimum = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
        extra = 1;
        value = lead & 0x1F;
        minimum = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        extra = 2;
        value = lead & 0x0F;
        minimum = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        extra = 3;
        value = lead & 0x07;
        minimum = 0x10000;
    } else {
        return kReplacement;
    }
    for (int i = 1; i <= extra; ++i) {
        // A cut or broken sequence: only the lead byte is replaced.
        if (at + static_cast<std::size_t>(i) >= text.size()) return kReplacement;
        const std::uint8_t b = byte(at + static_cast<std::size_t>(i));
        if ((b & 0xC0) != 0x80) return kReplacement;
        value = (value << 6) | (b & 0x3F);
    }
    if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return kReplacement;
    length = static_cast<std::size_t>(extra) + 1;
    return value;
}

// The byte index just after the character at `at`; text.size() at most.
inline std::size_t next(std::string_view text, std::size_t at) {
    if (at >= text.size()) return text.size();
    std::size_t length = 1;
    decode(text, at, length);
    return at + length;
}

// The byte index of the character that ends at `at`; 0 at least. Steps back over at most
// three continuation bytes and keeps that start only when it decodes to exactly `at`.
inline std::size_t previous(std::string_view text, std::size_t at) {
    if (at == 0) return 0;
    if (at > text.size()) at = text.size();
    for (std::size_t back = 1; back <= 4 && back <= at; ++back) {
        const std::size_t start = at - back;
        const auto b = static_cast<std::uint8_t>(text[start]);
        if ((b & 0xC0) != 0x80 || back == 4) {
            std::size_t length = 1;
            decode(text, start, length);
            if (start + length == at) return start;
            break;
        }
    }
    return at - 1;
}

// Appends one code point (U+FFFD for surrogates and values past U+10FFFF).
inline void append(std::string& out, char32_t c) {
    if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = kReplacement;
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

// The text with every malformed sequence replaced by U+FFFD.
inline std::string sanitize(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t at = 0; at < text.size();) {
        std::size_t length = 1;
        append(out, decode(text, at, length));
        at += length;
    }
    return out;
}

} // namespace gui::utf8
