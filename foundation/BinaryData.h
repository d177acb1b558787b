#pragma once

#include <cstdint>
#include <istream>
#include <ostream>
#include <string>

// The encoding every binary format of the product shares: little-endian int32, uint32,
// float32 and int64, single bytes, strings as an int32 byte count followed by the UTF-8
// bytes, and chunk headers of a four-character tag and an int32 version.
//
// Nothing here throws on malformed data: a short or failed stream leaves the stream in the
// failed state, which callers check where they need to. Numbers read from a short stream
// keep the bytes that did arrive, so callers initialise what they read into.

// Bytes between the read position and the end of a seekable stream; 0 when the stream has
// failed or cannot tell. Used to check counts read from a stream before acting on them.
std::int64_t bytesLeftInStream(std::istream& stream);

class BinaryDataReader {
public:
    // The stream is not owned.
    explicit BinaryDataReader(std::istream* stream) : stream_(stream) {}
    virtual ~BinaryDataReader() = default;
    BinaryDataReader(const BinaryDataReader&) = delete;
    BinaryDataReader& operator=(const BinaryDataReader&) = delete;

    std::istream* stream() const { return stream_; }
    // Whether the stream has not failed (the end-of-file state alone does not count).
    bool ok() const { return stream_ != nullptr && !stream_->fail(); }

    // Reads a tag and an int32 version. The version is stored whatever the outcome (0 when it
    // could not be read); answers true when the stream has not failed and the tag is
    // `expectedTag` (padded with zero bytes or cut to 4 bytes).
    bool readHeader(const std::string& expectedTag);
    // Version of the last header read; -1 until one is read.
    std::int32_t version() const { return version_; }

    // A count of 0 or less gives an empty text. A stream that ends early leaves it failed and
    // yields the bytes that arrived, padded with zero bytes to the count as long as the
    // padding is small; memory grows only with the bytes the stream actually delivers.
    std::string readString();

    void read(std::int32_t& value);
    void read(std::uint32_t& value);
    void read(float& value);
    void read(std::int64_t& value);
    void read(std::uint8_t& value);
    // One byte, nonzero meaning true.
    void read(bool& value);

    // Value-returning forms: 0 when nothing could be read.
    std::int32_t readInt32();
    std::uint32_t readUInt32();
    float readFloat();
    std::int64_t readInt64();
    std::uint8_t readByte();

private:
    void readLittleEndian(unsigned char* bytes, std::size_t count);

    std::istream* stream_;
    std::int32_t version_ = -1;
};

class BinaryDataWriter {
public:
    // The stream is not owned.
    explicit BinaryDataWriter(std::ostream* stream) : stream_(stream) {}
    virtual ~BinaryDataWriter() = default;
    BinaryDataWriter(const BinaryDataWriter&) = delete;
    BinaryDataWriter& operator=(const BinaryDataWriter&) = delete;

    std::ostream* stream() const { return stream_; }
    bool ok() const { return stream_ != nullptr && !stream_->fail(); }

    // The tag as exactly 4 bytes (a shorter one padded with zero bytes, a longer one cut),
    // then the version.
    void writeHeader(const std::string& tag, std::int32_t version);
    // The byte length as int32, then the bytes. A text longer than an int32 can count fails
    // the stream and writes nothing.
    void writeString(const std::string& text);

    void write(std::int32_t value);
    void write(std::uint32_t value);
    void write(float value);
    void write(std::int64_t value);
    void write(std::uint8_t value);
    // One byte, 0 or 1.
    void write(bool value);

private:
    void writeBytes(const unsigned char* bytes, std::size_t count);

    std::ostream* stream_;
};

// Reads a file opened for binary input; the stream is owned. A file that cannot be opened
// gives a reader whose stream has failed.
class BinaryFileReader : public BinaryDataReader {
public:
    explicit BinaryFileReader(const std::string& path);
    ~BinaryFileReader() override;
};

// Reads one of the library's data resources; the stream is owned. Throws EResource when the
// library has no such resource.
class BinaryResourceReader : public BinaryDataReader {
public:
    explicit BinaryResourceReader(const std::string& name);
    ~BinaryResourceReader() override;
};

// Writes a file; the stream is owned. The default mode replaces the file.
class BinaryFileWriter : public BinaryDataWriter {
public:
    explicit BinaryFileWriter(const std::string& path,
                              std::ios::openmode mode = std::ios::out | std::ios::trunc | std::ios::binary);
    ~BinaryFileWriter() override;
};
