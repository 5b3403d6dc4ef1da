// The per-run bridge token.
#include "shell/bridge_token.hpp"

#include <gtest/gtest.h>

namespace tolvex::shell {
namespace {

// The token must be 64 lower-case hex digits, since upper-case digits are not in the accepted set,
// and two calls in a row must give different tokens.
TEST(BridgeToken, IsSixtyFourHexDigitsAndNewEveryTime) {
    const std::string first = make_bridge_token();
    EXPECT_EQ(first.size(), 64u);
    EXPECT_EQ(first.find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_NE(first, make_bridge_token());
}

// Equal only when the lengths match and every byte matches: a prefix, a longer text, a change in
// the last byte, a change of case and the empty string all compare unequal.
TEST(BridgeToken, EqualOnlyWhenEveryByteIs) {
    EXPECT_TRUE(tokens_equal("abcd", "abcd"));
    for (const char* other : {"", "abc", "abcde", "abce", "Abcd"}) {
        SCOPED_TRACE(other);
        EXPECT_FALSE(tokens_equal("abcd", other));
    }
}

} // namespace
} // namespace tolvex::shell
