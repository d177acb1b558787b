#include "foundation/SectionedText.h"

#include <istream>
#include <ostream>

#include "foundation/TextUtils.h"

namespace {

// Only spaces and tabs are blanks in this format; other white space is content.
bool isBlank(char c) {
    return c == ' ' || c == '\t';
}

size_t skipBlanks(const std::string& text, size_t from) {
    while (from < text.size() && isBlank(text[from])) ++from;
    return from;
}

bool onlyBlanksFrom(const std::string& text, size_t from) {
    return skipBlanks(text, from) == text.size();
}

std::string trimBlanks(const std::string& text) {
    const size_t first = skipBlanks(text, 0);
    size_t last = text.size();
    while (last > first && isBlank(text[last - 1])) --last;
    return text.substr(first, last - first);
}

// Decodes escapes from `from`. With stopAtQuote, an unescaped double quote ends the value and
// `end` receives the position after it (npos when the value runs to the end of the line).
std::string unescape(const std::string& text, size_t from, bool stopAtQuote, size_t& end) {
    std::string out;
    end = std::string::npos;
    size_t i = from;
    while (i < text.size()) {
        const char c = text[i];
        if (c == '\\' && i + 1 < text.size()) {
            const char next = text[i + 1];
            const char decoded = next == '"'    ? '"'
                                 : next == '\\' ? '\\'
                                 : next == 'n'  ? '\n'
                                 : next == 'r'  ? '\r'
                                                : 0;
            if (decoded != 0) {
                out += decoded;
                i += 2;
                continue;
            }
        }
        if (c == '"' && stopAtQuote) {
            end = i + 1;
            return out;
        }
        // A backslash that starts no escape stays, and the next character is read normally.
        out += c;
        ++i;
    }
    return out;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// IniReader

IniReader::IniReader(std::istream* stream) : stream_(stream) {}

IniReader::~IniReader() {
    // Stopped on the header of a further section: hand that header to the next reader. The stream
    // may have reached its end while reading the header line, which is not a failure here.
    if (error_ == none && !section_.empty() && stream_ != nullptr && !stream_->bad() && lineStart_ >= 0) {
        stream_->clear();
        stream_->seekg(static_cast<std::streamoff>(lineStart_));
    }
}

void IniReader::fail(int32_t code) {
    error_ = code;
    section_.clear();
    value_.clear();
}

std::string IniReader::readLine() {
    if (error_ != none) return {};
    // tellg on a stream at its end would set the fail state; there is nothing to re-read there.
    lineStart_ = stream_->good() ? static_cast<int64_t>(stream_->tellg()) : -1;
    section_.clear();
    while (stream_->good() && stream_->peek() != std::istream::traits_type::eof()) {
        const std::string line = ::readLine(*stream_);
        const size_t first = skipBlanks(line, 0);
        if (first == line.size() || line[first] == ';') continue;
        if (line[first] != '[') return line.substr(first);

        const size_t close = line.find(']', first + 1);
        if (close == std::string::npos) {
            fail(unclosedSection);
            return {};
        }
        std::string name = trimBlanks(line.substr(first + 1, close - first - 1));
        if (name.empty()) {
            fail(emptySectionName);
            return {};
        }
        if (!onlyBlanksFrom(line, close + 1)) {
            fail(trailingText);
            return {};
        }
        section_ = std::move(name);
        value_.clear();
        return {};
    }
    return {};
}

std::string IniReader::readKey() {
    const std::string line = readLine();
    if (line.empty()) return {};
    const size_t equals = line.find('=');
    if (equals == std::string::npos) {
        fail(missingEquals);
        return {};
    }
    std::string key = trimBlanks(line.substr(0, equals));
    if (key.empty()) {
        fail(emptyKey);
        return {};
    }
    if (!parseValue(line.substr(equals + 1))) {
        fail(trailingText);
        return {};
    }
    return key;
}

bool IniReader::beginSection(const std::string& name) {
    if (!readKey().empty()) return false;
    return section_ == (name.empty() ? std::string("Preset") : name);
}

bool IniReader::parseValue(const std::string& text) {
    const size_t first = skipBlanks(text, 0);
    size_t end = std::string::npos;
    if (first < text.size() && text[first] == '"') {
        std::string value = unescape(text, first + 1, true, end);
        // An unclosed quote runs to the end of the line, blanks included.
        if (end != std::string::npos && !onlyBlanksFrom(text, end)) return false;
        value_ = std::move(value);
        return true;
    }
    value_ = unescape(trimBlanks(text), 0, false, end);
    return true;
}

// ---------------------------------------------------------------------------------------------
// IniWriter

IniWriter::IniWriter(std::ostream* stream)
    : lineEnd(nullptr, "\n"), written_(stream != nullptr && stream->tellp() > 0), stream_(stream) {}

void IniWriter::writeSection(const std::string& name) {
    if (written_) *stream_ << lineEnd.get();
    *stream_ << '[' << name << ']' << lineEnd.get();
    written_ = true;
}

void IniWriter::writeValue(const std::string& key, const std::string& text) {
    *stream_ << key << '=' << quoteIniValue(text) << lineEnd.get();
}

void IniWriter::writeDouble(const std::string& key, double value) {
    *stream_ << key << '=' << formatNumber(value, "%.15g") << lineEnd.get();
    written_ = true;
}

std::string quoteIniValue(const std::string& text) {
    std::string out;
    out.reserve(text.size() + 2);
    bool hasBlank = false;
    for (const char c : text) {
        switch (c) {
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        default:
            hasBlank = hasBlank || isBlank(c);
            out += c;
        }
    }
    return hasBlank ? '"' + out + '"' : out;
}
