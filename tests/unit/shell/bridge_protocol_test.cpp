// The call frame of the page API: what the host takes from it, and what it refuses.
#include "shell/bridge_protocol.hpp"

#include <gtest/gtest.h>

namespace tolvex::shell {
namespace {

// In this envelope the first member is "token", kept as a string beside the command and the raw
// text of the arguments.
TEST(CallEnvelope, TakesTokenCommandAndTheRawArguments) {
    const auto call = parse_call_envelope(
        R"({"token":"ab12","cmd":"download_file","args":{"params":{"url":"x","n":[1,2]}}})");
    ASSERT_TRUE(call.has_value()) << call.error();
    EXPECT_EQ(call->token, "ab12");
    EXPECT_EQ(call->command, "download_file");
    EXPECT_EQ(call->args, R"({"params":{"url":"x","n":[1,2]}})");
}

TEST(CallEnvelope, DecodesEscapesInTheCommandName) {
    const auto call = parse_call_envelope(R"({"token":"t","cmd":"a\"b \u00e9\\","args":null})");
    ASSERT_TRUE(call.has_value()) << call.error();
    EXPECT_EQ(call->command, "a\"b \xc3\xa9\\");
    EXPECT_EQ(call->args, "null");
}

// Only token, cmd and args in that order, with a string token and some value for args, are taken;
// even one trailing space fails.
TEST(CallEnvelope, RefusesEveryOtherFrame) {
    const char* frames[] = {
        "",
        "null",
        R"("text")",
        R"({"cmd":"x","args":{}})",             // no token
        R"({"token":"t","args":{},"cmd":"x"})", // members out of order
        R"({"token":1,"cmd":"x","args":{}})",   // token not a string
        R"({"token":"t","cmd":"x"})",           // no arguments
        R"({"token":"t","cmd":"x","args":})",   // empty arguments
        R"({"token":"t","cmd":"unterminated,"args":{}})",
        R"({"token":"t","cmd":"x","args":{}} )", // bytes after the frame
    };
    for (const char* frame : frames) {
        SCOPED_TRACE(frame);
        EXPECT_FALSE(parse_call_envelope(frame).has_value());
    }
}

// Flags accept only the bare literals true and false; an address must be exactly one JSON string,
// and its escapes are decoded.
TEST(ShellArguments, ReadFlagsAndAddresses) {
    EXPECT_EQ(parse_flag_argument("true").value_or(false), true);
    EXPECT_EQ(parse_flag_argument("false").value_or(true), false);
    for (const char* bad : {"", "1", "\"true\"", "true false", "nul"}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(parse_flag_argument(bad).has_value());
    }
    EXPECT_EQ(parse_address_argument(R"("https://a.example/\u0041")").value_or(""),
              "https://a.example/A");
    for (const char* bad : {"", "null", "{}", R"("a" "b")"}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(parse_address_argument(bad).has_value());
    }
}

} // namespace
} // namespace tolvex::shell
