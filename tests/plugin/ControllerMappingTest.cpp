/*
 * Checks ControllerMapping, a table of 128 controller slots that each hold a parameter number or
 * -1, through assign and clear and through its binary chunk. CountingMap hooks changedEvent so
 * each test can tell a real change, which must notify exactly once, from a call that changes
 * nothing. chunkOf and readChunk run write and read over string streams. putInt32 patches single
 * fields of a written chunk to build versions and entries the writer never produces.
 */
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "foundation/BinaryData.h"
#include "plugin/ControllerMapping.h"

namespace {

struct CountingMap {
    ControllerMapping map;
    int notifications = 0;
    CountingMap() {
        map.changedEvent.addHandlerFunc([this](void*) { ++notifications; });
    }
};

std::string chunkOf(const ControllerMapping& map) {
    std::ostringstream out;
    BinaryDataWriter writer(&out);
    map.write(writer);
    return out.str();
}

bool readChunk(ControllerMapping& map, const std::string& bytes) {
    std::istringstream in(bytes);
    BinaryDataReader reader(&in);
    return map.read(reader);
}

// Stores v least significant byte first, four bytes from offset; for example 42 becomes 2A 00 00
// 00.
void putInt32(std::string& bytes, std::size_t offset, std::int32_t v) {
    for (int i = 0; i < 4; ++i)
        bytes[offset + i] = static_cast<char>((static_cast<std::uint32_t>(v) >> (8 * i)) & 0xFF);
}

} // namespace

TEST(ControllerMappingTest, StartsUnmappedAndAssignKeepsOneControllerPerParameter) {
    CountingMap m;
    for (int c = 0; c < 128; ++c) EXPECT_EQ(m.map.entry(c), -1);
    EXPECT_EQ(m.map.entry(-1), -1);
    EXPECT_EQ(m.map.entry(128), -1);

    m.map.assign(3, 12);
    EXPECT_EQ(m.notifications, 1);
    m.map.assign(3, 12); // already so: nothing happens
    EXPECT_EQ(m.notifications, 1);

    // A parameter sits in one slot only, so giving 12 to controller 7 clears controller 3 within
    // the same single change.
    m.map.assign(7, 12);
    EXPECT_EQ(m.map.entry(3), -1);
    EXPECT_EQ(m.map.entry(7), 12);
    EXPECT_EQ(m.notifications, 2); // one notification for the move

    m.map.assign(9, 0x100002);
    // A controller of -1 removes parameter 12 from whichever slot holds it, while a parameter of
    // -1 empties the slot itself.
    m.map.assign(-1, 12); // unmaps the parameter
    EXPECT_EQ(m.map.entry(7), -1);
    m.map.assign(9, -1); // unmaps the controller
    EXPECT_EQ(m.map.entry(9), -1);
    EXPECT_EQ(m.map.controllerFor(12), -1);

    m.map.assign(1, 4);
    m.map.assign(2, 5);
    const int before = m.notifications;
    m.map.clear();
    EXPECT_EQ(m.notifications, before + 1);
    m.map.clear(); // nothing mapped: no notification
    EXPECT_EQ(m.notifications, before + 1);
}

TEST(ControllerMappingTest, ChunkRoundTripIs520Bytes) {
    ControllerMapping a;
    for (int c = 0; c < 128; c += 5) a.assign(c, c * 3);
    a.assign(127, 0x100001);
    const std::string bytes = chunkOf(a);
    // A four-byte tag, a version starting at byte 4, then 128 four-byte entries from byte 8: 8 +
    // 128 × 4 = 520.
    ASSERT_EQ(bytes.size(), 520u);
    EXPECT_EQ(bytes.substr(0, 4), "QVCM");
    EXPECT_EQ(bytes[4], 1);

    CountingMap b;
    EXPECT_TRUE(readChunk(b.map, bytes));
    EXPECT_EQ(b.notifications, 1);
    for (int c = 0; c < 128; ++c) EXPECT_EQ(b.map.entry(c), a.entry(c)) << c;
    EXPECT_TRUE(readChunk(b.map, bytes)); // same table again: no change reported
    EXPECT_EQ(b.notifications, 1);
    EXPECT_EQ(chunkOf(b.map), bytes);
}

TEST(ControllerMappingTest, OtherVersionsAreAcceptedAndUnusableEntriesBecomeUnmapped) {
    ControllerMapping source;
    std::string bytes = chunkOf(source);
    // Entry c lies at byte 8 + 4 × c. Version 5 must still be read, and the patched entries show
    // which values survive: 42 and 0x100000 stay, while -7 and 0x7FFFFFFF become -1.
    putInt32(bytes, 4, 5);
    putInt32(bytes, 8 + 4 * 10, 42);
    putInt32(bytes, 8 + 4 * 11, -7);
    putInt32(bytes, 8 + 4 * 12, 0x7FFFFFFF);
    putInt32(bytes, 8 + 4 * 13, 0x100000);
    ControllerMapping map;
    // Slot 11 starts mapped, so the test shows the chunk's unusable value clears it instead of
    // leaving the old 3.
    map.assign(11, 3);
    ASSERT_TRUE(readChunk(map, bytes));
    EXPECT_EQ(map.entry(10), 42);
    EXPECT_EQ(map.entry(11), -1);
    EXPECT_EQ(map.entry(12), -1);
    EXPECT_EQ(map.entry(13), 0x100000);
}

TEST(ControllerMappingTest, BadOrShortChunksChangeNothing) {
    ControllerMapping source;
    for (int c = 0; c < 128; ++c) source.assign(c, 200 + c);
    const std::string good = chunkOf(source);

    std::string wrongTag = good;
    wrongTag[0] = 'X';
    std::vector<std::string> bad = {"", wrongTag};
    // Cuts fall inside the tag, at the end of the header, one byte into the entries, and in the
    // middle and last entries, so read must check the whole chunk before applying any of it.
    for (std::size_t n : {3u, 8u, 9u, 100u, 516u, 519u}) bad.push_back(good.substr(0, n));

    for (const std::string& bytes : bad) {
        CountingMap m;
        m.map.assign(5, 1);
        m.notifications = 0;
        EXPECT_FALSE(readChunk(m.map, bytes)) << bytes.size();
        EXPECT_EQ(m.notifications, 0);
        EXPECT_EQ(m.map.entry(5), 1);
        for (int c = 0; c < 128; ++c) {
            if (c != 5) {
                EXPECT_EQ(m.map.entry(c), -1);
            }
        }
    }
    std::istringstream failed(good);
    failed.setstate(std::ios::badbit);
    BinaryDataReader reader(&failed);
    ControllerMapping m;
    EXPECT_FALSE(m.read(reader));
}
