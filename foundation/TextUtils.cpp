/*
 * Provides locale-independent text helpers: number formatting and parsing, case-blind and natural
 * ordering, note-name parsing and shortening of display names. Character tests cover ASCII only
 * and never consult the process locale. formatNumber is the hub that the signed, auto-precision
 * and millisecond formatters call; it checks every printf pattern before a double is passed to it.
 * The parsers answer false when there is no number and leave their output untouched in that case.
 */
#include "foundation/TextUtils.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

#include "foundation/NeutralNumbers.h"

// These are exactly the six C-locale whitespace bytes, so results never depend on the process
// locale.
bool isTextBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool isTextDigit(char c) {
    return c >= '0' && c <= '9';
}

namespace {

bool isUpper(char c) {
    return c >= 'A' && c <= 'Z';
}
char toLowerAscii(char c) {
    return isUpper(c) ? static_cast<char>(c - 'A' + 'a') : c;
}
char toUpperAscii(char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

// True when the pattern holds exactly one conversion of a double (e, f, g or a, with flags,
// width, precision and an optional 'l') and otherwise only literal text and "%%". Patterns
// come from parameter definitions; this keeps a stray "%s" or "%n" from reading garbage.
bool isSingleFloatPattern(const std::string& pattern) {
    // Each '%' opens a conversion: "%%" is literal text; otherwise flags, width, precision and 'l'
    // are skipped and a floating conversion letter must follow. So "%.2f dB" passes, while "%d",
    // "%.2f%.2f", "%*f" and a lone trailing '%' fail.
    int conversions = 0;
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        if (pattern[i] != '%') continue;
        ++i;
        if (i < pattern.size() && pattern[i] == '%') continue;
        while (i < pattern.size() && std::strchr("-+ #0", pattern[i]) != nullptr && pattern[i] != '\0') ++i;
        while (i < pattern.size() && isTextDigit(pattern[i])) ++i;
        if (i < pattern.size() && pattern[i] == '.') {
            ++i;
            while (i < pattern.size() && isTextDigit(pattern[i])) ++i;
        }
        if (i < pattern.size() && pattern[i] == 'l') ++i;
        // The `!= '\0'` tests stop strchr from matching the terminator of its own literal when the
        // pattern holds an embedded zero byte.
        if (i >= pattern.size() || std::strchr("eEfFgGaA", pattern[i]) == nullptr || pattern[i] == '\0')
            return false;
        ++conversions;
    }
    // A pattern with no conversion at all is rejected as well.
    return conversions == 1;
}


// Formats into a 64-byte stack buffer first. Only when the text is longer does it format again
// into a string sized from the first call's return value. A negative return gives an empty string.
template <class... Args>
std::string printfToString(const char* format, Args... args) {
    // Its lifetime spans both snprintf calls.
    const NeutralNumbers neutral;
    char small[64];
    int length = std::snprintf(small, sizeof small, format, args...);
    if (length < 0) return std::string();
    if (static_cast<std::size_t>(length) < sizeof small) return std::string(small, length);
    // The extra byte holds the terminator that snprintf writes; resize then drops it.
    std::string result(static_cast<std::size_t>(length) + 1, '\0');
    std::snprintf(result.data(), result.size(), format, args...);
    result.resize(length);
    return result;
}

// Text with no nonzero digit has rounded to zero and loses its sign: "-0.00" becomes "0.00", and
// so does "+0.00" from a "%+" pattern. Only the first non-space character is examined, so width
// padding stays.
void dropSignOfZero(std::string& text) {
    for (char c : text)
        if (c >= '1' && c <= '9') return;
    std::size_t first = text.find_first_not_of(' ');
    if (first != std::string::npos && (text[first] == '+' || text[first] == '-')) text.erase(first, 1);
}

} // namespace

std::string trimWhitespace(const std::string& text) {
    std::size_t begin = 0, end = text.size();
    while (begin < end && isTextBlank(text[begin])) ++begin;
    while (end > begin && isTextBlank(text[end - 1])) --end;
    return text.substr(begin, end - begin);
}

// Items are not trimmed, and every comma marks a boundary: "a,,b" gives three items with an empty
// middle one, and "a," gives "a" and "".
std::vector<std::string> splitByComma(const std::string& text) {
    std::vector<std::string> items;
    if (text.empty()) return items;
    std::size_t start = 0;
    for (;;) {
        std::size_t comma = text.find(',', start);
        if (comma == std::string::npos) {
            items.push_back(text.substr(start));
            return items;
        }
        items.push_back(text.substr(start, comma - start));
        start = comma + 1;
    }
}

// The search resumes after each inserted replacement, so a replacement that contains the search
// text is never expanded again.
std::string replaceAll(const std::string& text, const std::string& search, const std::string& replacement) {
    if (search.empty()) return text;
    std::string result;
    result.reserve(text.size());
    std::size_t start = 0;
    for (;;) {
        std::size_t found = text.find(search, start);
        if (found == std::string::npos) break;
        result.append(text, start, found - start);
        result += replacement;
        start = found + search.size();
    }
    result.append(text, start, std::string::npos);
    return result;
}

// Each CR LF pair, lone CR and lone LF becomes a single CR LF, so converted text stays unchanged:
// "a\r\nb\nc\r" gives "a\r\nb\r\nc\r\n".
std::string toCrLf(const std::string& text) {
    std::string result;
    result.reserve(text.size() + text.size() / 16);
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '\r') {
            if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
            result += "\r\n";
        } else if (c == '\n') {
            result += "\r\n";
        } else {
            result += c;
        }
    }
    return result;
}

// Reads through the stream buffer behind a noskipws sentry and stops at LF, CR or CR LF, none of
// which is kept. At the end only eofbit is set, so a last line without a line end is still
// returned.
std::string readLine(std::istream& stream) {
    std::string line;
    std::istream::sentry guard(stream, true);
    if (!guard) return line;
    std::streambuf* buffer = stream.rdbuf();
    using Traits = std::istream::traits_type;
    for (;;) {
        Traits::int_type c = buffer->sbumpc();
        if (Traits::eq_int_type(c, Traits::eof())) {
            stream.setstate(std::ios::eofbit);
            break;
        }
        if (c == '\n') break;
        if (c == '\r') {
            if (buffer->sgetc() == '\n') buffer->sbumpc();
            break;
        }
        line += Traits::to_char_type(c);
    }
    return line;
}

std::string formatNumber(double value, const std::string& pattern) {
    if (value == std::numeric_limits<double>::infinity()) return "INF";
    if (!(value > -std::numeric_limits<double>::infinity())) return "-INF";

    std::string text;
    // A "*[+]N<rest>" pattern starts from N decimals and drops one for each power of ten the
    // magnitude reaches. With "*3f", 1.234 gives "1.234", 12.34 gives "12.34", 123.4 gives "123.4"
    // and 1234 gives "1234".
    if (!pattern.empty() && pattern[0] == '*') {
        std::size_t i = 1;
        bool plus = false;
        if (i < pattern.size() && pattern[i] == '+') {
            plus = true;
            ++i;
        }
        // The count stops growing at 100 so a long digit run cannot overflow; it is then limited
        // to 40.
        int decimals = 0;
        while (i < pattern.size() && isTextDigit(pattern[i])) {
            if (decimals < 100) decimals = decimals * 10 + (pattern[i] - '0');
            ++i;
        }
        if (decimals > 40) decimals = 40;
        std::string rest = pattern.substr(i);
        // The threshold sits just below 10 so that a value which would round up to 10 already
        // loses a decimal: 9.9996 with 3 decimals gives "10.00", not "10.000".
        const float threshold = 10.0f - 0.5f * static_cast<float>(std::pow(10.0, -decimals));
        int n = decimals;
        double magnitude = std::fabs(value);
        while (n > 0 && magnitude >= threshold) {
            magnitude /= 10.0;
            --n;
        }
        std::string format = std::string("%") + (plus ? "+" : "") + ".*" + rest;
        // The rest is checked with a fixed ".0" in place of ".*", since '*' is rejected; the real
        // format then takes n as its precision argument.
        if (isSingleFloatPattern(std::string("%") + (plus ? "+" : "") + ".0" + rest))
            text = printfToString(format.c_str(), n, value);
        else
            text = printfToString("%g", value);
    } else if (isSingleFloatPattern(pattern)) {
        text = printfToString(pattern.c_str(), value);
    } else {
        // Every other pattern, including an empty one, falls back to "%g".
        text = printfToString("%g", value);
    }
    dropSignOfZero(text);
    return text;
}

// Builds "%+.<decimals>f" with decimals clamped to 0..40. Values below -179.9 show as "-INF". For
// example, 3.14159 with 2 decimals gives "+3.14", and -0.001 gives "0.00".
std::string formatSignedValue(double value, int decimals) {
    if (value < -179.9) return "-INF";
    if (decimals < 0) decimals = 0;
    if (decimals > 40) decimals = 40;
    return formatNumber(value, printfToString("%%+.%df", decimals));
}

std::string formatSignedTwoDecimals(double value) {
    return formatSignedValue(value, 2);
}

std::string formatAutoPrecision(double value) {
    const float v = static_cast<float>(value);
    if (v > 9999.95f) return formatNumber(value, "%.0f");
    if (v > 999.995f) return formatNumber(value, "%.1f");
    if (v > 99.9995f) return formatNumber(value, "%.2f");
    return formatNumber(value, "%.3f");
}

// Values from 1000 ms up switch to seconds: 1500 gives "1.500 sec" and 250 gives "250.0 ms".
std::string formatMilliseconds(double milliseconds) {
    if (milliseconds >= 1000.0) return formatNumber(milliseconds * 0.001, "*3f") + " sec";
    return formatNumber(milliseconds, "*3f") + " ms";
}

// "_12 Gain" becomes "Gain" and answers 12. A name without a leading '_' stays as it is and
// answers 10000. A '_' without digits answers 0 and still loses the '_' and the blanks after it.
// The number saturates at INT_MAX.
int stripNumberPrefix(std::string& name) {
    if (name.empty() || name[0] != '_') return 10000;
    std::size_t i = 1;
    long long number = 0;
    while (i < name.size() && isTextDigit(name[i])) {
        number = number * 10 + (name[i] - '0');
        if (number > INT_MAX) number = INT_MAX;
        ++i;
    }
    while (i < name.size() && isTextBlank(name[i])) ++i;
    name.erase(0, i);
    return static_cast<int>(number);
}

// ASCII letters are compared lower-cased, and bytes are compared as signed char. When one text is
// a prefix of the other, the shorter one sorts first.
int compareNoCase(const std::string& a, const std::string& b) {
    const std::size_t common = a.size() < b.size() ? a.size() : b.size();
    for (std::size_t i = 0; i < common; ++i) {
        signed char ca = static_cast<signed char>(toLowerAscii(a[i]));
        signed char cb = static_cast<signed char>(toLowerAscii(b[i]));
        if (ca != cb) return ca < cb ? -1 : 1;
    }
    if (a.size() == b.size()) return 0;
    return a.size() < b.size() ? -1 : 1;
}

// Digit runs compare by their numeric value and other bytes ASCII case-blind. Blanks before a
// number are skipped when the other side has a digit there, so "Track 9" equals "Track9" and sorts
// before "Track10".
int compareNatural(const std::string& a, const std::string& b) {
    std::size_t i = 0, j = 0;
    // The end of a text reads as -1, below every byte.
    auto at = [](const std::string& s, std::size_t k) -> int {
        return k < s.size() ? static_cast<unsigned char>(s[k]) : -1;
    };
    auto digit = [](int c) { return c >= '0' && c <= '9'; };
    auto blank = [](int c) { return c >= 0 && isTextBlank(static_cast<char>(c)); };
    for (;;) {
        if (digit(at(a, i))) {
            while (blank(at(b, j))) ++j;
        } else if (digit(at(b, j))) {
            while (blank(at(a, i))) ++i;
        }
        // Leading zeros are skipped, so "007" equals "7". After that the longer run is larger, and
        // for runs of equal length the first differing digit, kept in pending, decides.
        if (digit(at(a, i)) && digit(at(b, j))) {
            while (at(a, i) == '0') ++i;
            while (at(b, j) == '0') ++j;
            int pending = 0;
            for (;;) {
                const bool da = digit(at(a, i)), db = digit(at(b, j));
                if (!da && !db) break;
                if (!da) return -1;
                if (!db) return 1;
                if (pending == 0 && at(a, i) != at(b, j)) pending = at(a, i) < at(b, j) ? -1 : 1;
                ++i;
                ++j;
            }
            if (pending != 0) return pending;
            // The numbers are equal, so the comparison resumes after both runs.
            continue;
        }
        int ca = at(a, i), cb = at(b, j);
        if (ca >= 0) ca = static_cast<unsigned char>(toLowerAscii(static_cast<char>(ca)));
        if (cb >= 0) cb = static_cast<unsigned char>(toLowerAscii(static_cast<char>(cb)));
        // Both texts ended together, so they are equal; because the end reads -1, a prefix sorts
        // before the longer text.
        if (ca < 0 && cb < 0) return 0;
        if (ca != cb) return ca < cb ? -1 : 1;
        ++i;
        ++j;
    }
}

namespace {

// Reads an optionally signed decimal integer at `pos`; answers false (and leaves `pos`)
// when there is none. Saturates so that absurd inputs stay finite.
bool readInteger(const std::string& text, std::size_t& pos, long& result) {
    // Digits are still consumed once the value reaches 100000000 but are no longer added, so the
    // value stays below 10^9.
    std::size_t i = pos;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    if (i >= text.size() || !isTextDigit(text[i])) return false;
    long value = 0;
    while (i < text.size() && isTextDigit(text[i])) {
        if (value < 100000000L) value = value * 10 + (text[i] - '0');
        ++i;
    }
    result = negative ? -value : value;
    pos = i;
    return true;
}

} // namespace

// Reads a letter A to G, an optional '#' or 'b', an optional octave (4 by default) and optional
// cents; the rest is ignored. "A4" gives position 0 and log2Frequency 8.78136. Each semitone adds
// 1/12 to the result and each cent adds 1/1200.
bool parseNoteName(const std::string& text, float& log2Frequency) {
    std::size_t i = 0;
    while (i < text.size() && text[i] == ' ') ++i;
    if (i >= text.size()) return false;
    static const int semitones[7] = {9, 11, 0, 2, 4, 5, 7}; // A B C D E F G
    const char letter = toUpperAscii(text[i]);
    if (letter < 'A' || letter > 'G') return false;
    int semitone = semitones[letter - 'A'];
    ++i;
    if (i < text.size()) {
        const char accidental = toUpperAscii(text[i]);
        if (accidental == '#') {
            ++semitone;
            ++i;
        } else if (accidental == 'B') {
            --semitone;
            ++i;
        }
    }
    // Cents are read only right after an octave and carry their own sign, as in "A4-50"; a blank
    // between the two stops the cents from being read.
    long octave = 4, cents = 0;
    if (readInteger(text, i, octave)) {
        if (!readInteger(text, i, cents)) cents = 0;
    }
    const float position = static_cast<float>((octave + 1) * 12) + static_cast<float>(cents) * 0.01f +
                           static_cast<float>(semitone - 69);
    log2Frequency = position / 12.0f + 8.78136f;
    return true;
}

namespace {

// Lower-case vowels, parentheses and hyphens are the characters dropped from the last word in the
// final squeeze.
bool isSkippedInLastWord(char c) {
    return std::strchr("eyuioa()-", c) != nullptr && c != '\0';
}

// Only spaces separate words, and no empty words are produced.
std::vector<std::string> splitWords(const std::string& text) {
    std::vector<std::string> words;
    std::size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && text[i] == ' ') ++i;
        std::size_t start = i;
        while (i < text.size() && text[i] != ' ') ++i;
        if (i > start) words.push_back(text.substr(start, i - start));
    }
    return words;
}

} // namespace

// Shortens in stages of growing loss and answers as soon as the text fits. The stages are: Hi/Lo,
// filter codes, word abbreviations one at a time, joining digits to the word before them, capitals
// before numbers, removing blanks, initials plus the last word, and finally a squeezed, truncated
// last word. Width 0 means no limit.
std::string abbreviateName(const std::string& name, std::size_t width) {
    if (width == 0 || name.size() <= width) return name;
    auto fits = [width](const std::string& t) { return t.size() <= width; };

    std::string t = replaceAll(replaceAll(name, "High ", "Hi"), "Low ", "Lo");
    if (fits(t)) return t;

    static const char* const pairs[][2] = {{"HiPass", "HP"},   {"HiShelf", "HS"}, {"HiCut", "HC"},
                                           {"LoPass", "LP"},   {"LoShelf", "LS"}, {"LoCut", "LC"},
                                           {"Band Pass", "BP"}};
    for (const auto& pair : pairs) t = replaceAll(t, pair[0], pair[1]);
    if (fits(t)) return t;

    static const char* const words[][2] = {
        {"Filter", "Fil"}, {"Frequency", "Freq"},   {"Delay", "Del"},    {"Reverb", "Rev"},
        {"Effect", "FX"},  {"Threshold", "Thresh"}, {"Attack", "Att"},   {"Release", "Rel"},
        {"Decay", "Dcy"},  {"Crossover", "Cross"},  {"Side Chain", "SC"}};
    for (const auto& pair : words) {
        t = replaceAll(t, pair[0], pair[1]);
        if (fits(t)) return t;
    }

    // Only the digits 0 to 8 are joined to the preceding text: "Band 1" becomes "Band1".
    for (char d = '0'; d <= '8'; ++d) t = replaceAll(t, std::string(" ") + d, std::string(1, d));
    if (fits(t)) return t;

    // Words before numbers shrink to their capital: "Band1" becomes "B1".
    if (!t.empty()) {
        // Works back from the end. Each digit run keeps the nearest capital before it and loses
        // the letters in between: "Band1 Gain2" becomes "Band1 G2", then "B1 G2".
        std::size_t scan = t.size() - 1;
        for (;;) {
            std::size_t k = scan + 1;
            while (k > 0 && !isTextDigit(t[k - 1])) --k;
            if (k == 0) break;
            std::size_t runStart = k - 1; // last digit
            while (runStart > 0 && isTextDigit(t[runStart - 1])) --runStart;
            if (runStart == 0) break;
            std::size_t u = runStart; // one past the candidate
            while (u > 0 && !isUpper(t[u - 1])) --u;
            // The scan stops at the first digit run that has no capital before it.
            if (u == 0) break;
            const std::size_t letter = u - 1;
            t.erase(letter + 1, runStart - (letter + 1));
            if (fits(t)) return t;
            if (letter == 0) break;
            scan = letter;
        }
    }

    const std::string beforeBlanksRemoved = t;
    std::string noBlanks;
    for (char c : t)
        if (c != ' ') noBlanks += c;
    if (fits(noBlanks)) return noBlanks;

    const std::vector<std::string> parts = splitWords(beforeBlanksRemoved);
    std::string initials;
    // Every word but the last contributes its first character plus any digits or capitals that
    // follow it directly: "Mid Gain Level" gives "MG" plus "Level".
    for (std::size_t w = 0; w + 1 < parts.size(); ++w) {
        const std::string& word = parts[w];
        initials += word[0];
        for (std::size_t k = 1; k < word.size() && (isTextDigit(word[k]) || isUpper(word[k])); ++k)
            initials += word[k];
    }
    const std::string lastWord = parts.empty() ? std::string() : parts.back();
    std::string joined = initials + lastWord;
    if (fits(joined)) return joined;

    bool dropped = false;
    // A leading letter followed by a digit is dropped; when initials exist, that letter came from
    // them, so they lose their first character below.
    if (joined.size() >= 2 && !isTextDigit(joined[0]) && isTextDigit(joined[1])) {
        joined.erase(0, 1);
        dropped = true;
        if (fits(joined)) return joined;
    }

    // Without initials, the dropped letter came from the last word, which is then only cut to
    // width. Otherwise, with width 4, "MG" and "Level" give "MGLv".
    if (initials.empty() && dropped) return joined.substr(0, width);
    std::string result = dropped ? initials.substr(1) : initials;
    for (char c : lastWord) {
        if (result.size() >= width) break;
        if (!isSkippedInLastWord(c)) result += c;
    }
    // The initials alone may exceed the width, hence this final cut.
    if (result.size() > width) result.resize(width);
    return result;
}

// Skips leading blanks and takes an optional sign, ignoring whatever follows the digits ("12abc"
// gives 12). Values outside the int32 range saturate.
bool readLeadingInt(const std::string& text, std::int32_t& out) {
    std::size_t i = 0;
    while (i < text.size() && isTextBlank(text[i])) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    if (i >= text.size() || !isTextDigit(text[i])) return false;
    long long value = 0;
    for (; i < text.size() && isTextDigit(text[i]); ++i) {
        value = value * 10 + (text[i] - '0');
        // Capping at INT_MAX + 1 prevents overflow and still lets "-2147483648" come out exact.
        if (value > INT_MAX) value = INT_MAX + 1LL;
    }
    value = negative ? -value : value;
    out = static_cast<std::int32_t>(value < INT_MIN ? INT_MIN : value > INT_MAX ? INT_MAX : value);
    return true;
}

// Unlike readLeadingInt, this requires the whole text to be the number. Trailing text, an empty
// text, overflow or a value outside int32 fails; strtoll still skips leading whitespace.
bool parseWholeInt(const std::string& text, std::int32_t& value) {
    if (text.empty()) return false;
    // errno is cleared first because strtoll sets it only on error.
    errno = 0;
    char* end = nullptr;
    const long long parsed = std::strtoll(text.c_str(), &end, 10);
    if (end != text.c_str() + text.size() || errno != 0 || parsed < INT32_MIN || parsed > INT32_MAX)
        return false;
    value = static_cast<std::int32_t>(parsed);
    return true;
}
