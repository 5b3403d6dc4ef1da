// JSON output: shortest round-trip float layout and string escapes.
#include "util/json/writer.hpp"

#include <gtest/gtest.h>
#include <limits>
#include <string>

namespace tolvex::json {
namespace {

using namespace std::string_literals;

// Integral values keep a trailing ".0". Exponent form begins at 1e16 and below 1e-5, so 1e-5
// prints "0.00001" but 1e-6 prints "1e-6". NaN and both infinities become null.
TEST(JsonWriter, WritesDoublesInShortestRoundTripForm) {
    const std::pair<double, std::string> cases[] = {
        {1200.0, "1200.0"},
        {780.0, "780.0"},
        {8157.0, "8157.0"},
        {561.0, "561.0"}, // shorter digits right after longer ones
        {0.0, "0.0"},
        {-0.0, "-0.0"},
        {1200.5, "1200.5"},
        {-2.25, "-2.25"},
        {0.1, "0.1"},
        {9999999999999998.0, "9999999999999998.0"},
        {1e16, "1e16"},
        {1.5e16, "1.5e16"},
        {-1.5e300, "-1.5e300"},
        {1e-5, "0.00001"},
        {1.5e-5, "0.000015"},
        {1e-6, "1e-6"},
        {1.234e-7, "1.234e-7"},
        {5e-324, "5e-324"},
        {1.7976931348623157e308, "1.7976931348623157e308"},
        {std::numeric_limits<double>::quiet_NaN(), "null"},
        {std::numeric_limits<double>::infinity(), "null"},
        {-std::numeric_limits<double>::infinity(), "null"},
    };
    // Each case writes into a fresh string. Stray digits after 561 could therefore only come from
    // inside write_double.
    for (const auto& [value, text] : cases) {
        // A failing case is labelled with its expected text.
        SCOPED_TRACE(text);
        std::string out;
        write_double(out, value);
        EXPECT_EQ(out, text);
    }
}

TEST(JsonWriter, EscapesOnlyQuotesBackslashesAndControlCharacters) {
    const std::pair<std::string, std::string> cases[] = {
        {"", R"("")"},
        {"a\"b\\c", R"("a\"b\\c")"},
        {"\b\t\n\f\r", R"("\b\t\n\f\r")"},
        {"\x01\x1b\x1f"s + '\0', R"("\u0001\u001b\u001f\u0000")"},
        {"/ \x7f é 😀", "\"/ \x7f é 😀\""},
    };
    for (const auto& [text, json] : cases) {
        SCOPED_TRACE(json);
        // The leading "x" shows write_string appends rather than replaces.
        std::string out = "x";
        write_string(out, text);
        EXPECT_EQ(out, "x" + json);
    }
}

} // namespace
} // namespace tolvex::json
