/*
 * Builds the product's folder paths on top of the platform folders, takes paths apart by searching
 * for their last separator or dot, and converts between UTF-8 and UTF-16. The path functions are
 * pure string work and never touch the disk. Both converters walk their input once, stop at a NUL,
 * and answer an empty text as soon as a sequence is invalid, discarding whatever was already
 * converted.
 */
#include "foundation/Files.h"

namespace {

// An empty folder becomes just the separator, and a folder that already ends in one is left as it
// is.
std::string withTrailingSeparator(std::string folder) {
    if (folder.empty() || folder.back() != kPathSeparator) folder += kPathSeparator;
    return folder;
}

// Answers the whole path when it has no separator; the file-name functions below rely on this.
std::string fileNamePart(const std::string& path) {
    const std::size_t slash = path.rfind(kPathSeparator);
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

} // namespace

std::string makerAppDataFolder(const std::string& subFolder) {
    return withTrailingSeparator(appDataFolder()) + "Quorvanta" + kPathSeparator + subFolder + kPathSeparator;
}

std::string defaultPresetFolder(const std::string& productName) {
    return withTrailingSeparator(documentsFolder()) + "Quorvanta" + kPathSeparator + "Presets" +
           kPathSeparator + productName + kPathSeparator;
}

// Only the file-name part is searched, so a dot in a folder name never yields an extension.
std::string fileExtension(const std::string& path) {
    const std::string name = fileNamePart(path);
    const std::size_t dot = name.rfind('.');
    return dot == std::string::npos ? std::string() : name.substr(dot);
}

std::string fileBaseName(const std::string& path) {
    return removeExtension(fileNamePart(path));
}

std::string fileFolder(const std::string& path) {
    const std::size_t slash = path.rfind(kPathSeparator);
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string removeExtension(const std::string& path) {
    const std::size_t dot = path.rfind('.');
    return dot == std::string::npos ? path : path.substr(0, dot);
}

// The suffix goes before the last dot only, so "a.tar.gz" gives "a.tar_2x.gz".
std::string hiResImageName(const std::string& name) {
    const std::size_t dot = name.rfind('.');
    if (dot == std::string::npos) return name + "_2x";
    return name.substr(0, dot) + "_2x" + name.substr(dot);
}

std::u16string utf8ToWide(const std::string& text) {
    std::u16string result;
    std::size_t i = 0;
    const std::size_t n = text.size();
    auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    while (i < n && text[i] != '\0') {
        const unsigned char lead = byte(i);
        char32_t code;
        std::size_t length;
        // Lead bytes 0x80 to 0xC1 (continuation bytes and starts of overlong two-byte forms) and
        // above 0xF4 (past U+10FFFF) fall through to the rejection below.
        if (lead < 0x80) {
            code = lead;
            length = 1;
        } else if (lead >= 0xC2 && lead <= 0xDF) {
            code = lead & 0x1F;
            length = 2;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            code = lead & 0x0F;
            length = 3;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            code = lead & 0x07;
            length = 4;
        } else {
            return {};
        }
        // A sequence cut off by the end of the text is invalid.
        if (i + length > n) return {};
        for (std::size_t k = 1; k < length; ++k) {
            const unsigned char next = byte(i + k);
            if ((next & 0xC0) != 0x80) return {};
            code = (code << 6) | (next & 0x3F);
        }
        // Overlong forms, surrogates and code points past U+10FFFF are not valid UTF-8.
        if ((length == 3 && code < 0x800) || (length == 4 && (code < 0x10000 || code > 0x10FFFF)) ||
            (code >= 0xD800 && code <= 0xDFFF))
            return {};
        // Example: U+1F600 minus 0x10000 is 0xF600, giving 0xD800 + 0x3D = 0xD83D, then 0xDC00 +
        // 0x200 = 0xDE00.
        if (code >= 0x10000) {
            code -= 0x10000;
            result += static_cast<char16_t>(0xD800 + (code >> 10));
            result += static_cast<char16_t>(0xDC00 + (code & 0x3FF));
        } else {
            result += static_cast<char16_t>(code);
        }
        i += length;
    }
    return result;
}

std::string wideToUtf8(const std::u16string& text) {
    std::string result;
    for (std::size_t i = 0; i < text.size() && text[i] != u'\0'; ++i) {
        char32_t code = text[i];
        // A low surrogate not preceded by a high one is invalid.
        if (code >= 0xDC00 && code <= 0xDFFF) return {};
        if (code >= 0xD800 && code <= 0xDBFF) {
            // The pair is checked against the size only, so a following NUL also counts as an
            // unpaired high surrogate.
            if (i + 1 >= text.size() || text[i + 1] < 0xDC00 || text[i + 1] > 0xDFFF) return {};
            code = 0x10000 + ((code - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        }
        if (code < 0x80) {
            result += static_cast<char>(code);
        } else if (code < 0x800) {
            result += static_cast<char>(0xC0 | (code >> 6));
            result += static_cast<char>(0x80 | (code & 0x3F));
        } else if (code < 0x10000) {
            result += static_cast<char>(0xE0 | (code >> 12));
            result += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            result += static_cast<char>(0x80 | (code & 0x3F));
        } else {
            // A decoded pair is at most 0x10FFFF, so four bytes always suffice here.
            result += static_cast<char>(0xF0 | (code >> 18));
            result += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
            result += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            result += static_cast<char>(0x80 | (code & 0x3F));
        }
    }
    return result;
}
