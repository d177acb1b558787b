/*
 * Checks that VersionNumber::parse reads a major number, a point, up to two digits for minor and
 * sub, an optional two-digit beta and a press flag, and that toString shows them again. A text
 * that fails to parse leaves the fields untouched. VersionInfo falls back to 1.00 on such a text,
 * joins the company string with the product name, and gives a major-version suffix only above
 * major 1. The library strings and the default version come from the build.
 */
#include "foundation/VersionInfo.h"

#include <string>

#include <gtest/gtest.h>

namespace {

TEST(VersionNumber, ParsesTheVersionTexts) {
    struct Case {
        const char* text;
        std::int32_t major, minor, sub, beta;
        bool press;
        const char* shown;
    };
    // The cases show what parse accepts: trailing characters are ignored ("1.31b"), a lone digit
    // after the point gives "1.00", a non-digit second digit leaves sub at 0, the beta number
    // stops after two digits (345 gives 34), and a leading space is skipped.
    for (Case c :
         {Case{"1.31", 1, 3, 1, 0, false, "1.31"}, Case{"1.31b", 1, 3, 1, 0, false, "1.31"},
          Case{"2.05 beta 12 press", 2, 0, 5, 12, true, "2.05 beta 12 (press preview)"},
          Case{"1.3", 1, 0, 0, 0, false, "1.00"}, Case{"2", 2, 0, 0, 0, false, "2.00"},
          Case{"1.3x", 1, 3, 0, 0, false, "1.30"}, Case{"1.31 beta 345", 1, 3, 1, 34, false, "1.31 beta 34"},
          Case{"1.31 beta x", 1, 3, 1, 0, false, "1.31"}, Case{" 3.10", 3, 1, 0, 0, false, "3.10"}}) {
        VersionNumber v;
        ASSERT_TRUE(v.parse(c.text)) << c.text;
        EXPECT_EQ(v.major, c.major) << c.text;
        EXPECT_EQ(v.minor, c.minor) << c.text;
        EXPECT_EQ(v.sub, c.sub) << c.text;
        EXPECT_EQ(v.beta, c.beta) << c.text;
        EXPECT_EQ(v.pressPreview, c.press) << c.text;
        EXPECT_EQ(v.toString(), c.shown) << c.text;
    }
}

TEST(VersionNumber, InvalidTextsChangeNothing) {
    // A zero or negative major, a non-digit where a number must start, an empty text and an
    // overlong number all fail.
    for (const char* text : {"0.9", "x.1", "", "1.x5", "-2.15", "x.15 beta 3 press", "99999999999999.xy"}) {
        // The fields are preset to 4, 2, 7 and beta 1, so a failing parse must still show "4.27
        // beta 1" with no press flag.
        VersionNumber v;
        v.major = 4;
        v.minor = 2;
        v.sub = 7;
        v.beta = 1;
        EXPECT_FALSE(v.parse(text)) << text;
        EXPECT_EQ(v.toString(), "4.27 beta 1") << text;
        EXPECT_FALSE(v.pressPreview) << text;
    }
}

TEST(VersionInfo, InvalidVersionTextLeavesOnePointZero) {
    for (const char* text : {"", "0.9", "x.1", "1.x5"}) {
        // Each invalid text gives version 1.00, and major 1 gives an empty suffix.
        VersionInfo info("Torvex", text, "");
        EXPECT_EQ(info.version().toString(), "1.00") << text;
        EXPECT_FALSE(info.version().pressPreview);
        EXPECT_EQ(info.majorVersionSuffix(), "");
    }
}

TEST(VersionInfo, NamesAndMajorVersionSuffix) {
    // The major number 2 makes the suffix " 2", while "1.31" below gives none.
    VersionInfo two("Torvex", "2.05 beta 12 press", "Notice");
    EXPECT_EQ(two.productName(), "Torvex");
    EXPECT_EQ(two.fullName(), "Quorvanta Torvex");
    EXPECT_EQ(two.legalNotice(), "Notice");
    EXPECT_EQ(two.majorVersionSuffix(), " 2");
    EXPECT_EQ(VersionInfo("Torvex", "1.31", "").majorVersionSuffix(), "");
}

TEST(VersionInfo, LibraryStringsComeFromTheBuild) {
    EXPECT_EQ(readVersionString(kVersionCompanyName, ""), "Quorvanta");
    EXPECT_EQ(readVersionString(kVersionProductName, ""), "Torvex");
    EXPECT_FALSE(readVersionString(kVersionLegalCopyright, "").empty());
    // Indices outside the known set, such as -1 and 7, give an empty string rather than failing.
    EXPECT_EQ(readVersionString(-1, ""), "");
    EXPECT_EQ(readVersionString(7, ""), "");
    // Other files have no version strings on this platform.
    EXPECT_EQ(readVersionString(kVersionProductVersion, "/bin/sh"), "");

    // The built-in product version is a valid one-digit minor/sub text and is what a
    // default-constructed record shows.
    std::string built = readVersionString(kVersionProductVersion, "");
    VersionNumber parsed;
    ASSERT_TRUE(parsed.parse(built)) << built;
    EXPECT_EQ(parsed.toString(), built);
    VersionInfo info("Torvex");
    EXPECT_EQ(info.version().toString(), built);
    EXPECT_EQ(info.legalNotice(), readVersionString(kVersionLegalCopyright, ""));
}

} // namespace
