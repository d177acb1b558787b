/*
 * Tests BinaryDataWriter and BinaryDataReader over standard streams: little-endian fixed-size
 * numbers, length-prefixed strings, and four-byte tags followed by a version. Reads are checked
 * for headers, for string lengths larger than the data present and for partial numbers. Further
 * tests cover the file-backed reader and writer, the missing-resource exception, ErrorResult
 * keeping its first error, and bytesLeftInStream.
 */
#include "foundation/BinaryData.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "ScratchFolder.h"
#include "foundation/ErrorResult.h"
#include "foundation/Resources.h"

namespace {

// Builds a byte string from integer values, so values from 128 to 255 can be written as plain
// numbers.
std::string bytes(std::initializer_list<int> values) {
    std::string result;
    for (int v : values) result += static_cast<char>(v);
    return result;
}

// Runs write against a writer on a binary string stream and returns exactly the bytes produced.
template <class Write>
std::string written(Write write) {
    std::ostringstream out(std::ios::binary);
    BinaryDataWriter writer(&out);
    write(writer);
    return out.str();
}

TEST(BinaryDataEncoding, NumbersAreLittleEndian) {
    struct Case {
        std::string encoded;
        std::string expected;
    };
    // Strings are a 4-byte length followed by the raw bytes with no terminator, and bool is a
    // single byte. A header tag always takes 4 bytes: "AB" is padded with zeros and "QVCMX" is cut
    // to "QVCM", followed by the version as an int32.
    const Case cases[] = {
        {written([](auto& w) { w.write(std::int32_t(1)); }), bytes({1, 0, 0, 0})},
        {written([](auto& w) { w.write(std::int32_t(-2)); }), bytes({0xFE, 0xFF, 0xFF, 0xFF})},
        {written([](auto& w) { w.write(std::int32_t(0x12345678)); }), bytes({0x78, 0x56, 0x34, 0x12})},
        {written([](auto& w) { w.write(std::uint32_t(0xA1B2C3D4u)); }), bytes({0xD4, 0xC3, 0xB2, 0xA1})},
        {written([](auto& w) { w.write(1.0f); }), bytes({0, 0, 0x80, 0x3F})},
        {written([](auto& w) { w.write(-2.5f); }), bytes({0, 0, 0x20, 0xC0})},
        {written([](auto& w) { w.write(std::int64_t(0x0102030405060708LL)); }),
         bytes({8, 7, 6, 5, 4, 3, 2, 1})},
        {written([](auto& w) { w.write(std::int64_t(-1)); }), std::string(8, '\xFF')},
        {written([](auto& w) { w.write(std::uint8_t(0xAB)); }), bytes({0xAB})},
        {written([](auto& w) { w.write(true); }), bytes({1})},
        {written([](auto& w) { w.writeString("Hi"); }), bytes({2, 0, 0, 0, 'H', 'i'})},
        {written([](auto& w) { w.writeString(""); }), bytes({0, 0, 0, 0})},
        {written([](auto& w) { w.writeString("\xc3\xa9"); }), bytes({2, 0, 0, 0, 0xC3, 0xA9})},
        {written([](auto& w) { w.writeHeader("PMap", 1); }), bytes({'P', 'M', 'a', 'p', 1, 0, 0, 0})},
        {written([](auto& w) { w.writeHeader("AB", 2); }), bytes({0x41, 0x42, 0, 0, 2, 0, 0, 0})},
        {written([](auto& w) { w.writeHeader("QVCMX", 3); }), bytes({'Q', 'V', 'C', 'M', 3, 0, 0, 0})},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(cases[i].encoded, cases[i].expected) << i;
}

TEST(BinaryDataEncoding, ValuesRoundTrip) {
    // One stream is used for both directions. Its read position starts at 0, so the reader sees
    // the bytes from the first one.
    std::stringstream stream(std::ios::in | std::ios::out | std::ios::binary);
    BinaryDataWriter writer(&stream);
    writer.writeHeader("QVBS", 7);
    writer.write(std::int32_t(std::numeric_limits<std::int32_t>::min()));
    writer.write(std::numeric_limits<float>::infinity());
    writer.write(std::int64_t(std::numeric_limits<std::int64_t>::max()));
    writer.writeString(std::string("a\0b", 3));
    writer.write(false);

    BinaryDataReader reader(&stream);
    // -1 before any header has been read.
    EXPECT_EQ(reader.version(), -1);
    EXPECT_TRUE(reader.readHeader("QVBS"));
    EXPECT_EQ(reader.version(), 7);
    EXPECT_EQ(reader.readInt32(), std::numeric_limits<std::int32_t>::min());
    EXPECT_EQ(reader.readFloat(), std::numeric_limits<float>::infinity());
    EXPECT_EQ(reader.readInt64(), std::numeric_limits<std::int64_t>::max());
    // The embedded NUL and the length of 3 survive, because the length prefix, not a terminator,
    // bounds the string.
    EXPECT_EQ(reader.readString(), std::string("a\0b", 3));
    bool flag = true;
    reader.read(flag);
    EXPECT_FALSE(flag);
    EXPECT_TRUE(reader.ok());
    // Reading past the end returns 0 and turns ok() false.
    EXPECT_EQ(reader.readByte(), 0);
    EXPECT_FALSE(reader.ok());
}

TEST(BinaryDataReading, Headers) {
    struct Case {
        std::string data;
        const char* expectedTag;
        bool result;
        std::int32_t version;
    };
    // A tag mismatch, including one differing only in case, returns false but still reads the
    // version after it. When the version bytes are incomplete or absent, version is 0, which
    // differs from the -1 of a reader that has not read a header yet.
    const Case cases[] = {
        {bytes({'Q', 'V', 'C', 'M', 1, 0, 0, 0}), "QVCM", true, 1},
        {bytes({'Q', 'V', 'C', 'X', 1, 0, 0, 0}), "QVCM", false, 1},
        {"", "QVCM", false, 0},
        {bytes({'Q', 'V', 'C', 'M', 1, 0}), "QVCM", false, 0},
        {bytes({'Q', 'V'}), "QV", false, 0},
        {bytes({'A', 'B', 0, 0, 2, 0, 0, 0}), "AB", true, 2},
        {bytes({'q', 'v', 'c', 'm', 0xFF, 0xFF, 0xFF, 0xFF}), "QVCM", false, -1},
    };
    for (const auto& c : cases) {
        std::istringstream stream(c.data, std::ios::binary);
        BinaryDataReader reader(&stream);
        EXPECT_EQ(reader.readHeader(c.expectedTag), c.result) << c.data.size() << " bytes, " << c.expectedTag;
        EXPECT_EQ(reader.version(), c.version) << c.data.size() << " bytes, " << c.expectedTag;
    }
}

TEST(BinaryDataReading, StringCountsAreCheckedAgainstTheStream) {
    struct Case {
        const char* what;
        std::string data;
        std::string expected;
        std::size_t consumed;
        bool failed;
    };
    // Zero and negative counts give an empty string and consume only the 4 count bytes. A short
    // count read gives an empty string and leaves the stream failed. The last row's count bytes
    // decode little-endian to 131072.
    const Case cases[] = {
        {"zero count", bytes({0, 0, 0, 0, 'x'}), "", 4, false},
        {"negative count", bytes({0xFB, 0xFF, 0xFF, 0xFF, 'x'}), "", 4, false},
        {"whole string", bytes({3, 0, 0, 0, 'a', 'b', 'c', 'd'}), "abc", 7, false},
        {"short by two", bytes({5, 0, 0, 0, 'a', 'b', 'c'}), std::string("abc\0\0", 5), 7, true},
        {"short count", bytes({5, 0}), "", 2, true},
        // 2^31-1 bytes announced, 3 present: the bytes that came, no 2 GB allocation.
        {"huge count", bytes({0xFF, 0xFF, 0xFF, 0x7F, 'a', 'b', 'c'}), "abc", 7, true},
        // Past one internal read block: the bytes that came, padded to the small count.
        {"long and short", bytes({0x00, 0x00, 0x02, 0x00}) + std::string(70000, 'z'),
         std::string(70000, 'z') + std::string(131072 - 70000, '\0'), 70004, true},
    };
    for (const auto& c : cases) {
        std::istringstream stream(c.data, std::ios::binary);
        BinaryDataReader reader(&stream);
        EXPECT_EQ(reader.readString(), c.expected) << c.what;
        EXPECT_EQ(stream.fail(), c.failed) << c.what;
        // Clearing the fail state is needed because tellg returns -1 on a failed stream.
        stream.clear();
        // consumed is the read position after the string, so it shows that a failed read used up
        // all the data and a good one left the rest.
        EXPECT_EQ(static_cast<std::size_t>(stream.tellg()), c.consumed) << c.what;
    }
}

TEST(BinaryDataReading, ShortNumbersKeepTheBytesThatArrived) {
    std::istringstream stream(bytes({0x11, 0x22}), std::ios::binary);
    BinaryDataReader reader(&stream);
    std::int32_t value = 0x7F7F7F7F;
    // Only 2 of 4 bytes arrive, so they replace the two low bytes and the high two keep their
    // earlier 0x7F7F.
    reader.read(value);
    EXPECT_TRUE(stream.fail());
    EXPECT_EQ(value, 0x7F7F2211);
}

TEST(BinaryDataFiles, FileWriterAndReaderOwnTheirStreams) {
    ScratchFolder scratch;
    const std::string path = scratch / "chunk.bin";
    {
        // Scoped so that the writer is destroyed, and its file written out, before the reader
        // opens it.
        BinaryFileWriter writer(path);
        ASSERT_TRUE(writer.ok());
        writer.writeHeader("QVCM", 1);
        writer.writeString("Cutoff");
        writer.write(0.25f);
    }
    {
        BinaryFileReader reader(path);
        ASSERT_TRUE(reader.ok());
        EXPECT_TRUE(reader.readHeader("QVCM"));
        EXPECT_EQ(reader.readString(), "Cutoff");
        EXPECT_EQ(reader.readFloat(), 0.25f);
    }
    // A missing file leaves the reader not ok. Reads then fail softly: readHeader gives false and
    // readString gives an empty string.
    BinaryFileReader missing(scratch / "missing.bin");
    EXPECT_FALSE(missing.ok());
    EXPECT_FALSE(missing.readHeader("QVCM"));
    EXPECT_EQ(missing.readString(), "");
    // An unknown resource name throws EResource from the constructor instead of producing a reader
    // that is not ok.
    EXPECT_THROW(BinaryResourceReader("No Such Resource.bin"), EResource);
}

TEST(ErrorResults, FirstErrorWins) {
    ErrorResult result;
    EXPECT_FALSE(result.hasError());
    EXPECT_EQ(result.errorCode(), 0);
    IErrorResult& sink = result;
    sink.setError(-1, "Invalid preset file");
    // A second setError after the first is ignored, so code -1 and its message remain.
    sink.setError(-2, "Preset version not supported: 1");
    EXPECT_EQ(result.errorCode(), -1);
    EXPECT_EQ(result.errorMessage(), "Invalid preset file");

    ErrorReporter reporter;
    reporter.recordError(-1, "Cannot open file");
    // Constructed from an ErrorReporter, it takes over the reporter's recorded code and message.
    const ErrorResult copied(reporter);
    EXPECT_EQ(copied.errorCode(), -1);
    EXPECT_EQ(copied.errorMessage(), "Cannot open file");
    // A result built from a reporter with no error still accepts a later error.
    ErrorResult fromClean{ErrorReporter()};
    fromClean.setError(-3, "late");
    EXPECT_EQ(fromClean.errorCode(), -3);
}

} // namespace

// bytesLeftInStream counts the bytes from the current read position to the end, leaves that
// position where it was, and returns 0 for a failed stream.
TEST(BytesLeftInStream, CountsFromTheReadPositionAndKeepsIt) {
    std::istringstream stream(std::string(10, 'x'));
    EXPECT_EQ(bytesLeftInStream(stream), 10);
    stream.seekg(4);
    EXPECT_EQ(bytesLeftInStream(stream), 6);
    EXPECT_EQ(stream.tellg(), std::streampos(4));
    stream.setstate(std::ios::failbit);
    EXPECT_EQ(bytesLeftInStream(stream), 0);
}
