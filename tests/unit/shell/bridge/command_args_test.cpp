// The shell's argument extraction: finding `params` and the failure texts that name it and the
// command.
#include "app/invoke/download_params.hpp"
#include "shell/bridge/command_args.hpp"

#include <gtest/gtest.h>
#include <string>

namespace tolvex::shell {
namespace {

// Ties together the key, the command name and the reader that the first two tests use; the reader
// is given only the raw value of "params".
Result<app::invoke::DownloadFileParams, std::string> read_params(std::string_view args) {
    return read_command_arg(args, "params", "download_file",
                            &app::invoke::read_download_file_params);
}

// The key may sit among other members of any type, which are read over but not used. Spaces may
// surround every token, and a key written with an escape still matches "params" once decoded. The
// reader takes params both as an object and as the array form ["u","f"].
TEST(CommandArgs, HandsTheReaderTheValueOfTheKeyAndReadsOverTheRest) {
    const std::string calls[] = {
        R"({"params":{"url":"u","filename":"f"}})",
        R"({"app":{"x":[1,2]},"params":["u","f"],"after":"x"})",
        R"( { "params" : { "url" : "u" , "filename" : "f" } } )",
        R"({"par\u0061ms":{"url":"u","filename":"f"}})",
    };
    for (const std::string& call : calls) {
        SCOPED_TRACE(call);
        auto params = read_params(call);
        ASSERT_TRUE(params.has_value()) << params.error();
        EXPECT_EQ(params->url, "u");
        EXPECT_EQ(params->filename, "f");
    }
}

// Each failure starts with the argument and the command in backticks, then the reason. The key
// match is case-sensitive, so "Params" counts as missing. A second "params" is refused even when
// both values are equal. A syntax error anywhere fails the whole read, even inside a member that
// is being skipped.
TEST(CommandArgs, NamesTheArgumentTheCommandAndTheReason) {
    const std::string frame = "invalid args `params` for command `download_file`: ";
    const std::pair<std::string, std::string> failures[] = {
        {"{}", "command download_file missing required key params"},
        {R"({"app":1,"Params":{}})", "command download_file missing required key params"},
        {R"({"params":null})", "invalid type: null, expected struct DownloadFileParams"},
        {R"({"params":5})", "invalid type: integer `5`, expected struct DownloadFileParams"},
        {R"({"params":{"filename":"f"}})", "missing field `url`"},
        {R"({"params":["u","f"],"params":["u","f"]})", "duplicate field `params`"},
        {"[]", "invalid type: sequence, expected a map"},
        {"", "EOF while parsing a value"},
        {R"({"params":)", "EOF while parsing a value"},
        {R"({"app":[1,}, "params":["u","f"]})", "expected value"},
        {R"({"params":["u","f"],})", "trailing comma"},
        {R"({"params":["u","f"]} x)", "trailing characters"},
    };
    for (const auto& [args, reason] : failures) {
        SCOPED_TRACE(args);
        auto params = read_params(args);
        ASSERT_FALSE(params.has_value());
        // The reason from the reader (missing field, wrong type) comes after the frame unchanged,
        // just as the extractor's own reasons do.
        EXPECT_EQ(params.error(), frame + reason);
    }
}

// The binary reader takes a list of numbers as bytes, and each one must fit in a u8.
TEST(CommandArgs, ReadsTheByteListOfTheBinaryCommand) {
    auto params =
        read_command_arg(R"({"params":{"filename":"b","binary":[7,8]}})", "params",
                         "download_file_by_binary", &app::invoke::read_binary_download_params);
    ASSERT_TRUE(params.has_value()) << params.error();
    EXPECT_EQ(params->binary, (std::vector<std::uint8_t>{7, 8}));

    auto refused =
        read_command_arg(R"({"params":{"filename":"b","binary":[256]}})", "params",
                         "download_file_by_binary", &app::invoke::read_binary_download_params);
    ASSERT_FALSE(refused.has_value());
    // 256 is one past the byte range, and the reason names both the value and the target type.
    EXPECT_EQ(refused.error(), "invalid args `params` for command `download_file_by_binary`: "
                               "invalid value: integer `256`, expected u8");
}

} // namespace
} // namespace tolvex::shell
