/*
 * Tests embedded resource lookup against a fixture table built by the resource embedder. Names are
 * stored without their last extension, and lookup ignores letter case. The requested name also
 * loses its last extension before matching. A miss throws EResource, and each opened stream reads
 * its own copy of the bytes.
 */
#include "foundation/Resources.h"

#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>

#include "foundation/ResourceTable.h"

// Built from tests/foundation/resource-fixture by the same embedder as the library's table.
extern const EmbeddedResource torvexFixtureResources[];
// Defined by the generated fixture table; the count gives the number of entries in the array.
extern const std::size_t torvexFixtureResourceCount;

namespace {

std::string readAll(std::istream& stream) {
    std::stringstream content;
    content << stream.rdbuf();
    return content.str();
}

// Opens a fixture resource and reads it whole; the unique_ptr deletes the returned stream.
std::string fixture(const std::string& name) {
    std::unique_ptr<std::istream> stream(
        openEmbeddedResourceStream(torvexFixtureResources, torvexFixtureResourceCount, name));
    return readAll(*stream);
}

TEST(Resources, EmbedderKeepsEveryByteAndNamesFilesWithoutExtension) {
    // Hidden files are skipped; files in sub-folders count by their own name.
    EXPECT_EQ(torvexFixtureResourceCount, 5u);
    // The explicit length 9 keeps the bytes after the embedded zero byte in the expected string.
    EXPECT_EQ(fixture("Knob_2x"), std::string("HDR\0\377\001end", 9));
    EXPECT_EQ(fixture("Empty"), "");
    EXPECT_EQ(fixture("Deep"), "nested");
    // The given name loses its last extension too, so it must carry one here.
    EXPECT_EQ(fixture("Two.Dots.bin"), "dots");
    // Two.Dots loses .Dots and becomes Two, which matches no stored name.
    EXPECT_EQ(findEmbeddedResource(torvexFixtureResources, torvexFixtureResourceCount, "Two.Dots"), nullptr);
    EXPECT_EQ(findEmbeddedResource(torvexFixtureResources, torvexFixtureResourceCount, ".hidden"), nullptr);
}

TEST(Resources, LookupIgnoresCaseAndTheGivenExtension) {
    const char* names[] = {"PresetMap_Test_1.qvpresetmap", "PRESETMAP_TEST_1", "presetmap_test_1.other",
                           "PresetMap_Test_1"};
    for (const char* name : names) EXPECT_EQ(fixture(name), "map-one") << name;
    // two.dots.png loses .png and matches the stored Two.Dots regardless of case.
    EXPECT_EQ(fixture("two.dots.png"), "dots");
    // Prefixes, longer names, the empty name and a path with a folder all fail to match.
    for (const char* missing : {"PresetMap_Test_2", "PresetMap_Test", "PresetMap_Test_1x", "", "sub/Deep"})
        EXPECT_EQ(findEmbeddedResource(torvexFixtureResources, torvexFixtureResourceCount, missing), nullptr)
            << missing;
}

TEST(Resources, MissingResourceThrows) {
    try {
        delete openEmbeddedResourceStream(torvexFixtureResources, torvexFixtureResourceCount, "Nope.bin");
        FAIL() << "no exception";
    } catch (const EResource& e) {
        EXPECT_STREQ(e.what(), "Resource not found");
    }
    // The library's own table answers the same way for a name it cannot carry.
    EXPECT_FALSE(resourceExists("No Such Resource.bin"));
    EXPECT_THROW(delete openResourceStream("No Such Resource.bin"), EResource);
    // EResource derives from std::runtime_error and keeps its message.
    const std::runtime_error& base = EResource("x");
    EXPECT_STREQ(base.what(), "x");
}

TEST(Resources, StreamsAreIndependentCopies) {
    std::unique_ptr<std::istream> first(
        openEmbeddedResourceStream(torvexFixtureResources, torvexFixtureResourceCount, "Knob_2x"));
    std::unique_ptr<std::istream> second(
        openEmbeddedResourceStream(torvexFixtureResources, torvexFixtureResourceCount, "Knob_2x"));
    char c = 0;
    // Reading from first does not move second: second still yields all 9 bytes, and first
    // continues at its second byte.
    first->read(&c, 1);
    EXPECT_EQ(c, 'H');
    EXPECT_EQ(readAll(*second).size(), 9u);
    first->read(&c, 1);
    EXPECT_EQ(c, 'D');
}

} // namespace
