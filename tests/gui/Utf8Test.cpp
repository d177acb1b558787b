/*
 * Checks the UTF-8 helpers. Stepping forward and stepping back must find the same character
 * starts, including in malformed input, where each bad byte counts as a character of its own.
 * Decoding, sanitizing and appending must put the replacement character in place of malformed
 * sequences and invalid code points.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gui/Utf8.h"

namespace {

// Character starts found by stepping forward, and again by stepping back from the end.
std::vector<std::size_t> forwardStarts(const std::string& s) {
    std::vector<std::size_t> starts;
    // The loop ends only once next returns a position at or past the end, so next has to advance
    // at least one byte even when a sequence is cut short.
    for (std::size_t at = 0; at < s.size(); at = gui::utf8::next(s, at)) starts.push_back(at);
    return starts;
}
std::vector<std::size_t> backwardStarts(const std::string& s) {
    std::vector<std::size_t> starts;
    for (std::size_t at = s.size(); at > 0;) {
        // previous takes the position just after a character and returns that character's start.
        at = gui::utf8::previous(s, at);
        // Inserting at the front keeps the starts in ascending order, so both walks can be
        // compared with the same expected list.
        starts.insert(starts.begin(), at);
    }
    return starts;
}

} // namespace

TEST(Utf8, StepsByCharactersForwardAndBackAlike) {
    struct Case {
        std::string text;
        std::vector<std::size_t> starts;
    };
    const Case cases[] = {
        {"ab", {0, 1}},
        {"a\xC3\xBC\xE2\x82\xAC\xF0\x9F\x98\x80z", {0, 1, 3, 6, 10}},   // a ü € emoji z
        {"\x80\x80x", {0, 1, 2}},                                      // stray continuation bytes
        {"\xC3(", {0, 1}},                                             // broken pair
        {"x\xF0\x9F\x98", {0, 1, 2, 3}},                               // cut at the end
        {"\xE0\x80\x80", {0, 1, 2}},                                   // overlong
        {"\xED\xA0\x80", {0, 1, 2}},                                   // surrogate
        {"\xF4\x90\x80\x80", {0, 1, 2, 3}},                            // past U+10FFFF
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.text));
        EXPECT_EQ(forwardStarts(c.text), c.starts);
        EXPECT_EQ(backwardStarts(c.text), c.starts);
    }
}

TEST(Utf8, DecodesAndReplacesMalformedSequences) {
    std::size_t length = 0;
    EXPECT_EQ(gui::utf8::decode("\xE2\x82\xAC", 0, length), U'\u20AC');
    EXPECT_EQ(length, 3u);
    // The overlong pair decodes to the replacement with a length of 1, so the caller goes on at
    // the very next byte.
    EXPECT_EQ(gui::utf8::decode("\xC0\xAF", 0, length), gui::utf8::kReplacement);
    EXPECT_EQ(length, 1u);
    // The literal is split after each escape because a hex escape would otherwise take the
    // following b as one more hex digit.
    EXPECT_EQ(gui::utf8::sanitize("a\xFF" "b\xC3"), "a\xEF\xBF\xBD" "b\xEF\xBF\xBD");
    std::string out;
    gui::utf8::append(out, U'\U0001F600');
    // 0xD800 is a surrogate, so append writes the replacement's bytes in its place.
    gui::utf8::append(out, 0xD800);
    EXPECT_EQ(out, "\xF0\x9F\x98\x80\xEF\xBF\xBD");
}
