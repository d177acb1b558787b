/*
 * Reads and writes numbers, strings and headers in a little-endian byte format over standard
 * streams. Each number passes through a byte array: strings are an int32 count followed by the
 * bytes, and headers are a four-byte tag followed by an int32 version. A reader with no stream, or
 * one whose stream stops early, leaves the bytes that did not arrive at the variable's previous
 * value. The file and resource classes open their stream in the constructor and delete it in the
 * destructor. `bytesLeftInStream` measures what remains by seeking.
 */
#include "foundation/BinaryData.h"

#include <cstring>
#include <limits>

#include "foundation/Files.h"
#include "foundation/Resources.h"

namespace {

// Bytes of a string are read in blocks of this size, so a corrupt count cannot make the
// reader allocate more than the stream delivers plus one block.
constexpr std::size_t kStringBlock = 64 * 1024;
// A short string is padded with zero bytes to its count only while the padding stays small.
constexpr std::size_t kMaxStringPadding = 64 * 1024;

// The value's bits go into a 64-bit integer so that one shift loop serves every type up to eight
// bytes; byte i is bits >> 8·i, so an int32 0x01020304 gives 04 03 02 01.
template <class T>
void toLittleEndian(T value, unsigned char* bytes) {
    std::uint64_t bits = 0;
    std::memcpy(&bits, &value, sizeof(T));
    for (std::size_t i = 0; i < sizeof(T); ++i) bytes[i] = static_cast<unsigned char>(bits >> (8 * i));
}

template <class T>
T fromLittleEndian(const unsigned char* bytes) {
    std::uint64_t bits = 0;
    for (std::size_t i = 0; i < sizeof(T); ++i) bits |= static_cast<std::uint64_t>(bytes[i]) << (8 * i);
    T value;
    std::memcpy(&value, &bits, sizeof(T));
    return value;
}

// The tag is cut or zero-padded to exactly four bytes: "AB" becomes "AB\0\0", and "ABCDEF" becomes
// "ABCD".
std::string paddedTag(const std::string& tag) {
    std::string result = tag.substr(0, 4);
    result.resize(4, '\0');
    return result;
}

} // namespace

void BinaryDataReader::readLittleEndian(unsigned char* bytes, std::size_t count) {
    // `bytes` holds the variable's current value; only the bytes that arrive replace it.
    if (stream_ == nullptr) return;
    // A short read sets the stream's eof and fail bits, and the bytes past what arrived keep their
    // earlier contents.
    stream_->read(reinterpret_cast<char*>(bytes), static_cast<std::streamsize>(count));
}

// The current value is encoded before reading, so an int32 holding 7 stays 7 when no stream is
// attached.
#define TORVEX_READ_NUMBER(Type)                                                                             \
    void BinaryDataReader::read(Type& value) {                                                               \
        unsigned char bytes[sizeof(Type)];                                                                   \
        toLittleEndian(value, bytes);                                                                        \
        readLittleEndian(bytes, sizeof(Type));                                                               \
        value = fromLittleEndian<Type>(bytes);                                                               \
    }
TORVEX_READ_NUMBER(std::int32_t)
TORVEX_READ_NUMBER(std::uint32_t)
TORVEX_READ_NUMBER(float)
TORVEX_READ_NUMBER(std::int64_t)
TORVEX_READ_NUMBER(std::uint8_t)
#undef TORVEX_READ_NUMBER

void BinaryDataReader::read(bool& value) {
    // Any nonzero byte reads as true.
    std::uint8_t byte = value ? 1 : 0;
    read(byte);
    value = byte != 0;
}

// Each of these starts from zero, so a missing stream yields 0.
std::int32_t BinaryDataReader::readInt32() {
    std::int32_t value = 0;
    read(value);
    return value;
}
std::uint32_t BinaryDataReader::readUInt32() {
    std::uint32_t value = 0;
    read(value);
    return value;
}
float BinaryDataReader::readFloat() {
    float value = 0.0f;
    read(value);
    return value;
}
std::int64_t BinaryDataReader::readInt64() {
    std::int64_t value = 0;
    read(value);
    return value;
}
std::uint8_t BinaryDataReader::readByte() {
    std::uint8_t value = 0;
    read(value);
    return value;
}

bool BinaryDataReader::readHeader(const std::string& expectedTag) {
    char tag[4] = {0, 0, 0, 0};
    std::int32_t version = 0;
    if (stream_ != nullptr) {
        stream_->read(tag, 4);
        read(version);
    }
    const bool failed = !ok();
    // On failure the version is reset to 0. A tag mismatch returns false but keeps the version
    // that was read.
    version_ = failed ? 0 : version;
    if (failed) return false;
    return std::memcmp(tag, paddedTag(expectedTag).data(), 4) == 0;
}

std::string BinaryDataReader::readString() {
    std::int32_t count = 0;
    read(count);
    // A count of zero or less, or a failed count read, gives an empty string without touching the
    // stream.
    if (!ok() || count <= 0) return std::string();
    const std::size_t wanted = static_cast<std::size_t>(count);
    std::string text;
    // With count 100000 this reads 65536 bytes and then 34464; memory grows only as bytes actually
    // arrive.
    while (text.size() < wanted) {
        const std::size_t block = std::min(kStringBlock, wanted - text.size());
        const std::size_t start = text.size();
        text.resize(start + block);
        stream_->read(text.data() + start, static_cast<std::streamsize>(block));
        const std::size_t got = static_cast<std::size_t>(stream_->gcount());
        text.resize(start + got);
        if (got < block) break;
    }
    if (text.size() < wanted) {
        stream_->setstate(std::ios::failbit);
        // A stream that ends after 70000 of 100000 bytes leaves a shortfall of 30000, which is
        // padded with zeros. A shortfall above 64 KiB returns only what arrived.
        if (wanted - text.size() <= kMaxStringPadding) text.resize(wanted, '\0');
    }
    return text;
}

void BinaryDataWriter::writeBytes(const unsigned char* bytes, std::size_t count) {
    if (stream_ == nullptr) return;
    stream_->write(reinterpret_cast<const char*>(bytes), static_cast<std::streamsize>(count));
}

#define TORVEX_WRITE_NUMBER(Type)                                                                            \
    void BinaryDataWriter::write(Type value) {                                                               \
        unsigned char bytes[sizeof(Type)];                                                                   \
        toLittleEndian(value, bytes);                                                                        \
        writeBytes(bytes, sizeof(Type));                                                                     \
    }
TORVEX_WRITE_NUMBER(std::int32_t)
TORVEX_WRITE_NUMBER(std::uint32_t)
TORVEX_WRITE_NUMBER(float)
TORVEX_WRITE_NUMBER(std::int64_t)
TORVEX_WRITE_NUMBER(std::uint8_t)
#undef TORVEX_WRITE_NUMBER

void BinaryDataWriter::write(bool value) {
    write(static_cast<std::uint8_t>(value ? 1 : 0));
}

// The header is the four-byte padded tag followed by the version as a little-endian int32.
void BinaryDataWriter::writeHeader(const std::string& tag, std::int32_t version) {
    const std::string bytes = paddedTag(tag);
    writeBytes(reinterpret_cast<const unsigned char*>(bytes.data()), 4);
    write(version);
}

void BinaryDataWriter::writeString(const std::string& text) {
    if (stream_ == nullptr) return;
    // A string whose length does not fit the int32 count writes nothing, not even the count, and
    // marks the stream failed.
    if (text.size() > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())) {
        stream_->setstate(std::ios::failbit);
        return;
    }
    write(static_cast<std::int32_t>(text.size()));
    writeBytes(reinterpret_cast<const unsigned char*>(text.data()), text.size());
}

// The reader owns the stream it opens; the destructor deletes it, and deleting a null stream does
// nothing.
BinaryFileReader::BinaryFileReader(const std::string& path)
    : BinaryDataReader(openFileStream(path, std::ios::in | std::ios::binary)) {}

BinaryFileReader::~BinaryFileReader() {
    delete stream();
}

BinaryResourceReader::BinaryResourceReader(const std::string& name)
    : BinaryDataReader(openResourceStream(name)) {}

BinaryResourceReader::~BinaryResourceReader() {
    delete stream();
}

BinaryFileWriter::BinaryFileWriter(const std::string& path, std::ios::openmode mode)
    : BinaryDataWriter(openFileStream(path, mode)) {}

BinaryFileWriter::~BinaryFileWriter() {
    delete stream();
}

// Returns 0 for a stream that is not good or cannot report its position. Otherwise it seeks to the
// end, reads that position and seeks back, so the read position is unchanged on return.
std::int64_t bytesLeftInStream(std::istream& stream) {
    if (!stream.good()) return 0;
    const std::streampos here = stream.tellg();
    if (here < 0) return 0;
    stream.seekg(0, std::ios::end);
    const std::streampos end = stream.tellg();
    stream.seekg(here);
    return end < here ? 0 : static_cast<std::int64_t>(end - here);
}
