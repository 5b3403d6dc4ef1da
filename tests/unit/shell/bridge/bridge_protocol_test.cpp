// The call frame of the page API and the host's answers: what the host takes from a call, what it
// refuses, and that a failure text reaches the page exactly.
#include "shell/bridge/bridge_protocol.hpp"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace tolvex::shell {
namespace {

using namespace std::string_literals;

// The command name comes out decoded, while "args" is kept as raw JSON text, byte for byte,
// without being parsed.
TEST(CallEnvelope, TakesTheCommandAndTheRawArguments) {
    const auto call = parse_call_envelope(
        R"({"id":"k3-1","cmd":"download_file","args":{"params":{"url":"x","n":[1,2]}}})"s);
    ASSERT_TRUE(call.has_value()) << call.error();
    EXPECT_EQ(call->command, "download_file");
    EXPECT_EQ(call->args.view(), R"({"params":{"url":"x","n":[1,2]}})");
}

// Checks that the arguments are a view into the caller's frame, and that this view keeps the
// caller's owner alive for as long as any CallText refers to it.
TEST(CallEnvelope, HandsTheArgumentsOnInTheCallersBufferUntilTheyAreDropped) {
    const std::string frame = R"({"id":"1","cmd":"x","args":{"params":[1,2,3]}})";
    // Set by the owner's deleter, which runs only when the last CallText holding the owner lets it
    // go.
    bool released = false;
    CallText args;
    {
        // This shared_ptr allocates nothing: it points at the flag, and its deleter records the
        // release instead of freeing memory.
        auto owner = std::shared_ptr<const void>(&released, [](const void* flag) {
            *static_cast<bool*>(const_cast<void*>(flag)) = true;
        });
        // The frame and its owner are paired in one CallText; after the move, only CallText
        // objects hold the owner.
        auto call = parse_call_envelope(CallText(frame, std::move(owner)));
        ASSERT_TRUE(call.has_value()) << call.error();
        // Equal pointers prove that args is no copy: it begins at the "{" of the params object
        // inside frame itself.
        EXPECT_EQ(call->args.view().data(), frame.data() + frame.find("{\"params"));
        EXPECT_EQ(call->args.view(), R"({"params":[1,2,3]})");
        // Moving args out keeps the owner alive after call and the local owner both go out of
        // scope.
        args = std::move(call->args);
    }
    // Still not released, because args holds the owner.
    EXPECT_FALSE(released);
    // Assigning an empty CallText drops the last reference, and the deleter runs.
    args = CallText();
    EXPECT_TRUE(released);
}

TEST(CallEnvelope, KeepsTheCommandNameExactlyAsSent) {
    const struct {
        const char* sent; // the name as JSON.stringify writes it
        std::string kept;
    } cases[] = {
        {R"("a\"b \u00e9\\")", "a\"b \xc3\xa9\\"},
        {R"("download_file\u0000x")", "download_file\0x"s},
        {R"("\ud83d\ude00")", "\xf0\x9f\x98\x80"},
        {R"("a\udc00b")", "a\xed\xb0\x80"
                          "b"},          // lone trailing surrogate
        {R"("\ud800")", "\xed\xa0\x80"}, // lone leading surrogate at the end
        {R"("\ud800\u0041")", "\xed\xa0\x80"
                              "A"}, // leading surrogate before no trailing one
        {R"("")", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sent);
        // Each name is placed between a fixed id and "args":null, and that null must come back as
        // the text "null".
        const auto call = parse_call_envelope(R"({"id":"1","cmd":)"s + c.sent + R"(,"args":null})");
        ASSERT_TRUE(call.has_value()) << call.error();
        EXPECT_EQ(call->command, c.kept);
        EXPECT_EQ(call->args.view(), "null");
    }
}

// A frame must be an object with id, cmd and args in exactly that order. id and cmd must be
// strings, args must hold a value, and nothing may follow the closing brace, not even a space. An
// invalid escape or an unterminated string fails the whole frame, and a frame keyed by token
// instead of id is refused.
TEST(CallEnvelope, RefusesEveryOtherFrame) {
    const char* frames[] = {
        "",
        "null",
        R"("text")",
        R"({"cmd":"x","args":{}})",          // no id
        R"({"id":"1","args":{},"cmd":"x"})", // members out of order
        R"({"id":1,"cmd":"x","args":{}})",   // id not a string
        R"({"id":"1","cmd":7,"args":{}})",   // command not a string
        R"({"id":"1","cmd":"x"})",           // no arguments
        R"({"id":"1","cmd":"x","args":})",   // empty arguments
        R"({"id":"1","cmd":"unterminated,"args":{}})",
        R"({"id":"1","cmd":"bad \q escape","args":{}})",
        R"({"id":"1","cmd":"x","args":{}} )", // bytes after the frame
        R"({"token":"t","cmd":"x","args":{}})",
    };
    for (const char* frame : frames) {
        SCOPED_TRACE(frame);
        EXPECT_FALSE(parse_call_envelope(std::string(frame)).has_value());
    }
}

// Only the bare JSON literals true and false are flags; a quoted "true", a number, two values or a
// cut literal all fail.
TEST(ShellArguments, ReadFlags) {
    EXPECT_EQ(parse_flag_argument("true").value_or(false), true);
    EXPECT_EQ(parse_flag_argument("false").value_or(true), false);
    for (const char* bad : {"", "1", "\"true\"", "true false", "nul"}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(parse_flag_argument(bad).has_value());
    }
}

// The argument must be one JSON string, and its escapes are decoded; "a" "b" is two values and is
// refused.
TEST(ShellArguments, ReadAddressesUpToWhatTheSystemCanLaunch) {
    EXPECT_EQ(parse_address_argument(R"("https://a.example/\u0041")").value_or(""),
              "https://a.example/A");
    for (const char* bad : {"", "null", "{}", R"("a" "b")"}) {
        SCOPED_TRACE(bad);
        // Every argument that is not a single string gets this same text, separate from the length
        // failure below.
        EXPECT_EQ(parse_address_argument(bad).error(), "open takes an address");
    }
    // The limit counts decoded bytes: exactly max_open_address_bytes bytes is still accepted.
    const std::string longest(max_open_address_bytes, 'a');
    EXPECT_EQ(parse_address_argument('"' + longest + '"').value_or(""), longest);
    const std::string too_long[] = {
        '"' + longest + "a\"",
        '"' + longest.substr(1) + "\\u00e9\"", // one escape decoding to two bytes tips it over
        '"' + std::string(6 * max_open_address_bytes + 1, 'a') + '"', // not even decoded
    };
    for (const auto& args : too_long) {
        SCOPED_TRACE(args.size());
        // Length failures give open_too_long_text(), not "open takes an address".
        EXPECT_EQ(parse_address_argument(args).error(), open_too_long_text());
    }
}

TEST(Answers, CarryTheirValueAndTheFailureTextExactly) {
    EXPECT_EQ(answer_null(), "[true,null]");
    EXPECT_EQ(answer_flag(true), "[true,true]");
    EXPECT_EQ(answer_flag(false), "[true,false]");
    const struct {
        std::string text;
        const char* answer;
    } cases[] = {
        {"command download_file\0x not found"s,
         R"([false,"command download_file\u0000x not found"])"},
        {"quote \" backslash \\ tab \t line\n\x1f",
         R"([false,"quote \" backslash \\ tab \u0009 line\u000a\u001f"])"},
        {"caf\xc3\xa9 \xf0\x9f\x98\x80 /", "[false,\"caf\xc3\xa9 \xf0\x9f\x98\x80 /\"]"},
        {"a\xed\xb0\x80"
         "b \xed\xa0\x80",
         R"([false,"a\udc00b \ud800"])"},
        {"bad \xff byte \xc3", "[false,\"bad \xef\xbf\xbd byte \xef\xbf\xbd\"]"},
        {"", R"([false,""])"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer);
        EXPECT_EQ(answer_failure(c.text), c.answer);
    }
}

// A name decoded by parse_call_envelope and written back by answer_failure must reproduce the
// page's own escapes exactly: NUL, lone surrogates in either order, quotes, backslash and control
// bytes.
TEST(Answers, GiveAnUnknownNameBackAsThePageSentIt) {
    for (const std::string sent :
         {R"("download_file\u0000x")", R"("x\udfff\ud800y")", R"("\"quoted\" \\ \u001f")"}) {
        SCOPED_TRACE(sent);
        const auto call = parse_call_envelope(R"({"id":"1","cmd":)" + sent + R"(,"args":{}})");
        ASSERT_TRUE(call.has_value()) << call.error();
        EXPECT_EQ(answer_failure("command " + call->command + " not found"),
                  R"([false,"command )" + sent.substr(1, sent.size() - 2) + R"( not found"])");
    }
}

TEST(Answers, GoBackOneLineACallOfTheMessageWithTheTicketWhileSomeAreToCome) {
    const std::vector<std::string> answers{answer_null(), "", answer_failure("a\nb")};
    EXPECT_EQ(batch_reply(7, answers), "#7\n[true,null]\n\n[false,\"a\\u000ab\"]");
    EXPECT_EQ(batch_reply(std::nullopt, answers), "#\n[true,null]\n\n[false,\"a\\u000ab\"]");
    // With no answers, the reply is the header line alone.
    EXPECT_EQ(batch_reply(std::nullopt, {}), "#");
}

} // namespace
} // namespace tolvex::shell
