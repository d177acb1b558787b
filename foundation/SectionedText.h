#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>

#include "foundation/Property.h"

// The sectioned text format of text presets and settings: "[Section]" headers, "key=value" lines
// and ";" comments; UTF-8 passed through untouched. Values may be quoted; a backslash escapes a
// double quote, a backslash, a line feed (\n) and a carriage return (\r).

// Reads one key at a time. A reader stops at the header of the next section; when it is
// destroyed there, it moves the stream back so that the next reader meets that header first.
class IniReader {
public:
    enum Error : int32_t {
        none = 0,
        emptyKey = 1,         // a key line that starts with "="
        emptySectionName = 2, // "[ ]"
        missingEquals = 3,    // a content line without "="
        unclosedSection = 4,  // "[" without "]"
        trailingText = 5,     // text after "]" or after a value's closing quote
    };

    // The stream stays the caller's and must outlive the reader.
    explicit IniReader(std::istream* stream);
    ~IniReader();
    IniReader(const IniReader&) = delete;
    IniReader& operator=(const IniReader&) = delete;

    // The next key line from its first non-blank character, skipping blank and comment lines;
    // empty at a section header (see section()), at the end, or on an error (see error()).
    std::string readLine();
    // The key of the next key line, its value in value(); empty as for readLine.
    std::string readKey();
    // Reads up to the first section header and answers whether it names `name` ("Preset" when
    // `name` is empty), byte for byte; false when a key line comes before any header.
    bool beginSection(const std::string& name);

    // The section whose header stopped the last read; cleared by the next read.
    const std::string& section() const { return section_; }
    const std::string& value() const { return value_; }
    int32_t error() const { return error_; }

private:
    void fail(int32_t code);
    bool parseValue(const std::string& text);

    int32_t error_ = none;
    int64_t lineStart_ = -1;
    std::string section_;
    std::istream* stream_;
    std::string value_;
};

class IniWriter {
public:
    // The stream stays the caller's. Text already in it counts as a previous section, so the
    // first header written is preceded by an empty line.
    explicit IniWriter(std::ostream* stream);

    void writeSection(const std::string& name);
    void writeValue(const std::string& key, const std::string& text);
    void writeDouble(const std::string& key, double value);

    // Ends every line written; a line feed unless the caller wants another convention.
    Property<std::string> lineEnd;

private:
    bool written_;
    std::ostream* stream_;
};

// The value text as written after "=": escapes applied, in double quotes when it holds a blank.
std::string quoteIniValue(const std::string& text);
