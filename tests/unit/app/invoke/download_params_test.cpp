// The download commands' argument records: both forms, the complaints and the byte list.
#include "app/invoke/download_params.hpp"

#include <gtest/gtest.h>
#include <string>

namespace tolvex::app::invoke {
namespace {

// Record is deduced from the reader's return type, and the reader consumes a json::Reader built
// over the whole text.
template <typename Record>
Result<Record, json::Error> read(Result<Record, json::Error> (*reader)(json::Reader&),
                                 const std::string& text) {
    json::Reader json_reader(text);
    return reader(json_reader);
}

// A params text paired with the exact description the reader must report for it.
struct Complaint {
    std::string params;
    std::string description;
};

// Objects are read in any member order. Unknown members are skipped, even one holding a nested url
// of the wrong type, and the array form takes url then filename.
TEST(DownloadFileParams, ReadsBothFormsAndIgnoresOtherMembers) {
    const std::string forms[] = {
        R"({"url":"https://a.example/f?x=1","filename":"f.zip"})",
        R"({"filename":"f.zip","extra":[{"url":5}],"url":"https://a.example/f?x=1"})",
        R"(["https://a.example/f?x=1","f.zip"])",
    };
    for (const std::string& form : forms) {
        SCOPED_TRACE(form);
        auto params = read(&read_download_file_params, form);
        ASSERT_TRUE(params.has_value()) << json::format_error(params.error());
        EXPECT_EQ(params->url, "https://a.example/f?x=1");
        EXPECT_EQ(params->filename, "f.zip");
    }
    // Empty strings are accepted here, and judging the name is left to the download body.
    auto empty = read(&read_download_file_params, R"({"url":"","filename":""})");
    ASSERT_TRUE(empty.has_value());
    EXPECT_EQ(empty->filename, "");
}

TEST(DownloadFileParams, ComplainsAboutTheFirstFault) {
    // Only the first fault is reported: {"url":null,"filename":5} names the null url, and
    // {"filename":5} reports the integer rather than the missing url, so missing fields are
    // checked only after the members are read. A repeated url is refused even though both are
    // strings, and [1,"f","g"] reports the integer before the length.
    const Complaint complaints[] = {
        {"null", "invalid type: null, expected struct DownloadFileParams"},
        {"true", "invalid type: boolean `true`, expected struct DownloadFileParams"},
        {"3", "invalid type: integer `3`, expected struct DownloadFileParams"},
        {R"("f")", R"(invalid type: string "f", expected struct DownloadFileParams)"},
        {"{}", "missing field `url`"},
        {R"({"url":"u"})", "missing field `filename`"},
        {R"({"filename":5})", "invalid type: integer `5`, expected a string"},
        {R"({"url":null,"filename":5})", "invalid type: null, expected a string"},
        {R"({"url":"u","url":"v","filename":"f"})", "duplicate field `url`"},
        {"[]", "invalid length 0, expected struct DownloadFileParams with 2 elements"},
        {R"(["u"])", "invalid length 1, expected struct DownloadFileParams with 2 elements"},
        {R"(["u","f",null])", "invalid length 3, expected fewer elements in array"},
        {R"([1,"f","g"])", "invalid type: integer `1`, expected a string"},
    };
    for (const Complaint& complaint : complaints) {
        SCOPED_TRACE(complaint.params);
        auto params = read(&read_download_file_params, complaint.params);
        ASSERT_FALSE(params.has_value());
        EXPECT_EQ(params.error().description, complaint.description);
    }
}

TEST(BinaryDownloadParams, ReadsTheBytesInOrder) {
    // Whitespace around the numbers and commas is allowed in both forms.
    const std::string forms[] = {
        R"({"filename":"a.bin","binary":[0, 1,255 ,16]})",
        R"({"binary":[0,1,255,16],"filename":"a.bin"})",
        R"(["a.bin",[ 0 ,1 ,255, 16 ]])",
    };
    for (const std::string& form : forms) {
        SCOPED_TRACE(form);
        auto params = read(&read_binary_download_params, form);
        ASSERT_TRUE(params.has_value()) << json::format_error(params.error());
        EXPECT_EQ(params->filename, "a.bin");
        EXPECT_EQ(params->binary, (std::vector<std::uint8_t>{0, 1, 255, 16}));
    }
    auto empty = read(&read_binary_download_params, R"({"filename":"e","binary":[]})");
    ASSERT_TRUE(empty.has_value());
    EXPECT_TRUE(empty->binary.empty());
}

TEST(BinaryDownloadParams, ReadsAListLongerThanItsFirstReservation) {
    // Two million numbers cycle from 0 to 255, with a space after each index divisible by 7 so the
    // separators vary.
    std::string text = R"({"filename":"big","binary":[)";
    const std::size_t count = 2'000'000;
    for (std::size_t i = 0; i < count; ++i) {
        text += std::to_string(i % 256);
        text += i + 1 < count ? (i % 7 == 0 ? ", " : ",") : "]}";
    }
    auto params = read(&read_binary_download_params, text);
    ASSERT_TRUE(params.has_value()) << json::format_error(params.error());
    ASSERT_EQ(params->binary.size(), count);
    // Checking every 9973rd byte and the last one (1999999 % 256 = 127) tests the order through
    // the list's growth without comparing all of it.
    for (std::size_t i = 0; i < count; i += 9973) {
        ASSERT_EQ(params->binary[i], i % 256) << i;
    }
    EXPECT_EQ(params->binary.back(), (count - 1) % 256);
}

TEST(BinaryDownloadParams, ComplainsAboutTheFirstFault) {
    const auto with_binary = [](const std::string& binary) {
        return R"({"filename":"f","binary":)" + binary + "}";
    };
    // Bytes must be integers from 0 to 255: 256, -1 and a 17-digit number are out-of-range values.
    // Any fraction, exponent or minus zero makes a float even when the number is whole, so 1e2
    // shows as 100.0. "[01]" is no valid number, and "[1,2" fails on the closing brace where a
    // separator belongs; only the last row, which ends right after 2, reaches the end of input.
    const Complaint complaints[] = {
        {"null", "invalid type: null, expected struct BinaryDownloadParams"},
        {"{}", "missing field `filename`"},
        {R"({"filename":"f"})", "missing field `binary`"},
        {R"(["f"])", "invalid length 1, expected struct BinaryDownloadParams with 2 elements"},
        {R"(["f",[],[]])", "invalid length 3, expected fewer elements in array"},
        {with_binary(R"("AAEC")"), R"(invalid type: string "AAEC", expected a sequence)"},
        {with_binary("{}"), "invalid type: map, expected a sequence"},
        {with_binary("[1,256]"), "invalid value: integer `256`, expected u8"},
        {with_binary("[99999999999999999]"),
         "invalid value: integer `99999999999999999`, expected u8"},
        {with_binary("[-1]"), "invalid value: integer `-1`, expected u8"},
        {with_binary("[1.5]"), "invalid type: floating point `1.5`, expected u8"},
        {with_binary("[1.0]"), "invalid type: floating point `1.0`, expected u8"},
        {with_binary("[1e2]"), "invalid type: floating point `100.0`, expected u8"},
        {with_binary("[-0]"), "invalid type: floating point `-0.0`, expected u8"},
        {with_binary("[null]"), "invalid type: null, expected u8"},
        {with_binary("[2,false]"), "invalid type: boolean `false`, expected u8"},
        {with_binary(R"(["1"])"), R"(invalid type: string "1", expected u8)"},
        {with_binary("[[1]]"), "invalid type: sequence, expected u8"},
        {with_binary("[1,2,]"), "trailing comma"},
        {with_binary("[1 2]"), "expected `,` or `]`"},
        {with_binary("[12x]"), "expected `,` or `]`"},
        {with_binary("[7,1000]"), "invalid value: integer `1000`, expected u8"},
        {with_binary("[01]"), "invalid number"},
        {with_binary("[1,2"), "expected `,` or `]`"},
        {R"({"filename":"f","binary":[1,2)", "EOF while parsing a list"},
    };
    for (const Complaint& complaint : complaints) {
        SCOPED_TRACE(complaint.params);
        auto params = read(&read_binary_download_params, complaint.params);
        ASSERT_FALSE(params.has_value());
        EXPECT_EQ(params.error().description, complaint.description);
    }
}

} // namespace
} // namespace tolvex::app::invoke
