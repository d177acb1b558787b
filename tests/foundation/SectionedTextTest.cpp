/*
 * Tests the sectioned key/value text format: IniReader parsing text from a std::istream,
 * quoteIniValue and IniWriter producing it, and a round trip between them. Reading works through
 * repeated readKey calls. An empty key means the reader either met a section header, reported
 * through section(), or stopped, and error() tells a clean end (0) from a numbered failure.
 * Several tests hand one stream from a reader that stopped on a header to a new reader, which must
 * then see that same header first. Writing goes through writeSection, writeValue and writeDouble,
 * with an empty line between sections.
 */
#include "foundation/SectionedText.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

// Everything a caller sees when reading the text with one reader: "key=value" per key, "[name]"
// per section header, then "end" or "error N".
std::vector<std::string> transcript(const std::string& text) {
    // The reader reads from this stream through a pointer, so the stream must outlive it; both
    // live to the end of the function.
    std::istringstream stream(text);
    IniReader reader(&stream);
    std::vector<std::string> out;
    // The guard caps the transcript at 100 entries so a reader that never reports an end cannot
    // hang the test; every case here ends well before that.
    for (int guard = 0; guard < 100; ++guard) {
        const std::string key = reader.readKey();
        // A non-empty key means value() now holds its value; an empty key is either a header or
        // the end, told apart by section().
        if (!key.empty()) {
            out.push_back(key + "=" + reader.value());
        } else if (!reader.section().empty()) {
            out.push_back("[" + reader.section() + "]");
        } else {
            // An error() of 0 means the text simply ran out, so the transcript ends with "end";
            // any other code is recorded and also ends it.
            out.push_back(reader.error() == 0 ? "end" : "error " + std::to_string(reader.error()));
            break;
        }
    }
    return out;
}

// One grammar case: the test name, the text to read and the transcript it must produce.
struct GrammarCase {
    const char* name;
    std::string text;
    std::vector<std::string> expected;
};

// gtest uses this overload to print a failing parameter, so reports show the case name rather than
// the raw bytes of the struct.
void PrintTo(const GrammarCase& c, std::ostream* os) {
    *os << c.name;
}

class SectionedTextGrammar : public testing::TestWithParam<GrammarCase> {};

// The text is streamed on failure so the input that produced a wrong transcript shows beside the
// difference.
TEST_P(SectionedTextGrammar, ReadsAsExpected) {
    EXPECT_EQ(transcript(GetParam().text), GetParam().expected) << "text: " << GetParam().text;
}

// The lambda turns each case name into the test name, so names must stay unique and be valid
// identifiers. Traced example, QuotedEscapes: the C++ literal holds the text K = "\"\\\n", and the
// reader turns backslash-quote into a quote, two backslashes into one and backslash-n into a line
// break. The error cases pin the codes: 1 empty or blank key, 2 empty section name, 3 missing
// equals, 4 unclosed header, 5 text after a header or a closing quote, a comment included.
INSTANTIATE_TEST_SUITE_P(
    Lines, SectionedTextGrammar,
    testing::Values(
        GrammarCase{"UnquotedValueTrimmed", "  Name = My Preset  \n", {"Name=My Preset", "end"}},
        GrammarCase{"TabsAreBlanks", "\tKey\t=\tv\t\n", {"Key=v", "end"}},
        GrammarCase{"KeyWithInnerBlanks", "My  Key = v\n", {"My  Key=v", "end"}},
        GrammarCase{"SplitAtFirstEquals", "K = a=b\n", {"K=a=b", "end"}},
        GrammarCase{"EmptyValue", "K =\nL = \"\"  \n", {"K=", "L=", "end"}},
        GrammarCase{"QuotedKeepsBlanks", "Name = \"  My  Preset  \"\n", {"Name=  My  Preset  ", "end"}},
        GrammarCase{"QuotedEscapes", "K = \"\\\"\\\\\\n\"\n", {"K=\"\\\n", "end"}},
        GrammarCase{"CarriageReturnEscape", "K = a\\rb\n", {"K=a\rb", "end"}},
        GrammarCase{"UnknownEscapeStays", "Path = C:\\x\n", {"Path=C:\\x", "end"}},
        GrammarCase{"BackslashAtEndStays", "K = a\\\nL = \"b\\", {"K=a\\", "L=b\\", "end"}},
        GrammarCase{"EscapedQuoteInsideUnquoted", "K = say \\\"hi\\\"\n", {"K=say \"hi\"", "end"}},
        GrammarCase{"UnclosedQuoteRunsToLineEnd", "K = \"ab  \nL=1\n", {"K=ab  ", "L=1", "end"}},
        GrammarCase{"QuoteFollowedByBlanks", "K = \"x\" \t\n", {"K=x", "end"}},
        GrammarCase{
            "UnicodeUntouched", "N\xC3\xA4me = \xE2\x82\xAC 5\n", {"N\xC3\xA4me=\xE2\x82\xAC 5", "end"}},
        GrammarCase{"CommentsBlanksAndLineEnds",
                    "; comment\n\n \t \n  ; K = 1\r\n[ Preset ]  \nA=1\r\nB=2\rC=3",
                    {"[Preset]", "A=1", "B=2", "C=3", "end"}},
        GrammarCase{"TwoSections", "[A]\nx=1\n\n[B]\ny=2\n", {"[A]", "x=1", "[B]", "y=2", "end"}},
        GrammarCase{"EmptyText", "", {"end"}}, GrammarCase{"MissingEquals", "Key\nA=1\n", {"error 3"}},
        GrammarCase{"EmptyKey", "A=1\n= 5\n", {"A=1", "error 1"}},
        GrammarCase{"BlankKey", "  \t= 5\n", {"error 1"}},
        GrammarCase{"EmptySectionName", "[  \t ]\n", {"error 2"}},
        GrammarCase{"UnclosedSection", "[Preset\nA=1\n", {"error 4"}},
        GrammarCase{"TextAfterHeader", "[Preset] x\n", {"error 5"}},
        GrammarCase{"CommentAfterHeader", "[Preset] ; c\n", {"error 5"}},
        GrammarCase{"TextAfterQuotedValue", "K = \"a\" b\n", {"error 5"}}),
    [](const testing::TestParamInfo<GrammarCase>& info) { return std::string(info.param.name); });

// After a failure the reader stays failed: the header name and value are cleared, and neither
// readKey nor readLine reads any further.
TEST(SectionedTextReader, ErrorStopsEveryFurtherRead) {
    // The second line has no equals sign, so the second readKey fails with missingEquals.
    std::istringstream stream("[Preset]\nKey\nA=1\n[Next]\n");
    IniReader reader(&stream);
    EXPECT_EQ(reader.readKey(), "");
    EXPECT_EQ(reader.section(), "Preset");
    EXPECT_EQ(reader.readKey(), "");
    EXPECT_EQ(reader.error(), IniReader::missingEquals);
    EXPECT_EQ(reader.section(), "");
    EXPECT_EQ(reader.value(), "");
    // Three rounds show the failure does not wear off with repeated calls.
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(reader.readKey(), "");
        EXPECT_EQ(reader.readLine(), "");
    }
    EXPECT_EQ(reader.error(), IniReader::missingEquals);
    EXPECT_EQ(reader.section(), "");
}

// readLine returns the key line as written, from its first non-blank character with trailing
// blanks kept, skipping comments; at a header it returns "" and sets section(), and at the end it
// returns "" with no section and no error.
TEST(SectionedTextReader, ReadLineReturnsKeyLineFromFirstNonBlank) {
    std::istringstream stream("; c\n   Gain = 1 \n[S]\n");
    IniReader reader(&stream);
    EXPECT_EQ(reader.readLine(), "Gain = 1 ");
    EXPECT_EQ(reader.readLine(), "");
    EXPECT_EQ(reader.section(), "S");
    EXPECT_EQ(reader.readLine(), "");
    EXPECT_EQ(reader.section(), "");
    EXPECT_EQ(reader.error(), 0);
}

// Each section is read by its own reader, as the preset and settings code does; a reader that
// stopped on the next header must hand it over, whatever line ends and blank lines precede it.
TEST(SectionedTextReader, NextReaderMeetsTheHeaderItsPredecessorStoppedOn) {
    // The two tails put the next header either before another key or at the very end of the text
    // with no line end; the text before it uses CRLF line ends, a blank line and a comment.
    for (const std::string tail : {"[Parameters]\nGain=0.5\n", "[Parameters]"}) {
        std::istringstream stream("[Preset]\r\nName=x\r\n\r\n; about parameters\r\n" + tail);
        {
            IniReader reader(&stream);
            EXPECT_EQ(reader.readKey(), "");
            EXPECT_EQ(reader.section(), "Preset");
            EXPECT_EQ(reader.readKey(), "Name");
            EXPECT_EQ(reader.readKey(), "");
            EXPECT_EQ(reader.section(), "Parameters");
        }
        IniReader next(&stream);
        EXPECT_EQ(next.readKey(), "");
        EXPECT_EQ(next.section(), "Parameters") << tail;
        // Only the first tail, longer than the 12 characters of "[Parameters]", has a key after
        // the header.
        if (tail.size() > 12) {
            EXPECT_EQ(next.readKey(), "Gain");
            EXPECT_EQ(next.value(), "0.5");
        }
        // At the end an empty key comes with an empty section and error 0.
        EXPECT_EQ(next.readKey(), "");
        EXPECT_EQ(next.section(), "");
        EXPECT_EQ(next.error(), 0);
    }
}

// The first reader fails on line "B"; the next reader on the same stream still starts cleanly and
// meets "[C]" as its first result.
TEST(SectionedTextReader, ReaderAtEndOrAfterErrorDoesNotMoveTheStream) {
    std::istringstream stream("A=1\nB\n[C]\n");
    {
        IniReader reader(&stream);
        EXPECT_EQ(reader.readKey(), "A");
        EXPECT_EQ(reader.readKey(), "");
        EXPECT_EQ(reader.error(), IniReader::missingEquals);
    }
    IniReader next(&stream);
    EXPECT_EQ(next.readKey(), "");
    EXPECT_EQ(next.section(), "C");
}

struct QuoteCase {
    std::string text;
    std::string expected;
};

// The cases show the rules: a value with a space or tab at its start or inside is wrapped in
// quotes; a line break or carriage return becomes \n or \r without quotes; quotes and backslashes
// get a backslash before them; an empty value stays empty.
TEST(SectionedTextWriter, QuoteIniValue) {
    const std::vector<QuoteCase> cases = {
        {"a b", "\"a b\""},
        {"one\ntwo", "one\\ntwo"},
        {"a\"b\\c", "a\\\"b\\\\c"},
        {"x\ty", "\"x\ty\""},
        {"cr\r", "cr\\r"},
        {" lead", "\" lead\""},
        {"", ""},
        {"C:\\x", "C:\\\\x"},
    };
    // The input is printed on failure so the failing case can be told from the others.
    for (const auto& c : cases) EXPECT_EQ(quoteIniValue(c.text), c.expected) << c.text;
}

// The empty line appears only before the second header, and writeDouble prints 0.1 as "0.1", not
// as a long expansion.
TEST(SectionedTextWriter, SectionsAreSeparatedByAnEmptyLine) {
    std::ostringstream out;
    IniWriter writer(&out);
    writer.writeSection("Preset");
    writer.writeValue("Name", "Warm Drive");
    writer.writeSection("Parameters");
    writer.writeDouble("Gain", 0.1);
    EXPECT_EQ(out.str(), "[Preset]\nName=\"Warm Drive\"\n\n[Parameters]\nGain=0.1\n");
}

// The writer counts text already in the stream as an earlier section, so its first header gets a
// leading empty line. lineEnd, set after construction, applies to every line the writer adds,
// while the earlier text keeps its own "\n".
TEST(SectionedTextWriter, TextAlreadyInTheStreamCountsAsAPreviousSection) {
    std::ostringstream out;
    out << "[Preset]\nName=x\n";
    IniWriter writer(&out);
    writer.lineEnd = "\r\n";
    writer.writeSection("Settings");
    writer.writeValue("Folder", "/tmp/a b");
    EXPECT_EQ(out.str(), "[Preset]\nName=x\n\r\n[Settings]\r\nFolder=\"/tmp/a b\"\r\n");
}

// Strings with blanks, quotes, backslashes, line ends, format punctuation, nothing at all and
// UTF-8 are written through writeValue and must read back byte for byte; doubles go through
// writeDouble.
TEST(SectionedTextRoundTrip, WrittenSectionsReadBackUnchanged) {
    const std::vector<std::pair<std::string, std::string>> texts = {
        {"Plain", "Warm"},
        {"Blanks", "  two  blanks  "},
        {"Tab", "\tx\t"},
        {"Quotes", "\"quoted\" and \"more\""},
        {"OnlyQuote", "\""},
        {"Backslashes", "C:\\dir\\n\\\\"},
        {"LineEnds", "line1\nline2\r\nline3\r"},
        {"Punctuation", "=;[x]#"},
        {"Empty", ""},
        {"Utf8", "Gr\xC3\xBC\xC3\x9F"
                 "e \xE2\x82\xAC"},
    };
    const std::vector<std::pair<std::string, double>> numbers = {{"Tenth", 0.1},    {"Third", 1.0 / 3.0},
                                                                 {"Tiny", -1e-300}, {"Huge", 1.5e300},
                                                                 {"Zero", 0.0},     {"Int", -42.0}};

    // One stringstream serves as the writer's output and, after rewinding, as the readers' input.
    std::stringstream stream;
    {
        IniWriter writer(&stream);
        writer.writeSection("Preset");
        for (const auto& [key, text] : texts) writer.writeValue(key, text);
        writer.writeSection("Parameters");
        for (const auto& [key, number] : numbers) writer.writeDouble(key, number);
    }

    // Only the read position is rewound; the writer has already finished.
    stream.seekg(0);
    {
        // This reader stops on the "[Parameters]" header, which the second reader on the same
        // stream must then see first.
        IniReader reader(&stream);
        EXPECT_EQ(reader.readKey(), "");
        EXPECT_EQ(reader.section(), "Preset");
        for (const auto& [key, text] : texts) {
            EXPECT_EQ(reader.readKey(), key);
            EXPECT_EQ(reader.value(), text) << key;
        }
        EXPECT_EQ(reader.readKey(), "");
        EXPECT_EQ(reader.section(), "Parameters");
    }
    IniReader reader(&stream);
    EXPECT_EQ(reader.readKey(), "");
    EXPECT_EQ(reader.section(), "Parameters");
    for (const auto& [key, number] : numbers) {
        EXPECT_EQ(reader.readKey(), key);
        // The reader hands back text; strtod turns it into a number for the comparison.
        const double read = std::strtod(reader.value().c_str(), nullptr);
        // 15 significant digits: exact for short decimals, within 1e-14 relative otherwise.
        EXPECT_NEAR(read, number, std::abs(number) * 1e-14) << key << " " << reader.value();
    }
    // Past the last number the text ends without error.
    EXPECT_EQ(reader.readKey(), "");
    EXPECT_EQ(reader.section(), "");
    EXPECT_EQ(reader.error(), 0);
}

} // namespace
