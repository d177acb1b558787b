#pragma once

#include <cstdint>
#include <istream>
#include <string>
#include <vector>

// Free functions on UTF-8 text shared by the parameter model, the preset code, the text
// formats and the editor. Everything works on bytes: digits, blanks and letters are ASCII
// only, other bytes are never any of them.

// White space here means space, tab, line feed, vertical tab, form feed and carriage return.
bool isTextBlank(char c);
bool isTextDigit(char c);
// Reads an int the way "%d" does: leading blanks, an optional sign, then digits up to the
// first non-digit. Saturates at the int32 limits instead of overflowing; false without digits.
bool readLeadingInt(const std::string& text, std::int32_t& out);
// Reads the whole text as one decimal int32; false for anything else (blanks, overflow, empty).
bool parseWholeInt(const std::string& text, std::int32_t& value);

std::string trimWhitespace(const std::string& text);
// The items between commas, untrimmed; empty items are kept; an empty text gives none.
std::vector<std::string> splitByComma(const std::string& text);
// Searches on after each inserted replacement, so a replacement holding the search text
// does not loop. An empty search text leaves the text unchanged.
std::string replaceAll(const std::string& text, const std::string& search, const std::string& replacement);
// Every line end (LF, CR or CR LF) becomes CR LF.
std::string toCrLf(const std::string& text);
// The next line without its end; a line ends at LF, at CR (a following LF is consumed too)
// or at the end of the stream.
std::string readLine(std::istream& stream);

// "INF" for +inf, "-INF" for -inf and NaN. A pattern "*[+]N<rest>" drops decimals from N
// while the magnitude reaches 10, 100, ... (less half a unit of the last of the N decimals);
// any other pattern is a printf pattern for one floating-point value. A pattern that is not
// exactly one floating-point conversion is replaced by "%g". When the text has no digit but
// 0, a leading sign is dropped.
std::string formatNumber(double value, const std::string& pattern);
// "-INF" below -179.9, else the value with a sign and `decimals` decimals.
std::string formatSignedValue(double value, int decimals);
std::string formatSignedTwoDecimals(double value);
// 3 decimals up to 99.9995, then 2, 1 and none above 9999.95 (compared in single precision).
std::string formatAutoPrecision(double value);
// "12.50 ms", "250.0 ms", "1.500 sec".
std::string formatMilliseconds(double milliseconds);

// For names such as "_12 Warm Drive": removes "_", the digits and the white space after them
// and answers the number (0 without digits, saturating at the int range); a name without
// the "_" prefix is left alone and answers 10000.
int stripNumberPrefix(std::string& name);

// -1, 0 or 1. Bytes are compared as signed values after ASCII lower-casing, so bytes from
// 0x80 up sort before every ASCII character; a prefix sorts first.
int compareNoCase(const std::string& a, const std::string& b);
// -1, 0 or 1. Runs of digits compare as numbers (leading zeros ignored), so "Preset 2"
// sorts before "Preset 10"; white space before a number on the other side is skipped;
// other characters compare as unsigned bytes after ASCII lower-casing.
int compareNatural(const std::string& a, const std::string& b);

// Parses a note name such as "A4", "c#3", "Bb2" or "C4+50" (50 cents up); no octave means
// octave 4. On success stores log2 of the frequency in Hz.
bool parseNoteName(const std::string& text, float& log2Frequency);

// Shortens a parameter name to at most `width` bytes by a fixed sequence of abbreviations;
// width 0 or a name that already fits is returned unchanged.
std::string abbreviateName(const std::string& name, std::size_t width);
