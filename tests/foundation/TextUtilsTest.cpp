/*
 * Checks the text helpers against tables of inputs and expected outputs: number formatting,
 * signed, automatic and millisecond text, string trimming, splitting, replacing and line ends,
 * prefix stripping, two string comparisons, note names, name abbreviation and int parsing. Most
 * tests loop over a table and stream the failing input into the message. The comparison tables
 * also check each pair reversed, so every expected result must flip sign.
 */
#include "foundation/TextUtils.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <limits>
#include <sstream>

namespace {

struct NumberCase {
    double value;
    const char* pattern;
    const char* expected;
};

TEST(TextUtilsFormat, FormatNumberTable) {
    const double inf = std::numeric_limits<double>::infinity();
    // In a star pattern "*Nf" the value keeps N+1 significant digits, so decimals shrink as the
    // integer part grows: with "*3f", 9.9994 stays 9.999 but 9.9996 rounds to 10.00. A plus flag
    // never marks zero, and a negative that rounds to zero loses its sign, as -0.004 with "%+.2f"
    // gives "0.00".
    const NumberCase cases[] = {
        {0.1, "%.15g", "0.1"},
        {-0.0001, "%.2f", "0.00"},
        {0.0001, "%+.2f", "0.00"},
        {-0.004, "%+.2f", "0.00"},
        {-0.006, "%+.2f", "-0.01"},
        {-10.0, "%.1f", "-10.0"},
        {inf, "%.2f", "INF"},
        {-inf, "%.2f", "-INF"},
        {std::nan(""), "%.2f", "-INF"},
        {5.0, "*2f", "5.00"},
        {12.3, "*2f", "12.3"},
        {123.4, "*2f", "123"},
        {9.9994, "*3f", "9.999"},
        {9.9996, "*3f", "10.00"},
        {99.994, "*3f", "99.99"},
        {99.996, "*3f", "100.0"},
        {999.94, "*3f", "999.9"},
        {999.96, "*3f", "1000"},
        {-12.3, "*2f", "-12.3"},
        {3.0, "*+1f", "+3.0"},
        {-0.001, "*+1f", "0.0"},
        {2.5, "*1f dB", "2.5 dB"},
        // A pattern that does not take exactly one double falls back to "%g".
        {1.5, "%s", "1.5"},
        {1.5, "%d", "1.5"},
        {1.5, "%f %f", "1.5"},
        {2.0, "no conversion", "2"},
        {1.5, "100%% %.1f", "100% 1.5"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(formatNumber(c.value, c.pattern), c.expected) << c.value << " with " << c.pattern;
}

TEST(TextUtilsFormat, FormatNumberLargeValuesAreNotTruncated) {
    // 1e300 has 301 integer digits; with the point and two decimals that makes 304 characters.
    const std::string text = formatNumber(1e300, "%.2f");
    EXPECT_EQ(text.size(), 304u);
    EXPECT_EQ(text.substr(text.size() - 3), ".00");
}

TEST(TextUtilsFormat, SignedAutoAndMilliseconds) {
    // -200 already reads as "-INF" while -179.9 still prints; zero and a negative that rounds to
    // zero get no sign.
    EXPECT_EQ(formatSignedValue(-200.0, 1), "-INF");
    EXPECT_EQ(formatSignedValue(-179.9, 1), "-179.9");
    EXPECT_EQ(formatSignedValue(3.0, 1), "+3.0");
    EXPECT_EQ(formatSignedValue(0.0, 1), "0.0");
    EXPECT_EQ(formatSignedValue(-0.01, 1), "0.0");
    EXPECT_EQ(formatSignedValue(2.0, 0), "+2");
    EXPECT_EQ(formatSignedTwoDecimals(-1.5), "-1.50");
    EXPECT_EQ(formatSignedTwoDecimals(1.0), "+1.00");

    struct Case {
        double value;
        const char* expected;
    };
    // The rows give 100 two decimals, 1000 one and 10000 none, while 99.9 takes three; -5000 also
    // takes three, so the choice follows the signed value, not its size.
    const Case autoCases[] = {{100.0, "100.00"},   {1000.0, "1000.0"},     {10000.0, "10000"},
                              {99.9, "99.900"},    {-5000.0, "-5000.000"}, {0.0, "0.000"},
                              {99.9994, "99.999"}, {12345.6, "12346"}};
    for (const auto& c : autoCases) EXPECT_EQ(formatAutoPrecision(c.value), c.expected) << c.value;

    // From 1000 ms the text switches to seconds, and both sides keep four significant digits.
    const Case msCases[] = {{12.5, "12.50 ms"},    {250.0, "250.0 ms"}, {1500.0, "1.500 sec"},
                            {1.0, "1.000 ms"},     {999.0, "999.0 ms"}, {1000.0, "1.000 sec"},
                            {25000.0, "25.00 sec"}};
    for (const auto& c : msCases) EXPECT_EQ(formatMilliseconds(c.value), c.expected) << c.value;
}

TEST(TextUtilsStrings, TrimSplitReplaceCrLf) {
    // All six ASCII whitespace characters are trimmed from both ends; inner spaces stay.
    EXPECT_EQ(trimWhitespace(" \t\r\n\v\fab c \n"), "ab c");
    EXPECT_EQ(trimWhitespace(" \t "), "");
    EXPECT_EQ(trimWhitespace("x"), "x");

    // Every comma starts a new field, so a trailing comma adds an empty field and "," gives two;
    // only the empty string yields none. Spaces around fields are kept.
    EXPECT_EQ(splitByComma("a,,b,"), (std::vector<std::string>{"a", "", "b", ""}));
    EXPECT_EQ(splitByComma(" a , b"), (std::vector<std::string>{" a ", " b"}));
    EXPECT_TRUE(splitByComma("").empty());
    EXPECT_EQ(splitByComma(","), (std::vector<std::string>{"", ""}));

    // Matches are replaced left to right without overlap and inserted text is never rescanned, so
    // "aaa" becomes six a's; an empty search string leaves the text as is.
    EXPECT_EQ(replaceAll("aaa", "a", "aa"), "aaaaaa");
    EXPECT_EQ(replaceAll("abcabc", "bc", ""), "aa");
    EXPECT_EQ(replaceAll("xyz", "q", "r"), "xyz");
    EXPECT_EQ(replaceAll("aaaa", "aa", "b"), "bb");
    EXPECT_EQ(replaceAll("text", "", "r"), "text");

    // Lone CR, lone LF and CR LF each become one CR LF, so "\r\r\n" counts as two line ends.
    EXPECT_EQ(toCrLf("a\nb\rc\r\nd"), "a\r\nb\r\nc\r\nd");
    EXPECT_EQ(toCrLf("\n\n"), "\r\n\r\n");
    EXPECT_EQ(toCrLf("\r\r\n"), "\r\n\r\n");
    EXPECT_EQ(toCrLf(""), "");
}

TEST(TextUtilsStrings, ReadLineHandlesEveryLineEnd) {
    // The lone CR after "four" ends that line and the next CR LF ends an empty one. The
    // unterminated last line sets eof, and a further read gives an empty string.
    std::istringstream stream("one\ntwo\r\nthree\rfour\r\r\nlast");
    const char* expected[] = {"one", "two", "three", "four", "", "last"};
    for (const char* line : expected) {
        ASSERT_TRUE(stream.good());
        EXPECT_EQ(readLine(stream), line);
    }
    EXPECT_TRUE(stream.eof());
    EXPECT_EQ(readLine(stream), "");
}

TEST(TextUtilsStrings, StripNumberPrefix) {
    struct Case {
        const char* name;
        int number;
        const char* rest;
    };
    // An underscore with digits yields the number, and the prefix with its following whitespace is
    // removed. Without the underscore the result is 10000 and the name stays; an overflowing
    // number clamps to 2147483647.
    const Case cases[] = {
        {"_12 Warm Drive", 12, "Warm Drive"},
        {"_Warm", 0, "Warm"},
        {"Warm", 10000, "Warm"},
        {"_007\t Crunch", 7, "Crunch"},
        {"_", 0, ""},
        {"", 10000, ""},
        {"_99999999999999 Huge", 2147483647, "Huge"},
    };
    for (const auto& c : cases) {
        std::string name = c.name;
        EXPECT_EQ(stripNumberPrefix(name), c.number) << c.name;
        EXPECT_EQ(name, c.rest) << c.name;
    }
}

struct CompareCase {
    const char* a;
    const char* b;
    int expected;
};

TEST(TextUtilsCompare, NoCase) {
    // Results are exactly -1, 0 or 1. "[" (0x5B) sorting before "a" (0x61) shows letters fold to
    // lower case, since 'A' is 0x41. Bytes from 0x80 sort before ASCII here, even before '!'.
    const CompareCase cases[] = {
        {"abc", "ABCD", -1}, {"ABC", "abc", 0},     {"abd", "ABC", 1},       {"", "", 0},
        {"", "a", -1},       {"\xc3\xa9", "z", -1}, {"a\xc3\xa9", "a!", -1}, {"[", "a", -1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(compareNoCase(c.a, c.b), c.expected) << c.a << " vs " << c.b;
        EXPECT_EQ(compareNoCase(c.b, c.a), -c.expected) << c.b << " vs " << c.a;
    }
}

TEST(TextUtilsCompare, Natural) {
    // Digit runs compare by value, so "a01" equals "a1" and "v1.10" follows "v1.9" run by run.
    // Spaces are skipped and case is ignored; equal numbers fall through to the next character, so
    // "x007y" comes before "x7z".
    const CompareCase cases[] = {
        {"Preset 2", "Preset 10", -1},
        {"a01", "a1", 0},
        {"ABC", "abd", -1},
        {"Preset2", "Preset 10", -1},
        {"Preset 10", "Preset10", 0},
        {"x12", "x13", -1},
        {"x12b", "x12a", 1},
        {"x0", "x", 1},
        {"x007y", "x7z", -1},
        {"abc", "ab", 1},
        {"", "", 0},
        {"10", "9", 1},
        {"v1.10", "v1.9", 1},
        // Other characters compare as unsigned bytes: bytes from 0x80 sort after ASCII.
        {"\xc3\xa9", "z", 1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(compareNatural(c.a, c.b), c.expected) << c.a << " vs " << c.b;
        EXPECT_EQ(compareNatural(c.b, c.a), -c.expected) << c.b << " vs " << c.a;
    }
}

TEST(TextUtilsNotes, ParseNoteName) {
    struct Case {
        const char* text;
        double hertz;
    };
    // Results are checked as log2 of hertz. A missing octave means 4, and a signed suffix adds
    // cents: A4+50 is 440 × 2^(50/1200) ≈ 452.89. In "C-1" the minus belongs to the octave, about
    // 8.18 Hz.
    const Case cases[] = {
        {"A4", 440.0},        {"A", 440.0},      {"  a4", 440.0},   {"C4", 261.6256},
        {"c#3", 138.5913},    {"Bb2", 116.5409}, {"bb2", 116.5409}, {"A4+50", 452.8929},
        {"A4-100", 415.3047}, {"C-1", 8.175799}, {"G9", 12543.85},  {"E", 329.6276},
    };
    for (const auto& c : cases) {
        float log2Frequency = -1.0f;
        ASSERT_TRUE(parseNoteName(c.text, log2Frequency)) << c.text;
        EXPECT_NEAR(log2Frequency, std::log2(c.hertz), 2e-5) << c.text;
    }
    // A rejected name must leave the output variable unchanged.
    for (const char* bad : {"H4", "", "   ", "4A", "#A"}) {
        float untouched = 7.0f;
        EXPECT_FALSE(parseNoteName(bad, untouched)) << bad;
        EXPECT_EQ(untouched, 7.0f);
    }
    float huge = 0.0f;
    EXPECT_TRUE(parseNoteName("A99999999999999999999+99999999999999999", huge));
    EXPECT_TRUE(std::isfinite(huge));
}

TEST(TextUtilsAbbreviate, NamesShrinkStepByStep) {
    struct Case {
        const char* name;
        std::size_t width;
        const char* expected;
    };
    // Width 0 and a name that already fits return the name unchanged; otherwise the result must
    // fit the width, as checked below.
    const Case cases[] = {
        {"Low Cut", 5, "LoCut"},
        {"Band 1 Frequency", 8, "B1 Freq"},
        {"Mix Level", 4, "MLvl"},
        {"Mix Level", 0, "Mix Level"},
        {"Mix Level", 9, "Mix Level"},
        {"High Shelf Gain", 10, "HS Gain"},
        {"Band Pass Q", 5, "BP Q"},
        {"Filter Frequency", 12, "Fil Freq"},
        {"Reverb Time", 8, "Rev Time"},
        {"Side Chain Gain", 7, "SC Gain"},
        {"Band 1 Gain", 7, "B1 Gain"},
        {"Band 12 Gain", 7, "B12Gain"},
        {"XLFO 9 Rate", 8, "XLFO9Rt"},
        {"Output Level", 6, "OLevel"},
        {"Q2 Boost", 4, "2Bst"},
        {"X9Distortion", 5, "9Dist"},
        {"Drive", 3, "Drv"},
        {"Envelope Follower Release", 6, "EFRel"},
    };
    for (const auto& c : cases) {
        const std::string result = abbreviateName(c.name, c.width);
        EXPECT_EQ(result, c.expected) << c.name << " / " << c.width;
        if (c.width != 0) {
            EXPECT_LE(result.size(), c.width) << c.name;
        }
    }
}

} // namespace

TEST(ReadLeadingInt, ReadsLikeScanfDecimal) {
    struct Case {
        const char* text;
        bool ok;
        std::int32_t value;
    };
    // As with scanf "%d": leading spaces are skipped, a sign is taken, reading stops at the first
    // non-digit, and overflow clamps to the int32 limits.
    const Case cases[] = {
        {"42", true, 42},          {"  -7xyz", true, -7},       {"+3.5", true, 3},
        {"", false, 0},            {"abc", false, 0},           {"-", false, 0},
        {"99999999999", true, INT32_MAX}, {"-99999999999", true, INT32_MIN},
    };
    for (const Case& c : cases) {
        std::int32_t value = 0;
        EXPECT_EQ(readLeadingInt(c.text, value), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(value, c.value) << c.text;
        }
    }
}

TEST(ParseWholeInt, AcceptsOnlyACompleteInt32) {
    struct Case {
        const char* text;
        bool ok;
        std::int32_t value;
    };
    // Only a complete int32 string passes; trailing spaces, fractions, letters or values past the
    // range fail and leave the output at -99.
    const Case cases[] = {
        {"12", true, 12},     {"-2147483648", true, INT32_MIN}, {"2147483648", false, 0},
        {"", false, 0},       {"12 ", false, 0},                {"1.5", false, 0},
        {"x1", false, 0},
    };
    for (const Case& c : cases) {
        std::int32_t value = -99;
        EXPECT_EQ(parseWholeInt(c.text, value), c.ok) << c.text;
        EXPECT_EQ(value, c.ok ? c.value : -99) << c.text;
    }
}

// A host that sets a locale with a decimal comma changes no number we write.
TEST(TextUtilsFormat, NumbersIgnoreTheProcessLocale) {
    if (std::setlocale(LC_ALL, "de_DE.UTF-8") == nullptr) GTEST_SKIP() << "de_DE.UTF-8 not generated (scripts/setup)";
    const std::string plain = formatNumber(0.25, "%.2f");
    const std::string general = formatNumber(1234.5, "%.15g");
    const std::string signedText = formatSignedTwoDecimals(-1.5);
    const std::string automatic = formatAutoPrecision(2.5);
    // The C locale is restored before any expectation, so a failing check leaves no decimal comma
    // for later tests.
    std::setlocale(LC_ALL, "C");
    EXPECT_EQ(plain, "0.25");
    EXPECT_EQ(general, "1234.5");
    EXPECT_EQ(signedText, "-1.50");
    EXPECT_EQ(automatic.find(','), std::string::npos) << automatic;
}
