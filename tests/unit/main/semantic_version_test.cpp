// Version texts as Semantic Versioning 2.0.0 writes them: accepted with their parts, or refused.
#include "main/semantic_version.hpp"

#include <gtest/gtest.h>

namespace tolvex {
namespace {

// Empty strings stand for absent pre-release and build parts. The last row puts the largest uint64
// value in major, to show the full range parses.
TEST(ParseSemanticVersion, ReadsTheNumbersAndTheOptionalParts) {
    struct Case {
        const char* text;
        std::uint64_t major, minor, patch;
        const char* pre_release;
        const char* build;
    };
    const Case cases[] = {
        {"1.0.0", 1, 0, 0, "", ""},
        {"0.0.0", 0, 0, 0, "", ""},
        {"10.20.30", 10, 20, 30, "", ""},
        {"1.0.0-alpha.1", 1, 0, 0, "alpha.1", ""},
        {"1.0.0-0.3.7", 1, 0, 0, "0.3.7", ""},
        {"1.0.0-x-y.7", 1, 0, 0, "x-y.7", ""},
        {"1.0.0+001.sha-5114f85", 1, 0, 0, "", "001.sha-5114f85"}, // build digits may lead with 0
        {"2.1.3-rc.1+build.5", 2, 1, 3, "rc.1", "build.5"},
        {"18446744073709551615.0.1", 18446744073709551615ULL, 0, 1, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        auto version = parse_semantic_version(c.text);
        // On failure, prints the parser's description to explain the miss.
        ASSERT_TRUE(version.has_value()) << version.error();
        EXPECT_EQ(version->major, c.major);
        EXPECT_EQ(version->minor, c.minor);
        EXPECT_EQ(version->patch, c.patch);
        EXPECT_EQ(version->pre_release, c.pre_release);
        EXPECT_EQ(version->build, c.build);
    }
}

TEST(ParseSemanticVersion, RefusesWhatIsNotAVersionWithADescription) {
    struct Case {
        const char* text;
        const char* description;
    };
    const Case cases[] = {
        {"", "version `` needs major, minor and patch numbers"},
        {"1.0", "version `1.0` needs major, minor and patch numbers"},
        {"1.0.0.0", "invalid patch version `0.0`"},
        {"01.0.0", "invalid major version `01`"},
        {"1.0.01", "invalid patch version `01`"},
        {"v1.0.0", "invalid major version `v1`"},
        {" 1.0.0", "invalid major version ` 1`"},
        {"1.0.0 ", "invalid patch version `0 `"},
        {"1.0.0-", "invalid pre-release ``"},
        {"1.0.0-a..b", "invalid pre-release `a..b`"},
        {"1.0.0-a_b", "invalid pre-release `a_b`"},
        {"1.0.0-01", "invalid leading zero in pre-release identifier `01`"},
        {"1.0.0+", "invalid build metadata ``"},
        {"1.0.0+a+b", "invalid build metadata `a+b`"},
        {"18446744073709551616.0.0", "major version `18446744073709551616` is too large"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        auto version = parse_semantic_version(c.text);
        ASSERT_FALSE(version.has_value());
        EXPECT_EQ(version.error(), c.description);
    }
}

} // namespace
} // namespace tolvex
